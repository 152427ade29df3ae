#pragma once
// Helper, the searches of a widget tree: depth-first, the root first,
// children in the order of getChildren() (non-widget children skipped); the
// first match, or null for a null root or no match.

#include <string>

namespace kite::ui {

class Widget;

class Helper {
public:
    static Widget* seekWidgetByTag(Widget* root, int tag);
    static Widget* seekWidgetByName(Widget* root, const std::string& name);
    static Widget* seekActionWidgetByActionTag(Widget* root, int tag);
};

} // namespace kite::ui
