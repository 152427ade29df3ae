// The text field's listener entry: addEventListenerTextField(function) on
// ktui.TextField. The function is called from the widget's frame update with
// the widget and the event (0 attach with the input method, 1 detach,
// 2 insert text, 3 delete backward).

#include "kite/scripting/handwritten/lua_kite_studio_event_listener.h"

#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/widgets/TextField.h"

namespace kite {

namespace {

// addEventListenerTextField(function)
int textFieldAddEventListener(lua_State* L)
{
    ui::TextField* field = LuaBind<ui::TextField, "ktui.TextField">::self(L);
    if (field == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    if (LuaKiteStudioEventListener* listener =
            newStudioEventListener(L, field, "textfieldEventListener", "addEventListenerTextField")) {
        field->addEventListenerTextField(listener, static_cast<ui::TextField::SEL_TextFieldEvent>(
                                                       &LuaKiteStudioEventListener::dispatchEvent<ui::TextField::EventType>));
    }
    return 0;
}

const LuaMethod kTextFieldMethods[] = {
    {"addEventListenerTextField", textFieldAddEventListener},
};

} // namespace

void registerUiTextFieldMethods(lua_State* L)
{
    luaAddMethods(L, "ktui.TextField", kTextFieldMethods);
}

} // namespace kite
