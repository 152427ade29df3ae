// The director with the engine's own parts: frames driven by an injected
// clock, the scene stack's life-cycle order, pause and resume, projections
// and the conversions between view and GL coordinates, the statistics texts,
// the purge, and the crash guard around a frame. Frames are drawn on a
// headless view where a test needs the renderer to run.

#include "kite/actions/ActionManager.h"
#include "kite/actions/TransformActions.h"
#include "kite/director/Application.h"
#include "kite/director/Director.h"
#include "kite/foundation/Configuration.h"
#include "kite/foundation/CrashGuard.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/Touch.h"
#include "kite/platform/Accelerometer.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Scene.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "kite/view/EGLView.h"
#include "kite/view/GLView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kite;

namespace {

using Journal = std::vector<std::string>;

// Where the frame's clear is noted (the GL call still reaches the driver).
Journal* g_clearJournal = nullptr;
// The driver's own entry, saved by SetUp before journalClear takes its place in the GL table and
// put back by TearDown. journalClear calls through it without a check, so the two must be swapped
// in that order.
decltype(GLApi::Clear) g_realClear = nullptr;

void GL_APIENTRY journalClear(GLbitfield mask)
{
    // Null between tests: the journal is a member of the fixture and dies with it, so TearDown
    // drops the pointer and a clear is then only passed on.
    if (g_clearJournal != nullptr) {
        g_clearJournal->push_back("clear");
    }
    g_realClear(mask);
}

// Program switches that reach the driver.
int g_useProgramCalls = 0;
// Filled only by the purge test, which swaps countUseProgram in around a single call and takes it
// out again at once.
decltype(GLApi::UseProgram) g_realUseProgram = nullptr;

void GL_APIENTRY countUseProgram(GLuint program)
{
    ++g_useProgramCalls;
    g_realUseProgram(program);
}

// A scene that writes its life cycle into a journal. Each frame it is drawn
// in, the renderer runs its command, which counts the render and adds the
// scene's draw calls and vertices to the renderer's figures.
class TestScene : public Scene {
public:
    // The journal is not owned and must outlive the scene, since even the destructor writes to it.
    // The fixture's TearDown ends the director, and with it the scenes it holds, while the journal
    // member still exists.
    TestScene(std::string name, Journal* journal) : _name(std::move(name)), _journal(journal) {}

    // Each life-cycle override notes itself before it calls the base class, so whatever the base
    // call sets off is journalled after the scene's own entry.
    void onEnter() override { note("enter"); Scene::onEnter(); }
    void onEnterTransitionDidFinish() override { note("enterDone"); Scene::onEnterTransitionDidFinish(); }
    void onExitTransitionDidStart() override { note("exitStart"); Scene::onExitTransitionDidStart(); }
    void onExit() override { note("exit"); Scene::onExit(); }
    void cleanup() override { note("cleanup"); Scene::cleanup(); }
    // Visits and renders are counted apart because a frame without a GL view still visits the
    // scene but does not run its command.
    void visit(Renderer* renderer, const Mat4& transform, bool updated) override
    {
        ++visits;
        Scene::visit(renderer, transform, updated);
    }
    // Only queues the command. The lambda runs later, when the renderer works through its queue,
    // which is why "render" is journalled after the after-visit event and not during the visit.
    void draw(Renderer* renderer, const Mat4&, bool) override
    {
        _command.init(0.0f);
        _command.func = [this, renderer] {
            ++renders;
            if (renderJournal != nullptr) {
                renderJournal->push_back("render");
            }
            // Added while the command runs, so the scene's figures join those of the frame being
            // rendered. The statistics test sets 3 batches and 1200 vertices and finds them in the
            // overlay texts.
            renderer->addDrawnBatches(batches);
            renderer->addDrawnVertices(vertices);
        };
        // The renderer is handed the address of a member, so the command outlives this call; a
        // local command would be gone by the time it is run.
        renderer->addCommand(&_command);
    }
    ~TestScene() override { note("destroyed"); }

    int visits = 0;
    int renders = 0;
    Journal* renderJournal = nullptr;
    ssize_t batches = 0;
    ssize_t vertices = 0;

private:
    // Builds the entries the tests compare against: scene "A" with "enter" gives "A enter".
    void note(const char* what) { _journal->push_back(_name + " " + what); }

    std::string _name;
    Journal* _journal;
    CustomCommand _command;
};

// The application, which the director hands its animation intervals to.
std::vector<double> g_intervals;

// Records each interval instead of passing it on to a frame driver, so the tests turn the main
// loop by hand and can check what the director asked for and when.
class IntervalApp : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    void setAnimationInterval(double seconds) override { g_intervals.push_back(seconds); }
};

// File utilities whose end the purge test can see, together with whether the
// texture cache's loading thread had stopped by then (a file queued for it
// is then refused).
Journal* g_fileUtilsJournal = nullptr;
// Set only by the purge test, which also retains the cache, so the pointer is still good when the
// file utilities are destroyed late in the purge.
TextureCache* g_purgedCache = nullptr;

class JournalFileUtils : public FileUtils {
public:
    // Runs inside the purge and leaves one or two entries in the journal. Without a journal it
    // does nothing, so instances that end outside the purge test leave no trace.
    ~JournalFileUtils() override
    {
        if (g_fileUtilsJournal == nullptr) {
            return;
        }
        if (g_purgedCache != nullptr) {
            // Uses the request itself as the probe: a loading thread that has stopped refuses the
            // file and its state stays NONE, while a live one would have recorded a request for
            // it.
            g_purgedCache->addImageAsync("probe.png");
            const bool stopped = g_purgedCache->getRequestState("probe.png") == TextureCache::RequestState::NONE;
            g_fileUtilsJournal->push_back(stopped ? "loading thread stopped" : "loading thread running");
        }
        g_fileUtilsJournal->push_back("file utilities destroyed");
    }
};

FileUtils* makeJournalFileUtils()
{
    return new JournalFileUtils();
}

// The time in microseconds that the injected clock reports. It moves only when a test moves it, so
// every step is exact and nothing depends on real time.
int64_t g_now = 0;

// Gives each test a fresh director on the injected clock, with GL clears journalled, and ends that
// director afterwards. A test turns frames with tick and reads what happened with take. The first
// tick after a start only sets the time base, so a test needs two ticks to get one drawn frame.
class DirectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 1000000;
        g_intervals.clear();
        // The return value tells the director whether the reading succeeded; a clock that returns
        // false makes it skip the frame.
        Director::setClock([](int64_t& us) {
            us = g_now;
            return true;
        });
        // Must come before the replacement on the next line: saved afterwards, the pointer would
        // lead back to journalClear, which would then call itself without end.
        g_realClear = gl.Clear;
        gl.Clear = journalClear;
        g_clearJournal = &journal;
        // The application exists before the director is created and is destroyed only after the
        // director has ended.
        app = std::make_unique<IntervalApp>();
        director = Director::getInstance();
        renderer = director->getRenderer();
    }

    // A test may have ended the director itself, so it is looked up with peekInstance. endToLua
    // only asks for the purge; the mainLoop call after it carries the purge out.
    void TearDown() override
    {
        if (Director::peekInstance() != nullptr) {
            Director::peekInstance()->endToLua();
            Director::peekInstance()->mainLoop();
        }
        ASSERT_EQ(Director::peekInstance(), nullptr);
        KTDirectorCaller::destroy();
        app.reset();
        // Dropped only now, after the purge, so the notes the last scenes write while they exit
        // and die still have a journal to go to.
        g_clearJournal = nullptr;
        gl.Clear = g_realClear;
        Director::setClock(nullptr);
        FileUtils::setPlatformFactory(nullptr);
        g_fileUtilsJournal = nullptr;
        g_purgedCache = nullptr;
        // Takes the entries this test logged and throws them away, so that a later test reading
        // the log does not meet them.
        cpp_log_take();
    }

    // A headless 1136 x 640 view (design size the same) for the director.
    GLView* attachView()
    {
        // The caller gets a borrowed pointer, null if no view could be made. Attaching the view
        // also switches on the event dispatcher. A test that looks at the view after the purge has
        // to retain it first.
        EGLView::Config config;
        config.width = 1136;
        config.height = 640;
        GLView* view = GLView::createWithEGLView(EGLView::create(config));
        if (view != nullptr) {
            director->setOpenGLView(view);
        }
        return view;
    }

    // One tick of the frame driver, `us` microseconds after the previous one.
    void tick(int64_t us = 16667)
    {
        // The clock moves before the turn, so this turn sees the step. Zero and negative values
        // are allowed and stand for a clock that stalls or runs backwards.
        g_now += us;
        Director::getInstance()->mainLoop();
    }

    // The scene is handed to the autorelease pool, so it lives past the end of the next turn only
    // if the director, its stack or the test holds a reference by then.
    TestScene* makeScene(const char* name)
    {
        auto* scene = new TestScene(name, &journal);
        scene->init();
        scene->autorelease();
        return scene;
    }

    // Returns what was noted since the last call and leaves the journal empty. Swapping the
    // contents keeps the journal member at the same address, which the scenes and g_clearJournal
    // point to.
    Journal take()
    {
        Journal out;
        out.swap(journal);
        return out;
    }

    Journal journal;
    std::unique_ptr<IntervalApp> app;
    // Both pointers are borrowed and become invalid once the purge has run. After that a test has
    // to ask Director::peekInstance instead.
    Director* director = nullptr;
    Renderer* renderer = nullptr;
};

// ---- frames ------------------------------------------------------------------

TEST_F(DirectorTest, FirstFrameAfterStartHasZeroDeltaAndDrawsNothing)
{
    ASSERT_NE(attachView(), nullptr);
    // Drops whatever was noted while the view was attached, so that the next check covers
    // runWithScene alone.
    take();
    std::vector<float> deltas;
    // The fixture pointer serves only as the key under which the callback is scheduled and later
    // removed.
    director->getScheduler()->schedulePerFrame([&](float dt) { deltas.push_back(dt); }, this, 0, false);

    TestScene* a = makeScene("A");
    director->runWithScene(a);
    EXPECT_TRUE(take().empty()) << "the scene waits for the next frame";
    ASSERT_EQ(g_intervals.size(), 1u);
    EXPECT_DOUBLE_EQ(g_intervals[0], 1.0 / 60);

    // This turn only fixes the point in time from which the next step is measured: no clear, no
    // scene switch, no scheduler call and no counted frame.
    tick();
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(a->renders, 0);
    EXPECT_EQ(director->getTotalFrames(), 0u);
    EXPECT_TRUE(deltas.empty());

    tick(20000);
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 0.02f);
    // The clear comes first and the pending scene is entered after it, within the same turn that
    // then visits and renders the scene.
    EXPECT_EQ(take(), (Journal{"clear", "A enter", "A enterDone"}));
    EXPECT_EQ(a->visits, 1);
    EXPECT_EQ(a->renders, 1);
    EXPECT_EQ(director->getTotalFrames(), 1u);
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_FLOAT_EQ(deltas[0], 0.02f);
    EXPECT_EQ(director->getRunningScene(), a);

    // Two ticks closer together than the float epsilon: the second is skipped.
    tick(0);
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_EQ(deltas.size(), 1u);

    // A clock running backwards gives no negative step: the frame is skipped.
    tick(-5000);
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    EXPECT_EQ(director->getTotalFrames(), 1u);
    // The callback writes to a local vector, and TearDown still turns the main loop, so it is
    // removed before the vector goes out of scope.
    director->getScheduler()->unscheduleUpdate(this);
}

// Runs without a view: frames are counted even when the renderer has nothing to draw to.
TEST_F(DirectorTest, FailedClockSkipsTheFrame)
{
    director->runWithScene(makeScene("A"));
    tick();
    tick();
    ASSERT_EQ(director->getTotalFrames(), 1u);
    // Stays in place through TearDown, whose last turn must still purge. Ending the director
    // therefore does not depend on a readable clock.
    Director::setClock([](int64_t&) { return false; });
    tick();
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    EXPECT_EQ(director->getTotalFrames(), 1u);
}

TEST_F(DirectorTest, StoppedAnimationDrawsNothingAndRestartsWithZeroDelta)
{
    ASSERT_NE(attachView(), nullptr);
    TestScene* a = makeScene("A");
    director->runWithScene(a);
    tick();
    tick();
    ASSERT_EQ(director->getTotalFrames(), 1u);

    director->stopAnimation();
    // Turns taken while stopped leave the count at 1. The clock still moves on by three steps,
    // which the restart must not hand to the scene as one large step.
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_EQ(a->renders, 1);

    director->startAnimation();
    tick();
    EXPECT_EQ(director->getTotalFrames(), 1u) << "first frame after a restart has a zero step";
    tick();
    EXPECT_EQ(director->getTotalFrames(), 2u);
}

TEST_F(DirectorTest, FrameDispatchesItsEventsAndClearsTheAutoreleasePool)
{
    Journal events;
    auto listen = [&](const char* name) {
        director->getEventDispatcher()->addCustomEventListener(
            name, [&events, name](EventCustom* event) {
                // The director sends itself as the user data of its frame events.
                EXPECT_EQ(event->getUserData(), Director::peekInstance());
                events.push_back(name);
            });
    };
    // The dispatcher starts disabled; a GL view switches it on.
    ASSERT_NE(attachView(), nullptr);
    listen(Director::EVENT_AFTER_UPDATE);
    listen(Director::EVENT_AFTER_VISIT);
    listen(Director::EVENT_AFTER_DRAW);

    TestScene* a = makeScene("A");
    a->renderJournal = &events;
    director->runWithScene(a);
    tick();
    tick();
    // Pins the order within a frame: the scheduler has run, the scene tree has been visited, the
    // queued commands are rendered, and only then is the after-draw event sent.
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
            // Makes a probe only while none has died yet, so the callback stays harmless if more
            // frames follow.
            if (!destroyed) {
                (new Probe(&destroyed))->autorelease();
            }
        },
        &destroyed, 0, false);
    tick();
    EXPECT_TRUE(destroyed);
    // The address of the flag is the key of this callback, and the callback also captures the
    // flag, so it has to go before the local does.
    director->getScheduler()->unscheduleUpdate(&destroyed);
    // The listeners hold a reference to the local events journal and the scene holds a pointer to
    // it. Both live on into TearDown, so both links are cut here.
    director->getEventDispatcher()->removeAllEventListeners();
    a->renderJournal = nullptr;
}

// ---- scenes -------------------------------------------------------------------

TEST_F(DirectorTest, PushPopAndReplaceRunTheLifeCycleInOrder)
{
    // Scenes are made just before use: the pool drops them at the end of a frame.
    TestScene* a = makeScene("A");

    director->runWithScene(a);
    tick();
    tick();
    take();

    // A pushed-over scene exits without clean-up.
    TestScene* b = makeScene("B");
    director->pushScene(b);
    EXPECT_TRUE(take().empty());
    tick();
    // The old scene exits completely before the new one enters. There is no clean-up entry because
    // A stays on the stack and will be returned to.
    EXPECT_EQ(take(), (Journal{"clear", "A exitStart", "A exit", "B enter", "B enterDone"}));
    EXPECT_FALSE(director->isSendCleanupToScene());

    // Popping returns to A and cleans B up; B dies with its last reference.
    director->popScene();
    tick();
    // B is let go in the middle of the switch: it is cleaned up and destroyed before A enters
    // again. Its pool reference went at the end of the frame in which it was pushed.
    EXPECT_EQ(take(), (Journal{"clear", "B exitStart", "B exit", "B cleanup", "B destroyed", "A enter",
                               "A enterDone"}));
    EXPECT_EQ(director->getSceneStackSize(), 1u);

    // Replacing a pending scene that never ran: clean-up only.
    TestScene* e = makeScene("E");
    TestScene* c = makeScene("C");
    director->pushScene(e);
    director->replaceScene(c);
    // E had never entered, so it gets no exit calls, and its clean-up comes at once rather than at
    // the next frame. It is not destroyed yet because the autorelease pool still holds it.
    EXPECT_EQ(take(), (Journal{"E cleanup"}));
    EXPECT_EQ(director->getSceneStackSize(), 2u);
    tick();
    // The switch after a replace cleans up the running scene, here A, even though A stays on the
    // stack below C. E comes last because its final reference is the pool's, which is emptied at
    // the end of the frame.
    EXPECT_EQ(take(), (Journal{"clear", "A exitStart", "A exit", "A cleanup", "C enter", "C enterDone",
                               "E destroyed"}));

    // Replacing the pending scene with itself does nothing.
    TestScene* d = makeScene("D");
    director->pushScene(d);
    director->replaceScene(d);
    EXPECT_TRUE(take().empty());
    tick();
    // C exits without clean-up, which shows that the ignored replace left the push as it was. The
    // stack is now A, C, D.
    EXPECT_EQ(take(), (Journal{"clear", "C exitStart", "C exit", "D enter", "D enterDone"}));
    EXPECT_EQ(director->getRunningScene(), d);

    // Back to the root: D (running) leaves the stack and is cleaned up at the
    // switch; C below it is no longer running, so it is only cleaned up.
    ASSERT_EQ(director->getSceneStackSize(), 3u);
    director->popToRootScene();
    // Happens inside popToRootScene, without a tick. C goes at once because the stack held its
    // last reference, while the running D is kept until the switch.
    EXPECT_EQ(take(), (Journal{"C cleanup", "C destroyed"}));
    tick();
    EXPECT_EQ(take(), (Journal{"clear", "D exitStart", "D exit", "D cleanup", "D destroyed", "A enter",
                               "A enterDone"}));
    EXPECT_EQ(director->getRunningScene(), a);

    // Level beyond the stack: nothing.
    director->popToSceneStackLevel(5);
    EXPECT_FALSE(director->isPurgeRequested());
}

TEST_F(DirectorTest, EmptyStackCallsAreRefusedWithoutHarm)
{
    director->popScene();
    EXPECT_EQ(director->getSceneStackSize(), 0u);
    EXPECT_FALSE(director->isPurgeRequested());
    director->runWithScene(nullptr);
    director->pushScene(nullptr);
    EXPECT_EQ(director->getSceneStackSize(), 0u);

    // Replacing on an empty stack puts the scene there.
    TestScene* a = makeScene("A");
    director->replaceScene(a);
    EXPECT_EQ(director->getSceneStackSize(), 1u);
    // Here the test starts the frames itself; elsewhere runWithScene does so, as the interval
    // recorded in the first test shows.
    director->startAnimation();
    tick();
    tick();
    EXPECT_EQ(director->getRunningScene(), a);
}

TEST_F(DirectorTest, PoppingTheLastScenePurgesOnTheNextTurn)
{
    g_fileUtilsJournal = &journal;
    // Any instance already there came from another factory. It is destroyed so that the
    // getInstance call below makes a journalling one, and that call is needed so the purge has
    // something to destroy.
    FileUtils::destroyInstance();
    FileUtils::setPlatformFactory(&makeJournalFileUtils);
    FileUtils::getInstance();

    GLView* view = attachView();
    ASSERT_NE(view, nullptr);
    view->retain();
    director->setDisplayStats(true);
    director->createStatsLabel();

    // What the caches hold, kept here as well, so that their end shows.
    TextureCache* textures = director->getTextureCache();
    textures->retain();
    g_purgedCache = textures;
    SpriteFrame* frame = SpriteFrame::create("frame.png", Rect(0, 0, 4, 4));
    // The test keeps one reference and the cache takes its own. Once the purge has emptied the
    // cache the count must be back to exactly 1; the program below is checked in the same way.
    frame->retain();
    SpriteFrameCache::getInstance()->addSpriteFrame(frame, "frame");
    GLProgram* program = new GLProgram();
    GLProgramCache::getInstance()->addGLProgram(program, "test program");

    TestScene* a = makeScene("A");
    director->runWithScene(a);
    tick();
    tick();
    ASSERT_EQ(director->getTotalFrames(), 1u);
    take();
    // Leaves program 0 remembered as the one in use. The same call after the purge reaches the
    // driver only if that memory was wiped.
    GL::useProgram(0);

    director->popScene();
    EXPECT_TRUE(director->isPurgeRequested());
    EXPECT_EQ(take(), Journal{}) << "the scene lives until the purge";
    const int renders = a->renders;
    EGLView* egl = view->getEGLView();
    // Kept by the test because the view lets go of its EGL view when it ends, and the
    // presented-frame count is read after that.
    egl->retain();
    const uint64_t presents = egl->getPresentedFrames();
    g_now += 16667;
    director->mainLoop();

    EXPECT_EQ(Director::peekInstance(), nullptr);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(presents, 1u);
    EXPECT_EQ(egl->getPresentedFrames(), 1u) << "the purge draws nothing";
    // The purge exits the running scene directly, so there is no exitStart entry, and the missing
    // clear shows that no frame was begun. The loading thread stops before the file utilities go,
    // since it reads files through them.
    EXPECT_EQ(take(), (Journal{"A exit", "A cleanup", "A destroyed", "loading thread stopped",
                               "file utilities destroyed"}));

    // The caches let go of what they held, the texture cache itself is let go,
    // the GL state is forgotten and the view ended with the frame driver.
    EXPECT_EQ(frame->getReferenceCount(), 1u);
    EXPECT_EQ(program->getReferenceCount(), 1u);
    EXPECT_EQ(textures->getReferenceCount(), 1u);
    EXPECT_EQ(TextureCache::getInstance(), nullptr);
    g_useProgramCalls = 0;
    // The counter is in place for this one call only, so the count is exactly 1 if the call got
    // through and 0 if the state cache swallowed it.
    g_realUseProgram = gl.UseProgram;
    gl.UseProgram = countUseProgram;
    GL::useProgram(0);
    gl.UseProgram = g_realUseProgram;
    EXPECT_EQ(g_useProgramCalls, 1) << "the program in use was forgotten";
    EXPECT_EQ(view->getEGLView(), nullptr);
    EXPECT_EQ(KTDirectorCaller::peek(), nullptr);
    EXPECT_EQ(GLView::getCurrent(), nullptr);
    EXPECT_EQ(Renderer::getCurrent(), nullptr);
    EXPECT_EQ(RunningLoop::current().scheduler, nullptr);

    program->release();
    frame->release();
    // Cleared before the release below, which gives up the last reference; a file utilities object
    // destroyed later would otherwise probe a dead cache.
    g_purgedCache = nullptr;
    textures->release();
    egl->release();
    view->release();
}

TEST_F(DirectorTest, PopToLevelZeroEndsTheDirector)
{
    // The scene is still pending and has never entered. The purge has to cope with that, and one
    // tick is enough because it does not wait for a time step.
    director->runWithScene(makeScene("A"));
    director->popToSceneStackLevel(0);
    EXPECT_TRUE(director->isPurgeRequested());
    tick();
    EXPECT_EQ(Director::peekInstance(), nullptr);
}

TEST_F(DirectorTest, EndToLuaEndsTheDirectorAtTheNextTurn)
{
    TestScene* a = makeScene("A");
    director->runWithScene(a);
    tick();
    tick();
    take();
    director->endToLua();
    EXPECT_TRUE(director->isPurgeRequested());
    // Until the next turn the director stays usable, so a script that called endToLua can finish
    // its work with it.
    EXPECT_EQ(Director::peekInstance(), director);
    tick();
    EXPECT_EQ(Director::peekInstance(), nullptr);
    EXPECT_EQ(take(), (Journal{"A exit", "A cleanup", "A destroyed"}));
}

TEST_F(DirectorTest, AReplacedActionManagerLeavesTheFrameAndTheNewOneRuns)
{
    TestScene* scene = makeScene("A");
    director->runWithScene(scene);
    tick();
    tick();
    // The director holds the only reference to its first manager: replacing
    // it destroys it, and the next frames must not update it any more.
    auto* replacement = new ActionManager();
    director->setActionManager(replacement);
    // Gives up the reference from new, which leaves the director as the owner of the replacement.
    replacement->release();
    EXPECT_EQ(director->getActionManager(), replacement);

    // Created after the swap, so the action it runs is taken up by the replacement, as the count
    // below confirms.
    Node* node = Node::create();
    scene->addChild(node);
    node->runAction(MoveBy::create(1.0f, Vec2(60.0f, 0.0f)));
    EXPECT_EQ(replacement->getNumberOfRunningActionsInTarget(node), 1);
    tick(500000);
    tick(500000);
    // Two steps of half a second on a one-second move. The test asks only that the node has moved
    // at all, not for an exact position.
    EXPECT_GT(node->getPosition().x, 0.0f);

    // Without a manager the frames still run.
    director->setActionManager(nullptr);
    tick();
    EXPECT_EQ(director->getActionManager(), nullptr);
}

TEST_F(DirectorTest, AccelerometerSamplesReachTheDirectorsListeners)
{
    ASSERT_NE(attachView(), nullptr);  // the director's dispatcher is enabled with its view
    std::vector<double> xs;
    auto* listener = EventListenerAcceleration::create([&xs](Acceleration* acc, Event*) { xs.push_back(acc->x); });
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    KTAccelerometerDispatcher* accelerometer = KTAccelerometerDispatcher::sharedAccelerometerDispather();
    accelerometer->setAccelerometerEnabled(true);
    // The cast is unchecked and relies on the dispatcher using the injected source here.
    auto* source = static_cast<InjectedAccelerometerSource*>(accelerometer->getSource().get());
    Acceleration sample;
    sample.x = 0.5;
    EXPECT_TRUE(source->inject(&sample));
    // The listener writes to a local vector, so it is removed before the test returns.
    director->getEventDispatcher()->removeEventListener(listener);
    KTAccelerometerDispatcher::destroyInstance();
    ASSERT_EQ(xs.size(), 1u);
}

// ---- pause, resume and the animation interval ---------------------------------

TEST_F(DirectorTest, PauseTwiceKeepsTheFirstIntervalAndResumeRestoresIt)
{
    std::vector<float> deltas;
    director->getScheduler()->schedulePerFrame([&](float dt) { deltas.push_back(dt); }, this, 0, false);
    director->runWithScene(makeScene("A"));
    director->setAnimationInterval(1.0 / 30);
    tick();
    tick();
    ASSERT_EQ(deltas.size(), 1u);

    director->pause();
    // The second pause must not save the slow 0.25 s interval as the one to restore, or resume
    // would keep the director at four turns a second.
    director->pause();
    EXPECT_TRUE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.25);
    tick(250000);
    EXPECT_EQ(director->getTotalFrames(), 1u) << "the new interval restarts with a zero step";
    // A full step this time: the frame is drawn and counted, but the scheduler is left out, so the
    // count of deltas stays at 1.
    tick(250000);
    EXPECT_EQ(deltas.size(), 1u) << "no scheduler while paused";
    EXPECT_EQ(director->getTotalFrames(), 2u) << "frames are still drawn";

    director->resume();
    EXPECT_FALSE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 30);
    EXPECT_DOUBLE_EQ(g_intervals.back(), 1.0 / 30);
    tick();
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    // The turn before had a zero step, so the time spent paused never reaches the callbacks; the
    // next delta is the plain 33333 microseconds.
    tick(33333);
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_NEAR(deltas[1], 0.033333f, 1e-6);
    director->getScheduler()->unscheduleUpdate(this);
}

TEST_F(DirectorTest, IntervalWhileStoppedReachesTheDriverOnlyAtStart)
{
    director->stopAnimation();
    // Forgets the intervals handed over so far, so that only what follows the stop is checked.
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
    // The matrix is stored by columns, so elements 12, 13 and 14 hold the x, y and z of the
    // translation, here 3, 4 and 5.
    EXPECT_EQ(director->getMatrix(MatrixStackType::MODELVIEW).m[12], 3.0f);
    director->popMatrix(MatrixStackType::MODELVIEW);
    EXPECT_EQ(director->getMatrix(MatrixStackType::MODELVIEW).m[12], 0.0f);

    director->loadMatrix(MatrixStackType::TEXTURE, translation);
    EXPECT_EQ(director->getMatrix(MatrixStackType::TEXTURE).m[13], 4.0f);
    // No stack has this number. A load through it is ignored, and a read falls back to the
    // model-view stack, whose x is 0 after the pop above.
    const auto bogus = static_cast<MatrixStackType>(7);
    director->loadMatrix(bogus, Mat4());
    EXPECT_EQ(director->getMatrix(bogus).m[12], 0.0f) << "reads the model-view stack";

    // The free functions work on the director's own model-view stack, so the z of 3 set through
    // them can be read back from the director.
    kmGLPushMatrix();
    kmGLTranslatef(1, 2, 3);
    EXPECT_EQ(director->getMatrix(MatrixStackType::MODELVIEW).m[14], 3.0f);
    kmGLPopMatrix();
    director->resetMatrixStack();
    // The reset replaces the loaded translation with the identity and brings the stacks back to a
    // single entry.
    EXPECT_EQ(director->getMatrix(MatrixStackType::TEXTURE).m[13], 0.0f);
    EXPECT_EQ(director->getMatrixStack()->getDepth(MatrixStackType::MODELVIEW), 1u);
}

TEST_F(DirectorTest, OrthographicProjectionAndConversionsGiveExactNumbers)
{
    int projectionEvents = 0;
    director->getEventDispatcher()->addCustomEventListener(Director::EVENT_PROJECTION_CHANGED,
                                                           [&](EventCustom*) { ++projectionEvents; });
    GLView* view = attachView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(projectionEvents, 0) << "the dispatcher is switched on after the defaults are set";
    EXPECT_TRUE((director->getWinSize()).equals(Size(1136, 640)));
    GLint viewport[4] = {0, 0, 0, 0};
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 1136, 640}));
    EXPECT_TRUE((director->getVisibleSize()).equals(Size(1136, 640)));
    EXPECT_EQ(director->getOpenGLView(), view);

    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(projectionEvents, 1);
    const Mat4 p = director->getMatrix(MatrixStackType::PROJECTION);
    // The scale and the offset of -1 map the design area onto the range -1 to 1: x = 0 gives -1
    // and x = 1136 gives 1136 * 2 / 1136 - 1 = 1. The z scale of -2 / 2048 spans a depth of 2048.
    EXPECT_FLOAT_EQ(p.m[0], 2.0f / 1136);
    EXPECT_FLOAT_EQ(p.m[5], 2.0f / 640);
    EXPECT_FLOAT_EQ(p.m[10], -2.0f / 2048);
    EXPECT_FLOAT_EQ(p.m[12], -1.0f);
    EXPECT_FLOAT_EQ(p.m[13], -1.0f);

    struct Case {
        Vec2 ui;
        Vec2 gl;
    };
    // View coordinates grow downwards and GL coordinates upwards, so x stays and y becomes 640 -
    // y: 40 turns into 600. The centre maps to itself.
    const Case cases[] = {
        {{0, 0}, {0, 640}},
        {{1136, 640}, {1136, 0}},
        {{568, 320}, {568, 320}},
        {{100, 40}, {100, 600}},
    };
    for (const Case& c : cases) {
        // Hides the global GL table of the same name inside this loop.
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
    director->getEventDispatcher()->removeAllEventListeners();
}

TEST_F(DirectorTest, PerspectiveProjectionRoundTripsThroughConversions)
{
    ASSERT_NE(attachView(), nullptr);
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
    // The half height seen is 640 / 1.1566 * tan(30 degrees), about 319.48. Times the aspect ratio
    // 1136 / 640 = 1.775 the half width is about 567.07, and 568 - 567.07 leaves 0.93.
    EXPECT_NEAR(corner.x, 568 - halfHeight * 1136 / 640, 0.01);  // 0.93
    EXPECT_NEAR(corner.y, 320 + halfHeight, 0.01);               // 639.47
    // Checks that the two conversions undo each other away from the centre as well. The tolerance
    // is wider than in the orthographic test because the way back goes through a perspective
    // division in floats.
    for (const Vec2& point : {Vec2(10, 20), Vec2(1000, 600), Vec2(333, 111)}) {
        const Vec2 back = director->convertToUI(director->convertToGL(point));
        EXPECT_NEAR(back.x, point.x, 0.05);
        EXPECT_NEAR(back.y, point.y, 0.05);
    }
    EXPECT_TRUE((director->getWinSizeInPixels()).equals(Size(1136, 640)));
    director->setContentScaleFactor(2);
    // The size in points stays 1136 x 640; the pixel size is that times the scale factor.
    EXPECT_TRUE((director->getWinSizeInPixels()).equals(Size(2272, 1280)));
}

TEST_F(DirectorTest, WithoutAViewVisibleGeometryIsZero)
{
    EXPECT_TRUE((director->getVisibleSize()).equals(Size::ZERO));
    EXPECT_TRUE((director->getVisibleOrigin()).equals(Vec2::ZERO));
    EXPECT_EQ(director->getOpenGLView(), nullptr);
    // Nothing is expected of this call except that it returns when there is no view.
    director->setViewport();
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60) << "kite.fps defaults to 60";
    EXPECT_FALSE(director->isDisplayStats());

    // Frames go on, but the renderer has no GL buffers until a view comes.
    TestScene* a = makeScene("A");
    director->runWithScene(a);
    tick();
    tick();
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_EQ(a->visits, 1);
    // The scene was visited and its command queued, but the renderer did not run it. Once a view
    // is attached the next frame renders the scene without any restart.
    EXPECT_EQ(a->renders, 0);
    ASSERT_NE(attachView(), nullptr);
    tick();
    EXPECT_EQ(a->renders, 1);
}

// ---- statistics ------------------------------------------------------------------

TEST_F(DirectorTest, StatisticsTextsFollowTheFramesAndTheRenderer)
{
    ASSERT_NE(attachView(), nullptr);
    director->setDisplayStats(true);
    TestScene* a = makeScene("A");
    a->batches = 3;
    a->vertices = 1200;
    director->runWithScene(a);
    tick();
    tick(25000);
    // Switching the display on is not enough: the figures are gathered and the texts written only
    // once the labels exist.
    EXPECT_EQ(director->getFrameRate(), 0.0f) << "no labels, no figures";
    EXPECT_EQ(director->getStatsText(0), "");

    director->createStatsLabel();
    // The frame before counts 0.025 s, and four frames of 0.02 s bring the sum to 0.105 s, the
    // first value above 0.1. That refresh shows 5 / 0.105 = 47.6; the last two frames gather only
    // 0.04 s and change nothing.
    for (int i = 0; i < 6; ++i) {
        tick(20000);
    }
    // The figures refresh once more than 0.1 s has gathered: 5 frames in
    // 0.105 s (the frame before the labels counts too).
    EXPECT_NEAR(director->getFrameRate(), 5 / 0.105f, 1e-3);
    // The scene's 3 calls and 1200 vertices, and one call for the three
    // character-map labels (one texture: their quads merge), six vertices a
    // character; the frame-rate line's length depends on the memory figures.
    EXPECT_EQ(director->getStatsText(1), "GL calls:     4");
    const std::string verts = director->getStatsText(2);
    ASSERT_EQ(verts.rfind("GL verts:", 0), 0u) << verts;
    // Skips the nine characters of "GL verts:" and takes off the scene's 1200, which leaves the
    // vertices of the labels.
    const int labelVertices = std::stoi(verts.substr(9)) - 1200;
    EXPECT_EQ(labelVertices % 6, 0) << verts;
    // The two counter lines have 15 characters each, as in "GL calls:     4", and the frame-rate
    // line is taken as at least 30, since its length varies.
    EXPECT_GE(labelVertices / 6, 15 + 15 + 30) << "the three lines' characters, " << verts;
    const std::string fps = director->getStatsText(0);
    EXPECT_EQ(fps.rfind("47.6 / 0.000  memory: ", 0), 0u) << fps;
    EXPECT_NE(fps.find(" sum: "), std::string::npos);
}

// ---- the crash guard -----------------------------------------------------------------

TEST_F(DirectorTest, FaultInsideAFrameIsCaughtLoggedAndSkipped)
{
    if (!CrashGuard::isAvailable()) {
        GTEST_SKIP() << "crash guard compiled out (sanitizer build)";
    }
    // In this style the test program is started again for the child process, which runs the test
    // from the beginning up to the death check instead of going on from a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child only and reports through its exit code: 2 without a view, 1 if a check
    // failed, 0 if all held. It leaves by _Exit, so TearDown and the destructors do not run there.
    auto child = [this] {
        CrashGuard::setPauseAfterFault(std::chrono::milliseconds(0));
        if (attachView() == nullptr) {
            std::_Exit(2);
        }
        bool fault = true;
        director->getScheduler()->schedulePerFrame(
            [&](float) {
                if (fault) {
                    // Cleared before the signal is raised, because control does not come back
                    // here: the guard abandons the turn. Otherwise the next turn would fault again
                    // and never draw.
                    fault = false;
                    std::raise(SIGSEGV);
                }
            },
            &fault, 0, false);
        TestScene* a = makeScene("A");
        director->runWithScene(a);
        tick();
        tick();  // faults in the scheduler: no render, no frame counted
        const bool skipped = a->renders == 0 && director->getTotalFrames() == 0;
        tick();  // the next turn draws
        const bool recovered = a->renders == 1;
        std::string crash;
        for (const CppLogEntry& entry : cpp_log_take()) {
            if (entry.first == "crash") {
                crash += entry.second;
            }
        }
        // Prints only the first line of the crash text, since the parent matches this output
        // against a fixed pattern. Signal 11 is SIGSEGV on Linux.
        std::fprintf(stderr, "skipped=%d recovered=%d log=[%s]\n", skipped, recovered,
                     crash.substr(0, crash.find('\n')).c_str());
        std::fflush(stderr);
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
    // The guard is installed but no turn is running, so there is nothing to return to. It reports
    // the signal and lets the default action end the process; signal 8 is SIGFPE.
    EXPECT_EXIT(
        {
            CrashGuard::install();
            std::raise(SIGFPE);
        },
        ::testing::KilledBySignal(SIGFPE), "signal 8 outside a frame turn");
    // The main thread is inside a frame here, waiting in join, but the fault is on another thread.
    // The guard covers only the thread that runs the turn, so the process ends; signal 7 is SIGBUS
    // on Linux.
    EXPECT_EXIT(
        {
            director->getScheduler()->schedulePerFrame(
                [](float) { std::thread([] { std::raise(SIGBUS); }).join(); }, this, 0, false);
            director->runWithScene(makeScene("A"));
            tick();
            tick();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "signal 7 outside a frame turn");
}

TEST_F(DirectorTest, TerminationSignalsEndTheProcessEvenInsideAFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Requests to end the process must not be swallowed as if they were faults in a frame. Each
    // signal gets its own child, and the empty pattern accepts whatever the child prints.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(
            {
                director->getScheduler()->schedulePerFrame([signal](float) { std::raise(signal); }, this, 0,
                                                           false);
                director->runWithScene(makeScene("A"));
                tick();
                tick();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
    }
}

TEST_F(DirectorTest, SigpipeIsIgnoredOnceTheGuardIsInstalled)
{
    // With SIGPIPE ignored, writing to a connection the other side has closed fails with an error
    // instead of ending the process.
    CrashGuard::install();
    struct sigaction current;
    // A null new action makes this a pure query that leaves the handler as it is.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

} // namespace
