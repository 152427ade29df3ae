// Menus and their items: touches injected through the event dispatcher select,
// unselect and activate items; the layouts place items as the menu's own
// coordinates say; label, sprite and toggle items change their looks; and the
// mends: an item removed by its own callback stays alive through it, toggle
// indices and empty toggles are checked, and grid counts that do not cover
// the items are refused.

#include "kite/actions/ActionManager.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/Touch.h"
#include "kite/menus/Menu.h"
#include "kite/menus/MenuItem.h"
#include "kite/scene/Scene.h"
#include "kite/scene/Sprite.h"
#include "scene/scene_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kite;
using namespace kite::test;

namespace {

// Runs menus inside an entered scene, with a dispatcher and an action manager of the fixture's own
// plugged into `loop`. touch sends a one-finger event through the dispatcher, which finds the
// scene through its provider; an item made by item() appends its name to journal when activated,
// so the journal shows which items fired and in what order. Time stands still unless a test calls
// actions->update, which is how the zoom is checked part way. A menu's origin is the window
// centre, 128, 128 in touch coordinates.
bool sameColor(const Color3B& a, const Color3B& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

class MenuTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp returns from that function alone; the macro stops
        // this one as well, before it builds on a context that is not there.
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        loop.eventDispatcher = dispatcher;
        actions = new ActionManager();
        loop.actionManager = actions;
        scene = Scene::create();
        // Clearing the autorelease pool would otherwise free the scene in the middle of a test.
        scene->retain();
        // The provider reads the member at each call, so it follows `scene` and does not keep a
        // copy of the pointer.
        dispatcher->setRunningSceneProvider([this]() -> EventNode* { return scene; });
        scene->onEnter();
    }
    void TearDown() override
    {
        // Leaves the scene while the dispatcher and the action manager still exist, so that nodes
        // can let go of both.
        scene->onExit();
        scene->release();
        // Frees the autoreleased nodes before the two managers they may have used are unplugged
        // and released.
        PoolManager::getInstance()->getCurrentPool()->clear();
        loop.eventDispatcher = nullptr;
        loop.actionManager = nullptr;
        dispatcher->release();
        actions->release();
        SceneGLTest::TearDown();
    }

    // Each call reuses `finger` with id 1, so BEGAN, MOVED and ENDED count as one touch. The event
    // lives on the stack and is gone when dispatchEvent returns.
    void touch(EventTouch::EventCode code, float x, float y)
    {
        finger.setTouchInfo(1, x, y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&finger});
        dispatcher->dispatchEvent(&event);
    }
    void tap(float x, float y)
    {
        touch(EventTouch::EventCode::BEGAN, x, y);
        touch(EventTouch::EventCode::ENDED, x, y);
    }

    // A 40 x 40 item recording what happens to it.
    MenuItem* item(const std::string& name)
    {
        // The name is captured by value because the callback runs long after this function has
        // returned.
        MenuItem* i = MenuItem::create([this, name](Ref*) { journal.push_back(name); });
        i->setContentSize(Size(40, 40));
        return i;
    }

    EventDispatcher* dispatcher = nullptr;
    ActionManager* actions = nullptr;
    Scene* scene = nullptr;
    Touch finger;
    std::vector<std::string> journal;
};

TEST_F(MenuTest, ATapActivatesTheTopmostEnabledItemUnderTheFinger)
{
    MenuItem* a = item("a");
    MenuItem* b = item("b");
    // The null pointer ends the variable argument list.
    Menu* menu = Menu::createWithItem(a, b, nullptr);
    ASSERT_NE(menu, nullptr);
    scene->addChild(menu);
    EXPECT_EQ(menu->getDescription(), "<Menu | Tag = -1>");
    // Items take their z-order from their place in the list, which puts b above a.
    EXPECT_EQ(a->getLocalZOrder(), 0);
    EXPECT_EQ(b->getLocalZOrder(), 1);
    // The menu's origin is the window centre; both items overlap there.
    a->setPosition(0, 0);
    b->setPosition(10, 0);
    // An item reaches 20 to each side of its position, so a spans x 108 to 148 and b spans 118 to
    // 158. 138 lies in both and goes to b, the upper one; 112 lies in a alone.
    tap(138, 128);
    EXPECT_EQ(journal, (std::vector<std::string>{"b"}));
    tap(112, 128);
    EXPECT_EQ(journal, (std::vector<std::string>{"b", "a"}));

    // Disabled items and an invisible parent are not claimed.
    b->setEnabled(false);
    a->setEnabled(false);
    tap(128, 128);
    EXPECT_EQ(journal.size(), 2u);
    a->setEnabled(true);
    // The menu and the item are still visible themselves; a hidden ancestor is enough to refuse
    // the touch.
    scene->setVisible(false);
    tap(112, 128);
    EXPECT_EQ(journal.size(), 2u);
    scene->setVisible(true);
    menu->setEnabled(false);
    tap(112, 128);
    EXPECT_EQ(journal.size(), 2u);
}

TEST_F(MenuTest, MovingOffTheItemUnselectsItWithoutActivating)
{
    MenuItem* a = item("a");
    Menu* menu = Menu::createWithItem(a, nullptr);
    scene->addChild(menu);
    touch(EventTouch::EventCode::BEGAN, 128, 128);
    EXPECT_TRUE(a->isSelected());
    EXPECT_EQ(menu->getState(), Menu::State::TRACKING_TOUCH);
    // The item has no position set, so it lies at the origin and spans 108 to 148 both ways; 10,
    // 10 is well outside.
    touch(EventTouch::EventCode::MOVED, 10, 10);
    EXPECT_FALSE(a->isSelected());
    touch(EventTouch::EventCode::ENDED, 10, 10);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);

    // Leaving the scene while tracking returns to waiting.
    touch(EventTouch::EventCode::BEGAN, 128, 128);
    // No ENDED will arrive for this touch, so the menu has to drop its selection and state when it
    // leaves the scene.
    menu->removeFromParent();
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);
}

TEST_F(MenuTest, AnItemRemovedAndReleasedByItsCallbackLivesThroughIt)
{
    Menu* menu = Menu::create();
    scene->addChild(menu);
    MenuItem* doomed = MenuItem::create();
    doomed->setContentSize(Size(40, 40));
    doomed->retain();  // the script's reference
    menu->addChild(doomed);
    bool sawTag = false;
    doomed->setTag(9);
    doomed->setCallback([&](Ref* sender) {
        auto* self = static_cast<MenuItem*>(sender);
        self->removeFromParent();
        // removeFromParent gave up the menu's reference and this gives up the script's, so what
        // keeps the item alive from here on is the activation itself.
        self->release();
        // Still alive here, and after.
        sawTag = self->getTag() == 9;
        menu->removeFromParent();
    });
    // Drops the pool's reference before the tap; otherwise the pool could keep the item alive and
    // hide a missing retain.
    PoolManager::getInstance()->getCurrentPool()->clear();
    tap(128, 128);
    EXPECT_TRUE(sawTag);
    EXPECT_EQ(scene->getChildrenCount(), 0);
}

TEST_F(MenuTest, LayoutsPlaceTheItemsInTheMenusCoordinates)
{
    std::vector<MenuItem*> items;
    Vector<MenuItem*> list;
    for (int i = 0; i < 3; ++i) {
        MenuItem* it = MenuItem::create();
        it->setContentSize(Size(60, i == 1 ? 30 : 30));
        items.push_back(it);
        list.pushBack(it);
    }
    Menu* menu = Menu::createWithArray(list);
    for (MenuItem* it : items) {
        it->setContentSize(Size(60, 40));
    }
    // Three heights of 40 and two gaps of 5 make 130, so the first centre is at 65 - 20 = 45 and
    // each next one 45 lower.
    menu->alignItemsVertically();
    EXPECT_TRUE(items[0]->getPosition().equals(Vec2(0, 45)));
    EXPECT_TRUE(items[1]->getPosition().equals(Vec2(0, 0)));
    EXPECT_TRUE(items[2]->getPosition().equals(Vec2(0, -45)));
    // Three widths of 60 and two gaps of 10 make 200, so the first centre is at -100 + 30 = -70
    // and the last at 70.
    menu->alignItemsHorizontallyWithPadding(10);
    EXPECT_TRUE(items[0]->getPosition().equals(Vec2(-70, 0)));
    EXPECT_TRUE(items[2]->getPosition().equals(Vec2(70, 0)));

    // A 960-wide window: rows (2, 1) of height 30.
    loop.winSize = Size(960, 640);
    for (MenuItem* it : items) {
        it->setContentSize(Size(60, 30));
    }
    // The row of two splits the width in three: 320 - 480 = -160 and 640 - 480 = 160; a lone item
    // lands at 480 - 480 = 0. The rows take 30 + 5 + 30 = 65, whose half in whole numbers is 32,
    // so they lie at 32 - 15 = 17 and, 35 lower, at -18.
    menu->alignItemsInColumnsWithArray(ValueVector{Value(2), Value(1)});
    EXPECT_TRUE(items[0]->getPosition().equals(Vec2(-160, 17)));
    EXPECT_TRUE(items[1]->getPosition().equals(Vec2(160, 17)));
    EXPECT_TRUE(items[2]->getPosition().equals(Vec2(0, -18)));

    // The counts are now per column: the first holds item 0, the second holds items 1 and 2, which
    // therefore share an x.
    menu->alignItemsInRowsWithArray(ValueVector{Value(1), Value(2)});
    EXPECT_FLOAT_EQ(items[1]->getPositionX(), items[2]->getPositionX());
    EXPECT_LT(items[0]->getPositionX(), items[1]->getPositionX());

    // Counts that do not cover the items, or a count of 0, change nothing.
    const Vec2 before = items[2]->getPosition();
    takeLog();
    // {2} leaves one of the three items out and the empty list leaves out all. {0, 3} and {-1, 4}
    // do add up to 3, so checking the sum alone would let them through.
    for (const ValueVector& counts : {ValueVector{Value(2)}, ValueVector{Value(0), Value(3)}, ValueVector{},
                                      ValueVector{Value(-1), Value(4)}}) {
        menu->alignItemsInColumnsWithArray(counts);
        menu->alignItemsInRowsWithArray(counts);
        EXPECT_TRUE(items[2]->getPosition().equals(before));
        EXPECT_NE(takeLog().find("Menu::alignItemsIn"), std::string::npos);
    }
    // Counts left over are fine.
    menu->alignItemsInColumnsWithArray(ValueVector{Value(3), Value(2)});
    // The 3 covers the items and the 2 goes unused; an empty log shows that the call was accepted.
    EXPECT_EQ(takeLog(), "");
}

TEST_F(MenuTest, ALabelItemZoomsWhilePressedAndGreysOutWhenDisabled)
{
    Node* label = Node::create();  // any node stands for a label here
    label->setContentSize(Size(50, 20));
    MenuItemLabel* item = MenuItemLabel::create(label);
    EXPECT_TRUE(item->getContentSize().equals(Size(50, 20)));
    EXPECT_EQ(item->getLabel(), label);
    scene->addChild(item);
    // A rest scale other than 1 shows that the zoom multiplies it: 2 x 1.2 = 2.4.
    item->setScale(2);
    item->selected();
    // A short step catches the zoom part way, and the two longer ones below carry it to its end.
    actions->update(0.05f);
    EXPECT_LT(item->getScale(), 2.4f);
    actions->update(0.2f);
    actions->update(0.2f);
    EXPECT_FLOAT_EQ(item->getScale(), 2.4f);
    item->unselected();
    actions->update(0.05f);
    actions->update(0.02f);
    EXPECT_LT(item->getScale(), 2.4f);
    item->selected();  // pressed again while zooming out: from the rest scale
    actions->update(0.2f);
    actions->update(0.2f);
    EXPECT_FLOAT_EQ(item->getScale(), 2.4f);
    // Activation puts the rest scale back at once, with no action to wait for.
    item->activate();
    EXPECT_FLOAT_EQ(item->getScale(), 2.0f);

    item->setColor(Color3B(10, 20, 30));
    item->setEnabled(false);
    // The grey replaces the item's own colour, which must be remembered, as enabling the item
    // brings it back below.
    EXPECT_TRUE(sameColor(item->getColor(), Color3B(126, 126, 126)));
    // A disabled item ignores the press, so no zoom action may start.
    item->selected();
    EXPECT_EQ(item->getNumberOfRunningActions(), 0);
    item->setEnabled(true);
    EXPECT_TRUE(sameColor(item->getColor(), Color3B(10, 20, 30)));
}

TEST_F(MenuTest, SpriteItemsShowOneImageAtATime)
{
    ASSERT_TRUE(writePng(bundle + "n.png", 20, 10, [](int, int) { return Pixel{255, 0, 0, 255}; }));
    ASSERT_TRUE(writePng(bundle + "s.png", 20, 10, [](int, int) { return Pixel{0, 255, 0, 255}; }));
    MenuItemImage* item = MenuItemImage::create("n.png", "s.png");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getDisabledImage(), nullptr);
    EXPECT_TRUE(item->getContentSize().equals(Size(20, 10)));
    item->selected();
    EXPECT_FALSE(item->getNormalImage()->isVisible());
    EXPECT_TRUE(item->getSelectedImage()->isVisible());
    item->unselected();
    item->setEnabled(false);  // no disabled image: the normal one shows
    EXPECT_TRUE(item->getNormalImage()->isVisible());
    Node* selected = item->getSelectedImage();
    // This node already serves as the normal image; taking it for a second role would leave one
    // node to be both shown and hidden.
    item->setSelectedImage(item->getNormalImage());  // changes nothing
    EXPECT_EQ(item->getSelectedImage(), selected);
    item->setNormalImage(nullptr);  // keeps its size
    EXPECT_TRUE(item->getContentSize().equals(Size(20, 10)));
    // An image that belongs elsewhere is refused.
    Node* elsewhere = Node::create();
    scene->addChild(elsewhere);
    takeLog();
    item->setDisabledImage(elsewhere);
    EXPECT_EQ(item->getDisabledImage(), nullptr);
    EXPECT_NE(takeLog().find("already has a parent"), std::string::npos);
}

TEST_F(MenuTest, TogglesCycleAndCheckTheirIndices)
{
    std::vector<unsigned int> seen;
    MenuItemToggle* toggle = MenuItemToggle::create();
    toggle->setCallback([&](Ref* sender) { seen.push_back(static_cast<MenuItemToggle*>(sender)->getSelectedIndex()); });
    // Without sub-items nothing crashes and nothing is selected.
    EXPECT_EQ(toggle->getSelectedItem(), nullptr);
    toggle->selected();
    toggle->unselected();
    // Even with no sub-item to show, the callback runs once, and the index it sees is the first
    // entry of the list compared below.
    toggle->activate();
    EXPECT_EQ(seen.size(), 1u);

    MenuItem* items[3] = {item("x"), item("y"), item("z")};
    for (MenuItem* it : items) {
        toggle->addSubItem(it);
    }
    toggle->activate();  // the index left outside the list starts again at 0
    EXPECT_EQ(toggle->getSelectedItem(), items[0]);
    toggle->activate();
    toggle->activate();
    toggle->activate();
    // 0xFFFFFFFF is the index seen while the toggle was empty. The four later activations give 0,
    // 1, 2 and, past the last item, 0 again.
    EXPECT_EQ(seen, (std::vector<unsigned int>{0xFFFFFFFFu, 0, 1, 2, 0}));
    // The selected sub-item is a child of the toggle under this fixed tag, so code can find it
    // without knowing the index.
    EXPECT_EQ(toggle->getChildByTag(MenuItemToggle::kCurrentItemTag), items[0]);

    takeLog();
    // Valid indices are 0 to 2. 3 is one past the end, so it is refused and the old index stays.
    toggle->setSelectedIndex(3);
    EXPECT_EQ(toggle->getSelectedIndex(), 0u);
    EXPECT_NE(takeLog().find("out of range"), std::string::npos);

    // A shrunk list leaves no index pointing past its end in use.
    toggle->setSubItems(Vector<MenuItem*>());
    toggle->selected();
    toggle->activate();
    EXPECT_EQ(toggle->getSelectedItem(), nullptr);

    toggle->setEnabled(false);
    EXPECT_TRUE(items[1]->isEnabled());  // no longer its sub-item
}

TEST_F(MenuTest, FontItemsTakeTheDefaultsOfTheirTime)
{
    MenuItemFont::setFontSize(40);
    MenuItemFont::setFontName("DejaVu Sans");
    MenuItemFont* big = MenuItemFont::create("A");
    ASSERT_NE(big, nullptr);
    MenuItemFont::setFontSize(32);
    MenuItemFont* normal = MenuItemFont::create("A");
    // The size is read when the item is created, so changing the default afterwards leaves this
    // one at 40.
    EXPECT_EQ(big->getFontSizeObj(), 40);
    EXPECT_EQ(normal->getFontSizeObj(), 32);
    EXPECT_EQ(normal->getFontNameObj(), "DejaVu Sans");
    EXPECT_GT(big->getContentSize().height, normal->getContentSize().height);
    // The defaults are static and outlive the test, so the name chosen above is not left behind
    // for others.
    MenuItemFont::setFontName("Marker Felt");
}

} // namespace
