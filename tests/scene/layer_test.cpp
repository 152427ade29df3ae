// Scenes and layers: window-sized nodes, colour and gradient layers drawn on
// the headless context (corner colours and pixels), the multiplex's switching,
// and layers forwarding touches, keys and acceleration to the script engine
// through listeners of their own.

#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "scene_test_support.h"
#include "support/GLCallCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kite;
using namespace kite::test;

namespace {

// Records what reaches the script engine; claims every began touch.
class RecordingEngine : public ScriptEngineProtocol {
public:
    // The journal is borrowed, not owned, so it must outlive the engine. In the script tests it is
    // a fixture member, and TearDown removes the engine before the fixture is destroyed.
    explicit RecordingEngine(std::vector<std::string>* journal) : _journal(journal) {}
    int getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int) override {}
    int reallocateScriptHandler(int) override { return 0; }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    bool handleAssert(const char*) override { return false; }
    bool parseConfig(int, const std::string&) override { return false; }
    // The kind decides what the data pointer refers to, so each case casts to the type that
    // belongs to its kind; a wrong pairing would read unrelated memory. Returning 1 for a single
    // touch claims it, while the other kinds return 0.
    int sendEvent(ScriptEvent* evt) override
    {
        switch (evt->kind) {
        case kTouchEvent: {
            auto* d = static_cast<ScriptTouchData*>(evt->data);
            _journal->push_back("touch " + std::to_string(d->action));
            return 1;
        }
        case kTouchesEvent: {
            auto* d = static_cast<ScriptTouchesData*>(evt->data);
            _journal->push_back("touches " + std::to_string(d->action) + " x" + std::to_string(d->touches->size()));
            return 0;
        }
        case kKeypadEvent:
            _journal->push_back("key " + std::to_string(static_cast<ScriptKeypadData*>(evt->data)->action));
            return 0;
        case kAccelerometerEvent: {
            // The acceleration is wrapped once more: the event's data is an object record, and its
            // value points to the reading. Truncating x to an int keeps the journal text short and
            // exact.
            auto* a = static_cast<Acceleration*>(static_cast<ScriptEventObjectData*>(evt->data)->value);
            _journal->push_back("acceleration " + std::to_string(static_cast<int>(a->x)));
            return 0;
        }
        default:
            return 0;
        }
    }

private:
    std::vector<std::string>* _journal;
};

class LayerTest : public SceneGLTest {};

TEST_F(LayerTest, ScenesAndLayersTakeTheWindowSize)
{
    Scene* scene = Scene::create();
    EXPECT_TRUE(scene->getContentSize().equals(Size(kSize, kSize)));
    EXPECT_EQ(scene->getScene(), scene);
    Layer* layer = Layer::create();
    scene->addChild(layer);
    EXPECT_EQ(layer->getScene(), scene);
    EXPECT_TRUE(layer->getContentSize().equals(Size(kSize, kSize)));
    EXPECT_TRUE(layer->isIgnoreAnchorPointForPosition());
    layer->setTag(7);
    scene->setTag(3);
    // The descriptions are compared as exact strings, including the lower-case "tag" of the scene
    // and the capital one of the layers. The -1 further down is the tag of a node that was never
    // given one.
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = 3>");
    EXPECT_EQ(layer->getDescription(), "<Layer | Tag = 7>");
    EXPECT_EQ(LayerColor::create()->getDescription(), "<LayerColor | Tag = -1>");
    EXPECT_EQ(LayerGradient::create()->getDescription(), "<LayerGradient | Tag = -1>");
}

TEST_F(LayerTest, AColourLayerFillsItsBoxInOneDraw)
{
    LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 255), 100, 50);
    layer->setPosition(20, 20);
    EXPECT_EQ(layer->getBlendFunc().src, static_cast<uint32_t>(GL_SRC_ALPHA));
    {
        GLCallCounter counter;
        drawFrame(layer);
        EXPECT_EQ(counter.count("glDrawArrays"), 1);
    }
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    EXPECT_EQ(renderer->getDrawnVertices(), 4);
    // The box covers 20 to 120 across and 20 to 70 up. The patches begin two pixels inside or
    // outside these edges, so rounding at the border can't decide the result.
    EXPECT_TRUE(ctx().regionIs(22, 22, 96, 46, RGBA{255, 0, 0, 255}));
    EXPECT_TRUE(ctx().regionIs(122, 22, 10, 46, RGBA{0, 0, 0, 0}));
    EXPECT_TRUE(ctx().regionIs(22, 72, 96, 10, RGBA{0, 0, 0, 0}));

    layer->changeWidth(50);
    const Vec2* v = layer->getSquareVertices();
    // The corners run bottom row first, left before right. The height stays 50 because changeWidth
    // touches just the width.
    EXPECT_TRUE(v[0].equals(Vec2(0, 0)) && v[1].equals(Vec2(50, 0)) && v[2].equals(Vec2(0, 50)) &&
                v[3].equals(Vec2(50, 50)));
    layer->setColor(Color3B(0, 0, 255));
    layer->setOpacity(128);
    drawFrame(layer);
    // The source factor applies to the alpha channel as well: blue becomes 255 x 128 / 255 = 128,
    // while alpha becomes 128 x 128 / 255, about 64. The tolerance of 3 absorbs rounding.
    EXPECT_TRUE(ctx().regionIs(22, 22, 46, 46, RGBA{0, 0, 128, 64}, 3));
    EXPECT_TRUE(ctx().regionIs(72, 22, 40, 46, RGBA{0, 0, 0, 0}));

    // A colour layer in the tree draws between sprites in the order of the tree.
    Node* root = Node::create();
    // The green box is added first but has the higher z order, so it must be drawn last; order of
    // insertion alone would hide it under the white one.
    root->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 30, 30), 1);
    root->addChild(LayerColor::create(Color4B(255, 255, 255, 255), 60, 60), 0);
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(2, 2, 26, 26, RGBA{0, 255, 0, 255}));
    EXPECT_TRUE(ctx().regionIs(32, 32, 26, 26, RGBA{255, 255, 255, 255}));
}

TEST_F(LayerTest, GradientCornersFollowTheVectorAndTheOpacities)
{
    LayerGradient* g = LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255));
    ASSERT_NE(g, nullptr);
    // Green is expected to be 0 throughout, as neither end colour contains any, so the callers
    // pass just red, blue and alpha.
    auto expectColor = [](const Color4F& c, float r, float b, float a, const char* what) {
        EXPECT_NEAR(c.r, r, 0.002f) << what;
        EXPECT_NEAR(c.g, 0.0f, 0.002f) << what;
        EXPECT_NEAR(c.b, b, 0.002f) << what;
        EXPECT_NEAR(c.a, a, 0.002f) << what;
    };
    // The pointer is fetched once and read after every setter below, so the setters have to
    // rewrite the corner colours in place and at once, without waiting for a draw.
    const Color4F* c = g->getSquareColors();
    // Colours 0 and 1 are the bottom corners, 2 and 3 the top ones.
    expectColor(c[0], 0, 1, 1, "bottom-left");
    expectColor(c[1], 0, 1, 1, "bottom-right");
    expectColor(c[2], 1, 0, 1, "top-left");
    expectColor(c[3], 1, 0, 1, "top-right");

    g->setCompressedInterpolation(false);
    // The values are (1 - 1/√2) / 2 = 0.146 and (1 + 1/√2) / 2 = 0.854: without compression the
    // corners of a vertical gradient stop short of the pure end colours.
    expectColor(c[0], 0.146f, 0.854f, 1, "bottom, not compressed");
    expectColor(c[3], 0.854f, 0.146f, 1, "top, not compressed");

    g->setCompressedInterpolation(true);
    g->setOpacity(128);
    expectColor(c[0], 0, 1, 128 / 255.0f, "faded bottom");
    expectColor(c[3], 1, 0, 128 / 255.0f, "faded top");
    g->setOpacity(255);
    // The end colour's alpha changes apart from the layer's opacity, which was put back to 255
    // just before; the corner keeps its blue and loses only its alpha.
    g->setEndOpacity(0);
    expectColor(c[0], 0, 1, 0, "clear end");

    // A zero vector has no length to normalise by, so the four corners take the start colour.
    // Their alpha is 1 even though the end opacity is still 0 here.
    g->setVector(Vec2(0, 0));
    for (int i = 0; i < 4; ++i) {
        expectColor(c[i], 1, 0, 1, "no direction");
    }

    // Drawn: red at the top, blue at the bottom, blended between.
    LayerGradient* drawn = LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255));
    drawn->changeWidthAndHeight(100, 200);
    drawFrame(drawn);
    // The pixel centre at 198.5 of 200 gives red 0.9925 x 255, about 253, and blue about 2, within
    // the bounds below; the bottom sample mirrors it at 1.5.
    const RGBA top = ctx().pixelAt(50, 198);
    const RGBA bottom = ctx().pixelAt(50, 1);
    const RGBA middle = ctx().pixelAt(50, 100);
    EXPECT_GT(top.r, 250);
    EXPECT_LT(top.b, 5);
    EXPECT_GT(bottom.b, 250);
    EXPECT_LT(bottom.r, 5);
    EXPECT_NEAR(middle.r, 128, 4);
    EXPECT_NEAR(middle.b, 128, 4);
    EXPECT_EQ(drawn->getStartColor().r, 255);
    EXPECT_EQ(drawn->getEndColor().b, 255);
}

TEST_F(LayerTest, AMultiplexShowsOneLayerAndChecksItsIndexes)
{
    Layer* a = Layer::create();
    Layer* b = Layer::create();
    Vector<Layer*> layers;
    layers.pushBack(a);
    layers.pushBack(b);
    LayerMultiplex* m = LayerMultiplex::createWithArray(layers);
    ASSERT_NE(m, nullptr);
    // The first layer of the array is shown from the start, as the multiplex's child; the second
    // has no parent until it is switched to.
    EXPECT_EQ(a->getParent(), m);
    EXPECT_EQ(m->getDescription(), "<LayerMultiplex | Tag = -1, Layers = 1");

    m->switchTo(1);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(b->getParent(), m);
    EXPECT_EQ(m->getEnabledLayer(), 1);

    // 2 is one past the last index and -1 lies before the first. The log is taken after every
    // call, so a message left by one call can't satisfy the check on the next.
    for (int bad : {2, -1}) {
        m->switchTo(bad);
        EXPECT_NE(takeLog().find("LayerMultiplex::switchTo: Invalid index"), std::string::npos) << bad;
        m->switchToAndReleaseMe(bad);
        EXPECT_NE(takeLog().find("LayerMultiplex::switchToAndReleaseMe: Invalid index"), std::string::npos) << bad;
    }
    // The refused switches must leave the shown layer attached, so the index has to be checked
    // before the current layer is removed.
    EXPECT_EQ(b->getParent(), m);

    m->switchTo(0);
    // The extra reference keeps b usable after the multiplex has detached it, and is given back at
    // the end of the test.
    b->retain();
    m->switchToAndReleaseMe(1);  // a is let go of, b shown
    EXPECT_EQ(m->getLayerAt(0), nullptr);
    EXPECT_EQ(b->getParent(), m);
    m->switchTo(0);  // the empty entry: nothing is shown
    EXPECT_EQ(m->getChildrenCount(), 0);
    EXPECT_EQ(b->getParent(), nullptr);
    // Letting go of a layer empties its entry without removing it, so the indexes of the other
    // layers don't shift.
    EXPECT_EQ(m->getLayerCount(), 2);
    b->release();

    EXPECT_EQ(LayerMultiplex::createWithArray(Vector<Layer*>()), nullptr);
    EXPECT_NE(takeLog().find("no layer to show"), std::string::npos);
}

class LayerScriptTest : public LayerTest {
protected:
    // The dispatcher is put in place before the scene is built, so whatever is created afterwards
    // can find it. The scene is retained because the pool is cleared in TearDown, and it enters at
    // once so that layers added by a test are running. The provider reads the member at the time
    // of the call.
    void SetUp() override
    {
        LayerTest::SetUp();
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        loop.eventDispatcher = dispatcher;
        scene = Scene::create();
        scene->retain();
        dispatcher->setRunningSceneProvider([this]() -> EventNode* { return scene; });
        scene->onEnter();
    }
    // The order matters: the scene exits and is released, and the pool is cleared, while the
    // dispatcher still exists, because layers going away take their listeners off it. The
    // dispatcher and the engine follow once the layers are gone, and the base fixture goes last.
    void TearDown() override
    {
        scene->onExit();
        scene->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
        loop.eventDispatcher = nullptr;
        dispatcher->release();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        LayerTest::TearDown();
    }
    // The event lives on the stack and holds a bare pointer to the caller's touch, so both have to
    // last until dispatchEvent returns.
    void touch(EventTouch::EventCode code, Touch* t)
    {
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({t});
        dispatcher->dispatchEvent(&event);
    }

    std::vector<std::string> journal;
    EventDispatcher* dispatcher = nullptr;
    Scene* scene = nullptr;
};

TEST_F(LayerScriptTest, WithoutAScriptEngineALayerClaimsTouchesAndSendsNothing)
{
    Layer* layer = Layer::create();
    scene->addChild(layer);
    // Null arguments will do here: with no engine set there is nothing to forward them to, and the
    // layer gives its default answer.
    EXPECT_TRUE(layer->onTouchBegan(nullptr, nullptr));
    layer->onKeyReleased(EventKeyboard::KeyCode::KEY_BACK, nullptr);
    EXPECT_TRUE(journal.empty());
}

TEST_F(LayerScriptTest, TouchesKeysAndAccelerationReachTheScriptEngine)
{
    ScriptEngineManager::getInstance()->setScriptEngine(new RecordingEngine(&journal));
    Layer* layer = Layer::create();
    Layer* below = Layer::create();
    // Added first, this layer lies under the other. It listens as well, so a touch that wasn't
    // swallowed would show up as extra journal entries.
    scene->addChild(below);
    scene->addChild(layer);
    below->setTouchMode(1);
    below->setTouchEnabled(true);

    // One at a time, swallowing: the upper layer claims the touch, the lower never sees it.
    layer->setTouchMode(1);
    layer->setTouchEnabled(true);
    ASSERT_NE(dynamic_cast<EventListenerTouchOneByOne*>(layer->getTouchListener()), nullptr);
    Touch t;
    t.setTouchInfo(1, 10, 10);
    touch(EventTouch::EventCode::BEGAN, &t);
    touch(EventTouch::EventCode::MOVED, &t);
    touch(EventTouch::EventCode::ENDED, &t);
    // The numbers are the action codes: 0 began, 1 moved, 2 ended and, further down, 3 cancelled.
    // In the all-at-once entries, x1 is the number of touches.
    EXPECT_EQ(journal, (std::vector<std::string>{"touch 0", "touch 1", "touch 2"}));

    // All at once: the listener is rebuilt in the other kind.
    below->setTouchEnabled(false);
    journal.clear();
    layer->setTouchMode(0);
    ASSERT_NE(dynamic_cast<EventListenerTouchAllAtOnce*>(layer->getTouchListener()), nullptr);
    touch(EventTouch::EventCode::BEGAN, &t);
    touch(EventTouch::EventCode::CANCELLED, &t);
    EXPECT_EQ(journal, (std::vector<std::string>{"touches 0 x1", "touches 3 x1"}));

    layer->setTouchEnabled(false);
    EXPECT_EQ(layer->getTouchListener(), nullptr);
    journal.clear();
    touch(EventTouch::EventCode::BEGAN, &t);
    EXPECT_TRUE(journal.empty());

    layer->setKeypadEnabled(true);
    EXPECT_TRUE(layer->isKeyboardEnabled());
    EventKeyboard pressed(EventKeyboard::KeyCode::KEY_BACK, true);
    dispatcher->dispatchEvent(&pressed);
    EventKeyboard released(EventKeyboard::KeyCode::KEY_BACK, false);
    dispatcher->dispatchEvent(&released);
    // One entry for two events: the press is not forwarded, the release is, and its action is the
    // key code itself.
    EXPECT_EQ(journal, (std::vector<std::string>{"key " + std::to_string(static_cast<int>(
                                                              EventKeyboard::KeyCode::KEY_BACK))}));

    journal.clear();
    layer->setAccelerometerEnabled(true);
    Acceleration a;
    a.x = 3;
    EventAcceleration acc(a);
    dispatcher->dispatchEvent(&acc);
    EXPECT_EQ(journal, (std::vector<std::string>{"acceleration 3"}));
    layer->setAccelerometerEnabled(false);
    dispatcher->dispatchEvent(&acc);
    // The journal isn't cleared after the first reading, so a size of 1 shows that the second
    // dispatch added nothing.
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(LayerScriptTest, AFixedPriorityListenerGoesWithItsLayer)
{
    ScriptEngineManager::getInstance()->setScriptEngine(new RecordingEngine(&journal));
    Layer* layer = Layer::create();
    // The layer has no parent to hold it, so the test keeps its own reference until the release
    // near the end.
    layer->retain();
    layer->setTouchMode(1);
    // A priority other than 0 registers the listener by number instead of by place in the scene,
    // which is why a layer outside the scene can hear touches.
    layer->setTouchPriority(5);
    layer->setTouchEnabled(true);
    EventListener* listener = layer->getTouchListener();
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->getFixedPriority(), 5);
    // Not in the scene, it hears touches all the same.
    Touch t;
    t.setTouchInfo(1, 10, 10);
    touch(EventTouch::EventCode::BEGAN, &t);
    touch(EventTouch::EventCode::ENDED, &t);
    EXPECT_EQ(journal, (std::vector<std::string>{"touch 0", "touch 2"}));

    // Back to the scene-graph priority: a rebuilt listener, silent off the scene.
    layer->setTouchPriority(0);
    EXPECT_NE(layer->getTouchListener(), nullptr);
    // The listener is fetched again because changing the priority replaced the earlier one; the
    // pointer saved above must not be used from here on.
    EXPECT_EQ(layer->getTouchListener()->getFixedPriority(), 0);
    journal.clear();
    touch(EventTouch::EventCode::BEGAN, &t);
    EXPECT_TRUE(journal.empty());

    // Removing the listener keeps the flag; enabling again builds a new one.
    layer->setTouchPriority(3);
    layer->removeTouchListener();
    EXPECT_EQ(layer->getTouchListener(), nullptr);
    EXPECT_TRUE(layer->isTouchEnabled());
    touch(EventTouch::EventCode::BEGAN, &t);
    EXPECT_TRUE(journal.empty());
    // The flag is still set, so it is cleared first to make the enabling a real change. The touch
    // then arrives off the scene, which shows that priority 3 was kept.
    layer->setTouchEnabled(false);
    layer->setTouchEnabled(true);
    touch(EventTouch::EventCode::BEGAN, &t);
    EXPECT_EQ(journal, (std::vector<std::string>{"touch 0"}));

    // The layer gone, its fixed-priority listener is gone too.
    layer->release();
    // The pool may hold the last reference after the release, so clearing it is what destroys the
    // layer. The touch that follows would otherwise reach a listener calling into a dead object.
    PoolManager::getInstance()->getCurrentPool()->clear();
    journal.clear();
    touch(EventTouch::EventCode::BEGAN, &t);
    EXPECT_TRUE(journal.empty());
}

} // namespace
