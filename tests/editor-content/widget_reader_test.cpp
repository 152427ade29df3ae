// The common keys of every widget in newer layout files (sizes, positions,
// names, tags, visibility, the layout parameter), the colour keys, resource
// names, and the readers' entries in the object factory.

#include "editor-content/widget_reader_support.h"
#include "kite/editor-content/ObjectFactory.h"
#include "kite/editor-content/WidgetReaders.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/Widget.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kitestudio::test {
namespace {

using kite::Size;
using kite::Vec2;
using kite::ui::LayoutParameter;
using kite::ui::LinearLayoutParameter;
using kite::ui::RelativeLayoutParameter;
using kite::ui::Widget;

// Each pair of like keys gets two different numbers, for instance width 120 with height 60 and x
// 30 with y 40, so a value sent to the wrong axis or setter fails a check. The widget has no
// parent here, and the percentages and the absolute numbers are both read back just as written.
TEST_F(WidgetReaderTest, CommonKeysSetEveryProperty)
{
    Widget* widget = Widget::create();
    apply(WidgetReader::getInstance(), widget, R"({
        "ignoreSize": true, "sizeType": 1, "positionType": 1,
        "sizePercentX": 0.5, "sizePercentY": 0.25, "positionPercentX": 0.1, "positionPercentY": 0.2,
        "width": 120, "height": 60, "tag": 7, "actiontag": 42, "touchAble": true, "name": "panel",
        "x": 30, "y": 40, "scaleX": 2, "scaleY": 3, "rotation": 45, "visible": false, "ZOrder": 4})");
    EXPECT_TRUE(widget->isIgnoreContentAdaptWithSize());
    // The number 1 stands for percent in both type keys.
    EXPECT_EQ(widget->getSizeType(), Widget::SizeType::PERCENT);
    EXPECT_EQ(widget->getPositionType(), Widget::PositionType::PERCENT);
    EXPECT_EQ(widget->getSizePercent(), Vec2(0.5f, 0.25f));
    EXPECT_EQ(widget->getPositionPercent(), Vec2(0.1f, 0.2f));
    // Choosing the percent size type does not drop "width" and "height": the custom size is kept
    // beside the percentages.
    EXPECT_EQ(widget->getCustomSize(), Size(120, 60));
    EXPECT_EQ(widget->getTag(), 7);
    EXPECT_EQ(widget->getActionTag(), 42);
    EXPECT_TRUE(widget->isTouchEnabled());
    EXPECT_EQ(widget->getName(), "panel");
    EXPECT_EQ(widget->getPosition(), Vec2(30, 40));
    EXPECT_FLOAT_EQ(widget->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(widget->getScaleY(), 3.0f);
    EXPECT_FLOAT_EQ(widget->getRotation(), 45.0f);
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(widget->getLocalZOrder(), 4);
}

// The widget first gets values that are no defaults, so that a default written by the reader can
// be told from a property it never touched: the tag goes from 3 to 0, while the x scale stays at
// 5.
TEST_F(WidgetReaderTest, MissingKeysApplyDefaults)
{
    Widget* widget = Widget::create();
    widget->setName("before");
    widget->setTag(3);
    widget->setScaleX(5.0f);
    widget->setColor(kite::Color3B(1, 2, 3));
    widget->setFlippedX(true);
    widget->setAnchorPoint(Vec2(0.25f, 0.75f));
    WidgetReader* reader = WidgetReader::getInstance();
    apply(reader, widget, "{}");
    // The colour keys have an entry point of their own, so the common keys' pass alone would not
    // cover them. The value is built as an empty object because a default rapidjson::Value is
    // null, which is not an object.
    reader->setColorPropsFromJsonDictionary(widget, rapidjson::Value(rapidjson::kObjectType));
    // Keys applied always take their defaults...
    EXPECT_EQ(widget->getName(), "default");
    EXPECT_EQ(widget->getTag(), 0);
    EXPECT_EQ(widget->getCustomSize(), Size(0, 0));
    EXPECT_EQ(widget->getColor(), kite::Color3B(255, 255, 255)) << "no colour keys: white";
    EXPECT_FALSE(widget->isFlippedX());
    // ...keys applied only when present leave the widget alone.
    EXPECT_FLOAT_EQ(widget->getScaleX(), 5.0f);
    // Visibility and opacity were not set above, so these two lines check that a new widget's own
    // values survive an empty object.
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->getOpacity(), 255);
    EXPECT_EQ(widget->getAnchorPoint(), Vec2(0.25f, 0.75f));
    EXPECT_TRUE(widget->getLayoutParameters().empty());
}

// Present keys of the wrong JSON type give the getter's default; numbers
// are cut the way the keys say.
TEST_F(WidgetReaderTest, KeysOfTheWrongTypeGiveTheGettersDefault)
{
    // One options object and the check of the widget it gives. The check runs inside the trace of
    // its options, so a failure names the JSON.
    struct Case {
        const char* options;
        std::function<void(Widget*)> check;
    };
    // A present key of the wrong type is not treated as a missing one. With "colorR" 10 and
    // "colorG" "x", green becomes 0, the getter's default, while the missing blue becomes 255.
    // Integers too large for a byte keep their low 8 bits: 300 gives opacity 44, 266 gives 10 and
    // -1 gives 255. "adaptScreen" overrides the 5 x 5 size in its own object.
    const std::vector<Case> cases = {
        {R"({"visible": 0})", [](Widget* w) { EXPECT_FALSE(w->isVisible()) << "present, not a boolean: false"; }},
        {R"({"ZOrder": 2.0, "tag": 7})",
         [](Widget* w) {
             // The parser stores 2.0 as a double, so an integer getter refuses it although the
             // value is whole. The tag in the same object shows that one refused key does not stop
             // the others.
             EXPECT_EQ(w->getLocalZOrder(), 0) << "2.0 is no integer";
             EXPECT_EQ(w->getTag(), 7);
         }},
        {R"({"name": 5})", [](Widget* w) { EXPECT_EQ(w->getName(), "default"); }},
        {R"({"scaleX": "2", "rotation": null})",
         [](Widget* w) {
             // Without the key the scale would be left alone; a string in its place counts as
             // present and sets the scale to 0. The null rotation is handled the same way.
             EXPECT_FLOAT_EQ(w->getScaleX(), 0.0f);
             EXPECT_FLOAT_EQ(w->getRotation(), 0.0f);
         }},
        {R"({"touchAble": 1, "ignoreSize": "yes"})",
         [](Widget* w) {
             // Neither a number nor a string is converted to a boolean, so 1 and "yes" both read
             // as false.
             EXPECT_FALSE(w->isTouchEnabled());
             EXPECT_FALSE(w->isIgnoreContentAdaptWithSize());
         }},
        {R"({"width": "100", "height": 50})", [](Widget* w) { EXPECT_EQ(w->getCustomSize(), Size(0, 50)); }},
        {R"({"adaptScreen": true, "width": 5, "height": 5})",
         [](Widget* w) { EXPECT_EQ(w->getCustomSize(), Size(1136, 640)) << "the window size in points"; }},
        {R"({"opacity": 300})", [](Widget* w) { EXPECT_EQ(w->getOpacity(), 300 & 0xff); }},
        {R"({"opacity": 1.5})", [](Widget* w) { EXPECT_EQ(w->getOpacity(), 0); }},
        {R"({"colorR": 10, "colorG": "x"})",
         [](Widget* w) { EXPECT_EQ(w->getColor(), kite::Color3B(10, 0, 255)); }},
        {R"({"colorR": 266, "colorG": -1, "colorB": 128})",
         [](Widget* w) { EXPECT_EQ(w->getColor(), kite::Color3B(10, 255, 128)) << "low 8 bits"; }},
        {R"({"anchorPointY": 1})", [](Widget* w) { EXPECT_EQ(w->getAnchorPoint(), Vec2(0.25f, 1.0f)); }},
        {R"({"anchorPointX": "left"})", [](Widget* w) { EXPECT_EQ(w->getAnchorPoint(), Vec2(0.0f, 0.75f)); }},
        {R"({"flipX": true, "flipY": 1})",
         [](Widget* w) {
             // Only the JSON value true flips; the 1 under "flipY" is no boolean and gives false.
             EXPECT_TRUE(w->isFlippedX());
             EXPECT_FALSE(w->isFlippedY());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // A new widget for each case keeps one case's properties out of the next.
        Widget* widget = Widget::create();
        // The start value shows which axis was written: "anchorPointY" 1 alone gives (0.25, 1),
        // and "anchorPointX" "left" gives (0, 0.75). The axis without a key keeps its old value.
        widget->setAnchorPoint(Vec2(0.25f, 0.75f));
        // Parsed here and not through `apply`, because two reader calls share the one document and
        // it has to outlive both.
        rapidjson::Document options = parse(c.options);
        WidgetReader::getInstance()->setPropsFromJsonDictionary(widget, options);
        WidgetReader::getInstance()->setColorPropsFromJsonDictionary(widget, options);
        c.check(widget);
    }
}

// The "type" number picks the class of parameter: 1 linear, 2 relative. With another value nothing
// is attached, and the margins are dropped along with it.
TEST_F(WidgetReaderTest, LayoutParameterByType)
{
    Widget* linear = Widget::create();
    apply(WidgetReader::getInstance(), linear, R"({"layoutParameter": {"type": 1, "gravity": 5,
        "marginLeft": 1, "marginTop": 2, "marginRight": 3, "marginDown": 4}})");
    // The cast gives null both for an absent parameter and for one of another class, so the
    // assertion after it covers both before the pointer is used.
    auto* lp = dynamic_cast<LinearLayoutParameter*>(linear->getLayoutParameter(LayoutParameter::Type::LINEAR));
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->getGravity(), LinearLayoutParameter::LinearGravity::CENTER_VERTICAL);
    // Four different numbers show up any swapped sides; "marginDown" is the fourth, the bottom.
    EXPECT_TRUE(lp->getMargin().equals(kite::ui::Margin(1, 2, 3, 4)));

    Widget* relative = Widget::create();
    apply(WidgetReader::getInstance(), relative, R"({"layoutParameter": {"type": 2, "relativeName": "me",
        "relativeToName": "other", "align": 9, "marginTop": 6}})");
    auto* rp =
        dynamic_cast<RelativeLayoutParameter*>(relative->getLayoutParameter(LayoutParameter::Type::RELATIVE));
    ASSERT_NE(rp, nullptr);
    EXPECT_EQ(rp->getRelativeName(), "me");
    EXPECT_EQ(rp->getRelativeToWidgetName(), "other");
    EXPECT_EQ(rp->getAlign(), RelativeLayoutParameter::RelativeAlign::PARENT_RIGHT_BOTTOM);
    // Margins without a key are 0, so only the top is set.
    EXPECT_TRUE(rp->getMargin().equals(kite::ui::Margin(0, 6, 0, 0)));

    Widget* unnamed = Widget::create();
    apply(WidgetReader::getInstance(), unnamed, R"({"layoutParameter": {"type": 2, "relativeName": 1}})");
    auto* up = dynamic_cast<RelativeLayoutParameter*>(unnamed->getLayoutParameter(LayoutParameter::Type::RELATIVE));
    ASSERT_NE(up, nullptr);
    // A relative name of the wrong type becomes the empty string, unlike the widget's own name,
    // which falls back to "default". A missing name is empty too.
    EXPECT_EQ(up->getRelativeName(), "");
    EXPECT_EQ(up->getRelativeToWidgetName(), "");

    // Three ways to get no parameter: an unknown type number, a type written as a string, and an
    // array where an object is needed.
    for (const char* none : {R"({"layoutParameter": {"type": 3, "marginLeft": 9}})",
                             R"({"layoutParameter": {"type": "1"}})", R"({"layoutParameter": [1]})"}) {
        SCOPED_TRACE(none);
        Widget* widget = Widget::create();
        apply(WidgetReader::getInstance(), widget, none);
        EXPECT_TRUE(widget->getLayoutParameters().empty()) << "no parameter and no margin";
    }
}

// Type 0 is an image file and gets the layout file's directory in front: "green.png" becomes
// "ui/green.png". Type 1 is a sprite frame, whose name is passed on unchanged. Other types give
// the empty name. An empty path also stays empty and does not turn into the bare directory "ui/".
TEST_F(WidgetReaderTest, ResourceNamesByType)
{
    struct Case {
        const char* dictionary;
        std::string name;
    };
    const std::vector<Case> cases = {
        {R"({"resourceType": 0, "path": "green.png"})", "ui/green.png"},
        {R"({"resourceType": 0, "path": ""})", ""},
        {R"({"resourceType": 0})", ""},
        {R"({"resourceType": 1, "path": "frame_green"})", "frame_green"},
        {R"({"resourceType": 2, "path": "green.png"})", ""},
        {R"({"resourceType": -1, "path": "green.png"})", ""},
        {R"({"resourceType": 1, "path": 5})", ""},
        {R"({"resourceType": 1})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dictionary);
        rapidjson::Document dictionary = parse(c.dictionary);
        // `makeResourcePath` takes the type as an argument, so it is read from the same dictionary
        // first.
        const int type = DictionaryHelper::getInstance()->getIntValue(dictionary, "resourceType");
        EXPECT_EQ(WidgetReader::getInstance()->makeResourcePath(dictionary, "path", type), c.name);
    }

    // A layout file named without a directory: image files are found as
    // named.
    useLayoutFile("layout.json");
    // The directory belongs to the GUIReader instance and not to the dictionary, so the same JSON
    // as in the first case now gives another name. TearDown destroys that instance, which keeps
    // the change out of the next test.
    rapidjson::Document bare = parse(R"({"resourceType": 0, "path": "green.png"})");
    EXPECT_EQ(WidgetReader::getInstance()->makeResourcePath(bare, "path", 0), "green.png");
}

// A sprite-frame resource loads that frame and draws it; an unknown type
// loads nothing.
TEST_F(WidgetReaderTest, SpriteFrameResourceIsDrawn)
{
    auto* image = kite::ui::ImageView::create();
    apply(ImageViewReader::getInstance(), image, R"({"x": 100, "y": 100,
        "fileNameData": {"resourceType": 1, "path": "frame_green"}})");
    // The size is that of the frame's rectangle, 40 x 20, and not the 44 x 22 of the green.png in
    // ui/.
    EXPECT_EQ(image->getVirtualRendererSize(), Size(40, 20));
    auto* none = kite::ui::ImageView::create();
    apply(ImageViewReader::getInstance(), none, R"({"x": 300, "y": 100,
        "fileNameData": {"resourceType": 2, "path": "red.png"}})");
    // The bundle does have a red.png, so it is the type 2 alone that keeps the image empty.
    EXPECT_EQ(none->getVirtualRendererSize(), Size(0, 0));
    scene->addChild(image);
    scene->addChild(none);
    frame();
    EXPECT_EQ(at(100, 100), kite::test::kGreen);
    // Black is what the frame shows where nothing was drawn.
    EXPECT_EQ(at(300, 100), kite::test::kBlack);
    // An unknown resource type is passed over without an error being logged.
    EXPECT_TRUE(errors().empty());
}

// Layout files name a reader by a string, and the factory must turn it into that reader's
// singleton. Pointers are compared, so a second object of the right class would fail too.
TEST_F(WidgetReaderTest, FactoryHandsOutEachReaderSingleton)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    const std::vector<std::pair<const char*, WidgetReaderProtocol*>> readers = {
        {"WidgetReader", WidgetReader::getInstance()},
        {"ButtonReader", ButtonReader::getInstance()},
        {"CheckBoxReader", CheckBoxReader::getInstance()},
        {"ImageViewReader", ImageViewReader::getInstance()},
        {"TextReader", TextReader::getInstance()},
        {"TextAtlasReader", TextAtlasReader::getInstance()},
        {"TextBMFontReader", TextBMFontReader::getInstance()},
        {"SliderReader", SliderReader::getInstance()},
        {"LoadingBarReader", LoadingBarReader::getInstance()},
        {"LayoutReader", LayoutReader::getInstance()},
        {"TextFieldReader", TextFieldReader::getInstance()},
        {"ScrollViewReader", ScrollViewReader::getInstance()},
        {"PageViewReader", PageViewReader::getInstance()},
        {"ListViewReader", ListViewReader::getInstance()},
    };
    for (const auto& [name, reader] : readers) {
        SCOPED_TRACE(name);
        EXPECT_EQ(factory->createWidgetReaderProtocol(name), reader);
        EXPECT_EQ(factory->createWidgetReaderProtocol(name), reader) << "one instance serves every file";
        // Reader names and widget names are separate: asking for a widget under a reader's name
        // gives null.
        EXPECT_EQ(factory->createGUI(name), nullptr);
    }
}

} // namespace
} // namespace kitestudio::test
