// The push button: its layout around the title and the background, the
// per-state tables falling back to the normal state, the control events and
// the zoom of a press driven by touches through the view, and the mended
// creators (a failed initialiser gives null) and label setters (the same
// label set again stays alive).

#include "extensions/extension_test_support.h"
#include "kite/extensions/ControlButton.h"
#include "kite/text/LabelProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kite;
using namespace kite::extension;

namespace {

// A title of a fixed size that shows a text.
class FixedTitle : public Node, public LabelProtocol {
public:
    // The new title starts with a count of one and goes to the autorelease pool, so the caller
    // owns nothing and the button must take its own hold. The size is given by the caller and not
    // measured from the text, so the layout numbers the tests expect depend on no font.
    static FixedTitle* create(const std::string& text, Size size)
    {
        auto* title = new FixedTitle();
        title->init();
        title->setString(text);
        title->setContentSize(size);
        title->autorelease();
        return title;
    }
    void setString(const std::string& text) override { _text = text; }
    const std::string& getString() const override { return _text; }

private:
    std::string _text;
};

class Events : public Ref {
public:
    // Events are kept as plain ints so that a whole sequence compares with a literal list, and a
    // failed check prints readable numbers.
    void record(Ref*, Control::EventType e) { seen.push_back(static_cast<int>(e)); }
    std::vector<int> seen;
};

class ControlButtonTest : public test::ExtensionTest {
protected:
    // A button with a 40 x 20 title centred at GL (300, 300).
    ControlButton* makeButton()
    {
        ControlButton* button = ControlButton::create(FixedTitle::create("OK", Size(40, 20)), Scale9Sprite::create());
        EXPECT_NE(button, nullptr);
        button->setPosition(Vec2(300, 300));
        scene->addChild(button);
        // 511 is 1 + 2 + 4 + ... + 256, the nine lowest event bits in one mask, so one
        // registration records every event the tests look for.
        const int all = 511;
        // The cast turns a member pointer of Events into one of its base Ref. That is valid only
        // because the target passed with it really is an Events object.
        button->addTargetWithActionForControlEvents(&events, static_cast<Control::Handler>(&Events::record),
                                                    static_cast<Control::EventType>(all));
        return button;
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            frame();
        }
    }
    // A plain member of the fixture, not a heap object. Each test gets a new fixture, so the list
    // starts empty, and each test takes this target off its button before it ends.
    Events events;
};

TEST_F(ControlButtonTest, TheBackgroundFitsTheTitleWithMarginsOrThePreferredSize)
{
    ControlButton* button = makeButton();
    // The 40 x 20 title gains 16 in width and 4 in height, which gives 56 x 24.
    EXPECT_EQ(test::xy(button->getBackgroundSprite()->getContentSize()), test::xy(Size(56, 24)));
    EXPECT_EQ(test::xy(button->getContentSize()), test::xy(Size(56, 24)));
    // A preferred side of 0 means no preference: the width becomes 100, while the height falls
    // back to the bare title's 20, without the margin of 4 seen above.
    button->setPreferredSize(Size(100, 0));
    EXPECT_EQ(test::xy(button->getBackgroundSprite()->getContentSize()), test::xy(Size(100, 20)));
    EXPECT_EQ(test::xy(button->getContentSize()), test::xy(Size(100, 20)));
    button->removeTargetWithActionForControlEvents(&events, nullptr, static_cast<Control::EventType>(511));
}

TEST_F(ControlButtonTest, TouchesBecomeControlEventsAndThePressZooms)
{
    ControlButton* button = makeButton();
    Scale9Sprite* pressed = Scale9Sprite::create();
    button->setBackgroundSpriteForState(pressed, Control::State::HIGH_LIGHTED);
    button->setTitleForState("Go", Control::State::HIGH_LIGHTED);
    Scale9Sprite* normal = button->getBackgroundSpriteForState(Control::State::NORMAL);

    // Touches count y from the top of the 640 high window, so GL height 300 is sent as 340.
    down(300, 640 - 300);
    EXPECT_EQ(button->getState(), Control::State::HIGH_LIGHTED);
    EXPECT_EQ(button->getBackgroundSprite(), pressed);
    EXPECT_TRUE(pressed->isVisible());
    EXPECT_FALSE(normal->isVisible());
    EXPECT_EQ(button->getCurrentTitle(), "Go");
    // The zoom runs over several frames, so the scale is read only after six of them have let it
    // finish.
    frames(6);
    EXPECT_FLOAT_EQ(button->getScale(), 1.1f);

    move(301, 640 - 300);
    // The 56 wide button spans x 272 to 328, about 269 to 331 when zoomed, so 500 is well outside
    // either way.
    move(500, 640 - 300);  // out
    frames(6);
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);
    EXPECT_EQ(button->getBackgroundSprite(), normal);
    move(300, 640 - 300);  // back in
    frames(6);
    EXPECT_FLOAT_EQ(button->getScale(), 1.1f);
    up(300, 640 - 300);
    // In order: down (1), the move to 301 inside (2), leaving (16), coming back (8) and lifting
    // inside (32).
    EXPECT_EQ(events.seen, (std::vector<int>{1, 2, 16, 8, 32}));

    // A press that ends outside, and one that is cancelled.
    events.seen.clear();
    down(300, 640 - 300);
    move(500, 640 - 300);
    up(500, 640 - 300);
    down(300, 640 - 300);
    cancel(300, 640 - 300);
    // The first press gives down (1), leaving (16) and lifting outside (64). The second gives down
    // (1) and cancel (128), with no lift event.
    EXPECT_EQ(events.seen, (std::vector<int>{1, 16, 64, 1, 128}));
    EXPECT_FALSE(button->isPushed());

    // A states's title removed falls back to the normal one.
    button->setTitleForState("", Control::State::HIGH_LIGHTED);
    button->setHighlighted(true);
    EXPECT_EQ(button->getCurrentTitle(), "OK");
    button->removeTargetWithActionForControlEvents(&events, nullptr, static_cast<Control::EventType>(511));
}

TEST_F(ControlButtonTest, ASelectedButtonNeitherZoomsNorFollowsMoves)
{
    ControlButton* button = makeButton();
    button->setSelected(true);
    down(300, 640 - 300);
    frames(6);
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);
    move(500, 640 - 300);
    up(500, 640 - 300);
    // The move to 500 adds no 16 here, unlike for an unselected button, yet lifting there still
    // counts as outside (64).
    EXPECT_EQ(events.seen, (std::vector<int>{1, 64}));
    button->removeTargetWithActionForControlEvents(&events, nullptr, static_cast<Control::EventType>(511));
}

TEST_F(ControlButtonTest, AFailedInitialiserGivesNoButtonAndTheSameLabelSetAgainStays)
{
    // Each call breaks one need: a label that is a Node but not a LabelProtocol, a missing
    // background, and a null sole argument. Each must log exactly one error, hence the three
    // below.
    EXPECT_EQ(ControlButton::create(Node::create(), Scale9Sprite::create()), nullptr);
    EXPECT_EQ(ControlButton::create(FixedTitle::create("x", Size(1, 1)), nullptr), nullptr);
    EXPECT_EQ(ControlButton::create(nullptr), nullptr);
    EXPECT_EQ(errors().size(), 3u);

    ControlButton* button = makeButton();
    Node* label = button->getTitleLabel();
    ASSERT_NE(label, nullptr);
    // Read once the button has taken its holds. Setting the same label must leave this number
    // unchanged: a setter that released the old label before holding the new one could destroy the
    // very object it was given.
    const unsigned held = label->getReferenceCount();
    button->setTitleLabel(label);
    button->setTitleLabelForState(label, Control::State::NORMAL);
    EXPECT_EQ(label->getReferenceCount(), held);
    EXPECT_EQ(label->getParent(), button);
    EXPECT_EQ(button->getTitleLabelForState(Control::State::NORMAL), label);
    EXPECT_TRUE(label->isVisible());
    button->removeTargetWithActionForControlEvents(&events, nullptr, static_cast<Control::EventType>(511));
}

} // namespace
