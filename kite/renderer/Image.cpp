/*
 * Turns file or memory bytes into one malloc'd pixel buffer with a size and pixel format, and
 * encodes such buffers back to PNG or JPEG. The two file loaders only read bytes and pass them to
 * initWithImageData, which strips one wrapping, picks a decoder from a table by leading bytes and
 * takes over the buffer it returns. The init methods validate their arguments first and then empty
 * the image, so it can be loaded repeatedly, and a failure after that point leaves it without
 * pixels. Saving checks the buffer against the image size, encodes into a replacement stream and
 * commits only when encoding succeeded.
 */
#include "kite/renderer/Image.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Data.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/ZipUtils.h"
#include "kite/renderer/ETC1.h"
#include "kite/renderer/ImageLimits.h"
#include "kite/renderer/ImageReaders.h"
#include "kite/foundation/RecyclingPool.h"
#include "kite/foundation/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kite {

namespace {

// ---------------------------------------------------------------- detection

bool isPng(const unsigned char* data, ssize_t len)
{
    static const unsigned char sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // The length test runs first so memcmp stays inside the buffer; a bare 8-byte signature with
    // nothing after it is turned down.
    return len >= 9 && std::memcmp(data, sig, 8) == 0;
}

bool isJpg(const unsigned char* data, ssize_t len)
{
    return len >= 5 && data[0] == 0xFF && data[1] == 0xD8;
}

bool isJxr(const unsigned char* data, ssize_t len)
{
    // Shares its first two bytes with little-endian TIFF; the third (0xBC here, 0x2A there) tells
    // them apart, so the order of the two table entries does not matter.
    static const unsigned char sig[8] = {0x49, 0x49, 0xBC, 0x01, 0x20, 0x00, 0x00, 0x00};
    return len >= 9 && std::memcmp(data, sig, 8) == 0;
}

bool isTiff(const unsigned char* data, ssize_t len)
{
    static const unsigned char ii[4] = {0x49, 0x49, 0x2A, 0x00};
    static const unsigned char mm[4] = {0x4D, 0x4D, 0x00, 0x2A};
    return len >= 5 && (std::memcmp(data, ii, 4) == 0 || std::memcmp(data, mm, 4) == 0);
}

bool isPvr(const unsigned char* data, ssize_t len)
{
    // Must come before the tag test, which reads bytes 44 to 47.
    if (len < 52) {
        return false;
    }
    static const unsigned char v3[4] = {0x50, 0x56, 0x52, 0x03};
    return std::memcmp(data + 44, "PVR!", 4) == 0 || std::memcmp(data, v3, 4) == 0;
}

bool isEtc(const unsigned char* data, ssize_t len)
{
    // isValidPKMHeader is given no length, so the 16 bytes have to be guaranteed here.
    return len >= 16 && isValidPKMHeader(data);
}

bool isS3tc(const unsigned char* data, ssize_t len)
{
    return len >= 4 && std::memcmp(data, "DDS", 3) == 0;
}

bool isAtitc(const unsigned char* data, ssize_t len)
{
    // The tag sits one byte in, hence the offset and the minimum of 4. Other KTX files match as
    // well; readAtitcImage then refuses those whose internal format it does not know.
    return len >= 4 && std::memcmp(data + 1, "KTX", 3) == 0;
}

// One entry per format, in detection order. TGA has no signature: it is
// tried when nothing above matches, and the file type is known only once it
// decodes.
struct ImageReader {
    Image::Format format;
    bool (*detect)(const unsigned char* data, ssize_t len);
    ImageDecodeFunction decode;
};

// The entry with the null detector has to stay last: readerFor accepts it for whatever bytes it is
// given, so an entry placed below it would not be reached.
constexpr ImageReader kImageReaders[] = {
    {Image::Format::PNG, isPng, readPngImage},
    {Image::Format::JPG, isJpg, readJpegImage},
    {Image::Format::JXR, isJxr, readJxrImage},
    {Image::Format::TIFF, isTiff, readTiffImage},
    {Image::Format::PVR, isPvr, readPvrImage},
    {Image::Format::ETC, isEtc, readEtcImage},
    {Image::Format::S3TC, isS3tc, readS3tcImage},
    {Image::Format::ATITC, isAtitc, readAtitcImage},
    {Image::Format::TGA, nullptr, readTgaImage},
};

// Returns the first entry that matches. Unrecognised bytes end at the TGA entry, so the caller
// gets a reader in every case and learns of bad data from the decode result.
const ImageReader& readerFor(const unsigned char* data, ssize_t len)
{
    for (const ImageReader& reader : kImageReaders) {
        if (reader.detect == nullptr || reader.detect(data, len)) {
            return reader;
        }
    }
    return kImageReaders[std::size(kImageReaders) - 1];
}

// ---------------------------------------------------------------- pool

RecyclingPool& imagePool()
{
    // Never destroyed: images may be released during static destruction.
    static auto* pool = new RecyclingPool();
    return *pool;
}

// ---------------------------------------------------------------- saving

// The stream of a file replacement (kite/foundation/RegularFile.h): the
// target is replaced once the image is fully written, and only when it is a
// regular file or nothing.
class AtomicFile {
public:
    AtomicFile(const std::string& path, const std::string& confinedTo)
        : _out(path, "Image::saveToFile", 0644, FileReplacement::Mode::REPLACE, confinedTo)
    {
        // The stream gets its own duplicate descriptor, because fclose closes the one it was given
        // while _out still needs its own for the commit.
        const int fd = _out.fd() >= 0 ? dup(_out.fd()) : -1;
        if (fd >= 0) {
            _file = fdopen(fd, "wb");
            if (_file == nullptr) {
                // When fdopen fails it has not taken the descriptor over, so the duplicate is
                // closed by hand.
                close(fd);
            }
        }
    }
    // Closes the stream when commit was not reached. The body runs before members are destroyed,
    // so the stream is gone before _out is.
    ~AtomicFile()
    {
        if (_file != nullptr) {
            std::fclose(_file);
        }
    }
    FILE* file() const { return _file; }
    // Flushes and closes the stream before the replacement is committed, so bytes still buffered
    // by stdio cannot be missing from the new file. A second call returns false, since the stream
    // is gone.
    bool commit()
    {
        if (_file == nullptr) {
            return false;
        }
        const bool flushed = std::fflush(_file) == 0 && std::ferror(_file) == 0;
        // Saved now because fclose may overwrite errno; the message below uses this value for a
        // failed flush and the current errno for a failed close.
        const int err = errno;
        const bool closed = std::fclose(_file) == 0;
        // Cleared even when closing failed: the stream may not be closed again, and the destructor
        // checks this pointer.
        _file = nullptr;
        if (!flushed || !closed) {
            _out.fail(std::strerror(flushed ? errno : err));
            return false;
        }
        return _out.commit();
    }

private:
    FileReplacement _out;
    FILE* _file = nullptr;
};

} // namespace

// ---------------------------------------------------------------- lifecycle

Image::Image()
    : _data(nullptr),
      _dataLen(0),
      _width(0),
      _height(0),
      _fileType(Format::UNKNOWN),
      _renderFormat(PixelFormat::NONE),
      _preMulti(false),
      _numberOfMipmaps(0),
      _hasPremultipliedAlpha(true)
{
}

Image::~Image()
{
    // Decoders' buffers end up here too, so they must come from malloc.
    std::free(_data);
}

void* Image::operator new(size_t size)
{
    void* p = std::malloc(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void Image::operator delete(void* p)
{
    std::free(p);
}

Image* Image::poolNew()
{
    return imagePool().make<Image>();
}

void Image::poolDelete(Image* image)
{
    imagePool().destroy(image);
}

// The last release destroys the object and hands its memory to the pool, so the caller must not
// touch the image afterwards.
void Image::release()
{
    --referenceCount;
    if (referenceCount == 0) {
        poolDelete(this);
    }
}

// Frees the pixels and restores the constructor's values, except for _filePath and _fileType. The
// path must survive because the file loaders set it before initWithImageData calls this.
void Image::resetContents()
{
    std::free(_data);
    _data = nullptr;
    _dataLen = 0;
    _width = 0;
    _height = 0;
    _renderFormat = PixelFormat::NONE;
    _preMulti = false;
    for (auto& m : _mipmaps) {
        m = MipmapInfo();
    }
    _numberOfMipmaps = 0;
    _hasPremultipliedAlpha = true;
}

// ---------------------------------------------------------------- entry points

bool Image::initWithImageFile(const std::string& path, PixelFormat requested)
{
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr) {
        return false;
    }
    // Stored before reading, so getFilePath names the attempted file even when the load fails.
    _filePath = files->fullPathForFilename(path);
    Data data = files->getDataFromFileWithLimit(_filePath, kImageMaxFileBytes);
    if (data.isNull()) {
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize(), requested);
}

bool Image::initWithImageFullPath(const std::string& fullPath)
{
    _filePath = fullPath;
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr) {
        return false;
    }
    Data data = files->getDataFromFileWithLimit(_filePath, kImageMaxFileBytes);
    if (data.isNull()) {
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize(), PixelFormat::NONE);
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen, PixelFormat requested)
{
    // Refused before resetContents, so a call with no bytes leaves the previous image intact. Past
    // this point the old pixels are freed, so the input must not be this image's own buffer.
    if (data == nullptr || dataLen <= 0) {
        return false;
    }
    resetContents();

    unsigned char* unpacked = nullptr;
    ssize_t unpackedLen = 0;
    const unsigned char* bytes = data;
    ssize_t length = dataLen;

    // One wrapping is removed at most: the unpacked bytes go straight to format detection and are
    // not tested for KTZ or gzip again.
    if (ZipUtils::isKTZBuffer(data, dataLen)) {
        // The keyed form is unmasked in place; the caller's bytes stay as given.
        auto* copy = static_cast<unsigned char*>(std::malloc(size_t(dataLen)));
        if (copy == nullptr) {
            return false;
        }
        std::memcpy(copy, data, size_t(dataLen));
        unpackedLen = ZipUtils::inflateKTZBuffer(copy, dataLen, &unpacked);
        std::free(copy);
        // Covers both a missing buffer and an empty result; free accepts null, so one path serves
        // both.
        if (unpacked == nullptr || unpackedLen <= 0) {
            std::free(unpacked);
            return false;
        }
        bytes = unpacked;
        length = unpackedLen;
    } else if (ZipUtils::isGZipBuffer(data, dataLen)) {
        unpackedLen = ZipUtils::inflateMemory(data, dataLen, &unpacked);
        if (unpacked == nullptr || unpackedLen <= 0) {
            std::free(unpacked);
            return false;
        }
        bytes = unpacked;
        length = unpackedLen;
    }

    const ImageReader& reader = readerFor(bytes, length);
    // For formats with a signature the type is set before decoding and stays set if decoding
    // fails: a damaged PNG still reports PNG. Bytes that fell through to TGA report UNKNOWN unless
    // they decode.
    _fileType = reader.detect != nullptr ? reader.format : Format::UNKNOWN;
    DecodedImage decoded;
    const bool ok = reader.decode(bytes, length, requested, decoded);
    if (ok) {
        _data = decoded.data;
        // Ownership moves to the image; clearing the source pointer leaves the buffer with a
        // single owner.
        decoded.data = nullptr;
        _dataLen = decoded.dataLen;
        _width = decoded.width;
        _height = decoded.height;
        _renderFormat = decoded.renderFormat;
        _preMulti = decoded.preMulti;
        std::copy(std::begin(decoded.mipmaps), std::end(decoded.mipmaps), std::begin(_mipmaps));
        _numberOfMipmaps = decoded.numberOfMipmaps;
        _hasPremultipliedAlpha = decoded.hasPremultipliedAlpha;
        // Changes the value only for TGA, which is confirmed by having decoded.
        _fileType = reader.format;
    }

    // Freed only after decoding, since the reader works directly on these bytes. It is null when
    // the input was not wrapped.
    std::free(unpacked);
    return ok;
}

// The component size is ignored: input is taken as 4 bytes per pixel. Surplus bytes after the last
// pixel are not copied.
bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                            int /*bitsPerComponent*/, bool premultiplied)
{
    if (data == nullptr || !imageSizeAllowed(width, height)) {
        return false;
    }
    // Widened before multiplying so the product is not computed in int; 300 x 200 pixels need
    // 240000 bytes.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (dataLen < 0 || size_t(dataLen) < bytes) {
        return false;
    }
    resetContents();
    _data = static_cast<unsigned char*>(std::malloc(bytes));
    if (_data == nullptr) {
        return false;
    }
    std::memcpy(_data, data, bytes);
    _dataLen = ssize_t(bytes);
    _width = width;
    _height = height;
    _renderFormat = PixelFormat::RGBA8888;
    _preMulti = premultiplied;
    return true;
}

// A8 holds one byte per pixel, so the pixel count is also the byte count.
bool Image::initWithAlpha(int width, int height, unsigned char fill)
{
    if (!imageSizeAllowed(width, height)) {
        return false;
    }
    resetContents();
    const size_t bytes = size_t(width) * size_t(height);
    _data = static_cast<unsigned char*>(std::malloc(bytes));
    if (_data == nullptr) {
        return false;
    }
    std::memset(_data, fill, bytes);
    _dataLen = ssize_t(bytes);
    _width = width;
    _height = height;
    _renderFormat = PixelFormat::A8;
    return true;
}

// ---------------------------------------------------------------- queries

int Image::getBitPerPixel() const
{
    const PixelFormatInfo* info = pixelFormatInfo(_renderFormat);
    return info ? info->bpp : 0;
}

bool Image::hasAlpha() const
{
    const PixelFormatInfo* info = pixelFormatInfo(_renderFormat);
    return info ? info->alpha : false;
}

bool Image::isCompressed() const
{
    const PixelFormatInfo* info = pixelFormatInfo(_renderFormat);
    return info ? info->compressed : false;
}

Color4B Image::getColor4B(int x, int y) const
{
    // The length must match exactly, which also proves that the offset computed below lies inside
    // the buffer.
    if (_renderFormat != PixelFormat::RGBA8888 || _data == nullptr
        || _dataLen != ssize_t(_width) * ssize_t(_height) * 4 || x < 0 || x >= _width || y < 0
        || y >= _height) {
        return Color4B(0, 0, 0, 0);
    }
    // y counts from the last stored row upwards. In a 4 x 3 image, x = 1, y = 0 reads row 2, at
    // byte (2 * 4 + 1) * 4 = 36.
    const unsigned char* p = _data + (size_t(_height - 1 - y) * size_t(_width) + size_t(x)) * 4;
    return Color4B(p[0], p[1], p[2], p[3]);
}

// Takes the per-pixel minimum of the two alphas and leaves colour bytes alone. Rectangles must
// have equal size as ints and lie wholly inside their images; otherwise nothing is changed. Rows
// are counted in storage order, without the flip getColor4B makes.
bool Image::appendAlpha(Image* other, const Rect& otherRect, const Rect& thisRect)
{
    if (other == nullptr || _data == nullptr || other->_data == nullptr) {
        return false;
    }
    if (_renderFormat != PixelFormat::RGBA8888 && _renderFormat != PixelFormat::A8) {
        return false;
    }
    const int w = clampedCast<int>(thisRect.size.width);
    const int h = clampedCast<int>(thisRect.size.height);
    if (w <= 0 || h <= 0 || clampedCast<int>(otherRect.size.width) != w
        || clampedCast<int>(otherRect.size.height) != h) {
        return false;
    }
    const int dx = clampedCast<int>(thisRect.origin.x);
    const int dy = clampedCast<int>(thisRect.origin.y);
    const int sx = clampedCast<int>(otherRect.origin.x);
    const int sy = clampedCast<int>(otherRect.origin.y);
    // Written as a subtraction so that a huge origin cannot overflow: with width 100 and w = 30,
    // dx may be at most 70. Passing also proves both images are at least w x h, so the pixel
    // counts divided by below are not zero.
    if (dx < 0 || dy < 0 || dx > _width - w || dy > _height - h || sx < 0 || sy < 0 || sx > other->_width - w
        || sy > other->_height - h) {
        return false;
    }
    const size_t thisPixels = size_t(_width) * size_t(_height);
    const size_t otherPixels = size_t(other->_width) * size_t(other->_height);
    const size_t thisBpp = size_t(_dataLen) / thisPixels;
    const size_t otherBpp = size_t(other->_dataLen) / otherPixels;
    const size_t thisNeed = _renderFormat == PixelFormat::RGBA8888 ? 4 : 1;
    // Alpha is the fourth byte in RGBA8888; for other formats the first byte of each pixel is
    // read.
    const size_t otherAlpha = other->_renderFormat == PixelFormat::RGBA8888 ? 3 : 0;
    // Both buffers must really hold a byte per pixel at the offsets read.
    if (thisBpp < thisNeed || otherBpp < otherAlpha + 1) {
        return false;
    }
    const size_t thisAlpha = thisNeed - 1;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            unsigned char* d = _data + ((size_t(dy + row) * size_t(_width)) + size_t(dx + col)) * thisBpp + thisAlpha;
            const unsigned char s =
                other->_data[((size_t(sy + row) * size_t(other->_width)) + size_t(sx + col)) * otherBpp + otherAlpha];
            if (s < *d) {
                *d = s;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- saving

bool Image::canBeSaved() const
{
    if (_data == nullptr) {
        return false;
    }
    const size_t pixels = size_t(_width) * size_t(_height);
    // Zero marks a format the encoders cannot take, and the test below then refuses it.
    const size_t bpp = _renderFormat == PixelFormat::RGBA8888 ? 4 : (_renderFormat == PixelFormat::RGB888 ? 3 : 0);
    return bpp != 0 && pixels != 0 && _dataLen >= 0 && size_t(_dataLen) >= pixels * bpp;
}

bool Image::saveToFile(const std::string& filename, bool isToRGB, const std::string& confinedTo)
{
    if (filename.empty() || !canBeSaved()) {
        return false;
    }
    // Matches anywhere in the path and is case-sensitive: "a.png.bak" is written as PNG, "a.PNG"
    // as JPEG.
    if (filename.find(".png") != std::string::npos) {
        return saveImageToPNG(filename, isToRGB, confinedTo);
    }
    return saveImageToJPG(filename, confinedTo);
}

bool Image::saveToPNGFile(const std::string& filename, bool isToRGB)
{
    if (filename.empty() || !canBeSaved()) {
        return false;
    }
    return saveImageToPNG(filename, isToRGB);
}

bool Image::saveImageToPNG(const std::string& filePath, bool isToRGB, const std::string& confinedTo)
{
    AtomicFile out(filePath, confinedTo);
    if (out.file() == nullptr) {
        return false;
    }
    const bool ok = writePixels(out.file(), _data, size_t(_width), size_t(_height),
                                _renderFormat == PixelFormat::RGBA8888, _preMulti, true, !hasAlpha() || isToRGB);
    // A failed encode returns without committing; the destructor of `out` then closes the stream.
    return ok && out.commit();
}

bool Image::saveImageToJPG(const std::string& filePath, const std::string& confinedTo)
{
    AtomicFile out(filePath, confinedTo);
    if (out.file() == nullptr) {
        return false;
    }
    const bool ok = writePixels(out.file(), _data, size_t(_width), size_t(_height),
                                _renderFormat == PixelFormat::RGBA8888, _preMulti, false, true);
    return ok && out.commit();
}

bool Image::writePixels(FILE* file, const unsigned char* data, size_t width, size_t height, bool rgba,
                        bool premultiplied, bool png, bool toRGB)
{
    // Alpha is kept only when the target is PNG, the source has it and the caller did not ask for
    // RGB.
    const bool alpha = png && rgba && !toRGB;
    const size_t srcBpp = rgba ? 4 : 3;
    const size_t dstBpp = alpha ? 4 : 3;

    unsigned char* converted = nullptr;
    // Straight alpha in the file: premultiplied pixels are divided back out.
    if (srcBpp != dstBpp || (alpha && premultiplied)) {
        converted = static_cast<unsigned char*>(std::malloc(width * height * dstBpp));
        if (converted == nullptr) {
            return false;
        }
        for (size_t i = 0; i < width * height; ++i) {
            const unsigned char* s = data + i * srcBpp;
            unsigned char* d = converted + i * dstBpp;
            // Dropping alpha copies colours as they are, so premultiplied pixels keep their
            // darkened values.
            if (dstBpp == 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            } else {
                const unsigned a = s[3];
                for (int k = 0; k < 3; ++k) {
                    // Rounds to nearest by adding half the divisor: colour 64 with alpha 128 gives
                    // (16320 + 64) / 128 = 128. Alpha 0 yields 0 instead of dividing by zero.
                    const unsigned straight = a == 0 ? 0 : (s[k] * 255u + a / 2) / a;
                    // A colour above its alpha is not valid premultiplied data but can occur: 200
                    // with alpha 100 gives 510, which would wrap in a byte.
                    d[k] = (unsigned char)(straight > 255 ? 255 : straight);
                }
                d[3] = s[3];
            }
        }
    }
    const unsigned char* pixels = converted ? converted : data;
    const bool ok = png ? writePngImage(file, pixels, width, height, alpha) : writeJpegImage(file, pixels, width, height);
    std::free(converted);
    return ok;
}

} // namespace kite
