// The progress actions on a real timer: ProgressTo from the timer's current
// percentage, ProgressFromTo between given values, their clones and reverses,
// and a run under the action manager.

#include "kite/actions/ActionManager.h"
#include "kite/actions/ProgressActions.h"
#include "kite/scene/ProgressTimer.h"
#include "kite/scene/Sprite.h"
#include "scene/scene_test_support.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;

namespace {

class ProgressActionsTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "white.png", 8, 8, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        timer = ProgressTimer::create(Sprite::create("white.png"));
        ASSERT_NE(timer, nullptr);
    }

    ProgressTimer* timer = nullptr;
};

TEST_F(ProgressActionsTest, ProgressToStartsFromTheTimersPercentage)
{
    timer->setPercentage(30);
    ProgressTo* to = ProgressTo::create(2, 80);
    to->startWithTarget(timer);
    to->update(0.5f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 55);
    to->update(1);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 80);
    EXPECT_EQ(to->reverse(), nullptr);

    ProgressTo* copy = to->clone();
    EXPECT_FLOAT_EQ(copy->getDuration(), 2);
    copy->startWithTarget(timer);  // from 80 now
    copy->update(0.5f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 80);

    // Beyond 100 the timer clamps.
    ProgressTo* over = ProgressTo::create(1, 300);
    over->startWithTarget(timer);
    over->update(1);
    EXPECT_EQ(timer->getPercentage(), 100.0f);
}

TEST_F(ProgressActionsTest, ProgressFromToAndItsReverse)
{
    ProgressFromTo* down = ProgressFromTo::create(1, 100, 0);
    ProgressFromTo* up = down->reverse();
    ASSERT_NE(up, nullptr);
    up->startWithTarget(timer);
    up->update(0);
    EXPECT_EQ(timer->getPercentage(), 0.0f);
    up->update(0.25f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 25);
    up->update(1);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 100);

    ProgressFromTo* copy = down->clone();
    copy->startWithTarget(timer);
    copy->update(0.75f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 25);

    // A target that is not a timer is left alone.
    Node* plain = Node::create();
    ProgressFromTo* stray = ProgressFromTo::create(1, 0, 50);
    stray->startWithTarget(plain);
    stray->update(0.5f);
}

TEST_F(ProgressActionsTest, RunUnderTheActionManager)
{
    auto* manager = new ActionManager();
    timer->setActionManager(manager);
    timer->runAction(ProgressFromTo::create(1, 0, 100));
    timer->onEnter();
    for (int i = 0; i < 5; ++i) {
        manager->update(0.1f);
    }
    // The first step starts the action; the next four advance it 0.4 s.
    EXPECT_NEAR(timer->getPercentage(), 40, 1e-3);
    EXPECT_EQ(timer->getVertexDataCount(), 5);  // radial, past the bottom-right corner
    for (int i = 0; i < 10; ++i) {
        manager->update(0.1f);
    }
    EXPECT_EQ(timer->getPercentage(), 100.0f);
    EXPECT_EQ(timer->getNumberOfRunningActions(), 0);
    timer->onExit();
    manager->release();
}

} // namespace
