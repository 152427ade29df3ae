#pragma once
// Shared by the scene, layer and sprite tests: the headless context with a
// renderer, a running loop whose window is the 256 x 256 viewport with an
// orthographic projection of it in points, PNG and property-list files
// written by the tests into a bundle directory, the engine's texture cache,
// and the tagged log read back.

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Node.h"
#include "kite/scene/SpriteFrameCache.h"
#include "support/GLTest.h"
#include "support/TestFiles.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kite {
namespace test {

struct Pixel {
    uint8_t r, g, b, a;
};

// Writes a PNG of w x h pixels; `at(x, y)` with y counted from the top row.
inline bool writePng(const std::string& path, int w, int h, const std::function<Pixel(int, int)>& at)
{
    std::vector<unsigned char> data(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Pixel p = at(x, y);
            unsigned char* d = &data[(static_cast<size_t>(y) * w + x) * 4];
            d[0] = p.r;
            d[1] = p.g;
            d[2] = p.b;
            d[3] = p.a;
        }
    }
    Image* image = Image::poolNew();
    bool ok = image->initWithRawData(data.data(), static_cast<ssize_t>(data.size()), w, h, 8, false) &&
              image->saveToFile(path, false);
    image->release();
    return ok;
}

// The headless context, renderer, projection, bundle directory and texture
// store of one test.
class SceneGLTest : public GLTest {
protected:
    static constexpr int kSize = 256;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(GLTest::SetUp());
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, kSize, kSize);
        clear();

        char tmpl[] = "/tmp/kite-scene-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        bundle = std::string(tmpl) + "/";
        char writableTmpl[] = "/tmp/kite-scene-writable-XXXXXX";
        ASSERT_NE(mkdtemp(writableTmpl), nullptr);
        writable = std::string(writableTmpl) + "/";
        FileUtils::destroyInstance();
        FileUtilsLinux::registerFactory();
        FileUtilsLinux::setBundleRoot(bundle);
        FileUtilsLinux::setWritableDirectory(writable);

        // The orthographic projection of the viewport, origin bottom-left, in points.
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, kSize, 0, kSize, -1024, 1024, &projection);
        stack.loadMatrix(MatrixStackType::PROJECTION, projection);
        loop.matrixStack = &stack;
        loop.winSize = Size(kSize, kSize);
        renderer = std::make_unique<Renderer>();
        renderer->initGLView();
        Renderer::setCurrent(renderer.get());
        textures = new TextureCache();
        TextureCache::setCurrent(textures);
        cpp_log_take();
    }

    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        SpriteFrameCache::destroyInstance();
        PoolManager::getInstance()->getCurrentPool()->clear();
        TextureCache::setCurrent(nullptr);
        textures->release();
        textures = nullptr;
        Renderer::setCurrent(nullptr);
        renderer.reset();
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
        GL::useProgram(0);
        GL::invalidateStateCache();
        FileUtils::destroyInstance();
        FileUtilsLinux::setBundleRoot("");
        FileUtilsLinux::setWritableDirectory("");
        std::error_code ec;
        std::filesystem::remove_all(bundle, ec);
        std::filesystem::remove_all(writable, ec);
    }

    void clear()
    {
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }

    // Visits the tree from the identity and draws it onto a cleared frame.
    void drawFrame(Node* root)
    {
        clear();
        root->visit(renderer.get(), Mat4::IDENTITY, true);
        renderer->render();
    }

    // Every tagged-log text since the last call (or SetUp), joined.
    std::string takeLog()
    {
        std::string all;
        for (auto& entry : cpp_log_take()) {
            all += entry.second;
        }
        return all;
    }

    GLTestContext& ctx() { return GLTestContext::instance(); }

    std::string bundle;
    std::string writable;
    // Tests set its content scale factor.
    TestLoop loop;
    MatrixStack stack;
    std::unique_ptr<Renderer> renderer;
    TextureCache* textures = nullptr;
};

} // namespace test
} // namespace kite
