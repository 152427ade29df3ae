// The hand-written methods of the core classes: node and scheduler handlers,
// event listeners whose callbacks are Lua functions, and the node, file,
// program and texture methods that the class descriptions do not cover.
// register_all_kite_manual adds them to the registered class tables.

#include "kite/scripting/handwritten/lua_kite_manual_core.h"
#include "kite/scripting/handwritten/lua_kite_manual_scene.h"

#include "kite/scripting/handwritten/lua_kite_handler_call.h"
#include "kite/scripting/handwritten/lua_kite_manual_actions.h"
#include "kite/scripting/handwritten/lua_kite_manual_label.h"
#include "kite/scripting/handwritten/lua_kite_manual_menu.h"
#include "kite/scripting/handwritten/lua_kite_manual_particles.h"
#include "kite/scripting/handwritten/lua_kite_manual_shapes.h"

#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerMouse.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Touch.h"
#include "kite/foundation/Scheduler.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Texture2D.h"
#include "kite/scene/Node.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kite {

namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;

ScriptHandlerMgr* handlers()
{
    return ScriptHandlerMgr::getInstance();
}

// ---- kt.Node --------------------------------------------------------------------

using NodeS = LuaBind<Node, "kt.Node">;

// Two results, x and y; up to two extra arguments are accepted and unused.
int nodeGetPosition(lua_State* L)
{
    // The receiver of a colon call sits in slot 1, so argc counts what follows it:
    // node:getPosition() gives a top of 1 and argc 0, and two extra arguments give a top of 3 and
    // argc 2, the highest accepted. An empty stack gives -1, which the lower bound turns away.
    Node* node = NodeS::self(L);
    int argc = lua_gettop(L) - 1;
    if (node == nullptr || argc < 0 || argc > 2) {
        return 0;
    }
    const Vec2& position = node->getPosition();
    lua_pushnumber(L, position.x);
    lua_pushnumber(L, position.y);
    return 2;
}

// registerScriptHandler files its handler in the handler manager under the kind NODE, and
// unregisterScriptHandler removes by that same kind, so the two have to name it alike. The update
// handler takes another path: its id is handed to the node itself. The width/height and x/y forms
// only build a Size or Vec2 and then end in the same native call as the object forms.
const LuaMethod kNodeMethods[] = {
    {"registerScriptHandler",
     NodeS::method<[](Node* n, LuaHandler handler) { handlers()->addObjectHandler(n, handler.ref(), HandlerType::NODE); }>},
    {"unregisterScriptHandler", NodeS::method<[](Node* n) { handlers()->removeObjectHandler(n, HandlerType::NODE); }>},
    {"scheduleUpdateWithPriorityLua",
     NodeS::method<[](Node* n, LuaHandler handler, int priority) { n->scheduleUpdateWithPriorityLua(handler.ref(), priority); }>},
    {"unscheduleUpdate", NodeS::method<&Node::unscheduleUpdate>},
    {"getPosition", nodeGetPosition, {"() -> number, number\n(x: any) -> number, number\n(x: any, y: any) -> number, number"}},
    {"setContentSize", NodeS::method<[](Node* n, float width, float height) { n->setContentSize(Size(width, height)); },
                                     [](Node* n, const Size& size) { n->setContentSize(size); }>},
    {"setAnchorPoint", NodeS::method<[](Node* n, float x, float y) { n->setAnchorPoint(Vec2(x, y)); },
                                     [](Node* n, const Vec2& point) { n->setAnchorPoint(point); }>},
};

// ---- kt.Scheduler ---------------------------------------------------------------

using SchedulerS = LuaBind<Scheduler, "kt.Scheduler">;

const LuaMethod kSchedulerMethods[] = {
    {"scheduleScriptFunc", SchedulerS::method<[](Scheduler* s, LuaHandler handler, LuaNumber interval, LuaTruth paused) {
         // The interval arrives as a Lua number and is narrowed to float. The scheduler's result
         // goes back to the script, which hands it to unscheduleScriptEntry to stop the entry;
         // there it comes in as a Lua number again and is turned back into an unsigned 32-bit id.
         return s->scheduleScriptFunc(handler.ref(), static_cast<float>(interval.value), paused.value);
     }>},
    {"unscheduleScriptEntry",
     SchedulerS::method<[](Scheduler* s, LuaNumber id) { s->unscheduleScriptEntry(truncToUint32(id.value)); }>},
};

// ---- event listeners --------------------------------------------------------------

// Calls the listener's handler of the kind with the values `push` pushes.
// The listener is kept alive across the call: a handler may release it or
// replace the callback that is running.
template <class Push>
int callListenerHandler(EventListener* listener, HandlerType kind, Push&& push)
{
    if (listener == nullptr) {
        return 0;
    }
    listener->retain();
    // The handler id is looked up at the moment of the event, not when the callback was set, so a
    // handler registered later for the same kind is the one that runs. Without a handler the id is
    // 0, and callScriptHandler returns 0 before push is called.
    const int result = callScriptHandler(scriptHandlerOf(listener, kind), std::forward<Push>(push));
    // The result is already in a local, because this release may drop the last reference; nothing
    // may touch the listener after it.
    listener->release();
    return result;
}

// The touch phase of a listener kind, counted from the kind of its began.
EventTouch::EventCode phaseOf(HandlerType kind, HandlerType began)
{
    // This subtraction works only while the kinds of one listener class are numbered without gaps
    // in the order of EventTouch::EventCode, with the began phase at 0. Began minus began gives 0,
    // and the kind numbered one higher gives 1. Reordering either enum would attach handlers to
    // the wrong phase.
    return static_cast<EventTouch::EventCode>(static_cast<int>(kind) - static_cast<int>(began));
}

// The callback for one kind of a listener class, set on the listener.
void setKeyboardCallback(EventListenerKeyboard* listener, HandlerType kind)
{
    // The closure is stored in the very listener it points to, so it captures a plain pointer: an
    // owning reference would make the listener keep itself alive. Only the kind is captured with
    // it, never a handler id, since callListenerHandler finds the id for each event.
    auto call = [listener, kind](EventKeyboard::KeyCode code, Event* event) {
        callListenerHandler(listener, kind, [&](LuaStack& stack) {
            stack.pushInt(static_cast<int>(code));
            stack.pushObject(event, "kt.Event");
            return 2;
        });
    };
    // Whatever is not PRESSED is taken as RELEASED. That holds because both callers pass only
    // kinds listed in ListenerKinds<EventListenerKeyboard>.
    if (kind == HandlerType::EVENT_KEYBOARD_PRESSED) {
        listener->onKeyPressed = call;
    } else {
        listener->onKeyReleased = call;
    }
}

// (touch, event).
void setTouchCallback(EventListenerTouchOneByOne* listener, HandlerType kind)
{
    // One closure serves all four phases. It returns the handler's int so that the began phase can
    // use it, while the later phases drop it.
    auto call = [listener, kind](Touch* touch, Event* event) {
        if (touch == nullptr || event == nullptr) {
            return 0;
        }
        return callListenerHandler(listener, kind, [&](LuaStack& stack) {
            stack.pushObject(touch, "kt.Touch");
            stack.pushObject(event, "kt.Event");
            return 2;
        });
    };
    if (kind == HandlerType::EVENT_TOUCH_BEGAN) {
        // The began callback needs a yes or no, made from the handler's first result as an int. A
        // handler returning true gives 1 and so true. One that returns nothing gives 0 and so
        // false, as does a missing handler or a failed call. A number is truncated first, so 0.5
        // also becomes 0 and answers false.
        listener->onTouchBegan = [call](Touch* touch, Event* event) { return call(touch, event) != 0; };
    } else if (auto* callback = listener->laterPhaseCallback(phaseOf(kind, HandlerType::EVENT_TOUCH_BEGAN))) {
        *callback = [call](Touch* touch, Event* event) { call(touch, event); };
    }
}

// ({touch, ...}, event).
void setTouchesCallback(EventListenerTouchAllAtOnce* listener, HandlerType kind)
{
    auto* callback = listener->phaseCallback(phaseOf(kind, HandlerType::EVENT_TOUCHES_BEGAN));
    if (callback == nullptr) {
        return;
    }
    *callback = [listener, kind](const std::vector<Touch*>& touches, Event* event) {
        // With no event or no touches the handler is not run at all, so a script gets no call for
        // an empty batch.
        if (event == nullptr || touches.empty()) {
            return;
        }
        callListenerHandler(listener, kind, [&](LuaStack& stack) {
            lua_State* L = stack.getLuaState();
            lua_createtable(L, static_cast<int>(touches.size()), 0);
            // The index advances only when a touch is stored, which keeps the Lua array free of
            // holes: touches {A, null, B} become t[1] = A and t[2] = B. The size given to
            // lua_createtable is therefore just an upper estimate.
            int index = 1;
            for (Touch* touch : touches) {
                if (touch == nullptr) {
                    continue;
                }
                stack.pushObject(touch, "kt.Touch");
                // The table lies directly below the touch just pushed, hence -2. lua_rawseti pops
                // the touch, so the table is on top again for the next round and, after the loop,
                // becomes the first argument with the event above it.
                lua_rawseti(L, -2, index++);
            }
            stack.pushObject(event, "kt.Event");
            return 2;
        });
    };
}

// (event).
void setMouseCallback(EventListenerMouse* listener, HandlerType kind)
{
    auto call = [listener, kind](Event* event) {
        if (event == nullptr) {
            return;
        }
        callListenerHandler(listener, kind, [&](LuaStack& stack) {
            stack.pushObject(event, "kt.Event");
            return 1;
        });
    };
    if (kind == HandlerType::EVENT_MOUSE_DOWN) {
        listener->onMouseDown = call;
    } else if (kind == HandlerType::EVENT_MOUSE_UP) {
        listener->onMouseUp = call;
    } else if (kind == HandlerType::EVENT_MOUSE_MOVE) {
        listener->onMouseMove = call;
    } else {
        // The last branch stands for EVENT_MOUSE_SCROLL, the one kind of the class not named
        // above.
        listener->onMouseScroll = call;
    }
}

// What each listener class with registerScriptHandler and clone has: its
// kinds (in the order clone copies them) and how it sets a kind's callback.
template <class T>
struct ListenerKinds;
// Each specialization has two uses: `kinds` is the list that registerScriptHandler accepts and
// also the list that clone walks. A kind added there needs its own branch in the matching set
// function as well. Otherwise it falls into the last branch; a new mouse kind, for example, would
// overwrite onMouseScroll.
template <>
struct ListenerKinds<EventListenerKeyboard> {
    static constexpr HandlerType kinds[] = {HandlerType::EVENT_KEYBOARD_PRESSED, HandlerType::EVENT_KEYBOARD_RELEASED};
    static void set(EventListenerKeyboard* l, HandlerType k) { setKeyboardCallback(l, k); }
    static void copyExtra(EventListenerKeyboard*, EventListenerKeyboard*) {}
};
template <>
struct ListenerKinds<EventListenerTouchOneByOne> {
    static constexpr HandlerType kinds[] = {HandlerType::EVENT_TOUCH_BEGAN, HandlerType::EVENT_TOUCH_MOVED,
                                            HandlerType::EVENT_TOUCH_ENDED, HandlerType::EVENT_TOUCH_CANCELLED};
    static void set(EventListenerTouchOneByOne* l, HandlerType k) { setTouchCallback(l, k); }
    static void copyExtra(EventListenerTouchOneByOne* from, EventListenerTouchOneByOne* to)
    {
        // The swallow flag is a setting of the listener and not a handler, so the loop over the
        // kinds in cloneListener does not carry it over. The other listener classes have an empty
        // copyExtra.
        to->setSwallowTouches(from->isSwallowTouches());
    }
};
template <>
struct ListenerKinds<EventListenerTouchAllAtOnce> {
    static constexpr HandlerType kinds[] = {HandlerType::EVENT_TOUCHES_BEGAN, HandlerType::EVENT_TOUCHES_MOVED,
                                            HandlerType::EVENT_TOUCHES_ENDED, HandlerType::EVENT_TOUCHES_CANCELLED};
    static void set(EventListenerTouchAllAtOnce* l, HandlerType k) { setTouchesCallback(l, k); }
    static void copyExtra(EventListenerTouchAllAtOnce*, EventListenerTouchAllAtOnce*) {}
};
template <>
struct ListenerKinds<EventListenerMouse> {
    static constexpr HandlerType kinds[] = {HandlerType::EVENT_MOUSE_DOWN, HandlerType::EVENT_MOUSE_MOVE,
                                            HandlerType::EVENT_MOUSE_SCROLL, HandlerType::EVENT_MOUSE_UP};
    static void set(EventListenerMouse* l, HandlerType k) { setMouseCallback(l, k); }
    static void copyExtra(EventListenerMouse*, EventListenerMouse*) {}
};

template <class T>
bool isKindOf(int kind)
{
    for (HandlerType k : ListenerKinds<T>::kinds) {
        // The kinds are compared as integers, so an arbitrary number from a script is tested
        // before it is cast to the enum.
        if (static_cast<int>(k) == kind) {
            return true;
        }
    }
    return false;
}

// registerScriptHandler(handler, kind): a kind outside the class's kinds does
// nothing (and takes no handler id).
template <class T>
void registerListenerHandler(T* listener, LuaHandler handler, LuaNumber kind)
{
    // NaN names no kind, so it is rejected before the integer conversion could turn it into some
    // number that happens to match one.
    if (std::isnan(kind.value)) {
        return;
    }
    const int number = truncToInt32(kind.value);
    if (!isKindOf<T>(number)) {
        return;
    }
    auto type = static_cast<HandlerType>(number);
    handlers()->addObjectHandler(listener, handler.ref(), type);
    // The callback is set without the handler id, since it looks the id up by listener and kind
    // when an event comes. Registering the same kind again just replaces the callback with an
    // equal one.
    ListenerKinds<T>::set(listener, type);
}

// clone(): a new listener of the class with each of the source's handlers
// under a new id for the same Lua function.
template <class T>
T* cloneListener(T* source)
{
    T* copy = T::create();
    LuaEngine* engine = LuaEngine::installed();
    if (copy == nullptr) {
        return nullptr;
    }
    for (HandlerType kind : ListenerKinds<T>::kinds) {
        int handler = handlers()->getObjectHandler(source, kind);
        // A kind the source has no handler for is left out, so the copy's callback for it stays as
        // create() made it. With only began and ended registered, for example, the copy gets two
        // new ids. Without an installed engine no new ids can be made, and the copy gets no
        // handlers but still takes the extra settings below.
        if (handler == 0 || engine == nullptr) {
            continue;
        }
        handlers()->addObjectHandler(copy, engine->reallocateScriptHandler(handler), kind);
        // The callback is built anew for the copy and must not be taken over from the source: the
        // source's closure holds the source pointer, so it would look up and run the source's
        // handlers.
        ListenerKinds<T>::set(copy, kind);
    }
    ListenerKinds<T>::copyExtra(source, copy);
    return copy;
}

// The rows that the listener classes have in common, written once per class and script name. The
// mouse listener takes only registerHandler and clone from here, because its create accepts an
// argument.
template <class T, LuaTypeName Name>
struct ListenerMethods {
    using S = LuaBind<T, Name>;
    static constexpr LuaMethod create{"create", S::template function<&T::create>};
    static constexpr LuaMethod registerHandler{"registerScriptHandler",
                                               S::template method<registerListenerHandler<T>>};
    static constexpr LuaMethod clone{"clone", S::template method<cloneListener<T>>};
};

using KeyboardM = ListenerMethods<EventListenerKeyboard, "kt.EventListenerKeyboard">;
using TouchM = ListenerMethods<EventListenerTouchOneByOne, "kt.EventListenerTouchOneByOne">;
using TouchesM = ListenerMethods<EventListenerTouchAllAtOnce, "kt.EventListenerTouchAllAtOnce">;
using MouseM = ListenerMethods<EventListenerMouse, "kt.EventListenerMouse">;

const LuaMethod kKeyboardMethods[] = {KeyboardM::create, KeyboardM::registerHandler, KeyboardM::clone};
const LuaMethod kTouchMethods[] = {TouchM::create, TouchM::registerHandler, TouchM::clone};
const LuaMethod kTouchesMethods[] = {TouchesM::create, TouchesM::registerHandler, TouchesM::clone};
// The mouse listener's create takes exactly one argument, which it ignores.
const LuaMethod kMouseMethods[] = {
    {"create", LuaBind<EventListenerMouse, "kt.EventListenerMouse">::function<[]([[maybe_unused]] LuaUnused placeholder) {
         return EventListenerMouse::create();
     }>},
    MouseM::registerHandler,
    MouseM::clone,
};

const LuaMethod kCustomMethods[] = {
    {"create", LuaBind<EventListenerCustom, "kt.EventListenerCustom">::function<[](const std::string& name,
                                                                                   LuaHandler handler) {
         return LuaEventListenerCustom::create(name, handler.ref());
     }>},
};

const LuaMethod kAccelerationMethods[] = {
    {"create", LuaBind<EventListenerAcceleration, "kt.EventListenerAcceleration">::function<[](LuaHandler handler) {
         return LuaEventListenerAcceleration::create(handler.ref());
     }>},
};

// ---- kt.FileUtils, kt.GLProgram, kt.Texture2D, kt.GLProgramState ------------------

bool liveFileUtils(FileUtils* files)
{
    // Only the addresses are compared and nothing is read through `files`, so the test also works
    // on a pointer whose object is gone. A script value that holds any instance other than the
    // current one does not pass.
    return files == FileUtils::getInstance();
}

using FileUtilsS = LuaBind<FileUtils, "kt.FileUtils", liveFileUtils>;

const LuaMethod kFileUtilsMethods[] = {
    {"getStringFromFile", FileUtilsS::method<[](FileUtils* files, const std::string& name) {
         return files->getStringFromFile(files->fullPathForFilename(name));
     }>},
};

using ProgramS = LuaBind<GLProgram, "kt.GLProgram">;

// setUniformLocationF32(location, v1 [, v2 [, v3 [, v4]]]): plain numbers.
int programSetUniformLocationF32(lua_State* L)
{
    GLProgram* program = ProgramS::self(L);
    // argc counts the location too, so there are argc - 1 floats, starting at slot 3. A call with
    // (location, a, b) has a top of 4 and argc 3, reads slots 3 and 4 and ends in the 2f setter.
    // The upper limit of 5 keeps the loop within v[4].
    int argc = lua_gettop(L) - 1;
    if (program == nullptr || argc < 2 || argc > 5) {
        return 0;
    }
    int location = truncToInt32(lua_tonumber(L, 2));
    float v[4] = {};
    for (int i = 0; i < argc - 1; ++i) {
        // lua_tonumber gives 0 for a value that is no number and cannot be converted to one, so
        // such an argument sets 0 and raises no error.
        v[i] = static_cast<float>(lua_tonumber(L, 3 + i));
    }
    switch (argc - 1) {
    case 1:
        program->setUniformLocationWith1f(location, v[0]);
        break;
    case 2:
        program->setUniformLocationWith2f(location, v[0], v[1]);
        break;
    case 3:
        program->setUniformLocationWith3f(location, v[0], v[1], v[2]);
        break;
    // Only four values are left here, as argc lies between 2 and 5.
    default:
        program->setUniformLocationWith4f(location, v[0], v[1], v[2], v[3]);
        break;
    }
    return 0;
}

const LuaMethod kProgramMethods[] = {
    // The program is pushed even when its shaders did not build.
    {"create", ProgramS::function<[](const std::string& vertexFile, const std::string& fragmentFile) {
         GLProgram* program = luaNew<GLProgram>();
         program->initWithFilenames(vertexFile, fragmentFile);
         return program;
     }>},
    {"getProgram", ProgramS::method<&GLProgram::getProgram>},
    {"setUniformLocationF32", programSetUniformLocationF32,
     {"(location: integer, f1: number)\n(location: integer, f1: number, f2: number)\n"
      "(location: integer, f1: number, f2: number, f3: number)\n"
      "(location: integer, f1: number, f2: number, f3: number, f4: number)"}},
};

using TextureS = LuaBind<Texture2D, "kt.Texture2D">;

const LuaMethod kTextureMethods[] = {
    {"setTexParameters", TextureS::method<[](Texture2D* t, LuaNumber minFilter, LuaNumber magFilter, LuaNumber wrapS,
                                             LuaNumber wrapT) {
         // Lua passes the GL constants as doubles, so each is converted to the unsigned type GL
         // uses. The braces fill the values by position: min filter, mag filter, wrap S, wrap T.
         Texture2D::TexParams params{truncToUint32(minFilter.value), truncToUint32(magFilter.value),
                                     truncToUint32(wrapS.value), truncToUint32(wrapT.value)};
         t->setTexParameters(params);
     }>},
};

// The float buffers handed to program states by the seven-argument
// setVertexAttribPointer: one per state (by its never reused object id) and
// attribute name, replaced by the next buffer for the same attribute, so
// that the state may read it whenever it draws.
std::map<std::pair<unsigned int, std::string>, std::unique_ptr<std::vector<GLfloat>>>& attribBuffers()
{
    static std::map<std::pair<unsigned int, std::string>, std::unique_ptr<std::vector<GLfloat>>> buffers;
    return buffers;
}

using StateS = LuaBind<GLProgramState, "kt.GLProgramState">;

const LuaMethod kProgramStateMethods[] = {
    {"setVertexAttribPointer",
     StateS::method<[](GLProgramState* s, const std::string& name, int size, unsigned int type, bool normalized,
                       int stride, int offset) {
                        // In this form the last argument is a byte offset into the bound vertex
                        // buffer. OpenGL takes it through the pointer parameter, so an offset of
                        // 12 is passed as the address 12 and is not read as client memory.
                        s->setVertexAttribPointer(name, size, type, normalized ? GL_TRUE : GL_FALSE, stride,
                                                  reinterpret_cast<const GLvoid*>(static_cast<intptr_t>(offset)));
                    },
                    [](GLProgramState* s, const std::string& name, int size, unsigned int type, bool normalized,
                       int stride, LuaTableArg values, int count) {
                        // The count must equal the table's length: {1, 2, 3} passes with 3, while
                        // 2 or 4 returns and leaves the attribute as it was. The negative test
                        // comes first because the cast to size_t would turn -1 into a huge value.
                        // The upper limit bounds the allocation below.
                        if (count < 0 || (count > kLuaConversionMaxArrayLength) ||
                            lua_objlen(values.L, values.index) != static_cast<size_t>(count)) {
                            return;
                        }
                        auto buffer = std::make_unique<std::vector<GLfloat>>(static_cast<size_t>(count), 0.0f);
                        for (int i = 0; i < count; ++i) {
                            lua_rawgeti(values.L, values.index, i + 1);
                            // The type is tested strictly, since lua_isnumber would also accept a
                            // numeric string. Any element that is not a number keeps the 0.0 the
                            // buffer was filled with, so the later elements stay in their places.
                            if (lua_type(values.L, -1) == LUA_TNUMBER) {
                                (*buffer)[static_cast<size_t>(i)] = static_cast<GLfloat>(lua_tonumber(values.L, -1));
                            }
                            lua_pop(values.L, 1);
                        }
                        // The state is given the new data before the map takes the buffer over.
                        // After the move below `buffer` is null, and the assignment there frees
                        // the previous buffer for this attribute, which the state may have pointed
                        // to until this call.
                        s->setVertexAttribPointer(name, size, type, normalized ? GL_TRUE : GL_FALSE, stride,
                                                  buffer->data());
                        // Moving the unique_ptr leaves the vector and its floats where they are on
                        // the heap, so the address just given to the state stays valid until the
                        // next buffer for the same state and name replaces this one.
                        attribBuffers()[{s->objectID, name}] = std::move(buffer);
                    }>},
};

// The classes in the order the methods are added, each with its methods.
struct ManualClass {
    // Both members only refer to data held elsewhere: a string literal and a method array. The
    // array must therefore outlive the entry, as the namespace-scope tables above do.
    const char* type;
    std::span<const LuaMethod> methods;
};

} // namespace

EventListenerCustom* LuaEventListenerCustom::create(const std::string& eventName, int handler)
{
    // create() wants the callback before the listener exists, so the callback reads the listener
    // from a shared cell that is filled afterwards. The cell has to be shared because a
    // std::function copies its closure: a plain captured pointer would stay null in the stored
    // copy. It holds a raw pointer, so it does not keep the listener alive, and while it is still
    // null callListenerHandler returns 0.
    auto self = std::make_shared<EventListenerCustom*>(nullptr);
    EventListenerCustom* listener = EventListenerCustom::create(eventName, [self](EventCustom* event) {
        if (event == nullptr) {
            return;
        }
        callListenerHandler(*self, HandlerType::EVENT_CUSTOM, [&](LuaStack& stack) {
            stack.pushObject(event, "kt.EventCustom");
            return 1;
        });
    });
    if (listener == nullptr) {
        return nullptr;
    }
    *self = listener;
    // The kind has to be the one the callback above asks for; under another kind the lookup would
    // give 0 and the handler would never run.
    handlers()->addObjectHandler(listener, handler, HandlerType::EVENT_CUSTOM);
    return listener;
}

EventListenerAcceleration* LuaEventListenerAcceleration::create(int handler)
{
    // An empty callback satisfies create(). The real one is assigned once the listener exists and
    // can then capture its pointer directly, so no shared cell is needed as in
    // LuaEventListenerCustom.
    EventListenerAcceleration* listener = EventListenerAcceleration::create([](Acceleration*, Event*) {});
    if (listener == nullptr) {
        return nullptr;
    }
    // (event, x, y, z, timestamp), the values as they are (doubles).
    listener->onAccelerationEvent = [listener](Acceleration* acc, Event* event) {
        if (acc == nullptr) {
            return;
        }
        callListenerHandler(listener, HandlerType::EVENT_ACC, [&](LuaStack& stack) {
            lua_State* L = stack.getLuaState();
            stack.pushObject(event, "kt.Event");
            lua_pushnumber(L, acc->x);
            lua_pushnumber(L, acc->y);
            lua_pushnumber(L, acc->z);
            lua_pushnumber(L, acc->timestamp);
            // The count must match the pushes above: the event and four numbers, in the order the
            // handler receives them.
            return 5;
        });
    };
    handlers()->addObjectHandler(listener, handler, HandlerType::EVENT_ACC);
    return listener;
}

void registerCoreManualMethods(lua_State* L)
{
    // In the order of the registration of the hand-written core methods.
    const ManualClass classes[] = {
        {"kt.Node", kNodeMethods},
        {"kt.Layer", layerManualMethods()},
        {"kt.MenuItem", menuItemManualMethods()},
        {"kt.MenuItemImage", menuItemImageManualMethods()},
        {"kt.MenuItemLabel", menuItemLabelManualMethods()},
        {"kt.MenuItemFont", menuItemFontManualMethods()},
        {"kt.MenuItemSprite", menuItemSpriteManualMethods()},
        {"kt.MenuItemToggle", menuItemToggleManualMethods()},
        {"kt.Menu", menuManualMethods()},
        {"kt.Scheduler", kSchedulerMethods},
        {"kt.Sequence", sequenceManualMethods()},
        {"kt.CallFunc", callFuncManualMethods()},
        {"kt.Spawn", spawnManualMethods()},
        {"kt.CardinalSplineBy", cardinalSplineByManualMethods()},
        {"kt.CatmullRomBy", catmullRomByManualMethods()},
        {"kt.CatmullRomTo", catmullRomToManualMethods()},
        {"kt.BezierBy", bezierByManualMethods()},
        {"kt.BezierTo", bezierToManualMethods()},
        {"kt.DrawNode", drawNodeManualMethods()},
        {"kt.Sprite", spriteManualMethods()},
        {"kt.LayerColor", layerColorManualMethods()},
        {"kt.LayerMultiplex", layerMultiplexManualMethods()},
        {"kt.ParticleSystem", particleSystemManualMethods()},
        {"kt.FileUtils", kFileUtilsMethods},
        {"kt.GLProgram", kProgramMethods},
        {"kt.Texture2D", kTextureMethods},
        {"kt.SpriteBatchNode", spriteBatchNodeManualMethods()},
        {"kt.EventListenerKeyboard", kKeyboardMethods},
        {"kt.EventListenerTouchOneByOne", kTouchMethods},
        {"kt.EventListenerTouchAllAtOnce", kTouchesMethods},
        {"kt.EventListenerMouse", kMouseMethods},
        {"kt.EventListenerCustom", kCustomMethods},
        {"kt.EventListenerAcceleration", kAccelerationMethods},
        {"kt.ActionCamera", actionCameraManualMethods()},
        {"kt.MotionStreak", motionStreakManualMethods()},
        {"kt.AtlasNode", atlasNodeManualMethods()},
        {"kt.ParticleBatchNode", particleBatchNodeManualMethods()},
        {"kt.Label", labelManualMethods()},
        {"kt.Console", consoleManualMethods()},
        {"kt.GLProgramState", kProgramStateMethods},
    };
    for (const ManualClass& entry : classes) {
        luaAddMethods(L, entry.type, entry.methods);
    }
    // This fills the global type map and not a table of L: it ties the C++ type LuaCallFunc to the
    // script class kt.CallFunc, whose methods were added in the loop.
    registerLuaCallFuncType();
}

} // namespace kite
