/*
 * Cuts a texture region into nine sprites, adds them to a batch node and stretches them to the
 * node's content size. The creators run an init overload, and when there is a batch node this
 * leads to updateWithBatchNode, which throws away the old slices and builds new ones. New insets
 * or a new frame go through the same rebuild. A new size only sets _positionsAreDirty, and visit
 * then calls updatePositions before drawing. While _scale9Image is null the sprite is empty, and
 * setCapInsets and the colour and opacity setters return early.
 */
#include "kite/scene/Scale9Sprite.h"

#include "kite/foundation/AffineTransform.h"
#include "kite/foundation/Log.h"
#include "kite/renderer/Texture2D.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"

namespace kite {
namespace extension {

namespace {

constexpr ssize_t kBatchCapacity = 9;
// A quarter turn, as stored rotated frames are turned in their texture.
constexpr float kQuarterTurn = 1.5707964f;

// Local z order and tag of each slice inside the batch node.
enum SliceTag {
    kCentreTag = 0,
    kTopTag = 1,
    kLeftTag = 2,
    kRightTag = 3,
    kBottomTag = 4,
    kTopRightTag = 5,
    kTopLeftTag = 6,
    kBottomRightTag = 7,
    kBottomLeftTag = 8,
};

// Like autoreleasedIfInitialised, but takes a lambda: nearly every initialiser
// here is overloaded, and a lambda names the overload more plainly than a cast.
template <class Init>
Scale9Sprite* makeSprite(Init init)
{
    // The object starts with one reference. A failed init gives it up, which destroys the object;
    // otherwise the autorelease pool takes it over, so a caller must retain the sprite or add it
    // to a parent.
    auto* sprite = new Scale9Sprite();
    if (!init(sprite)) {
        sprite->release();
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

} // namespace

Scale9Sprite::Scale9Sprite()
    : _spritesGenerated(false),
      _spriteFrameRotated(false),
      _positionsAreDirty(false),
      _scale9Image(nullptr),
      _topLeft(nullptr),
      _top(nullptr),
      _topRight(nullptr),
      _left(nullptr),
      _centre(nullptr),
      _right(nullptr),
      _bottomLeft(nullptr),
      _bottom(nullptr),
      _bottomRight(nullptr),
      _opacityModifyRGB(false),
      _insetLeft(0.0f),
      _insetTop(0.0f),
      _insetRight(0.0f),
      _insetBottom(0.0f)
{
}

Scale9Sprite::~Scale9Sprite()
{
    for (Sprite** slice : {&_topLeft, &_top, &_topRight, &_left, &_centre, &_right, &_bottomLeft, &_bottom,
                           &_bottomRight}) {
        KT_SAFE_RELEASE(*slice);
        *slice = nullptr;
    }
    KT_SAFE_RELEASE(_scale9Image);
}

// ---- creators ----

Scale9Sprite* Scale9Sprite::create()
{
    return makeSprite([](Scale9Sprite* s) { return s->init(); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    return makeSprite([&](Scale9Sprite* s) { return s->initWithFile(file, rect, capInsets); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect)
{
    return makeSprite([&](Scale9Sprite* s) { return s->initWithFile(file, rect); });
}

Scale9Sprite* Scale9Sprite::create(const Rect& capInsets, const std::string& file)
{
    return makeSprite([&](Scale9Sprite* s) { return s->initWithFile(capInsets, file); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file)
{
    return makeSprite([&](Scale9Sprite* s) { return s->initWithFile(file); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    return makeSprite([&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame, capInsets); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return makeSprite([&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name, const Rect& capInsets)
{
    return makeSprite([&](Scale9Sprite* s) { return s->initWithSpriteFrameName(name, capInsets); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name)
{
    // A name the cache does not hold does not reach this log, because initWithSpriteFrameName then
    // succeeds with an empty sprite. Null comes back when the frame exists but no batch node could
    // be made for its texture.
    Scale9Sprite* sprite = makeSprite([&](Scale9Sprite* s) { return s->initWithSpriteFrameName(name); });
    if (sprite == nullptr) {
        cpp_log("error", "Scale9Sprite::createWithSpriteFrameName: Could not allocate frame[%s]\n", name.c_str());
    }
    return sprite;
}

Scale9Sprite* Scale9Sprite::resizableSpriteWithCapInsets(const Rect& capInsets)
{
    // The new sprite takes a batch node of its own over the same texture: a
    // batch node is the child of one nine-slice sprite only, and a rebuild
    // empties it.
    SpriteBatchNode* batch = nullptr;
    if (_scale9Image != nullptr) {
        batch = SpriteBatchNode::createWithTexture(_scale9Image->getTexture(), kBatchCapacity);
    }
    return makeSprite([&](Scale9Sprite* s) { return s->initWithBatchNode(batch, _spriteRect, capInsets); });
}

// ---- init chain ----

bool Scale9Sprite::init()
{
    return initWithBatchNode(nullptr, Rect::ZERO, Rect::ZERO);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets)
{
    return initWithBatchNode(batchNode, rect, false, capInsets);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                     const Rect& capInsets)
{
    // The result is true on both paths. A failed rebuild is logged and leaves an empty sprite,
    // which counts as initialised, so true does not mean that there is something to draw.
    if (batchNode != nullptr) {
        updateWithBatchNode(batchNode, rect, rotated, capInsets);
    }
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _positionsAreDirty = true;
    return true;
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    return initWithBatchNode(SpriteBatchNode::create(file, kBatchCapacity), rect, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect)
{
    return initWithFile(file, rect, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file)
{
    return initWithFile(file, Rect::ZERO, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file)
{
    return initWithFile(file, Rect::ZERO, Rect::ZERO);
}

// Unlike the file variants, a missing frame or batch node makes this init fail, so the creators
// built on it return null.
bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    if (spriteFrame == nullptr) {
        cpp_log("error", "Scale9Sprite::initWithSpriteFrame: spriteFrame can't be null\n");
        return false;
    }
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(spriteFrame->getTexture(), kBatchCapacity);
    if (batch == nullptr) {
        cpp_log("error", "Scale9Sprite::initWithSpriteFrame: KTSpriteBatchNode must be not nil\n");
        return false;
    }
    return initWithBatchNode(batch, spriteFrame->getRect(), spriteFrame->isRotated(), capInsets);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (spriteFrame == nullptr) {
        cpp_log("error", "Scale9Sprite::initWithSpriteFrame: Invalid spriteFrame for sprite\n");
        return false;
    }
    return initWithSpriteFrame(spriteFrame, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& name, const Rect& capInsets)
{
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();
    SpriteFrame* frame = cache != nullptr ? cache->getSpriteFrameByName(name) : nullptr;
    if (frame == nullptr) {
        cpp_log("error", "Scale9Sprite::initWithSpriteFrameName: SpriteFrame[%s] must not be null\n", name.c_str());
        return init();
    }
    return initWithSpriteFrame(frame, capInsets);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& name)
{
    return initWithSpriteFrameName(name, Rect::ZERO);
}

// ---- slicing ----

void Scale9Sprite::clearSlices()
{
    for (Sprite** slice : {&_topLeft, &_top, &_topRight, &_left, &_centre, &_right, &_bottomLeft, &_bottom,
                           &_bottomRight}) {
        KT_SAFE_RELEASE(*slice);
        *slice = nullptr;
    }
}

// Tears down first and builds second, so a failure at any step leaves an empty sprite and not a
// mix of old and new slices. On success the content size becomes that of the region; a caller that
// wants to keep its size must save it and set it again, as setCapInsets does.
bool Scale9Sprite::updateWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                       const Rect& capInsets)
{
    // Read now so that the new slices, which start opaque and white, can be given the same values
    // at the end.
    const uint8_t opacity = getOpacity();
    const Color3B color = getColor();

    removeAllChildrenWithCleanup(true);
    clearSlices();

    // The new batch node is retained before the old one goes. When setCapInsets passes the current
    // node both steps are skipped, and the reference held here keeps it alive although it has just
    // been removed as a child.
    if (batchNode != _scale9Image) {
        KT_SAFE_RETAIN(batchNode);
        KT_SAFE_RELEASE(_scale9Image);
        _scale9Image = batchNode;
    }
    // Nothing to slice: the sprite stays empty and draws nothing.
    auto empty = [this](const char* why) {
        cpp_log("error", "Scale9Sprite::updateWithBatchNode: %s\n", why);
        KT_SAFE_RELEASE(_scale9Image);
        _scale9Image = nullptr;
        return false;
    };
    if (_scale9Image == nullptr) {
        return empty("the batch node is null");
    }
    // A batch node made from an image that could not be loaded holds no
    // texture, or an empty one.
    Texture2D* texture = _scale9Image->getTexture();
    if (texture == nullptr || texture->getName() == 0) {
        return empty("the batch node has no texture");
    }

    // A reused batch node still holds the slices of the last build; without this they would be
    // drawn along with the new ones.
    _scale9Image->removeAllChildrenWithCleanup(true);
    _capInsets = capInsets;
    _spriteFrameRotated = rotated;

    Rect region = rect;
    if (region.equals(Rect::ZERO)) {
        const Size textureSize = texture->getContentSize();
        region = Rect(0, 0, textureSize.width, textureSize.height);
    }
    // The negated comparison refuses a NaN size as well as zero and negative ones.
    if (!(region.size.width > 0.0f) || !(region.size.height > 0.0f)) {
        return empty("the region has no area");
    }

    _spriteRect = region;
    _originalSize = region.size;
    _preferredSize = _originalSize;
    _capInsetsInternal = capInsets;
    const float w = region.size.width;
    const float h = region.size.height;
    // Without insets a 90 x 60 region is cut at 30 and 60 across and at 20 and 40 down, giving
    // nine slices of 30 x 20.
    if (_capInsetsInternal.equals(Rect::ZERO)) {
        _capInsetsInternal = Rect(w / 3, h / 3, w / 3, h / 3);
    }

    const float l = _capInsetsInternal.origin.x;
    const float t = _capInsetsInternal.origin.y;
    const float cw = _capInsetsInternal.size.width;
    const float ch = _capInsetsInternal.size.height;
    // The right column and the bottom row take what the centre leaves. For a 60 x 40 region with
    // insets (10, 8, 40, 20), rw is 60 - 50 = 10 and bh is 40 - 28 = 12. A centre that ends at the
    // region's edge gives 0, a slice with no area.
    const float rw = w - (l + cw);
    const float bh = h - (t + ch);

    // Describes one slice: where its pointer is stored, its rect in region coordinates, and its
    // place in the batch node. The z values put the centre lowest, the edges above it and the
    // corners on top.
    struct Slice {
        Sprite** sprite;
        Rect rect;
        int tag;
        int z;
    };
    // In the order they are added to the batch node.
    Slice slices[] = {
        {&_centre, Rect(l, t, cw, ch), kCentreTag, 0},
        {&_top, Rect(l, 0, cw, t), kTopTag, 1},
        {&_bottom, Rect(l, t + ch, cw, bh), kBottomTag, 1},
        {&_left, Rect(0, t, l, ch), kLeftTag, 1},
        {&_right, Rect(l + cw, t, rw, ch), kRightTag, 1},
        {&_topLeft, Rect(0, 0, l, t), kTopLeftTag, 2},
        {&_topRight, Rect(l + cw, 0, rw, t), kTopRightTag, 2},
        {&_bottomLeft, Rect(0, t + ch, l, bh), kBottomLeftTag, 2},
        {&_bottomRight, Rect(l + cw, t + ch, rw, bh), kBottomRightTag, 2},
    };

    // Maps upright region coordinates to the texture when the frame is stored turned. The upright
    // top left corner then lies at the stored top right, at x + height.
    AffineTransform turn{1, 0, 0, 1, 0, 0};
    if (rotated) {
        turn = AffineTransformTranslate(turn, region.origin.x + region.size.height, region.origin.y);
        turn = AffineTransformRotate(turn, kQuarterTurn);
    }
    for (Slice& slice : slices) {
        Rect textureRect;
        if (rotated) {
            // For a 60 x 40 region at (100, 50), the slice (0, 0, 10, 8) maps to origin (132, 50),
            // as 100 + 40 - 8 = 132. Only the origin is used: the mapped width and height are
            // swapped, while Sprite takes the upright size and swaps it itself in
            // setTextureCoords.
            const Rect mapped = RectApplyAffineTransform(slice.rect, turn);
            textureRect = Rect(mapped.origin.x, mapped.origin.y, slice.rect.size.width, slice.rect.size.height);
        } else {
            textureRect = Rect(slice.rect.origin.x + region.origin.x, slice.rect.origin.y + region.origin.y,
                               slice.rect.size.width, slice.rect.size.height);
        }
        Sprite* sprite = Sprite::createWithTexture(texture, textureRect, rotated);
        if (sprite == nullptr) {
            clearSlices();
            return empty("a slice could not be made");
        }
        sprite->retain();
        *slice.sprite = sprite;
        _scale9Image->addChild(sprite, slice.z, slice.tag);
    }

    // This also sets _positionsAreDirty, so the fresh slices, all still at the origin, are laid
    // out at the next visit.
    setContentSize(region.size);
    addChild(_scale9Image);

    // The first build has nothing to carry over. Later ones must do this once _scale9Image is
    // filled, because both setters write to its children.
    if (_spritesGenerated) {
        setOpacity(opacity);
        setColor(color);
    }
    _spritesGenerated = true;
    return true;
}

void Scale9Sprite::updatePositions()
{
    if (_topLeft == nullptr || _topRight == nullptr || _bottomRight == nullptr || _bottomLeft == nullptr ||
        _centre == nullptr) {
        return;
    }
    const Size size = _contentSize;
    // At a content width of 200 with corners 10 wide, 180 is left between them; a centre 40 wide
    // then gets a horizontal scale of 4.5.
    const float sizableWidth = size.width - _topLeft->getContentSize().width - _topRight->getContentSize().width;
    const float sizableHeight =
        size.height - _topLeft->getContentSize().height - _bottomRight->getContentSize().height;

    // A centre slice with no width or height has nothing to stretch; its
    // scale stays 0 rather than dividing by zero.
    const Size centreSize = _centre->getContentSize();
    const float horizontalScale = centreSize.width != 0.0f ? sizableWidth / centreSize.width : 0.0f;
    const float verticalScale = centreSize.height != 0.0f ? sizableHeight / centreSize.height : 0.0f;
    _centre->setScaleX(horizontalScale);
    _centre->setScaleY(verticalScale);

    const float rescaledWidth = centreSize.width * horizontalScale;
    const float rescaledHeight = centreSize.height * verticalScale;
    const float leftWidth = _bottomLeft->getContentSize().width;
    const float bottomHeight = _bottomLeft->getContentSize().height;

    // With the anchor at the bottom left, setPosition places that corner and scaling grows a slice
    // only to the right and upwards, which the positions below rely on.
    for (Sprite* slice : {_bottomLeft, _bottomRight, _topLeft, _topRight, _left, _right, _top, _bottom, _centre}) {
        if (slice != nullptr) {
            slice->setAnchorPoint(Vec2::ZERO);
        }
    }

    _bottomLeft->setPosition(0, 0);
    _bottomRight->setPosition(leftWidth + rescaledWidth, 0);
    _topLeft->setPosition(0, bottomHeight + rescaledHeight);
    _topRight->setPosition(leftWidth + rescaledWidth, bottomHeight + rescaledHeight);
    if (_left != nullptr) {
        _left->setPosition(0, bottomHeight);
        _left->setScaleY(verticalScale);
    }
    if (_right != nullptr) {
        _right->setPosition(leftWidth + rescaledWidth, bottomHeight);
        _right->setScaleY(verticalScale);
    }
    if (_bottom != nullptr) {
        _bottom->setPosition(leftWidth, 0);
        _bottom->setScaleX(horizontalScale);
    }
    if (_top != nullptr) {
        _top->setPosition(leftWidth, bottomHeight + rescaledHeight);
        _top->setScaleX(horizontalScale);
    }
    _centre->setPosition(leftWidth, bottomHeight);
}

// ---- other operations ----

void Scale9Sprite::setSpriteFrame(SpriteFrame* spriteFrame)
{
    if (spriteFrame == nullptr) {
        cpp_log("error", "Scale9Sprite::setSpriteFrame: spriteFrame can't be null\n");
        return;
    }
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(spriteFrame->getTexture(), kBatchCapacity);
    updateWithBatchNode(batch, spriteFrame->getRect(), spriteFrame->isRotated(), Rect::ZERO);
    // The new frame is cut in thirds, so the four distances go back to 0; otherwise the next
    // single inset setter would combine its value with distances meant for the old frame.
    _insetLeft = 0;
    _insetTop = 0;
    _insetRight = 0;
    _insetBottom = 0;
}

void Scale9Sprite::setPreferredSize(const Size& size)
{
    setContentSize(size);
    _preferredSize = size;
}

void Scale9Sprite::setCapInsets(const Rect& capInsets)
{
    // An empty sprite has nothing to rebuild (widgets set the insets of
    // their images whether or not an image was loaded).
    if (_scale9Image == nullptr) {
        return;
    }
    const Size contentSize = _contentSize;
    updateWithBatchNode(_scale9Image, _spriteRect, _spriteFrameRotated, capInsets);
    setContentSize(contentSize);
}

// On a 60 x 40 region, the distances left 10, top 8, right 10 and bottom 12 give Rect(10, 8, 40,
// 20). All four at 0 count as no insets and lead to the thirds; once one is set, the others are
// real borders of width 0.
void Scale9Sprite::updateCapInsetsFromDistances()
{
    Rect insets;
    if (_insetLeft == 0 && _insetTop == 0 && _insetRight == 0 && _insetBottom == 0) {
        insets = Rect::ZERO;
    } else {
        insets = Rect(_insetLeft, _insetTop, _spriteRect.size.width - _insetLeft - _insetRight,
                      _spriteRect.size.height - _insetTop - _insetBottom);
    }
    setCapInsets(insets);
}

// The distance is stored even while the sprite is empty. On a filled sprite each of these four
// setters rebuilds all nine slices, whereas setCapInsets takes all the insets in one rebuild.
void Scale9Sprite::setInsetLeft(float insetLeft)
{
    _insetLeft = insetLeft;
    updateCapInsetsFromDistances();
}

void Scale9Sprite::setInsetTop(float insetTop)
{
    _insetTop = insetTop;
    updateCapInsetsFromDistances();
}

void Scale9Sprite::setInsetRight(float insetRight)
{
    _insetRight = insetRight;
    updateCapInsetsFromDistances();
}

void Scale9Sprite::setInsetBottom(float insetBottom)
{
    _insetBottom = insetBottom;
    updateCapInsetsFromDistances();
}

// ---- Node ----

void Scale9Sprite::setContentSize(const Size& size)
{
    Node::setContentSize(size);
    _positionsAreDirty = true;
}

void Scale9Sprite::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // Must come before Node::visit, which draws the slices where they are at that moment. The flag
    // is cleared for an empty sprite too; a later build sets it again through setContentSize.
    if (_positionsAreDirty) {
        updatePositions();
        _positionsAreDirty = false;
    }
    Node::visit(renderer, parentTransform, parentTransformUpdated);
}

// An empty sprite does not store the value, so an opacity set before there is an image is lost.
// The slices hang from the batch node, so the value is handed to them directly.
void Scale9Sprite::setOpacity(uint8_t opacity)
{
    if (_scale9Image == nullptr) {
        return;
    }
    Node::setOpacity(opacity);
    for (Node* child : _scale9Image->getChildren()) {
        child->setOpacity(opacity);
    }
}

// The slices take the parent's opacity and not this node's displayed one: setOpacity has already
// given them a copy of this node's own opacity, which would otherwise count twice.
void Scale9Sprite::updateDisplayedOpacity(uint8_t parentOpacity)
{
    if (_scale9Image == nullptr) {
        return;
    }
    Node::updateDisplayedOpacity(parentOpacity);
    for (Node* child : _scale9Image->getChildren()) {
        child->updateDisplayedOpacity(parentOpacity);
    }
}

void Scale9Sprite::setColor(const Color3B& color)
{
    if (_scale9Image == nullptr) {
        return;
    }
    Node::setColor(color);
    for (Node* child : _scale9Image->getChildren()) {
        child->setColor(color);
    }
}

void Scale9Sprite::updateDisplayedColor(const Color3B& parentColor)
{
    if (_scale9Image == nullptr) {
        return;
    }
    Node::updateDisplayedColor(parentColor);
    for (Node* child : _scale9Image->getChildren()) {
        child->updateDisplayedColor(parentColor);
    }
}

void Scale9Sprite::setOpacityModifyRGB(bool modify)
{
    if (_scale9Image == nullptr) {
        return;
    }
    _opacityModifyRGB = modify;
    for (Node* child : _scale9Image->getChildren()) {
        child->setOpacityModifyRGB(modify);
    }
}

} // namespace extension
} // namespace kite
