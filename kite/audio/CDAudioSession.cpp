/*
 * Keeps the session's category, activity and route in memory and passes interruptions on, first to
 * the single delegate and then to the registered observers. Delegate and observers are held as
 * plain pointers that the session does not own, so each must be withdrawn before its object dies.
 */
#include "kite/audio/CDAudioSession.h"

#include <algorithm>

namespace KiteAudio {

const char* const CDAudioSessionCategoryAmbient = "Ambient";
const char* const CDAudioSessionCategorySoloAmbient = "SoloAmbient";
const char* const CDAudioSessionCategoryPlayback = "Playback";
const char* const CDAudioSessionCategoryPlayAndRecord = "PlayAndRecord";

CDAudioSession* CDAudioSession::sharedInstance()
{
    static CDAudioSession* session = new CDAudioSession();
    return session;
}

bool CDAudioSession::setCategory(const std::string& category)
{
    _category = category;
    return true;
}

bool CDAudioSession::setActive(bool active)
{
    if (active) {
        ++_activationAttempts;
        // With two failures set, the first two activations return false and leave the active flag
        // as it was, and the third succeeds. Deactivation neither fails nor counts as an attempt.
        if (_activationFailures > 0) {
            --_activationFailures;
            return false;
        }
    }
    _active = active;
    return true;
}

void CDAudioSession::addInterruptionObserver(CDAudioSessionInterruptionObserver* observer)
{
    // Null and duplicates are ignored, so an observer hears each interruption once.
    if (observer != nullptr && std::find(_observers.begin(), _observers.end(), observer) == _observers.end()) {
        _observers.push_back(observer);
    }
}

void CDAudioSession::removeInterruptionObserver(CDAudioSessionInterruptionObserver* observer)
{
    std::erase(_observers, observer);
}

void CDAudioSession::injectBeginInterruption()
{
    if (_delegate != nullptr) {
        _delegate->beginInterruption();
    }
    std::vector<CDAudioSessionInterruptionObserver*> snapshot = _observers;
    for (CDAudioSessionInterruptionObserver* o : snapshot) {
        // The loop walks a copy, so an observer removed by an earlier callback must be looked up
        // again before its pointer is used.
        if (std::find(_observers.begin(), _observers.end(), o) != _observers.end()) {
            o->audioSessionBeginInterruption();
        }
    }
}

void CDAudioSession::injectEndInterruption()
{
    if (_delegate != nullptr) {
        _delegate->endInterruption();
    }
    std::vector<CDAudioSessionInterruptionObserver*> snapshot = _observers;
    for (CDAudioSessionInterruptionObserver* o : snapshot) {
        if (std::find(_observers.begin(), _observers.end(), o) != _observers.end()) {
            o->audioSessionEndInterruption();
        }
    }
}

void CDAudioSession::reset()
{
    _category.clear();
    _active = true;
    _otherAudioPlaying = false;
    _route = "Speaker";
    _activationFailures = 0;
    _activationAttempts = 0;
}

} // namespace KiteAudio
