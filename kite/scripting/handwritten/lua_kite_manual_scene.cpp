// A layer's script input is the layer's own (its listeners and the events
// they send); the scripts keep their settings in the layer's user object, a
// dictionary the first setting creates: "touchEnabled", "touchMode",
// "swallowTouches", "priority", "keyboardEnabled" and
// "accelerometerEnabled". Each setting call hands the stored settings to the
// layer. A layer whose user object a script replaced with something else is
// left alone: its input methods do nothing.

#include "kite/scripting/handwritten/lua_kite_manual_scene.h"

#include "kite/foundation/KTDictionary.h"
#include "kite/foundation/KTScalars.h"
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
constexpr const char* kKeyboardEnabled = "keyboardEnabled";
constexpr const char* kAccelerometerEnabled = "accelerometerEnabled";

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

// Takes the layer's touch listener away and, when enabled, has the layer
// build a new one from the stored mode, swallowing and priority.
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
    layer->setTouchEnabled(false);
    if (!enabled) {
        return;
    }
    layer->setTouchMode(settingOf(dict, kTouchMode));
    layer->setSwallowsTouches(settingOf(dict, kSwallowTouches) != 0);
    layer->setTouchPriority(settingOf(dict, kPriority));
    layer->setTouchEnabled(true);
}

// A changed touch setting reaches an enabled layer: its listener is built anew.
void rebuildIfEnabled(Layer* layer, __Dictionary* dict)
{
    if (settingOf(dict, kTouchEnabled) != 0) {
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
    bool changed = false;
    if (mode != settingOf(dict, kTouchMode)) {
        dict->setObject(__Integer::create(mode), kTouchMode);
        changed = true;
    }
    if (priority != settingOf(dict, kPriority)) {
        dict->setObject(__Integer::create(priority), kPriority);
        changed = true;
    }
    if (swallow != (settingOf(dict, kSwallowTouches) != 0)) {
        dict->setObject(__Integer::create(swallow ? 1 : 0), kSwallowTouches);
        changed = true;
    }
    if (changed) {
        rebuildIfEnabled(layer, dict);
    }
    const int handler = lbindfix_ref_function(L, 2, 0);
    ScriptHandlerMgr::getInstance()->addObjectHandler(layer, handler, HandlerType::TOUCHES);
    return 0;
}

// Takes the layer's listener(s) of the kind away (the stored settings stay),
// then the handler of the kind.
template <HandlerType Kind>
void unregisterHandler(Layer* layer)
{
    if (settings(layer, false) != nullptr) {
        if constexpr (Kind == HandlerType::TOUCHES) {
            layer->removeTouchListener();
        } else if constexpr (Kind == HandlerType::KEYPAD) {
            layer->removeKeyboardListener();
        } else {
            layer->removeAccelerationListener();
        }
    }
    ScriptHandlerMgr::getInstance()->removeObjectHandler(layer, Kind);
}

// The listener is built anew (or taken away) whatever the layer's flag was.
void setKeyboardEnabled(Layer* layer, bool enabled)
{
    __Dictionary* dict = settings(layer, true);
    if (dict == nullptr) {
        return;
    }
    dict->setObject(__Bool::create(enabled), kKeyboardEnabled);
    layer->setKeyboardEnabled(false);
    layer->setKeyboardEnabled(enabled);
}

// The same; the device accelerometer follows the flag in every case.
void setAccelerometerEnabled(Layer* layer, bool enabled)
{
    __Dictionary* dict = settings(layer, true);
    if (dict == nullptr) {
        return;
    }
    dict->setObject(__Bool::create(enabled), kAccelerometerEnabled);
    layer->setAccelerometerEnabled(false);
    layer->setAccelerometerEnabled(enabled);
    if (!enabled) {
        Device::setAccelerometerEnabled(false);  // also when the layer's flag was off already
    }
}

// No result without a user object; otherwise the stored flag or number.
#define KITE_UNTIL_SET "\n# nothing until one of the layer's input settings was made"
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
    {"registerScriptTouchHandler", registerScriptTouchHandler,
     {"(handler: function)\n(handler: function, isMultiTouches: boolean)\n"
      "(handler: function, isMultiTouches: boolean, priority: integer)\n"
      "(handler: function, isMultiTouches: boolean, priority: integer, swallowsTouches: boolean)"}},
    {"unregisterScriptTouchHandler", LayerS::method<[](Layer* l) { unregisterHandler<HandlerType::TOUCHES>(l); }>},
    {"registerScriptKeypadHandler", LayerS::method<[](Layer* l, LuaHandler handler) {
         ScriptHandlerMgr::getInstance()->addObjectHandler(l, handler.ref(), HandlerType::KEYPAD);
     }>},
    {"unregisterScriptKeypadHandler", LayerS::method<[](Layer* l) { unregisterHandler<HandlerType::KEYPAD>(l); }>},
    {"registerScriptAccelerateHandler", LayerS::method<[](Layer* l, LuaHandler handler) {
         ScriptHandlerMgr::getInstance()->addObjectHandler(l, handler.ref(), HandlerType::ACCELEROMETER);
     }>},
    {"unregisterScriptAccelerateHandler",
     LayerS::method<[](Layer* l) { unregisterHandler<HandlerType::ACCELEROMETER>(l); }>},
    {"setTouchEnabled", LayerS::method<[](Layer* l, LuaTruth touchEnabled) { setTouchEnabledForLayer(l, touchEnabled.value); }>},
    {"isTouchEnabled", [](lua_State* L) { return readSetting<true>(L, kTouchEnabled); },
     {"() -> boolean" KITE_UNTIL_SET}},
    {"setTouchMode", LayerS::method<[](Layer* l, LuaNumber mode) {
         __Dictionary* dict = settings(l, true);
         const int m = truncToInt32(mode.value);
         if (dict != nullptr && m != settingOf(dict, kTouchMode)) {
             dict->setObject(__Integer::create(m), kTouchMode);
             rebuildIfEnabled(l, dict);
         }
     }>},
    {"getTouchMode", [](lua_State* L) { return readSetting<false>(L, kTouchMode); },
     {"() -> integer" KITE_UNTIL_SET}},
    {"setSwallowsTouches", LayerS::method<[](Layer* l, LuaTruth swallow) {
         __Dictionary* dict = settings(l, true);
         if (dict != nullptr && swallow.value != (settingOf(dict, kSwallowTouches) != 0)) {
             dict->setObject(__Integer::create(swallow.value ? 1 : 0), kSwallowTouches);
             rebuildIfEnabled(l, dict);
         }
     }>},
    {"isSwallowsTouches", [](lua_State* L) { return readSetting<true>(L, kSwallowTouches); },
     {"() -> boolean" KITE_UNTIL_SET}},
    {"setKeyboardEnabled", LayerS::method<[](Layer* l, LuaTruth keyboardEnabled) { setKeyboardEnabled(l, keyboardEnabled.value); }>},
    {"isKeyboardEnabled", [](lua_State* L) { return readSetting<true>(L, kKeyboardEnabled); },
     {"() -> boolean" KITE_UNTIL_SET}},
    {"setAccelerometerEnabled", LayerS::method<[](Layer* l, LuaTruth accelerometerEnabled) { setAccelerometerEnabled(l, accelerometerEnabled.value); }>},
    {"isAccelerometerEnabled", [](lua_State* L) { return readSetting<true>(L, kAccelerometerEnabled); },
     {"() -> boolean" KITE_UNTIL_SET}},
    // Switches the device accelerometer on for any interval but 0; it sets no interval.
    {"setAccelerometerInterval",
     LayerS::method<[](Layer*, LuaNumber interval) { Device::setAccelerometerEnabled(interval.value != 0); }>},
};

#undef KITE_UNTIL_SET

// ---- blend functions, descendants, the multiplex creator --------------------------

template <class T, LuaTypeName Name>
constexpr LuaBinding setBlendFunc = LuaBind<T, Name>::template method<[](T* object, int src, int dst) {
    object->setBlendFunc(BlendFunc{static_cast<uint32_t>(src), static_cast<uint32_t>(dst)});
}>;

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
    {"getDescendants", batchGetDescendants, {"() -> kt.Sprite[]"}},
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
    {"create", multiplexCreate, {"(layer: kt.Layer, ...) -> kt.LayerMultiplex", true}},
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
