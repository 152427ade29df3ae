#pragma once
// One OpenGL ES 2D texture: uploads of raw or GPU-compressed pixels (one level
// or a mipmap chain) with conversions between the pixel formats on the way,
// its size, format, premultiplication and filtering, textures of system-font
// text, and direct drawing for debugging. Main (GL) thread only. Textures
// come from a recycling pool (poolNew) and go back to it on their last
// release; a texture made with new also goes back to the pool.

#include "kite/foundation/FontDefinition.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Vec2.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/PixelFormat.h"

#include <GLES2/gl2.h>

#include <string>
#include <sys/types.h>

namespace kite {

class GLProgram;

class Texture2D : public Ref {
public:
    using PixelFormat = kite::PixelFormat;
    using PixelFormatInfo = kite::PixelFormatInfo;

    struct TexParams {
        GLuint minFilter;
        GLuint magFilter;
        GLuint wrapS;
        GLuint wrapT;
    };

    Texture2D();
    ~Texture2D() override;

    // A texture from the pool (recycled memory constructed again, or new
    // memory); reference count 1. Null only when memory runs out.
    static Texture2D* poolNew();
    // Destroys the texture in place (its GL name is deleted) and keeps its
    // memory for the next poolNew.
    static void poolDelete(Texture2D* texture);

    void release() override;

    // Pool memory comes from malloc; keep plain new/delete on the same heap.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // "<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>"
    std::string getDescription() const;

    // Uploads `mipmapsNum` levels, level i at the size halved i times (never
    // below 1). False for no levels, a format without a table row, a
    // compressed format the driver does not take, a size above the driver's
    // maximum (logged), a level shorter than its size needs (logged), or a
    // level the driver rejects (the levels uploaded before it stay).
    bool initWithMipmaps(MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                         int pixelsHigh);
    // One level; the content size becomes the pixel size (the argument is not used).
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh,
                      const Size& contentSize);
    // Replaces a rectangle of level 0 in the texture's format. False without
    // a GL name, for a rectangle outside the texture, or when the driver
    // rejects it.
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);

    // The image's pixels converted to the default alpha pixel format.
    bool initWithImage(Image* image);
    // The image's pixels converted to `format` (AUTO keeps the image's own,
    // NONE takes the default alpha pixel format). Mipmapped and compressed
    // images keep their format; block-compressed data without a table row
    // (S3TC, ATITC) is decoded to RGBA8888 first.
    bool initWithImage(Image* image, PixelFormat format);

    // System-font text, rendered by the device text renderer.
    bool initWithString(const char* text, const std::string& fontName, float fontSize,
                        const Size& dimensions = Size(0, 0), TextHAlignment hAlignment = TextHAlignment::CENTER,
                        TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithString(const char* text, const FontDefinition& textDefinition);

    // Immediate draws with the texture's program and the current matrices.
    void drawAtPoint(const Vec2& point);
    void drawInRect(const Rect& rect);

    void generateMipmap();
    void setTexParameters(const TexParams& texParams);
    void setAntiAliasTexParameters();
    void setAliasTexParameters(bool linear = false);

    // The format's name, null for formats without one.
    const char* getStringForFormat() const;
    unsigned int getBitsPerPixelForFormat() const;
    // From the table; 0 for NONE and the formats without a row.
    unsigned int getBitsPerPixelForFormat(PixelFormat format) const;

    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();
    static void PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    GLuint getName() const { return _name; }
    const Size& getContentSizeInPixels() const { return _contentSize; }
    // The pixel content size divided by the content scale factor.
    Size getContentSize() const;
    GLfloat getMaxS() const { return _maxS; }
    void setMaxS(GLfloat maxS) { _maxS = maxS; }
    GLfloat getMaxT() const { return _maxT; }
    void setMaxT(GLfloat maxT) { _maxT = maxT; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    bool hasMipmaps() const { return _hasMipmaps; }
    // The program drawAtPoint and drawInRect use: the position-texture one
    // after an upload, looked up (and so compiled) when first asked for.
    GLProgram* getGLProgram() const;
    void setGLProgram(GLProgram* program);

    // The content scale factor text sizes are multiplied by (the screen's
    // scale of the platform profile).
    static float contentScaleFactor();

private:
    bool uploadImageLevels(Image* image);
    void draw(const GLfloat vertices[8]);

    PixelFormat _pixelFormat = PixelFormat::AUTO;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    GLuint _name = 0;
    GLfloat _maxS = 0.0f;
    GLfloat _maxT = 0.0f;
    Size _contentSize;
    bool _hasPremultipliedAlpha = false;
    bool _hasMipmaps = false;
    mutable GLProgram* _shaderProgram = nullptr;
    // Set by an upload: the default program is wanted but not looked up yet.
    mutable bool _defaultProgramPending = false;
    bool _antialiasEnabled = true;
};

} // namespace kite
