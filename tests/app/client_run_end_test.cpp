// What a run said yes to is done however the run ends, through the
// kite-client program: the --screenshot of the last drawn frame and the
// render texture saves answered true, at system.exit() (also from the update
// that queued the saves) as after the last frame; a signal during many saves
// ends the run soon, every file whole or absent.

#include "client_runner.h"

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

namespace {

bool anyTemporaryIn(const std::string& dir)
{
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().find(".tmp-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A green scene; on frame EXIT_AT the update saves a red render texture
// (drawn in that same update) under SAVE_AS, when set, and calls
// system.exit() right after.
const char* kExitingGame = R"(
    local director = kt.Director:getInstance()
    local scene = kt.Scene:create()
    scene:addChild(kt.LayerColor:create({ r = 0, g = 200, b = 90, a = 255 }))
    director:runWithScene(scene)
    local frame = 0
    scene:scheduleUpdateWithPriorityLua(function()
        frame = frame + 1
        if frame < EXIT_AT then return end
        if SAVE_AS then
            local rt = kt.RenderTexture:create(32, 32)
            rt:beginWithClear(1, 0, 0, 1)
            rt:endToLua()
            io.write("saved ", tostring(rt:saveToFile(SAVE_AS)), "\n")
            io.stdout:flush()
        end
        system.exit()
    end, 0)
)";

} // namespace

TEST_F(ClientTest, SystemExitWritesTheScreenshotOfTheLastDrawnFrame)
{
    bundleFile("lua/main.lua", std::string("EXIT_AT = 3\n") + kExitingGame);
    const std::string shot = base + "/shot.png";
    ClientRun r = run({"--fixed-step", "--frame-size", "64x48", "--screenshot", shot});
    ASSERT_EQ(r.status, 0) << r.err;
    std::optional<Pixel> p = pixelOf(shot, 32, 24);
    ASSERT_TRUE(p.has_value()) << r.err;
    EXPECT_NEAR(p->r, 0, 4);
    EXPECT_NEAR(p->g, 200, 4);
    EXPECT_NEAR(p->b, 90, 4);

    // One that cannot be written ends the run with status 1 and says so.
    ClientRun bad = run({"--fixed-step", "--frame-size", "64x48", "--screenshot", base + "/missing/dir/shot.png"});
    EXPECT_EQ(bad.status, 1) << bad.err;
    EXPECT_NE(bad.err.find("kite-client: cannot write the last frame to " + base + "/missing/dir/shot.png"),
              std::string::npos)
        << bad.err;
}

TEST_F(ClientTest, ASaveAnsweredTrueIsWrittenWhenSystemExitFollowsInTheSameUpdate)
{
    // In the first update (before anything is drawn) and in a later one.
    for (int exitAt : {1, 3}) {
        const std::string name = "exit" + std::to_string(exitAt) + ".png";
        bundleFile("lua/main.lua",
                   "EXIT_AT = " + std::to_string(exitAt) + "\nSAVE_AS = '" + name + "'\n" + kExitingGame);
        const std::string shot = base + "/shot.png";
        ClientRun r = run({"--fixed-step", "--frame-size", "64x48", "--screenshot", shot});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("saved true\n"), std::string::npos) << r.out;
        std::optional<Pixel> saved = pixelOf(writable + name, 16, 16);
        ASSERT_TRUE(saved.has_value()) << exitAt << ": " << r.err;
        EXPECT_NEAR(saved->r, 255, 4);
        EXPECT_NEAR(saved->g, 0, 4);
        if (exitAt > 1) {
            // The screenshot is the frame drawn last: the saves drawn at the
            // end leave it alone.
            std::optional<Pixel> p = pixelOf(shot, 32, 24);
            ASSERT_TRUE(p.has_value());
            EXPECT_NEAR(p->r, 0, 4);
            EXPECT_NEAR(p->g, 200, 4);
        }
    }
}

TEST_F(ClientTest, ASignalDuringManySavesEndsTheRunWithEveryFileWholeOrAbsent)
{
    // 2,000 saves of one 256 x 256 render texture in one update, then the
    // next frame says so and the run is ended by SIGTERM while they are
    // written. Those written are whole; the rest are absent and counted.
    bundleFile("lua/main.lua", R"(
        local director = kt.Director:getInstance()
        local scene = kt.Scene:create()
        director:runWithScene(scene)
        local rt = kt.RenderTexture:create(256, 256)
        rt:retain()
        local frame = 0
        scene:scheduleUpdateWithPriorityLua(function()
            frame = frame + 1
            if frame == 1 then
                rt:beginWithClear(1, 0, 0, 1)
                rt:endToLua()
            elseif frame == 2 then
                for i = 1, 2000 do
                    if not rt:saveToFile("many/" .. i .. ".png") then io.write("refused ", i, "\n") end
                end
            elseif frame == 3 then
                io.write("queued\n")
                io.stdout:flush()
            end
        end, 0)
    )");
    ClientRun r = run({"--fixed-step"}, [](pid_t pid, const std::function<std::string()>& output) {
        ASSERT_TRUE(waitForOutput(output, "queued\n"));
        kill(pid, SIGTERM);
    });
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    size_t absent = 0;
    for (int i = 1; i <= 2000; ++i) {
        const std::string path = writable + "many/" + std::to_string(i) + ".png";
        if (!std::filesystem::exists(path)) {
            ++absent;
            continue;
        }
        std::optional<Pixel> p = pixelOf(path, 128, 128);
        ASSERT_TRUE(p.has_value()) << path;
        EXPECT_NEAR(p->r, 255, 4) << path;
    }
    if (absent > 0) {
        EXPECT_NE(r.err.find(std::to_string(absent) + " image saves not written: the run ended first"),
                  std::string::npos)
            << absent << ": " << r.err;
    }
    EXPECT_FALSE(anyTemporaryIn(writable));
}
