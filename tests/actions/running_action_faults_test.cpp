// Faults of running actions: a targeted action whose forced target changes
// while it runs, fades linked to each other, and stopping an endless repeat.
// The first two are memory faults that the address sanitizer reports.

#include "action_test_support.h"

#include "kite/actions/CompositeActions.h"
#include "kite/actions/LookActions.h"
#include "kite/actions/TransformActions.h"

using namespace kite;
using namespace kite::testing;

namespace {

class RunningFaults : public ActionFixture {};

// A node that says when it is destroyed.
class Watched : public Node {
public:
    explicit Watched(bool* gone) : _gone(gone) { init(); }
    ~Watched() override { *_gone = true; }

private:
    bool* _gone;
};

TEST_F(RunningFaults, NewForcedTargetKeepsTheOldOneUntilTheInnerActionStops)
{
    bool gone = false;
    Node* first = new Watched(&gone);  // held by this test alone
    Node* second = held();
    Node* runner = held();
    TargetedAction* targeted = TargetedAction::create(first, MoveBy::create(1, Vec2(10, 0)));
    run(targeted, runner);
    step(0.25f);  // started: the inner move runs on the first node

    targeted->setForcedTarget(second);
    first->release();
    EXPECT_FALSE(gone) << "the inner action still runs on it";
    step(0.25f, 3);
    ASSERT_FALSE(gone);
    EXPECT_FLOAT_EQ(first->getPosition().x, 7.5f);
    step(0.25f);  // the end: the inner action stops and lets the node go
    EXPECT_FALSE(running(runner));
    EXPECT_TRUE(gone);
    EXPECT_EQ(second->getPosition().x, 0.0f);

    // The next run is on the new forced target.
    run(targeted, runner);
    step(0.5f, 3);
    EXPECT_EQ(second->getPosition().x, 10.0f);

    // Stopped early, the kept node goes as well.
    bool thirdGone = false;
    Node* third = new Watched(&thirdGone);
    targeted->setForcedTarget(third);
    run(targeted, runner);
    step(0.25f);
    targeted->setForcedTarget(second);
    third->release();
    EXPECT_FALSE(thirdGone);
    targeted->stop();
    manager->removeAction(targeted);
    EXPECT_TRUE(thirdGone);
}

TEST_F(RunningFaults, FadesLinkedToEachOtherAreFreed)
{
    const int32_t before = Ref::liveObjectCount.load();
    {
        // A fade and its reverse, each linked to the other.
        FadeOut* out = FadeOut::create(1);
        FadeTo* in = out->reverse();
        out->setReverseAction(in);
        // A fade linked to itself.
        FadeIn* self = FadeIn::create(1);
        self->setReverseAction(self);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    EXPECT_EQ(Ref::liveObjectCount.load(), before);

    // Linked both ways, each still fades back to where the other started.
    Node* node = held();
    node->setOpacity(180);
    FadeOut* out = FadeOut::create(1);
    FadeTo* back = out->reverse();
    out->setReverseAction(back);
    run(Sequence::create(out, back, nullptr), node);
    step(0.5f, 3);
    EXPECT_EQ(node->getOpacity(), 0);
    step(0.5f, 3);
    EXPECT_EQ(node->getOpacity(), 180);
}

TEST_F(RunningFaults, StoppingAnEndlessBlinkShowsTheNodeAgain)
{
    Node* node = held();
    RepeatForever* forever = RepeatForever::create(Blink::create(1, 2));
    run(forever, node);
    step(0.1f);
    ASSERT_FALSE(node->isVisible()) << "the blink starts hidden";
    forever->stop();
    manager->removeAction(forever);
    EXPECT_TRUE(node->isVisible());
    EXPECT_EQ(forever->getInnerAction()->getTarget(), nullptr);
}

} // namespace
