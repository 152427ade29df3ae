/*
 * Turns a time fraction into visibility, opacity or colour on the target node. startWithTarget()
 * must run before update(), because it captures the node's current look, from which the later
 * values are computed; nothing is accumulated from frame to frame. Reversing differs by kind:
 * Blink repeats itself, TintBy negates its deltas, FadeTo and TintTo return null, and FadeIn and
 * FadeOut produce each other. Those last two are joined by a shared pointer slot, through which a
 * reversed fade looks up where the earlier one began.
 */
#include "kite/actions/LookActions.h"

#include "kite/actions/ActionStepping.h"
#include "kite/scene/Node.h"

#include <cmath>

namespace kite {

// ---- Blink ----------------------------------------------------------------------------

Blink* Blink::create(float duration, int blinks)
{
    auto* action = new Blink();
    action->initWithDuration(duration);
    action->_times = blinks >= 0 ? blinks : 0;
    return autoreleased(action);
}

Blink* Blink::clone() const
{
    return create(_duration, _times);
}

Blink* Blink::reverse() const
{
    return create(_duration, _times);
}

void Blink::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target != nullptr) {
        _originalState = target->isVisible();
    }
}

// The visibility is put back while _target is still at hand, before the base class ends the run.
// Without this, a blink stopped in a hidden half would leave the node invisible.
void Blink::stop()
{
    if (_target != nullptr) {
        _target->setVisible(_originalState);
    }
    ActionInterval::stop();
}

void Blink::update(float time)
{
    // At time 1 the remainder below would be about 0, which means hidden; returning once done
    // keeps the last frame from hiding the node.
    if (_target == nullptr || isDone()) {
        return;
    }
    // With 2 blinks a slice is 0.5: time 0.6 leaves 0.1, not above 0.25, so hidden; time 0.8
    // leaves 0.3, so visible. With 0 blinks the slice is infinite, the remainder is time itself,
    // and the node stays hidden until the blink is done or stopped.
    const float slice = 1.0f / static_cast<float>(_times);
    const float m = std::fmod(time, slice);
    _target->setVisible(m > slice * 0.5f);
}

// ---- FadeTo -------------------------------------------------------------------------------

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    return ofKind(createInitialised<FadeTo>(&FadeTo::initWithDuration, duration, opacity), ActionKind::FadeTo);
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity)
{
    ActionInterval::initWithDuration(duration);
    _toOpacity = opacity;
    return true;
}

FadeTo* FadeTo::clone() const
{
    return create(_duration, _toOpacity);
}

// Only the end opacity is known when the action is made, so callers must be ready for null.
FadeTo* FadeTo::reverse() const
{
    return nullptr;
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target != nullptr) {
        _fromOpacity = target->getOpacity();
    }
}

void FadeTo::update(float time)
{
    settle();
    if (_target == nullptr) {
        return;
    }
    // The bytes are subtracted as int, so fading down works: from 200 to 50 at time 0.5 gives 200
    // - 75 = 125.
    _target->setOpacity(channel(_fromOpacity + static_cast<float>(_toOpacity - _fromOpacity) * time));
}

// Fades linked to this one share the slot and may outlive it. Clearing the slot makes them read
// null instead of a dangling pointer.
FadeTo::~FadeTo()
{
    if (_link != nullptr) {
        *_link = nullptr;
    }
}

// One slot serves all links to this fade. It holds a plain pointer without retaining the fade, and
// sharing it keeps the slot itself alive for as long as a link needs it.
std::shared_ptr<FadeTo* const> FadeTo::weakLink() const
{
    if (_link == nullptr) {
        _link = std::make_shared<FadeTo*>(const_cast<FadeTo*>(this));
    }
    return _link;
}

// ---- FadeIn, FadeOut ------------------------------------------------------------------------

FadeIn* FadeIn::create(float d)
{
    auto* action = new FadeIn();
    action->FadeTo::initWithDuration(d, 255);
    return ofKind(autoreleased(action), ActionKind::FadeTo);
}

FadeIn* FadeIn::clone() const
{
    return create(_duration);
}

// If this fade started at opacity 80, the FadeOut made here ends at 80 and not at 0. The value is
// looked up when that FadeOut starts, so this fade has to start first.
FadeTo* FadeIn::reverse() const
{
    FadeOut* action = FadeOut::create(_duration);
    action->setReverseAction(const_cast<FadeIn*>(this));
    return action;
}

void FadeIn::setReverseAction(FadeTo* ac)
{
    _reverseAction = ac != nullptr ? ac->weakLink() : nullptr;
}

// The end opacity is chosen anew at each start, since the linked fade may have started or been
// destroyed since the last one. Without a live link it is 255.
void FadeIn::startWithTarget(Node* target)
{
    FadeTo* linked = _reverseAction != nullptr ? *_reverseAction : nullptr;
    _toOpacity = linked != nullptr ? linked->getFromOpacity() : 255;
    FadeTo::startWithTarget(target);
}

FadeOut* FadeOut::create(float d)
{
    auto* action = new FadeOut();
    action->FadeTo::initWithDuration(d, 0);
    return ofKind(autoreleased(action), ActionKind::FadeTo);
}

FadeOut* FadeOut::clone() const
{
    return create(_duration);
}

FadeTo* FadeOut::reverse() const
{
    FadeIn* action = FadeIn::create(_duration);
    action->setReverseAction(const_cast<FadeOut*>(this));
    return action;
}

void FadeOut::setReverseAction(FadeTo* ac)
{
    _reverseAction = ac != nullptr ? ac->weakLink() : nullptr;
}

// Mirrors FadeIn: a fade that ran from 80 to 0 is reversed by a FadeIn to 80, while an unlinked
// FadeOut ends at 0.
void FadeOut::startWithTarget(Node* target)
{
    FadeTo* linked = _reverseAction != nullptr ? *_reverseAction : nullptr;
    _toOpacity = linked != nullptr ? linked->getFromOpacity() : 0;
    FadeTo::startWithTarget(target);
}

// ---- TintTo, TintBy ---------------------------------------------------------------------------

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    auto* action = new TintTo();
    action->initWithDuration(duration);
    action->_to = Color3B(red, green, blue);
    return autoreleased(action);
}

TintTo* TintTo::clone() const
{
    return create(_duration, _to.r, _to.g, _to.b);
}

TintTo* TintTo::reverse() const
{
    return nullptr;
}

void TintTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target != nullptr) {
        _from = target->getColor();
    }
}

void TintTo::update(float time)
{
    if (_target == nullptr) {
        return;
    }
    _target->setColor(Color3B(channel(_from.r + static_cast<float>(_to.r - _from.r) * time),
                              channel(_from.g + static_cast<float>(_to.g - _from.g) * time),
                              channel(_from.b + static_cast<float>(_to.b - _from.b) * time)));
}

TintBy* TintBy::create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    auto* action = new TintBy();
    action->initWithDuration(duration);
    action->_deltaR = deltaRed;
    action->_deltaG = deltaGreen;
    action->_deltaB = deltaBlue;
    return autoreleased(action);
}

TintBy* TintBy::clone() const
{
    return create(_duration, _deltaR, _deltaG, _deltaB);
}

// Negating an int16_t yields an int, hence the casts. Run after the original, a red delta of 20
// that took 100 to 120 becomes -20 and leads back to 100.
TintBy* TintBy::reverse() const
{
    return create(_duration, static_cast<int16_t>(-_deltaR), static_cast<int16_t>(-_deltaG),
                  static_cast<int16_t>(-_deltaB));
}

void TintBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target != nullptr) {
        const Color3B color = target->getColor();
        _fromR = color.r;
        _fromG = color.g;
        _fromB = color.b;
    }
}

void TintBy::update(float time)
{
    if (_target == nullptr) {
        return;
    }
    // Each channel is start plus delta times time, so a sum past the byte range wraps: red 250
    // with delta 20 ends at 270, stored as 14.
    _target->setColor(Color3B(channel(_fromR + static_cast<float>(_deltaR) * time),
                              channel(_fromG + static_cast<float>(_deltaG) * time),
                              channel(_fromB + static_cast<float>(_deltaB) * time)));
}

} // namespace kite
