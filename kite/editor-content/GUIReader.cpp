/*
 * Builds a widget tree from a layout file exported by the visual editor. The shared GUIReader
 * reads and parses the file, then picks one of two property readers by the file's version. That
 * reader loads the sprite sheets, records the design size, walks the tree recursively and finally
 * hands the root to the action manager. For each widget it creates the object, counts it against a
 * per-file cap, sets its properties and then attaches its children. The older reader has its own
 * setter for each class, while the newer one delegates to reader objects found by name and to
 * registered custom handlers.
 */
#include "kite/editor-content/GUIReader.h"

#include "kite/editor-content/ActionManagerEx.h"
#include "kite/editor-content/DictionaryHelper.h"
#include "kite/editor-content/EditorJson.h"
#include "kite/editor-content/ObjectFactory.h"
#include "kite/editor-content/WidgetReader.h"
#include "kite/editor-content/WidgetReaderProtocol.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/FontDefinition.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/scene/SpriteFrameCache.h"
#include "kite/widgets/Button.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/ListView.h"
#include "kite/widgets/LoadingBar.h"
#include "kite/widgets/PageView.h"
#include "kite/widgets/Slider.h"
#include "kite/widgets/Text.h"
#include "kite/widgets/TextAtlas.h"
#include "kite/widgets/TextBMFont.h"
#include "kite/widgets/TextField.h"
#include "kite/widgets/UIScrollView.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

using namespace kite;
using namespace kite::ui;

namespace kitestudio {

namespace {

// Owned here: getInstance makes it on first use and destroyInstance deletes it. There is no lock
// around either.
GUIReader* sharedReader = nullptr;

DictionaryHelper* dict()
{
    return DictionaryHelper::getInstance();
}

// A string member, or the empty string.
std::string stringOf(const rapidjson::Value& options, const char* key, const char* def = "")
{
    const char* s = dict()->getStringValue(options, key, def);
    return s != nullptr ? s : "";
}

// Setters test optional keys with this first, so that an absent key leaves the widget's own
// setting alone instead of replacing it with the helper's default.
bool has(const rapidjson::Value& options, const char* key)
{
    return dict()->checkObjectExist(options, key);
}

// An int that stands for an enumeration value: within [0, last] it is
// returned, anything else is logged, naming the layout file, and refused.
bool enumValue(const std::string& file, const rapidjson::Value& options, const char* key, int last, int& out)
{
    const int v = dict()->getIntValue(options, key);
    if (v < 0 || v > last) {
        cpp_log("error", "GUIReader: layout file %s: \"%s\" %d is out of range (0 to %d); left at its default\n",
                file.c_str(), key, v, last);
        return false;
    }
    // Written only on success; after a refusal the caller's variable still holds what it held
    // before.
    out = v;
    return true;
}

} // namespace

// ---------------------------------------------------------------- GUIReader

GUIReader* GUIReader::getInstance()
{
    if (sharedReader == nullptr) {
        sharedReader = new GUIReader();
    }
    return sharedReader;
}

// Deleting null does nothing, so this may run before the first use or twice in a row. The next
// getInstance builds a fresh reader, and pointers to the old one are dead.
void GUIReader::destroyInstance()
{
    delete sharedReader;
    sharedReader = nullptr;
}

GUIReader::GUIReader()
{
    // The factory's first use registers these too; calling them again only
    // guarantees the names.
    ObjectFactory::getInstance();
    registerWidgetReaderTypes();
    registerWidgetTypes();
}

GUIReader::~GUIReader() = default;

int GUIReader::getVersionInteger(const char* str)
{
    if (str == nullptr) {
        return 0;
    }
    std::string rest = str;
    if (rest.length() < 7) {
        return 0;
    }
    int parts[4] = {0, 0, 0, 0};
    for (int& part : parts) {
        const size_t dot = rest.find('.');
        std::string piece;
        if (dot == std::string::npos) {
            piece = rest;
            // With no dot left the whole remainder is the piece, and it then loses its last
            // character before the next part is read: "1.2.345" yields 1, 2, 345 and 34. The test
            // for empty is needed because pop_back on an empty string is undefined.
            if (!rest.empty()) {
                rest.pop_back();
            }
        } else {
            piece = rest.substr(0, dot);
            rest = rest.substr(dot + 1);
        }
        // Like atoi, but a number too large for an int saturates.
        long v = std::strtol(piece.c_str(), nullptr, 10);
        // strtol stops at the limits of long, which is wider than int on some platforms, hence
        // this second clamp. A piece that does not start with a number gives 0.
        v = std::clamp(v, static_cast<long>(INT_MIN), static_cast<long>(INT_MAX));
        part = static_cast<int>(v);
    }
    // Summed wider than int: a hostile version string may hold huge parts.
    const long long n = static_cast<long long>(parts[0]) * 1000 + static_cast<long long>(parts[1]) * 100 +
                        static_cast<long long>(parts[2]) * 10 + parts[3];
    return static_cast<int>(std::clamp(n, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

// Stores two entries per file, keyed by the file name with a suffix: "ui/main.json" gives
// "ui/main.jsonwidth" and "ui/main.jsonheight". Loading the same file again replaces them, and a
// null name is stored under the bare suffixes.
void GUIReader::recordDesignSize(const char* fileName, const Size& size)
{
    const std::string name = fileName != nullptr ? fileName : "";
    _fileDesignSizes[name + "width"] = Value(size.width);
    _fileDesignSizes[name + "height"] = Value(size.height);
}

// A handler is an object and a member function registered under the same class name, kept in two
// maps. Both must be present and non-null; otherwise false is returned and the two outputs stay as
// the caller set them.
bool GUIReader::findCustomPropertyHandler(const std::string& className, Ref*& object, SEL_ParseEvent& callback) const
{
    const auto o = _mapObject.find(className);
    const auto c = _mapParseSelector.find(className);
    if (o == _mapObject.end() || c == _mapParseSelector.end() || o->second == nullptr || c->second == nullptr) {
        return false;
    }
    object = o->second;
    callback = c->second;
    return true;
}

Widget* GUIReader::widgetFromJsonFile(const char* fileName)
{
    const std::string name = fileName != nullptr ? fileName : "";
    const size_t slash = name.rfind('/');
    // The directory keeps its trailing slash so that names can be appended directly:
    // "ui/main.json" gives "ui/". A name without a slash gives an empty prefix.
    _filePath = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);

    std::string text;
    rapidjson::Document document;
    std::string error;
    // Parsing runs only if reading succeeded, so error describes whichever step failed first.
    if (!readEditorFile(name, kMaxLayoutFileBytes, text, error) || !parseEditorJson(text, document, error)) {
        cpp_log("error", "GUIReader: layout file %s: %s\n", name.c_str(), error.c_str());
        return nullptr;
    }

    const char* version = dict()->getStringValue(document, "version");
    WidgetPropertiesReader* reader = nullptr;
    if (version != nullptr && getVersionInteger(version) > 249) {
        reader = new WidgetPropertiesReader0300();
    } else {
        reader = new WidgetPropertiesReader0250();
    }
    // A local copy, because _filePath belongs to the shared reader and is overwritten when another
    // layout is loaded, which a custom property handler may do in the middle of this one.
    const std::string directory = _filePath;
    Widget* root = reader->createWidgetFromDocument(document, directory.c_str(), name.c_str());
    // A property reader serves one file: its count and paths are of no use once the tree is built,
    // so the reference from new is given up here.
    reader->release();
    return root;
}

// ---------------------------------------------------- WidgetPropertiesReader

bool WidgetPropertiesReader::admitWidget()
{
    // The first refusal logs and sets _tooMany; later ones stay silent. The child loops test that
    // flag, so the whole walk winds down while the widgets already attached stay in the tree.
    if (_widgetCount >= kMaxWidgets) {
        if (!_tooMany) {
            _tooMany = true;
            cpp_log("error", "GUIReader: layout file %s holds more than %d widgets; the rest are left out\n",
                    _fileName.c_str(), kMaxWidgets);
        }
        return false;
    }
    ++_widgetCount;
    return true;
}

// Runs the steps common to both generations; only widgetFromDictionary differs between them. The
// counters are reset here, so the cap applies to each document separately.
Widget* WidgetPropertiesReader::readDocument(const rapidjson::Value& dic, const char* fullPath, const char* fileName)
{
    _filePath = fullPath != nullptr ? fullPath : "";
    _fileName = fileName != nullptr ? fileName : "";
    _widgetCount = 0;
    _tooMany = false;

    // Sheets are loaded before the tree is built, because widgets with merged textures refer to
    // their images by frame name rather than by path. Sheet names are relative to the layout's
    // directory.
    const int textures = dict()->getArrayCount(dic, "textures");
    for (int i = 0; i < textures; ++i) {
        const char* sheet = dict()->getStringValueFromArray(dic, "textures", i);
        if (sheet != nullptr) {
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(_filePath + sheet);
        }
    }

    const float designWidth = dict()->getFloatValue(dic, "designWidth");
    const float designHeight = dict()->getFloatValue(dic, "designHeight");
    // One missing or non-positive dimension is enough to discard both, and the window size is
    // recorded for the file instead. The load goes on.
    if (designWidth <= 0.0f || designHeight <= 0.0f) {
        cpp_log("error", "Read design size error: %s\n", fileName != nullptr ? fileName : "");
        GUIReader::getInstance()->recordDesignSize(fileName, RunningLoop::current().winSize);
    } else {
        GUIReader::getInstance()->recordDesignSize(fileName, Size(designWidth, designHeight));
    }

    Widget* root = widgetFromDictionary(dict()->getSubDictionary(dic, "widgetTree"));
    // Only a root that is a layout and still has zero size after its properties were set takes the
    // design size; a size given in the file wins.
    if (root != nullptr && root->getContentSize().equals(Size::ZERO) && dynamic_cast<Layout*>(root) != nullptr) {
        root->setSize(Size(designWidth, designHeight));
    }
    // Comes last because the actions are handed the finished tree through its root. The root is
    // null if its class was missing or unknown.
    ActionManagerEx::getInstance()->loadActionsFromDictionary(fileName, dict()->getSubDictionary(dic, "animation"),
                                                              root);
    return root;
}

// ------------------------------------------------ WidgetPropertiesReader0250

Widget* WidgetPropertiesReader0250::createWidgetFromDocument(const rapidjson::Value& dic, const char* fullPath,
                                                             const char* fileName)
{
    return readDocument(dic, fullPath, fileName);
}

// A merged name is a frame name inside a sheet and passes through unchanged; a loose image gets
// the layout's directory, so "ok.png" under "ui/" becomes "ui/ok.png". An empty name stays empty,
// since prefixing it would turn "no image" into the path of a directory.
std::string WidgetPropertiesReader0250::imageName(const rapidjson::Value& options, const char* key, bool merged) const
{
    const std::string name = stringOf(options, key);
    if (merged || name.empty()) {
        return name;
    }
    return _filePath + name;
}

// Builds one widget and, by recursion, everything below it. A missing or unknown class returns
// null, which drops that node's children too. Each tree level uses two levels of JSON nesting, the
// object and its "children" array, so a file parsed under the limit of 64 gives at most 32 levels
// of recursion.
Widget* WidgetPropertiesReader0250::widgetFromDictionary(const rapidjson::Value& dic)
{
    const char* classname = dict()->getStringValue(dic, "classname");
    if (classname == nullptr) {
        return nullptr;
    }
    const std::string className = classname;
    const rapidjson::Value& options = dict()->getSubDictionary(dic, "options");

    using Setter = void (WidgetPropertiesReader0250::*)(Widget*, const rapidjson::Value&);
    Widget* widget = nullptr;
    // The class picks the setter here, but it is called only after the widget has been admitted. A
    // new class needs both a create call and a setter in its branch, as the call below does not
    // test for null.
    Setter setter = nullptr;
    if (className == "Button" || className == "TextButton") {
        widget = Button::create();
        setter = &WidgetPropertiesReader0250::setButtonProps;
    } else if (className == "CheckBox") {
        widget = CheckBox::create();
        setter = &WidgetPropertiesReader0250::setCheckBoxProps;
    } else if (className == "Label" || className == "TextArea") {
        widget = Text::create();
        setter = &WidgetPropertiesReader0250::setTextProps;
    } else if (className == "LabelAtlas") {
        widget = TextAtlas::create();
        setter = &WidgetPropertiesReader0250::setTextAtlasProps;
    } else if (className == "LabelBMFont") {
        widget = TextBMFont::create();
        setter = &WidgetPropertiesReader0250::setTextBMFontProps;
    } else if (className == "LoadingBar") {
        widget = LoadingBar::create();
        setter = &WidgetPropertiesReader0250::setLoadingBarProps;
    } else if (className == "Slider") {
        widget = Slider::create();
        setter = &WidgetPropertiesReader0250::setSliderProps;
    } else if (className == "TextField") {
        widget = TextField::create();
        setter = &WidgetPropertiesReader0250::setTextFieldProps;
    } else if (className == "ImageView") {
        widget = ImageView::create();
        setter = &WidgetPropertiesReader0250::setImageViewProps;
    } else if (className == "Panel") {
        widget = Layout::create();
        setter = &WidgetPropertiesReader0250::setLayoutProps;
    } else if (className == "ScrollView" || className == "DragPanel") {
        widget = ScrollView::create();
        setter = &WidgetPropertiesReader0250::setScrollViewProps;
    } else {
        cpp_log("error", "GUIReader: layout file %s: no widget class [%s] in this layout generation\n",
                _fileName.c_str(), className.c_str());
        return nullptr;
    }
    // The order matters: a widget that could not be created must not use up a place in the count.
    if (widget == nullptr || !admitWidget()) {
        return nullptr;
    }
    (this->*setter)(widget, options);

    const int children = dict()->getArrayCount(dic, "children");
    // Testing _tooMany stops the loop at every level as the recursion returns, instead of visiting
    // the rest of the file only to refuse each entry.
    for (int i = 0; i < children && !_tooMany; ++i) {
        Widget* child = widgetFromDictionary(dict()->getSubDictionary(dic, "children", i));
        // A child that could not be built is skipped, and its siblings are still read.
        if (child != nullptr) {
            widget->addChild(child);
        }
    }
    return widget;
}

// Sets what all classes share. Each setter runs this first, directly or through setLayoutProps, so
// that its own values, such as a scale9 size, can replace the general ones.
void WidgetPropertiesReader0250::setWidgetProps(Widget* widget, const rapidjson::Value& options)
{
    if (has(options, "ignoreSize")) {
        widget->ignoreContentAdaptWithSize(dict()->getBooleanValue(options, "ignoreSize"));
    }
    widget->setSize(Size(dict()->getFloatValue(options, "width"), dict()->getFloatValue(options, "height")));
    widget->setTag(dict()->getIntValue(options, "tag"));
    widget->setActionTag(dict()->getIntValue(options, "actiontag"));
    widget->setTouchEnabled(dict()->getBooleanValue(options, "touchAble"));
    widget->setName(stringOf(options, "name", "default"));
    widget->setPosition(Vec2(dict()->getFloatValue(options, "x"), dict()->getFloatValue(options, "y")));
    // Scale, rotation and visibility are touched only when the file has them. Size, tag, position
    // and order above and below are written regardless, so for a missing key they take the
    // helper's default.
    if (has(options, "scaleX")) {
        widget->setScaleX(dict()->getFloatValue(options, "scaleX"));
    }
    if (has(options, "scaleY")) {
        widget->setScaleY(dict()->getFloatValue(options, "scaleY"));
    }
    if (has(options, "rotation")) {
        widget->setRotation(dict()->getFloatValue(options, "rotation"));
    }
    if (has(options, "visible")) {
        widget->setVisible(dict()->getBooleanValue(options, "visible"));
    }
    widget->setLocalZOrder(dict()->getIntValue(options, "ZOrder"));
}

void WidgetPropertiesReader0250::setColorProps(Widget* widget, const rapidjson::Value& options)
{
    // The colour keys are the same in both generations.
    WidgetReader::getInstance()->setColorPropsFromJsonDictionary(widget, options);
}

void WidgetPropertiesReader0250::setButtonProps(Widget* widget, const rapidjson::Value& options)
{
    setWidgetProps(widget, options);
    auto* button = static_cast<Button*>(widget);
    const bool scale9 = dict()->getBooleanValue(options, "scale9Enable");
    button->setScale9Enabled(scale9);
    const bool merged = dict()->getBooleanValue(options, "useMergedTexture");
    // The type has to agree with the form imageName returns for the same flag: a frame name goes
    // with PLIST, a path with LOCAL. Change one and the other must follow.
    const auto type = merged ? Widget::TextureResType::PLIST : Widget::TextureResType::LOCAL;
    button->loadTextures(imageName(options, "normal", merged), imageName(options, "pressed", merged),
                         imageName(options, "disabled", merged), type);
    if (scale9) {
        button->setCapInsets(WidgetReader::capInsetsOf(options));
        // Both keys are needed to replace the width and height from setWidgetProps; a lone one is
        // ignored.
        if (has(options, "scale9Width") && has(options, "scale9Height")) {
            button->setSize(Size(dict()->getFloatValue(options, "scale9Width"),
                                 dict()->getFloatValue(options, "scale9Height")));
        }
    }
    if (has(options, "text")) {
        button->setTitleText(stringOf(options, "text"));
    }
    // Applied with or without colour keys in the file, unlike the title's text, size and font
    // around it.
    button->setTitleColor(WidgetReader::colorOf(options, "textColorR", "textColorG", "textColorB", 255));
    if (has(options, "fontSize")) {
        button->setTitleFontSize(static_cast<float>(dict()->getIntValue(options, "fontSize")));
    }
    if (has(options, "fontName")) {
        button->setTitleFontName(stringOf(options, "fontName"));
    }
    setColorProps(widget, options);
}

void WidgetPropertiesReader0250::setCheckBoxProps(Widget* widget, const rapidjson::Value& options)
{
    setWidgetProps(widget, options);
    auto* checkBox = static_cast<CheckBox*>(widget);
    const bool merged = dict()->getBooleanValue(options, "useMergedTexture");
    // One flag covers all five images, so a check box takes them either all from sheets or all
    // from loose files.
    checkBox->loadTextures(imageName(options, "backGroundBox", merged),
                           imageName(options, "backGroundBoxSelected", merged),
                           imageName(options, "frontCross", merged),
                           imageName(options, "backGroundBoxDisabled", merged),
                           imageName(options, "frontCrossDisabled", merged),
                           merged ? Widget::TextureResType::PLIST : Widget::TextureResType::LOCAL);
    checkBox->setSelectedState(dict()->getBooleanValue(options, "selectedState"));
    setColorProps(widget, options);
}

void WidgetPropertiesReader0250::setImageViewProps(Widget* widget, const rapidjson::Value& options)
{
    setWidgetProps(widget, options);
    auto* imageView = static_cast<ImageView*>(widget);
    const bool scale9 = dict()->getBooleanValue(options, "scale9Enable");
    imageView->setScale9Enabled(scale9);
    const bool merged = dict()->getBooleanValue(options, "useMergedTexture");
    imageView->loadTexture(imageName(options, "fileName", merged),
                           merged ? Widget::TextureResType::PLIST : Widget::TextureResType::LOCAL);
    if (scale9) {
        // As for buttons, the stretched size counts only when both keys are there, and it replaces
        // the size set at the top.
        if (has(options, "scale9Width") && has(options, "scale9Height")) {
            imageView->setSize(Size(dict()->getFloatValue(options, "scale9Width"),
                                    dict()->getFloatValue(options, "scale9Height")));
        }
        imageView->setCapInsets(WidgetReader::capInsetsOf(options));
    }
    setColorProps(widget, options);
}

void WidgetPropertiesReader0250::setTextProps(Widget* widget, const rapidjson::Value& options)
{
    setWidgetProps(widget, options);
    auto* text = static_cast<Text*>(widget);
    {
        // The block limits the life of the batch: it is destroyed once text, font, area and
        // alignments are set, and before the colours are applied. Label settings added later
        // belong inside the braces.
        Text::LabelUpdateBatch batch(text);
        text->setTouchScaleChangeEnabled(dict()->getBooleanValue(options, "touchScaleEnable"));
        text->setString(stringOf(options, "text"));
        if (has(options, "fontSize")) {
            text->setFontSize(dict()->getIntValue(options, "fontSize"));
        }
        if (has(options, "fontName")) {
            text->setFontName(stringOf(options, "fontName"));
        }
        if (has(options, "areaWidth") && has(options, "areaHeight")) {
            text->setTextAreaSize(
                Size(dict()->getFloatValue(options, "areaWidth"), dict()->getFloatValue(options, "areaHeight")));
        }
        int alignment = 0;
        // The key is tested first so that a missing alignment is neither logged nor applied. A
        // value of 3 is logged and the label keeps its alignment; since the setter runs only after
        // a success, sharing one variable between the two alignments does no harm.
        if (has(options, "hAlignment") && enumValue(_fileName, options, "hAlignment", 2, alignment)) {
            text->setTextHorizontalAlignment(static_cast<TextHAlignment>(alignment));
        }
        if (has(options, "vAlignment") && enumValue(_fileName, options, "vAlignment", 2, alignment)) {
            text->setTextVerticalAlignment(static_cast<TextVAlignment>(alignment));
        }
    }
    setColorProps(widget, options);
}

void WidgetPropertiesReader0250::setTextAtlasProps(Widget* widget, const rapidjson::Value& options)
{
    setWidgetProps(widget, options);
    auto* atlas = static_cast<TextAtlas*>(widget);
    const char* charMap = dict()->getStringValue(options, "charMapFile");
    // All five keys and a non-empty map file are needed, because setProperty takes them together.
    // If one is missing, the atlas gets only its general properties and colours.
    if (has(options, "stringValue") && has(options, "charMapFile") && has(options, "itemWidth") &&
        has(options, "itemHeight") && has(options, "startCharMap") && charMap != nullptr && charMap[0] != '\0') {
        // Item sizes are divided by the pixel scale and cut toward zero: a width of 25 at scale 2
        // becomes 12.
        const float scale = RunningLoop::current().pixelScale();
        atlas->setProperty(stringOf(options, "stringValue"), _filePath + charMap,
                           static_cast<int>(static_cast<float>(dict()->getIntValue(options, "itemWidth")) / scale),
                           static_cast<int>(static_cast<float>(dict()->getIntValue(options, "itemHeight")) / scale),
                           stringOf(options, "startCharMap"));
    }
    setColorProps(widget, options);
}

void WidgetPropertiesReader0250::setTextBMFontProps(Widget* widget, const rapidjson::Value& options)
{
    setWidgetProps(widget, options);
    auto* label = static_cast<TextBMFont*>(widget);
    // Font files have no merged form here, so the directory is added directly instead of through
    // imageName. Without a name the label keeps the font it was created with.
    if (const char* file = dict()->getStringValue(options, "fileName")) {
        label->setFntFile(_filePath + file);
    }
    label->setString(stringOf(options, "text"));
    setColorProps(widget, options);
}

void WidgetPropertiesReader0250::setLoadingBarProps(Widget* widget, const rapidjson::Value& options)
{
    setWidgetProps(widget, options);
    auto* bar = static_cast<LoadingBar*>(widget);
    const bool merged = dict()->getBooleanValue(options, "useMergedTexture");
    bar->loadTexture(imageName(options, "texture", merged),
                     merged ? Widget::TextureResType::PLIST : Widget::TextureResType::LOCAL);
    int direction = 0;
    // There is no test for the key here, so a missing direction is judged by the helper's default.
    // Only 0 and 1 pass; other values are logged and the bar keeps its direction.
    if (enumValue(_fileName, options, "direction", 1, direction)) {
        bar->setDirection(static_cast<LoadingBar::Direction>(direction));
    }
    bar->setPercent(static_cast<float>(dict()->getIntValue(options, "percent")));
    setColorProps(widget, options);
}

void WidgetPropertiesReader0250::setSliderProps(Widget* widget, const rapidjson::Value& options)
{
    setWidgetProps(widget, options);
    auto* slider = static_cast<Slider*>(widget);
    const bool scale9 = dict()->getBooleanValue(options, "barTextureScale9Enable");
    slider->setScale9Enabled(scale9);
    const bool merged = dict()->getBooleanValue(options, "useMergedTexture");
    const auto type = merged ? Widget::TextureResType::PLIST : Widget::TextureResType::LOCAL;
    if (has(options, "barFileName")) {
        slider->loadBarTexture(imageName(options, "barFileName", merged), type);
        if (scale9) {
            // Stretching changes the width only. The height is read back after the bar texture is
            // loaded, so a length of 200 on a slider 20 high gives 200 by 20.
            slider->setSize(Size(dict()->getFloatValue(options, "length"), slider->getContentSize().height));
        }
    }
    // Unlike the bar, the ball and progress images are loaded without a key test; a missing one
    // arrives as an empty name.
    slider->loadSlidBallTextures(imageName(options, "ballNormal", merged), imageName(options, "ballPressed", merged),
                                 imageName(options, "ballDisabled", merged), type);
    slider->setPercent(dict()->getIntValue(options, "percent"));
    slider->loadProgressBarTexture(imageName(options, "progressBarFileName", merged), type);
    setColorProps(widget, options);
}

// Also serves scroll views, which are layouts too, so whatever is added here applies to both
// classes.
void WidgetPropertiesReader0250::setLayoutProps(Widget* widget, const rapidjson::Value& options)
{
    setWidgetProps(widget, options);
    auto* layout = static_cast<Layout*>(widget);
    // Scrolling containers keep their own clipping in this generation.
    if (dynamic_cast<ScrollView*>(widget) == nullptr) {
        layout->setClippingEnabled(dict()->getBooleanValue(options, "clipAble"));
    }
    const bool scale9 = dict()->getBooleanValue(options, "backGroundScale9Enable");
    layout->setBackGroundImageScale9Enabled(scale9);
    const Color3B bgColor = WidgetReader::colorOf(options, "bgColorR", "bgColorG", "bgColorB", 0);
    const Color3B startColor = WidgetReader::colorOf(options, "bgStartColorR", "bgStartColorG", "bgStartColorB", 0);
    const Color3B endColor = WidgetReader::colorOf(options, "bgEndColorR", "bgEndColorG", "bgEndColorB", 0);
    layout->setBackGroundColorVector(
        Vec2(dict()->getFloatValue(options, "vectorX"), dict()->getFloatValue(options, "vectorY")));
    const int opacity = dict()->getIntValue(options, "bgColorOpacity");
    int colorType = 0;
    // Only 0 to 2 reach the cast; for anything else the layout keeps the colour type it was
    // created with.
    if (enumValue(_fileName, options, "colorType", 2, colorType)) {
        layout->setBackGroundColorType(static_cast<Layout::BackGroundColorType>(colorType));
    }
    // The colour pair and the single colour are both set whatever colorType says, so neither
    // depends on the type having been accepted.
    layout->setBackGroundColor(startColor, endColor);
    layout->setBackGroundColor(bgColor);
    layout->setBackGroundColorOpacity(static_cast<uint8_t>(opacity));
    const bool merged = dict()->getBooleanValue(options, "useMergedTexture");
    layout->setBackGroundImage(imageName(options, "backGroundImage", merged),
                               merged ? Widget::TextureResType::PLIST : Widget::TextureResType::LOCAL);
    // Insets matter only to a stretched image, so they are read only when scale9 was switched on
    // above.
    if (scale9) {
        layout->setBackGroundImageCapInsets(WidgetReader::capInsetsOf(options));
    }
    setColorProps(widget, options);
}

void WidgetPropertiesReader0250::setTextFieldProps(Widget* widget, const rapidjson::Value& options)
{
    setWidgetProps(widget, options);
    auto* field = static_cast<TextField*>(widget);
    if (has(options, "placeHolder")) {
        field->setPlaceHolder(stringOf(options, "placeHolder"));
    }
    field->setText(stringOf(options, "text"));
    if (has(options, "fontSize")) {
        field->setFontSize(dict()->getIntValue(options, "fontSize"));
    }
    if (has(options, "fontName")) {
        field->setFontName(stringOf(options, "fontName"));
    }
    // Both dimensions are required; with one alone the field keeps its own touch size.
    if (has(options, "touchSizeWidth") && has(options, "touchSizeHeight")) {
        field->setTouchSize(Size(dict()->getFloatValue(options, "touchSizeWidth"),
                                 dict()->getFloatValue(options, "touchSizeHeight")));
    }
    const bool maxLengthEnabled = dict()->getBooleanValue(options, "maxLengthEnable");
    field->setMaxLengthEnabled(maxLengthEnabled);
    // The limit is read only while the flag is on, so a maxLength left in the file with the flag
    // off has no effect.
    if (maxLengthEnabled) {
        field->setMaxLength(dict()->getIntValue(options, "maxLength"));
    }
    const bool passwordEnabled = dict()->getBooleanValue(options, "passwordEnable");
    field->setPasswordEnabled(passwordEnabled);
    // Follows the same pattern as the length limit: the replacement text counts only in password
    // mode.
    if (passwordEnabled) {
        field->setPasswordStyleText(stringOf(options, "passwordStyleText").c_str());
    }
    setColorProps(widget, options);
}

void WidgetPropertiesReader0250::setScrollViewProps(Widget* widget, const rapidjson::Value& options)
{
    // Does the general and layout properties first; what follows is specific to scrolling.
    setLayoutProps(widget, options);
    auto* scrollView = static_cast<ScrollView*>(widget);
    scrollView->setInnerContainerSize(
        Size(dict()->getFloatValue(options, "innerWidth"), dict()->getFloatValue(options, "innerHeight")));
    // A float cut toward zero; checked before the cut, which is undefined for
    // values beyond an int.
    const float direction = dict()->getFloatValue(options, "direction");
    // The open bounds match the cut: -0.5 becomes 0 and 3.9 becomes 3, while -1 and 4 are refused.
    // A NaN fails both comparisons and is refused as well.
    if (direction > -1.0f && direction < 4.0f) {
        scrollView->setDirection(static_cast<ScrollView::Direction>(static_cast<int>(direction)));
    } else {
        cpp_log("error", "GUIReader: layout file %s: \"direction\" %g is out of range (0 to 3); left at its default\n",
                _fileName.c_str(), static_cast<double>(direction));
    }
    scrollView->setBounceEnabled(dict()->getBooleanValue(options, "bounceEnable"));
    setColorProps(widget, options);
}

// ------------------------------------------------ WidgetPropertiesReader0300

Widget* WidgetPropertiesReader0300::createWidgetFromDocument(const rapidjson::Value& dic, const char* fullPath,
                                                             const char* fileName)
{
    return readDocument(dic, fullPath, fileName);
}

// Does the same job as the older walk, but the factory makes the widget by name, so classes
// registered by the game work too. Properties and custom handlers are applied before the children
// are built, so a handler sees the widget without them.
Widget* WidgetPropertiesReader0300::widgetFromDictionary(const rapidjson::Value& dic)
{
    const char* classname = dict()->getStringValue(dic, "classname");
    if (classname == nullptr) {
        return nullptr;
    }
    const std::string className = classname;
    const rapidjson::Value& options = dict()->getSubDictionary(dic, "options");

    ObjectFactory* factory = ObjectFactory::getInstance();
    Widget* widget = factory->createGUI(className, _fileName);
    if (widget == nullptr || !admitWidget()) {
        return nullptr;
    }
    // The widget is created under the name in the file, while its reader is looked up under the
    // mapped name: where the mapping leaves "Button" as it is, "ButtonReader" is used. A class
    // whose reader is found this way does not go through the custom property step below.
    const std::string readerName = ObjectFactory::mapOldClassName(className) + "Reader";
    if (WidgetReaderProtocol* reader = factory->createWidgetReaderProtocol(readerName)) {
        applyReaderProps(reader, widget, options);
    } else {
        // A class of the game's own: the reader of the nearest built-in kind,
        // then its custom properties.
        const char* fallback = "WidgetReader";
        // dynamic_cast also succeeds for base classes, so derived kinds must be tested before
        // their bases. A scroll view is also a layout; were Layout tested first, scroll views
        // would get the plain layout reader. Put a new kind ahead of the kinds it derives from.
        if (dynamic_cast<Button*>(widget) != nullptr) {
            fallback = "ButtonReader";
        } else if (dynamic_cast<CheckBox*>(widget) != nullptr) {
            fallback = "CheckBoxReader";
        } else if (dynamic_cast<ImageView*>(widget) != nullptr) {
            fallback = "ImageViewReader";
        } else if (dynamic_cast<TextAtlas*>(widget) != nullptr) {
            fallback = "TextAtlasReader";
        } else if (dynamic_cast<TextBMFont*>(widget) != nullptr) {
            fallback = "TextBMFontReader";
        } else if (dynamic_cast<Text*>(widget) != nullptr) {
            fallback = "TextReader";
        } else if (dynamic_cast<LoadingBar*>(widget) != nullptr) {
            fallback = "LoadingBarReader";
        } else if (dynamic_cast<Slider*>(widget) != nullptr) {
            fallback = "SliderReader";
        } else if (dynamic_cast<TextField*>(widget) != nullptr) {
            fallback = "TextFieldReader";
        } else if (dynamic_cast<ListView*>(widget) != nullptr) {
            fallback = "ListViewReader";
        } else if (dynamic_cast<ScrollView*>(widget) != nullptr) {
            fallback = "ScrollViewReader";
        } else if (dynamic_cast<PageView*>(widget) != nullptr) {
            fallback = "PageViewReader";
        } else if (dynamic_cast<Layout*>(widget) != nullptr) {
            fallback = "LayoutReader";
        }
        // If even this reader is not registered, the widget keeps its defaults and the custom
        // properties are still applied.
        if (WidgetReaderProtocol* nearest = factory->createWidgetReaderProtocol(fallback)) {
            applyReaderProps(nearest, widget, options);
        }
        rapidjson::Document custom;
        const char* customText = dict()->getStringValue(options, "customProperty");
        std::string error;
        // The custom properties are JSON held inside a string, so they are parsed as a document of
        // their own, with nesting counted from zero again. A parse failure costs only these
        // properties, not the widget.
        if (customText != nullptr && !parseEditorJson(customText, custom, error)) {
            cpp_log("error", "GUIReader: layout file %s: the custom properties of a [%s] do not parse: %s\n",
                    _fileName.c_str(), className.c_str(), error.c_str());
            custom.SetNull();
        }
        // Called in every case, so a handler must accept a null value: that is what it gets when
        // the key is missing or its text does not parse.
        applyCustomProps(className, widget, custom);
    }

    // The parent's kind decides how each child is attached and does not change during the loop, so
    // the casts are done once.
    auto* pageView = dynamic_cast<PageView*>(widget);
    auto* listView = dynamic_cast<ListView*>(widget);
    const bool isLayout = dynamic_cast<Layout*>(widget) != nullptr;
    const int children = dict()->getArrayCount(dic, "children");
    for (int i = 0; i < children && !_tooMany; ++i) {
        Widget* child = widgetFromDictionary(dict()->getSubDictionary(dic, "children", i));
        if (child == nullptr) {
            continue;
        }
        // Page views and list views take children through their own calls instead of addChild, and
        // the position shift further down is skipped for them.
        if (pageView != nullptr) {
            // Only layouts can be pages; anything else is dropped.
            if (auto* page = dynamic_cast<Layout*>(child)) {
                pageView->addPage(page);
            }
            continue;
        }
        if (listView != nullptr) {
            listView->pushBackCustomItem(child);
            continue;
        }
        // Under a parent that is not a layout, the parent's anchor offset is added to the child's
        // position. With an anchor at (50, 20) in points, a child at (10, 5) moves to (60, 25). A
        // child placed by percentage has its percentage moved as well, by the anchor as a
        // fraction: 0.1 plus 0.5 gives 0.6.
        if (!isLayout) {
            if (child->getPositionType() == Widget::PositionType::PERCENT) {
                child->setPositionPercent(child->getPositionPercent() + widget->getAnchorPoint());
            }
            child->setPosition(child->getPosition() + widget->getAnchorPointInPoints());
        }
        widget->addChild(child);
    }
    return widget;
}

// Both the matching reader and the fallback go through here, so a step added here reaches every
// widget of this generation that has a reader.
void WidgetPropertiesReader0300::applyReaderProps(WidgetReaderProtocol* reader, Widget* widget,
                                                  const rapidjson::Value& options)
{
    reader->setPropsFromJsonDictionary(widget, options);
}

// Does nothing for a class without a registered handler. The options live in a document local to
// the caller and are gone after the widget is built, so a handler must copy whatever it wants to
// keep.
void WidgetPropertiesReader0300::applyCustomProps(const std::string& classType, Widget* widget,
                                                  const rapidjson::Value& customOptions)
{
    Ref* object = nullptr;
    GUIReader::SEL_ParseEvent callback = nullptr;
    if (GUIReader::getInstance()->findCustomPropertyHandler(classType, object, callback)) {
        (object->*callback)(classType, widget, customOptions);
    }
}

} // namespace kitestudio
