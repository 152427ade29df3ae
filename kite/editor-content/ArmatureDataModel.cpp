/*
 * Implements the copying, key-frame arithmetic and child lists of the armature data classes.
 * Children are held in retaining containers, by name or by index, and null children are ignored.
 * The code with the most rules is BaseData::subtract, which turns two key frames into the
 * difference between them, and FrameData::copy, which has to duplicate an owned array.
 */
#include "kite/editor-content/ArmatureDataModel.h"

#include "kite/foundation/Log.h"

// The pool of a data class.
#define KITESTUDIO_POOLED_IMPL(Class) KITESTUDIO_POOLED_IMPL_BODY(Class, false)

namespace kitestudio {

// A class declared with KITESTUDIO_POOLED in the header needs its line here; the two lists match.
KITESTUDIO_POOLED_IMPL(BaseData)
KITESTUDIO_POOLED_IMPL(DisplayData)
KITESTUDIO_POOLED_IMPL(SpriteDisplayData)
KITESTUDIO_POOLED_IMPL(ArmatureDisplayData)
KITESTUDIO_POOLED_IMPL(ParticleDisplayData)
KITESTUDIO_POOLED_IMPL(BoneData)
KITESTUDIO_POOLED_IMPL(ArmatureData)
KITESTUDIO_POOLED_IMPL(FrameData)
KITESTUDIO_POOLED_IMPL(MovementBoneData)
KITESTUDIO_POOLED_IMPL(MovementData)
KITESTUDIO_POOLED_IMPL(AnimationData)
KITESTUDIO_POOLED_IMPL(ContourData)
KITESTUDIO_POOLED_IMPL(TextureData)

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kTwoPiF = 6.2831855f;

float limitSkew(float skew)
{
    if (static_cast<double>(skew) > kPi) {
        skew -= kTwoPiF;
    }
    if (static_cast<double>(skew) < -kPi) {
        skew += kTwoPiF;
    }
    return skew;
}

} // namespace

// ---- BaseData -------------------------------------------------------------------

void BaseData::copy(const BaseData* node)
{
    if (node == nullptr || node == this) {
        return;
    }
    x = node->x;
    y = node->y;
    zOrder = node->zOrder;
    skewX = node->skewX;
    skewY = node->skewY;
    scaleX = node->scaleX;
    scaleY = node->scaleY;
    rotationTurns = node->rotationTurns;
    hasColor = node->hasColor;
    a = node->a;
    r = node->r;
    g = node->g;
    b = node->b;
}

// Fields not assigned here, such as zOrder, keep their values, and a null frame leaves the whole
// object unchanged.
void BaseData::subtract(BaseData* from, BaseData* to, bool limit)
{
    if (from == nullptr || to == nullptr) {
        cpp_log("error", "BaseData::subtract: null key frame\n");
        return;
    }
    x = to->x - from->x;
    y = to->y - from->y;
    skewX = to->skewX - from->skewX;
    skewY = to->skewY - from->skewY;
    scaleX = to->scaleX - from->scaleX;
    scaleY = to->scaleY - from->scaleY;

    // This object's own flag counts too, so once a difference has colour, later calls on the same
    // object keep computing it. Differences are signed: alpha from 255 to 0 gives -255. Without
    // colour they are 0 rather than the default 255, so adding them changes nothing.
    if (hasColor || from->hasColor || to->hasColor) {
        a = to->a - from->a;
        r = to->r - from->r;
        g = to->g - from->g;
        b = to->b - from->b;
        hasColor = true;
    } else {
        a = r = g = b = 0;
        hasColor = false;
    }

    if (limit) {
        skewX = limitSkew(skewX);
        skewY = limitSkew(skewY);
    }

    // Comes after the limiting, which would otherwise take a turn away again. With one turn, a
    // skewX difference of 0.5 becomes about 6.783 and a skewY difference of -0.5 about -6.783; the
    // opposite signs turn both axes the same way.
    if (to->rotationTurns != 0.0f) {
        const double turns = 2.0 * kPi * static_cast<double>(to->rotationTurns);
        skewX = static_cast<float>(static_cast<double>(skewX) + turns);
        skewY = static_cast<float>(static_cast<double>(skewY) - turns);
    }
}

void BaseData::setColor(const kite::Color4B& color)
{
    a = color.a;
    r = color.r;
    g = color.g;
    b = color.b;
}

kite::Color4B BaseData::getColor()
{
    // The casts wrap instead of clamping: 256 becomes 0 and -1 becomes 255.
    return kite::Color4B(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                         static_cast<uint8_t>(a));
}

// ---- displays -------------------------------------------------------------------

void DisplayData::copy(DisplayData* displayData)
{
    if (displayData == nullptr || displayData == this) {
        return;
    }
    displayName = displayData->displayName;
    displayType = displayData->displayType;
}

void SpriteDisplayData::copy(DisplayData* displayData)
{
    DisplayData::copy(displayData);
    // The base call returns only from itself on null or self, so both are tested again here; the
    // cast of a null pointer gives null. Another kind of display passes on its name and type, and
    // the skin stays as it was.
    if (auto* sprite = dynamic_cast<SpriteDisplayData*>(displayData); sprite != nullptr && sprite != this) {
        skinData.copy(&sprite->skinData);
    }
}

// ---- bones and armatures ----------------------------------------------------------

void BoneData::addDisplayData(DisplayData* displayData)
{
    if (displayData != nullptr) {
        displayDataList.pushBack(displayData);
    }
}

DisplayData* BoneData::getDisplayData(int index) const
{
    return index >= 0 && index < displayDataList.size() ? displayDataList.at(index) : nullptr;
}

void ArmatureData::addBoneData(BoneData* boneData)
{
    if (boneData != nullptr) {
        // The key is the name at this moment, so set it before adding; renaming the bone later
        // does not move the entry. Movements and their bones follow the same rule.
        boneDataByName.insert(boneData->name, boneData);
    }
}

BoneData* ArmatureData::getBoneData(const std::string& boneName) const
{
    return boneDataByName.at(boneName);
}

// ---- key frames -----------------------------------------------------------------

FrameData::~FrameData()
{
    // Runs on the last release even though the object's memory goes back to its pool; without it
    // the array would leak.
    delete[] easingParams;
}

void FrameData::copy(const BaseData* baseData)
{
    if (baseData == nullptr || baseData == this) {
        return;
    }
    BaseData::copy(baseData);
    // A source that is only a BaseData ends the copy here, leaving the frame's own fields as they
    // were.
    const auto* frame = dynamic_cast<const FrameData*>(baseData);
    if (frame == nullptr) {
        return;
    }
    duration = frame->duration;
    displayIndex = frame->displayIndex;
    tweenEasing = frame->tweenEasing;

    // The pointer and count are reset before the allocation, so if new throws, the destructor does
    // not free the old array twice. Each frame gets its own array because each destructor deletes
    // one.
    delete[] easingParams;
    easingParams = nullptr;
    easingParamCount = 0;
    if (frame->easingParamCount > 0 && frame->easingParams != nullptr) {
        easingParams = new float[static_cast<size_t>(frame->easingParamCount)];
        for (int i = 0; i < frame->easingParamCount; ++i) {
            easingParams[i] = frame->easingParams[i];
        }
        easingParamCount = frame->easingParamCount;
    }
    blendFunc = frame->blendFunc;
    isTween = frame->isTween;
}

void MovementBoneData::addFrameData(FrameData* frameData)
{
    if (frameData != nullptr) {
        frameList.pushBack(frameData);
    }
}

FrameData* MovementBoneData::getFrameData(int index) const
{
    return index >= 0 && index < frameList.size() ? frameList.at(index) : nullptr;
}

void MovementData::addMovementBoneData(MovementBoneData* movBoneData)
{
    if (movBoneData != nullptr) {
        movementBoneDataByName.insert(movBoneData->name, movBoneData);
    }
}

MovementBoneData* MovementData::getMovementBoneData(const std::string& boneName) const
{
    return movementBoneDataByName.at(boneName);
}

void AnimationData::addMovement(MovementData* movData)
{
    if (movData == nullptr) {
        return;
    }
    // Adding "run" twice leaves one movement in the map, the later one, but two names in the list,
    // so getMovementCount gives 1 while movementNames has size 2.
    movementDataByName.insert(movData->name, movData);
    movementNames.push_back(movData->name);
}

MovementData* AnimationData::getMovement(const std::string& movementName) const
{
    return movementDataByName.at(movementName);
}

// ---- textures -------------------------------------------------------------------

void TextureData::addContourData(ContourData* contourData)
{
    if (contourData != nullptr) {
        contourDataList.pushBack(contourData);
    }
}

ContourData* TextureData::getContourData(int index) const
{
    return index >= 0 && index < contourDataList.size() ? contourDataList.at(index) : nullptr;
}

} // namespace kitestudio
