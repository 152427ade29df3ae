/*
 * Plays short sounds through OpenAL: it owns the device and context, a growing table of buffers
 * indexed by sound id, and a set of sources divided into groups. A file is decoded and uploaded
 * into its buffer, on the calling thread or a loader thread; playing then picks a source from a
 * group, attaches the buffer and starts it. A CDSoundSource handle reserves one source until the
 * handle is destroyed, and reports back to the engine through a plain pointer. The recursive mutex
 * _mutexBufferLoad guards the buffer table, and methods holding it call one another.
 */
#include "kite/audio/CDSoundEngine.h"

#include "kite/audio/CDAudioFile.h"
#include "kite/audio/OpenALLibrary.h"
#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace KiteAudio {

namespace {

float s_mixerSampleRate = 44100.0f;
bool s_mixerRateSet = false;

} // namespace

// The last argument 0 keeps a value that the environment already has, so logging can still be
// turned on from outside. The call must come before OpenAL Soft starts up and reads the variable.
void CDSoundEngine::quietDeviceProbe()
{
    // ALSA's own messages are dropped when OpenAL is first opened.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
}

SetThreadContextFn threadContextSetter()
{
    // Looked up once, on the first call, and kept even when the answer is null. The initialisation
    // of a local static is thread-safe, so loader threads may make that first call.
    static SetThreadContextFn fn = [] {
        if (openal().alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context") != ALC_TRUE) {
            return SetThreadContextFn(nullptr);
        }
        return reinterpret_cast<SetThreadContextFn>(openal().alcGetProcAddress(nullptr, "alcSetThreadContext"));
    }();
    return fn;
}

// ---- CDSoundSource ---------------------------------------------------------

CDSoundSource::CDSoundSource(ALuint sourceId, int sourceIndex, CDSoundEngine* engine)
    : _sourceId(sourceId), _sourceIndex(sourceIndex), _engine(engine)
{
    // Drops an error left by earlier calls, then takes the source's present gain as the value to
    // return to after a mute.
    openal().alGetError();
    openal().alGetSourcef(_sourceId, AL_GAIN, &_preMuteGain);
    openal().alGetError();
}

CDSoundSource::~CDSoundSource()
{
    // The pointer is null once the engine has been destroyed; then there is no source left to
    // unlock.
    if (_engine != nullptr) {
        _engine->_soundSourcePreRelease(this);
    }
}

bool CDSoundSource::usable() const
{
    return _engine != nullptr && _engine->functioning();
}

bool CDSoundSource::recordError() const
{
    // alGetError returns the stored error and clears it, so this must directly follow the call it
    // is to judge. An error that was still pending from before would be reported in its place.
    _lastError = openal().alGetError();
    return _lastError == AL_NO_ERROR;
}

float CDSoundSource::pitch() const
{
    float v = 0.0f;
    if (usable()) {
        openal().alGetSourcef(_sourceId, AL_PITCH, &v);
        recordError();
    }
    return v;
}

void CDSoundSource::setPitch(float pitch)
{
    if (usable()) {
        openal().alSourcef(_sourceId, AL_PITCH, pitch);
        recordError();
    }
}

float CDSoundSource::gain() const
{
    // While muted the source's real gain is 0, so the stored gain is what callers see and change.
    if (_mute) {
        return _preMuteGain;
    }
    float v = 0.0f;
    if (usable()) {
        openal().alGetSourcef(_sourceId, AL_GAIN, &v);
        recordError();
    }
    return v;
}

void CDSoundSource::setGain(float gain)
{
    if (_mute) {
        _preMuteGain = gain;
        return;
    }
    if (usable()) {
        openal().alSourcef(_sourceId, AL_GAIN, gain);
        recordError();
    }
}

float CDSoundSource::pan() const
{
    float v[3] = {0, 0, 0};
    if (usable()) {
        openal().alGetSourcefv(_sourceId, AL_POSITION, v);
        recordError();
    }
    return v[0];
}

void CDSoundSource::setPan(float pan)
{
    if (usable()) {
        // Pan is the x coordinate of the source's position. OpenAL does not position sounds with
        // more than one channel, so pan acts on mono buffers.
        openal().alSource3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
        recordError();
    }
}

bool CDSoundSource::looping() const
{
    ALint v = AL_FALSE;
    if (usable()) {
        openal().alGetSourcei(_sourceId, AL_LOOPING, &v);
        recordError();
    }
    return v == AL_TRUE;
}

void CDSoundSource::setLooping(bool looping)
{
    if (usable()) {
        openal().alSourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        recordError();
    }
}

bool CDSoundSource::isPlaying() const
{
    ALint state = 0;
    if (usable()) {
        openal().alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
        recordError();
    }
    return state == AL_PLAYING;
}

bool CDSoundSource::setSoundId(int soundId)
{
    return _engine != nullptr && _engine->_soundSourceAttachToBuffer(this, soundId);
}

float CDSoundSource::durationInSeconds() const
{
    // Gives -1 when the engine is gone, the same answer the engine gives for a sound that is not
    // loaded.
    return _engine != nullptr ? _engine->bufferDurationInSeconds(_soundId) : -1.0f;
}

bool CDSoundSource::play()
{
    if (!_enabled || !usable()) {
        return false;
    }
    // Clears older errors so that the result below belongs to alSourcePlay alone.
    openal().alGetError();
    openal().alSourcePlay(_sourceId);
    bool ok = recordError();
    // Without a current context no sound can start. Observers are called right here, before play
    // returns, and may try to restore the context.
    if (!ok && openal().alcGetCurrentContext() == nullptr) {
        CDNotificationCenter::defaultCenter().post(kCDN_BadAlContext);
    }
    return ok;
}

bool CDSoundSource::stop()
{
    if (!usable()) {
        return false;
    }
    openal().alSourceStop(_sourceId);
    return recordError();
}

bool CDSoundSource::pause()
{
    if (!usable()) {
        return false;
    }
    openal().alSourcePause(_sourceId);
    return recordError();
}

bool CDSoundSource::rewind()
{
    if (!usable()) {
        return false;
    }
    openal().alSourceRewind(_sourceId);
    return recordError();
}

void CDSoundSource::setMute(bool mute)
{
    if (mute == _mute) {
        return;
    }
    if (mute) {
        // The flag changes last, because gain and setGain divert to the stored value as soon as it
        // is set: set first, the source itself would never be turned down. Unmuting clears it
        // first for the same reason, so that the stored gain reaches the source.
        _preMuteGain = gain();
        setGain(0.0f);
        _mute = true;
    } else {
        _mute = false;
        setGain(_preMuteGain);
    }
}

void CDSoundSource::setEnabled(bool enabled)
{
    if (enabled == _enabled) {
        return;
    }
    _enabled = enabled;
    if (!enabled) {
        // Enabling again does not restart the sound; play has to be called.
        stop();
    }
}

// ---- CDSoundEngine ---------------------------------------------------------

void CDSoundEngine::setMixerSampleRate(float sampleRate)
{
    // Read when an engine opens its context, so a rate set afterwards has no effect on that
    // engine.
    s_mixerSampleRate = sampleRate;
    s_mixerRateSet = true;
}

CDSoundEngine::CDSoundEngine()
{
    _asynchLoadProgress = 0.0f;
    _bufferTotal = CD_BUFFERS_START;
    _buffers.resize(static_cast<size_t>(_bufferTotal));
    if (_initOpenAL()) {
        // The engine starts with one group, number 0, that holds every source. With no source at
        // all it counts as not functioning, and playing is refused.
        int groups[1] = {_sourceTotal};
        _functioning = _sourceTotal > 0 && _setUpSourceGroups(groups, 1);
    }
    if (_functioning) {
        openal().alGetListenerf(AL_GAIN, &_preMuteGain);
        openal().alGetError();
        _mute = false;
        _enabled = true;
        _testGetGain();
    } else {
        kite::log("audio: no sound device could be opened; the sound stays silent");
    }
}

bool CDSoundEngine::_initOpenAL()
{
    _context = nullptr;
    float rate = s_mixerRateSet ? s_mixerSampleRate : 44100.0f;
    _device = openal().alcOpenDevice(nullptr);
    if (_device == nullptr) {
        return false;
    }
    // A list of key and value pairs ended by 0. It is passed only when a rate was set; otherwise
    // OpenAL chooses the rate itself.
    ALCint attributes[] = {ALC_FREQUENCY, kite::clampedCast<ALCint>(rate), 0};
    _context = openal().alcCreateContext(_device, s_mixerRateSet ? attributes : nullptr);
    if (_context == nullptr) {
        openal().alcCloseDevice(_device);
        _device = nullptr;
        return false;
    }
    // Buffer and source calls act on the current context, so this must come before both
    // generators.
    openal().alcMakeContextCurrent(_context);
    _generateBuffers(0, _bufferTotal - 1);
    _generateSources();
    openal().alGetError();
    return true;
}

void CDSoundEngine::_generateSources()
{
    openal().alGetError();
    _sourceTotal = 0;
    for (auto& s : _sources) {
        s = SourceInfo();
    }
    // Asks for sources one at a time until OpenAL refuses or the limit is reached. Sources 0 to
    // _sourceTotal - 1 are then the usable ones, which the group code relies on.
    while (_sourceTotal < CD_SOURCE_LIMIT) {
        SourceInfo& info = _sources[_sourceTotal];
        openal().alGenSources(1, &info.sourceId);
        if (openal().alGetError() != AL_NO_ERROR) {
            info.usable = false;
            break;
        }
        // Tries a harmless setting on the new source; one that fails it is deleted and ends the
        // search.
        openal().alSourcei(info.sourceId, AL_BUFFER, 0);
        if (openal().alGetError() != AL_NO_ERROR) {
            openal().alDeleteSources(1, &info.sourceId);
            info = SourceInfo();
            break;
        }
        info.usable = true;
        ++_sourceTotal;
    }
}

void CDSoundEngine::_generateBuffers(int startIndex, int endIndex)
{
    // Both ends are included. A slot whose name could not be generated is marked failed, and a
    // later load tries again through unloadBuffer.
    for (int i = startIndex; i <= endIndex; ++i) {
        openal().alGetError();
        openal().alGenBuffers(1, &_buffers[i].bufferId);
        _buffers[i].bufferState = openal().alGetError() == AL_NO_ERROR ? CD_BS_EMPTY : CD_BS_FAILED;
    }
}

bool CDSoundEngine::_resizeBuffers(int increment)
{
    // Written as a subtraction because the sum _bufferTotal + increment could itself overflow.
    if (increment <= 0 || _bufferTotal > INT32_MAX - increment) {
        return false;
    }
    // Growing may move the table, so a reference to a slot taken before this call must not be used
    // after it. Existing slots keep their buffer names.
    _buffers.resize(static_cast<size_t>(_bufferTotal + increment));
    _generateBuffers(_bufferTotal, _bufferTotal + increment - 1);
    _bufferTotal += increment;
    return true;
}

void CDSoundEngine::_testGetGain()
{
    ALuint source = _sources[0].sourceId;
    // Writes 0 before 0.7, so a source that ignores writes cannot pass by already holding 0.7. The
    // gain is put back to 1 afterwards.
    openal().alSourcef(source, AL_GAIN, 0.0f);
    openal().alSourcef(source, AL_GAIN, 0.7f);
    float read = 0.0f;
    openal().alGetSourcef(source, AL_GAIN, &read);
    _getGainWorks = read == 0.7f;
    openal().alSourcef(source, AL_GAIN, 1.0f);
    openal().alGetError();
}

bool CDSoundEngine::_setUpSourceGroups(const int* definitions, int total)
{
    if (definitions == nullptr || total <= 0) {
        return false;
    }
    int sum = 0;
    for (int i = 0; i < total; ++i) {
        // Compares with what is left, so the sum can neither pass the total nor overflow. With 32
        // sources, sizes 16, 8 and 8 fit; 16 and 20 are refused at the second group, as only 16
        // remain.
        if (definitions[i] < 1 || definitions[i] > _sourceTotal - sum) {
            return false;
        }
        sum += definitions[i];
    }
    // Groups start afresh, so the silenced and non-interruptible flags of earlier groups do not
    // carry over.
    _sourceGroups.assign(static_cast<size_t>(total), SourceGroup());
    int first = 0;
    for (int i = 0; i < total; ++i) {
        SourceGroup& g = _sourceGroups[i];
        g.totalSources = definitions[i];
        g.sourceStatuses.resize(static_cast<size_t>(definitions[i]));
        for (int j = 0; j < definitions[i]; ++j) {
            // A status holds the source index in its upper bits and the lock in bit 0: source 5 is
            // 10 when free and 11 when a handle has it. Groups take consecutive runs of sources,
            // so no source is in two groups.
            g.sourceStatuses[j] = (first + j) << 1;
        }
        first += definitions[i];
    }
    return true;
}

void CDSoundEngine::_freeSourceGroups()
{
    _sourceGroups.clear();
}

bool CDSoundEngine::_redefineSourceGroups(const int* definitions, int total)
{
    // Checked before anything is stopped, so a refused definition changes nothing.
    int sum = 0;
    for (int i = 0; i < total; ++i) {
        if (definitions[i] < 1 || definitions[i] > _sourceTotal - sum) {
            cpp_log("error", "audio: source groups refused (group %d would have %d sources of %d left)\n", i,
                    definitions[i], _sourceTotal - sum);
            return false;
        }
        sum += definitions[i];
    }
    if (total <= 0) {
        cpp_log("error", "audio: source groups refused (no group defined)\n");
        return false;
    }
    // Handles keep their sources locked across the change.
    std::vector<int> locked;
    for (const SourceGroup& g : _sourceGroups) {
        for (int status : g.sourceStatuses) {
            if (status & 1) {
                locked.push_back(status >> 1);
            }
        }
    }
    stopAllSounds();
    _freeSourceGroups();
    bool ok = _setUpSourceGroups(definitions, total);
    for (int index : locked) {
        // A locked source that no new group covers is not found, and nothing is marked; its handle
        // goes on working.
        _lockSource(index, true);
    }
    return ok;
}

bool CDSoundEngine::defineSourceGroups(const int* sourceGroupDefinitions, int total)
{
    if (!_functioning || sourceGroupDefinitions == nullptr) {
        return false;
    }
    return _redefineSourceGroups(sourceGroupDefinitions, total);
}

bool CDSoundEngine::defineSourceGroups(const kite::ValueVector& sourceGroupDefinitions)
{
    std::vector<int> sizes;
    for (const kite::Value& v : sourceGroupDefinitions) {
        kite::Value::Type t = v.getType();
        bool number = t == kite::Value::Type::BYTE || t == kite::Value::Type::INTEGER ||
                      t == kite::Value::Type::FLOAT || t == kite::Value::Type::DOUBLE;
        // A value that is not a number becomes size 0, which makes the whole definition be
        // refused.
        sizes.push_back(number ? v.asInt() : 0);
    }
    return defineSourceGroups(sizes.data(), static_cast<int>(sizes.size()));
}

CDSoundEngine::~CDSoundEngine()
{
    // The flag makes loaders stop after the file in hand. They must be joined before anything is
    // torn down, since they use the context and the buffer table.
    _stopLoaders = true;
    waitForAsynchronousLoads();
    if (_device == nullptr) {
        return;
    }
    ALCcontext* previous = openal().alcGetCurrentContext();
    // The calls below must reach this engine's context even if another one is current.
    openal().alcMakeContextCurrent(_context);
    stopAllSounds();
    _freeSourceGroups();
    for (CDSoundSource* handle : _handles) {
        // A handle may outlive the engine. Without the pointer its methods do nothing or report
        // failure, and its destructor does not call back here.
        handle->_engine = nullptr;
    }
    _handles.clear();
    for (int i = 0; i < _sourceTotal; ++i) {
        if (_sources[i].usable) {
            // OpenAL refuses to delete a buffer that a source still holds, so sources are detached
            // and deleted before the buffers.
            openal().alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
            openal().alDeleteSources(1, &_sources[i].sourceId);
        }
    }
    for (BufferInfo& b : _buffers) {
        openal().alDeleteBuffers(1, &b.bufferId);
    }
    _buffers.clear();
    openal().alGetError();
    // Puts back the context that was current before, unless it is the one about to be destroyed.
    openal().alcMakeContextCurrent(previous == _context ? nullptr : previous);
    openal().alcDestroyContext(_context);
    openal().alcCloseDevice(_device);
    _context = nullptr;
    _device = nullptr;
}

// ---- buffers ------------------------------------------------------------------

bool CDSoundEngine::loadBuffer(int soundId, const std::string& filePath)
{
    std::string path = CDUtilities::fullPathFromRelativePath(filePath);
    if (path.empty()) {
        cpp_log("error", "audio: empty sound file path for sound %d%s\n", soundId, CDScriptCall::siteSuffix().c_str());
        return false;
    }
    CDDecodedSound sound;
    // Decoding happens before the buffer lock is taken, so a long file read on a loader thread
    // does not hold up playing; only the upload in loadBufferFromData is guarded.
    if (!readAudioFileForOpenAL(path, &sound)) {
        return false;
    }
    // alBufferData takes its size as an int.
    if (sound.samples.size() > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    return loadBufferFromData(soundId, sound.samples.data(), sound.format, static_cast<int>(sound.samples.size()),
                              sound.frequency);
}

bool CDSoundEngine::loadBufferFromData(int soundId, const void* soundData, int format, int size, int freq)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!_functioning || soundId < 0) {
        return false;
    }
    if (soundId >= _bufferTotal) {
        int needed = soundId - _bufferTotal + 1;
        // Rounds the growth up to whole steps. If the table had 10 slots and the step were 8, id
        // 20 would need 11 more slots and get 16.
        int increment = ((needed + CD_BUFFERS_INCREMENT - 1) / CD_BUFFERS_INCREMENT) * CD_BUFFERS_INCREMENT;
        if (!_resizeBuffers(increment)) {
            return false;
        }
    }
    BufferInfo& b = _buffers[soundId];
    if (soundData == nullptr) {
        b.bufferState = CD_BS_FAILED;
        return false;
    }
    // A slot that was loaded or has failed is emptied first, which stops the sources playing it
    // and gives it a new buffer name.
    if (b.bufferState != CD_BS_EMPTY && !unloadBuffer(soundId)) {
        return false;
    }
    openal().alGetError();
    openal().alBufferData(_buffers[soundId].bufferId, format, soundData, size, freq);
    ALenum err = openal().alGetError();
    if (err != AL_NO_ERROR) {
        _buffers[soundId].bufferState = CD_BS_FAILED;
        return false;
    }
    _buffers[soundId].format = format;
    _buffers[soundId].sizeInBytes = size;
    _buffers[soundId].frequencyInHertz = freq;
    _buffers[soundId].bufferState = CD_BS_LOADED;
    return true;
}

bool CDSoundEngine::unloadBuffer(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (soundId < 0 || soundId >= _bufferTotal || !_functioning) {
        return false;
    }
    BufferInfo& b = _buffers[soundId];
    for (int i = 0; i < _sourceTotal; ++i) {
        SourceInfo& s = _sources[i];
        // Every source holding the buffer must let go of it, or the deletion below fails. The
        // source is stopped first because OpenAL does not change the buffer of a playing source.
        if (s.usable && s.attachedBufferId == b.bufferId) {
            openal().alSourceStop(s.sourceId);
            openal().alGetError();
            openal().alSourcei(s.sourceId, AL_BUFFER, 0);
            if (openal().alGetError() == AL_NO_ERROR) {
                s.attachedBufferId = 0;
            }
        }
    }
    openal().alGetError();
    openal().alDeleteBuffers(1, &b.bufferId);
    if (openal().alGetError() != AL_NO_ERROR) {
        b.bufferState = CD_BS_FAILED;
        return false;
    }
    // The new name is made at once, so an empty slot is ready for the next load.
    openal().alGenBuffers(1, &b.bufferId);
    if (openal().alGetError() != AL_NO_ERROR) {
        b.bufferState = CD_BS_FAILED;
        return false;
    }
    b.bufferState = CD_BS_EMPTY;
    b.format = 0;
    b.sizeInBytes = 0;
    b.frequencyInHertz = 0;
    return true;
}

bool CDSoundEngine::validateBufferId(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return soundId >= 0 && soundId < _bufferTotal && _buffers[soundId].bufferState == CD_BS_LOADED;
}

int CDSoundEngine::bufferState(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return soundId >= 0 && soundId < _bufferTotal ? _buffers[soundId].bufferState : -1;
}

float CDSoundEngine::bufferDurationInSeconds(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!validateBufferId(soundId)) {
        return -1.0f;
    }
    const BufferInfo& b = _buffers[soundId];
    // The factor is one divided by the bytes per sample frame. For example, 176400 bytes of 16-bit
    // stereo at 44100 Hz give 4 * 0.25 = 1 second. An unknown format gives 0, while a sound that
    // is not loaded gives -1.
    float factor = 0.0f;
    switch (b.format) {
    case CD_FORMAT_MONO8: factor = 1.0f; break;
    case CD_FORMAT_MONO16:
    case CD_FORMAT_STEREO8: factor = 0.5f; break;
    case CD_FORMAT_STEREO16: factor = 0.25f; break;
    default: factor = 0.0f; break;
    }
    if (b.frequencyInHertz <= 0) {
        return 0.0f;
    }
    return static_cast<float>(b.sizeInBytes) / static_cast<float>(b.frequencyInHertz) * factor;
}

int CDSoundEngine::bufferSizeInBytes(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return validateBufferId(soundId) ? _buffers[soundId].sizeInBytes : -1;
}

int CDSoundEngine::bufferFrequencyInHertz(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return validateBufferId(soundId) ? _buffers[soundId].frequencyInHertz : -1;
}

// ---- asynchronous loading -------------------------------------------------------

void CDSoundEngine::loadBuffersAsynchronously(std::vector<CDBufferLoadRequest> requests)
{
    std::lock_guard<std::mutex> lock(_loaderMutex);
    _asynchLoadProgress = 0.0f;
    // Each call starts its own thread, which owns its copy of the requests. The thread object is
    // kept so that waitForAsynchronousLoads can join it.
    _loaders.emplace_back([this, requests = std::move(requests)] {
        _loaderRun(requests);
        // Posted even when some files failed to load, so observers should check the buffers they
        // need. The work captures nothing from the engine and may run after the engine is gone.
        CDMainThread::post([] { CDNotificationCenter::defaultCenter().post(kCDN_AsynchLoadComplete); });
    });
}

bool CDSoundEngine::_loaderRun(const std::vector<CDBufferLoadRequest>& requests)
{
    // The loader uses the engine's context whatever the main thread has made
    // current (an interruption takes the context away).
    SetThreadContextFn setThreadContext = threadContextSetter();
    if (setThreadContext != nullptr && _context != nullptr) {
        setThreadContext(_context);
    }
    _asynchLoadProgress = 0.0f;
    // Four requests advance the progress by 0.25 each, whether or not the file loads.
    const float step = requests.empty() ? 1.0f : 1.0f / static_cast<float>(requests.size());
    for (const CDBufferLoadRequest& r : requests) {
        if (_stopLoaders) {
            break;
        }
        loadBuffer(r.soundId, r.filePath);
        _asynchLoadProgress = _asynchLoadProgress + step;
    }
    // Set outright because rounded steps may not add up to 1, and a stopped loader leaves early.
    _asynchLoadProgress = 1.0f;
    if (setThreadContext != nullptr) {
        setThreadContext(nullptr);
    }
    return true;
}

void CDSoundEngine::waitForAsynchronousLoads()
{
    std::vector<std::thread> loaders;
    {
        std::lock_guard<std::mutex> lock(_loaderMutex);
        // The threads are taken out under the lock but joined outside it, so others can start a
        // load meanwhile. A loader started after this swap is not waited for.
        loaders.swap(_loaders);
    }
    for (std::thread& t : loaders) {
        if (t.joinable()) {
            t.join();
        }
    }
}

// ---- playing -----------------------------------------------------------------

int CDSoundEngine::_getSourceIndexForSourceGroup(int sourceGroupId)
{
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroups.size())) {
        return -1;
    }
    SourceGroup& g = _sourceGroups[sourceGroupId];
    if (g.totalSources <= 0) {
        return -1;
    }
    if (g.startIndex >= g.totalSources) {
        g.startIndex = 0;
    }
    // Searches the group as a ring from the source after the one last taken: with four sources and
    // a start of 2, the order is 2, 3, 0, 1. Locked sources are passed over.
    g.currentIndex = g.startIndex;
    do {
        int status = g.sourceStatuses[g.currentIndex];
        if ((status & 1) == 0) {
            int sourceIndex = status >> 1;
            bool take = true;
            // A normal group gives out a source even while it plays, so with three free sources
            // the fourth sound cuts off the first. A non-interruptible group gives out only
            // sources that are not playing, and returns -1 when none is left.
            if (g.nonInterruptible) {
                ALint state = 0;
                openal().alGetSourcei(_sources[sourceIndex].sourceId, AL_SOURCE_STATE, &state);
                take = state != AL_PLAYING;
            }
            if (take) {
                g.startIndex = g.currentIndex + 1 >= g.totalSources ? 0 : g.currentIndex + 1;
                return sourceIndex;
            }
        }
        g.currentIndex = g.currentIndex + 1 >= g.totalSources ? 0 : g.currentIndex + 1;
    } while (g.currentIndex != g.startIndex);
    return -1;
}

ALuint CDSoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop)
{
    // Held until the sound has started, so a loader cannot replace the buffer or move the table in
    // between.
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    // A group number out of range is not refused here; the source search returns -1 for it and the
    // result is CD_NO_SOURCE.
    bool groupValid = sourceGroupId >= 0 && sourceGroupId < static_cast<int>(_sourceGroups.size());
    if (!_enabled || !_functioning || !validateBufferId(soundId) ||
        (groupValid && _sourceGroups[sourceGroupId].silenced)) {
        return CD_SOUND_REFUSED;
    }
    int sourceIndex = _getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex < 0) {
        return CD_NO_SOURCE;
    }
    SourceInfo& s = _sources[sourceIndex];
    ALuint bufferId = _buffers[soundId].bufferId;
    openal().alGetError();
    ALint state = 0;
    openal().alGetSourcei(s.sourceId, AL_SOURCE_STATE, &state);
    // A playing source does not accept another buffer, so the sound being cut off is stopped
    // first.
    if (state == AL_PLAYING) {
        openal().alSourceStop(s.sourceId);
    }
    openal().alSourcei(s.sourceId, AL_BUFFER, static_cast<ALint>(bufferId));
    openal().alSourcef(s.sourceId, AL_PITCH, pitch);
    openal().alSourcei(s.sourceId, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    openal().alSourcef(s.sourceId, AL_GAIN, gain);
    openal().alSource3f(s.sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    openal().alGetError();
    openal().alSourcePlay(s.sourceId);
    ALenum err = openal().alGetError();
    if (err == AL_NO_ERROR) {
        // unloadBuffer compares this name to find the sources it has to detach.
        s.attachedBufferId = bufferId;
        return s.sourceId;
    }
    _lastErrorCode = err;
    if (openal().alcGetCurrentContext() == nullptr) {
        CDNotificationCenter::defaultCenter().post(kCDN_BadAlContext);
    }
    return CD_NO_SOURCE;
}

void CDSoundEngine::_lockSource(int sourceIndex, bool lock)
{
    for (SourceGroup& g : _sourceGroups) {
        for (int& status : g.sourceStatuses) {
            // A source is in at most one group, so the search ends at the first match.
            if ((status >> 1) == sourceIndex) {
                status = lock ? (status | 1) : (status & ~1);
                return;
            }
        }
    }
}

CDSoundSource* CDSoundEngine::soundSourceForSound(int soundId, int sourceGroupId)
{
    if (!_functioning) {
        return nullptr;
    }
    int sourceIndex = _getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex < 0) {
        return nullptr;
    }
    auto* handle = new CDSoundSource(_sources[sourceIndex].sourceId, sourceIndex, this);
    // Registered and locked before the buffer is attached, because the handle's destructor undoes
    // both. The failure path below therefore only has to release the handle.
    _handles.push_back(handle);
    _lockSource(sourceIndex, true);
    if (!_soundSourceAttachToBuffer(handle, soundId)) {
        handle->release();
        return nullptr;
    }
    // The source may still carry the pitch, pan, gain and looping of an earlier sound.
    handle->setPitch(1.0f);
    handle->setPan(0.0f);
    handle->setGain(1.0f);
    handle->setLooping(false);
    // The caller must retain the handle to keep it; otherwise it is destroyed when the autorelease
    // pool drains, and its source returns to the group.
    handle->autorelease();
    return handle;
}

bool CDSoundEngine::_soundSourceAttachToBuffer(CDSoundSource* source, int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!_functioning || source == nullptr || !validateBufferId(soundId)) {
        return false;
    }
    SourceInfo& s = _sources[source->_sourceIndex];
    ALint state = 0;
    openal().alGetSourcei(s.sourceId, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        openal().alSourceStop(s.sourceId);
    }
    openal().alGetError();
    openal().alSourcei(s.sourceId, AL_BUFFER, static_cast<ALint>(_buffers[soundId].bufferId));
    ALenum err = openal().alGetError();
    // On failure the handle keeps its former sound id, and the error can be read from the handle.
    if (err != AL_NO_ERROR) {
        source->_lastError = err;
        return false;
    }
    s.attachedBufferId = _buffers[soundId].bufferId;
    source->_soundId = soundId;
    return true;
}

void CDSoundEngine::_soundSourcePreRelease(CDSoundSource* source)
{
    // Only the lock is lifted. The source is not stopped, so a sound in progress plays on until
    // the source is taken again or stopped.
    _lockSource(source->_sourceIndex, false);
    std::erase(_handles, source);
}

void CDSoundEngine::stopSound(ALuint sourceId)
{
    if (_functioning) {
        openal().alSourceStop(sourceId);
        openal().alGetError();
    }
}

void CDSoundEngine::pauseSound(ALuint sourceId)
{
    if (_functioning) {
        openal().alSourcePause(sourceId);
        openal().alGetError();
    }
}

void CDSoundEngine::resumeSound(ALuint sourceId)
{
    if (!_functioning) {
        return;
    }
    ALint state = 0;
    openal().alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    // Only a paused source is started, since alSourcePlay would begin a playing or stopped one
    // from the start.
    if (state == AL_PAUSED) {
        openal().alSourcePlay(sourceId);
    }
    openal().alGetError();
}

void CDSoundEngine::stopAllSounds()
{
    for (int i = 0; i < _sourceTotal; ++i) {
        if (_sources[i].usable) {
            openal().alSourceStop(_sources[i].sourceId);
        }
    }
    openal().alGetError();
}

void CDSoundEngine::pauseAllSounds()
{
    for (int i = 0; i < _sourceTotal; ++i) {
        if (_sources[i].usable) {
            pauseSound(_sources[i].sourceId);
        }
    }
}

void CDSoundEngine::resumeAllSounds()
{
    for (int i = 0; i < _sourceTotal; ++i) {
        if (_sources[i].usable) {
            resumeSound(_sources[i].sourceId);
        }
    }
}

void CDSoundEngine::stopSourceGroup(int sourceGroupId)
{
    if (!_functioning || sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroups.size())) {
        return;
    }
    // Shifting drops the lock bit, so sources reserved by handles are stopped as well.
    for (int status : _sourceGroups[sourceGroupId].sourceStatuses) {
        openal().alSourceStop(_sources[status >> 1].sourceId);
    }
    openal().alGetError();
}

void CDSoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible)
{
    if (sourceGroupId >= 0 && sourceGroupId < static_cast<int>(_sourceGroups.size())) {
        // Looked at when the next source is chosen; sounds already playing are not affected.
        _sourceGroups[sourceGroupId].nonInterruptible = isNonInterruptible;
    }
}

void CDSoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled)
{
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroups.size())) {
        return;
    }
    // YES silences the group (the flag the engine keeps is "silenced").
    _sourceGroups[sourceGroupId].silenced = enabled;
    if (enabled) {
        stopSourceGroup(sourceGroupId);
    }
}

bool CDSoundEngine::sourceGroupEnabled(int sourceGroupId) const
{
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroups.size())) {
        return false;
    }
    return _sourceGroups[sourceGroupId].silenced;
}

// ---- gain and switches ---------------------------------------------------------

float CDSoundEngine::masterGain() const
{
    if (_mute) {
        return _preMuteGain;
    }
    float gain = 0.0f;
    if (_functioning) {
        openal().alGetListenerf(AL_GAIN, &gain);
        openal().alGetError();
    }
    return gain;
}

void CDSoundEngine::setMasterGain(float gain)
{
    // While muted a new gain is only remembered, and unmuting applies it.
    if (_mute) {
        _preMuteGain = gain;
        return;
    }
    if (_functioning) {
        openal().alListenerf(AL_GAIN, gain);
        openal().alGetError();
    }
}

void CDSoundEngine::setMute(bool mute)
{
    if (mute == _mute) {
        return;
    }
    if (mute) {
        // Read before the flag is set, as masterGain would otherwise return the old stored value.
        // The listener gain scales all sources, so they keep their own gains through a mute.
        _preMuteGain = masterGain();
        if (_functioning) {
            openal().alListenerf(AL_GAIN, 0.0f);
            openal().alGetError();
        }
        _mute = true;
    } else {
        _mute = false;
        setMasterGain(_preMuteGain);
    }
}

void CDSoundEngine::setEnabled(bool enabled)
{
    if (enabled == _enabled) {
        return;
    }
    _enabled = enabled;
    if (!enabled) {
        // Stops the sources reserved by handles too. Enabling again lets new sounds play but
        // restarts none.
        stopAllSounds();
    }
}

} // namespace KiteAudio
