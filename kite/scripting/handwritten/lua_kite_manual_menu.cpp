// kt.MenuItem's tap handler, the creators of kt.Menu and the menu items, and
// kt.Menu's alignItemsInRows and alignItemsInColumns. Objects taken from the
// arguments are checked for their class: an argument that is no object of
// the class wanted is skipped by the list creators and refused by the others.

#include "kite/scripting/handwritten/lua_kite_manual_menu.h"

#include "kite/foundation/Value.h"
#include "kite/menus/Menu.h"
#include "kite/menus/MenuItem.h"
#include "kite/scripting/host/LuaBasicConversions.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"

#include <string>

namespace kite {

namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;
using MenuItemS = LuaBind<MenuItem, "kt.MenuItem">;
using MenuS = LuaBind<Menu, "kt.Menu">;

// The object of the argument at lo when it is a live T (by the script type
// of its registration), else null.
template <class T>
T* objectArg(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA) {
        return nullptr;
    }
    Ref* object = luaCheckedObject<Ref>(L, lo, "kt.Ref");
    return object != nullptr ? dynamic_cast<T*>(object) : nullptr;
}

std::string stringArg(lua_State* L, int lo)
{
    if (lua_type(L, lo) == LUA_TNIL) {
        return std::string();
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, lo, &length);
    return text != nullptr ? std::string(text, length) : std::string();
}

const LuaMethod kMenuItemMethods[] = {
    {"registerScriptTapHandler", MenuItemS::method<[](MenuItem* item, LuaHandler handler) {
         ScriptHandlerMgr::getInstance()->addObjectHandler(item, handler.ref(), HandlerType::MENU_CLICKED);
     }>},
    {"unregisterScriptTapHandler", MenuItemS::method<[](MenuItem* item) {
         ScriptHandlerMgr::getInstance()->removeObjectHandler(item, HandlerType::MENU_CLICKED);
     }>},
};

// create(), create(normal, selected), create(normal, selected, disabled)
int menuItemImageCreate(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    MenuItemImage* item = nullptr;
    if (argc == 0) {
        item = MenuItemImage::create();
    } else if (argc == 2) {
        item = MenuItemImage::create(stringArg(L, 2), stringArg(L, 3));
    } else if (argc == 3) {
        item = MenuItemImage::create(stringArg(L, 2), stringArg(L, 3), stringArg(L, 4));
    } else {
        return 0;
    }
    luaPushObject(L, item);
    return 1;
}

// create(label)
int menuItemLabelCreate(lua_State* L)
{
    if (lua_gettop(L) - 1 != 1) {
        return 0;
    }
    // Anything but a node gives no item (nil).
    Node* label = objectArg<Node>(L, 2);
    luaPushObject(L, label != nullptr ? MenuItemLabel::create(label) : nullptr);
    return 1;
}

// create(text)
int menuItemFontCreate(lua_State* L)
{
    if (lua_gettop(L) - 1 != 1) {
        return 0;
    }
    luaPushObject(L, MenuItemFont::create(stringArg(L, 2)));
    return 1;
}

// create(normal, selected [, disabled])
int menuItemSpriteCreate(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3) {
        return 0;
    }
    Node* normal = objectArg<Node>(L, 2);
    Node* selected = objectArg<Node>(L, 3);
    Node* disabled = argc == 3 ? objectArg<Node>(L, 4) : nullptr;
    luaPushObject(L, MenuItemSprite::create(normal, selected, disabled));
    return 1;
}

// create(item, ...): the items become the sub-items in order; item 0 shows.
int menuItemToggleCreate(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc < 1) {
        return 0;
    }
    MenuItemToggle* toggle = MenuItemToggle::create();
    for (int i = 2; i <= argc + 1; ++i) {
        if (MenuItem* item = objectArg<MenuItem>(L, i)) {
            toggle->addSubItem(item);
        }
    }
    toggle->setSelectedIndex(0);
    luaPushObject(L, toggle);
    return 1;
}

// create(item, ...): an empty menu without arguments.
int menuCreate(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    Vector<MenuItem*> items;
    for (int i = 2; i <= argc + 1; ++i) {
        if (MenuItem* item = objectArg<MenuItem>(L, i)) {
            items.pushBack(item);
        }
    }
    luaPushObject(L, Menu::createWithArray(items));
    return 1;
}

// The counts of all arguments, as the script host turns values into a list.
template <void (Menu::*Align)(const ValueVector&)>
int menuAlign(lua_State* L)
{
    Menu* menu = MenuS::self(L);
    const int argc = lua_gettop(L) - 1;
    if (menu == nullptr || argc < 1) {
        return 0;
    }
    ValueVector counts;
    if (!luaval_variadic_to_valuevector(L, argc, &counts)) {
        return 0;
    }
    (menu->*Align)(counts);
    return 0;
}

const LuaMethod kMenuItemImageMethods[] = {
    {"create", menuItemImageCreate,
     {"() -> kt.MenuItemImage\n(normalImage: string, selectedImage: string) -> kt.MenuItemImage\n"
      "(normalImage: string, selectedImage: string, disabledImage: string) -> kt.MenuItemImage",
      true}}};
const LuaMethod kMenuItemLabelMethods[] = {{"create", menuItemLabelCreate, {"(label: kt.Node) -> kt.MenuItemLabel", true}}};
const LuaMethod kMenuItemFontMethods[] = {{"create", menuItemFontCreate, {"(text: string) -> kt.MenuItemFont", true}}};
const LuaMethod kMenuItemSpriteMethods[] = {
    {"create", menuItemSpriteCreate,
     {"(normalSprite: kt.Node, selectedSprite: kt.Node) -> kt.MenuItemSprite\n"
      "(normalSprite: kt.Node, selectedSprite: kt.Node, disabledSprite: kt.Node) -> kt.MenuItemSprite", true}}};
const LuaMethod kMenuItemToggleMethods[] = {
    {"create", menuItemToggleCreate, {"(item: kt.MenuItem, ...) -> kt.MenuItemToggle", true}}};
const LuaMethod kMenuMethods[] = {
    {"create", menuCreate, {"() -> kt.Menu\n(item: kt.MenuItem, ...) -> kt.Menu", true}},
    {"alignItemsInRows", menuAlign<&Menu::alignItemsInRowsWithArray>, {"(count: integer, ...)"}},
    {"alignItemsInColumns", menuAlign<&Menu::alignItemsInColumnsWithArray>, {"(count: integer, ...)"}},
};

} // namespace

std::span<const LuaMethod> menuItemManualMethods()
{
    return kMenuItemMethods;
}

std::span<const LuaMethod> menuItemImageManualMethods()
{
    return kMenuItemImageMethods;
}

std::span<const LuaMethod> menuItemLabelManualMethods()
{
    return kMenuItemLabelMethods;
}

std::span<const LuaMethod> menuItemFontManualMethods()
{
    return kMenuItemFontMethods;
}

std::span<const LuaMethod> menuItemSpriteManualMethods()
{
    return kMenuItemSpriteMethods;
}

std::span<const LuaMethod> menuItemToggleManualMethods()
{
    return kMenuItemToggleMethods;
}

std::span<const LuaMethod> menuManualMethods()
{
    return kMenuMethods;
}

} // namespace kite
