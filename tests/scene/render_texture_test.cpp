// Render textures on the headless context: nodes drawn between begin and end
// land in the texture (read back by pixel, as an image and as the saved PNG),
// also where the driver needs a copy texture cleared first; the texture shows
// through its sprite, saves are queued one command each and
// stay inside the writable directory, a queued save outlives its render
// texture's last owner and lets it go once its queue is emptied (drawn or
// not), a begin without its end holds only its own frame, a second begin
// of a begun texture is refused with its end, and a
// double-rendered sprite shows itself and its children through its render
// texture.

#include "kite/foundation/Configuration.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/ImageSaveQueue.h"
#include "kite/scene/Layer.h"
#include "kite/scene/RenderTexture.h"
#include "kite/scene/Sprite.h"
#include "scene_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>

using namespace kite;
using namespace kite::test;

namespace {

constexpr RGBA kRed{255, 0, 0, 255};
constexpr RGBA kGreen{0, 255, 0, 255};
constexpr RGBA kNone{0, 0, 0, 0};

bool sameColour(const Color4B& c, RGBA expected)
{
    return c.r == expected.r && c.g == expected.g && c.b == expected.b && c.a == expected.a;
}

class RenderTextureTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        writable = bundle + "writable/";
        std::filesystem::create_directories(writable);
        FileUtilsLinux::setWritableDirectory(writable);
    }
    void TearDown() override
    {
        EXPECT_TRUE(ImageSaveQueue::instance().waitUntilWritten());
        FileUtilsLinux::setWritableDirectory("");
        SceneGLTest::TearDown();
    }

    // A 64 x 64 render texture whose bottom-left quarter is red.
    RenderTexture* quarterRed()
    {
        RenderTexture* rt = RenderTexture::create(64, 64);
        EXPECT_NE(rt, nullptr);
        LayerColor* red = LayerColor::create(Color4B(255, 0, 0, 255), 32, 32);
        rt->beginWithClear(0, 0, 0, 0);
        red->visit();
        rt->end();
        renderer->render();
        return rt;
    }

    // The saves whose pixels were read, encoded and written by the worker.
    static void writeSaves() { ASSERT_TRUE(ImageSaveQueue::instance().waitUntilWritten()); }

    std::string writable;
};

TEST_F(RenderTextureTest, NodesDrawnBetweenBeginAndEndLandInTheTexture)
{
    RenderTexture* rt = quarterRed();
    ASSERT_NE(rt, nullptr);
    // getColor4B counts y from the top.
    EXPECT_TRUE(sameColour(rt->getColor4B(10, 60), kRed));
    EXPECT_TRUE(sameColour(rt->getColor4B(50, 10), kNone));
    EXPECT_TRUE(sameColour(rt->getColor4B(64, 0), kNone));
    EXPECT_TRUE(sameColour(rt->getColor4B(-1, 0), kNone));

    Image* image = rt->newImage(true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 64);
    const unsigned char* top = image->getData();
    const unsigned char* bottom = image->getData() + (63 * 64 + 2) * 4;
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(bottom[0], 255);
    image->release();

    // Shown through its flipped sprite, centred on the node.
    rt->setPosition(128, 128);
    drawFrame(rt);
    EXPECT_TRUE(ctx().regionIs(98, 98, 28, 28, kRed));
    EXPECT_TRUE(ctx().regionIs(130, 130, 28, 28, kNone));
    EXPECT_TRUE(ctx().regionIs(98, 130, 28, 28, kNone));
}

TEST_F(RenderTextureTest, TheCopyClearedForQcomDriversLeavesTheTextureAlone)
{
    // The driver's own facts with GL_QCOM added: every bind of the
    // framebuffer (drawing, reading back) first clears a copy texture, and
    // the texture itself must come back attached with its pixels.
    GPUInfo info;
    info.extensions = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)) + std::string(" GL_QCOM");
    info.maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    info.maxTextureUnits = Configuration::getInstance()->getMaxTextureUnits();
    info.vertexArrayObjectFunctions = gl.BindVertexArrayOES != nullptr;
    info.mapBufferFunctions = gl.MapBufferOES != nullptr;
    info.discardFramebufferFunction = gl.DiscardFramebufferEXT != nullptr;
    Configuration::getInstance()->setGPUInfo(info);
    ASSERT_TRUE(Configuration::getInstance()->checkForGLExtension("GL_QCOM"));

    RenderTexture* rt = quarterRed();
    ASSERT_NE(rt, nullptr);
    EXPECT_TRUE(sameColour(rt->getColor4B(10, 60), kRed));
    Image* image = rt->newImage(true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getData()[(63 * 64 + 2) * 4], 255);
    image->release();
    rt->setPosition(128, 128);
    drawFrame(rt);
    EXPECT_TRUE(ctx().regionIs(98, 98, 28, 28, kRed));
    EXPECT_TRUE(ctx().regionIs(130, 130, 28, 28, kNone));
}

TEST_F(RenderTextureTest, AutoDrawRendersTheChildrenEveryFrame)
{
    RenderTexture* rt = RenderTexture::create(64, 64);
    ASSERT_NE(rt, nullptr);
    LayerColor* green = LayerColor::create(Color4B(0, 255, 0, 255), 16, 16);
    rt->addChild(green);
    rt->setAutoDraw(true);
    rt->setClearFlags(GL_COLOR_BUFFER_BIT);
    rt->setClearColor(Color4F(0, 0, 0, 0));
    // The children are drawn with the node's transform: at the origin, the
    // texture's pixels are the window's.
    drawFrame(rt);
    EXPECT_TRUE(sameColour(rt->getColor4B(4, 60), kGreen));
    green->setPosition(40, 40);
    drawFrame(rt);
    EXPECT_TRUE(sameColour(rt->getColor4B(4, 60), kNone));
    EXPECT_TRUE(sameColour(rt->getColor4B(44, 20), kGreen));
    // Shown by the sprite centred on the origin (which is drawn before the
    // texture is redrawn, so it shows the previous frame): the texture's upper
    // right quarter covers the window's lower left; the child never draws on
    // screen itself.
    drawFrame(rt);
    EXPECT_TRUE(ctx().regionIs(10, 10, 12, 12, kGreen));
    EXPECT_TRUE(ctx().regionIs(42, 42, 12, 12, kNone));
}

TEST_F(RenderTextureTest, EachSaveIsQueuedAndWrittenInTheWritableDirectory)
{
    RenderTexture* rt = quarterRed();
    ASSERT_NE(rt, nullptr);
    EXPECT_TRUE(rt->saveToFile("a.png"));
    EXPECT_TRUE(rt->saveToFile("sub/../b.png", 1));
    EXPECT_EQ(rt->getPendingSaveCount(), 2u);
    EXPECT_FALSE(std::filesystem::exists(writable + "a.png"));
    renderer->render();
    writeSaves();
    EXPECT_EQ(rt->getPendingSaveCount(), 0u);

    for (const char* name : {"a.png", "b.png"}) {
        Image* image = Image::poolNew();
        ASSERT_TRUE(image->initWithImageFile(writable + name)) << name;
        EXPECT_EQ(image->getWidth(), 64);
        // Saved as RGB, top row first: the red quarter is at the bottom left.
        const int bpp = image->hasAlpha() ? 4 : 3;
        const unsigned char* bottomLeft = image->getData() + (60 * 64 + 4) * bpp;
        const unsigned char* topRight = image->getData() + (4 * 64 + 60) * bpp;
        EXPECT_EQ(bottomLeft[0], 255);
        EXPECT_EQ(topRight[0], 0);
        image->release();
    }
}

TEST_F(RenderTextureTest, SavesLeavingTheWritableDirectoryAreRefused)
{
    RenderTexture* rt = quarterRed();
    ASSERT_NE(rt, nullptr);
    std::filesystem::create_directories(bundle + "outside");
    std::filesystem::create_symlink(bundle + "outside", writable + "link");
    takeLog();
    for (const std::string& name :
         {std::string("../escape.png"), bundle + "outside/abs.png", std::string("link/through.png"), std::string(""),
          std::string("."), std::string("a/../../up.png")}) {
        EXPECT_FALSE(rt->saveToFile(name)) << name;
        EXPECT_NE(takeLog().find("RenderTexture::saveToFile"), std::string::npos) << name;
    }
    EXPECT_EQ(rt->getPendingSaveCount(), 0u);
    renderer->render();
    writeSaves();
    EXPECT_TRUE(std::filesystem::is_empty(bundle + "outside"));
    EXPECT_FALSE(std::filesystem::exists(bundle + "escape.png"));
    // An absolute path inside the writable directory is fine.
    EXPECT_TRUE(rt->saveToFile(writable + "inside.png"));
    renderer->render();
    writeSaves();
    EXPECT_TRUE(std::filesystem::exists(writable + "inside.png"));
}

TEST_F(RenderTextureTest, ASaveTheWriteWouldRefuseAnswersFalse)
{
    RenderTexture* rt = quarterRed();
    ASSERT_NE(rt, nullptr);
    std::filesystem::create_directories(writable + "dir.png");
    ASSERT_EQ(mkfifo((writable + "pipe.png").c_str(), 0600), 0);
    kite_test::spit(writable + "file", "x");
    takeLog();
    for (const char* name : {"dir.png", "pipe.png", "file/under.png"}) {
        EXPECT_FALSE(rt->saveToFile(name)) << name;
        EXPECT_NE(takeLog().find("RenderTexture::saveToFile: cannot write"), std::string::npos) << name;
    }
    // Nothing to save: a render texture without its target.
    EXPECT_FALSE(RenderTexture::createUninitialised()->saveToFile("empty.png"));
    EXPECT_NE(takeLog().find("RenderTexture::saveToFile"), std::string::npos);
    EXPECT_EQ(rt->getPendingSaveCount(), 0u);
    // Missing directories are made by the write.
    EXPECT_TRUE(rt->saveToFile("new/dirs/ok.png"));
    renderer->render();
    writeSaves();
    EXPECT_TRUE(std::filesystem::is_regular_file(writable + "new/dirs/ok.png"));
}

TEST_F(RenderTextureTest, AQueuedSaveKeepsItsRenderTextureUntilItRuns)
{
    RenderTexture* rt = quarterRed();
    ASSERT_NE(rt, nullptr);
    rt->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_TRUE(rt->saveToFile("late.png"));
    rt->release();  // the script's last reference goes before the frame is drawn
    renderer->render();
    writeSaves();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(std::filesystem::exists(writable + "late.png"));
}

TEST_F(RenderTextureTest, ASaveDroppedUndrawnLetsItsRenderTextureGo)
{
    // The renderer holds the render texture while the save is queued and
    // gives it back when the queue is emptied, whether the save ran or not.
    RenderTexture* rt = quarterRed();
    ASSERT_NE(rt, nullptr);
    rt->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    const unsigned int owned = rt->getReferenceCount();
    ASSERT_TRUE(rt->saveToFile("dropped.png"));
    EXPECT_GT(rt->getReferenceCount(), owned) << "held while the save is queued";
    renderer->clean();
    EXPECT_EQ(rt->getReferenceCount(), owned);
    EXPECT_FALSE(std::filesystem::exists(writable + "dropped.png"));
    ASSERT_TRUE(rt->saveToFile("drawn.png"));
    EXPECT_GT(rt->getReferenceCount(), owned) << "held while the save is queued";
    renderer->render();
    writeSaves();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(rt->getReferenceCount(), owned);
    EXPECT_TRUE(std::filesystem::exists(writable + "drawn.png"));
    rt->release();
}

// The colour at the centre of a saved image; nullopt when it cannot be read
// whole.
std::optional<RGBA> savedCentre(const std::string& path)
{
    Image* image = Image::poolNew();
    std::optional<RGBA> centre;
    if (image->initWithImageFile(path)) {
        const int bpp = image->hasAlpha() ? 4 : 3;
        const unsigned char* p =
            image->getData() + (static_cast<size_t>(image->getHeight() / 2) * image->getWidth() + image->getWidth() / 2) * bpp;
        centre = RGBA{p[0], p[1], p[2], 255};
    }
    image->release();
    return centre;
}

bool anyTemporaryIn(const std::string& dir)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(RenderTextureTest, ManySavesInOneFrameAreAllWrittenOffTheFrameInOrder)
{
    // One frame queues many saves of a red texture, to many names and many
    // times to one name, then draws it green and saves again: every
    // file holds the pixels as the frame reached its save, and the name
    // saved last holds the last pixels.
    RenderTexture* rt = RenderTexture::create(128, 128);
    ASSERT_NE(rt, nullptr);
    LayerColor* red = LayerColor::create(Color4B(255, 0, 0, 255), 128, 128);
    LayerColor* green = LayerColor::create(Color4B(0, 255, 0, 255), 128, 128);
    rt->beginWithClear(0, 0, 0, 0);
    red->visit();
    rt->end();
    renderer->render();
    constexpr int kNames = 300;
    for (int i = 0; i < kNames; ++i) {
        ASSERT_TRUE(rt->saveToFile("many/" + std::to_string(i) + (i % 2 == 0 ? ".png" : ".jpg")));
        ASSERT_TRUE(rt->saveToFile("same.png"));
    }
    rt->beginWithClear(0, 0, 0, 0);
    green->visit();
    rt->end();
    ASSERT_TRUE(rt->saveToFile("same.png"));
    ASSERT_TRUE(rt->saveToFile("green.jpg"));
    EXPECT_EQ(rt->getPendingSaveCount(), size_t(2 * kNames + 2));
    renderer->render();
    EXPECT_EQ(rt->getPendingSaveCount(), 0u);
    writeSaves();
    EXPECT_EQ(ImageSaveQueue::instance().pendingCount(), 0u);

    for (int i = 0; i < kNames; ++i) {
        const std::string name = "many/" + std::to_string(i) + (i % 2 == 0 ? ".png" : ".jpg");
        const std::optional<RGBA> c = savedCentre(writable + name);
        ASSERT_TRUE(c.has_value()) << name;
        EXPECT_GE(c->r, 250) << name;
        EXPECT_LE(c->g, 5) << name;
    }
    for (const char* name : {"same.png", "green.jpg"}) {
        const std::optional<RGBA> c = savedCentre(writable + name);
        ASSERT_TRUE(c.has_value()) << name;
        EXPECT_LE(c->r, 5) << name;
        EXPECT_GE(c->g, 250) << name;
    }
    EXPECT_FALSE(anyTemporaryIn(writable));
}

TEST_F(RenderTextureTest, ACutRunLeavesEverySaveWholeOrAbsent)
{
    // The run ends while the worker is still at the saves: the ones not
    // written are dropped and counted, none is left half-written, no
    // temporary file stays, and the queue serves the next run.
    RenderTexture* rt = RenderTexture::create(256, 256);
    ASSERT_NE(rt, nullptr);
    constexpr int kSaves = 200;
    takeLog();
    for (int i = 0; i < kSaves; ++i) {
        // Pixels of their own for each save, drawn in a frame of its own.
        LayerColor* layer = LayerColor::create(Color4B(255, static_cast<GLubyte>(i), 0, 255), 256, 256);
        rt->beginWithClear(0, 0, 0, 0);
        layer->visit();
        rt->end();
        ASSERT_TRUE(rt->saveToFile("cut/" + std::to_string(i) + ".png"));
        renderer->render();
    }
    const size_t dropped = ImageSaveQueue::instance().cut();
    EXPECT_EQ(ImageSaveQueue::instance().pendingCount(), 0u);
    size_t absent = 0;
    for (int i = 0; i < kSaves; ++i) {
        const std::string path = writable + "cut/" + std::to_string(i) + ".png";
        if (!std::filesystem::exists(path)) {
            ++absent;
            continue;
        }
        const std::optional<RGBA> c = savedCentre(path);
        ASSERT_TRUE(c.has_value()) << path;
        EXPECT_EQ(c->g, i) << path;
    }
    EXPECT_EQ(absent, dropped);
    if (dropped > 0) {
        EXPECT_NE(takeLog().find(std::to_string(dropped) + " image saves not written: the run ended first"),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(writable + "cut") && anyTemporaryIn(writable + "cut"));

    ASSERT_TRUE(rt->saveToFile("after-cut.png"));
    renderer->render();
    writeSaves();
    EXPECT_TRUE(savedCentre(writable + "after-cut.png").has_value());
}

TEST_F(RenderTextureTest, ABeginWithoutItsEndHoldsOnlyItsOwnFrame)
{
    // A script's begin that is never ended: the frames after it still draw,
    // and a save queued in them runs and lets its render texture go.
    RenderTexture* open = RenderTexture::create(8, 8);
    ASSERT_NE(open, nullptr);
    open->begin();
    renderer->render();
    RenderTexture* rt = quarterRed();
    ASSERT_NE(rt, nullptr);
    EXPECT_TRUE(sameColour(rt->getColor4B(10, 60), kRed));  // y from the top
    rt->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    const unsigned int owned = rt->getReferenceCount();
    ASSERT_TRUE(rt->saveToFile("after.png"));
    renderer->render();
    writeSaves();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(std::filesystem::exists(writable + "after.png"));
    EXPECT_EQ(rt->getReferenceCount(), owned);
    rt->release();
}

TEST_F(RenderTextureTest, ASecondBeginOfABegunTextureIsRefusedWithItsEnd)
{
    // Begun twice and ended twice: the second begin and the end paired with
    // it are refused (one error); what is drawn between them still lands in
    // the texture, and the frame after draws the texture as usual.
    RenderTexture* rt = RenderTexture::create(64, 64);
    ASSERT_NE(rt, nullptr);
    rt->retain();
    LayerColor* red = LayerColor::create(Color4B(255, 0, 0, 255), 32, 32);
    LayerColor* green = LayerColor::create(Color4B(0, 255, 0, 255), 64, 64);
    green->setPosition(32, 0);
    takeLog();
    rt->beginWithClear(0, 0, 0, 0);
    rt->begin();
    red->visit();
    rt->end();
    green->visit();
    rt->end();
    renderer->render();
    const std::string log = takeLog();
    EXPECT_EQ(log, "RenderTexture::begin: already begun and not yet ended: refused\n");
    EXPECT_TRUE(sameColour(rt->getColor4B(10, 60), kRed));    // bottom left, y from the top
    EXPECT_TRUE(sameColour(rt->getColor4B(50, 60), kGreen));  // drawn before the texture's own end
    EXPECT_TRUE(sameColour(rt->getColor4B(10, 10), kNone));

    // A begin refused and never ended leaves nothing for the next frame.
    rt->begin();
    rt->begin();
    rt->end();
    renderer->render();
    takeLog();
    rt->beginWithClear(0, 0, 1, 1);
    rt->end();
    renderer->render();
    EXPECT_TRUE(takeLog().empty());
    EXPECT_TRUE(sameColour(rt->getColor4B(10, 60), RGBA{0, 0, 255, 255}));

    // Two textures nested, and the inner one begun again inside: only that
    // begin is refused.
    RenderTexture* inner = RenderTexture::create(8, 8);
    ASSERT_NE(inner, nullptr);
    rt->beginWithClear(0, 0, 0, 0);
    inner->beginWithClear(0, 1, 0, 1);
    inner->begin();
    inner->end();
    inner->end();
    red->visit();
    rt->end();
    renderer->render();
    EXPECT_EQ(takeLog(), "RenderTexture::begin: already begun and not yet ended: refused\n");
    EXPECT_TRUE(sameColour(inner->getColor4B(4, 4), kGreen));
    EXPECT_TRUE(sameColour(rt->getColor4B(10, 60), kRed));
    rt->release();
}

TEST_F(RenderTextureTest, BadSizesAndFormatsAreRefused)
{
    takeLog();
    EXPECT_EQ(RenderTexture::create(0, 10), nullptr);
    EXPECT_EQ(RenderTexture::create(-5, 10), nullptr);
    EXPECT_EQ(RenderTexture::create(100000, 10), nullptr);
    EXPECT_NE(takeLog().find("refused"), std::string::npos);
    RenderTexture* empty = RenderTexture::createUninitialised();
    EXPECT_EQ(empty->newImage(), nullptr);
    EXPECT_TRUE(sameColour(empty->getColor4B(0, 0), kNone));
    drawFrame(empty);

    RenderTexture* rgb = RenderTexture::create(8, 8, PixelFormat::RGB565);
    ASSERT_NE(rgb, nullptr);
    EXPECT_TRUE(sameColour(rgb->getColor4B(0, 0), kNone));
    EXPECT_NE(takeLog().find("only RGBA8888"), std::string::npos);
}

class DoubleRenderTest : public RenderTextureTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RenderTextureTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "red.png", 32, 32, [](int, int) { return Pixel{255, 0, 0, 255}; }));
        ASSERT_TRUE(writePng(bundle + "green.png", 8, 8, [](int, int) { return Pixel{0, 255, 0, 255}; }));
    }
};

TEST_F(DoubleRenderTest, TheSpriteAndItsChildrenShowThroughTheRenderTexture)
{
    Node* root = Node::create();
    Sprite* sprite = Sprite::create("red.png");
    ASSERT_NE(sprite, nullptr);
    sprite->setAnchorPoint(Vec2(0, 0));
    Sprite* child = Sprite::create("green.png");
    child->setAnchorPoint(Vec2(0, 0));
    sprite->addChild(child);
    root->addChild(sprite);

    sprite->setDoubleRenderBroderWidth(4);  // off: only stored
    EXPECT_FALSE(sprite->getDoubleRender());
    sprite->setDoubleRender(true);
    ASSERT_TRUE(sprite->getDoubleRender());
    RenderTexture* rt = sprite->getDoubleRenderTexture();
    ASSERT_NE(rt, nullptr);
    EXPECT_TRUE(rt->getSprite()->getContentSize().equals(Size(40, 40)));
    Sprite* shown = sprite->getDoubleRenderSprite();
    EXPECT_TRUE(shown->getPosition().equals(Vec2(-4, -4)));
    EXPECT_TRUE(shown->getAnchorPoint().equals(Vec2(0, 0)));
    sprite->setDoubleRender(true);  // twice: nothing
    EXPECT_EQ(sprite->getDoubleRenderSprite(), shown);

    // The program state goes to the double-render sprite.
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    sprite->setGLProgramState(state);
    EXPECT_EQ(shown->getGLProgramState(), state);
    EXPECT_EQ(sprite->getGLProgramState(), state);

    sprite->setPosition(100, 100);
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(110, 110, 20, 20, kRed));
    EXPECT_TRUE(ctx().regionIs(101, 101, 6, 6, kGreen));  // the child at the bottom left, as without
    EXPECT_TRUE(ctx().regionIs(101, 125, 6, 6, kRed));
    EXPECT_TRUE(ctx().regionIs(80, 80, 15, 15, kNone));

    // A script taking the children away leaves the double render whole.
    sprite->removeAllChildrenWithCleanup(true);
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(110, 110, 20, 20, kRed));

    // A new border rebuilds; off removes the child.
    sprite->setDoubleRenderBroderWidth(2);
    ASSERT_TRUE(sprite->getDoubleRender());
    EXPECT_TRUE(sprite->getDoubleRenderTexture()->getSprite()->getContentSize().equals(Size(36, 36)));
    sprite->setDoubleRender(false);
    EXPECT_FALSE(sprite->getDoubleRender());
    EXPECT_EQ(sprite->getDoubleRenderTexture(), nullptr);
    EXPECT_EQ(sprite->getChildrenCount(), 0);
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(105, 105, 20, 20, kRed));
}

} // namespace
