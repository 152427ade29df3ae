// The text-field widget on the headless view: a touch opens the keyboard,
// text typed through the view's text input becomes attach, insert, delete
// and detach events at the next frame (selector before callable, one of
// each kind a frame), the maximum length in whole UTF-8 characters, the
// password mask, the touch area, cloning, and a listener that drops the
// widget while it is told.

#include "kite/foundation/IMEDispatcher.h"
#include "kite/foundation/Ref.h"
#include "kite/widgets/TextField.h"
#include "widgets/widget_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

const std::string kE = "\xc3\xa9";           // U+00E9, two bytes
const std::string kZhong = "\xe4\xb8\xad";   // U+4E2D, three bytes

class Recorder : public Ref {
public:
    void onEvent(Ref* sender, TextField::EventType type)
    {
        log->push_back("selector " + std::to_string(static_cast<int>(type)));
        lastSender = sender;
    }
    std::vector<std::string>* log = nullptr;
    Ref* lastSender = nullptr;
};

class TextFieldTest : public test::WidgetSceneTest {
public:
    void SetUp() override
    {
        WidgetSceneTest::SetUp();
        recorder.log = &events;
    }

    // A field at (300, 200), listened to in both forms, in the scene.
    TextField* addField()
    {
        TextField* field = TextField::create("name", "DejaVu Sans", 20);
        EXPECT_NE(field, nullptr);
        field->setPosition(Vec2(300, 200));
        field->addEventListenerTextField(&recorder, KT_TEXTFIELDEVENT_SELECTOR(Recorder::onEvent));
        field->addEventListener([this](Ref*, TextField::EventType type) {
            events.push_back("callback " + std::to_string(static_cast<int>(type)));
        });
        scene->addChild(field);
        return field;
    }

    void type(const std::string& text) { view->getEGLView()->insertText(text); }
    void backspace() { view->getEGLView()->deleteBackward(); }
    static const std::string& shown(TextField* field) { return field->getTextFieldRenderer()->Label::getString(); }

    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    std::vector<std::string> events;
    Recorder recorder;
};

TEST_F(TextFieldTest, EditsBecomeEventsAtTheNextFrameInAFixedOrder)
{
    TextField* field = addField();
    frame();
    EXPECT_TRUE(field->getTextFieldRenderer()->isRunning()) << "the renderer enters the scene with its widget";

    touchBegin(300, 200);
    touchEnd(300, 200);
    EXPECT_TRUE(view->getEGLView()->isFirstResponder()) << "a touch on the field opens the keyboard";
    EXPECT_TRUE(take().empty()) << "nothing is told inside the input call";
    frame();
    EXPECT_EQ(take(), (std::vector<std::string>{"selector 0", "callback 0"}));
    EXPECT_EQ(recorder.lastSender, field);

    // Two insertions and a deletion in one frame: one event of each kind.
    type("ab");
    type(kE);
    backspace();
    EXPECT_EQ(field->getStringValue(), "ab");
    frame();
    EXPECT_EQ(take(), (std::vector<std::string>{"selector 2", "callback 2", "selector 3", "callback 3"}));
    frame();
    EXPECT_TRUE(take().empty());

    // A line feed alone passes without an insert event, and detaches.
    type("\n");
    EXPECT_FALSE(view->getEGLView()->isFirstResponder());
    frame();
    EXPECT_EQ(take(), (std::vector<std::string>{"selector 1", "callback 1"}));

    // Attach and detach within one frame come in that order.
    field->attachWithIME();
    type("c");
    field->didNotSelectSelf();
    frame();
    EXPECT_EQ(take(), (std::vector<std::string>{"selector 0", "callback 0", "selector 1", "callback 1", "selector 2",
                                                "callback 2"}));
    EXPECT_EQ(field->getStringValue(), "abc");

    // A touch outside the field opens nothing.
    touchBegin(600, 500);
    touchEnd(600, 500);
    EXPECT_FALSE(view->getEGLView()->isFirstResponder());
}

TEST_F(TextFieldTest, MaximumLengthCountsWholeCharacters)
{
    TextField* field = addField();
    field->setMaxLengthEnabled(true);
    field->setMaxLength(5);
    frame();
    field->attachWithIME();
    type("a" + kE + "c");
    type("de" + kZhong + "gh");
    EXPECT_EQ(field->getStringValue(), "a" + kE + "cde");
    frame();
    take();

    type("x");
    type(kZhong);
    EXPECT_EQ(field->getStringValue(), "a" + kE + "cde");
    EXPECT_FALSE(field->getInsertText()) << "a full field raises no flag";
    frame();
    EXPECT_TRUE(take().empty());

    // Cutting never splits a character: two of three three-byte characters.
    field->setMaxLength(2);
    EXPECT_EQ(field->getStringValue(), "a" + kE);
    field->setText(kZhong + kZhong + kZhong);
    EXPECT_EQ(field->getStringValue(), kZhong + kZhong);
    field->setMaxLength(4);
    backspace();
    type(kE + kE + kE);
    EXPECT_EQ(field->getStringValue(), kZhong + kE + kE + kE);
}

TEST_F(TextFieldTest, PasswordMaskShowsOneStyleCharacterPerCharacter)
{
    TextField* field = addField();
    field->setPasswordEnabled(true);
    field->setPasswordStyleText("#");
    frame();
    field->attachWithIME();
    type("ab" + kE + kZhong);
    EXPECT_EQ(shown(field), "####");
    EXPECT_EQ(field->getStringValue(), "ab" + kE + kZhong);
    backspace();
    EXPECT_EQ(shown(field), "###");

    for (const char* rejected : {"ab", " ", "\x7f", ""}) {
        field->setPasswordStyleText(rejected);
        EXPECT_EQ(field->getPasswordStyleText(), rejected);
        EXPECT_EQ(field->getTextFieldRenderer()->getPasswordStyleText(), "#") << "rejected: '" << rejected << "'";
        EXPECT_EQ(shown(field), "###");
    }

    // With the password on, setting the text types it in: an insert event.
    frame();
    take();
    field->setText("secret");
    EXPECT_EQ(shown(field), "######");
    frame();
    EXPECT_EQ(take(), (std::vector<std::string>{"selector 2", "callback 2"}));

    // The mask never runs past the maximum length.
    field->setMaxLengthEnabled(true);
    field->setMaxLength(3);
    EXPECT_EQ(field->getStringValue(), "sec");
    EXPECT_EQ(shown(field), "###");
}

TEST_F(TextFieldTest, TouchAreaIsCentredOnTheAnchor)
{
    TextField* field = addField();
    field->setTouchSize(Size(100, 40));
    field->setTouchAreaEnabled(true);
    EXPECT_EQ(field->getTouchSize().width, 100.0f);
    frame();
    // Node space = world space minus the field's bottom left corner.
    const Vec2 origin = field->convertToWorldSpace(Vec2::ZERO);
    struct Case {
        float x, y;
        bool hit;
    };
    const Case cases[] = {
        {-50, -20, true}, {50, 20, true}, {0, 0, true}, {-50.5f, 0, false}, {50.5f, 0, false}, {0, 20.5f, false},
        {0, -20.5f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(field->hitTest(origin + Vec2(c.x, c.y)), c.hit) << c.x << ", " << c.y;
    }
}

TEST_F(TextFieldTest, CloneCarriesTextLimitsMaskAndListeners)
{
    TextField* field = addField();
    field->setMaxLengthEnabled(true);
    field->setMaxLength(4);
    field->setPasswordEnabled(true);
    field->setPasswordStyleText("ab");  // rejected by the renderer, kept by the widget
    field->setPasswordStyleText("%");
    field->setText("hello");
    field->setPlaceHolder("who");

    auto* copy = dynamic_cast<TextField*>(field->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getStringValue(), "hell");
    EXPECT_EQ(copy->getPlaceHolder(), "who");
    EXPECT_EQ(copy->getFontName(), "DejaVu Sans");
    EXPECT_EQ(copy->getFontSize(), 20);
    EXPECT_TRUE(copy->isMaxLengthEnabled());
    EXPECT_EQ(copy->getMaxLength(), 4);
    EXPECT_TRUE(copy->isPasswordEnabled());
    EXPECT_EQ(copy->getPasswordStyleText(), "%");
    EXPECT_EQ(shown(copy), "%%%%");

    scene->addChild(copy);
    frame();
    take();
    copy->setDeleteBackward(true);
    frame();
    EXPECT_EQ(take(), (std::vector<std::string>{"selector 3", "callback 3"}));
}

TEST_F(TextFieldTest, AListenerMayDropTheField)
{
    TextField* field = addField();
    field->addEventListener([&](Ref*, TextField::EventType) { field->removeFromParent(); });
    frame();  // empties the autorelease pool: the scene holds the only reference
    field->attachWithIME();
    type("a");
    backspace();
    frame();
    // The frame's update ends on the kept-alive field; then it is gone.
    EXPECT_EQ(take(), (std::vector<std::string>{"selector 0", "selector 2", "selector 3"}));
    type("b");
    frame();
    EXPECT_TRUE(take().empty());
}

} // namespace
