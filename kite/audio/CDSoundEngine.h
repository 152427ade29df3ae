#pragma once
// The sound engine: short effects decoded into OpenAL buffers and played on a
// fixed table of at most 32 sources, divided into source groups.
//
// Sound ids index the buffer table (64 records at start, grown in steps of
// 16). Playing answers the OpenAL name of the source that plays the sound, or
// CD_SOUND_REFUSED / CD_NO_SOURCE. A CDSoundSource reserves one source for
// repeated control of one sound.
//
// Main thread, except the asynchronous loader, whose thread loads buffers
// under the buffer lock and is joined before the engine goes away.

#include "kite/audio/CDAudioServices.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Value.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KiteAudio {

class CDSoundEngine;

constexpr int CD_SOURCE_LIMIT = 32;
constexpr int CD_BUFFERS_START = 64;
constexpr int CD_BUFFERS_INCREMENT = 16;

enum CDBufferState { CD_BS_EMPTY = 0, CD_BS_LOADED = 1, CD_BS_FAILED = 2 };

struct CDBufferLoadRequest {
    CDBufferLoadRequest(int soundId, std::string filePath) : soundId(soundId), filePath(std::move(filePath)) {}
    int soundId;
    std::string filePath;
};

class CDSoundSource : public kite::Ref, public CDAudioInterruptProtocol, public CDAudioTransportProtocol {
public:
    // init:sourceIndex:soundEngine:
    CDSoundSource(ALuint sourceId, int sourceIndex, CDSoundEngine* engine);
    ~CDSoundSource() override;

    float pitch() const;
    void setPitch(float pitch);
    float gain() const;
    void setGain(float gain);
    float pan() const;
    void setPan(float pan);
    bool looping() const;
    void setLooping(bool looping);
    bool isPlaying() const;
    int soundId() const { return _soundId; }
    // Attaches another sound; false when the engine refused it.
    bool setSoundId(int soundId);
    float durationInSeconds() const;
    ALenum lastError() const { return _lastError; }
    ALuint sourceId() const { return _sourceId; }
    int sourceIndex() const { return _sourceIndex; }

    bool play() override;
    bool stop() override;
    bool pause() override;
    bool rewind() override;

    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;

private:
    friend class CDSoundEngine;
    bool usable() const;
    bool recordError() const;

    mutable ALenum _lastError = AL_NO_ERROR;
    ALuint _sourceId;
    int _sourceIndex;
    CDSoundEngine* _engine;  // not retained; cleared when the engine goes away
    int _soundId = -1;
    float _preMuteGain = 1.0f;
    bool _enabled = true;
    bool _mute = false;
};

class CDSoundEngine : public kite::Ref, public CDAudioInterruptProtocol {
public:
    struct BufferInfo {
        ALuint bufferId = 0;
        int bufferState = CD_BS_EMPTY;
        int format = 0;
        int sizeInBytes = 0;
        int frequencyInHertz = 0;
    };
    struct SourceInfo {
        bool usable = false;
        ALuint sourceId = 0;
        ALuint attachedBufferId = 0;
    };
    struct SourceGroup {
        int startIndex = 0;
        int currentIndex = 0;
        int totalSources = 0;
        bool silenced = false;
        bool nonInterruptible = false;
        std::vector<int> sourceStatuses;  // source index << 1, bit 0 while locked by a handle
    };

    // Records the rate used when the next engine opens OpenAL.
    static void setMixerSampleRate(float sampleRate);

    // Keeps the sound libraries from writing to standard error while they
    // look for a device: OpenAL Soft's log (unless ALSOFT_LOGLEVEL is set)
    // and the ALSA library's error messages (its handler is installed when
    // OpenAL is first opened). Without a device the engine
    // then says so in one line and stays silent. Call it before the first
    // OpenAL call and before other threads start (it sets the environment).
    static void quietDeviceProbe();

    CDSoundEngine();
    ~CDSoundEngine() override;

    bool functioning() const { return _functioning; }

    bool loadBuffer(int soundId, const std::string& filePath);
    bool loadBufferFromData(int soundId, const void* soundData, int format, int size, int freq);
    bool unloadBuffer(int soundId);
    // Starts a loader thread over the requests and returns at once; progress
    // runs from 0 to 1 and kCDN_AsynchLoadComplete is posted on the main
    // thread when the list is done.
    void loadBuffersAsynchronously(std::vector<CDBufferLoadRequest> requests);
    // Waits for every loader thread started so far.
    void waitForAsynchronousLoads();

    bool validateBufferId(int soundId);
    float bufferDurationInSeconds(int soundId);
    int bufferSizeInBytes(int soundId);
    int bufferFrequencyInHertz(int soundId);
    int bufferTotal() const { return _bufferTotal; }
    int bufferState(int soundId);

    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    // An autoreleased handle holding a source of the group, or null.
    CDSoundSource* soundSourceForSound(int soundId, int sourceGroupId);

    void stopSound(ALuint sourceId);
    void pauseSound(ALuint sourceId);
    void resumeSound(ALuint sourceId);
    void stopAllSounds();
    void pauseAllSounds();
    void resumeAllSounds();
    void stopSourceGroup(int sourceGroupId);

    // Replaces the groups. Definitions that need more sources than exist, or
    // give a group no member, are refused (logged) and the groups stay.
    bool defineSourceGroups(const int* sourceGroupDefinitions, int total);
    bool defineSourceGroups(const kite::ValueVector& sourceGroupDefinitions);
    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    bool sourceGroupEnabled(int sourceGroupId) const;
    const std::vector<SourceGroup>& sourceGroups() const { return _sourceGroups; }

    float masterGain() const;
    void setMasterGain(float gain);
    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;

    ALenum lastErrorCode() const { return _lastErrorCode; }
    float asynchLoadProgress() const { return _asynchLoadProgress.load(); }
    void setAsynchLoadProgress(float progress) { _asynchLoadProgress.store(progress); }
    bool getGainWorks() const { return _getGainWorks; }
    int sourceTotal() const { return _sourceTotal; }
    int sourceGroupTotal() const { return static_cast<int>(_sourceGroups.size()); }
    ALCcontext* openALContext() const { return _context; }
    const SourceInfo& sourceInfo(int index) const { return _sources[index]; }

    // Used by CDSoundSource.
    bool _soundSourceAttachToBuffer(CDSoundSource* source, int soundId);
    void _soundSourcePreRelease(CDSoundSource* source);

private:
    bool _initOpenAL();
    void _generateSources();
    void _generateBuffers(int startIndex, int endIndex);
    bool _resizeBuffers(int increment);
    void _testGetGain();
    bool _setUpSourceGroups(const int* definitions, int total);
    bool _redefineSourceGroups(const int* definitions, int total);
    void _freeSourceGroups();
    int _getSourceIndexForSourceGroup(int sourceGroupId);
    void _lockSource(int sourceIndex, bool lock);
    bool _loaderRun(const std::vector<CDBufferLoadRequest>& requests);

    std::vector<BufferInfo> _buffers;
    int _bufferTotal = 0;
    SourceInfo _sources[CD_SOURCE_LIMIT];
    int _sourceTotal = 0;
    std::vector<SourceGroup> _sourceGroups;
    std::vector<CDSoundSource*> _handles;

    ALCdevice* _device = nullptr;
    ALCcontext* _context = nullptr;
    float _preMuteGain = 1.0f;
    std::recursive_mutex _mutexBufferLoad;
    bool _mute = false;
    bool _enabled = true;
    bool _functioning = false;
    bool _getGainWorks = false;
    ALenum _lastErrorCode = AL_NO_ERROR;
    std::atomic<float> _asynchLoadProgress{0.0f};

    std::mutex _loaderMutex;
    std::vector<std::thread> _loaders;
    std::atomic<bool> _stopLoaders{false};
};

} // namespace KiteAudio
