// Focus moving among a layout's children: along the axis with and without
// wrapping, past focus-disabled children, into a child layout, and the
// notifications of each change (one focus event, both widgets' handlers
// once).

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventFocus.h"
#include "kite/foundation/EventListenerFocus.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/Widget.h"
#include "widgets/widget_test_support.h"

#include <functional>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

using Direction = Widget::FocusDirection;

// Counts the focus events the director's dispatcher delivers.
class FocusEvents : public EventListenerFocus {
public:
    static FocusEvents* make(std::function<void(EventFocus*)> onFocus)
    {
        auto* listener = new FocusEvents();
        listener->init(Type::FOCUS, LISTENER_ID, [onFocus](Event* e) { onFocus(static_cast<EventFocus*>(e)); });
        listener->autorelease();
        return listener;
    }
    bool checkAvailable() override { return true; }
    EventListener* clone() override { return nullptr; }
};

class Focus : public test::WidgetSceneTest {
protected:
    void SetUp() override
    {
        WidgetSceneTest::SetUp();
        director->getEventDispatcher()->addEventListenerWithFixedPriority(FocusEvents::make([this](EventFocus* e) {
            changes.push_back(name(e->getWidgetLoseFocus()) + ">" + name(e->getWidgetGetFocus()));
        }),
                                                                          1);
    }

    static std::string name(Widget* w) { return w != nullptr ? w->getName() : "-"; }

    // A focus-enabled widget named `n`, 10 x 10, that counts its handler's runs.
    Widget* item(const std::string& n)
    {
        Widget* w = Widget::create();
        w->setName(n);
        w->ignoreContentAdaptWithSize(false);
        w->setSize(Size(10, 10));
        w->onFocusChanged = [this, w](Widget* losing, Widget* getting) {
            handlerRuns.push_back(w->getName());
            if (losing != nullptr) {
                losing->setFocused(false);
            }
            if (getting != nullptr) {
                getting->setFocused(true);
            }
        };
        return w;
    }

    Layout* column(std::initializer_list<Widget*> children, Layout::Type type = Layout::Type::VERTICAL)
    {
        Layout* layout = Layout::create();
        layout->setName("layout");
        layout->setSize(Size(100, 100));
        layout->setLayoutType(type);
        for (Widget* w : children) {
            layout->addChild(w);
        }
        scene->addChild(layout);
        return layout;
    }

    std::vector<std::string> changes;
    std::vector<std::string> handlerRuns;
};

TEST_F(Focus, MovesAlongTheColumnAndWrapsWhenTheLayoutLoops)
{
    Widget* a = item("a");
    Widget* b = item("b");
    Widget* c = item("c");
    Layout* layout = column({a, b, c});
    a->requestFocus();
    EXPECT_EQ(changes, std::vector<std::string>{"->a"});
    a->requestFocus();  // already focused: nothing
    EXPECT_EQ(changes.size(), 1u);

    changes.clear();
    handlerRuns.clear();
    EXPECT_EQ(layout->findNextFocusedWidget(Direction::DOWN, a), b);
    EXPECT_TRUE(b->isFocused());
    EXPECT_FALSE(a->isFocused());
    EXPECT_EQ(Widget::focusedWidget(), b);
    EXPECT_EQ(changes, std::vector<std::string>{"a>b"});
    EXPECT_EQ(handlerRuns, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(layout->findNextFocusedWidget(Direction::UP, b), a);

    // From the last child: no wrap without loop focus, a wrap with it.
    c->requestFocus();
    changes.clear();
    EXPECT_EQ(layout->findNextFocusedWidget(Direction::DOWN, c), c);
    EXPECT_TRUE(changes.empty());
    layout->setLoopFocus(true);
    EXPECT_EQ(layout->findNextFocusedWidget(Direction::DOWN, c), a);
    EXPECT_EQ(changes, std::vector<std::string>{"c>a"});
    EXPECT_EQ(layout->findNextFocusedWidget(Direction::UP, a), c);
}

TEST_F(Focus, FocusDisabledChildrenAreSkipped)
{
    Widget* a = item("a");
    Widget* b = item("b");
    Widget* c = item("c");
    Layout* layout = column({a, b, c});
    layout->setLoopFocus(true);
    b->setFocusEnabled(false);
    a->requestFocus();
    EXPECT_EQ(layout->findNextFocusedWidget(Direction::DOWN, a), c);
    // Every child disabled: the search ends at the focused widget, unmoved.
    a->setFocusEnabled(false);
    c->setFocusEnabled(false);
    changes.clear();
    EXPECT_EQ(layout->findNextFocusedWidget(Direction::DOWN, c), c);
    EXPECT_EQ(layout->findNextFocusedWidget(Direction::UP, c), c);
    EXPECT_TRUE(changes.empty());
}

TEST_F(Focus, EnteringAChildLayoutPassesTheFocusToAChildOfIt)
{
    // A row: a, then a column of an empty layout and two zero-size widgets,
    // then z. Moving right from a enters the column and lands on a widget
    // of it; empty layouts and zero sizes measure without harm.
    Widget* a = item("a");
    Layout* inner = Layout::create();
    inner->setName("inner");
    inner->setLayoutType(Layout::Type::VERTICAL);
    Layout* empty = Layout::create();
    empty->setLayoutType(Layout::Type::VERTICAL);
    inner->addChild(empty);
    Widget* p = item("p");
    p->setSize(Size::ZERO);
    Widget* q = item("q");
    q->setSize(Size::ZERO);
    inner->addChild(p);
    inner->addChild(q);
    Widget* z = item("z");
    Layout* row = column({a, inner, z}, Layout::Type::HORIZONTAL);
    a->requestFocus();
    Widget* next = row->findNextFocusedWidget(Direction::RIGHT, a);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next == p || next == q) << next->getName();
    EXPECT_TRUE(next->isFocused());
    EXPECT_EQ(Widget::focusedNonLayoutWidget(), next);
    EXPECT_TRUE(errors().empty());

    // A hook of the widget chooses for it.
    a->onNextFocusedWidget = [z](Direction) { return z; };
    a->requestFocus();
    EXPECT_EQ(a->findNextFocusedWidget(Direction::LEFT, a), z);
    EXPECT_TRUE(z->isFocused());
}

TEST_F(Focus, PassingTheFocusInPicksTheNearestOrTheFarthestChild)
{
    // The focus passed into a layout goes to the child nearest to the widget
    // that had it, or the farthest, by where the layout lies from it. A widget
    // child counts with its exact distance, a child layout with the best
    // distance of its own children cut to whole points; of equals, the first.
    struct Case {
        const char* what;
        Direction direction;  // right: the nearest child here; left: the farthest
        float first;          // x of the first child, a widget
        float second;         // x of the second child's widget
        bool secondInLayout;  // whether that widget sits in a child layout
        const char* expected;
    };
    const Case cases[] = {
        {"nearest, exact", Direction::RIGHT, 10.7f, 10.2f, false, "second"},
        {"farthest, exact", Direction::LEFT, 10.2f, 10.7f, false, "second"},
        {"nearest, the first of equals", Direction::RIGHT, 10.0f, 10.0f, false, "first"},
        {"farthest, the first of equals", Direction::LEFT, 10.0f, 10.0f, false, "first"},
        {"nearest, a layout in whole points", Direction::RIGHT, 10.5f, 10.7f, true, "second"},
        {"farthest, a layout in whole points", Direction::LEFT, 10.5f, 10.9f, true, "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto point = [this](const std::string& n, float x) {
            Widget* w = item(n);
            w->setSize(Size::ZERO);
            w->setPosition(Vec2(x, 0));
            return w;
        };
        Widget* base = point("base", 0);
        scene->addChild(base);
        Widget* second = point("second", c.second);
        Widget* secondChild = second;
        if (c.secondInLayout) {
            Layout* inner = Layout::create();
            inner->addChild(second);
            secondChild = inner;
        }
        Layout* layout = column({point("first", c.first), secondChild}, Layout::Type::ABSOLUTE);
        layout->setSize(Size::ZERO);
        base->requestFocus();
        layout->setFocused(true);
        EXPECT_EQ(name(layout->findNextFocusedWidget(c.direction, layout)), c.expected);
        scene->removeAllChildren();
    }
}

TEST_F(Focus, ADestroyedWidgetLeavesNoDanglingFocus)
{
    Widget* a = item("a");
    column({a});
    a->requestFocus();
    ASSERT_EQ(Widget::focusedNonLayoutWidget(), a);
    scene->removeAllChildren();
    frame();
    EXPECT_EQ(Widget::focusedWidget(), nullptr);
    EXPECT_EQ(Widget::focusedNonLayoutWidget(), nullptr);
}

} // namespace
