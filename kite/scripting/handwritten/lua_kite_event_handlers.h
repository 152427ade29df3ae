#pragma once
// Each binding area installs in the Lua engine the handlers of the event
// kinds it owns; its module registration calls its function here.

namespace kite {

// Node, menu, call-function, schedule, touch, keypad, accelerometer, control
// and common script events; the event-listener kinds 36 to 51.
void registerCoreEventHandlers();
// Scroll and table views (kinds 21 to 29) and kinds 31 to 33.
void registerExtensionEventHandlers();
// Widget events (kind 34).
void registerUiEventHandlers();
// Armature events (kind 35).
void registerStudioEventHandlers();

} // namespace kite
