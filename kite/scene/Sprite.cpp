/*
 * Draws one textured quad, either by itself or as an entry in a batch node's atlas. The creators
 * take a sprite from a pool and run an initialiser; these lead to initWithTexture, and
 * setTextureRect turns the rect into size, offset and texture coordinates in _quad. An unbatched
 * sprite keeps _quad in its own space, and draw sends it together with the transform. A batched
 * one is marked dirty instead, and updateTransform writes its corners in batch space to the atlas.
 * _batchNode decides which of the two ways applies.
 */
#include "kite/scene/Sprite.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RecyclingPool.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Animation.h"
#include "kite/scene/AnimationCache.h"
#include "kite/scene/ChildSnapshot.h"
#include "kite/scene/RenderTexture.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace kite {

const char* const Sprite::WHITE_TEXTURE_KEY = "image/kt_2x2_white_image";

namespace {
RecyclingPool& spritePool()
{
    // Never destroyed: sprites may be released during static destruction.
    static auto* pool = new RecyclingPool();
    return *pool;
}

// Runs `init` on a sprite from the pool; the sprite autoreleased, or null
// (its memory back in the pool) when the initialiser fails.
template <typename Init>
Sprite* made(Init init)
{
    Sprite* sprite = Sprite::poolNew();
    if (sprite == nullptr) {
        return nullptr;
    }
    if (!init(sprite)) {
        sprite->release();
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

Rect wholeTexture(Texture2D* texture)
{
    const Size s = texture->getContentSize();
    return Rect(0, 0, s.width, s.height);
}

Rect rectTimes(const Rect& r, float f)
{
    return Rect(r.origin.x * f, r.origin.y * f, r.size.width * f, r.size.height * f);
}
} // namespace

// ---- memory ---------------------------------------------------------------------

void* Sprite::operator new(size_t size)
{
    void* p = std::malloc(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void Sprite::operator delete(void* p)
{
    std::free(p);
}

Sprite* Sprite::poolNew()
{
    return spritePool().make<Sprite>();
}

void Sprite::poolDelete(Sprite* sprite)
{
    spritePool().destroy(sprite);
}

size_t Sprite::poolSize()
{
    return spritePool().size();
}

// At zero the sprite goes back to the pool instead of being deleted, so nothing may touch it after
// the last release. A call at count 0 is refused, as going below zero would corrupt the count. A
// held back release returns before the count is lowered here.
void Sprite::release()
{
    if (referenceCount == 0) {
        cpp_log("error", "Sprite::release: reference count should greater than 0!\n");
        return;
    }
    if (holdBackLastRelease()) {
        return;
    }
    --referenceCount;
    if (referenceCount == 0) {
        poolDelete(this);
    }
}

Sprite::Sprite()
    : _textureAtlas(nullptr),
      _atlasIndex(-1),
      _batchNode(nullptr),
      _dirty(false),
      _recursiveDirty(false),
      _shouldBeHidden(false),
      _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED),
      _texture(nullptr),
      _rectRotated(false),
      _opacityModifyRGB(true),
      _flippedX(false),
      _flippedY(false),
      _insideBounds(true)
{
    std::fill(std::begin(_transformToBatch.m), std::end(_transformToBatch.m), 0.0f);
}

Sprite::~Sprite()
{
    // _batchNode and _textureAtlas are not released because setBatchNode stores them without a
    // retain; setBatchNode(nullptr) has to be called before they go away.
    KT_SAFE_RELEASE(_texture);
    KT_SAFE_RELEASE(_doubleRenderSprite);
    KT_SAFE_RELEASE(_doubleRenderTexture);
}

// ---- creation ---------------------------------------------------------------------

Sprite* Sprite::create()
{
    return made([](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& filename)
{
    return made([&](Sprite* s) { return s->initWithFile(filename); });
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect)
{
    return made([&](Sprite* s) { return s->initWithFile(filename, rect); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    return made([&](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    return made([&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (spriteFrame == nullptr) {
        return nullptr;
    }
    return made([&](Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (frame == nullptr) {
        cpp_log("error", "Sprite::createWithSpriteFrameName: Invalid spriteFrameName [%s]%s\n",
                logQuote(spriteFrameName).c_str(),
                scriptLocationSuffix().c_str());
        return nullptr;
    }
    return createWithSpriteFrame(frame);
}

bool Sprite::init()
{
    // The null texture makes setTexture fall back to the white one, and the zero rect leaves a
    // quad with no area, so the sprite is usable but shows nothing.
    return initWithTexture(nullptr, Rect::ZERO, false);
}

bool Sprite::initWithTexture(Texture2D* texture)
{
    if (texture == nullptr) {
        cpp_log("error", "Sprite::initWithTexture: Invalid texture\n");
        return false;
    }
    return initWithTexture(texture, wholeTexture(texture), false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect)
{
    return initWithTexture(texture, rect, false);
}

// Resets the sprite in a fixed order. _batchNode is cleared first because setTexture,
// setTextureRect and setTextureCoords take another path for batched sprites. The texture comes
// before the rect, as texture coordinates are fractions of the texture's pixel size. The size of
// the rect also becomes the content size, which setSpriteFrame later replaces for trimmed frames.
bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    bool result = false;
    if (Node::init()) {
        _batchNode = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        _opacityModifyRGB = true;
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        _flippedX = _flippedY = false;
        setAnchorPoint(Vec2(0.5f, 0.5f));
        _offsetPosition = Vec2::ZERO;
        _quad = V3F_C4B_T2F_Quad();
        const Color4B white(255, 255, 255, 255);
        _quad.bl.colors = white;
        _quad.br.colors = white;
        _quad.tl.colors = white;
        _quad.tr.colors = white;
        setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
        setTexture(texture);
        setTextureRect(rect, rotated, rect.size);
        setBatchNode(nullptr);
        result = true;
    }
    // Comes after setBatchNode(nullptr), which clears both flags. Starting dirty lets the first
    // updateTransform in a batch node write the quad, since that method does no work for a clean
    // sprite.
    _recursiveDirty = true;
    setDirty(true);
    return result;
}

bool Sprite::initWithFile(const std::string& filename)
{
    // An empty name gives a blank sprite and success here, whereas the overload with a rect treats
    // it as a failure.
    if (filename.empty()) {
        cpp_log("error", "Sprite::initWithFile: filename must not be null\n");
        return init();
    }
    TextureCache* cache = TextureCache::getInstance();
    Texture2D* texture = cache != nullptr ? cache->addImage(filename) : nullptr;
    if (texture == nullptr) {
        cpp_log("error", "Sprite::initWithTexture: texture[%s] not found!\n", logQuote(filename).c_str());
        return false;
    }
    return initWithTexture(texture, wholeTexture(texture), false);
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect)
{
    if (filename.empty()) {
        cpp_log("error", "Sprite::initWithFile: filename must not be null\n");
        return false;
    }
    TextureCache* cache = TextureCache::getInstance();
    Texture2D* texture = cache != nullptr ? cache->addImage(filename) : nullptr;
    if (texture == nullptr) {
        cpp_log("error", "Sprite::initWithTexture: texture[%s] not found!\n", logQuote(filename).c_str());
        return false;
    }
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (spriteFrame == nullptr) {
        cpp_log("error", "Sprite::initWithSpriteFrame: spriteFrame can't be null!\n");
        return false;
    }
    // This pass sets the texture and the defaults with the rect taken as upright. setSpriteFrame
    // has to come second, because initWithTexture would reset the rotation and the original size
    // that it puts in.
    const bool result = initWithTexture(spriteFrame->getTexture(), spriteFrame->getRect(), false);
    setSpriteFrame(spriteFrame);
    return result;
}

bool Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    if (spriteFrameName.empty()) {
        cpp_log("error", "Sprite::initWithSpriteFrameName: spriteFrameName can't be null\n");
        return false;
    }
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (frame == nullptr) {
        cpp_log("error", "Sprite::initWithSpriteFrameName: spriteFrame[%s] not found!%s\n",
                logQuote(spriteFrameName).c_str(),
                scriptLocationSuffix().c_str());
        return false;
    }
    return initWithSpriteFrame(frame);
}

std::string Sprite::getDescription() const
{
    int textureID = 0;
    if (_batchNode != nullptr) {
        Texture2D* t = _batchNode->getTexture();
        textureID = t != nullptr ? static_cast<int>(t->getName()) : 0;
    } else if (_texture != nullptr) {
        textureID = static_cast<int>(_texture->getName());
    }
    return StringUtils::format("<Sprite | Tag = %d, TextureID = %d>", _tag, textureID);
}

// ---- texture ----------------------------------------------------------------------

void Sprite::setTexture(const std::string& filename)
{
    TextureCache* cache = TextureCache::getInstance();
    Texture2D* texture = cache != nullptr && !filename.empty() ? cache->addImage(filename) : nullptr;
    if (texture == nullptr) {
        // No texture to measure: the sprite keeps (or gets) the white texture
        // and shows an empty rectangle, so it draws nothing.
        cpp_log("error", "Sprite::setTexture: texture[%s] not found!\n", logQuote(filename).c_str());
        if (_batchNode == nullptr) {
            setTexture(static_cast<Texture2D*>(nullptr));
        }
        setTextureRect(Rect::ZERO);
        return;
    }
    setTexture(texture);
    setTextureRect(wholeTexture(texture));
}

void Sprite::setTexture(Texture2D* texture)
{
    // A batch draws all its quads with one texture, so a batched sprite keeps what it has and the
    // call only logs a mismatch. The comparison is by GL name, so two texture objects with the
    // same name pass.
    if (_batchNode != nullptr) {
        Texture2D* batchTexture = _batchNode->getTexture();
        if (texture == nullptr || batchTexture == nullptr || texture->getName() != batchTexture->getName()) {
            cpp_log("error", "Sprite::setTexture: Batched sprites should use the same texture as the batchnode\n");
        }
        return;
    }
    // The white fallback is kept in the cache under WHITE_TEXTURE_KEY and shared by later sprites.
    // It has 2 x 2 pixels of 4 bytes, hence 16 bytes, all 0xFF for opaque white. If it cannot be
    // made, the method returns with _texture unchanged.
    if (texture == nullptr) {
        TextureCache* cache = TextureCache::getInstance();
        texture = cache != nullptr ? cache->getTextureForKey(WHITE_TEXTURE_KEY) : nullptr;
        if (texture == nullptr) {
            Image* image = Image::poolNew();
            if (image == nullptr) {
                return;
            }
            unsigned char white[16];
            std::memset(white, 0xFF, sizeof(white));
            if (!image->initWithRawData(white, sizeof(white), 2, 2, 8, false)) {
                image->release();
                return;
            }
            texture = cache != nullptr ? cache->addImage(image, WHITE_TEXTURE_KEY) : nullptr;
            image->release();
            if (texture == nullptr) {
                return;
            }
        }
    }
    // Setting the same texture again leaves the blend function alone, whereas a change of texture
    // overwrites it in updateBlendFunc.
    if (texture == _texture) {
        return;
    }
    texture->retain();
    KT_SAFE_RELEASE(_texture);
    _texture = texture;
    updateBlendFunc();
}

void Sprite::updateBlendFunc()
{
    if (_batchNode != nullptr) {
        cpp_log("error",
                "Sprite::updateBlendFunc: doesn't work when the sprite is rendered using a SpriteBatchNode!\n");
        return;
    }
    // Premultiplied pixels already carry their alpha in the colour channels, so the sprite's
    // colour must be scaled by its opacity too, which _opacityModifyRGB switches on in
    // updateColor. For straight alpha the blend function does that multiplication, and doing it
    // twice would darken a fading sprite.
    if (_texture != nullptr && _texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    } else {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

void Sprite::setTextureRect(const Rect& rect)
{
    setTextureRect(rect, false, rect.size);
}

// rect is the part cut from the texture and untrimmedSize the full size of the frame, which
// becomes the content size, so anchor and layout do not depend on trimming. A full size of 100 x
// 80, a rect of 60 x 40 and an offset of (5, -4) give _offsetPosition (5 + 20, -4 + 20) = (25,
// 16), and the quad covers 25 to 85 across and 16 to 56 up.
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    _rectRotated = rotated;
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);

    Vec2 relative = _unflippedOffsetPositionFromCenter;
    // A flip mirrors the trimmed part about the centre of the full frame. The stored offset stays
    // unflipped, so flipping back restores the old place.
    if (_flippedX) {
        relative.x = -relative.x;
    }
    if (_flippedY) {
        relative.y = -relative.y;
    }
    _offsetPosition.x = relative.x + (_contentSize.width - _rect.size.width) * 0.5f;
    _offsetPosition.y = relative.y + (_contentSize.height - _rect.size.height) * 0.5f;

    // The corners of a batched quad need the transform to the batch node, which updateTransform
    // applies later; until then only the texture coordinates in _quad are new.
    if (_batchNode != nullptr) {
        setDirty(true);
    } else {
        setQuadPositionsFromRect();
    }
}

void Sprite::setQuadPositionsFromRect()
{
    const float x1 = _offsetPosition.x;
    const float y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width;
    const float y2 = y1 + _rect.size.height;
    _quad.bl.vertices = Vec3(x1, y1, 0);
    _quad.br.vertices = Vec3(x2, y1, 0);
    _quad.tl.vertices = Vec3(x1, y2, 0);
    _quad.tr.vertices = Vec3(x2, y2, 0);
}

// Four equal corners give a quad with no area. A hidden batched sprite keeps its atlas slot, so
// this is what makes it disappear.
void Sprite::clearQuadPositions()
{
    _quad.bl.vertices = Vec3(0, 0, 0);
    _quad.br.vertices = Vec3(0, 0, 0);
    _quad.tl.vertices = Vec3(0, 0, 0);
    _quad.tr.vertices = Vec3(0, 0, 0);
}

// Converts points to pixels and then to fractions of the texture. At a pixel scale of 2, the rect
// (10, 20, 30, 40) becomes (20, 40, 60, 80); in a 256 x 128 texture that is left 0.078, right
// 0.3125, top 0.3125 and bottom 0.9375. A batched sprite measures against the atlas texture, so
// _textureAtlas must be set whenever _batchNode is.
void Sprite::setTextureCoords(const Rect& rect)
{
    const Rect r = rectTimes(rect, RunningLoop::current().pixelScale());
    Texture2D* texture = _batchNode != nullptr ? _textureAtlas->getTexture() : _texture;
    if (texture == nullptr) {
        return;
    }
    const float w = static_cast<float>(texture->getPixelsWide());
    const float h = static_cast<float>(texture->getPixelsHigh());
    if (w <= 0.0f || h <= 0.0f) {
        return;
    }

    // A turned frame lies on its side: its upright width runs down the texture and its height
    // across. The rect (20, 40, 60, 80) in pixels gives right (20 + 80) / 256 = 0.39 and bottom
    // (40 + 60) / 128 = 0.78. The corners move round by one place, and the flips change axes, so
    // _flippedX swaps top and bottom.
    if (_rectRotated) {
        float left = r.origin.x / w;
        float right = (r.origin.x + r.size.height) / w;
        float top = r.origin.y / h;
        float bottom = (r.origin.y + r.size.width) / h;
        if (_flippedX) {
            std::swap(top, bottom);
        }
        if (_flippedY) {
            std::swap(left, right);
        }
        _quad.bl.texCoords = Tex2F(left, top);
        _quad.br.texCoords = Tex2F(left, bottom);
        _quad.tl.texCoords = Tex2F(right, top);
        _quad.tr.texCoords = Tex2F(right, bottom);
    } else {
        float left = r.origin.x / w;
        float right = (r.origin.x + r.size.width) / w;
        float top = r.origin.y / h;
        float bottom = (r.origin.y + r.size.height) / h;
        if (_flippedX) {
            std::swap(left, right);
        }
        if (_flippedY) {
            std::swap(top, bottom);
        }
        _quad.bl.texCoords = Tex2F(left, bottom);
        _quad.br.texCoords = Tex2F(right, bottom);
        _quad.tl.texCoords = Tex2F(left, top);
        _quad.tr.texCoords = Tex2F(right, top);
    }
}

void Sprite::setFlippedX(bool flippedX)
{
    if (_flippedX != flippedX) {
        _flippedX = flippedX;
        // A flip changes the trim offset as well as the texture coordinates, so the whole rect is
        // set again. Passing _contentSize as the full size keeps the trimming.
        setTextureRect(_rect, _rectRotated, _contentSize);
    }
}

void Sprite::setFlippedY(bool flippedY)
{
    if (_flippedY != flippedY) {
        _flippedY = flippedY;
        setTextureRect(_rect, _rectRotated, _contentSize);
    }
}

// ---- frames ------------------------------------------------------------------------

void Sprite::setSpriteFrame(const std::string& spriteFrameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (frame == nullptr) {
        cpp_log("error", "Invalid spriteFrameName: %s%s",
                logQuote(spriteFrameName).c_str(), scriptLocationSuffix().c_str());
        return;
    }
    setSpriteFrame(frame);
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex)
{
    if (animationName.empty()) {
        cpp_log("error", "Sprite::setDisplayFrameWithAnimationName: the animation name is empty\n");
        return;
    }
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    if (animation == nullptr) {
        cpp_log("error", "Sprite::setDisplayFrameWithAnimationName: Frame[%s] not found!\n",
                logQuote(animationName).c_str());
        return;
    }
    const Vector<AnimationFrame*>& frames = animation->getFrames();
    AnimationFrame* frame = frameIndex >= 0 && frameIndex < frames.size() ? frames.at(frameIndex) : nullptr;
    if (frame == nullptr) {
        cpp_log("error", "Sprite::setDisplayFrameWithAnimationName: Invalid frame[%s : %d]!\n",
                logQuote(animationName).c_str(),
                static_cast<int>(frameIndex));
        return;
    }
    setSpriteFrame(frame->getSpriteFrame());
}

void Sprite::setSpriteFrame(SpriteFrame* spriteFrame)
{
    if (spriteFrame == nullptr) {
        return;
    }
    // Must be stored before setTextureRect, which works out the quad's offset from it. The texture
    // also comes before the rect, since the coordinates depend on its size.
    _unflippedOffsetPositionFromCenter = spriteFrame->getOffset();
    Texture2D* texture = spriteFrame->getTexture();
    if (texture != _texture) {
        setTexture(texture);
    }
    _rectRotated = spriteFrame->isRotated();
    setTextureRect(spriteFrame->getRect(), _rectRotated, spriteFrame->getOriginalSize());
}

// Builds a frame from the current state, so the result need not be the object once given to
// setSpriteFrame. Values held in points are multiplied by the pixel scale: at scale 2 a 30 x 40
// rect is passed on as 60 x 80.
SpriteFrame* Sprite::getSpriteFrame() const
{
    const float f = RunningLoop::current().pixelScale();
    return SpriteFrame::createWithTexture(
        _texture, rectTimes(_rect, f), _rectRotated,
        Vec2(_unflippedOffsetPositionFromCenter.x * f, _unflippedOffsetPositionFromCenter.y * f),
        Size(_contentSize.width * f, _contentSize.height * f));
}

// Compares contents and not pointers: rect, GL texture name and offset must match. Rotation and
// original size are not looked at.
bool Sprite::isFrameDisplayed(SpriteFrame* frame) const
{
    if (frame == nullptr) {
        return false;
    }
    Texture2D* texture = frame->getTexture();
    return frame->getRect().equals(_rect) && texture != nullptr && _texture != nullptr &&
           texture->getName() == _texture->getName() && frame->getOffset().equals(_unflippedOffsetPositionFromCenter);
}

// ---- batching ----------------------------------------------------------------------

void Sprite::setBatchNode(SpriteBatchNode* batchNode)
{
    _batchNode = batchNode;
    if (batchNode != nullptr) {
        _transformToBatch = Mat4::IDENTITY;
        _textureAtlas = batchNode->getTextureAtlas();
    } else {
        _textureAtlas = nullptr;
        _atlasIndex = -1;
        _recursiveDirty = false;
        setDirty(false);
        // While batched, updateTransform wrote corners in batch space into _quad. draw sends the
        // transform separately, so the corners must return to the sprite's own space or the
        // transform would count twice.
        setQuadPositionsFromRect();
    }
}

void Sprite::setDirtyRecursively(bool value)
{
    _recursiveDirty = value;
    setDirty(value);
    for (Node* child : _children) {
        if (auto* sprite = dynamic_cast<Sprite*>(child)) {
            sprite->setDirtyRecursively(true);
        }
    }
}

// Marks the parents up to the batch node, because sortAllChildren returns at once at a level whose
// flag is clear and would not reach the changed one. A flag that is already set means the
// ancestors were marked earlier, so the climb stops.
void Sprite::setReorderChildDirtyRecursively()
{
    if (_reorderChildDirty) {
        return;
    }
    _reorderChildDirty = true;
    Node* node = _parent;
    while (node != nullptr && node != static_cast<Node*>(_batchNode)) {
        auto* sprite = dynamic_cast<Sprite*>(node);
        if (sprite == nullptr) {
            break;
        }
        sprite->setReorderChildDirtyRecursively();
        node = node->getParent();
    }
}

// The transform setters end here. A child's batch matrix is built from its parent's, so moving a
// parent makes the quads of its descendants stale too. If _recursiveDirty is already set the
// subtree was marked before, and several setters in a row do not walk it again.
void Sprite::markTransformDirty()
{
    if (_recursiveDirty) {
        return;
    }
    _recursiveDirty = true;
    setDirty(true);
    if (!_children.empty()) {
        setDirtyRecursively(true);
    }
}

// Recomputes the quad of a dirty batched sprite and uploads it. Parents must be updated before
// their children, because a child multiplies by its parent's _transformToBatch and checks its
// parent's _shouldBeHidden; Node::updateTransform is therefore called last.
void Sprite::updateTransform()
{
    if (_batchNode == nullptr) {
        cpp_log("error", "Sprite::updateTransform: updateTransform is only valid when Sprite is being rendered "
                         "using an SpriteBatchNode\n");
        return;
    }
    if (isDirty()) {
        Node* parent = _parent;
        const bool parentIsBatch = parent == nullptr || parent == static_cast<Node*>(_batchNode);
        auto* parentSprite = parentIsBatch ? nullptr : dynamic_cast<Sprite*>(parent);
        // A hidden parent hides the child even when the child's own _visible is true;
        // _shouldBeHidden hands this down one level at a time.
        if (!_visible || (parentSprite != nullptr && parentSprite->_shouldBeHidden)) {
            clearQuadPositions();
            _shouldBeHidden = true;
        } else {
            _shouldBeHidden = false;
            if (parentIsBatch) {
                _transformToBatch = getNodeToParentTransform();
            } else {
                if (parentSprite == nullptr) {
                    cpp_log("error", "Sprite::updateTransform: Logic error in Sprite. Parent must be a Sprite\n");
                    return;
                }
                _transformToBatch = parentSprite->_transformToBatch * getNodeToParentTransform();
            }
            const float x1 = _offsetPosition.x;
            const float y1 = _offsetPosition.y;
            const float x2 = x1 + _rect.size.width;
            const float y2 = y1 + _rect.size.height;
            // The matrix is stored by columns, so m[12] and m[13] hold the translation. With scale
            // 2 and translation (100, 50), a quad from (0, 0) to (30, 40) gets bl (100, 50) and tr
            // (2 * 30 + 100, 2 * 40 + 50) = (160, 130). The depth comes from this sprite's
            // _positionZ and not from the matrix.
            const float a = _transformToBatch.m[0];
            const float b = _transformToBatch.m[1];
            const float c = _transformToBatch.m[4];
            const float d = _transformToBatch.m[5];
            const float tx = _transformToBatch.m[12];
            const float ty = _transformToBatch.m[13];
            const float z = _positionZ;
            _quad.bl.vertices = Vec3(a * x1 + c * y1 + tx, b * x1 + d * y1 + ty, z);
            _quad.br.vertices = Vec3(a * x2 + c * y1 + tx, b * x2 + d * y1 + ty, z);
            _quad.tl.vertices = Vec3(a * x1 + c * y2 + tx, b * x1 + d * y2 + ty, z);
            _quad.tr.vertices = Vec3(a * x2 + c * y2 + tx, b * x2 + d * y2 + ty, z);
        }
        // An _atlasIndex of -1 means that the sprite has no slot; _quad is then brought up to date
        // without an upload.
        if (_textureAtlas != nullptr && _atlasIndex >= 0) {
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        }
        _recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

// ---- drawing -----------------------------------------------------------------------

void Sprite::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    if (renderer == nullptr || _texture == nullptr) {
        return;
    }
    if (transformUpdated) {
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    }
    if (!_insideBounds) {
        return;
    }
    // _quad and _quadCommand are members because the renderer is given their addresses and uses
    // them after this call has returned, so the sprite has to stay alive until then.
    _quadCommand.init(_globalZOrder, _texture->getName(), getGLProgramState(), _blendFunc, &_quad, 1, transform);
    renderer->addCommand(&_quadCommand);
}

void Sprite::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (!_visible) {
        return;
    }
    if (_doubleRenderSprite != nullptr) {
        visitDoubleRendered(renderer, parentTransform, parentTransformUpdated);
        return;
    }
    if (!_children.empty()) {
        sortAllChildren();
    }
    Node::visit(renderer, parentTransform, parentTransformUpdated);
    _orderOfArrival = 0;
}

// ---- children ----------------------------------------------------------------------

void Sprite::addChild(Node* child, int localZOrder, int tag)
{
    if (child == nullptr) {
        cpp_log("error", "Sprite::addChild: Argument must be non-nullptr\n");
        return;
    }
    if (child->getParent() != nullptr) {
        cpp_log("error", "Sprite::addChild: child already added. It can't be added again\n");
        return;
    }
    // These checks come before any change, because appendChild hands the child to the batch node
    // before Node::addChild links it to this sprite. A child refused after that point would be in
    // the batch without having a parent.
    if (_batchNode != nullptr) {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (sprite == nullptr) {
            cpp_log("error",
                    "Sprite::addChild: KTSprite only supports Sprites as children when using SpriteBatchNode\n");
            return;
        }
        Texture2D* atlasTexture = _textureAtlas != nullptr ? _textureAtlas->getTexture() : nullptr;
        if (sprite->getTexture() == nullptr || atlasTexture == nullptr ||
            sprite->getTexture()->getName() != atlasTexture->getName()) {
            cpp_log("error", "Sprite::addChild: child texture name invaild!\n");
            return;
        }
        if (isAncestorOrSelf(child)) {
            cpp_log("error", "Node::addChild: a node can't become a child of itself or of its descendant\n");
            return;
        }
        _batchNode->appendChild(sprite);
        if (!_reorderChildDirty) {
            setReorderChildDirtyRecursively();
        }
    }
    Node::addChild(child, localZOrder, tag);
}

void Sprite::reorderChild(Node* child, int localZOrder)
{
    if (child == nullptr || _children.getIndex(child) < 0) {
        cpp_log("error", "Sprite::addChild: child does not belong to this!\n");
        return;
    }
    // A flag that is already set means a sort is pending, so the batch node is asked once until
    // sortAllChildren clears it.
    if (_batchNode != nullptr && !_reorderChildDirty) {
        setReorderChildDirtyRecursively();
        _batchNode->reorderBatch(true);
    }
    Node::reorderChild(child, localZOrder);
}

void Sprite::removeChild(Node* child, bool cleanup)
{
    if (child == nullptr || child->getParent() != this) {
        return;
    }
    if (_batchNode != nullptr) {
        if (auto* sprite = dynamic_cast<Sprite*>(child)) {
            _batchNode->removeSpriteFromAtlas(sprite);
        }
    }
    Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_batchNode != nullptr) {
        // The loop walks a copy, so changes to _children during the removals cannot disturb it. It
        // runs before Node::removeAllChildrenWithCleanup because afterwards there would be no
        // children left to take out of the atlas.
        const ChildSnapshot children(_children);
        for (Node* child : children) {
            if (auto* sprite = dynamic_cast<Sprite*>(child)) {
                _batchNode->removeSpriteFromAtlas(sprite);
            }
        }
    }
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Sprite::sortAllChildren()
{
    if (!_reorderChildDirty) {
        return;
    }
    Node::sortAllChildren();
    // The draw order of a batch covers the whole subtree, so the children are sorted here too; an
    // unbatched child sprite sorts its own children when it is visited.
    if (_batchNode != nullptr) {
        for (Node* child : _children) {
            child->sortAllChildren();
        }
    }
    _reorderChildDirty = false;
}

void Sprite::ignoreAnchorPointForPosition(bool ignore)
{
    if (_batchNode != nullptr) {
        cpp_log("error", "Sprite::ignoreAnchorPointForPosition: ignoreAnchorPointForPosition is invalid in Sprite!\n");
        return;
    }
    Node::ignoreAnchorPointForPosition(ignore);
}

// ---- colour ------------------------------------------------------------------------

void Sprite::updateColor()
{
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // With the flag on, the colour (200, 100, 50) at opacity 128 becomes (100, 50, 25, 128): each
    // channel is scaled by 128 / 255 and cut to a whole number.
    if (_opacityModifyRGB) {
        color.r = static_cast<uint8_t>(color.r * (_displayedOpacity / 255.0f));
        color.g = static_cast<uint8_t>(color.g * (_displayedOpacity / 255.0f));
        color.b = static_cast<uint8_t>(color.b * (_displayedOpacity / 255.0f));
    }
    _quad.bl.colors = color;
    _quad.br.colors = color;
    _quad.tl.colors = color;
    _quad.tr.colors = color;
    // A new colour moves no corner, so a batched sprite with a slot uploads its quad at once.
    // Without a slot this is left to the next updateTransform.
    if (_batchNode != nullptr) {
        if (_atlasIndex != -1 && _textureAtlas != nullptr) {
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        } else {
            setDirty(true);
        }
    }
}

void Sprite::setOpacityModifyRGB(bool modify)
{
    if (_opacityModifyRGB != modify) {
        _opacityModifyRGB = modify;
        updateColor();
    }
}

// ---- transform setters ---------------------------------------------------------------

void Sprite::setScaleX(float scaleX)
{
    // Node stores the value first, and the mark then makes updateTransform read the new matrix.
    // Without the mark a batched sprite would keep its old corners in the atlas. The setters below
    // follow the same pattern.
    Node::setScaleX(scaleX);
    markTransformDirty();
}

void Sprite::setScaleY(float scaleY)
{
    Node::setScaleY(scaleY);
    markTransformDirty();
}

void Sprite::setScale(float scale)
{
    Node::setScale(scale);
    markTransformDirty();
}

void Sprite::setScale(float scaleX, float scaleY)
{
    Node::setScale(scaleX, scaleY);
    markTransformDirty();
}

void Sprite::setPosition(const Vec2& position)
{
    Node::setPosition(position);
    markTransformDirty();
}

void Sprite::setPosition(float x, float y)
{
    Node::setPosition(x, y);
    markTransformDirty();
}

void Sprite::setPositionZ(float positionZ)
{
    // updateTransform writes the depth straight into the corners, so a change of depth needs the
    // mark as well.
    Node::setPositionZ(positionZ);
    markTransformDirty();
}

void Sprite::setSkewX(float skewX)
{
    Node::setSkewX(skewX);
    markTransformDirty();
}

void Sprite::setSkewY(float skewY)
{
    Node::setSkewY(skewY);
    markTransformDirty();
}

void Sprite::setAnchorPoint(const Vec2& anchor)
{
    Node::setAnchorPoint(anchor);
    markTransformDirty();
}

void Sprite::setVisible(bool visible)
{
    // Visibility counts as a change of transform because a batched sprite is hidden by collapsing
    // its quad in updateTransform.
    Node::setVisible(visible);
    markTransformDirty();
}

void Sprite::setRotation(float rotation)
{
    Node::setRotation(rotation);
    markTransformDirty();
}

void Sprite::setRotationSkewX(float rotationX)
{
    Node::setRotationSkewX(rotationX);
    markTransformDirty();
}

void Sprite::setRotationSkewY(float rotationY)
{
    Node::setRotationSkewY(rotationY);
    markTransformDirty();
}

} // namespace kite
