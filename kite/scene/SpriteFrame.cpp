/*
 * Describes a rectangular piece of a texture, with its offset, original size and rotation, for
 * sprites to show. Rectangle, offset and size are each stored twice, in points and in pixels,
 * where pixels are points times the running loop's pixel scale; the initialisers and setters write
 * both forms together. The short initialisers convert points to pixels and hand over to the long
 * ones. The texture is either held and retained or named by a file, which is looked up only when
 * getTexture is called.
 */
#include "kite/scene/SpriteFrame.h"

#include "kite/foundation/RecyclingPool.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"

#include <new>

namespace kite {

namespace {
RecyclingPool& framePool()
{
    // Never destroyed: frames may be released during static destruction.
    static auto* pool = new RecyclingPool();
    return *pool;
}

Rect rectTimes(const Rect& r, float f)
{
    return Rect(r.origin.x * f, r.origin.y * f, r.size.width * f, r.size.height * f);
}
} // namespace

void* SpriteFrame::operator new(size_t size)
{
    void* p = std::malloc(size);
    // An operator new that is not noexcept must throw rather than return null, since the
    // constructor would otherwise run on a null address.
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void SpriteFrame::operator delete(void* p)
{
    // Has to stay the counterpart of the malloc in operator new.
    std::free(p);
}

SpriteFrame* SpriteFrame::poolNew()
{
    return framePool().make<SpriteFrame>();
}

void SpriteFrame::poolDelete(SpriteFrame* frame)
{
    framePool().destroy(frame);
}

size_t SpriteFrame::poolSize()
{
    return framePool().size();
}

SpriteFrame::SpriteFrame() : _rotated(false), _texture(nullptr) {}

SpriteFrame::~SpriteFrame()
{
    KT_SAFE_RELEASE(_texture);
}

// The frame that drops to zero is handed to the pool instead of being deleted in place, so no
// member may be touched after poolDelete.
void SpriteFrame::release()
{
    --referenceCount;
    if (referenceCount == 0) {
        poolDelete(this);
    }
}

namespace {
using InitWithFilenameInPixels = bool (SpriteFrame::*)(const std::string&, const Rect&, bool, const Vec2&, const Size&);
} // namespace

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect)
{
    using InitWithFilename = bool (SpriteFrame::*)(const std::string&, const Rect&);
    // initWithTextureFilename is overloaded, and the cast picks the version to pass on; the other
    // factories and clone do the same.
    return autoreleasedIfInitialised(
        new SpriteFrame(), static_cast<InitWithFilename>(&SpriteFrame::initWithTextureFilename), filename, rect);
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize)
{
    return autoreleasedIfInitialised(new SpriteFrame(),
                                     static_cast<InitWithFilenameInPixels>(&SpriteFrame::initWithTextureFilename),
                                     filename, rect, rotated, offset, originalSize);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect)
{
    using InitWithTexture = bool (SpriteFrame::*)(Texture2D*, const Rect&);
    return autoreleasedIfInitialised(new SpriteFrame(), static_cast<InitWithTexture>(&SpriteFrame::initWithTexture),
                                     texture, rect);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize)
{
    using InitWithTextureInPixels = bool (SpriteFrame::*)(Texture2D*, const Rect&, bool, const Vec2&, const Size&);
    return autoreleasedIfInitialised(new SpriteFrame(),
                                     static_cast<InitWithTextureInPixels>(&SpriteFrame::initWithTexture), texture,
                                     rect, rotated, offset, originalSize);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect)
{
    // With a pixel scale of 2, a rectangle at (10, 20) of 30 x 40 points becomes (20, 40) of 60 x
    // 80 pixels. The zero offset and the original size equal to the rectangle's describe an image
    // that was not trimmed.
    const Rect inPixels = rectTimes(rect, RunningLoop::current().pixelScale());
    return initWithTexture(texture, inPixels, false, Vec2::ZERO, inPixels.size);
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect)
{
    const Rect inPixels = rectTimes(rect, RunningLoop::current().pixelScale());
    return initWithTextureFilename(filename, inPixels, false, Vec2::ZERO, inPixels.size);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                  const Vec2& offsetInPixels, const Size& originalSizeInPixels)
{
    // Retaining first keeps the texture alive when it is the one already held.
    KT_SAFE_RETAIN(texture);
    KT_SAFE_RELEASE(_texture);
    _texture = texture;
    // The scale is a divisor and must not be zero. The point values are worked out once, here, so
    // a later change of scale does not reach them: an offset of 6 pixels at scale 2 is kept as 3
    // points.
    const float f = RunningLoop::current().pixelScale();
    _rectInPixels = rectInPixels;
    _rect = rectTimes(rectInPixels, 1.0f / f);
    _offsetInPixels = offsetInPixels;
    _offset = Vec2(offsetInPixels.x / f, offsetInPixels.y / f);
    _originalSizeInPixels = originalSizeInPixels;
    _originalSize = Size(originalSizeInPixels.width / f, originalSizeInPixels.height / f);
    _rotated = rotated;
    return true;
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rectInPixels, bool rotated,
                                          const Vec2& offsetInPixels, const Size& originalSizeInPixels)
{
    // Drops any held texture, because getTexture would prefer it to the file name. No file is read
    // here, so a name that cannot be loaded still gives true and shows up only in getTexture.
    initWithTexture(nullptr, rectInPixels, rotated, offsetInPixels, originalSizeInPixels);
    _textureFilename = filename;
    return true;
}

// Keeps the pixel form in step, but leaves the original size alone. The other three setters
// likewise convert from the form they are given.
void SpriteFrame::setRect(const Rect& rect)
{
    _rect = rect;
    _rectInPixels = rectTimes(rect, RunningLoop::current().pixelScale());
}

void SpriteFrame::setRectInPixels(const Rect& rectInPixels)
{
    _rectInPixels = rectInPixels;
    _rect = rectTimes(rectInPixels, 1.0f / RunningLoop::current().pixelScale());
}

void SpriteFrame::setOffset(const Vec2& offset)
{
    _offset = offset;
    const float f = RunningLoop::current().pixelScale();
    _offsetInPixels = Vec2(offset.x * f, offset.y * f);
}

void SpriteFrame::setOffsetInPixels(const Vec2& offsetInPixels)
{
    _offsetInPixels = offsetInPixels;
    const float f = RunningLoop::current().pixelScale();
    _offset = Vec2(offsetInPixels.x / f, offsetInPixels.y / f);
}

// A held texture wins over the file name. One found through the cache is not stored in the frame,
// so each call asks the cache again and the frame holds no reference to it. Null means no cache,
// no name, or a failed load.
Texture2D* SpriteFrame::getTexture()
{
    if (_texture != nullptr) {
        return _texture;
    }
    if (!_textureFilename.empty()) {
        TextureCache* cache = TextureCache::getInstance();
        return cache != nullptr ? cache->addImage(_textureFilename) : nullptr;
    }
    return nullptr;
}

void SpriteFrame::setTexture(Texture2D* texture)
{
    if (texture == _texture) {
        return;
    }
    // The new texture is retained before the old one is released. The file name stays, so setting
    // null makes getTexture fall back to it.
    KT_SAFE_RETAIN(texture);
    KT_SAFE_RELEASE(_texture);
    _texture = texture;
}

SpriteFrame* SpriteFrame::clone() const
{
    // Starts from the file name and the pixel values, so the copy's point values are computed anew
    // at the current scale.
    SpriteFrame* copy = autoreleasedIfInitialised(
        new SpriteFrame(), static_cast<InitWithFilenameInPixels>(&SpriteFrame::initWithTextureFilename),
        _textureFilename, _rectInPixels, _rotated, _offsetInPixels, _originalSizeInPixels);
    if (copy != nullptr) {
        // Initialising by file name leaves the copy without a texture, so the held one is passed
        // on here; both frames then share it, each with its own reference.
        copy->setTexture(_texture);
    }
    return copy;
}

} // namespace kite
