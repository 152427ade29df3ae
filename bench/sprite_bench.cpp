// Sprites at 1136 x 640 on the headless llvmpipe context: N sprites of one
// texture, every one moved every frame, drawn either as children of a plain
// node (the renderer batches their quad commands) or through sprite batch
// nodes (their quads live in texture atlases; an atlas holds at most 16,384
// quads, so larger counts use several batch nodes). Each frame's time is
// split into the engine's own (moving the sprites, the visit, quad
// transforms, batching, buffer uploads) and the driver's (inside
// glDrawElements plus the glFinish that waits for the rasterised frame); the
// driver's share is the baseline, and engine/driver is the ratio reported.
// A second benchmark moves the sprites from a Lua update handler (the
// node's script update, run by the scheduler), the game scripts' way.

#include "kite/foundation/Configuration.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Node.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scripting/handwritten/lua_kite_registration.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/lbind.h"
#include "FrameHarness.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace kite;

namespace {

using bench::Clock;
using bench::DrawTimer;
using bench::kHeight;
using bench::kWidth;

// The frames' matrix stacks: an orthographic projection over the target in
// points, the model-view the identity until visits move it.
struct Target;
Target& target();

struct Target : bench::FrameTarget {
    Target() : FrameTarget(160)
    {
        if (!ok) {
            return;
        }
        std::vector<uint8_t> px(4 * 16 * 16, 160);
        Image* image = Image::poolNew();
        image->initWithRawData(px.data(), static_cast<ssize_t>(px.size()), 16, 16, 8, false);
        cache->addImage(image, "bench_sprite.png");
        image->release();
        DrawTimer::install();
    }
};

Target& target()
{
    static Target t;
    return t;
}

void BM_SpritesMovedEveryFrame(benchmark::State& state)
{
    Target& t = target();
    if (!t.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const bool batchNodes = state.range(1) != 0;

    bench::FrameRenderer renderer(t.loop);

    Node* root = Node::create();
    root->retain();
    std::vector<Sprite*> sprites;
    sprites.reserve(static_cast<size_t>(count));
    SpriteBatchNode* batch = nullptr;
    for (int i = 0; i < count; ++i) {
        if (batchNodes && (batch == nullptr || batch->getChildrenCount() == TextureAtlas::MAX_CAPACITY)) {
            const int left = count - i;
            batch = SpriteBatchNode::createWithTexture(t.texture, std::min<int>(left, TextureAtlas::MAX_CAPACITY));
            root->addChild(batch);
        }
        Sprite* s = Sprite::createWithTexture(t.texture);
        (batchNodes ? static_cast<Node*>(batch) : root)->addChild(s);
        sprites.push_back(s);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();

    bench::FrameClock clock;
    float phase = 0;
    for (auto _ : state) {
        clock.frame(renderer.get(), root, [&] {
            phase += 0.05f;
            for (int i = 0; i < count; ++i) {
                const float a = phase + float(i) * 0.37f;
                sprites[size_t(i)]->setPosition(568.0f + 500.0f * std::sin(a * 0.7f),
                                                320.0f + 290.0f * std::cos(a));
            }
        });
    }
    clock.report(state);

    root->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

BENCHMARK(BM_SpritesMovedEveryFrame)
    ->ArgNames({"sprites", "batch_node"})
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same frame, with the sprites made and moved by Lua: the root node's
// script update handler sets every sprite's position, then the frame is
// visited and drawn as above.
void BM_SpritesMovedFromLua(benchmark::State& state)
{
    Target& t = target();
    if (!t.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const int count = static_cast<int>(state.range(0));

    bench::FrameRenderer renderer(t.loop);
    auto* scheduler = new Scheduler();
    t.loop.scheduler = scheduler;
    LuaStack::setModuleRegistrations(luaModuleRegistrations());
    LuaEngine* engine = LuaEngine::getInstance();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);

    const std::string script =
        "local n = " + std::to_string(count) + "\n"
        "root = kt.Node:create() root:retain()\n"
        "local sprites = {}\n"
        "for i = 1, n do\n"
        "  local s = kt.Sprite:create('bench_sprite.png') root:addChild(s) sprites[i] = s\n"
        "end\n"
        "local phase = 0\n"
        "root:scheduleUpdateWithPriorityLua(function(dt)\n"
        "  phase = phase + 0.05\n"
        "  local sin, cos = math.sin, math.cos\n"
        "  for i = 1, n do\n"
        "    local a = phase + (i - 1) * 0.37\n"
        "    sprites[i]:setPosition(568 + 500 * sin(a * 0.7), 320 + 290 * cos(a))\n"
        "  end\n"
        "end, 0)\n";
    if (engine->executeString(script.c_str()) != 0) {
        state.SkipWithError("the script failed");
        return;
    }
    lua_State* L = engine->getLuaStack()->getLuaState();
    lua_getglobal(L, "root");
    auto* root = dynamic_cast<Node*>(static_cast<Ref*>(lbind_tousertype(L, lua_gettop(L), nullptr)));
    lua_pop(L, 1);
    if (root == nullptr) {
        for (auto& entry : cpp_log_take()) {
            std::fprintf(stderr, "%s: %s\n", entry.first.c_str(), entry.second.c_str());
        }
        state.SkipWithError("no root node");
        return;
    }
    root->onEnter();
    PoolManager::getInstance()->getCurrentPool()->clear();

    bench::FrameClock clock;
    double scriptTime = 0;
    for (auto _ : state) {
        clock.frame(renderer.get(), root, [&] {
            const auto t0 = Clock::now();
            scheduler->update(1.0f / 60.0f);
            scriptTime += std::chrono::duration<double>(Clock::now() - t0).count();
        });
    }
    clock.report(state);
    state.counters["lua_update_ms"] = scriptTime * 1000 / double(clock.frames > 0 ? clock.frames : 1);

    root->onExit();
    root->cleanup();
    engine->executeString("root:release() root = nil collectgarbage()");
    PoolManager::getInstance()->getCurrentPool()->clear();
    ScriptEngineManager::getInstance()->removeScriptEngine();
    t.loop.scheduler = nullptr;
    scheduler->release();
}

BENCHMARK(BM_SpritesMovedFromLua)
    ->ArgNames({"sprites"})
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
