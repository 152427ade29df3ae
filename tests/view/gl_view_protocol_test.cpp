// The design resolution arithmetic and the touch bookkeeping of the GL view,
// on a view without a surface.

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/Touch.h"
#include "kite/view/GLViewProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kite;

namespace {

// Stubs the four platform hooks, so the tests run just the base class's own arithmetic and touch
// bookkeeping. It reports that OpenGL isn't ready, and the tests still expect layouts and touch
// events, so neither may come to depend on a live surface.
class BareView : public GLViewProtocol {
public:
    void end() override {}
    bool isOpenGLReady() override { return false; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

constexpr float kTol = 1e-3f;

// One row holds the inputs (frame, design, policy) followed by the expected results. The viewport
// is in frame pixels, while the visible size and origin are in design units.
struct PolicyCase {
    const char* name;
    Size frame;
    Size design;
    ResolutionPolicy policy;
    // Frame pixels per design unit on each axis. They differ only in the EXACT_FIT row.
    float scaleX, scaleY;
    Rect viewport;
    Size designAfter;    // the design size after the update (policies 3 and 4 change it)
    Size visibleSize;
    Vec2 visibleOrigin;
};

// With a 2048 x 1536 frame and a 1136 x 640 design the axis scales are 1.802817 and 2.4. SHOW_ALL
// takes the smaller: 640 * 1.802817 = 1153.8028 high, leaving bars of (1536 - 1153.8028) / 2 =
// 191.0986. NO_BORDER takes the larger: 1136 * 2.4 = 2726.4 wide, so x is (2048 - 2726.4) / 2 =
// -339.2 and the visible area starts at 339.2 / 2.4 = 141.3333. FIXED_HEIGHT rounds the width 2048
// / 2.4 = 853.33 up to 854, which makes the viewport 2049.6 wide and x -0.8.
const PolicyCase kPolicyCases[] = {
    {"show_all_4_3", {2048, 1536}, {1136, 640}, ResolutionPolicy::SHOW_ALL, 1.802817f, 1.802817f,
     {0, 191.0986f, 2048, 1153.8028f}, {1136, 640}, {1136, 640}, {0, 0}},
    {"no_border_4_3", {2048, 1536}, {1136, 640}, ResolutionPolicy::NO_BORDER, 2.4f, 2.4f,
     {-339.2f, 0, 2726.4f, 1536}, {1136, 640}, {853.3333f, 640}, {141.3333f, 0}},
    {"fixed_height_same_height", {1136, 640}, {960, 640}, ResolutionPolicy::FIXED_HEIGHT, 1, 1,
     {0, 0, 1136, 640}, {1136, 640}, {1136, 640}, {0, 0}},
    {"fixed_height_4_3", {2048, 1536}, {1136, 640}, ResolutionPolicy::FIXED_HEIGHT, 2.4f, 2.4f,
     {-0.8f, 0, 2049.6f, 1536}, {854, 640}, {854, 640}, {0, 0}},
    {"exact_fit_3_2", {960, 640}, {1136, 640}, ResolutionPolicy::EXACT_FIT, 0.8450704f, 1,
     {0, 0, 960, 640}, {1136, 640}, {1136, 640}, {0, 0}},
    {"show_all_3_2", {960, 640}, {1136, 640}, ResolutionPolicy::SHOW_ALL, 0.8450704f, 0.8450704f,
     {0, 49.5775f, 960, 540.8451f}, {1136, 640}, {1136, 640}, {0, 0}},
    {"fixed_width_3_2", {960, 640}, {1136, 640}, ResolutionPolicy::FIXED_WIDTH, 0.8450704f, 0.8450704f,
     {0, -0.2817f, 960, 640.5634f}, {1136, 758}, {1136, 758}, {0, 0}},
    {"no_border_scale_2_frame", {2272, 1280}, {1136, 640}, ResolutionPolicy::NO_BORDER, 2, 2,
     {0, 0, 2272, 1280}, {1136, 640}, {1136, 640}, {0, 0}},
    {"no_border_tall_frame", {1136, 852}, {1136, 640}, ResolutionPolicy::NO_BORDER, 1.33125f, 1.33125f,
     {-188.15f, 0, 1512.3f, 852}, {1136, 640}, {853.3333f, 640}, {141.3333f, 0}},
};

TEST(GLViewProtocol, ResolutionPoliciesGiveTheScalesViewportAndVisibleArea)
{
    // Each row gets a new view, so no policy, scale or listener carries over from the row before.
    for (const PolicyCase& c : kPolicyCases) {
        SCOPED_TRACE(c.name);
        BareView view;
        view.setFrameSize(c.frame.width, c.frame.height);
        std::vector<Size> told;
        // Installed after setFrameSize and before setDesignResolutionSize, so the single call
        // counted below belongs to the layout.
        view.setDesignResolutionListener([&](const Size& s) { told.push_back(s); });
        view.setDesignResolutionSize(c.design.width, c.design.height, c.policy);

        EXPECT_EQ(view.getResolutionPolicy(), c.policy);
        EXPECT_NEAR(view.getScaleX(), c.scaleX, kTol);
        EXPECT_NEAR(view.getScaleY(), c.scaleY, kTol);
        const Rect& vp = view.getViewPortRect();
        EXPECT_NEAR(vp.origin.x, c.viewport.origin.x, kTol);
        EXPECT_NEAR(vp.origin.y, c.viewport.origin.y, kTol);
        EXPECT_NEAR(vp.size.width, c.viewport.size.width, kTol);
        EXPECT_NEAR(vp.size.height, c.viewport.size.height, kTol);
        // Compared exactly, because the design size is a whole number even where the policy
        // changes it: FIXED_WIDTH turns 640 / 0.8450704 = 757.33 into 758.
        EXPECT_EQ(view.getDesignResolutionSize().width, c.designAfter.width);
        EXPECT_EQ(view.getDesignResolutionSize().height, c.designAfter.height);
        EXPECT_NEAR(view.getVisibleSize().width, c.visibleSize.width, kTol);
        EXPECT_NEAR(view.getVisibleSize().height, c.visibleSize.height, kTol);
        EXPECT_NEAR(view.getVisibleOrigin().x, c.visibleOrigin.x, kTol);
        EXPECT_NEAR(view.getVisibleOrigin().y, c.visibleOrigin.y, kTol);
        // The rectangle must be put together from the same origin and size that the separate
        // getters return, hence the exact comparison.
        const Rect visible = view.getVisibleRect();
        EXPECT_EQ(visible.origin.x, view.getVisibleOrigin().x);
        EXPECT_EQ(visible.size.height, view.getVisibleSize().height);
        // The director hears the design size the layout ended with.
        ASSERT_EQ(told.size(), 1u);
        // A FIXED_HEIGHT or FIXED_WIDTH row fails here if the listener is told the requested size:
        // 854 is expected where 1136 was asked for.
        EXPECT_EQ(told[0].width, c.designAfter.width);
        EXPECT_EQ(told[0].height, c.designAfter.height);
    }
}

// The steps share one view and build on each other: a valid layout first, then a zero design size,
// a new frame size and finally a zero frame. The viewport of the first layout must survive them
// all.
TEST(GLViewProtocol, ZeroSizesLeaveTheLayoutAlone)
{
    BareView view;
    // The state before any design size is set: no policy, and a scale of 1.
    EXPECT_EQ(view.getResolutionPolicy(), ResolutionPolicy::UNKNOWN);
    EXPECT_EQ(view.getScaleX(), 1.0f);
    view.setFrameSize(2048, 1536);
    view.setDesignResolutionSize(1136, 640, ResolutionPolicy::SHOW_ALL);
    // Held by value, so later changes inside the view can't move the baseline.
    const Rect before = view.getViewPortRect();

    int told = 0;
    view.setDesignResolutionListener([&](const Size&) { ++told; });
    // A zero on either axis rejects the whole call before anything is stored, so NO_BORDER must
    // not replace SHOW_ALL.
    view.setDesignResolutionSize(0, 640, ResolutionPolicy::NO_BORDER);
    view.setDesignResolutionSize(1136, 0, ResolutionPolicy::NO_BORDER);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(view.getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
    EXPECT_TRUE(view.getDesignResolutionSize().equals(Size(1136, 640)));
    EXPECT_TRUE(view.getViewPortRect().equals(before));

    // setFrameSize overwrites the design size without a new layout.
    view.setFrameSize(960, 640);
    EXPECT_TRUE(view.getDesignResolutionSize().equals(Size(960, 640)));
    EXPECT_TRUE(view.getViewPortRect().equals(before));

    // A zero frame: the design size and policy are stored, the layout waits.
    view.setFrameSize(0, 0);
    view.setDesignResolutionSize(800, 600, ResolutionPolicy::EXACT_FIT);
    // Unlike a zero design size, a zero frame lets the new policy through, but the listener stays
    // silent because no layout took place.
    EXPECT_EQ(told, 0);
    EXPECT_EQ(view.getResolutionPolicy(), ResolutionPolicy::EXACT_FIT);
    EXPECT_TRUE(view.getViewPortRect().equals(before));
}

// Every touch event the dispatcher delivers: code, ids and points.
struct Seen {
    EventTouch::EventCode code;
    // Slot numbers from 0 to 4, not the platform's finger identifiers. The three vectors run in
    // parallel: index i is the same touch in each.
    std::vector<int> ids;
    std::vector<Vec2> points;
    // Where each touch began, which has to stay the same through later moves.
    std::vector<Vec2> starts;
};

// Connects a view to a real dispatcher and records what a listener hears. Tests feed pixel
// coordinates through begin, move and finish, then read the design points and slots from seen.
class TouchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The touch slots are static, shared by all views, so a finger left down by an earlier
        // test would shift the slot numbers expected here.
        GLViewProtocol::resetTouches();
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        auto* listener = EventListenerTouchAllAtOnce::create();
        // Builds one callback per phase. The code is captured by value because the callback
        // outlives this call, and each touch is copied into plain values, since the pointers may
        // not outlast the event.
        auto record = [this](EventTouch::EventCode code) {
            return [this, code](const std::vector<Touch*>& touches, Event*) {
                Seen s{code, {}, {}, {}};
                for (Touch* t : touches) {
                    s.ids.push_back(t->getId());
                    s.points.push_back(t->getLocationInView());
                    s.starts.push_back(t->getStartLocationInView());
                }
                seen.push_back(s);
            };
        };
        listener->onTouchesBegan = record(EventTouch::EventCode::BEGAN);
        listener->onTouchesMoved = record(EventTouch::EventCode::MOVED);
        listener->onTouchesEnded = record(EventTouch::EventCode::ENDED);
        listener->onTouchesCancelled = record(EventTouch::EventCode::CANCELLED);
        dispatcher->addEventListenerWithFixedPriority(listener, 1);

        // 2048 x 1536 frame, 1136 x 640 design, show all: scale 1.802817,
        // viewport origin (0, 191.0986).
        view.setFrameSize(2048, 1536);
        view.setDesignResolutionSize(1136, 640, ResolutionPolicy::SHOW_ALL);
        view.setEventDispatcher(dispatcher);
    }

    // The view is a member and outlives this method, so it is detached from the dispatcher before
    // the reference taken with new is given up.
    void TearDown() override
    {
        GLViewProtocol::resetTouches();
        view.setEventDispatcher(nullptr);
        dispatcher->release();
    }

    // The vectors come in by value because the handlers are given pointers to their elements. The
    // count is taken from ids, so xs and ys need at least as many entries; extra ones are not
    // read.
    void begin(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys)
    {
        view.handleTouchesBegin(int(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void move(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys)
    {
        view.handleTouchesMove(int(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void finish(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys, bool cancel = false)
    {
        if (cancel) {
            view.handleTouchesCancel(int(ids.size()), ids.data(), xs.data(), ys.data());
        } else {
            view.handleTouchesEnd(int(ids.size()), ids.data(), xs.data(), ys.data());
        }
    }

    BareView view;
    EventDispatcher* dispatcher = nullptr;
    std::vector<Seen> seen;
};

TEST_F(TouchFixture, PixelsBecomeDesignPointsAndEachPhaseIsDispatched)
{
    // The same scale and bar height that the layout computes, so a pixel (s * 100, vy + s * 50)
    // must come back as the design point (100, 50).
    const float s = 2048.0f / 1136.0f;
    const float vy = (1536.0f - 640.0f * s) / 2;
    begin({0x1000}, {s * 100}, {vy + s * 50});
    move({0x1000}, {s * 110}, {vy + s * 70});
    finish({0x1000}, {s * 120}, {vy + s * 90});

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].code, EventTouch::EventCode::BEGAN);
    EXPECT_EQ(seen[1].code, EventTouch::EventCode::MOVED);
    EXPECT_EQ(seen[2].code, EventTouch::EventCode::ENDED);
    const Vec2 expected[] = {{100, 50}, {110, 70}, {120, 90}};
    for (size_t i = 0; i < 3; ++i) {
        // The identifier 0x1000 is opaque to listeners: the first finger gets slot 0 whatever its
        // value.
        ASSERT_EQ(seen[i].ids, std::vector<int>{0});
        EXPECT_NEAR(seen[i].points[0].x, expected[i].x, 1e-3);
        EXPECT_NEAR(seen[i].points[0].y, expected[i].y, 1e-3);
        // The start point stays at y = 50 while the current point moves from 50 to 70 and 90.
        EXPECT_NEAR(seen[i].starts[0].y, 50, 1e-3);
    }
    EXPECT_EQ(GLViewProtocol::getActiveTouchCount(), 0);
}

// Follows the slot table through one sequence: 11 takes slot 0, then 12 to 15 take slots 1 to 4,
// which leaves none for 16.
TEST_F(TouchFixture, SlotsAreSharedOutLowestFirstAndAtMostFive)
{
    // The same identifier twice in one began makes one touch.
    begin({11, 11}, {0, 5}, {0, 5});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].ids, std::vector<int>{0});

    begin({12, 13, 14, 15, 16}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].ids, (std::vector<int>{1, 2, 3, 4}));  // the sixth finger is dropped
    EXPECT_EQ(GLViewProtocol::getActiveTouchCount(), 5);

    // The dropped finger's moves and ends go nowhere; alone, nothing is dispatched.
    move({16}, {9}, {9});
    finish({16}, {9}, {9});
    EXPECT_EQ(seen.size(), 2u);

    // Lifting slot 2 frees it for the next finger.
    finish({13}, {2, 0}, {2, 0}, /*cancel=*/true);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].code, EventTouch::EventCode::CANCELLED);
    // Finger 13 held slot 2. A cancel has to free the slot just as an end does, or finger 20 would
    // be dropped below.
    EXPECT_EQ(seen[2].ids, std::vector<int>{2});
    begin({20}, {7}, {7});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].ids, std::vector<int>{2});

    // A move of known and unknown fingers carries only the known ones, in order.
    move({14, 99, 11}, {1, 1, 1}, {1, 1, 1});
    ASSERT_EQ(seen.size(), 5u);
    // The order is that of the call, not of the slots: finger 14 is in slot 3 and finger 11 in
    // slot 0, while 99 was never begun.
    EXPECT_EQ(seen[4].ids, (std::vector<int>{3, 0}));
}

// Covers end, cancel and move without a begin. An event with an empty touch list would also fail,
// since the listener would record it.
TEST_F(TouchFixture, AnEndForAnUnknownFingerDispatchesNothing)
{
    finish({404}, {1}, {1});
    finish({405}, {1}, {1}, true);
    move({406}, {1}, {1});
    EXPECT_TRUE(seen.empty());
}

TEST_F(TouchFixture, ATouchKeptByAListenerOutlivesItsEnd)
{
    Touch* kept = nullptr;
    auto* keeper = EventListenerTouchAllAtOnce::create();
    // Retaining inside the callback is what keeps the touch alive. The callback holds a reference
    // to a local, which is sound because the last event of this test is sent before the local goes
    // away.
    keeper->onTouchesEnded = [&](const std::vector<Touch*>& touches, Event*) {
        kept = touches.front();
        kept->retain();
    };
    dispatcher->addEventListenerWithFixedPriority(keeper, 2);
    begin({1}, {10}, {300});
    finish({1}, {20}, {300});
    ASSERT_NE(kept, nullptr);
    // A count of 1 shows that the view and the event have let go and that the test holds the last
    // reference.
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    EXPECT_EQ(kept->getId(), 0);
    kept->release();
}

// Slot bookkeeping must not depend on delivery, or fingers lifted while no dispatcher is set would
// occupy their slots for good.
TEST_F(TouchFixture, WithoutADispatcherFingersAreStillTracked)
{
    view.setEventDispatcher(nullptr);
    begin({1, 2}, {0, 0}, {0, 0});
    EXPECT_EQ(GLViewProtocol::getActiveTouchCount(), 2);
    finish({1, 2}, {0, 0}, {0, 0});
    EXPECT_EQ(GLViewProtocol::getActiveTouchCount(), 0);
    EXPECT_TRUE(seen.empty());
}

} // namespace
