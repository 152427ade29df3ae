// How the scroll and table views' events reach Lua, with the data-source
// queries whose results the view collects.

#include "kite/scripting/handwritten/lua_kite_script_events.h"

#include "kite/scripting/handwritten/lua_kite_handler_call.h"

namespace kite {

using HandlerType = ScriptHandlerMgr::HandlerType;

namespace {

// Both ends count as inside. The test compares the enum's integer values, so the kinds between two
// named ends must stay consecutive in HandlerType.
bool between(HandlerType kind, HandlerType first, HandlerType last)
{
    return static_cast<int>(first) <= static_cast<int>(kind) && static_cast<int>(kind) <= static_cast<int>(last);
}

} // namespace

// Scroll kinds pass the view alone, cell kinds pass the view and then the cell. The range tests
// decide how many arguments the script handler gets.
int sendTableViewEvent(Ref* view, HandlerType kind, Ref* cell)
{
    if (between(kind, HandlerType::SCROLLVIEW_SCROLL, HandlerType::SCROLLVIEW_ZOOM)) {
        return callScriptHandler(scriptHandlerOf(view, kind), [&](LuaStack& stack) {
            stack.pushObject(view, "kt.TableView");
            return 1;
        });
    }
    // A cell kind without a cell, or a kind from neither range, ends here with 0 and no handler is
    // looked up.
    if (!between(kind, HandlerType::TABLECELL_TOUCHED, HandlerType::TABLECELL_WILL_RECYCLE) || cell == nullptr) {
        return 0;
    }
    return callScriptHandler(scriptHandlerOf(view, kind), [&](LuaStack& stack) {
        stack.pushObject(view, "kt.TableView");
        stack.pushObject(cell, "kt.TableViewCell");
        return 2;
    });
}

// The index is used for the two per-cell kinds only; the cell-count query ignores it. Other kinds
// return 0 without calling collect.
int queryTableView(Ref* view, HandlerType kind, long index, const std::function<void(lua_State*, int)>& collect)
{
    LuaStack* stack = installedScriptStack();
    if (kind == HandlerType::TABLEVIEW_NUMS_OF_CELLS) {
        return callScriptHandlerForResults(stack, scriptHandlerOf(view, kind), 1, collect, [&](LuaStack& s) {
            s.pushObject(view, "kt.TableView");
            return 1;
        });
    }
    if (kind != HandlerType::TABLECELL_SIZE_FOR_INDEX && kind != HandlerType::TABLECELL_AT_INDEX) {
        return 0;
    }
    // The size query asks the handler for two results and the cell query for one, so collect has
    // to read a matching number.
    const int numResults = kind == HandlerType::TABLECELL_SIZE_FOR_INDEX ? 2 : 1;
    return callScriptHandlerForResults(stack, scriptHandlerOf(view, kind), numResults, collect, [&](LuaStack& s) {
        s.pushObject(view, "kt.TableView");
        s.pushLong(index);
        return 2;
    });
}

int sendIntValueEvent(Ref* object, HandlerType kind, int value)
{
    return callScriptHandler(scriptHandlerOf(object, kind), [&](LuaStack& stack) {
        stack.pushInt(value);
        return 1;
    });
}

int sendPlainEvent(Ref* object, HandlerType kind)
{
    return callScriptHandler(scriptHandlerOf(object, kind), [](LuaStack&) { return 0; });
}

} // namespace kite
