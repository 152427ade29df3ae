// The frame's clear on the headless view: depth and stencil are cleared only
// while something may have written them (a depth or stencil test turned on by
// the engine or by a script's gl.*, a clear of them, new clear values), and
// the pixels of every frame are those of a full clear every frame.

#include "kite/director/Director.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/renderer/GLApi.h"
#include "kite/scene/ClippingNode.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scripting/host/LuaEngine.h"
#include "scripting/host/lua_host_fixture.h"
#include "support/HeadlessDirector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace kite;

namespace {

constexpr GLbitfield kColour = GL_COLOR_BUFFER_BIT;
constexpr GLbitfield kAll = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

GLApi s_saved;
bool s_forceFullClear = false;
std::vector<GLbitfield>* s_masks = nullptr;

// Records every clear; forced, a colour clear takes depth and stencil along,
// as every frame did before.
void GL_APIENTRY recordingClear(GLbitfield mask)
{
    if (s_forceFullClear && (mask & GL_COLOR_BUFFER_BIT) != 0) {
        mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    if (s_masks != nullptr) {
        s_masks->push_back(mask);
    }
    s_saved.Clear(mask);
}

class DirectorClearTest : public test::HeadlessDirectorTest {
protected:
    void SetUp() override
    {
        test::HeadlessDirectorTest::SetUp();
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        s_saved = gl;
        gl.Clear = recordingClear;
    }

    void TearDown() override
    {
        gl = s_saved;
        s_masks = nullptr;
        s_forceFullClear = false;
        test::HeadlessDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }

    struct Frames {
        std::vector<std::vector<uint8_t>> pixels;
        std::vector<std::vector<GLbitfield>> masks;  // the clears of each frame
    };

    // A red scene with a green square; before each frame one step changes
    // what the frame writes to depth and stencil or reads from them.
    Frames runScenario(bool forceFullClear)
    {
        s_forceFullClear = forceFullClear;
        Scene* scene = Scene::create();
        scene->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
        LayerColor* square = LayerColor::create(Color4B(0, 255, 0, 255), 200, 200);
        square->setPosition(100, 100);
        scene->addChild(square);
        LayerColor* stencil = LayerColor::create(Color4B(255, 255, 255, 255), 300, 300);
        stencil->setPosition(150, 150);
        ClippingNode* clip = ClippingNode::create(stencil);
        clip->addChild(LayerColor::create(Color4B(0, 0, 255, 255)));
        clip->retain();  // out of the scene over some frames
        if (director->getRunningScene() == nullptr) {
            director->runWithScene(scene);
        } else {
            director->replaceScene(scene);
        }
        frame();
        frame();

        const std::vector<std::function<void()>> steps = {
            [] {},
            [&] { scene->addChild(clip); },
            [&] { clip->removeFromParent(); },
            [] {},
            // Depth test on, with a function that fails where depth is not
            // the clear value; then off again.
            [&] {
                director->setDepthTest(true);
                run("gl.depthFunc(0x0201)");  // LESS
            },
            [&] {
                run("gl.depthFunc(0x0203)");  // LEQUAL
                director->setDepthTest(false);
            },
            [] {},
            // A script writes 1 to the stencil wherever the frame draws ...
            [&] { run("gl.enable(0x0B90) gl.stencilFunc(0x0207, 1, 0xFF) gl.stencilOp(0x1E00, 0x1E00, 0x1E01)"); },
            [&] { run("gl.disable(0x0B90)"); },
            [] {},
            // ... and later frames draw only where it holds the clear value,
            // counting what they draw up in it.
            [&] { run("gl.enable(0x0B90) gl.stencilFunc(0x0202, 0, 0xFF) gl.stencilOp(0x1E00, 0x1E00, 0x1E02)"); },
            [] {},
            [&] { run("gl.disable(0x0B90)"); },
            [&] { scene->addChild(clip); },
            [] {},
        };
        Frames out;
        std::vector<GLbitfield> masks;
        s_masks = &masks;
        for (const auto& step : steps) {
            step();
            masks.clear();
            frame();
            std::vector<uint8_t> rgba;
            int w = 0;
            int h = 0;
            EXPECT_TRUE(view->getEGLView()->readLastFrame(rgba, w, h));
            out.pixels.push_back(std::move(rgba));
            out.masks.push_back(masks);
        }
        s_masks = nullptr;
        clip->release();
        return out;
    }

    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(DirectorClearTest, FramesMatchAFullClearEveryFrame)
{
    ASSERT_TRUE(view->keepsContentsBetweenFrames());
    const Frames full = runScenario(true);
    const Frames kept = runScenario(false);
    ASSERT_EQ(full.pixels.size(), kept.pixels.size());
    for (size_t i = 0; i < full.pixels.size(); ++i) {
        EXPECT_TRUE(full.pixels[i] == kept.pixels[i]) << "frame " << i;
    }
    // The scenario shows what it should: the clipped blue layer, the square
    // failing the depth test, the stencil test hiding what follows the
    // layer that counted up the stencil under it.
    EXPECT_NE(full.pixels[1], full.pixels[0]);
    EXPECT_NE(full.pixels[4], full.pixels[3]);
    EXPECT_EQ(full.pixels[3], full.pixels[0]);
    EXPECT_NE(full.pixels[10], full.pixels[0]);  // the red layer's count hides the square
    EXPECT_EQ(full.pixels[11], full.pixels[10]);

    // Depth and stencil are cleared on the first frame after anything may
    // have written them and for as long as a test that writes them stays
    // on; otherwise only the colour is.
    const std::vector<std::vector<GLbitfield>> expected = {
        {kColour},  // nothing since the warm-up frames
        {kColour},  // the clipping node turns the stencil test on while drawing
        {kAll},     // ... so the next frame clears the stencil
        {kColour},
        {kAll},     // depth test on
        {kAll},     // off again: one more full clear settles it
        {kColour},
        {kAll},     // the script's stencil test stays on over the frame
        {kAll},
        {kColour},
        {kAll},     // the stencil test on again, and on over the next frame
        {kAll},
        {kAll},
        {kColour},
        {kAll},
    };
    EXPECT_EQ(kept.masks, expected);
}

TEST_F(DirectorClearTest, ClearsOfDepthOrStencilByOthersForceTheNextFullClear)
{
    director->runWithScene(Scene::create());
    std::vector<GLbitfield> masks;
    s_masks = &masks;
    EGLView* other = nullptr;
    const struct {
        const char* what;
        std::function<void()> touch;
        GLbitfield frameClear;
    } cases[] = {
        {"nothing", [] {}, kColour},
        {"a colour clear", [] { gl.Clear(GL_COLOR_BUFFER_BIT); }, kColour},
        {"a depth clear", [] { gl.Clear(GL_DEPTH_BUFFER_BIT); }, kAll},
        {"a script's stencil clear", [&] { run("gl.clear(0x0400)"); }, kAll},
        {"a clear depth value", [&] { run("gl.clearDepthf(0.5) gl.clearDepthf(1)"); }, kAll},
        {"a clear stencil value", [] { gl.ClearStencil(0); }, kAll},
        {"a disabled test", [] { gl.Disable(GL_STENCIL_TEST); }, kColour},
        {"the scissor test left on", [] { gl.Enable(GL_SCISSOR_TEST); gl.Clear(GL_DEPTH_BUFFER_BIT); }, kAll},
        {"the scissor test off again", [] { gl.Disable(GL_SCISSOR_TEST); }, kAll},
        {"a stencil write mask", [] { gl.StencilMask(0x0F); gl.ClearStencil(0); }, kAll},
        {"the full mask again", [] { gl.StencilMask(0xFF); }, kAll},
        {"settled", [] {}, kColour},
        {"the view made current again, as every frame turn does", [&] { view->getEGLView()->makeCurrent(); },
         kColour},
        {"another view's context, then this one's",
         [&] {
             other = EGLView::create(EGLView::Config());
             if (other != nullptr) {
                 other->retain();
             }
             view->getEGLView()->makeCurrent();
         },
         kAll},
        {"settled again", [] {}, kColour},
    };
    frame();
    frame();
    frame();
    for (const auto& c : cases) {
        c.touch();
        masks.clear();
        frame();
        ASSERT_FALSE(masks.empty()) << c.what;
        EXPECT_EQ(masks.back(), c.frameClear) << c.what;
    }
    ASSERT_NE(other, nullptr);
    other->release();
    view->getEGLView()->makeCurrent();
}

} // namespace
