// What the drawing benchmarks share: a 1136 x 640 offscreen target on the
// headless test context, and a hook on glDrawElements that adds up the time
// spent inside the driver's draw calls (or skips them, to time the engine's
// side of a frame alone).
#pragma once

#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Node.h"
#include "support/GLTestContext.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace kite::bench {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1136;
constexpr int kHeight = 640;

struct DrawTimer {
    static inline double driverSeconds = 0;
    static inline bool skipDraws = false;
    static inline decltype(GLApi::DrawElements) realDrawElements = nullptr;

    static void GL_APIENTRY drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
    {
        if (skipDraws) {
            return;
        }
        auto t0 = Clock::now();
        realDrawElements(mode, count, type, indices);
        driverSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }

    // Puts the hook in the GL table once.
    static void install()
    {
        if (realDrawElements == nullptr) {
            realDrawElements = gl.DrawElements;
            gl.DrawElements = drawElements;
        }
    }
};

// Makes the test context current and binds a kWidth x kHeight RGBA
// framebuffer with the viewport over it. False when there is no context or
// the framebuffer is incomplete.
inline bool bindOffscreenTarget(GLuint& fbo, GLuint& color)
{
    if (!kite::test::GLTestContext::instance().prepare()) {
        return false;
    }
    gl.GenTextures(1, &color);
    GL::bindTexture2D(color);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.Viewport(0, 0, kWidth, kHeight);
    return complete;
}

// The offscreen target of a drawing benchmark with its running loop
// installed (the window is the target), a current texture cache and a
// 16 x 16 texture of one grey. ok is false when the target could not be
// bound; nothing else is set up then.
struct FrameTarget {
    GLuint fbo = 0;
    GLuint color = 0;
    Texture2D* texture = nullptr;
    TextureCache* cache = nullptr;
    RunningLoop loop;
    bool ok = false;

    explicit FrameTarget(uint8_t grey)
    {
        ok = bindOffscreenTarget(fbo, color);
        if (!ok) {
            return;
        }
        std::vector<uint8_t> px(4 * 16 * 16, grey);
        texture = Texture2D::poolNew();
        texture->initWithData(px.data(), static_cast<ssize_t>(px.size()), PixelFormat::RGBA8888, 16, 16,
                              Size(16, 16));
        cache = new TextureCache();
        TextureCache::setCurrent(cache);
        loop.winSize = Size(kWidth, kHeight);
        RunningLoop::install(&loop);
    }
};

// A renderer made current for one benchmark, with an orthographic
// projection over the target on the running loop's matrix stack. Gives the
// loop its previous stack back, and leaves no renderer current, when it goes.
class FrameRenderer {
public:
    explicit FrameRenderer(RunningLoop& loop)
        : _loop(loop), _previousStack(loop.matrixStack), _renderer(std::make_unique<Renderer>())
    {
        _renderer->initGLView();
        Mat4 ortho;
        Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &ortho);
        _stack.loadMatrix(MatrixStackType::PROJECTION, ortho);
        _loop.matrixStack = &_stack;
        Renderer::setCurrent(_renderer.get());
    }
    ~FrameRenderer()
    {
        Renderer::setCurrent(nullptr);
        _loop.matrixStack = _previousStack;
        _renderer.reset();
        GL::invalidateStateCache();
    }
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    Renderer* get() const { return _renderer.get(); }

private:
    RunningLoop& _loop;
    MatrixStack* _previousStack;
    MatrixStack _stack;
    std::unique_ptr<Renderer> _renderer;
};

// Adds up the frames of a run. A frame clears the target, runs `work` (the
// frame's own changes), visits `root` and renders; the engine's time is all
// of that except what the driver's draw calls took, the driver's time is
// those calls plus the wait for the GPU to finish.
struct FrameClock {
    double engine = 0;
    double driver = 0;
    int64_t frames = 0;
    int64_t draws = 0;

    template <typename Work>
    void frame(Renderer* renderer, Node* root, Work&& work)
    {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        DrawTimer::driverSeconds = 0;
        const auto t0 = Clock::now();
        work();
        root->visit(renderer, Mat4::IDENTITY, false);
        renderer->render();
        const auto t1 = Clock::now();
        gl.Finish();
        const auto t2 = Clock::now();
        const double inDraw = DrawTimer::driverSeconds;
        engine += std::chrono::duration<double>(t1 - t0).count() - inDraw;
        driver += inDraw + std::chrono::duration<double>(t2 - t1).count();
        draws += renderer->getDrawnBatches();
        ++frames;
    }

    // Per-frame engine and driver times, their ratio and the draw calls.
    void report(benchmark::State& state) const
    {
        const double n = frames > 0 ? double(frames) : 1.0;
        state.counters["engine_ms"] = engine * 1000 / n;
        state.counters["driver_ms"] = driver * 1000 / n;
        state.counters["engine/driver"] = driver > 0 ? engine / driver : 0;
        state.counters["draws"] = double(draws) / n;
    }
};

} // namespace kite::bench
