/*
 * Keeps three things in step: the tree of child sprites, the flat _descendants list and the quads
 * of the atlas, where a sprite's atlas index is its position in the last two. Adding a sprite
 * reserves room for its whole tree first, then appends the quads at the end and marks the order
 * dirty. Removing one closes the gap it leaves. On a visit the dirty order is settled by walking
 * the sorted tree and swapping quads into place, after which draw refreshes the children's
 * transforms and queues one batch command. insertQuadFromSprite and addSpriteWithoutQuad each
 * update only one side, the atlas or the lists.
 */
#include "kite/scene/SpriteBatchNode.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Sprite.h"

#include <algorithm>

namespace kite {

namespace {
// The sprite and every sprite below it.
ssize_t spritesInTree(Sprite* sprite)
{
    ssize_t n = 1;
    // A child that is not a sprite is skipped together with all below it, just as appendSprite
    // skips it, so the room reserved matches the quads appended.
    for (Node* child : sprite->getChildren()) {
        if (auto* s = dynamic_cast<Sprite*>(child)) {
            n += spritesInTree(s);
        }
    }
    return n;
}
} // namespace

SpriteBatchNode::SpriteBatchNode() : _textureAtlas(nullptr), _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED) {}

SpriteBatchNode::~SpriteBatchNode()
{
    // Sprites that outlive this node (held elsewhere) must not keep its address.
    for (Sprite* sprite : _descendants) {
        sprite->setBatchNode(nullptr);
    }
    KT_SAFE_RELEASE(_textureAtlas);
}

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    return autoreleasedIfInitialised(new SpriteBatchNode(), &SpriteBatchNode::initWithTexture, texture, capacity);
}

SpriteBatchNode* SpriteBatchNode::create(const std::string& filename, ssize_t capacity)
{
    return autoreleasedIfInitialised(new SpriteBatchNode(), &SpriteBatchNode::initWithFile, filename, capacity);
}

bool SpriteBatchNode::init()
{
    Texture2D* texture = Texture2D::poolNew();
    if (texture == nullptr) {
        return false;
    }
    texture->autorelease();
    // The capacity of 0 is turned into DEFAULT_CAPACITY by initWithTexture.
    return initWithTexture(texture, 0);
}

bool SpriteBatchNode::initWithFile(const std::string& filename, ssize_t capacity)
{
    TextureCache* cache = TextureCache::getInstance();
    return initWithTexture(cache != nullptr ? cache->addImage(filename) : nullptr, capacity);
}

bool SpriteBatchNode::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    // Reset before updateBlendFunc runs, since that method only ever switches to the
    // non-premultiplied function.
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    if (capacity <= 0) {
        capacity = DEFAULT_CAPACITY;
    }
    // Any requested size ends up between 1 and the atlas's maximum: 0 or a negative number becomes
    // 29, and a number above MAX_CAPACITY is cut down to it.
    capacity = std::min<ssize_t>(capacity, TextureAtlas::MAX_CAPACITY);
    KT_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = new TextureAtlas();
    _textureAtlas->initWithTexture(texture, capacity);
    updateBlendFunc();
    _children.reserve(capacity);
    _descendants.reserve(capacity);
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

std::string SpriteBatchNode::getDescription() const
{
    return StringUtils::format("<SpriteBatchNode | tag = %d>", _tag);
}

void SpriteBatchNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    if (textureAtlas == _textureAtlas) {
        return;
    }
    // Only the atlas pointer is exchanged; _descendants and the sprites' indexes stay as they are,
    // so they must already fit the new atlas. Retaining before releasing keeps the new atlas alive
    // even if the old one held the last path to it.
    KT_SAFE_RETAIN(textureAtlas);
    KT_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = textureAtlas;
}

Texture2D* SpriteBatchNode::getTexture() const
{
    return _textureAtlas != nullptr ? _textureAtlas->getTexture() : nullptr;
}

void SpriteBatchNode::setTexture(Texture2D* texture)
{
    if (_textureAtlas == nullptr) {
        return;
    }
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

void SpriteBatchNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    // A texture with premultiplied alpha, or no texture, leaves the blend function untouched, so
    // one chosen through setBlendFunc survives in that case but is replaced for a texture without
    // premultiplied alpha.
    if (texture != nullptr && !texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
}

// ---- children ----------------------------------------------------------------------

void SpriteBatchNode::addChild(Node* child, int localZOrder, int tag)
{
    if (child == nullptr) {
        cpp_log("error", "SpriteBatchNode::addChild: Argument must be non-nullptr\n");
        return;
    }
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (sprite == nullptr) {
        cpp_log("error", "SpriteBatchNode::addChild: SpriteBatchNode only supports Sprites as children\n");
        return;
    }
    if (sprite->getParent() != nullptr) {
        cpp_log("error", "SpriteBatchNode::addChild: child already added. It can't be added again\n");
        return;
    }
    Texture2D* texture = getTexture();
    // One draw call binds one texture, so the texture names are compared rather than the object
    // pointers. While the batch has no texture, every sprite is refused here.
    if (texture == nullptr || sprite->getTexture() == nullptr || sprite->getTexture()->getName() != texture->getName()) {
        cpp_log("error", "SpriteBatchNode::addChild: Sprite is not using the same texture id\n");
        return;
    }
    // Room for the whole tree is made before the node is linked, so a full atlas refuses the
    // sprite without leaving half of its tree added.
    if (!reserveQuads(spritesInTree(sprite))) {
        return;
    }
    Node::addChild(child, localZOrder, tag);
    // Quads are appended only once the base class has really made this node the parent.
    if (sprite->getParent() == this) {
        appendSprite(sprite);
    }
}

bool SpriteBatchNode::reserveQuads(ssize_t more)
{
    // Each round grows the atlas by about a third, so a large tree may take several: 29 quads in
    // use plus 20 more need 49, and the capacity goes 29, 40, 54.
    while (_textureAtlas->getTotalQuads() + more > _textureAtlas->getCapacity()) {
        if (!increaseAtlasCapacity()) {
            return false;
        }
    }
    return true;
}

// Adds quads and list entries only: the sprite is not linked into _children, and its texture and
// parent are not checked as addChild does.
bool SpriteBatchNode::appendChild(Sprite* sprite)
{
    if (sprite == nullptr || !reserveQuads(spritesInTree(sprite))) {
        return false;
    }
    appendSprite(sprite);
    return true;
}

// Appends parent before children whatever their z, so the order is provisional and the dirty flag
// makes the next sortAllChildren put it right. The new index is the last place in _descendants,
// which requires the atlas to hold exactly one quad for each earlier entry.
void SpriteBatchNode::appendSprite(Sprite* sprite)
{
    _reorderChildDirty = true;
    sprite->setBatchNode(this);
    sprite->setDirty(true);
    if (_textureAtlas->getTotalQuads() == _textureAtlas->getCapacity()) {
        increaseAtlasCapacity();
    }
    _descendants.push_back(sprite);
    const ssize_t index = static_cast<ssize_t>(_descendants.size()) - 1;
    sprite->setAtlasIndex(index);
    _textureAtlas->insertQuad(&sprite->getQuad(), index);
    for (Node* child : sprite->getChildren()) {
        if (auto* s = dynamic_cast<Sprite*>(child)) {
            appendSprite(s);
        }
    }
}

bool SpriteBatchNode::increaseAtlasCapacity()
{
    // The added 4 makes even tiny capacities grow despite integer division: 0 becomes 1, 1 becomes
    // 2, and 29 becomes 120 / 3 = 40.
    const ssize_t quantity = _textureAtlas->getCapacity();
    // Grows by a third, stopping at the atlas's maximum rather than past it.
    const ssize_t newCapacity = std::min<ssize_t>((quantity * 4 + 4) / 3, TextureAtlas::MAX_CAPACITY);
    // At the maximum the clamped value no longer exceeds the present capacity. Returning false
    // here is what ends the growing loops of the callers.
    if (newCapacity <= quantity) {
        cpp_log("error", "kite: SpriteBatchNode: the TextureAtlas is full at its maximum of %d quads.",
                static_cast<int>(TextureAtlas::MAX_CAPACITY));
        return false;
    }
    if (!_textureAtlas->resizeCapacity(newCapacity)) {
        cpp_log("error", "kite: SpriteBatchNode: resizing TextureAtlas capacity from [%d] to [%d].",
                static_cast<int>(quantity), static_cast<int>(newCapacity));
        return false;
    }
    return true;
}

// Takes out the sprite first and then its child sprites one by one. Every later entry moves down
// by one as soon as a quad is gone, so the recursion reads indexes that already match the
// shortened atlas: with indexes 0, 1, 2, removing the sprite at 0 leaves its children at 0 and 1,
// and each is then removed at its new place.
void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite)
{
    if (sprite == nullptr) {
        return;
    }
    _textureAtlas->removeQuadAtIndex(sprite->getAtlasIndex());
    sprite->setBatchNode(nullptr);
    auto it = std::find(_descendants.begin(), _descendants.end(), sprite);
    if (it != _descendants.end()) {
        for (auto later = it + 1; later != _descendants.end(); ++later) {
            (*later)->setAtlasIndex((*later)->getAtlasIndex() - 1);
        }
        _descendants.erase(it);
    }
    for (Node* child : sprite->getChildren()) {
        if (auto* s = dynamic_cast<Sprite*>(child)) {
            removeSpriteFromAtlas(s);
        }
    }
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup)
{
    if (child == nullptr) {
        return;
    }
    if (child->getParent() != this) {
        cpp_log("error", "SpriteBatchNode::removeChild: sprite is not a child of this SpriteBatchNode\n");
        return;
    }
    // Done before the base call, which may drop the last reference to the sprite; _descendants
    // does not retain it and would be left with a dangling pointer.
    if (auto* sprite = dynamic_cast<Sprite*>(child)) {
        removeSpriteFromAtlas(sprite);
    }
    Node::removeChild(child, cleanup);
}

void SpriteBatchNode::removeChildAtIndex(ssize_t index, bool cleanup)
{
    if (index < 0 || index >= _children.size()) {
        cpp_log("error", "SpriteBatchNode::removeChildAtIndex: index %d out of range\n", static_cast<int>(index));
        return;
    }
    // Goes through removeChild so that the quads leave the atlas along with the child.
    removeChild(_children.at(index), cleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    // The back pointers are cleared while the sprites are still surely alive, because the base
    // call may destroy them and _descendants holds no references.
    for (Sprite* sprite : _descendants) {
        sprite->setBatchNode(nullptr);
    }
    Node::removeAllChildrenWithCleanup(cleanup);
    _descendants.clear();
    _textureAtlas->removeAllQuads();
}

void SpriteBatchNode::reorderChild(Node* child, int localZOrder)
{
    if (child == nullptr || child->getParent() != this) {
        cpp_log("error", "SpriteBatchNode::reorderChild: Child doesn't belong to Sprite\n");
        return;
    }
    if (localZOrder == child->getLocalZOrder()) {
        return;
    }
    Node::reorderChild(child, localZOrder);
}

// ---- order ------------------------------------------------------------------------

void SpriteBatchNode::sortAllChildren()
{
    if (!_reorderChildDirty) {
        return;
    }
    // The children's lists must be in z order before the numbering, as updateAtlasIndex looks for
    // the first child of non-negative z. The index then runs on from one top-level sprite to the
    // next.
    Node::sortAllChildren();
    if (!_children.empty()) {
        for (Node* child : _children) {
            child->sortAllChildren();
        }
        ssize_t index = 0;
        for (Node* child : _children) {
            if (auto* sprite = dynamic_cast<Sprite*>(child)) {
                updateAtlasIndex(sprite, &index);
            }
        }
    }
    _reorderChildDirty = false;
}

// Walks the subtree in drawing order and gives out consecutive indexes from *index: children of
// negative z, the sprite itself, then the others. With children of z -1 and 2 and *index at 0, the
// first child gets 0, the sprite 1 and the second child 2, leaving *index at 3.
void SpriteBatchNode::updateAtlasIndex(Sprite* sprite, ssize_t* index)
{
    auto place = [this, index](Sprite* s) {
        const ssize_t oldIndex = s->getAtlasIndex();
        s->setAtlasIndex(*index);
        s->setOrderOfArrival(0);
        // Places below *index are already final. A swap only trades with a sprite still waiting
        // for its turn, as long as the indexes match the list positions on entry.
        if (oldIndex != *index) {
            swap(oldIndex, *index);
        }
        ++*index;
    };

    auto& children = sprite->getChildren();
    if (children.empty()) {
        place(sprite);
        return;
    }
    bool needNewIndex = true;
    if (children.at(0)->getLocalZOrder() >= 0) {
        place(sprite);
        needNewIndex = false;
    }
    for (Node* child : children) {
        auto* s = dynamic_cast<Sprite*>(child);
        if (s == nullptr) {
            continue;
        }
        if (needNewIndex && s->getLocalZOrder() >= 0) {
            place(sprite);
            needNewIndex = false;
        }
        updateAtlasIndex(s, index);
    }
    // All child sprites had negative z, so the sprite comes after them.
    if (needNewIndex) {
        place(sprite);
    }
}

// Trades two quads and their list entries together, keeping position and atlas index equal. With A
// at 0 and B at 1, placing B at 0 makes the list B, A and gives A index 1; B's own index was set
// by the caller. Indexes outside the list are ignored.
void SpriteBatchNode::swap(ssize_t oldIndex, ssize_t newIndex)
{
    const ssize_t n = static_cast<ssize_t>(_descendants.size());
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= n || newIndex >= n) {
        return;
    }
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    std::swap(quads[oldIndex], quads[newIndex]);
    // The sprite placed at newIndex was at oldIndex; the one it displaces takes oldIndex.
    Sprite* displaced = _descendants[newIndex];
    std::swap(_descendants[oldIndex], _descendants[newIndex]);
    displaced->setAtlasIndex(oldIndex);
}

// Changes only the numbers stored in the sprites; neither quads nor _descendants move. Two passes
// split the children by the sign of z, each keeping list order. A node that is not a sprite takes
// no number, but its children are still numbered.
ssize_t SpriteBatchNode::rebuildIndexInOrder(Node* parent, ssize_t index)
{
    auto& children = parent->getChildren();
    for (Node* child : children) {
        if (child != nullptr && child->getLocalZOrder() < 0) {
            index = rebuildIndexInOrder(child, index);
        }
    }
    if (parent != this) {
        if (auto* sprite = dynamic_cast<Sprite*>(parent)) {
            sprite->setAtlasIndex(index);
            ++index;
        }
    }
    for (Node* child : children) {
        if (child != nullptr && child->getLocalZOrder() >= 0) {
            index = rebuildIndexInOrder(child, index);
        }
    }
    return index;
}

// Follows the last child at each level, stopping at a childless sprite or where the last child is
// not a sprite, and returns the index found there. Null gives 0.
ssize_t SpriteBatchNode::highestAtlasIndexInChild(Sprite* sprite)
{
    while (sprite != nullptr && !sprite->getChildren().empty()) {
        auto* last = dynamic_cast<Sprite*>(sprite->getChildren().back());
        if (last == nullptr) {
            break;
        }
        sprite = last;
    }
    return sprite != nullptr ? sprite->getAtlasIndex() : 0;
}

ssize_t SpriteBatchNode::lowestAtlasIndexInChild(Sprite* sprite)
{
    while (sprite != nullptr && !sprite->getChildren().empty()) {
        auto* first = dynamic_cast<Sprite*>(sprite->getChildren().front());
        if (first == nullptr) {
            break;
        }
        sprite = first;
    }
    return sprite != nullptr ? sprite->getAtlasIndex() : 0;
}

ssize_t SpriteBatchNode::atlasIndexForChild(Sprite* sprite, int z)
{
    Node* parent = sprite->getParent();
    if (parent == nullptr) {
        return 0;
    }
    auto& siblings = parent->getChildren();
    const ssize_t i = siblings.getIndex(sprite);
    Sprite* previous = i >= 1 ? dynamic_cast<Sprite*>(siblings.at(i - 1)) : nullptr;

    // Directly under the batch node the first child starts the atlas, and a later one follows the
    // end of its previous sibling's subtree: if that ends at index 4, the result is 5.
    if (parent == this) {
        return i <= 0 ? 0 : highestAtlasIndexInChild(previous) + 1;
    }
    auto* parentSprite = dynamic_cast<Sprite*>(parent);
    if (parentSprite == nullptr) {
        return 0;
    }
    if (i <= 0) {
        // A first child of negative z takes the parent's present index, since it is drawn before
        // the parent; one of zero or above goes right behind the parent. With the parent at 3 that
        // is 3 or 4.
        return z < 0 ? parentSprite->getAtlasIndex() : parentSprite->getAtlasIndex() + 1;
    }
    // The previous sibling is on the other side of the parent in drawing order, so the parent, not
    // the sibling, is the one to follow.
    if (previous != nullptr && ((previous->getLocalZOrder() < 0) != (z < 0))) {
        return parentSprite->getAtlasIndex() + 1;
    }
    return highestAtlasIndexInChild(previous) + 1;
}

void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, ssize_t index)
{
    if (sprite == nullptr || index < 0) {
        return;
    }
    // Room is needed both for one more quad and for the index itself: for index 60 a capacity of
    // 29 grows through 40 and 54 to 73.
    while (index >= _textureAtlas->getCapacity() || _textureAtlas->getCapacity() == _textureAtlas->getTotalQuads()) {
        if (!increaseAtlasCapacity()) {
            return;
        }
    }
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    _textureAtlas->insertQuad(&sprite->getQuad(), index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

SpriteBatchNode* SpriteBatchNode::addSpriteWithoutQuad(Sprite* child, int z, int tag)
{
    if (child == nullptr) {
        return this;
    }
    // Here z serves as atlas index and z order alike. The entry goes before the first descendant
    // whose index is z or more, which keeps the list ascending if it was so before.
    child->setAtlasIndex(z);
    auto it = std::find_if(_descendants.begin(), _descendants.end(),
                           [z](Sprite* s) { return s->getAtlasIndex() >= z; });
    _descendants.insert(it, child);
    // Calls the base version because this class's addChild would append a quad.
    Node::addChild(child, z, tag);
    // With the flag cleared the next sortAllChildren returns at once and leaves the caller's
    // indexes alone.
    _reorderChildDirty = false;
    return this;
}

// ---- drawing ----------------------------------------------------------------------

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (!_visible) {
        return;
    }
    // Sorting comes first, so the quads are in drawing order when draw queues them.
    sortAllChildren();
    const VisitTransform visit(this, parentTransform, parentTransformUpdated);
    draw(renderer, _modelViewTransform, visit.dirty());
}

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, bool)
{
    if (_textureAtlas->getTotalQuads() == 0) {
        return;
    }
    // The children are never visited themselves, so this is where they bring their transforms up
    // to date before the atlas is queued.
    for (Node* child : _children) {
        child->updateTransform();
    }
    if (renderer == nullptr) {
        return;
    }
    // The command is a member because the renderer is handed its address, which has to stay valid
    // after draw returns.
    _batchCommand.init(_globalZOrder, getGLProgram(), _blendFunc, _textureAtlas, transform);
    renderer->addCommand(&_batchCommand);
}

} // namespace kite
