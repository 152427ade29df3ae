#pragma once
// The audio manager: the process-wide owner of the sound engine and of two
// long audio sources (streamed files; the first is the background music). It
// picks the session category from an audio mode, mutes and enables everything
// together and brings audio back after an interruption of the session.
// CDBufferManager maps effect paths to sound ids; CDAudioInterruptTargetGroup
// switches a set of audio objects together. Main thread only, except the
// asynchronous creation of the manager.

#include "kite/audio/CDAudioServices.h"
#include "kite/audio/CDAudioSession.h"
#include "kite/audio/CDSoundEngine.h"
#include "kite/audio/CDStreamPlayer.h"
#include "kite/foundation/Ref.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KiteAudio {

// Audio modes.
enum {
    kCDAudioModeFxOnly = 0,
    kCDAudioModeFxPlusMusic = 1,
    kCDAudioModeFxPlusMusicIfNoOtherAudio = 2,
    kCDAudioModeMediaPlayback = 3,
    kCDAudioModePlayAndRecord = 4,
};

// Manager states.
enum { kCDManagerUninitialised = 0, kCDManagerInitialising = 1, kCDManagerInitialised = 2 };

// What the manager does when the application resigns active.
enum { kCDResignDoNothing = 0, kCDResignStopPlay = 1, kCDResignStop = 2 };

// Channels of the long audio sources.
enum { kCDChannelBackgroundMusic = 0, kCDChannelSecond = 1 };

class CDLongAudioSource;

class CDLongAudioSourceDelegate {
public:
    virtual ~CDLongAudioSourceDelegate() = default;
    virtual void cdAudioSourceDidFinishPlaying(CDLongAudioSource*) {}
    virtual void cdAudioSourceFileDidChange(CDLongAudioSource*) {}
    // Whether the source may start playing by itself (after an interruption,
    // or when the file it holds is loaded again).
    virtual bool cdAudioSourceMayPlay(CDLongAudioSource*) { return true; }
};

class CDLongAudioSource : public kite::Ref,
                          public CDAudioInterruptProtocol,
                          public CDAudioTransportProtocol,
                          public CDStreamPlayerDelegate,
                          public CDAudioSessionInterruptionObserver {
public:
    // The player streams on the given context (the sound engine's).
    explicit CDLongAudioSource(ALCcontext* context);
    ~CDLongAudioSource() override;

    void load(const std::string& path);
    bool play() override;
    bool stop() override;
    bool pause() override;
    bool rewind() override;
    void resume();
    bool isPlaying() const;

    float volume() const { return _volume; }
    void setVolume(float volume);
    int numberOfLoops() const { return _numberOfLoops; }
    void setNumberOfLoops(int loops);

    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;

    CDStreamPlayer* audioSourcePlayer() const { return _player.get(); }
    const std::string& audioSourceFilePath() const { return _audioSourceFilePath; }
    CDLongAudioSourceDelegate* delegate() const { return _delegate; }
    void setDelegate(CDLongAudioSourceDelegate* delegate) { _delegate = delegate; }
    bool backgroundMusic() const { return _backgroundMusic; }
    void setBackgroundMusic(bool backgroundMusic) { _backgroundMusic = backgroundMusic; }
    bool paused() const { return _paused; }
    bool stopped() const { return _stopped; }
    bool systemPaused() const { return _systemPaused; }

    void streamPlayerDidFinishPlaying(CDStreamPlayer* player, bool successfully) override;
    void audioSessionBeginInterruption() override;
    void audioSessionEndInterruption() override;

private:
    friend class CDAudioManager;
    bool mayPlay();
    // Back to the start; plays on only when `restart` is true.
    void rewindTo(bool restart);

    ALCcontext* _context;
    std::unique_ptr<CDStreamPlayer> _player;
    std::string _audioSourceFilePath;
    int _numberOfLoops = 0;
    float _volume = 1.0f;
    CDLongAudioSourceDelegate* _delegate = nullptr;
    bool _mute = false;
    bool _enabled = true;
    bool _backgroundMusic = false;
    bool _paused = false;
    bool _stopped = false;
    bool _systemPaused = false;
    bool _interruptedWhilePlaying = false;
    double _systemPauseLocation = 0.0;
    int _state = 0;  // 0 nothing loaded yet, 1 loaded
};

class CDAudioManager : public kite::Ref,
                       public CDAudioInterruptProtocol,
                       public CDLongAudioSourceDelegate,
                       public CDAudioSessionDelegate {
public:
    static CDAudioManager* sharedManager();
    static int sharedManagerState();
    static void configure(int mode);
    // Creates the manager on a thread of its own; only from the state
    // "not created". The thread is joined by end() or the next sharedManager.
    static void initAsynchronously(int mode);
    static void end();
    // How the manager waits between attempts to reactivate the session
    // (seconds); tests record the waits instead of sleeping.
    static void setSleepFunction(std::function<void(double)> sleeper);

    void setMode(int mode);
    int mode() const { return _mode; }
    bool audioSessionSetCategory(const std::string& category);
    bool audioSessionSetActive(bool active);
    bool isOtherAudioPlaying();
    bool isDeviceMuted();
    const std::string& audioSessionCategory() const { return _audioSessionCategory; }

    CDSoundEngine* soundEngine() const { return _soundEngine; }
    CDLongAudioSource* backgroundMusic() const { return _backgroundMusic; }
    bool willPlayBackgroundMusic() const { return _willPlayBackgroundMusic; }
    CDLongAudioSource* audioSourceForChannel(int channel) const;
    CDLongAudioSource* audioSourceLoad(const std::string& path, int channel);

    void preloadBackgroundMusic(const std::string& path);
    void playBackgroundMusic(const std::string& path, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying() const;

    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;

    // The listener hears about the end of the background music.
    void setBackgroundMusicCompletionListener(std::function<void()> listener);
    void cdAudioSourceDidFinishPlaying(CDLongAudioSource* source) override;
    bool cdAudioSourceMayPlay(CDLongAudioSource* source) override;

    void setResignBehavior(int resignBehavior, bool autoHandle);
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    void beginInterruption() override;
    void endInterruption() override;
    void audioSessionInterrupted();
    void audioSessionResumed();
    void badAlContextHandler();

    bool interrupted() const { return _interrupted; }
    bool audioSessionActive() const { return _audioSessionActive; }

private:
    explicit CDAudioManager(int mode);
    ~CDAudioManager() override;

    CDSoundEngine* _soundEngine = nullptr;
    std::vector<CDLongAudioSource*> _audioSourceChannels;
    CDLongAudioSource* _backgroundMusic = nullptr;
    std::string _audioSessionCategory;
    int _mode = 0;
    std::function<void()> _completionListener;
    bool _willPlayBackgroundMusic = false;
    bool _mute = false;
    bool _resigned = false;
    bool _interrupted = false;
    bool _audioSessionActive = false;
    bool _enabled = true;
    bool _isObservingAppEvents = false;
    int _resignBehavior = kCDResignDoNothing;
};

class CDBufferManager : public kite::Ref {
public:
    explicit CDBufferManager(CDSoundEngine* engine);
    // The sound id of the path, loading it with create; -1 when there is none.
    int bufferForFile(const std::string& filePath, bool create);
    void releaseBufferForFile(const std::string& filePath);

private:
    CDSoundEngine* _soundEngine;  // not retained
    std::map<std::string, int> _loadedBuffers;
    std::vector<int> _freedBuffers;
    int _nextBufferId = 0;
};

class CDAudioInterruptTargetGroup : public kite::Ref, public CDAudioInterruptProtocol {
public:
    CDAudioInterruptTargetGroup();
    ~CDAudioInterruptTargetGroup() override;
    void addAudioInterruptTarget(CDAudioInterruptProtocol* target);
    void removeAudioInterruptTarget(CDAudioInterruptProtocol* target);
    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;

private:
    std::vector<CDAudioInterruptProtocol*> _children;
    bool _mute = false;
    bool _enabled = true;
};

} // namespace KiteAudio
