/*
 * Forwards the program's audio calls to the platform engine, adjusting the arguments on the way:
 * file paths go through the file lookup and the two volumes are limited to their range. The object
 * holds no audio state of its own; each call fetches the platform singleton through shared(),
 * which creates it if needed, so even a query such as isMusicPlaying can start the sound system.
 * After destroyInstance the next call builds everything anew.
 */
#include "kite/audio/SimpleAudioEngine.h"

#include "kite/audio/SimpleAudioEnginePlatform.h"
#include "kite/foundation/FileUtils.h"

#include <cmath>
#include <string>

namespace KiteAudio {

namespace {

SimpleAudioEngine* s_instance = nullptr;

platform::SimpleAudioEngine* shared()
{
    return platform::SimpleAudioEngine::sharedEngine();
}

// The full path through the file lookup; a path that nothing resolves is
// handed on unchanged.
std::string fullPath(const char* filePath)
{
    // A null path is treated as an empty one, and an empty path skips the lookup and is passed on
    // empty.
    std::string path = filePath != nullptr ? filePath : "";
    if (path.empty()) {
        return path;
    }
    std::string full = kite::FileUtils::getInstance()->fullPathForFilename(path);
    return full.empty() ? path : full;
}

float clampVolume(float volume)
{
    // Has to be tested on its own: a NaN compares false with both bounds and would pass through
    // the line below unchanged. Otherwise -0.5 gives 0, 1.7 gives 1 and 0.4 stays.
    if (std::isnan(volume)) {
        return 1.0f;
    }
    return volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
}

} // namespace

SimpleAudioEngine* SimpleAudioEngine::getInstance()
{
    if (s_instance == nullptr) {
        s_instance = new SimpleAudioEngine();
    }
    return s_instance;
}

void SimpleAudioEngine::destroyInstance()
{
    if (s_instance != nullptr) {
        delete s_instance;
        s_instance = nullptr;
    }
    // Called even when there was no instance here, since the platform engine can also be created
    // directly through its own sharedEngine.
    platform::SimpleAudioEngine::end();
}

SimpleAudioEngine::~SimpleAudioEngine() = default;

void SimpleAudioEngine::preloadMusic(const char* filePath)
{
    // A named local lives until the function returns, so it spans both the path lookup and the
    // platform call; an unnamed temporary would be gone before the next statement.
    CDScriptCall call;
    shared()->preloadBackgroundMusic(fullPath(filePath));
}

void SimpleAudioEngine::playMusic(const char* filePath, bool loop)
{
    CDScriptCall call;
    shared()->playBackgroundMusic(fullPath(filePath), loop);
}

void SimpleAudioEngine::stopMusic(bool)
{
    shared()->stopBackgroundMusic();
}

void SimpleAudioEngine::pauseMusic()
{
    shared()->pauseBackgroundMusic();
}

void SimpleAudioEngine::resumeMusic()
{
    shared()->resumeBackgroundMusic();
}

void SimpleAudioEngine::rewindMusic()
{
    shared()->rewindBackgroundMusic();
}

bool SimpleAudioEngine::willPlayMusic()
{
    return shared()->willPlayBackgroundMusic();
}

bool SimpleAudioEngine::isMusicPlaying()
{
    return shared()->isBackgroundMusicPlaying();
}

float SimpleAudioEngine::getMusicVolume()
{
    return shared()->backgroundMusicVolume();
}

void SimpleAudioEngine::setMusicVolume(float volume)
{
    shared()->setBackgroundMusicVolume(clampVolume(volume));
}

float SimpleAudioEngine::getEffectsVolume()
{
    return shared()->effectsVolume();
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    shared()->setEffectsVolume(clampVolume(volume));
}

unsigned int SimpleAudioEngine::playEffect(const char* filePath, bool loop, float pitch, float pan, float gain)
{
    CDScriptCall call;
    // Pitch, pan and gain are passed on as given; unlike the volumes, they are not clamped here.
    return shared()->playEffect(fullPath(filePath), loop, pitch, pan, gain);
}

void SimpleAudioEngine::pauseEffect(unsigned int soundId)
{
    shared()->pauseEffect(soundId);
}

void SimpleAudioEngine::pauseAllEffects()
{
    shared()->pauseAllEffects();
}

void SimpleAudioEngine::resumeEffect(unsigned int soundId)
{
    shared()->resumeEffect(soundId);
}

void SimpleAudioEngine::resumeAllEffects()
{
    shared()->resumeAllEffects();
}

void SimpleAudioEngine::stopEffect(unsigned int soundId)
{
    shared()->stopEffect(soundId);
}

void SimpleAudioEngine::stopAllEffects()
{
    shared()->stopAllEffects();
}

void SimpleAudioEngine::preloadEffect(const char* filePath)
{
    CDScriptCall call;
    shared()->preloadEffect(fullPath(filePath));
}

void SimpleAudioEngine::unloadEffect(const char* filePath)
{
    // Uses the same lookup as preloadEffect and playEffect, so the buffer manager is asked for the
    // sound under the path it was loaded with, as long as the lookup still gives the same answer.
    shared()->unloadEffect(fullPath(filePath));
}

} // namespace KiteAudio
