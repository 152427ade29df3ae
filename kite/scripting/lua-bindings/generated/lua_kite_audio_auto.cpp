// kt.SimpleAudioEngine. Every binding checks the exact argument count and
// converts its arguments; a count or a conversion that fails calls nothing
// and returns nothing. The receiver must be the facade's live instance.

#include "kite/scripting/lua-bindings/generated/lua_kite_audio_auto.h"

#include "kite/audio/SimpleAudioEngine.h"
#include "kite/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "kite/scripting/lua-bindings/manual/LuaRefMap.h"
#include "kite/scripting/lua-bindings/manual/lbind.h"

#include <string>
#include <typeinfo>

namespace {

using KiteAudio::SimpleAudioEngine;

// Exposes the audio facade to Lua as a script class. lua_register_kite_SimpleAudioEngine attaches
// one C function per script method; the templates serve methods that share a signature, and
// hand-written functions serve the calls with optional arguments and the two static ones. An
// instance call goes through self for the receiver, then argc for the count, then the conversions,
// and reaches the engine only when all of them succeed. Scripts obtain their receiver from
// getInstance, and destroyInstance makes the handles they still hold stale.
constexpr const char* kType = "kt.SimpleAudioEngine";

// The facade at index 1, or null when the value is not its live instance (a
// userdata kept across destroyInstance holds a pointer that is gone).
SimpleAudioEngine* self(lua_State* L)
{
    // The type check comes first, so the pointer is read only from a value of this script type.
    if (!lbind_value_isa(L, 1, kType)) {
        return nullptr;
    }
    void* p = lbind_tousertype(L, 1, nullptr);
    SimpleAudioEngine* current = SimpleAudioEngine::getInstance();
    // The stored pointer is only compared as an address, never dereferenced, because its object
    // may be gone. On a match the pointer from getInstance is returned.
    return p != nullptr && p == static_cast<void*>(current) ? current : nullptr;
}

// Index 1 holds the receiver, so it is not counted: engine:playMusic(path, true) has a stack top
// of 3 and gives 2. A call with an empty stack gives -1, which fails every count check here.
int argc(lua_State* L)
{
    return lua_gettop(L) - 1;
}

// The method is a template argument, so each instantiation is a plain C function that Lua can call
// without an upvalue to say which method is meant.
template <void (SimpleAudioEngine::*Method)()>
int noArgs(lua_State* L)
{
    SimpleAudioEngine* engine = self(L);
    if (engine != nullptr && argc(L) == 0) {
        (engine->*Method)();
    }
    return 0;
}

template <void (SimpleAudioEngine::*Method)(const char*)>
int pathArg(lua_State* L)
{
    SimpleAudioEngine* engine = self(L);
    std::string path;
    // The count is tested before the conversion, so index 2 is read only when it exists. The
    // engine gets a pointer into the local string, valid only until this function returns.
    if (engine != nullptr && argc(L) == 1 && luaval_to_std_string(L, 2, &path)) {
        (engine->*Method)(path.c_str());
    }
    return 0;
}

template <void (SimpleAudioEngine::*Method)(unsigned int)>
int idArg(lua_State* L)
{
    SimpleAudioEngine* engine = self(L);
    unsigned int id = 0;
    if (engine != nullptr && argc(L) == 1 && luaval_to_uint32(L, 2, &id)) {
        (engine->*Method)(id);
    }
    return 0;
}

template <void (SimpleAudioEngine::*Method)(float)>
int numberArg(lua_State* L)
{
    SimpleAudioEngine* engine = self(L);
    double value = 0;
    // Lua numbers arrive as double and are narrowed to float for the engine.
    if (engine != nullptr && argc(L) == 1 && luaval_to_number(L, 2, &value)) {
        (engine->*Method)(static_cast<float>(value));
    }
    return 0;
}

template <float (SimpleAudioEngine::*Method)()>
int numberResult(lua_State* L)
{
    SimpleAudioEngine* engine = self(L);
    // Returning 0 gives the script no value at all, which differs from a volume of 0.
    if (engine == nullptr || argc(L) != 0) {
        return 0;
    }
    lua_pushnumber(L, static_cast<double>((engine->*Method)()));
    return 1;
}

template <bool (SimpleAudioEngine::*Method)()>
int boolResult(lua_State* L)
{
    SimpleAudioEngine* engine = self(L);
    if (engine == nullptr || argc(L) != 0) {
        return 0;
    }
    lua_pushboolean(L, (engine->*Method)() ? 1 : 0);
    return 1;
}

int stopMusic(lua_State* L)
{
    SimpleAudioEngine* engine = self(L);
    if (engine == nullptr) {
        return 0;
    }
    int n = argc(L);
    // Without an argument the facade's own short form runs, so its default for release is not
    // repeated here.
    if (n == 0) {
        engine->stopMusic();
        return 0;
    }
    bool release = false;
    if (n == 1 && luaval_to_boolean(L, 2, &release)) {
        engine->stopMusic(release);
    }
    return 0;
}

int playMusic(lua_State* L)
{
    SimpleAudioEngine* engine = self(L);
    if (engine == nullptr) {
        return 0;
    }
    int n = argc(L);
    std::string path;
    bool loop = false;
    if (n == 1 && luaval_to_std_string(L, 2, &path)) {
        engine->playMusic(path.c_str());
    } else if (n == 2 && luaval_to_std_string(L, 2, &path) && luaval_to_boolean(L, 3, &loop)) {
        engine->playMusic(path.c_str(), loop);
    }
    return 0;
}

int playEffect(lua_State* L)
{
    SimpleAudioEngine* engine = self(L);
    int n = argc(L);
    // The path is required and up to four options may follow, so 1 to 5 arguments are accepted.
    if (engine == nullptr || n < 1 || n > 5) {
        return 0;
    }
    std::string path;
    bool loop = false;
    double pitch = 1.0;
    double pan = 0.0;
    double gain = 1.0;
    if (!luaval_to_std_string(L, 2, &path)) {
        return 0;
    }
    // Argument k sits at stack index k + 1 and is converted only when passed. With n = 3 the path,
    // loop and pitch are read, while pan stays 0.0 and gain 1.0. An option of the wrong type ends
    // the call before anything plays.
    if (n >= 2 && !luaval_to_boolean(L, 3, &loop)) {
        return 0;
    }
    if (n >= 3 && !luaval_to_number(L, 4, &pitch)) {
        return 0;
    }
    if (n >= 4 && !luaval_to_number(L, 5, &pan)) {
        return 0;
    }
    if (n >= 5 && !luaval_to_number(L, 6, &gain)) {
        return 0;
    }
    unsigned int id = engine->playEffect(path.c_str(), loop, static_cast<float>(pitch), static_cast<float>(pan),
                                         static_cast<float>(gain));
    // A double holds every 32-bit unsigned value exactly, so the id comes back unchanged when a
    // script hands it to pauseEffect, resumeEffect or stopEffect.
    lua_pushnumber(L, static_cast<double>(id));
    return 1;
}

int destroyInstance(lua_State* L)
{
    // Index 1 is not checked here, since the call is static and needs no live instance.
    if (argc(L) == 0) {
        SimpleAudioEngine::destroyInstance();
    }
    return 0;
}

int getInstance(lua_State* L)
{
    if (argc(L) != 0) {
        return 0;
    }
    lbind_pushusertype(L, SimpleAudioEngine::getInstance(), kType);
    return 1;
}

} // namespace

int lua_register_kite_SimpleAudioEngine(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    int top = lua_gettop(L);
    lbind_open(L);
    lbind_usertype(L, kType);
    lbind_module(L, nullptr, 0);
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "kt", 0);
    lbind_beginmodule(L, "kt");
    lbind_cclass(L, "SimpleAudioEngine", kType, "", nullptr);
    lbind_beginmodule(L, "SimpleAudioEngine");
    lbind_function(L, "preloadMusic", pathArg<&SimpleAudioEngine::preloadMusic>);
    lbind_function(L, "stopMusic", stopMusic);
    lbind_function(L, "stopAllEffects", noArgs<&SimpleAudioEngine::stopAllEffects>);
    lbind_function(L, "getMusicVolume", numberResult<&SimpleAudioEngine::getMusicVolume>);
    lbind_function(L, "resumeMusic", noArgs<&SimpleAudioEngine::resumeMusic>);
    lbind_function(L, "setMusicVolume", numberArg<&SimpleAudioEngine::setMusicVolume>);
    lbind_function(L, "preloadEffect", pathArg<&SimpleAudioEngine::preloadEffect>);
    lbind_function(L, "isMusicPlaying", boolResult<&SimpleAudioEngine::isMusicPlaying>);
    lbind_function(L, "getEffectsVolume", numberResult<&SimpleAudioEngine::getEffectsVolume>);
    lbind_function(L, "willPlayMusic", boolResult<&SimpleAudioEngine::willPlayMusic>);
    lbind_function(L, "pauseEffect", idArg<&SimpleAudioEngine::pauseEffect>);
    lbind_function(L, "playEffect", playEffect);
    lbind_function(L, "rewindMusic", noArgs<&SimpleAudioEngine::rewindMusic>);
    lbind_function(L, "playMusic", playMusic);
    lbind_function(L, "resumeAllEffects", noArgs<&SimpleAudioEngine::resumeAllEffects>);
    lbind_function(L, "setEffectsVolume", numberArg<&SimpleAudioEngine::setEffectsVolume>);
    lbind_function(L, "stopEffect", idArg<&SimpleAudioEngine::stopEffect>);
    lbind_function(L, "pauseMusic", noArgs<&SimpleAudioEngine::pauseMusic>);
    lbind_function(L, "pauseAllEffects", noArgs<&SimpleAudioEngine::pauseAllEffects>);
    lbind_function(L, "unloadEffect", pathArg<&SimpleAudioEngine::unloadEffect>);
    lbind_function(L, "resumeEffect", idArg<&SimpleAudioEngine::resumeEffect>);
    lbind_function(L, "destroyInstance", destroyInstance);
    lbind_function(L, "getInstance", getInstance);
    // Closes the class, "kt" and the outer module, one call for each lbind_beginmodule above.
    lbind_endmodule(L);
    lbind_endmodule(L);
    lbind_endmodule(L);
    // Both maps are keyed globals, so running the registration again writes the same entries
    // instead of adding more.
    g_luaType[typeid(SimpleAudioEngine).name()] = kType;
    g_typeCast["SimpleAudioEngine"] = kType;
    lua_settop(L, top);
    return 1;
}
