// Armatures at 1136 x 640 on the headless llvmpipe context: 100 armatures of
// 30 bones (five chains of six), every bone showing a 16 x 16 skin and
// animated by a looping 30-frame movement with eased key frames. Each frame
// updates every armature (movement clock, tweens, bone transforms, skin
// transforms) and draws the scene. The baseline draws the same 3,000 quads
// as plain sprites whose positions are set from a table every frame. The
// counters give the update and draw time per frame of both, and the ratios
// armature/baseline.

#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Node.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "FrameHarness.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

using namespace kite;
using namespace kitestudio;

namespace {

using bench::Clock;
using bench::kHeight;
using bench::kWidth;

constexpr int kArmatures = 100;
constexpr int kChains = 5;
constexpr int kChainLength = 6;
constexpr int kBones = kChains * kChainLength;

struct Target : bench::FrameTarget {
    Target() : FrameTarget(200)
    {
        if (!ok) {
            return;
        }
        SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 16, 16)),
                                                        "px.png");
        addArmature();
    }

    // The armature "runner": five chains of six bones, each bone 12 along its
    // parent, swinging over a looping movement of 30 frames.
    static void addArmature()
    {
        auto* armature = ArmatureData::createFromPool();
        armature->name = "runner";
        armature->dataVersion = 2.0f;
        auto* animation = AnimationData::createFromPool();
        animation->name = "runner";
        auto* movement = MovementData::createFromPool();
        movement->name = "run";
        movement->duration = 30;
        movement->durationTween = 30;
        movement->loop = true;
        for (int c = 0; c < kChains; ++c) {
            for (int i = 0; i < kChainLength; ++i) {
                const std::string name = "b" + std::to_string(c) + "_" + std::to_string(i);
                auto* bone = BoneData::createFromPool();
                bone->name = name;
                bone->parentName = i == 0 ? "" : "b" + std::to_string(c) + "_" + std::to_string(i - 1);
                bone->x = i == 0 ? 0.0f : 12.0f;
                auto* display = SpriteDisplayData::createFromPool();
                display->displayName = "px.png";
                bone->addDisplayData(display);
                display->release();
                armature->addBoneData(bone);
                bone->release();

                auto* frames = MovementBoneData::createFromPool();
                frames->name = name;
                const float swing = 0.2f + 0.05f * static_cast<float>(c);
                const int indexes[3] = {0, 15, 29};
                const float skews[3] = {-swing, swing, -swing};
                for (int k = 0; k < 3; ++k) {
                    auto* frame = FrameData::createFromPool();
                    frame->frameIndex = indexes[k];
                    frame->skewX = skews[k];
                    frame->skewY = -skews[k];
                    frame->tweenEasing = 3;
                    frames->addFrameData(frame);
                    frame->release();
                }
                movement->addMovementBoneData(frames);
                frames->release();
            }
        }
        animation->addMovement(movement);
        movement->release();
        ArmatureDataManager* manager = ArmatureDataManager::getInstance();
        manager->addArmatureData("runner", armature);
        manager->addAnimationData("runner", animation);
        armature->release();
        animation->release();
    }
};

Target& target()
{
    static Target t;
    return t;
}

Vec2 placeOf(int i)
{
    return Vec2(60.0f + static_cast<float>(i % 10) * 100.0f, 40.0f + static_cast<float>(i / 10) * 60.0f);
}

struct Times {
    double update = 0;
    double draw = 0;
    int64_t frames = 0;
};

// The frame loop shared by both arms: `step` updates, then the tree is
// visited and drawn (and the driver waited for).
template <class Step>
Times runFrames(benchmark::State& state, Renderer* renderer, Node* root, Step step)
{
    Times times;
    for (auto _ : state) {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        auto t0 = Clock::now();
        step();
        auto t1 = Clock::now();
        root->visit(renderer, Mat4::IDENTITY, false);
        renderer->render();
        gl.Finish();
        auto t2 = Clock::now();
        times.update += std::chrono::duration<double>(t1 - t0).count();
        times.draw += std::chrono::duration<double>(t2 - t1).count();
        ++times.frames;
    }
    return times;
}

// Baseline figures of the sprite arm, read by the armature arm for its ratios.
Times g_baseline;

void BM_Armatures(benchmark::State& state)
{
    Target& t = target();
    if (!t.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const bool armatures = state.range(0) != 0;

    bench::FrameRenderer frameRenderer(t.loop);
    Renderer* renderer = frameRenderer.get();

    Node* root = Node::create();
    root->retain();
    Times times;
    if (armatures) {
        std::vector<Armature*> list;
        for (int i = 0; i < kArmatures; ++i) {
            Armature* armature = Armature::create("runner");
            armature->setPosition(placeOf(i));
            armature->getAnimation()->play("run");
            armature->getAnimation()->gotoAndPlay(i % 30);
            root->addChild(armature);
            list.push_back(armature);
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        times = runFrames(state, renderer, root, [&] {
            for (Armature* armature : list) {
                armature->update(1.0f / 60);
            }
        });
        state.counters["bones"] = static_cast<double>(list.size() * list.front()->getBoneDic().size());
    } else {
        // The same quads as plain sprites, placed along the same chains.
        std::vector<Sprite*> sprites;
        for (int i = 0; i < kArmatures; ++i) {
            for (int b = 0; b < kBones; ++b) {
                Sprite* sprite = Sprite::createWithTexture(t.texture);
                root->addChild(sprite);
                sprites.push_back(sprite);
            }
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        int64_t frame = 0;
        times = runFrames(state, renderer, root, [&] {
            const float swing = std::sin(static_cast<float>(frame++) * 0.1f) * 0.3f;
            for (size_t i = 0; i < sprites.size(); ++i) {
                const int armature = static_cast<int>(i / kBones);
                const int bone = static_cast<int>(i % kBones);
                const Vec2 base = placeOf(armature);
                const float along = static_cast<float>(bone % kChainLength) * 12.0f;
                sprites[i]->setPosition(base.x + along * std::cos(swing), base.y + along * std::sin(swing));
                sprites[i]->setRotation(swing * 57.29578f);
            }
        });
        state.counters["bones"] = static_cast<double>(sprites.size());
    }
    const double frames = static_cast<double>(times.frames);
    state.counters["update_ms"] = times.update * 1000 / frames;
    state.counters["draw_ms"] = times.draw * 1000 / frames;
    if (!armatures) {
        g_baseline = times;
    } else if (g_baseline.frames > 0) {
        const double baseFrames = static_cast<double>(g_baseline.frames);
        state.counters["update/baseline"] = (times.update / frames) / (g_baseline.update / baseFrames);
        state.counters["draw/baseline"] = (times.draw / frames) / (g_baseline.draw / baseFrames);
    }

    root->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    cpp_log_take();
}

// The baseline (0) runs first so that the armature arm (1) reports its ratios.
BENCHMARK(BM_Armatures)->ArgName("armatures")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
