// kt.Menu and the menu items, kt.ClippingNode, kt.RenderTexture and
// kt.ProtectedNode.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/menus/Menu.h"
#include "kite/menus/MenuItem.h"
#include "kite/renderer/Image.h"
#include "kite/scene/ClippingNode.h"
#include "kite/scene/ProtectedNode.h"
#include "kite/scene/RenderTexture.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scripting/classes/lua_kite_enum_ranges.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

// No entry here builds a Menu: the table covers enabling a menu that already exists and lining up
// its items. The entries name the C++ methods directly, so their parameter lists are those of Menu
// itself, and a changed signature there changes what scripts have to pass.
int lua_register_kite_Menu(lua_State* L)
{
    using S = LuaBind<Menu, "kt.Menu">;
    static const LuaMethod methods[] = {
        {"setEnabled", S::method<&Menu::setEnabled>},
        {"alignItemsVertically", S::method<&Menu::alignItemsVertically>},
        {"isEnabled", S::method<&Menu::isEnabled>},
        {"alignItemsHorizontallyWithPadding", S::method<&Menu::alignItemsHorizontallyWithPadding>},
        {"alignItemsVerticallyWithPadding", S::method<&Menu::alignItemsVerticallyWithPadding>},
        {"alignItemsHorizontally", S::method<&Menu::alignItemsHorizontally>},
    };
    return S::registerClass(L, "kt.Layer", methods);
}

// These entries are the ones shared by the item classes below, which reach them by naming
// kt.MenuItem as their base, directly or through another item class. Renaming one here affects
// scripts that use it on any of those items.
int lua_register_kite_MenuItem(lua_State* L)
{
    using S = LuaBind<MenuItem, "kt.MenuItem">;
    static const LuaMethod methods[] = {
        {"setEnabled", S::method<&MenuItem::setEnabled>},
        {"activate", S::method<&MenuItem::activate>},
        {"isEnabled", S::method<&MenuItem::isEnabled>},
        {"selected", S::method<&MenuItem::selected>},
        {"isSelected", S::method<&MenuItem::isSelected>},
        {"unselected", S::method<&MenuItem::unselected>},
        {"rect", S::method<&MenuItem::rect>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

int lua_register_kite_MenuItemLabel(lua_State* L)
{
    using S = LuaBind<MenuItemLabel, "kt.MenuItemLabel">;
    using P = MenuItemLabel;
    // P only shortens the class name in the entries. Each of them names a method directly, which
    // compiles only while that method has a single overload in MenuItemLabel.
    static const LuaMethod methods[] = {
        {"getDisabledColor", S::method<&P::getDisabledColor>},
        {"setString", S::method<&P::setString>},
        {"setLabel", S::method<&P::setLabel>},
        {"setDisabledColor", S::method<&P::setDisabledColor>},
        {"getLabel", S::method<&P::getLabel>},
    };
    return S::registerClass(L, "kt.MenuItem", methods);
}

// A class of scripts that this engine does not have: an empty class table
// whose type map entry is the name that class would carry.
int lua_register_kite_MenuItemAtlasFont(lua_State* L)
{
    // LuaBind needs a C++ type, and there is none here, so the type name is written by hand in the
    // mangled form that GCC and Clang use: N and E enclose a nested name, 4 is the length of kite
    // and 17 the length of MenuItemAtlasFont. If the name changes, the number has to change with
    // it. The empty braces mean no methods of its own.
    return luaRegisterClass(L, "kt.MenuItemAtlasFont", "kt.MenuItemLabel", "N4kite17MenuItemAtlasFontE", {});
}

int lua_register_kite_MenuItemFont(lua_State* L)
{
    using S = LuaBind<MenuItemFont, "kt.MenuItemFont">;
    using P = MenuItemFont;
    // Two kinds of font setting stand side by side. The names ending in Obj are called on one
    // item. The four without it go through S::function and call static methods, so they take no
    // item and work on settings of the class; setFontSize(32) is not aimed at an item the script
    // already holds.
    static const LuaMethod methods[] = {
        {"getFontSizeObj", S::method<&P::getFontSizeObj>},
        {"getFontNameObj", S::method<&P::getFontNameObj>},
        {"setFontSizeObj", S::method<&P::setFontSizeObj>},
        {"setFontNameObj", S::method<&P::setFontNameObj>},
        {"setFontName", S::function<[](const std::string& name) { P::setFontName(name); }>},
        {"getFontSize", S::function<[] { return P::getFontSize(); }>},
        {"getFontName", S::function<[] { return P::getFontName(); }>},
        {"setFontSize", S::function<[](int size) { P::setFontSize(size); }>},
    };
    return S::registerClass(L, "kt.MenuItemLabel", methods);
}

// setEnabled, selected and unselected are listed again although kt.MenuItem has them, here bound
// through MenuItemSprite. The image getters and setters come in threes, for normal, selected and
// disabled.
int lua_register_kite_MenuItemSprite(lua_State* L)
{
    using S = LuaBind<MenuItemSprite, "kt.MenuItemSprite">;
    using P = MenuItemSprite;
    static const LuaMethod methods[] = {
        {"setEnabled", S::method<&P::setEnabled>},
        {"selected", S::method<&P::selected>},
        {"setNormalImage", S::method<&P::setNormalImage>},
        {"setDisabledImage", S::method<&P::setDisabledImage>},
        {"setSelectedImage", S::method<&P::setSelectedImage>},
        {"getDisabledImage", S::method<&P::getDisabledImage>},
        {"getSelectedImage", S::method<&P::getSelectedImage>},
        {"getNormalImage", S::method<&P::getNormalImage>},
        {"unselected", S::method<&P::unselected>},
    };
    return S::registerClass(L, "kt.MenuItem", methods);
}

int lua_register_kite_MenuItemImage(lua_State* L)
{
    using S = LuaBind<MenuItemImage, "kt.MenuItemImage">;
    using P = MenuItemImage;
    static const LuaMethod methods[] = {
        {"setDisabledSpriteFrame", S::method<&P::setDisabledSpriteFrame>},
        {"setSelectedSpriteFrame", S::method<&P::setSelectedSpriteFrame>},
        {"setNormalSpriteFrame", S::method<&P::setNormalSpriteFrame>},
    };
    // The base is kt.MenuItemSprite, so this table adds only the setters that take sprite frames;
    // the image entries stay in the base class's table.
    return S::registerClass(L, "kt.MenuItemSprite", methods);
}

int lua_register_kite_MenuItemToggle(lua_State* L)
{
    using S = LuaBind<MenuItemToggle, "kt.MenuItemToggle">;
    using P = MenuItemToggle;
    // The index passes through setSelectedIndex and getSelectedIndex as the C++ class counts it.
    // Nothing in these entries shifts it to suit Lua tables, which by custom start at 1.
    static const LuaMethod methods[] = {
        {"setSubItems", S::method<&P::setSubItems>},
        {"getSelectedIndex", S::method<&P::getSelectedIndex>},
        {"addSubItem", S::method<&P::addSubItem>},
        {"getSelectedItem", S::method<&P::getSelectedItem>},
        {"setSelectedIndex", S::method<&P::setSelectedIndex>},
    };
    return S::registerClass(L, "kt.MenuItem", methods);
}

int lua_register_kite_ClippingNode(lua_State* L)
{
    using S = LuaBind<ClippingNode, "kt.ClippingNode">;
    using P = ClippingNode;
    // create takes either nothing or a stencil node. After the empty form, setStencil can supply
    // the stencil later.
    static const LuaMethod methods[] = {
        {"isInverted", S::method<&P::isInverted>},
        {"setInverted", S::method<&P::setInverted>},
        {"setStencil", S::method<&P::setStencil>},
        {"getAlphaThreshold", S::method<&P::getAlphaThreshold>},
        {"getStencil", S::method<&P::getStencil>},
        {"setAlphaThreshold", S::method<&P::setAlphaThreshold>},
        {"create", S::function<[] { return P::create(); }, [](Node* stencil) { return P::create(stencil); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

int lua_register_kite_RenderTexture(lua_State* L)
{
    using S = LuaBind<RenderTexture, "kt.RenderTexture">;
    using P = RenderTexture;
    // The same C++ method is listed as end and as endToLua. end is a reserved word in Lua, so
    // rt:end() is a syntax error and a script would have to write rt["end"](rt); endToLua can be
    // called in the usual way. Both entries need to keep pointing at the same method.
    static const LuaMethod methods[] = {
        {"setVirtualViewport", S::method<&P::setVirtualViewport>},
        {"clearStencil", S::method<&P::clearStencil>},
        {"getClearDepth", S::method<&P::getClearDepth>},
        {"getClearStencil", S::method<&P::getClearStencil>},
        {"end", S::method<&P::end>},
        {"setClearStencil", S::method<&P::setClearStencil>},
        {"setSprite", S::method<&P::setSprite>},
        {"getSprite", S::method<&P::getSprite>},
        {"isAutoDraw", S::method<&P::isAutoDraw>},
        {"setKeepMatrix", S::method<&P::setKeepMatrix>},
        {"setClearFlags", S::method<&P::setClearFlags>},
        {"begin", S::method<&P::begin>},
        {"saveToFile", S::method<[](P* rt, const std::string& name) { return rt->saveToFile(name); },
                                 [](P* rt, const std::string& name, int format) {
                                     // The format reaches the C++ side as a plain int. Without it
                                     // the one-argument form is used, and the C++ side settles the
                                     // format.
                                     return rt->saveToFile(name, format);
                                 }>},
        {"setAutoDraw", S::method<&P::setAutoDraw>},
        {"setClearColor", S::method<&P::setClearColor>},
        {"endToLua", S::method<&P::end>},
        {"beginWithClear",
         S::method<[](P* rt, float red, float green, float blue, float alpha) {
                       rt->beginWithClear(red, green, blue, alpha);
                   },
                   [](P* rt, float red, float green, float blue, float alpha, float depth) {
                       rt->beginWithClear(red, green, blue, alpha, depth);
                   },
                   [](P* rt, float red, float green, float blue, float alpha, float depth, int stencil) {
                       // The forms take 4, 5 or 6 arguments: the colour, then depth, then stencil.
                       // To give a stencil value a script must give a depth too.
                       rt->beginWithClear(red, green, blue, alpha, depth, stencil);
                   }>},
        {"clearDepth", S::method<&P::clearDepth>},
        {"getClearColor", S::method<&P::getClearColor>},
        {"clear", S::method<&P::clear>},
        {"getClearFlags", S::method<&P::getClearFlags>},
        // The image is the caller's: the script releases it.
        {"newImage", S::method<[](P* rt) { return rt->newImage(true); }, [](P* rt, bool flip) { return rt->newImage(flip); }>},
        {"setClearDepth", S::method<&P::setClearDepth>},
        {"initWithWidthAndHeight",
         S::method<[](P* rt, int width, int height, PixelFormat format) { return rt->initWithWidthAndHeight(width, height, format); },
                   [](P* rt, int width, int height, PixelFormat format, unsigned int depthStencil) {
                       // Unlike create, this has no form without a pixel format: it needs 3
                       // arguments or 4. It belongs with the new entry below, which calls
                       // createUninitialised, so the object has to be initialised here before it
                       // is used.
                       return rt->initWithWidthAndHeight(width, height, format, depthStencil);
                   }>},
        {"new", S::function<[] { return P::createUninitialised(); }>},
        {"create", S::function<[](int width, int height) { return P::create(width, height); },
                               [](int width, int height, PixelFormat format) { return P::create(width, height, format); },
                               [](int width, int height, PixelFormat format, unsigned int depthStencil) {
                                   // The forms take 2, 3 or 4 arguments. Width and height alone
                                   // are enough, and a depth-stencil value can only follow an
                                   // explicit pixel format.
                                   return P::create(width, height, format, depthStencil);
                               }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

int lua_register_kite_ProtectedNode(lua_State* L)
{
    using S = LuaBind<ProtectedNode, "kt.ProtectedNode">;
    using P = ProtectedNode;
    // Children added here are handled by entries of their own, such as getProtectedChildByTag and
    // removeProtectedChild, next to the addChild family of kt.Node. addProtectedChild takes the
    // child, then z, then tag, so a tag cannot be given without a z.
    static const LuaMethod methods[] = {
        {"addProtectedChild", S::method<[](P* n, Node* child) { n->addProtectedChild(child); },
                                        [](P* n, Node* child, int z) { n->addProtectedChild(child, z); },
                                        [](P* n, Node* child, int z, int tag) { n->addProtectedChild(child, z, tag); }>},
        {"disableCascadeColor", S::method<&P::disableCascadeColor>},
        {"removeProtectedChildByTag",
         S::method<[](P* n, int tag) { n->removeProtectedChildByTag(tag, true); },
                   [](P* n, int tag, bool cleanup) { n->removeProtectedChildByTag(tag, cleanup); }>},
        {"reorderProtectedChild", S::method<&P::reorderProtectedChild>},
        {"removeAllProtectedChildrenWithCleanup", S::method<&P::removeAllProtectedChildrenWithCleanup>},
        {"sortAllProtectedChildren", S::method<&P::sortAllProtectedChildren>},
        {"getProtectedChildByTag", S::method<&P::getProtectedChildByTag>},
        {"removeProtectedChild", S::method<[](P* n, Node* child) { n->removeProtectedChild(child, true); },
                                           [](P* n, Node* child, bool cleanup) {
                                               // When cleanup is left out, the shorter form above
                                               // passes true, and removeProtectedChildByTag does
                                               // the same. A script that wants to keep the child's
                                               // state for later has to pass false explicitly.
                                               n->removeProtectedChild(child, cleanup);
                                           }>},
        {"removeAllProtectedChildren", S::method<&P::removeAllProtectedChildren>},
        {"create", S::function<[] { return P::create(); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

} // namespace kite
