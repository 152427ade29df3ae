// Layout files loaded into widget trees on the headless view: an older file
// (a 960 x 640 panel holding a text button, a drag panel, a layout, a panel
// with an image and a label) checked widget by widget and drawn; the version
// choice, the file path and the design size; hostile files; and the reader
// from Lua.
#include "kite/editor-content/ActionManagerEx.h"
#include "kite/editor-content/ActionObject.h"
#include "kite/editor-content/GUIReader.h"
#include "kite/editor-content/ObjectFactory.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/Value.h"
#include "kite/renderer/TextureCache.h"
#include "kite/text/Label.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/widgets/Button.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/ListView.h"
#include "kite/widgets/LoadingBar.h"
#include "kite/widgets/PageView.h"
#include "kite/widgets/Text.h"
#include "kite/widgets/TextField.h"
#include "kite/widgets/UIScrollView.h"
#include "scripting/host/lua_host_fixture.h"
#include "widgets/leaf_widget_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <typeinfo>

// Exact comparisons and readable failures for the values the layouts set.
namespace kite {
// These overloads sit in namespace kite because googletest's templates find them by
// argument-dependent lookup. Moved into the unnamed namespace below, they would not be seen from
// inside EXPECT_EQ. The floats are compared bit for bit in effect, with no tolerance, so expected
// values have to be exactly representable results.
bool operator==(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }
bool operator==(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }
bool operator==(const Color3B& a, const Color3B& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
void PrintTo(const Size& s, std::ostream* os) { *os << s.width << " x " << s.height; }
void PrintTo(const Vec2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
// The unary plus promotes each component to int. A byte-sized component streamed as it is would
// print as a character instead of a number.
void PrintTo(const Color3B& c, std::ostream* os) { *os << "rgb(" << +c.r << ", " << +c.g << ", " << +c.b << ")"; }
} // namespace kite

using namespace kite;
using namespace kite::ui;
using namespace kitestudio;

namespace {

// There is no "version" key, so the reader takes this as an older file. Several keys are left out
// on purpose, among them "textColorB" and "anchorPointX", because the tests check what a missing
// value becomes. The child of class "Layout" is expected to be refused, which leaves five of the
// six children. The Lua test loads the same text, so a change here has to suit both.
const char* const kOlderLayout = R"({
  "designWidth": 960, "designHeight": 640,
  "textures": ["missing.plist", 3],
  "widgetTree": {"classname": "Panel",
    "options": {"name": "root", "tag": 1, "width": 960, "height": 640, "colorType": 1,
                "bgColorR": 0, "bgColorG": 0, "bgColorB": 255, "bgColorOpacity": 255},
    "children": [
      {"classname": "TextButton",
       "options": {"name": "ok", "tag": 2, "actiontag": 12, "x": 200, "y": 100, "touchAble": true, "ZOrder": 3,
                   "normal": "red.png", "pressed": "green.png", "text": "OK", "fontSize": 20,
                   "textColorR": 0, "textColorG": 128}},
      {"classname": "DragPanel",
       "options": {"name": "drag", "tag": 3, "x": 300, "y": 300, "width": 200, "height": 100,
                   "innerWidth": 200, "innerHeight": 400, "direction": 1, "bounceEnable": true, "clipAble": false}},
      {"classname": "TextField",
       "options": {"name": "field", "tag": 7, "x": 700, "y": 100, "placeHolder": "name", "text": "abc",
                   "maxLengthEnable": true, "maxLength": 4, "passwordEnable": true, "passwordStyleText": "#"}},
      {"classname": "Layout", "options": {"name": "newer"}},
      {"classname": "Panel",
       "options": {"name": "inner", "tag": 5, "x": 600, "y": 400, "width": 100, "height": 50, "clipAble": true,
                   "colorType": 1, "bgColorG": 255, "bgColorOpacity": 255},
       "children": [
         {"classname": "ImageView",
          "options": {"name": "image", "tag": 6, "x": 20, "y": 10, "fileName": "white.png",
                      "colorG": 0, "colorB": 0, "anchorPointX": 0, "anchorPointY": 0}}]},
      {"classname": "Label",
       "options": {"name": "title", "tag": 4, "x": 480, "y": 600, "text": "Hello", "fontSize": 24,
                   "anchorPointY": 1, "scaleX": 2, "rotation": 0, "visible": true}}
    ]}
})";

// Adds layout files to the leaf widget fixture, which supplies the bundle directory, the scene,
// the captured error lines, and drawing with pixel reads. The tests write a layout into the
// bundle, load it through the reader singleton and then look at the widgets, the log and the
// picture.
class GUIReaderTest : public test::LeafWidgetTest {
public:
    void SetUp() override
    {
        LeafWidgetTest::SetUp();
        // Creating "ui/sub" also creates "ui", which the image copies below need. The bundle path
        // is joined by plain concatenation here and in write(), so it has to end with a separator.
        std::filesystem::create_directories(bundle + "ui/sub");
        for (const char* image : {"red.png", "green.png", "white.png"}) {
            // Image names in a layout are looked up from the layout's own directory, so files
            // under "ui/" need their images there too. copy_file refuses to overwrite, so the
            // bundle has to start without these copies.
            std::filesystem::copy_file(bundle + image, bundle + "ui/" + image);
        }
        // The singleton remembers the last file path and the design sizes of the files it loaded.
        // Dropping it here makes each test begin with an empty reader, whatever ran before.
        GUIReader::destroyInstance();
    }

    void TearDown() override
    {
        GUIReader::destroyInstance();
        LeafWidgetTest::TearDown();
    }

    // Binary mode keeps newlines as single bytes on every platform; the test that expects an exact
    // byte offset depends on it. The stream is a temporary, so the file is flushed and closed when
    // the statement ends, before a reader opens it.
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(bundle + name, std::ios::binary) << text;
    }

    // The name is relative to the bundle and reaches the reader in that form, which is why
    // getFilePath() later answers "ui/" and not a full path. Loading under a name already used
    // replaces the earlier file.
    Widget* load(const std::string& name, const std::string& text)
    {
        write(name, text);
        return GUIReader::getInstance()->widgetFromJsonFile(name.c_str());
    }

    // Searches direct children only and returns the first match. Nodes that are not widgets are
    // passed over. A name that is not there gives null, so callers check the result before using
    // it.
    static Widget* child(Node* parent, const std::string& name)
    {
        for (Node* node : parent->getChildren()) {
            auto* widget = dynamic_cast<Widget*>(node);
            if (widget != nullptr && widget->getName() == name) {
                return widget;
            }
        }
        return nullptr;
    }

    // True when some line holds the text as a substring. An empty list gives false for every text.
    static bool contains(const std::vector<std::string>& lines, const std::string& part)
    {
        for (const std::string& line : lines) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

struct Expected {
    const char* name;
    // type_info cannot be copied, so the table holds a reference. The objects that typeid refers
    // to last until the program ends, so it cannot dangle.
    const std::type_info& type;
    int tag;
    Vec2 position;
    Size size;  // negative: not checked (sized by its content)
};

TEST_F(GUIReaderTest, OlderFileBecomesTheTreeItDescribes)
{
    Widget* root = load("ui/old.json", kOlderLayout);
    ASSERT_NE(root, nullptr);
    scene->addChild(root);

    // The rows are matched by name, so their order need not follow the file. The button's 40 x 20
    // comes from its image, as the layout gives it no width or height.
    const Expected expected[] = {
        {"ok", typeid(Button), 2, Vec2(200, 100), Size(40, 20)},
        {"inner", typeid(Layout), 5, Vec2(600, 400), Size(100, 50)},
        {"title", typeid(Text), 4, Vec2(480, 600), Size(-1, -1)},
        {"drag", typeid(ScrollView), 3, Vec2(300, 300), Size(200, 100)},
        {"field", typeid(TextField), 7, Vec2(700, 100), Size(-1, -1)},
    };
    // typeid on a dereferenced widget gives its exact dynamic class. A class derived from Layout
    // would fail here, where a dynamic_cast would let it through.
    EXPECT_EQ(typeid(*root), typeid(Layout));
    EXPECT_EQ(root->getName(), "root");
    EXPECT_EQ(root->getTag(), 1);
    EXPECT_EQ(root->getContentSize(), Size(960, 640));
    // The newer name "Layout" is no class of this generation.
    ASSERT_EQ(root->getChildrenCount(), 5);
    for (const Expected& e : expected) {
        Widget* w = child(root, e.name);
        // A missing widget ends the test here, so the lookups by the same names further down do
        // not yield null.
        ASSERT_NE(w, nullptr) << e.name;
        EXPECT_EQ(typeid(*w), e.type) << e.name;
        EXPECT_EQ(w->getTag(), e.tag) << e.name;
        EXPECT_EQ(w->getPosition(), e.position) << e.name;
        // The text and the field are marked with a width of -1, since their size depends on the
        // font.
        if (e.size.width >= 0) {
            EXPECT_EQ(w->getContentSize(), e.size) << e.name;
        }
    }

    auto* button = static_cast<Button*>(child(root, "ok"));
    EXPECT_EQ(button->getActionTag(), 12);
    EXPECT_EQ(button->getLocalZOrder(), 3);
    EXPECT_TRUE(button->isTouchEnabled());
    EXPECT_EQ(button->getTitleText(), "OK");
    EXPECT_EQ(button->getTitleFontSize(), 20.0f);
    EXPECT_EQ(button->getTitleRenderer()->getDisplayedColor(), Color3B(0, 128, 255)) << "a missing component is 255";

    auto* drag = static_cast<ScrollView*>(child(root, "drag"));
    EXPECT_EQ(drag->getInnerContainerSize(), Size(200, 400));
    // The file's "direction": 1 becomes VERTICAL, which fits the inner size: 400 high within a 100
    // high panel.
    EXPECT_EQ(drag->getDirection(), ScrollView::Direction::VERTICAL);
    EXPECT_TRUE(drag->isBounceEnabled());
    EXPECT_TRUE(drag->isClippingEnabled()) << "\"clipAble\" does not reach a scroll view in older files";

    auto* field = static_cast<TextField*>(child(root, "field"));
    EXPECT_EQ(field->getPlaceHolder(), "name");
    EXPECT_EQ(field->getStringValue(), "abc");
    EXPECT_TRUE(field->isMaxLengthEnabled());
    EXPECT_EQ(field->getMaxLength(), 4);
    EXPECT_TRUE(field->isPasswordEnabled());
    EXPECT_EQ(field->getPasswordStyleText(), "#");

    auto* inner = static_cast<Layout*>(child(root, "inner"));
    // "clipAble" does take effect on a plain panel, unlike on the drag panel above.
    EXPECT_TRUE(inner->isClippingEnabled());
    EXPECT_EQ(inner->getBackGroundColorType(), Layout::BackGroundColorType::SOLID);
    ASSERT_EQ(inner->getChildrenCount(), 1);
    Widget* image = child(inner, "image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(typeid(*image), typeid(ImageView));
    EXPECT_EQ(image->getContentSize(), Size(30, 30)) << "ui/white.png, under the layout's directory";
    EXPECT_EQ(image->getColor(), Color3B(255, 0, 0));
    EXPECT_EQ(image->getAnchorPoint(), Vec2(0, 0));

    auto* title = static_cast<Text*>(child(root, "title"));
    EXPECT_EQ(title->getString(), "Hello");
    EXPECT_EQ(title->getFontSize(), 24);
    EXPECT_EQ(title->getAnchorPoint(), Vec2(0.5f, 1)) << "the missing x keeps the current one";
    EXPECT_EQ(title->getScaleX(), 2.0f);
    EXPECT_EQ(title->getScaleY(), 1.0f);

    // The log is fetched once and kept, because errors() hands over the lines gathered so far and
    // starts afresh. A second call would have nothing left for the second check.
    const auto logged = errors();
    EXPECT_TRUE(contains(logged, "[Layout]"));
    EXPECT_FALSE(contains(logged, "Read design size error"));

    frame();
    EXPECT_EQ(at(100, 300), test::kBlue) << "the root panel's colour";
    // The 40 x 20 button is centred on (200, 100) and covers x 180 to 220 and y 90 to 110. The
    // point (184, 93) is near its lower left corner, clear of the title in the middle.
    EXPECT_EQ(at(184, 93), test::kRed) << "the button's normal image, beside its title";
    // The inner panel starts at (600, 400) and the image at (20, 10) within it, with its anchor at
    // the corner. The 30 x 30 image therefore covers (620, 410) to (650, 440), and (635, 425) is
    // its centre.
    EXPECT_EQ(at(635, 425), test::kRed) << "the white image tinted red";
    // This point lies right of the image but inside the 100 x 50 panel. Only "bgColorG" is given
    // for that panel, so green here means that missing background components count as 0, whereas a
    // missing text colour component counts as 255.
    EXPECT_EQ(at(690, 440), test::kGreen) << "the inner panel around it";
    // The window is 1136 wide, so x = 1050 is still on screen but past the root's right edge.
    EXPECT_EQ(at(1050, 300), test::kBlack) << "outside the 960-point root";
}

TEST_F(GUIReaderTest, MergedTexturesNameSpriteFramesAndFilesTheLayoutDirectory)
{
    Texture2D* texture = TextureCache::getInstance()->addImage(bundle + "green.png");
    ASSERT_NE(texture, nullptr);
    // The frame has to be in the cache before the layout is loaded, because "useMergedTexture"
    // makes "frame_green" the name of a cached frame instead of a file. The second button leaves
    // the flag out, and its "red.png" is read from "ui/".
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 40, 20)),
                                                    "frame_green");
    Widget* root = load("ui/merged.json", R"({"designWidth": 960, "designHeight": 640, "widgetTree":
      {"classname": "Panel", "options": {"width": 960, "height": 640}, "children": [
        {"classname": "Button", "options": {"name": "merged", "x": 100, "y": 100, "useMergedTexture": true,
                                            "normal": "frame_green"}},
        {"classname": "Button", "options": {"name": "file", "x": 300, "y": 100, "normal": "red.png",
                                            "pressed": ""}},
        {"classname": "CheckBox", "options": {"name": "box", "x": 500, "y": 100, "backGroundBox": "white.png",
                                              "frontCross": "red.png", "selectedState": true}}]}})");
    ASSERT_NE(root, nullptr);
    scene->addChild(root);
    EXPECT_TRUE(static_cast<CheckBox*>(child(root, "box"))->getSelectedState());
    frame();
    EXPECT_EQ(at(100, 100), test::kGreen);
    EXPECT_EQ(at(300, 100), test::kRed);
    EXPECT_EQ(at(500, 100), test::kRed) << "selected: the cross over the box";
    // The second button's empty "pressed" name counts as no image, so it must not leave an error
    // line either.
    EXPECT_TRUE(errors().empty());
}

TEST_F(GUIReaderTest, VersionPicksTheGeneration)
{
    // One version string, the number it should turn into, and whether that number selects the
    // newer readers.
    struct Case {
        const char* version;  // null: no "version" key
        int number;
        bool newer;
    };
    const Case cases[] = {
        {"1.2.0.0", 1200, true}, {"0.2.4.9", 249, false}, {nullptr, 0, false},
        {"0.2.5.0", 250, true},  {"1.0", 0, false},       {"10.0.0.0", 10000, true},
        {"0.2.4.1", 241, false}, {"1.6.0.0", 1600, true},
    };
    GUIReader* reader = GUIReader::getInstance();
    for (const Case& c : cases) {
        // The fragment brings its own trailing comma, so the JSON stays valid when the key is left
        // out.
        const std::string version = c.version != nullptr ? std::string("\"version\": \"") + c.version + "\", " : "";
        // "Layout" is a class of the newer files only.
        Widget* root = load("v.json", "{" + version + R"("designWidth": 10, "designHeight": 10,
                                               "widgetTree": {"classname": "Layout"}})");
        // An older file refuses the root class, so no tree comes back. Whether a root exists
        // therefore tells which generation was chosen.
        EXPECT_EQ(root != nullptr, c.newer) << (c.version ? c.version : "none");
        if (c.version != nullptr) {
            EXPECT_EQ(reader->getVersionInteger(c.version), c.number) << c.version;
        }
    }
    // Empties the log of the lines left by the refused roots above.
    errors();
    // Parts far beyond an int neither overflow nor wrap negative.
    EXPECT_GT(reader->getVersionInteger("99999999999999.9.9.9"), 249);
    // The loop skips the direct call for the row without a version, so null is checked here.
    EXPECT_EQ(reader->getVersionInteger(nullptr), 0);
}

TEST_F(GUIReaderTest, FilePathAndDesignSize)
{
    GUIReader* reader = GUIReader::getInstance();
    const std::string tiny = R"({"designWidth": 960, "designHeight": 640, "widgetTree": {"classname": "Panel"}})";
    // A file name without a directory gives an empty path. Loading the same text from "ui/sub/"
    // next shows that the path follows the latest file and keeps its trailing slash.
    ASSERT_NE(load("bag.json", tiny), nullptr);
    EXPECT_EQ(reader->getFilePath(), "");
    Widget* root = load("ui/sub/bag.json", tiny);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(reader->getFilePath(), "ui/sub/");
    EXPECT_EQ(root->getContentSize(), Size(960, 640)) << "a root panel without a size takes the design size";
    // The design sizes of all files share one map. The key is the file name with "width" or
    // "height" appended directly, with no separator between them.
    EXPECT_EQ(reader->getDesignSizes().at("ui/sub/bag.jsonwidth").asFloat(), 960.0f);

    root = load("ui/bad.json", R"({"designWidth": 960, "designHeight": 0, "widgetTree": {"classname": "Panel"}})");
    ASSERT_NE(root, nullptr);
    // Comparing the whole list also shows that the earlier loads in this test logged nothing.
    EXPECT_EQ(errors(), std::vector<std::string>{"Read design size error: ui/bad.json\n"});
    EXPECT_EQ(reader->getDesignSizes().at("ui/bad.jsonwidth").asFloat(), 1136.0f) << "the window size instead";
    EXPECT_EQ(reader->getDesignSizes().at("ui/bad.jsonheight").asFloat(), 640.0f);
    // The fallback changes the stored design size only. The root panel without a size still takes
    // the file's own numbers, 960 x 0, and not the 1136 x 640 of the window.
    EXPECT_EQ(root->getContentSize(), Size(960, 0));

    root = load("own.json", R"({"designWidth": 960, "designHeight": 640,
                                "widgetTree": {"classname": "Panel", "options": {"width": 300, "height": 200}}})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getContentSize(), Size(300, 200));

    // A file that does not exist, an empty name and a null name all give null, with no exception.
    EXPECT_EQ(reader->widgetFromJsonFile("no/such.json"), nullptr);
    EXPECT_EQ(reader->widgetFromJsonFile(""), nullptr);
    EXPECT_EQ(reader->widgetFromJsonFile(nullptr), nullptr);
}

TEST_F(GUIReaderTest, HostileFilesGiveAnErrorAndWhatCouldBeRead)
{
    // Starting from one panel, the loop wraps it 100 times, which makes 101 panels inside one
    // another. Each wrap adds an object and an array to the JSON nesting, so the limit of 64
    // levels is passed either way it is counted.
    std::string deep = R"({"classname": "Panel"})";
    for (int i = 0; i < 100; ++i) {
        deep = R"({"classname": "Panel", "children": [)" + deep + "]}";
    }
    struct Case {
        const char* what;
        std::string text;
        int widgets;  // in the tree returned, the root included; 0: no tree
        const char* error;  // part of an error line expected
    };
    // Rows that expect "Read design size error" give no usable design size. Parse errors count
    // bytes from 0 and columns from 1: "not json at all" fails at its second character, byte 1 and
    // column 2. In the row of odd children, only the last entry is an object, so the tree holds
    // two widgets. The enumeration row is used again below as cases[5], so new rows belong at the
    // end.
    const Case cases[] = {
        {"no JSON", "not json at all", 0, "layout file ui/hostile.json: Invalid value. (at byte 1, line 1, column 2)"},
        {"a tree deeper than any screen", R"({"widgetTree": )" + deep + "}", 0,
         "layout file ui/hostile.json: nested deeper than 64 levels (at byte "},
        {"class name of the wrong type", R"({"widgetTree": {"classname": 5}})", 0, "Read design size error"},
        {"wrong types throughout",
         R"({"designWidth": "960", "textures": {"a": 1}, "widgetTree": {"classname": "Panel",
             "options": [1, 2], "children": {"classname": "Panel"}}})",
         1, "Read design size error"},
        {"children that are no nodes",
         R"({"widgetTree": {"classname": "Panel", "children": [1, "x", null, [], {"classname": "Panel"}]}})", 2,
         "Read design size error"},
        {"enumerations out of range",
         R"({"widgetTree": {"classname": "Panel", "options": {"colorType": 9}, "children": [
             {"classname": "LoadingBar", "options": {"direction": 7, "percent": 1000}},
             {"classname": "Label", "options": {"hAlignment": -1, "vAlignment": 2147483647}},
             {"classname": "DragPanel", "options": {"direction": 1e30}}]}})",
         4, "layout file ui/hostile.json: \"colorType\" 9 is out of range"},
        {"sizes and counts beyond reason",
         R"({"widgetTree": {"classname": "Panel", "options": {"width": 1e30, "height": -5, "opacity": 99999,
             "ZOrder": -2147483648}, "children": [{"classname": "LabelAtlas", "options": {"stringValue": "12",
             "charMapFile": "red.png", "itemWidth": 0, "itemHeight": -4, "startCharMap": ""}}]}})",
         2, "Read design size error"},
    };
    for (const Case& c : cases) {
        Widget* root = load("ui/hostile.json", c.text);
        int count = 0;
        // The lambda calls itself, so it needs a named std::function captured by reference; an
        // auto variable could not be used in its own initializer. Plain nodes are not counted but
        // are still walked, so widgets beneath them are found.
        std::function<void(Node*)> countWidgets = [&](Node* n) {
            if (dynamic_cast<Widget*>(n) != nullptr) {
                ++count;
            }
            for (Node* ch : n->getChildren()) {
                countWidgets(ch);
            }
        };
        if (root != nullptr) {
            countWidgets(root);
            scene->addChild(root);
        }
        EXPECT_EQ(count, c.widgets) << c.what;
        // Reading the log once per case also empties it, so a line from one file cannot satisfy
        // the next.
        EXPECT_TRUE(contains(errors(), c.error)) << c.what;
        // Drawing is part of the check: a tree built from extreme values has to survive a frame as
        // well as the load.
        frame();
        if (root != nullptr) {
            // Leaves the scene free of this tree, so the next case is drawn without it.
            root->removeFromParent();
        }
    }
    // The refused enumerations left the defaults in place.
    Widget* root = load("ui/enums.json", cases[5].text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(static_cast<Layout*>(root)->getBackGroundColorType(), Layout::BackGroundColorType::NONE);
    auto* bar = dynamic_cast<LoadingBar*>(root->getChildren().at(0));
    ASSERT_NE(bar, nullptr);
    // "direction": 7 names no direction, so the bar keeps LEFT. In the same way the root's
    // "colorType": 9 leaves NONE.
    EXPECT_EQ(bar->getDirection(), LoadingBar::Direction::LEFT);
}

TEST_F(GUIReaderTest, TooManyWidgetsAreCutWithAnError)
{
    std::string text = R"({"designWidth": 10, "designHeight": 10, "widgetTree": {"classname": "Panel", "children": [)";
    // With the root this makes kMaxWidgets + 6 widgets, six more than are allowed.
    for (int i = 0; i < WidgetPropertiesReader::kMaxWidgets + 5; ++i) {
        // Every entry but the first brings its own leading comma, which keeps the array valid
        // JSON.
        text += i == 0 ? R"({"classname": "Panel"})" : R"(,{"classname": "Panel"})";
    }
    text += "]}}";
    Widget* root = load("many.json", text);
    ASSERT_NE(root, nullptr);
    // The root uses up one place of the limit, so one fewer remains for its children.
    EXPECT_EQ(root->getChildrenCount(), WidgetPropertiesReader::kMaxWidgets - 1);
    const auto logged = errors();
    // Six widgets are dropped but a single line is logged, so a huge file cannot flood the log.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("many.json holds more than"), std::string::npos) << logged[0];
}

// A class no reader knows is named with the layout file it is in, in both
// generations; the rest of the tree is read.
TEST_F(GUIReaderTest, AnUnknownWidgetClassNamesTheLayoutFile)
{
    // "Layot" is a class in neither generation and "Panel" is one in both, so the same tree serves
    // both rows and one child is left in each.
    const std::string tree = R"("designWidth": 10, "designHeight": 10, "widgetTree": {"classname": "Panel",
        "children": [{"classname": "Layot"}, {"classname": "Panel"}]})";
    struct Case {
        const char* file;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"ui/older.json", "{" + tree + "}",
         "GUIReader: layout file ui/older.json: no widget class [Layot] in this layout generation\n"},
        {"ui/newer.json", R"({"version": "1.0.0.0", )" + tree + "}",
         "ObjectFactory::createGUI: layout file ui/newer.json: no widget class [Layot]\n"},
    };
    for (const Case& c : cases) {
        Widget* root = load(c.file, c.text);
        ASSERT_NE(root, nullptr) << c.file;
        EXPECT_EQ(root->getChildrenCount(), 1) << c.file;
        // The whole list is compared, so the unknown class must give exactly one line and the rest
        // of the tree none.
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
    }
}

// The factory's creator for the "GameButton" kind. It returns the base type Ref, as registered
// creators share one signature, while the object itself is a Button.
Ref* makeButton()
{
    return Button::create();
}

TEST_F(GUIReaderTest, NewerFileBuildsTheTreeThroughTheReaders)
{
    // A kind of the game's own, registered without a reader of its own.
    ObjectFactory::getInstance()->registerType(ObjectFactory::TInfo("GameButton", &makeButton));
    // The same child goes into an image view and into a panel, so that any difference in its final
    // position comes from the parent alone.
    const std::string inner = R"({"classname": "Label", "options": {"name": "inside", "x": 10, "y": 10}})";
    const std::string percent =
        R"({"classname": "Label", "options": {"name": "percent", "positionType": 1, "positionPercentX": 0.25}})";
    Widget* root = load("ui/new.json", R"({"version": "1.2.0.0", "designWidth": 480, "designHeight": 320,
      "animation": {"actionlist": [{"name": "fade", "unittime": 0.1, "actionnodelist": []}]},
      "widgetTree": {"classname": "Layout", "options": {"name": "root", "tag": 7}, "children": [
        {"classname": "ImageView", "options": {"name": "holder", "ignoreSize": false, "width": 100, "height": 40,
                                               "x": 0, "y": 0}, "children": [)" + inner + "," + percent + R"(]},
        {"classname": "Panel", "options": {"name": "panel"}, "children": [)" + inner + R"(]},
        {"classname": "TextArea", "options": {"name": "area", "text": "more"}},
        {"classname": "ImageView", "options": {"name": "pic", "fileNameData": {"resourceType": 0,
                                                                               "path": "white.png"}}},
        {"classname": "Widget", "options": {"name": "plain"}},
        {"classname": "PageView", "options": {"name": "pages", "width": 100, "height": 100}, "children": [
          {"classname": "Panel", "options": {"name": "page1"}}, {"classname": "Button", "options": {"name": "b"}},
          {"classname": "Layout", "options": {"name": "page2"}}]},
        {"classname": "ListView", "options": {"name": "list", "width": 100, "height": 100}, "children": [
          {"classname": "Button", "options": {"name": "item1"}}, {"classname": "Label", "options": {"name": "item2"}}]},
        {"classname": "GameButton", "options": {"name": "custom", "tag": 9,
                                                "customProperty": "{not json"}}]}})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName(), "root");
    EXPECT_EQ(root->getTag(), 7);
    EXPECT_EQ(root->getContentSize(), Size(480, 320)) << "the design size of a root without one";

    Widget* holder = child(root, "holder");
    ASSERT_NE(holder, nullptr);
    // A fatal check, as the child positions below are worked out from this size.
    ASSERT_EQ(holder->getContentSize(), Size(100, 40));
    Widget* inside = child(holder, "inside");
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(typeid(*inside), typeid(Text));
    // The offset is the parent's size times its anchor: 100 x 0.5 = 50 and 40 x 0.5 = 20, so (10,
    // 10) becomes (60, 30).
    EXPECT_EQ(inside->getPosition(), Vec2(60, 30)) << "moved by the anchor of a parent that is no layout";
    Widget* percentChild = child(holder, "percent");
    ASSERT_NE(percentChild, nullptr);
    // Percentages move by the anchor itself: 0.25 + 0.5 = 0.75 across, and the missing y counts as
    // 0, which gives 0.5.
    EXPECT_EQ(percentChild->getPositionPercent(), Vec2(0.75f, 0.5f));

    Widget* panel = child(root, "panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(typeid(*panel), typeid(Layout));
    ASSERT_NE(child(panel, "inside"), nullptr);
    EXPECT_EQ(child(panel, "inside")->getPosition(), Vec2(10, 10)) << "a layout's children stay where they are";

    Widget* area = child(root, "area");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(static_cast<Text*>(area)->getString(), "more");

    auto* pages = dynamic_cast<PageView*>(child(root, "pages"));
    ASSERT_NE(pages, nullptr);
    // The file lists a panel, a button and a layout. Panel and Layout both become Layout widgets
    // and are kept as pages, in file order.
    ASSERT_EQ(pages->getPages().size(), 2) << "children that are no layouts are no pages";
    EXPECT_EQ(pages->getPages().at(0)->getName(), "page1");
    EXPECT_EQ(pages->getPages().at(1)->getName(), "page2");
    auto* list = dynamic_cast<ListView*>(child(root, "list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getItems().size(), 2);
    EXPECT_EQ(list->getItems().at(0)->getName(), "item1");
    EXPECT_EQ(list->getItems().at(1)->getName(), "item2");

    Widget* pic = child(root, "pic");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->getContentSize(), Size(30, 30)) << "ui/white.png: image files start from the layout's directory";

    Widget* custom = child(root, "custom");
    ASSERT_NE(custom, nullptr) << "the nearest built-in reader named it";
    // The tag shows that the common options were read too, although "GameButton" has no reader
    // registered for it.
    EXPECT_EQ(custom->getTag(), 9);

    // "Widget" cannot be created by name, so the child is left out and the log names the class,
    // while its siblings are still built.
    EXPECT_EQ(child(root, "plain"), nullptr);
    // Timelines are stored under the bare file name: "ui/new.json" is found as "new.json".
    const Vector<ActionObject*>* actions = ActionManagerEx::getInstance()->getActionObjects("new.json");
    ASSERT_NE(actions, nullptr) << "the file's timelines went to the action manager";
    ASSERT_EQ(actions->size(), 1);
    EXPECT_STREQ(actions->at(0)->getName(), "fade");
    const auto logged = errors();
    EXPECT_TRUE(contains(logged, "[Widget]"));
    EXPECT_TRUE(contains(logged, "custom properties of a [GameButton]"));
}

// Runs the same fixture with the Lua engine set as the script engine.
class GUIReaderScript : public GUIReaderTest {
public:
    void SetUp() override
    {
        GUIReaderTest::SetUp();
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        // The Lua state belongs to the engine; the fixture only borrows it.
        L = engine->getLuaStack()->getLuaState();
    }

    void TearDown() override
    {
        // Lua may still hold the root widget. Clearing the global and collecting garbage lets go
        // of it while the scene and the engine still exist, so this has to come before both steps
        // below.
        run("root = nil collectgarbage()");
        GUIReaderTest::TearDown();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    // ASSERT_EQ returns from this helper only. After a script error the test is marked as failed
    // but carries on with its next line.
    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }

    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(GUIReaderScript, LoadsALayoutFromLua)
{
    write("ui/old.json", kOlderLayout);
    // The three literals join into one line without separators. Lua accepts this, since a
    // statement may follow a closing parenthesis directly.
    run("reader = kts.GUIReader:getInstance()"
        "root = reader:widgetFromJsonFile('ui/old.json')"
        "kt.Director:getInstance():getRunningScene():addChild(root)");
    // The binding reports the widget's real class and not the base class that the reader returns.
    // Scripts can therefore call methods of the derived class, such as getTitleText() below,
    // without a cast.
    EXPECT_EQ(eval("lbind.type(root)"), "ktui.Layout");
    EXPECT_EQ(eval("root:getName() .. ' ' .. root:getChildrenCount()"), "root 5");
    EXPECT_EQ(eval("lbind.type(root:getChildByName('ok')) .. ' ' .. root:getChildByName('ok'):getTitleText()"),
              "ktui.Button OK");
    EXPECT_EQ(eval("reader:getFilePath()"), "ui/");
    EXPECT_EQ(eval("reader:getVersionInteger('1.2.0.0')"), "1200");
    // A file that gives no widget answers nil, one value like every other reader.
    EXPECT_EQ(eval("select('#', reader:widgetFromJsonFile('ui/none.json'))"), "1");
    // tostring raises an error when it is given no argument, so this also depends on the reader
    // answering an explicit nil.
    EXPECT_EQ(eval("tostring(reader:widgetFromJsonFile('ui/none.json'))"), "nil");
    run("kts.GUIReader:destroyInstance()");
    // Asking for the instance again creates a new reader, and its path is empty.
    EXPECT_EQ(eval("kts.GUIReader:getInstance():getFilePath()"), "");
    frame();
    // The tree is held by the scene and not by the reader, so it still draws after the reader is
    // gone.
    EXPECT_EQ(at(184, 93), test::kRed);
}

// A layout that does not parse, or is larger than the cap, gives one error
// naming the file (and, for JSON, the offset with its line and column) and
// nothing else: no design size is read from it. The size is checked before
// the file is read.
TEST_F(GUIReaderTest, UnreadableLayoutsGiveOneErrorNamingTheFileAndOffset)
{
    errors();
    // The column counts characters: the two accented letters take two bytes each.
    EXPECT_EQ(load("ui/cut.json", "{\"designWidth\": 960,\n \"widgetTree\": {\"classname\": \"Panel\"},\n"
                                  " \"title\": \"\u00e9t\u00e9\" \"x\": 1}"),
              nullptr);
    // Lines one and two take 21 and 39 bytes with their newlines, and 18 bytes of line three come
    // before the stray "x", so the offset is 60 + 18 = 78. Those 18 bytes are 16 characters, which
    // makes the column 17.
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "GUIReader: layout file ui/cut.json: Missing a comma or '}' after an object member. "
                            "(at byte 78, line 3, column 17)\n"});
    write("ui/huge.json", "{}");
    // Growing the file on disk avoids building a string of that size in memory. The cap is 32 x
    // 1024 x 1024 = 33554432 bytes, and one byte more is the smallest size refused.
    std::filesystem::resize_file(bundle + "ui/huge.json", GUIReader::kMaxLayoutFileBytes + 1);
    EXPECT_EQ(GUIReader::getInstance()->widgetFromJsonFile("ui/huge.json"), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"GUIReader: layout file ui/huge.json: 33554433 bytes, more than "
                                                 "the 33554432 allowed\n"});
}

} // namespace
