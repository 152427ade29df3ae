#pragma once
// Animate plays a frame animation on a sprite: over its duration it shows the
// animation's frames in turn, repeats them for the animation's loop count,
// puts the sprite's earlier frame back at the end when the animation asks for
// it, and announces every shown frame that carries user data with the custom
// event "KTAnimationFrameDisplayedNotification" (user data: a
// FrameDisplayedEventInfo).

#include "kite/actions/Action.h"
#include "kite/foundation/Value.h"

#include <vector>

namespace kite {

class Animation;
class EventCustom;
class Sprite;
class SpriteFrame;

// The user data of the frame event: the sprite and the shown frame's map.
struct FrameDisplayedEventInfo {
    Node* target = nullptr;
    const ValueMap* userInfo = nullptr;
};

class Animate : public ActionInterval {
public:
    static constexpr const char* kFrameDisplayedEventName = "KTAnimationFrameDisplayedNotification";

    // Null (logged) for a null animation.
    static Animate* create(Animation* animation);
    ~Animate() override;

    Animation* getAnimation() const { return _animation; }
    // Takes the new animation as it is: the duration and the frames' start
    // times stay those of the animation given to create. Null is refused.
    void setAnimation(Animation* animation);

    // A target that is not a sprite is refused (logged): the action then
    // runs its time without showing anything.
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

    // The frames in the opposite order, each with its own delay units.
    Animate* reverse() const override;
    Animate* clone() const override;

protected:
    Animate();
    bool initWithAnimation(Animation* animation);

    // For each frame, the progress within one loop at which it begins.
    std::vector<float> _splitTimes;
    int _nextFrame = 0;
    SpriteFrame* _origFrame = nullptr;  // retained
    unsigned int _executedLoops = 0;
    Animation* _animation = nullptr;    // retained
    EventCustom* _frameDisplayedEvent = nullptr;  // owned, made on first use
    FrameDisplayedEventInfo _frameDisplayedEventInfo;
    Sprite* _sprite = nullptr;          // the target as a sprite while running
};

} // namespace kite
