// JPEG through libjpeg: the reader behind Image and the writer of saved images.

#include "kite/renderer/ImageReaders.h"

#include "kite/foundation/LazyLibrary.h"
#include "kite/foundation/LibraryNames.h"
#include "kite/foundation/Log.h"
#include "kite/renderer/ImageLimits.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace kite {

namespace {

// The libjpeg functions the reader and the writer call, resolved when the
// first JPEG is read or written rather than linked: no game needs one before
// its first frame.
struct JpegLibrary {
    // decltype takes just the type from the jpeglib.h declaration, an unevaluated use that creates
    // no link reference, so each pointer keeps the exact signature of the function it stands for.
    decltype(&::jpeg_std_error) std_error = nullptr;
    decltype(&::jpeg_CreateDecompress) CreateDecompress = nullptr;
    decltype(&::jpeg_destroy_decompress) destroy_decompress = nullptr;
    decltype(&::jpeg_mem_src) mem_src = nullptr;
    decltype(&::jpeg_read_header) read_header = nullptr;
    decltype(&::jpeg_start_decompress) start_decompress = nullptr;
    decltype(&::jpeg_read_scanlines) read_scanlines = nullptr;
    decltype(&::jpeg_CreateCompress) CreateCompress = nullptr;
    decltype(&::jpeg_destroy_compress) destroy_compress = nullptr;
    decltype(&::jpeg_stdio_dest) stdio_dest = nullptr;
    decltype(&::jpeg_set_defaults) set_defaults = nullptr;
    decltype(&::jpeg_set_quality) set_quality = nullptr;
    decltype(&::jpeg_start_compress) start_compress = nullptr;
    decltype(&::jpeg_write_scanlines) write_scanlines = nullptr;
    decltype(&::jpeg_finish_compress) finish_compress = nullptr;
};

// The table, or null with the reason logged (a later call tries again).
const JpegLibrary* jpegLibrary()
{
    // Made once and never destroyed: nothing of it runs at static destruction.
    static auto* library = new LazyLibrary<JpegLibrary>(libraries::kJpeg);
    std::string error;
    const JpegLibrary* lib = library->load(
        [](LibraryResolver& resolve, JpegLibrary& t) {
            // Each name has to be the exported symbol that belongs to the member beside it. The
            // two Create functions are resolved under their capitalised names because
            // jpeg_create_decompress and jpeg_create_compress are macros in jpeglib.h, with no
            // symbol to look up.
            resolve("jpeg_std_error", t.std_error);
            resolve("jpeg_CreateDecompress", t.CreateDecompress);
            resolve("jpeg_destroy_decompress", t.destroy_decompress);
            resolve("jpeg_mem_src", t.mem_src);
            resolve("jpeg_read_header", t.read_header);
            resolve("jpeg_start_decompress", t.start_decompress);
            resolve("jpeg_read_scanlines", t.read_scanlines);
            resolve("jpeg_CreateCompress", t.CreateCompress);
            resolve("jpeg_destroy_compress", t.destroy_compress);
            resolve("jpeg_stdio_dest", t.stdio_dest);
            resolve("jpeg_set_defaults", t.set_defaults);
            resolve("jpeg_set_quality", t.set_quality);
            resolve("jpeg_start_compress", t.start_compress);
            resolve("jpeg_write_scanlines", t.write_scanlines);
            resolve("jpeg_finish_compress", t.finish_compress);
        },
        error);
    if (lib == nullptr) {
        cpp_log("error", "Image: %s\n", error.c_str());
    }
    return lib;
}

// Extends libjpeg's error manager with a jump target. libjpeg sees just `pub`, and the callbacks
// cast that pointer back to the whole struct, which works because `pub` is the first member; keep
// it there.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires error_exit not to return, so this jumps to the setjmp in readJpegImage or
// runJpegWrite. `jump` must therefore be armed before the first libjpeg call that can fail;
// std_error runs earlier, but it merely fills in the struct.
void jpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Replaces the default that prints to stderr. Warnings are dropped here and decoding carries on,
// since libjpeg reports fatal problems through error_exit instead.
void jpegOutputMessage(j_common_ptr)
{
}

// Progressive files can hold any number of scans; past this many the decode
// is abandoned rather than spending unbounded time.
constexpr int kJpegMaxScans = 1000;

// libjpeg calls this repeatedly while it works, which gives a place to stop inside a long call
// such as start_decompress. Scan 1000 still passes and scan 1001 jumps out, landing in the same
// cleanup as a libjpeg error.
void jpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kJpegMaxScans) {
            std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
        }
    }
}

// Lives on the heap because locals changed after setjmp have indeterminate values once longjmp
// returns, and the cleanup must still find `row` and `pixels`. The zeroed `cinfo` also lets
// destroy_decompress run when CreateDecompress itself failed, as it finds no memory manager to
// release.
struct JpegJob {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    jpeg_progress_mgr progress{};
    unsigned char* row = nullptr;
    unsigned char* pixels = nullptr;
};

// The writer's counterpart of JpegJob. `file` and `pixels` are borrowed from the caller of
// writeJpegImage and are not released with the job.
struct JpegWriteJob {
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    FILE* file = nullptr;
    const unsigned char* pixels = nullptr;
    size_t width = 0;
    size_t height = 0;
};

// Holds the setjmp in a frame of its own, so a libjpeg error becomes a plain false and the caller
// does one cleanup for both outcomes. The caller must have set cinfo.err and its callbacks first,
// since CreateCompress may already report an error.
bool runJpegWrite(const JpegLibrary& lib, JpegWriteJob* job)
{
    if (setjmp(job->err.jump) != 0) {
        return false;
    }
    // The version and struct size let the loaded library compare itself with the header this was
    // built against; a mismatch goes to jpegErrorExit.
    lib.CreateCompress(&job->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    lib.stdio_dest(&job->cinfo, job->file);
    job->cinfo.image_width = JDIMENSION(job->width);
    job->cinfo.image_height = JDIMENSION(job->height);
    job->cinfo.input_components = 3;
    job->cinfo.in_color_space = JCS_RGB;
    // set_defaults derives its settings from in_color_space, so that field has to be set before
    // it. It also installs default quantisation tables, so set_quality has to come after it.
    lib.set_defaults(&job->cinfo);
    lib.set_quality(&job->cinfo, 100, TRUE);
    lib.start_compress(&job->cinfo, TRUE);
    // write_scanlines advances next_scanline, which makes it both the loop counter and the row
    // index. Rows are packed without padding: with a width of 10, row 2 starts at byte 2 * 10 * 3
    // = 60. The const_cast serves libjpeg's signature, which takes non-const rows though it just
    // reads them.
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(job->pixels + size_t(job->cinfo.next_scanline) * job->width * 3);
        lib.write_scanlines(&job->cinfo, &row, 1);
    }
    // Writes out what libjpeg still buffers and the end marker; without it the file would be cut
    // short. The FILE itself stays open for the caller.
    lib.finish_compress(&job->cinfo);
    return true;
}

} // namespace

// Decodes into memory owned by the job and touches `out` after the last row has arrived, so a
// failure at any stage leaves `out` as it was. Both the normal path and a longjmp reach the
// cleanup at the end.
bool readJpegImage(const unsigned char* data, ssize_t dataLen, PixelFormat requested, DecodedImage& out)
{
    const JpegLibrary* library = jpegLibrary();
    if (library == nullptr) {
        return false;
    }
    const JpegLibrary& lib = *library;
    auto* job = new (std::nothrow) JpegJob();
    if (job == nullptr) {
        return false;
    }
    jpeg_decompress_struct& cinfo = job->cinfo;
    // std_error fills the whole of `pub` with defaults, so the two overrides must follow it.
    cinfo.err = lib.std_error(&job->err.pub);
    job->err.pub.error_exit = jpegErrorExit;
    job->err.pub.output_message = jpegOutputMessage;

    bool ok = false;
    // A direct call returns 0 and runs the decode. A longjmp returns here with 1, skips the block
    // and goes to the cleanup with `ok` still false.
    if (setjmp(job->err.jump) == 0) {
        lib.CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
        // CreateDecompress clears the struct apart from a few fields such as `err`, and creates
        // `mem`, so the progress hook and the memory limit can be set no earlier than here.
        job->progress.progress_monitor = jpegProgress;
        cinfo.progress = &job->progress;
        cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
        lib.mem_src(&cinfo, data, static_cast<unsigned long>(dataLen));
        lib.read_header(&cinfo, TRUE);

        PixelFormat format;
        int bytesPerPixel;
        // The output colour space must be chosen between read_header, which sets a default, and
        // start_decompress, which acts on it. A grayscale file overrides the request: asking for
        // RGBA8888 still gives I8.
        if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
            format = PixelFormat::I8;
            bytesPerPixel = 1;
            cinfo.out_color_space = JCS_GRAYSCALE;
        } else if (requested == PixelFormat::RGBA8888) {
            format = PixelFormat::RGBA8888;
            bytesPerPixel = 4;
            cinfo.out_color_space = JCS_EXT_RGBX;  // libjpeg fills the fourth byte with 255
        } else if (requested == PixelFormat::A8) {
            format = PixelFormat::A8;
            bytesPerPixel = 1;
            cinfo.out_color_space = JCS_RGB;
        } else {
            format = PixelFormat::RGB888;
            bytesPerPixel = 3;
            cinfo.out_color_space = JCS_RGB;
        }

        // Checked on the header's size before start_decompress, which is where libjpeg allocates
        // its working buffers. The output size is checked again below because the allocation uses
        // that one.
        if (imageSizeAllowed(cinfo.image_width, cinfo.image_height)) {
            lib.start_decompress(&cinfo);
            const size_t width = cinfo.output_width;
            const size_t height = cinfo.output_height;
            if (imageSizeAllowed(int64_t(width), int64_t(height))) {
                const size_t rowBytes = width * size_t(bytesPerPixel);
                job->pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
                if (format == PixelFormat::A8) {
                    // libjpeg delivers A8 requests as RGB, three bytes per pixel, so they need a
                    // scratch row; the other formats decode straight into `pixels`.
                    job->row = static_cast<unsigned char*>(std::malloc(width * 3));
                }
                if (job->pixels != nullptr && (format != PixelFormat::A8 || job->row != nullptr)) {
                    while (cinfo.output_scanline < cinfo.output_height) {
                        unsigned char* dst = job->pixels + size_t(cinfo.output_scanline) * rowBytes;
                        JSAMPROW target = format == PixelFormat::A8 ? job->row : dst;
                        if (lib.read_scanlines(&cinfo, &target, 1) != 1) {
                            break;  // suspended: the source cannot supply more
                        }
                        if (format == PixelFormat::A8) {
                            for (size_t x = 0; x < width; ++x) {
                                // Keeps the first of the three components, red, as the alpha
                                // value: bytes 0, 3, 6 of the scratch row become dst[0], dst[1],
                                // dst[2].
                                dst[x] = job->row[x * 3];
                            }
                        }
                    }
                    // False after the break above, so a partly decoded image is not handed out.
                    if (cinfo.output_scanline == cinfo.output_height) {
                        // Ownership passes to `out`. Clearing job->pixels keeps the free below
                        // from releasing the same block.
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
    }
    // destroy_decompress releases libjpeg's memory from whatever stage the decode reached, so
    // finish_decompress is not needed on the early exits. It must run before `delete job`, because
    // `cinfo` and its error manager are part of the job.
    lib.destroy_decompress(&cinfo);
    std::free(job->row);
    std::free(job->pixels);
    delete job;
    return ok;
}

// Expects `rgb` to hold width * height * 3 bytes. A false result can come after part of the file
// was written, as rows go out while they are compressed.
bool writeJpegImage(FILE* file, const unsigned char* rgb, size_t width, size_t height)
{
    const JpegLibrary* library = jpegLibrary();
    if (library == nullptr) {
        return false;
    }
    const JpegLibrary& lib = *library;
    auto* job = new (std::nothrow) JpegWriteJob();
    if (job == nullptr) {
        return false;
    }
    job->file = file;
    job->pixels = rgb;
    job->width = width;
    job->height = height;

    job->cinfo.err = lib.std_error(&job->err.pub);
    job->err.pub.error_exit = jpegErrorExit;
    job->err.pub.output_message = jpegOutputMessage;
    const bool ok = runJpegWrite(lib, job);
    lib.destroy_compress(&job->cinfo);
    delete job;
    return ok;
}

} // namespace kite
