#include "kite/renderer/Image.h"

#include "kite/foundation/Configuration.h"
#include "kite/foundation/Data.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/ZipUtils.h"
#include "kite/renderer/ATITC.h"
#include "kite/renderer/ETC1.h"
#include "kite/renderer/ImageLimits.h"
#include "kite/renderer/JXRDecoder.h"
#include "kite/renderer/S3TC.h"
#include "kite/renderer/TGAReader.h"
#include "kite/renderer/TIFFMemoryStream.h"

#include <png.h>
#include <jpeglib.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kite {

namespace {

// ---------------------------------------------------------------- helpers

inline uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline unsigned char* allocZeroed(size_t size)
{
    return static_cast<unsigned char*>(std::calloc(size == 0 ? 1 : size, 1));
}

// ---------------------------------------------------------------- detection

bool isPng(const unsigned char* data, ssize_t len)
{
    static const unsigned char sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return len >= 9 && std::memcmp(data, sig, 8) == 0;
}

bool isJpg(const unsigned char* data, ssize_t len)
{
    return len >= 5 && data[0] == 0xFF && data[1] == 0xD8;
}

bool isJxr(const unsigned char* data, ssize_t len)
{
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
    if (len < 52) {
        return false;
    }
    static const unsigned char v3[4] = {0x50, 0x56, 0x52, 0x03};
    return std::memcmp(data + 44, "PVR!", 4) == 0 || std::memcmp(data, v3, 4) == 0;
}

bool isEtc(const unsigned char* data, ssize_t len)
{
    return len >= 16 && isValidPKMHeader(data);
}

bool isS3tc(const unsigned char* data, ssize_t len)
{
    return len >= 4 && std::memcmp(data, "DDS", 3) == 0;
}

bool isAtitc(const unsigned char* data, ssize_t len)
{
    return len >= 4 && std::memcmp(data + 1, "KTX", 3) == 0;
}

Image::Format detectFormat(const unsigned char* data, ssize_t len)
{
    if (isPng(data, len)) {
        return Image::Format::PNG;
    }
    if (isJpg(data, len)) {
        return Image::Format::JPG;
    }
    if (isJxr(data, len)) {
        return Image::Format::JXR;
    }
    if (isTiff(data, len)) {
        return Image::Format::TIFF;
    }
    if (isPvr(data, len)) {
        return Image::Format::PVR;
    }
    if (isEtc(data, len)) {
        return Image::Format::ETC;
    }
    if (isS3tc(data, len)) {
        return Image::Format::S3TC;
    }
    if (isAtitc(data, len)) {
        return Image::Format::ATITC;
    }
    return Image::Format::UNKNOWN;
}

// ---------------------------------------------------------------- pool

#if !KITE_NO_POOLS
class SpinLock {
public:
    void lock()
    {
        while (_flag.exchange(true, std::memory_order_acquire)) {
        }
    }
    void unlock() { _flag.store(false, std::memory_order_release); }

private:
    std::atomic<bool> _flag{false};
};

struct ImagePool {
    std::deque<void*> queue;
    SpinLock lock;
};

ImagePool& imagePool()
{
    // Never destroyed: images may be released during static destruction.
    static auto* pool = new ImagePool();
    return *pool;
}
#endif

// ---------------------------------------------------------------- PNG

struct PngSource {
    const unsigned char* data;
    size_t size;
    size_t offset;
};

void pngReadCallback(png_structp png, png_bytep out, png_size_t length)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length <= src->size - src->offset) {
        std::memcpy(out, src->data + src->offset, length);
        src->offset += length;
    } else {
        png_error(png, "pngReaderCallback failed");
    }
}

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
    png_bytep* rows = nullptr;
    unsigned char* pixels = nullptr;
};

// ---------------------------------------------------------------- JPEG

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegOutputMessage(j_common_ptr)
{
}

// Progressive files can hold any number of scans; past this many the decode
// is abandoned rather than spending unbounded time.
constexpr int kJpegMaxScans = 1000;

void jpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kJpegMaxScans) {
            std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
        }
    }
}

struct JpegJob {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    jpeg_progress_mgr progress{};
    unsigned char* row = nullptr;
    unsigned char* pixels = nullptr;
};

// ---------------------------------------------------------------- PVR

struct PVR2Row {
    uint8_t type;
    PixelFormat format;
};

constexpr PVR2Row kPVR2Formats[] = {
    {0x10, PixelFormat::RGBA4444}, {0x11, PixelFormat::RGB5A1}, {0x12, PixelFormat::RGBA8888},
    {0x13, PixelFormat::RGB565},   {0x15, PixelFormat::RGB888}, {0x16, PixelFormat::I8},
    {0x17, PixelFormat::AI88},     {0x18, PixelFormat::PVRTC2A}, {0x19, PixelFormat::PVRTC4A},
    {0x1A, PixelFormat::BGRA8888}, {0x1B, PixelFormat::A8},
};

struct PVR3Row {
    unsigned char code[8];
    PixelFormat format;
};

constexpr PVR3Row kPVR3Formats[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, PixelFormat::PVRTC2},
    {{1, 0, 0, 0, 0, 0, 0, 0}, PixelFormat::PVRTC2A},
    {{2, 0, 0, 0, 0, 0, 0, 0}, PixelFormat::PVRTC4},
    {{3, 0, 0, 0, 0, 0, 0, 0}, PixelFormat::PVRTC4A},
    {{'b', 'g', 'r', 'a', 8, 8, 8, 8}, PixelFormat::BGRA8888},
    {{'r', 'g', 'b', 'a', 8, 8, 8, 8}, PixelFormat::RGBA8888},
    {{'r', 'g', 'b', 'a', 4, 4, 4, 4}, PixelFormat::RGBA4444},
    {{'r', 'g', 'b', 'a', 5, 5, 5, 1}, PixelFormat::RGB5A1},
    {{'r', 'g', 'b', 0, 5, 6, 5, 0}, PixelFormat::RGB565},
    {{'r', 'g', 'b', 0, 8, 8, 8, 0}, PixelFormat::RGB888},
    {{'a', 0, 0, 0, 8, 0, 0, 0}, PixelFormat::A8},
    {{'l', 0, 0, 0, 8, 0, 0, 0}, PixelFormat::I8},
    {{'l', 'a', 0, 0, 8, 8, 0, 0}, PixelFormat::AI88},
};

inline bool isPowerOfTwo(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// Cuts the levels of a PVR payload into the mipmap table. `levelCount` < 0
// cuts while data remains (version 2); otherwise exactly that many levels.
// Every level must hold the bytes its size needs.
bool cutPVRLevels(unsigned char* data, size_t dataLength, int width, int height, PixelFormat format,
                  int levelCount, MipmapInfo* mipmaps, int* numberOfMipmaps)
{
    const PixelFormatInfo* info = pixelFormatInfo(format);
    if (info == nullptr) {
        return false;
    }
    const bool twoBit = format == PixelFormat::PVRTC2 || format == PixelFormat::PVRTC2A;
    const bool fourBit = format == PixelFormat::PVRTC4 || format == PixelFormat::PVRTC4A;
    size_t offset = 0;
    int count = 0;
    while (levelCount < 0 ? offset < dataLength : count < levelCount) {
        if (count >= Image::MIPMAP_MAX) {
            return false;
        }
        size_t blockPixels;
        size_t widthBlocks;
        size_t heightBlocks;
        if (twoBit) {
            blockPixels = 32;
            widthBlocks = size_t(width) / 8;
            heightBlocks = size_t(height) / 4;
        } else if (fourBit) {
            blockPixels = 16;
            widthBlocks = size_t(width) / 4;
            heightBlocks = size_t(height) / 4;
        } else {
            blockPixels = 1;
            widthBlocks = size_t(width);
            heightBlocks = size_t(height);
        }
        widthBlocks = widthBlocks < 2 ? 2 : widthBlocks;
        heightBlocks = heightBlocks < 2 ? 2 : heightBlocks;
        const size_t levelSize = widthBlocks * heightBlocks * ((blockPixels * size_t(info->bpp)) / 8);
        const size_t remaining = dataLength - offset;
        const size_t packet = levelSize < remaining ? levelSize : remaining;
        // Uncompressed levels are uploaded as width x height pixels; compressed
        // ones need their whole blocks.
        const size_t needed = info->compressed ? levelSize
                                               : size_t(width) * size_t(height) * size_t(info->bpp) / 8;
        if (packet == 0 || packet < needed) {
            return false;
        }
        mipmaps[count].address = data + offset;
        mipmaps[count].len = int(packet);
        ++count;
        offset += packet;
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
    }
    *numberOfMipmaps = count;
    return true;
}

// Block-compressed levels: (w + 3) / 4 x (h + 3) / 4 blocks, w and h at least 1.
inline size_t blockLevelSize(int width, int height, int blockSize)
{
    const size_t w = size_t(width < 1 ? 1 : width);
    const size_t h = size_t(height < 1 ? 1 : height);
    return ((w + 3) / 4) * ((h + 3) / 4) * size_t(blockSize);
}

// ---------------------------------------------------------------- saving

// A temporary file beside `path`, renamed over it once fully written.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path) : _path(path), _temp(path + ".XXXXXX")
    {
        int fd = mkstemp(_temp.data());
        if (fd >= 0) {
            fchmod(fd, 0644);
            _file = fdopen(fd, "wb");
            if (_file == nullptr) {
                close(fd);
                unlink(_temp.c_str());
            }
        }
    }
    ~AtomicFile()
    {
        if (_file != nullptr) {
            std::fclose(_file);
            unlink(_temp.c_str());
        }
    }
    FILE* file() const { return _file; }
    bool commit()
    {
        if (_file == nullptr) {
            return false;
        }
        const bool flushed = std::fflush(_file) == 0 && std::ferror(_file) == 0 && fsync(fileno(_file)) == 0;
        const bool closed = std::fclose(_file) == 0;
        _file = nullptr;
        if (!flushed || !closed || std::rename(_temp.c_str(), _path.c_str()) != 0) {
            unlink(_temp.c_str());
            return false;
        }
        return true;
    }

private:
    std::string _path;
    std::string _temp;
    FILE* _file = nullptr;
};

struct PngWriteJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    unsigned char* converted = nullptr;
    FILE* file = nullptr;
    const unsigned char* pixels = nullptr;
    size_t width = 0;
    size_t height = 0;
    bool alpha = false;
};

// Everything the write needs lives in the job, so nothing is lost to a longjmp.
bool runPngWrite(PngWriteJob* job)
{
    if (setjmp(png_jmpbuf(job->png)) != 0) {
        return false;
    }
    png_init_io(job->png, job->file);
    png_set_IHDR(job->png, job->info, png_uint_32(job->width), png_uint_32(job->height), 8,
                 job->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    const size_t rowBytes = job->width * (job->alpha ? 4 : 3);
    for (size_t y = 0; y < job->height; ++y) {
        job->rows[y] = const_cast<png_bytep>(job->pixels + y * rowBytes);
    }
    png_write_image(job->png, job->rows);
    png_write_end(job->png, job->info);
    return true;
}

struct JpegWriteJob {
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    unsigned char* converted = nullptr;
    FILE* file = nullptr;
    const unsigned char* pixels = nullptr;
    size_t width = 0;
    size_t height = 0;
};

bool runJpegWrite(JpegWriteJob* job)
{
    if (setjmp(job->err.jump) != 0) {
        return false;
    }
    jpeg_create_compress(&job->cinfo);
    jpeg_stdio_dest(&job->cinfo, job->file);
    job->cinfo.image_width = JDIMENSION(job->width);
    job->cinfo.image_height = JDIMENSION(job->height);
    job->cinfo.input_components = 3;
    job->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&job->cinfo);
    jpeg_set_quality(&job->cinfo, 100, TRUE);
    jpeg_start_compress(&job->cinfo, TRUE);
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(job->pixels + size_t(job->cinfo.next_scanline) * job->width * 3);
        jpeg_write_scanlines(&job->cinfo, &row, 1);
    }
    jpeg_finish_compress(&job->cinfo);
    return true;
}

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
    void* memory = nullptr;
#if !KITE_NO_POOLS
    ImagePool& pool = imagePool();
    pool.lock.lock();
    if (!pool.queue.empty()) {
        memory = pool.queue.front();
        pool.queue.pop_front();
    }
    pool.lock.unlock();
#endif
    if (memory == nullptr) {
        memory = std::malloc(sizeof(Image));
        if (memory == nullptr) {
            return nullptr;
        }
    }
    return ::new (memory) Image();
}

void Image::poolDelete(Image* image)
{
    if (image == nullptr) {
        return;
    }
    image->~Image();
#if KITE_NO_POOLS
    std::free(image);
#else
    ImagePool& pool = imagePool();
    pool.lock.lock();
    pool.queue.push_back(image);
    pool.lock.unlock();
#endif
}

void Image::release()
{
    --referenceCount;
    if (referenceCount == 0) {
        poolDelete(this);
    }
}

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
    _filePath = files->fullPathForFilename(path);
    Data data = files->getDataFromFile(_filePath);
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
    Data data = files->getDataFromFile(_filePath);
    if (data.isNull()) {
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize(), PixelFormat::NONE);
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen, PixelFormat requested)
{
    if (decodeImageData(data, dataLen, requested)) {
        return true;
    }
    kite::log("Image: cannot decode %s (%ld bytes)", _filePath.empty() ? "image data" : _filePath.c_str(),
              long(dataLen));
    return false;
}

bool Image::decodeImageData(const unsigned char* data, ssize_t dataLen, PixelFormat requested)
{
    if (data == nullptr || dataLen <= 0) {
        return false;
    }
    resetContents();

    unsigned char* unpacked = nullptr;
    ssize_t unpackedLen = 0;
    const unsigned char* bytes = data;
    ssize_t length = dataLen;

    if (ZipUtils::isKTZBuffer(data, dataLen)) {
        // The keyed form is unmasked in place; the caller's bytes stay as given.
        auto* copy = static_cast<unsigned char*>(std::malloc(size_t(dataLen)));
        if (copy == nullptr) {
            return false;
        }
        std::memcpy(copy, data, size_t(dataLen));
        unpackedLen = ZipUtils::inflateKTZBuffer(copy, dataLen, &unpacked);
        std::free(copy);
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

    _fileType = detectFormat(bytes, length);
    bool ok = false;
    switch (_fileType) {
    case Format::PNG:
        ok = initWithPngData(bytes, length);
        break;
    case Format::JPG:
        ok = initWithJpgData(bytes, length, requested);
        break;
    case Format::JXR:
        ok = initWithJxrData(bytes, length);
        break;
    case Format::TIFF:
        ok = initWithTiffData(bytes, length);
        break;
    case Format::PVR:
        ok = initWithPVRData(bytes, length);
        break;
    case Format::ETC:
        ok = initWithETCData(bytes, length);
        break;
    case Format::S3TC:
        ok = initWithS3TCData(bytes, length);
        break;
    case Format::ATITC:
        ok = initWithATITCData(bytes, length);
        break;
    default:
        ok = initWithTGAData(bytes, length);
        break;
    }

    std::free(unpacked);
    return ok;
}

bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                            int /*bitsPerComponent*/, bool premultiplied)
{
    if (data == nullptr || !imageSizeAllowed(width, height)) {
        return false;
    }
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
    if (_renderFormat != PixelFormat::RGBA8888 || _data == nullptr
        || _dataLen != ssize_t(_width) * ssize_t(_height) * 4 || x < 0 || x >= _width || y < 0
        || y >= _height) {
        return Color4B(0, 0, 0, 0);
    }
    const unsigned char* p = _data + (size_t(_height - 1 - y) * size_t(_width) + size_t(x)) * 4;
    return Color4B(p[0], p[1], p[2], p[3]);
}

bool Image::appendAlpha(Image* other, const Rect& otherRect, const Rect& thisRect)
{
    if (other == nullptr || _data == nullptr || other->_data == nullptr) {
        return false;
    }
    if (_renderFormat != PixelFormat::RGBA8888 && _renderFormat != PixelFormat::A8) {
        return false;
    }
    const int w = int(thisRect.size.width);
    const int h = int(thisRect.size.height);
    if (w <= 0 || h <= 0 || int(otherRect.size.width) != w || int(otherRect.size.height) != h) {
        return false;
    }
    const int dx = int(thisRect.origin.x);
    const int dy = int(thisRect.origin.y);
    const int sx = int(otherRect.origin.x);
    const int sy = int(otherRect.origin.y);
    if (dx < 0 || dy < 0 || dx + w > _width || dy + h > _height || sx < 0 || sy < 0 || sx + w > other->_width
        || sy + h > other->_height) {
        return false;
    }
    const size_t thisPixels = size_t(_width) * size_t(_height);
    const size_t otherPixels = size_t(other->_width) * size_t(other->_height);
    const size_t thisBpp = size_t(_dataLen) / thisPixels;
    const size_t otherBpp = size_t(other->_dataLen) / otherPixels;
    const size_t thisNeed = _renderFormat == PixelFormat::RGBA8888 ? 4 : 1;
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

// ---------------------------------------------------------------- PNG

bool Image::initWithPngData(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return false;
    }
    auto* job = new (std::nothrow) PngJob();
    if (job == nullptr) {
        return false;
    }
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
        png_set_user_limits(job->png, kImageMaxSide, kImageMaxSide);
        png_read_info(job->png, job->info);

        const png_uint_32 width = png_get_image_width(job->png, job->info);
        const png_uint_32 height = png_get_image_height(job->png, job->info);
        const int bitDepth = png_get_bit_depth(job->png, job->info);
        const int colorType = png_get_color_type(job->png, job->info);

        if (height <= 65535 && imageSizeAllowed(width, height)) {
            if (colorType == PNG_COLOR_TYPE_PALETTE) {
                png_set_palette_to_rgb(job->png);
            }
            if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
                png_set_expand_gray_1_2_4_to_8(job->png);
            }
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
                    for (png_uint_32 y = 0; y < height; ++y) {
                        job->rows[y] = job->pixels + y * rowBytes;
                    }
                    png_read_image(job->png, job->rows);

                    _data = job->pixels;
                    job->pixels = nullptr;
                    _dataLen = ssize_t(rowBytes * height);
                    _width = int(width);
                    _height = int(height);
                    _renderFormat = format;
                    _preMulti = false;
                    ok = true;
                }
            }
        }
    }
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    std::free(job->rows);
    std::free(job->pixels);
    delete job;
    return ok;
}

// ---------------------------------------------------------------- JPEG

bool Image::initWithJpgData(const unsigned char* data, ssize_t dataLen, PixelFormat requested)
{
    auto* job = new (std::nothrow) JpegJob();
    if (job == nullptr) {
        return false;
    }
    jpeg_decompress_struct& cinfo = job->cinfo;
    cinfo.err = jpeg_std_error(&job->err.pub);
    job->err.pub.error_exit = jpegErrorExit;
    job->err.pub.output_message = jpegOutputMessage;

    bool ok = false;
    if (setjmp(job->err.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        job->progress.progress_monitor = jpegProgress;
        cinfo.progress = &job->progress;
        cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(dataLen));
        jpeg_read_header(&cinfo, TRUE);

        PixelFormat format;
        int bytesPerPixel;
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

        if (imageSizeAllowed(cinfo.image_width, cinfo.image_height)) {
            jpeg_start_decompress(&cinfo);
            const size_t width = cinfo.output_width;
            const size_t height = cinfo.output_height;
            if (imageSizeAllowed(int64_t(width), int64_t(height))) {
                const size_t rowBytes = width * size_t(bytesPerPixel);
                job->pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
                if (format == PixelFormat::A8) {
                    job->row = static_cast<unsigned char*>(std::malloc(width * 3));
                }
                if (job->pixels != nullptr && (format != PixelFormat::A8 || job->row != nullptr)) {
                    while (cinfo.output_scanline < cinfo.output_height) {
                        unsigned char* dst = job->pixels + size_t(cinfo.output_scanline) * rowBytes;
                        JSAMPROW target = format == PixelFormat::A8 ? job->row : dst;
                        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) {
                            break;  // suspended: the source cannot supply more
                        }
                        if (format == PixelFormat::A8) {
                            for (size_t x = 0; x < width; ++x) {
                                dst[x] = job->row[x * 3];
                            }
                        }
                    }
                    if (cinfo.output_scanline == cinfo.output_height) {
                        _data = job->pixels;
                        job->pixels = nullptr;
                        _dataLen = ssize_t(rowBytes * height);
                        _width = int(width);
                        _height = int(height);
                        _renderFormat = format;
                        _preMulti = false;
                        ok = true;
                    }
                }
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    std::free(job->row);
    std::free(job->pixels);
    delete job;
    return ok;
}

// ---------------------------------------------------------------- JPEG XR

bool Image::initWithJxrData(const unsigned char* data, ssize_t dataLen)
{
    JXRDecoded decoded;
    if (!decodeJXRImage(data, size_t(dataLen), &decoded)) {
        return false;
    }
    _data = decoded.pixels;
    _dataLen = ssize_t(decoded.width) * decoded.height * 4;
    _width = decoded.width;
    _height = decoded.height;
    _renderFormat = PixelFormat::RGBA8888;
    _preMulti = decoded.premultiplied;
    return true;
}

// ---------------------------------------------------------------- TIFF

bool Image::initWithTiffData(const unsigned char* data, ssize_t dataLen)
{
    TIFFMemorySource source{data, toff_t(dataLen), 0};
    TIFF* tif = tiffmem::open(&source, tmsize_t(kImageMaxPixels) * 4);
    if (tif == nullptr) {
        return false;
    }

    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1
        && imageSizeAllowed(width, height)) {
        const size_t bytes = size_t(width) * size_t(height) * 4;
        auto* raster = allocZeroed(bytes);
        if (raster != nullptr) {
            if (TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<uint32_t*>(raster),
                                          ORIENTATION_TOPLEFT, 0)
                == 1) {
                _data = raster;
                _dataLen = ssize_t(bytes);
                _width = int(width);
                _height = int(height);
                _renderFormat = PixelFormat::RGBA8888;
                _preMulti = true;  // libtiff hands out associated (premultiplied) alpha
                ok = true;
            } else {
                std::free(raster);
            }
        }
    }
    TIFFClose(tif);
    return ok;
}

// ---------------------------------------------------------------- PVR

bool Image::initWithPVRData(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen >= 52 && std::memcmp(data + 44, "PVR!", 4) == 0) {
        return initWithPVRv2Data(data, dataLen);
    }
    return initWithPVRv3Data(data, dataLen);
}

bool Image::initWithPVRv2Data(const unsigned char* data, ssize_t dataLen)
{
    constexpr size_t kHeader = 52;
    if (dataLen < ssize_t(kHeader) || std::memcmp(data + 44, "PVR!", 4) != 0) {
        return false;
    }
    _hasPremultipliedAlpha = false;

    Configuration* config = Configuration::getInstance();
    const uint32_t height = le32(data + 4);
    const uint32_t width = le32(data + 8);
    const uint8_t type = uint8_t(le32(data + 16) & 0xFF);
    const uint32_t dataLength = le32(data + 20);

    if (!config->supportsNPOT() && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) {
        return false;
    }
    if (!config->supportsPVRTC() && (type == 0x18 || type == 0x19)) {
        return false;
    }
    PixelFormat format = PixelFormat::NONE;
    for (const auto& row : kPVR2Formats) {
        if (row.type == type) {
            format = row.format;
        }
    }
    if (format == PixelFormat::NONE || pixelFormatInfo(format) == nullptr) {
        return false;
    }
    if (format == PixelFormat::BGRA8888 && !config->supportsBGRA8888()) {
        return false;
    }
    if (!imageSizeAllowed(width, height)) {
        return false;
    }
    const size_t available = size_t(dataLen) - kHeader;
    if (dataLength > available || dataLength == 0) {
        return false;
    }

    _data = allocZeroed(available);
    if (_data == nullptr) {
        return false;
    }
    std::memcpy(_data, data + kHeader, available);
    _dataLen = ssize_t(available);
    _width = int(width);
    _height = int(height);
    if (!cutPVRLevels(_data, dataLength, _width, _height, format, -1, _mipmaps, &_numberOfMipmaps)) {
        return false;
    }
    _renderFormat = format;
    return true;
}

bool Image::initWithPVRv3Data(const unsigned char* data, ssize_t dataLen)
{
    constexpr size_t kHeader = 52;
    static const unsigned char version[4] = {0x50, 0x56, 0x52, 0x03};
    if (dataLen < ssize_t(kHeader) || std::memcmp(data, version, 4) != 0) {
        return false;
    }
    Configuration* config = Configuration::getInstance();
    const unsigned char* code = data + 8;
    const bool pvrtc = std::memcmp(code + 1, "\0\0\0\0\0\0\0", 7) == 0 && code[0] <= 3;
    if (pvrtc && !config->supportsPVRTC()) {
        return false;
    }
    PixelFormat format = PixelFormat::NONE;
    for (const auto& row : kPVR3Formats) {
        if (std::memcmp(row.code, code, 8) == 0) {
            format = row.format;
        }
    }
    if (format == PixelFormat::NONE || pixelFormatInfo(format) == nullptr) {
        return false;
    }
    if (format == PixelFormat::BGRA8888 && !config->supportsBGRA8888()) {
        return false;
    }

    const uint32_t flags = le32(data + 4);
    const uint32_t height = le32(data + 24);
    const uint32_t width = le32(data + 28);
    const int32_t mipmapCount = int32_t(le32(data + 44));
    const uint32_t metadataLength = le32(data + 48);
    if (!imageSizeAllowed(width, height) || metadataLength > size_t(dataLen) - kHeader) {
        return false;
    }
    const size_t offset = kHeader + metadataLength;
    const size_t available = size_t(dataLen) - offset;
    if (available == 0) {
        return false;
    }

    _data = allocZeroed(available);
    if (_data == nullptr) {
        return false;
    }
    std::memcpy(_data, data + offset, available);
    _dataLen = ssize_t(available);
    _width = int(width);
    _height = int(height);
    _preMulti = (flags & 2) != 0;

    if (mipmapCount > 0) {
        if (!cutPVRLevels(_data, available, _width, _height, format, mipmapCount, _mipmaps, &_numberOfMipmaps)) {
            return false;
        }
    } else {
        const PixelFormatInfo* info = pixelFormatInfo(format);
        if (!info->compressed && available < size_t(width) * size_t(height) * size_t(info->bpp) / 8) {
            return false;
        }
    }
    _renderFormat = format;
    return true;
}

// ---------------------------------------------------------------- ETC

bool Image::initWithETCData(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < kETCPKMHeaderSize || !isValidPKMHeader(data)) {
        return false;
    }
    const int width = getPKMWidth(data);
    const int height = getPKMHeight(data);
    if (width == 0 || height == 0 || !imageSizeAllowed(width, height)) {
        return false;
    }
    const size_t blocks = size_t((width + 3) / 4) * size_t((height + 3) / 4);
    if (size_t(dataLen) - kETCPKMHeaderSize < blocks * 8) {
        return false;
    }
    const size_t bytes = size_t(width) * size_t(height) * 3;
    _data = static_cast<unsigned char*>(std::malloc(bytes));
    if (_data == nullptr) {
        return false;
    }
    if (decodeETC1Image(data + kETCPKMHeaderSize, _data, uint32_t(width), uint32_t(height), 3,
                        uint32_t(width) * 3)
        != 0) {
        std::free(_data);
        _data = nullptr;
        return false;
    }
    _dataLen = ssize_t(bytes);
    _width = width;
    _height = height;
    _renderFormat = PixelFormat::RGB888;
    return true;
}

// ---------------------------------------------------------------- S3TC and ATITC levels

template <typename DecodeLevel>
bool Image::initWithBlockLevels(const unsigned char* encoded, size_t available, const size_t* offsets,
                                int levels, int width, int height, int blockSize, bool gpu,
                                PixelFormat compressedFormat, DecodeLevel decodeLevel)
{
    size_t decodedTotal = 0;
    {
        int w = width;
        int h = height;
        for (int i = 0; i < levels; ++i) {
            decodedTotal += size_t(w < 1 ? 1 : w) * size_t(h < 1 ? 1 : h) * 4;
            w >>= 1;
            h >>= 1;
        }
    }

    _width = width;
    _height = height;
    if (gpu) {
        _data = allocZeroed(available);
        if (_data == nullptr) {
            return false;
        }
        std::memcpy(_data, encoded, available);
        _dataLen = ssize_t(available);
        _renderFormat = compressedFormat;
    } else {
        _data = allocZeroed(decodedTotal);
        if (_data == nullptr) {
            return false;
        }
        _dataLen = ssize_t(decodedTotal);
        _renderFormat = PixelFormat::RGBA8888;
    }

    int w = width;
    int h = height;
    size_t decodedOffset = 0;
    for (int i = 0; i < levels; ++i) {
        const int lw = w < 1 ? 1 : w;
        const int lh = h < 1 ? 1 : h;
        if (gpu) {
            _mipmaps[i].address = _data + offsets[i];
            _mipmaps[i].len = int(blockLevelSize(lw, lh, blockSize));
        } else {
            const size_t decodedSize = size_t(lw) * size_t(lh) * 4;
            decodeLevel(encoded + offsets[i], _data + decodedOffset, lw, lh);
            _mipmaps[i].address = _data + decodedOffset;
            _mipmaps[i].len = int(decodedSize);
            decodedOffset += decodedSize;
        }
        w >>= 1;
        h >>= 1;
    }
    _numberOfMipmaps = levels;
    return true;
}

// ---------------------------------------------------------------- S3TC (DDS)

bool Image::initWithS3TCData(const unsigned char* data, ssize_t dataLen)
{
    constexpr size_t kHeader = 128;
    if (dataLen < ssize_t(kHeader)) {
        return false;
    }
    const uint32_t height = le32(data + 12);
    const uint32_t width = le32(data + 16);
    const uint32_t headerMipmaps = le32(data + 28);
    const unsigned char* fourCC = data + 84;
    if (!imageSizeAllowed(width, height)) {
        return false;
    }
    const int mipmapCount = headerMipmaps < 1 ? 1 : (headerMipmaps > uint32_t(MIPMAP_MAX) ? -1 : int(headerMipmaps));
    if (mipmapCount < 0) {
        return false;
    }

    int kind = 0;
    PixelFormat compressedFormat = PixelFormat::NONE;
    if (std::memcmp(fourCC, "DXT1", 4) == 0) {
        kind = 1;
        compressedFormat = PixelFormat::S3TC_DXT1;
    } else if (std::memcmp(fourCC, "DXT3", 4) == 0) {
        kind = 3;
        compressedFormat = PixelFormat::S3TC_DXT3;
    } else if (std::memcmp(fourCC, "DXT5", 4) == 0) {
        kind = 5;
        compressedFormat = PixelFormat::S3TC_DXT5;
    }
    const int blockSize = kind == 1 ? 8 : 16;

    // Walk the levels once: every level's blocks must be in the file.
    const unsigned char* pixels = data + kHeader;
    const size_t available = size_t(dataLen) - kHeader;
    size_t offsets[MIPMAP_MAX];
    size_t encodedTotal = 0;
    int levels = 0;
    {
        int w = int(width);
        int h = int(height);
        for (int i = 0; i < mipmapCount && (w != 0 || h != 0); ++i) {
            offsets[i] = encodedTotal;
            encodedTotal += blockLevelSize(w, h, blockSize);
            ++levels;
            w >>= 1;
            h >>= 1;
        }
    }
    if (encodedTotal > available) {
        return false;
    }

    return initWithBlockLevels(pixels, available, offsets, levels, int(width), int(height), blockSize,
                               Configuration::getInstance()->supportsS3TC(), compressedFormat,
                               [kind](const unsigned char* in, unsigned char* out, int w, int h) {
                                   if (kind != 0) {
                                       decodeS3TC(in, out, w, h, S3TCDecodeFlag(kind));
                                   }
                               });
}

// ---------------------------------------------------------------- ATITC (KTX)

bool Image::initWithATITCData(const unsigned char* data, ssize_t dataLen)
{
    constexpr size_t kHeader = 64;
    if (dataLen < ssize_t(kHeader)) {
        return false;
    }
    const uint32_t internalFormat = le32(data + 28);
    const uint32_t width = le32(data + 36);
    const uint32_t height = le32(data + 40);
    const uint32_t headerMipmaps = le32(data + 56);
    const uint32_t keyValueLength = le32(data + 60);

    int blockSize;
    ATITCDecodeFlag kind;
    PixelFormat compressedFormat;
    switch (internalFormat) {
    case 0x8C92:
        blockSize = 8;
        kind = ATITCDecodeFlag::ATC_RGB;
        compressedFormat = PixelFormat::ATC_RGB;
        break;
    case 0x8C93:
        blockSize = 16;
        kind = ATITCDecodeFlag::ATC_EXPLICIT_ALPHA;
        compressedFormat = PixelFormat::ATC_EXPLICIT_ALPHA;
        break;
    case 0x87EE:
        blockSize = 16;
        kind = ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA;
        compressedFormat = PixelFormat::ATC_INTERPOLATED_ALPHA;
        break;
    default:
        return false;
    }
    if (!imageSizeAllowed(width, height) || headerMipmaps > uint32_t(MIPMAP_MAX)) {
        return false;
    }
    const int mipmapCount = headerMipmaps == 0 ? 1 : int(headerMipmaps);
    if (keyValueLength > size_t(dataLen) - kHeader || size_t(dataLen) - kHeader - keyValueLength < 4) {
        return false;
    }
    // The first level's 4-byte size is skipped, then every later level's.
    const size_t start = kHeader + keyValueLength + 4;
    const unsigned char* encoded = data + start;
    const size_t available = size_t(dataLen) - start;

    size_t offsets[MIPMAP_MAX];
    {
        size_t offset = 0;
        int w = int(width);
        int h = int(height);
        for (int i = 0; i < mipmapCount; ++i) {
            if (i > 0) {
                offset += 4;
            }
            const size_t size = blockLevelSize(w, h, blockSize);
            if (offset > available || size > available - offset) {
                return false;
            }
            offsets[i] = offset;
            offset += size;
            w >>= 1;
            h >>= 1;
        }
    }

    return initWithBlockLevels(encoded, available, offsets, mipmapCount, int(width), int(height), blockSize,
                               Configuration::getInstance()->supportsATITC(), compressedFormat,
                               [kind](const unsigned char* in, unsigned char* out, int w, int h) {
                                   decodeATITC(in, out, w, h, kind);
                               });
}

// ---------------------------------------------------------------- TGA

bool Image::initWithTGAData(const unsigned char* data, ssize_t dataLen)
{
    TGAImage* tga = tgaLoadBuffer(data, long(dataLen));
    if (tga == nullptr) {
        return false;
    }
    bool ok = false;
    if (tga->status == TGA_OK) {
        PixelFormat format = PixelFormat::NONE;
        if (tga->type == 2 || tga->type == 10) {
            if (tga->pixelDepth == 16) {
                format = PixelFormat::RGB5A1;
            } else if (tga->pixelDepth == 24) {
                format = PixelFormat::RGB888;
            } else if (tga->pixelDepth == 32) {
                format = PixelFormat::RGBA8888;
            }
        } else if (tga->type == 3 && tga->pixelDepth == 8) {
            format = PixelFormat::I8;
        }
        if (format != PixelFormat::NONE) {
            _data = tga->imageData;
            tga->imageData = nullptr;
            _width = tga->width;
            _height = tga->height;
            _dataLen = ssize_t(_width) * _height * tga->pixelDepth / 8;
            _renderFormat = format;
            _fileType = Format::TGA;
            _preMulti = false;
            ok = true;
        }
    }
    tgaDestroy(tga);
    return ok;
}

// ---------------------------------------------------------------- saving

bool Image::saveToFile(const std::string& filename, bool isToRGB)
{
    if (_data == nullptr || filename.empty()) {
        return false;
    }
    const size_t pixels = size_t(_width) * size_t(_height);
    const size_t bpp = _renderFormat == PixelFormat::RGBA8888 ? 4 : (_renderFormat == PixelFormat::RGB888 ? 3 : 0);
    if (bpp == 0 || pixels == 0 || _dataLen < 0 || size_t(_dataLen) < pixels * bpp) {
        return false;
    }
    if (filename.find(".png") != std::string::npos) {
        return saveImageToPNG(filename, isToRGB);
    }
    return saveImageToJPG(filename);
}

bool Image::saveImageToPNG(const std::string& filePath, bool isToRGB)
{
    AtomicFile out(filePath);
    if (out.file() == nullptr) {
        return false;
    }
    const bool alpha = hasAlpha() && !isToRGB;
    const size_t width = size_t(_width);
    const size_t height = size_t(_height);
    const size_t srcBpp = _renderFormat == PixelFormat::RGBA8888 ? 4 : 3;
    const size_t dstBpp = alpha ? 4 : 3;

    auto* job = new (std::nothrow) PngWriteJob();
    if (job == nullptr) {
        return false;
    }
    // Straight alpha in the file: premultiplied pixels are divided back out.
    if (srcBpp != dstBpp || (alpha && _preMulti)) {
        job->converted = static_cast<unsigned char*>(std::malloc(width * height * dstBpp));
        if (job->converted == nullptr) {
            delete job;
            return false;
        }
        for (size_t i = 0; i < width * height; ++i) {
            const unsigned char* s = _data + i * srcBpp;
            unsigned char* d = job->converted + i * dstBpp;
            if (dstBpp == 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            } else {
                const unsigned a = s[3];
                for (int k = 0; k < 3; ++k) {
                    const unsigned straight = a == 0 ? 0 : (s[k] * 255u + a / 2) / a;
                    d[k] = (unsigned char)(straight > 255 ? 255 : straight);
                }
                d[3] = s[3];
            }
        }
    }
    job->file = out.file();
    job->pixels = job->converted ? job->converted : _data;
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
        png_destroy_write_struct(&job->png, &job->info);
    }
    std::free(job->rows);
    std::free(job->converted);
    delete job;
    return ok && out.commit();
}

bool Image::saveImageToJPG(const std::string& filePath)
{
    AtomicFile out(filePath);
    if (out.file() == nullptr) {
        return false;
    }
    const size_t width = size_t(_width);
    const size_t height = size_t(_height);
    const size_t srcBpp = _renderFormat == PixelFormat::RGBA8888 ? 4 : 3;

    auto* job = new (std::nothrow) JpegWriteJob();
    if (job == nullptr) {
        return false;
    }
    if (srcBpp == 4) {
        job->converted = static_cast<unsigned char*>(std::malloc(width * height * 3));
        if (job->converted == nullptr) {
            delete job;
            return false;
        }
        for (size_t i = 0; i < width * height; ++i) {
            std::memcpy(job->converted + i * 3, _data + i * 4, 3);
        }
    }
    job->file = out.file();
    job->pixels = job->converted ? job->converted : _data;
    job->width = width;
    job->height = height;

    job->cinfo.err = jpeg_std_error(&job->err.pub);
    job->err.pub.error_exit = jpegErrorExit;
    job->err.pub.output_message = jpegOutputMessage;
    const bool ok = runJpegWrite(job);
    jpeg_destroy_compress(&job->cinfo);
    std::free(job->converted);
    delete job;
    return ok && out.commit();
}

} // namespace kite
