// Layers keep their script input settings in their user object, a
// dictionary the first setting creates: "touchEnabled", "touchMode",
// "swallowTouches", "priority", "keyboardEnabled", "accelerometerEnabled",
// and the listeners built from them ("touchListenerAllAtOnce",
// "touchListenerOneByOne", "keyboardListener", "accListener"), which the
// dictionary keeps alive while they are registered. A layer whose user object
// a script replaced with something else is left alone: its input methods do
// nothing.

#include "kite/scripting/handwritten/lua_kite_manual_scene.h"

#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/KTDictionary.h"
#include "kite/foundation/KTScalars.h"
#include "kite/foundation/ScriptSupport.h"
#include "kite/platform/Device.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"


namespace kite {

namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;
using LayerS = LuaBind<Layer, "kt.Layer">;

constexpr const char* kTouchEnabled = "touchEnabled";
constexpr const char* kTouchMode = "touchMode";
constexpr const char* kSwallowTouches = "swallowTouches";
constexpr const char* kPriority = "priority";
constexpr const char* kAllAtOnce = "touchListenerAllAtOnce";
constexpr const char* kOneByOne = "touchListenerOneByOne";
constexpr const char* kKeyboardEnabled = "keyboardEnabled";
constexpr const char* kKeyboardListener = "keyboardListener";
constexpr const char* kAccelerometerEnabled = "accelerometerEnabled";
constexpr const char* kAccListener = "accListener";

// The layer's settings; created and installed when `create` is set and the
// layer has no user object. Null for a user object of another class.
__Dictionary* settings(Layer* layer, bool create)
{
    Ref* user = layer->getUserObject();
    if (user != nullptr) {
        return dynamic_cast<__Dictionary*>(user);
    }
    if (!create) {
        return nullptr;
    }
    __Dictionary* dict = __Dictionary::create();
    layer->setUserObject(dict);
    return dict;
}

// A stored setting read as a number: booleans and integers by their value.
int settingOf(__Dictionary* dict, const char* key)
{
    Ref* value = dict->objectForKey(key);
    if (auto* b = dynamic_cast<__Bool*>(value)) {
        return b->getValue() ? 1 : 0;
    }
    if (auto* i = dynamic_cast<__Integer*>(value)) {
        return i->getValue();
    }
    return 0;
}

bool hasSetting(__Dictionary* dict, const char* key)
{
    return dict->objectForKey(key) != nullptr;
}

// Sends a layer's script event, keeping the layer alive across the call.
// Only a layer with a handler of the kind is touched: a listener at a fixed
// priority is not tied to its layer and may outlive it, but the layer's
// handlers go with it.
int sendLayerEvent(Layer* layer, int kind, void* data)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine();
    const HandlerType handlerKind = kind == kKeypadEvent          ? HandlerType::KEYPAD
                                    : kind == kAccelerometerEvent ? HandlerType::ACCELEROMETER
                                                                  : HandlerType::TOUCHES;
    if (engine == nullptr || ScriptHandlerMgr::getInstance()->getObjectHandler(layer, handlerKind) == 0) {
        return 0;
    }
    layer->retain();
    ScriptEvent event(static_cast<ScriptEventKind>(kind), data);
    const int result = engine->sendEvent(&event);
    layer->release();
    return result;
}

void removeStoredListener(Layer* layer, __Dictionary* dict, const char* key, bool forget)
{
    auto* listener = dynamic_cast<EventListener*>(dict->objectForKey(key));
    if (listener == nullptr) {
        return;
    }
    if (EventDispatcher* dispatcher = layer->getEventDispatcher()) {
        dispatcher->removeEventListener(listener);
    }
    if (forget) {
        dict->removeObjectForKey(key);
    }
}

// Builds (enabled) or takes away the layer's touch listener from its settings.
void setTouchEnabledForLayer(Layer* layer, bool enabled)
{
    if (layer == nullptr) {
        return;
    }
    __Dictionary* dict = settings(layer, true);
    if (dict == nullptr) {
        return;
    }
    dict->setObject(__Bool::create(enabled), kTouchEnabled);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (dispatcher != nullptr && (hasSetting(dict, kAllAtOnce) || hasSetting(dict, kOneByOne))) {
        removeStoredListener(layer, dict, kAllAtOnce, true);
        removeStoredListener(layer, dict, kOneByOne, true);
    }
    if (!enabled || dispatcher == nullptr) {
        return;
    }
    EventListener* listener = nullptr;
    const char* key = nullptr;
    if (settingOf(dict, kTouchMode) != 0) {
        auto* oneByOne = EventListenerTouchOneByOne::create();
        if (oneByOne == nullptr) {
            return;
        }
        oneByOne->setSwallowTouches(settingOf(dict, kSwallowTouches) != 0);
        oneByOne->onTouchBegan = [layer](Touch* t, Event* e) {
            ScriptTouchData data(0, layer, t, e);
            return sendLayerEvent(layer, kTouchEvent, &data) != 0;
        };
        oneByOne->onTouchMoved = [layer](Touch* t, Event* e) {
            ScriptTouchData data(1, layer, t, e);
            sendLayerEvent(layer, kTouchEvent, &data);
        };
        oneByOne->onTouchEnded = [layer](Touch* t, Event* e) {
            ScriptTouchData data(2, layer, t, e);
            sendLayerEvent(layer, kTouchEvent, &data);
        };
        oneByOne->onTouchCancelled = [layer](Touch* t, Event* e) {
            ScriptTouchData data(3, layer, t, e);
            sendLayerEvent(layer, kTouchEvent, &data);
        };
        listener = oneByOne;
        key = kOneByOne;
    } else {
        auto* allAtOnce = EventListenerTouchAllAtOnce::create();
        if (allAtOnce == nullptr) {
            return;
        }
        auto phase = [layer](int action) {
            return [layer, action](const std::vector<Touch*>& touches, Event* e) {
                ScriptTouchesData data(action, layer, &touches, e);
                sendLayerEvent(layer, kTouchesEvent, &data);
            };
        };
        allAtOnce->onTouchesBegan = phase(0);
        allAtOnce->onTouchesMoved = phase(1);
        allAtOnce->onTouchesEnded = phase(2);
        allAtOnce->onTouchesCancelled = phase(3);
        listener = allAtOnce;
        key = kAllAtOnce;
    }
    const int priority = settingOf(dict, kPriority);
    if (priority != 0) {
        dispatcher->addEventListenerWithFixedPriority(listener, priority);
    } else {
        dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    }
    dict->setObject(listener, key);
}

void rebuildIfEnabled(Layer* layer, __Dictionary* dict)
{
    if (settingOf(dict, kTouchEnabled) != 0) {
        setTouchEnabledForLayer(layer, false);
        setTouchEnabledForLayer(layer, true);
    }
}

int registerScriptTouchHandler(lua_State* L)
{
    Layer* layer = LayerS::self(L);
    const int argc = lua_gettop(L) - 1;
    if (layer == nullptr || argc < 1 || argc > 4) {
        return 0;
    }
    const bool multi = argc >= 2 && lua_toboolean(L, 3) != 0;
    const int priority = argc >= 3 ? truncToInt32(lua_tonumber(L, 4)) : 0;
    const bool swallow = argc >= 4 ? lua_toboolean(L, 5) != 0 : true;
    __Dictionary* dict = settings(layer, true);
    if (dict == nullptr) {
        return 0;
    }
    const int mode = multi ? 0 : 1;
    if (mode != settingOf(dict, kTouchMode)) {
        dict->setObject(__Integer::create(mode), kTouchMode);
        rebuildIfEnabled(layer, dict);
    }
    if (priority != settingOf(dict, kPriority)) {
        dict->setObject(__Integer::create(priority), kPriority);
        rebuildIfEnabled(layer, dict);
    }
    if (swallow != (settingOf(dict, kSwallowTouches) != 0)) {
        dict->setObject(__Integer::create(swallow ? 1 : 0), kSwallowTouches);
        rebuildIfEnabled(layer, dict);
    }
    const int handler = lbindfix_ref_function(L, 2, 0);
    ScriptHandlerMgr::getInstance()->addObjectHandler(layer, handler, HandlerType::TOUCHES);
    return 0;
}

// Removes the stored listener(s) (their keys and the enabled flag stay), then
// the handler of the kind.
template <HandlerType Kind>
void unregisterHandler(Layer* layer)
{
    if (__Dictionary* dict = settings(layer, false)) {
        if constexpr (Kind == HandlerType::TOUCHES) {
            removeStoredListener(layer, dict, kAllAtOnce, false);
            removeStoredListener(layer, dict, kOneByOne, false);
        } else if constexpr (Kind == HandlerType::KEYPAD) {
            removeStoredListener(layer, dict, kKeyboardListener, false);
        } else {
            removeStoredListener(layer, dict, kAccListener, false);
        }
    }
    ScriptHandlerMgr::getInstance()->removeObjectHandler(layer, Kind);
}

void setKeyboardEnabled(Layer* layer, bool enabled)
{
    __Dictionary* dict = settings(layer, true);
    if (dict == nullptr) {
        return;
    }
    dict->setObject(__Bool::create(enabled), kKeyboardEnabled);
    removeStoredListener(layer, dict, kKeyboardListener, true);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (!enabled || dispatcher == nullptr) {
        return;
    }
    auto* listener = EventListenerKeyboard::create();
    if (listener == nullptr) {
        return;
    }
    listener->onKeyPressed = [](EventKeyboard::KeyCode, Event*) {};
    listener->onKeyReleased = [layer](EventKeyboard::KeyCode key, Event*) {
        ScriptKeypadData data(static_cast<int32_t>(key), layer);
        sendLayerEvent(layer, kKeypadEvent, &data);
    };
    dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    dict->setObject(listener, kKeyboardListener);
}

void setAccelerometerEnabled(Layer* layer, bool enabled)
{
    __Dictionary* dict = settings(layer, true);
    if (dict == nullptr) {
        return;
    }
    dict->setObject(__Bool::create(enabled), kAccelerometerEnabled);
    removeStoredListener(layer, dict, kAccListener, true);
    Device::setAccelerometerEnabled(enabled);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (!enabled || dispatcher == nullptr) {
        return;
    }
    auto* listener = EventListenerAcceleration::create([layer](Acceleration* a, Event*) {
        ScriptEventObjectData data(layer, a);
        sendLayerEvent(layer, kAccelerometerEvent, &data);
    });
    if (listener == nullptr) {
        return;
    }
    dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    dict->setObject(listener, kAccListener);
}

// No result without a user object; otherwise the stored flag or number.
template <bool AsBool>
int readSetting(lua_State* L, const char* key)
{
    Layer* layer = LayerS::self(L);
    if (layer == nullptr || lua_gettop(L) != 1 || layer->getUserObject() == nullptr) {
        return 0;
    }
    __Dictionary* dict = settings(layer, false);
    const int value = dict != nullptr ? settingOf(dict, key) : 0;
    if constexpr (AsBool) {
        lua_pushboolean(L, value != 0);
    } else {
        lua_pushinteger(L, value);
    }
    return 1;
}

const LuaMethod kLayerMethods[] = {
    {"registerScriptTouchHandler", registerScriptTouchHandler},
    {"unregisterScriptTouchHandler", LayerS::method<[](Layer* l) { unregisterHandler<HandlerType::TOUCHES>(l); }>},
    {"registerScriptKeypadHandler", LayerS::method<[](Layer* l, LuaHandler h) {
         ScriptHandlerMgr::getInstance()->addObjectHandler(l, h.ref(), HandlerType::KEYPAD);
     }>},
    {"unregisterScriptKeypadHandler", LayerS::method<[](Layer* l) { unregisterHandler<HandlerType::KEYPAD>(l); }>},
    {"registerScriptAccelerateHandler", LayerS::method<[](Layer* l, LuaHandler h) {
         ScriptHandlerMgr::getInstance()->addObjectHandler(l, h.ref(), HandlerType::ACCELEROMETER);
     }>},
    {"unregisterScriptAccelerateHandler",
     LayerS::method<[](Layer* l) { unregisterHandler<HandlerType::ACCELEROMETER>(l); }>},
    {"setTouchEnabled", LayerS::method<[](Layer* l, LuaTruth on) { setTouchEnabledForLayer(l, on.value); }>},
    {"isTouchEnabled", [](lua_State* L) { return readSetting<true>(L, kTouchEnabled); }},
    {"setTouchMode", LayerS::method<[](Layer* l, LuaNumber mode) {
         __Dictionary* dict = settings(l, true);
         const int m = truncToInt32(mode.value);
         if (dict != nullptr && m != settingOf(dict, kTouchMode)) {
             dict->setObject(__Integer::create(m), kTouchMode);
             rebuildIfEnabled(l, dict);
         }
     }>},
    {"getTouchMode", [](lua_State* L) { return readSetting<false>(L, kTouchMode); }},
    {"setSwallowsTouches", LayerS::method<[](Layer* l, LuaTruth swallow) {
         __Dictionary* dict = settings(l, true);
         if (dict != nullptr && swallow.value != (settingOf(dict, kSwallowTouches) != 0)) {
             dict->setObject(__Integer::create(swallow.value ? 1 : 0), kSwallowTouches);
             rebuildIfEnabled(l, dict);
         }
     }>},
    {"isSwallowsTouches", [](lua_State* L) { return readSetting<true>(L, kSwallowTouches); }},
    {"setKeyboardEnabled", LayerS::method<[](Layer* l, LuaTruth on) { setKeyboardEnabled(l, on.value); }>},
    {"isKeyboardEnabled", [](lua_State* L) { return readSetting<true>(L, kKeyboardEnabled); }},
    {"setAccelerometerEnabled", LayerS::method<[](Layer* l, LuaTruth on) { setAccelerometerEnabled(l, on.value); }>},
    {"isAccelerometerEnabled", [](lua_State* L) { return readSetting<true>(L, kAccelerometerEnabled); }},
    // Switches the device accelerometer on for any interval but 0; it sets no interval.
    {"setAccelerometerInterval",
     LayerS::method<[](Layer*, LuaNumber interval) { Device::setAccelerometerEnabled(interval.value != 0); }>},
};

// ---- blend functions, descendants, the multiplex creator --------------------------

template <class T, LuaTypeName Name>
int setBlendFunc(lua_State* L)
{
    return LuaBind<T, Name>::template method<[](T* object, int src, int dst) {
        object->setBlendFunc(BlendFunc{static_cast<uint32_t>(src), static_cast<uint32_t>(dst)});
    }>(L);
}

const LuaMethod kSpriteMethods[] = {
    {"setBlendFunc", setBlendFunc<Sprite, "kt.Sprite">},
};

const LuaMethod kLayerColorMethods[] = {
    {"setBlendFunc", setBlendFunc<LayerColor, "kt.LayerColor">},
};

// The descendants in their stored order. They are not retained for the
// script: the array holds the script's own references like any result.
int batchGetDescendants(lua_State* L)
{
    SpriteBatchNode* batch = LuaBind<SpriteBatchNode, "kt.SpriteBatchNode">::self(L);
    if (batch == nullptr || lua_gettop(L) != 1) {
        return 0;
    }
    const auto& sprites = batch->getDescendants();
    if (!lua_checkstack(L, 3)) {
        return 0;
    }
    lua_createtable(L, static_cast<int>(sprites.size()), 0);
    int index = 1;
    for (Sprite* sprite : sprites) {
        if (sprite == nullptr) {
            continue;
        }
        luaPushObject(L, sprite);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

const LuaMethod kSpriteBatchNodeMethods[] = {
    {"getDescendants", batchGetDescendants},
    {"setBlendFunc", setBlendFunc<SpriteBatchNode, "kt.SpriteBatchNode">},
};

// At least one argument: the layers among them, in order. Arguments that are
// not userdata are skipped; a userdata that is not an object (kt.Ref or
// derived) makes it return nothing, and so does an object that is not a layer.
int multiplexCreate(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc < 1) {
        return 0;
    }
    Vector<Layer*> layers;
    for (int i = 2; i <= argc + 1; ++i) {
        if (lua_type(L, i) != LUA_TUSERDATA) {
            continue;
        }
        Ref* object = luaCheckedObject<Ref>(L, i, "kt.Ref");
        if (object == nullptr) {
            return 0;
        }
        auto* layer = dynamic_cast<Layer*>(object);
        if (layer == nullptr) {
            return 0;
        }
        layers.pushBack(layer);
    }
    luaPushObject(L, LayerMultiplex::createWithArray(layers));
    return 1;
}

const LuaMethod kLayerMultiplexMethods[] = {
    {"create", multiplexCreate},
};

} // namespace

std::span<const LuaMethod> layerManualMethods()
{
    return kLayerMethods;
}

std::span<const LuaMethod> spriteManualMethods()
{
    return kSpriteMethods;
}

std::span<const LuaMethod> layerColorManualMethods()
{
    return kLayerColorMethods;
}

std::span<const LuaMethod> layerMultiplexManualMethods()
{
    return kLayerMultiplexMethods;
}

std::span<const LuaMethod> spriteBatchNodeManualMethods()
{
    return kSpriteBatchNodeMethods;
}

} // namespace kite
