#pragma once
// A streaming file player over OpenAL: the file is decoded by libsndfile a
// piece at a time on the player's own thread and queued on one OpenAL source
// of the engine's context. Play, pause, stop, position, volume and loop count
// are set from the main thread and taken up by the player's thread at once;
// the end of playing reaches the delegate on the main thread.
//
// The thread is joined, and its OpenAL objects deleted, when the player is
// destroyed, which must happen before the context goes away.

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct sf_private_tag SNDFILE;

namespace KiteAudio {

struct SndfileLibrary;

class CDStreamPlayer;

class CDStreamPlayerDelegate {
public:
    virtual ~CDStreamPlayerDelegate() = default;
    virtual void streamPlayerDidFinishPlaying(CDStreamPlayer* player, bool successfully) = 0;
};

class CDStreamPlayer {
public:
    // A player for the file at the full path, or null (with a logged error)
    // when the file cannot be opened or streamed.
    static std::unique_ptr<CDStreamPlayer> create(const std::string& path, ALCcontext* context);
    ~CDStreamPlayer();

    bool prepareToPlay();
    bool play();
    void pause();
    // Stops playing; the position stays where it was.
    void stop();
    bool isPlaying() const;

    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;

    float volume() const;
    void setVolume(float volume);
    // -1 loops for ever, 0 plays once, n plays n + 1 times.
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);

    void setDelegate(CDStreamPlayerDelegate* delegate);

    // Waits (at most `timeoutMs`) until the player's thread has handed the
    // latest requests to OpenAL; for callers that must observe the effect.
    bool waitUntilSettled(int timeoutMs) const;

private:
    CDStreamPlayer() = default;
    void run();
    void finishOnMainThread();

    struct Queued {
        ALuint buffer;
        long long startFrame;
    };

    const SndfileLibrary* _sndfile = nullptr;  // loaded whenever _file is set
    SNDFILE* _file = nullptr;
    int _channels = 0;
    int _sampleRate = 0;
    long long _frames = 0;
    ALCcontext* _context = nullptr;

    mutable std::mutex _mutex;
    mutable std::condition_variable _cv;
    std::thread _thread;
    bool _quit = false;
    bool _wantPlaying = false;
    bool _seekPending = false;
    long long _seekFrame = 0;
    long long _position = 0;
    float _volume = 1.0f;
    bool _volumeDirty = true;
    int _loops = 0;
    int _loopsLeft = 0;
    bool _loopsChanged = false;
    unsigned long _requests = 0;        // bumped by every main-thread request
    mutable unsigned long _settled = 0;  // the last request the thread has applied
    bool _threadReady = false;
    std::shared_ptr<std::atomic<CDStreamPlayerDelegate*>> _delegate =
        std::make_shared<std::atomic<CDStreamPlayerDelegate*>>(nullptr);
};

} // namespace KiteAudio
