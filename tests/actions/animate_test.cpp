// Animate on real sprites (which need the headless GL context): frames shown
// at the right steps for every loop, the frame event, restoring the first
// frame, reverses, and animations without frames, time or loops.

#include "action_test_support.h"

#include "kite/actions/Animate.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/scene/Animation.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrame.h"
#include "scene/scene_test_support.h"

#include <cfloat>

using namespace kite;
using namespace kite::test;

namespace {

class AnimateTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "strip.png", 64, 8, [](int x, int) {
            return Pixel{static_cast<uint8_t>(x * 4), 0, 0, 255};
        }));
        manager = new ActionManager();
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        loop.actionManager = manager;
        loop.eventDispatcher = dispatcher;
        dispatcher->addCustomEventListener(Animate::kFrameDisplayedEventName, [this](EventCustom* event) {
            auto* info = static_cast<FrameDisplayedEventInfo*>(event->getUserData());
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->target, sprite);
            shown.push_back(info->userInfo->at("frame").asInt());
            if (onFrame) {
                onFrame();
            }
        });
        sprite = Sprite::create("strip.png", Rect(56, 0, 8, 8));  // "frame 7", outside every animation
        ASSERT_NE(sprite, nullptr);
        sprite->retain();
        cpp_log_take();
    }

    void TearDown() override
    {
        manager->removeAllActions();
        sprite->release();
        loop.actionManager = nullptr;
        loop.eventDispatcher = nullptr;
        PoolManager::getInstance()->getCurrentPool()->clear();
        manager->release();
        dispatcher->release();
        SceneGLTest::TearDown();
    }

    // Frame i is the i-th 8 x 8 square of the strip; its user data names it
    // unless `silent` is set.
    AnimationFrame* frame(int i, float units = 1, bool silent = false)
    {
        ValueMap info;
        if (!silent) {
            info["frame"] = Value(i);
        }
        return AnimationFrame::create(SpriteFrame::create("strip.png", Rect(8.0f * i, 0, 8, 8)), units, info);
    }
    Animation* animation(std::initializer_list<AnimationFrame*> frames, float delay, unsigned int loops)
    {
        Vector<AnimationFrame*> list;
        for (AnimationFrame* f : frames) {
            list.pushBack(f);
        }
        return Animation::create(list, delay, loops);
    }
    // The square the sprite shows.
    int showing() const { return static_cast<int>(sprite->getTextureRect().origin.x / 8); }

    void step(float dt) { manager->update(dt); }
    bool running() const { return manager->getNumberOfRunningActionsInTarget(sprite) > 0; }

    ActionManager* manager = nullptr;
    EventDispatcher* dispatcher = nullptr;
    Sprite* sprite = nullptr;
    std::vector<int> shown;  // frames announced, in order
    std::function<void()> onFrame;
};

TEST_F(AnimateTest, FramesSwitchAtTheirStepsInEveryLoop)
{
    // 3 frames of 1 unit, 0.1 s per unit, 2 loops: 0.6 s; frame i of each
    // loop starts at i/3 of it. Frames are read mid-frame (0.05 s in, then
    // every 0.1 s) and once more at the end.
    Animate* animate = Animate::create(animation({frame(0), frame(1), frame(2)}, 0.1f, 2));
    EXPECT_FLOAT_EQ(animate->getDuration(), 0.6f);
    manager->addAction(animate, sprite, false);
    std::vector<int> seen;
    step(0.0f);
    seen.push_back(showing());
    step(0.05f);
    seen.push_back(showing());
    while (running()) {
        step(0.1f);
        seen.push_back(showing());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 2, 0, 1, 2, 2}));
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 1, 2})) << "each frame announced once per loop";
}

TEST_F(AnimateTest, ATimeJumpShowsEveryFrameItPassesInOrder)
{
    // Split times 0, 0.25, 0.5, 0.75 (units 1, 1, 1, 1); frame 2 has no user
    // data and so no event.
    Animate* animate = Animate::create(animation({frame(0), frame(1), frame(2, 1, true), frame(3)}, 0.5f, 1));
    animate->startWithTarget(sprite);
    animate->update(0.6f);
    EXPECT_EQ(shown, (std::vector<int>{0, 1}));
    EXPECT_EQ(showing(), 2);
    animate->update(0.9f);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(showing(), 3);
    animate->stop();

    // Uneven units: 2, 1, 1 give split times 0, 0.5, 0.75.
    shown.clear();
    animate = Animate::create(animation({frame(0, 2), frame(1), frame(2)}, 1, 1));
    animate->startWithTarget(sprite);
    for (float t : {0.0f, 0.49f, 0.5f, 0.74f, 0.75f}) {
        animate->update(t);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));
}

TEST_F(AnimateTest, TheOriginalFrameComesBackWhenAsked)
{
    struct Case {
        const char* name;
        bool restore;
        bool stopEarly;
        int expected;
    };
    const std::vector<Case> cases = {
        {"restore at the end", true, false, 7},
        {"restore when stopped", true, true, 7},
        {"keep the last frame", false, false, 1},
        {"keep the frame shown when stopped", false, true, 0},
    };
    for (const Case& c : cases) {
        sprite->setTextureRect(Rect(56, 0, 8, 8));
        Animation* a = animation({frame(0), frame(1)}, 0.5f, 1);
        a->setRestoreOriginalFrame(c.restore);
        Animate* animate = Animate::create(a);
        manager->addAction(animate, sprite, false);
        step(0.25f);
        EXPECT_EQ(showing(), 0) << c.name;
        if (c.stopEarly) {
            animate->stop();
            manager->removeAction(animate);
        } else {
            step(0.5f);
            step(0.5f);
        }
        EXPECT_FALSE(running()) << c.name;
        EXPECT_EQ(showing(), c.expected) << c.name;
    }
}

TEST_F(AnimateTest, ReversesAndClonesKeepTheirFrames)
{
    Animation* a = animation({frame(0, 1), frame(1, 2), frame(2, 3)}, 0.1f, 1);
    a->setRestoreOriginalFrame(true);
    Animate* reversed = Animate::create(a)->reverse();
    const Vector<AnimationFrame*>& frames = reversed->getAnimation()->getFrames();
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames.at(0)->getDelayUnits(), 3.0f);
    EXPECT_EQ(frames.at(2)->getDelayUnits(), 1.0f);
    EXPECT_TRUE(reversed->getAnimation()->getRestoreOriginalFrame());
    EXPECT_FLOAT_EQ(reversed->getDuration(), 0.6f);

    manager->addAction(reversed, sprite, false);
    for (int i = 0; i < 20 && running(); ++i) {
        step(0.05f);
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(showing(), 7);

    shown.clear();
    manager->addAction(Animate::create(a)->clone(), sprite, false);
    for (int i = 0; i < 20 && running(); ++i) {
        step(0.05f);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));
}

TEST_F(AnimateTest, AnimationsWithoutFramesTimeOrLoops)
{
    struct Case {
        const char* name;
        std::function<Animation*()> make;
        float duration;
        int endsOn;
        std::vector<int> announced;
    };
    const std::vector<Case> cases = {
        {"no frames", [] { return Animation::create(); }, FLT_EPSILON, 7, {}},
        {"no time per unit", [this] { return animation({frame(0), frame(1), frame(2)}, 0, 1); }, FLT_EPSILON, 2,
         {0, 1, 2}},
        {"no delay units", [this] { return animation({frame(0, 0), frame(1, 0)}, 0.5f, 1); }, FLT_EPSILON, 1, {0, 1}},
        // Zero loops: every time before the end maps to 0, then the end shows the rest.
        {"no loops", [this] { return animation({frame(0), frame(1)}, 0.5f, 0); }, FLT_EPSILON, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        shown.clear();
        sprite->setTextureRect(Rect(56, 0, 8, 8));
        Animate* animate = Animate::create(c.make());
        EXPECT_EQ(animate->getDuration(), c.duration) << c.name;
        manager->addAction(animate, sprite, false);
        for (int i = 0; i < 5 && running(); ++i) {
            step(0.1f);
        }
        EXPECT_FALSE(running()) << c.name;
        EXPECT_EQ(showing(), c.endsOn) << c.name;
        EXPECT_EQ(shown, c.announced) << c.name;
    }

    // Zero loops, read part-way: the first frame only.
    shown.clear();
    Animate* none = Animate::create(animation({frame(0), frame(1)}, 0.5f, 0));
    none->startWithTarget(sprite);
    none->update(0.7f);
    EXPECT_EQ(shown, (std::vector<int>{0}));
    none->stop();
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(AnimateTest, RefusedTargetsAndAnimations)
{
    EXPECT_EQ(Animate::create(nullptr), nullptr);
    EXPECT_NE(takeLog().find("Animate"), std::string::npos);

    // A plain node is no sprite: logged, and the action runs its time showing nothing.
    Node* node = Node::create();
    node->retain();
    Animation* a = animation({frame(0), frame(1)}, 0.1f, 1);
    a->setRestoreOriginalFrame(true);
    Animate* animate = Animate::create(a);
    manager->addAction(animate, node, false);
    EXPECT_NE(takeLog().find("sprite"), std::string::npos);
    for (int i = 0; i < 5; ++i) {
        step(0.1f);
    }
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_TRUE(shown.empty());
    node->release();

    // A null animation is not taken.
    animate->setAnimation(nullptr);
    EXPECT_EQ(animate->getAnimation(), a);
    EXPECT_NE(takeLog().find("Animate"), std::string::npos);
}

TEST_F(AnimateTest, AListenerMayStopTheAnimation)
{
    // The frame event stops the action and drops it from the manager while
    // the update walks its frames: the walk ends there.
    Animate* animate = Animate::create(animation({frame(0), frame(1), frame(2)}, 0.1f, 1));
    manager->addAction(animate, sprite, false);
    onFrame = [this, animate] {
        if (shown.size() == 1) {
            animate->stop();
            manager->removeAllActionsFromTarget(sprite);
            PoolManager::getInstance()->getCurrentPool()->clear();
        }
    };
    step(0.0f);
    EXPECT_EQ(shown, (std::vector<int>{0}));
    EXPECT_FALSE(running());
}

} // namespace
