#pragma once
// Which Lua handler an engine object has for each kind of event.
//
// The call-function action whose body is a Lua handler comes with the
// actions: it keeps its handler here under CALLFUNC, and its clone takes a
// new id for the same function from the script engine's
// reallocateScriptHandler and registers it for the copy.

#include "kite/foundation/Ref.h"

#include <lua.hpp>

#include <map>
#include <utility>
#include <vector>

namespace kite {

class ScriptHandlerMgr {
public:
    // The scripts pass these numbers; they are fixed.
    enum class HandlerType : int {
        NODE = 0,
        MENU_CLICKED = 1,
        CALLFUNC = 2,
        SCHEDULE = 3,
        TOUCHES = 4,
        KEYPAD = 5,
        ACCELEROMETER = 6,

        CONTROL_TOUCH_DOWN = 7,
        CONTROL_DRAG_INSIDE = 8,
        CONTROL_DRAG_OUTSIDE = 9,
        CONTROL_DRAG_ENTER = 10,
        CONTROL_DRAG_EXIT = 11,
        CONTROL_TOUCH_UP_INSIDE = 12,
        CONTROL_TOUCH_UP_OUTSIDE = 13,
        CONTROL_TOUCH_CANCEL = 14,
        CONTROL_VALUE_CHANGED = 15,

        GL_NODE_DRAW = 20,

        SCROLLVIEW_SCROLL = 21,
        SCROLLVIEW_ZOOM = 22,

        TABLECELL_TOUCHED = 23,
        TABLECELL_HIGHLIGHT = 24,
        TABLECELL_UNHIGHLIGHT = 25,
        TABLECELL_WILL_RECYCLE = 26,
        TABLECELL_SIZE_FOR_INDEX = 27,
        TABLECELL_AT_INDEX = 28,
        TABLEVIEW_NUMS_OF_CELLS = 29,

        STUDIO_EVENT_LISTENER = 34,
        ARMATURE_EVENT = 35,

        EVENT_ACC = 36,
        EVENT_CUSTOM = 37,
        EVENT_KEYBOARD_PRESSED = 38,
        EVENT_KEYBOARD_RELEASED = 39,
        EVENT_TOUCH_BEGAN = 40,
        EVENT_TOUCH_MOVED = 41,
        EVENT_TOUCH_ENDED = 42,
        EVENT_TOUCH_CANCELLED = 43,
        EVENT_TOUCHES_BEGAN = 44,
        EVENT_TOUCHES_MOVED = 45,
        EVENT_TOUCHES_ENDED = 46,
        EVENT_TOUCHES_CANCELLED = 47,
        EVENT_MOUSE_DOWN = 48,
        EVENT_MOUSE_UP = 49,
        EVENT_MOUSE_MOVE = 50,
        EVENT_MOUSE_SCROLL = 51,

        EVENT_CUSTOM_BEGAN = 10000,
    };

    using HandlerPair = std::pair<HandlerType, int>;
    using VecHandlerPairs = std::vector<HandlerPair>;
    using MapObjectHandlers = std::map<void*, VecHandlerPairs>;

    virtual ~ScriptHandlerMgr() = default;

    static ScriptHandlerMgr* getInstance();

    // Handlers released here go back to the installed script engine
    // (removeScriptHandler).
    //
    // Engine objects must be passed as Ref (the Ref overloads are chosen for
    // any Ref-derived pointer): the object is then reported to the script
    // engine when it dies, and its handlers are dropped with it, so that a new
    // object at the same address never inherits them. The void* forms serve
    // objects that are not reference counted.
    void addObjectHandler(void* object, int handler, HandlerType kind);
    void addObjectHandler(Ref* object, int handler, HandlerType kind);
    void removeObjectHandler(void* object, HandlerType kind);
    int getObjectHandler(void* object, HandlerType kind);
    void removeObjectAllHandlers(void* object);
    // A new kind, above every standard kind and every custom kind the object
    // already has.
    HandlerType addCustomHandler(void* object, int handler);
    HandlerType addCustomHandler(Ref* object, int handler);

    const MapObjectHandlers& getObjectHandlers() const { return _objectHandlers; }

private:
    ScriptHandlerMgr() = default;
    static void watchDeath(Ref* object);

    MapObjectHandlers _objectHandlers;
};

} // namespace kite

// Registers the script class ScriptHandlerMgr in the globals.
int register_script_handler_mgr(lua_State* L);
