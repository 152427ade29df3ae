// The scroll view on the headless view: drags injected through the view
// move the content within its limits (a third of the view past them with
// bounce), a release starts the inertia scroll or the bounce whose steps are
// checked at fixed time steps, scroll-to and jump-to reach the edges and
// percentages, a child's touch is taken over once it travels more than
// five points, and a child's cancelled touch releases the view.

#include "kite/widgets/UIScrollView.h"
#include "kite/widgets/Widget.h"
#include "widgets/widget_test_support.h"

#include <cmath>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

using Ev = ScrollView::EventType;

// A selector target that records the scroll events it receives.
class EventLog : public Ref {
public:
    void onEvent(Ref* /*sender*/, ScrollView::EventType type) { events.push_back(static_cast<int>(type)); }
    std::vector<int> take()
    {
        std::vector<int> out;
        out.swap(events);
        return out;
    }
    std::vector<int> events;
};

// The view sits at (100, 100) in the scene, 200 x 300, its content 900
// high: the content starts with its top on the view's top (y = -600).
class ScrollViewTest : public test::WidgetSceneTest {
public:
    void SetUp() override
    {
        WidgetSceneTest::SetUp();
        view = ScrollView::create();
        view->setSize(Size(200, 300));
        view->setPosition(Vec2(100, 100));
        view->setInnerContainerSize(Size(200, 900));
        view->addEventListenerScrollView(&log, static_cast<ScrollView::SEL_ScrollViewEvent>(&EventLog::onEvent));
        scene->addChild(view);
        log.take();
    }

    float contentY() const { return view->getInnerContainer()->getPosition().y; }
    float contentX() const { return view->getInnerContainer()->getPosition().x; }
    float contentTop() const { return view->getInnerContainer()->getTopInParent(); }

    // A drag on the view from (200, y0) through the given heights.
    void drag(float y0, const std::vector<float>& ys, bool release = true)
    {
        touchBegin(200, y0);
        for (float y : ys) {
            touchMove(200, y);
        }
        if (release) {
            touchEnd(200, ys.empty() ? y0 : ys.back());
        }
    }

    ScrollView* view = nullptr;
    EventLog log;
};

TEST_F(ScrollViewTest, DragMovesTheContentWithinItsEnds)
{
    view->setInertiaScrollEnabled(false);
    // Down at the top: nothing moves, and every move says so.
    drag(250, {240, 230});
    EXPECT_FLOAT_EQ(contentY(), -600.0f);
    EXPECT_EQ(log.take(), (std::vector<int>{4, 0, 4, 0}));

    // Up by 100, then up past the bottom end, where it stops.
    drag(200, {300});
    EXPECT_FLOAT_EQ(contentY(), -500.0f);
    EXPECT_EQ(log.take(), (std::vector<int>{4}));
    drag(100, {390, 600});
    EXPECT_FLOAT_EQ(contentY(), 0.0f);
    EXPECT_EQ(log.take(), (std::vector<int>{4, 4, 1}));

    // The callable hears each event after the selector.
    std::vector<std::string> order;
    view->addEventListenerScrollView(&log, static_cast<ScrollView::SEL_ScrollViewEvent>(&EventLog::onEvent));
    view->addEventListener([&](Ref* sender, Ev type) {
        EXPECT_EQ(sender, view);
        order.push_back("callable " + std::to_string(log.events.size()) + " " + std::to_string(int(type)));
    });
    drag(200, {210});
    EXPECT_EQ(order, (std::vector<std::string>{"callable 1 4", "callable 2 1"}));

    // No direction: a drag moves nothing.
    view->setDirection(ScrollView::Direction::NONE);
    drag(200, {100});
    EXPECT_FLOAT_EQ(contentY(), 0.0f);
}

TEST_F(ScrollViewTest, BounceDragsPastTheTopAndLandsInAFifthOfASecond)
{
    view->setBounceEnabled(true);
    // The top edge may come down a third of the view (to 200), no further.
    drag(350, {300, 150}, false);
    EXPECT_FLOAT_EQ(contentTop(), 200.0f);
    EXPECT_EQ(log.take(), (std::vector<int>{4, 4, 0}));
    touchEnd(200, 150);
    EXPECT_TRUE(view->isBouncing());
    EXPECT_EQ(log.take(), (std::vector<int>{0}));

    // 100 points in 0.2 s: four steps of 0.05 s, 25 points each.
    const float tops[] = {225, 250, 275, 300};
    for (float top : tops) {
        view->update(0.05f);
        EXPECT_FLOAT_EQ(contentTop(), top);
    }
    EXPECT_FALSE(view->isBouncing());
    EXPECT_EQ(log.take(), (std::vector<int>{5}));

    // Past the bottom end it comes back down to 0 (event 6); a press stops a
    // bounce where it is.
    view->jumpToBottom();
    drag(100, {180}, false);
    EXPECT_FLOAT_EQ(contentY(), 80.0f);
    touchEnd(200, 180);
    view->update(0.1f);
    EXPECT_FLOAT_EQ(contentY(), 40.0f);
    touchBegin(200, 200);
    view->update(0.1f);
    EXPECT_FLOAT_EQ(contentY(), 40.0f);
    EXPECT_FALSE(view->isBouncing());
    touchEnd(200, 200);
    view->update(0.1f);
    view->update(0.1f);
    EXPECT_FLOAT_EQ(contentY(), 0.0f);
    EXPECT_EQ(log.take().back(), 6);
}

TEST_F(ScrollViewTest, ReleaseStartsADeceleratingInertiaScroll)
{
    view->setInnerContainerSize(Size(200, 1800));
    struct Case {
        float pressSeconds;
        float dragUp;
        // The offsets of the first steps of 0.1 s; empty for no inertia.
        std::vector<float> steps;
    };
    const Case cases[] = {
        {0.010f, 200, {}},
        {0.016f, 200, {}},
        // 2000 points per second, capped at 1000, slowing by 1000 per second.
        {0.1f, 200, {95, 85, 75, 65}},
        {0.5f, 200, {35, 25, 15, 5}},
        {0.5f, -200, {-35, -25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressSeconds);
        view->jumpToPercentVertical(50);
        touchBegin(200, 250);
        view->update(c.pressSeconds);
        touchMove(200, 250 + c.dragUp);
        touchEnd(200, 250 + c.dragUp);
        EXPECT_EQ(view->isAutoScrolling(), !c.steps.empty());
        for (float step : c.steps) {
            const float before = contentY();
            view->update(0.1f);
            EXPECT_NEAR(contentY() - before, step, 0.01f);
        }
    }

    // The inertia scroll runs for a second at most, 500 points in all, and
    // stops by itself.
    view->jumpToBottom();
    touchBegin(200, 100);
    view->update(0.1f);
    touchMove(200, 300);
    touchEnd(200, 300);
    view->jumpToPercentVertical(50);
    const float start = contentY();
    for (int i = 0; i < 12; ++i) {
        view->update(0.1f);
    }
    EXPECT_NEAR(contentY() - start, 500.0f, 0.01f);
    EXPECT_FALSE(view->isAutoScrolling());

    // Without inertia, a release moves nothing more.
    view->setInertiaScrollEnabled(false);
    drag(250, {450});
    EXPECT_FALSE(view->isAutoScrolling());
}

TEST_F(ScrollViewTest, ScrollToByTime)
{
    // Attenuated: 300 points in 1 s, ending on the destination.
    view->scrollToPercentVertical(50, 1.0f, true);
    const float attenuated[] = {-543, -492, -447, -408, -375, -348, -327, -312, -303, -300};
    for (float y : attenuated) {
        view->update(0.1f);
        EXPECT_NEAR(contentY(), y, 0.01f);
    }
    view->update(0.1f);
    EXPECT_FALSE(view->isAutoScrolling());
    EXPECT_NEAR(contentY(), -300.0f, 0.01f);

    // Constant speed: 300 points in 0.5 s, 60 per 0.1 s step, stopping on
    // the bottom end.
    log.take();
    view->scrollToBottom(0.5f, false);
    for (int i = 1; i <= 5; ++i) {
        view->update(0.1f);
        EXPECT_NEAR(contentY(), -300.0f + 60.0f * i, 0.01f);
    }
    EXPECT_FALSE(view->isAutoScrolling());
    EXPECT_EQ(log.take(), (std::vector<int>{4, 4, 4, 4, 4, 1}));

    // A time of 0 (or less) goes there at once instead of dividing by zero.
    for (bool attenuatedFlag : {true, false}) {
        view->scrollToPercentVertical(25, 0.0f, attenuatedFlag);
        EXPECT_FALSE(view->isAutoScrolling());
        EXPECT_FLOAT_EQ(contentY(), -450.0f);
        view->scrollToTop(-1.0f, attenuatedFlag);
        EXPECT_FLOAT_EQ(contentY(), -600.0f);
        view->update(0.1f);
        EXPECT_FLOAT_EQ(contentY(), -600.0f);
    }

    // A press stops a scroll under way.
    view->scrollToBottom(1.0f, false);
    view->update(0.1f);
    touchBegin(200, 200);
    EXPECT_FALSE(view->isAutoScrolling());
    touchEnd(200, 200);
}

TEST_F(ScrollViewTest, BothDirectionsScrollToCornersAndStop)
{
    view->setDirection(ScrollView::Direction::BOTH);
    view->setInnerContainerSize(Size(1000, 900));
    ASSERT_FLOAT_EQ(contentX(), 0.0f);
    // Right and bottom at constant speed: both axes end on the corner.
    view->scrollToBottomRight(1.0f, false);
    for (int i = 0; i < 20 && view->isAutoScrolling(); ++i) {
        view->update(0.1f);
    }
    EXPECT_FALSE(view->isAutoScrolling());
    EXPECT_NEAR(contentX(), -800.0f, 0.01f);
    EXPECT_NEAR(contentY(), 0.0f, 0.01f);
    // Already at the destination: the scroll ends at the first step.
    view->scrollToBottomRight(1.0f, false);
    view->update(0.1f);
    EXPECT_FALSE(view->isAutoScrolling());
    view->scrollToTopLeft(1.0f, true);
    for (int i = 0; i < 11; ++i) {
        view->update(0.1f);
    }
    EXPECT_NEAR(contentX(), 0.0f, 0.01f);
    EXPECT_NEAR(contentY(), -600.0f, 0.01f);
}

TEST_F(ScrollViewTest, JumpsReachEdgesAndPercents)
{
    struct Case {
        const char* name;
        ScrollView::Direction direction;
        void (*jump)(ScrollView*);
        float x;
        float y;
    };
    using D = ScrollView::Direction;
    // The content is 1000 x 900 in the 200 x 300 view; each jump starts
    // from (-100, -200).
    const Case cases[] = {
        {"bottom", D::VERTICAL, [](ScrollView* v) { v->jumpToBottom(); }, -100, 0},
        {"top", D::VERTICAL, [](ScrollView* v) { v->jumpToTop(); }, -100, -600},
        {"left", D::HORIZONTAL, [](ScrollView* v) { v->jumpToLeft(); }, 0, -200},
        {"right", D::HORIZONTAL, [](ScrollView* v) { v->jumpToRight(); }, -800, -200},
        {"percent vertical 25", D::VERTICAL, [](ScrollView* v) { v->jumpToPercentVertical(25); }, -100, -450},
        {"percent vertical -50", D::VERTICAL, [](ScrollView* v) { v->jumpToPercentVertical(-50); }, -100, -600},
        {"percent horizontal 25", D::HORIZONTAL, [](ScrollView* v) { v->jumpToPercentHorizontal(25); }, -200, -200},
        {"percent horizontal 150", D::HORIZONTAL, [](ScrollView* v) { v->jumpToPercentHorizontal(150); }, -800,
         -200},
        {"both 50", D::BOTH, [](ScrollView* v) { v->jumpToPercentBothDirection(Vec2(50, 50)); }, -400, -300},
        {"top left", D::BOTH, [](ScrollView* v) { v->jumpToTopLeft(); }, 0, -600},
        {"top right", D::BOTH, [](ScrollView* v) { v->jumpToTopRight(); }, -800, -600},
        {"bottom left", D::BOTH, [](ScrollView* v) { v->jumpToBottomLeft(); }, 0, 0},
        {"bottom right", D::BOTH, [](ScrollView* v) { v->jumpToBottomRight(); }, -800, 0},
        // The corner and both-direction forms need both directions.
        {"top left, vertical", D::VERTICAL, [](ScrollView* v) { v->jumpToTopLeft(); }, -100, -200},
        {"both, horizontal", D::HORIZONTAL, [](ScrollView* v) { v->jumpToPercentBothDirection(Vec2(0, 0)); }, -100,
         -200},
        {"scroll top left, vertical", D::VERTICAL,
         [](ScrollView* v) {
             v->scrollToTopLeft(0.5f, true);
             v->scrollToBottomRight(0.5f, true);
             v->scrollToPercentBothDirection(Vec2(0, 0), 0.5f, true);
             v->update(0.1f);
         },
         -100, -200},
    };
    view->setInnerContainerSize(Size(1000, 900));
    for (const Case& c : cases) {
        view->setDirection(c.direction);
        view->getInnerContainer()->setPosition(Vec2(-100, -200));
        c.jump(view);
        EXPECT_FLOAT_EQ(contentX(), c.x) << c.name;
        EXPECT_FLOAT_EQ(contentY(), c.y) << c.name;
    }
}

TEST_F(ScrollViewTest, ContainerSizeKeepsTheTopAndNeverShrinksBelowTheView)
{
    // Half way down, the content's top is 300 above the view's top; it
    // stays there when the content gets shorter.
    view->jumpToPercentVertical(50);
    view->setInnerContainerSize(Size(100, 600));
    EXPECT_EQ(view->getInnerContainerSize().width, 200.0f);
    EXPECT_EQ(view->getInnerContainerSize().height, 600.0f);
    EXPECT_FLOAT_EQ(contentTop(), 600.0f);
    view->setInnerContainerSize(Size(50, 50));
    EXPECT_EQ(view->getInnerContainerSize().height, 300.0f);
    EXPECT_FLOAT_EQ(contentY(), 0.0f);

    // A new view size puts the content's top on the view's top again.
    view->setInnerContainerSize(Size(200, 900));
    view->setSize(Size(200, 400));
    EXPECT_FLOAT_EQ(contentTop(), 400.0f);
}

TEST_F(ScrollViewTest, ChildrenLiveInTheContainerAndAreCloned)
{
    Widget* child = Widget::create();
    child->setName("row");
    view->addChild(child, 0, 7);
    EXPECT_EQ(child->getParent(), view->getInnerContainer());
    EXPECT_EQ(view->getChildrenCount(), 1);
    EXPECT_EQ(view->getChildByTag(7), child);
    EXPECT_EQ(view->getChildByName("row"), child);
    view->setLayoutType(Layout::Type::VERTICAL);
    EXPECT_EQ(view->getInnerContainer()->getLayoutType(), Layout::Type::VERTICAL);

    view->setDirection(ScrollView::Direction::BOTH);
    view->setBounceEnabled(true);
    auto* copy = dynamic_cast<ScrollView*>(view->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "ScrollView");
    EXPECT_EQ(copy->getInnerContainerSize().height, 900.0f);
    EXPECT_EQ(copy->getDirection(), ScrollView::Direction::BOTH);
    EXPECT_TRUE(copy->isBounceEnabled());
    EXPECT_EQ(copy->getLayoutType(), Layout::Type::VERTICAL);
    ASSERT_EQ(copy->getChildrenCount(), 1);
    EXPECT_EQ(copy->getChildByName("row")->getParent(), copy->getInnerContainer());

    view->removeChild(child);
    EXPECT_EQ(view->getChildrenCount(), 0);
}

TEST_F(ScrollViewTest, AChildKeepsItsTouchUntilItTravelsFivePoints)
{
    Widget* button = Widget::create();
    button->ignoreContentAdaptWithSize(false);
    button->setSize(Size(100, 100));
    button->setAnchorPoint(Vec2::ZERO);
    // In the content's space; the content's top is on the view's top, so
    // the button covers (150..250, 250..350) of the scene.
    button->setPosition(Vec2(50, 750));
    std::vector<int> touches;
    button->addTouchEventListener([&](Ref*, Widget::TouchEventType type) { touches.push_back(int(type)); });
    view->addChild(button);
    frame();

    touchBegin(200, 300);
    touchMove(200, 304);
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_FLOAT_EQ(contentY(), -600.0f);
    touchMove(200, 310);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FLOAT_EQ(contentY(), -590.0f);
    touchMove(200, 320);
    EXPECT_FLOAT_EQ(contentY(), -580.0f);
    touchEnd(200, 320);
    EXPECT_EQ(touches, (std::vector<int>{0, 1, 1, 1, 3}));

    // A tap stays the button's.
    touches.clear();
    touchBegin(200, 330);
    touchMove(200, 333);
    touchEnd(200, 333);
    EXPECT_EQ(touches, (std::vector<int>{0, 1, 2}));
}

TEST_F(ScrollViewTest, AChildsCancelledTouchEndsTheViewsPressToo)
{
    view->setBounceEnabled(true);
    Widget* button = Widget::create();
    button->ignoreContentAdaptWithSize(false);
    button->setSize(Size(100, 100));
    button->setAnchorPoint(Vec2::ZERO);
    button->setPosition(Vec2(50, 750));  // (150..250, 250..350) of the scene
    std::vector<int> touches;
    button->addTouchEventListener([&](Ref*, Widget::TouchEventType type) { touches.push_back(int(type)); });
    view->addChild(button);
    frame();

    // Dragged past the top through the button, then cancelled: the view
    // lets go as on a release and bounces back to its top.
    touchBegin(200, 300);
    touchMove(200, 294);
    touchMove(200, 200);
    EXPECT_LT(contentTop(), 300.0f);
    touchCancel(200, 200);
    EXPECT_EQ(touches, (std::vector<int>{0, 1, 1, 3}));
    EXPECT_TRUE(view->isBouncing());
    for (int i = 0; i < 20 && view->isBouncing(); ++i) {
        view->update(0.05f);
    }
    EXPECT_FALSE(view->isBouncing());
    EXPECT_FLOAT_EQ(contentTop(), 300.0f);
}

} // namespace
