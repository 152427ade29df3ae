/*
 * Plays streamed music and keeps the sound engine, the audio session and the OpenAL context in
 * step. Calls run from CDAudioManager down to a CDLongAudioSource, which wraps one stream player
 * and stores volume, loops, mute and the pause and stop flags itself, so these outlive a change of
 * file. The end of a stream travels back up through the delegate pointers to the completion
 * listener. Interruptions arrive on two paths: sources pause and restart their own players, while
 * the manager drops and restores the context. The shared manager, its state and its creating
 * thread are file-level variables behind one recursive lock.
 */
#include "kite/audio/CDAudioManager.h"

#include "kite/audio/OpenALLibrary.h"
#include "kite/foundation/Log.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace KiteAudio {

// ---- CDLongAudioSource ---------------------------------------------------------

CDLongAudioSource::CDLongAudioSource(ALCcontext* context) : _context(context)
{
    CDAudioSession::sharedInstance()->addInterruptionObserver(this);
}

// Unregisters before dropping the player, so that an interruption cannot reach a source that is
// being taken apart.
CDLongAudioSource::~CDLongAudioSource()
{
    CDAudioSession::sharedInstance()->removeInterruptionObserver(this);
    _player.reset();
}

// Without a delegate there is nobody to object, so the source may play.
bool CDLongAudioSource::mayPlay()
{
    return _delegate == nullptr || _delegate->cdAudioSourceMayPlay(this);
}

// A new path replaces the player; the path already held reuses it and only moves it back to the
// start. When no player can be created the source stays usable: the other methods test for a null
// player, and play() then returns false.
void CDLongAudioSource::load(const std::string& path)
{
    if (_state == 0 || path != _audioSourceFilePath) {
        _player.reset();
        _audioSourceFilePath = path;
        std::string full = CDUtilities::fullPathFromRelativePath(path);
        _player = CDStreamPlayer::create(full, _context);
        if (_player) {
            _player->prepareToPlay();
            _player->setDelegate(this);
            // The delegate is told before the volume and loop count are applied below, so values
            // it stores on the source here still reach the new player.
            if (_delegate != nullptr) {
                _delegate->cdAudioSourceFileDidChange(this);
            }
        }
    } else {
        // The file already held goes back to its start; it sounds again only
        // when it is allowed to (enabled, not muted, music permitted).
        pause();
        rewindTo(_enabled && !_mute && mayPlay());
    }
    // A new player knows nothing of settings made earlier, so the stored ones are handed over
    // after each load.
    if (_player) {
        // A muted source keeps its player silent whatever volume is stored.
        _player->setVolume(_mute ? 0.0f : _volume);
        _player->setNumberOfLoops(_numberOfLoops);
    }
    _state = 1;
}

// Tests only the enabled flag; whether music is permitted is up to the caller, as in
// playBackgroundMusic. Clearing _systemPaused means that a source started while the application is
// inactive is not moved back to its saved position later.
bool CDLongAudioSource::play()
{
    if (!_enabled) {
        return false;
    }
    _paused = false;
    _stopped = false;
    _systemPaused = false;
    return _player ? _player->play() : false;
}

// The result tells whether there is a player, not whether it was sounding. _stopped makes a later
// resume() do nothing until play() or a restarting rewind clears it.
bool CDLongAudioSource::stop()
{
    _paused = false;
    _stopped = true;
    if (_player) {
        _player->stop();
    }
    return _player != nullptr;
}

// The flag is set even if nothing was sounding, and resumeBackgroundMusic relies on it to decide
// whether there is something to resume.
bool CDLongAudioSource::pause()
{
    _paused = true;
    if (_player) {
        _player->pause();
    }
    return _player != nullptr;
}

// With restart false only the position changes and the player is not halted, which is why callers
// that do not want a restart call pause() first.
void CDLongAudioSource::rewindTo(bool restart)
{
    if (!_player) {
        return;
    }
    _player->setCurrentTime(0.0);
    if (restart) {
        _paused = false;
        _player->play();
        _stopped = false;
    }
}

// Mute is not tested here, unlike in load(): a muted source does restart, with its player at
// volume 0.
bool CDLongAudioSource::rewind()
{
    // Rewinding starts the source again from its start, except while it is
    // disabled or music may not play: then it waits there, paused.
    bool restart = _enabled && mayPlay();
    if (!restart) {
        pause();
    }
    rewindTo(restart);
    return _player != nullptr;
}

void CDLongAudioSource::resume()
{
    if (_stopped) {
        return;
    }
    _paused = false;
    if (_player) {
        _player->play();
    }
}

bool CDLongAudioSource::isPlaying() const
{
    return _state != 0 && _player && _player->isPlaying();
}

// While muted, the value is only stored. For example, with volume 0.5 and mute on the player is at
// 0; setVolume(0.8) leaves it there, and setMute(false) then sets 0.8. Before the first load it is
// stored too, and load() applies it.
void CDLongAudioSource::setVolume(float volume)
{
    _volume = volume;
    if (_state == 1 && _player && !_mute) {
        _player->setVolume(volume);
    }
}

void CDLongAudioSource::setNumberOfLoops(int loops)
{
    if (_player) {
        _player->setNumberOfLoops(loops);
    }
    _numberOfLoops = loops;
}

// Muting works through the player's volume, so the stream runs on silently and its position keeps
// advancing.
void CDLongAudioSource::setMute(bool mute)
{
    if (mute == _mute) {
        return;
    }
    if (_player) {
        _player->setVolume(mute ? 0.0f : _volume);
    }
    _mute = mute;
}

// Enabling again does not start anything: the source stays paused at its start until it is played,
// resumed, rewound or loaded.
void CDLongAudioSource::setEnabled(bool enabled)
{
    if (enabled == _enabled) {
        return;
    }
    _enabled = enabled;
    if (!enabled) {
        // Disabled: silent, waiting at its start.
        pause();
        rewindTo(false);
    }
}

void CDLongAudioSource::streamPlayerDidFinishPlaying(CDStreamPlayer*, bool)
{
    if (_delegate != nullptr) {
        // The delegate may give up its reference to this source inside the callback; the extra one
        // keeps the object alive until the call has returned.
        retain();
        _delegate->cdAudioSourceDidFinishPlaying(this);
        release();
    }
}

void CDLongAudioSource::audioSessionBeginInterruption()
{
    // The session takes the sound away: the player stops where it is. A
    // second begin within the same interruption changes nothing.
    if (_interruptedWhilePlaying) {
        return;
    }
    _interruptedWhilePlaying = _player && _player->isPlaying();
    if (_interruptedWhilePlaying) {
        // The player is paused directly, not through pause(), so that _paused keeps telling what
        // the application asked for.
        _player->pause();
    }
}

void CDLongAudioSource::audioSessionEndInterruption()
{
    if (!_interruptedWhilePlaying || !_player) {
        return;
    }
    // The flag is cleared even when the music may not return, so one interruption gives at most
    // one restart. Only the background source asks for permission; the other one just plays on.
    _interruptedWhilePlaying = false;
    if (!_backgroundMusic || mayPlay()) {
        _player->play();
    }
}

// ---- CDAudioManager --------------------------------------------------------------

namespace {

// The mutex is allocated once and not destroyed, so it can still be locked while static objects
// are torn down at exit. It is recursive because initAsynchronously calls configure() while
// holding it.
std::recursive_mutex& managerLock()
{
    static std::recursive_mutex* m = new std::recursive_mutex();
    return *m;
}

// These variables are read and written under managerLock(). s_sharedManager holds the reference
// that end() releases, and s_state is "initialising" from the start of the thread until the
// manager exists.
CDAudioManager* s_sharedManager = nullptr;
bool s_configured = false;
int s_configuredMode = kCDAudioModeFxPlusMusicIfNoOtherAudio;
int s_state = kCDManagerUninitialised;
std::thread* s_initThread = nullptr;

// While no function has been set, the wait in audioSessionResumed is a real sleep.
std::function<void(double)>& sleeper()
{
    static auto* f = new std::function<void(double)>();
    return *f;
}

// The pointer is taken under the lock, but the join happens outside it: the thread needs the same
// lock inside sharedManager, so joining while holding it would deadlock.
void joinInitThread()
{
    std::thread* t = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(managerLock());
        t = s_initThread;
        s_initThread = nullptr;
    }
    if (t != nullptr) {
        if (t->joinable() && t->get_id() != std::this_thread::get_id()) {
            t->join();
        }
        delete t;
    }
}

const char* const kWillResignActive = "UIApplicationWillResignActiveNotification";
const char* const kDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
const char* const kWillTerminate = "UIApplicationWillTerminateNotification";

} // namespace

// Creation happens under the lock, so callers on two threads get the same manager and only one of
// them announces it. The returned pointer carries no reference of its own; end() may destroy the
// manager unless the caller retains it.
CDAudioManager* CDAudioManager::sharedManager()
{
    bool created = false;
    bool onInitThread = false;
    CDAudioManager* manager = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(managerLock());
        if (s_sharedManager == nullptr) {
            // The configured mode is not reset by end(), so a manager created later uses it again.
            int mode = s_configured ? s_configuredMode : kCDAudioModeFxPlusMusicIfNoOtherAudio;
            s_sharedManager = new CDAudioManager(mode);
            s_state = kCDManagerInitialised;
            created = true;
            onInitThread = s_initThread != nullptr && std::this_thread::get_id() == s_initThread->get_id();
        }
        manager = s_sharedManager;
    }
    // The notification goes out after the lock is released, so that observers do not run while
    // other threads are kept waiting for it. From the creating thread it is handed to
    // CDMainThread, because observers there may use the manager.
    if (created) {
        if (onInitThread) {
            CDMainThread::post([] { CDNotificationCenter::defaultCenter().post(kCDN_AudioManagerInitialised); });
        } else {
            CDNotificationCenter::defaultCenter().post(kCDN_AudioManagerInitialised);
        }
    }
    return manager;
}

int CDAudioManager::sharedManagerState()
{
    std::lock_guard<std::recursive_mutex> lock(managerLock());
    return s_state;
}

void CDAudioManager::configure(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(managerLock());
    s_configuredMode = mode;
    s_configured = true;
}

void CDAudioManager::initAsynchronously(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(managerLock());
    if (s_state != kCDManagerUninitialised || s_initThread != nullptr) {
        return;
    }
    s_state = kCDManagerInitialising;
    configure(mode);
    // The new thread blocks on the lock held here until s_initThread has been assigned; without
    // that, sharedManager could not recognise its own thread.
    s_initThread = new std::thread([] { sharedManager(); });
}

// The join comes first: a creation still running could otherwise store a new manager after the
// pointer had been cleared. The release is made outside the lock because the destructor calls into
// the session, the sources and the engine.
void CDAudioManager::end()
{
    joinInitThread();
    CDAudioManager* manager = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(managerLock());
        manager = s_sharedManager;
        s_sharedManager = nullptr;
        s_state = kCDManagerUninitialised;
    }
    if (manager != nullptr) {
        manager->release();
    }
}

void CDAudioManager::setSleepFunction(std::function<void(double)> sleep)
{
    sleeper() = std::move(sleep);
}

CDAudioManager::CDAudioManager(int mode)
{
    CDAudioSession::sharedInstance()->setDelegate(this);
    _mode = mode;
    _mute = false;
    _resigned = false;
    _interrupted = false;
    _enabled = true;
    _audioSessionActive = false;
    // The session category is settled before the engine is created, and the engine before the
    // sources, which need its context.
    setMode(mode);
    _soundEngine = new CDSoundEngine();
    for (int i = 0; i < 2; ++i) {
        auto* source = new CDLongAudioSource(_soundEngine->openALContext());
        source->setBackgroundMusic(i == kCDChannelBackgroundMusic);
        _audioSourceChannels.push_back(source);
    }
    _backgroundMusic = _audioSourceChannels[kCDChannelBackgroundMusic];
    // Only the music source gets the manager as delegate, so the end of a stream on the second
    // channel does not reach the completion listener.
    _backgroundMusic->setDelegate(this);
    CDNotificationCenter::defaultCenter().addObserver(this, kCDN_BadAlContext, [this] { badAlContextHandler(); });
}

CDAudioManager::~CDAudioManager()
{
    stopBackgroundMusic();
    // Removes the observers registered under this object, including those from setResignBehavior;
    // their lambdas capture the raw pointer.
    CDNotificationCenter::defaultCenter().removeObserver(this);
    // If someone kept this manager beyond end(), a newer one may already be the session's delegate
    // and must stay so.
    if (CDAudioSession::sharedInstance()->delegate() == this) {
        CDAudioSession::sharedInstance()->setDelegate(nullptr);
    }
    audioSessionSetActive(false);
    // The sources stream on the engine's context: they go first.
    for (CDLongAudioSource* source : _audioSourceChannels) {
        // A source retained elsewhere can outlive the manager, so its pointer back is cut before
        // the release.
        source->setDelegate(nullptr);
        source->release();
    }
    _audioSourceChannels.clear();
    _backgroundMusic = nullptr;
    if (_soundEngine != nullptr) {
        _soundEngine->release();
        _soundEngine = nullptr;
    }
}

// Derives the category and the music permission from the mode. The permission is consulted when
// music is about to start; music already sounding is not stopped by a change of mode.
void CDAudioManager::setMode(int mode)
{
    _mode = mode;
    switch (mode) {
    case kCDAudioModeFxOnly:
        _audioSessionCategory = CDAudioSessionCategoryAmbient;
        _willPlayBackgroundMusic = false;
        break;
    case kCDAudioModeFxPlusMusic:
        _audioSessionCategory = CDAudioSessionCategorySoloAmbient;
        _willPlayBackgroundMusic = true;
        break;
    case kCDAudioModeMediaPlayback:
        _audioSessionCategory = CDAudioSessionCategoryPlayback;
        _willPlayBackgroundMusic = true;
        break;
    case kCDAudioModePlayAndRecord:
        _audioSessionCategory = CDAudioSessionCategoryPlayAndRecord;
        _willPlayBackgroundMusic = true;
        break;
    // This covers kCDAudioModeFxPlusMusicIfNoOtherAudio and unlisted values. The answer depends on
    // the moment: if another application is playing, the result is ambient without music, and the
    // same mode set again after it stops gives solo ambient with music.
    default:
        if (isOtherAudioPlaying()) {
            _audioSessionCategory = CDAudioSessionCategoryAmbient;
            _willPlayBackgroundMusic = false;
        } else {
            _audioSessionCategory = CDAudioSessionCategorySoloAmbient;
            _willPlayBackgroundMusic = true;
        }
        break;
    }
    audioSessionSetCategory(_audioSessionCategory);
}

bool CDAudioManager::audioSessionSetCategory(const std::string& category)
{
    return CDAudioSession::sharedInstance()->setCategory(category);
}

// _audioSessionActive follows only successful calls; after a refusal it keeps the last state the
// session accepted.
bool CDAudioManager::audioSessionSetActive(bool active)
{
    if (CDAudioSession::sharedInstance()->setActive(active)) {
        _audioSessionActive = active;
        return true;
    }
    return false;
}

bool CDAudioManager::isOtherAudioPlaying()
{
    return CDAudioSession::sharedInstance()->otherAudioIsPlaying();
}

bool CDAudioManager::isDeviceMuted()
{
    return CDAudioSession::sharedInstance()->audioRoute().empty();
}

CDLongAudioSource* CDAudioManager::audioSourceForChannel(int channel) const
{
    if (channel < 0 || channel >= static_cast<int>(_audioSourceChannels.size())) {
        return nullptr;
    }
    return _audioSourceChannels[channel];
}

// Returns null for a channel outside 0 and 1. A source returned here may still have no player if
// the file could not be opened.
CDLongAudioSource* CDAudioManager::audioSourceLoad(const std::string& path, int channel)
{
    CDLongAudioSource* source = audioSourceForChannel(channel);
    if (source != nullptr) {
        source->load(path);
    }
    return source;
}

void CDAudioManager::preloadBackgroundMusic(const std::string& path)
{
    _backgroundMusic->load(path);
}

// When music is not permitted or the manager is muted, the file is loaded and left waiting.
// Unmuting later only restores the volume and does not start it.
void CDAudioManager::playBackgroundMusic(const std::string& path, bool loop)
{
    _backgroundMusic->load(path);
    _backgroundMusic->setNumberOfLoops(loop ? -1 : 0);
    if (_willPlayBackgroundMusic && !_mute) {
        _backgroundMusic->play();
    }
}

void CDAudioManager::stopBackgroundMusic()
{
    if (_backgroundMusic != nullptr) {
        _backgroundMusic->stop();
    }
}

void CDAudioManager::pauseBackgroundMusic()
{
    _backgroundMusic->pause();
}

// The test of paused() keeps music that was stopped, or is already playing, from being started
// here.
void CDAudioManager::resumeBackgroundMusic()
{
    if (_willPlayBackgroundMusic && !_mute && _backgroundMusic->paused()) {
        _backgroundMusic->resume();
    }
}

void CDAudioManager::rewindBackgroundMusic()
{
    _backgroundMusic->rewind();
}

bool CDAudioManager::isBackgroundMusicPlaying() const
{
    return _backgroundMusic->isPlaying();
}

void CDAudioManager::setMute(bool mute)
{
    if (mute == _mute) {
        return;
    }
    _mute = mute;
    _soundEngine->setMute(mute);
    for (CDLongAudioSource* source : _audioSourceChannels) {
        source->setMute(mute);
    }
}

void CDAudioManager::setEnabled(bool enabled)
{
    if (enabled == _enabled) {
        return;
    }
    _enabled = enabled;
    _soundEngine->setEnabled(enabled);
    for (CDLongAudioSource* source : _audioSourceChannels) {
        source->setEnabled(enabled);
    }
}

void CDAudioManager::setBackgroundMusicCompletionListener(std::function<void()> listener)
{
    _completionListener = std::move(listener);
}

void CDAudioManager::cdAudioSourceDidFinishPlaying(CDLongAudioSource*)
{
    if (_completionListener) {
        // The listener may install another listener or call end(). The copy keeps the running
        // function alive in the first case, the extra reference keeps the manager alive in the
        // second.
        std::function<void()> listener = _completionListener;
        retain();
        listener();
        release();
    }
}

bool CDAudioManager::cdAudioSourceMayPlay(CDLongAudioSource* source)
{
    return source != _backgroundMusic || _willPlayBackgroundMusic;
}

// Observers are added once, however often this is called, and a later call with autoHandle false
// leaves them in place; the new behavior value takes effect either way.
void CDAudioManager::setResignBehavior(int resignBehavior, bool autoHandle)
{
    if (autoHandle && !_isObservingAppEvents) {
        CDNotificationCenter& center = CDNotificationCenter::defaultCenter();
        center.addObserver(this, kWillResignActive, [this] { applicationWillResignActive(); });
        center.addObserver(this, kDidBecomeActive, [this] { applicationDidBecomeActive(); });
        center.addObserver(this, kWillTerminate, [this] { applicationWillTerminate(); });
        _isObservingAppEvents = true;
    }
    _resignBehavior = resignBehavior;
}

void CDAudioManager::applicationWillResignActive()
{
    _resigned = true;
    audioSessionSetCategory(CDAudioSessionCategoryAmbient);
    if (_resignBehavior == kCDResignStop) {
        for (CDLongAudioSource* source : _audioSourceChannels) {
            source->stop();
        }
    } else if (_resignBehavior == kCDResignStopPlay) {
        for (CDLongAudioSource* source : _audioSourceChannels) {
            if (source->isPlaying()) {
                source->_systemPaused = true;
                // The position is read before stop(), while the player still stands where the
                // listener left off. A source playing at 12.5 seconds stores 12.5 and is set back
                // there in applicationDidBecomeActive.
                source->_systemPauseLocation = source->_player ? source->_player->currentTime() : 0.0;
            } else {
                source->_systemPaused = false;
            }
            source->stop();
        }
    }
}

// The _resigned test ignores an activation without a preceding resign, such as the one at launch.
void CDAudioManager::applicationDidBecomeActive()
{
    if (!_resigned) {
        return;
    }
    _resigned = false;
    // Replaces the ambient category set on resigning and works out the music permission anew. In
    // the mode that depends on other audio, an application that began playing meanwhile turns the
    // permission off, and the loop below is skipped.
    setMode(_mode);
    if (_resignBehavior == kCDResignStopPlay && _willPlayBackgroundMusic) {
        for (CDLongAudioSource* source : _audioSourceChannels) {
            if (source->_systemPaused && source->_player) {
                source->_player->setCurrentTime(source->_systemPauseLocation);
                source->_player->play();
                // The player was started directly, so the flag set by stop() on resigning has to
                // be cleared by hand, or resume() would refuse later.
                source->_stopped = false;
                source->_systemPaused = false;
            }
        }
    }
}

void CDAudioManager::applicationWillTerminate()
{
    stopBackgroundMusic();
}

void CDAudioManager::beginInterruption()
{
    audioSessionInterrupted();
}

void CDAudioManager::endInterruption()
{
    audioSessionResumed();
}

void CDAudioManager::audioSessionInterrupted()
{
    // A repeated begin is ignored, so the session and the context are given up once per
    // interruption.
    if (_interrupted) {
        return;
    }
    _interrupted = true;
    audioSessionSetActive(false);
    if (openal().alcGetCurrentContext() != nullptr) {
        openal().alcMakeContextCurrent(nullptr);
        openal().alGetError();
    }
}

// Makes one attempt at once and up to ten more after waits of 0.5 seconds, so the calling thread
// can be held for about five seconds. The context is made current again even if the session stayed
// inactive.
void CDAudioManager::audioSessionResumed()
{
    if (!_interrupted) {
        return;
    }
    _interrupted = false;
    bool active = audioSessionSetActive(true);
    for (int retry = 0; !active && retry < 10; ++retry) {
        if (sleeper()) {
            sleeper()(0.5);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        active = audioSessionSetActive(true);
    }
    if (openal().alcGetCurrentContext() == nullptr && _soundEngine->openALContext() != nullptr) {
        openal().alcMakeContextCurrent(_soundEngine->openALContext());
        // Reading the error also clears it, so a leftover from the switch is not blamed on the
        // next OpenAL call.
        openal().alGetError();
    }
}

// A missing context while interrupted is taken as a sign that audio is wanted again, so recovery
// starts without waiting for endInterruption. Outside an interruption the notification is ignored.
void CDAudioManager::badAlContextHandler()
{
    if (_interrupted && openal().alcGetCurrentContext() == nullptr) {
        audioSessionResumed();
    }
}

// ---- CDBufferManager ---------------------------------------------------------------

CDBufferManager::CDBufferManager(CDSoundEngine* engine) : _soundEngine(engine) {}

// A known path returns its id without touching the engine. Freed ids are used again before new
// ones are made: after a.wav gets 0 and b.wav gets 1, releasing a.wav lets c.wav take 0.
int CDBufferManager::bufferForFile(const std::string& filePath, bool create)
{
    auto it = _loadedBuffers.find(filePath);
    if (it != _loadedBuffers.end()) {
        return it->second;
    }
    if (!create || _soundEngine == nullptr) {
        return -1;
    }
    int soundId = 0;
    if (!_freedBuffers.empty()) {
        soundId = _freedBuffers.back();
        _freedBuffers.pop_back();
    } else {
        soundId = _nextBufferId++;
    }
    if (_soundEngine->loadBuffer(soundId, filePath)) {
        _loadedBuffers[filePath] = soundId;
        return soundId;
    }
    // The id goes back for the next load and the path is not recorded, so asking for the same file
    // again makes a fresh attempt.
    _freedBuffers.push_back(soundId);
    return -1;
}

// There is no count of users: one release unloads the sound however many callers obtained its id,
// and that id may then stand for another file.
void CDBufferManager::releaseBufferForFile(const std::string& filePath)
{
    auto it = _loadedBuffers.find(filePath);
    if (it == _loadedBuffers.end()) {
        return;
    }
    int soundId = it->second;
    if (_soundEngine != nullptr) {
        _soundEngine->unloadBuffer(soundId);
    }
    _loadedBuffers.erase(it);
    _freedBuffers.push_back(soundId);
}

// ---- CDAudioInterruptTargetGroup ------------------------------------------------------

CDAudioInterruptTargetGroup::CDAudioInterruptTargetGroup()
{
    _children.reserve(32);
}

CDAudioInterruptTargetGroup::~CDAudioInterruptTargetGroup()
{
    for (CDAudioInterruptProtocol* child : _children) {
        if (auto* ref = dynamic_cast<kite::Ref*>(child)) {
            ref->release();
        }
    }
}

// The target takes on the group's current mute and enabled values at once, since the setters below
// pass on only changes. A target that is a kite::Ref is retained; another kind is merely pointed
// to and must be removed before it is destroyed. Adding a target twice stores and retains it
// twice.
void CDAudioInterruptTargetGroup::addAudioInterruptTarget(CDAudioInterruptProtocol* target)
{
    if (target == nullptr) {
        return;
    }
    target->setMute(_mute);
    target->setEnabled(_enabled);
    if (auto* ref = dynamic_cast<kite::Ref*>(target)) {
        ref->retain();
    }
    _children.push_back(target);
}

void CDAudioInterruptTargetGroup::removeAudioInterruptTarget(CDAudioInterruptProtocol* target)
{
    auto it = std::find(_children.begin(), _children.end(), target);
    if (it == _children.end()) {
        return;
    }
    // The entry goes before the release, which may destroy the target. Only the first entry is
    // removed, matching one earlier add.
    _children.erase(it);
    if (auto* ref = dynamic_cast<kite::Ref*>(target)) {
        ref->release();
    }
}

void CDAudioInterruptTargetGroup::setMute(bool mute)
{
    if (mute == _mute) {
        return;
    }
    _mute = mute;
    // The loop walks a copy because a child may add or remove targets from its setter, which would
    // invalidate iterators into _children.
    std::vector<CDAudioInterruptProtocol*> snapshot = _children;
    for (CDAudioInterruptProtocol* child : snapshot) {
        child->setMute(mute);
    }
}

void CDAudioInterruptTargetGroup::setEnabled(bool enabled)
{
    if (enabled == _enabled) {
        return;
    }
    _enabled = enabled;
    std::vector<CDAudioInterruptProtocol*> snapshot = _children;
    for (CDAudioInterruptProtocol* child : snapshot) {
        child->setEnabled(enabled);
    }
}

} // namespace KiteAudio
