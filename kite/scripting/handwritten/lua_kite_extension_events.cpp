// How the scroll and table views' events reach Lua, with the data-source
// queries whose results the view collects.

#include "kite/scripting/handwritten/lua_kite_event_handlers.h"

#include "kite/scripting/host/LuaEngine.h"

namespace kite {

namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;

int tableViewEvent(LuaStack& stack, HandlerType kind, int handler, Ref* view, void* value)
{
    if (kind == HandlerType::SCROLLVIEW_SCROLL || kind == HandlerType::SCROLLVIEW_ZOOM) {
        stack.pushObject(view, "kt.TableView");
        return stack.executeFunctionByHandler(handler, 1);
    }
    auto* event = static_cast<LuaTableViewEventData*>(value);
    if (event->value == nullptr) {
        return 0;
    }
    stack.pushObject(view, "kt.TableView");
    stack.pushObject(static_cast<Ref*>(event->value), "kt.TableViewCell");
    return stack.executeFunctionByHandler(handler, 2);
}

int intValueEvent(LuaStack& stack, HandlerType, int handler, Ref*, void* value)
{
    stack.pushInt(*static_cast<int*>(value));
    return stack.executeFunctionByHandler(handler, 1);
}

int plainEvent(LuaStack& stack, HandlerType, int handler, Ref*, void*)
{
    return stack.executeFunctionByHandler(handler, 0);
}

int tableViewQuery(LuaStack& stack, HandlerType kind, int handler, Ref* view, void* value, int /*numResults*/,
                   const std::function<void(lua_State*, int)>& collect)
{
    auto* event = static_cast<LuaTableViewEventData*>(value);
    if (kind == HandlerType::TABLEVIEW_NUMS_OF_CELLS) {
        stack.pushObject(view, "kt.TableView");
        return stack.executeFunctionWithResults(handler, 1, 1, collect);
    }
    if (event->value == nullptr) {
        return 0;
    }
    stack.pushObject(view, "kt.TableView");
    stack.pushLong(*static_cast<long*>(event->value));
    int wanted = kind == HandlerType::TABLECELL_SIZE_FOR_INDEX ? 2 : 1;
    return stack.executeFunctionWithResults(handler, 2, wanted, collect);
}

} // namespace

void registerExtensionEventHandlers()
{
    for (int kind = static_cast<int>(HandlerType::SCROLLVIEW_SCROLL);
         kind <= static_cast<int>(HandlerType::TABLECELL_WILL_RECYCLE); ++kind) {
        LuaEngine::setObjectEventHandler(static_cast<HandlerType>(kind), tableViewEvent);
    }
    LuaEngine::setObjectEventHandler(static_cast<HandlerType>(31), intValueEvent);
    LuaEngine::setObjectEventHandler(static_cast<HandlerType>(32), plainEvent);
    LuaEngine::setObjectEventHandler(static_cast<HandlerType>(33), intValueEvent);
    for (HandlerType kind : {HandlerType::TABLECELL_SIZE_FOR_INDEX, HandlerType::TABLECELL_AT_INDEX,
                             HandlerType::TABLEVIEW_NUMS_OF_CELLS}) {
        LuaEngine::setObjectQueryHandler(kind, tableViewQuery);
    }
}

} // namespace kite
