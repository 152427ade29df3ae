/*
 * Builds a skeleton of bones from named armature and animation data, then updates and draws it
 * each frame, directly or through a render texture. Initialising clears the old state, looks up
 * both sets of data, creates bones parents first, poses them from the first movement and measures
 * the result. The dictionary finds bones by name, while the top list holds the roots from which
 * updates start, so code that moves a bone must keep both in step. The measured offset and content
 * size feed the anchor point, which in turn depends on whether double render is on.
 */
#include "kite/editor-content/Armature.h"

#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/Bone.h"
#include "kite/editor-content/DisplayManager.h"
#include "kite/editor-content/Skin.h"
#include "kite/foundation/AffineTransform.h"
#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/PixelFormat.h"
#include "kite/scene/RenderTexture.h"
#include "kite/scene/Sprite.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace kitestudio {

namespace {

// A steady clock never jumps with the system time, so differences between two readings are real
// elapsed time.
double steadyMilliseconds()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Drops the parent pointer of every particle display of the bone that points
// at the armature without being its child.
void dropParticleParents(Bone* bone, kite::Node* armature)
{
    DisplayManager* manager = bone->getDisplayManager();
    if (manager == nullptr) {
        return;
    }
    for (DecorativeDisplay* entry : manager->getDecorativeDisplayList()) {
        kite::Node* node = entry->getDisplay();
        // Such a display was given its parent without entering the child list, so removing the
        // armature's children would not reach it and its pointer would go stale.
        if (node != nullptr && node->getParent() == armature && !armature->getChildren().contains(node)) {
            node->setParent(nullptr);
        }
    }
}

} // namespace

Armature* Armature::create(const std::string& name)
{
    if (Armature* built = collectAsync(name)) {
        // The collected armature arrives with a reference that now belongs to this call; the pool
        // takes it over, so the caller has nothing to release.
        built->autorelease();
        return built;
    }
    // Also counts the armature's file as in use.
    Armature* armature = kite::createInitialised<Armature>(name);
    if (armature != nullptr) {
        armature->retainFileInfo();
    }
    return armature;
}

Armature::Armature() = default;

Armature::~Armature()
{
    // Bones held elsewhere can outlive the armature, so their back pointers are cleared while the
    // dictionary still lists them.
    for (const auto& entry : _boneDic) {
        dropParticleParents(entry.second, this);
        entry.second->setArmature(nullptr);
    }
    _boneDic.clear();
    _topBoneList.clear();
    KT_SAFE_RELEASE_NULL(_renderTexture);
    KT_SAFE_RELEASE_NULL(_doubleRenderSprite);
    if (_animation != nullptr) {
        // Others may hold the player too, so it is unbound from this armature before the reference
        // is dropped.
        _animation->init(nullptr);
        _animation->release();
        _animation = nullptr;
    }
    // A manager already purged has no counts left to lower; asking for the
    // instance here would build a new one at teardown.
    if (_countedFileInfo) {
        if (ArmatureDataManager* manager = ArmatureDataManager::peekInstance()) {
            manager->releaseArmatureFileInfo(_name);
        }
    }
    KT_SAFE_RELEASE_NULL(_firstMovement);
    KT_SAFE_RELEASE_NULL(_armatureData);
}

void Armature::setArmatureData(ArmatureData* data)
{
    setRetained(_armatureData, data);
}

void Armature::retainFileInfo()
{
    // The flag limits an armature to one count, and the destructor lowers the count only when the
    // flag is set.
    if (_countedFileInfo) {
        return;
    }
    if (ArmatureDataManager* manager = ArmatureDataManager::getInstance()) {
        manager->retainArmatureFileInfo(_name);
        _countedFileInfo = true;
    }
}

bool Armature::init()
{
    return init("");
}

bool Armature::init(const std::string& name, Bone* parentBone)
{
    // Stored before the build, because addBone hands this armature to each bone as it is created;
    // the reset inside init leaves this pointer alone.
    _parentBone = parentBone;
    return init(name);
}

void Armature::resetForInit()
{
    // Goes first, while the sprite is still a child: this removes it and also drops the extra
    // references to sprite and texture, which clearing the children alone would leave behind.
    if (_doubleRenderSprite != nullptr) {
        setDoubleRender(false);
    }
    for (const auto& entry : _boneDic) {
        dropParticleParents(entry.second, this);
    }
    removeAllChildrenWithCleanup(true);
    if (_animation != nullptr) {
        _animation->init(nullptr);
        _animation->release();
    }
    // A fresh player replaces the old one on each init, so no playing state carries over; the
    // reference from new is the one the armature owns.
    _animation = new ArmatureAnimation();
    _animation->init(this);
    for (const auto& entry : _boneDic) {
        entry.second->setArmature(nullptr);
    }
    _boneDic.clear();
    _topBoneList.clear();
    _refusedBones.clear();
    _asyncBoneNames.clear();
    setArmatureData(nullptr);
    setRetained(_firstMovement, nullptr);
    _blendFunc = {kite::blend::SRC_ALPHA, kite::blend::ONE_MINUS_SRC_ALPHA};
}

bool Armature::init(const std::string& name)
{
    resetForInit();
    _name = name;
    // An empty name ends after the reset, leaving a player but no bones. The init without
    // arguments takes this path and so returns false.
    if (name.empty()) {
        return false;
    }
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    AnimationData* animationData = manager != nullptr ? manager->getAnimationData(name) : nullptr;
    if (animationData == nullptr) {
        cpp_log("error", "Armature: no animation data named [%s] is loaded\n", name.c_str());
        return false;
    }
    _animation->setAnimationData(animationData);
    setArmatureData(manager->getArmatureData(name));
    if (_armatureData == nullptr) {
        cpp_log("error", "Armature: no armature data named [%s] is loaded\n", name.c_str());
        return false;
    }
    // An animation without movements builds no bones, as one whose first
    // movement is missing.
    setRetained(_firstMovement, animationData->movementNames.empty()
                                    ? nullptr
                                    : animationData->getMovement(animationData->movementNames[0]));
    if (_firstMovement != nullptr) {
        // The names are copied so that the walk does not depend on the data's map while bones are
        // being built.
        std::vector<std::string> names;
        names.reserve(_armatureData->boneDataByName.size());
        for (const auto& entry : _armatureData->boneDataByName) {
            names.push_back(entry.first);
        }
        for (const std::string& boneName : names) {
            // A bone may already exist by its turn. If "hand" hangs under "arm" and comes first,
            // it builds both, and the later turn of "arm" just finds the bone and poses it.
            if (Bone* bone = createBone(boneName)) {
                initBoneFromFirstFrame(bone);
            }
        }
    }
    finishInit();
    return true;
}

void Armature::initBoneFromFirstFrame(Bone* bone)
{
    MovementBoneData* movementBoneData = _firstMovement->getMovementBoneData(bone->getName());
    // Without frames in the first movement a bone keeps its own tween data and the display index
    // -1 it got at creation.
    if (movementBoneData == nullptr || movementBoneData->frameList.empty()) {
        return;
    }
    FrameData* frame = movementBoneData->getFrameData(0);
    if (frame == nullptr) {
        return;
    }
    bone->getTweenData()->copy(frame);
    bone->changeDisplayWithIndex(frame->displayIndex, false);
}

void Armature::finishInit()
{
    // The zero-length update puts the bones in their first pose; measuring before it would take
    // the box of unposed bones.
    update(0.0f);
    updateOffsetPoint();
    kite::Node::setGLProgramState(
        kite::GLProgramState::getOrCreateWithGLProgramName(kite::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
}

Bone* Armature::createBone(const std::string& boneName)
{
    // The refused names last until the next reset, so asking again for a bone with a broken chain
    // returns null without walking or logging again.
    return createBoneChecked(boneName, &_refusedBones);
}

// Walks up the parents without recursion, so a chain as long as the file
// allows costs no stack; then builds the missing bones from the top down.
Bone* Armature::createBoneChecked(const std::string& boneName, std::unordered_set<std::string>* failed)
{
    auto existing = _boneDic.find(boneName);
    if (existing != _boneDic.end()) {
        return existing->second;
    }
    if (_armatureData == nullptr || _armatureData->getBoneData(boneName) == nullptr) {
        return nullptr;
    }
    // Runs from the requested bone up to its highest missing ancestor. With "body" built, asking
    // for "hand" under "arm" under "body" collects hand, arm and stops there.
    std::vector<BoneData*> chain;
    auto refuse = [&] {
        if (failed != nullptr) {
            // The whole chain is marked, since each bone in it depends on the same broken
            // ancestor.
            for (BoneData* data : chain) {
                failed->insert(data->name);
            }
        }
        return nullptr;
    };
    std::string name = boneName;
    for (;;) {
        if (failed != nullptr && failed->count(name) != 0) {
            return refuse();
        }
        BoneData* boneData = _armatureData->getBoneData(name);
        if (boneData == nullptr) {
            // The chain cannot be empty here: the requested bone's own data was checked before the
            // loop, so a missing entry is always a parent.
            cpp_log("error", "Armature::createBone: bone [%s] of armature [%s] has no parent bone [%s]\n",
                    chain.back()->name.c_str(), _name.c_str(), name.c_str());
            return refuse();
        }
        chain.push_back(boneData);
        const std::string& parentName = boneData->parentName;
        if (parentName.empty() || _boneDic.find(parentName) != _boneDic.end()) {
            break;
        }
        // A chain longer than the armature's bones has come round to itself.
        if (parentName == name || chain.size() > static_cast<size_t>(_armatureData->boneDataByName.size())) {
            // With two bones a and b naming each other as parent, the chain grows a, b, a; its
            // third entry exceeds the two bones in the data and ends the walk.
            cpp_log("error", "Armature::createBone: the parents of bone [%s] of armature [%s] form a cycle\n",
                    boneName.c_str(), _name.c_str());
            return refuse();
        }
        name = parentName;
    }
    Bone* bone = nullptr;
    // Reversed so that each parent is in the dictionary before its child is added; otherwise
    // addBone would make the child a top bone. The last bone built is the requested one.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        BoneData* boneData = *it;
        bone = Bone::create(boneData->name);
        if (bone == nullptr) {
            return nullptr;
        }
        addBone(bone, boneData->parentName);
        bone->setBoneData(boneData);
        bone->getDisplayManager()->changeDisplayWithIndex(-1, false);
    }
    return bone;
}

void Armature::addBone(Bone* bone, const std::string& parentName)
{
    if (bone == nullptr) {
        return;
    }
    // An unknown parent name is treated like an empty one, and a bone naming itself as parent also
    // ends up on the top list.
    auto parent = parentName.empty() ? _boneDic.end() : _boneDic.find(parentName);
    if (parent != _boneDic.end() && parent->second != bone) {
        parent->second->addChildBone(bone);
    } else if (bone->getArmature() != this || !_topBoneList.contains(bone)) {
        // Only a bone of this armature can be on its top list already: a new
        // bone is not searched for (a search per bone made building an
        // armature of many top bones quadratic).
        _topBoneList.pushBack(bone);
    }
    bone->setArmature(this);
    const std::string name = bone->getName();
    auto old = _boneDic.find(name);
    // A name maps to one bone, so a different bone held under it loses its entry before the new
    // one goes in.
    if (old != _boneDic.end() && old->second != bone) {
        _boneDic.erase(name);
    }
    _boneDic.insert(name, bone);
    // Bones below other bones also become direct scene children of the armature, where draw and
    // unionOfBones look for them. One that already has a scene parent stays there.
    if (bone->getParent() == nullptr) {
        addChild(bone, bone->getLocalZOrder());
    }
}

Bone* Armature::getBone(const std::string& name) const
{
    auto it = _boneDic.find(name);
    return it != _boneDic.end() ? it->second : nullptr;
}

void Armature::removeBone(Bone* bone, bool recursion)
{
    if (bone == nullptr) {
        return;
    }
    // The steps below drop the references of the lists one by one, and the bone must survive until
    // the last of them.
    kite::RetainScope keep(bone);
    bone->setArmature(nullptr);
    bone->removeFromParent(recursion);
    _topBoneList.eraseObject(bone);
    auto it = _boneDic.find(bone->getName());
    // The entry may by now belong to another bone added under the same name, which must stay.
    if (it != _boneDic.end() && it->second == bone) {
        _boneDic.erase(bone->getName());
    }
    removeChild(bone, true);
}

void Armature::changeBoneParent(Bone* bone, const std::string& parentName)
{
    if (bone == nullptr) {
        return;
    }
    // Leaving the old parent can drop the last list reference before the new parent takes the
    // bone.
    kite::RetainScope keep(bone);
    if (Bone* parent = bone->getParentBone()) {
        parent->removeChildBone(bone, false);
        bone->setParentBone(nullptr);
    }
    if (parentName.empty()) {
        return;
    }
    auto it = _boneDic.find(parentName);
    if (it != _boneDic.end() && it->second != bone) {
        it->second->addChildBone(bone);
        // Updates start from the top list, so a bone that now has a parent must leave it or it
        // would be updated as a root as well.
        _topBoneList.eraseObject(bone);
    } else if (!_topBoneList.contains(bone)) {
        _topBoneList.pushBack(bone);
    }
}

void Armature::setParentBone(Bone* parentBone)
{
    _parentBone = parentBone;
    // Handing the armature over again lets each bone take notice of the changed parent bone.
    for (const auto& entry : _boneDic) {
        entry.second->setArmature(this);
    }
}

void Armature::setAnimation(ArmatureAnimation* animation)
{
    if (animation == _animation) {
        return;
    }
    // Retained before the old player is released, so the new one is held throughout. Unlike
    // resetForInit, this does not bind the player to the armature.
    KT_SAFE_RETAIN(animation);
    if (_animation != nullptr) {
        _animation->release();
    }
    _animation = animation;
}

void Armature::update(float dt)
{
    // Code run by the player or the bones may release this armature or swap its player, so both
    // are held while in use.
    kite::RetainScope keep(this);
    if (_animation != nullptr) {
        kite::RetainScope keepAnimation(_animation);
        _animation->update(dt);
    }
    // A copy keeps the walk valid when an update adds, removes or re-parents bones.
    const kite::Vector<Bone*> topBones = _topBoneList;
    for (Bone* bone : topBones) {
        bone->update(dt);
    }
    // Cleared only after the bones have been updated, so that during the walk they can still see
    // that the armature moved.
    _armatureTransformDirty = false;
}

const kite::Mat4& Armature::getNodeToParentTransform() const
{
    // Tested before the base call, which rebuilds the stale transform; afterwards the change could
    // no longer be seen here.
    if (_transformDirty) {
        _armatureTransformDirty = true;
    }
    return kite::Node::getNodeToParentTransform();
}

void Armature::onEnter()
{
    kite::Node::onEnter();
    // Ties the per-frame update to being on stage; onExit ends it.
    scheduleUpdate();
}

void Armature::onExit()
{
    kite::Node::onExit();
    unscheduleUpdate();
}

void Armature::draw(kite::Renderer* renderer, const kite::Mat4& transform, bool transformUpdated)
{
    // A copy, so that a change to the child list during drawing does not invalidate the loop.
    const std::vector<kite::Node*> children(_children.begin(), _children.end());
    for (kite::Node* child : children) {
        auto* bone = dynamic_cast<Bone*>(child);
        if (bone == nullptr) {
            // Children that are not bones go through their own full visit, which includes the
            // double-render sprite whenever it is visible.
            child->visit(renderer, transform, transformUpdated);
            continue;
        }
        kite::Node* node = bone->getDisplayRenderNode();
        if (node == nullptr || !node->isVisible()) {
            continue;
        }
        // Type 0 is cast to Skin without a check, so the bone must report it for skins alone.
        // Types 0 and 1 are drawn directly, without visiting the node's children; other types get
        // a full visit.
        switch (bone->getDisplayRenderNodeType()) {
        case 1: node->draw(renderer, transform, transformUpdated); break;
        case 0: {
            auto* skin = static_cast<Skin*>(node);
            // Calling draw directly skips visit, so the skin's transform has to be brought up to
            // date by hand first.
            skin->updateTransform();
            if (bone->isBlendDirty()) {
                skin->setBlendFunc(bone->getBlendFunc());
            }
            skin->draw(renderer, transform, transformUpdated);
            break;
        }
        default: node->visit(renderer, transform, transformUpdated); break;
        }
    }
}

void Armature::visit(kite::Renderer* renderer, const kite::Mat4& parentTransform, bool parentTransformUpdated)
{
    if (!_visible) {
        return;
    }
    const bool doubleRender = _doubleRenderSprite != nullptr;
    // The bones' transforms hang on the armature's: a moved armature
    // rebuilds its local transform, which marks them.
    const VisitTransform visit(this, parentTransform, parentTransformUpdated, VisitTransform::RebuildLocal);
    bool dirty = visit.dirty();
    if (dirty && doubleRender) {
        // Forces a rebuild with the full anchor in place of the offset one, giving the matrix that
        // places the finished texture on screen. The usual anchor is put back right after.
        _transformDirty = true;
        const kite::Vec2 saved = _anchorPointInPoints;
        _anchorPointInPoints = _realAnchorPointInPoints;
        _spriteMatrix = transform(parentTransform);
        _anchorPointInPoints = saved;
        _renderMatrix = kite::Mat4::IDENTITY;
        // Flips y and moves the measured box to the origin. With height 100 and offset y 20, a
        // point at y -20 lands at -(-20) + 80 = 100, and one at y 80 lands at 0.
        _renderMatrix.m[5] = -1.0f;
        _renderMatrix.m[12] = _offsetPoint.x;
        _renderMatrix.m[13] = _contentSize.height - _offsetPoint.y;
    }
    sortAllChildren();

    kite::MatrixStack* stack = kite::RunningLoop::current().matrixStack;
    if (!doubleRender) {
        draw(renderer, _modelViewTransform, dirty);
    } else if (_renderTexture != nullptr) {
        // Without its texture a double render draws nothing.
        kite::RetainScope keepSprite(_doubleRenderSprite);
        // Drawing may run code that turns double render off, which would otherwise free the sprite
        // and texture in mid-use.
        kite::RetainScope keepTexture(_renderTexture);
        if (stack != nullptr) {
            stack->loadMatrix(kite::MatrixStackType::MODELVIEW, _renderMatrix);
        }
        const double now = steadyMilliseconds();
        // After a redraw at 1000 ms, an unmoved armature shows the same texture at 1060 and draws
        // it anew from just past 1100, so bone animation then appears at about ten steps a second.
        if (dirty || _lastRenderTime + 100.0 < now) {
            // The sprite is a child of the armature, so left visible it would be drawn into the
            // very texture it shows.
            _doubleRenderSprite->setVisible(false);
            _renderTexture->beginWithClear(0, 0, 0, 0);
            draw(renderer, _renderMatrix, dirty);
            _renderTexture->end();
            _lastRenderTime = now;
        } else {
            dirty = false;
        }
        _doubleRenderSprite->setVisible(true);
        if (stack != nullptr) {
            stack->loadMatrix(kite::MatrixStackType::MODELVIEW, _spriteMatrix);
        }
        _doubleRenderSprite->visit(renderer, _spriteMatrix, dirty);
    }
    _orderOfArrival = 0;
}

void Armature::setDoubleRender(bool on)
{
    if (on && _doubleRenderSprite == nullptr) {
        // The border counts on both sides: content 200 x 100 with a border of 10 needs a texture
        // of 220 x 120.
        const int width = kite::clampedCast<int>(_contentSize.width + 2 * _borderWidth);
        const int height = kite::clampedCast<int>(_contentSize.height + 2 * _borderWidth);
        kite::RenderTexture* target = nullptr;
        if (width >= 1 && height >= 1) {
            target = kite::RenderTexture::create(width, height, kite::PixelFormat::RGBA8888, 0);
        }
        kite::Sprite* shown = nullptr;
        if (target != nullptr && target->getSprite() != nullptr) {
            shown = kite::Sprite::createWithTexture(target->getSprite()->getTexture());
        }
        // Neither member has been set yet, so a failure leaves the armature in its direct drawing
        // mode.
        if (shown == nullptr) {
            cpp_log("error", "Armature::setDoubleRender: no render texture of %d x %d; double render stays off\n",
                    width, height);
            return;
        }
        target->retain();
        _renderTexture = target;
        target->setKeepMatrix(true);
        const kite::RunningLoop& loop = kite::RunningLoop::current();
        const float scale = loop.pixelScale();
        // Shifts the origin by the border, so content at 0 starts one border width inside the
        // texture. The last rectangle is the window in pixels, the one before it in points.
        target->setVirtualViewport(kite::Vec2(-_borderWidth, -_borderWidth),
                                   kite::Rect(0, 0, loop.winSize.width, loop.winSize.height),
                                   kite::Rect(0, 0, loop.winSize.width * scale, loop.winSize.height * scale));
        // Moves the sprite back by the same border, so the picture stays where direct drawing
        // would put it.
        shown->setPosition(kite::Vec2(-_borderWidth, -_borderWidth));
        shown->setAnchorPoint(kite::Vec2(0, 0));
        shown->retain();
        _doubleRenderSprite = shown;
        addChild(shown);
    } else if (!on && _doubleRenderSprite != nullptr) {
        kite::Sprite* shown = _doubleRenderSprite;
        // Cleared before the removal, so that anything reached from removeChild already sees
        // double render as off.
        _doubleRenderSprite = nullptr;
        removeChild(shown, true);
        shown->release();
        KT_SAFE_RELEASE_NULL(_renderTexture);
    } else {
        return;
    }
    // The anchor in points follows a different formula in each mode. As the anchor itself is
    // unchanged, setAnchorPoint returns before marking anything dirty, so the flags are set by
    // hand below.
    setAnchorPoint(getAnchorPoint());
    _transformDirty = _inverseDirty = _transformUpdated = true;
}

void Armature::setDoubleRenderBroderWidth(float width)
{
    if (width == _borderWidth) {
        return;
    }
    _borderWidth = width;
    // The texture's size and viewport include the border, so they have to be made again for the
    // new width.
    if (_doubleRenderSprite != nullptr) {
        setDoubleRender(false);
        setDoubleRender(true);
    }
}

void Armature::setAnchorPoint(const kite::Vec2& point)
{
    // The points are worked out before the early return, because content size, offset or mode may
    // have changed while the anchor stayed the same.
    _realAnchorPointInPoints = kite::Vec2(_contentSize.width * point.x, _contentSize.height * point.y);
    if (_doubleRenderSprite != nullptr) {
        _anchorPointInPoints = _realAnchorPointInPoints;
    } else {
        // With width 200, anchor x 0.25 and offset x 50 this gives 0, so the bones' own origin
        // sits at the armature's position.
        _anchorPointInPoints = kite::Vec2(_contentSize.width * point.x - _offsetPoint.x,
                                          _contentSize.height * point.y - _offsetPoint.y);
    }
    if (point.x == _anchorPoint.x && point.y == _anchorPoint.y) {
        return;
    }
    _anchorPoint = point;
    _transformDirty = _inverseDirty = true;
}

kite::Rect Armature::unionOfBones(bool visibleOnly) const
{
    float minX = 0;
    float minY = 0;
    float maxX = 0;
    float maxY = 0;
    // The first box sets the limits outright; merging it with the initial zeros would stretch the
    // union to the origin. Without a usable bone the result is an empty rectangle at 0, 0.
    bool first = true;
    for (kite::Node* child : _children) {
        auto* bone = dynamic_cast<Bone*>(child);
        if (bone == nullptr) {
            continue;
        }
        kite::Rect r;
        if (visibleOnly) {
            kite::Node* node = bone->getDisplayRenderNode();
            if (node == nullptr || !node->isVisible()) {
                continue;
            }
            r = node->getBoundingBox();
        } else {
            // This box comes from the display manager and ignores visibility, whereas the branch
            // above measures the node being rendered.
            r = bone->getDisplayManager()->getBoundingBox();
        }
        if (first) {
            minX = r.getMinX();
            minY = r.getMinY();
            maxX = r.getMaxX();
            maxY = r.getMaxY();
            first = false;
        } else {
            minX = std::min(minX, r.getMinX());
            minY = std::min(minY, r.getMinY());
            maxX = std::max(maxX, r.getMaxX());
            maxY = std::max(maxY, r.getMaxY());
        }
    }
    return kite::Rect(minX, minY, maxX - minX, maxY - minY);
}

kite::Rect Armature::getBoundingBox() const
{
    // The union is in the armature's own space, and the transform takes it into the parent's.
    return kite::RectApplyTransform(unionOfBones(false), getNodeToParentTransform());
}

kite::Rect Armature::getCurrentBoundingBox() const
{
    kite::Rect r = unionOfBones(true);
    r.origin.x += _offsetPoint.x;
    r.origin.y += _offsetPoint.y;
    return r;
}

void Armature::updateOffsetPoint()
{
    const kite::Rect r = getBoundingBox();
    // Content size and offset must both be set before setAnchorPoint, which reads them.
    setContentSize(r.size);
    _offsetPoint = kite::Vec2(-r.origin.x, -r.origin.y);
    if (r.size.width != 0 && r.size.height != 0) {
        // A box at (-50, -20) of size 200 x 100 gives offset (50, 20) and anchor (0.25, 0.2). A
        // box with no width or height keeps the old anchor, avoiding a division by zero.
        setAnchorPoint(kite::Vec2(_offsetPoint.x / r.size.width, _offsetPoint.y / r.size.height));
    }
}

kite::Color4B Armature::getColor4B(int x, int y)
{
    if (_doubleRenderSprite != nullptr && _renderTexture != nullptr) {
        return _renderTexture->getColor4B(x, y);
    }
    cpp_log("error", "Armature::getColor4B must on DoubleRenderMode whitout cache\n");
    return kite::Color4B(0, 0, 0, 0);
}

void Armature::setGLProgramState(kite::GLProgramState* state)
{
    // In double render the sprite is what reaches the screen, so the state goes to it and the
    // armature's own stays untouched; the getter chooses the same way.
    if (_doubleRenderSprite != nullptr) {
        _doubleRenderSprite->setGLProgramState(state);
    } else {
        kite::Node::setGLProgramState(state);
    }
}

kite::GLProgramState* Armature::getGLProgramState() const
{
    return _doubleRenderSprite != nullptr ? _doubleRenderSprite->getGLProgramState() : kite::Node::getGLProgramState();
}

void Armature::setGLProgramStateChildren(kite::GLProgramState* state)
{
    for (kite::Node* child : _children) {
        if (auto* bone = dynamic_cast<Bone*>(child)) {
            // A bone's displays do the drawing, so the state goes to them through the manager and
            // not to the bone node.
            bone->getDisplayManager()->setGLProgramState(state);
        } else {
            child->setGLProgramState(state);
        }
    }
}

} // namespace kitestudio
