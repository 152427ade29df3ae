// Instant and composite actions, Speed and Follow, run by the action manager
// on real nodes.

#include "action_test_support.h"

#include "kite/actions/CompositeActions.h"
#include "kite/actions/InstantActions.h"
#include "kite/actions/SpeedFollow.h"
#include "kite/actions/TransformActions.h"

#include <cfloat>
#include <cmath>

using namespace kite;
using namespace kite::testing;

namespace {

// Drives actions frame by frame with fixed deltas and compares the node's state, or the journal
// that probe actions write, with expected values. A test takes a node from held, attaches an
// action with run and moves time with step; running tells whether the manager still keeps an
// action for that node. The first frame after run delivers time 0, so an action of duration d
// stepped by dt ends on frame d/dt + 1. The journal grows over all runs in a test until cleared,
// and errorTexts yields just the errors since it was last read, so the order of checks matters.
class Composites : public ActionFixture {
protected:
    // A call-function action that counts its calls.
    CallFunc* counter(int* calls)
    {
        // The lambda keeps the raw pointer, so the int must outlive the action. Clones and
        // reverses made from it add to the same count.
        return CallFunc::create([calls] { ++*calls; });
    }
};

// A selector target for the member-function forms.
class Receiver : public Ref {
public:
    void plain() { ++plainCalls; }
    // Stores the pointer without retaining the node, which is enough here because the test only
    // compares addresses.
    void withNode(Node* node) { nodes.push_back(node); }
    int plainCalls = 0;
    std::vector<Node*> nodes;
};

// ---- instant actions -------------------------------------------------------------------

TEST_F(Composites, InstantActionsActOnTheirFirstFrame)
{
    // One row per action: setup puts a fresh node into the state the action must change, and check
    // reads the result. Without the setup, Show would pass on a node that was visible anyway.
    struct Case {
        const char* name;
        std::function<Action*()> make;
        std::function<void(Node*)> setup;
        std::function<bool(Node*)> check;
    };
    const std::vector<Case> cases = {
        {"Show", [] { return Show::create(); }, [](Node* n) { n->setVisible(false); },
         [](Node* n) { return n->isVisible(); }},
        {"Hide", [] { return Hide::create(); }, [](Node*) {}, [](Node* n) { return !n->isVisible(); }},
        {"ToggleVisibility", [] { return ToggleVisibility::create(); }, [](Node*) {},
         [](Node* n) { return !n->isVisible(); }},
        {"Place", [] { return Place::create(Vec2(12, -3)); }, [](Node*) {},
         [](Node* n) { return n->getPosition().x == 12 && n->getPosition().y == -3; }},
        {"Place reversed places at the same point", [] { return Place::create(Vec2(5, 6))->reverse(); },
         [](Node*) {}, [](Node* n) { return n->getPosition().x == 5 && n->getPosition().y == 6; }},
        {"Show reversed hides", [] { return Show::create()->reverse(); }, [](Node*) {},
         [](Node* n) { return !n->isVisible(); }},
        {"Hide reversed shows", [] { return Hide::create()->reverse(); }, [](Node* n) { n->setVisible(false); },
         [](Node* n) { return n->isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = held();
        c.setup(node);
        run(c.make(), node);
        // A single frame must both apply the action and finish it, so the manager has already
        // dropped it when running is asked below.
        step(0.1f);
        EXPECT_TRUE(c.check(node));
        EXPECT_FALSE(running(node));
    }

    // Toggling twice leaves the visibility as it was.
    Node* node = held();
    // Two instant actions in a sequence still run one after the other. Three frames leave room for
    // the tiny duration such a sequence has.
    run(Sequence::create(ToggleVisibility::create(), ToggleVisibility::create(), nullptr), node);
    step(0.1f, 3);
    EXPECT_TRUE(node->isVisible());
}

// Removal from the parent happens either way; the cleanup flag only decides the fate of the
// child's other actions. The ten-second move is there to be that other action, far from its end
// after one frame.
TEST_F(Composites, RemoveSelfWithAndWithoutCleanup)
{
    for (bool cleanup : {true, false}) {
        SCOPED_TRACE(cleanup);
        Node* parent = held();
        // The fixture's hold keeps the child alive once the parent lets go of it, so it can still
        // be questioned after the step.
        Node* child = held();
        parent->addChild(child);
        run(MoveBy::create(10, Vec2(1, 1)), child);
        // The form without an argument must behave as cleanup = true, so this line covers the
        // default as well as the explicit false.
        run(cleanup ? RemoveSelf::create() : RemoveSelf::create(false), child);
        step(0.1f);
        EXPECT_EQ(child->getParent(), nullptr);
        // Cleanup stops the node's other actions; without it they go on.
        EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(child), cleanup ? 0 : 1);
    }
}

// On a plain node a flip reports an error and then counts as done, so it neither stays in the
// manager nor stops the second flip. The messages come in the order the actions were added, and a
// reversed FlipY reports under the same name.
TEST_F(Composites, FlipsNeedASprite)
{
    Node* node = held();
    run(FlipX::create(true), node);
    run(FlipY::create(false)->reverse(), node);
    step(0.1f);
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{"FlipX: the target is not a sprite\n",
                                                       "FlipY: the target is not a sprite\n"}));
    EXPECT_FALSE(running(node));
}

TEST_F(Composites, CallFunctions)
{
    Node* node = held();
    // Starts with one reference owned by the test, given back by the release at the end. Actions
    // holding the receiver add their own, so it lives until the last of them is gone.
    auto* receiver = new Receiver();

    // The member callback wins over the function; CallFuncN passes the node.
    int functionCalls = 0;
    // The cast turns a pointer to a member of Receiver into the selector type that CallFunc
    // stores, which does not name the derived class.
    CallFunc* both = CallFunc::create(receiver, static_cast<SEL_CallFunc>(&Receiver::plain));
    // Gives the same action a function on top of its member callback, so that one object holds
    // both and the precedence shows in the two counters.
    both->initWithFunction([&functionCalls] { ++functionCalls; });
    run(both, node);
    run(CallFuncN::create(receiver, static_cast<SEL_CallFuncN>(&Receiver::withNode)), node);
    std::vector<Node*> seen;
    CallFuncN* withFunction = CallFuncN::create([&seen](Node* n) { seen.push_back(n); });
    // The original never runs; its clone and its reverse do. Two entries in seen therefore prove
    // that both carry the function over, and that reversing a call leaves it the same call.
    run(withFunction->clone(), node);
    run(withFunction->reverse(), node);
    step(0.1f);
    EXPECT_EQ(receiver->plainCalls, 1);
    EXPECT_EQ(functionCalls, 0);
    EXPECT_EQ(receiver->nodes, (std::vector<Node*>{node}));
    EXPECT_EQ(seen, (std::vector<Node*>{node, node}));

    // A clone of a member form keeps the selector target alive; setting the
    // same target again changes nothing.
    const unsigned before = receiver->getReferenceCount();
    CallFunc* copy = both->clone();
    EXPECT_EQ(receiver->getReferenceCount(), before + 1);
    copy->setTargetCallback(receiver);
    EXPECT_EQ(receiver->getReferenceCount(), before + 1);
    EXPECT_EQ(copy->getTargetCallback(), receiver);

    // With neither a callback nor a function the call does nothing.
    CallFunc* empty = CallFunc::create(std::function<void()>());
    run(empty, node);
    step(0.1f);
    receiver->release();
}

TEST_F(Composites, ACallThatStopsItsOwnNodeIsSafe)
{
    // The callback removes the very sequence that is running it, while the manager is in the
    // middle of stepping. The move behind it must never start, which the x of 0 at the end
    // confirms.
    Node* node = held();
    int calls = 0;
    run(Sequence::create(CallFuncN::create([&calls](Node* n) {
                             ++calls;
                             n->stopAllActions();
                         }),
                         MoveBy::create(1, Vec2(10, 0)), nullptr),
        node);
    // The same inside an endless repeat. The second frame brings 0.5 s against a delay of 0.1 s,
    // so the call fires with time left over, just where the repeat would restart its inner action.
    // It has no expectation of its own: it has to get through the steps.
    run(RepeatForever::create(Sequence::create(DelayTime::create(0.1f), CallFuncN::create([](Node* n) {
                                                   n->stopAllActions();
                                               }),
                                               nullptr)),
        held());
    step(0.5f, 3);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(running(node));
    EXPECT_EQ(node->getPosition().x, 0.0f);
}

// ---- Sequence -----------------------------------------------------------------------------

TEST_F(Composites, SequenceHandsOverAtTheSplit)
{
    Node* node = held();
    run(Sequence::createWithTwoActions(probe(1, "a"), probe(1, "b")), node);
    // Two seconds in quarters need eight frames plus the one at time 0. On the fifth frame the
    // time is exactly 1, the split: a gets its 1 and its stop, and b gets its 0 in that same
    // frame.
    step(0.25f, 9);
    EXPECT_EQ(journal, (Journal{"a 0", "a 0.25", "a 0.5", "a 0.75", "a 1", "a stop", "b 0", "b 0.25", "b 0.5",
                                "b 0.75", "b 1", "b stop"}));
    EXPECT_FALSE(running(node));

    // A first update past the split runs the first action whole, then starts
    // the second at its local time.
    journal.clear();
    Sequence* jumped = Sequence::createWithTwoActions(probe(1, "a"), probe(1, "b"));
    // Started and updated by hand, without the manager, so that the first progress value can be
    // 0.75. With the split at 0.5 the second action's local time is (0.75 - 0.5) / 0.5 = 0.5.
    jumped->startWithTarget(node);
    jumped->update(0.75f);
    EXPECT_EQ(journal, (Journal{"a 1", "a stop", "b 0.5"}));

    // Back over the split (under ReverseTime) the second action is put back
    // to 0 and stopped before the first resumes.
    journal.clear();
    run(ReverseTime::create(Sequence::createWithTwoActions(probe(1, "a"), probe(1, "b"))), node);
    // The sequence sees 1, 0.75, 0.5, 0.25 and 0. At 0.5 it is exactly on the split, which still
    // belongs to b and gives the first "b 0"; at 0.25 it crosses, which gives the second "b 0" and
    // the stop, and then a at 0.25 / 0.5 = 0.5.
    step(0.5f, 5);
    EXPECT_EQ(journal, (Journal{"a 1", "a stop", "b 1", "b 0.5", "b 0", "b 0", "b stop", "a 0.5", "a 0", "a stop"}));
}

// Instant actions at both ends must fire exactly once: the first on frame 0, the last only on the
// frame that reaches the full 1.5 s, after the delay and not when the move ends.
TEST_F(Composites, SequenceOfMixedDurationsWithInstantEnds)
{
    Node* node = held();
    int starts = 0;
    std::vector<float> endsAt;
    Sequence* sequence = Sequence::create(counter(&starts), MoveBy::create(1, Vec2(100, 0)), DelayTime::create(0.5f),
                                          CallFuncN::create([&endsAt](Node* n) { endsAt.push_back(n->getPosition().x); }),
                                          nullptr);
    ASSERT_NE(sequence, nullptr);
    EXPECT_FLOAT_EQ(sequence->getDuration(), 1.5f);
    run(sequence, node);
    // The move covers 25 per quarter second and reaches 100 on frame 4. Frames 5 and 6 belong to
    // the delay, so the node stands still.
    const std::vector<float> xs = {0, 25, 50, 75, 100, 100, 100};
    for (size_t frame = 0; frame < xs.size(); ++frame) {
        step(0.25f);
        EXPECT_FLOAT_EQ(node->getPosition().x, xs[frame]) << "frame " << frame;
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(endsAt.size(), frame + 1 == xs.size() ? 1u : 0u);
    }
    EXPECT_EQ(endsAt, (std::vector<float>{100}));
    EXPECT_FALSE(running(node));
}

// The argument list ends at the first nullptr. One action alone still gives a sequence of its own
// duration, while an empty list or an empty vector gives nullptr.
TEST_F(Composites, SequenceCreators)
{
    MoveBy* move = MoveBy::create(2, Vec2(1, 0));
    Sequence* single = Sequence::create(move, nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getDuration(), 2.0f);
    // The cast makes this null the first action of the list, so the list is over before it holds
    // anything.
    EXPECT_EQ(Sequence::create(static_cast<FiniteTimeAction*>(nullptr), nullptr), nullptr);
    EXPECT_EQ(Sequence::create(Vector<FiniteTimeAction*>()), nullptr);

    Vector<FiniteTimeAction*> three;
    three.pushBack(probe(1, "a"));
    three.pushBack(probe(0.5f, "b"));
    // An instant action adds nothing to the sum: 1 + 0.5 stays exactly 1.5.
    three.pushBack(Show::create());
    Sequence* fromVector = Sequence::create(three);
    ASSERT_NE(fromVector, nullptr);
    EXPECT_EQ(fromVector->getDuration(), 1.5f);

    // Instant actions alone: the duration is FLT_EPSILON.
    EXPECT_EQ(Sequence::create(Show::create(), Hide::create(), nullptr)->getDuration(), FLT_EPSILON);

    // The reverse runs the reversed second action first.
    Node* node = held();
    run(Sequence::createWithTwoActions(probe(1, "a"), probe(1, "b"))->reverse(), node);
    // Frames fall on 0, 1 and 2 s. The middle one is the split, so it both ends b~ and begins a~.
    step(1.0f, 3);
    EXPECT_EQ(journal, (Journal{"b~ 0", "b~ 1", "b~ stop", "a~ 0", "a~ 1", "a~ stop"}));
}

// ---- Repeat ---------------------------------------------------------------------------------

TEST_F(Composites, RepeatRestartsFromWhereThePassEnded)
{
    Node* node = held();
    Repeat* repeat = Repeat::create(MoveBy::create(1, Vec2(30, 0)), 3);
    EXPECT_EQ(repeat->getDuration(), 3.0f);
    run(repeat, node);
    // Frame 4 lands exactly on the first pass's deadline (t = 1/3): the inner
    // move ends there at 30 instead of going back to a third of its way.
    const std::vector<float> xs = {0, 7.5f, 15, 22.5f, 30, 37.5f, 45, 52.5f, 60, 67.5f, 75, 82.5f, 90};
    for (size_t frame = 0; frame < xs.size(); ++frame) {
        step(0.25f);
        EXPECT_FLOAT_EQ(node->getPosition().x, xs[frame]) << "frame " << frame;
    }
    EXPECT_FALSE(running(node));

    // Twelve passes: the accumulated deadline of the last pass falls just
    // short of 1, and the move still ends twelve deltas away, not thirteen.
    // Ten passes: the accumulated deadline of the last pass lands just past
    // 1, and the repeat still ends on the frame that reaches 1.
    for (unsigned passes : {12u, 10u}) {
        SCOPED_TRACE(passes);
        Node* moved = held();
        run(Repeat::create(MoveBy::create(1, Vec2(10, 0)), passes), moved);
        // Two frames per pass and one for time 0, so twelve passes take 25 frames. A pass too many
        // would show as 130 instead of 120.
        step(0.5f, 2 * passes + 1);
        EXPECT_FALSE(running(moved));
        EXPECT_FLOAT_EQ(moved->getPosition().x, 10.0f * passes);
    }

    // The inner action never runs backwards within a pass, whatever the delta.
    for (float dt : {0.1f, 0.3f, 0.7f, 1.0f / 3.0f}) {
        SCOPED_TRACE(dt);
        Probe* inner = probe(1, "p");
        run(Repeat::create(inner, 4), node);
        // Below any progress value, so the first 0 does not count as a restart. It is kept from
        // frame to frame, since a pass may end in one step and the next begin in another.
        float previous = -1;
        size_t restarts = 0;
        // The bound only keeps a repeat that fails to end from hanging the test; the smallest
        // delta, 0.1, needs about 41 frames for 4 s.
        for (int i = 0; i < 100 && running(node); ++i) {
            step(dt);
            for (float v : inner->values) {
                // Progress falls only where a new pass begins, and the value before the fall must
                // be 1. Four passes have three such places, hence the three restarts expected
                // below.
                if (v < previous) {
                    ++restarts;
                    EXPECT_EQ(previous, 1.0f) << "a pass was left before its end";
                }
                previous = v;
            }
            inner->values.clear();
        }
        EXPECT_EQ(previous, 1.0f);
        EXPECT_EQ(restarts, 3u);
    }
}

TEST_F(Composites, RepeatOfAnInstantAction)
{
    // An instant action runs once per pass after the first; a count of 0
    // is done at once and never runs it. Clones and reverses keep the count.
    struct Case {
        unsigned times;
        int calls;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 0}, {2, 1}, {3, 2}}) {
        for (const char* form : {"created", "cloned", "reversed"}) {
            SCOPED_TRACE(std::to_string(c.times) + " " + form);
            int calls = 0;
            Repeat* repeat = Repeat::create(counter(&calls), c.times);
            if (std::string(form) == "cloned") {
                repeat = repeat->clone();
            } else if (std::string(form) == "reversed") {
                repeat = repeat->reverse();
            }
            ASSERT_NE(repeat, nullptr);
            Node* node = held();
            run(repeat, node);
            step(0.1f, 3);
            EXPECT_EQ(calls, c.calls);
            EXPECT_FALSE(running(node));
        }
    }
}

// Frames bring 0, 0.4, 0.8, 1.2 and 1.6 s. At 1.2 the pass is closed with 1, and the inner action
// restarts at 0 and at once receives the 0.2 left over, so no time is lost between passes.
TEST_F(Composites, RepeatForeverCarriesTheOvershoot)
{
    Node* node = held();
    run(RepeatForever::create(probe(1, "p")), node);
    step(0.4f, 5);
    EXPECT_EQ(journal, (Journal{"p 0", "p 0.4", "p 0.8", "p 1", "p 0", "p 0.2", "p 0.6"}));
    EXPECT_TRUE(running(node));
}

// Classes derived from the common kinds, made without their creators: the
// manager and the composites must step them through their own overrides.
class HalfMove : public MoveBy {
public:
    static HalfMove* make(float duration, const Vec2& delta)
    {
        auto* move = new HalfMove();
        move->initWithDuration(duration, delta);
        return autoreleased(move);
    }
    // Halves the progress, so a move of 100 ends at 50. If a composite stepped it as a plain
    // MoveBy, the node would reach 100.
    void update(float time) override { MoveBy::update(time * 0.5f); }
    // Goes through make so that a copy keeps the halved update; an inherited clone would not
    // create a HalfMove.
    HalfMove* clone() const override { return make(_duration, _positionDelta); }
};

class CountedRepeat : public RepeatForever {
public:
    static CountedRepeat* make(ActionInterval* inner, int passes)
    {
        auto* repeat = new CountedRepeat();
        repeat->initWithAction(inner);
        repeat->_passesLeft = passes;
        return autoreleased(repeat);
    }
    // Recognises a finished pass by the inner action's elapsed time going down, which happens when
    // the base class restarts it: with steps of 0.5 it goes 0, 0.5, then back to 0 on the frame
    // that reaches 1. At most one pass is counted per step, so a delta must not span several
    // passes.
    void step(float dt) override
    {
        const float before = _innerAction->getElapsed();
        RepeatForever::step(dt);
        if (_innerAction->getElapsed() < before) {
            --_passesLeft;
        }
    }
    bool isDone() const override { return _passesLeft <= 0; }

private:
    // At 0 the action counts as done, so make must set the number of passes before it is run.
    int _passesLeft = 0;
};

TEST_F(Composites, DerivedCommonKindsRunTheirOverrides)
{
    Node* moved = held();
    run(Sequence::create(HalfMove::make(1, Vec2(100, 0)), MoveBy::create(1, Vec2(0, 10)), nullptr), moved);
    step(0.5f, 3);
    EXPECT_FLOAT_EQ(moved->getPosition().x, 50.0f);
    EXPECT_FLOAT_EQ(moved->getPosition().y, 0.0f);
    step(0.5f, 2);
    EXPECT_FLOAT_EQ(moved->getPosition().y, 10.0f);

    // Its own step and isDone end the endless repeat after two passes.
    Node* repeated = held();
    run(CountedRepeat::make(probe(1, "p"), 2), repeated);
    // Four frames complete the first pass on the third and leave the second half way. The fifth
    // closes the second pass, and only then may isDone end the repeat.
    step(0.5f, 4);
    EXPECT_TRUE(running(repeated));
    step(0.5f);
    EXPECT_FALSE(running(repeated));
}

// ---- Spawn, ReverseTime, TargetedAction ---------------------------------------------------------

TEST_F(Composites, SpawnPadsTheShorterAction)
{
    Node* node = held();
    int calls = 0;
    run(Spawn::create(MoveBy::create(1, Vec2(100, 0)), RotateBy::create(3, 90), counter(&calls), nullptr), node);
    // The move is over after 1 s, at frame 2, and must hold 100 while the rotation goes on to 3 s
    // at 15 degrees per frame.
    const std::vector<float> xs = {0, 50, 100, 100, 100, 100, 100};
    for (size_t frame = 0; frame < xs.size(); ++frame) {
        step(0.5f);
        EXPECT_FLOAT_EQ(node->getPosition().x, xs[frame]);
        EXPECT_FLOAT_EQ(node->getRotationSkewX(), 15.0f * frame);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(running(node));

    // The reverse of the padded pair waits before the shorter reversed action.
    Spawn* spawn = Spawn::createWithTwoActions(probe(1, "a"), probe(3, "b"));
    EXPECT_EQ(spawn->getDuration(), 3.0f);
    // The one-second action was padded with two seconds of waiting, so reversed it waits first: a~
    // begins at 2 s, when b~ stands at 2/3, and both end together at 3 s. The journal is not
    // cleared between the two checks, so the second list contains the first.
    run(spawn->reverse(), node);
    step(1.0f, 2);
    EXPECT_EQ(journal, (Journal{"b~ 0", "b~ 0.333333"}));
    step(1.0f, 2);
    EXPECT_EQ(journal, (Journal{"b~ 0", "b~ 0.333333", "a~ 0", "b~ 0.666667", "a~ 1", "b~ 1", "a~ stop", "b~ stop"}));

    EXPECT_EQ(Spawn::create(Vector<FiniteTimeAction*>()), nullptr);
    EXPECT_EQ(Spawn::create(MoveBy::create(2, Vec2()), nullptr)->getDuration(), 2.0f);
}

// The wrapped move is played from progress 1 down to 0, so the node jumps to 100 on the first
// frame and returns to its start. Reversing the wrapper gives a move again.
TEST_F(Composites, ReverseTimeRunsACopyBackwards)
{
    Node* node = held();
    MoveBy* move = MoveBy::create(1, Vec2(100, 0));
    ReverseTime* back = ReverseTime::create(move);
    run(back, node);
    for (float x : {100.0f, 75.0f, 50.0f, 25.0f, 0.0f}) {
        step(0.25f);
        EXPECT_FLOAT_EQ(node->getPosition().x, x);
    }
    EXPECT_EQ(move->getTarget(), nullptr) << "the original is not used";
    EXPECT_NE(dynamic_cast<MoveBy*>(back->reverse()), nullptr);
    // An instant action cannot come back as an interval action.
    EXPECT_EQ(ReverseTime::create(Show::create())->reverse(), nullptr);
    EXPECT_EQ(errorTexts().size(), 1u);
}

TEST_F(Composites, TargetedActionActsOnItsForcedTarget)
{
    Node* runner = held();
    Node* other = held();
    TargetedAction* targeted = TargetedAction::create(other, MoveBy::create(1, Vec2(10, 0)));
    // Keeps the action for the getTarget check, which comes after the manager has finished with
    // it.
    targeted->retain();
    run(targeted, runner);
    step(0.5f, 3);
    EXPECT_EQ(other->getPosition().x, 10.0f);
    EXPECT_EQ(runner->getPosition().x, 0.0f);
    EXPECT_EQ(targeted->getTarget(), runner) << "its own target stays set after stop";
    targeted->release();

    // Without a forced target nothing is started or updated.
    Node* hidden = held();
    // A hidden node at the origin would reveal a wrong fallback to the runner: Show would make it
    // visible. Both actions still run out their time and are removed.
    hidden->setVisible(false);
    run(TargetedAction::create(nullptr, Show::create()), hidden);
    run(TargetedAction::create(nullptr, MoveBy::create(1, Vec2(5, 5))), hidden);
    step(0.5f, 3);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_FALSE(running(hidden));
}

// ---- null inner actions and missing reverses ----------------------------------------------------------

TEST_F(Composites, MissingReversesAndNullActionsAreRefused)
{
    Node* node = held();
    struct Case {
        const char* name;
        std::function<Action*()> make;
    };
    // RotateTo serves as the action without a reverse; each composite must pass the failure on as
    // nullptr and not build a half-reversed action.
    auto noReverse = [] { return RotateTo::create(1, 10); };
    const std::vector<Case> reverses = {
        {"Sequence", [&] { return Sequence::createWithTwoActions(MoveBy::create(1, Vec2()), noReverse())->reverse(); }},
        {"Sequence, first part", [&] { return Sequence::createWithTwoActions(noReverse(), MoveBy::create(1, Vec2()))->reverse(); }},
        {"Spawn", [&] { return Spawn::createWithTwoActions(noReverse(), MoveBy::create(2, Vec2()))->reverse(); }},
        {"Repeat", [&] { return Repeat::create(noReverse(), 2)->reverse(); }},
        {"RepeatForever", [&] { return RepeatForever::create(noReverse())->reverse(); }},
        {"TargetedAction", [&] { return TargetedAction::create(node, noReverse())->reverse(); }},
        {"Speed", [&] { return Speed::create(noReverse(), 2)->reverse(); }},
    };
    for (const Case& c : reverses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make(), nullptr);
        // One line from each composite that met the missing reverse.
        EXPECT_FALSE(errorTexts().empty());
    }
    FiniteTimeAction* none = nullptr;
    const std::vector<Case> creators = {
        {"Sequence", [&] { return Sequence::createWithTwoActions(none, Show::create()); }},
        {"Spawn", [&] { return Spawn::createWithTwoActions(Show::create(), none); }},
        {"Repeat", [&] { return Repeat::create(none, 2); }},
        {"RepeatForever", [&] { return RepeatForever::create(nullptr); }},
        {"ReverseTime", [&] { return ReverseTime::create(none); }},
        {"TargetedAction", [&] { return TargetedAction::create(node, none); }},
        {"Speed", [&] { return Speed::create(nullptr, 1); }},
        {"Follow", [&] { return Follow::create(nullptr); }},
    };
    for (const Case& c : creators) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make(), nullptr);
        // Reading the errors empties them, so each refused creation must account for exactly one.
        EXPECT_EQ(errorTexts().size(), 1u);
    }
}

// Setting the duration to 0 after creation gets past whatever the creators do with zero. Progress
// worked out as elapsed / duration would then be 0 / 0 on the first frame and put NaN into the
// position.
TEST_F(Composites, ZeroDurationsSetLaterStayFinite)
{
    Node* node = held();
    Sequence* sequence = Sequence::createWithTwoActions(MoveBy::create(1, Vec2(10, 0)), MoveBy::create(1, Vec2(0, 10)));
    sequence->setDuration(0);
    Repeat* repeat = Repeat::create(MoveBy::create(1, Vec2(10, 10)), 2);
    repeat->setDuration(0);
    run(sequence, node);
    run(repeat, node);
    step(0.25f, 4);
    EXPECT_TRUE(std::isfinite(node->getPosition().x));
    EXPECT_TRUE(std::isfinite(node->getPosition().y));
    EXPECT_FALSE(running(node));
}

// ---- Speed and Follow --------------------------------------------------------------------------------

TEST_F(Composites, SpeedScalesTheDelta)
{
    Node* node = held();
    Speed* speed = Speed::create(MoveBy::create(2, Vec2(100, 0)), 2);
    run(speed, node);
    // At speed 2 each frame of 0.25 s gives the inner move 0.5 s of its 2 s, a quarter of the way,
    // so it ends after 1 s of real time.
    for (float x : {0.0f, 25.0f, 50.0f, 75.0f, 100.0f}) {
        EXPECT_TRUE(running(node));
        step(0.25f);
        EXPECT_FLOAT_EQ(node->getPosition().x, x);
    }
    EXPECT_FALSE(running(node));

    Node* frozen = held();
    Speed* stopped = Speed::create(MoveBy::create(1, Vec2(100, 0)), 1);
    // At speed 0 the inner action receives no time: after four frames of 0.5 s the one-second move
    // has not begun to move and is not done either.
    stopped->setSpeed(0);
    run(stopped, frozen);
    step(0.5f, 4);
    EXPECT_EQ(frozen->getPosition().x, 0.0f);
    EXPECT_TRUE(running(frozen));

    Speed* reversed = Speed::create(MoveBy::create(1, Vec2(1, 0)), 0.5f)->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->getSpeed(), 0.5f);
}

TEST_F(Composites, FollowCentresAndClamps)
{
    // Half of this size, (568, 320), is the point where the followed node should appear, and the
    // expected positions below are derived from it.
    loop.winSize = Size(1136, 640);
    Node* followed = held();
    followed->setPosition(Vec2(1000, 300));
    // Marks the node as running. Follow counts as done once its node is not, so without this call
    // the follows would end at once.
    followed->onEnter();

    struct Case {
        const char* name;
        Rect world;
        Vec2 followedAt;
        Vec2 expected;
    };
    // The layer goes to half the screen minus the followed position: 568 - 1000 = -432 and 320 -
    // 300 = 20. A world 2000 wide limits x to the range from 1136 - 2000 = -864 to 0, so 568 -
    // 1900 = -1332 becomes -864 and 568 - 10 = 558 becomes 0. A height equal to the screen's pins
    // y to 0.
    const std::vector<Case> cases = {
        {"no rectangle", Rect::ZERO, Vec2(1000, 300), Vec2(-432, 20)},
        {"wide world, inside", Rect(0, 0, 2000, 640), Vec2(1000, 300), Vec2(-432, 0)},
        {"wide world, clamped left", Rect(0, 0, 2000, 640), Vec2(1900, 500), Vec2(-864, 0)},
        {"wide world, clamped right", Rect(0, 0, 2000, 640), Vec2(10, 10), Vec2(0, 0)},
        {"world smaller than the screen", Rect(0, 0, 100, 100), Vec2(1000, 300), Vec2(7, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* layer = held();
        // An offset that no centring or clamping yields here, so the last case shows that a world
        // smaller than the screen leaves the layer where it was.
        layer->setPosition(Vec2(7, 7));
        followed->setPosition(c.followedAt);
        // A follow does not end by itself, so those of earlier cases go on moving their own
        // layers; a new layer per case keeps them apart.
        run(Follow::create(followed, c.world), layer);
        step(0.1f, 2);
        EXPECT_EQ(layer->getPosition().x, c.expected.x);
        EXPECT_EQ(layer->getPosition().y, c.expected.y);
        EXPECT_TRUE(running(layer));
    }

    // Once the followed node stops running the follow is done and removed.
    Node* layer = held();
    run(Follow::create(followed)->reverse(), layer);
    step(0.1f);
    EXPECT_TRUE(running(layer));
    // Leaving the running state is what ends the follow; the layer itself is not touched. The
    // reversed follow used here behaves like the original.
    followed->onExit();
    step(0.1f);
    EXPECT_FALSE(running(layer));
}

} // namespace
