/*
 * Forward declarations that give the module registrations and the binding sources one shared
 * signature: a Lua state in, an int out. Only lua.hpp is included, so a caller can use the
 * bindings without compiling against the classes behind them. A declaration added here needs a
 * definition with the same name and signature in namespace kite, or a call to it fails at link
 * time.
 */
#pragma once
// The registration function of every script class that exists, one per
// class (each described in a lua_kite_*_auto.cpp beside this header). The
// module registrations call them in their fixed order, inside the module
// table that the class belongs to.

#include <lua.hpp>

namespace kite {

int lua_register_kite_Ref(lua_State* L);
int lua_register_kite_Node(lua_State* L);
int lua_register_kite_Action(lua_State* L);
int lua_register_kite_FiniteTimeAction(lua_State* L);
int lua_register_kite_ActionInstant(lua_State* L);
int lua_register_kite_ActionInterval(lua_State* L);
int lua_register_kite_Scheduler(lua_State* L);
int lua_register_kite_Texture2D(lua_State* L);
int lua_register_kite_SimpleAudioEngine(lua_State* L);
int lua_register_kite_Timer(lua_State* L);
int lua_register_kite_GLProgram(lua_State* L);
int lua_register_kite_Image(lua_State* L);
int lua_register_kite_Touch(lua_State* L);
int lua_register_kite_ActionManager(lua_State* L);
int lua_register_kite_GLProgramState(lua_State* L);
int lua_register_kite_Component(lua_State* L);
int lua_register_kite_FileUtils(lua_State* L);
int lua_register_kite_GLProgramCache(lua_State* L);
int lua_register_kite_EventListener(lua_State* L);
int lua_register_kite_EventListenerKeyboard(lua_State* L);
int lua_register_kite_EventListenerCustom(lua_State* L);
int lua_register_kite_Event(lua_State* L);
int lua_register_kite_EventMouse(lua_State* L);
int lua_register_kite_EventAcceleration(lua_State* L);
int lua_register_kite_EventKeyboard(lua_State* L);
int lua_register_kite_EventListenerAcceleration(lua_State* L);
int lua_register_kite_EventListenerMouse(lua_State* L);
int lua_register_kite_EventListenerTouchAllAtOnce(lua_State* L);
int lua_register_kite_EventListenerFocus(lua_State* L);
int lua_register_kite_EventFocus(lua_State* L);
int lua_register_kite_EventTouch(lua_State* L);
int lua_register_kite_EventDispatcher(lua_State* L);
int lua_register_kite_EventCustom(lua_State* L);
int lua_register_kite_EventListenerTouchOneByOne(lua_State* L);
int lua_register_kite_Scene(lua_State* L);
// The layer classes form a chain of script parents: LayerGradient names kt.LayerColor, LayerColor
// and LayerMultiplex name kt.Layer, and Layer names kt.Node.
int lua_register_kite_Layer(lua_State* L);
int lua_register_kite_LayerColor(lua_State* L);
int lua_register_kite_LayerGradient(lua_State* L);
int lua_register_kite_LayerMultiplex(lua_State* L);
int lua_register_kite_SpriteBatchNode(lua_State* L);
int lua_register_kite_Sprite(lua_State* L);
int lua_register_kite_SpriteFrame(lua_State* L);
int lua_register_kite_SpriteFrameCache(lua_State* L);
// This function and lua_register_kite_GLView bind the same C++ type, GLView, under two script
// names, and the second names the first as its parent.
int lua_register_kite_GLViewProtocol(lua_State* L);
int lua_register_kite_GLView(lua_State* L);
int lua_register_kite_TextureCache(lua_State* L);
int lua_register_kite_Console(lua_State* L);

} // namespace kite
