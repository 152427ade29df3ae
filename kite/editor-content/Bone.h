#pragma once
// One joint of an armature: its editor data, the current interpolated frame
// its tween writes (the tween data, relative to the bone data), a display
// manager owning its displays, and its child bones. Each update turns the
// tween data, the node's own properties and the parent's world state into a
// transform in the armature's space and hands it to the current display.
// Every bone's scene-graph parent is its armature; child bones are kept in a
// list of their own. Pooled. Main thread only.

#include "kite/editor-content/RuntimePool.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Types.h"
#include "kite/scene/Node.h"

#include <string>

namespace kitestudio {

class Armature;
class BaseData;
class BoneData;
class DisplayManager;
class FrameData;
class Tween;

class Bone : public kite::Node {
    KITESTUDIO_RUNTIME_POOLED(Bone)
public:
    // A bone from the pool, initialised with the name; autoreleased.
    static Bone* create(const std::string& name);

    Bone() = default;
    ~Bone() override;

    bool init() override { return init(""); }
    virtual bool init(const std::string& name);
    virtual void setTransformDirty(bool dirty) { _boneTransformDirty = dirty; }
    virtual bool isTransformDirty() const { return _boneTransformDirty; }
    virtual kite::Mat4 getNodeToArmatureTransform() const { return _worldTransform; }
    // Retains the data, takes its name and z-order, and rebuilds the displays.
    virtual void setBoneData(BoneData* boneData);
    virtual BoneData* getBoneData() const { return _boneData; }
    virtual void setArmature(Armature* armature);
    virtual Armature* getArmature() const { return _armature; }
    virtual void setChildArmature(Armature* childArmature);
    virtual Armature* getChildArmature() const { return _childArmature; }
    virtual DisplayManager* getDisplayManager() const { return _displayManager; }
    virtual void setIgnoreMovementBoneData(bool ignore) { _ignoreMovementBoneData = ignore; }
    virtual bool isIgnoreMovementBoneData() const { return _ignoreMovementBoneData; }
    virtual bool getIgnoreMovementBoneData() const { return _ignoreMovementBoneData; }
    virtual void setBlendFunc(const kite::BlendFunc& blendFunc);
    virtual const kite::BlendFunc& getBlendFunc() const { return _blendFunc; }
    virtual void setBlendDirty(bool dirty) { _blendDirty = dirty; }
    virtual bool isBlendDirty() const { return _blendDirty; }
    virtual FrameData* getTweenData() const { return _tweenData; }
    virtual void setName(const std::string& name) { _name = name; }
    virtual std::string getName() const { return _name; }
    virtual BaseData* getWorldInfo() const { return _worldInfo; }

    void setLocalZOrder(int zOrder) override;
    void update(float dt) override;
    kite::Mat4 getNodeToWorldTransform() const override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const kite::Color3B& parentColor) override;
    void updateColor() override;

    Tween* getTween() const { return _tween; }
    // Adopts the bone (once); its parent bone becomes this one.
    void addChildBone(Bone* child);
    // Only a child of this bone: with recursion its own children first.
    void removeChildBone(Bone* bone, bool recursion);
    void removeFromParent(bool recursion);
    using kite::Node::removeFromParent;
    void setParentBone(Bone* parent) { _parentBone = parent; }
    Bone* getParentBone() const { return _parentBone; }
    const kite::Vector<Bone*>& getChildBones() const { return _childBones; }
    void updateZOrder();
    void applyParentTransform(Bone* parent);

    kite::Node* getDisplayRenderNode() const;
    int getDisplayRenderNodeType() const;
    void changeDisplayWithIndex(int index, bool force);

private:
    BoneData* _boneData = nullptr;          // retained
    Armature* _armature = nullptr;          // weak
    Armature* _childArmature = nullptr;     // retained
    DisplayManager* _displayManager = nullptr;  // owned
    bool _ignoreMovementBoneData = false;
    kite::BlendFunc _blendFunc{kite::blend::SRC_ALPHA, kite::blend::ONE_MINUS_SRC_ALPHA};
    bool _blendDirty = false;
    Tween* _tween = nullptr;              // owned
    FrameData* _tweenData = nullptr;      // owned
    std::string _name;
    Bone* _parentBone = nullptr;          // weak
    bool _boneTransformDirty = true;
    kite::Mat4 _worldTransform;
    BaseData* _worldInfo = nullptr;       // owned
    Bone* _armatureParentBone = nullptr;  // weak
    float _dataVersion = 0.0f;
    kite::Vector<Bone*> _childBones;

    // This bone's own part of update: its world transform and its display.
    void updateSelf(float dt);
    // Drops the child from this bone's list and its display.
    void detachChildBone(Bone* bone);
};

} // namespace kitestudio
