// The edit box over the platform's headless text field: a tap opens the
// keyboard and typing reaches the box and its observer, the font settings
// reach the field only once both halves are known, null texts are ignored,
// and the view moves out of the keyboard's way for the box being edited and
// back home afterwards, cycle after cycle.

#include "extensions/extension_test_support.h"
#include "kite/extensions/EditBox.h"
#include "kite/view/EGLView.h"
#include "kite/view/GLView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kite;
using namespace kite::extension;

namespace {

class Observer : public EditBoxObserver {
public:
    void editingBegan(EditBox*) override { seen.push_back("began"); }
    void editingEnded(EditBox*) override { seen.push_back("ended"); }
    void textWasChanged(EditBox*, const std::string& text) override { seen.push_back("changed:" + text); }
    void returnPressed(EditBox*) override { seen.push_back("return"); }
    std::vector<std::string> seen;
};

class EditBoxTest : public test::ExtensionTest {
protected:
    // A 200 x 40 box centred at GL (x, y).
    EditBox* makeBox(float x, float y)
    {
        EditBox* box = EditBox::create(Size(200, 40), Scale9Sprite::create());
        EXPECT_NE(box, nullptr);
        box->setPosition(Vec2(x, y));
        scene->addChild(box);
        return box;
    }
    HeadlessTextField& field(EditBox* box)
    {
        return dynamic_cast<EditBoxImplLinux*>(box->getEditBoxImpl())->getControl()->textField();
    }
    EGLView* egl() { return view->getEGLView(); }
};

TEST_F(EditBoxTest, ATapOpensTheKeyboardAndTypingReachesTheBox)
{
    EditBox* box = makeBox(300, 400);
    Observer observer;
    box->setDelegate(&observer);
    EXPECT_STREQ(box->getText(), "");
    EXPECT_FALSE(box->getZoomOnTouchDown());
    EXPECT_EQ(test::xy(box->getContentSize()), test::xy(Size(200, 40)));

    tapGL(300, 400);
    ASSERT_TRUE(field(box).isFirstResponder());
    egl()->insertText("hi");
    egl()->deleteBackward();
    egl()->insertText("ey");
    EXPECT_STREQ(box->getText(), "hey");
    egl()->insertText("\n");
    EXPECT_FALSE(field(box).isFirstResponder());
    EXPECT_EQ(observer.seen,
              (std::vector<std::string>{"began", "changed:hi", "changed:h", "changed:hey", "ended", "return"}));
    // A tap outside the box opens nothing.
    tapGL(700, 100);
    EXPECT_FALSE(field(box).isFirstResponder());
    box->setDelegate(nullptr);
}

TEST_F(EditBoxTest, SettingsReachTheFieldOnceComplete)
{
    EditBox* box = makeBox(300, 400);
    const float defaultSize = field(box).fontSize;
    box->setFontSize(20);
    EXPECT_EQ(field(box).fontSize, defaultSize) << "no font name yet";
    box->setFontName("Mono");
    EXPECT_EQ(field(box).fontName, "Mono");
    EXPECT_EQ(field(box).fontSize, 20);

    box->setText("kept");
    box->setText(nullptr);
    EXPECT_STREQ(box->getText(), "kept");
    box->setPlaceHolder("name");
    box->setPlaceHolder(nullptr);
    EXPECT_STREQ(box->getPlaceHolder(), "name");
    box->setMaxLength(3);
    EXPECT_EQ(box->getMaxLength(), 3);
}

TEST_F(EditBoxTest, TheViewMovesForTheEditedBoxAndComesBackEveryTime)
{
    EditBox* low = makeBox(300, 30);      // box y 10..50, lowered to 6
    EditBox* lowToo = makeBox(700, 30);   // meets the keyboard, not edited
    EditBox* high = makeBox(300, 500);    // clear of the keyboard
    const Vec2 home = egl()->getFrameOrigin();
    const float keyboardTop = std::round(640 * EGLView::KEYBOARD_HEIGHT_SHARE);

    for (int cycle = 0; cycle < 2; ++cycle) {
        tapGL(300, 30);
        EXPECT_FLOAT_EQ(low->getAdjustHeight(), keyboardTop - 6) << cycle;
        EXPECT_FLOAT_EQ(lowToo->getAdjustHeight(), 0) << cycle;
        EXPECT_FLOAT_EQ(egl()->getFrameOrigin().y, home.y - (keyboardTop - 6)) << cycle;
        egl()->insertText("\n");
        EXPECT_FLOAT_EQ(low->getAdjustHeight(), 0) << cycle;
        EXPECT_EQ(test::xy(egl()->getFrameOrigin()), test::xy(home)) << cycle;

        // The high box moves nothing, and nothing moves back for it.
        tapGL(300, 500);
        EXPECT_FLOAT_EQ(high->getAdjustHeight(), 0) << cycle;
        EXPECT_EQ(test::xy(egl()->getFrameOrigin()), test::xy(home)) << cycle;
        egl()->insertText("\n");
        EXPECT_EQ(test::xy(egl()->getFrameOrigin()), test::xy(home)) << cycle;
    }
}

TEST_F(EditBoxTest, ABoxDestroyedWhileEditedTellsNoOneAndPutsTheViewBack)
{
    const Vec2 home = egl()->getFrameOrigin();
    EditBox* box = EditBox::create(Size(200, 40), Scale9Sprite::create());
    box->retain();
    box->setPosition(Vec2(300, 30));
    Observer observer;
    box->setDelegate(&observer);
    box->touchDownAction(box, Control::EventType::TOUCH_UP_INSIDE);
    ASSERT_TRUE(field(box).isFirstResponder());
    EXPECT_NE(egl()->getFrameOrigin().y, home.y);
    PoolManager::getInstance()->getCurrentPool()->clear();
    box->release();
    EXPECT_EQ(observer.seen, (std::vector<std::string>{"began"}));
    EXPECT_EQ(test::xy(egl()->getFrameOrigin()), test::xy(home));
    EXPECT_FALSE(egl()->isFirstResponder());
}

} // namespace
