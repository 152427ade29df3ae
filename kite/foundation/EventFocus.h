#pragma once
// Focus moving from one widget to another.

#include "kite/foundation/Event.h"

namespace kite {

namespace ui {
class Widget;
}

class EventFocus : public Event {
public:
    // Either widget may be null.
    EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus);

    ui::Widget* getWidgetGetFocus() const { return _widgetGetFocus; }
    ui::Widget* getWidgetLoseFocus() const { return _widgetLoseFocus; }

private:
    ui::Widget* _widgetGetFocus;   // not retained
    ui::Widget* _widgetLoseFocus;  // not retained
};

} // namespace kite
