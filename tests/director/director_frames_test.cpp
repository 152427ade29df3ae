// The director on the headless GL view: real frames drawn by the renderer
// and read back as pixels, actions run by the director's action manager,
// touches converted into GL coordinates, the statistics overlay, the frame
// driver calling the main loop, and the purge that ends the view, the frame
// driver and the director.

#include "kite/actions/ActionManager.h"
#include "kite/actions/TransformActions.h"
#include "kite/audio/CDAudioServices.h"
#include "kite/director/Application.h"
#include "kite/director/Console.h"
#include "kite/director/Director.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/Touch.h"
#include "kite/http/HttpClient.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Node.h"
#include "kite/scene/Scene.h"
#include "kite/view/GLView.h"

#include "support/HeadlessDirector.h"
#include "support/LoopbackClient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace kite;

namespace {

using DirectorFrames = test::HeadlessDirectorTest;

using RGB = std::vector<uint8_t>;

TEST_F(DirectorFrames, TheDirectorHandsItsObjectsToTheEngine)
{
    EXPECT_EQ(director->getOpenGLView(), view);
    EXPECT_EQ(GLView::getCurrent(), view);
    EXPECT_TRUE(director->getWinSize().equals(Size(1136, 640)));
    EXPECT_NE(director->getRenderer(), nullptr);
    EXPECT_NE(director->getActionManager(), nullptr);
    EXPECT_EQ(TextureCache::getInstance(), director->getTextureCache());
    EXPECT_NE(TextureCache::getInstance(), nullptr);
    EXPECT_EQ(Renderer::getCurrent(), director->getRenderer());
    const RunningLoop& loop = RunningLoop::current();
    EXPECT_EQ(loop.matrixStack, director->getMatrixStack());
    EXPECT_EQ(loop.scheduler, director->getScheduler());
    EXPECT_EQ(loop.eventDispatcher, director->getEventDispatcher());
    EXPECT_TRUE(loop.winSize.equals(Size(1136, 640)));
    EXPECT_EQ(network::HttpClient::getInstance()->getScheduler(), director->getScheduler());
    EXPECT_EQ(view->getEventDispatcher(), director->getEventDispatcher());

    Node* node = Node::create();
    EXPECT_EQ(node->getScheduler(), director->getScheduler());
    EXPECT_EQ(node->getEventDispatcher(), director->getEventDispatcher());
    EXPECT_EQ(node->getActionManager(), director->getActionManager());

    EXPECT_EQ(loop.actionManager, director->getActionManager());
    // The loop follows the director's later changes.
    director->setContentScaleFactor(2);
    EXPECT_EQ(loop.contentScaleFactor, 2.0f);
    director->setContentScaleFactor(1);

    // The audio engine's main-thread work runs at the next drawn frame.
    bool audioWorkRan = false;
    KiteAudio::CDMainThread::post([&] { audioWorkRan = true; });
    director->runWithScene(Scene::create());
    frame();
    EXPECT_FALSE(audioWorkRan);
    frame();
    EXPECT_TRUE(audioWorkRan);

    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_EQ(loop.totalFrames, 1u);

    // A new design resolution becomes the window size.
    view->setDesignResolutionSize(568, 320, ResolutionPolicy::SHOW_ALL);
    EXPECT_TRUE(director->getWinSize().equals(Size(568, 320)));
    EXPECT_TRUE(loop.winSize.equals(Size(568, 320)));
    view->setDesignResolutionSize(1136, 640, ResolutionPolicy::SHOW_ALL);
}

TEST_F(DirectorFrames, FramesDrawTheRunningSceneAndRunItsActions)
{
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
    LayerColor* square = LayerColor::create(Color4B(0, 255, 0, 255), 100, 100);
    square->setPosition(Vec2(100, 50));
    scene->addChild(square);
    director->runWithScene(scene);

    frame();
    EXPECT_EQ(view->getEGLView()->getPresentedFrames(), 0u) << "the first frame has a zero step";
    frame();
    ASSERT_EQ(view->getEGLView()->getPresentedFrames(), 1u);
    EXPECT_EQ(director->getRunningScene(), scene);
    EXPECT_TRUE(scene->isRunning());
    // GL y grows upwards: the square's centre (150, 100) is row 540 from the top.
    EXPECT_EQ(pixelAt(150, 540), (RGB{0, 255, 0}));
    EXPECT_EQ(pixelAt(600, 300), (RGB{255, 0, 0}));
    EXPECT_GT(director->getRenderer()->getDrawnBatches(), 0);

    // An action moves the square 500 points right over half a second.
    square->runAction(MoveBy::create(0.5f, Vec2(500, 0)));
    for (int i = 0; i < 6; ++i) {
        frame(100000);
    }
    EXPECT_NEAR(square->getPosition().x, 600, 1e-3);
    EXPECT_EQ(pixelAt(650, 540), (RGB{0, 255, 0}));
    EXPECT_EQ(pixelAt(150, 540), (RGB{255, 0, 0}));
}

TEST_F(DirectorFrames, EachFrameStartsFromAClearedStencil)
{
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
    director->runWithScene(scene);
    frame();
    frame();
    ASSERT_EQ(pixelAt(600, 300), (RGB{255, 0, 0}));

    // Stencil bits left over from earlier drawing, and a test that passes
    // only where the stencil holds the clear value.
    gl.ClearStencil(1);
    gl.Clear(GL_STENCIL_BUFFER_BIT);
    gl.ClearStencil(0);
    gl.Enable(GL_STENCIL_TEST);
    gl.StencilFunc(GL_EQUAL, 0, 0xFF);
    frame();
    gl.Disable(GL_STENCIL_TEST);
    EXPECT_EQ(pixelAt(600, 300), (RGB{255, 0, 0}));
}

TEST_F(DirectorFrames, TouchesArriveInGLCoordinates)
{
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    frame();
    frame();

    std::vector<Vec2> locations;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](Touch* touch, Event*) {
        locations.push_back(touch->getLocation());
        return true;
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
    intptr_t id = 1;
    float x = 100;
    float y = 40;
    view->handleTouchesBegin(1, &id, &x, &y);
    view->handleTouchesEnd(1, &id, &x, &y);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_NEAR(locations[0].x, 100, 1e-3);
    EXPECT_NEAR(locations[0].y, 600, 1e-3);
}

TEST_F(DirectorFrames, StatisticsOverlayShowsTheFrameFigures)
{
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(0, 0, 255, 255)));
    director->runWithScene(scene);
    director->setDisplayStats(true);
    director->createStatsLabel();
    for (int i = 0; i < 8; ++i) {
        frame(20000);
    }
    EXPECT_EQ(director->getStatsText(0).rfind("50.0 / ", 0), 0u) << director->getStatsText(0);
    EXPECT_EQ(director->getStatsText(1).rfind("GL calls:", 0), 0u);
    EXPECT_EQ(director->getStatsText(2).rfind("GL verts:", 0), 0u);
    // The overlay's text (white) is drawn over the blue scene at the bottom left.
    std::vector<uint8_t> rgba;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(view->getEGLView()->readLastFrame(rgba, w, h));
    int bright = 0;
    for (int y = h - 60; y < h; ++y) {
        for (int x = 0; x < 200; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            bright += p[0] > 128 && p[1] > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(bright, 20);
}

TEST_F(DirectorFrames, TheConsoleHandsItsWorkToTheDirectorsScheduler)
{
    Console* console = director->getConsole();
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->isRunning()) << "made with the director, not listening";
    ASSERT_TRUE(console->listenOnTCP(0));
    director->runWithScene(Scene::create());
    frame();

    test::LoopbackClient client(console->listeningPort());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("director pause\n"));

    // The greeting's prompt, then the command's own, sent once its work is
    // queued; bounded wait.
    const std::string prompts("> \0> \0", 6);
    std::string received;
    for (int i = 0; i < 100 && received.size() < prompts.size(); ++i) {
        received += client.receive();
    }
    client.close();
    ASSERT_EQ(received, prompts);
    EXPECT_FALSE(director->isPaused()) << "nothing runs before the next frame";
    frame();
    EXPECT_TRUE(director->isPaused());
    director->resume();
    console->stop();
}

TEST_F(DirectorFrames, FrameDriverRunsTheMainLoopUntilThePurgeEndsIt)
{
    class App : public Application {
    public:
        bool applicationDidFinishLaunching() override
        {
            Director* d = Director::getInstance();
            d->setAnimationInterval(1.0 / 30);
            d->runWithScene(Scene::create());
            return true;
        }
        void applicationDidEnterBackground() override {}
        void applicationWillEnterForeground() override {}
    } app;

    int64_t clockNs = 0;
    KTDirectorCaller::setClock([&] { return clockNs; }, [&](int64_t ns) { clockNs += ns; });
    app.run();
    ASSERT_NE(KTDirectorCaller::peek(), nullptr);
    EXPECT_EQ(KTDirectorCaller::peek()->getInterval(), 2);

    // The loading thread is busy with files that go through the file
    // utilities when the purge comes: it is stopped before they are destroyed.
    for (int i = 0; i < 20; ++i) {
        director->getTextureCache()->addImageAsync("no-such-image-" + std::to_string(i) + ".png");
    }

    int refreshes = 0;
    KTDirectorCaller::runLoop([&] {
        test::HeadlessDirectorTest::now = clockNs / 1000;
        if (++refreshes == 21) {
            Director::getInstance()->popScene();  // the last scene: the director ends
        }
        return refreshes > 100;
    });
    EXPECT_EQ(Director::peekInstance(), nullptr);
    EXPECT_EQ(KTDirectorCaller::peek(), nullptr) << "the view's end lets the frame driver go";
    EXPECT_LT(refreshes, 30);
    EXPECT_EQ(network::HttpClient::getInstance()->getScheduler(), nullptr);
    EXPECT_EQ(Renderer::getCurrent(), nullptr);
    EXPECT_EQ(TextureCache::getInstance(), nullptr);
    EXPECT_EQ(GLView::getCurrent(), nullptr);
    EXPECT_EQ(RunningLoop::current().scheduler, nullptr);
    EXPECT_EQ(RunningLoop::current().matrixStack, nullptr);
    EXPECT_TRUE(RunningLoop::current().winSize.equals(Size::ZERO));
    KTDirectorCaller::setClock(nullptr, nullptr);
}

} // namespace
