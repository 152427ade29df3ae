// The page view on the headless view: page turns driven by drags injected
// through the view, stepped one 1/60 s frame at a time (every turn lasts
// 0.2 s, twelve frames), with their turning events; drags that start on a
// button of a page; adding, inserting and removing pages.

#include "kite/widgets/Button.h"
#include "kite/widgets/PageView.h"
#include "widgets/leaf_widget_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

// Records the turning events of the selector form with the page index then.
class Recorder : public Ref {
public:
    void onEvent(Ref* sender, PageView::EventType type)
    {
        auto* view = static_cast<PageView*>(sender);
        events.push_back("selector " + std::to_string(static_cast<int>(type)) + " page " +
                         std::to_string(view->getCurPageIndex()));
    }
    std::vector<std::string> events;
};

class PageViewTest : public test::LeafWidgetTest {
public:
    void SetUp() override
    {
        LeafWidgetTest::SetUp();
        view = PageView::create();
        view->setSize(Size(400, 200));
        view->setPosition(Vec2(100, 100));
        for (int i = 0; i < 3; ++i) {
            view->addPage(Layout::create());
        }
        view->addEventListenerPageView(&recorder, KT_PAGEVIEWEVENT_SELECTOR(Recorder::onEvent));
        view->addEventListener([this](Ref*, PageView::EventType) { recorder.events.push_back("callback"); });
        scene->addChild(view);
        frame();
    }

    // The pages' x positions in the view, to a hundredth of a point (the
    // steps of an animation and the touch conversion add float noise).
    std::vector<float> xs()
    {
        std::vector<float> out;
        for (Layout* page : view->getPages()) {
            out.push_back(std::round(page->getPositionX() * 100.0f) / 100.0f + 0.0f);
        }
        return out;
    }

    // Runs frames until the animation ends (at most 60); the frames it took.
    int settle()
    {
        int n = 0;
        while (view->isAutoScrolling() && n < 60) {
            frame();
            ++n;
        }
        return n;
    }

    void drag(float fromX, float toX, float y = 200)
    {
        touchBegin(fromX, y);
        touchMove(toX, y);
        touchEnd(toX, y);
    }

    PageView* view = nullptr;
    Recorder recorder;
};

using Xs = std::vector<float>;
using Events = std::vector<std::string>;

TEST_F(PageViewTest, ScrollToPageTakesAFifthOfASecondAndFiresOnce)
{
    EXPECT_EQ(xs(), (Xs{0, 400, 800}));
    view->scrollToPage(2);
    for (int i = 0; i < 11; ++i) {
        frame();
    }
    EXPECT_TRUE(view->isAutoScrolling());
    EXPECT_TRUE(recorder.events.empty());
    frame();
    EXPECT_FALSE(view->isAutoScrolling());
    EXPECT_EQ(xs(), (Xs{-800, -400, 0}));
    // The selector first, then the callable.
    EXPECT_EQ(recorder.events, (Events{"selector 0 page 2", "callback"}));

    // Out of range does nothing.
    view->scrollToPage(3);
    view->scrollToPage(-1);
    EXPECT_FALSE(view->isAutoScrolling());
}

TEST_F(PageViewTest, ACallableThatReplacesItselfWhileTurningRunsToItsEnd)
{
    // The string lives in the callable (on the heap): the first callable
    // still reads it after it has put the second one in its place.
    const std::string label(64, 'x');
    view->addEventListener([this, label](Ref*, PageView::EventType) {
        view->addEventListener([this](Ref*, PageView::EventType) { recorder.events.push_back("second"); });
        recorder.events.push_back("first " + std::to_string(label.size()));
    });
    view->scrollToPage(1);
    settle();
    view->scrollToPage(0);
    settle();
    EXPECT_EQ(recorder.events, (Events{"selector 0 page 1", "first 64", "selector 0 page 0", "second"}));
}

TEST_F(PageViewTest, AReleaseTurnsOnlyPastHalfTheWidth)
{
    struct Case {
        const char* name;
        float toX;  // the drag starts at x 300, on the first page
        Xs whileDragged;
        Xs settled;
        long page;
    };
    const Case cases[] = {
        {"150 left springs back", 150, {-150, 250, 650}, {0, 400, 800}, 0},
        {"200 left turns", 100, {-200, 200, 600}, {-400, 0, 400}, 1},
        {"right stops at the first page's left edge", 420, {0, 400, 800}, {0, 400, 800}, 0},
    };
    // Through the pages (every widget takes touches, so a page hands its
    // drag to the view), and through the view's own touch handling.
    for (bool pagesTakeTouches : {true, false}) {
        for (Layout* page : view->getPages()) {
            page->setTouchEnabled(pagesTakeTouches);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(pagesTakeTouches ? "through the pages" : "on the view");
            recorder.events.clear();
            touchBegin(300, 200);
            touchMove(c.toX, 200);
            EXPECT_EQ(xs(), c.whileDragged) << c.name;
            touchEnd(c.toX, 200);
            EXPECT_LE(settle(), 12) << c.name;
            EXPECT_EQ(xs(), c.settled) << c.name;
            EXPECT_EQ(view->getCurPageIndex(), c.page) << c.name;
            // A spring back fires the turning event too.
            EXPECT_EQ(recorder.events, (Events{"selector 0 page " + std::to_string(c.page), "callback"})) << c.name;
            view->scrollToPage(0);
            settle();
        }
    }
}

TEST_F(PageViewTest, ADragFromAButtonTurnsPagesOnlyWhenItMovesSideways)
{
    Button* button = Button::create("red.png");  // 40 x 20
    button->setPosition(Vec2(200, 100));         // (300, 200) on the screen
    view->addWidgetToPage(button, 0, false);
    std::vector<int> touches;
    button->addTouchEventListener([&](Ref*, Widget::TouchEventType t) { touches.push_back(static_cast<int>(t)); });
    frame();

    touchBegin(300, 200);
    EXPECT_TRUE(button->isHighlighted());
    // Five points sideways, or any vertical motion, keeps the button.
    touchMove(305, 200);
    touchMove(295, 209);
    touchMove(300, 191);
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(xs(), (Xs{0, 400, 800}));
    // Six points takes the touch for the pages.
    touchMove(294, 200);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(xs(), (Xs{-6, 394, 794}));
    touchEnd(294, 200);
    settle();
    EXPECT_EQ(xs(), (Xs{0, 400, 800}));
    // Began, four moves, then canceled: the button lost its highlight.
    EXPECT_EQ(touches, (std::vector<int>{0, 1, 1, 1, 1, 3}));
    EXPECT_EQ(recorder.events.size(), 2u);
}

TEST_F(PageViewTest, PagesAddedInsertedAndRemoved)
{
    Layout* first = view->getPage(0);
    Layout* inserted = Layout::create();
    view->insertPage(inserted, 1);
    EXPECT_EQ(view->getPage(1), inserted);
    EXPECT_EQ(xs(), (Xs{0, 400, 800, 1200}));
    EXPECT_EQ(inserted->getSize().width, 400);
    // Ignored: null, a negative index, a page already in the view.
    view->insertPage(nullptr, 0);
    view->insertPage(Layout::create(), -1);
    view->insertPage(first, 2);
    view->addPage(first);
    EXPECT_EQ(view->getPages().size(), 4);
    // Past the end appends.
    view->insertPage(Layout::create(), 9);
    EXPECT_EQ(xs(), (Xs{0, 400, 800, 1200, 1600}));

    // A widget goes to an existing page, or to a new one only when forced.
    view->addWidgetToPage(Button::create(), 0, false);
    EXPECT_EQ(first->getChildrenCount(), 1);
    view->addWidgetToPage(Button::create(), 7, false);
    EXPECT_EQ(view->getPages().size(), 5);
    view->addWidgetToPage(Button::create(), 7, true);
    EXPECT_EQ(view->getPages().size(), 6);
    EXPECT_EQ(view->getPage(6), nullptr);
    EXPECT_EQ(view->getPage(-1), nullptr);

    // Removing the current last page makes the new last page current.
    view->scrollToPage(5);
    settle();
    view->removePageAtIndex(5);
    EXPECT_EQ(view->getCurPageIndex(), 4);
    EXPECT_EQ(xs(), (Xs{-1600, -1200, -800, -400, 0}));
    view->removePage(inserted);
    view->removePageAtIndex(9);
    EXPECT_EQ(view->getCurPageIndex(), 3);
    EXPECT_EQ(xs(), (Xs{-1200, -800, -400, 0}));

    // The layout type stays absolute.
    view->setLayoutType(Layout::Type::VERTICAL);
    EXPECT_EQ(view->getLayoutType(), Layout::Type::ABSOLUTE);
    EXPECT_TRUE(errors().empty());
}

TEST_F(PageViewTest, APageThatLeavesByItselfTakesItsBoundaryWithIt)
{
    // The last page leaves through its own removal, not the view's; the
    // limit of a drag is then the new last page. (The page is kept alive, so
    // a view that still measured against it would let the drag run on.)
    Layout* gone = view->getPage(2);
    gone->retain();
    gone->removeFromParent();
    ASSERT_EQ(view->getPages().size(), 2);
    touchBegin(490, 200);
    touchMove(50, 200);
    EXPECT_EQ(xs(), (Xs{-400, 0}));
    touchEnd(50, 200);
    settle();
    EXPECT_EQ(view->getCurPageIndex(), 1);
    gone->release();

    // With every page gone a drag moves nothing and a release does nothing.
    view->removeAllChildren();
    EXPECT_EQ(view->getCurPageIndex(), 0);
    recorder.events.clear();
    drag(300, 100);
    frame();
    EXPECT_TRUE(recorder.events.empty());
    view->addPage(Layout::create());
    EXPECT_EQ(xs(), (Xs{0}));
}

TEST_F(PageViewTest, ACloneCopiesPagesAndListeners)
{
    view->getPage(1)->addChild(Button::create("red.png"));
    auto* copy = dynamic_cast<PageView*>(view->clone());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getPages().size(), 3);
    EXPECT_NE(copy->getPage(1), view->getPage(1));
    EXPECT_EQ(copy->getPage(1)->getChildrenCount(), 1);
    EXPECT_EQ(copy->getDescription(), "PageView");
    // The clone keeps the listener target alive: the owner of the model's
    // target may let it go first.
    EXPECT_EQ(recorder.getReferenceCount(), 2u);
    scene->addChild(copy);
    copy->scrollToPage(1);
    for (int i = 0; i < 13; ++i) {
        frame();
    }
    EXPECT_EQ(recorder.events, (Events{"selector 0 page 1", "callback"}));
    copy->removeFromParent();
    EXPECT_EQ(recorder.getReferenceCount(), 1u);
}

} // namespace
