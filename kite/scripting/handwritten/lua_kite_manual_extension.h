#pragma once
// The hand-written methods of the extension classes: control-event and
// edit-box handlers, the scroll and table views' delegates and data source
// that call the scripts' handlers, and kt.TableView's create.

#include <lua.hpp>

namespace kite {

// Adds the methods to kt.Control, kt.EditBox, kt.ScrollView and kt.TableView
// (a class that is not registered gets nothing).
void registerExtensionManualMethods(lua_State* L);

} // namespace kite
