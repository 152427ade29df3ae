// kt.SimpleAudioEngine: the audio facade, a plain object without a base class.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/audio/SimpleAudioEngine.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

namespace {

using KiteAudio::SimpleAudioEngine;

// A userdata kept across destroyInstance names a deleted facade: only the
// live instance is called.
bool liveAudioEngine(SimpleAudioEngine* engine)
{
    // Compares addresses only and never looks inside the engine, so it can be handed a pointer
    // whose object is gone. The current instance is asked for at each check and not remembered,
    // because destroyInstance can change the answer between two script calls.
    return engine == SimpleAudioEngine::getInstance();
}

} // namespace

// The liveness check is given to LuaBind once for the whole class, so no entry in the table has to
// repeat it.
int lua_register_kite_SimpleAudioEngine(lua_State* L)
{
    using S = LuaBind<SimpleAudioEngine, "kt.SimpleAudioEngine", liveAudioEngine>;
    using A = SimpleAudioEngine;
    // Entries with optional arguments list one lambda per argument count, because a member pointer
    // carries no default arguments: stopMusic() and stopMusic(true) become two separate engine
    // calls. getInstance and destroyInstance use S::function, as calls made on no object.
    static const LuaMethod methods[] = {
        {"preloadMusic", S::method<&A::preloadMusic>},
        {"stopMusic", S::method<[](A* a) { a->stopMusic(); }, [](A* a, bool release) { a->stopMusic(release); }>},
        {"stopAllEffects", S::method<&A::stopAllEffects>},
        {"getMusicVolume", S::method<&A::getMusicVolume>},
        {"resumeMusic", S::method<&A::resumeMusic>},
        {"setMusicVolume", S::method<&A::setMusicVolume>},
        {"preloadEffect", S::method<&A::preloadEffect>},
        {"isMusicPlaying", S::method<&A::isMusicPlaying>},
        {"getEffectsVolume", S::method<&A::getEffectsVolume>},
        {"willPlayMusic", S::method<&A::willPlayMusic>},
        {"pauseEffect", S::method<&A::pauseEffect>},
        {"playEffect", S::method<[](A* a, const char* file) { return a->playEffect(file); },
                                 [](A* a, const char* file, bool loop) { return a->playEffect(file, loop); },
                                 [](A* a, const char* file, bool loop, float pitch) {
                                     // A call with three arguments, such as ("hit.wav", false,
                                     // 1.5), ends here; pan and gain are left to the engine's
                                     // playEffect and are not filled in by the binding.
                                     return a->playEffect(file, loop, pitch);
                                 },
                                 [](A* a, const char* file, bool loop, float pitch, float pan) {
                                     // With four arguments only the gain is left to the engine.
                                     return a->playEffect(file, loop, pitch, pan);
                                 },
                                 [](A* a, const char* file, bool loop, float pitch, float pan, float gain) {
                                     // Arguments are positional, so a script that wants to set the
                                     // gain must also give loop, pitch and pan.
                                     return a->playEffect(file, loop, pitch, pan, gain);
                                 }>},
        {"rewindMusic", S::method<&A::rewindMusic>},
        {"playMusic", S::method<[](A* a, const char* file) { a->playMusic(file); },
                                [](A* a, const char* file, bool loop) { a->playMusic(file, loop); }>},
        {"resumeAllEffects", S::method<&A::resumeAllEffects>},
        {"setEffectsVolume", S::method<&A::setEffectsVolume>},
        {"stopEffect", S::method<&A::stopEffect>},
        {"pauseMusic", S::method<&A::pauseMusic>},
        {"pauseAllEffects", S::method<&A::pauseAllEffects>},
        {"unloadEffect", S::method<&A::unloadEffect>},
        {"resumeEffect", S::method<&A::resumeEffect>},
        {"destroyInstance", S::function<&A::destroyInstance>},
        {"getInstance", S::function<&A::getInstance>},
    };
    return S::registerClass(L, "", methods);
}

} // namespace kite
