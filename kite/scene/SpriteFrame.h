#pragma once
// A named rectangle of a texture: the piece of an atlas image a sprite shows,
// with what places a trimmed image back in its untrimmed box (offset and
// original size) and whether it is stored rotated by 90 degrees. Values are
// kept in points and in pixels. Released frames are destroyed in place and
// their memory recycled by poolNew.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Vec2.h"

#include <cstddef>
#include <string>

namespace kite {

class RecyclingPool;

class Texture2D;

class SpriteFrame : public Ref, public Clonable {
public:
    // Rectangle in points.
    static SpriteFrame* create(const std::string& filename, const Rect& rect);
    // Rectangle, offset and original size in pixels.
    static SpriteFrame* create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                               const Size& originalSize);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                          const Size& originalSize);

    // A constructed, uninitialised frame with a reference count of 1, in
    // recycled memory when there is some; null when the heap has none.
    static SpriteFrame* poolNew();
    // Runs the frame's destructor in place and queues its memory.
    static void poolDelete(SpriteFrame* frame);
    // Frames' memory waiting in the pool.
    static size_t poolSize();

    void release() override;
    ~SpriteFrame() override;

    bool initWithTexture(Texture2D* texture, const Rect& rect);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect);
    bool initWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated, const Vec2& offsetInPixels,
                         const Size& originalSizeInPixels);
    bool initWithTextureFilename(const std::string& filename, const Rect& rectInPixels, bool rotated,
                                 const Vec2& offsetInPixels, const Size& originalSizeInPixels);

    const Rect& getRectInPixels() const { return _rectInPixels; }
    void setRectInPixels(const Rect& rectInPixels);
    bool isRotated() const { return _rotated; }
    void setRotated(bool rotated) { _rotated = rotated; }
    const Rect& getRect() const { return _rect; }
    void setRect(const Rect& rect);
    const Vec2& getOffsetInPixels() const { return _offsetInPixels; }
    void setOffsetInPixels(const Vec2& offsetInPixels);
    const Size& getOriginalSizeInPixels() const { return _originalSizeInPixels; }
    void setOriginalSizeInPixels(const Size& sizeInPixels) { _originalSizeInPixels = sizeInPixels; }
    const Size& getOriginalSize() const { return _originalSize; }
    void setOriginalSize(const Size& sizeInPoints) { _originalSize = sizeInPoints; }
    const Vec2& getOffset() const { return _offset; }
    void setOffset(const Vec2& offset);

    // The stored texture; for a frame made from a file name, the texture
    // cache's texture of that file (asked again on every call).
    Texture2D* getTexture();
    Texture2D* getStoredTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    const std::string& getTextureFilename() const { return _textureFilename; }

    SpriteFrame* clone() const override;

    static void* operator new(size_t size);
    static void operator delete(void* p);

protected:
    friend class RecyclingPool;  // makes and destroys them in place
    SpriteFrame();

    Vec2 _offset;
    Size _originalSize;
    Rect _rectInPixels;
    bool _rotated;
    Rect _rect;
    Vec2 _offsetInPixels;
    Size _originalSizeInPixels;
    Texture2D* _texture;  // retained
    std::string _textureFilename;
};

} // namespace kite
