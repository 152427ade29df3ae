// The control base: its target-action lists run in bit order, each event goes
// to the script engine once and alone, targets live through the dispatch,
// removal by target and action, the state of enabling, and touches that a
// base control hears but never claims.

#include "extensions/extension_test_support.h"
#include "kite/extensions/Control.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/ScriptEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kite;
using namespace kite::extension;

namespace {

// Shared by the targets and the script engine, so one list shows how their calls interleave.
std::vector<std::string> g_calls;

class Target : public Ref {
public:
    ~Target() override { ++destroyed; }
    void onDown(Ref*, Control::EventType e) { g_calls.push_back("down:" + std::to_string(static_cast<int>(e))); }
    void onUp(Ref*, Control::EventType e) { g_calls.push_back("up:" + std::to_string(static_cast<int>(e))); }
    // The owner lets go of the target from inside its own action.
    void dropSelf(Ref*, Control::EventType)
    {
        // If this were the last hold, the object would be gone after this line. What follows
        // therefore touches only a static counter and a global list, never a member of the
        // instance.
        release();
        g_calls.push_back(destroyed == 0 ? "alive" : "gone");
    }
    // Static, so it can still be read after the target it counts has been destroyed.
    static inline int destroyed = 0;
};

Control::Handler handler(void (Target::*f)(Ref*, Control::EventType))
{
    // Converts a Target member pointer to the Ref based handler type. The result may be called
    // only on an object that really is a Target.
    return static_cast<Control::Handler>(f);
}

// A script engine of the Lua kind that only records the control events.
class RecordingEngine : public ScriptEngineProtocol {
public:
    int getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int) override {}
    int reallocateScriptHandler(int) override { return 0; }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    int sendEvent(ScriptEvent* event) override
    {
        // Other kinds of event are dropped before the casts, because only for a control event is
        // data read as ScriptEventObjectData, with its value pointing to the int of the event.
        if (event->kind == kControlEvent) {
            auto* data = static_cast<ScriptEventObjectData*>(event->data);
            g_calls.push_back("script:" + std::to_string(*static_cast<int*>(data->value)));
        }
        return 0;
    }
    bool handleAssert(const char*) override { return false; }
    bool parseConfig(int, const std::string&) override { return false; }
};

class ControlTest : public test::ExtensionTest {
protected:
    void SetUp() override
    {
        ExtensionTest::SetUp();
        // The list and the counter outlive each fixture, so without this reset a test would see
        // what an earlier one left.
        g_calls.clear();
        Target::destroyed = 0;
    }
    void TearDown() override
    {
        // Done here and not in the test body, so the engine is removed even when a failed ASSERT
        // leaves the test early.
        ScriptEngineManager::getInstance()->removeScriptEngine();
        ExtensionTest::TearDown();
    }
};

TEST_F(ControlTest, ListsRunInBitOrderAndEachEventReachesTheScriptsOnce)
{
    ScriptEngineManager::getInstance()->setScriptEngine(new RecordingEngine());
    Control* control = Control::create();
    ASSERT_NE(control, nullptr);
    // Lives on the stack, so the control must not call it after the test. The two removals further
    // down empty both of its lists.
    Target target;
    // Registered first but expected last: bit 1 is handled before bit 32, whatever the order of
    // registration.
    control->addTargetWithActionForControlEvents(&target, handler(&Target::onUp), Control::EventType::TOUCH_UP_INSIDE);
    control->addTargetWithActionForControlEvents(&target, handler(&Target::onDown), Control::EventType::TOUCH_DOWN);
    control->addTargetWithActionForControlEvent(&target, handler(&Target::onDown), Control::EventType::TOUCH_DOWN);

    // The mask is 1 | 32 = 33. The control splits it and, for each bit, runs the targets first and
    // then tells the script engine.
    control->sendActionsForControlEvents(Control::EventType::TOUCH_DOWN | Control::EventType::TOUCH_UP_INSIDE);
    // The same target and action twice runs twice; the script engine hears
    // each event alone, not the whole mask once per bit.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"down:1", "down:1", "script:1", "up:32", "script:32"}));

    // Removal: by action within one event, then everything of an event.
    g_calls.clear();
    // One call takes out both entries of the repeated pair, since no "down:1" is left in the list
    // checked below.
    control->removeTargetWithActionForControlEvents(&target, handler(&Target::onDown), Control::EventType::TOUCH_DOWN);
    // With null for both target and action, the event alone decides what is removed.
    control->removeTargetWithActionForControlEvents(nullptr, nullptr, Control::EventType::TOUCH_UP_INSIDE);
    // 33 again sends events 1 and 32. The scripts hear both although no target is registered any
    // more.
    control->sendActionsForControlEvents(33);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"script:1", "script:32"}));
    EXPECT_TRUE(control->dispatchListforControlEvent(Control::EventType::TOUCH_UP_INSIDE).empty());
}

TEST_F(ControlTest, ATargetReleasedByItsOwnActionLivesUntilTheListHasRun)
{
    Control* control = Control::create();
    // The test holds the only reference of its own, and dropSelf gives it up during the dispatch.
    auto* target = new Target();
    control->addTargetWithActionForControlEvent(target, handler(&Target::dropSelf), Control::EventType::VALUE_CHANGED);
    control->addTargetWithActionForControlEvent(target, handler(&Target::onUp), Control::EventType::VALUE_CHANGED);
    control->sendActionsForControlEvents(Control::EventType::VALUE_CHANGED);
    // "alive" shows that the dispatch itself holds the target after its release, which lets the
    // second action, onUp, still run on it with event 256.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"alive", "up:256"}));
    // The target is gone once the list has run, although its entries are still registered: an
    // entry alone does not keep its target alive.
    EXPECT_EQ(Target::destroyed, 1);
    // The entries now refer to a destroyed object, so they are cleared by event, without naming
    // the target.
    control->removeTargetWithActionForControlEvents(nullptr, nullptr, Control::EventType::VALUE_CHANGED);
}

TEST_F(ControlTest, EnablingSetsTheStateWhateverTheHighlight)
{
    Control* control = Control::create();
    EXPECT_EQ(control->getState(), Control::State::NORMAL);
    EXPECT_TRUE(control->isEnabled());
    control->setHighlighted(true);
    control->setEnabled(false);
    EXPECT_EQ(control->getState(), Control::State::DISABLED);
    // Enabling sets the state to NORMAL and does not go back to HIGH_LIGHTED, while the highlight
    // flag stays true. The state and the flag can therefore disagree, and neither can be derived
    // from the other.
    control->setEnabled(true);
    EXPECT_EQ(control->getState(), Control::State::NORMAL);
    EXPECT_TRUE(control->isHighlighted());
}

TEST_F(ControlTest, ABaseControlHearsTouchesButClaimsNone)
{
    class Probe : public Control {
    public:
        static Probe* create()
        {
            auto* probe = new Probe();
            probe->init();
            probe->autorelease();
            return probe;
        }
        bool onTouchBegan(Touch* touch, Event* event) override
        {
            ++began;
            // The hit test needs the live touch, so its answer is stored here for the check after
            // the tap.
            inside = isTouchInside(touch);
            // Hands back the base's own answer, so probing does not change whether the touch is
            // claimed.
            return Control::onTouchBegan(touch, event);
        }
        int began = 0;
        bool inside = false;
    };
    Probe* control = Probe::create();
    control->setContentSize(Size(100, 100));
    control->setPosition(Vec2(200, 200));
    scene->addChild(control);
    int below = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    // Returning true claims the touch for this listener. Had the control claimed it first, below
    // would stay 0.
    listener->onTouchBegan = [&](Touch*, Event*) {
        ++below;
        return true;
    };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    tapGL(250, 250);
    EXPECT_EQ(control->began, 1);
    EXPECT_TRUE(control->inside);
    EXPECT_EQ(below, 1) << "the touch was not claimed, so it went on";
    // The lambda refers to the local variable below, so the listener must be gone before the test
    // returns, or a later touch would write to a dead variable.
    director->getEventDispatcher()->removeEventListener(listener);
}

} // namespace
