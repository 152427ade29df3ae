/*
 * Owns one GL texture and fills it from raw bytes, mipmap chains, images or rendered text. The
 * full uploads converge on initWithMipmaps, which validates, uploads and only then records size
 * and format. initWithImage first chooses between decoding blocks, passing levels through and
 * converting a single level; initWithString draws a bitmap and converts it. The premultiplied flag
 * is reset by each successful upload, so those callers set it afterwards. Filter choices live in
 * _antialiasEnabled and _hasMipmaps, which later uploads and filter setters consult. Methods that
 * reach GL need a current context.
 */
#include "kite/renderer/Texture2D.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Configuration.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/platform/Device.h"
#include "kite/platform/PlatformProfile.h"
#include "kite/renderer/ATITC.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/foundation/RecyclingPool.h"
#include "kite/renderer/S3TC.h"
#include "kite/renderer/TextureFormats.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace kite {

namespace {

// Shared by all textures: the target format for text and for images loaded without an explicit
// one. A change affects later uploads only.
PixelFormat s_defaultAlphaPixelFormat = PixelFormat::AUTO;
// Consulted only for PVR images that do not say themselves whether their colour is premultiplied.
bool s_PVRHaveAlphaPremultiplied = false;

// Errors GL is still holding from earlier calls, so that the next check
// reports only what the upload caused. GL keeps at most one per kind.
void drainGLErrors()
{
    // Bounded, because a driver that keeps returning an error, as after a lost context, would
    // otherwise hold the loop forever.
    for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

int maxTextureSize()
{
    int size = Configuration::getInstance()->getMaxTextureSize();
    // A configured limit wins; the driver is asked only when there is none. If the query writes
    // nothing the limit is 0 and uploads are refused.
    if (size <= 0) {
        GLint queried = 0;
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &queried);
        size = int(queried);
    }
    return size;
}

// S3TC and ATC are absent on purpose of the flow: they reach the driver as RGBA8888 after
// decodeBlockLevel, never in compressed form.
bool compressedFormatAccepted(PixelFormat format)
{
    switch (format) {
    case PixelFormat::PVRTC2:
    case PixelFormat::PVRTC2A:
    case PixelFormat::PVRTC4:
    case PixelFormat::PVRTC4A:
        return Configuration::getInstance()->supportsPVRTC();
    default:
        return false;
    }
}

// The block-compressed formats the engine decodes itself, with their block
// sizes; 0 for others.
int decodableBlockSize(PixelFormat format)
{
    // The 16-byte formats put 8 bytes of alpha beside the 8 bytes of colour.
    switch (format) {
    case PixelFormat::S3TC_DXT1:
    case PixelFormat::ATC_RGB:
        return 8;
    case PixelFormat::S3TC_DXT3:
    case PixelFormat::S3TC_DXT5:
    case PixelFormat::ATC_EXPLICIT_ALPHA:
    case PixelFormat::ATC_INTERPOLATED_ALPHA:
        return 16;
    default:
        return 0;
    }
}

// Must have a case for each format that decodableBlockSize gives a size to; one left out would
// upload the zeros its buffer starts with.
void decodeBlockLevel(PixelFormat format, const uint8_t* in, uint8_t* out, int width, int height)
{
    switch (format) {
    case PixelFormat::S3TC_DXT1:
        decodeS3TC(in, out, width, height, S3TCDecodeFlag::DXT1);
        break;
    case PixelFormat::S3TC_DXT3:
        decodeS3TC(in, out, width, height, S3TCDecodeFlag::DXT3);
        break;
    case PixelFormat::S3TC_DXT5:
        decodeS3TC(in, out, width, height, S3TCDecodeFlag::DXT5);
        break;
    case PixelFormat::ATC_RGB:
        decodeATITC(in, out, width, height, ATITCDecodeFlag::ATC_RGB);
        break;
    case PixelFormat::ATC_EXPLICIT_ALPHA:
        decodeATITC(in, out, width, height, ATITCDecodeFlag::ATC_EXPLICIT_ALPHA);
        break;
    case PixelFormat::ATC_INTERPOLATED_ALPHA:
        decodeATITC(in, out, width, height, ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA);
        break;
    default:
        break;
    }
}

// Null for a format without a name here, so test the result before printing it.
const char* formatName(PixelFormat format)
{
    switch (format) {
    case PixelFormat::RGBA8888:
        return "RGBA8888";
    case PixelFormat::RGB888:
        return "RGB888";
    case PixelFormat::RGB565:
        return "RGB565";
    case PixelFormat::A8:
        return "A8";
    case PixelFormat::I8:
        return "I8";
    case PixelFormat::AI88:
        return "AI88";
    case PixelFormat::RGBA4444:
        return "RGBA4444";
    case PixelFormat::RGB5A1:
        return "RGB5A1";
    case PixelFormat::PVRTC4:
        return "PVRTC4";
    case PixelFormat::PVRTC2:
        return "PVRTC2";
    default:
        return nullptr;
    }
}

} // namespace

namespace {
RecyclingPool& texturePool()
{
    // Never destroyed: textures may be released during static destruction.
    static auto* pool = new RecyclingPool();
    return *pool;
}
} // namespace

Texture2D::Texture2D() = default;

// Paired with the free() in operator delete; the two have to change together. Failure throws, as
// callers of new expect.
void* Texture2D::operator new(size_t size)
{
    void* p = std::malloc(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void Texture2D::operator delete(void* p)
{
    std::free(p);
}

// Textures made here go back through poolDelete, which release() calls at the last reference.
Texture2D* Texture2D::poolNew()
{
    return texturePool().make<Texture2D>();
}

void Texture2D::poolDelete(Texture2D* texture)
{
    texturePool().destroy(texture);
}

// Dropping the last reference destroys this object inside the call, so nothing may touch it
// afterwards.
void Texture2D::release()
{
    --referenceCount;
    if (referenceCount == 0) {
        poolDelete(this);
    }
}

// The program reference was retained by this object. A name of 0 means that no upload ever created
// a GL texture.
Texture2D::~Texture2D()
{
    if (_shaderProgram != nullptr) {
        _shaderProgram->release();
    }
    if (_name != 0) {
        GL::deleteTexture(_name);
    }
}

std::string Texture2D::getDescription() const
{
    char buffer[160];
    // Text longer than the buffer is cut off, not written past it.
    std::snprintf(buffer, sizeof(buffer), "<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>",
                  unsigned(_name), long(_pixelsWide), long(_pixelsHigh), double(_maxS), double(_maxT));
    return buffer;
}

float Texture2D::contentScaleFactor()
{
    return PlatformProfile::current().screenScale;
}

// The stored size is in pixels: 200 pixels at a scale factor of 2 are reported as 100.
Size Texture2D::getContentSize() const
{
    const float scale = contentScaleFactor();
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

GLProgram* Texture2D::getGLProgram() const
{
    if (_defaultProgramPending) {
        // Cleared before the lookup, so a failed lookup is not repeated on each call; the next
        // successful upload arms it again.
        _defaultProgramPending = false;
        _shaderProgram = GLProgramCache::sharedProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
        if (_shaderProgram != nullptr) {
            _shaderProgram->retain();
        }
    }
    return _shaderProgram;
}

void Texture2D::setGLProgram(GLProgram* program)
{
    // An explicit choice, null included, cancels the default program. With null, draw() then does
    // nothing.
    _defaultProgramPending = false;
    // Retained before the old one is released, so that setting the same program again cannot drop
    // its last reference.
    if (program != nullptr) {
        program->retain();
    }
    if (_shaderProgram != nullptr) {
        _shaderProgram->release();
    }
    _shaderProgram = program;
}

// ---------------------------------------------------------------- uploads

bool Texture2D::initWithMipmaps(MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                                int pixelsHigh)
{
    const PixelFormatInfo* info = pixelFormatInfo(pixelFormat);
    // Everything is validated before the first GL call that changes the texture, so a refusal up
    // to the upload leaves an existing texture as it was.
    if (mipmaps == nullptr || mipmapsNum < 1 || pixelsWide <= 0 || pixelsHigh <= 0) {
        return false;
    }
    if (info == nullptr) {
        cpp_log("error", "Texture2D: no texture is made in pixel format %d\n", int(pixelFormat));
        return false;
    }
    if (info->compressed && !compressedFormatAccepted(pixelFormat)) {
        cpp_log("error", "Texture2D: the driver does not take compressed format %d\n", int(pixelFormat));
        return false;
    }
    const int maxSize = maxTextureSize();
    if (pixelsWide > maxSize || pixelsHigh > maxSize) {
        cpp_log("error", "Texture2D: %d x %d is larger than the driver's maximum of %d\n", pixelsWide, pixelsHigh,
                maxSize);
        return false;
    }
    // Every uncompressed level must hold the bytes the driver will read.
    {
        int w = pixelsWide;
        int h = pixelsHigh;
        for (int i = 0; i < mipmapsNum; ++i) {
            // Each level halves both sides but not below 1, so 8 x 2 is followed by 4 x 1 and 2 x
            // 1. The lengths are checked because GL is given only a pointer for uncompressed data
            // and would read past a short buffer.
            if (mipmaps[i].address == nullptr || mipmaps[i].len < 0
                || (!info->compressed && size_t(mipmaps[i].len) < uncompressedLevelSize(pixelFormat, w, h))) {
                cpp_log("error", "Texture2D: level %d holds %d bytes, too few for %d x %d\n", i, mipmaps[i].len, w,
                        h);
                return false;
            }
            w = w > 1 ? w >> 1 : 1;
            h = h > 1 ? h >> 1 : 1;
        }
    }

    // With one level the alignment can follow its row length.
    if (mipmapsNum == 1 && !info->compressed) {
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignmentForRow(pixelsWide, info->bpp));
    } else {
        // Several levels have different row lengths, and 1 fits tightly packed rows of any width.
        // An RGB888 row of 3 pixels has 9 bytes; at an alignment of 4 the driver would step 12.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }

    drainGLErrors();
    // A second upload reuses the name, so code that holds it sees the new content.
    if (_name == 0) {
        gl.GenTextures(1, &_name);
    }
    GL::bindTexture2D(_name);

    // A mipmap filter on a texture with only its base level makes it incomplete, and it would
    // sample as black.
    if (mipmapsNum == 1) {
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    } else {
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                         _antialiasEnabled ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    // OpenGL ES 2 requires clamping for sizes that are not powers of two.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    int width = pixelsWide;
    int height = pixelsHigh;
    for (int i = 0; i < mipmapsNum; ++i) {
        if (info->compressed) {
            gl.CompressedTexImage2D(GL_TEXTURE_2D, i, info->internalFormat, width, height, 0, mipmaps[i].len,
                                    mipmaps[i].address);
        } else {
            gl.TexImage2D(GL_TEXTURE_2D, i, GLint(info->internalFormat), width, height, 0, info->format, info->type,
                          mipmaps[i].address);
        }
        // Checked after each level so that the log can name the refused one. The recorded size and
        // format are not updated on this path.
        const GLenum error = gl.GetError();
        if (error != GL_NO_ERROR) {
            cpp_log("error", "Texture2D: the driver refused level %d (%d x %d, format %d): 0x%04X\n", i, width,
                    height, int(pixelFormat), unsigned(error));
            return false;
        }
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
    }

    _contentSize = Size(float(pixelsWide), float(pixelsHigh));
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _pixelFormat = pixelFormat;
    _maxS = 1;
    _maxT = 1;
    // Raw levels do not say how their colour was stored; a caller that knows sets the flag after
    // this returns.
    _hasPremultipliedAlpha = false;
    _hasMipmaps = mipmapsNum > 1;
    // Most textures are drawn by sprites and batches with their own programs:
    // the default one is compiled only for a texture that draws itself.
    setGLProgram(nullptr);
    // Has to follow setGLProgram, which clears this flag.
    _defaultProgramPending = true;
    return true;
}

bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                             int pixelsHigh, const Size& /*contentSize*/)
{
    // The upper bound exists because the level's length is stored as an int.
    if (data == nullptr || dataLen <= 0 || dataLen > ssize_t(INT32_MAX)) {
        return false;
    }
    MipmapInfo mipmap;
    // The cast only fits the struct's pointer type; the upload reads the bytes and does not write
    // them.
    mipmap.address = static_cast<unsigned char*>(const_cast<void*>(data));
    mipmap.len = int(dataLen);
    // The content size becomes the full pixel size, whatever size was passed.
    return initWithMipmaps(&mipmap, 1, pixelFormat, pixelsWide, pixelsHigh);
}

bool Texture2D::updateWithData(const void* data, int offsetX, int offsetY, int width, int height)
{
    const PixelFormatInfo* info = pixelFormatInfo(_pixelFormat);
    // The new pixels must be in the texture's current format, and compressed storage cannot take
    // them. No length is passed, so the caller answers for width x height pixels being readable.
    if (_name == 0 || data == nullptr || info == nullptr || info->compressed) {
        return false;
    }
    // Written as a subtraction because offsetX + width could overflow. In a texture 64 wide, a
    // patch of 16 may start at 48 at most.
    if (offsetX < 0 || offsetY < 0 || width <= 0 || height <= 0 || offsetX > _pixelsWide - width
        || offsetY > _pixelsHigh - height) {
        return false;
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignmentForRow(width, info->bpp));
    drainGLErrors();
    GL::bindTexture2D(_name);
    // Replaces part of level 0 only; smaller levels keep the old picture until generateMipmap()
    // runs.
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, offsetX, offsetY, width, height, info->format, info->type, data);
    return gl.GetError() == GL_NO_ERROR;
}

bool Texture2D::initWithImage(Image* image)
{
    // NONE stands for the shared default format.
    return initWithImage(image, PixelFormat::NONE);
}

bool Texture2D::uploadImageLevels(Image* image)
{
    // Block data the texture table has no row for: decoded here.
    const PixelFormat renderFormat = image->getRenderFormat();
    const int blockSize = decodableBlockSize(renderFormat);
    const int levels = image->getNumberOfMipmaps();
    // The level count is bounded because the array of results below has MIPMAP_MAX entries.
    if (blockSize == 0 || levels < 1 || levels > Image::MIPMAP_MAX) {
        return false;
    }
    size_t total = 0;
    {
        int w = image->getWidth();
        int h = image->getHeight();
        for (int i = 0; i < levels; ++i) {
            // Partly filled blocks count in full: a 10 x 5 level has 3 x 2 = 6 blocks, 48 bytes in
            // DXT1, and decodes to 200 bytes.
            const size_t blocks = size_t((w + 3) / 4) * size_t((h + 3) / 4);
            if (image->getMipmaps()[i].address == nullptr || size_t(image->getMipmaps()[i].len) < blocks * blockSize) {
                return false;
            }
            total += size_t(w) * size_t(h) * 4;
            w = w > 1 ? w >> 1 : 1;
            h = h > 1 ? h >> 1 : 1;
        }
    }
    // One buffer takes all levels, sized by the pass above. It must not grow afterwards, since the
    // entries in mipmaps point into it, and it has to live until the upload returns.
    std::vector<uint8_t> decoded(total);
    MipmapInfo mipmaps[Image::MIPMAP_MAX];
    int w = image->getWidth();
    int h = image->getHeight();
    size_t offset = 0;
    for (int i = 0; i < levels; ++i) {
        // The level is written at the running offset, which then moves on by the decoded size, not
        // by the compressed one.
        decodeBlockLevel(renderFormat, image->getMipmaps()[i].address, decoded.data() + offset, w, h);
        mipmaps[i].address = decoded.data() + offset;
        mipmaps[i].len = int(size_t(w) * size_t(h) * 4);
        offset += size_t(w) * size_t(h) * 4;
        w = w > 1 ? w >> 1 : 1;
        h = h > 1 ? h >> 1 : 1;
    }
    return initWithMipmaps(mipmaps, levels, PixelFormat::RGBA8888, image->getWidth(), image->getHeight());
}

bool Texture2D::initWithImage(Image* image, PixelFormat format)
{
    if (image == nullptr) {
        return false;
    }
    const int maxSize = maxTextureSize();
    // Tested here as well as in initWithMipmaps, so that an oversized image is refused before any
    // decoding or conversion, and with its path in the log.
    if (image->getWidth() > maxSize || image->getHeight() > maxSize) {
        cpp_log("error", "Texture2D: image %s of %d x %d is larger than the driver's maximum of %d\n",
                logQuote(image->getFilePath()).c_str(), image->getWidth(), image->getHeight(), maxSize);
        return false;
    }
    const PixelFormat renderFormat = image->getRenderFormat();
    const PixelFormatInfo* info = pixelFormatInfo(renderFormat);
    // A format without a table row can still be used if its blocks can be decoded here.
    if (info == nullptr) {
        if (decodableBlockSize(renderFormat) != 0) {
            return uploadImageLevels(image);
        }
        cpp_log("error", "Texture2D: image %s is in pixel format %d, which no texture takes\n",
                logQuote(image->getFilePath()).c_str(), int(renderFormat));
        return false;
    }

    // Mipmap chains and compressed data go up in the format they have; the requested format
    // applies only to a single uncompressed level.
    if (image->getNumberOfMipmaps() > 1) {
        return initWithMipmaps(const_cast<MipmapInfo*>(image->getMipmaps()), image->getNumberOfMipmaps(),
                               renderFormat, image->getWidth(), image->getHeight());
    }
    if (info->compressed) {
        return initWithMipmaps(const_cast<MipmapInfo*>(image->getMipmaps()), 1, renderFormat, image->getWidth(),
                               image->getHeight());
    }

    const PixelFormat target = format == PixelFormat::NONE ? s_defaultAlphaPixelFormat : format;
    const size_t pixels = size_t(image->getWidth()) * size_t(image->getHeight());
    // Conversion reads every pixel, so the data must cover them all: 100 pixels at 16 bits need
    // 200 bytes.
    if (image->getData() == nullptr || size_t(image->getDataLen()) < pixels * size_t(info->bpp) / 8) {
        return false;
    }
    std::vector<uint8_t> converted;
    const PixelFormat uploaded = convertPixels(image->getData(), pixels, renderFormat, target, &converted);
    // An empty vector is taken to mean that no conversion was needed, and the image's own bytes
    // are uploaded without a copy.
    const bool ok = converted.empty()
                        ? initWithData(image->getData(), image->getDataLen(), uploaded, image->getWidth(),
                                       image->getHeight(), Size())
                        : initWithData(converted.data(), ssize_t(converted.size()), uploaded, image->getWidth(),
                                       image->getHeight(), Size());
    if (!ok) {
        return false;
    }
    // The image's own answer counts when it has one; otherwise the shared PVR setting decides.
    if (image->hasPremultipliedAlpha()) {
        _hasPremultipliedAlpha = image->isPremultipliedAlpha();
    } else {
        _hasPremultipliedAlpha = image->getFileType() == Image::Format::PVR && s_PVRHaveAlphaPremultiplied;
    }
    return true;
}

// ---------------------------------------------------------------- text

bool Texture2D::initWithString(const char* text, const std::string& fontName, float fontSize, const Size& dimensions,
                               TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    FontDefinition def;
    def.fontName = fontName;
    def.fontSize = clampedCast<int>(fontSize);
    def.fontDimensions = dimensions;
    def.fontAlignmentH = hAlignment;
    def.fontAlignmentV = vAlignment;
    // White lets a colour multiplied in at draw time become the colour of the text.
    def.fontFillColor = Color3B::WHITE;
    return initWithString(text, def);
}

bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition)
{
    // Empty text is a failure and leaves the texture unchanged.
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    // The two alignments occupy separate halves of one byte so that they can be combined with an
    // OR: top left is 0x11, centred both ways 0x33. An unknown vertical value is refused, while an
    // unknown horizontal one gets 0x2.
    unsigned char vertical;
    switch (textDefinition.fontAlignmentV) {
    case TextVAlignment::TOP:
        vertical = 0x10;
        break;
    case TextVAlignment::CENTER:
        vertical = 0x30;
        break;
    case TextVAlignment::BOTTOM:
        vertical = 0x20;
        break;
    default:
        return false;
    }
    unsigned char horizontal;
    switch (textDefinition.fontAlignmentH) {
    case TextHAlignment::LEFT:
        horizontal = 0x1;
        break;
    case TextHAlignment::CENTER:
        horizontal = 0x3;
        break;
    default:
        horizontal = 0x2;
        break;
    }

    const float scale = contentScaleFactor();
    // A copy is scaled because the caller's definition is constant: size 12 at a scale factor of 2
    // is drawn at 24 pixels. The shadow is turned off in the copy only.
    FontDefinition def = textDefinition;
    def.fontSize = clampedCast<int>(float(def.fontSize) * scale);
    def.fontDimensions = Size(def.fontDimensions.width * scale, def.fontDimensions.height * scale);
    def.strokeSize *= scale;
    def.shadowEnabled = false;

    int width = 0;
    int height = 0;
    bool premultiplied = false;
    // Width and height start at 0 and are filled in by this call, so they are used only after the
    // null check.
    Data bitmap = Device::createTextBitmap(text, def, vertical | horizontal, width, height, premultiplied);
    if (bitmap.isNull()) {
        return false;
    }

    std::vector<uint8_t> converted;
    const PixelFormat uploaded =
        convertPixels(bitmap.getBytes(), size_t(width) * size_t(height), PixelFormat::RGBA8888,
                      s_defaultAlphaPixelFormat, &converted);
    const bool ok = converted.empty()
                        ? initWithData(bitmap.getBytes(), bitmap.getSize(), uploaded, width, height, Size())
                        : initWithData(converted.data(), ssize_t(converted.size()), uploaded, width, height, Size());
    // The bitmap's colour is premultiplied; blending must know it.
    _hasPremultipliedAlpha = ok && premultiplied;
    return ok;
}

// ---------------------------------------------------------------- drawing

void Texture2D::draw(const GLfloat vertices[8])
{
    // May be the moment when the default program is first fetched.
    GLProgram* program = getGLProgram();
    if (_name == 0 || program == nullptr) {
        return;
    }
    // In strip order, the first two vertices get _maxT and the last two 0, so the first row of the
    // data lands on the edge given by the last two.
    const GLfloat coordinates[] = {0.0f, _maxT, _maxS, _maxT, 0.0f, 0.0f, _maxS, 0.0f};
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    // Must precede the uniforms, which GL writes to the program in use.
    program->use();
    program->setUniformsForBuiltins();
    GL::bindTexture2D(_name);
    // Client-side arrays: no buffer may be bound.
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    // GL reads these arrays during the draw call, so both have to stay alive until it returns.
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void Texture2D::drawAtPoint(const Vec2& point)
{
    // The quad is measured in pixels, not divided by the scale factor as getContentSize() is.
    const GLfloat width = GLfloat(_pixelsWide) * _maxS;
    const GLfloat height = GLfloat(_pixelsHigh) * _maxT;
    const GLfloat vertices[] = {point.x, point.y, width + point.x, point.y,
                                point.x, height + point.y, width + point.x, height + point.y};
    draw(vertices);
}

void Texture2D::drawInRect(const Rect& rect)
{
    const GLfloat vertices[] = {rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width, rect.origin.y,
                                rect.origin.x, rect.origin.y + rect.size.height, rect.origin.x + rect.size.width,
                                rect.origin.y + rect.size.height};
    draw(vertices);
}

// ---------------------------------------------------------------- filtering

void Texture2D::generateMipmap()
{
    if (_name == 0) {
        return;
    }
    GL::bindTexture2D(_name);
    gl.GenerateMipmap(GL_TEXTURE_2D);
    // Changes which minifying filter the later filter setters pick; the filter in force now stays.
    _hasMipmaps = true;
}

void Texture2D::setTexParameters(const TexParams& texParams)
{
    if (_name == 0) {
        return;
    }
    GL::bindTexture2D(_name);
    // Sets GL directly and leaves _antialiasEnabled alone, so a later filter setter replaces these
    // filters only when it flips that flag.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(texParams.minFilter));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(texParams.magFilter));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(texParams.wrapS));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(texParams.wrapT));
}

void Texture2D::setAliasTexParameters(bool linear)
{
    if (!_antialiasEnabled) {
        return;
    }
    // Remembered even without a GL texture, since the next upload chooses its filters from it.
    _antialiasEnabled = false;
    if (_name == 0) {
        return;
    }
    GL::bindTexture2D(_name);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    // With mipmaps, the linear argument reaches only the magnifying filter.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void Texture2D::setAntiAliasTexParameters()
{
    if (_antialiasEnabled) {
        return;
    }
    // As in setAliasTexParameters, the choice is kept for an upload still to come.
    _antialiasEnabled = true;
    if (_name == 0) {
        return;
    }
    GL::bindTexture2D(_name);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// ---------------------------------------------------------------- formats

const char* Texture2D::getStringForFormat() const
{
    return formatName(_pixelFormat);
}

unsigned int Texture2D::getBitsPerPixelForFormat() const
{
    return getBitsPerPixelForFormat(_pixelFormat);
}

unsigned int Texture2D::getBitsPerPixelForFormat(PixelFormat format) const
{
    const PixelFormatInfo* info = pixelFormatInfo(format);
    // Zero means that the format has no row in the table.
    return info == nullptr ? 0u : unsigned(info->bpp);
}

void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format)
{
    s_defaultAlphaPixelFormat = format;
}

Texture2D::PixelFormat Texture2D::getDefaultAlphaPixelFormat()
{
    return s_defaultAlphaPixelFormat;
}

void Texture2D::PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    // Read when an image is uploaded, so it has to be set before the PVR images it concerns are
    // loaded.
    s_PVRHaveAlphaPremultiplied = haveAlphaPremultiplied;
}

} // namespace kite
