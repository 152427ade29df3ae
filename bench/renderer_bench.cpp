// Renderer throughput on the headless llvmpipe context at 1136 x 640: N
// one-quad commands per frame of one texture, or of two textures
// interleaved. Each frame's time is split into the engine's own (queueing,
// sorting, batching, transforming, buffer upload) and the driver's (inside
// glDrawElements plus the glFinish that waits for the rasterised frame); the
// driver's share is the baseline, and engine/driver is the ratio reported.
//
// Both are given as CPU time and as wall-clock time. CPU time: every
// iteration first runs the frame with glDrawElements replaced by a no-op and
// takes the main thread's CPU time as the engine's; then it runs the real
// frame, and the process's CPU time for it (the main thread and llvmpipe's
// rasteriser threads) less the engine's is the driver's. Wall-clock time of
// the real frame: its time inside glDrawElements and glFinish is the
// driver's, the rest the engine's. The Time column covers both frames.

#include "kite/foundation/Configuration.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "FrameHarness.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

using namespace kite;

namespace {

using bench::Clock;
using bench::DrawTimer;
using bench::kHeight;
using bench::kWidth;

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Target {
    GLuint fbo = 0;
    GLuint color = 0;
    GLuint textures[2] = {0, 0};
    bool ok = false;

    Target()
    {
        ok = bench::bindOffscreenTarget(fbo, color);
        if (!ok) {
            return;
        }
        gl.GenTextures(2, textures);
        for (int i = 0; i < 2; ++i) {
            std::vector<uint8_t> px(4 * 16 * 16, static_cast<uint8_t>(i ? 200 : 100));
            GL::bindTexture2D(textures[i]);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        }
        DrawTimer::install();
    }
};

Target& target()
{
    static Target t;
    return t;
}

// A 16 x 16 pixel quad at (x, y) in clip space; the model-view moves it.
V3F_C4B_T2F_Quad spriteQuad()
{
    const float w = 16.0f * 2 / kWidth;
    const float h = 16.0f * 2 / kHeight;
    V3F_C4B_T2F_Quad q;
    q.bl.vertices = Vec3(0, 0, 0);
    q.br.vertices = Vec3(w, 0, 0);
    q.tl.vertices = Vec3(0, h, 0);
    q.tr.vertices = Vec3(w, h, 0);
    q.bl.texCoords = Tex2F(0, 1);
    q.br.texCoords = Tex2F(1, 1);
    q.tl.texCoords = Tex2F(0, 0);
    q.tr.texCoords = Tex2F(1, 0);
    for (V3F_C4B_T2F* v : {&q.tl, &q.bl, &q.tr, &q.br}) {
        v->colors = Color4B(255, 255, 255, 255);
    }
    return q;
}

void BM_RendererFrame(benchmark::State& state)
{
    Target& t = target();
    if (!t.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const bool twoTextures = state.range(1) != 0;
    GLProgramState* programState =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    auto renderer = std::make_unique<Renderer>();
    renderer->initGLView();

    std::vector<V3F_C4B_T2F_Quad> quads(static_cast<size_t>(count), spriteQuad());
    std::vector<QuadCommand> commands(static_cast<size_t>(count));
    std::vector<Mat4> transforms(static_cast<size_t>(count));
    uint32_t seed = 12345;
    for (auto& m : transforms) {
        seed = seed * 1664525u + 1013904223u;
        m.m[12] = float(seed % 2000) / 1000.0f - 1.0f;
        seed = seed * 1664525u + 1013904223u;
        m.m[13] = float(seed % 2000) / 1000.0f - 1.0f;
    }

    auto queueAndRender = [&] {
        for (int i = 0; i < count; ++i) {
            GLuint tex = twoTextures ? t.textures[i & 1] : t.textures[0];
            commands[size_t(i)].init(float(i % 3), tex, programState, BlendFunc::ALPHA_PREMULTIPLIED,
                                     &quads[size_t(i)], 1, transforms[size_t(i)]);
            renderer->addCommand(&commands[size_t(i)]);
        }
        renderer->render();
    };

    double engine = 0;
    double driver = 0;
    double engineCpu = 0;
    double driverCpu = 0;
    int64_t frames = 0;
    int64_t draws = 0;
    for (auto _ : state) {
        // The engine's own CPU time: the same frame without the draws.
        DrawTimer::skipDraws = true;
        const double e0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        queueAndRender();
        const double frameEngineCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - e0;
        DrawTimer::skipDraws = false;
        gl.Finish();

        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Finish();
        DrawTimer::driverSeconds = 0;
        const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        auto t0 = Clock::now();
        queueAndRender();
        auto t1 = Clock::now();
        gl.Finish();
        auto t2 = Clock::now();
        const double p2 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        engineCpu += frameEngineCpu;
        driverCpu += (p2 - p0) - frameEngineCpu;
        double inDraw = DrawTimer::driverSeconds;
        engine += std::chrono::duration<double>(t1 - t0).count() - inDraw;
        driver += inDraw + std::chrono::duration<double>(t2 - t1).count();
        draws += renderer->getDrawnBatches();
        ++frames;
    }
    state.counters["engine_cpu_ms"] = engineCpu * 1000 / double(frames);
    state.counters["driver_cpu_ms"] = driverCpu * 1000 / double(frames);
    state.counters["engine/driver"] = driverCpu > 0 ? engineCpu / driverCpu : 0;
    state.counters["engine_wall_ms"] = engine * 1000 / double(frames);
    state.counters["driver_wall_ms"] = driver * 1000 / double(frames);
    state.counters["engine/driver_wall"] = driver > 0 ? engine / driver : 0;
    state.counters["draws"] = double(draws) / double(frames);
    renderer.reset();
    GL::invalidateStateCache();
}

BENCHMARK(BM_RendererFrame)
    ->ArgNames({"quads", "two_textures"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
