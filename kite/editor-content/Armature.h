#pragma once
// The scene-graph node of one skeletal armature exported from the visual
// editor: a tree of bones, each showing one of its displays, driven by one
// movement player. Built by name from the data manager's armature and
// animation data, at once (create) or over several frames (createAsync and
// the per-frame step, which build at most 10 bones a frame). Besides the bone
// dictionary, update and drawing it has a double-render mode (drawn into a
// render texture shown through a sprite, redrawn at most every 100 ms while
// its transform stays put), the bounding box of its visible displays and a
// pixel read-back from that texture. Main thread only.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/RefMap.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Types.h"
#include "kite/scene/Node.h"
#include "kite/scene/Protocols.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace kite {
class CallFunc;
class GLProgramState;
class RenderTexture;
class Sprite;
} // namespace kite

namespace kitestudio {

class ArmatureAnimation;
class ArmatureData;
class Bone;
class MovementData;

class Armature : public kite::Node, public kite::BlendProtocol {
public:
    // Collects a pending time-sliced creation of the name first; otherwise
    // builds at once. Null (nothing logged) without data for the name.
    static Armature* create(const std::string& name);

    // ---- time-sliced creation ----
    // Queues a creation; the callback (may be null) runs when the per-frame
    // step has finished the armature, which create(name) then collects.
    static void createAsync(const std::string& name, kite::CallFunc* callback);
    // Moves the first unfinished creation of the name to the front.
    static void prior(const std::string& name);
    // Drops the creations of the name, or all of them for "".
    static void clearAsync(const std::string& name);
    // With a name: finishes the first creation of that name at once. With
    // "": one step of the first unfinished creation.
    static bool processAsync(const std::string& name);
    // Pending creations (finished ones included).
    static size_t pendingAsyncCount();

    Armature();
    ~Armature() override;

    bool init() override;
    virtual bool init(const std::string& name);
    virtual bool init(const std::string& name, Bone* parentBone);
    // Adds the bone under the parent of that name (a top bone when there is
    // none) and enters it into the dictionary.
    virtual void addBone(Bone* bone, const std::string& parentName);
    virtual Bone* getBone(const std::string& name) const;
    virtual void changeBoneParent(Bone* bone, const std::string& parentName);
    virtual void removeBone(Bone* bone, bool recursion);
    void setBlendFunc(const kite::BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const kite::BlendFunc& getBlendFunc() const override { return _blendFunc; }
    virtual void updateOffsetPoint();
    // Keeps the animation (retained) in place of the current one.
    virtual void setAnimation(ArmatureAnimation* animation);
    virtual ArmatureAnimation* getAnimation() const { return _animation; }
    virtual bool getArmatureTransformDirty() const { return _armatureTransformDirty; }
    // Keeps the data (retained) in place of the current one.
    virtual void setArmatureData(ArmatureData* data);
    virtual ArmatureData* getArmatureData() const { return _armatureData; }
    virtual void setName(const std::string& name) { _name = name; }
    virtual const std::string& getName() const { return _name; }
    virtual void setParentBone(Bone* parentBone);
    virtual Bone* getParentBone() const { return _parentBone; }
    virtual void setVersion(float version) { _version = version; }
    virtual float getVersion() const { return _version; }

    const kite::Map<std::string, Bone*>& getBoneDic() const { return _boneDic; }
    const kite::Vector<Bone*>& getTopBoneList() const { return _topBoneList; }

    void setAnchorPoint(const kite::Vec2& point) override;
    const kite::Vec2& getAnchorPointInPoints() const override { return _realAnchorPointInPoints; }
    void setGLProgramStateChildren(kite::GLProgramState* state) override;
    void onEnter() override;
    void onExit() override;
    void draw(kite::Renderer* renderer, const kite::Mat4& transform, bool transformUpdated) override;
    using kite::Node::draw;
    void visit(kite::Renderer* renderer, const kite::Mat4& parentTransform, bool parentTransformUpdated) override;
    using kite::Node::visit;
    kite::Rect getBoundingBox() const override;
    void update(float dt) override;
    const kite::Mat4& getNodeToParentTransform() const override;

    bool getDoubleRender() const { return _doubleRenderSprite != nullptr; }
    void setDoubleRender(bool on);
    void setDoubleRenderBroderWidth(float width);
    float getDoubleRenderBroderWidth() const { return _borderWidth; }
    kite::RenderTexture* getDoubleRenderTexture() const { return _renderTexture; }
    // The union of the shown, visible displays' boxes, moved by the offset.
    kite::Rect getCurrentBoundingBox() const;
    // One pixel of the double-render texture (y from the top); transparent
    // black, logged, without double render.
    kite::Color4B getColor4B(int x, int y);

    void setGLProgramState(kite::GLProgramState* state) override;
    kite::GLProgramState* getGLProgramState() const;

    // The steps of a time-sliced creation: the data lookup (the bone count,
    // or -1 without data), a batch of at most `most` bones from the first-th
    // on, in the dictionary's order (how many were taken), and the finish.
    int beginAsyncInit(const std::string& name);
    int buildAsyncBones(int first, int most);
    void finishAsyncInit();
    // Counts this armature in the data manager's use count of its name (once).
    void retainFileInfo();

protected:
    // The bone of the name, creating its missing ancestors first; null when
    // the data has no bone of that name or its parents form a cycle.
    Bone* createBone(const std::string& boneName);

private:
    // The armature of the first pending creation of the name, finished at
    // once when it is not yet; null when there is none (or it failed).
    static Armature* collectAsync(const std::string& name);
    // As createBone; names whose chain was refused go into (and are looked
    // up in) failed, so that building every bone stays linear in their count
    // and a broken chain is logged once.
    Bone* createBoneChecked(const std::string& boneName, std::unordered_set<std::string>* failed);
    void resetForInit();
    void initBoneFromFirstFrame(Bone* bone);
    void finishInit();
    kite::Rect unionOfBones(bool visibleOnly) const;

    // Retained, so that an armature outliving the data manager's copy (a
    // purge, or its file unloaded) still reads what it was built from.
    ArmatureData* _armatureData = nullptr;
    std::unordered_set<std::string> _refusedBones;  // bones whose parents were refused
    std::vector<std::string> _asyncBoneNames;        // the bones a time-sliced creation builds, in order
    MovementData* _firstMovement = nullptr;  // retained
    std::string _name;
    Bone* _parentBone = nullptr;  // weak
    float _version = 0.0f;
    mutable bool _armatureTransformDirty = true;
    kite::Map<std::string, Bone*> _boneDic;
    kite::Vector<Bone*> _topBoneList;
    kite::BlendFunc _blendFunc{kite::blend::SRC_ALPHA, kite::blend::ONE_MINUS_SRC_ALPHA};
    kite::Vec2 _offsetPoint;
    kite::Vec2 _realAnchorPointInPoints;
    ArmatureAnimation* _animation = nullptr;  // owned (one reference)
    kite::RenderTexture* _renderTexture = nullptr;  // retained
    kite::Sprite* _doubleRenderSprite = nullptr;    // a child; retained as well
    kite::Mat4 _renderMatrix;
    float _borderWidth = 0.0f;
    double _lastRenderTime = 0.0;
    kite::Mat4 _spriteMatrix;
    bool _countedFileInfo = false;
};

} // namespace kitestudio
