/*
 * Turns the options of particular widget kinds into setter calls. A reader first runs its base
 * reader's pass, then tests the widget with dynamic_cast and applies its own keys only on a match,
 * so a widget of another kind still gets the shared keys. The container readers stack: list view
 * runs scroll view, which runs layout, which runs the common reader. A key guarded by has() leaves
 * the widget's value alone when absent, while an unguarded one writes the accessor's default, so
 * adding or dropping a guard changes how existing layouts load. Where two keys set the same
 * property, the later call decides.
 */
#include "kite/editor-content/WidgetReaders.h"

#include "kite/editor-content/DictionaryHelper.h"
#include "kite/foundation/FontDefinition.h"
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

namespace kitestudio {

using kite::ui::Widget;
using ResType = Widget::TextureResType;

namespace {

const DictionaryHelper& dict()
{
    return *DictionaryHelper::getInstance();
}

std::string stringOr(const rapidjson::Value& options, const char* key)
{
    const char* text = dict().getStringValue(options, key);
    return text != nullptr ? text : "";
}

// Tells an absent key from one holding 0, false or an empty string, which the accessor's defaults
// alone cannot do.
bool has(const rapidjson::Value& options, const char* key)
{
    return dict().checkObjectExist(options, key);
}

} // namespace

// Gives a reader class its own static instance. Without its own pair, a class would inherit its
// base's functions and hand out the base reader; the unqualified getInstance() inside
// createInstance() finds the one of the same class.
#define KITESTUDIO_READER_INSTANCE(Reader)          \
    Reader* Reader::getInstance()                   \
    {                                               \
        static auto* instance = new Reader();       \
        return instance;                            \
    }                                               \
    kite::Ref* Reader::createInstance()             \
    {                                               \
        return getInstance();                       \
    }

// A new reader class needs a line here and a record in registerWidgetReaderTypes(), under the name
// it is to be looked up by.
KITESTUDIO_READER_INSTANCE(ButtonReader)
KITESTUDIO_READER_INSTANCE(CheckBoxReader)
KITESTUDIO_READER_INSTANCE(ImageViewReader)
KITESTUDIO_READER_INSTANCE(TextReader)
KITESTUDIO_READER_INSTANCE(TextAtlasReader)
KITESTUDIO_READER_INSTANCE(TextBMFontReader)
KITESTUDIO_READER_INSTANCE(SliderReader)
KITESTUDIO_READER_INSTANCE(LoadingBarReader)
KITESTUDIO_READER_INSTANCE(LayoutReader)
KITESTUDIO_READER_INSTANCE(TextFieldReader)
KITESTUDIO_READER_INSTANCE(ScrollViewReader)
KITESTUDIO_READER_INSTANCE(PageViewReader)
KITESTUDIO_READER_INSTANCE(ListViewReader)

#undef KITESTUDIO_READER_INSTANCE

// Each reader below runs the common keys, then, when the widget is of its
// kind, its own keys, then the colour keys.

void ButtonReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    // The qualified name calls the base body directly; an unqualified call would dispatch back to
    // this override and recurse without end. The same holds for the base calls in the readers
    // below.
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    // A failed cast gives null and skips only the button's keys. The widget itself must not be
    // null, as the common pass has already used it.
    if (auto* button = dynamic_cast<kite::ui::Button*>(widget)) {
        const DictionaryHelper& d = dict();
        const bool scale9 = d.getBooleanValue(options, "scale9Enable");
        button->setScale9Enabled(scale9);
        const Resource normal = resourceOf(options, "normalData");
        // The resource type number is used directly as the texture type. A state with no
        // dictionary still makes its call, with an empty name and type 0.
        button->loadTextureNormal(normal.name, static_cast<ResType>(normal.type));
        const Resource pressed = resourceOf(options, "pressedData");
        button->loadTexturePressed(pressed.name, static_cast<ResType>(pressed.type));
        const Resource disabled = resourceOf(options, "disabledData");
        button->loadTextureDisabled(disabled.name, static_cast<ResType>(disabled.type));
        if (scale9) {
            button->setCapInsets(capInsetsOf(options));
            // Both keys are needed; one alone is ignored and the common size stands. With "width"
            // 100, "height" 40, "scale9Width" 200 and "scale9Height" 60, the last size set is 200
            // by 60.
            if (has(options, "scale9Width") && has(options, "scale9Height")) {
                button->setSize(
                    kite::Size(d.getFloatValue(options, "scale9Width"), d.getFloatValue(options, "scale9Height")));
            }
        }
        // An absent "text" keeps the current title, while a present value that is no string sets
        // an empty one.
        if (has(options, "text")) {
            button->setTitleText(stringOr(options, "text"));
        }
        // Not guarded, unlike the text and font keys: without colour keys the title is set to
        // white.
        button->setTitleColor(colorOf(options, "textColorR", "textColorG", "textColorB", 255));
        if (has(options, "fontSize")) {
            button->setTitleFontSize(static_cast<float>(d.getIntValue(options, "fontSize")));
        }
        if (has(options, "fontName")) {
            button->setTitleFontName(stringOr(options, "fontName"));
        }
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void CheckBoxReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    if (auto* checkBox = dynamic_cast<kite::ui::CheckBox*>(widget)) {
        // The five textures are loaded without a guard, so a part the layout leaves out is passed
        // on as an empty name of type 0 rather than skipped.
        const Resource backGround = resourceOf(options, "backGroundBoxData");
        checkBox->loadTextureBackGround(backGround.name, static_cast<ResType>(backGround.type));
        const Resource selected = resourceOf(options, "backGroundBoxSelectedData");
        checkBox->loadTextureBackGroundSelected(selected.name, static_cast<ResType>(selected.type));
        const Resource cross = resourceOf(options, "frontCrossData");
        checkBox->loadTextureFrontCross(cross.name, static_cast<ResType>(cross.type));
        const Resource backGroundDisabled = resourceOf(options, "backGroundBoxDisabledData");
        checkBox->loadTextureBackGroundDisabled(backGroundDisabled.name,
                                                static_cast<ResType>(backGroundDisabled.type));
        const Resource crossDisabled = resourceOf(options, "frontCrossDisabledData");
        checkBox->loadTextureFrontCrossDisabled(crossDisabled.name, static_cast<ResType>(crossDisabled.type));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void ImageViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    if (auto* imageView = dynamic_cast<kite::ui::ImageView*>(widget)) {
        const DictionaryHelper& d = dict();
        const Resource image = resourceOf(options, "fileNameData");
        imageView->loadTexture(image.name, static_cast<ResType>(image.type));
        // Read after the image is loaded. When it is false or missing, scale-9 mode is switched
        // off explicitly, and neither the insets nor the scale-9 size are read.
        const bool scale9 = d.getBooleanValue(options, "scale9Enable");
        imageView->setScale9Enabled(scale9);
        if (scale9) {
            // Replaces the size from the common keys only when both numbers are given.
            if (has(options, "scale9Width") && has(options, "scale9Height")) {
                imageView->setSize(
                    kite::Size(d.getFloatValue(options, "scale9Width"), d.getFloatValue(options, "scale9Height")));
            }
            imageView->setCapInsets(capInsetsOf(options));
        }
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void TextReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    if (auto* text = dynamic_cast<kite::ui::Text*>(widget)) {
        // Must stay a named variable: it lives to the end of this block, covering the setters
        // below, and is destroyed before the colour keys are applied. An unnamed temporary would
        // be gone after this statement.
        kite::ui::Text::LabelUpdateBatch batch(text);
        const DictionaryHelper& d = dict();
        text->setTouchScaleChangeEnabled(d.getBooleanValue(options, "touchScaleEnable"));
        if (has(options, "fontSize")) {
            text->setFontSize(d.getIntValue(options, "fontSize"));
        }
        // Layouts of this generation always draw their texts in the bundled
        // font; a "fontName" key is not read.
        text->setFontName("fonts/default.ttf");
        // Set even when the key is absent, so the text is then cleared; the button's title is kept
        // in that case.
        text->setString(stringOr(options, "text"));
        // Width and height only count as a pair; with one missing, the text area stays as it was.
        if (has(options, "areaWidth") && has(options, "areaHeight")) {
            text->setTextAreaSize(
                kite::Size(d.getFloatValue(options, "areaWidth"), d.getFloatValue(options, "areaHeight")));
        }
        // Guarded because a missing key would read as 0 and force the first alignment value over
        // the one the widget has.
        if (has(options, "hAlignment")) {
            text->setTextHorizontalAlignment(static_cast<kite::TextHAlignment>(d.getIntValue(options, "hAlignment")));
        }
        if (has(options, "vAlignment")) {
            text->setTextVerticalAlignment(static_cast<kite::TextVAlignment>(d.getIntValue(options, "vAlignment")));
        }
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void TextAtlasReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    if (auto* textAtlas = dynamic_cast<kite::ui::TextAtlas*>(widget)) {
        const DictionaryHelper& d = dict();
        // A missing dictionary reads as resource type 0 and so passes the type test below. If the
        // five keys are present, setProperty is then called with an empty file name.
        const rapidjson::Value& charMap = d.getSubDictionary(options, "charMapFileData");
        // Only an image file can be a character map; the value of
        // "charMapFile" itself is not used.
        if (has(options, "stringValue") && has(options, "charMapFile") && has(options, "itemWidth") &&
            has(options, "itemHeight") && has(options, "startCharMap") &&
            d.getIntValue(charMap, "resourceType") == 0) {
            // The values go in with one call, so a single missing key leaves the whole atlas
            // untouched. "startCharMap" must be a JSON string: a number counts as present but is
            // passed on as an empty string.
            textAtlas->setProperty(stringOr(options, "stringValue"), makeResourcePath(charMap, "path", 0),
                                   d.getIntValue(options, "itemWidth"), d.getIntValue(options, "itemHeight"),
                                   stringOr(options, "startCharMap"));
        }
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void TextBMFontReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    if (auto* bmFont = dynamic_cast<kite::ui::TextBMFont*>(widget)) {
        const DictionaryHelper& d = dict();
        // Only an image-file resource names a font file.
        const rapidjson::Value& font = d.getSubDictionary(options, "fileNameData");
        if (d.getIntValue(font, "resourceType") == 0) {
            const std::string file = makeResourcePath(font, "path", 0);
            // A missing dictionary also reads as type 0, so this test is what keeps the current
            // font when no file is named.
            if (!file.empty()) {
                bmFont->setFntFile(file);
            }
        }
        // Runs whether or not a font was set, and clears the string when "text" is absent.
        bmFont->setString(stringOr(options, "text"));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void SliderReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    if (auto* slider = dynamic_cast<kite::ui::Slider*>(widget)) {
        const DictionaryHelper& d = dict();
        const bool scale9 = d.getBooleanValue(options, "scale9Enable");
        slider->setScale9Enabled(scale9);
        slider->setPercent(d.getIntValue(options, "percent"));
        // "barFileName" only says that a bar is given; its value is not used.
        if (has(options, "barFileName")) {
            const Resource bar = resourceOf(options, "barFileNameData");
            slider->loadBarTexture(bar.name, static_cast<ResType>(bar.type));
            // The scale-9 length applies only when a bar is given. The height is read back after
            // the bar texture is loaded, so a "length" of 240 on a content height of 20 asks for
            // 240 by 20. A missing "length" gives width 0.
            if (scale9) {
                slider->setSize(kite::Size(d.getFloatValue(options, "length"), slider->getContentSize().height));
            }
        }
        // The ball and progress textures do not depend on "barFileName"; they are loaded in every
        // case, with empty names where their dictionaries are absent.
        const Resource normal = resourceOf(options, "ballNormalData");
        slider->loadSlidBallTextureNormal(normal.name, static_cast<ResType>(normal.type));
        const Resource pressed = resourceOf(options, "ballPressedData");
        slider->loadSlidBallTexturePressed(pressed.name, static_cast<ResType>(pressed.type));
        const Resource disabled = resourceOf(options, "ballDisabledData");
        slider->loadSlidBallTextureDisabled(disabled.name, static_cast<ResType>(disabled.type));
        const Resource progress = resourceOf(options, "progressBarData");
        slider->loadProgressBarTexture(progress.name, static_cast<ResType>(progress.type));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void LoadingBarReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    if (auto* loadingBar = dynamic_cast<kite::ui::LoadingBar*>(widget)) {
        const DictionaryHelper& d = dict();
        const Resource texture = resourceOf(options, "textureData");
        loadingBar->loadTexture(texture.name, static_cast<ResType>(texture.type));
        const bool scale9 = d.getBooleanValue(options, "scale9Enable");
        loadingBar->setScale9Enabled(scale9);
        if (scale9) {
            loadingBar->setCapInsets(capInsetsOf(options));
            // Takes the two keys directly rather than through sizeOf(), so in scale-9 mode this
            // size replaces the window size that "adaptScreen" gave in the common pass.
            loadingBar->setSize(kite::Size(d.getFloatValue(options, "width"), d.getFloatValue(options, "height")));
        }
        // The file's number is the enumerator's value; a missing key selects the direction
        // numbered 0.
        loadingBar->setDirection(static_cast<kite::ui::LoadingBar::Direction>(d.getIntValue(options, "direction")));
        loadingBar->setPercent(static_cast<float>(d.getIntValue(options, "percent")));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void LayoutReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    if (auto* layout = dynamic_cast<kite::ui::Layout*>(widget)) {
        using kite::ui::Layout;
        const DictionaryHelper& d = dict();
        // Goes through sizeOf() as the common pass does, so "adaptScreen" is honoured here too.
        layout->setSize(sizeOf(options));
        layout->setClippingEnabled(d.getBooleanValue(options, "clipAble"));
        const bool backGroundScale9 = d.getBooleanValue(options, "backGroundScale9Enable");
        layout->setBackGroundImageScale9Enabled(backGroundScale9);
        // Missing background components count as 0, so a layout without these keys gets black
        // here, where the widget's own colour falls back to white.
        const kite::Color3B color = colorOf(options, "bgColorR", "bgColorG", "bgColorB", 0);
        const kite::Color3B start = colorOf(options, "bgStartColorR", "bgStartColorG", "bgStartColorB", 0);
        const kite::Color3B end = colorOf(options, "bgEndColorR", "bgEndColorG", "bgEndColorB", 0);
        layout->setBackGroundColorVector(
            kite::Vec2(d.getFloatValue(options, "vectorX"), d.getFloatValue(options, "vectorY")));
        const int opacity = d.getIntValue(options, "bgColorOpacity");
        layout->setBackGroundColorType(static_cast<Layout::BackGroundColorType>(d.getIntValue(options, "colorType")));
        // The gradient pair and the single colour are both handed over whatever "colorType" says,
        // so the widget has values for either type.
        layout->setBackGroundColor(start, end);
        layout->setBackGroundColor(color);
        // Only the low 8 bits count: 255 stays 255, 256 becomes 0. A missing key is 0 too, which
        // makes the background colour fully transparent.
        layout->setBackGroundColorOpacity(static_cast<uint8_t>(static_cast<unsigned>(opacity) & 0xffu));
        const Resource image = resourceOf(options, "backGroundImageData");
        layout->setBackGroundImage(image.name, static_cast<ResType>(image.type));
        // The insets are read only in scale-9 mode; otherwise the current ones are left alone.
        if (backGroundScale9) {
            layout->setBackGroundImageCapInsets(capInsetsOf(options));
        }
        layout->setLayoutType(static_cast<Layout::Type>(d.getIntValue(options, "layoutType")));
        // The colour pass below reads these same three keys for the widget itself, but a missing
        // component is 0 here and 255 there.
        layout->setBackGroundImageColor(colorOf(options, "colorR", "colorG", "colorB", 0));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

namespace {

// "direction" is written as a number and cut toward zero; a value beyond
// the int range is no direction.
int directionOf(const rapidjson::Value& options)
{
    const float value = dict().getFloatValue(options, "direction");
    // Casting a float beyond the int range is undefined, so the range is tested first. The negated
    // form also catches NaN, for which both comparisons are false. The upper bound is 2 to the
    // power 31 because a float cannot hold 2147483647 exactly. As examples, 1.9 gives 1 and 3e9
    // gives 0.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) {
        return 0;
    }
    return static_cast<int>(value);
}

} // namespace

void TextFieldReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    if (auto* textField = dynamic_cast<kite::ui::TextField*>(widget)) {
        const DictionaryHelper& d = dict();
        // An absent placeholder keeps the current one, while the text below is set in every case
        // and becomes empty without its key.
        if (has(options, "placeHolder")) {
            textField->setPlaceHolder(stringOr(options, "placeHolder"));
        }
        textField->setText(stringOr(options, "text"));
        if (has(options, "fontSize")) {
            textField->setFontSize(d.getIntValue(options, "fontSize"));
        }
        if (has(options, "fontName")) {
            textField->setFontName(stringOr(options, "fontName"));
        }
        // The touch size needs both numbers; one alone changes nothing.
        if (has(options, "touchSizeWidth") && has(options, "touchSizeHeight")) {
            textField->setTouchSize(
                kite::Size(d.getFloatValue(options, "touchSizeWidth"), d.getFloatValue(options, "touchSizeHeight")));
        }
        // The switch is written even when false, which turns off a limit the widget had. The
        // length is read only when the limit is on, and is then 0 if "maxLength" is missing.
        const bool maxLengthEnabled = d.getBooleanValue(options, "maxLengthEnable");
        textField->setMaxLengthEnabled(maxLengthEnabled);
        if (maxLengthEnabled) {
            textField->setMaxLength(d.getIntValue(options, "maxLength"));
        }
        const bool passwordEnabled = d.getBooleanValue(options, "passwordEnable");
        textField->setPasswordEnabled(passwordEnabled);
        if (passwordEnabled) {
            // The pointer comes from a temporary string that lasts until the end of this
            // statement, so it is valid only during the call.
            textField->setPasswordStyleText(stringOr(options, "passwordStyleText").c_str());
        }
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void ScrollViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    // This runs the common, layout and colour keys in one go. The colour keys are applied again at
    // the end with the same values.
    LayoutReader::setPropsFromJsonDictionary(widget, options);
    if (auto* scrollView = dynamic_cast<kite::ui::ScrollView*>(widget)) {
        const DictionaryHelper& d = dict();
        // Not guarded: a missing inner width or height is passed on as 0.
        scrollView->setInnerContainerSize(
            kite::Size(d.getFloatValue(options, "innerWidth"), d.getFloatValue(options, "innerHeight")));
        scrollView->setDirection(static_cast<kite::ui::ScrollView::Direction>(directionOf(options)));
        scrollView->setBounceEnabled(d.getBooleanValue(options, "bounceEnable"));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void PageViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    // A page view has no keys of its own. The layout pass already ends with the colour keys, so
    // nothing follows it here.
    LayoutReader::setPropsFromJsonDictionary(widget, options);
}

void ListViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    // Runs the whole chain down to the common keys, colour pass included, so the list's own keys
    // come after the colours.
    ScrollViewReader::setPropsFromJsonDictionary(widget, options);
    // The scroll view pass has already set a direction from the same key; the block sets it again
    // through the list's own type.
    if (auto* listView = dynamic_cast<kite::ui::ListView*>(widget)) {
        const DictionaryHelper& d = dict();
        // The list takes only the vertical and horizontal directions.
        listView->setDirection(static_cast<kite::ui::ScrollView::Direction>(directionOf(options)));
        // Gravity and item margin are written even when absent, as the gravity numbered 0 and a
        // margin of 0.
        listView->setGravity(static_cast<kite::ui::ListView::Gravity>(d.getIntValue(options, "gravity")));
        listView->setItemsMargin(d.getFloatValue(options, "itemMargin"));
    }
}

} // namespace kitestudio
