// Fonts loaded ahead on a helper thread. Its own program: the font library is
// made once per process, and these tests need it not made yet.

#include "kite/platform/Device.h"
#include "kite/platform/DeviceText.h"
#include "kite/platform/FileUtilsLinux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kite;
namespace fs = std::filesystem;

namespace {

class FontPreloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileUtils::destroyInstance();
        FileUtilsLinux::registerFactory();
        FileUtils::getInstance()->setSearchPaths({"/nonexistent-kite-fonts/"});
    }
    void TearDown() override { FileUtils::destroyInstance(); }
};

// Runs first (the order of the file): nothing has used the fonts yet.
TEST_F(FontPreloadTest, UnusedPreloadsEndCleanlyAndAUsedOneAnswersAsUsual)
{
    // Made and dropped with no text in between, at once and after waiting:
    // the helper is joined and what it loaded is freed (the leak check sees it).
    { devicetext::FontPreload unused; }
    {
        devicetext::FontPreload waited;
        waited.wait();
        waited.wait();
    }

    // The first look-up comes while the helper may still be loading, and a
    // second preload made meanwhile does nothing to the first.
    devicetext::FontPreload fonts;
    { devicetext::FontPreload second; }
    const std::string serif = devicetext::resolveFontFile("DejaVu Serif");
    EXPECT_EQ(fs::path(serif).filename(), "DejaVuSerif.ttf");
    const std::string fallback = devicetext::resolveFontFile("No Such Family 12345");
    EXPECT_EQ(fs::path(fallback).filename(), "DejaVuSans.ttf");

    FontDefinition def;
    def.fontName = "DejaVu Sans";
    def.fontSize = 24;
    int width = 0;
    int height = 0;
    bool premultiplied = false;
    Data bitmap = Device::createTextBitmap("Ag 风筝", def, 0x11, width, height, premultiplied);
    EXPECT_FALSE(bitmap.isNull());
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
}

// After the fonts are in use, a new preload loads a library nobody takes.
TEST_F(FontPreloadTest, APreloadAfterTheFontsAreInUseChangesNothing)
{
    const std::string before = devicetext::resolveFontFile("DejaVu Serif");
    {
        devicetext::FontPreload late;
        EXPECT_EQ(devicetext::resolveFontFile("DejaVu Serif"), before);
    }
    EXPECT_EQ(devicetext::resolveFontFile("DejaVu Serif"), before);
}

} // namespace
