#include "kite/editor-content/Bone.h"

#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/DisplayManager.h"
#include "kite/editor-content/TransformUtils.h"
#include "kite/editor-content/Tween.h"
#include "kite/foundation/AffineTransform.h"

#include <vector>

namespace kitestudio {

KITESTUDIO_RUNTIME_POOLED_IMPL(Bone)

Bone* Bone::create(const std::string& name)
{
    Bone* bone = createFromPool();
    if (bone == nullptr) {
        return nullptr;
    }
    if (!bone->init(name)) {
        bone->release();
        return nullptr;
    }
    bone->autorelease();
    return bone;
}

Bone::~Bone()
{
    for (Bone* child : _childBones) {
        if (child->_parentBone == this) {
            child->_parentBone = nullptr;
        }
    }
    _childBones.clear();
    KT_SAFE_RELEASE_NULL(_tweenData);
    KT_SAFE_RELEASE_NULL(_tween);
    KT_SAFE_RELEASE_NULL(_displayManager);
    KT_SAFE_RELEASE_NULL(_worldInfo);
    KT_SAFE_RELEASE_NULL(_boneData);
    if (_childArmature != nullptr && _childArmature->getParentBone() == this) {
        _childArmature->setParentBone(nullptr);
    }
    KT_SAFE_RELEASE_NULL(_childArmature);
}

bool Bone::init(const std::string& name)
{
    _name = name;
    KT_SAFE_RELEASE_NULL(_tweenData);
    _tweenData = FrameData::createFromPool();
    KT_SAFE_RELEASE_NULL(_tween);
    _tween = Tween::createFromPool();
    if (_tweenData == nullptr || _tween == nullptr || !_tween->init(this)) {
        return false;
    }
    KT_SAFE_RELEASE_NULL(_displayManager);
    _displayManager = DisplayManager::createFromPool();
    if (_displayManager == nullptr || !_displayManager->init(this)) {
        return false;
    }
    KT_SAFE_RELEASE_NULL(_worldInfo);
    _worldInfo = BaseData::createFromPool();
    KT_SAFE_RELEASE_NULL(_boneData);
    _boneData = BoneData::createFromPool();
    return _worldInfo != nullptr && _boneData != nullptr;
}

void Bone::setBoneData(BoneData* boneData)
{
    if (boneData == nullptr) {
        return;
    }
    if (boneData != _boneData) {
        boneData->retain();
        KT_SAFE_RELEASE(_boneData);
        _boneData = boneData;
    }
    _name = _boneData->name;
    _localZOrder = _boneData->zOrder;
    _displayManager->initDisplayList(boneData);
}

void Bone::setArmature(Armature* armature)
{
    _armature = armature;
    if (_armature != nullptr) {
        _tween->setAnimation(_armature->getAnimation());
        _dataVersion = _armature->getArmatureData() != nullptr ? _armature->getArmatureData()->dataVersion : 0.0f;
        _armatureParentBone = _armature->getParentBone();
    } else {
        _armatureParentBone = nullptr;
    }
}

// Updates this bone, then its descendants depth first, each bone before its
// children and each bone's dirty flag cleared after its children have read
// it. The walk keeps its own stack, so a chain of any length costs no call
// depth. The stack is one per thread and kept between updates (a bone's
// display may be an armature, whose bones' walks go on above this one's), so
// a frame allocates nothing; each bone on it is held while its children are
// walked, and the children are read from its list as it stands.
void Bone::update(float dt)
{
    struct Level {
        Bone* bone;
        ssize_t next;
    };
    thread_local std::vector<Level> stack;
    const size_t base = stack.size();
    retain();
    updateSelf(dt);
    stack.push_back({this, 0});
    while (stack.size() > base) {
        const size_t top = stack.size() - 1;
        Bone* bone = stack[top].bone;
        if (stack[top].next < bone->_childBones.size()) {
            Bone* child = bone->_childBones.at(stack[top].next++);
            child->retain();
            child->updateSelf(dt);
            stack.push_back({child, 0});
        } else {
            stack.pop_back();
            bone->_boneTransformDirty = false;
            bone->release();
        }
    }
}

void Bone::updateSelf(float dt)
{
    if (_parentBone != nullptr) {
        _boneTransformDirty = _boneTransformDirty || _parentBone->isTransformDirty();
    }
    if (_armatureParentBone != nullptr && !_boneTransformDirty) {
        _boneTransformDirty = _armatureParentBone->isTransformDirty();
    }

    if (_boneTransformDirty) {
        // The world state starts from the tween data plus, from data version
        // 0.3 on, the bone data; the tween data itself stays relative, so a
        // bone updated again without a new tween step keeps its pose.
        _worldInfo->copy(_tweenData);
        if (_dataVersion >= 0.3f) {
            TransformUtils::nodeConcat(*_worldInfo, *_boneData);
            _worldInfo->scaleX -= 1.0f;
            _worldInfo->scaleY -= 1.0f;
        }
        const kite::Vec3 rotation = getRotation3D();
        _worldInfo->x = _worldInfo->x + _position.x;
        _worldInfo->y = _worldInfo->y + _position.y;
        _worldInfo->scaleX = _worldInfo->scaleX * _scaleX;
        _worldInfo->scaleY = _worldInfo->scaleY * _scaleY;
        _worldInfo->skewX = _worldInfo->skewX + _skewX + rotation.x;
        _worldInfo->skewY = _worldInfo->skewY + _skewY - rotation.y;

        if (_parentBone != nullptr) {
            applyParentTransform(_parentBone);
        } else if (_armatureParentBone != nullptr) {
            applyParentTransform(_armatureParentBone);
        }

        TransformUtils::nodeToMatrix(*_worldInfo, _worldTransform);
        if (_armatureParentBone != nullptr && _armature != nullptr) {
            _worldTransform = kite::TransformConcat(_worldTransform, _armature->getNodeToParentTransform());
        }
    }

    const bool dirty = _boneTransformDirty || (_armature != nullptr && _armature->getArmatureTransformDirty());
    BoneDisplayFactory::updateDisplay(this, dt, dirty);
}

void Bone::applyParentTransform(Bone* parent)
{
    const float x = _worldInfo->x;
    const float y = _worldInfo->y;
    const kite::Mat4 p = parent->_worldTransform;
    const BaseData* info = parent->_worldInfo;
    _worldInfo->x = x * p.m[0] + y * p.m[4] + info->x;
    _worldInfo->y = x * p.m[1] + y * p.m[5] + info->y;
    _worldInfo->scaleX = _worldInfo->scaleX * info->scaleX;
    _worldInfo->scaleY = _worldInfo->scaleY * info->scaleY;
    _worldInfo->skewX = _worldInfo->skewX + info->skewX;
    _worldInfo->skewY = _worldInfo->skewY + info->skewY;
}

void Bone::updateDisplayedColor(const kite::Color3B& parentColor)
{
    _realColor = kite::Color3B(255, 255, 255);
    kite::Node::updateDisplayedColor(parentColor);
}

void Bone::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _realOpacity = 255;
    kite::Node::updateDisplayedOpacity(parentOpacity);
}

void Bone::updateColor()
{
    kite::Node* display = getDisplayRenderNode();
    if (display == nullptr) {
        return;
    }
    display->setColor(kite::Color3B(static_cast<uint8_t>(_displayedColor.r * _tweenData->r / 255),
                                    static_cast<uint8_t>(_displayedColor.g * _tweenData->g / 255),
                                    static_cast<uint8_t>(_displayedColor.b * _tweenData->b / 255)));
    display->setOpacity(static_cast<uint8_t>(_displayedOpacity * _tweenData->a / 255));
}

void Bone::updateZOrder()
{
    if (_dataVersion >= 0.3f) {
        setLocalZOrder(_tweenData->zOrder + _boneData->zOrder);
    } else {
        setLocalZOrder(_tweenData->zOrder);
    }
}

void Bone::setLocalZOrder(int zOrder)
{
    if (zOrder != _localZOrder) {
        kite::Node::setLocalZOrder(zOrder);
    }
}

void Bone::setBlendFunc(const kite::BlendFunc& blendFunc)
{
    if (blendFunc.src != _blendFunc.src || blendFunc.dst != _blendFunc.dst) {
        _blendFunc = blendFunc;
        _blendDirty = true;
    }
}

kite::Mat4 Bone::getNodeToWorldTransform() const
{
    const kite::Mat4 armatureToWorld = _armature != nullptr ? _armature->getNodeToWorldTransform() : kite::Mat4::IDENTITY;
    return kite::TransformConcat(_worldTransform, armatureToWorld);
}

void Bone::setChildArmature(Armature* childArmature)
{
    if (childArmature == _childArmature) {
        return;
    }
    if (childArmature == nullptr && _childArmature != nullptr) {
        _childArmature->setParentBone(nullptr);
    }
    KT_SAFE_RETAIN(childArmature);
    KT_SAFE_RELEASE(_childArmature);
    _childArmature = childArmature;
}

void Bone::addChildBone(Bone* child)
{
    if (child == nullptr || child == this) {
        return;
    }
    if (_childBones.empty()) {
        _childBones.reserve(4);
    }
    // A bone without a parent is on no bone's list, so a new child is not
    // searched for (a search per child made building a bone of many children
    // quadratic).
    if (child->_parentBone == nullptr || !_childBones.contains(child)) {
        _childBones.pushBack(child);
        child->setParentBone(this);
    }
}

void Bone::removeChildBone(Bone* bone, bool recursion)
{
    if (bone == nullptr || !_childBones.contains(bone)) {
        return;
    }
    if (recursion) {
        // The descendants in depth-first order (kept alive by the list),
        // detached from the last back, so every bone loses its children
        // before its own parent; no call depth per level.
        kite::Vector<Bone*> order;
        std::vector<Bone*> parents;
        order.pushBack(bone);
        parents.push_back(this);
        for (ssize_t i = 0; i < order.size(); ++i) {
            Bone* parent = order.at(i);
            for (Bone* child : parent->_childBones) {
                order.pushBack(child);
                parents.push_back(parent);
            }
        }
        for (ssize_t i = order.size() - 1; i > 0; --i) {
            parents[static_cast<size_t>(i)]->detachChildBone(order.at(i));
        }
    }
    detachChildBone(bone);
}

void Bone::detachChildBone(Bone* bone)
{
    kite::RetainScope keep(bone);
    bone->setParentBone(nullptr);
    bone->getDisplayManager()->setCurrentDecorativeDisplay(nullptr);
    _childBones.eraseObject(bone);
}

void Bone::removeFromParent(bool recursion)
{
    if (_parentBone != nullptr) {
        _parentBone->removeChildBone(this, recursion);
    }
}

kite::Node* Bone::getDisplayRenderNode() const
{
    return _displayManager != nullptr ? _displayManager->getDisplayRenderNode() : nullptr;
}

int Bone::getDisplayRenderNodeType() const
{
    return _displayManager != nullptr ? _displayManager->getDisplayRenderNodeType() : 3;
}

void Bone::changeDisplayWithIndex(int index, bool force)
{
    if (_displayManager != nullptr) {
        _displayManager->changeDisplayWithIndex(index, force);
    }
}

} // namespace kitestudio
