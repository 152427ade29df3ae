// The example game's push button, in the client program's last frame: orange
// while untouched, green with a new title once a tap injected at start-up
// through the debug console (which the game opens when console.lua names a
// port) has reached it through the view.

#include "client_runner.h"

#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Image.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const std::string kGame = std::string(KITE_TEST_DATA_DIR) + "/../../examples/game";

// The colour of the PNG at (x, y), y from the top, as "r,g,b".
std::string colourAt(const std::string& png, int x, int y)
{
    kite::FileUtilsLinux::registerFactory();
    kite::Image* image = kite::Image::poolNew();
    std::string out = "unreadable";
    if (image->initWithImageFullPath(png) && x < image->getWidth() && y < image->getHeight()) {
        const int bpp = static_cast<int>(image->getDataLen() / (image->getWidth() * image->getHeight()));
        const unsigned char* p = image->getData() + (static_cast<size_t>(y) * image->getWidth() + x) * bpp;
        out = std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
    image->release();
    return out;
}

// The button's panel left of its title: 220 x 70 around design point
// (568, 200), which is pixel (568, 440) from the top at the default size.
constexpr int kPanelX = 475;
constexpr int kPanelY = 440;

TEST_F(ClientTest, TheExampleButtonTurnsGreenWhenATapReachesIt)
{
    bundle = kGame + "/";
    const std::string idle = base + "/idle.png";
    ClientRun first = run({"--fixed-step", "--frames", "5", "--screenshot", idle});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(colourAt(idle, kPanelX, kPanelY), "255,150,40") << "orange: the game's BUTTON_IDLE";

    const int port = freePort();
    ASSERT_NE(port, 0);
    writableFile("console.lua", "return { port = " + std::to_string(port) + " }");
    const std::string tapped = base + "/tapped.png";
    ClientRun r = run({"--frames", "90", "--screenshot", tapped},
                      [port](pid_t, const std::function<std::string()>& output) {
                          // The button takes touches once its scene runs, frames
                          // after the console opens; the platform's answer comes later still.
                          ASSERT_TRUE(waitForOutput(output, "[game] console on port")) << output();
                          ASSERT_TRUE(waitForOutput(output, "[game] platform succeed\n")) << output();
                          const int console = connectConsole(port);
                          ASSERT_GE(console, 0);
                          const std::string line = "touch tap 568 440\n";
                          EXPECT_EQ(send(console, line.data(), line.size(), 0), static_cast<ssize_t>(line.size()));
                          EXPECT_TRUE(waitForOutput(output, "[game] button tapped 1\n", std::chrono::seconds(20)))
                              << output();
                          close(console);
                      });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(colourAt(tapped, kPanelX, kPanelY), "60,200,90") << "green: the game's BUTTON_TAPPED";
}

} // namespace
