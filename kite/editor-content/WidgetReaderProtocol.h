#pragma once
// The interface of a property reader of newer layout files: one reader per
// widget kind applies a widget node's "options" object to the widget. Readers
// are stateless singletons handed out by the object factory.

#include <rapidjson/document.h>

namespace kite::ui {
class Widget;
}

namespace kitestudio {

class WidgetReaderProtocol {
public:
    virtual ~WidgetReaderProtocol() = default;
    virtual void setPropsFromJsonDictionary(kite::ui::Widget* widget, const rapidjson::Value& options) = 0;
};

} // namespace kitestudio
