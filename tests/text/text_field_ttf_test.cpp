// The text field label, typed through the headless view's text input (the
// input-method dispatcher): attaching and detaching with the keyboard, UTF-8
// insertion and deletion, line feeds, secure entry, the placeholder and its
// colour, a field destroyed with the keyboard, and a delegate's refusals,
// including one that lets go of the field from inside its callback.

#include "kite/foundation/IMEDispatcher.h"
#include "kite/text/TextFieldTTF.h"
#include "widgets/widget_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kite;

namespace {

const std::string kE = "\xc3\xa9";  // U+00E9, two bytes

bool sameColor(const Color4B& a, const Color4B& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

struct RecordingDelegate : TextFieldDelegate {
    bool onTextFieldAttachWithIME(TextFieldTTF*) override
    {
        calls.push_back("attach");
        return refuseAttach;
    }
    bool onTextFieldDetachWithIME(TextFieldTTF*) override
    {
        calls.push_back("detach");
        return refuseDetach;
    }
    bool onTextFieldInsertText(TextFieldTTF*, const char* text, size_t len) override
    {
        const std::string inserted(text, len);
        calls.push_back("insert " + inserted);
        if (during) {
            during();
        }
        return inserted == "\n" ? refuseLineFeed : refuseInsert;
    }
    bool onTextFieldDeleteBackward(TextFieldTTF*, const char* text, size_t len) override
    {
        calls.push_back("delete " + std::string(text, len));
        if (during) {
            during();
        }
        return refuseDelete;
    }
    bool onVisit(TextFieldTTF*, Renderer*, const Mat4&, bool) override { return hide; }

    std::vector<std::string> calls;
    bool refuseAttach = false;
    bool refuseDetach = false;
    bool refuseInsert = false;
    bool refuseLineFeed = false;
    bool refuseDelete = false;
    bool hide = false;
    std::function<void()> during;
};

class TextFieldTTFTest : public test::WidgetSceneTest {
protected:
    TextFieldTTF* addField(const std::string& placeholder = "name")
    {
        TextFieldTTF* field = TextFieldTTF::create(placeholder, "DejaVu Sans", 40);
        EXPECT_NE(field, nullptr);
        field->setPosition(568, 320);
        scene->addChild(field);
        return field;
    }

    void type(const std::string& text) { view->getEGLView()->insertText(text); }
    void backspace() { view->getEGLView()->deleteBackward(); }
    bool keyboardOpen() { return view->getEGLView()->isFirstResponder(); }
    // What the label shows (the placeholder, the input or its bullets).
    static const std::string& shown(TextFieldTTF* field) { return field->Label::getString(); }

    // Pixels brighter than mid grey around the view's centre in the last frame.
    int litPixels()
    {
        std::vector<uint8_t> rgba;
        int w = 0;
        int h = 0;
        if (!view->getEGLView()->readLastFrame(rgba, w, h) || w < 668 || h < 360) {
            return -1;
        }
        int lit = 0;
        for (int y = 280; y < 360; ++y) {
            for (int x = 468; x < 668; ++x) {
                if (rgba[(static_cast<size_t>(y) * w + x) * 4] > 128) {
                    ++lit;
                }
            }
        }
        return lit;
    }

    // Outlives the fields of the scene, which ends after the test body.
    RecordingDelegate delegate;
};

TEST_F(TextFieldTTFTest, TypingReachesOnlyTheAttachedFieldAndMovesTheKeyboard)
{
    TextFieldTTF* field = addField();
    type("zz");
    EXPECT_EQ(field->getString(), "") << "a detached field hears nothing";
    EXPECT_EQ(shown(field), "name");

    ASSERT_TRUE(field->attachWithIME());
    EXPECT_TRUE(keyboardOpen());
    type("ab");
    type(kE);
    EXPECT_EQ(field->getString(), "ab" + kE);
    EXPECT_EQ(field->getContentText(), "ab" + kE);
    EXPECT_EQ(shown(field), "ab" + kE);
    EXPECT_EQ(field->getCharCount(), 3);
    EXPECT_TRUE(sameColor(field->getTextColor(), Color4B::WHITE));

    backspace();
    EXPECT_EQ(field->getString(), "ab");
    EXPECT_EQ(field->getCharCount(), 2);

    ASSERT_TRUE(field->detachWithIME());
    EXPECT_FALSE(keyboardOpen());
    type("c");
    backspace();
    EXPECT_EQ(field->getString(), "ab");
    EXPECT_FALSE(field->detachWithIME()) << "only the attached field detaches";
}

TEST_F(TextFieldTTFTest, AFieldDestroyedWithTheKeyboardClosesIt)
{
    TextFieldTTF* attached = addField();
    TextFieldTTF* other = addField("other");
    frame();  // the scene holds the only references
    ASSERT_TRUE(attached->attachWithIME());
    other->removeFromParent();
    EXPECT_TRUE(keyboardOpen()) << "a field without the keyboard leaves it alone";
    attached->removeFromParent();
    EXPECT_FALSE(keyboardOpen());
    type("ab");  // reaches no one

    // The next field attaches and opens it again.
    TextFieldTTF* next = addField();
    ASSERT_TRUE(next->attachWithIME());
    EXPECT_TRUE(keyboardOpen());
    type("c");
    EXPECT_EQ(next->getString(), "c");
}

TEST_F(TextFieldTTFTest, ALineFeedEndsTheInputAndDetaches)
{
    struct Case {
        std::string before, typed, after;
    };
    const Case cases[] = {
        {"", "ab\ncd", "ab"},
        {"xy", "\n", "xy"},
        {"", "\nab", ""},
    };
    for (const Case& c : cases) {
        TextFieldTTF* field = addField();
        field->setString(c.before);
        ASSERT_TRUE(field->attachWithIME());
        type(c.typed);
        EXPECT_EQ(field->getString(), c.after) << c.typed;
        EXPECT_FALSE(keyboardOpen()) << c.typed;
        EXPECT_FALSE(field->detachWithIME()) << "already detached after " << c.typed;
        field->removeFromParent();
    }
}

TEST_F(TextFieldTTFTest, DeletingTakesWholeCharactersBackToThePlaceholder)
{
    TextFieldTTF* field = addField("empty");
    field->setTextColor(Color4B(0, 255, 0, 255));
    ASSERT_TRUE(field->attachWithIME());
    type(kE + "\xe4\xb8\xad" + kE);  // é 中 é: two, three and two bytes
    EXPECT_EQ(field->getCharCount(), 3);

    backspace();
    EXPECT_EQ(field->getString(), kE + "\xe4\xb8\xad");
    EXPECT_EQ(field->getCharCount(), 2);
    backspace();
    EXPECT_EQ(field->getString(), kE);
    EXPECT_EQ(field->getCharCount(), 1);
    EXPECT_TRUE(sameColor(field->getTextColor(), Color4B(0, 255, 0, 255)));
    backspace();
    EXPECT_EQ(field->getString(), "");
    EXPECT_EQ(field->getCharCount(), 0);
    EXPECT_EQ(shown(field), "empty");
    EXPECT_TRUE(sameColor(field->getTextColor(), Color4B(127, 127, 127, 255)));
    backspace();
    EXPECT_EQ(shown(field), "empty");

    // A stray continuation byte at the front is deleted with its neighbours,
    // never read past.
    field->setString("\xa9\xa9");
    backspace();
    EXPECT_EQ(field->getString(), "");
}

TEST_F(TextFieldTTFTest, SecureEntryShowsOneBulletPerCharacter)
{
    const std::string bullet = "\xe2\x80\xa2";
    TextFieldTTF* field = addField();
    field->setString(kE + "a");
    field->setSecureTextEntry(true);
    EXPECT_EQ(shown(field), bullet + bullet);
    EXPECT_EQ(field->getString(), kE + "a");
    EXPECT_EQ(field->getCharCount(), 2);

    ASSERT_TRUE(field->attachWithIME());
    backspace();
    EXPECT_EQ(shown(field), bullet);
    type("\xe4\xb8\xad");
    EXPECT_EQ(shown(field), bullet + bullet);

    field->setSecureTextEntry(false);
    EXPECT_EQ(shown(field), kE + "\xe4\xb8\xad");
}

TEST_F(TextFieldTTFTest, PlaceholderColourTakesEffectAtTheNextChange)
{
    TextFieldTTF* field = addField("hint");
    EXPECT_TRUE(sameColor(field->getTextColor(), Color4B(127, 127, 127, 255)));
    field->setColorSpaceHolder(Color3B(255, 0, 0));
    EXPECT_TRUE(sameColor(field->getColorSpaceHolder(), Color4B(255, 0, 0, 255)));
    EXPECT_TRUE(sameColor(field->getTextColor(), Color4B(127, 127, 127, 255))) << "what is shown keeps its colour";

    field->setPlaceHolder("other");
    EXPECT_EQ(shown(field), "other");
    EXPECT_TRUE(sameColor(field->getTextColor(), Color4B(255, 0, 0, 255)));

    field->setString("typed");
    field->setPlaceHolder("ignored while there is input");
    EXPECT_EQ(shown(field), "typed");
    EXPECT_TRUE(sameColor(field->getTextColor(), Color4B::WHITE));
}

TEST_F(TextFieldTTFTest, DelegateRefusalsLeaveTheFieldAsItWas)
{
    TextFieldTTF* field = addField();
    field->setDelegate(&delegate);

    delegate.refuseAttach = true;
    EXPECT_FALSE(field->attachWithIME());
    EXPECT_FALSE(keyboardOpen()) << "a refused attach leaves the keyboard alone";
    delegate.refuseAttach = false;
    ASSERT_TRUE(field->attachWithIME());

    type("ab");
    delegate.refuseInsert = true;
    type("cd");
    EXPECT_EQ(field->getString(), "ab");
    delegate.refuseInsert = false;

    type(kE);
    delegate.refuseDelete = true;
    backspace();
    EXPECT_EQ(field->getString(), "ab" + kE);
    delegate.refuseDelete = false;

    delegate.refuseLineFeed = true;
    type("\n");
    EXPECT_TRUE(keyboardOpen()) << "a refused line feed keeps the field attached";

    delegate.refuseDetach = true;
    EXPECT_FALSE(field->detachWithIME());
    TextFieldTTF* other = addField();
    EXPECT_FALSE(other->attachWithIME()) << "the attached field would not let go";
    delegate.refuseDetach = false;
    EXPECT_TRUE(other->attachWithIME());
    type("x");
    EXPECT_EQ(other->getString(), "x");
    EXPECT_EQ(field->getString(), "ab" + kE);

    const std::vector<std::string> expected{
        "attach",    "attach", "insert ab", "insert cd", "insert " + kE, "delete " + kE, "insert \n", "detach",
        "detach",    "detach"};
    EXPECT_EQ(delegate.calls, expected);
}

TEST_F(TextFieldTTFTest, ADelegateMayHideTheField)
{
    TextFieldTTF* field = addField();
    field->setString("HHHH");
    field->setDelegate(&delegate);
    frame();
    EXPECT_GT(litPixels(), 20);

    delegate.hide = true;
    frame();
    EXPECT_EQ(litPixels(), 0);
    EXPECT_EQ(field->getString(), "HHHH");
    EXPECT_TRUE(field->isVisible());
}

TEST_F(TextFieldTTFTest, ADelegateMayLetGoOfTheFieldFromItsCallback)
{
    // The scene holds the only reference; the delegate takes the field out
    // of the scene while it is typed into, then deleted from.
    for (const char* action : {"insert", "delete"}) {
        TextFieldTTF* field = addField();
        field->setString("ab");
        frame();  // empties the autorelease pool
        RecordingDelegate delegate;
        delegate.during = [&] { field->removeFromParent(); };
        field->setDelegate(&delegate);
        ASSERT_TRUE(field->attachWithIME());
        if (std::string(action) == "insert") {
            type("c");
        } else {
            backspace();
        }
        EXPECT_EQ(delegate.calls.size(), 2u) << action;
        type("more");
        EXPECT_EQ(delegate.calls.size(), 2u) << "the destroyed field was unlisted";
    }
}

// Texts over the label's cap. A placeholder over it used to show itself
// through the label without end (the label's refusal emptied the field,
// which showed the placeholder again): it is refused once. An input over it,
// set or typed, is refused and what was typed stays.
TEST_F(TextFieldTTFTest, TextsOverTheCapAreRefusedOnceAndTheInputKept)
{
    const std::string big(Label::kMaxTextBytes + 1, 'p');
    TextFieldTTF* field = addField(big);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(field->getPlaceHolder(), "");
    EXPECT_EQ(shown(field), "");

    field->setPlaceHolder("hint");
    field->setPlaceHolder(big);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(field->getPlaceHolder(), "hint");
    EXPECT_EQ(shown(field), "hint");

    ASSERT_TRUE(field->attachWithIME());
    type("ab");
    field->setString(big);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(field->getString(), "ab");
    EXPECT_EQ(shown(field), "ab");

    // Typing past the cap: the input keeps the text up to it.
    const std::string nearly(Label::kMaxTextBytes - 1, 'x');
    field->setString(nearly);
    type("yz");
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(field->getString(), nearly);

    // Bullets over the cap (three bytes each) are not shown; the input stays.
    field->setSecureTextEntry(true);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(shown(field), "");
    EXPECT_EQ(field->getString(), nearly);
    field->setSecureTextEntry(false);
    EXPECT_EQ(shown(field), nearly);
    field->setString("ok");
    frame();
    EXPECT_TRUE(errors().empty());
}

} // namespace
