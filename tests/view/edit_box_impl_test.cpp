// The edit box's platform side over its own text field: typing through the
// input-method dispatcher, the length limit in characters, the display
// labels, and the observer calls and script events in order.

#include "kite/foundation/IMEDispatcher.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/view/EditBoxImplLinux.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::extension;

namespace {

// Runs an edit box implementation against a fake host, fake labels and a fake script engine, so
// that all its outward effects end up as plain data. Typing enters through the shared input-method
// dispatcher and settings through impl; results are read from impl, from its text field and from
// the labels the host handed out. Recorder and FakeEngine append to the one vector behind
// g_events, so a single comparison checks how observer calls and script events interleave. The
// pointer is set only from SetUp to TearDown and is used without a null check, so no callback may
// arrive outside that span.
std::vector<std::string>* g_events = nullptr;

// Keeps whatever it is told in public fields and lays nothing out, so tests can read a setting
// back or spoil it behind the implementation's back.
class FakeLabel : public EditBoxLabel {
public:
    void setString(const std::string& t) override { text = t; }
    const std::string& getString() const override { return text; }
    void setColor(const Color3B& c) override { color = c; }
    void setAnchorPoint(const Vec2& a) override { anchor = a; }
    void setPosition(const Vec2& p) override { position = p; }
    void setVisible(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    void setSystemFontName(const std::string& n) override { fontName = n; }
    void setSystemFontSize(float s) override { fontSize = s; }
    void setAlignment(int h, int v) override
    {
        horizontal = h;
        vertical = v;
        // Counts repeated calls with equal values too, which lets a test tell a skipped call from
        // a redundant one.
        ++alignmentChanges;
    }
    int getHorizontalAlignment() const override { return horizontal; }
    int getVerticalAlignment() const override { return vertical; }
    // Ten points per byte, so long texts overflow.
    Size getContentSize() const override { return Size(10.0f * static_cast<float>(text.size()), 20); }
    // Recorded apart from getContentSize, which depends on the text alone: a clipped label still
    // measures its full width.
    void setDimensions(float w, float h) override { dimensions = Size(w, h); }

    std::string text;
    Color3B color;
    Vec2 anchor;
    Vec2 position;
    bool visible = true;
    std::string fontName;
    float fontSize = 0;
    int horizontal = 0;
    int vertical = 0;
    int alignmentChanges = 0;
    Size dimensions;
};

class Box : public Ref, public EditBoxHost {
public:
    // Box is not an EditBox, so the result serves as an identity only and its members must not be
    // used.
    EditBox* getEditBox() override { return reinterpret_cast<EditBox*>(this); }
    Ref* getScriptSource() override { return this; }
    int getScriptEditBoxHandler() override { return handler; }
    Size getContentSize() override { return size; }
    // The identity transform makes box coordinates equal to world coordinates.
    AffineTransform getNodeToWorldAffineTransform() override { return AffineTransform{1, 0, 0, 1, 0, 0}; }
    // The host owns the labels and hands out raw pointers. They stay valid while the vector grows,
    // because each label has its own heap allocation, but they die with the Box.
    EditBoxLabel* addDisplayLabel(int zOrder) override
    {
        labels.push_back(std::make_unique<FakeLabel>());
        zOrders.push_back(zOrder);
        return labels.back().get();
    }
    // Labels are told apart by creation order: the text label is requested first, the placeholder
    // second. at() throws if the label was not created.
    FakeLabel& label() { return *labels.at(0); }
    FakeLabel& placeholder() { return *labels.at(1); }

    int handler = 0;
    Size size{200, 40};
    std::vector<std::unique_ptr<FakeLabel>> labels;
    std::vector<int> zOrders;
};

class Recorder : public EditBoxObserver {
public:
    void editingBegan(EditBox*) override { g_events->push_back("observer:began"); }
    void editingEnded(EditBox*) override { g_events->push_back("observer:ended"); }
    void textWasChanged(EditBox*, const std::string& text) override { g_events->push_back("observer:changed:" + text); }
    void returnPressed(EditBox*) override { g_events->push_back("observer:return"); }
};

class FakeEngine : public ScriptEngineProtocol {
public:
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int) override {}
    int reallocateScriptHandler(int) override { return 0; }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    int sendEvent(ScriptEvent* evt) override
    {
        // Only this kind has its data cast to ScriptCommonEventData; other kinds are ignored.
        // Handler 42 beginning an edit on the box gives "script:42:began:box:[]", where the empty
        // brackets mean an empty class name.
        if (evt->kind == kCommonEvent) {
            auto* data = static_cast<ScriptCommonEventData*>(evt->data);
            g_events->push_back("script:" + std::to_string(data->handler) + ":" + data->eventName + ":" +
                                (data->eventSource == source ? "box" : "other") + ":[" +
                                data->eventSourceClassName + "]");
        }
        return 0;
    }
    bool handleAssert(const char*) override { return false; }
    bool parseConfig(int, const std::string&) override { return false; }
    Ref* source = nullptr;
};

} // namespace

class EditBoxImplTest : public ::testing::Test {
protected:
    // The event log and the engine are in place before the implementation exists, so anything it
    // sends can be recorded. A failed ASSERT here leaves linux null, and the framework then skips
    // the test body.
    void SetUp() override
    {
        g_events = &events;
        box = new Box();
        box->handler = 42;
        engine = new FakeEngine();  // the manager deletes it
        engine->source = box;
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        impl.reset(createEditBoxImpl(box));
        impl->setDelegate(&observer);
        ASSERT_TRUE(impl->initWithSize(Size(200, 40)));
        linux = static_cast<EditBoxImplLinux*>(impl.get());
    }
    // The implementation goes first, while its host, the labels, the engine and the log are still
    // alive. Releasing the box gives back the reference from its creation.
    void TearDown() override
    {
        impl.reset();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        box->release();
        g_events = nullptr;
    }

    // Goes to whichever field is attached, not necessarily this fixture's. The length is in bytes,
    // and the whole string arrives as one insertion.
    void type(const std::string& text) { IMEDispatcher::sharedDispatcher()->dispatchInsertText(text.data(), text.size()); }
    HeadlessTextField& field() { return linux->getControl()->textField(); }

    std::vector<std::string> events;
    Box* box = nullptr;
    Recorder observer;
    FakeEngine* engine = nullptr;
    std::unique_ptr<EditBoxImpl> impl;
    // A second, non-owning pointer to the object impl holds, needed to reach the control's text
    // field.
    EditBoxImplLinux* linux = nullptr;
};

TEST_F(EditBoxImplTest, ReturnEndsTheEditWithEndedThenReturnAfterTheObserver)
{
    impl->setPlaceHolder("name");
    EXPECT_TRUE(box->placeholder().isVisible());
    EXPECT_FALSE(box->label().isVisible());
    EXPECT_EQ(box->zOrders, (std::vector<int>{9999, 9999}));
    impl->openKeyboard();
    EXPECT_TRUE(impl->isEditing());
    EXPECT_FALSE(field().hidden);
    EXPECT_FALSE(box->placeholder().isVisible());
    type("h");
    type("é");
    // Removes both bytes of é at once, which is why the next change reports "h".
    IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
    type("i");
    type("\n");
    EXPECT_FALSE(impl->isEditing());
    EXPECT_TRUE(field().hidden);
    EXPECT_TRUE(field().attached);  // the return key leaves it attached, hidden
    EXPECT_EQ(impl->getText(), "hi");
    EXPECT_TRUE(box->label().isVisible());
    EXPECT_EQ(box->label().getString(), "hi");
    EXPECT_FALSE(box->placeholder().isVisible());
    // During typing each observer call is followed by its script event, but at the end both
    // observer calls come before both script events. The line feed itself reports no change.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "observer:began", "script:42:began:box:[]",
                          "observer:changed:h", "script:42:changed:box:[]",
                          "observer:changed:hé", "script:42:changed:box:[]",
                          "observer:changed:h", "script:42:changed:box:[]",
                          "observer:changed:hi", "script:42:changed:box:[]",
                          "observer:ended", "observer:return", "script:42:ended:box:[]", "script:42:return:box:[]",
                      }));
    // Typing after the edit reaches nothing.
    type("x");
    EXPECT_EQ(impl->getText(), "hi");
}

TEST_F(EditBoxImplTest, ClosingTheKeyboardEndsWithoutReturn)
{
    impl->openKeyboard();
    type("a");
    events.clear();
    impl->closeKeyboard();
    EXPECT_FALSE(field().attached);
    EXPECT_EQ(events, (std::vector<std::string>{"observer:ended", "script:42:ended:box:[]"}));

    // Another box taking the keyboard ends this one's edit, also without return.
    impl->openKeyboard();
    // This box keeps handler 0 and its implementation gets no observer, so whatever is logged
    // below comes from the first one.
    Box* other = new Box();
    std::unique_ptr<EditBoxImpl> second(createEditBoxImpl(other));
    second->initWithSize(Size(100, 30));
    events.clear();
    second->openKeyboard();
    EXPECT_FALSE(impl->isEditing());
    EXPECT_TRUE(second->isEditing());
    EXPECT_EQ(events, (std::vector<std::string>{"observer:ended", "script:42:ended:box:[]"}));
    type("z");
    EXPECT_EQ(second->getText(), "z");
    // Destroyed before its host is released, the same order as in TearDown.
    second.reset();
    other->release();

    // No handler, no observer: nothing is sent.
    box->handler = 0;
    impl->setDelegate(nullptr);
    events.clear();
    impl->openKeyboard();
    type("b");
    type("\n");
    EXPECT_TRUE(events.empty());
}

TEST_F(EditBoxImplTest, MaximumLengthCountsCharacters)
{
    EXPECT_EQ(impl->getMaxLength(), -1);
    impl->openKeyboard();
    type("no limit at all, none");
    EXPECT_EQ(impl->getText(), "no limit at all, none");
    impl->setText("");
    impl->setMaxLength(5);
    // Four characters but eight bytes, so a limit counted in bytes would already refuse this.
    type("中文ab");
    type("c");
    EXPECT_EQ(impl->getText(), "中文abc");
    type("d");  // a sixth character is refused
    EXPECT_EQ(impl->getText(), "中文abc");
    type("xy");  // so are two more at once
    EXPECT_EQ(impl->getText(), "中文abc");
    // Taking away the "c" leaves four characters, so one more fits, whatever its size in bytes.
    IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
    type("好");
    EXPECT_EQ(impl->getText(), "中文ab好");
    EXPECT_EQ(utf8Length("中文ab好"), 5u);
}

TEST_F(EditBoxImplTest, LabelsShowDotsPerByteForPasswordsAndThePlaceholderWhenEmpty)
{
    impl->setPlaceHolder("pw");
    impl->setInputFlag(0);
    EXPECT_TRUE(field().secureTextEntry);
    impl->setInputFlag(1);
    EXPECT_TRUE(field().secureTextEntry);  // a flag is never switched back off
    impl->setText("abc");
    EXPECT_EQ(box->label().getString(), "●●●");
    EXPECT_TRUE(box->label().isVisible());
    impl->setText("a中");
    // One byte for "a" and three for 中 make four dots.
    EXPECT_EQ(box->label().getString(), "●●●●");
    impl->setText("");
    EXPECT_FALSE(box->label().isVisible());
    EXPECT_TRUE(box->placeholder().isVisible());

    // U+FFFC is dropped from the text.
    field().text = "ab\xEF\xBF\xBC";
    // The bytes were put straight into the field, past setText, so the character has to be dropped
    // on the way out.
    EXPECT_EQ(impl->getText(), "ab");

    // Too wide for the box (200 - 10): clipped to the box.
    field().secureTextEntry = false;
    // Thirty letters measure 300 points in FakeLabel, well over the 190 available.
    impl->setText(std::string(30, 'w'));
    EXPECT_EQ(box->label().dimensions.width, 190.0f);
}

TEST_F(EditBoxImplTest, SettingsReachTheFieldAndTheLabels)
{
    struct ModeCase {
        int mode;
        KeyboardType type;
    };
    // Modes 2 and 5 share a keyboard. The unknown mode 9 comes last, after another type was set,
    // so it shows a real reset to Default.
    for (ModeCase c : {ModeCase{1, KeyboardType::EmailAddress}, ModeCase{2, KeyboardType::DecimalPad},
                       ModeCase{3, KeyboardType::PhonePad}, ModeCase{4, KeyboardType::URL},
                       ModeCase{5, KeyboardType::DecimalPad}, ModeCase{9, KeyboardType::Default}}) {
        impl->setInputMode(c.mode);
        EXPECT_EQ(field().keyboardType, c.type) << c.mode;
    }
    struct ReturnCase {
        int type;
        ReturnKeyType key;
    };
    // Type 0 follows Go for the same reason: Default has to be written, not merely left in place.
    for (ReturnCase c : {ReturnCase{1, ReturnKeyType::Done}, ReturnCase{2, ReturnKeyType::Send},
                         ReturnCase{3, ReturnKeyType::Search}, ReturnCase{4, ReturnKeyType::Go},
                         ReturnCase{0, ReturnKeyType::Default}}) {
        impl->setReturnType(c.type);
        EXPECT_EQ(field().returnKeyType, c.key) << c.type;
    }
    impl->setFontColor(Color3B(1, 2, 3));
    EXPECT_EQ(box->label().color.g, 2);
    // The placeholder keeps its own colour; the font colour would have made its red 1.
    EXPECT_EQ(box->placeholder().color.r, 166);
    impl->setFont("Sans", 20);
    EXPECT_EQ(field().fontName, "Sans");
    EXPECT_EQ(box->label().fontSize, 20.0f);

    // Alignment: right places the labels at the right margin; the same again does nothing.
    impl->setTextHorizontalAlignment(2);
    // The box is 200 wide with a margin of 5, and the anchor of 1 puts the label's right edge
    // there.
    EXPECT_EQ(box->label().position.x, 195.0f);
    EXPECT_EQ(box->label().anchor.x, 1.0f);
    EXPECT_EQ(field().textAlignment, 2);
    int changes = box->label().alignmentChanges;
    // A marker value that a repeated alignment would overwrite if it were passed on to the field.
    field().textAlignment = 7;
    impl->setTextHorizontalAlignment(2);
    EXPECT_EQ(box->label().alignmentChanges, changes);
    EXPECT_EQ(field().textAlignment, 7);
    impl->setTextHorizontalAlignment(1);
    // Centred means half the box width, 200 / 2.
    EXPECT_EQ(box->label().position.x, 100.0f);
    EXPECT_EQ(field().textAlignment, 1);

    // setText with the same text only refreshes the labels.
    impl->setText("same");
    // Spoils the label directly, so only a refresh by the second setText can bring "same" back.
    box->label().text = "stale";
    impl->setText("same");
    EXPECT_EQ(box->label().getString(), "same");
}
