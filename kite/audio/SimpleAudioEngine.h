#pragma once
// The audio interface the rest of the program sees: one background music
// track and any number of short effects, addressed by file path. Paths are
// turned into full paths by the file lookup and handed to the platform
// engine. Effect ids are OpenAL source names, or CD_SOUND_REFUSED /
// CD_NO_SOURCE. Main thread only.

namespace KiteAudio {

class SimpleAudioEngine {
public:
    static SimpleAudioEngine* getInstance();
    // Deletes the instance and ends the platform engine (with the audio
    // manager and the sound engine); the next getInstance starts afresh.
    static void destroyInstance();

    virtual ~SimpleAudioEngine();

    virtual void preloadMusic(const char* filePath);
    virtual void playMusic(const char* filePath, bool loop = false);
    // The flag is accepted and not used: stopping never releases the music.
    virtual void stopMusic(bool releaseData = false);
    virtual void pauseMusic();
    virtual void resumeMusic();
    virtual void rewindMusic();
    virtual bool willPlayMusic();
    virtual bool isMusicPlaying();
    virtual float getMusicVolume();
    // Clamped to 0..1; a value that is not a number becomes 1.
    virtual void setMusicVolume(float volume);
    virtual float getEffectsVolume();
    virtual void setEffectsVolume(float volume);
    virtual unsigned int playEffect(const char* filePath, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                                    float gain = 1.0f);
    virtual void pauseEffect(unsigned int soundId);
    virtual void pauseAllEffects();
    virtual void resumeEffect(unsigned int soundId);
    virtual void resumeAllEffects();
    virtual void stopEffect(unsigned int soundId);
    virtual void stopAllEffects();
    virtual void preloadEffect(const char* filePath);
    virtual void unloadEffect(const char* filePath);

protected:
    SimpleAudioEngine() = default;
};

} // namespace KiteAudio
