#pragma once
// The audio session: it stores the category the manager chooses, is always
// active, and delivers interruptions that tests (or the platform layer)
// inject. Activation can be made to fail a given number of times, so the
// manager's recovery can be exercised. Main thread only.

#include <string>
#include <vector>

namespace KiteAudio {

extern const char* const CDAudioSessionCategoryAmbient;
extern const char* const CDAudioSessionCategorySoloAmbient;
extern const char* const CDAudioSessionCategoryPlayback;
extern const char* const CDAudioSessionCategoryPlayAndRecord;

class CDAudioSessionDelegate {
public:
    virtual ~CDAudioSessionDelegate() = default;
    virtual void beginInterruption() = 0;
    virtual void endInterruption() = 0;
};

// Players hear interruptions as well (after the session's delegate).
class CDAudioSessionInterruptionObserver {
public:
    virtual ~CDAudioSessionInterruptionObserver() = default;
    virtual void audioSessionBeginInterruption() = 0;
    virtual void audioSessionEndInterruption() = 0;
};

class CDAudioSession {
public:
    static CDAudioSession* sharedInstance();

    bool setCategory(const std::string& category);
    const std::string& category() const { return _category; }
    bool setActive(bool active);
    bool isActive() const { return _active; }

    void setDelegate(CDAudioSessionDelegate* delegate) { _delegate = delegate; }
    CDAudioSessionDelegate* delegate() const { return _delegate; }
    void addInterruptionObserver(CDAudioSessionInterruptionObserver* observer);
    void removeInterruptionObserver(CDAudioSessionInterruptionObserver* observer);

    // Whether another program plays audio (set by the platform or a test).
    bool otherAudioIsPlaying() const { return _otherAudioPlaying; }
    void setOtherAudioIsPlaying(bool playing) { _otherAudioPlaying = playing; }
    // The output route; "" means no route (the device counts as muted).
    const std::string& audioRoute() const { return _route; }
    void setAudioRoute(const std::string& route) { _route = route; }

    // The next `count` activations fail.
    void setActivationFailures(int count) { _activationFailures = count; }
    int activationAttempts() const { return _activationAttempts; }

    // Delivers an interruption to the delegate, then to the observers.
    void injectBeginInterruption();
    void injectEndInterruption();

    // Back to the state at start (category, activity, injections, observers).
    void reset();

private:
    CDAudioSession() = default;

    std::string _category;
    bool _active = true;
    bool _otherAudioPlaying = false;
    std::string _route = "Speaker";
    int _activationFailures = 0;
    int _activationAttempts = 0;
    CDAudioSessionDelegate* _delegate = nullptr;
    std::vector<CDAudioSessionInterruptionObserver*> _observers;
};

} // namespace KiteAudio
