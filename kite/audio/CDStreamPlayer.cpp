/*
 * Streams a music file from libsndfile into a small queue of OpenAL buffers, on a thread owned by
 * the player. Calls that change playback only record a wish under the mutex, raise the request
 * counter and wake the thread. The loop in run() then applies seeks, loop counts, volume and play
 * or pause to the source, so the file is read and the source is driven from that one thread. After
 * a pass it publishes the request count it has served, which waitUntilSettled() compares with its
 * own. The end of the music goes to the delegate through the main thread.
 */
#include "kite/audio/CDStreamPlayer.h"

#include "kite/audio/CDAudioServices.h"
#include "kite/audio/CodecLibraries.h"
#include "kite/audio/OpenALLibrary.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RegularFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KiteAudio {

namespace {

// Four chunks of 4096 frames hold about 0.37 s at 44100 Hz (16384 / 44100), which is how late a
// refill may come before the sound breaks off.
constexpr int kQueueBuffers = 4;
constexpr sf_count_t kChunkFrames = 4096;

} // namespace

std::unique_ptr<CDStreamPlayer> CDStreamPlayer::create(const std::string& path, ALCcontext* context)
{
    std::string loadError;
    const SndfileLibrary* sndfile = loadSndfileLibrary(loadError);
    if (sndfile == nullptr) {
        cpp_log("error", "audio: music file \"%s\" cannot be played: %s%s\n",
                kite::logQuote(path).c_str(), loadError.c_str(),
                CDScriptCall::siteSuffix().c_str());
        return nullptr;
    }
    // The library is loaded before this, so the early return above has no descriptor to close.
    int fd = kite::openRegularFileForReading(path);
    if (fd < 0) {
        cpp_log("error", "audio: music file \"%s\" is missing, unreadable or not a regular file%s\n",
                kite::logQuote(path).c_str(),
                CDScriptCall::siteSuffix().c_str());
        return nullptr;
    }
    SF_INFO info{};
    // The last argument hands the descriptor to libsndfile, so closing the SNDFILE closes it too.
    SNDFILE* file = sndfile->openFd(fd, SFM_READ, &info, 1);
    if (file == nullptr) {
        cpp_log("error", "audio: music file \"%s\" is not a readable sound file (%s)%s\n", kite::logQuote(path).c_str(),
                sndfile->strerror(nullptr), CDScriptCall::siteSuffix().c_str());
        return nullptr;
    }
    // The later code relies on these limits: it picks between mono and stereo formats only, and
    // divides by the sample rate.
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0 || info.samplerate > 768000) {
        sndfile->close(file);
        cpp_log("error", "audio: music file \"%s\" has %d channels at %d Hz (1 or 2 channels are played)%s\n",
                kite::logQuote(path).c_str(), info.channels, info.samplerate, CDScriptCall::siteSuffix().c_str());
        return nullptr;
    }
    std::unique_ptr<CDStreamPlayer> player(new CDStreamPlayer());
    player->_sndfile = sndfile;
    player->_file = file;
    player->_channels = info.channels;
    player->_sampleRate = info.samplerate;
    player->_frames = info.frames;
    player->_context = context;
    // The thread starts last because run() uses the fields set above. Channels, sample rate and
    // frame count don't change afterwards, so they are read without the mutex.
    player->_thread = std::thread([p = player.get()] { p->run(); });
    return player;
}

CDStreamPlayer::~CDStreamPlayer()
{
    // Clearing the shared cell first makes a finish callback that is still queued find null and
    // skip the player. The thread must be joined before the file is closed, since it may be in the
    // middle of a read.
    _delegate->store(nullptr);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _quit = true;
    }
    _cv.notify_all();
    if (_thread.joinable()) {
        _thread.join();
    }
    if (_file != nullptr) {
        _sndfile->close(_file);
    }
}

bool CDStreamPlayer::prepareToPlay()
{
    return true;
}

bool CDStreamPlayer::play()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Only a start from frame 0 refills the loop count; resuming in mid-file keeps the loops
        // that are left.
        if (!_wantPlaying && _position == 0) {
            _loopsLeft = _loops;
        }
        _wantPlaying = true;
        ++_requests;
    }
    _cv.notify_all();
    return true;
}

void CDStreamPlayer::pause()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _wantPlaying = false;
        ++_requests;
    }
    _cv.notify_all();
}

void CDStreamPlayer::stop()
{
    // The position is kept, so a later play() goes on from here; rewinding takes
    // setCurrentTime(0).
    pause();
}

bool CDStreamPlayer::isPlaying() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Reports the wish, not the state of the source. It turns false by itself when run() has
    // played the last buffer.
    return _wantPlaying;
}

double CDStreamPlayer::currentTime() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return static_cast<double>(_position) / _sampleRate;
}

void CDStreamPlayer::setCurrentTime(double seconds)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        long long frame = 0;
        // Zero, negative and NaN times go to frame 0, and times past the end are held at the frame
        // count. In a 10 s file at 44100 Hz, 2.5 s gives frame 110250 and 12 s gives 441000.
        if (seconds > 0 && seconds == seconds) {
            double f = seconds * _sampleRate;
            frame = f >= static_cast<double>(_frames) ? _frames : static_cast<long long>(f);
        }
        _seekPending = true;
        _seekFrame = frame;
        // Set here as well as by the thread, so currentTime() answers the new place at once.
        _position = frame;
        _loopsLeft = _loops;
        ++_requests;
    }
    _cv.notify_all();
}

double CDStreamPlayer::duration() const
{
    return static_cast<double>(_frames) / _sampleRate;
}

float CDStreamPlayer::volume() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _volume;
}

void CDStreamPlayer::setVolume(float volume)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _volume = volume;
        _volumeDirty = true;
        ++_requests;
    }
    _cv.notify_all();
}

int CDStreamPlayer::numberOfLoops() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _loops;
}

void CDStreamPlayer::setNumberOfLoops(int loops)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _loops = loops;
        // The count is of repeats: 0 plays once, 2 plays three times, and a negative count never
        // runs down, so it loops without end.
        _loopsLeft = loops;
        _loopsChanged = true;
        ++_requests;
    }
    _cv.notify_all();
}

void CDStreamPlayer::setDelegate(CDStreamPlayerDelegate* delegate)
{
    _delegate->store(delegate);
}

bool CDStreamPlayer::waitUntilSettled(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(_mutex);
    // Waits for the requests made up to this call; later ones don't extend the wait. The ready
    // flag is needed because both counters may still be equal before the thread has run. Answers
    // false on a timeout.
    unsigned long target = _requests;
    return _cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return _threadReady && _settled >= target; });
}

void CDStreamPlayer::finishOnMainThread()
{
    // The callback holds its own share of the cell, so the cell outlives the player, and the
    // player pointer is passed on only while a delegate is set.
    std::shared_ptr<std::atomic<CDStreamPlayerDelegate*>> cell = _delegate;
    CDStreamPlayer* self = this;
    CDMainThread::post([cell, self] {
        CDStreamPlayerDelegate* d = cell->load();
        if (d != nullptr) {
            d->streamPlayerDidFinishPlaying(self, true);
        }
    });
}

void CDStreamPlayer::run()
{
    SetThreadContextFn setThreadContext = threadContextSetter();
    if (setThreadContext != nullptr && _context != nullptr) {
        setThreadContext(_context);
    }
    ALuint source = 0;
    ALuint buffers[kQueueBuffers] = {};
    // Clears an older error, so that the check below speaks only for alGenSources.
    openal().alGetError();
    openal().alGenSources(1, &source);
    bool alOk = openal().alGetError() == AL_NO_ERROR;
    if (alOk) {
        openal().alGenBuffers(kQueueBuffers, buffers);
        alOk = openal().alGetError() == AL_NO_ERROR;
        if (alOk) {
            // No distance rolloff and a listener-relative source keep the music's level
            // independent of where the listener is.
            openal().alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
            openal().alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        }
    }
    if (!alOk) {
        cpp_log("error", "audio: the music player could not get an OpenAL source\n");
    }
    // Without a source the list is empty and the loop still runs, so requests are counted as
    // settled although nothing sounds.
    std::deque<ALuint> freeBuffers(buffers, buffers + (alOk ? kQueueBuffers : 0));
    std::deque<Queued> queued;
    std::vector<short> pcm(static_cast<size_t>(kChunkFrames * _channels));
    const ALenum format = _channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    // The file frame that the next read starts at; it is stored with a queued buffer to work out
    // the playing position.
    long long readFrame = 0;
    bool eof = false;

    auto unqueueAll = [&] {
        // OpenAL unqueues only processed buffers, and stopping the source marks all of its queue
        // as processed.
        openal().alSourceStop(source);
        for (const Queued& q : queued) {
            ALuint b = q.buffer;
            openal().alSourceUnqueueBuffers(source, 1, &b);
            freeBuffers.push_back(b);
        }
        queued.clear();
        openal().alGetError();
    };

    std::unique_lock<std::mutex> lock(_mutex);
    _threadReady = true;
    while (!_quit) {
        // The mutex is held from here to the wait, so this count covers the requests that the pass
        // acts on.
        unsigned long seen = _requests;
        // Comes before the refill, so that sound from the old place is dropped and reading starts
        // at the new frame.
        if (alOk && _seekPending) {
            unqueueAll();
            _sndfile->seek(_file, _seekFrame, SEEK_SET);
            readFrame = _seekFrame;
            eof = false;
            _seekPending = false;
        }
        if (_loopsChanged) {
            // A loop count given after the file's end was read lets it go on.
            _loopsChanged = false;
            if (eof && _loopsLeft != 0) {
                eof = false;
            }
        }
        if (alOk && _volumeDirty) {
            openal().alSourcef(source, AL_GAIN, _volume);
            openal().alGetError();
            _volumeDirty = false;
        }
        if (alOk && _wantPlaying) {
            ALint processed = 0;
            openal().alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
            while (processed-- > 0 && !queued.empty()) {
                ALuint b = queued.front().buffer;
                openal().alSourceUnqueueBuffers(source, 1, &b);
                queued.pop_front();
                freeBuffers.push_back(b);
            }
            int emptyReads = 0;
            while (!freeBuffers.empty() && !eof) {
                sf_count_t got = _sndfile->readfShort(_file, pcm.data(), kChunkFrames);
                if (got <= 0) {
                    // The end of the file, or a file cut short: loop or end.
                    if (_loopsLeft != 0 && readFrame > 0 && ++emptyReads < 2) {
                        if (_loopsLeft > 0) {
                            --_loopsLeft;
                        }
                        _sndfile->seek(_file, 0, SEEK_SET);
                        readFrame = 0;
                        continue;
                    }
                    eof = true;
                    break;
                }
                emptyReads = 0;
                ALuint b = freeBuffers.front();
                freeBuffers.pop_front();
                openal().alBufferData(b, format, pcm.data(), static_cast<ALsizei>(got * _channels * sizeof(short)),
                             _sampleRate);
                openal().alSourceQueueBuffers(source, 1, &b);
                // After a rewind the first chunk is queued right behind the last one, so the loop
                // has no gap.
                queued.push_back({b, readFrame});
                readFrame += got;
            }
            openal().alGetError();
            ALint state = 0;
            openal().alGetSourcei(source, AL_SOURCE_STATE, &state);
            // Covers the first start, the return from a pause, and a source that stopped because
            // its queue ran dry.
            if (state != AL_PLAYING && !queued.empty()) {
                openal().alSourcePlay(source);
            }
            // Reaching eof only ends the reading; the music is over when the queued buffers have
            // been played as well. The pending seek then rewinds the file on the pass that the
            // next request wakes.
            if (queued.empty() && eof) {
                _wantPlaying = false;
                _position = 0;
                _seekPending = true;
                _seekFrame = 0;
                _loopsLeft = _loops;
                finishOnMainThread();
            } else if (!queued.empty()) {
                ALint offset = 0;
                openal().alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
                // The offset counts from the front of the queue: a front buffer starting at frame
                // 8192 with offset 100 gives 8292.
                _position = queued.front().startFrame + offset;
            }
            openal().alGetError();
        } else if (alOk) {
            ALint state = 0;
            openal().alGetSourcei(source, AL_SOURCE_STATE, &state);
            // Pausing leaves the queue attached, so playing again continues at the same sample.
            if (state == AL_PLAYING) {
                openal().alSourcePause(source);
            }
            openal().alGetError();
        }
        // Published after the work is done, then the notify wakes waitUntilSettled().
        _settled = seen;
        _cv.notify_all();
        // While playing, the queue is topped up every 10 ms; otherwise the
        // thread sleeps until the next request.
        auto requested = [&] { return _quit || _requests != seen; };
        if (_wantPlaying) {
            _cv.wait_for(lock, std::chrono::milliseconds(10), requested);
        } else {
            _cv.wait(lock, requested);
        }
    }
    lock.unlock();
    if (alOk) {
        // Buffers still attached to a source can't be deleted, so they are unqueued and the source
        // goes first.
        unqueueAll();
        openal().alDeleteSources(1, &source);
        openal().alDeleteBuffers(kQueueBuffers, buffers);
        // Reached when the source was made but its buffers were not.
        openal().alGetError();
    } else if (source != 0) {
        openal().alDeleteSources(1, &source);
        openal().alGetError();
    }
    if (setThreadContext != nullptr) {
        setThreadContext(nullptr);
    }
}

} // namespace KiteAudio
