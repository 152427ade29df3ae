// The example game of examples/game, run by the kite-client program: it
// starts, hears from the platform service on a later frame, its last frame
// shows the gradient sky and the kites from the sprite sheet, and it talks to
// a game server when one is given.

#include "client_runner.h"

#include "support/FakeGameServer.h"

#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Image.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

const std::string kGame = std::string(KITE_TEST_DATA_DIR) + "/../../examples/game";

struct Rgb {
    int r, g, b;
};

// The last frame, read back from the PNG the client wrote.
class Shot {
public:
    explicit Shot(const std::string& path)
    {
        kite::FileUtilsLinux::registerFactory();
        image_ = kite::Image::poolNew();
        ok_ = image_->initWithImageFullPath(path);
        if (ok_) {
            bytesPerPixel_ = static_cast<int>(image_->getDataLen() / (image_->getWidth() * image_->getHeight()));
        }
    }
    ~Shot() { image_->release(); }

    bool ok() const { return ok_ && (bytesPerPixel_ == 3 || bytesPerPixel_ == 4); }
    int width() const { return image_->getWidth(); }
    int height() const { return image_->getHeight(); }
    // Pixel (x, y) with y counted from the top row.
    Rgb at(int x, int y) const
    {
        const unsigned char* p = image_->getData() + (static_cast<size_t>(y) * width() + x) * bytesPerPixel_;
        return Rgb{p[0], p[1], p[2]};
    }
    // Every pixel of the square of side 2*half+1 around (x, y) is within
    // `tolerance` of the colour.
    bool solid(int x, int y, int half, Rgb colour, int tolerance = 6) const
    {
        for (int dy = -half; dy <= half; ++dy) {
            for (int dx = -half; dx <= half; ++dx) {
                Rgb c = at(x + dx, y + dy);
                if (std::abs(c.r - colour.r) > tolerance || std::abs(c.g - colour.g) > tolerance ||
                    std::abs(c.b - colour.b) > tolerance) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    kite::Image* image_ = nullptr;
    bool ok_ = false;
    int bytesPerPixel_ = 0;
};

// The sky's colours (main.lua's SKY_TOP and SKY_BOTTOM) and the kites'
// (tools/make_sheet.py), and where main.lua anchors the kites (design
// points, which are pixels at the default frame size).
constexpr Rgb kSkyTop{24, 48, 140};
constexpr Rgb kSkyBottom{140, 210, 255};
constexpr Rgb kYellow{255, 214, 0};
constexpr Rgb kMagenta{230, 0, 170};

// The sky at a row: the gradient runs from the top colour at row 0 to the
// bottom colour at the last row.
Rgb skyAt(int row, int height)
{
    double t = static_cast<double>(row) / (height - 1);
    auto mix = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
    return Rgb{mix(kSkyTop.r, kSkyBottom.r), mix(kSkyTop.g, kSkyBottom.g), mix(kSkyTop.b, kSkyBottom.b)};
}

} // namespace

TEST_F(ClientTest, TheExampleGameRuns)
{
    bundle = kGame + "/";
    ClientRun r = run({"--fixed-step", "--frames", "10"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[game] started 1136x640\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[game] platform succeed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[inf] inf::construct_with_cpp\n"), std::string::npos) << r.out;
}

TEST_F(ClientTest, TheExampleGameDrawsItsSkyAndKites)
{
    bundle = kGame + "/";
    const std::string png = base + "/game.png";
    ClientRun r = run({"--fixed-step", "--frames", "20", "--screenshot", png});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[game] started 1136x640\n"), std::string::npos) << r.out;

    Shot shot(png);
    ASSERT_TRUE(shot.ok());
    ASSERT_EQ(shot.width(), 1136);
    ASSERT_EQ(shot.height(), 640);
    // The sky: the gradient's colours near the top and the bottom, and between.
    EXPECT_TRUE(shot.solid(1000, 4, 2, skyAt(4, 640), 8));
    EXPECT_TRUE(shot.solid(1000, 635, 2, skyAt(635, 640), 8));
    EXPECT_TRUE(shot.solid(560, 320, 2, skyAt(320, 640), 8));
    // The kites bob by at most 8 points around their anchors: their middles
    // stay inside the diamonds.
    EXPECT_TRUE(shot.solid(300, 640 - 400, 2, kYellow));
    EXPECT_TRUE(shot.solid(800, 640 - 260, 2, kMagenta));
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
