#pragma once
// The property reader of the keys every widget has, in the "options" object
// of a widget node in newer layout files. The readers of the widget kinds
// (WidgetReaders.h) derive from it: each applies these common keys first,
// then its kind's keys, then the colour keys.
//
// Readers never fail: every key is read through the JSON accessor, so a
// missing key or one of the wrong JSON type applies the accessor's default
// (0, false, the empty string). Readers hold no state; each class has one
// instance, made on first use and never destroyed. Main thread only, during a
// layout load.

#include "kite/editor-content/WidgetReaderProtocol.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Types.h"

#include <rapidjson/document.h>

#include <string>

namespace kite::ui {
class Widget;
}

namespace kitestudio {

class WidgetReader : public kite::Ref, public WidgetReaderProtocol {
public:
    static WidgetReader* getInstance();
    // The object-factory creator: the singleton.
    static kite::Ref* createInstance();

    // The common keys: sizes and positions (absolute or percent), tag,
    // action tag, touch, name, scale, rotation, visibility, z order and the
    // layout parameter.
    void setPropsFromJsonDictionary(kite::ui::Widget* widget, const rapidjson::Value& options) override;
    // Opacity, colour (white where a component is missing), anchor point and
    // flips.
    virtual void setColorPropsFromJsonDictionary(kite::ui::Widget* widget, const rapidjson::Value& options);

    // Sets the anchor point from "anchorPointX" / "anchorPointY", keeping the
    // current component for a missing one; nothing when both are missing.
    void applyAnchorPoint(kite::ui::Widget* widget, const rapidjson::Value& options);

    // The name of the resource that `dictionary[key]` names for the resource
    // type: type 0 (an image file) prefixes the directory of the layout file
    // being loaded, type 1 (a sprite frame) is the name itself, any other
    // type, a missing or empty name give the empty name (which loads nothing).
    std::string makeResourcePath(const rapidjson::Value& dictionary, const char* key, int type);

    // Key helpers shared with the older generation's reader (GUIReader.h).
    // A colour from three int keys, each cut to its low 8 bits; a missing
    // key gives `missing`, a present one of another type 0.
    static kite::Color3B colorOf(const rapidjson::Value& options, const char* r, const char* g, const char* b,
                                 int missing);
    // The rectangle ("capInsetsX", "capInsetsY", "capInsetsWidth",
    // "capInsetsHeight").
    static kite::Rect capInsetsOf(const rapidjson::Value& options);

protected:
    WidgetReader() = default;

    // Helpers of the derived readers.
    // The size the common keys give: the window size in points when
    // "adaptScreen" is true, else ("width", "height").
    static kite::Size sizeOf(const rapidjson::Value& options);
    // The resource dictionary `options[key]`: its resolved name and type.
    struct Resource {
        std::string name;
        int type = 0;
    };
    Resource resourceOf(const rapidjson::Value& options, const char* key);
};

} // namespace kitestudio
