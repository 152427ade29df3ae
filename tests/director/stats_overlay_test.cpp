// The statistics overlay's character labels on the headless view: the
// built-in character image (drawn by tools/stats-digits) under its cache key,
// the figures' texts after fixed frames, and their glyphs drawn where the
// cells of the image put them.

#include "kite/director/Director.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/view/GLView.h"

#include "support/HeadlessDirector.h"

#include <gtest/gtest.h>

using namespace kite;

namespace {

using StatsOverlay = test::HeadlessDirectorTest;

// Pixels brighter than the black scene in the rectangle (x, y from the
// bottom-left corner of the last frame).
int brightPixels(GLView* view, int x0, int y0, int w, int h)
{
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
    if (!view->getEGLView()->readLastFrame(rgba, width, height)) {
        return -1;
    }
    int bright = 0;
    for (int y = y0; y < y0 + h && y < height; ++y) {
        for (int x = x0; x < x0 + w && x < width; ++x) {
            // The frame is read top row first.
            const uint8_t* p = &rgba[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
            bright += p[0] > 128 && p[1] > 128 && p[2] > 128 ? 1 : 0;
        }
    }
    return bright;
}

TEST_F(StatsOverlay, TheCharacterLabelsShowTheFiguresFromTheBuiltInImage)
{
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(0, 0, 0, 255)));
    director->runWithScene(scene);
    director->setDisplayStats(true);
    director->createStatsLabel();
    Texture2D* digits = director->getTextureCache()->getTextureForKey("/kt_fps_images");
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits->getPixelsWide(), 999);
    EXPECT_EQ(digits->getPixelsHigh(), 54);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), Texture2D::PixelFormat::RGBA8888)
        << "the default format is restored";

    for (int i = 0; i < 10; ++i) {
        frame(25000);
    }
    const std::string fps = director->getStatsText(0);
    EXPECT_EQ(fps.rfind("40.0 / ", 0), 0u) << fps;
    EXPECT_NE(fps.find("  memory: "), std::string::npos);
    EXPECT_EQ(director->getStatsText(1).rfind("GL calls:", 0), 0u);

    // The three lines, 22 points apart from the bottom: every one shows
    // glyph pixels in its first cells, and nothing shows right of the
    // longest line.
    for (int line = 0; line < 3; ++line) {
        EXPECT_GT(brightPixels(view, 0, line * 22, 12 * 8, 22), 20) << "line " << line;
    }
    EXPECT_EQ(brightPixels(view, 12 * 40, 0, 200, 66), 0);
    // Calling it again changes nothing.
    director->createStatsLabel();
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("/kt_fps_images"), digits);
}

} // namespace
