// Image decoding cost: a 2048x2048 PNG (RGBA) and JPEG (RGB) loaded through
// kite::Image against libpng and libjpeg called directly on the same bytes in
// the same run (the "ratio" counter is Image time / direct time, near 1 when
// Image adds nothing), and the DXT5 block decoder in megapixels per second.

#include "kite/renderer/Image.h"
#include "kite/renderer/S3TC.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
// Side of the square test picture: 2048 * 2048 pixels take 16,777,216 bytes as RGBA and 12,582,912
// as RGB.
constexpr int kSide = 2048;

// A picture with smooth gradients and some texture, like game art.
Bytes makePixels(int components)
{
    Bytes px(size_t(kSide) * kSide * size_t(components));
    // The fixed seed makes the picture, and so the encoded files, repeatable between runs.
    std::mt19937 rng(7);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            unsigned char* p = px.data() + (size_t(y) * kSide + size_t(x)) * size_t(components);
            // One draw of 0 to 15 is shared by red and green. Near the right edge red wraps: x =
            // 2047 gives 255, plus noise 15 is 270, stored as 14.
            const unsigned noise = rng() & 15;
            p[0] = uint8_t((x / 8 + noise) & 0xFF);
            p[1] = uint8_t((y / 8 + noise) & 0xFF);
            p[2] = uint8_t(((x + y) / 16) & 0xFF);
            if (components == 4) {
                // Alpha forms a checkerboard of 64-pixel squares: 128 at (0, 0), 255 at (64, 0)
                // and 128 again at (64, 64).
                p[3] = uint8_t(((x ^ y) & 64) ? 255 : 128);
            }
        }
    }
    return px;
}

// libpng hands over encoded data in pieces; the io pointer is the Bytes object given to
// png_set_write_fn, and each piece is appended to it.
void pngWrite(png_structp png, png_bytep data, png_size_t len)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}

// A vector has nothing to flush, but the callback is still needed: with a null one libpng falls
// back to its stdio flush, which would take the io pointer for a FILE.
void pngFlush(png_structp)
{
}

const Bytes& pngFile()
{
    // Encoded once, on the first call. The benchmark passes the result as an argument to compare,
    // so encoding finishes before the timed loop starts.
    static const Bytes file = [] {
        const Bytes px = makePixels(4);
        Bytes out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, pngWrite, pngFlush);
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kSide; ++y) {
            png_write_row(png, px.data() + size_t(y) * kSide * 4);
        }
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return file;
}

const Bytes& jpegFile()
{
    static const Bytes file = [] {
        const Bytes px = makePixels(3);
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        // The error manager has to be attached before jpeg_create_compress, which already reports
        // errors through it. The standard one ends the process on a fatal error.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        // A null buffer with size 0 makes libjpeg allocate and grow its own, which the caller then
        // has to free.
        unsigned char* mem = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &mem, &size);
        cinfo.image_width = kSide;
        cinfo.image_height = kSide;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; the quality comes after, or
        // the defaults would replace it.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        // libjpeg advances next_scanline itself as rows are written, so it serves as both loop
        // counter and row index.
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(px.data() + size_t(cinfo.next_scanline) * kSide * 3);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        // mem and size are final only after jpeg_finish_compress. The bytes are copied out before
        // the buffer is freed.
        Bytes out(mem, mem + size);
        std::free(mem);
        return out;
    }();
    return file;
}

// Read position for pngRead: each request from libpng continues where the previous one stopped. It
// has to outlive the decode, since libpng keeps only a pointer to it.
struct PngReader {
    const Bytes* file;
    size_t offset;
};

void pngRead(png_structp png, png_bytep out, png_size_t len)
{
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    std::memcpy(out, r->file->data() + r->offset, len);
    r->offset += len;
}

// libpng straight into one buffer, rows top to bottom.
unsigned char* decodePngDirect(const Bytes& file)
{
    PngReader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, pngRead);
    png_read_info(png, info);
    // No transforms are requested, so pixels come out as stored; the row size is asked for after
    // this call because it describes the output rows. For the test file it is 2048 * 4 = 8192
    // bytes.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Allocated with malloc because the caller, compare, releases the pixels of either direct
    // decoder with std::free.
    auto* pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = pixels + y * rowBytes;
    }
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

// libjpeg straight into one RGB buffer.
unsigned char* decodeJpegDirect(const Bytes& file)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header fills in a default output color space, so the choice goes after it and
    // before jpeg_start_decompress, which also computes the output size used below.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * 3;
    auto* pixels = static_cast<unsigned char*>(std::malloc(rowBytes * cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + size_t(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

// Covers the whole life of an Image, including its release. The data pointer is read before
// release, after which the image may be gone.
bool decodeWithImage(const Bytes& file)
{
    kite::Image* image = kite::Image::poolNew();
    const bool ok = image->initWithImageData(file.data(), ssize_t(file.size()));
    benchmark::DoNotOptimize(image->getData());
    image->release();
    return ok;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Each iteration decodes the file both ways; "ratio" is Image / direct.
template <unsigned char* (*Direct)(const Bytes&)>
void compare(benchmark::State& state, const Bytes& file)
{
    // Each decoder has its own total because the benchmark's own time covers both decodes
    // together.
    double imageTime = 0;
    double directTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        unsigned char* px = Direct(file);
        benchmark::DoNotOptimize(px);
        directTime += seconds(t0);
        // Freed after the direct time is taken, so this cost is in neither total, while the Image
        // total does include release.
        std::free(px);

        t0 = std::chrono::steady_clock::now();
        if (!decodeWithImage(file)) {
            // SkipWithError does not leave the loop by itself; returning also avoids counters
            // built from incomplete totals.
            state.SkipWithError("Image could not decode the file");
            return;
        }
        imageTime += seconds(t0);
    }
    // A ratio of totals, not a mean of ratios: 0.6 s against 0.5 s over 10 iterations gives a
    // ratio of 1.2, with 60 ms and 50 ms per decode.
    state.counters["ratio"] = imageTime / directTime;
    state.counters["image_ms"] = imageTime * 1000.0 / double(state.iterations());
    state.counters["direct_ms"] = directTime * 1000.0 / double(state.iterations());
}

void BM_Png2048ImageVsLibpng(benchmark::State& state)
{
    compare<decodePngDirect>(state, pngFile());
}
BENCHMARK(BM_Png2048ImageVsLibpng)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Jpeg2048ImageVsLibjpeg(benchmark::State& state)
{
    compare<decodeJpegDirect>(state, jpegFile());
}
BENCHMARK(BM_Jpeg2048ImageVsLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Dxt5Decode(benchmark::State& state)
{
    const int side = int(state.range(0));
    // DXT5 stores each 4x4 block in 16 bytes: side 1024 gives 256 * 256 * 16 = 1,048,576 bytes,
    // decoded to 4,194,304. The side has to be a multiple of 4, or the division drops the partial
    // blocks.
    Bytes blocks(size_t(side / 4) * size_t(side / 4) * 16);
    std::mt19937 rng(11);
    // Any 16 bytes form a valid DXT5 block, so random data will do as input.
    for (auto& b : blocks) {
        b = uint8_t(rng());
    }
    Bytes out(size_t(side) * size_t(side) * 4);
    for (auto _ : state) {
        kite::decodeS3TC(blocks.data(), out.data(), side, side, kite::S3TCDecodeFlag::DXT5);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // kIsRate divides the total by the elapsed time. Side 1024 counts 1.048576 megapixels per
    // iteration, so 1 ms each would show about 1049.
    state.counters["MP/s"] = benchmark::Counter(double(side) * side * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Dxt5Decode)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

} // namespace
