#pragma once
// The armature data model: what an editor armature file describes, as passive
// reference-counted values with public fields. Armatures are made of bones
// (BoneData) that show displays (DisplayData and its three kinds); movements
// (MovementData) hold the key frames (FrameData) of each bone
// (MovementBoneData) and are grouped per armature (AnimationData); texture
// parts (TextureData) carry contour polygons (ContourData).
//
// Every class has a recycling pool of its own: createFromPool builds an object
// in memory a released object of the same class left behind (or in fresh
// memory), and the last release destroys the object and hands its memory back
// to the pool, never to the heap. The pools are guarded by spin locks, so the
// loading thread and the main thread may both create and release; any one
// object is used by one thread at a time. A BaseData held by value (a sprite
// display's skin, the transforms bones keep) is constructed in place and
// never pooled.

#include "kite/editor-content/RuntimePool.h"
#include "kite/foundation/AffineTransform.h"
#include "kite/foundation/RefMap.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Types.h"
#include "kite/foundation/Vec2.h"

#include <cstddef>
#include <string>
#include <vector>

// The pool operations of a data class (see RuntimePool.h).
#define KITESTUDIO_POOLED(Class) KITESTUDIO_RUNTIME_POOLED(Class)

namespace kitestudio {

// The transform and colour of a bone or of a key frame. Angles in radians.
class BaseData : public kite::Ref {
    KITESTUDIO_POOLED(BaseData)
public:
    BaseData() = default;
    ~BaseData() override = default;

    // Every field of the other object.
    virtual void copy(const BaseData* node);
    // This object becomes to minus from (see the tween); with limit, skew
    // differences are brought into -pi..pi.
    virtual void subtract(BaseData* from, BaseData* to, bool limit);
    // a, r, g, b take the colour's components; hasColor is left alone.
    virtual void setColor(const kite::Color4B& color);
    // r, g, b, a, each cut to a byte.
    virtual kite::Color4B getColor();

    float x = 0.0f;
    float y = 0.0f;
    int zOrder = 0;
    float skewX = 0.0f;
    float skewY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float rotationTurns = 0.0f;  // whole turns subtract adds; no file key sets it
    bool hasColor = false;
    int a = 255;
    int r = 255;
    int g = 255;
    int b = 255;
};

// What a bone can show: 0 a sprite, 1 an armature, 2 a particle system.
class DisplayData : public kite::Ref {
    KITESTUDIO_POOLED(DisplayData)
public:
    DisplayData() = default;
    ~DisplayData() override = default;

    // displayName and displayType of the other object.
    virtual void copy(DisplayData* displayData);

    int displayType = 3;
    std::string displayName;
};

class SpriteDisplayData : public DisplayData {
    KITESTUDIO_POOLED(SpriteDisplayData)
public:
    SpriteDisplayData() { displayType = 0; }
    ~SpriteDisplayData() override = default;

    // Also the skin transform when the other object is a sprite display.
    void copy(DisplayData* displayData) override;

    BaseData skinData;  // the image's transform inside its bone
};

// displayName is the nested armature's name.
class ArmatureDisplayData : public DisplayData {
    KITESTUDIO_POOLED(ArmatureDisplayData)
public:
    ArmatureDisplayData() { displayType = 1; }
    ~ArmatureDisplayData() override = default;
};

// displayName is the particle property list's path.
class ParticleDisplayData : public DisplayData {
    KITESTUDIO_POOLED(ParticleDisplayData)
public:
    ParticleDisplayData() { displayType = 2; }
    ~ParticleDisplayData() override = default;
};

// One bone of an armature.
class BoneData : public BaseData {
    KITESTUDIO_POOLED(BoneData)
public:
    BoneData() = default;
    ~BoneData() override = default;

    virtual bool init() { return true; }
    // Appends and retains; null is ignored.
    void addDisplayData(DisplayData* displayData);
    // The display at index, null outside the list.
    DisplayData* getDisplayData(int index) const;

    std::string name;
    std::string parentName;  // empty for a root bone
    kite::Vector<DisplayData*> displayDataList;
    kite::AffineTransform transform{1, 0, 0, 1, 0, 0};  // files never set it
};

// One armature: its bones by name.
class ArmatureData : public kite::Ref {
    KITESTUDIO_POOLED(ArmatureData)
public:
    ArmatureData() = default;
    ~ArmatureData() override = default;

    bool init() { return true; }
    // Stored under the bone's name, replacing (releasing) an earlier one.
    void addBoneData(BoneData* boneData);
    BoneData* getBoneData(const std::string& boneName) const;

    std::string name;
    kite::Map<std::string, BoneData*> boneDataByName;
    float dataVersion = 0.1f;
};

// One key frame of one bone.
class FrameData : public BaseData {
    KITESTUDIO_POOLED(FrameData)
public:
    FrameData() = default;
    ~FrameData() override;

    // The BaseData fields, then (from a FrameData) everything but frameIndex.
    void copy(const BaseData* baseData) override;

    int frameIndex = 0;
    int duration = 1;
    int tweenEasing = 0;
    int easingParamCount = 0;
    float* easingParams = nullptr;  // owned; easingParamCount values
    bool isTween = true;
    int displayIndex = 0;
    kite::BlendFunc blendFunc{kite::blend::SRC_ALPHA, kite::blend::ONE_MINUS_SRC_ALPHA};  // 770, 771
};

// The key frames of one bone in one movement.
class MovementBoneData : public kite::Ref {
    KITESTUDIO_POOLED(MovementBoneData)
public:
    MovementBoneData() = default;
    ~MovementBoneData() override = default;

    virtual bool init() { return true; }
    // Appends and retains; null is ignored.
    void addFrameData(FrameData* frameData);
    // The frame at index, null outside the list.
    FrameData* getFrameData(int index) const;

    float delay = 0.0f;
    float scale = 1.0f;
    float duration = 0.0f;
    std::string name;  // the bone's name
    kite::Vector<FrameData*> frameList;
};

// One movement (animation clip) of an armature.
class MovementData : public kite::Ref {
    KITESTUDIO_POOLED(MovementData)
public:
    MovementData() = default;
    ~MovementData() override = default;

    // Stored under the bone's name, replacing (releasing) an earlier entry.
    void addMovementBoneData(MovementBoneData* movBoneData);
    MovementBoneData* getMovementBoneData(const std::string& boneName) const;

    std::string name;
    int duration = 0;
    float scale = 1.0f;
    int durationTo = 0;
    int durationTween = 0;
    bool loop = true;
    int tweenEasing = 0;
    kite::Map<std::string, MovementBoneData*> movementBoneDataByName;
};

// All movements of one armature.
class AnimationData : public kite::Ref {
    KITESTUDIO_POOLED(AnimationData)
public:
    AnimationData() = default;
    ~AnimationData() override = default;

    // Stored under its name (replacing an earlier one); the name is always
    // appended to movementNames, so a repeated name is listed twice.
    void addMovement(MovementData* movData);
    MovementData* getMovement(const std::string& movementName) const;
    ssize_t getMovementCount() const { return movementDataByName.size(); }

    std::string name;
    kite::Map<std::string, MovementData*> movementDataByName;
    std::vector<std::string> movementNames;
};

// One contour polygon of a texture part.
class ContourData : public kite::Ref {
    KITESTUDIO_POOLED(ContourData)
public:
    ContourData() = default;
    ~ContourData() override = default;

    virtual bool init() { return true; }
    virtual void addVertex(const kite::Vec2& vertex) { vertexList.push_back(vertex); }

    std::vector<kite::Vec2> vertexList;
};

// One image part of a sprite sheet.
class TextureData : public kite::Ref {
    KITESTUDIO_POOLED(TextureData)
public:
    TextureData() = default;
    ~TextureData() override = default;

    virtual bool init() { return true; }
    // Appends and retains; null is ignored.
    void addContourData(ContourData* contourData);
    ContourData* getContourData(int index) const;

    float height = 0.0f;
    float width = 0.0f;
    float pivotX = 0.5f;
    float pivotY = 0.5f;
    std::string name;
    kite::Vector<ContourData*> contourDataList;
};

} // namespace kitestudio
