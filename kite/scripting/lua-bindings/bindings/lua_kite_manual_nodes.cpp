// The hand-written methods of layers (touch, keypad and accelerometer input
// reaching Lua handlers), of the multiplex layer's creator, the blend
// functions of sprites, colour layers and batches, a batch's descendants, and
// the debug console's script commands.
//
// A layer keeps its script input settings in its user object, a string-keyed
// dictionary made on first use. The listeners built for it are kept there
// through links: dropping a link (the key removed, the dictionary replaced
// or the layer gone) takes its listener out of the dispatcher, so no listener
// outlives the layer it calls.

#include "kite/scripting/lua-bindings/bindings/lua_kite_manual_core.h"

#include "kite/foundation/Console.h"
#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/KTDictionary.h"
#include "kite/foundation/KTScalars.h"
#include "kite/foundation/ScriptSupport.h"
#include "kite/platform/linux/Device.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scripting/lua-bindings/generated/LuaClassBinding.h"
#include "kite/scripting/lua-bindings/manual/LuaScriptHandlerMgr.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace kite {

namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;

// A listener added to a dispatcher, kept in a layer's settings.
class LayerListenerLink : public Ref {
public:
    LayerListenerLink(EventListener* listener, EventDispatcher* dispatcher) : _listener(listener), _dispatcher(dispatcher)
    {
        _listener->retain();
        _dispatcher->retain();
    }
    ~LayerListenerLink() override
    {
        detach();
        _listener->release();
        _dispatcher->release();
    }
    // Stores a new link under the key; the settings are its only owner, so
    // the link goes (and its listener out) as soon as they drop it.
    static void store(__Dictionary* settings, const char* key, EventListener* listener, EventDispatcher* dispatcher)
    {
        auto* link = new LayerListenerLink(listener, dispatcher);
        settings->setObject(link, key);
        link->release();
    }
    // Takes the listener out of the dispatcher (once).
    void detach()
    {
        if (_attached) {
            _attached = false;
            _dispatcher->removeEventListener(_listener);
        }
    }

private:
    EventListener* _listener;
    EventDispatcher* _dispatcher;
    bool _attached = true;
};

// The layer's settings, or null when it has none (or when its user object is
// something else); `create` installs a new dictionary in that case.
__Dictionary* settingsOf(Layer* layer, bool create)
{
    if (auto* settings = dynamic_cast<__Dictionary*>(layer->getUserObject())) {
        return settings;
    }
    if (!create) {
        return nullptr;
    }
    // The layer is its only owner: replacing it ends the settings at once.
    auto* settings = new __Dictionary();
    layer->setUserObject(settings);
    settings->release();
    return settings;
}

bool readFlag(__Dictionary* settings, const char* key)
{
    Ref* value = settings->objectForKey(key);
    if (auto* b = dynamic_cast<__Bool*>(value)) {
        return b->getValue();
    }
    if (auto* i = dynamic_cast<__Integer*>(value)) {
        return i->getValue() != 0;
    }
    return false;
}

bool hasKey(__Dictionary* settings, const char* key)
{
    return settings->objectForKey(key) != nullptr;
}

int readInt(__Dictionary* settings, const char* key)
{
    if (auto* i = dynamic_cast<__Integer*>(settings->objectForKey(key))) {
        return i->getValue();
    }
    return 0;
}

void detachKey(__Dictionary* settings, const char* key)
{
    if (auto* link = dynamic_cast<LayerListenerLink*>(settings->objectForKey(key))) {
        link->detach();
    }
}

// Sends a layer's script event; the layer lives across the call.
int sendLayerEvent(Layer* layer, ScriptEventKind kind, void* data)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine();
    if (engine == nullptr) {
        return 0;
    }
    layer->retain();
    ScriptEvent event(kind, data);
    int result = engine->sendEvent(&event);
    layer->release();
    return result;
}

// Rebuilds (or removes) the layer's touch listener from its settings.
void setTouchEnabledForLayer(Layer* layer, bool enabled)
{
    if (layer == nullptr) {
        return;
    }
    __Dictionary* settings = settingsOf(layer, true);
    settings->setObject(__Bool::create(enabled), "touchEnabled");
    const bool oneByOne = readInt(settings, "touchMode") != 0;
    const bool swallow = readFlag(settings, "swallowTouches");
    const int priority = readInt(settings, "priority");
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (dispatcher != nullptr &&
        (hasKey(settings, "touchListenerAllAtOnce") || hasKey(settings, "touchListenerOneByOne"))) {
        detachKey(settings, "touchListenerAllAtOnce");
        detachKey(settings, "touchListenerOneByOne");
        settings->removeObjectForKey("touchListenerAllAtOnce");
        settings->removeObjectForKey("touchListenerOneByOne");
    }
    if (!enabled || dispatcher == nullptr) {
        return;
    }
    EventListener* listener = nullptr;
    const char* key = nullptr;
    if (oneByOne) {
        auto* one = EventListenerTouchOneByOne::create();
        if (one == nullptr) {
            return;
        }
        one->setSwallowTouches(swallow);
        one->onTouchBegan = [layer](Touch* touch, Event* event) {
            ScriptTouchData data(0, layer, touch, event);
            return sendLayerEvent(layer, kTouchEvent, &data) != 0;
        };
        auto phase = [layer](int action) {
            return [layer, action](Touch* touch, Event* event) {
                ScriptTouchData data(action, layer, touch, event);
                sendLayerEvent(layer, kTouchEvent, &data);
            };
        };
        one->onTouchMoved = phase(1);
        one->onTouchEnded = phase(2);
        one->onTouchCancelled = phase(3);
        listener = one;
        key = "touchListenerOneByOne";
    } else {
        auto* all = EventListenerTouchAllAtOnce::create();
        if (all == nullptr) {
            return;
        }
        auto phase = [layer](int action) {
            return [layer, action](const std::vector<Touch*>& touches, Event* event) {
                ScriptTouchesData data(action, layer, &touches, event);
                sendLayerEvent(layer, kTouchesEvent, &data);
            };
        };
        all->onTouchesBegan = phase(0);
        all->onTouchesMoved = phase(1);
        all->onTouchesEnded = phase(2);
        all->onTouchesCancelled = phase(3);
        listener = all;
        key = "touchListenerAllAtOnce";
    }
    if (priority != 0) {
        dispatcher->addEventListenerWithFixedPriority(listener, priority);
    } else {
        dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    }
    LayerListenerLink::store(settings, key, listener, dispatcher);
}

void rebuildIfEnabled(Layer* layer, __Dictionary* settings)
{
    if (readFlag(settings, "touchEnabled")) {
        setTouchEnabledForLayer(layer, false);
        setTouchEnabledForLayer(layer, true);
    }
}

void setKeyboardEnabledForLayer(Layer* layer, bool enabled)
{
    __Dictionary* settings = settingsOf(layer, true);
    settings->setObject(__Bool::create(enabled), "keyboardEnabled");
    detachKey(settings, "keyboardListener");
    settings->removeObjectForKey("keyboardListener");
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (!enabled || dispatcher == nullptr) {
        return;
    }
    auto* listener = EventListenerKeyboard::create();
    if (listener == nullptr) {
        return;
    }
    listener->onKeyPressed = [](EventKeyboard::KeyCode, Event*) {};
    listener->onKeyReleased = [layer](EventKeyboard::KeyCode code, Event*) {
        ScriptKeypadData data(static_cast<int>(code), layer);
        sendLayerEvent(layer, kKeypadEvent, &data);
    };
    dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    LayerListenerLink::store(settings, "keyboardListener", listener, dispatcher);
}

void setAccelerometerEnabledForLayer(Layer* layer, bool enabled)
{
    __Dictionary* settings = settingsOf(layer, true);
    settings->setObject(__Bool::create(enabled), "accelerometerEnabled");
    detachKey(settings, "accListener");
    settings->removeObjectForKey("accListener");
    Device::setAccelerometerEnabled(enabled);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (!enabled || dispatcher == nullptr) {
        return;
    }
    auto* listener = EventListenerAcceleration::create([layer](Acceleration* acc, Event*) {
        ScriptEventObjectData data(layer, acc);
        sendLayerEvent(layer, kAccelerometerEvent, &data);
    });
    if (listener == nullptr) {
        return;
    }
    dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    LayerListenerLink::store(settings, "accListener", listener, dispatcher);
}

// registerScriptTouchHandler(handler [, isMultiTouches [, priority [, swallowTouches]]])
int layerRegisterScriptTouchHandler(lua_State* L)
{
    Layer* layer = LuaBind<Layer, "kt.Layer">::self(L);
    int argc = lua_gettop(L) - 1;
    if (layer == nullptr || argc < 1 || argc > 4) {
        return 0;
    }
    const bool multi = argc >= 2 && lua_toboolean(L, 3) != 0;
    double priorityValue = argc >= 3 && lua_isnumber(L, 4) ? lua_tonumber(L, 4) : 0.0;
    const int priority = std::isnan(priorityValue) ? 0 : static_cast<int>(std::fmax(std::fmin(priorityValue, 2.0e9), -2.0e9));
    const bool swallow = argc >= 4 ? lua_toboolean(L, 5) != 0 : true;
    const int handler = lbindfix_ref_function(L, 2, 0);

    __Dictionary* settings = settingsOf(layer, true);
    const int mode = multi ? 0 : 1;
    if (mode != readInt(settings, "touchMode")) {
        settings->setObject(__Integer::create(mode), "touchMode");
        rebuildIfEnabled(layer, settings);
    }
    if (priority != readInt(settings, "priority")) {
        settings->setObject(__Integer::create(priority), "priority");
        rebuildIfEnabled(layer, settings);
    }
    if (swallow != readFlag(settings, "swallowTouches")) {
        settings->setObject(__Integer::create(swallow ? 1 : 0), "swallowTouches");
        rebuildIfEnabled(layer, settings);
    }
    ScriptHandlerMgr::getInstance()->addObjectHandler(layer, handler, HandlerType::TOUCHES);
    return 0;
}

using LayerS = LuaBind<Layer, "kt.Layer">;

// The getters: no result while the layer has no settings.
template <class R, R (*Read)(__Dictionary*)>
int layerGetter(lua_State* L)
{
    Layer* layer = LayerS::self(L);
    if (layer == nullptr || lua_gettop(L) != 1) {
        return 0;
    }
    __Dictionary* settings = settingsOf(layer, false);
    if (settings == nullptr) {
        return 0;
    }
    return luaPushResult(L, Read(settings));
}

bool touchEnabledOf(__Dictionary* s) { return readFlag(s, "touchEnabled"); }
int touchModeOf(__Dictionary* s) { return readInt(s, "touchMode"); }
bool swallowOf(__Dictionary* s) { return readFlag(s, "swallowTouches"); }
bool keyboardEnabledOf(__Dictionary* s) { return readFlag(s, "keyboardEnabled"); }
bool accelerometerEnabledOf(__Dictionary* s) { return readFlag(s, "accelerometerEnabled"); }

void unregisterKind(Layer* layer, std::initializer_list<const char*> keys, HandlerType kind)
{
    if (__Dictionary* settings = settingsOf(layer, false)) {
        for (const char* key : keys) {
            detachKey(settings, key);
        }
    }
    ScriptHandlerMgr::getInstance()->removeObjectHandler(layer, kind);
}

const LuaMethod kLayerMethods[] = {
    {"registerScriptTouchHandler", layerRegisterScriptTouchHandler},
    {"unregisterScriptTouchHandler", LayerS::method<[](Layer* l) {
         unregisterKind(l, {"touchListenerAllAtOnce", "touchListenerOneByOne"}, HandlerType::TOUCHES);
     }>},
    {"registerScriptKeypadHandler", LayerS::method<[](Layer* l, LuaHandler h) {
         ScriptHandlerMgr::getInstance()->addObjectHandler(l, h.ref(), HandlerType::KEYPAD);
     }>},
    {"unregisterScriptKeypadHandler",
     LayerS::method<[](Layer* l) { unregisterKind(l, {"keyboardListener"}, HandlerType::KEYPAD); }>},
    {"registerScriptAccelerateHandler", LayerS::method<[](Layer* l, LuaHandler h) {
         ScriptHandlerMgr::getInstance()->addObjectHandler(l, h.ref(), HandlerType::ACCELEROMETER);
     }>},
    {"unregisterScriptAccelerateHandler",
     LayerS::method<[](Layer* l) { unregisterKind(l, {"accListener"}, HandlerType::ACCELEROMETER); }>},
    {"setTouchEnabled", LayerS::method<[](Layer* l, LuaTruth on) { setTouchEnabledForLayer(l, on.value); }>},
    {"isTouchEnabled", layerGetter<bool, touchEnabledOf>},
    {"setTouchMode", LayerS::method<[](Layer* l, LuaNumber mode) {
         __Dictionary* settings = settingsOf(l, true);
         int m = std::isnan(mode.value) ? 0 : static_cast<int>(std::fmax(std::fmin(mode.value, 2.0e9), -2.0e9));
         if (m != readInt(settings, "touchMode")) {
             settings->setObject(__Integer::create(m), "touchMode");
             rebuildIfEnabled(l, settings);
         }
     }>},
    {"getTouchMode", layerGetter<int, touchModeOf>},
    {"setSwallowsTouches", LayerS::method<[](Layer* l, LuaTruth swallow) {
         __Dictionary* settings = settingsOf(l, true);
         if (swallow.value != readFlag(settings, "swallowTouches")) {
             settings->setObject(__Integer::create(swallow.value ? 1 : 0), "swallowTouches");
             rebuildIfEnabled(l, settings);
         }
     }>},
    {"isSwallowsTouches", layerGetter<bool, swallowOf>},
    {"setKeyboardEnabled", LayerS::method<[](Layer* l, LuaTruth on) { setKeyboardEnabledForLayer(l, on.value); }>},
    {"isKeyboardEnabled", layerGetter<bool, keyboardEnabledOf>},
    {"setAccelerometerEnabled",
     LayerS::method<[](Layer* l, LuaTruth on) { setAccelerometerEnabledForLayer(l, on.value); }>},
    {"isAccelerometerEnabled", layerGetter<bool, accelerometerEnabledOf>},
    // Switches the device accelerometer on for a non-zero interval, off for 0;
    // no update interval is set.
    {"setAccelerometerInterval",
     LayerS::method<[](Layer*, LuaNumber interval) { Device::setAccelerometerEnabled(interval.value != 0); }>},
};

// kt.LayerMultiplex:create(...): the layers among the arguments in order;
// values that are not userdata are skipped, a userdata that is not a layer
// refuses the whole call.
int layerMultiplexCreate(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc < 1) {
        return 0;
    }
    Vector<Layer*> layers;
    for (int i = 2; i <= argc + 1; ++i) {
        if (lua_type(L, i) != LUA_TUSERDATA) {
            continue;
        }
        Layer* layer = luaCheckedObject<Layer>(L, i, "kt.Layer");
        if (layer == nullptr) {
            return 0;
        }
        layers.pushBack(layer);
    }
    luaPushObject(L, LayerMultiplex::createWithArray(layers));
    return 1;
}

const LuaMethod kLayerMultiplexMethods[] = {
    {"create", layerMultiplexCreate},
};

template <class T, LuaTypeName Name>
constexpr LuaMethod blendFunc()
{
    return {"setBlendFunc", LuaBind<T, Name>::template method<[](T* object, int src, int dst) {
                object->setBlendFunc(BlendFunc{static_cast<uint32_t>(src), static_cast<uint32_t>(dst)});
            }>};
}

const LuaMethod kSpriteMethods[] = {blendFunc<Sprite, "kt.Sprite">()};
const LuaMethod kLayerColorMethods[] = {blendFunc<LayerColor, "kt.LayerColor">()};

// The batch's descendant sprites in their order, each retained once more by
// the call (as the scripts have always seen it).
int batchGetDescendants(lua_State* L)
{
    SpriteBatchNode* batch = LuaBind<SpriteBatchNode, "kt.SpriteBatchNode">::self(L);
    if (batch == nullptr || lua_gettop(L) != 1) {
        return 0;
    }
    lua_newtable(L);
    int index = 1;
    for (Sprite* sprite : batch->getDescendants()) {
        if (sprite == nullptr) {
            continue;
        }
        sprite->retain();
        luaPushObject(L, sprite);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

const LuaMethod kSpriteBatchNodeMethods[] = {
    {"getDescendants", batchGetDescendants},
    blendFunc<SpriteBatchNode, "kt.SpriteBatchNode">(),
};

// kt.Console: the console belongs to the director; its script commands.
using ConsoleS = LuaBind<Console, "kt.Console">;

const LuaMethod kConsoleMethods[] = {
    // The calling (main) thread sleeps; 0 or less returns at once.
    {"wait", ConsoleS::method<[](Console*, int milliseconds) {
         if (0 < milliseconds) {
             std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
         }
     }>},
    // Sends to a console client, known by the number that command handlers
    // receive; nothing else is written to.
    {"send", ConsoleS::method<[](Console* console, long client, const std::string& text) {
         if (0 < client) {
             console->send(static_cast<Console::ClientId>(client), text);
         }
     }>},
};

} // namespace

std::span<const LuaMethod> layerManualMethods()
{
    return kLayerMethods;
}
std::span<const LuaMethod> layerMultiplexManualMethods()
{
    return kLayerMultiplexMethods;
}
std::span<const LuaMethod> spriteManualMethods()
{
    return kSpriteMethods;
}
std::span<const LuaMethod> layerColorManualMethods()
{
    return kLayerColorMethods;
}
std::span<const LuaMethod> spriteBatchNodeManualMethods()
{
    return kSpriteBatchNodeMethods;
}
std::span<const LuaMethod> consoleManualMethods()
{
    return kConsoleMethods;
}

} // namespace kite
