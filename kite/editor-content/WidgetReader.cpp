/*
 * Turns the keys that widgets of every kind share into setter calls, in two separate passes, so
 * that a derived reader can run its own keys between them. A key whose absence must leave the
 * widget as it is gets tested with checkObjectExist; other keys are written even when missing, as
 * the accessor's default. Resource names are resolved against the directory GUIReader holds at the
 * time of the call, so that path must be set before a reader runs. The helpers for sizes, colours,
 * insets and resources keep nothing between calls and are shared with the derived readers.
 */
#include "kite/editor-content/WidgetReader.h"

#include "kite/editor-content/DictionaryHelper.h"
#include "kite/editor-content/GUIReader.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Vec2.h"
#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/Widget.h"

namespace kitestudio {

using kite::ui::LayoutParameter;
using kite::ui::LinearLayoutParameter;
using kite::ui::RelativeLayoutParameter;
using kite::ui::Widget;

namespace {

DictionaryHelper& dict()
{
    return *DictionaryHelper::getInstance();
}

// Going through unsigned makes negative numbers wrap in a defined way: 300 gives 44, -1 gives 255.
uint8_t low8(int value)
{
    return static_cast<uint8_t>(static_cast<unsigned>(value) & 0xffu);
}

// A string key where a string must be set: a missing key or one that is no
// string gives `def`.
std::string stringOr(const rapidjson::Value& options, const char* key, const char* def = "")
{
    const char* text = dict().getStringValue(options, key, def);
    // Building a std::string from a null pointer is undefined, so a null from the accessor is
    // replaced before the conversion.
    return text != nullptr ? text : def;
}

// The layout parameter object: type 1 linear, 2 relative, any other none.
void applyLayoutParameter(Widget* widget, const rapidjson::Value& options)
{
    const DictionaryHelper& d = dict();
    const rapidjson::Value& layoutParameter = d.getSubDictionary(options, "layoutParameter");
    LayoutParameter* parameter = nullptr;
    // A missing type reads as 0 and takes the default branch, which returns before anything is
    // set, so the widget keeps the layout parameter it has.
    switch (d.getIntValue(layoutParameter, "type")) {
    case 1: {
        auto* linear = LinearLayoutParameter::create();
        // The number in the file is the enumerator's own value, here and for the alignment below,
        // so renumbering either enum changes how existing layouts load.
        linear->setGravity(
            static_cast<LinearLayoutParameter::LinearGravity>(d.getIntValue(layoutParameter, "gravity")));
        parameter = linear;
        break;
    }
    case 2: {
        auto* relative = RelativeLayoutParameter::create();
        relative->setRelativeName(stringOr(layoutParameter, "relativeName"));
        relative->setRelativeToWidgetName(stringOr(layoutParameter, "relativeToName"));
        relative->setAlign(
            static_cast<RelativeLayoutParameter::RelativeAlign>(d.getIntValue(layoutParameter, "align")));
        parameter = relative;
        break;
    }
    default:
        return;
    }
    // Both kinds share the margin keys, in the order left, top, right, down; a missing side is 0.
    parameter->setMargin(kite::ui::Margin(
        d.getFloatValue(layoutParameter, "marginLeft"), d.getFloatValue(layoutParameter, "marginTop"),
        d.getFloatValue(layoutParameter, "marginRight"), d.getFloatValue(layoutParameter, "marginDown")));
    widget->setLayoutParameter(parameter);
}

} // namespace

WidgetReader* WidgetReader::getInstance()
{
    static auto* instance = new WidgetReader();
    return instance;
}

kite::Ref* WidgetReader::createInstance()
{
    return getInstance();
}

kite::Size WidgetReader::sizeOf(const rapidjson::Value& options)
{
    const DictionaryHelper& d = dict();
    if (d.getBooleanValue(options, "adaptScreen")) {
        return kite::RunningLoop::current().winSize;
    }
    return kite::Size(d.getFloatValue(options, "width"), d.getFloatValue(options, "height"));
}

kite::Color3B WidgetReader::colorOf(const rapidjson::Value& options, const char* r, const char* g, const char* b,
                                    int missing)
{
    const DictionaryHelper& d = dict();
    auto component = [&](const char* key) {
        // Presence is tested first because the accessor's 0 for an absent key would darken the
        // colour. With `missing` at 255, an absent key gives 255, while a present 300 gives 44.
        return low8(d.checkObjectExist(options, key) ? d.getIntValue(options, key) : missing);
    };
    return kite::Color3B(component(r), component(g), component(b));
}

kite::Rect WidgetReader::capInsetsOf(const rapidjson::Value& options)
{
    const DictionaryHelper& d = dict();
    return kite::Rect(d.getFloatValue(options, "capInsetsX"), d.getFloatValue(options, "capInsetsY"),
                      d.getFloatValue(options, "capInsetsWidth"), d.getFloatValue(options, "capInsetsHeight"));
}

std::string WidgetReader::makeResourcePath(const rapidjson::Value& dictionary, const char* key, int type)
{
    const char* name = dict().getStringValue(dictionary, key);
    // Tested before the directory is added, as type 0 would otherwise return the bare directory as
    // if it were a file.
    if (name == nullptr || *name == '\0') {
        return {};
    }
    switch (type) {
    case 0:
        // Plain concatenation with no separator added, so the path must already end in one: "ui/"
        // and "a.png" give "ui/a.png".
        return GUIReader::getInstance()->getFilePath() + name;
    case 1:
        return name;
    default:
        return {};
    }
}

WidgetReader::Resource WidgetReader::resourceOf(const rapidjson::Value& options, const char* key)
{
    const rapidjson::Value& resource = dict().getSubDictionary(options, key);
    Resource result;
    // The type is kept even when no name results from it: type 2 gives an empty name but still
    // reaches the caller as 2. With no dictionary under the key, the result is type 0 and an empty
    // name.
    result.type = dict().getIntValue(resource, "resourceType");
    result.name = makeResourcePath(resource, "path", result.type);
    return result;
}

void WidgetReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    const DictionaryHelper& d = dict();
    if (d.checkObjectExist(options, "ignoreSize")) {
        widget->ignoreContentAdaptWithSize(d.getBooleanValue(options, "ignoreSize"));
    }
    // From here to the position, keys are written whether present or not, so a missing one resets
    // the property to 0, false or, for the name, "default". Percent and absolute values are both
    // handed over, whatever the two types say.
    widget->setSizeType(static_cast<Widget::SizeType>(d.getIntValue(options, "sizeType")));
    widget->setPositionType(static_cast<Widget::PositionType>(d.getIntValue(options, "positionType")));
    widget->setSizePercent(
        kite::Vec2(d.getFloatValue(options, "sizePercentX"), d.getFloatValue(options, "sizePercentY")));
    widget->setPositionPercent(
        kite::Vec2(d.getFloatValue(options, "positionPercentX"), d.getFloatValue(options, "positionPercentY")));
    widget->setSize(sizeOf(options));
    widget->setTag(d.getIntValue(options, "tag"));
    widget->setActionTag(d.getIntValue(options, "actiontag"));
    widget->setTouchEnabled(d.getBooleanValue(options, "touchAble"));
    widget->setName(stringOr(options, "name", "default"));
    widget->setPosition(kite::Vec2(d.getFloatValue(options, "x"), d.getFloatValue(options, "y")));
    // Scale, rotation and visibility are guarded because the accessor's defaults would do harm: a
    // missing "scaleX" would scale the widget to 0 and a missing "visible" would hide it.
    if (d.checkObjectExist(options, "scaleX")) {
        widget->setScaleX(d.getFloatValue(options, "scaleX"));
    }
    if (d.checkObjectExist(options, "scaleY")) {
        widget->setScaleY(d.getFloatValue(options, "scaleY"));
    }
    if (d.checkObjectExist(options, "rotation")) {
        widget->setRotation(d.getFloatValue(options, "rotation"));
    }
    if (d.checkObjectExist(options, "visible")) {
        widget->setVisible(d.getBooleanValue(options, "visible"));
    }
    widget->setLocalZOrder(d.getIntValue(options, "ZOrder"));
    if (d.checkObjectExist(options, "layoutParameter")) {
        applyLayoutParameter(widget, options);
    }
}

void WidgetReader::setColorPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    const DictionaryHelper& d = dict();
    // Guarded because a missing key would read as 0 and make the widget fully transparent.
    if (d.checkObjectExist(options, "opacity")) {
        widget->setOpacity(low8(d.getIntValue(options, "opacity")));
    }
    widget->setColor(colorOf(options, "colorR", "colorG", "colorB", 255));
    applyAnchorPoint(widget, options);
    widget->setFlippedX(d.getBooleanValue(options, "flipX"));
    widget->setFlippedY(d.getBooleanValue(options, "flipY"));
}

void WidgetReader::applyAnchorPoint(Widget* widget, const rapidjson::Value& options)
{
    const DictionaryHelper& d = dict();
    const bool hasX = d.checkObjectExist(options, "anchorPointX");
    const bool hasY = d.checkObjectExist(options, "anchorPointY");
    if (!hasX && !hasY) {
        return;
    }
    // Read before the write so that a lone key changes one axis: from (0.5, 0.5), only
    // "anchorPointX" at 0 gives (0, 0.5).
    const kite::Vec2 current = widget->getAnchorPoint();
    widget->setAnchorPoint(kite::Vec2(hasX ? d.getFloatValue(options, "anchorPointX") : current.x,
                                      hasY ? d.getFloatValue(options, "anchorPointY") : current.y));
}

} // namespace kitestudio
