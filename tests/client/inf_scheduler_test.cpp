/*
 * Jobs posted by name, from any thread, are kept in a queue and call Lua functions when the queue
 * is ticked. Each test posts with execute_lua or call_lua, checks that nothing has run yet where
 * that matters, then calls update() and reads what the Lua stubs recorded. The queue is a
 * singleton shared by all the tests, so it is drained before and after each one. Posting may
 * happen on other threads, but ticks stay on the test's thread, which owns the Lua state.
 */
#include "client/InfScheduler.h"
#include "client/Trans.h"
#include "kite/foundation/Scheduler.h"

#include "client_lua_fixture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keeps the lines of category "inf", in order, so that script errors logged in the same tick do
// not disturb the comparison.
std::vector<std::string> infLines(const std::vector<CppLogEntry>& log)
{
    std::vector<std::string> lines;
    for (const auto& [category, text] : log) {
        if (category == "inf") {
            lines.push_back(text);
        }
    }
    return lines;
}

} // namespace

class InfSchedulerTest : public ClientLuaTest {
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        queue = inf::InfScheduler::getInstance();
        // This runs before the stubs exist, so a leftover job cannot add to the new calls table.
        queue->update(0); // nothing left over from an earlier test
        cpp_log_take();
        run(R"(
            calls = {}
            local function record(...)
                local parts = {}
                for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                calls[#calls + 1] = table.concat(parts, "|")
            end
            __inf_callback = {
                a = function(...) record("a", ...) end,
                b = function(...) record("b", ...) end,
                c = function(...) record("c", ...) end,
            }
            EventMgr = { dispatch = function(...) record("dispatch", ...) end }
        )");
    }
    void TearDown() override
    {
        // Draining must come before the base class takes the Lua state down, since jobs run
        // against it.
        queue->update(0);
        ClientLuaTest::TearDown();
    }

    std::string calls() { return eval("table.concat(calls, ',')"); }

    inf::InfScheduler* queue = nullptr;
};

TEST_F(InfSchedulerTest, JobsRunOncePerTickInPostingOrderWithTheirArguments)
{
    inf::execute_lua("a", "succeed", std::string("user"), std::string("pass"));
    inf::execute_lua("b", 7, std::string("shared"));
    inf::execute_lua("c", "", false, "cancelled");
    // call_lua takes a dotted path from the globals, while execute_lua looks its name up inside
    // __inf_callback.
    inf::call_lua("EventMgr.dispatch", "reachabilityChanged", std::string("Wifi"));
    EXPECT_EQ(queue->pending(), 4u);
    EXPECT_EQ(calls(), "");

    queue->update(1.0f / 30);
    // The empty string still counts as an argument and shows as two bars in a row: c||false.
    EXPECT_EQ(calls(), "a|succeed|user|pass,b|7|shared,c||false|cancelled,dispatch|reachabilityChanged|Wifi");
    EXPECT_EQ(infLines(cpp_log_take()),
              (std::vector<std::string>{"_inf_scheduler: inf::a()\n", "_inf_scheduler: inf::b()\n",
                                        "_inf_scheduler: inf::c()\n",
                                        "_inf_scheduler: inf::EventMgr.dispatch()\n"}));
    EXPECT_EQ(queue->pending(), 0u);

    // Ran once: a second tick has nothing to run and logs nothing.
    queue->update(1.0f / 30);
    EXPECT_EQ(calls(), "a|succeed|user|pass,b|7|shared,c||false|cancelled,dispatch|reachabilityChanged|Wifi");
    EXPECT_TRUE(cpp_log_take().empty());
}

TEST_F(InfSchedulerTest, StringArgumentsKeepTheirExactBytes)
{
    std::string withZero("x\0y", 3);
    std::string text = "temporary";
    // The second argument is a bare pointer into text, which makes the change on the next line a
    // real check that the bytes were copied when posting.
    inf::execute_lua("a", withZero, text.c_str());
    text = "changed"; // the job holds its own copy
    queue->update(0);
    // The parts add up to 2 + 3 + 1 + 9 = 15, so the zero byte did not cut the first string short.
    EXPECT_EQ(eval("#calls[1]"), "15"); // "a|" + 3 bytes + "|" + "temporary"
    EXPECT_EQ(eval("calls[1]:sub(3, 5) == 'x\\0y'"), "true");
    EXPECT_EQ(eval("calls[1]:sub(7)"), "temporary");
}

TEST_F(InfSchedulerTest, AJobPostedByARunningJobRunsOnTheNextTick)
{
    // The script posts through a native function while its job runs.
    lua_pushcfunction(L, [](lua_State*) -> int {
        inf::execute_lua("b", "later");
        return 0;
    });
    lua_setglobal(L, "post_b");
    run("__inf_callback.a = function() calls[#calls + 1] = 'a'; post_b() end");

    inf::execute_lua("a");
    // A tick runs just the jobs that were waiting when it began. If it also took new ones, a
    // callback that posts itself again would keep the tick from ending.
    queue->update(0);
    EXPECT_EQ(calls(), "a");
    EXPECT_EQ(queue->pending(), 1u);
    queue->update(0);
    EXPECT_EQ(calls(), "a,b|later");
}

TEST_F(InfSchedulerTest, MissingCallbacksAndScriptErrorsDoNotStopTheTick)
{
    run("__inf_callback.b = function() error('boom') end");
    inf::execute_lua("missing", 1);
    inf::execute_lua("b");
    inf::call_lua("Nowhere.at.all");
    inf::execute_lua("c", true);
    // The stack height is noted because a missing function or a failed call could leave values
    // behind, and such leaks would add up over many ticks.
    int top = lua_gettop(L);
    queue->update(0);
    EXPECT_EQ(lua_gettop(L), top);
    // The job after the three failing ones still ran.
    EXPECT_EQ(calls(), "c|true");
    // Every job is logged and deleted, found or not.
    EXPECT_EQ(infLines(cpp_log_take()).size(), 4u);
    EXPECT_EQ(queue->pending(), 0u);
}

TEST_F(InfSchedulerTest, JobsPostedFromAnotherThreadDuringTicksRunExactlyOnce)
{
    run("count = 0; __inf_callback.a = function(i) count = count + 1; last = i end");
    constexpr int kJobs = 2000;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (int i = 1; i <= kJobs; ++i) {
            inf::execute_lua("a", i);
        }
        done.store(true);
    });
    // Tick while the other thread posts; bounded.
    for (int i = 0; i < 100000 && !done.load(); ++i) {
        // Some ticks fall between two posts and some during one, which is the overlap being
        // tested. The loop's bound keeps it from running forever.
        queue->update(0);
    }
    poster.join();
    // Picks up jobs posted after the last tick of the loop; after join() no more can come.
    queue->update(0);
    cpp_log_take();
    EXPECT_EQ(eval("count"), std::to_string(kJobs));
    // The final value being the last one posted shows that no earlier job ran after it.
    EXPECT_EQ(eval("last"), std::to_string(kJobs));
}

TEST_F(InfSchedulerTest, JobsFromManyThreadsRunOnceEachInTheOrderEachThreadPostedThem)
{
    // Each number must be one more than the last from the same thread, so a lost, repeated or
    // swapped job raises disorder. The order between threads is left open.
    run(R"(
        count, disorder, last = 0, 0, {}
        __inf_callback.a = function(thread, i)
            count = count + 1
            if i ~= (last[thread] or 0) + 1 then disorder = disorder + 1 end
            last[thread] = i
        end
    )");
    constexpr int kThreads = 8, kJobs = 500;
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are still running.
        posters.emplace_back([t, &done] {
            for (int i = 1; i <= kJobs; ++i) {
                inf::execute_lua("a", t, i);
            }
            done.fetch_add(1);
        });
    }
    for (int i = 0; i < 1000000 && done.load() < kThreads; ++i) {
        queue->update(0);
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    queue->update(0);
    cpp_log_take();
    // 8 threads with 500 jobs each make 4000 calls.
    EXPECT_EQ(eval("count"), std::to_string(kThreads * kJobs));
    EXPECT_EQ(eval("disorder"), "0");
    EXPECT_EQ(queue->pending(), 0u);
}

TEST_F(InfSchedulerTest, TheEngineSchedulerRunsTheQueueEveryFrame)
{
    kite::Scheduler scheduler;
    // An interval of 0 asks for a call on every frame, and false means the timer does not start
    // paused.
    scheduler.schedule(KT_SCHEDULE_SELECTOR(inf::InfScheduler::update), queue, 0, false);
    scheduler.update(1.0f / 30); // the first tick starts the timer
    inf::execute_lua("a", 1);
    scheduler.update(1.0f / 30);
    EXPECT_EQ(calls(), "a|1");
    inf::execute_lua("a", 2);
    scheduler.update(1.0f / 30);
    EXPECT_EQ(calls(), "a|1,a|2");
    // The queue outlives this local scheduler, so its timer is removed before the scheduler is
    // destroyed.
    scheduler.unscheduleAllForTarget(queue);
}
