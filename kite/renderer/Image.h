#pragma once
// One decoded bitmap in main memory: pixel bytes, size, the texture pixel
// format they are in, premultiplication, and the mipmap levels of
// GPU-compressed files. Images come from a recycling pool (poolNew) and go
// back to it on their last release.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Types.h"
#include "kite/renderer/PixelFormat.h"

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace kite {

class RecyclingPool;

struct MipmapInfo {
    unsigned char* address = nullptr;
    int len = 0;
};

class Image : public Ref {
public:
    // The file type, by the image format's leading bytes.
    enum class Format : int {
        JXR = 0,
        JPG = 1,
        PNG = 2,
        TIFF = 3,
        PVR = 4,
        ETC = 5,
        S3TC = 6,
        ATITC = 7,
        TGA = 8,
        UNKNOWN = 10,
    };

    // The most mipmap levels any image holds.
    static constexpr int MIPMAP_MAX = 16;

    // An image from the pool (recycled memory constructed again, or new
    // memory); reference count 1. Null only when memory runs out.
    static Image* poolNew();
    // Destroys the image in place and keeps its memory for the next poolNew.
    static void poolDelete(Image* image);

    void release() override;

    // Looks the path up with the file utilities, keeps it, reads and decodes.
    bool initWithImageFile(const std::string& path, PixelFormat requested = PixelFormat::NONE);
    // Reads the path as given (no lookup) and decodes it.
    bool initWithImageFullPath(const std::string& fullPath);
    // Removes a KTZ or gzip wrapping, detects the format and decodes. The
    // requested format only matters to JPEG (RGBA8888 or A8; RGB888 otherwise).
    // A failure is silent (the caller, which knows what the image was for,
    // reports it); a format's partial results are not kept.
    bool initWithImageData(const unsigned char* data, ssize_t dataLen,
                           PixelFormat requested = PixelFormat::NONE);
    // An RGBA8888 copy of width x height pixels; false when the buffer holds
    // fewer than width x height x 4 bytes.
    bool initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                         int bitsPerComponent, bool premultiplied = false);
    // An A8 image with every byte set to `fill`.
    bool initWithAlpha(int width, int height, unsigned char fill);

    // The pixel at column x of row (height - 1 - y) of an RGBA8888 image; all
    // zero outside the image or for any other format.
    Color4B getColor4B(int x, int y) const;
    // Lowers this image's alpha inside `thisRect` to the other image's alpha
    // inside `otherRect` wherever that is smaller.
    bool appendAlpha(Image* other, const Rect& otherRect, const Rect& thisRect);
    // PNG when the path contains ".png", JPEG otherwise. Only RGBA8888 and
    // RGB888 images can be saved. Only a regular file (or nothing) is
    // replaced, atomically (kite/foundation/RegularFile.h); with `confinedTo`
    // the file must lie inside that directory and is reached beneath it.
    bool saveToFile(const std::string& filename, bool isToRGB = true, const std::string& confinedTo = std::string());
    // As saveToFile, always as PNG whatever the name.
    bool saveToPNGFile(const std::string& filename, bool isToRGB = true);
    // Encodes width x height pixels (RGBA8888 rows when `rgba`, else RGB888;
    // premultiplied when said) into an open file: PNG when `png`, keeping an
    // RGBA source's alpha (straight) unless `toRGB`; else JPEG of RGB rows.
    static bool writePixels(FILE* file, const unsigned char* data, size_t width, size_t height, bool rgba,
                            bool premultiplied, bool png, bool toRGB);

    unsigned char* getData() const { return _data; }
    ssize_t getDataLen() const { return _dataLen; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    Format getFileType() const { return _fileType; }
    PixelFormat getRenderFormat() const { return _renderFormat; }
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    const MipmapInfo* getMipmaps() const { return _mipmaps; }
    bool isPremultipliedAlpha() const { return _preMulti; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    const std::string& getFilePath() const { return _filePath; }

    // From the pixel-format table; 0 / false for a format without a row.
    int getBitPerPixel() const;
    bool hasAlpha() const;
    bool isCompressed() const;

    // Pool memory comes from malloc; keep plain new/delete on the same heap.
    static void* operator new(size_t size);
    static void operator delete(void* p);

private:
    friend class RecyclingPool;  // makes and destroys them in place
    Image();
    ~Image() override;

    void resetContents();

    // Pixels in a format saveToFile can write, as many as the size says.
    bool canBeSaved() const;
    bool saveImageToPNG(const std::string& filePath, bool isToRGB, const std::string& confinedTo = std::string());
    bool saveImageToJPG(const std::string& filePath, const std::string& confinedTo);

    unsigned char* _data;
    ssize_t _dataLen;
    int _width;
    int _height;
    Format _fileType;
    PixelFormat _renderFormat;
    bool _preMulti;
    MipmapInfo _mipmaps[MIPMAP_MAX];
    int _numberOfMipmaps;
    bool _hasPremultipliedAlpha;
    std::string _filePath;
};

} // namespace kite
