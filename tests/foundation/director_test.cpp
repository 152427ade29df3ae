// The director with test parts: frames driven by an injected clock, the
// scene stack's life-cycle order, pause and resume, projections and the
// conversions between view and GL coordinates, the statistics texts, the
// purge, and the crash guard around a frame.

#include "kite/foundation/Configuration.h"
#include "kite/foundation/CrashGuard.h"
#include "kite/foundation/Director.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace kite;

namespace {

using Journal = std::vector<std::string>;

// A scene as far as the director sees one: a node that writes its life cycle
// into a journal.
class TestScene : public Node {
public:
    // The journal is borrowed and must outlive the scene, because the destructor still writes to
    // it. The fixture keeps to this by ending the director in TearDown, while its journal member
    // is alive.
    TestScene(std::string name, Journal* journal) : _name(std::move(name)), _journal(journal) {}

    // The hooks from here to cleanup write their note first and then forward to Node, so a scene's
    // own entry precedes whatever the base class does in response. Dropping the forward would
    // leave the node's real state out of step with the journal.
    void onEnter() override { note("enter"); Node::onEnter(); }
    void onEnterTransitionDidFinish() override { note("enterDone"); Node::onEnterTransitionDidFinish(); }
    void onExitTransitionDidStart() override { note("exitStart"); Node::onExitTransitionDidStart(); }
    void onExit() override { note("exit"); Node::onExit(); }
    void cleanup() override { note("cleanup"); Node::cleanup(); }
    // Visits are counted instead of journalled, so that drawing a frame adds no entries to the
    // exact life-cycle lists the tests compare.
    void visit(Renderer* renderer, const Mat4& transform, bool updated) override
    {
        ++visits;
        Node::visit(renderer, transform, updated);
    }
    // Makes the release of the last reference visible, which lets a test check when a scene dies
    // relative to the other steps of a switch.
    ~TestScene() override { note("destroyed"); }

    int visits = 0;

private:
    void note(const char* what) { _journal->push_back(_name + " " + what); }

    std::string _name;
    Journal* _journal;
};

// Turns a test scene into the handle type of the director's interface. The result is not a real
// Scene and must not be used as one; TestParts::nodeOfScene casts it back to TestScene before
// anything is called on it.
Scene* asScene(TestScene* scene)
{
    return reinterpret_cast<Scene*>(scene);
}

// Counts calls in place of drawing. The batch and vertex figures are plain fields, so a test can
// set what the statistics should report.
class FakeRenderer : public RendererBase {
public:
    Renderer* asRenderer() override { return reinterpret_cast<Renderer*>(this); }
    void initGLView() override { ++initCalls; }
    void render() override
    {
        ++renders;
        // Rendering is journalled on request, since most tests compare the journal exactly and
        // would otherwise find a "render" entry in it.
        if (journal) {
            journal->push_back("render");
        }
    }
    ssize_t getDrawnBatches() const override { return batches; }
    ssize_t getDrawnVertices() const override { return vertices; }

    int initCalls = 0;
    int renders = 0;
    ssize_t batches = 0;
    ssize_t vertices = 0;
    Journal* journal = nullptr;
};

// Writes its shutdown steps and its own destruction to the journal, so the purge test can tell
// stopping the loading thread from releasing the cache.
class FakeTextureCache : public TextureCacheBase {
public:
    explicit FakeTextureCache(Journal* journal) : _journal(journal) {}
    ~FakeTextureCache() override { _journal->push_back("texture cache released"); }
    TextureCache* asTextureCache() override { return reinterpret_cast<TextureCache*>(this); }
    void stopLoadingThread() override { _journal->push_back("loading thread stopped"); }
    void removeUnusedTextures() override { _journal->push_back("unused textures removed"); }
    std::string describeCachedTextures() const override { return "no textures"; }

private:
    Journal* _journal;
};

// The design size and the visible size are the same and the origin is zero, so view and design
// coordinates share one scale and expected values can be worked out by hand.
class FakeView : public GLViewBase {
public:
    FakeView(float width, float height, Journal* journal) : _size(width, height), _journal(journal) {}
    GLView* asGLView() override { return reinterpret_cast<GLView*>(this); }
    Size designResolutionSize() const override { return _size; }
    Size visibleSize() const override { return _size; }
    Vec2 visibleOrigin() const override { return Vec2(0, 0); }
    void setViewportInPoints(float x, float y, float w, float h) override
    {
        // Keeps the last rectangle it was given, for comparison with the window size.
        viewport = Rect(x, y, w, h);
    }
    void pollInput() override {}
    void present() override { ++presents; }
    void endView() override { _journal->push_back("view ended"); }

    Rect viewport;
    int presents = 0;

private:
    Size _size;
    Journal* _journal;
};

// Counterpart of asScene for views: viewOfGLView in the test parts reverses this cast, so a
// pointer passed to the director as a GLView has to come from a FakeView.
GLView* asView(FakeView* view)
{
    return reinterpret_cast<GLView*>(view);
}

// Label stand-ins for the statistics overlay.
class StatsLabel : public Node {
public:
    std::string text;
};

// Supplies the director with the fakes and translates between its handle types and the test
// classes. The destroy and invalidate hooks do nothing but write a journal entry, which turns the
// order of the purge into a list that can be compared.
class TestParts : public DirectorParts {
public:
    explicit TestParts(Journal* journal) : journal(journal) {}

    TextureCacheBase* createTextureCache() override { return new FakeTextureCache(journal); }
    RendererBase* createRenderer() override
    {
        // The pointer is kept so that the fixture can read the counters. The parts do not delete
        // the renderer, and the pointer is of no use once the director has been purged.
        renderer = new FakeRenderer();
        return renderer;
    }
    // The cast goes to TestScene first, the exact type asScene started from, and the return then
    // converts to the base class. Casting straight to SceneGraphNode would skip any pointer
    // adjustment between derived and base.
    SceneGraphNode* nodeOfScene(Scene* scene) override { return reinterpret_cast<TestScene*>(scene); }
    Scene* sceneOfNode(SceneGraphNode* node) override
    {
        // Steps down the hierarchy with static casts before making the handle, the reverse of
        // nodeOfScene. The node must really be a TestScene, as nothing checks it at run time.
        return asScene(static_cast<TestScene*>(static_cast<Node*>(node)));
    }
    SceneGraphNode* nodeOfNode(Node* node) override { return node; }
    Node* nodeOfGraphNode(SceneGraphNode* node) override { return static_cast<Node*>(node); }
    GLViewBase* viewOfGLView(GLView* view) override { return reinterpret_cast<FakeView*>(view); }

    void clearBuffers() override { journal->push_back("clear"); }
    void createStatsLabels(float, const Vec2&, SceneGraphNode** fps, SceneGraphNode** calls,
                           SceneGraphNode** vertices) override
    {
        // Without the flag the three labels come back null, which gives the director a state with
        // statistics switched on but nowhere to show them.
        if (!statsLabels) {
            *fps = *calls = *vertices = nullptr;
            return;
        }
        for (SceneGraphNode** label : {fps, calls, vertices}) {
            *label = new StatsLabel();
        }
    }
    void setStatsLabelText(SceneGraphNode* label, const std::string& text) override
    {
        // The label must be one made by createStatsLabels, since both casts are unchecked.
        static_cast<StatsLabel*>(static_cast<Node*>(label))->text = text;
    }
    void destroyFontCaches() override { journal->push_back("font caches"); }
    void destroyDrawingPrimitives() override { journal->push_back("drawing primitives"); }
    void destroySpriteCaches() override { journal->push_back("sprite caches"); }
    void destroyProgramCaches() override { journal->push_back("program caches"); }
    void invalidateStateCache() override { journal->push_back("GL state"); }

    Journal* journal;
    FakeRenderer* renderer = nullptr;
    bool statsLabels = false;
};

// File utilities whose end the purge test can see.
Journal* g_fileUtilsJournal = nullptr;

// Reaches the journal through a global because the object is made by a factory without arguments.
// The null test covers an instance that outlives the test, after TearDown has cleared the pointer.
class JournalFileUtils : public FileUtils {
public:
    ~JournalFileUtils() override
    {
        if (g_fileUtilsJournal != nullptr) {
            g_fileUtilsJournal->push_back("file utilities destroyed");
        }
    }
};

FileUtils* makeJournalFileUtils()
{
    return new JournalFileUtils();
}

// The fake time in microseconds. It is a global so that the clock lambda needs no capture, and it
// stands still unless a test moves it, so frame steps do not depend on the speed of the machine.
int64_t g_now = 0;
// The frame intervals in seconds that the director has passed to its driver, oldest first.
std::vector<double> g_intervals;

// Builds a fresh director for each test and ends it afterwards. The clock, the interval sink and
// the parts are static settings of the director, so they are put in place before it exists and
// taken away after it is gone.
class DirectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts at one second instead of zero, which leaves room for a test to turn the clock
        // back without reaching negative times.
        g_now = 1000000;
        g_intervals.clear();
        Director::setClock([](int64_t& us) {
            us = g_now;
            return true;
        });
        DisplayLinkDirector::setAnimationIntervalSink([](double seconds) { g_intervals.push_back(seconds); });
        parts = std::make_unique<TestParts>(&journal);
        // Must come before getInstance: creating the director is what calls createRenderer, and
        // the renderer pointer is read from the parts right after it.
        Director::setParts(parts.get());
        director = Director::getInstance();
        renderer = parts->renderer;
    }

    void TearDown() override
    {
        // peekInstance is used because it does not create a director. Some tests have already
        // purged theirs, and getInstance would build a new one here.
        if (Director::peekInstance() != nullptr) {
            Director::peekInstance()->endFromScript();
            // endFromScript merely requests the end; the purge happens in the next turn of the
            // main loop. It has to run now, while the parts and the journal it writes to still
            // exist.
            Director::peekInstance()->mainLoop();
        }
        ASSERT_EQ(Director::peekInstance(), nullptr);
        Director::setParts(nullptr);
        Director::setClock(nullptr);
        DisplayLinkDirector::setAnimationIntervalSink(nullptr);
        Director::setArmatureDataPurge(nullptr);
        FileUtils::setPlatformFactory(nullptr);
        g_fileUtilsJournal = nullptr;
        // Empties the log so that entries of this test do not turn up in the next one.
        cpp_log_take();
    }

    // One tick of the frame driver, `us` microseconds after the previous one.
    void tick(int64_t us = 16667)
    {
        // The clock moves before the loop runs, so `us` is the step this very turn measures. Zero
        // and negative values are allowed and stand for a stuck clock and one running backwards.
        // The default is about one sixtieth of a second.
        g_now += us;
        // If the turn purges the director, a further tick would make a new one through
        // getInstance, so a test that checks for the end should look with peekInstance directly
        // afterwards.
        Director::getInstance()->mainLoop();
    }

    TestScene* makeScene(const char* name)
    {
        auto* scene = new TestScene(name, &journal);
        // Hands the first reference to the autorelease pool. The scene survives the end of the
        // frame if the director has taken it by then, and the test need not release it.
        scene->autorelease();
        return scene;
    }

    // Returns the entries since the last call and leaves the journal empty, so each comparison
    // covers one step. Calling it without using the result discards the entries of a set-up phase.
    Journal take()
    {
        Journal out;
        out.swap(journal);
        return out;
    }

    // Declared before the parts, which hold a pointer to it, so it is destroyed after them.
    Journal journal;
    std::unique_ptr<TestParts> parts;
    // Borrowed pointers: both this and the renderer dangle after a turn that purges the director.
    Director* director = nullptr;
    FakeRenderer* renderer = nullptr;
};

// ---- frames ------------------------------------------------------------------

TEST_F(DirectorTest, FirstFrameAfterStartHasZeroDeltaAndDrawsNothing)
{
    std::vector<float> deltas;
    // The fixture's address serves as the key under which the callback is registered and later
    // removed.
    director->getScheduler()->schedulePerFrame([&](float dt) { deltas.push_back(dt); }, this, 0, false);

    TestScene* a = makeScene("A");
    director->runWithScene(asScene(a));
    EXPECT_TRUE(take().empty()) << "the scene waits for the next frame";
    // Exactly one interval has reached the driver since set-up, the default of 60 frames a second.
    ASSERT_EQ(g_intervals.size(), 1u);
    EXPECT_DOUBLE_EQ(g_intervals[0], 1.0 / 60);

    tick();
    // There is no earlier time to measure from, so the step is zero. A zero step skips the
    // scheduler, the scene switch and the drawing, which is why most tests tick twice before they
    // expect a frame.
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(renderer->renders, 0);
    EXPECT_EQ(director->getTotalFrames(), 0u);
    EXPECT_TRUE(deltas.empty());

    tick(20000);
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 0.02f);
    // The buffers are cleared before the pending scene is entered, and the scene is drawn in the
    // same frame it enters.
    EXPECT_EQ(take(), (Journal{"clear", "A enter", "A enterDone"}));
    EXPECT_EQ(a->visits, 1);
    EXPECT_EQ(renderer->renders, 1);
    EXPECT_EQ(director->getTotalFrames(), 1u);
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_FLOAT_EQ(deltas[0], 0.02f);
    EXPECT_EQ(director->getRunningScene(), asScene(a));

    // Two ticks closer together than the float epsilon: the second is skipped.
    tick(0);
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_EQ(deltas.size(), 1u);

    // A clock running backwards gives no negative step: the frame is skipped.
    tick(-5000);
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    EXPECT_EQ(director->getTotalFrames(), 1u);
    // The callback refers to the local `deltas`, so it is removed before that vector goes out of
    // scope.
    director->getScheduler()->unscheduleUpdate(this);
}

TEST_F(DirectorTest, FailedClockSkipsTheFrame)
{
    director->runWithScene(asScene(makeScene("A")));
    tick();
    tick();
    ASSERT_EQ(director->getTotalFrames(), 1u);
    // Reports failure without writing a time, so the director has no value to compute a step from.
    Director::setClock([](int64_t&) { return false; });
    tick();
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    EXPECT_EQ(director->getTotalFrames(), 1u);
}

TEST_F(DirectorTest, StoppedAnimationDrawsNothingAndRestartsWithZeroDelta)
{
    director->runWithScene(asScene(makeScene("A")));
    tick();
    tick();
    ASSERT_EQ(director->getTotalFrames(), 1u);

    director->stopAnimation();
    // The clock advances by about 50 ms while nothing is drawn. After the restart this gap must
    // not appear as one large step.
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_EQ(renderer->renders, 1);

    director->startAnimation();
    tick();
    EXPECT_EQ(director->getTotalFrames(), 1u) << "first frame after a restart has a zero step";
    tick();
    EXPECT_EQ(director->getTotalFrames(), 2u);
}

TEST_F(DirectorTest, FrameDispatchesItsEventsAndClearsTheAutoreleasePool)
{
    // Separate from the fixture's journal, so events and the render call can be compared without
    // life-cycle entries in between.
    Journal events;
    auto listen = [&](const char* name) {
        director->getEventDispatcher()->addCustomEventListener(
            name, [&events, name](EventCustom* event) {
                EXPECT_EQ(event->getUserData(), Director::peekInstance());
                events.push_back(name);
            });
    };
    // The dispatcher starts disabled; a GL view switches it on.
    FakeView* view = new FakeView(1136, 640, &journal);
    director->setOpenGLView(asView(view));
    // The director holds its own reference to the view, so the creator's reference can go at once.
    view->release();
    listen(Director::EVENT_AFTER_UPDATE);
    listen(Director::EVENT_AFTER_VISIT);
    listen(Director::EVENT_AFTER_DRAW);
    // Lets the renderer write into the same list, which shows where rendering falls between the
    // visit and draw events.
    renderer->journal = &events;

    director->runWithScene(asScene(makeScene("A")));
    tick();
    tick();
    // One group of entries for two ticks: the first turn has a zero step and sends none of these
    // events.
    EXPECT_EQ(events, (Journal{Director::EVENT_AFTER_UPDATE, Director::EVENT_AFTER_VISIT, "render",
                               Director::EVENT_AFTER_DRAW}));

    // An object autoreleased during a frame dies at the end of that frame.
    bool destroyed = false;
    struct Probe : Ref {
        bool* flag;
        explicit Probe(bool* f) : flag(f) {}
        ~Probe() override { *flag = true; }
    };
    director->getScheduler()->schedulePerFrame(
        [&](float) {
            if (!destroyed) {
                (new Probe(&destroyed))->autorelease();
            }
        },
        &destroyed, 0, false);
    tick();
    EXPECT_TRUE(destroyed);
    director->getScheduler()->unscheduleUpdate(&destroyed);
    // The listeners and the renderer point at the local `events`. They are detached here because
    // TearDown runs another turn after the local is gone.
    director->getEventDispatcher()->removeAllEventListeners();
    renderer->journal = nullptr;
}

// ---- scenes -------------------------------------------------------------------

TEST_F(DirectorTest, PushPopAndReplaceRunTheLifeCycleInOrder)
{
    // Scenes are made just before use: the pool drops them at the end of a frame.
    TestScene* a = makeScene("A");

    director->runWithScene(asScene(a));
    tick();
    tick();
    take();

    // A pushed-over scene exits without clean-up.
    TestScene* b = makeScene("B");
    director->pushScene(asScene(b));
    // Pushing only marks the scene as next; the exit and enter calls wait for the following frame.
    EXPECT_TRUE(take().empty());
    tick();
    EXPECT_EQ(take(), (Journal{"clear", "A exitStart", "A exit", "B enter", "B enterDone"}));
    EXPECT_FALSE(director->isSendCleanupToScene());

    // Popping returns to A and cleans B up; B dies with its last reference.
    director->popScene();
    tick();
    // B dies before A enters. The pool gave up its reference at the end of the earlier frame, so
    // the switch drops the last one.
    EXPECT_EQ(take(), (Journal{"clear", "B exitStart", "B exit", "B cleanup", "B destroyed", "A enter",
                               "A enterDone"}));
    EXPECT_EQ(director->getSceneStackSize(), 1u);

    // Replacing a pending scene that never ran: clean-up only.
    TestScene* e = makeScene("E");
    TestScene* c = makeScene("C");
    director->pushScene(asScene(e));
    director->replaceScene(asScene(c));
    // The clean-up happens inside replaceScene, with no exit calls because E was never entered.
    // The stack stays at two, A with C above it.
    EXPECT_EQ(take(), (Journal{"E cleanup"}));
    EXPECT_EQ(director->getSceneStackSize(), 2u);
    tick();
    // E is destroyed last because the autorelease pool still holds it until the end of this frame.
    EXPECT_EQ(take(), (Journal{"clear", "A exitStart", "A exit", "A cleanup", "C enter", "C enterDone",
                               "E destroyed"}));

    // Replacing the pending scene with itself does nothing.
    TestScene* d = makeScene("D");
    director->pushScene(asScene(d));
    director->replaceScene(asScene(d));
    EXPECT_TRUE(take().empty());
    tick();
    EXPECT_EQ(take(), (Journal{"clear", "C exitStart", "C exit", "D enter", "D enterDone"}));
    EXPECT_EQ(director->getRunningScene(), asScene(d));

    // Back to the root: D (running) leaves the stack and is cleaned up at the
    // switch; C below it is no longer running, so it is only cleaned up.
    ASSERT_EQ(director->getSceneStackSize(), 3u);
    director->popToRootScene();
    // C goes at once, while D must wait because it is still the running scene.
    EXPECT_EQ(take(), (Journal{"C cleanup", "C destroyed"}));
    tick();
    EXPECT_EQ(take(), (Journal{"clear", "D exitStart", "D exit", "D cleanup", "D destroyed", "A enter",
                               "A enterDone"}));
    EXPECT_EQ(director->getRunningScene(), asScene(a));

    // Level beyond the stack: nothing.
    director->popToSceneStackLevel(5);
    EXPECT_FALSE(director->isPurgeRequested());
}

TEST_F(DirectorTest, EmptyStackCallsAreRefusedWithoutHarm)
{
    director->popScene();
    EXPECT_EQ(director->getSceneStackSize(), 0u);
    // An empty stack is different from popping the last scene: no end of the director is
    // requested.
    EXPECT_FALSE(director->isPurgeRequested());
    director->runWithScene(nullptr);
    director->pushScene(nullptr);
    EXPECT_EQ(director->getSceneStackSize(), 0u);

    // Replacing on an empty stack puts the scene there.
    TestScene* a = makeScene("A");
    director->replaceScene(asScene(a));
    EXPECT_EQ(director->getSceneStackSize(), 1u);
    // This test does not go through runWithScene, so it starts the animation itself before
    // ticking.
    director->startAnimation();
    tick();
    tick();
    EXPECT_EQ(director->getRunningScene(), asScene(a));
}

TEST_F(DirectorTest, PoppingTheLastScenePurgesOnTheNextTurn)
{
    g_fileUtilsJournal = &journal;
    // An instance that already exists would be returned by getInstance and the factory would not
    // be asked, so it is destroyed before the factory is set.
    FileUtils::destroyInstance();
    FileUtils::setPlatformFactory(&makeJournalFileUtils);
    FileUtils::getInstance();
    Director::setArmatureDataPurge([this] { journal.push_back("armature data"); });

    FakeView* view = new FakeView(1136, 640, &journal);
    director->setOpenGLView(asView(view));
    view->release();
    director->setDisplayStats(true);
    // The flag has to be set before createStatsLabel, or the parts hand back null labels and the
    // purge has none to deal with.
    parts->statsLabels = true;
    director->createStatsLabel();

    TestScene* a = makeScene("A");
    director->runWithScene(asScene(a));
    tick();
    tick();
    ASSERT_EQ(director->getTotalFrames(), 1u);
    take();

    director->popScene();
    EXPECT_TRUE(director->isPurgeRequested());
    EXPECT_EQ(take(), Journal{}) << "the scene lives until the purge";
    // Copied now because the renderer and the view do not survive the purge.
    const int renders = renderer->renders;
    const int presents = view->presents;
    g_now += 16667;
    director->mainLoop();

    EXPECT_EQ(Director::peekInstance(), nullptr);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(presents, 1);
    // The scene exits without "exitStart", as no transition takes place, and there is no "clear"
    // because the turn draws nothing. The file utilities go before the texture cache is released,
    // and the view ends last.
    EXPECT_EQ(take(), (Journal{"A exit", "A cleanup", "A destroyed", "font caches", "drawing primitives",
                               "armature data", "sprite caches", "program caches", "loading thread stopped",
                               "file utilities destroyed", "GL state", "texture cache released",
                               "view ended"}));
}

TEST_F(DirectorTest, PopToLevelZeroEndsTheDirector)
{
    director->runWithScene(asScene(makeScene("A")));
    director->popToSceneStackLevel(0);
    EXPECT_TRUE(director->isPurgeRequested());
    // The scene was still pending and had not been entered; the purge request is honoured on the
    // very next turn even so.
    tick();
    EXPECT_EQ(Director::peekInstance(), nullptr);
}

// ---- pause, resume and the animation interval ---------------------------------

TEST_F(DirectorTest, PauseTwiceKeepsTheFirstIntervalAndResumeRestoresIt)
{
    std::vector<float> deltas;
    director->getScheduler()->schedulePerFrame([&](float dt) { deltas.push_back(dt); }, this, 0, false);
    director->runWithScene(asScene(makeScene("A")));
    director->setAnimationInterval(1.0 / 30);
    tick();
    tick();
    ASSERT_EQ(deltas.size(), 1u);

    director->pause();
    // The second call must not store the paused interval of 0.25 s as the one to restore, or
    // resume would leave the game at four frames a second.
    director->pause();
    EXPECT_TRUE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.25);
    tick(250000);
    EXPECT_EQ(director->getTotalFrames(), 1u) << "the new interval restarts with a zero step";
    tick(250000);
    // The count stays at one from before the pause, although a frame with a full step of 0.25 s
    // has just been drawn.
    EXPECT_EQ(deltas.size(), 1u) << "no scheduler while paused";
    EXPECT_EQ(director->getTotalFrames(), 2u) << "frames are still drawn";

    director->resume();
    EXPECT_FALSE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 30);
    EXPECT_DOUBLE_EQ(g_intervals.back(), 1.0 / 30);
    tick();
    // Changing the interval restarts the timing, so the time spent paused does not reach the
    // scheduler as a step.
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    tick(33333);
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_NEAR(deltas[1], 0.033333f, 1e-6);
    director->getScheduler()->unscheduleUpdate(this);
}

TEST_F(DirectorTest, IntervalWhileStoppedReachesTheDriverOnlyAtStart)
{
    director->stopAnimation();
    // Drops the report made during set-up, so whatever is found below comes from this test's
    // calls.
    g_intervals.clear();
    director->setAnimationInterval(0.1);
    EXPECT_TRUE(g_intervals.empty());
    director->startAnimation();
    EXPECT_EQ(g_intervals, (std::vector<double>{0.1}));
}

// ---- matrices, projection and conversions -------------------------------------------

TEST_F(DirectorTest, MatrixStacksPushPopAndIgnoreUnknownTypes)
{
    Mat4 translation;
    Mat4::createTranslation(3, 4, 5, &translation);
    director->loadIdentityMatrix(MatrixStackType::MODELVIEW);
    director->pushMatrix(MatrixStackType::MODELVIEW);
    director->multiplyMatrix(MatrixStackType::MODELVIEW, translation);
    // Matrices are stored by column, so elements 12, 13 and 14 hold the x, y and z translation,
    // here 3, 4 and 5.
    EXPECT_EQ(director->getMatrix(MatrixStackType::MODELVIEW).m[12], 3.0f);
    director->popMatrix(MatrixStackType::MODELVIEW);
    EXPECT_EQ(director->getMatrix(MatrixStackType::MODELVIEW).m[12], 0.0f);

    director->loadMatrix(MatrixStackType::TEXTURE, translation);
    EXPECT_EQ(director->getMatrix(MatrixStackType::TEXTURE).m[13], 4.0f);
    // A value outside the enumeration. Loading through it changes nothing, and reading through it
    // falls back to the model-view stack.
    const auto bogus = static_cast<MatrixStackType>(7);
    director->loadMatrix(bogus, Mat4());
    EXPECT_EQ(director->getMatrix(bogus).m[12], 0.0f) << "reads the model-view stack";

    kmGLPushMatrix();
    kmGLTranslatef(1, 2, 3);
    // The free functions work on the director's own model-view stack, so the z translation of 3 is
    // visible through getMatrix.
    EXPECT_EQ(director->getMatrix(MatrixStackType::MODELVIEW).m[14], 3.0f);
    kmGLPopMatrix();
    director->resetMatrixStack();
    EXPECT_EQ(director->getMatrix(MatrixStackType::TEXTURE).m[13], 0.0f);
    EXPECT_EQ(director->getMatrixStack()->getDepth(MatrixStackType::MODELVIEW), 1u);
}

TEST_F(DirectorTest, OrthographicProjectionAndConversionsGiveExactNumbers)
{
    FakeView* view = new FakeView(1136, 640, &journal);
    int projectionEvents = 0;
    // Registered before the view is set, to show that setting the view sends no projection event
    // to it.
    director->getEventDispatcher()->addCustomEventListener(Director::EVENT_PROJECTION_CHANGED,
                                                           [&](EventCustom*) { ++projectionEvents; });
    director->setOpenGLView(asView(view));
    view->release();
    EXPECT_EQ(projectionEvents, 0) << "the dispatcher is switched on after the defaults are set";
    EXPECT_TRUE((director->getWinSize()).equals(Size(1136, 640)));
    EXPECT_TRUE((view->viewport).equals(Rect(0, 0, 1136, 640)));
    EXPECT_TRUE((director->getVisibleSize()).equals(Size(1136, 640)));
    EXPECT_EQ(director->getOpenGLView(), asView(view));
    EXPECT_EQ(renderer->initCalls, 1);

    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(projectionEvents, 1);
    const Mat4 p = director->getMatrix(MatrixStackType::PROJECTION);
    // The scale maps the width of 1136 onto the clip range of length 2, and the offset of -1 in
    // element 12 moves the left edge to -1. For the right edge this gives 1136 * 2 / 1136 - 1 = 1.
    // The height works the same way, and the depth range spans 2048 units.
    EXPECT_FLOAT_EQ(p.m[0], 2.0f / 1136);
    EXPECT_FLOAT_EQ(p.m[5], 2.0f / 640);
    EXPECT_FLOAT_EQ(p.m[10], -2.0f / 2048);
    EXPECT_FLOAT_EQ(p.m[12], -1.0f);
    EXPECT_FLOAT_EQ(p.m[13], -1.0f);

    struct Case {
        Vec2 ui;
        Vec2 gl;
    };
    // View coordinates run downwards from the top left and GL coordinates upwards from the bottom
    // left. So x is kept and y becomes 640 - y: a point at y = 40 gives 600.
    const Case cases[] = {
        {{0, 0}, {0, 640}},
        {{1136, 640}, {1136, 0}},
        {{568, 320}, {568, 320}},
        {{100, 40}, {100, 600}},
    };
    for (const Case& c : cases) {
        const Vec2 gl = director->convertToGL(c.ui);
        EXPECT_NEAR(gl.x, c.gl.x, 1e-3) << c.ui.x << "," << c.ui.y;
        EXPECT_NEAR(gl.y, c.gl.y, 1e-3) << c.ui.x << "," << c.ui.y;
        const Vec2 ui = director->convertToUI(c.gl);
        EXPECT_NEAR(ui.x, c.ui.x, 1e-3);
        EXPECT_NEAR(ui.y, c.ui.y, 1e-3);
    }

    // Touches take the director's conversion.
    Touch* touch = new Touch();
    touch->setTouchInfo(0, 100, 40);
    EXPECT_NEAR(touch->getLocation().y, 600, 1e-3);
    touch->release();

    // A custom projection touches no matrix.
    director->loadMatrix(MatrixStackType::PROJECTION, Mat4());
    director->setProjection(Director::Projection::CUSTOM);
    EXPECT_EQ(director->getMatrix(MatrixStackType::PROJECTION).m[0], 1.0f);
    EXPECT_EQ(director->getProjection(), Director::Projection::CUSTOM);
    // The listener counts into a local variable, so it must be gone before the test returns.
    director->getEventDispatcher()->removeAllEventListeners();
}

TEST_F(DirectorTest, PerspectiveProjectionRoundTripsThroughConversions)
{
    FakeView* view = new FakeView(1136, 640, &journal);
    director->setOpenGLView(asView(view));
    view->release();
    ASSERT_EQ(director->getProjection(), Director::Projection::_3D);
    EXPECT_FLOAT_EQ(director->getZEye(), 640 / 1.1566f);

    // The eye looks at the centre of the window: the z = 0 plane maps the
    // design area onto the whole view.
    const Vec2 centre = director->convertToGL(Vec2(568, 320));
    EXPECT_NEAR(centre.x, 568, 1e-2);
    EXPECT_NEAR(centre.y, 320, 1e-2);
    // The eye sits at height / 1.1566 with a 60 degree field of view, so the
    // z = 0 plane shows a little more than the design height: the view's top
    // left corner lands just inside the design area.
    const double halfHeight = 640 / 1.1566 * std::tan(M_PI / 6);
    const Vec2 corner = director->convertToGL(Vec2(0, 0));
    EXPECT_NEAR(corner.x, 568 - halfHeight * 1136 / 640, 0.01);  // 0.93
    EXPECT_NEAR(corner.y, 320 + halfHeight, 0.01);               // 639.47
    // The tolerance is wider than in the orthographic test because each point passes through the
    // perspective matrix and its inverse in floating point.
    for (const Vec2& point : {Vec2(10, 20), Vec2(1000, 600), Vec2(333, 111)}) {
        const Vec2 back = director->convertToUI(director->convertToGL(point));
        EXPECT_NEAR(back.x, point.x, 0.05);
        EXPECT_NEAR(back.y, point.y, 0.05);
    }
    EXPECT_TRUE((director->getWinSizeInPixels()).equals(Size(1136, 640)));
    director->setContentScaleFactor(2);
    // The content scale multiplies the size in points: 1136 * 2 = 2272 and 640 * 2 = 1280.
    EXPECT_TRUE((director->getWinSizeInPixels()).equals(Size(2272, 1280)));
}

TEST_F(DirectorTest, WithoutAViewVisibleGeometryIsZero)
{
    EXPECT_TRUE((director->getVisibleSize()).equals(Size::ZERO));
    EXPECT_TRUE((director->getVisibleOrigin()).equals(Vec2::ZERO));
    EXPECT_EQ(director->getOpenGLView(), nullptr);
    // There is no result to check; the call has to return normally with no view to pass the
    // rectangle to.
    director->setViewport();
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60) << "kite.fps defaults to 60";
    EXPECT_FALSE(director->isDisplayStats());
}

// ---- statistics ------------------------------------------------------------------

TEST_F(DirectorTest, StatisticsTextsFollowTheFramesAndTheRenderer)
{
    director->setDisplayStats(true);
    director->runWithScene(asScene(makeScene("A")));
    tick();
    // A step of 25 ms instead of 20 brings the total to 0.025 + 4 * 0.02 = 0.105 s, clearly past
    // the 0.1 s limit. Five equal steps of 20 ms would land right on it, where rounding decides.
    tick(25000);
    EXPECT_EQ(director->getFrameRate(), 0.0f) << "no labels, no figures";
    EXPECT_EQ(director->getStatsText(0), "");

    parts->statsLabels = true;
    director->createStatsLabel();
    renderer->batches = 3;
    renderer->vertices = 1200;
    // The fourth tick refreshes the frame rate. The last two gather just 0.04 s, so the value
    // stays at 5 / 0.105, about 47.6.
    for (int i = 0; i < 6; ++i) {
        tick(20000);
    }
    // The figures refresh once more than 0.1 s has gathered: 5 frames in
    // 0.105 s (the frame before the labels counts too).
    EXPECT_NEAR(director->getFrameRate(), 5 / 0.105f, 1e-3);
    // The number is right-aligned in six columns, hence five spaces before the 3 and two before
    // the 1200.
    EXPECT_EQ(director->getStatsText(1), "GL calls:     3");
    EXPECT_EQ(director->getStatsText(2), "GL verts:  1200");
    const std::string fps = director->getStatsText(0);
    // Compares the beginning alone, because the memory figures that follow depend on the process.
    EXPECT_EQ(fps.rfind("47.6 / 0.000  memory: ", 0), 0u) << fps;
    EXPECT_NE(fps.find(" sum: "), std::string::npos);
}

// ---- the crash guard -----------------------------------------------------------------

TEST_F(DirectorTest, FaultInsideAFrameIsCaughtLoggedAndSkipped)
{
    if (!CrashGuard::isAvailable()) {
        GTEST_SKIP() << "crash guard compiled out (sanitizer build)";
    }
    // In this style the test binary is run again for the child process, which repeats the set-up
    // and then executes the statement under test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [this] {
        CrashGuard::setPauseAfterFault(std::chrono::milliseconds(0));
        bool fault = true;
        director->getScheduler()->schedulePerFrame(
            [&](float) {
                if (fault) {
                    // Cleared before the signal is raised, since the frame is abandoned at that
                    // point. Left set, it would make the next turn fault as well and recovery
                    // could not be seen.
                    fault = false;
                    std::raise(SIGSEGV);
                }
            },
            &fault, 0, false);
        director->runWithScene(asScene(makeScene("A")));
        tick();
        tick();  // faults in the scheduler: no render, no frame counted
        const bool skipped = renderer->renders == 0 && director->getTotalFrames() == 0;
        tick();  // the next turn draws
        const bool recovered = renderer->renders == 1;
        std::string crash;
        // Taking the log also empties it; entries of other categories are dropped and the crash
        // texts joined in order.
        for (const CppLogEntry& entry : cpp_log_take()) {
            if (entry.first == "crash") {
                crash += entry.second;
            }
        }
        // Prints the outcome for the parent to match, with the crash text cut at its first line
        // break so the pattern stays on one line.
        std::fprintf(stderr, "skipped=%d recovered=%d log=[%s]\n", skipped, recovered,
                     crash.substr(0, crash.find('\n')).c_str());
        std::fflush(stderr);
        // Ends the child at once, without destructors or TearDown. The code is zero only if the
        // frame was skipped, the next one was drawn and the log starts with signal 11, which is
        // SIGSEGV.
        std::_Exit(skipped && recovered && crash.rfind("sig_catch: 11\n", 0) == 0 ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "skipped=1 recovered=1 log=\\[sig_catch: 11\\]");
}

TEST_F(DirectorTest, FaultOutsideAFrameOrOnAnotherThreadGetsTheDefaultAction)
{
    if (!CrashGuard::isAvailable()) {
        GTEST_SKIP() << "crash guard compiled out (sanitizer build)";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No frame is running here, so the guard has nothing to skip. The signal must still end the
    // process, after a message naming it.
    EXPECT_EXIT(
        {
            CrashGuard::install();
            std::raise(SIGFPE);
        },
        ::testing::KilledBySignal(SIGFPE), "signal 8 outside a frame turn");
    // The main thread is inside a frame and waits in join while another thread faults. The guard
    // covers the thread that runs the frame, so this counts as outside. The exit with code 0 is
    // reached if the signal was swallowed, and then the test fails.
    EXPECT_EXIT(
        {
            director->getScheduler()->schedulePerFrame(
                [](float) { std::thread([] { std::raise(SIGBUS); }).join(); }, this, 0, false);
            director->runWithScene(asScene(makeScene("A")));
            tick();
            tick();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "signal 7 outside a frame turn");
}

// Requests to end the process are not faults: skipping the frame and carrying on would make the
// program impossible to stop in the normal way. Nothing here depends on the guard being available,
// so there is no skip.
TEST_F(DirectorTest, TerminationSignalsEndTheProcessEvenInsideAFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A separate child is run for each signal, as none of them is meant to survive it. The empty
    // pattern accepts any error output.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(
            {
                director->getScheduler()->schedulePerFrame([signal](float) { std::raise(signal); }, this, 0,
                                                           false);
                director->runWithScene(asScene(makeScene("A")));
                tick();
                tick();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
    }
}

TEST_F(DirectorTest, SigpipeIsIgnoredOnceTheGuardIsInstalled)
{
    CrashGuard::install();
    // The keyword is needed because the function of the same name hides the type.
    struct sigaction current;
    // A null new action makes this a query that leaves the handler untouched. With the signal
    // ignored, writing to a closed pipe or socket fails with an error instead of ending the
    // process.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

} // namespace
