#pragma once
// One key frame of a layout timeline: a widget property (position, scale,
// rotation, colour or opacity) reached at an editor frame number, with the
// easing curve that leads into it. Each kind turns itself into the engine
// action that moves its property from wherever it is to the frame's value
// over a given duration, wrapped in the frame's ease.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Types.h"

#include <vector>

namespace kite {
class ActionInterval;
}

namespace kitestudio {

// The property a key frame animates.
enum FrameType {
    kKeyframeMove = 0,
    kKeyframeScale = 1,
    kKeyframeRotate = 2,
    kKeyframeTint = 3,
    kKeyframeFade = 4,
};

// The easing curve of a key frame, by its number in the file. Numbers outside
// the table mean no easing.
enum class FrameEaseType : int {
    Custom = -1,  // a cubic curve with the frame's four easing parameters
    Linear = 0,
    SineIn, SineOut, SineInOut,
    QuadIn, QuadOut, QuadInOut,
    CubicIn, CubicOut, CubicInOut,
    QuartIn, QuartOut, QuartInOut,
    QuintIn, QuintOut, QuintInOut,
    ExpoIn, ExpoOut, ExpoInOut,
    CircIn, CircOut, CircInOut,
    ElasticIn, ElasticOut, ElasticInOut,
    BackIn, BackOut, BackInOut,
    BounceIn, BounceOut, BounceInOut,
};

class ActionFrame : public kite::Ref {
public:
    ActionFrame() = default;
    ~ActionFrame() override = default;

    // The action reaching this frame's value in `duration` seconds (new,
    // autoreleased), or null. The base frame has none and logs so.
    virtual kite::ActionInterval* getAction(float duration);
    // The same, coming from `srcFrame`; only the rotation frame uses it.
    virtual kite::ActionInterval* getAction(float duration, ActionFrame* srcFrame);
    virtual void setEasingParameters(const std::vector<float>& parameters);
    // `action` wrapped in the ease of this frame's easing type; null for null.
    virtual kite::ActionInterval* getEasingAction(kite::ActionInterval* action);

    void setFrameIndex(int index) { _frameIndex = index; }
    int getFrameIndex() const { return _frameIndex; }
    void setFrameTime(float time) { _time = time; }
    float getFrameTime() const { return _time; }
    void setFrameType(int type) { _frameType = type; }
    int getFrameType() const { return _frameType; }
    void setEasingType(int type) { _easingType = type; }
    int getEasingType() const { return _easingType; }
    const std::vector<float>& getEasingParameters() const { return _parameters; }

protected:
    int _frameType = 0;
    int _frameIndex = 0;
    float _time = 0.0f;
    int _easingType = 0;
    std::vector<float> _parameters;
};

class ActionMoveFrame : public ActionFrame {
public:
    ActionMoveFrame() { _frameType = kKeyframeMove; }
    using ActionFrame::getAction;
    kite::ActionInterval* getAction(float duration) override;

    void setPosition(const kite::Vec2& position) { _position = position; }
    kite::Vec2 getPosition() const { return _position; }

private:
    kite::Vec2 _position;
};

class ActionScaleFrame : public ActionFrame {
public:
    ActionScaleFrame() { _frameType = kKeyframeScale; }
    using ActionFrame::getAction;
    kite::ActionInterval* getAction(float duration) override;

    void setScaleX(float scaleX) { _scaleX = scaleX; }
    float getScaleX() const { return _scaleX; }
    void setScaleY(float scaleY) { _scaleY = scaleY; }
    float getScaleY() const { return _scaleY; }

private:
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
};

class ActionRotationFrame : public ActionFrame {
public:
    ActionRotationFrame() { _frameType = kKeyframeRotate; }
    kite::ActionInterval* getAction(float duration) override;
    // A rotation by the difference to the source frame's angle; without a
    // source, the rotation to this frame's angle.
    kite::ActionInterval* getAction(float duration, ActionFrame* srcFrame) override;

    void setRotation(float degrees) { _rotation = degrees; }
    float getRotation() const { return _rotation; }

private:
    float _rotation = 0.0f;
};

class ActionFadeFrame : public ActionFrame {
public:
    ActionFadeFrame() { _frameType = kKeyframeFade; }
    using ActionFrame::getAction;
    // Fades to the opacity cut to its low eight bits.
    kite::ActionInterval* getAction(float duration) override;

    void setOpacity(int opacity) { _opacity = opacity; }
    int getOpacity() const { return _opacity; }

private:
    // Kept as the int it is given: a float holds only the ints up to 2^24
    // exactly, and turning one near the int limits back into an int
    // overflows.
    int _opacity = 255;
};

class ActionTintFrame : public ActionFrame {
public:
    ActionTintFrame() { _frameType = kKeyframeTint; }
    using ActionFrame::getAction;
    kite::ActionInterval* getAction(float duration) override;

    void setColor(const kite::Color3B& color) { _color = color; }
    kite::Color3B getColor() const { return _color; }

private:
    kite::Color3B _color{255, 255, 255};
};

} // namespace kitestudio
