// The readers of the widget kinds in newer layout files: each kind's keys,
// the keys applied only under a condition, defaults, resource dictionaries of
// both types, and hostile values that must leave a drawable widget.

#include "editor-content/widget_reader_support.h"
#include "kite/editor-content/WidgetReaders.h"
#include "kite/text/Label.h"
#include "kite/scene/Sprite.h"
#include "kite/widgets/Button.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/ListView.h"
#include "kite/widgets/LoadingBar.h"
#include "kite/widgets/Slider.h"
#include "kite/widgets/Text.h"
#include "kite/widgets/TextAtlas.h"
#include "kite/widgets/TextBMFont.h"
#include "kite/widgets/TextField.h"
#include "kite/widgets/UIScrollView.h"
#include "support/GLCallCounter.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <typeinfo>
#include <vector>

namespace kitestudio::test {
namespace {

using kite::Color3B;
using kite::Rect;
using kite::Size;
using kite::Vec2;
using namespace kite::ui;

// The first button has nine-slice keys but no "scale9Enable", the second has both. A reader that
// applied insets or size without looking at the switch would fail on the first one.
TEST_F(WidgetReaderTest, ButtonNineSliceKeysOnlyWhenEnabled)
{
    Button* plain = Button::create();
    apply(ButtonReader::getInstance(), plain, R"({"capInsetsX": 5, "capInsetsWidth": 10,
        "scale9Width": 200, "scale9Height": 80, "normalData": {"resourceType": 1, "path": "frame_green"}})");
    EXPECT_FALSE(plain->isScale9Enabled());
    // "capInsetsX" 5 and "capInsetsWidth" 10 are in the options, yet the insets stay empty.
    EXPECT_EQ(plain->getCapInsetsNormalRenderer(), Rect(0, 0, 0, 0));
    EXPECT_EQ(plain->getVirtualRendererSize(), Size(40, 20));
    // Only the nine-slice size is ruled out here; which size the plain button has instead is not
    // part of the check.
    EXPECT_NE(plain->getCustomSize(), Size(200, 80));
    EXPECT_EQ(plain->getTitleRenderer()->getDisplayedColor(), Color3B(255, 255, 255)) << "no title colour: white";

    Button* button = Button::create();
    // "ignoreSize" is false so that the button takes its size from the 200 x 80 given and not from
    // its image. The three textures cover the three outcomes of a resource dictionary: a frame, a
    // file and an unknown type.
    apply(ButtonReader::getInstance(), button, R"({"x": 200, "y": 200, "ignoreSize": false,
        "scale9Enable": true, "capInsetsX": 1, "capInsetsY": 2, "capInsetsWidth": 3, "capInsetsHeight": 4,
        "scale9Width": 200, "scale9Height": 80,
        "normalData": {"resourceType": 1, "path": "frame_green"},
        "pressedData": {"resourceType": 0, "path": "bar.png"},
        "disabledData": {"resourceType": 2, "path": "red.png"},
        "text": "OK", "textColorR": 10, "fontSize": 20, "fontName": "Title.ttf"})");
    EXPECT_TRUE(button->isScale9Enabled());
    EXPECT_EQ(button->getCapInsetsNormalRenderer(), Rect(1, 2, 3, 4));
    EXPECT_EQ(button->getCustomSize(), Size(200, 80));
    EXPECT_EQ(button->getTitleText(), "OK");
    // Only the red channel has a key; the two missing ones count as 255, which gives (10, 255,
    // 255).
    EXPECT_EQ(button->getTitleRenderer()->getDisplayedColor(), Color3B(10, 255, 255));
    EXPECT_FLOAT_EQ(button->getTitleFontSize(), 20.0f);
    EXPECT_EQ(button->getTitleFontName(), "Title.ttf");
    EXPECT_NE(button->getPressedRenderer()->getContentSize(), Size(0, 0)) << "image file beside the layout";
    scene->addChild(button);
    frame();
    // The point lies 90 to the left of the centre. The unscaled frame would reach only 20 to each
    // side, from 180 to 220, while the stretched one reaches from 100 to 300, so green here proves
    // the stretching.
    EXPECT_EQ(at(200 - 90, 200), kite::test::kGreen) << "the nine-slice normal image stretched to 200 x 80";
}

// The textures have different sizes, so the size of a renderer's content tells which picture it
// got. Frames and files are mixed to show that the type is read for each texture on its own.
TEST_F(WidgetReaderTest, CheckBoxLoadsItsFiveTexturesButNotItsState)
{
    CheckBox* box = CheckBox::create();
    apply(CheckBoxReader::getInstance(), box, R"({"selectedState": true,
        "backGroundBoxData": {"resourceType": 1, "path": "frame_green"},
        "backGroundBoxSelectedData": {"resourceType": 0, "path": "bar.png"},
        "frontCrossData": {"resourceType": 0, "path": "digits.png"},
        "backGroundBoxDisabledData": {"resourceType": 1, "path": "frame_green"},
        "frontCrossDisabledData": {"resourceType": 7, "path": "bar.png"}})");
    EXPECT_EQ(box->getBackGroundRenderer()->getContentSize(), Size(40, 20));
    EXPECT_EQ(box->getBackGroundSelectedRenderer()->getContentSize(), Size(100, 10));
    EXPECT_EQ(box->getFrontCrossRenderer()->getContentSize(), Size(30, 30));
    EXPECT_EQ(box->getBackGroundDisabledRenderer()->getContentSize(), Size(40, 20));
    // The file bar.png exists and loads for the selected background above; only the type 7 stops
    // it here.
    EXPECT_EQ(box->getFrontCrossDisabledRenderer()->getContentSize(), Size(0, 0)) << "unknown type: nothing";
    // "selectedState" is true in the options, but this reader does not apply it, so the box stays
    // unselected.
    EXPECT_FALSE(box->getSelectedState());
}

// The same rule as for the button: the nine-slice size and insets count only together with
// "scale9Enable".
TEST_F(WidgetReaderTest, ImageViewSizeAndInsetsOnlyWhenNineSlice)
{
    ImageView* plain = ImageView::create();
    apply(ImageViewReader::getInstance(), plain, R"({"scale9Width": 90, "scale9Height": 90, "capInsetsX": 3,
        "fileNameData": {"resourceType": 0, "path": "green.png"}})");
    EXPECT_FALSE(plain->isScale9Enabled());
    EXPECT_EQ(plain->getCapInsets(), Rect(0, 0, 0, 0));
    // The 44 x 22 picture is the one in ui/; the bundle's image of the same name would give 40 x
    // 20.
    EXPECT_EQ(plain->getVirtualRendererSize(), Size(44, 22)) << "the image beside the layout file";

    ImageView* sliced = ImageView::create();
    apply(ImageViewReader::getInstance(), sliced, R"({"scale9Enable": true, "ignoreSize": false,
        "scale9Width": 90, "scale9Height": 60, "capInsetsX": 3, "capInsetsY": 4, "capInsetsWidth": 5,
        "capInsetsHeight": 6, "fileNameData": {"resourceType": 0, "path": "green.png"}})");
    EXPECT_TRUE(sliced->isScale9Enabled());
    // The custom size comes from "scale9Width" and "scale9Height", as there is no "width" or
    // "height" key.
    EXPECT_EQ(sliced->getCustomSize(), Size(90, 60));
    EXPECT_EQ(sliced->getCapInsets(), Rect(3, 4, 5, 6));
}

// The "fontName" key has no effect on a text. The other keys are set to values that can be told
// apart, then a second pass over the same widget shows which of them survive being left out.
TEST_F(WidgetReaderTest, TextAlwaysGetsTheBundledFont)
{
    Text* text = Text::create();
    apply(TextReader::getInstance(), text, R"({"fontName": "Arial", "fontSize": 30, "text": "hi",
        "areaWidth": 100, "areaHeight": 40, "hAlignment": 1, "vAlignment": 2, "touchScaleEnable": true})");
    EXPECT_EQ(text->getFontName(), "fonts/default.ttf");
    EXPECT_EQ(text->getFontSize(), 30);
    EXPECT_EQ(text->getString(), "hi");
    EXPECT_EQ(text->getTextAreaSize(), Size(100, 40));
    // The alignment numbers are enumerator values: horizontal 1 is the centre, and vertical 2 is
    // the bottom.
    EXPECT_EQ(text->getTextHorizontalAlignment(), kite::TextHAlignment::CENTER);
    EXPECT_EQ(text->getTextVerticalAlignment(), kite::TextVAlignment::BOTTOM);
    EXPECT_TRUE(text->isTouchScaleChangeEnabled());

    // Keys applied only when present leave the text alone; "text" always
    // applies.
    apply(TextReader::getInstance(), text, R"({"areaWidth": 10, "text": 5})");
    // The size 30 comes from the first pass, since the second object has no "fontSize".
    EXPECT_EQ(text->getFontSize(), 30);
    // "text" is 5, not a string, so it reads as the empty string and replaces "hi".
    EXPECT_EQ(text->getString(), "");
    EXPECT_EQ(text->getTextAreaSize(), Size(100, 40)) << "both area keys are needed";
    EXPECT_EQ(text->getTextHorizontalAlignment(), kite::TextHAlignment::CENTER);
}

// A text read from a layout is laid out and drawn once, after all its
// properties are set, and shows the pixels of one whose properties a script
// set one by one (each drawing it anew).
TEST_F(WidgetReaderTest, TextFromALayoutIsDrawnOnceWithTheSamePixels)
{
    // The text mixes Latin and Chinese characters and has a 150 wide area to wrap in, so that
    // size, wrapping, alignment and colour all influence the bitmap.
    const char* json = R"({"fontSize": 24, "text": "Hi 中文 wrapped", "areaWidth": 150, "areaHeight": 70,
        "hAlignment": 1, "vAlignment": 1, "colorR": 250, "colorG": 200, "colorB": 20})";
    Text* read = Text::create();
    int uploads = 0;
    {
        // The counter lives only inside this block, which limits the count to GL calls made by the
        // reader. The number has to be copied out before the block ends.
        kite::test::GLCallCounter counter;
        apply(TextReader::getInstance(), read, json);
        uploads = counter.count("glTexImage2D");
    }
    // Had each property drawn the text anew, there would be several uploads. The count is taken
    // before the text is in the scene, so the single drawing happens during the read and not in a
    // later frame.
    EXPECT_EQ(uploads, 1) << "one bitmap for the text, drawn once";

    // The comparison text gets the same values through its setters, with the bundled font named
    // explicitly because the reader forces it on the other one.
    Text* set = Text::create();
    set->setFontSize(24);
    set->setFontName("fonts/default.ttf");
    set->setString("Hi 中文 wrapped");
    set->setTextAreaSize(Size(150, 70));
    set->setTextHorizontalAlignment(kite::TextHAlignment::CENTER);
    set->setTextVerticalAlignment(kite::TextVAlignment::CENTER);
    set->setColor(Color3B(250, 200, 20));
    // Sizes are compared before pixels: a difference in layout shows up here more plainly than in
    // the picture.
    EXPECT_EQ(read->getContentSize(), set->getContentSize());
    EXPECT_EQ(read->getLabelRenderer()->getContentSize(), set->getLabelRenderer()->getContentSize());

    // Both texts have the same y and lie 400 apart in x, so a pixel at x in the first matches the
    // one at x + 400 in the second. Whole coordinates keep both on the same pixel grid.
    read->setPosition(Vec2(200, 320));
    set->setPosition(Vec2(600, 320));
    scene->addChild(read);
    scene->addChild(set);
    frame();
    std::vector<uint8_t> rgba;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(view->getEGLView()->readLastFrame(rgba, w, h));
    // `row` below counts on this width to find a pixel, so a frame of another width must end the
    // test here.
    ASSERT_EQ(w, 1136);
    // Gives the first byte of a pixel in the tightly packed RGBA data, four bytes to a pixel. The
    // iterator stays valid because the vector is not changed any more.
    auto row = [&](int x, int y) { return rgba.begin() + (static_cast<ptrdiff_t>(y) * w + x) * 4; };
    int inked = 0;
    // The rows cover 40 to each side of the centre, and the 70 high text area needs 35. In a
    // window 640 high, counting rows from the top or from the bottom selects the same range, 280
    // to 359.
    for (int y = 320 - 40; y < 320 + 40; ++y) {
        // Compares 160 pixels, or 640 bytes, a row: x from 120 to 279 against 520 to 679. A text
        // area of 150 reaches 75 from its centre and so fits into the 80 on each side. The
        // assertion stops at the first row that differs.
        ASSERT_TRUE(std::equal(row(120, y), row(280, y), row(520, y))) << "row " << y;
        for (auto p = row(120, y); p != row(280, y); p += 4) {
            // The byte looked at is red. The text has 250 there and the empty background 0, so
            // values above 128 count the well covered pixels.
            inked += *p > 128 ? 1 : 0;
        }
    }
    // Two blank areas would also be equal row by row; this makes sure there was something to
    // compare.
    EXPECT_GT(inked, 50) << "the text is drawn";
}

// A text atlas is set up in one go from several keys, so if one is missing or the map is no image
// file, nothing is applied and the string stays empty.
TEST_F(WidgetReaderTest, TextAtlasNeedsEveryKeyAndAnImageFile)
{
    // This is a printf format: the %d takes the resource type, so the two runs differ in that
    // number only. Another percent sign in the JSON would have to be doubled.
    const char* full = R"({"x": 400, "y": 300, "stringValue": "12", "charMapFile": "ignored.png",
        "itemWidth": 10, "itemHeight": 10, "startCharMap": "0",
        "charMapFileData": {"resourceType": %d, "path": "digits.png"}})";
    // The buffer must hold the whole filled-in text, since snprintf cuts what does not fit and the
    // shortened JSON would no longer parse.
    char options[512];
    std::snprintf(options, sizeof options, full, 1);
    TextAtlas* frameMap = TextAtlas::create();
    apply(TextAtlasReader::getInstance(), frameMap, options);
    EXPECT_EQ(frameMap->getString(), "") << "a sprite-frame character map is not applied";

    TextAtlas* partial = TextAtlas::create();
    apply(TextAtlasReader::getInstance(), partial, R"({"stringValue": "12", "itemWidth": 10, "itemHeight": 10,
        "startCharMap": "0", "charMapFileData": {"resourceType": 0, "path": "digits.png"}})");
    // These are the options that work below except for the position and "charMapFile". That key
    // has to be there although the picture is taken from "charMapFileData".
    EXPECT_EQ(partial->getString(), "") << "without \"charMapFile\"";

    std::snprintf(options, sizeof options, full, 0);
    TextAtlas* atlas = TextAtlas::create();
    apply(TextAtlasReader::getInstance(), atlas, options);
    EXPECT_EQ(atlas->getString(), "12");
    // Two characters of 10 x 10 side by side make 20 x 10. The 30 x 30 map has three cells in a
    // row starting at "0", so "1" and "2" are the second and third cell.
    EXPECT_EQ(atlas->getVirtualRendererSize(), Size(20, 10));
    scene->addChild(atlas);
    frame();
    // The map is plain white, so the drawn characters are too. `at` gives three channels, without
    // alpha.
    EXPECT_EQ(at(400, 300), (std::vector<uint8_t>{255, 255, 255}));
}

// The file mono.fnt is there in both runs; only the resource type differs. A font is taken as type
// 0 and passed over as type 1.
TEST_F(WidgetReaderTest, TextBMFontTakesAnImageFileFontOnly)
{
    TextBMFont* frameFont = TextBMFont::create();
    apply(TextBMFontReader::getInstance(), frameFont,
          R"({"text": "ab", "fileNameData": {"resourceType": 1, "path": "mono.fnt"}})");
    // The widget remembers its text even without a font, while its label stays empty, so the two
    // strings have to be checked separately.
    EXPECT_EQ(frameFont->getString(), "ab");
    EXPECT_EQ(frameFont->getLabelRenderer()->getString(), "") << "no font: nothing shown";

    TextBMFont* font = TextBMFont::create();
    apply(TextBMFontReader::getInstance(), font,
          R"({"text": "ab", "fileNameData": {"resourceType": 0, "path": "mono.fnt"}})");
    EXPECT_EQ(font->getLabelRenderer()->getString(), "ab");
    EXPECT_GT(font->getVirtualRendererSize().width, 0.0f);

    apply(TextBMFontReader::getInstance(), font, "{}");
    // The same widget is read again with an empty object. "text" is a key that always applies, so
    // "ab" is replaced and not kept.
    EXPECT_EQ(font->getString(), "") << "a missing text is the empty text";
}

// Two conditions are tested apart: the bar picture depends on the presence of "barFileName", and
// the length on "scale9Enable".
TEST_F(WidgetReaderTest, SliderBarOnlyWhenNamedAndLengthOnlyWhenNineSlice)
{
    Slider* unnamed = Slider::create();
    apply(SliderReader::getInstance(), unnamed, R"({"percent": 30,
        "barFileNameData": {"resourceType": 0, "path": "bar.png"},
        "ballNormalData": {"resourceType": 1, "path": "frame_green"}})");
    EXPECT_EQ(unnamed->getPercent(), 30);
    EXPECT_EQ(unnamed->getBarRenderer()->getContentSize(), Size(0, 0)) << "no \"barFileName\": no bar";
    // The missing "barFileName" holds back the bar alone; the ball's picture is still loaded.
    EXPECT_EQ(unnamed->getSlidBallNormalRenderer()->getContentSize(), Size(40, 20));

    Slider* slider = Slider::create();
    // "barFileName" is the number 0 here: its presence is enough and its value does not matter, as
    // the picture comes from "barFileNameData". The "length" of 300 competes with the "width" of
    // 120.
    apply(SliderReader::getInstance(), slider, R"({"scale9Enable": true,
        "percent": 50, "barFileName": 0, "length": 300, "width": 120, "height": 14,
        "barFileNameData": {"resourceType": 0, "path": "bar.png"},
        "ballNormalData": {"resourceType": 1, "path": "frame_green"},
        "ballPressedData": {"resourceType": 0, "path": "digits.png"},
        "ballDisabledData": {"resourceType": 0, "path": "digits.png"},
        "progressBarData": {"resourceType": 0, "path": "green.png"}})");
    EXPECT_TRUE(slider->isScale9Enabled());
    EXPECT_EQ(slider->getPercent(), 50);
    // The length takes the place of the width 120, while the height 14 from the common keys is
    // kept.
    EXPECT_EQ(slider->getCustomSize(), Size(300, 14)) << "the length by the slider's height";
    EXPECT_EQ(slider->getSlidBallPressedRenderer()->getContentSize(), Size(30, 30));
    EXPECT_EQ(slider->getSlidBallDisabledRenderer()->getContentSize(), Size(30, 30));
    EXPECT_NE(slider->getProgressBarRenderer()->getContentSize(), Size(0, 0));
}

// The first bar has nine-slicing switched on, the second has not and also shows the defaults of
// percent and direction.
TEST_F(WidgetReaderTest, LoadingBarKeys)
{
    LoadingBar* bar = LoadingBar::create();
    apply(LoadingBarReader::getInstance(), bar, R"({"ignoreSize": false, "scale9Enable": true,
        "capInsetsX": 1, "capInsetsY": 1, "capInsetsWidth": 2, "capInsetsHeight": 2, "width": 150, "height": 12,
        "direction": 1, "percent": 40, "textureData": {"resourceType": 0, "path": "bar.png"}})");
    // The texture keeps its own 100 x 10 size beside the custom size of 150 x 12, so the two must
    // not be mixed up.
    EXPECT_EQ(bar->getVirtualRendererSize(), Size(100, 10));
    EXPECT_TRUE(bar->isScale9Enabled());
    EXPECT_EQ(bar->getCapInsets(), Rect(1, 1, 2, 2));
    EXPECT_EQ(bar->getCustomSize(), Size(150, 12));
    EXPECT_EQ(bar->getDirection(), LoadingBar::Direction::RIGHT);
    EXPECT_FLOAT_EQ(bar->getPercent(), 40.0f);

    LoadingBar* plain = LoadingBar::create();
    apply(LoadingBarReader::getInstance(), plain, R"({"capInsetsX": 1, "percent": 40.5,
        "textureData": {"resourceType": 0, "path": "bar.png"}})");
    EXPECT_EQ(plain->getCapInsets(), Rect(0, 0, 0, 0));
    // 40.5 is not cut to 40: an integer getter refuses a double altogether and gives 0.
    EXPECT_FLOAT_EQ(plain->getPercent(), 0.0f) << "percent is an int key";
    EXPECT_EQ(plain->getDirection(), LoadingBar::Direction::LEFT);
}

// The first layout has every background key under test with a value of its own; the second leaves
// most of them out to show the defaults. Both are then drawn, to check that the properties reach
// the screen.
TEST_F(WidgetReaderTest, LayoutBackgroundKeys)
{
    Layout* layout = Layout::create();
    apply(LayoutReader::getInstance(), layout, R"({"x": 500, "y": 200, "width": 200, "height": 100,
        "clipAble": true, "backGroundScale9Enable": true,
        "bgColorR": 10, "bgColorG": 20, "bgColorB": 30, "bgStartColorR": 1, "bgStartColorG": 2,
        "bgStartColorB": 3, "bgEndColorR": 4, "bgEndColorG": 5, "bgEndColorB": 6, "vectorX": 0.5,
        "vectorY": -1, "bgColorOpacity": 255, "colorType": 1,
        "backGroundImageData": {"resourceType": 0, "path": "bar.png"},
        "capInsetsX": 1, "capInsetsY": 2, "capInsetsWidth": 3, "capInsetsHeight": 4,
        "layoutType": 2, "colorR": 5, "colorG": 6, "colorB": 7})");
    EXPECT_EQ(layout->getSize(), Size(200, 100));
    EXPECT_TRUE(layout->isClippingEnabled());
    EXPECT_TRUE(layout->isBackGroundImageScale9Enabled());
    EXPECT_EQ(layout->getBackGroundColor(), Color3B(10, 20, 30));
    EXPECT_EQ(layout->getBackGroundStartColor(), Color3B(1, 2, 3));
    EXPECT_EQ(layout->getBackGroundEndColor(), Color3B(4, 5, 6));
    EXPECT_EQ(layout->getBackGroundColorVector(), Vec2(0.5f, -1.0f));
    // The colour type 1 is a single colour. The gradient's start and end colours and its vector
    // are stored all the same, as the checks above show.
    EXPECT_EQ(layout->getBackGroundColorType(), Layout::BackGroundColorType::SOLID);
    EXPECT_NE(layout->getBackGroundImageRenderer(), nullptr);
    EXPECT_EQ(layout->getBackGroundImageCapInsets(), Rect(1, 2, 3, 4));
    EXPECT_EQ(layout->getLayoutType(), Layout::Type::HORIZONTAL);
    // One set of colour keys serves two purposes: it tints the background image and it colours the
    // widget.
    EXPECT_EQ(layout->getBackGroundImageColor(), Color3B(5, 6, 7));
    EXPECT_EQ(layout->getColor(), Color3B(5, 6, 7)) << "the widget colour keys follow";

    Layout* bare = Layout::create();
    apply(LayoutReader::getInstance(), bare, R"({"x": 800, "y": 200, "width": 100, "height": 100,
        "colorType": 1, "bgColorR": 300, "bgColorOpacity": 255, "capInsetsX": 9})");
    // The two uses of the colour keys differ in their defaults. With no key the image colour's
    // channels are 0 and the widget's are 255, so one shared default would break one of these two
    // checks.
    EXPECT_EQ(bare->getBackGroundImageColor(), Color3B(0, 0, 0)) << "no \"colorR\": black image colour";
    EXPECT_EQ(bare->getColor(), Color3B(255, 255, 255)) << "but a white widget";
    // "capInsetsX" 9 is passed over because "backGroundScale9Enable" is missing.
    EXPECT_EQ(bare->getBackGroundImageCapInsets(), Rect(0, 0, 0, 0));
    // 300 keeps its low 8 bits, 300 - 256 = 44, and the missing green and blue are 0.
    EXPECT_EQ(bare->getBackGroundColor(), Color3B(300 & 0xff, 0, 0));
    EXPECT_EQ(bare->getLayoutType(), Layout::Type::ABSOLUTE);

    scene->addChild(layout);
    scene->addChild(bare);
    frame();
    // The layout's anchor is its lower left corner; the white background
    // image, tinted, covers the solid colour.
    EXPECT_EQ(at(500 + 150, 200 + 50), (std::vector<uint8_t>{5, 6, 7}));
    // The middle of the second layout. It has no image, so the solid colour is seen, at the full
    // opacity of 255.
    EXPECT_EQ(at(800 + 50, 200 + 50), (std::vector<uint8_t>{300 & 0xff, 0, 0}));
}

// The limit and the password style each have a switch, and the numbers and texts that go with it
// count only when the switch is on.
TEST_F(WidgetReaderTest, TextFieldLimitsAndPasswordOnlyWhenEnabled)
{
    TextField* field = TextField::create();
    apply(TextFieldReader::getInstance(), field, R"({"placeHolder": "name", "text": "abcdef", "fontSize": 18,
        "fontName": "Field.ttf", "touchSizeWidth": 80, "touchSizeHeight": 30,
        "maxLengthEnable": true, "maxLength": 3, "passwordEnable": true, "passwordStyleText": "#"})");
    EXPECT_EQ(field->getPlaceHolder(), "name");
    // Six letters are cut to the maximum of 3. The text is set while no limit is in force yet, so
    // applying the limit has to shorten the text already there.
    EXPECT_EQ(field->getStringValue(), "abc") << "the text cut to the maximum length read after it";
    EXPECT_EQ(field->getFontSize(), 18);
    EXPECT_EQ(field->getFontName(), "Field.ttf");
    EXPECT_EQ(field->getTouchSize(), Size(80, 30));
    EXPECT_TRUE(field->isMaxLengthEnabled());
    EXPECT_EQ(field->getMaxLength(), 3);
    EXPECT_TRUE(field->isPasswordEnabled());
    EXPECT_EQ(field->getPasswordStyleText(), "#");

    // An untouched field serves as the reference for the defaults, so the checks below hold
    // whatever values a new text field starts with.
    TextField* fresh = TextField::create();
    TextField* plain = TextField::create();
    apply(TextFieldReader::getInstance(), plain, R"({"text": "abcdef", "maxLength": 3,
        "passwordStyleText": "#", "touchSizeWidth": 80})");
    EXPECT_EQ(plain->getStringValue(), "abcdef");
    EXPECT_FALSE(plain->isMaxLengthEnabled());
    // "maxLength" 3 is in the options but its switch is missing, so the field still has the limit
    // of a new one.
    EXPECT_EQ(plain->getMaxLength(), fresh->getMaxLength());
    EXPECT_FALSE(plain->isPasswordEnabled());
    EXPECT_EQ(plain->getPasswordStyleText(), fresh->getPasswordStyleText());
    EXPECT_EQ(plain->getTouchSize(), Size(0, 0)) << "both touch size keys are needed";
    EXPECT_EQ(plain->getPlaceHolder(), fresh->getPlaceHolder()) << "no place holder key: left alone";
}

// Scroll and list views are read with the layout keys plus their own, and the page view with the
// layout keys alone. The direction is read as a float and then cut to an integer, unlike the
// integer keys, which refuse a fraction.
TEST_F(WidgetReaderTest, ScrollViewsTakeTheLayoutKeysAndTheirOwn)
{
    ScrollView* scroll = ScrollView::create();
    apply(ScrollViewReader::getInstance(), scroll, R"({"x": 100, "y": 400, "width": 100, "height": 80,
        "colorType": 1, "bgColorR": 0, "bgColorG": 0, "bgColorB": 200, "bgColorOpacity": 255,
        "innerWidth": 100, "innerHeight": 300, "direction": 2.7, "bounceEnable": true, "colorR": 9})");
    EXPECT_EQ(scroll->getInnerContainerSize(), Size(100, 300));
    // 2.7 becomes 2, which is horizontal; rounding would give 3, another direction.
    EXPECT_EQ(scroll->getDirection(), ScrollView::Direction::HORIZONTAL) << "2.7 cut toward zero";
    EXPECT_TRUE(scroll->isBounceEnabled());
    EXPECT_EQ(scroll->getBackGroundColor(), Color3B(0, 0, 200));
    // Only "colorR" is present, so green and blue fall back to 255.
    EXPECT_EQ(scroll->getColor(), Color3B(9, 255, 255));

    // 1e30 and -3e9 do not fit into an int, and in C++ converting such a float is undefined, so
    // the range has to be checked before the cut. Both end up as direction 0, as does the string,
    // which is no number.
    for (const char* far : {R"({"direction": 1e30})", R"({"direction": -3e9})", R"({"direction": "1"})"}) {
        SCOPED_TRACE(far);
        ScrollView* view = ScrollView::create();
        apply(ScrollViewReader::getInstance(), view, far);
        EXPECT_EQ(view->getDirection(), ScrollView::Direction::NONE);
    }

    ListView* list = ListView::create();
    apply(ListViewReader::getInstance(), list, R"({"direction": 2.2, "gravity": 2, "itemMargin": 6.5,
        "innerWidth": 50, "bounceEnable": true})");
    // A list cuts the fraction as well: 2.2 becomes 2.
    EXPECT_EQ(list->getDirection(), ScrollView::Direction::HORIZONTAL);
    EXPECT_EQ(list->getGravity(), ListView::Gravity::CENTER_HORIZONTAL);
    EXPECT_FLOAT_EQ(list->getItemsMargin(), 6.5f);
    EXPECT_TRUE(list->isBounceEnabled());
    ListView* both = ListView::create();
    // Remembered before the read, so that the check does not depend on which direction a new list
    // starts with.
    const ScrollView::Direction before = both->getDirection();
    apply(ListViewReader::getInstance(), both, R"({"direction": 3})");
    EXPECT_EQ(both->getDirection(), before) << "a list takes no other direction than vertical or horizontal";

    // The page view reader applies the layout keys alone (a plain layout
    // stands in for the page view here).
    Layout* pages = Layout::create();
    apply(PageViewReader::getInstance(), pages, R"({"x": 300, "y": 400, "width": 100, "height": 80,
        "colorType": 1, "bgColorR": 200, "bgColorOpacity": 255, "layoutType": 1})");
    EXPECT_EQ(pages->getSize(), Size(100, 80));
    EXPECT_EQ(pages->getLayoutType(), Layout::Type::VERTICAL);

    scene->addChild(scroll);
    scene->addChild(pages);
    frame();
    // The middle of the scroll view, which covers (100, 400) to (200, 480): 100 + 50 and 400 + 40.
    // Its blue is drawn at full opacity.
    EXPECT_EQ(at(150, 440), (std::vector<uint8_t>{0, 0, 200}));
    // The middle of the page view's layout, 200 to the right of the scroll view. Green and blue
    // have no keys and are 0.
    EXPECT_EQ(at(350, 440), (std::vector<uint8_t>{200, 0, 0}));
}

// Values out of every range, negative sizes and keys of the wrong type leave
// each kind of widget drawable.
TEST_F(WidgetReaderTest, HostileValuesLeaveDrawableWidgets)
{
    // The first object mostly has the right types with extreme numbers, such as 3e38, just below
    // the largest float, and the ends of the int range. The second mostly has wrong types, with
    // some negative numbers. Both hold keys for many kinds of widget at once, so the same text can
    // go to each reader.
    const char* hostile[] = {
        R"({"sizeType": 99, "positionType": -5, "sizePercentX": 1e38, "width": -1e30, "height": 3e38,
            "x": -1e38, "y": 1e38, "scaleX": 0, "rotation": 1e30, "ZOrder": 2147483647, "opacity": -1,
            "anchorPointX": -1e38, "layoutParameter": {"type": 2, "align": 99, "marginLeft": 1e38},
            "scale9Enable": true, "capInsetsWidth": -1e9, "capInsetsHeight": 1e30, "scale9Width": -5,
            "scale9Height": 1e38, "fontSize": -2147483648, "hAlignment": 99, "vAlignment": -7,
            "areaWidth": -10, "areaHeight": 1e38, "text": "x", "stringValue": "999", "charMapFile": "",
            "itemWidth": 0, "itemHeight": -3, "startCharMap": "",
            "charMapFileData": {"resourceType": 0, "path": "none.png"},
            "direction": 3e38, "gravity": 99, "itemMargin": -1e38, "innerHeight": 1e38,
            "percent": 2147483647, "barFileName": "", "length": -1e38,
            "layoutType": 42, "colorType": 7, "bgColorOpacity": 1000, "backGroundScale9Enable": true,
            "normalData": {"resourceType": 1, "path": "no_such_frame"},
            "textureData": {"resourceType": 0, "path": ""},
            "fileNameData": {"resourceType": 0, "path": "none.fnt"},
            "backGroundImageData": {"resourceType": 1, "path": ""},
            "barFileNameData": {"resourceType": 0, "path": "mono.fnt"}})",
        R"({"sizeType": "1", "width": [], "tag": {}, "name": null, "layoutParameter": {"type": 1, "gravity": -3},
            "scale9Enable": 1, "text": [], "fontSize": "big", "stringValue": 1, "charMapFile": 1, "itemWidth": 1,
            "itemHeight": 1, "startCharMap": 1, "charMapFileData": "x", "normalData": "ui/green.png",
            "textureData": [], "fileNameData": 0, "percent": -50, "direction": -1, "maxLengthEnable": true,
            "maxLength": -4, "passwordEnable": true, "passwordStyleText": "", "innerWidth": -1e38})",
    };
    // Pairs each reader with a function that makes a widget for it. The functions are needed
    // because both objects are tried and each run must start from new widgets.
    const std::vector<std::pair<WidgetReaderProtocol*, std::function<Widget*()>>> kinds = {
        {WidgetReader::getInstance(), [] { return Widget::create(); }},
        {ButtonReader::getInstance(), [] { return Button::create(); }},
        {CheckBoxReader::getInstance(), [] { return CheckBox::create(); }},
        {ImageViewReader::getInstance(), [] { return ImageView::create(); }},
        {TextReader::getInstance(), [] { return Text::create(); }},
        {TextAtlasReader::getInstance(), [] { return TextAtlas::create(); }},
        {TextBMFontReader::getInstance(), [] { return TextBMFont::create(); }},
        {SliderReader::getInstance(), [] { return Slider::create(); }},
        {LoadingBarReader::getInstance(), [] { return LoadingBar::create(); }},
        {LayoutReader::getInstance(), [] { return Layout::create(); }},
        {TextFieldReader::getInstance(), [] { return TextField::create(); }},
        {ScrollViewReader::getInstance(), [] { return ScrollView::create(); }},
        {ListViewReader::getInstance(), [] { return ListView::create(); }},
        {PageViewReader::getInstance(), [] { return Layout::create(); }},
        // A reader handed a widget of another kind applies the common keys.
        {ButtonReader::getInstance(), [] { return Text::create(); }},
    };
    for (const char* options : hostile) {
        std::vector<Widget*> widgets;
        for (const auto& [reader, make] : kinds) {
            Widget* widget = make();
            // typeid of a dereferenced pointer gives the object's real class, not Widget. It is
            // noted before the read so it can be compared afterwards; the type_info itself lives
            // as long as the program.
            const std::type_info& kind = typeid(*widget);
            apply(reader, widget, options);
            EXPECT_EQ(typeid(*widget), kind) << "the reader keeps the widget it was given";
            // The scene now holds the widget, and the plain pointer in `widgets` is used only as
            // long as it does.
            scene->addChild(widget);
            widgets.push_back(widget);
        }
        // The widgets are laid out and drawn together here, after the reads, so a bad value that a
        // reader merely stored has its effect in this call.
        frame();
        // One check covers the whole frame, as GL keeps an error until it is asked for. The
        // message is therefore the options and not a single widget.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << options;
        for (Widget* widget : widgets) {
            // Drawing must not have removed the widget from the scene.
            EXPECT_EQ(widget->getParent(), scene) << typeid(*widget).name();
            const Size size = widget->getContentSize();
            // Only NaN is ruled out. Very large sizes are allowed, since the options ask for them;
            // NaN would spread through every later calculation and compare unequal even to itself.
            EXPECT_FALSE(std::isnan(size.width) || std::isnan(size.height)) << typeid(*widget).name();
            EXPECT_FALSE(std::isnan(widget->getPositionX()) || std::isnan(widget->getPositionY()))
                << typeid(*widget).name();
        }
        // Comes after the checks, because removing the children may free the widgets that
        // `widgets` points to. The next object then starts with an empty scene, and the extra
        // frame shows that drawing still works without them.
        scene->removeAllChildren();
        frame();
    }
    // Looked at once after both objects, so it asks for at least one message in the whole run and
    // not for one per value.
    EXPECT_FALSE(cpp_log_take().empty()) << "hostile values are reported";
}

} // namespace
} // namespace kitestudio::test
