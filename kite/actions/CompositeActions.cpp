/*
 * Builds timelines by wrapping other actions and turning the wrapper's progress into progress for
 * what it holds. Factories create an object, run its init method, which refuses null inner
 * actions, and hand it out autoreleased; lists are folded into nested pairs. Once started,
 * Sequence maps its 0..1 progress onto one of two parts, Spawn passes it to both, Repeat cuts it
 * into passes, and ReverseTime mirrors it, while RepeatForever works on seconds in step.
 * startWithTarget has to come before update or step, since it sets the split, deadlines and flags
 * they read. clone and reverse build new composites from cloned or reversed inner actions.
 */
#include "kite/actions/CompositeActions.h"

#include "kite/actions/ActionStepping.h"

#include "kite/foundation/Log.h"
#include "kite/scene/Node.h"

#include <algorithm>
#include <cmath>

namespace kite {

namespace {


// The reverse of an inner action, or null with a logged error when it has none.
template <typename T>
T* reversedInner(const T* inner, const char* who)
{
    // T is the declared type of the inner pointer, so an ActionInterval yields an ActionInterval
    // and RepeatForever can pass the result to create without a cast. The null is handed on, and
    // callers must test it before building a composite.
    T* reversed = inner->reverse();
    if (reversed == nullptr) {
        cpp_log("error", "%s::reverse: an inner action has no reverse\n", who);
    }
    return reversed;
}

// Sequence and Spawn of a list: a left-leaning chain of two-action
// composites ((a, b), c)...; a single action is paired with an ExtraAction
// so the composite always has two parts. Null when the list is empty or any
// pair is refused.
template <typename Composite>
Composite* chainOfVariableList(FiniteTimeAction* action1, va_list args)
{
    // A null first action means an empty list, so the variable arguments are not read at all.
    if (action1 == nullptr) {
        return nullptr;
    }
    FiniteTimeAction* now = action1;
    // The list has to end with a null pointer: that null is the only thing that stops the reading.
    FiniteTimeAction* next = va_arg(args, FiniteTimeAction*);
    if (next == nullptr) {
        return Composite::createWithTwoActions(action1, ExtraAction::create());
    }
    while (next != nullptr) {
        // Each new pair takes the chain so far as its first part. For a, b, c the first turn gives
        // (a, b) and the second ((a, b), c).
        now = Composite::createWithTwoActions(now, next);
        if (now == nullptr) {
            return nullptr;
        }
        next = va_arg(args, FiniteTimeAction*);
    }
    // The cast holds because the loop ran at least once, so now is the result of
    // Composite::createWithTwoActions and no longer the caller's first action.
    return static_cast<Composite*>(now);
}

// The same left-leaning chain as chainOfVariableList, but from a counted vector, so no terminating
// null is needed. Four actions give (((a, b), c), d), made by three calls of createWithTwoActions.
template <typename Composite>
Composite* chainOfVector(const Vector<FiniteTimeAction*>& actions)
{
    const ssize_t count = actions.size();
    if (count == 0) {
        return nullptr;
    }
    // The loop below starts at index 1 and would leave a lone action unwrapped, which makes the
    // final cast to Composite invalid; hence the pairing with a filler here.
    if (count == 1) {
        return Composite::createWithTwoActions(actions.at(0), ExtraAction::create());
    }
    FiniteTimeAction* prev = actions.at(0);
    for (ssize_t i = 1; i < count; ++i) {
        prev = Composite::createWithTwoActions(prev, actions.at(i));
        if (prev == nullptr) {
            return nullptr;
        }
    }
    return static_cast<Composite*>(prev);
}

} // namespace

// ---- ExtraAction ----------------------------------------------------------------------

ExtraAction* ExtraAction::create()
{
    return autoreleased(new ExtraAction());
}

// The filler carries no state, so a fresh one serves as a copy.
ExtraAction* ExtraAction::clone() const
{
    return create();
}

// Returning a filler rather than null matters: Sequence and Spawn give up their own reverse when
// either part has none, so one-element groups could not be reversed otherwise.
ExtraAction* ExtraAction::reverse() const
{
    return create();
}

void ExtraAction::update(float)
{
}

// Left empty together with update, so the filler does nothing however it is driven.
void ExtraAction::step(float)
{
}

// ---- DelayTime ----------------------------------------------------------------------------

DelayTime* DelayTime::create(float d)
{
    return ofKind(createInitialised<DelayTime>(&DelayTime::initWithDuration, d), ActionKind::DelayTime);
}

// Nothing happens to the target; the delay works through its duration alone, which takes up its
// share of the enclosing Sequence.
void DelayTime::update(float)
{
}

// Waiting is the same in both directions, so the reverse is a delay of equal length.
DelayTime* DelayTime::reverse() const
{
    return create(_duration);
}

DelayTime* DelayTime::clone() const
{
    return create(_duration);
}

// ---- Sequence -------------------------------------------------------------------------------

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo)
{
    // initWithTwoActions returns false for a null part, and that is how a refused pair becomes a
    // null result.
    return ofKind(autoreleasedIfInitialised(new Sequence(), &Sequence::initWithTwoActions, actionOne, actionTwo),
                  ActionKind::Sequence);
}

Sequence* Sequence::create(FiniteTimeAction* action1, ...)
{
    va_list args;
    va_start(args, action1);
    Sequence* sequence = createWithVariableList(action1, args);
    va_end(args);
    return sequence;
}

// Reads args but does not end it: va_start and va_end stay with the caller, as in create.
Sequence* Sequence::createWithVariableList(FiniteTimeAction* action1, va_list args)
{
    return chainOfVariableList<Sequence>(action1, args);
}

Sequence* Sequence::create(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    return chainOfVector<Sequence>(arrayOfActions);
}

bool Sequence::initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo)
{
    if (actionOne == nullptr || actionTwo == nullptr) {
        cpp_log("error", "Sequence: an action can't be null\n");
        return false;
    }
    // settle() runs before the parts are replaced, as it does before stop and update read _last.
    settle();
    initWithDuration(actionOne->getDuration() + actionTwo->getDuration());
    // Both new actions are retained before the old ones are released, so initialising again with
    // an action already held cannot destroy it in between.
    actionOne->retain();
    actionTwo->retain();
    KT_SAFE_RELEASE(_actions[0]);
    KT_SAFE_RELEASE(_actions[1]);
    _actions[0] = actionOne;
    _actions[1] = actionTwo;
    _leadingInner = actionOne;
    return true;
}

Sequence::~Sequence()
{
    KT_SAFE_RELEASE(_actions[0]);
    KT_SAFE_RELEASE(_actions[1]);
}

Sequence* Sequence::clone() const
{
    // The parts are cloned too, because a running action keeps its own target and progress and
    // can't be shared between two sequences.
    return createWithTwoActions(_actions[0]->clone(), _actions[1]->clone());
}

Sequence* Sequence::reverse() const
{
    FiniteTimeAction* second = reversedInner(_actions[1], "Sequence");
    // The first part is reversed only if the second could be, so a failure is logged once. The
    // parts then change places: (a, b) becomes (reverse of b, reverse of a).
    FiniteTimeAction* first = second != nullptr ? reversedInner(_actions[0], "Sequence") : nullptr;
    if (second == nullptr || first == nullptr) {
        return nullptr;
    }
    return createWithTwoActions(second, first);
}

// Neither part is started here; update starts each one when the time reaches it. The split is
// worked out on each start from the current durations: parts of 1 s and 3 s give 1 / 4 = 0.25. A
// _last of -1 means that no part has been started yet.
void Sequence::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _split = sequenceSplit(_actions[0]->getDuration(), _duration);
    _last = -1;
    _leadingInner = _actions[0];
}

void Sequence::stop()
{
    settle();
    // Only the part in _last can be running, since update stops a part when it moves to the other.
    // The test also keeps -1 from being used as an index.
    if (_last != -1) {
        _actions[_last]->stop();
    }
    ActionInterval::stop();
}

void Sequence::update(float t)
{
    settle();
    float newT = 0.0f;
    // With a split of 0.25, t = 0.1 gives part 0 at 0.4, and t = 0.5 gives part 1 at 0.25 / 0.75,
    // about 0.33.
    const int found = sequencePartAt(t, _split, newT);

    if (found == 1) {
        if (_last == -1) {
            // The time jumped over the first action: run it whole.
            _actions[0]->startWithTarget(_target);
            ActionStepping::update(_actions[0], 1.0f);
            _actions[0]->stop();
        } else if (_last == 0) {
            // The last frame before the split seldom lands on the exact end, so the first part is
            // brought to 1 before it is stopped; otherwise it would leave its target a little
            // short.
            ActionStepping::update(_actions[0], 1.0f);
            _actions[0]->stop();
        }
    } else if (_last == 1) {
        // Back over the split (a reversed or eased timeline).
        ActionStepping::update(_actions[1], 0.0f);
        // After this stop, _last still holds 1, so the code below sees a change of part and starts
        // the first part again.
        _actions[1]->stop();
    }

    // A current part that is already done isn't updated a second time. found == _last is tested
    // first, so a part that finished earlier but is being entered again still gets started.
    if (found == _last && ActionStepping::isDone(_actions[found])) {
        return;
    }
    // A part is started only on entry, and before its first update. Later frames in the same part
    // just pass on the new time.
    if (found != _last) {
        _actions[found]->startWithTarget(_target);
    }
    ActionStepping::update(_actions[found], newT);
    _last = found;
    _leadingInner = _actions[found];
}

// ---- Repeat ---------------------------------------------------------------------------------------

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times)
{
    // A null action makes initWithAction return false, so create yields null.
    return ofKind(autoreleasedIfInitialised(new Repeat(), &Repeat::initWithAction, action, times), ActionKind::Repeat);
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times)
{
    if (action == nullptr) {
        cpp_log("error", "Repeat: the action can't be null\n");
        return false;
    }
    // The total covers all requested passes: an action of 0.5 s repeated 4 times lasts 2 s. It is
    // worked out before _times is lowered for an instant action.
    initWithDuration(action->getDuration() * static_cast<float>(times));
    _requested = times;
    _times = times;
    setInnerAction(action);
    _actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
    // _times is unsigned, so without the test for zero a repeat of 0 would wrap round to a huge
    // count.
    if (_actionInstant && _times > 0) {
        // An instant action runs once per completed pass after the first.
        _times -= 1;
    }
    _total = 0;
    return true;
}

Repeat::~Repeat()
{
    KT_SAFE_RELEASE(_innerAction);
}

// Keeps _leadingInner on the same action as _innerAction; initWithAction goes through here as
// well.
void Repeat::setInnerAction(FiniteTimeAction* action)
{
    setRetained(_innerAction, action);
    _leadingInner = _innerAction;
}

// Passes _requested and not _times: for an instant action asked for 5 times _times is 4, and
// initWithAction would lower that again to 3.
Repeat* Repeat::clone() const
{
    return create(_innerAction->clone(), _requested);
}

Repeat* Repeat::reverse() const
{
    FiniteTimeAction* reversed = reversedInner(_innerAction, "Repeat");
    return reversed != nullptr ? create(reversed, _requested) : nullptr;
}

void Repeat::startWithTarget(Node* target)
{
    _total = 0;
    // The first deadline is the share of one pass in the whole: 0.5 s of 2 s gives 0.25. update
    // adds the same slice after each completed pass.
    _nextDt = _innerAction->getDuration() / progressUnits(_duration);
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void Repeat::stop()
{
    _innerAction->stop();
    ActionInterval::stop();
}

// The end is decided by the count of passes, not by elapsed time, so update has to bring _total up
// to _times for the repeat to finish.
bool Repeat::isDone() const
{
    return _total == _times;
}

void Repeat::update(float t)
{
    // The inner action's progress within the pass now running: the repeat's
    // progress scaled by the count, less the passes completed. It never
    // leaves [0, 1], so a pass that reaches its deadline on the very frame
    // (or a deadline accumulated a little past the exact one) ends the inner
    // action at 1 rather than sending it back towards its start.
    auto local = [this](float time) {
        // With 4 passes, 2 of them completed, a time of 0.6 gives 0.6 * 4 - 2 = 0.4 of the third
        // pass.
        const float inner = time * static_cast<float>(_times) - static_cast<float>(_total);
        return std::clamp(inner, 0.0f, 1.0f);
    };

    // The end always takes the completing path below: an accumulated
    // deadline can land just past 1 (ten passes of a tenth each), and a
    // repeat that waited for it would never end.
    if (t < _nextDt && t < 1.0f) {
        ActionStepping::update(_innerAction, local(t));
        return;
    }

    const float slice = _innerAction->getDuration() / progressUnits(_duration);
    // A long frame can finish several passes, and each one is run to its end. With a slice of 0.25
    // and t = 0.6 the loop completes two passes and leaves the deadline at 0.75. At t exactly on a
    // deadline it doesn't run; local then gives 1, and the pass is counted on a later update.
    while (t > _nextDt && _total < _times) {
        ActionStepping::update(_innerAction, 1.0f);
        ++_total;
        // The pass that completes the count is not restarted: the deadlines
        // are accumulated, and the last one can fall a little short of 1.
        if (_total < _times) {
            _innerAction->stop();
            _innerAction->startWithTarget(_target);
        }
        _nextDt += slice;
    }
    if (t >= 1.0f) {
        // The end of the repeat completes it, whatever deadlines remain (a
        // duration changed after creation leaves them out of reach).
        _total = _times;
    }
    // An instant action has no partial progress to show, so the runs made in the loop are all it
    // gets.
    if (_actionInstant) {
        return;
    }
    // On completion the inner action is left at its exact end and stopped; otherwise the pass now
    // running gets its share of the progress.
    if (_total == _times) {
        ActionStepping::update(_innerAction, 1.0f);
        _innerAction->stop();
    } else {
        ActionStepping::update(_innerAction, local(t));
    }
}

// ---- RepeatForever --------------------------------------------------------------------------------

RepeatForever* RepeatForever::create(ActionInterval* action)
{
    return ofKind(autoreleasedIfInitialised(new RepeatForever(), &RepeatForever::initWithAction, action),
                  ActionKind::RepeatForever);
}

// No duration is derived from the inner action: this composite has no end, and the work is done in
// step.
bool RepeatForever::initWithAction(ActionInterval* action)
{
    if (action == nullptr) {
        cpp_log("error", "RepeatForever: the action can't be null\n");
        return false;
    }
    setInnerAction(action);
    return true;
}

RepeatForever::~RepeatForever()
{
    KT_SAFE_RELEASE(_innerAction);
}

void RepeatForever::setInnerAction(ActionInterval* action)
{
    // settle() comes before the inner action is exchanged, as it comes before step and stop use
    // it.
    settle();
    setRetained(_innerAction, action);
    _leadingInner = _innerAction;
}

RepeatForever* RepeatForever::clone() const
{
    return create(_innerAction->clone());
}

RepeatForever* RepeatForever::reverse() const
{
    ActionInterval* reversed = reversedInner(_innerAction, "RepeatForever");
    return reversed != nullptr ? create(reversed) : nullptr;
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

// Overrides step rather than update, because there is no overall 0..1 progress to hand down: the
// inner action is driven in seconds and started again each time it is done.
void RepeatForever::step(float dt)
{
    settle();
    ActionStepping::step(_innerAction, dt);
    if (ActionStepping::isDone(_innerAction)) {
        // The time beyond the end is read before the restart and carried into the next pass, so
        // the loop doesn't drift. A 1 s action that has reached 1.03 s begins its next pass with a
        // step of 0.03.
        const float diff = _innerAction->getElapsed() - _innerAction->getDuration();
        _innerAction->startWithTarget(_target);
        ActionStepping::step(_innerAction, 0.0f);
        ActionStepping::step(_innerAction, diff);
    }
}

// The action never ends by itself and runs until it is stopped.
bool RepeatForever::isDone() const
{
    return false;
}

void RepeatForever::stop()
{
    settle();
    _innerAction->stop();
    ActionInterval::stop();
}

// ---- Spawn ----------------------------------------------------------------------------------------

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2)
{
    return ofKind(autoreleasedIfInitialised(new Spawn(), &Spawn::initWithTwoActions, action1, action2),
                  ActionKind::Spawn);
}

Spawn* Spawn::create(FiniteTimeAction* action1, ...)
{
    va_list args;
    va_start(args, action1);
    Spawn* spawn = createWithVariableList(action1, args);
    va_end(args);
    return spawn;
}

Spawn* Spawn::createWithVariableList(FiniteTimeAction* action1, va_list args)
{
    return chainOfVariableList<Spawn>(action1, args);
}

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    return chainOfVector<Spawn>(arrayOfActions);
}

bool Spawn::initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2)
{
    if (action1 == nullptr || action2 == nullptr) {
        cpp_log("error", "Spawn: an action can't be null\n");
        return false;
    }
    const float d1 = action1->getDuration();
    const float d2 = action2->getDuration();
    // The longer action sets the length, and the shorter one is padded below to match.
    initWithDuration(std::max(d1, d2));

    FiniteTimeAction* one = action1;
    FiniteTimeAction* two = action2;
    // For 2 s and 0.5 s the second becomes a sequence of itself and a 1.5 s delay. Both parts then
    // span the same time, so update can give them the same progress. Equal durations need no
    // padding.
    if (d1 > d2) {
        two = Sequence::createWithTwoActions(action2, DelayTime::create(d1 - d2));
    } else if (d1 < d2) {
        one = Sequence::createWithTwoActions(action1, DelayTime::create(d2 - d1));
    }
    // A padded part is a new autoreleased Sequence, so it must be retained here to outlive the
    // current pool. As in Sequence, the retains come before the releases.
    one->retain();
    two->retain();
    KT_SAFE_RELEASE(_one);
    KT_SAFE_RELEASE(_two);
    _one = one;
    _leadingInner = one;
    _two = two;
    return true;
}

Spawn::~Spawn()
{
    KT_SAFE_RELEASE(_one);
    KT_SAFE_RELEASE(_two);
}

Spawn* Spawn::clone() const
{
    // The stored parts already include any padding, so the delay is cloned along with the action.
    return createWithTwoActions(_one->clone(), _two->clone());
}

// A padded part reverses as a sequence, which puts its delay first: 0.5 s of action and 1.5 s of
// delay become a wait of 1.5 s and then the reversed action. The two parts therefore mirror each
// other's timing as well.
Spawn* Spawn::reverse() const
{
    FiniteTimeAction* one = reversedInner(_one, "Spawn");
    FiniteTimeAction* two = one != nullptr ? reversedInner(_two, "Spawn") : nullptr;
    if (one == nullptr || two == nullptr) {
        return nullptr;
    }
    return createWithTwoActions(one, two);
}

void Spawn::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void Spawn::stop()
{
    // Both parts were started together and are stopped together, even if the shorter one has long
    // finished its visible work.
    _one->stop();
    _two->stop();
    ActionInterval::stop();
}

void Spawn::update(float time)
{
    ActionStepping::update(_one, time);
    ActionStepping::update(_two, time);
}

// ---- ReverseTime ----------------------------------------------------------------------------------

ReverseTime* ReverseTime::create(FiniteTimeAction* action)
{
    // Tested here as well as in initWithAction, because clone() is called on the action before
    // init sees it.
    if (action == nullptr) {
        cpp_log("error", "ReverseTime: the action can't be null\n");
        return nullptr;
    }
    auto* reverseTime = new ReverseTime();
    reverseTime->initWithAction(action->clone());
    return autoreleased(reverseTime);
}

// Keeps the action it is given; the cloning is done by the callers, create and clone.
bool ReverseTime::initWithAction(FiniteTimeAction* action)
{
    if (action == nullptr) {
        cpp_log("error", "ReverseTime: the action can't be null\n");
        return false;
    }
    initWithDuration(action->getDuration());
    setRetained(_other, action);
    return true;
}

ReverseTime::~ReverseTime()
{
    KT_SAFE_RELEASE(_other);
}

ReverseTime* ReverseTime::clone() const
{
    auto* action = new ReverseTime();
    action->initWithAction(_other->clone());
    return autoreleased(action);
}

ActionInterval* ReverseTime::reverse() const
{
    // Running backwards twice is running forwards, so the result is a plain copy of the inner
    // action without a wrapper. The return type needs an ActionInterval, so an inner action of
    // another kind gives null.
    FiniteTimeAction* copy = _other->clone();
    auto* interval = dynamic_cast<ActionInterval*>(copy);
    if (interval == nullptr) {
        cpp_log("error", "ReverseTime::reverse: the inner action is not an interval action\n");
    }
    return interval;
}

void ReverseTime::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _other->startWithTarget(target);
}

void ReverseTime::stop()
{
    _other->stop();
    ActionInterval::stop();
}

void ReverseTime::update(float time)
{
    if (_other != nullptr) {
        // The progress is mirrored: at 0.25 the inner action is shown at 0.75, and at 1 it is back
        // at its start.
        _other->update(1.0f - time);
    }
}

// ---- TargetedAction -------------------------------------------------------------------------------

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action)
{
    return autoreleasedIfInitialised(new TargetedAction(), &TargetedAction::initWithTarget, target, action);
}

// Only a null action is refused. A null target is accepted and leaves the inner action idle.
bool TargetedAction::initWithTarget(Node* target, FiniteTimeAction* action)
{
    if (action == nullptr) {
        cpp_log("error", "TargetedAction: the action can't be null\n");
        return false;
    }
    initWithDuration(action->getDuration());
    setForcedTarget(target);
    setRetained(_action, action);
    return true;
}

TargetedAction::~TargetedAction()
{
    KT_SAFE_RELEASE(_forcedTarget);
    KT_SAFE_RELEASE(_action);
    KT_SAFE_RELEASE(_innerTarget);
}

// A running inner action stays on the node it was started on; the new target takes effect at the
// next startWithTarget.
void TargetedAction::setForcedTarget(Node* forcedTarget)
{
    setRetained(_forcedTarget, forcedTarget);
}

// The copy has its own inner action but shares the forced target, as does the result of reverse.
TargetedAction* TargetedAction::clone() const
{
    return create(_forcedTarget, _action->clone());
}

TargetedAction* TargetedAction::reverse() const
{
    FiniteTimeAction* reversed = reversedInner(_action, "TargetedAction");
    return reversed != nullptr ? create(_forcedTarget, reversed) : nullptr;
}

void TargetedAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The flag records whether the inner action was really started. stop and update go by it and
    // not by _forcedTarget, so a target set later can't make them drive an action that was never
    // started.
    _innerStarted = _forcedTarget != nullptr;
    if (_innerStarted) {
        _action->startWithTarget(_forcedTarget);
    }
    setRetained(_innerTarget, _innerStarted ? _forcedTarget : nullptr);
}

void TargetedAction::stop()
{
    if (_innerStarted) {
        _action->stop();
    }
    // Released only after the inner action has stopped, since stopping may still need the node.
    setRetained(_innerTarget, nullptr);
}

void TargetedAction::update(float time)
{
    if (_innerStarted) {
        _action->update(time);
    }
}

} // namespace kite
