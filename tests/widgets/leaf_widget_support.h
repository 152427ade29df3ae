#pragma once
// The leaf widget tests' fixture: the widget scene on the headless view with
// a bundle directory of small images the tests draw, and colour checks on
// the last frame in GL coordinates (points from the bottom left).

#include "kite/foundation/FileUtils.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Image.h"
#include "widgets/widget_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kite::test {

struct Rgba {
    unsigned char r, g, b, a;
};

// Writes a PNG of w x h pixels; `at(x, y)` with y counted from the top row.
template <class At>
bool writeImage(const std::string& path, int w, int h, At at)
{
    std::vector<unsigned char> data(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba p = at(x, y);
            unsigned char* d = &data[(static_cast<size_t>(y) * w + x) * 4];
            d[0] = p.r;
            d[1] = p.g;
            d[2] = p.b;
            d[3] = p.a;
        }
    }
    Image* image = Image::poolNew();
    const bool ok = image->initWithRawData(data.data(), static_cast<ssize_t>(data.size()), w, h, 8, false) &&
                    image->saveToFile(path, false);
    image->release();
    return ok;
}

class LeafWidgetTest : public WidgetSceneTest {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kite-widgets-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        bundle = std::string(tmpl) + "/";
        char writableTmpl[] = "/tmp/kite-widgets-writable-XXXXXX";
        ASSERT_NE(mkdtemp(writableTmpl), nullptr);
        writable = std::string(writableTmpl) + "/";
        FileUtils::destroyInstance();
        FileUtilsLinux::setBundleRoot(bundle);
        FileUtilsLinux::setWritableDirectory(writable);
        WidgetSceneTest::SetUp();
        const Rgba red{255, 0, 0, 255};
        const Rgba green{0, 255, 0, 255};
        const Rgba blue{0, 0, 255, 255};
        const Rgba white{255, 255, 255, 255};
        auto solid = [](Rgba c) { return [c](int, int) { return c; }; };
        ASSERT_TRUE(writeImage(bundle + "red.png", 40, 20, solid(red)));
        ASSERT_TRUE(writeImage(bundle + "green.png", 40, 20, solid(green)));
        ASSERT_TRUE(writeImage(bundle + "blue.png", 40, 20, solid(blue)));
        ASSERT_TRUE(writeImage(bundle + "white.png", 30, 30, solid(white)));
        ASSERT_TRUE(writeImage(bundle + "ball.png", 10, 10, solid(white)));
        ASSERT_TRUE(writeImage(bundle + "bar.png", 100, 10, solid(blue)));
        // Left half red, right half green.
        ASSERT_TRUE(writeImage(bundle + "halves.png", 40, 20, [&](int x, int) { return x < 20 ? red : green; }));
    }

    void TearDown() override
    {
        WidgetSceneTest::TearDown();
        FileUtils::destroyInstance();
        FileUtilsLinux::setBundleRoot("");
        FileUtilsLinux::setWritableDirectory("");
        std::error_code ec;
        std::filesystem::remove_all(bundle, ec);
        std::filesystem::remove_all(writable, ec);
    }

    // The colour of the last frame at (x, y), y from the bottom.
    std::vector<uint8_t> at(int x, int y) { return pixelAt(x, 639 - y); }

    std::string bundle;
    std::string writable;
};

inline const std::vector<uint8_t> kRed{255, 0, 0};
inline const std::vector<uint8_t> kGreen{0, 255, 0};
inline const std::vector<uint8_t> kBlue{0, 0, 255};
inline const std::vector<uint8_t> kBlack{0, 0, 0};

} // namespace kite::test
