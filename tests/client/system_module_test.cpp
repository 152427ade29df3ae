// The system module's process end and alert box and the wdebug hooks into
// the director, called from Lua.

#include "native_modules_fixture.h"

#include "client/Socket.h"
#include "kite/director/Console.h"
#include "kite/director/Director.h"
#include "kite/foundation/CrashGuard.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Scheduler.h"
#include "kite/platform/Device.h"
#include "support/GLTestContext.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A listening socket on the loopback address for the connection to reach.
struct LoopbackListener {
    int fd = -1;
    int port = 0;

    LoopbackListener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        // The address still holds port 0, so bind takes a free port and getsockname reads back
        // which one. If a step fails, port stays 0, and the test checks for that before it
        // connects.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            port = ntohs(a.sin_port);
        }
    }
    ~LoopbackListener() { close(fd); }
};

// Calls the condition again and again on this thread until it holds or ten seconds have passed.
// The condition may have side effects, as the recv in a later test does, because a true answer
// ends the loop at once.
bool waitFor(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // With no descriptors to watch, poll is just a sleep of one millisecond.
        poll(nullptr, 0, 1);
    }
    return true;
}

// At namespace scope because recordEnd is a plain function and can capture nothing. Each test that
// uses it clears it before installing its hook.
std::vector<std::string> g_exitSteps;

// Stands in for the real end of the process, so system.exit() returns and the test can look at the
// order of steps. The suffix appears only if the connection is still running at that moment.
void recordEnd(int status)
{
    g_exitSteps.push_back("end " + std::to_string(status) + (net::stats().running ? " socket running" : ""));
}

} // namespace

// A director without a view, on the tests' GL context (the overlay's labels
// are textures); ended and purged after each test.
class SystemModuleTest : public NativeModulesTest {
protected:
    void TearDown() override
    {
        // Not every test makes a director, so the pointer can be null. Where there is one, the end
        // is requested first and one main-loop turn follows it, all before the base fixture is
        // torn down.
        if (kite::Director* director = kite::Director::peekInstance()) {
            director->endToLua();
            director->mainLoop();
        }
        NativeModulesTest::TearDown();
    }

    // Makes the context current before asking for the director, since the director's labels need
    // GL. The checks are EXPECT rather than ASSERT because an ASSERT can't be used in a function
    // that returns a value.
    kite::Director* makeDirector()
    {
        kite::test::GLTestContext& context = kite::test::GLTestContext::instance();
        EXPECT_TRUE(context.ok()) << context.error();
        EXPECT_TRUE(context.makeCurrent());
        return kite::Director::getInstance();
    }
};

TEST_F(SystemModuleTest, MsgboxShowsTheAlertWithTwoArguments)
{
    // Taking the records also empties them, so alerts left by earlier code don't count below.
    kite::takeRecordedAlerts();
    run("system.msgbox('the message', 'the title')");
    run("system.msgbox('only one')");
    run("system.msgbox(12, 'numbers are not text')");
    std::vector<kite::AlertRecord> alerts = kite::takeRecordedAlerts();
    // Three calls give two alerts: the call with one argument shows nothing, while the number in
    // place of the message leaves the message empty and keeps the title.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "the title");
    EXPECT_EQ(alerts[0].message, "the message");
    EXPECT_EQ(alerts[1].title, "numbers are not text");
    EXPECT_EQ(alerts[1].message, "");
}

TEST_F(SystemModuleTest, ExitStopsTheConnectionAndRunsTheHookBeforeTheEnd)
{
    // Nothing here accepts the connection. The kernel completes the handshake for a queued client,
    // which is enough for connected to become true.
    LoopbackListener server;
    ASSERT_GT(server.port, 0);
    net::connect("127.0.0.1", static_cast<uint16_t>(server.port));
    ASSERT_TRUE(waitFor([] { return net::stats().connected; }));

    g_exitSteps.clear();
    // A bare "hook" in the expected list shows that the connection had stopped before the hook
    // ran; otherwise the entry would carry the suffix.
    system_set_exit_hook([] {
        g_exitSteps.push_back(std::string("hook") + (net::stats().running ? " socket running" : ""));
        return 0;
    });
    // Must be installed before the script calls exit, or the test process itself would end.
    system_set_process_end(&recordEnd);
    run("system.exit()");
    // Both settings outlive the test. Null puts the real process end back, which the death test
    // below depends on.
    system_set_process_end(nullptr);
    system_set_exit_hook(nullptr);
    EXPECT_EQ(g_exitSteps, (std::vector<std::string>{"hook", "end 0"}));

    // The hook answers the status: the run's work it finishes could not be done.
    g_exitSteps.clear();
    system_set_exit_hook([] {
        g_exitSteps.push_back("hook");
        return 1;
    });
    system_set_process_end(&recordEnd);
    run("system.exit()");
    system_set_process_end(nullptr);
    system_set_exit_hook(nullptr);
    EXPECT_EQ(g_exitSteps, (std::vector<std::string>{"hook", "end 1"}));
}

TEST_F(SystemModuleTest, ExitEndsTheProcessWithStatusZero)
{
    // In this style the child starts the test program afresh and runs only this test, so it
    // doesn't inherit threads from a fork. If system.exit() returned, the abort would end the
    // child by a signal and the expected exit code 0 would not be met.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the fixture's set-up again, with a temporary directory of
    // its own, and never reaches the tear-down: it removes the directory itself.
    EXPECT_EXIT(
        {
            const std::string own = base;
            system_set_exit_hook([own] {
                std::error_code ec;
                std::filesystem::remove_all(own, ec);
                std::fputs("exit hook ran\n", stderr);
                return 0;
            });
            run("system.exit()");
            std::error_code ec;
            std::filesystem::remove_all(own, ec);
            std::fputs("still running\n", stderr);
            std::abort();
        },
        testing::ExitedWithCode(0), "exit hook ran");
}

TEST_F(SystemModuleTest, ExitStopsTheConsoleAndEndsTheDirector)
{
    kite::Director* director = makeDirector();
    kite::Console* console = director->getConsole();
    ASSERT_NE(console, nullptr);
    // Port 0 lets the system choose; listeningPort() then tells the client where to connect.
    ASSERT_TRUE(console->listenOnTCP(0));
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(console->listeningPort()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // connect can succeed while the connection is still in the kernel's queue. The console has to
    // have taken the client before exit, or there would be no client for it to close.
    ASSERT_TRUE(waitFor([&] { return console->clientCount() == 1; }));

    g_exitSteps.clear();
    // The hook looks at both objects through their pointers, so they must still exist when it
    // runs. The expected entry means that the console has already stopped and the purge is
    // requested but not yet carried out.
    system_set_exit_hook([console, director] {
        g_exitSteps.push_back(std::string("hook") + (console->isRunning() ? " console running" : "") +
                              (director->isPurgeRequested() ? " purge requested" : ""));
        return 0;
    });
    system_set_process_end(&recordEnd);
    run("system.exit()");
    system_set_process_end(nullptr);
    system_set_exit_hook(nullptr);
    EXPECT_EQ(g_exitSteps, (std::vector<std::string>{"hook purge requested", "end 0"}));

    // The client was closed with the console.
    std::string got;
    EXPECT_TRUE(waitFor([&] {
        char buffer[64];
        // Without data recv gives -1 at once and waitFor tries again; 0 means that the other side
        // closed the connection. Bytes that arrive before the close are collected.
        ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
        }
        return n == 0;
    }));
    // The length is given because the text includes a zero byte, where the plain string
    // constructor would stop after two characters.
    EXPECT_EQ(got, std::string("> \0", 3));
    close(client);
}

TEST_F(SystemModuleTest, OpenStatusBuildsTheOverlayLabelsOnce)
{
    makeDirector();
    // Counted after the director exists, so its own objects don't show up as labels.
    const int32_t before = kite::Ref::liveObjectCount.load();
    run("wdebug.open_status()");
    const int32_t withLabels = kite::Ref::liveObjectCount.load();
    EXPECT_GT(withLabels, before) << "the labels and their textures";
    run("wdebug.open_status()");
    EXPECT_EQ(kite::Ref::liveObjectCount.load(), withLabels) << "nothing more is made the second time";
}

TEST_F(SystemModuleTest, CrashTestRaisesATrapInsideTheNextGuardedTurn)
{
    // Without a director there is no turn to guard: it only logs.
    run("wdebug.test()");
    EXPECT_EQ(logs(), "error|wdebug.test: no director, no crash guard to exercise\n");

    kite::Director* director = makeDirector();
    // Outside a guarded turn the queued trap is not raised.
    run("wdebug.test()");
    // The update runs the queued job and uses it up, so the next call below starts with an empty
    // queue.
    director->getScheduler()->update(0.0f);
    EXPECT_EQ(logs(), "error|wdebug.test: not inside a guarded main-loop turn, no signal raised\n");

    run("wdebug.test()");
    EXPECT_EQ(eval("'lua still runs'"), "lua still runs");
    // No pause, so the test doesn't wait after the fault; 50 ms is set again after the turn.
    kite::CrashGuard::setPauseAfterFault(std::chrono::milliseconds(0));
    bool completed = kite::CrashGuard::runTurn([director] { director->getScheduler()->update(0.0f); });
    kite::CrashGuard::setPauseAfterFault(std::chrono::milliseconds(50));
    if (kite::CrashGuard::isAvailable()) {
        EXPECT_FALSE(completed);
        std::string log = logs();
        // rfind with position 0 tests only whether the log starts with this text, so more lines
        // may follow the first.
        EXPECT_EQ(log.rfind("crash|sig_catch: " + std::to_string(SIGTRAP) + "\n", 0), 0u) << log;
    } else {
        EXPECT_TRUE(completed);
        EXPECT_EQ(logs(), "error|wdebug.test: not inside a guarded main-loop turn, no signal raised\n");
    }
    // The Lua state was not part of the jump and goes on working.
    EXPECT_EQ(eval("1 + 1"), "2");
}
