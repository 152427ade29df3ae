// PNG through libpng: the reader behind Image and the writer of saved images.

#include "kite/renderer/ImageReaders.h"

#include "kite/renderer/ImageLimits.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace kite {

namespace {

// A read cursor over the caller's bytes, which are not copied. `offset` never exceeds `size`, and
// pngReadCallback relies on that when it subtracts the two.
struct PngSource {
    const unsigned char* data;
    size_t size;
    size_t offset;
};

void pngReadCallback(png_structp png, png_bytep out, png_size_t length)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to `offset`, which could overflow. With size
    // 100 and offset 90, a request for 20 exceeds the remaining 10 and fails. png_error does not
    // return: it ends in pngError, which jumps.
    if (length <= src->size - src->offset) {
        std::memcpy(out, src->data + src->offset, length);
        src->offset += length;
    } else {
        png_error(png, "pngReaderCallback failed");
    }
}

// libpng requires its error function not to return. The jump lands at the setjmp on this png
// struct, in readPngImage or runPngWrite, and the message is dropped.
void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp)
{
}

// State that must survive a longjmp out of libpng.
struct PngJob {
    PngSource source{};
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Row pointers into `pixels`, as png_read_image wants them. The array and the pixel block are
    // separate allocations, freed separately.
    png_bytep* rows = nullptr;
    unsigned char* pixels = nullptr;
};

struct PngWriteJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    FILE* file = nullptr;
    const unsigned char* pixels = nullptr;
    size_t width = 0;
    size_t height = 0;
    bool alpha = false;
};

// Everything the write needs lives in the job, so nothing is lost to a longjmp.
bool runPngWrite(PngWriteJob* job)
{
    // Must precede the libpng calls below, since an error in one of them jumps here. The caller
    // frees the structs and the row array whether this returns true or false.
    if (setjmp(png_jmpbuf(job->png)) != 0) {
        return false;
    }
    png_init_io(job->png, job->file);
    png_set_IHDR(job->png, job->info, png_uint_32(job->width), png_uint_32(job->height), 8,
                 job->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    // Rows are packed without padding: 10 pixels take 40 bytes with alpha and 30 without. This
    // must agree with the colour type given to png_set_IHDR, which decides how many bytes libpng
    // reads from each row.
    const size_t rowBytes = job->width * (job->alpha ? 4 : 3);
    for (size_t y = 0; y < job->height; ++y) {
        job->rows[y] = const_cast<png_bytep>(job->pixels + y * rowBytes);
    }
    png_write_image(job->png, job->rows);
    png_write_end(job->png, job->info);
    return true;
}

} // namespace

bool readPngImage(const unsigned char* data, ssize_t dataLen, PixelFormat /*requested*/, DecodedImage& out)
{
    // The length test comes first so that the signature check has its 8 bytes. It also turns away
    // negative lengths before the cast to size_t below.
    if (dataLen < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return false;
    }
    auto* job = new (std::nothrow) PngJob();
    if (job == nullptr) {
        return false;
    }
    // The cursor starts at 0, not 8: libpng has not been told that the signature was consumed and
    // reads it again itself.
    job->source = {data, size_t(dataLen), 0};
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (job->png == nullptr) {
        delete job;
        return false;
    }
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr) {
        png_destroy_read_struct(&job->png, nullptr, nullptr);
        delete job;
        return false;
    }

    bool ok = false;
    if (setjmp(png_jmpbuf(job->png)) == 0) {
        png_set_read_fn(job->png, &job->source, pngReadCallback);
        // Makes png_read_info fail on a header with a side above the cap. It does not bound the
        // area: 16384 x 16384 passes here and is refused by imageSizeAllowed below, before the
        // pixels are allocated.
        png_set_user_limits(job->png, kImageMaxSide, kImageMaxSide);
        png_read_info(job->png, job->info);

        const png_uint_32 width = png_get_image_width(job->png, job->info);
        const png_uint_32 height = png_get_image_height(job->png, job->info);
        const int bitDepth = png_get_bit_depth(job->png, job->info);
        const int colorType = png_get_color_type(job->png, job->info);

        if (height <= 65535 && imageSizeAllowed(width, height)) {
            // The transforms from here on reduce the PNG variants to 8 bits per channel in gray,
            // gray with alpha, RGB or RGBA. They have to be requested after png_read_info, which
            // supplies the facts they depend on, and before png_read_update_info, which applies
            // them to `info`.
            if (colorType == PNG_COLOR_TYPE_PALETTE) {
                png_set_palette_to_rgb(job->png);
            }
            // Scales the values as well as widening them, so a 4-bit 15 becomes 255.
            if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
                png_set_expand_gray_1_2_4_to_8(job->png);
            }
            // Turns a transparency chunk into a full alpha channel; a palette image that has one
            // comes out as RGBA.
            if (png_get_valid(job->png, job->info, PNG_INFO_tRNS)) {
                png_set_tRNS_to_alpha(job->png);
            }
            if (bitDepth == 16) {
                png_set_strip_16(job->png);
            }
            if (bitDepth < 8) {
                png_set_packing(job->png);
            }
            png_set_interlace_handling(job->png);
            // From here `info` describes the transformed output. The colour type and row size must
            // be asked for again: a palette image 10 pixels wide with transparency now reports
            // RGBA and 40 bytes per row, while `colorType` still says palette.
            png_read_update_info(job->png, job->info);

            PixelFormat format = PixelFormat::NONE;
            switch (png_get_color_type(job->png, job->info)) {
            case PNG_COLOR_TYPE_GRAY:
                format = PixelFormat::I8;
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                format = PixelFormat::AI88;
                break;
            case PNG_COLOR_TYPE_RGB:
                format = PixelFormat::RGB888;
                break;
            case PNG_COLOR_TYPE_RGB_ALPHA:
                format = PixelFormat::RGBA8888;
                break;
            default:
                break;
            }
            const size_t rowBytes = png_get_rowbytes(job->png, job->info);
            if (format != PixelFormat::NONE && rowBytes != 0) {
                job->pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
                job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
                if (job->pixels != nullptr && job->rows != nullptr) {
                    // Points the rows into one contiguous block, top row first, which is the
                    // layout `out` receives.
                    for (png_uint_32 y = 0; y < height; ++y) {
                        job->rows[y] = job->pixels + y * rowBytes;
                    }
                    // Reads the whole image, including the passes of an interlaced one. An error
                    // jumps out before `out` is touched, leaving the pixel block with the job to
                    // be freed below.
                    png_read_image(job->png, job->rows);

                    out.data = job->pixels;
                    job->pixels = nullptr;
                    out.dataLen = ssize_t(rowBytes * height);
                    out.width = int(width);
                    out.height = int(height);
                    out.renderFormat = format;
                    out.preMulti = false;
                    ok = true;
                }
            }
        }
    }
    // Reached after success, a refused image and a longjmp alike. Pointers not yet filled in are
    // still null, which these calls accept.
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    std::free(job->rows);
    std::free(job->pixels);
    delete job;
    return ok;
}

// Sets up and tears down around runPngWrite, so the longjmp stays inside that function. `pixels`
// needs 4 bytes per pixel with `alpha` and 3 without; the file is left open for the caller.
bool writePngImage(FILE* file, const unsigned char* pixels, size_t width, size_t height, bool alpha)
{
    auto* job = new (std::nothrow) PngWriteJob();
    if (job == nullptr) {
        return false;
    }
    job->file = file;
    job->pixels = pixels;
    job->width = width;
    job->height = height;
    job->alpha = alpha;

    bool ok = false;
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (job->png != nullptr) {
        job->info = png_create_info_struct(job->png);
        job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
        if (job->info != nullptr && job->rows != nullptr) {
            ok = runPngWrite(job);
        }
        // Also run when `info` or `rows` could not be allocated, so the write struct is released
        // on that path too.
        png_destroy_write_struct(&job->png, &job->info);
    }
    std::free(job->rows);
    delete job;
    return ok;
}

} // namespace kite
