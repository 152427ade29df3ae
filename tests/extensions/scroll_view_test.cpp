// The extension scroll view: offset limits and insets, the drag threshold in
// inches, damping outside the limits, the per-frame fling and its bounce
// back, zoom notifications, clipping to the view rectangle, and touches that
// leave no state behind (a pinch that starts at one point, a finger lifted
// while the view is hidden).

#include "extensions/extension_test_support.h"
#include "kite/extensions/ScrollView.h"
#include "kite/platform/Device.h"
#include "kite/scene/Layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::extension;

namespace {

class Recorder : public ScrollViewDelegate {
public:
    void scrollViewDidScroll(ScrollView*) override { events.push_back("scroll"); }
    void scrollViewDidZoom(ScrollView*) override { events.push_back("zoom"); }
    std::vector<std::string> events;
};

class ScrollViewTest : public test::ExtensionTest {
protected:
    // A 300 x 400 view at (100, 100) over a 300 x `height` container.
    ScrollView* makeView(float height = 600)
    {
        ScrollView* view = ScrollView::create(Size(300, 400), nullptr);
        view->setPosition(Vec2(100, 100));
        view->setContentSize(Size(300, height));
        scene->addChild(view);
        return view;
    }
    // Moves finger 1 to GL point (250, y).
    void dragTo(float y) { move(250, 640 - y); }
    float threshold() const { return 0.04375f * static_cast<float>(Device::getDPI()); }
};

TEST_F(ScrollViewTest, OffsetsAreClampedWithoutBounceAndInsetsFollowTheContentSize)
{
    ScrollView* view = makeView();
    EXPECT_EQ(test::xy(view->minContainerOffset()), test::xy(Vec2(0, -200)));
    EXPECT_EQ(test::xy(view->getMaxInset()), test::xy(Vec2(60, 80)));
    EXPECT_EQ(test::xy(view->getMinInset()), test::xy(Vec2(-60, -280)));

    view->setBounceable(false);
    const struct {
        Vec2 asked;
        Vec2 placed;
    } cases[] = {{{0, 50}, {0, 0}}, {{0, -500}, {0, -200}}, {{-20, -100}, {0, -100}}, {{0, -150}, {0, -150}}};
    for (const auto& c : cases) {
        view->setContentOffset(c.asked, false);
        EXPECT_EQ(test::xy(view->getContentOffset()), test::xy(c.placed)) << c.asked.x << "," << c.asked.y;
    }
    // A new view size leaves the insets as they were.
    view->setViewSize(Size(100, 100));
    EXPECT_EQ(test::xy(view->getMaxInset()), test::xy(Vec2(60, 80)));
}

TEST_F(ScrollViewTest, ADragStartsPastTheThresholdThenFollowsTheFingerAndFlingsBack)
{
    ScrollView* view = makeView(1000);
    view->setDirection(ScrollView::Direction::VERTICAL);
    view->setContentOffset(Vec2(0, -300));
    const float t = threshold();

    down(250, 640 - 300);
    EXPECT_TRUE(view->isDragging());
    dragTo(300 + t - 0.5f);
    EXPECT_FALSE(view->isTouchMoved()) << "below the threshold nothing happens";
    dragTo(300 + t + 0.5f);
    EXPECT_TRUE(view->isTouchMoved());
    EXPECT_EQ(test::xy(view->getContentOffset()), test::xy(Vec2(0, -300))) << "the first move only starts the drag";
    dragTo(300 + t + 10.5f);
    EXPECT_FLOAT_EQ(view->getContentOffset().y, -290);
    // Horizontal movement is ignored by a vertical view.
    move(290, 640 - (300 + t + 40.5f));
    EXPECT_FLOAT_EQ(view->getContentOffset().x, 0);
    EXPECT_FLOAT_EQ(view->getContentOffset().y, -260);
    up(290, 640 - (300 + t + 40.5f));
    EXPECT_FALSE(view->isDragging());

    // The fling goes on by the last step, slowing by 0.95 a frame.
    // (The scheduler takes the new selector in from the next frame.)
    std::vector<float> steps;
    float last = view->getContentOffset().y;
    for (int i = 0; i < 6 && steps.size() < 3; ++i) {
        frame();
        const float step = view->getContentOffset().y - last;
        if (step != 0 || !steps.empty()) {
            steps.push_back(step);
        }
        last = view->getContentOffset().y;
    }
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_NEAR(steps[0], 30, 1e-3);
    EXPECT_NEAR(steps[1], 28.5, 1e-3);
    EXPECT_NEAR(steps[2], 27.075, 1e-3);
    // It crosses the upper inset, stops and eases back to the top limit.
    for (int i = 0; i < 120; ++i) {
        frame();
    }
    EXPECT_FLOAT_EQ(view->getContentOffset().y, 0);
}

TEST_F(ScrollViewTest, DragStepsOutsideTheLimitsAreDamped)
{
    ScrollView* view = makeView();
    view->setDirection(ScrollView::Direction::VERTICAL);
    view->setContentOffset(Vec2(0, 20));  // above the top limit (0)
    const float t = threshold();
    down(250, 640 - 300);
    dragTo(300 + t + 0.5f);
    dragTo(300 + t + 20.5f);
    EXPECT_NEAR(view->getContentOffset().y, 20 + 20 * 0.35f, 1e-3);
    up(250, 640 - (300 + t + 20.5f));
}

TEST_F(ScrollViewTest, ZoomBeyondTheLimitsStillReportsZoomThenScroll)
{
    ScrollView* view = makeView();
    Recorder recorder;
    view->setDelegate(&recorder);
    view->setContentOffset(Vec2(0, -100));
    recorder.events.clear();
    view->setZoomScale(2);
    EXPECT_FLOAT_EQ(view->getZoomScale(), 1);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"zoom", "scroll"}));
    EXPECT_EQ(test::xy(view->getContentOffset()), test::xy(Vec2(0, -100)));
    view->setDelegate(nullptr);
}

TEST_F(ScrollViewTest, APinchThatStartsAtOnePointMeasuresFromItsFirstMove)
{
    ScrollView* view = makeView();
    Recorder recorder;
    view->setDelegate(&recorder);
    down(250, 340, 1);
    down(250, 340, 2);
    ASSERT_EQ(view->getTouches().size(), 2u);
    EXPECT_FLOAT_EQ(view->getTouchLength(), 0);
    move(280, 340, 2);
    EXPECT_TRUE(recorder.events.empty()) << "no zoom by a ratio over a zero distance";
    EXPECT_NEAR(view->getTouchLength(), 30, 1e-3);
    EXPECT_TRUE(std::isfinite(view->getZoomScale()));
    up(250, 340, 1);
    up(280, 340, 2);
    EXPECT_TRUE(view->getTouches().empty());
    view->setDelegate(nullptr);
}

TEST_F(ScrollViewTest, AFingerLiftedWhileTheViewIsHiddenLeavesTheList)
{
    ScrollView* view = makeView();
    down(250, 340);
    ASSERT_EQ(view->getTouches().size(), 1u);
    view->setVisible(false);
    up(250, 340);
    EXPECT_TRUE(view->getTouches().empty());
    EXPECT_FALSE(view->isDragging());
    view->setVisible(true);
    down(250, 340);
    cancel(250, 340);
    EXPECT_TRUE(view->getTouches().empty());
}

TEST_F(ScrollViewTest, DrawingIsClippedToTheViewRectangle)
{
    ScrollView* view = makeView();
    view->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 600, 600));
    frame();
    frame();
    // The view covers GL x 100..400, y 100..500; rows counted from the top.
    EXPECT_EQ(pixelAt(250, 640 - 300), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_NE(pixelAt(450, 640 - 300), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_NE(pixelAt(250, 640 - 550), (std::vector<uint8_t>{255, 0, 0}));
}

} // namespace
