/*
 * Routes music calls to the audio manager and effect calls to the sound engine, with a buffer
 * manager in between that turns an effect's path into a sound id. These three helpers are static
 * pointers filled in by the constructor, so the member functions may be used only between
 * sharedEngine() and end(). A mutex guards creation and teardown, while the playing calls take no
 * lock. Mute and enabled are remembered here, and only changes are passed to the manager.
 */
#include "kite/audio/SimpleAudioEnginePlatform.h"

#include <mutex>

namespace KiteAudio {
namespace platform {

SimpleAudioEngine* SimpleAudioEngine::s_sharedEngine = nullptr;
CDAudioManager* SimpleAudioEngine::s_audioManager = nullptr;
CDSoundEngine* SimpleAudioEngine::s_soundEngine = nullptr;
CDBufferManager* SimpleAudioEngine::s_bufferManager = nullptr;

namespace {

std::mutex& classLock()
{
    // Allocated and never deleted, so the lock can still be taken while static objects are being
    // destroyed.
    static std::mutex* m = new std::mutex();
    return *m;
}

} // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine()
{
    // Makes the check and the creation one step. The constructor runs with the lock held, and
    // std::mutex is not recursive, so nothing it calls may come back to sharedEngine() or end().
    std::lock_guard<std::mutex> lock(classLock());
    if (s_sharedEngine == nullptr) {
        s_sharedEngine = new SimpleAudioEngine();
    }
    return s_sharedEngine;
}

SimpleAudioEngine* SimpleAudioEngine::existingEngine()
{
    // Null before the first sharedEngine() and again after end(), so callers must check the
    // result.
    return s_sharedEngine;
}

SimpleAudioEngine::SimpleAudioEngine()
{
    // The order matters: the sound engine is obtained from the manager, and the buffer manager is
    // built on that sound engine.
    s_audioManager = CDAudioManager::sharedManager();
    s_soundEngine = s_audioManager->soundEngine();
    s_bufferManager = new CDBufferManager(s_soundEngine);
    _mute = false;
    _enabled = true;
}

SimpleAudioEngine::~SimpleAudioEngine()
{
    // When end() started the destruction the shared pointer has already been cleared, and it is
    // left alone if it no longer refers to this object.
    if (s_sharedEngine == this) {
        s_sharedEngine = nullptr;
    }
    s_audioManager = nullptr;
    s_soundEngine = nullptr;
    s_bufferManager = nullptr;
}

void SimpleAudioEngine::end()
{
    SimpleAudioEngine* engine = nullptr;
    CDBufferManager* buffers = nullptr;
    {
        // The pointers are taken and cleared under the lock, but the releases below run after it
        // is dropped, so teardown code does not run with the mutex held.
        std::lock_guard<std::mutex> lock(classLock());
        engine = s_sharedEngine;
        buffers = s_bufferManager;
        s_audioManager = nullptr;
        s_bufferManager = nullptr;
        s_sharedEngine = nullptr;
    }
    CDAudioManager::end();
    if (buffers != nullptr) {
        // The constructor made the buffer manager with new and the destructor only clears the
        // pointer, so its reference is given up here.
        buffers->release();
    }
    if (engine != nullptr) {
        // Gives up the reference held since creation. The destructor is private, so outside code
        // cannot delete the engine directly.
        engine->release();
    }
}

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& filePath)
{
    s_audioManager->preloadBackgroundMusic(filePath);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath)
{
    s_audioManager->playBackgroundMusic(filePath, true);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath, bool loop)
{
    s_audioManager->playBackgroundMusic(filePath, loop);
}

void SimpleAudioEngine::stopBackgroundMusic()
{
    s_audioManager->stopBackgroundMusic();
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    s_audioManager->pauseBackgroundMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    s_audioManager->resumeBackgroundMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic()
{
    s_audioManager->rewindBackgroundMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying()
{
    return s_audioManager->isBackgroundMusicPlaying();
}

bool SimpleAudioEngine::willPlayBackgroundMusic()
{
    return s_audioManager->willPlayBackgroundMusic();
}

float SimpleAudioEngine::backgroundMusicVolume()
{
    // Volume is read from and set on the manager's music object itself, whereas the other music
    // calls go through the manager.
    return s_audioManager->backgroundMusic()->volume();
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    s_audioManager->backgroundMusic()->setVolume(volume);
}

unsigned int SimpleAudioEngine::playEffect(const std::string& filePath, bool loop)
{
    return playEffect(filePath, loop, 1.0f, 0.0f, 1.0f);
}

unsigned int SimpleAudioEngine::playEffect(const std::string& filePath, bool loop, float pitch, float pan,
                                           float gain)
{
    // This id names the loaded sound, not its playback. The value returned from playSound is the
    // one that stopEffect, pauseEffect and resumeEffect expect.
    int soundId = s_bufferManager->bufferForFile(filePath, true);
    if (soundId == -1) {
        return CD_SOUND_REFUSED;
    }
    return s_soundEngine->playSound(soundId, 0, pitch, pan, gain, loop);
}

void SimpleAudioEngine::stopEffect(unsigned int soundId)
{
    s_soundEngine->stopSound(soundId);
}

void SimpleAudioEngine::pauseEffect(unsigned int soundId)
{
    s_soundEngine->pauseSound(soundId);
}

void SimpleAudioEngine::pauseAllEffects()
{
    s_soundEngine->pauseAllSounds();
}

void SimpleAudioEngine::resumeEffect(unsigned int soundId)
{
    s_soundEngine->resumeSound(soundId);
}

void SimpleAudioEngine::resumeAllEffects()
{
    s_soundEngine->resumeAllSounds();
}

void SimpleAudioEngine::stopAllEffects()
{
    s_soundEngine->stopAllSounds();
}

void SimpleAudioEngine::preloadEffect(const std::string& filePath)
{
    // The same request playEffect makes, with the id dropped, so a file that cannot be loaded (-1)
    // is not reported to the caller.
    s_bufferManager->bufferForFile(filePath, true);
}

void SimpleAudioEngine::unloadEffect(const std::string& filePath)
{
    s_bufferManager->releaseBufferForFile(filePath);
}

float SimpleAudioEngine::effectsVolume()
{
    return s_soundEngine->masterGain();
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    s_soundEngine->setMasterGain(volume);
}

CDSoundSource* SimpleAudioEngine::soundSourceForFile(const std::string& filePath)
{
    // Looks the file up just as playEffect does, but a refused sound gives null here instead of
    // CD_SOUND_REFUSED.
    int soundId = s_bufferManager->bufferForFile(filePath, true);
    if (soundId == -1) {
        return nullptr;
    }
    return s_soundEngine->soundSourceForSound(soundId, 0);
}

void SimpleAudioEngine::setMute(bool mute)
{
    // Repeated values stop here. As _mute starts out false, a first setMute(false) never reaches
    // the manager, while setMute(true) does.
    if (mute == _mute) {
        return;
    }
    _mute = mute;
    s_audioManager->setMute(mute);
}

void SimpleAudioEngine::setEnabled(bool enabled)
{
    // Works like setMute but starts from true, so the first call with an effect is
    // setEnabled(false).
    if (enabled == _enabled) {
        return;
    }
    _enabled = enabled;
    s_audioManager->setEnabled(enabled);
}

} // namespace platform
} // namespace KiteAudio
