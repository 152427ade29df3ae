#pragma once
// The sprite a bone shows as its sprite display. It is not a child in the
// scene graph: the armature draws it. Its transform is its bone's transform
// in the armature's space combined with its own placement (the skin data:
// offset, skews and scales of the image relative to the bone); it fills its
// quad from that and draws it with a quad command of its own. Pooled.

#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/RuntimePool.h"
#include "kite/foundation/Mat4.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Sprite.h"

#include <string>

namespace kitestudio {

class Armature;
class Bone;

class Skin : public kite::Sprite {
    KITESTUDIO_RUNTIME_POOLED(Skin)
public:
    // An empty skin from the pool; autoreleased; null when it cannot be made.
    static Skin* create();
    // A skin showing the frame of the sprite-frame cache; null (and the skin
    // back in the pool) when the frame is missing.
    static Skin* createWithSpriteFrameName(const std::string& spriteFrameName);

    Skin() = default;
    ~Skin() override = default;

    virtual void setSkinData(const BaseData& data);
    virtual const BaseData& getSkinData() const { return _skinData; }
    virtual void setBone(Bone* bone);
    virtual Bone* getBone() const { return _bone; }
    virtual const std::string& getDisplayName() const { return _displayName; }

    bool initWithSpriteFrameName(const std::string& spriteFrameName) override;
    bool initWithFile(const std::string& filename) override;
    using kite::Sprite::initWithFile;
    void updateTransform() override;
    kite::Mat4 getNodeToWorldTransform() const override;
    void draw(kite::Renderer* renderer, const kite::Mat4& transform, bool transformUpdated) override;
    using kite::Sprite::draw;

    // The cached transform = the bone's transform in the armature x the skin
    // transform.
    void updateArmatureTransform();
    const kite::Mat4& getSkinTransform() const { return _skinTransform; }

private:
    BaseData _skinData;
    Bone* _bone = nullptr;          // weak
    Armature* _armature = nullptr;  // weak
    kite::Mat4 _skinTransform;
    std::string _displayName;
    kite::QuadCommand _skinQuadCommand;
};

} // namespace kitestudio
