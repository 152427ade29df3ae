#include "kite/foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace kite;

namespace {

// A target with two timer selectors and a per-frame update, each of which
// logs its call and then runs an optional hook.
class Probe : public Ref {
public:
    explicit Probe(std::string name = "", std::vector<std::string>* log = nullptr)
        : name(std::move(name)), log(log)
    {
    }

    void tickA(float elapsed) { record(".a", aElapsed, elapsed, onA); }
    void tickB(float elapsed) { record(".b", bElapsed, elapsed, onB); }
    void update(float dt) { record("", updates, dt, onUpdate); }

    std::string name;
    std::vector<std::string>* log;
    std::vector<float> aElapsed, bElapsed, updates;
    std::function<void(float)> onA, onB, onUpdate;

private:
    void record(const char* suffix, std::vector<float>& into, float value,
                const std::function<void(float)>& hook)
    {
        into.push_back(value);
        if (log) {
            log->push_back(name + suffix);
        }
        if (hook) {
            hook(value);
        }
    }
};

// Records schedule events; lets a test act from inside a handler's call and
// notices a handler being released while its own call is still running.
class FakeScriptEngine : public ScriptEngineProtocol {
public:
    std::vector<std::pair<int, float>> events;
    std::vector<int> removedHandlers;
    std::vector<int> removedWhileRunning;
    std::function<void(int)> onSchedule;

    int getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int handler) override
    {
        removedHandlers.push_back(handler);
        for (int running : _running) {
            if (running == handler) {
                removedWhileRunning.push_back(handler);
            }
        }
    }
    int reallocateScriptHandler(int handler) override { return handler; }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    int sendEvent(ScriptEvent* event) override
    {
        if (event->kind != kScheduleEvent) {
            return 0;
        }
        auto* data = static_cast<ScriptScheduleData*>(event->data);
        events.emplace_back(data->handler, data->elapsed);
        _running.push_back(data->handler);
        if (onSchedule) {
            onSchedule(data->handler);
        }
        _running.pop_back();
        return 0;
    }
    bool handleAssert(const char*) override { return false; }
    bool parseConfig(int, const std::string&) override { return false; }

private:
    std::vector<int> _running;
};

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = new FakeScriptEngine();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        sched = new Scheduler();
        clearPool();
    }

    void TearDown() override
    {
        KT_SAFE_RELEASE_NULL(sched);
        clearPool();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    static void clearPool() { PoolManager::getInstance()->getCurrentPool()->clear(); }

    // One frame as the director runs it: the tick, then the pool is cleared.
    void frame(float dt, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            sched->update(dt);
            clearPool();
        }
    }

    static int live() { return Ref::liveObjectCount.load(); }

    FakeScriptEngine* engine = nullptr;
    Scheduler* sched = nullptr;
};

// ---- per-frame updates --------------------------------------------------------

TEST_F(SchedulerTest, UpdatesRunByPriorityWithTiesInSchedulingOrder)
{
    struct Case {
        std::vector<int> priorities;    // scheduled in this order
        std::vector<size_t> expected;   // indices in calling order
    };
    const std::vector<Case> cases = {
        {{-5, 0, 3, -5}, {0, 3, 1, 2}},
        {{3, 1, 3, 0, 1, INT_MIN, -1}, {5, 6, 3, 1, 4, 0, 2}},
        {{0, 0, 0}, {0, 1, 2}},
        {{2, -2, 0, -2, 2, Scheduler::PRIORITY_SYSTEM}, {5, 1, 3, 2, 0, 4}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        std::vector<std::string> log;
        std::deque<Probe> probes;
        for (size_t i = 0; i < cases[c].priorities.size(); ++i) {
            probes.emplace_back(std::to_string(i), &log);
            sched->scheduleUpdate(&probes.back(), cases[c].priorities[i], false);
        }
        sched->update(0.5f);
        std::vector<std::string> expected;
        for (size_t index : cases[c].expected) {
            expected.push_back(std::to_string(index));
        }
        EXPECT_EQ(log, expected);
        EXPECT_FLOAT_EQ(probes.front().updates.at(0), 0.5f);
        sched->unscheduleAll();
    }
}

TEST_F(SchedulerTest, UpdateEntriesChangedDuringTheWalk)
{
    std::vector<std::string> log;
    Probe first("first", &log), a("a", &log), b("b", &log), c("c", &log), d("d", &log), late("late", &log);
    sched->scheduleUpdate(&first, -1, false);
    sched->scheduleUpdate(&a, 0, false);
    sched->scheduleUpdate(&b, 0, false);
    sched->scheduleUpdate(&c, 1, false);
    sched->scheduleUpdate(&d, 2, false);

    first.onUpdate = [&](float) {
        // Lands directly after the running entry: first called next frame.
        sched->scheduleUpdate(&late, -1, false);
    };
    a.onUpdate = [&](float) {
        // c is later in the walk: not called this frame, gone after it.
        sched->unscheduleUpdate(&c);
        // b is removed and revived before the frame ends: it keeps priority 0.
        sched->unscheduleUpdate(&b);
        sched->scheduleUpdate(&b, 5, false);
    };
    frame(0.25f);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "a", "b", "d"}));

    first.onUpdate = nullptr;
    a.onUpdate = nullptr;
    log.clear();
    frame(0.25f);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "late", "a", "b", "d"}));

    // c's entry was freed at the end of the frame: scheduling it again takes
    // the new priority instead of reviving the old one.
    sched->scheduleUpdate(&c, -3, false);
    log.clear();
    frame(0.25f);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "first", "late", "a", "b", "d"}));

    // An entry removing itself finishes its call and is not called again.
    d.onUpdate = [&](float) { sched->unscheduleUpdate(&d); };
    frame(0.25f, 2);
    EXPECT_EQ(d.updates.size(), 4u);
}

// ---- timers ---------------------------------------------------------------------

TEST_F(SchedulerTest, TimersFireOnTheirSchedule)
{
    struct Case {
        const char* name;
        float interval;
        unsigned int repeat;
        float delay;
        float timeScale;
        float dt;
        int ticks;
        std::vector<float> firings;  // elapsed seconds passed at each firing
    };
    const std::vector<Case> cases = {
        // The first tick only starts a timer; interval 0 fires every tick after.
        {"interval 0", 0.0f, kRepeatForever, 0.0f, 1.0f, 0.25f, 4, {0.25f, 0.25f, 0.25f}},
        {"repeat 2 fires 3 times", 1.0f, 2, 0.0f, 1.0f, 0.5f, 12, {1.0f, 1.0f, 1.0f}},
        {"repeat 0 fires once", 0.5f, 0, 0.0f, 1.0f, 0.5f, 6, {0.5f}},
        {"delay then interval", 1.0f, 1, 0.75f, 1.0f, 0.25f, 12, {0.75f, 1.0f}},
        {"delay, forever", 0.5f, kRepeatForever, 1.0f, 1.0f, 0.25f, 9, {1.0f, 0.5f, 0.5f}},
        // The overshoot past the delay counts toward the next interval.
        {"delay overshoot", 1.0f, 2, 0.5f, 1.0f, 0.75f, 8, {0.75f, 1.0f, 1.5f}},
        // A tick longer than several intervals fires once, with all of it.
        {"long tick fires once", 1.0f, kRepeatForever, 0.0f, 1.0f, 3.0f, 4, {3.0f, 3.0f, 3.0f}},
        {"long tick, repeat 1", 1.0f, 1, 0.0f, 1.0f, 2.5f, 5, {2.5f, 2.5f}},
        // Half speed: interval 1 takes 2 seconds of unscaled ticks.
        {"time scale 0.5", 1.0f, kRepeatForever, 0.0f, 0.5f, 0.5f, 9, {1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe target;
        const int base = live();
        sched->setTimeScale(c.timeScale);
        sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickA), &target, c.interval, c.repeat, c.delay, false);
        EXPECT_EQ(live() - base, 1);
        frame(c.dt, c.ticks);
        EXPECT_EQ(target.aElapsed, c.firings);
        if (c.repeat != kRepeatForever) {
            // A finished timer is removed and freed.
            EXPECT_EQ(live() - base, 0);
        }
        sched->unscheduleAllForTarget(&target);
        EXPECT_EQ(live() - base, 0);
    }
}

TEST_F(SchedulerTest, ReschedulingASelectorOnlyChangesItsInterval)
{
    Probe target;
    const int base = live();
    sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickA), &target, 1.0f, kRepeatForever, 0.0f, false);
    sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickA), &target, 0.5f, 0, 2.0f, false);
    EXPECT_EQ(live() - base, 1);
    frame(0.25f, 7);
    // Still forever and without a delay: only the interval changed.
    EXPECT_EQ(target.aElapsed, (std::vector<float>{0.5f, 0.5f, 0.5f}));
}

TEST_F(SchedulerTest, TimerRemovingItselfFinishesAndTheNextTimerStillRuns)
{
    Probe target;
    const int base = live();
    target.onA = [&](float) { sched->unschedule(KT_SCHEDULE_SELECTOR(Probe::tickA), &target); };
    sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickA), &target, 0.0f, false);
    sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickB), &target, 0.0f, false);
    frame(0.5f, 2);
    EXPECT_EQ(target.aElapsed.size(), 1u);
    EXPECT_EQ(target.bElapsed.size(), 1u);
    EXPECT_EQ(live() - base, 1);  // the removed timer is freed after its step
    frame(0.5f);
    EXPECT_EQ(target.aElapsed.size(), 1u);
    EXPECT_EQ(target.bElapsed.size(), 2u);
}

TEST_F(SchedulerTest, TimerRemovingItsTargetAndOthersDuringTheWalk)
{
    std::vector<std::string> log;
    Probe first("first", &log), self("self", &log), later("later", &log);
    const int base = live();
    for (Probe* p : {&first, &self, &later}) {
        sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickA), p, 0.0f, false);
        sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickB), p, 0.0f, false);
    }
    self.onA = [&](float) {
        sched->unscheduleAllForTarget(&self);
        sched->unscheduleAllForTarget(&later);
    };
    frame(0.5f, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"first.a", "first.b", "self.a"}));
    EXPECT_EQ(live() - base, 2);

    // A target that loses all its timers and gets a new one in the same call
    // keeps its entry, and the new timer runs.
    log.clear();
    first.onA = [&](float) {
        sched->unscheduleAllForTarget(&first);
        sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickB), &first, 0.0f, false);
    };
    frame(0.5f, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"first.a", "first.b"}));
    EXPECT_EQ(live() - base, 1);
}

TEST_F(SchedulerTest, UnscheduleAllFromATimerCallback)
{
    Probe one("one"), two("two"), updated("updated");
    const int base = live();
    sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickA), &one, 0.0f, false);
    sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickA), &two, 0.0f, false);
    sched->scheduleUpdate(&updated, 0, false);
    sched->scheduleScriptFunc(42, 0.0f, false);
    one.onA = [&](float) { sched->unscheduleAll(); };

    frame(0.5f, 2);
    EXPECT_EQ(one.aElapsed.size(), 1u);
    EXPECT_TRUE(two.aElapsed.empty());
    EXPECT_EQ(updated.updates.size(), 2u);
    EXPECT_EQ(engine->events.size(), 0u);  // the script timer only started
    EXPECT_EQ(engine->removedHandlers, std::vector<int>{42});
    EXPECT_EQ(live() - base, 0);

    frame(0.5f);
    EXPECT_EQ(updated.updates.size(), 2u);
    EXPECT_EQ(one.aElapsed.size(), 1u);
}

// ---- pausing --------------------------------------------------------------------

TEST_F(SchedulerTest, PauseAndResumeByTarget)
{
    Probe target, other;
    sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickA), &target, 0.0f, true);
    sched->scheduleUpdate(&target, 0, true);
    sched->scheduleUpdate(&other, 0, false);
    // Only the first schedule decides the entry's pause state.
    sched->schedule(KT_SCHEDULE_SELECTOR(Probe::tickB), &target, 0.0f, false);
    frame(0.25f, 3);
    EXPECT_TRUE(target.aElapsed.empty());
    EXPECT_TRUE(target.bElapsed.empty());
    EXPECT_TRUE(target.updates.empty());
    EXPECT_EQ(other.updates.size(), 3u);

    sched->resumeTarget(&target);
    frame(0.25f, 3);
    EXPECT_EQ(target.aElapsed.size(), 2u);
    EXPECT_EQ(target.bElapsed.size(), 2u);
    EXPECT_EQ(target.updates.size(), 3u);

    sched->pauseTarget(&target);
    frame(0.25f, 2);
    EXPECT_EQ(target.aElapsed.size(), 2u);
    EXPECT_EQ(target.updates.size(), 3u);
    EXPECT_EQ(other.updates.size(), 8u);

    // Null and unknown targets and selectors are ignored.
    Probe stranger;
    sched->pauseTarget(nullptr);
    sched->pauseTarget(&stranger);
    sched->resumeTarget(&stranger);
    sched->unscheduleUpdate(&stranger);
    sched->unscheduleAllForTarget(nullptr);
    sched->unschedule(nullptr, &target);
    sched->unschedule(KT_SCHEDULE_SELECTOR(Probe::tickA), &stranger);
    sched->unscheduleScriptEntry(12345);
    sched->resumeTarget(&target);
    frame(0.25f);
    EXPECT_EQ(target.aElapsed.size(), 3u);
    EXPECT_EQ(other.updates.size(), 9u);
}

// ---- script timers ------------------------------------------------------------

TEST_F(SchedulerTest, ScriptTimersSendScheduleEvents)
{
    const int base = live();
    unsigned int fast = sched->scheduleScriptFunc(7, 0.5f, false);
    unsigned int every = sched->scheduleScriptFunc(8, 0.0f, false);
    unsigned int paused = sched->scheduleScriptFunc(9, 0.0f, true);
    EXPECT_LT(fast, every);
    EXPECT_LT(every, paused);

    frame(0.25f, 3);
    // Walked from the last entry to the first; 9 is paused.
    EXPECT_EQ(engine->events, (std::vector<std::pair<int, float>>{{8, 0.25f}, {8, 0.25f}, {7, 0.5f}}));

    sched->unscheduleScriptEntry(fast);
    EXPECT_TRUE(engine->removedHandlers.empty());  // erased by the next tick
    engine->events.clear();
    frame(0.25f);
    EXPECT_EQ(engine->events, (std::vector<std::pair<int, float>>{{8, 0.25f}}));
    EXPECT_EQ(engine->removedHandlers, std::vector<int>{7});

    // Destroying the scheduler gives the remaining handlers back.
    KT_SAFE_RELEASE_NULL(sched);
    EXPECT_EQ(engine->removedHandlers, (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(live(), base - 1);  // entries, their timers and the scheduler itself
}

TEST_F(SchedulerTest, ScriptTimerRemovingItselfDuringItsCall)
{
    struct Case {
        const char* name;
        bool everything;  // unscheduleAll, or unscheduleScriptEntry of itself
    };
    for (const Case& c : {Case{"unscheduleAll", true}, Case{"own entry", false}}) {
        SCOPED_TRACE(c.name);
        engine->events.clear();
        engine->removedHandlers.clear();
        engine->removedWhileRunning.clear();
        const int base = live();
        unsigned int earlier = sched->scheduleScriptFunc(1, 0.0f, false);
        unsigned int self = sched->scheduleScriptFunc(2, 0.0f, false);
        (void)earlier;
        bool added = false;
        engine->onSchedule = [&](int handler) {
            if (handler != 2) {
                return;
            }
            if (c.everything) {
                sched->unscheduleAll();
            } else {
                sched->unscheduleScriptEntry(self);
            }
            if (!added) {
                added = true;
                sched->scheduleScriptFunc(3, 0.0f, false);
            }
        };
        frame(0.25f, 2);
        engine->onSchedule = nullptr;

        // The entry outlived its own call; the Lua function was released after.
        EXPECT_TRUE(engine->removedWhileRunning.empty());
        if (c.everything) {
            // The walk ends with the list: neither the earlier entry nor the
            // one added meanwhile ran in that tick.
            EXPECT_EQ(engine->events, (std::vector<std::pair<int, float>>{{2, 0.25f}}));
            EXPECT_EQ(engine->removedHandlers, (std::vector<int>{1, 2}));
        } else {
            EXPECT_EQ(engine->events, (std::vector<std::pair<int, float>>{{2, 0.25f}, {1, 0.25f}}));
            EXPECT_TRUE(engine->removedHandlers.empty());
        }

        engine->events.clear();
        frame(0.25f, 2);
        if (c.everything) {
            EXPECT_EQ(engine->events, (std::vector<std::pair<int, float>>{{3, 0.25f}}));
        } else {
            EXPECT_EQ(engine->events,
                      (std::vector<std::pair<int, float>>{{1, 0.25f}, {3, 0.25f}, {1, 0.25f}}));
            EXPECT_EQ(engine->removedHandlers, std::vector<int>{2});
        }
        sched->unscheduleAll();
        EXPECT_EQ(live() - base, 0);
    }
}

// ---- the main-thread queue ------------------------------------------------------

TEST_F(SchedulerTest, FunctionsFromSeveralThreadsRunOnTheNextTickInOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 300;
    std::vector<std::vector<int>> ran(kThreads);
    int nested = 0;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                sched->performFunctionInKiteThread([&ran, t, i] { ran[t].push_back(i); });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // A function queued by a queued function waits for the tick after.
    sched->performFunctionInKiteThread(
        [&] { sched->performFunctionInKiteThread([&] { ++nested; }); });

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(ran[t].empty());
    }
    sched->update(0.0f);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(ran[t].size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(ran[t][i], i) << "thread " << t;
        }
    }
    EXPECT_EQ(nested, 0);
    sched->update(0.0f);
    EXPECT_EQ(nested, 1);
}

TEST_F(SchedulerTest, FunctionsQueuedWhileTickingAreNeitherLostNorReordered)
{
    constexpr int kThreads = 3;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<int>> ran(kThreads);
    std::atomic<int> finished{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                sched->performFunctionInKiteThread([&ran, t, i] { ran[t].push_back(i); });
            }
            finished.fetch_add(1);
        });
    }
    while (finished.load() < kThreads) {
        sched->update(0.0f);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    sched->update(0.0f);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(ran[t].size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(ran[t][i], i) << "thread " << t;
        }
    }
}

} // namespace
