#pragma once
// The platform side of the simple audio engine: music through the audio
// manager, effects through its sound engine, effect paths turned into sound
// ids by a buffer manager of its own. A process-wide singleton from the first
// sharedEngine to end. Main thread only.

#include "kite/audio/CDAudioManager.h"
#include "kite/audio/CDAudioServices.h"
#include "kite/audio/CDSoundEngine.h"
#include "kite/foundation/Ref.h"

#include <string>

namespace KiteAudio {
namespace platform {

class SimpleAudioEngine : public kite::Ref, public CDAudioInterruptProtocol {
public:
    static SimpleAudioEngine* sharedEngine();
    // Ends the audio manager and releases the engine; nothing when there is none.
    static void end();
    // The instance, without creating one.
    static SimpleAudioEngine* existingEngine();

    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath);  // loops
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    bool willPlayBackgroundMusic();
    float backgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);

    unsigned int playEffect(const std::string& filePath, bool loop);
    unsigned int playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain);
    void stopEffect(unsigned int soundId);
    void pauseEffect(unsigned int soundId);
    void pauseAllEffects();
    void resumeEffect(unsigned int soundId);
    void resumeAllEffects();
    void stopAllEffects();
    void preloadEffect(const std::string& filePath);
    void unloadEffect(const std::string& filePath);
    float effectsVolume();
    void setEffectsVolume(float volume);
    // An autoreleased handle for the file's sound on group 0, or null.
    CDSoundSource* soundSourceForFile(const std::string& filePath);

    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;

    CDAudioManager* audioManager() const { return s_audioManager; }
    CDSoundEngine* soundEngine() const { return s_soundEngine; }
    CDBufferManager* bufferManager() const { return s_bufferManager; }

private:
    SimpleAudioEngine();
    ~SimpleAudioEngine() override;

    bool _mute = false;
    bool _enabled = true;

    static SimpleAudioEngine* s_sharedEngine;
    static CDAudioManager* s_audioManager;
    static CDSoundEngine* s_soundEngine;
    static CDBufferManager* s_bufferManager;
};

} // namespace platform
} // namespace KiteAudio
