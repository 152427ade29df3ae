// The list view on the headless view: items laid out in a line by exact
// numbers with the list's gravity and margin on the next visit, the inner
// container sized to fit them, insertion (with its index checked) and
// removal, items cloned from a model, and selection events with the index
// of the touched item.

#include "kite/widgets/ListView.h"
#include "kite/widgets/Widget.h"
#include "widgets/widget_test_support.h"

#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

// Records the list events with the selected index at the time.
class SelectionLog : public Ref {
public:
    void onEvent(Ref* sender, ListView::EventType type)
    {
        auto* list = static_cast<ListView*>(sender);
        events.push_back(std::to_string(int(type)) + "@" + std::to_string(list->getCurSelectedIndex()));
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<std::string> events;
};

// The list sits at (100, 100) in the scene, 200 x 300.
class ListViewTest : public test::WidgetSceneTest {
public:
    void SetUp() override
    {
        WidgetSceneTest::SetUp();
        list = ListView::create();
        list->setSize(Size(200, 300));
        list->setPosition(Vec2(100, 100));
        scene->addChild(list);
    }

    static Widget* item(float w, float h, const std::string& name = "item")
    {
        Widget* widget = Widget::create();
        widget->ignoreContentAdaptWithSize(false);
        widget->setSize(Size(w, h));
        widget->setName(name);
        return widget;
    }

    // The names of the items in list order.
    std::string names()
    {
        std::string out;
        for (Widget* w : list->getItems()) {
            out += (out.empty() ? "" : " ") + w->getName();
        }
        return out;
    }

    void tapAt(Widget* w)
    {
        const Vec2 p = w->getWorldPosition();
        touchBegin(p.x, p.y);
        touchEnd(p.x, p.y);
    }

    ListView* list = nullptr;
};

TEST_F(ListViewTest, VerticalItemsFollowGravityAndMargin)
{
    list->setItemsMargin(10);
    for (int i = 0; i < 3; ++i) {
        list->pushBackCustomItem(item(100, 50));
    }
    frame();
    // Never below the view: 3 x 50 + 2 x 10 = 170 becomes 300.
    EXPECT_EQ(list->getInnerContainerSize().height, 300.0f);
    const float tops[] = {300, 240, 180};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(list->getItem(i)->getTopInParent(), tops[i]) << i;
        // The default gravity has no meaning for a vertical list: left edge.
        EXPECT_FLOAT_EQ(list->getItem(i)->getLeftInParent(), 0.0f) << i;
    }

    struct Case {
        ListView::Gravity gravity;
        float left;
    };
    const Case cases[] = {
        {ListView::Gravity::RIGHT, 100},
        {ListView::Gravity::CENTER_HORIZONTAL, 50},
        {ListView::Gravity::LEFT, 0},
        // No vertical meaning: the items keep the last one.
        {ListView::Gravity::TOP, 0},
    };
    for (const Case& c : cases) {
        const float before = list->getItem(1)->getLeftInParent();
        list->setGravity(c.gravity);
        EXPECT_FLOAT_EQ(list->getItem(1)->getLeftInParent(), before) << "applied before the visit";
        frame();
        for (Widget* w : list->getItems()) {
            EXPECT_FLOAT_EQ(w->getLeftInParent(), c.left) << int(c.gravity);
        }
    }

    // Twenty items: 20 x 50 + 19 x 10, the first on the view's top.
    for (int i = 3; i < 20; ++i) {
        list->pushBackCustomItem(item(100, 50));
    }
    frame();
    EXPECT_EQ(list->getInnerContainerSize().height, 1190.0f);
    EXPECT_FLOAT_EQ(list->getInnerContainer()->getTopInParent(), 300.0f);
    EXPECT_FLOAT_EQ(list->getItem(19)->getBottomInParent(), 0.0f);

    // Empty, the container is the view's size whatever the margin.
    list->removeAllItems();
    frame();
    EXPECT_EQ(list->getInnerContainerSize().height, 300.0f);
    EXPECT_EQ(list->getInnerContainer()->getChildrenCount(), 0);
}

TEST_F(ListViewTest, HorizontalItemsFollowGravityAndMargin)
{
    list->setDirection(ScrollView::Direction::HORIZONTAL);
    list->setItemsMargin(5);
    for (int i = 0; i < 4; ++i) {
        list->pushBackCustomItem(item(60, 40));
    }
    frame();
    EXPECT_EQ(list->getInnerContainerSize().width, 255.0f);
    EXPECT_EQ(list->getInnerContainerSize().height, 300.0f);
    const float lefts[] = {0, 65, 130, 195};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(list->getItem(i)->getLeftInParent(), lefts[i]) << i;
        // Centred vertically by default.
        EXPECT_FLOAT_EQ(list->getItem(i)->getBottomInParent(), 130.0f) << i;
    }
    list->setGravity(ListView::Gravity::BOTTOM);
    frame();
    EXPECT_FLOAT_EQ(list->getItem(2)->getBottomInParent(), 0.0f);
    list->setGravity(ListView::Gravity::TOP);
    frame();
    EXPECT_FLOAT_EQ(list->getItem(2)->getTopInParent(), 300.0f);

    // Only the two line directions are taken.
    list->setDirection(ScrollView::Direction::BOTH);
    EXPECT_EQ(list->getDirection(), ScrollView::Direction::HORIZONTAL);
    // Turning the list vertical lays the same items out top to bottom.
    list->setDirection(ScrollView::Direction::VERTICAL);
    frame();
    EXPECT_EQ(list->getInnerContainer()->getLayoutType(), Layout::Type::VERTICAL);
    EXPECT_EQ(list->getInnerContainerSize().height, 300.0f);
    EXPECT_FLOAT_EQ(list->getItem(1)->getTopInParent(), 255.0f);
    EXPECT_FLOAT_EQ(list->getItem(1)->getLeftInParent(), 0.0f);
}

TEST_F(ListViewTest, InsertAndRemoveKeepTheOrderAndRefuseBadIndexes)
{
    for (const char* name : {"a", "b", "c"}) {
        list->pushBackCustomItem(item(100, 50, name));
    }
    Widget* d = item(100, 50, "d");
    list->insertCustomItem(d, 1);
    EXPECT_EQ(names(), "a d b c");
    EXPECT_EQ(list->getIndex(d), 1);
    EXPECT_EQ(d->getParent(), list->getInnerContainer());
    frame();
    EXPECT_FLOAT_EQ(d->getTopInParent(), 250.0f);
    EXPECT_EQ(d->getLocalZOrder(), 1);
    errors();

    // Indexes from 0 to the count are taken; others add nothing.
    Widget* e = item(100, 50, "e");
    e->retain();
    for (ssize_t bad : {ssize_t(5), ssize_t(-1)}) {
        list->insertCustomItem(e, bad);
        EXPECT_EQ(errors().size(), 1u) << bad;
    }
    EXPECT_EQ(e->getParent(), nullptr);
    EXPECT_EQ(names(), "a d b c");
    list->insertCustomItem(e, 4);
    EXPECT_EQ(names(), "a d b c e");
    e->release();
    // Null and a widget that is already placed are refused too.
    list->insertCustomItem(nullptr, 0);
    list->pushBackCustomItem(d);
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(names(), "a d b c e");

    list->removeItem(5);
    list->removeItem(-1);
    EXPECT_EQ(names(), "a d b c e");
    Widget* a = list->getItem(0);
    a->retain();
    list->removeItem(0);
    EXPECT_EQ(a->getParent(), nullptr);
    a->release();
    list->removeLastItem();
    EXPECT_EQ(names(), "d b c");
    frame();
    EXPECT_FLOAT_EQ(list->getItem(0)->getTopInParent(), 300.0f);
    EXPECT_EQ(list->getItem(3), nullptr);
    EXPECT_EQ(list->getItem(-1), nullptr);
    EXPECT_EQ(list->getIndex(nullptr), -1);
    EXPECT_EQ(list->getIndex(a), -1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ListViewTest, DefaultItemsAreClonesOfTheModel)
{
    list->pushBackDefaultItem();
    list->insertDefaultItem(0);
    EXPECT_EQ(list->getItems().size(), 0);

    Widget* model = item(80, 40, "model");
    list->setItemModel(model);
    list->setItemModel(nullptr);
    EXPECT_EQ(list->getItemModel(), model);
    list->pushBackDefaultItem();
    list->pushBackDefaultItem();
    list->insertDefaultItem(1);
    ASSERT_EQ(list->getItems().size(), 3);
    EXPECT_NE(list->getItem(0), model);
    EXPECT_NE(list->getItem(0), list->getItem(1));
    EXPECT_EQ(list->getItem(1)->getSize().height, 40.0f);
    EXPECT_EQ(names(), "model model model");
    errors();
    list->insertDefaultItem(4);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(list->getItems().size(), 3);

    // A clone of the list carries its items, model, margin and gravity.
    list->setItemsMargin(10);
    list->setGravity(ListView::Gravity::RIGHT);
    auto* copy = dynamic_cast<ListView*>(list->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "ListView");
    ASSERT_EQ(copy->getItems().size(), 3);
    EXPECT_NE(copy->getItem(0), list->getItem(0));
    EXPECT_EQ(copy->getItem(0)->getParent(), copy->getInnerContainer());
    EXPECT_EQ(copy->getInnerContainer()->getChildrenCount(), 3);
    EXPECT_EQ(copy->getItemModel(), model);
    EXPECT_EQ(copy->getItemsMargin(), 10.0f);
    EXPECT_EQ(copy->getGravity(), ListView::Gravity::RIGHT);
    EXPECT_EQ(copy->getInnerContainer()->getLayoutType(), Layout::Type::VERTICAL);
    scene->addChild(copy);
    frame();
    EXPECT_FLOAT_EQ(copy->getItem(2)->getTopInParent(), 300.0f - 40 - 10 - 40 - 10);
    EXPECT_FLOAT_EQ(copy->getItem(2)->getRightInParent(), 200.0f);
}

TEST_F(ListViewTest, TouchesSelectTheItemTheyAreOn)
{
    SelectionLog log;
    list->addEventListenerListView(&log, static_cast<ListView::SEL_ListViewEvent>(&SelectionLog::onEvent));
    std::vector<std::string> callable;
    list->addEventListener([&](Ref*, ListView::EventType type) {
        callable.push_back(std::to_string(int(type)) + " after " + std::to_string(log.events.size()));
    });
    for (int i = 0; i < 3; ++i) {
        list->pushBackCustomItem(item(100, 50, "row" + std::to_string(i)));
    }
    // A label inside the second item, and a container child that is no item.
    Widget* label = item(20, 20, "label");
    label->setPosition(Vec2(50, 25));
    list->getItem(1)->addChild(label);
    Widget* stranger = item(100, 50, "stranger");
    list->getInnerContainer()->addChild(stranger, 100);
    frame();

    tapAt(label);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"0@1", "1@1"}));
    EXPECT_EQ(callable, (std::vector<std::string>{"0 after 1", "1 after 2"}));
    tapAt(list->getItem(2));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"0@2", "1@2"}));
    tapAt(stranger);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"0@-1", "1@-1"}));

    // Moves select nothing, even once they scroll the list.
    const Vec2 p = list->getItem(0)->getWorldPosition();
    touchBegin(p.x, p.y);
    touchMove(p.x, p.y + 2);
    touchMove(p.x, p.y + 20);
    touchEnd(p.x, p.y + 20);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"0@0", "1@0"}));
}

} // namespace
