/*
 * Defines the listener ID for focus events and builds the event from the widget losing focus,
 * given first, and the one gaining it.
 */
#include "kite/foundation/EventFocus.h"
#include "kite/foundation/EventListenerFocus.h"

namespace kite {

const EventListener::ListenerID EventListenerFocus::LISTENER_ID = "__kt_focus_event";

EventFocus::EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
    : Event(Type::FOCUS), _widgetGetFocus(widgetGetFocus), _widgetLoseFocus(widgetLoseFocus)
{
}

} // namespace kite
