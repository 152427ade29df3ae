// Particles at 1136 x 640 on the headless llvmpipe context: 10,000 live
// particles, either in one ParticleSystemQuad (its quads go to the renderer
// as one quad command) or in a ParticleBatchNode of ten systems of 1,000
// (their quads live in the batch's atlas, drawn with one batch command).
// Every frame steps every system (motion, colour, size, the quads written)
// and draws the scene. Each frame's time is split into the engine's own (the
// step, the visit, the renderer's transforms and uploads) and the driver's
// (inside glDrawElements plus the glFinish that waits for the rasterised
// frame); the driver's share is the baseline, and engine/driver the ratio.

#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Node.h"
#include "kite/particles/ParticleBatchNode.h"
#include "kite/particles/ParticleSystemQuad.h"
#include "FrameHarness.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace kite;

namespace {

using bench::Clock;
using bench::DrawTimer;
using bench::kHeight;
using bench::kWidth;

constexpr int kParticles = 10000;

struct Target : bench::FrameTarget {
    Target() : FrameTarget(200)
    {
        if (ok) {
            DrawTimer::install();
        }
    }
};

Target& target()
{
    static Target t;
    return t;
}

// A system of n particles spread over the screen, drifting and turning,
// full after its first step and alive for the whole run.
ParticleSystemQuad* makeSystem(int n, Texture2D* texture)
{
    ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(n);
    s->setTexture(texture);
    s->setDuration(ParticleSystem::DURATION_INFINITY);
    s->setEmissionRate(1e7f);
    s->setLife(1e6f);
    s->setPosVar(Vec2(kWidth / 2.0f, kHeight / 2.0f));
    s->setSpeed(20);
    s->setSpeedVar(10);
    s->setAngleVar(180);
    s->setTangentialAccel(2);
    s->setStartSize(8);
    s->setStartSizeVar(2);
    s->setEndSize(4);
    s->setStartSpinVar(90);
    s->setEndSpin(180);
    s->setStartColor(Color4F(1, 0.8f, 0.5f, 1));
    s->setEndColor(Color4F(0.2f, 0.2f, 1, 0.5f));
    s->setPosition(Vec2(kWidth / 2.0f, kHeight / 2.0f));
    return s;
}

void BM_LiveParticles(benchmark::State& state)
{
    Target& t = target();
    if (!t.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const bool batched = state.range(0) != 0;

    bench::FrameRenderer renderer(t.loop);

    Node* root = Node::create();
    root->retain();
    std::vector<ParticleSystem*> systems;
    if (batched) {
        ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(t.texture, kParticles);
        root->addChild(batch);
        for (int i = 0; i < 10; ++i) {
            ParticleSystemQuad* s = makeSystem(kParticles / 10, t.texture);
            batch->addChild(s);
            systems.push_back(s);
        }
    } else {
        ParticleSystemQuad* s = makeSystem(kParticles, t.texture);
        root->addChild(s);
        systems.push_back(s);
    }
    for (ParticleSystem* s : systems) {
        s->update(1.0f / 60);
    }
    int live = 0;
    for (ParticleSystem* s : systems) {
        live += s->getParticleCount();
    }
    PoolManager::getInstance()->getCurrentPool()->clear();

    bench::FrameClock clock;
    for (auto _ : state) {
        clock.frame(renderer.get(), root, [&] {
            for (ParticleSystem* s : systems) {
                s->update(1.0f / 60);
            }
        });
    }
    state.counters["particles"] = live;
    clock.report(state);

    root->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    cpp_log_take();
}

BENCHMARK(BM_LiveParticles)->ArgName("batch_of_ten")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
