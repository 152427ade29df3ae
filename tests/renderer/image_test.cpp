// kite::Image: format detection, every loader, unwrapping, raw and alpha
// images, pixel queries, saving and the image pool. PNG, JPEG and TIFF inputs
// are written here with libpng, libjpeg and libtiff; JPEG XR inputs are small
// fixtures under tests/data/images/.

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/ZipUtils.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/TGAReader.h"
#include "kite/renderer/TIFFMemoryStream.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kite;

namespace {

using Bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------- encoders

void pngWriteToVector(png_structp png, png_bytep data, png_size_t len)
{
    // The io pointer is the vector that encodePng registered with png_set_write_fn. libpng calls
    // this many times for one file, in pieces as small as a chunk length, so the bytes must be
    // appended and never overwrite what is there.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}

// The empty body is needed: given a null flush callback, libpng installs its default one, which
// treats the io pointer as a FILE*, while here that pointer is a vector.
void pngFlushNothing(png_structp)
{
}

// `rows` holds height rows of png_get_rowbytes bytes for the given type/depth.
Bytes encodePng(int width, int height, int colorType, int bitDepth, const Bytes& pixels,
                bool interlace = false, const Bytes* palette = nullptr, const Bytes* trns = nullptr)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. The failure path frees both structs and
    // returns an empty vector, so a caller can tell an encoding failure from a decoding one by
    // checking for emptiness first.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, pngWriteToVector, pngFlushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colorType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Three bytes make one palette entry, so the six-byte palette of the transparency test gives
    // two entries. The palette has to be set before png_write_info, which writes it out.
    if (palette != nullptr) {
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(palette->data()), int(palette->size() / 3));
    }
    // For palette images this is one alpha byte per palette index, starting at index 0.
    if (trns != nullptr) {
        png_set_tRNS(png, info, trns->data(), int(trns->size()), nullptr);
    }
    png_write_info(png, info);
    // The row stride comes from the buffer and not from the colour type, so packed and wide
    // samples need no special case: 8 x 8 RGB at 16 bits is 384 / 8 = 48 bytes a row, and 1-bit
    // grey is 8 / 8 = 1. The buffer must hold whole rows and the height must not be zero.
    const size_t rowBytes = pixels.size() / size_t(height);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[size_t(y)] = const_cast<png_bytep>(pixels.data() + size_t(y) * rowBytes);
    }
    // Takes all the rows at once because Adam7 output goes over the image several times;
    // png_write_image runs those passes itself, so the interlaced case needs no loop here.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Encodes to memory at quality 100. jpeg_std_error installs handlers that end the process on a
// fatal error, so unlike encodePng there is no failure result to check.
Bytes encodeJpeg(int width, int height, int components, const Bytes& pixels)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    // libjpeg allocates the output buffer with malloc and may replace it as it grows, so mem and
    // memSize are final only after jpeg_finish_compress. jpeg_destroy_compress does not free the
    // buffer; the caller does.
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Must follow the in_color_space assignment, because the defaults are chosen from the input
    // colour space.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop. Rows are width *
    // components bytes with no padding.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(cinfo.next_scanline) * size_t(width * components));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(mem, mem + memSize);
    std::free(mem);
    return out;
}

// Solid-colour quadrants: top-left red, top-right green, bottom-left blue,
// bottom-right white.
Bytes quadrants(int width, int height, int components, const unsigned char alpha[4] = nullptr)
{
    Bytes px;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The quadrant index adds 2 for the lower half and 1 for the right half: in an 8 x 8
            // image (7, 0) gives 0 + 1 = 1, green, and (0, 7) gives 2 + 0 = 2, blue. The same
            // index picks the alpha value, so alpha arrays are ordered top-left, top-right,
            // bottom-left, bottom-right.
            const int q = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
            static const unsigned char colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            for (int k = 0; k < 3 && k < components; ++k) {
                px.push_back(colors[q][k]);
            }
            if (components == 4) {
                px.push_back(alpha ? alpha[q] : 255);
            }
        }
    }
    return px;
}

// A file that cannot be opened gives an empty vector and no error, so tests that depend on a
// fixture assert that the result is not empty before using it.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Owns a fresh directory for one test and deletes it with all its contents on destruction. Pass it
// by reference, as encodeTiffRGBA does: a copy would remove the directory when it goes out of
// scope.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/kite_image_test_XXXXXX";
        // mkdtemp replaces the six X characters inside tmpl itself, so tmpl has to be a writable
        // array and holds the real path afterwards.
        _path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir()
    {
        // An empty path means the directory was never created, and then there is nothing to
        // remove.
        if (!_path.empty()) {
            std::string cmd = "rm -rf '" + _path + "'";
            [[maybe_unused]] int rc = std::system(cmd.c_str());
        }
    }
    std::string file(const std::string& name) const { return _path + "/" + name; }
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

// Writes an RGBA TIFF with libtiff (unassociated alpha) and returns its bytes.
Bytes encodeTiffRGBA(const TempDir& dir, int width, int height, const Bytes& rgba)
{
    // The name is fixed, so a second call with the same directory overwrites the first file. The
    // bytes are returned, so nothing depends on the file afterwards.
    const std::string path = dir.file("t.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        return {};
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // Declares the fourth sample as straight alpha. The file itself therefore holds unmultiplied
    // colours, and the premultiplied values that the decoding test expects must come from the
    // decoder.
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    // Puts the whole image in one strip. The strip offset then fits inside its directory entry as
    // a single value, and MissingRasterFails relies on this when it patches the entry in place.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    for (int y = 0; y < height; ++y) {
        TIFFWriteScanline(tif, const_cast<unsigned char*>(rgba.data() + size_t(y) * size_t(width) * 4),
                          uint32_t(y), 0);
    }
    // libtiff writes the directory on close, so the file can be read back only after this call.
    TIFFClose(tif);
    return readFile(path);
}

// compressBound gives the worst-case size for the buffer; compress then lowers len to the number
// of bytes really written, and the vector is cut to that.
Bytes zlibStream(const Bytes& in)
{
    uLongf len = compressBound(uLong(in.size()));
    Bytes out(len);
    compress(out.data(), &len, in.data(), uLong(in.size()));
    out.resize(len);
    return out;
}

Bytes gzipStream(const Bytes& in)
{
    z_stream zs{};
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its
    // own wrapper.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&zs, uLong(in.size())) + 32);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    // A single call is enough because the buffer was sized with deflateBound, so Z_FINISH cannot
    // run out of room.
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Builds a 12-byte header, the payload's uncompressed length in four bytes, and then the payload
// as a zlib stream. Byte 7 of the header holds the 2 that the unwrapping test changes to get a
// refusal.
Bytes ktzWrap(const Bytes& payload)
{
    Bytes out = {'K', 'T', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0};
    const uint32_t len = uint32_t(payload.size());
    // Counting down from the top byte writes the length big-endian: a payload of 300 bytes becomes
    // 00 00 01 2C. This is the opposite order to putLE32.
    for (int i = 3; i >= 0; --i) {
        out.push_back(uint8_t(len >> (8 * i)));
    }
    const Bytes z = zlibStream(payload);
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

// Overwrites four bytes in place, lowest first, so 0x8C92 is stored as 92 8C 00 00. The vector is
// not grown and the index is not checked: at + 4 must lie within it.
void putLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
}

// An image from the pool that goes back to it at the end of the scope.
struct PooledImage {
    // poolNew hands over one reference and the destructor gives it back. That also happens when an
    // ASSERT leaves the test early, so a failing test does not keep its image. Copying this struct
    // would release the same image twice.
    Image* img = Image::poolNew();
    ~PooledImage() { img->release(); }
    Image* operator->() const { return img; }
};

// bpp is in bytes here, not bits. Rows are taken as tightly packed with the top row first, so (7,
// 7) in an 8-pixel-wide RGB image starts at (7 * 8 + 7) * 3 = 189. The caller must keep x and y
// inside the image.
std::vector<unsigned char> pixelAt(const Image* img, int x, int y, int bpp)
{
    const unsigned char* p = img->getData() + (size_t(y) * size_t(img->getWidth()) + size_t(x)) * size_t(bpp);
    return std::vector<unsigned char>(p, p + bpp);
}

using V = std::vector<unsigned char>;

} // namespace

// ---------------------------------------------------------------- detection

TEST(ImageDetection, FileTypeFromLeadingBytes)
{
    const unsigned char pngSig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Pads the signature with zeros to a chosen total length, so that the length limits of
    // detection can be tested apart from the bytes themselves.
    auto withTail = [](const unsigned char* head, size_t n, size_t total) {
        Bytes b(head, head + n);
        b.resize(total, 0);
        return b;
    };
    // The two PVR versions are told apart by where the magic stands: version 2 has it at offset
    // 44, near the end of its 52-byte header, and version 3 has it in the first four bytes.
    Bytes pvr2(52, 0);
    std::memcpy(pvr2.data() + 44, "PVR!", 4);
    Bytes pvr3(52, 0);
    pvr3[0] = 0x50, pvr3[1] = 0x56, pvr3[2] = 0x52, pvr3[3] = 0x03;
    Bytes pkm = {'P', 'K', 'M', ' ', '1', '0', 0, 0, 0, 8, 0, 8, 0, 8, 0, 8};
    const unsigned char jxr[8] = {0x49, 0x49, 0xBC, 0x01, 0x20, 0x00, 0x00, 0x00};
    const unsigned char tiffII[4] = {0x49, 0x49, 0x2A, 0x00};
    const unsigned char tiffMM[4] = {0x4D, 0x4D, 0x00, 0x2A};
    const unsigned char jpg[2] = {0xFF, 0xD8};

    // The cases come largely in pairs around a minimum length. A full signature is not enough for
    // PNG or JPEG XR: 8 bytes stay UNKNOWN and 9 are recognised. JPEG needs 5 bytes, although its
    // signature is 2, and PVR needs the whole 52-byte header.
    struct Case {
        const char* name;
        Bytes bytes;
        Image::Format expected;
    } cases[] = {
        {"png", withTail(pngSig, 8, 9), Image::Format::PNG},
        {"png signature alone", withTail(pngSig, 8, 8), Image::Format::UNKNOWN},
        {"jpeg", withTail(jpg, 2, 5), Image::Format::JPG},
        {"jpeg of 4 bytes", withTail(jpg, 2, 4), Image::Format::UNKNOWN},
        {"jpeg xr", withTail(jxr, 8, 9), Image::Format::JXR},
        {"jpeg xr of 8 bytes", withTail(jxr, 8, 8), Image::Format::UNKNOWN},
        {"tiff II", withTail(tiffII, 4, 5), Image::Format::TIFF},
        {"tiff MM", withTail(tiffMM, 4, 5), Image::Format::TIFF},
        {"pvr v2", pvr2, Image::Format::PVR},
        {"pvr v3", pvr3, Image::Format::PVR},
        {"pvr v3 of 51 bytes", Bytes(pvr3.begin(), pvr3.begin() + 51), Image::Format::UNKNOWN},
        {"pkm", pkm, Image::Format::ETC},
        {"dds", Bytes{'D', 'D', 'S', ' '}, Image::Format::S3TC},
        {"dds of 3 bytes", Bytes{'D', 'D', 'S'}, Image::Format::UNKNOWN},
        {"ktx", Bytes{0xAB, 'K', 'T', 'X', ' '}, Image::Format::ATITC},
        {"other", Bytes{1, 2, 3, 4, 5, 6}, Image::Format::UNKNOWN},
    };
    for (const auto& c : cases) {
        PooledImage img;
        // None of these holds a decodable image; the type is kept anyway.
        EXPECT_FALSE(img->initWithImageData(c.bytes.data(), ssize_t(c.bytes.size()))) << c.name;
        EXPECT_EQ(img->getFileType(), c.expected) << c.name;
        EXPECT_EQ(img->getRenderFormat(), PixelFormat::NONE) << c.name;
    }
}

// Shared by the two tests that check for silence. The callback receives only the text, so it has
// nowhere else to put it. Each test clears the vector before installing the sink and removes the
// sink before looking at the result.
std::vector<std::string> g_engineLog;
void collectEngineLog(const std::string& text)
{
    g_engineLog.push_back(text);
}

TEST(ImageDetection, NullAndEmptyInput)
{
    PooledImage img;
    const unsigned char b[1] = {0};
    g_engineLog.clear();
    setEngineLogSink(collectEngineLog);
    EXPECT_FALSE(img->initWithImageData(nullptr, 10));
    EXPECT_FALSE(img->initWithImageData(b, 0));
    EXPECT_FALSE(img->initWithImageData(b, -1));
    // Unlike the calls before it, this one passes a valid pointer and length, so the bytes go
    // through detection and match nothing.
    const unsigned char junk[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_FALSE(img->initWithImageData(junk, sizeof junk));
    setEngineLogSink(nullptr);
    // A failed decode is silent; the texture cache reports it with its key.
    EXPECT_TRUE(g_engineLog.empty());
    EXPECT_EQ(img->getFileType(), Image::Format::UNKNOWN);
    EXPECT_EQ(img->getBitPerPixel(), 0);
    EXPECT_FALSE(img->hasAlpha());
    EXPECT_FALSE(img->isCompressed());
    // hasPremultipliedAlpha is true on an image without a decoded result, and a failed decode puts
    // it back to true. Do not read it as a statement about pixels until a load has succeeded.
    EXPECT_TRUE(img->hasPremultipliedAlpha());
}

// ---------------------------------------------------------------- PNG

TEST(ImagePng, ColourTypesMapToRenderFormats)
{
    const unsigned char alphas[4] = {255, 128, 64, 0};
    const Bytes rgba = quadrants(8, 8, 4, alphas);
    const Bytes rgb = quadrants(8, 8, 3);
    Bytes grey(64);
    Bytes greyAlpha;
    for (int i = 0; i < 64; ++i) {
        grey[size_t(i)] = uint8_t(i * 4);
        greyAlpha.push_back(uint8_t(i));
        greyAlpha.push_back(uint8_t(255 - i));
    }
    // Low bytes of 0x7F must leave no trace in the 8-bit result: 0xFF7F has to become 255 and
    // 0x007F has to become 0.
    Bytes rgb16;
    for (unsigned char v : rgb) {
        rgb16.push_back(v);  // high byte first
        rgb16.push_back(0x7F);
    }
    // 1-bit grey, 8 pixels per byte: alternating columns.
    Bytes grey1(8, 0xAA);

    // The last pixel is number 63, which gives grey 63 * 4 = 252 and grey-alpha {63, 255 - 63 =
    // 192}. In the 1-bit row 0xAA the first bit is 1 and the eighth is 0, so after expansion to
    // full range the corners are 255 and 0.
    struct Case {
        const char* name;
        Bytes file;
        PixelFormat format;
        int bpp;
        V firstPixel;
        V lastPixel;
    } cases[] = {
        {"rgba", encodePng(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba), PixelFormat::RGBA8888, 4, V{255, 0, 0, 255},
         V{255, 255, 255, 0}},
        {"rgb", encodePng(8, 8, PNG_COLOR_TYPE_RGB, 8, rgb), PixelFormat::RGB888, 3, V{255, 0, 0}, V{255, 255, 255}},
        {"rgb interlaced", encodePng(8, 8, PNG_COLOR_TYPE_RGB, 8, rgb, true), PixelFormat::RGB888, 3, V{255, 0, 0},
         V{255, 255, 255}},
        {"rgb 16-bit", encodePng(8, 8, PNG_COLOR_TYPE_RGB, 16, rgb16), PixelFormat::RGB888, 3, V{255, 0, 0},
         V{255, 255, 255}},
        {"grey", encodePng(8, 8, PNG_COLOR_TYPE_GRAY, 8, grey), PixelFormat::I8, 1, V{0}, V{252}},
        {"grey 1-bit", encodePng(8, 8, PNG_COLOR_TYPE_GRAY, 1, grey1), PixelFormat::I8, 1, V{255}, V{0}},
        {"grey alpha", encodePng(8, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 8, greyAlpha), PixelFormat::AI88, 2, V{0, 255},
         V{63, 192}},
    };
    for (const auto& c : cases) {
        // encodePng returns nothing when libpng fails; without this check such a failure would
        // look like a decoder error.
        ASSERT_FALSE(c.file.empty()) << c.name;
        PooledImage img;
        ASSERT_TRUE(img->initWithImageData(c.file.data(), ssize_t(c.file.size()))) << c.name;
        EXPECT_EQ(img->getFileType(), Image::Format::PNG);
        EXPECT_EQ(img->getRenderFormat(), c.format) << c.name;
        EXPECT_EQ(img->getWidth(), 8);
        EXPECT_EQ(img->getHeight(), 8);
        // The length shows that rows carry no padding and that samples are unpacked: the 1-bit
        // file holds 8 bytes of pixels but decodes to 64.
        EXPECT_EQ(img->getDataLen(), 64 * c.bpp) << c.name;
        EXPECT_FALSE(img->isPremultipliedAlpha());
        EXPECT_EQ(pixelAt(img.img, 0, 0, c.bpp), c.firstPixel) << c.name;
        EXPECT_EQ(pixelAt(img.img, 7, 7, c.bpp), c.lastPixel) << c.name;
    }
}

TEST(ImagePng, PaletteWithTransparencyBecomesRgba)
{
    const Bytes palette = {10, 20, 30, 200, 100, 50};
    const Bytes trns = {0, 77};
    // Pixel (1, 0) has index 1, so it takes the second palette entry {200, 100, 50} and the second
    // transparency byte, 77. Pixel (0, 0) keeps its colour {10, 20, 30} even though its alpha is
    // 0.
    const Bytes indices = {0, 1, 1, 0};
    const Bytes file = encodePng(2, 2, PNG_COLOR_TYPE_PALETTE, 8, indices, false, &palette, &trns);
    PooledImage img;
    ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
    EXPECT_EQ(img->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(pixelAt(img.img, 0, 0, 4), (V{10, 20, 30, 0}));
    EXPECT_EQ(pixelAt(img.img, 1, 0, 4), (V{200, 100, 50, 77}));
    EXPECT_EQ(img->getBitPerPixel(), 32);
    EXPECT_TRUE(img->hasAlpha());
}

TEST(ImagePng, TruncatedAndHostileFilesFail)
{
    const Bytes good = encodePng(16, 16, PNG_COLOR_TYPE_RGB, 8, quadrants(16, 16, 3));
    // Nine bytes are just enough for detection. Thirty-three are the 8-byte signature and the
    // 25-byte IHDR chunk, with no image data. Dropping 13 bytes removes the 12-byte IEND chunk and
    // the last checksum byte of the chunk before it.
    for (size_t cut : {size_t(9), size_t(33), good.size() / 2, good.size() - 13}) {
        PooledImage img;
        EXPECT_FALSE(img->initWithImageData(good.data(), ssize_t(cut))) << cut;
    }
    // A header claiming 100000 x 1 pixels is refused before any pixel buffer.
    Bytes huge = good;
    // The width is stored big-endian in bytes 16 to 19 of the file, and 00 01 86 A0 is 100000.
    huge[16] = 0, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
    // A chunk's checksum covers its type and its data: from offset 12, that is 4 + 13 = 17 bytes.
    // It is computed again so that the file is refused for its width and not for a wrong checksum.
    const uLong crc = crc32(crc32(0, nullptr, 0), huge.data() + 12, 17);
    huge[29] = uint8_t(crc >> 24), huge[30] = uint8_t(crc >> 16), huge[31] = uint8_t(crc >> 8), huge[32] = uint8_t(crc);
    PooledImage img;
    EXPECT_FALSE(img->initWithImageData(huge.data(), ssize_t(huge.size())));
    EXPECT_EQ(img->getData(), nullptr);
}

// ---------------------------------------------------------------- JPEG

TEST(ImageJpeg, RequestedFormats)
{
    const Bytes file = encodeJpeg(16, 16, 3, quadrants(16, 16, 3));
    // A requested format is a wish and not a guarantee: RGB565 still gives RGB888. A8 keeps one
    // channel, which for these colour quadrants is the red one, as the checks below show.
    struct Case {
        PixelFormat requested;
        PixelFormat got;
        int bpp;
    } cases[] = {
        {PixelFormat::NONE, PixelFormat::RGB888, 3},     {PixelFormat::RGB565, PixelFormat::RGB888, 3},
        {PixelFormat::RGBA8888, PixelFormat::RGBA8888, 4}, {PixelFormat::A8, PixelFormat::A8, 1},
    };
    for (const auto& c : cases) {
        PooledImage img;
        ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size()), c.requested));
        EXPECT_EQ(img->getFileType(), Image::Format::JPG);
        EXPECT_EQ(img->getRenderFormat(), c.got);
        EXPECT_EQ(img->getDataLen(), 16 * 16 * c.bpp);
        EXPECT_FALSE(img->isPremultipliedAlpha());
        // JPEG is lossy, so the samples are taken near the outer corners, well away from the
        // colour edge at row and column 8, and are compared with limits instead of exact values.
        const V tl = pixelAt(img.img, 1, 1, c.bpp);
        const V bl = pixelAt(img.img, 1, 14, c.bpp);
        if (c.got == PixelFormat::A8) {
            EXPECT_GT(tl[0], 240);  // red channel of red
            EXPECT_LT(bl[0], 16);   // red channel of blue
        } else {
            EXPECT_GT(tl[0], 240);
            EXPECT_LT(tl[2], 16);
            EXPECT_GT(bl[2], 240);
        }
        if (c.got == PixelFormat::RGBA8888) {
            // The file has no alpha, so the decoder has to supply it; all 256 pixels are checked.
            for (int i = 0; i < 256; ++i) {
                ASSERT_EQ(img->getData()[i * 4 + 3], 255);
            }
        }
    }
}

TEST(ImageJpeg, GreyscaleIsI8WhateverRequested)
{
    Bytes grey(64);
    for (int i = 0; i < 64; ++i) {
        grey[size_t(i)] = 100;
    }
    const Bytes file = encodeJpeg(8, 8, 1, grey);
    // A one-component file ignores the requested format, even for RGBA8888 and A8. The value is
    // allowed to be off by 2 because of the lossy encoding.
    for (PixelFormat requested : {PixelFormat::NONE, PixelFormat::RGBA8888, PixelFormat::A8}) {
        PooledImage img;
        ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size()), requested));
        EXPECT_EQ(img->getRenderFormat(), PixelFormat::I8);
        EXPECT_EQ(img->getDataLen(), 64);
        EXPECT_NEAR(img->getData()[10], 100, 2);
    }
}

TEST(ImageJpeg, CorruptFileFails)
{
    Bytes file = encodeJpeg(16, 16, 3, quadrants(16, 16, 3));
    file.resize(20);  // inside the tables
    PooledImage img;
    EXPECT_FALSE(img->initWithImageData(file.data(), ssize_t(file.size())));
    // Seven bytes starting with FF D8 are enough to be recognised as JPEG, so this input gets as
    // far as the decoder and is refused there.
    Bytes junk = {0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37, 0x42};
    EXPECT_FALSE(img->initWithImageData(junk.data(), ssize_t(junk.size())));
}

// ---------------------------------------------------------------- JPEG XR

TEST(ImageJxr, FixturesDecodeToRgba)
{
    struct Case {
        const char* file;
        // One alpha for each quadrant, in the order top-left, top-right, bottom-left,
        // bottom-right. The four pixels sampled below follow the same order.
        V alphas;
    } cases[] = {
        {"rgb.jxr", V{255, 255, 255, 255}},
        {"rgba.jxr", V{255, 128, 64, 0}},
    };
    for (const auto& c : cases) {
        const Bytes file = readFile(std::string(KITE_TEST_DATA_DIR) + "/images/" + c.file);
        ASSERT_FALSE(file.empty()) << c.file;
        PooledImage img;
        ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size()))) << c.file;
        EXPECT_EQ(img->getFileType(), Image::Format::JXR);
        EXPECT_EQ(img->getRenderFormat(), PixelFormat::RGBA8888);
        ASSERT_EQ(img->getWidth(), 16);
        ASSERT_EQ(img->getHeight(), 16);
        EXPECT_EQ(img->getDataLen(), 16 * 16 * 4);
        EXPECT_EQ(pixelAt(img.img, 2, 2, 4), (V{255, 0, 0, c.alphas[0]})) << c.file;
        EXPECT_EQ(pixelAt(img.img, 12, 2, 4), (V{0, 255, 0, c.alphas[1]})) << c.file;
        EXPECT_EQ(pixelAt(img.img, 2, 12, 4), (V{0, 0, 255, c.alphas[2]})) << c.file;
        EXPECT_EQ(pixelAt(img.img, 12, 12, 4), (V{255, 255, 0, c.alphas[3]})) << c.file;

        // Nine bytes are the shortest input recognised as JPEG XR, so detection succeeds and the
        // failure comes from decoding.
        PooledImage header;
        EXPECT_FALSE(header->initWithImageData(file.data(), 9)) << c.file;
        // Cut inside the tile data: jxrlib may still hand back a picture, but
        // never one of another size.
        for (size_t cut = 40; cut < file.size(); cut += 37) {
            PooledImage bad;
            if (bad->initWithImageData(file.data(), ssize_t(cut))) {
                EXPECT_EQ(bad->getDataLen(), 16 * 16 * 4) << c.file << " cut " << cut;
            } else {
                EXPECT_EQ(bad->getData(), nullptr) << c.file << " cut " << cut;
            }
        }
    }
}

TEST(ImageJxr, CodestreamThatCrashesJxrlibFailsCleanly)
{
    // jxrlib itself faults on this file (a fuzzer find); the decode is kept
    // out of this process, so it is only a failed decode here.
    const Bytes file = readFile(std::string(KITE_TEST_DATA_DIR) + "/images/jxr_crash.jxr");
    ASSERT_FALSE(file.empty());
    // The second round shows that one failed decode does not change the result of the next, and
    // the valid file below shows that later decodes still succeed.
    for (int round = 0; round < 2; ++round) {
        PooledImage img;
        EXPECT_FALSE(img->initWithImageData(file.data(), ssize_t(file.size())));
        EXPECT_EQ(img->getFileType(), Image::Format::JXR);
        EXPECT_EQ(img->getData(), nullptr);
    }
    // Decoding still works afterwards.
    const Bytes good = readFile(std::string(KITE_TEST_DATA_DIR) + "/images/rgb.jxr");
    PooledImage img;
    EXPECT_TRUE(img->initWithImageData(good.data(), ssize_t(good.size())));
}

TEST(ImageJxr, JxrlibMessagesStayOutOfThisProcessOutput)
{
    // jxrlib prints diagnostics for damaged codestreams; they must not reach
    // this process's standard output or standard error, where the logs go.
    const Bytes file = readFile(std::string(KITE_TEST_DATA_DIR) + "/images/rgba.jxr");
    ASSERT_FALSE(file.empty());
    TempDir dir;
    const std::string capture = dir.file("out.txt");
    // Text already waiting in the stdio buffers must go out before the descriptors are switched,
    // or it would land in the capture file and be taken for output of the decoder.
    std::fflush(stdout);
    std::fflush(stderr);
    // Duplicates keep the real output streams reachable, since dup2 below replaces descriptors 1
    // and 2 for the whole process.
    const int saved[2] = {dup(STDOUT_FILENO), dup(STDERR_FILENO)};
    FILE* sink = std::fopen(capture.c_str(), "w");
    ASSERT_NE(sink, nullptr);
    dup2(fileno(sink), STDOUT_FILENO);
    dup2(fileno(sink), STDERR_FILENO);
    g_engineLog.clear();
    setEngineLogSink(collectEngineLog);
    int failed = 0;
    // Starts at the shortest length that is recognised as JPEG XR, so each cut reaches the
    // decoder. Some cuts may still decode; only the failures are counted.
    for (size_t cut = 9; cut < file.size(); cut += 37) {
        PooledImage img;
        failed += img->initWithImageData(file.data(), ssize_t(cut)) ? 0 : 1;
    }
    setEngineLogSink(nullptr);
    // Flushes while the descriptors still point at the capture file. Flushed later, buffered
    // output would go to the real streams and escape the check.
    std::fflush(stdout);
    std::fflush(stderr);
    // The streams are restored before any further expectation, so that a failure message is
    // printed normally and does not end up in the capture file.
    dup2(saved[0], STDOUT_FILENO);
    dup2(saved[1], STDERR_FILENO);
    close(saved[0]);
    close(saved[1]);
    std::fclose(sink);
    // At least one decode must have failed, or the silence checked below would prove nothing about
    // failures.
    EXPECT_GT(failed, 0);
    // Failed decodes are silent: nothing in the engine log, nothing written.
    EXPECT_TRUE(g_engineLog.empty());
    const Bytes written = readFile(capture);
    EXPECT_EQ(std::string(written.begin(), written.end()), "");
}

// ---------------------------------------------------------------- TIFF

TEST(ImageTiff, DecodesPremultipliedRgba)
{
    TempDir dir;
    const unsigned char alphas[4] = {255, 128, 64, 0};
    const Bytes file = encodeTiffRGBA(dir, 8, 8, quadrants(8, 8, 4, alphas));
    ASSERT_FALSE(file.empty());
    PooledImage img;
    ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
    EXPECT_EQ(img->getFileType(), Image::Format::TIFF);
    EXPECT_EQ(img->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_TRUE(img->isPremultipliedAlpha());
    EXPECT_EQ(img->getDataLen(), 8 * 8 * 4);
    EXPECT_EQ(pixelAt(img.img, 0, 0, 4), (V{255, 0, 0, 255}));
    const V tr = pixelAt(img.img, 7, 0, 4);
    EXPECT_EQ(tr[0], 0);
    EXPECT_NEAR(tr[1], 128, 1);  // green premultiplied by alpha 128
    EXPECT_EQ(tr[3], 128);
    // The source pixel here is white with alpha 0. Premultiplying wipes its colour, so all four
    // channels are zero and not only the alpha.
    EXPECT_EQ(pixelAt(img.img, 7, 7, 4), (V{0, 0, 0, 0}));
}

TEST(ImageTiff, MissingRasterFails)
{
    TempDir dir;
    Bytes file = encodeTiffRGBA(dir, 8, 8, quadrants(8, 8, 4));
    ASSERT_GT(file.size(), 16u);
    // Point the strip past the end of the file: the header still opens.
    const uint32_t ifd = uint32_t(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24);
    // A TIFF directory starts with a two-byte entry count, followed by entries of 12 bytes each.
    // The values are put together low byte first, which matches what libtiff writes by default on
    // a little-endian host.
    const int count = file[ifd] | file[ifd + 1] << 8;
    bool patched = false;
    for (int i = 0; i < count; ++i) {
        // Within an entry the tag takes bytes 0 to 1 and the value starts at byte 8. With a single
        // strip that value is the offset itself, so overwriting it moves the strip.
        const size_t e = ifd + 2 + size_t(i) * 12;
        if ((file[e] | file[e + 1] << 8) == TIFFTAG_STRIPOFFSETS) {
            putLE32(file, e + 8, uint32_t(file.size() + 1000));
            patched = true;
        }
    }
    // Without a patched entry the file would still be valid, and the test would no longer exercise
    // missing pixel data.
    ASSERT_TRUE(patched);
    PooledImage img;
    EXPECT_FALSE(img->initWithImageData(file.data(), ssize_t(file.size())));
    EXPECT_EQ(img->getFileType(), Image::Format::TIFF);
    EXPECT_EQ(img->getData(), nullptr);

    // Cut short inside the header.
    PooledImage cut;
    // Six bytes are enough to be recognised as TIFF but fewer than the eight of a TIFF header.
    EXPECT_FALSE(cut->initWithImageData(file.data(), 6));
}

TEST(ImageTiff, MemoryStreamSeeks)
{
    const unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The fields are the bytes, their count and the current position. The calls below share this
    // one source, so each result depends on where the calls before it left the position.
    TIFFMemorySource src{bytes, 10, 0};
    // toff_t is unsigned, so a backward offset is passed as its wrapped value; the stream has to
    // read it as signed again, as in 10 - 3 = 7.
    auto neg = [](int64_t v) { return toff_t(v); };
    EXPECT_EQ(tiffmem::seek(&src, neg(-3), SEEK_END), toff_t(7));
    unsigned char out[3] = {};
    EXPECT_EQ(tiffmem::read(&src, out, 3), 3);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(tiffmem::read(&src, out, 1), 0);  // at the end
    // The end itself is a valid position. Only going past it, or to before the start, gives -1.
    EXPECT_EQ(tiffmem::seek(&src, 0, SEEK_END), toff_t(10));
    EXPECT_EQ(tiffmem::seek(&src, neg(-11), SEEK_END), toff_t(-1));
    EXPECT_EQ(tiffmem::seek(&src, 1, SEEK_END), toff_t(-1));
    EXPECT_EQ(src.offset, toff_t(10));  // failed seeks leave the position
    EXPECT_EQ(tiffmem::seek(&src, 4, SEEK_SET), toff_t(4));
    EXPECT_EQ(tiffmem::seek(&src, neg(-2), SEEK_CUR), toff_t(2));
    EXPECT_EQ(tiffmem::seek(&src, 11, SEEK_SET), toff_t(-1));
    // The failed seek left the position at 2, so 8 bytes remain. A request for 9 returns 0 and not
    // the 8: a read is all or nothing.
    EXPECT_EQ(tiffmem::read(&src, out, 9), 0);  // 8 left
    EXPECT_EQ(tiffmem::size(&src), toff_t(10));
}

// ---------------------------------------------------------------- PVR

namespace {

// The arguments are width then height, but the header stores the height first. dataLength is what
// the header claims and payload is what is really there, so a test can make them disagree. Payload
// bytes count up from 0, which lets a test recognise an offset by its value.
Bytes pvr2(uint32_t width, uint32_t height, uint8_t type, uint32_t dataLength, size_t payload)
{
    Bytes b(52 + payload, 0);
    putLE32(b, 0, 52);
    putLE32(b, 4, height);
    putLE32(b, 8, width);
    putLE32(b, 16, type);
    putLE32(b, 20, dataLength);
    std::memcpy(b.data() + 44, "PVR!", 4);
    for (size_t i = 0; i < payload; ++i) {
        b[52 + i] = uint8_t(i);
    }
    return b;
}

// Level data starts after the 52-byte header and the metadata. The code must hold at least 8
// bytes, because exactly 8 are copied. Metadata and payload stay zero.
Bytes pvr3(uint32_t width, uint32_t height, const V& code, uint32_t flags, int32_t mipmaps, uint32_t metadata,
           size_t payload)
{
    Bytes b(52 + metadata + payload, 0);
    b[0] = 0x50, b[1] = 0x56, b[2] = 0x52, b[3] = 0x03;
    putLE32(b, 4, flags);
    std::memcpy(b.data() + 8, code.data(), 8);
    putLE32(b, 24, height);
    putLE32(b, 28, width);
    putLE32(b, 44, uint32_t(mipmaps));
    putLE32(b, 48, metadata);
    return b;
}

} // namespace

TEST(ImagePvr, Version2LevelsAndPremultiplication)
{
    // RGBA8888 4x4: 64 bytes, then 2x2 (16), then 1x1 (4 of a computed 16).
    const Bytes file = pvr2(4, 4, 0x12, 84, 84);
    PooledImage img;
    ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
    EXPECT_EQ(img->getFileType(), Image::Format::PVR);
    EXPECT_EQ(img->getRenderFormat(), PixelFormat::RGBA8888);
    // A successful version 2 load turns this off, whereas an image with no result reports true.
    EXPECT_FALSE(img->hasPremultipliedAlpha());
    ASSERT_EQ(img->getNumberOfMipmaps(), 3);
    EXPECT_EQ(img->getMipmaps()[0].len, 64);
    EXPECT_EQ(img->getMipmaps()[1].len, 16);
    // Only 84 - 64 - 16 = 4 bytes are left for the last level, so its length is cut to what
    // remains.
    EXPECT_EQ(img->getMipmaps()[2].len, 4);
    EXPECT_EQ(img->getMipmaps()[1].address, img->getData() + 64);
    EXPECT_EQ(img->getMipmaps()[0].address[5], 5);
}

TEST(ImagePvr, Version2Rejections)
{
    // The cases marked as lacking GPU support depend on a configuration that has not learned of
    // any driver features. The same 3 x 3 layout with 3 * 3 * 4 = 36 bytes loads in the GPU test,
    // where a real context exists.
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"data length past the end", pvr2(4, 4, 0x12, 128, 64)},
        {"first level short", pvr2(4, 4, 0x12, 32, 32)},
        {"more than 16 levels", pvr2(1, 1, 0x16, 17 * 4, 17 * 4)},
        {"unknown type", pvr2(4, 4, 0x14, 64, 64)},
        {"PVRTC without GPU support", pvr2(8, 8, 0x19, 32, 32)},
        {"BGRA without GPU support", pvr2(4, 4, 0x1A, 64, 64)},
        {"NPOT without GPU support", pvr2(3, 3, 0x12, 36, 36)},
        {"zero size", pvr2(0, 4, 0x12, 64, 64)},
    };
    for (const auto& c : cases) {
        PooledImage img;
        EXPECT_FALSE(img->initWithImageData(c.file.data(), ssize_t(c.file.size()))) << c.name;
        // The type stays PVR, which shows that the file was recognised and that the refusal came
        // from the PVR reader.
        EXPECT_EQ(img->getFileType(), Image::Format::PVR) << c.name;
    }
}

TEST(ImagePvr, AFailedDecodeKeepsNoPartialResults)
{
    // These fail only after the size was read and levels were cut.
    const Bytes good = pvr2(4, 4, 0x12, 64, 64);
    for (const Bytes& bad : {pvr2(4, 4, 0x12, 32, 32), pvr2(1, 1, 0x16, 17 * 4, 17 * 4)}) {
        PooledImage img;
        // The image is first loaded with a good file, so the failing call has old results to
        // clear. If a failure left any field alone, the checks below would see the 4 x 4 values.
        ASSERT_TRUE(img->initWithImageData(good.data(), ssize_t(good.size())));
        EXPECT_FALSE(img->initWithImageData(bad.data(), ssize_t(bad.size())));
        EXPECT_EQ(img->getData(), nullptr);
        EXPECT_EQ(img->getDataLen(), 0);
        EXPECT_EQ(img->getWidth(), 0);
        EXPECT_EQ(img->getHeight(), 0);
        EXPECT_EQ(img->getNumberOfMipmaps(), 0);
        EXPECT_EQ(img->getRenderFormat(), PixelFormat::NONE);
        EXPECT_TRUE(img->hasPremultipliedAlpha());
    }
}

TEST(ImagePvr, Version3)
{
    // The eight-byte format code is four channel letters followed by the bit count of each; unused
    // channels are zero in both halves.
    const V rgba8888 = {'r', 'g', 'b', 'a', 8, 8, 8, 8};
    const V l8 = {'l', 0, 0, 0, 8, 0, 0, 0};
    {
        // Flags value 2 marks the pixels as premultiplied. The payload is 4 * 4 * 4 = 64 bytes and
        // 2 * 2 * 4 = 16 more for the second level. The 8 metadata bytes are skipped, so the data
        // length below is 80 and not 88.
        const Bytes file = pvr3(4, 4, rgba8888, 2, 2, 8, 64 + 16);
        PooledImage img;
        ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
        EXPECT_EQ(img->getRenderFormat(), PixelFormat::RGBA8888);
        EXPECT_TRUE(img->isPremultipliedAlpha());
        EXPECT_TRUE(img->hasPremultipliedAlpha());
        EXPECT_EQ(img->getDataLen(), 80);
        EXPECT_EQ(img->getNumberOfMipmaps(), 2);
    }
    {
        // With a declared mipmap count of 0 the pixels still load, but no level is listed.
        const Bytes file = pvr3(4, 4, l8, 0, 0, 0, 16);
        PooledImage img;
        ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
        EXPECT_EQ(img->getRenderFormat(), PixelFormat::I8);
        EXPECT_FALSE(img->isPremultipliedAlpha());
        EXPECT_EQ(img->getNumberOfMipmaps(), 0);
    }
    struct Case {
        const char* name;
        Bytes file;
    } bad[] = {
        {"metadata past the end", pvr3(4, 4, rgba8888, 0, 1, 8, 64)},
        {"level data missing", pvr3(4, 4, rgba8888, 0, 2, 0, 64)},
        {"single level short", pvr3(4, 4, l8, 0, 0, 0, 15)},
        {"17 levels", pvr3(1, 1, l8, 0, 17, 0, 17 * 4)},
        {"PVRTC without GPU support", pvr3(8, 8, V{3, 0, 0, 0, 0, 0, 0, 0}, 0, 1, 0, 32)},
        {"unknown format", pvr3(4, 4, V{'r', 'g', 'b', 'a', 16, 16, 16, 16}, 0, 1, 0, 128)},
    };
    // Overwrites the metadata size of the first case, so that case must stay first. The file has
    // only 52 + 8 + 64 = 124 bytes, so 1000 bytes of metadata cannot fit.
    putLE32(bad[0].file, 48, 1000);
    for (const auto& c : bad) {
        PooledImage img;
        EXPECT_FALSE(img->initWithImageData(c.file.data(), ssize_t(c.file.size()))) << c.name;
    }
}

// ---------------------------------------------------------------- ETC, DDS, KTX

namespace {

Bytes pkmFile(int width, int height, size_t blockBytes)
{
    // Blocks are 4 x 4, so sizes are rounded up to a multiple of 4: 6 becomes (6 + 3) & ~3 = 8,
    // and 4 stays 4. The header holds both the rounded and the real sizes, all big-endian.
    const int ew = (width + 3) & ~3;
    const int eh = (height + 3) & ~3;
    Bytes b = {'P', 'K', 'M', ' ', '1', '0', 0, 0};
    for (int v : {ew, eh, width, height}) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v & 0xFF));
    }
    // Individual mode, base colours red / green (4-bit 15), table 0, indices 0.
    for (size_t i = 0; i < blockBytes / 8; ++i) {
        // Each block splits into a left half with base colour red and a right half with base
        // colour green, each two columns wide.
        const Bytes block = {0xF0, 0x0F, 0x00, 0x00, 0, 0, 0, 0};
        b.insert(b.end(), block.begin(), block.end());
    }
    return b;
}

// Fills in only the header fields these tests use and leaves the rest of the 128 bytes zero.
// fourCC is copied as four characters without a terminator, and the payload follows the header
// directly.
Bytes ddsFile(uint32_t width, uint32_t height, uint32_t mipmaps, const char* fourCC, const Bytes& payload)
{
    Bytes b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    putLE32(b, 12, height);
    putLE32(b, 16, width);
    putLE32(b, 28, mipmaps);
    std::memcpy(b.data() + 84, fourCC, 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// 8-byte colour block: c0, c1 (5:6:5), all indices 0.
Bytes solidBlock(uint16_t c0)
{
    // The first colour is stored low byte first, so 0xF800 becomes 00 F8. The second colour is 0,
    // but with all indices 0 no pixel uses it.
    return Bytes{uint8_t(c0 & 0xFF), uint8_t(c0 >> 8), 0, 0, 0, 0, 0, 0};
}

// Writes a 64-byte header, the key-value bytes, and then each level behind its own four-byte
// length. No padding is added between levels, so level sizes should be multiples of four, as the
// 8- and 16-byte blocks are.
Bytes ktxFile(uint32_t internalFormat, uint32_t width, uint32_t height, uint32_t mipmaps, const Bytes& keyValue,
              const std::vector<Bytes>& levels)
{
    Bytes b(64, 0);
    b[0] = 0xAB, b[1] = 'K', b[2] = 'T', b[3] = 'X';
    putLE32(b, 28, internalFormat);
    putLE32(b, 36, width);
    putLE32(b, 40, height);
    putLE32(b, 56, mipmaps);
    putLE32(b, 60, uint32_t(keyValue.size()));
    b.insert(b.end(), keyValue.begin(), keyValue.end());
    for (const Bytes& level : levels) {
        Bytes size(4, 0);
        putLE32(size, 0, uint32_t(level.size()));
        b.insert(b.end(), size.begin(), size.end());
        b.insert(b.end(), level.begin(), level.end());
    }
    return b;
}

} // namespace

TEST(ImageEtc, DecodesToRgb888)
{
    const Bytes file = pkmFile(6, 4, 16);
    PooledImage img;
    ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
    EXPECT_EQ(img->getFileType(), Image::Format::ETC);
    EXPECT_EQ(img->getRenderFormat(), PixelFormat::RGB888);
    EXPECT_EQ(img->getDataLen(), 6 * 4 * 3);
    // Table 0 with index 0 adds 2 to each channel: 255 is clamped and 0 becomes 2, which gives
    // {255, 2, 2}. Column 3 lies in the green half of the first block; column 5 is column 1 of the
    // second block and so is red again.
    EXPECT_EQ(pixelAt(img.img, 0, 0, 3), (V{255, 2, 2}));
    EXPECT_EQ(pixelAt(img.img, 3, 3, 3), (V{2, 255, 2}));
    EXPECT_EQ(pixelAt(img.img, 5, 3, 3), (V{255, 2, 2}));

    const Bytes shortFile = pkmFile(6, 4, 8);  // second block missing
    PooledImage bad;
    EXPECT_FALSE(bad->initWithImageData(shortFile.data(), ssize_t(shortFile.size())));
    // A width of 0 is refused even though a whole block follows the header.
    Bytes zero = pkmFile(0, 4, 8);
    PooledImage z;
    EXPECT_FALSE(z->initWithImageData(zero.data(), ssize_t(zero.size())));
}

TEST(ImageS3tc, DecodedLevelsWithoutGpuSupport)
{
    // DXT1 4x4 with mipmap count 0: one level.
    {
        const Bytes file = ddsFile(4, 4, 0, "DXT1", solidBlock(0xF800));
        PooledImage img;
        ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
        EXPECT_EQ(img->getFileType(), Image::Format::S3TC);
        EXPECT_EQ(img->getRenderFormat(), PixelFormat::RGBA8888);
        EXPECT_EQ(img->getNumberOfMipmaps(), 1);
        EXPECT_EQ(img->getDataLen(), 64);
        // A full 5-bit channel is widened by a shift alone, 31 << 3 = 248, so it does not reach
        // 255. The same holds for the other block-compressed expectations.
        EXPECT_EQ(pixelAt(img.img, 3, 3, 4), (V{248, 0, 0, 255}));
    }
    // DXT5 8x8 with four levels: 4 + 1 + 1 + 1 blocks.
    {
        // Seven blocks of 16 bytes, 8 for alpha and 8 for colour. The two smallest levels still
        // take a whole block each.
        Bytes payload;
        for (int i = 0; i < 7; ++i) {
            const Bytes alpha = {200, 100, 0, 0, 0, 0, 0, 0};  // index 0: alpha 200
            payload.insert(payload.end(), alpha.begin(), alpha.end());
            const Bytes color = solidBlock(0x001F);
            payload.insert(payload.end(), color.begin(), color.end());
        }
        const Bytes file = ddsFile(8, 8, 4, "DXT5", payload);
        PooledImage img;
        ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
        ASSERT_EQ(img->getNumberOfMipmaps(), 4);
        // The levels have 64, 16, 4 and 1 pixels at 4 bytes each, 340 bytes in all, stored one
        // after another. That puts the second level at offset 64 * 4 = 256.
        EXPECT_EQ(img->getDataLen(), (64 + 16 + 4 + 1) * 4);
        const MipmapInfo* m = img->getMipmaps();
        EXPECT_EQ(m[1].address, img->getData() + 256);
        EXPECT_EQ(m[1].len, 64);
        EXPECT_EQ(m[1].address[0 + 2], 248);
        EXPECT_EQ(m[1].address[3], 200);
        EXPECT_EQ(m[2].len, 16);
        // The 2x2 and 1x1 levels are decoded from the corner of their block.
        EXPECT_EQ(V(m[2].address, m[2].address + 16), (V{0, 0, 248, 200, 0, 0, 248, 200, 0, 0, 248, 200, 0, 0, 248, 200}));
        EXPECT_EQ(m[3].len, 4);
        EXPECT_EQ(V(m[3].address, m[3].address + 4), (V{0, 0, 248, 200}));

        // The missing byte belongs to the block of the 1 x 1 level. A level needs its complete
        // block even when only one pixel of it is used.
        PooledImage cut;
        EXPECT_FALSE(cut->initWithImageData(file.data(), ssize_t(file.size() - 1)));
    }
    // 5x3: two blocks wide, one high; the second block gives column 4.
    {
        // A width of 5 needs (5 + 3) / 4 = 2 blocks and a height of 3 needs 1, so the payload is
        // 16 bytes. Columns 5 to 7 and row 3 of the blocks are dropped.
        Bytes payload = solidBlock(0xF800);
        const Bytes blue = solidBlock(0x001F);
        payload.insert(payload.end(), blue.begin(), blue.end());
        const Bytes file = ddsFile(5, 3, 1, "DXT1", payload);
        PooledImage img;
        ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
        EXPECT_EQ(img->getDataLen(), 5 * 3 * 4);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(pixelAt(img.img, 3, y, 4), (V{248, 0, 0, 255}));
            EXPECT_EQ(pixelAt(img.img, 4, y, 4), (V{0, 0, 248, 255}));
        }
        PooledImage cut;
        EXPECT_FALSE(cut->initWithImageData(file.data(), ssize_t(file.size() - 1)));
    }
    // Too many levels and too-short headers.
    {
        // The payload has a block for each of the 17 levels, so the refusal is due to the level
        // count and not to missing data.
        const Bytes file = ddsFile(4, 4, 17, "DXT1", Bytes(17 * 8, 0));
        PooledImage img;
        EXPECT_FALSE(img->initWithImageData(file.data(), ssize_t(file.size())));
        // The complete header is 128 bytes; passing a length of 127 makes it one byte short.
        const Bytes header = ddsFile(4, 4, 1, "DXT1", {});
        PooledImage h;
        EXPECT_FALSE(h->initWithImageData(header.data(), 127));
    }
}

TEST(ImageAtitc, DecodedLevelsWithoutGpuSupport)
{
    // ATC RGB 4x4, two levels; key-value data and both size fields skipped.
    const Bytes c0Red = {0x00, 0x7C, 0, 0, 0, 0, 0, 0};   // red 31 in bits 10-14
    const Bytes c0Blue = {0x1F, 0x00, 0, 0, 0, 0, 0, 0};  // blue 31
    // The 12 key-value bytes hold 0xEE, so reading them as a level size or as a block would give a
    // wrong result. Both levels take one 8-byte block, although the second is only 2 x 2 pixels.
    const Bytes file = ktxFile(0x8C92, 4, 4, 2, Bytes(12, 0xEE), {c0Red, c0Blue});
    PooledImage img;
    ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
    EXPECT_EQ(img->getFileType(), Image::Format::ATITC);
    EXPECT_EQ(img->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(img->getNumberOfMipmaps(), 2);
    EXPECT_EQ(pixelAt(img.img, 0, 0, 4), (V{248, 0, 0, 255}));
    EXPECT_EQ(img->getDataLen(), 64 + 16);
    // The 2x2 level is the corner of its block.
    EXPECT_EQ(V(img->getData() + 64, img->getData() + 80),
              (V{0, 0, 248, 255, 0, 0, 248, 255, 0, 0, 248, 255, 0, 0, 248, 255}));

    struct Case {
        const char* name;
        Bytes file;
    } bad[] = {
        {"second level missing", ktxFile(0x8C92, 4, 4, 2, {}, {c0Red})},
        {"key-value data past the end", ktxFile(0x8C92, 4, 4, 1, {}, {c0Red})},
        {"unknown internal format", ktxFile(0x1234, 4, 4, 1, {}, {c0Red})},
        {"17 levels", ktxFile(0x8C92, 1, 1, 17, {}, std::vector<Bytes>(17, c0Red))},
    };
    // Overwrites the key-value length of the second case, so its place in the array matters. The
    // file ends long before 4096 bytes of key-value data could.
    putLE32(bad[1].file, 60, 4096);
    for (const auto& c : bad) {
        PooledImage b;
        EXPECT_FALSE(b->initWithImageData(c.file.data(), ssize_t(c.file.size()))) << c.name;
    }
}

// ---------------------------------------------------------------- hostile sizes

// A few header bytes declaring the largest image allowed: every reader must
// refuse it from the bytes that are there, before it allocates the pixels.
TEST(ImageHostileSizes, DeclaredSizePastWhatTheBytesCanFillIsRefused)
{
    // At 4 bytes a pixel this size would need 8192 * 8192 * 4 = 268435456 bytes, while the inputs
    // below carry about 4 KB at most.
    constexpr uint32_t kSide = 8192;
    auto tga = [](uint8_t type, size_t payload) {
        Bytes b(18 + payload, 0x7F);  // run-length data: literal packets of 128 pixels
        std::fill(b.begin(), b.begin() + 18, 0);
        b[2] = type;
        b[12] = 0, b[13] = 0x20;  // 8192
        b[14] = 0, b[15] = 0x20;
        b[16] = 32;
        return b;
    };
    // The first has mipmap count 0 and the second has 3, so both ways of reading version 3 data
    // seen in the PVR tests are covered.
    Bytes pvr3NoLevels = pvr3(kSide, kSide, V{'r', 'g', 'b', 'a', 8, 8, 8, 8}, 0, 0, 0, 64);
    Bytes pvr3Levels = pvr3(kSide, kSide, V{'l', 0, 0, 0, 8, 0, 0, 0}, 0, 3, 0, 64);
    Bytes pkm = pkmFile(4, 4, 8);
    // A small valid file is built first and then its four size fields are overwritten, both the
    // rounded and the real ones, so that they agree with each other.
    pkm[8] = pkm[10] = pkm[12] = pkm[14] = 0x20;  // 8192 x 8192, big-endian
    pkm[9] = pkm[11] = pkm[13] = pkm[15] = 0;
    struct Case {
        const char* name;
        Bytes file;
        Image::Format format;
    } cases[] = {
        {"TGA", tga(2, 4096), Image::Format::UNKNOWN},
        {"run-length TGA", tga(10, 4096), Image::Format::UNKNOWN},
        {"PVR version 2", pvr2(kSide, kSide, 0x12, 4096, 4096), Image::Format::PVR},
        {"PVR version 3 without levels", pvr3NoLevels, Image::Format::PVR},
        {"PVR version 3 with levels", pvr3Levels, Image::Format::PVR},
        {"ETC (PKM)", pkm, Image::Format::ETC},
        {"S3TC (DDS)", ddsFile(kSide, kSide, 1, "DXT5", Bytes(4096, 0)), Image::Format::S3TC},
        {"ATITC (KTX)", ktxFile(0x87EE, kSide, kSide, 1, {}, {Bytes(4096, 0)}), Image::Format::ATITC},
    };
    for (const auto& c : cases) {
        PooledImage img;
        EXPECT_FALSE(img->initWithImageData(c.file.data(), ssize_t(c.file.size()))) << c.name;
        EXPECT_EQ(img->getFileType(), c.format) << c.name;
        EXPECT_EQ(img->getData(), nullptr) << c.name;
    }
}

// ---------------------------------------------------------------- TGA

TEST(ImageTga, FormatsByTypeAndDepth)
{
    // Sets only the header fields that matter here: the type at 2, the width 2 at offset 12, the
    // height 1 at offset 14 and the bit depth at 16. The pixels start directly after the 18-byte
    // header.
    auto tga = [](uint8_t type, uint8_t depth, const Bytes& px) {
        Bytes b(18, 0);
        b[2] = type;
        b[12] = 2;
        b[14] = 1;
        b[16] = depth;
        b.insert(b.end(), px.begin(), px.end());
        return b;
    };
    // Two pixels at 24 bits need 6 bytes, so the last case is refused for being one byte short.
    // Depth is judged together with type: 16 bits is accepted for type 2 but not for type 3, and 8
    // bits the other way round.
    struct Case {
        Bytes file;
        bool ok;
        PixelFormat format;
    } cases[] = {
        {tga(2, 24, Bytes{1, 2, 3, 4, 5, 6}), true, PixelFormat::RGB888},
        {tga(2, 32, Bytes(8, 9)), true, PixelFormat::RGBA8888},
        {tga(2, 16, Bytes(4, 0)), true, PixelFormat::RGB5A1},
        {tga(3, 8, Bytes{7, 8}), true, PixelFormat::I8},
        {tga(3, 16, Bytes(4, 0)), false, PixelFormat::NONE},
        {tga(2, 8, Bytes(2, 0)), false, PixelFormat::NONE},
        {tga(2, 24, Bytes(5, 0)), false, PixelFormat::NONE},
    };
    for (const auto& c : cases) {
        PooledImage img;
        EXPECT_EQ(img->initWithImageData(c.file.data(), ssize_t(c.file.size())), c.ok);
        EXPECT_EQ(img->getRenderFormat(), c.format);
        EXPECT_EQ(img->getFileType(), c.ok ? Image::Format::TGA : Image::Format::UNKNOWN);
        if (c.ok) {
            // Two pixels make the length 2 * bits / 8, for example 2 * 24 / 8 = 6 bytes for
            // RGB888.
            EXPECT_EQ(img->getDataLen(), 2 * img->getBitPerPixel() / 8);
            EXPECT_FALSE(img->isPremultipliedAlpha());
        }
    }
    PooledImage rgb;
    const Bytes f = cases[0].file;
    ASSERT_TRUE(rgb->initWithImageData(f.data(), ssize_t(f.size())));
    // TGA stores blue first, so the file bytes 1, 2, 3 come out as red 3, green 2, blue 1.
    EXPECT_EQ(pixelAt(rgb.img, 0, 0, 3), (V{3, 2, 1}));
}

TEST(ImageTga, LoadFromFile)
{
    TempDir dir;
    Bytes b(18, 0);
    b[2] = 3;
    b[12] = 1;
    b[14] = 1;
    b[16] = 8;
    b.push_back(42);
    writeFile(dir.file("a.tga"), b);
    FileUtilsLinux::registerFactory();
    TGAImage* t = tgaLoad(dir.file("a.tga"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->status, TGA_OK);
    EXPECT_EQ(t->imageData[0], 42);
    // The caller owns the image that tgaLoad returns and gives it back here. A load that finds no
    // file returns null, and tgaDestroy takes null as well.
    tgaDestroy(t);
    EXPECT_EQ(tgaLoad(dir.file("missing.tga")), nullptr);
    tgaDestroy(nullptr);
}

// ---------------------------------------------------------------- unwrapping

TEST(ImageUnwrap, KtzAndGzipWrappedPng)
{
    const Bytes png = encodePng(4, 4, PNG_COLOR_TYPE_RGB, 8, quadrants(4, 4, 3));
    const Bytes ktz = ktzWrap(png);
    const Bytes gz = gzipStream(png);
    // The file type reported afterwards is that of the inner PNG, so detection runs on the
    // unwrapped bytes.
    for (const Bytes* wrapped : {&ktz, &gz}) {
        PooledImage img;
        ASSERT_TRUE(img->initWithImageData(wrapped->data(), ssize_t(wrapped->size())));
        EXPECT_EQ(img->getFileType(), Image::Format::PNG);
        EXPECT_EQ(img->getRenderFormat(), PixelFormat::RGB888);
        EXPECT_EQ(pixelAt(img.img, 0, 0, 3), (V{255, 0, 0}));
    }
    Bytes brokenGz = gz;
    // Half a gzip stream still begins like one but cannot be unpacked completely. No inner format
    // is reported, so a partial result is not passed on to detection.
    brokenGz.resize(gz.size() / 2);
    PooledImage g;
    EXPECT_FALSE(g->initWithImageData(brokenGz.data(), ssize_t(brokenGz.size())));
    EXPECT_EQ(g->getFileType(), Image::Format::UNKNOWN);
    Bytes badKtz = ktz;
    badKtz[7] = 3;  // version 3
    PooledImage k;
    EXPECT_FALSE(k->initWithImageData(badKtz.data(), ssize_t(badKtz.size())));
}

// ---------------------------------------------------------------- raw and alpha images

TEST(ImageRaw, CopiesOnlyWhatTheBufferHolds)
{
    Bytes px(2 * 3 * 4);
    for (size_t i = 0; i < px.size(); ++i) {
        px[i] = uint8_t(i);
    }
    PooledImage img;
    // 2 x 3 pixels need 24 bytes and 23 are offered. The refusals that follow cover a zero width,
    // a negative height and a null buffer, and none of them leaves data behind.
    EXPECT_FALSE(img->initWithRawData(px.data(), ssize_t(px.size() - 1), 2, 3, 8));
    EXPECT_FALSE(img->initWithRawData(px.data(), ssize_t(px.size()), 0, 3, 8));
    EXPECT_FALSE(img->initWithRawData(px.data(), ssize_t(px.size()), 2, -3, 8));
    EXPECT_FALSE(img->initWithRawData(nullptr, 24, 2, 3, 8));
    EXPECT_EQ(img->getData(), nullptr);
    ASSERT_TRUE(img->initWithRawData(px.data(), ssize_t(px.size()), 2, 3, 8, true));
    EXPECT_EQ(img->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_TRUE(img->isPremultipliedAlpha());
    EXPECT_EQ(V(img->getData(), img->getData() + 24), px);
    // A larger buffer is fine: only width x height x 4 bytes are taken.
    PooledImage big;
    Bytes more(100, 7);
    ASSERT_TRUE(big->initWithRawData(more.data(), 100, 2, 2, 8));
    EXPECT_EQ(big->getDataLen(), 16);
}

TEST(ImageRaw, AlphaImageAndColorQueries)
{
    PooledImage a;
    EXPECT_FALSE(a->initWithAlpha(0, 4, 1));
    ASSERT_TRUE(a->initWithAlpha(3, 2, 0x5A));
    EXPECT_EQ(a->getRenderFormat(), PixelFormat::A8);
    EXPECT_EQ(V(a->getData(), a->getData() + 6), V(6, 0x5A));
    EXPECT_EQ(a->getBitPerPixel(), 8);
    // Not RGBA8888: every colour query is zero.
    const Color4B none = a->getColor4B(0, 0);
    EXPECT_EQ(none.r + none.g + none.b + none.a, 0);

    // 2 x 2 RGBA: data rows top to bottom; y counts from the bottom.
    const Bytes px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    PooledImage img;
    ASSERT_TRUE(img->initWithRawData(px.data(), 16, 2, 2, 8));
    // Counting from the bottom, (0, 0) is the second data row, at offset (1 * 2 + 0) * 4 = 8,
    // where the values are 9 to 12. Likewise (1, 1) is the first row's second pixel, at offset 4.
    const Color4B bottomLeft = img->getColor4B(0, 0);
    EXPECT_EQ(bottomLeft.r, 9);
    EXPECT_EQ(bottomLeft.a, 12);
    const Color4B topRight = img->getColor4B(1, 1);
    EXPECT_EQ(topRight.r, 5);
    // One step outside on each of the four sides; coordinates out of range give zeros instead of a
    // read.
    for (auto xy : {std::pair{2, 0}, std::pair{0, 2}, std::pair{-1, 0}, std::pair{0, -1}}) {
        const Color4B c = img->getColor4B(xy.first, xy.second);
        EXPECT_EQ(c.r + c.g + c.b + c.a, 0);
    }
}

TEST(ImageRaw, AppendAlpha)
{
    Bytes px(4 * 4 * 4, 200);
    PooledImage dst;
    ASSERT_TRUE(dst->initWithRawData(px.data(), ssize_t(px.size()), 4, 4, 8));
    PooledImage mask;
    ASSERT_TRUE(mask->initWithAlpha(2, 2, 50));
    mask->getData()[3] = 250;  // bottom-right of the mask stays above 200

    // Different sizes: false, nothing changes.
    EXPECT_FALSE(dst->appendAlpha(mask.img, Rect(0, 0, 2, 2), Rect(0, 0, 2, 1)));
    // Outside either image.
    EXPECT_FALSE(dst->appendAlpha(mask.img, Rect(1, 0, 2, 2), Rect(0, 0, 2, 2)));
    EXPECT_FALSE(dst->appendAlpha(mask.img, Rect(0, 0, 2, 2), Rect(3, 3, 2, 2)));
    EXPECT_FALSE(dst->appendAlpha(nullptr, Rect(0, 0, 2, 2), Rect(0, 0, 2, 2)));
    EXPECT_EQ(V(dst->getData(), dst->getData() + px.size()), px);

    // The first rectangle selects from the mask and the second places it in the target. Each
    // target alpha becomes the smaller of the two values, so a mask can lower alpha but not raise
    // it. In these rectangles y counts from the top data row: mask pixel (1, 1) lands on (2, 3).
    ASSERT_TRUE(dst->appendAlpha(mask.img, Rect(0, 0, 2, 2), Rect(1, 2, 2, 2)));
    const unsigned char* d = dst->getData();
    EXPECT_EQ(d[(2 * 4 + 1) * 4 + 3], 50);
    EXPECT_EQ(d[(2 * 4 + 2) * 4 + 3], 50);
    EXPECT_EQ(d[(3 * 4 + 2) * 4 + 3], 200);  // mask 250 is not smaller
    EXPECT_EQ(d[(2 * 4 + 1) * 4 + 0], 200);  // colour untouched
    EXPECT_EQ(d[(0 * 4 + 0) * 4 + 3], 200);  // outside the rectangle

    // An RGB image has no alpha to lower.
    PooledImage rgb;
    const Bytes file = encodePng(2, 2, PNG_COLOR_TYPE_RGB, 8, quadrants(2, 2, 3));
    ASSERT_TRUE(rgb->initWithImageData(file.data(), ssize_t(file.size())));
    EXPECT_FALSE(rgb->appendAlpha(mask.img, Rect(0, 0, 2, 2), Rect(0, 0, 2, 2)));
}

// ---------------------------------------------------------------- saving

namespace {

struct PngInfo {
    // Stays -1 when libpng cannot read the header, so a broken file does not compare equal to
    // either expected colour type.
    int colorType = -1;
    Bytes pixels;
};

PngInfo readPngHeaderAndPixels(const Bytes& file)
{
    PngInfo out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        return out;
    }
    // The file's own format has to be read before the next line replaces it with the format wanted
    // for output. Only alpha is looked at, so grey images would be reported as RGB.
    out.colorType = (image.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    // All files are expanded to RGBA, which lets pixels be compared directly with the four-channel
    // source buffer.
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr);
    return out;
}

} // namespace

TEST(ImageSave, PngAndJpegByName)
{
    TempDir dir;
    const unsigned char alphas[4] = {255, 128, 64, 0};
    const Bytes rgba = quadrants(4, 4, 4, alphas);
    PooledImage img;
    ASSERT_TRUE(img->initWithRawData(rgba.data(), ssize_t(rgba.size()), 4, 4, 8));

    ASSERT_TRUE(img->saveToFile(dir.file("a.png"), false));
    PngInfo p32 = readPngHeaderAndPixels(readFile(dir.file("a.png")));
    EXPECT_EQ(p32.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(p32.pixels, rgba);

    // The second argument drops alpha: the same RGBA image is written as a 24-bit PNG when it is
    // true and as a 32-bit one when it is false.
    ASSERT_TRUE(img->saveToFile(dir.file("b.png"), true));
    EXPECT_EQ(readPngHeaderAndPixels(readFile(dir.file("b.png"))).colorType, PNG_COLOR_TYPE_RGB);

    // Upper-case extension and .jpg both give a 24-bit JPEG.
    for (const char* name : {"c.PNG", "d.jpg"}) {
        ASSERT_TRUE(img->saveToFile(dir.file(name), false)) << name;
        const Bytes jpg = readFile(dir.file(name));
        ASSERT_GE(jpg.size(), 2u);
        EXPECT_EQ(jpg[0], 0xFF);
        EXPECT_EQ(jpg[1], 0xD8);
        PooledImage back;
        ASSERT_TRUE(back->initWithImageData(jpg.data(), ssize_t(jpg.size())));
        EXPECT_EQ(back->getRenderFormat(), PixelFormat::RGB888);
        EXPECT_GT(back->getData()[0], 240);
    }
    // No temporary files are left behind.
    int entries = 0;
    // Checks that the four expected names exist. Together with the total count of 4 below, this
    // leaves no room for an extra file; ls -A also lists names that begin with a dot.
    for (const char* name : {"a.png", "b.png", "c.PNG", "d.jpg"}) {
        struct stat st;
        entries += stat(dir.file(name).c_str(), &st) == 0;
    }
    EXPECT_EQ(entries, 4);
    std::string cmd = "test $(ls -A '" + dir.path() + "' | wc -l) -eq 4";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(ImageSave, PremultipliedPixelsAreWrittenStraight)
{
    TempDir dir;
    // Saving has to divide by alpha with rounding: 100 * 255 / 128 = 199.2 gives 199, and 50 * 255
    // / 128 = 99.6 gives 100. Alpha itself stays 128.
    const Bytes px = {100, 50, 0, 128};  // premultiplied by 128/255
    PooledImage img;
    ASSERT_TRUE(img->initWithRawData(px.data(), 4, 1, 1, 8, true));
    ASSERT_TRUE(img->saveToFile(dir.file("p.png"), false));
    const PngInfo info = readPngHeaderAndPixels(readFile(dir.file("p.png")));
    ASSERT_EQ(info.pixels.size(), 4u);
    EXPECT_EQ(info.pixels[0], 199);
    EXPECT_EQ(info.pixels[1], 100);
    EXPECT_EQ(info.pixels[3], 128);
}

TEST(ImageSave, FailuresAreReported)
{
    TempDir dir;
    PooledImage empty;
    EXPECT_FALSE(empty->saveToFile(dir.file("e.png")));

    PooledImage alpha;
    ASSERT_TRUE(alpha->initWithAlpha(2, 2, 9));
    // An A8 image has pixels but cannot be saved in either file format; the image before it fails
    // because it has no data.
    EXPECT_FALSE(alpha->saveToFile(dir.file("a8.png")));
    EXPECT_FALSE(alpha->saveToFile(dir.file("a8.jpg")));

    const Bytes px(16, 1);
    PooledImage img;
    ASSERT_TRUE(img->initWithRawData(px.data(), 16, 2, 2, 8));
    EXPECT_FALSE(img->saveToFile(dir.file("no/such/dir/x.png")));
    EXPECT_FALSE(img->saveToFile(dir.file("no/such/dir/x.jpg")));
    // The directory must be completely empty, so a failed save may leave neither the target nor a
    // temporary file.
    std::string cmd = "test -z \"$(ls -A '" + dir.path() + "')\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    // A directory in the way of the rename.
    ASSERT_EQ(mkdir(dir.file("taken.png").c_str(), 0755), 0);
    EXPECT_FALSE(img->saveToFile(dir.file("taken.png")));
    // Only the directory made above may remain, so the temporary file is also removed when the
    // failure comes at the very last step.
    cmd = "test $(ls -A '" + dir.path() + "' | wc -l) -eq 1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(ImageSave, OnlyARegularFileIsReplacedAndItKeepsItsMode)
{
    TempDir dir;
    const Bytes px(16, 1);
    PooledImage img;
    ASSERT_TRUE(img->initWithRawData(px.data(), 16, 2, 2, 8));

    // A FIFO stays a FIFO (and the save does not wait for a reader).
    ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0644), 0);
    EXPECT_FALSE(img->saveToFile(dir.file("fifo.png")));
    struct stat st;
    // lstat looks at the name itself and does not follow links, which the check on link.png
    // further down needs; stat is used there to reach the real file.
    ASSERT_EQ(lstat(dir.file("fifo.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A link is written through; the file keeps its mode.
    writeFile(dir.file("real.png"), Bytes{1, 2, 3});
    ASSERT_EQ(chmod(dir.file("real.png").c_str(), 0600), 0);
    ASSERT_EQ(symlink("real.png", dir.file("link.png").c_str()), 0);
    // With the second argument left out the file is written without alpha, which is why RGB is
    // expected below.
    ASSERT_TRUE(img->saveToFile(dir.file("link.png")));
    ASSERT_EQ(lstat(dir.file("link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(dir.file("real.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The file held three bytes that are not a PNG, so a readable header proves that the content
    // was replaced through the link.
    EXPECT_EQ(readPngHeaderAndPixels(readFile(dir.file("real.png"))).colorType, PNG_COLOR_TYPE_RGB);

    // Confined to a directory, a link leading out is refused.
    TempDir other;
    writeFile(other.file("victim.png"), Bytes{7});
    ASSERT_EQ(symlink(other.file("victim.png").c_str(), dir.file("out.png").c_str()), 0);
    // The third argument names the directory that the resolved target must stay in. The link
    // itself lies inside, but its target does not, so the save fails and the other file keeps its
    // single byte.
    EXPECT_FALSE(img->saveToFile(dir.file("out.png"), true, dir.path()));
    EXPECT_EQ(readFile(other.file("victim.png")), Bytes{7});
}

// ---------------------------------------------------------------- files and pool

TEST(ImageFiles, InitWithImageFileKeepsThePath)
{
    TempDir dir;
    const Bytes png = encodePng(2, 2, PNG_COLOR_TYPE_RGB, 8, quadrants(2, 2, 3));
    writeFile(dir.file("x.png"), png);
    FileUtilsLinux::registerFactory();

    PooledImage img;
    ASSERT_TRUE(img->initWithImageFile(dir.file("x.png")));
    // The path is kept as it was passed in, and both ways of loading record it.
    EXPECT_EQ(img->getFilePath(), dir.file("x.png"));
    EXPECT_EQ(img->getFileType(), Image::Format::PNG);

    PooledImage full;
    ASSERT_TRUE(full->initWithImageFullPath(dir.file("x.png")));
    EXPECT_EQ(full->getFilePath(), dir.file("x.png"));

    PooledImage missing;
    // A missing file gives false from both loaders, and the second call runs on the image that has
    // just failed.
    EXPECT_FALSE(missing->initWithImageFile(dir.file("nothing.png")));
    EXPECT_FALSE(missing->initWithImageFullPath(dir.file("nothing.png")));
}
