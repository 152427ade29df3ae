// The extension classes' script handlers. A Lua function handed to a control,
// a scroll view or a table view becomes a handler id kept per object and
// kind; the adapters below turn the views' delegate and data-source calls
// into calls of those handlers.
//
// The adapters have no state of their own: every call finds its handler
// through the view it is given. The views therefore call one process-wide
// adapter of each kind, while the reference-counted adapters that scripts
// see live in the view's user object; a script that replaces the user object
// leaves no view calling a freed delegate.

#include "kite/scripting/handwritten/lua_kite_manual_extension.h"

#include "kite/extensions/Control.h"
#include "kite/extensions/EditBox.h"
#include "kite/extensions/ScrollView.h"
#include "kite/extensions/TableView.h"
#include "kite/foundation/KTDictionary.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/scripting/handwritten/lua_kite_handler_call.h"
#include "kite/scripting/handwritten/lua_kite_script_events.h"
#include "kite/scripting/host/LuaBasicConversions.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"

#include <cmath>

namespace kite {

using HandlerType = ScriptHandlerMgr::HandlerType;
using extension::Control;
using extension::EditBox;
using extension::ScrollView;
using extension::ScrollViewDelegate;
using extension::TableView;
using extension::TableViewCell;
using extension::TableViewDataSource;
using extension::TableViewDelegate;

// ---- adapters -------------------------------------------------------------------------

class LuaScrollViewDelegate : public Ref, public ScrollViewDelegate {
public:
    void scrollViewDidScroll(ScrollView* view) override { send(view, HandlerType::SCROLLVIEW_SCROLL); }
    void scrollViewDidZoom(ScrollView* view) override { send(view, HandlerType::SCROLLVIEW_ZOOM); }

private:
    // The handler gets one empty string.
    static void send(ScrollView* view, HandlerType kind)
    {
        if (view == nullptr) {
            return;
        }
        callScriptHandler(scriptHandlerOf(view, kind), [](LuaStack& stack) {
            stack.pushString("", 0);
            return 1;
        });
    }
};

class LUA_TableViewDelegate : public Ref, public TableViewDelegate {
public:
    void scrollViewDidScroll(ScrollView* view) override
    {
        if (view != nullptr) {
            sendTableViewEvent(view, HandlerType::SCROLLVIEW_SCROLL);
        }
    }
    void scrollViewDidZoom(ScrollView* view) override
    {
        if (view != nullptr) {
            sendTableViewEvent(view, HandlerType::SCROLLVIEW_ZOOM);
        }
    }
    void tableCellTouched(TableView* table, TableViewCell* cell) override
    {
        sendCell(table, cell, HandlerType::TABLECELL_TOUCHED);
    }
    void tableCellHighlight(TableView* table, TableViewCell* cell) override
    {
        sendCell(table, cell, HandlerType::TABLECELL_HIGHLIGHT);
    }
    void tableCellUnhighlight(TableView* table, TableViewCell* cell) override
    {
        sendCell(table, cell, HandlerType::TABLECELL_UNHIGHLIGHT);
    }
    void tableCellWillRecycle(TableView* table, TableViewCell* cell) override
    {
        sendCell(table, cell, HandlerType::TABLECELL_WILL_RECYCLE);
    }

private:
    static void sendCell(TableView* table, TableViewCell* cell, HandlerType kind)
    {
        if (table != nullptr && cell != nullptr) {
            sendTableViewEvent(table, kind, cell);
        }
    }
};

class LUA_TableViewDataSource : public Ref, public TableViewDataSource {
public:
    // The handler returns the height first, then the width; a missing or
    // non-numeric value reads as 0.
    Size tableCellSizeForIndex(TableView* table, ssize_t idx) override
    {
        Size size;
        if (table == nullptr) {
            return size;
        }
        queryTableView(table, HandlerType::TABLECELL_SIZE_FOR_INDEX, static_cast<long>(idx),
                       [&](lua_State* L, int) {
                           size.width = numberAt(L, -1);
                           size.height = numberAt(L, -2);
                           lua_pop(L, 2);
                       });
        return size;
    }

    // A result that is neither nil nor a table-view cell is refused (logged).
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        TableViewCell* cell = nullptr;
        if (table == nullptr) {
            return nullptr;
        }
        queryTableView(table, HandlerType::TABLECELL_AT_INDEX, static_cast<long>(idx), [&](lua_State* L, int) {
            if (!lua_isnil(L, -1)) {
                cell = luaCheckedObject<TableViewCell>(L, -1, "kt.TableViewCell");
                if (cell == nullptr) {
                    cpp_log("error", "TableView: the cell handler gave a %s for index %ld, not a kt.TableViewCell",
                            luaL_typename(L, -1), static_cast<long>(idx));
                }
            }
            lua_pop(L, 1);
        });
        return cell;
    }

    ssize_t numberOfCellsInTableView(TableView* table) override
    {
        ssize_t count = 0;
        if (table == nullptr) {
            return 0;
        }
        queryTableView(table, HandlerType::TABLEVIEW_NUMS_OF_CELLS, 0, [&](lua_State* L, int) {
            const double value = numberAt(L, -1);
            // Whole numbers within the range of a count; others read as 0.
            if (value >= -2147483648.0 && value <= 2147483647.0) {
                count = static_cast<ssize_t>(value);
            }
            lua_pop(L, 1);
        });
        return count;
    }

private:
    static double numberAt(lua_State* L, int index)
    {
        if (lua_type(L, index) != LUA_TNUMBER) {
            return 0;
        }
        const double value = lua_tonumber(L, index);
        return std::isfinite(value) ? value : 0;
    }
};

namespace {

// The adapters the views call (see the top of the file).
LuaScrollViewDelegate& scrollDelegate()
{
    static auto* adapter = new LuaScrollViewDelegate();
    return *adapter;
}
LUA_TableViewDelegate& tableDelegate()
{
    static auto* adapter = new LUA_TableViewDelegate();
    return *adapter;
}
LUA_TableViewDataSource& tableDataSource()
{
    static auto* adapter = new LUA_TableViewDataSource();
    return *adapter;
}

HandlerType kindOf(int kind)
{
    return static_cast<HandlerType>(kind);
}

// A script number as an int, cut toward zero; false for a value no int holds.
bool toInt(double value, int& out)
{
    if (!(value > -2147483648.0 && value < 2147483648.0)) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// The table's user object as its dictionary: made when there is none; null
// when the user object is something else, which is left alone.
__Dictionary* tableDictionary(TableView* table)
{
    Ref* user = table->getUserObject();
    if (user == nullptr) {
        __Dictionary* dictionary = __Dictionary::create();
        table->setUserObject(dictionary);
        return dictionary;
    }
    return dynamic_cast<__Dictionary*>(user);
}

using ControlS = LuaBind<Control, "kt.Control">;
using ScrollS = LuaBind<ScrollView, "kt.ScrollView">;
using TableS = LuaBind<TableView, "kt.TableView">;

const LuaMethod kControlMethods[] = {
    {"registerControlEventHandler", ControlS::method<[](Control* control, LuaHandler function, LuaNumber mask) {
         int bits = 0;
         if (!toInt(mask.value, bits)) {
             return;
         }
         // One handler id per kind: removing or replacing one kind releases
         // only its own id, and the other kinds keep calling the function.
         for (int i = 0; i < Control::kEventCount; ++i) {
             if ((bits & (1 << i)) != 0) {
                 ScriptHandlerMgr::getInstance()->addObjectHandler(
                     control, function.ref(), kindOf(static_cast<int>(HandlerType::CONTROL_TOUCH_DOWN) + i));
             }
         }
     }>},
    {"unregisterControlEventHandler", ControlS::method<[](Control* control, LuaNumber mask) {
         int bits = 0;
         if (!toInt(mask.value, bits)) {
             return;
         }
         // Every kind of the mask: each holds an id of its own, so removing
         // one leaves the others calling their function.
         for (int i = 0; i < Control::kEventCount; ++i) {
             if ((bits & (1 << i)) != 0) {
                 ScriptHandlerMgr::getInstance()->removeObjectHandler(
                     control, kindOf(static_cast<int>(HandlerType::CONTROL_TOUCH_DOWN) + i));
             }
         }
     }>},
};

using EditBoxS = LuaBind<EditBox, "kt.EditBox">;

const LuaMethod kEditBoxMethods[] = {
    {"registerScriptEditBoxHandler", EditBoxS::method<[](EditBox* box, LuaHandler function) {
         box->registerScriptEditBoxHandler(function.ref());
     }>},
    {"unregisterScriptEditBoxHandler", EditBoxS::method<[](EditBox* box) { box->unregisterScriptEditBoxHandler(); }>},
};

template <class S, class V>
constexpr LuaMethod registerViewHandler()
{
    return {"registerScriptHandler", S::template method<[](V* view, LuaHandler handler, LuaNumber kind) {
                int offset = 0;
                if (!toInt(kind.value, offset) || 1000000 < offset || offset < -1000000) {
                    return;
                }
                ScriptHandlerMgr::getInstance()->addObjectHandler(
                    view, handler.ref(), kindOf(static_cast<int>(HandlerType::SCROLLVIEW_SCROLL) + offset));
            }>};
}

template <class S, class V>
constexpr LuaMethod unregisterViewHandler()
{
    return {"unregisterScriptHandler", S::template method<[](V* view, LuaNumber kind) {
                int offset = 0;
                if (!toInt(kind.value, offset) || 1000000 < offset || offset < -1000000) {
                    return;
                }
                ScriptHandlerMgr::getInstance()->removeObjectHandler(
                    view, kindOf(static_cast<int>(HandlerType::SCROLLVIEW_SCROLL) + offset));
            }>};
}

const LuaMethod kScrollViewMethods[] = {
    {"setDelegate", ScrollS::method<[](ScrollView* view) {
         auto* delegate = new LuaScrollViewDelegate();
         view->setUserObject(delegate);
         view->setDelegate(&scrollDelegate());
         delegate->release();
     }>},
    registerViewHandler<ScrollS, ScrollView>(),
    unregisterViewHandler<ScrollS, ScrollView>(),
};

// create(size [, container]): a table view over the Lua data source, empty
// until the script registers its handlers and reloads.
int tableViewCreate(lua_State* L)
{
    // The count takes in the class the method is called on.
    const int argc = lua_gettop(L);
    if (argc != 2 && argc != 3) {
        return 0;
    }
    Size size;
    if (!luaval_to_size(L, 2, &size)) {
        size = Size::ZERO;
    }
    auto* dataSource = new LUA_TableViewDataSource();
    TableView* table = nullptr;
    if (argc == 2) {
        table = TableView::create(&tableDataSource(), size);
    } else {
        Node* container = luaCheckedObject<Node>(L, 3, "kt.Node");
        table = TableView::create(&tableDataSource(), size, container);
    }
    if (table == nullptr) {
        dataSource->release();
        return 0;
    }
    table->reloadData();
    __Dictionary* dictionary = __Dictionary::create();
    dictionary->setObject(dataSource, "TableViewDataSource");
    table->setUserObject(dictionary);
    dataSource->release();
    luaPushObject(L, table);
    return 1;
}

const LuaMethod kTableViewMethods[] = {
    {"setDelegate", TableS::method<[](TableView* table) {
         auto* delegate = new LUA_TableViewDelegate();
         if (__Dictionary* dictionary = tableDictionary(table)) {
             dictionary->setObject(delegate, "TableViewDelegate");
         }
         table->setDelegate(&tableDelegate());
         delegate->release();
     }>},
    {"setDataSource", TableS::method<[](TableView* table) {
         auto* dataSource = new LUA_TableViewDataSource();
         if (__Dictionary* dictionary = tableDictionary(table)) {
             dictionary->setObject(dataSource, "TableViewDataSource");
         }
         table->setDataSource(&tableDataSource());
         dataSource->release();
     }>},
    {"create", tableViewCreate, {"(viewSize: Size) -> kt.TableView\n(viewSize: Size, container: kt.Node) -> kt.TableView", true}},
    registerViewHandler<TableS, TableView>(),
    unregisterViewHandler<TableS, TableView>(),
};

} // namespace

void registerExtensionManualMethods(lua_State* L)
{
    luaAddMethods(L, "kt.Control", kControlMethods);
    luaAddMethods(L, "kt.EditBox", kEditBoxMethods);
    luaAddMethods(L, "kt.ScrollView", kScrollViewMethods);
    luaAddMethods(L, "kt.TableView", kTableViewMethods);
}

} // namespace kite
