// Foundation hot paths: reference counting with the autorelease pool, and one
// scheduler tick under a heavy load of update entries and timers.

#include "kite/foundation/Ref.h"
#include "kite/foundation/Scheduler.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class BenchObject : public kite::Ref {
public:
    BenchObject() = default;
};

// Create, retain, release, autorelease and pool-clear N objects per iteration.
void BM_RefRetainReleaseAutorelease(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<kite::Ref*> objects(count);
    kite::AutoreleasePool* pool = kite::PoolManager::getInstance()->getCurrentPool();
    pool->clear();

    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            objects[i] = new BenchObject();
        }
        for (kite::Ref* object : objects) {
            object->retain();
        }
        for (kite::Ref* object : objects) {
            object->release();
        }
        for (kite::Ref* object : objects) {
            object->autorelease();
        }
        pool->clear();  // drops the last reference: every object is deleted here
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}
BENCHMARK(BM_RefRetainReleaseAutorelease)->Arg(1000000)->Unit(benchmark::kMillisecond);

class UpdateTarget : public kite::Ref {
public:
    void update(float dt) { sum += dt; }
    float sum = 0.0f;
};

class TimerTarget : public kite::Ref {
public:
    void tick(float elapsed) { sum += elapsed; }
    float sum = 0.0f;
};

// One tick with `updates` per-frame entries spread over the three priority
// lists and `timers` selector timers. range(2) is the timers' interval in
// frames: 0 makes every timer fire on every tick.
void BM_SchedulerTick(benchmark::State& state)
{
    const auto updates = static_cast<size_t>(state.range(0));
    const auto timers = static_cast<size_t>(state.range(1));
    const float interval = static_cast<float>(state.range(2)) / 60.0f;

    auto* scheduler = new kite::Scheduler();
    std::vector<std::unique_ptr<UpdateTarget>> updateTargets;
    std::vector<std::unique_ptr<TimerTarget>> timerTargets;
    for (size_t i = 0; i < updates; ++i) {
        updateTargets.push_back(std::make_unique<UpdateTarget>());
        const int priority = static_cast<int>(i % 3) - 1;
        scheduler->scheduleUpdate(updateTargets.back().get(), priority, false);
    }
    for (size_t i = 0; i < timers; ++i) {
        timerTargets.push_back(std::make_unique<TimerTarget>());
        scheduler->schedule(KT_SCHEDULE_SELECTOR(TimerTarget::tick), timerTargets.back().get(), interval, false);
    }
    scheduler->update(1.0f / 60.0f);  // starts the timers

    for (auto _ : state) {
        scheduler->update(1.0f / 60.0f);
    }
    benchmark::DoNotOptimize(updateTargets.front()->sum);
    benchmark::DoNotOptimize(timerTargets.front()->sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(updates + timers));

    scheduler->release();
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_SchedulerTick)
    ->Args({10000, 1000, 0})
    ->Args({10000, 1000, 30})
    ->Unit(benchmark::kMicrosecond);

} // namespace
