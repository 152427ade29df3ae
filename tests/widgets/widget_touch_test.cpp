// Widget touches injected through the headless view: the phases reach the
// callable and then the selector, a touch that leaves the widget ends as
// cancelled, refused touches reach the listener below, callbacks may remove
// their widget, and a clone keeps working after its model is gone.

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/scene/Node.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/Widget.h"
#include "kite/widgets/WidgetSearch.h"
#include "widgets/widget_test_support.h"

#include <functional>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

using Type = Widget::TouchEventType;

// A selector target that records the events it receives.
class Recorder : public Ref {
public:
    // The number logged is the enum's value; the gestures below show 0 for a press, 1 for a move,
    // 2 for a release inside and 3 for a cancelled touch.
    void onTouch(Ref* sender, Widget::TouchEventType type)
    {
        log->push_back("selector " + std::to_string(static_cast<int>(type)));
        lastSender = sender;
    }
    // Borrowed, and null until a test or SetUp points it at a vector; onTouch dereferences it
    // without a check, so set it before the first touch arrives.
    std::vector<std::string>* log = nullptr;
    Ref* lastSender = nullptr;
};

// Callable, selector and background listener all append to one vector, so a single comparison
// checks both which of them ran and in what order.
class WidgetTouch : public test::WidgetSceneTest {
public:
    void SetUp() override
    {
        WidgetSceneTest::SetUp();
        // A listener behind everything: it sees the touches no widget claims.
        below = EventListenerTouchOneByOne::create();
        // Only the start of a touch is logged, so a whole press and release that no widget claims
        // leaves exactly one "below".
        below->onTouchBegan = [this](Touch*, Event*) {
            events.push_back("below");
            return true;
        };
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(below, scene);
        recorder.log = &events;
    }

    // A 100 x 100 widget with its bottom-left corner at (x, y), listened to
    // in both forms.
    Widget* makeWidget(Node* parent, float x, float y)
    {
        Widget* w = Widget::create();
        // Turned off before the size is set, so that the widget keeps the explicit 100 x 100
        // instead of a size taken from its content.
        w->ignoreContentAdaptWithSize(false);
        w->setSize(Size(100, 100));
        // With the anchor at zero the position is the bottom-left corner: a widget made at (100,
        // 100) covers 100 to 200 on both axes, which the touch points in the tests rely on.
        w->setAnchorPoint(Vec2::ZERO);
        w->setPosition(Vec2(x, y));
        w->addTouchEventListener([this](Ref*, Type type) { events.push_back("callback " + std::to_string(int(type))); });
        // The selector form is kept beside the callable, not in place of it; tests expect an entry
        // from each for every phase.
        w->addTouchEventListener(&recorder, KT_TOUCHEVENT_SELECTOR(Recorder::onTouch));
        parent->addChild(w);
        return w;
    }

    EventListenerTouchOneByOne* below = nullptr;
    Recorder recorder;
    std::vector<std::string> events;
};

TEST_F(WidgetTouch, PhasesReachTheCallableThenTheSelector)
{
    struct Case {
        const char* name;
        // The fixture is passed in because the lambdas capture nothing; they drive it through its
        // public touch methods.
        std::function<void(WidgetTouch&)> gesture;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"press and release inside",
         [](WidgetTouch& t) {
             t.touchBegin(150, 150);
             t.touchEnd(160, 160);
         },
         {"callback 0", "selector 0", "callback 2", "selector 2"}},
        {"move out, then release",
         [](WidgetTouch& t) {
             t.touchBegin(150, 150);
             // (300, 300) lies outside the 100 to 200 square. The move is still reported to the
             // widget that claimed the press, but the release out there gives 3 instead of 2.
             t.touchMove(300, 300);
             t.touchEnd(300, 300);
         },
         {"callback 0", "selector 0", "callback 1", "selector 1", "callback 3", "selector 3"}},
        {"move out and back in, then release",
         [](WidgetTouch& t) {
             t.touchBegin(150, 150);
             t.touchMove(300, 300);
             // (110, 190) is inside again, so the release counts as a normal end: what decides is
             // where the pointer is at the end, not whether it ever left.
             t.touchMove(110, 190);
             t.touchEnd(110, 190);
         },
         {"callback 0", "selector 0", "callback 1", "selector 1", "callback 1", "selector 1", "callback 2",
          "selector 2"}},
        {"cancelled by the system",
         [](WidgetTouch& t) {
             t.touchBegin(150, 150);
             t.touchCancel(150, 150);
         },
         {"callback 0", "selector 0", "callback 3", "selector 3"}},
        // Edges are inside; one point past is outside and reaches the listener below.
        {"on the corner", [](WidgetTouch& t) { t.touchBegin(100, 100); t.touchEnd(100, 100); },
         {"callback 0", "selector 0", "callback 2", "selector 2"}},
        {"just outside", [](WidgetTouch& t) { t.touchBegin(201, 150); t.touchEnd(201, 150); }, {"below"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new widget at the same place and removes it at the end, so no press
        // state carries over and no earlier widget can claim the next touch.
        Widget* w = makeWidget(scene, 100, 100);
        events.clear();
        c.gesture(*this);
        EXPECT_EQ(events, c.expected);
        EXPECT_FALSE(w->isHighlighted());
        w->removeFromParent();
    }
}

TEST_F(WidgetTouch, HighlightFollowsThePointerAndTheBrightStyleWithIt)
{
    Widget* w = makeWidget(scene, 100, 100);
    touchBegin(150, 150);
    EXPECT_TRUE(w->isHighlighted());
    EXPECT_EQ(w->getBrightStyle(), Widget::BrightStyle::HIGHLIGHT);
    touchMove(10, 10);
    EXPECT_FALSE(w->isHighlighted());
    EXPECT_EQ(w->getBrightStyle(), Widget::BrightStyle::NORMAL);
    // Compared with a tolerance because the point passes through float arithmetic on its way in,
    // starting with the flip of y in the fixture (640 - y).
    EXPECT_LT((w->getTouchStartPos() - Vec2(150, 150)).length(), 1e-3f);
    EXPECT_LT((w->getTouchMovePos() - Vec2(10, 10)).length(), 1e-3f);
    // The release point differs from the last move, so the end position cannot pass by merely
    // repeating the move position.
    touchEnd(20, 10);
    EXPECT_LT((w->getTouchEndPos() - Vec2(20, 10)).length(), 1e-3f);
    // -1 is stored and calls no press-state hook.
    w->setBrightStyle(Widget::BrightStyle::NONE);
    EXPECT_EQ(w->getBrightStyle(), Widget::BrightStyle::NONE);
}

TEST_F(WidgetTouch, RefusedTouchesFallThroughToTheListenerBelow)
{
    struct Case {
        const char* name;
        // Builds the tree under the scene; returns the widget that is touched at (150, 150).
        std::function<Widget*(WidgetTouch&)> build;
    };
    const std::vector<Case> cases = {
        {"disabled widget",
         [](WidgetTouch& t) {
             Widget* w = t.makeWidget(t.scene, 100, 100);
             w->setEnabled(false);
             return w;
         }},
        {"disabled ancestor widget",
         [](WidgetTouch& t) {
             Widget* outer = t.makeWidget(t.scene, 0, 0);
             outer->setEnabled(false);
             Node* plain = Node::create();
             // The plain node stands between the two widgets, so the disabled state has to be
             // found through a parent that is not a widget. The outer widget covers only 0 to 100
             // and is not itself under the touch.
             outer->addChild(plain);
             return t.makeWidget(plain, 100, 100);
         }},
        {"invisible ancestor node",
         [](WidgetTouch& t) {
             Node* plain = Node::create();
             plain->setVisible(false);
             t.scene->addChild(plain);
             return t.makeWidget(plain, 100, 100);
         }},
        {"outside its clipping layout",
         [](WidgetTouch& t) {
             Layout* clip = Layout::create();
             // The layout shows 0 to 40 while the widget covers 100 to 200, so the touch at (150,
             // 150) hits the widget's own area but not the clipped one.
             clip->setSize(Size(40, 40));
             clip->setClippingEnabled(true);
             t.scene->addChild(clip);
             return t.makeWidget(clip, 100, 100);
         }},
        {"inside the inner clipping layout but outside the outer one",
         [](WidgetTouch& t) {
             Layout* outer = Layout::create();
             // The outer layout ends at 120 and the inner one at 400. The touch at 150 passes the
             // inner clip and fails the outer, so checking only the nearest clipping parent would
             // wrongly claim it.
             outer->setSize(Size(120, 120));
             outer->setClippingEnabled(true);
             t.scene->addChild(outer);
             Layout* inner = Layout::create();
             inner->setSize(Size(400, 400));
             inner->setClippingEnabled(true);
             // Keeps the inner layout from claiming a touch itself, so the outcome depends on the
             // widget alone.
             inner->setTouchEnabled(false);
             outer->addChild(inner);
             Widget* w = t.makeWidget(inner, 100, 100);
             w->setPosition(Vec2(100, 100));
             return w;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's tree. The last tree is left standing after the loop, and the
        // check that follows it needs that, so the nested case must stay last in the list.
        scene->removeAllChildren();
        Widget* w = c.build(*this);
        events.clear();
        touchBegin(150, 150);
        touchEnd(150, 150);
        EXPECT_EQ(events, std::vector<std::string>{"below"});
        EXPECT_FALSE(w->isHighlighted());
    }
    // The nested case at a point inside both layouts: claimed.
    events.clear();
    // 110 is within the widget (100 to 200) and within the outer clip (0 to 120), which shows that
    // clipping refused the earlier touch by its position and not the widget as a whole.
    touchBegin(110, 110);
    touchEnd(110, 110);
    EXPECT_EQ(events.front(), "callback 0");
}

TEST_F(WidgetTouch, ACallbackThatRemovesItsWidgetLeavesTheRestOfThePhaseSafe)
{
    Widget* w = makeWidget(scene, 100, 100);
    // The scene's reference is the only one left once the pool is drained.
    frame();
    // Precondition of the test: with any other reference left, removing the widget would not free
    // it and the test would prove nothing.
    ASSERT_EQ(w->getReferenceCount(), 1u);
    // Takes the place of the callable set by makeWidget, while the selector stays registered.
    w->addTouchEventListener([this](Ref* sender, Type type) {
        events.push_back("callback " + std::to_string(int(type)));
        if (type == Type::BEGAN) {
            // Drops the scene's reference in the middle of the phase, with the selector still to
            // be called. From here on the test must not use w.
            static_cast<Widget*>(sender)->removeFromParent();
        }
    });
    touchBegin(150, 150);
    touchEnd(150, 150);
    // The selector still ran on the live widget (the sanitizer build would
    // catch a freed one); nothing more reached the widget, whose listener
    // went with it.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "callback 0");
    EXPECT_EQ(events[1], "selector 0");
    // Accepts zero or more further entries, but none from the widget: a "callback 2" or "selector
    // 2" here would mean that the release still reached it.
    for (size_t i = 2; i < events.size(); ++i) {
        EXPECT_EQ(events[i], "below");
    }
}

TEST_F(WidgetTouch, ACloneCopiesWidgetChildrenAndParametersAndKeepsItsTouchTarget)
{
    Layout* model = Layout::create();
    model->setSize(Size(100, 100));
    model->setLayoutType(Layout::Type::VERTICAL);
    model->setName("model");
    Widget* child = Widget::create();
    child->setName("child");
    auto* parameter = LinearLayoutParameter::create();
    parameter->setGravity(LinearLayoutParameter::LinearGravity::RIGHT);
    parameter->setMargin(Margin(1, 2, 3, 4));
    child->setLayoutParameter(parameter);
    model->addChild(child);
    model->addChild(Node::create());  // not a widget: not cloned

    // Created with new, so the test owns one reference and gives it up explicitly further down,
    // after the clone has been made.
    auto* target = new Recorder();
    target->log = &events;
    model->addTouchEventListener(target, KT_TOUCHEVENT_SELECTOR(Recorder::onTouch));
    int calls = 0;
    model->addTouchEventListener([&calls](Ref*, Type) { ++calls; });

    auto* copy = dynamic_cast<Layout*>(model->clone());
    ASSERT_NE(copy, nullptr);
    // Two children were added to the model, and only the widget is expected in the copy.
    EXPECT_EQ(copy->getChildrenCount(), 1);
    auto* childCopy = dynamic_cast<Widget*>(Helper::seekWidgetByName(copy, "child"));
    ASSERT_NE(childCopy, nullptr);
    EXPECT_NE(childCopy, child);
    auto* parameterCopy =
        dynamic_cast<LinearLayoutParameter*>(childCopy->getLayoutParameter(LayoutParameter::Type::LINEAR));
    ASSERT_NE(parameterCopy, nullptr);
    // Distinct pointers with equal values show that the parameter was copied, not shared with the
    // model's child.
    EXPECT_NE(parameterCopy, parameter);
    EXPECT_EQ(parameterCopy->getGravity(), LinearLayoutParameter::LinearGravity::RIGHT);
    EXPECT_TRUE(parameterCopy->getMargin().equals(Margin(1, 2, 3, 4)));
    EXPECT_EQ(copy->getLayoutType(), Layout::Type::VERTICAL);

    // The model's owner lets the target go; the clone still reaches it.
    target->release();
    copy->setPosition(Vec2(100, 100));
    // Only the copy enters the scene, so the calls counted below come from the listeners it took
    // over, one for the press and one for the release.
    scene->addChild(copy);
    events.clear();
    touchBegin(150, 150);
    touchEnd(150, 150);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(events, (std::vector<std::string>{"selector 0", "selector 2"}));
}

TEST_F(WidgetTouch, HelperSearchesDepthFirstWithTheRootFirst)
{
    Widget* root = Widget::create();
    root->setTag(7);
    Widget* a = Widget::create();
    a->setName("x");
    a->setActionTag(3);
    Widget* b = Widget::create();
    b->setName("x");
    b->setTag(9);
    Node* plain = Node::create();
    plain->setTag(9);
    root->addChild(plain);
    root->addChild(a);
    a->addChild(b);
    EXPECT_EQ(Helper::seekWidgetByTag(root, 7), root);
    // The plain node also has tag 9 and was added first, yet the search returns b, because only
    // widgets can match.
    EXPECT_EQ(Helper::seekWidgetByTag(root, 9), b);
    // Both a and its child b are named "x"; the parent is met before its child, so a is returned.
    EXPECT_EQ(Helper::seekWidgetByName(root, "x"), a);
    EXPECT_EQ(Helper::seekActionWidgetByActionTag(root, 3), a);
    EXPECT_EQ(Helper::seekWidgetByName(root, "none"), nullptr);
    EXPECT_EQ(Helper::seekWidgetByName(nullptr, "x"), nullptr);
    EXPECT_EQ(root->getChildByName("x"), a);
}

} // namespace
