// The system module's process end and alert box, called from Lua.

#include "native_modules_fixture.h"

#include "client/Socket.h"
#include "kite/platform/linux/Device.h"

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
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            port = ntohs(a.sin_port);
        }
    }
    ~LoopbackListener() { close(fd); }
};

bool waitFor(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        poll(nullptr, 0, 1);
    }
    return true;
}

std::vector<std::string> g_exitSteps;

void recordEnd(int status)
{
    g_exitSteps.push_back("end " + std::to_string(status) + (net::stats().running ? " socket running" : ""));
}

} // namespace

using SystemModuleTest = NativeModulesTest;

TEST_F(SystemModuleTest, MsgboxShowsTheAlertWithTwoArguments)
{
    kite::takeRecordedAlerts();
    run("system.msgbox('the message', 'the title')");
    run("system.msgbox('only one')");
    run("system.msgbox(12, 'numbers are not text')");
    std::vector<kite::AlertRecord> alerts = kite::takeRecordedAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "the title");
    EXPECT_EQ(alerts[0].message, "the message");
    EXPECT_EQ(alerts[1].title, "numbers are not text");
    EXPECT_EQ(alerts[1].message, "");
}

TEST_F(SystemModuleTest, ExitStopsTheConnectionAndRunsTheHookBeforeTheEnd)
{
    LoopbackListener server;
    ASSERT_GT(server.port, 0);
    net::connect("127.0.0.1", static_cast<uint16_t>(server.port));
    ASSERT_TRUE(waitFor([] { return net::stats().connected; }));

    g_exitSteps.clear();
    system_set_exit_hook([] {
        g_exitSteps.push_back(std::string("hook") + (net::stats().running ? " socket running" : ""));
    });
    system_set_process_end(&recordEnd);
    run("system.exit()");
    system_set_process_end(nullptr);
    system_set_exit_hook(nullptr);
    EXPECT_EQ(g_exitSteps, (std::vector<std::string>{"hook", "end 0"}));
}

TEST_F(SystemModuleTest, ExitEndsTheProcessWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            system_set_exit_hook([] { std::fputs("exit hook ran\n", stderr); });
            run("system.exit()");
            std::fputs("still running\n", stderr);
            std::abort();
        },
        testing::ExitedWithCode(0), "exit hook ran");
}
