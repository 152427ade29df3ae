// The example game of examples/game, run by the kite-client program: it
// starts, hears from the platform service on a later frame and talks to a
// game server when one is given.

#include "client_runner.h"

#include "support/FakeGameServer.h"

#include <csignal>
#include <string>

namespace {

const std::string kGame = std::string(KITE_TEST_DATA_DIR) + "/../../examples/game";

} // namespace

TEST_F(ClientTest, TheExampleGameRuns)
{
    bundle = kGame + "/";
    ClientRun r = run({"--frames", "10"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[game] started 1136x640\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[game] platform succeed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[inf] inf::construct_with_cpp\n"), std::string::npos) << r.out;
}

TEST_F(ClientTest, TheExampleGameGreetsAGameServer)
{
    kite_test::FakeGameServer server;
    ASSERT_TRUE(server.ok());
    server.setEcho(true);
    bundle = kGame + "/";
    writableFile("server.lua", "return { host = '127.0.0.1', port = " + std::to_string(server.port()) + " }");
    ClientRun r = run({"--frames", "100000"}, [](pid_t pid, const std::function<std::string()>& output) {
        EXPECT_TRUE(waitForOutput(output, "[game] server says 1 hello from the example game\n")) << output();
        kill(pid, SIGTERM);
    });
    EXPECT_EQ(server.frameCount(), 1u);
    EXPECT_NE(r.out.find("[game] connecting to 127.0.0.1"), std::string::npos) << r.out;
}
