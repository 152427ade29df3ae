#pragma once
// The widget reader tests' fixture: the leaf widget scene with its bundle of
// small images (red, green, blue 40 x 20, white 30 x 30, ball 10 x 10, bar
// 100 x 10); beside a layout file in ui/ the images green.png (44 x 22, not
// the bundle's 40 x 20), bar.png (white 100 x 10) and digits.png (white
// 30 x 30) and the bitmap font mono.fnt; and
// the sprite frame "frame_green" (the whole green image) in the sprite-frame
// cache.
// `apply` runs a reader over an options object written as JSON.

#include "kite/editor-content/DictionaryHelper.h"
#include "kite/editor-content/EditorJson.h"
#include "kite/editor-content/GUIReader.h"
#include "kite/editor-content/WidgetReader.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "text/text_test_support.h"
#include "widgets/leaf_widget_support.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <ostream>
#include <string>

// Exact comparisons of colours, and printing.
namespace kite {
inline void PrintTo(const Color3B& c, std::ostream* os)
{
    *os << "rgb(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
} // namespace kite

namespace kitestudio::test {

class WidgetReaderTest : public kite::test::LeafWidgetTest {
public:
    void SetUp() override
    {
        LeafWidgetTest::SetUp();
        std::filesystem::create_directories(bundle + "ui");
        const kite::test::Rgba green{0, 255, 0, 255};
        const kite::test::Rgba white{255, 255, 255, 255};
        ASSERT_TRUE(kite::test::writeImage(bundle + "ui/green.png", 44, 22, [&](int, int) { return green; }));
        ASSERT_TRUE(kite::test::writeImage(bundle + "ui/bar.png", 100, 10, [&](int, int) { return white; }));
        ASSERT_TRUE(kite::test::writeImage(bundle + "ui/digits.png", 30, 30, [&](int, int) { return white; }));
        ASSERT_TRUE(kite::test::writeMonoFont(bundle + "ui/"));
        kite::SpriteFrameCache::getInstance()->addSpriteFrame(
            kite::SpriteFrame::create("green.png", kite::Rect(0, 0, 40, 20)), "frame_green");
        // The readers find image files beside the layout file being loaded: a
        // load of ui/layout.json (there is none) sets that directory.
        useLayoutFile("ui/layout.json");
    }

    void TearDown() override
    {
        GUIReader::destroyInstance();
        LeafWidgetTest::TearDown();
        kite::SpriteFrameCache::destroyInstance();
    }

    // Makes the directory of `fileName` the one resource names start from.
    void useLayoutFile(const char* fileName)
    {
        EXPECT_EQ(GUIReader::getInstance()->widgetFromJsonFile(fileName), nullptr);
        cpp_log_take();
    }

    // The document of `json`, which must parse.
    static rapidjson::Document parse(const char* json)
    {
        rapidjson::Document document;
        std::string error;
        EXPECT_TRUE(parseEditorJson(json, document, error)) << error << " in " << json;
        return document;
    }

    // Runs `reader` over the options `json`.
    static void apply(WidgetReaderProtocol* reader, kite::ui::Widget* widget, const char* json)
    {
        rapidjson::Document options = parse(json);
        reader->setPropsFromJsonDictionary(widget, options);
    }
};

} // namespace kitestudio::test
