/*
 * Draws several particle systems that share one texture with a single batch command, by keeping
 * their quads in one atlas. Each child system holds a contiguous run of quads that starts at its
 * atlas index and is as long as its total particle count, and the runs follow the order of the
 * child list, which is kept sorted by z. Adding, removing or reordering a child therefore changes
 * the list and the quads together, then renumbers the start indexes. Drawing hands the whole atlas
 * to the renderer; the children are not visited one by one.
 */
#include "kite/particles/ParticleBatchNode.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/renderer/TextureCache.h"
#include "kite/particles/ParticleSystem.h"

#include <algorithm>

namespace kite {

ParticleBatchNode::ParticleBatchNode()
    : _textureAtlas(nullptr), _ownAtlas(nullptr), _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED)
{
}

ParticleBatchNode::~ParticleBatchNode()
{
    // Systems that outlive this node (held elsewhere) must not keep its address.
    for (Node* child : _children) {
        // The child list is still filled here, because the base class part is destroyed only after
        // this body.
        if (auto* system = dynamic_cast<ParticleSystem*>(child)) {
            if (system->getBatchNode() == this) {
                system->setBatchNode(nullptr);
            }
        }
    }
    KT_SAFE_RELEASE(_ownAtlas);
}

ParticleBatchNode* ParticleBatchNode::createWithTexture(Texture2D* texture, int capacity)
{
    return autoreleasedIfInitialised(new ParticleBatchNode(), &ParticleBatchNode::initWithTexture, texture, capacity);
}

ParticleBatchNode* ParticleBatchNode::create(const std::string& fileImage, int capacity)
{
    return autoreleasedIfInitialised(new ParticleBatchNode(), &ParticleBatchNode::initWithFile, fileImage, capacity);
}

bool ParticleBatchNode::initWithTexture(Texture2D* texture, int capacity)
{
    KT_SAFE_RELEASE_NULL(_ownAtlas);
    // Both pointers are null before the new atlas is built, so a failed initialisation leaves a
    // node without an atlas, a state the other methods check for.
    _textureAtlas = nullptr;
    auto* atlas = new TextureAtlas();
    if (!atlas->initWithTexture(texture, capacity)) {
        atlas->release();
        return false;
    }
    // Takes over the reference from new, which the destructor or a repeated initialisation
    // releases. _textureAtlas is a plain alias of the same object and holds no reference.
    _ownAtlas = atlas;
    _textureAtlas = _ownAtlas;
    _children.reserve(capacity);
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

bool ParticleBatchNode::initWithFile(const std::string& fileImage, int capacity)
{
    TextureCache* cache = TextureCache::getInstance();
    // Without a cache a null texture is passed on, so success or failure is still decided by the
    // atlas initialisation.
    return initWithTexture(cache != nullptr ? cache->addImage(fileImage) : nullptr, capacity);
}

Texture2D* ParticleBatchNode::getTexture() const
{
    return _textureAtlas != nullptr ? _textureAtlas->getTexture() : nullptr;
}

void ParticleBatchNode::setTexture(Texture2D* texture)
{
    if (_textureAtlas == nullptr) {
        return;
    }
    _textureAtlas->setTexture(texture);
    // Only the untouched default blend function is swapped; one chosen by the caller or taken from
    // the first child stays. Nothing here switches back when a premultiplied texture is set later.
    if (texture != nullptr && !texture->hasPremultipliedAlpha() && _blendFunc.src == BlendFunc::ALPHA_PREMULTIPLIED.src &&
        _blendFunc.dst == BlendFunc::ALPHA_PREMULTIPLIED.dst) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
}

// ---- children ----------------------------------------------------------------------

int ParticleBatchNode::searchNewPositionInChildrenForZ(int z) const
{
    const int count = static_cast<int>(_children.size());
    for (int i = 0; i < count; ++i) {
        if (_children.at(i)->getLocalZOrder() > z) {
            return i;
        }
    }
    return count;
}

// Makes room for more quads without changing the number in use. With capacity 500, 450 quads in
// use and 100 more wanted, the atlas grows to exactly 550. False means the caller must not open a
// new range.
bool ParticleBatchNode::reserveQuads(long more)
{
    if (_textureAtlas == nullptr) {
        return false;
    }
    const long oldCapacity = static_cast<long>(_textureAtlas->getCapacity());
    const long needed = static_cast<long>(_textureAtlas->getTotalQuads()) + more;
    if (needed <= oldCapacity) {
        return true;
    }
    // A refused resize stops here: the atlas is never used with a range
    // shorter than its systems' counts.
    if (needed > TextureAtlas::MAX_CAPACITY || !_textureAtlas->resizeCapacity(needed)) {
        cpp_log("error", "kite: ParticleBatchNode: resizing TextureAtlas capacity from [%lu] to [%lu].",
                static_cast<unsigned long>(oldCapacity), static_cast<unsigned long>(needed));
        return false;
    }
    return true;
}

void ParticleBatchNode::addChild(Node* child, int localZOrder, int tag)
{
    if (child == nullptr) {
        cpp_log("error", "ParticleBatchNode::addChild: Argument must be non-nullptr\n");
        return;
    }
    auto* system = dynamic_cast<ParticleSystem*>(child);
    if (system == nullptr) {
        cpp_log("error", "ParticleBatchNode::addChild: ParticleBatchNode only supports ParticleSystems as children\n");
        return;
    }
    if (system->getParent() != nullptr || system->getBatchNode() != nullptr) {
        cpp_log("error", "ParticleBatchNode::addChild: child already added. It can't be added again\n");
        return;
    }
    Texture2D* texture = getTexture();
    // Texture names are compared, not pointers, so two texture objects with the same name are
    // accepted.
    if (texture == nullptr || system->getTexture() == nullptr ||
        system->getTexture()->getName() != texture->getName()) {
        cpp_log("error", "ParticleBatchNode::addChild: the particle system uses a texture other than the batch's\n");
        return;
    }
    // Room is secured before anything is changed, so a refusal leaves the child list as it was.
    if (!reserveQuads(system->getTotalParticles())) {
        return;
    }

    // The one batch command has one blend function, so the first system sets it and systems added
    // later are drawn with it too.
    if (_children.empty()) {
        setBlendFunc(system->getBlendFunc());
    }
    // The search stops at the first child with a greater z, so a new child goes behind those of
    // equal z: among z values 0, 1, 1, 2 a child with z 1 gets position 3.
    const int pos = searchNewPositionInChildrenForZ(localZOrder);
    Node::addChild(child, localZOrder, tag);
    // A handler run by onEnter may have taken it away again.
    if (child->getParent() != this) {
        return;
    }
    // Move it from the end to its place among the children of its z.
    child->retain();
    _children.eraseObject(child);
    // The position was found before onEnter ran, and a handler may have removed siblings since;
    // the clamp keeps it inside the list.
    _children.insert(std::min<ssize_t>(pos, _children.size()), child);
    child->release();
    _reorderChildDirty = false;

    const int index = static_cast<int>(_children.getIndex(child));
    int atlasIndex = 0;
    if (index > 0) {
        auto* previous = dynamic_cast<ParticleSystem*>(_children.at(index - 1));
        // The new run starts where the previous sibling's ends: a sibling at 100 with 50 particles
        // gives 150.
        if (previous != nullptr) {
            atlasIndex = previous->getAtlasIndex() + previous->getTotalParticles();
        }
    }
    // On failure the base version is called, because no quads were opened for this child and the
    // override would cut a range out of the atlas.
    if (!insertChild(system, atlasIndex)) {
        Node::removeChild(child, true);
        return;
    }
    system->setBatchNode(this);
}

bool ParticleBatchNode::insertChild(ParticleSystem* system, int index)
{
    if (system == nullptr || _textureAtlas == nullptr) {
        return false;
    }
    const long total = static_cast<long>(_textureAtlas->getTotalQuads());
    const long count = system->getTotalParticles();
    // An index equal to the total is allowed and appends the run at the end.
    if (index < 0 || index > total || count < 0) {
        cpp_log("error", "ParticleBatchNode::insertChild: index %d out of range\n", index);
        return false;
    }
    if (!reserveQuads(count)) {
        return false;
    }
    system->setAtlasIndex(index);
    const long capacity = static_cast<long>(_textureAtlas->getCapacity());
    // After the reservation the last count slots lie above the quads in use. With capacity 100, 60
    // in use and count 30, slots 70 to 99 are cleared.
    _textureAtlas->fillWithEmptyQuadsFromIndex(capacity - count, count);
    if (index + count != total) {
        _textureAtlas->moveQuadsFromIndex(index, index + count);
    }
    _textureAtlas->increaseTotalQuadsWith(count);
    // Zero the opened range and mark the atlas for upload.
    _textureAtlas->fillWithEmptyQuadsFromIndex(index, count);
    _textureAtlas->getQuads();
    // The child is already in the list, so the siblings behind it get start indexes raised by its
    // count.
    updateAllAtlasIndexes();
    return true;
}

void ParticleBatchNode::removeChild(Node* child, bool cleanup)
{
    if (child == nullptr) {
        return;
    }
    if (child->getParent() != this) {
        cpp_log("error", "ParticleBatchNode::removeChild: the node is not a child of this ParticleBatchNode\n");
        return;
    }
    auto* system = dynamic_cast<ParticleSystem*>(child);
    if (system != nullptr && _textureAtlas != nullptr) {
        const long count = system->getTotalParticles();
        // This needs the child's atlas index to be still valid, so it comes before the
        // renumbering. Taking 20 quads out at 30 from 90 leaves 70, and the next line then clears
        // the freed slots 70 to 89.
        _textureAtlas->removeQuadsAtIndex(system->getAtlasIndex(), count);
        _textureAtlas->fillWithEmptyQuadsFromIndex(_textureAtlas->getTotalQuads(), count);
    }
    // The parent's reference may be the last one, so the child is held until the removal has
    // finished.
    child->retain();
    if (system != nullptr) {
        system->setBatchNode(nullptr);
    }
    Node::removeChild(child, cleanup);
    child->release();
    updateAllAtlasIndexes();
}

void ParticleBatchNode::removeChildAtIndex(int index, bool cleanup)
{
    if (index < 0 || index >= static_cast<int>(_children.size())) {
        cpp_log("error", "ParticleBatchNode::removeChildAtIndex: index %d out of range\n", index);
        return;
    }
    removeChild(_children.at(index), cleanup);
}

void ParticleBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    for (Node* child : _children) {
        if (auto* system = dynamic_cast<ParticleSystem*>(child)) {
            // The back pointers are cleared while the children are still listed; afterwards they
            // could no longer be reached from here.
            system->setBatchNode(nullptr);
        }
    }
    Node::removeAllChildrenWithCleanup(cleanup);
    if (_textureAtlas != nullptr) {
        _textureAtlas->removeAllQuads();
    }
}

void ParticleBatchNode::reorderChild(Node* child, int localZOrder)
{
    if (child == nullptr || child->getParent() != this) {
        cpp_log("error", "ParticleBatchNode::reorderChild: the node is not a child of this ParticleBatchNode\n");
        return;
    }
    if (localZOrder == child->getLocalZOrder()) {
        return;
    }
    auto* system = dynamic_cast<ParticleSystem*>(child);
    if (!_children.empty()) {
        int newIndex = searchNewPositionInChildrenForZ(localZOrder);
        const int oldIndex = static_cast<int>(_children.getIndex(child));
        // The search counted the child at its old place, so a move towards the end is one too far
        // once it is erased. With z values 0, 1, 2, raising the first to 1 finds position 2, which
        // becomes 1.
        if (oldIndex < newIndex) {
            --newIndex;
        }
        if (oldIndex != newIndex && oldIndex >= 0) {
            child->retain();
            _children.erase(oldIndex);
            _children.insert(newIndex, child);
            child->release();

            // The old start is saved because the renumbering overwrites it, and the quads have yet
            // to move. For counts 10, 20, 30, sending the first system to the end moves its 10
            // quads from 0 to 50.
            const int oldAtlasIndex = system != nullptr ? system->getAtlasIndex() : 0;
            updateAllAtlasIndexes();
            if (system != nullptr && _textureAtlas != nullptr) {
                _textureAtlas->moveQuadsFromIndex(oldAtlasIndex, system->getTotalParticles(), system->getAtlasIndex());
                system->updateWithNoTime();
            }
        }
    }
    child->_setLocalZOrder(localZOrder);
    takeOrderOfArrival(child);
    _reorderChildDirty = false;
}

// Gives each system the sum of the counts before it, so counts 10, 20, 30 start at 0, 10, 30. Only
// the numbers change; callers must move the quads to match.
void ParticleBatchNode::updateAllAtlasIndexes()
{
    int index = 0;
    for (Node* child : _children) {
        if (auto* system = dynamic_cast<ParticleSystem*>(child)) {
            system->setAtlasIndex(index);
            index += system->getTotalParticles();
        }
    }
}

// The index counts from the start of the atlas, not of a system's run. Putting all four corners at
// the same x and y leaves a quad without area, so nothing shows, while its slot stays in use.
void ParticleBatchNode::disableParticle(int particleIndex)
{
    if (_textureAtlas == nullptr || particleIndex < 0 || particleIndex >= _textureAtlas->getTotalQuads()) {
        return;
    }
    V3F_C4B_T2F_Quad* quad = &_textureAtlas->getQuads()[particleIndex];
    quad->br.vertices.x = quad->br.vertices.y = 0.0f;
    quad->tr.vertices.x = quad->tr.vertices.y = 0.0f;
    quad->tl.vertices.x = quad->tl.vertices.y = 0.0f;
    quad->bl.vertices.x = quad->bl.vertices.y = 0.0f;
}

// ---- drawing ----------------------------------------------------------------------

void ParticleBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (!_visible) {
        return;
    }
    const VisitTransform visit(this, parentTransform, parentTransformUpdated);
    // The transform member is read only after the visit object has been constructed, and this one
    // draw covers the quads of all children.
    draw(renderer, _modelViewTransform, visit.dirty());
}

void ParticleBatchNode::draw(Renderer* renderer, const Mat4& transform, bool)
{
    if (renderer == nullptr || _textureAtlas == nullptr || _textureAtlas->getTotalQuads() == 0) {
        return;
    }
    // The command is a member because the renderer is given its address, so it has to outlive this
    // call.
    _batchCommand.init(_globalZOrder, getGLProgram(), _blendFunc, _textureAtlas, transform);
    renderer->addCommand(&_batchCommand);
}

} // namespace kite
