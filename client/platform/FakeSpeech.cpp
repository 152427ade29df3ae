/*
 * Turns a recording into a sound file and a scripted series of recogniser callbacks. A recogniser
 * notes the clock on start; on stop it builds the samples from written audio, the settings' sound
 * file or silence, saves them if a path was set, and queues volume, results and end. Its callbacks
 * pass through the service's queue, which a single thread empties in order, so delegates are not
 * called on the thread that starts or stops listening. Each recogniser guards its state with its
 * own mutex and may take the service's mutex while holding it, so the service must not lock in the
 * opposite order.
 */
#include "client/platform/FakeSpeech.h"

#include "kite/audio/CodecLibraries.h"
#include "kite/foundation/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>

namespace inf {

namespace {

// Samples per second, so a length in milliseconds becomes samples by multiplying by this and
// dividing by 1000: 1500 ms gives 24000.
constexpr int kRate = 16000;
// A recording is cut here when the recogniser was given no speech timeout.
constexpr long long kDefaultTimeoutMs = 60000;

// Only differences between two readings mean anything; a steady clock keeps them right when the
// wall clock is changed.
long long steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---- sound files -------------------------------------------------------------

bool read_sound_as_16k_mono(const std::string& path, size_t maxSamples, std::vector<int16_t>& out)
{
    out.clear();
    std::string loadError;
    const KiteAudio::SndfileLibrary* sndfile = KiteAudio::loadSndfileLibrary(loadError);
    if (sndfile == nullptr) {
        cpp_log("error", "[speech] cannot read %s: %s\n", path.c_str(), loadError.c_str());
        return false;
    }
    // Reading needs a zeroed structure; the library fills in the file's rate and channel count on
    // open.
    SF_INFO info{};
    SNDFILE* file = sndfile->open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        cpp_log("error", "[speech] cannot read %s: %s\n", path.c_str(), sndfile->strerror(nullptr));
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sndfile->close(file);
        cpp_log("error", "[speech] %s holds no sound\n", path.c_str());
        return false;
    }
    // Only as many source frames as give maxSamples at 16 kHz.
    double ratio = static_cast<double>(info.samplerate) / kRate;
    // The source is read only as far as needed, plus one frame so the last sample has a right-hand
    // neighbour to interpolate with. At 48000 Hz the ratio is 3, so 16000 samples need 48001
    // frames.
    size_t maxFrames = static_cast<size_t>(std::ceil(static_cast<double>(maxSamples) * ratio)) + 1;
    std::vector<float> mono;
    std::vector<float> block(4096 * static_cast<size_t>(info.channels));
    while (mono.size() < maxFrames) {
        // Counts are in frames, each holding one float per channel, interleaved; that is why the
        // block is 4096 times the channel count. Zero or a negative count ends the read, and what
        // was gathered so far is kept.
        sf_count_t got = sndfile->readfFloat(file, block.data(), 4096);
        if (got <= 0) {
            break;
        }
        for (sf_count_t f = 0; f < got && mono.size() < maxFrames; ++f) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c) {
                sum += block[static_cast<size_t>(f) * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
            }
            mono.push_back(sum / static_cast<float>(info.channels));
        }
    }
    sndfile->close(file);
    // A readable file without frames counts as success with no samples, so the caller gets an
    // empty recording and does not fall back to silence.
    if (mono.empty()) {
        return true;
    }
    size_t count = static_cast<size_t>(static_cast<double>(mono.size()) / ratio);
    count = std::min(count, maxSamples);
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Each output sample lies between source frames a and b. At 8000 Hz the ratio is 0.5, so
        // output 3 sits at 1.5, halfway between frames 1 and 2. With four frames, output 7 sits at
        // 3.5, where b is held at frame 3 so the read stays in bounds.
        double pos = static_cast<double>(i) * ratio;
        size_t a = static_cast<size_t>(pos);
        size_t b = std::min(a + 1, mono.size() - 1);
        double t = pos - static_cast<double>(a);
        double v = mono[a] * (1.0 - t) + mono[b] * t;
        // Float sources can go beyond full scale; clamping before the cast keeps loud peaks from
        // wrapping round to the opposite sign.
        v = std::clamp(v * 32767.0, -32768.0, 32767.0);
        out.push_back(static_cast<int16_t>(std::lround(v)));
    }
    return true;
}

bool write_caf_16k_mono(const std::string& path, const std::vector<int16_t>& samples)
{
    std::string loadError;
    const KiteAudio::SndfileLibrary* sndfile = KiteAudio::loadSndfileLibrary(loadError);
    if (sndfile == nullptr) {
        cpp_log("error", "[speech] cannot write %s: %s\n", path.c_str(), loadError.c_str());
        return false;
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    SNDFILE* file = sndfile->open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        cpp_log("error", "[speech] cannot write %s: %s\n", path.c_str(), sndfile->strerror(nullptr));
        return false;
    }
    sf_count_t n = static_cast<sf_count_t>(samples.size());
    // With one channel, items and frames are the same number, so a short count means the write
    // failed.
    bool ok = sndfile->writeShort(file, samples.data(), n) == n;
    sndfile->close(file);
    if (!ok) {
        cpp_log("error", "[speech] cannot write %s\n", path.c_str());
    }
    return ok;
}

// ---- the recogniser ------------------------------------------------------------

FakeSpeechRecognizer::FakeSpeechRecognizer(FakeSpeechService& service) : service_(service)
{
}

// Affects later calls only: those already queued hold their own reference to the delegate they
// were made for.
void FakeSpeechRecognizer::setDelegate(std::shared_ptr<SpeechRecognizerDelegate> delegate)
{
    std::lock_guard<std::mutex> guard(mutex_);
    delegate_ = std::move(delegate);
}

void FakeSpeechRecognizer::setParameter(const std::string& value, const std::string& key)
{
    std::lock_guard<std::mutex> guard(mutex_);
    parameters_[key] = value;
}

// A key that was never set reads as an empty string. Takes the mutex itself, so callers must not
// hold it.
std::string FakeSpeechRecognizer::parameter(const std::string& key)
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = parameters_.find(key);
    return it == parameters_.end() ? std::string() : it->second;
}

std::shared_ptr<SpeechRecognizerDelegate> FakeSpeechRecognizer::delegate()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return delegate_;
}

// Returns false, leaving the running recording alone, if already listening. A new start discards
// audio written earlier, so writeAudio has to follow it.
bool FakeSpeechRecognizer::startListening()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back("startListening");
        if (listening_) {
            return false;
        }
        listening_ = true;
        written_.clear();
        startedMs_ = service_.nowMs();
    }
    // Outside the block above because delegate() locks the same non-recursive mutex.
    if (auto d = delegate()) {
        service_.deliver([d] { d->onBeginOfSpeech(); });
    }
    return true;
}

std::vector<int16_t> FakeSpeechRecognizer::record(long long elapsedMs)
{
    // A missing or non-numeric value parses as 0 and so takes the default, which allows 960000
    // samples.
    long long timeoutMs = std::atoll(parameter("speech_timeout").c_str());
    if (timeoutMs <= 0) {
        timeoutMs = kDefaultTimeoutMs;
    }
    size_t maxSamples = static_cast<size_t>(timeoutMs) * kRate / 1000;
    std::vector<int16_t> samples;
    if (parameter("audio_source") == "-1") {
        std::lock_guard<std::mutex> guard(mutex_);
        // Written bytes are taken as 16-bit samples in the machine's own byte order; an odd last
        // byte is dropped.
        size_t n = std::min(written_.size() / 2, maxSamples);
        samples.resize(n);
        std::copy_n(written_.data(), n * 2, reinterpret_cast<char*>(samples.data()));
        return samples;
    }
    const std::string& file = service_.settings().speechAudioFile;
    // A sound file that cannot be read falls through to silence, so the recording still completes.
    if (!file.empty() && read_sound_as_16k_mono(file, maxSamples, samples)) {
        return samples;
    }
    // No microphone: silence as long as the recording lasted.
    long long ms = std::clamp(elapsedMs, 0LL, timeoutMs);
    samples.assign(static_cast<size_t>(ms) * kRate / 1000, 0);
    return samples;
}

// Reads and writes sound files on the calling thread, before returning. The delegate is released
// here, so another recording needs setDelegate again to be reported.
void FakeSpeechRecognizer::stopListening()
{
    long long started = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back("stopListening");
        if (!listening_) {
            return;
        }
        listening_ = false;
        started = startedMs_;
    }
    std::vector<int16_t> samples = record(service_.nowMs() - started);
    // Saved before any callback is queued, so the file is in place when the delegate hears of the
    // end of speech. A failed write does not stop the recognition.
    std::string path = parameter(kSpeechAudioPathKey);
    if (!path.empty()) {
        write_caf_16k_mono(path, samples);
    }
    int peak = 0;
    for (int16_t s : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    // Scales the loudest sample to 0 to 30: a peak of 16384 gives 15. The peak is taken as an int
    // because the absolute value of -32768 does not fit in 16 bits.
    int volume = std::min(30, peak * 30 / 32767);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        heard_ = std::move(samples);
    }
    std::shared_ptr<SpeechRecognizerDelegate> d;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        d.swap(delegate_);  // the recognition's last calls keep it alive
    }
    if (!d) {
        return;
    }
    std::vector<std::string> texts = service_.settings().speechResults;
    // With no texts configured, one empty result still goes out, so the delegate always sees a
    // result flagged last.
    if (texts.empty()) {
        texts.emplace_back();
    }
    service_.deliver([d, volume] {
        d->onVolumeChanged(volume);
        d->onEndOfSpeech();
    });
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string json = resultJson(texts[i]);
        bool last = i + 1 == texts.size();
        service_.deliver([d, json, last] { d->onResults({{json}}, last); });
    }
    service_.deliver([d] { d->onError(0, ""); });
}

// Ends a recording without building samples or saving a file; heard() keeps the previous
// recording. After stopListening it is only logged, and the results already queued still arrive.
void FakeSpeechRecognizer::cancel()
{
    std::shared_ptr<SpeechRecognizerDelegate> d;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back("cancel");
        if (!listening_) {
            return;
        }
        listening_ = false;
        d.swap(delegate_);
    }
    if (d) {
        service_.deliver([d] { d->onCancel(); });
    }
}

void FakeSpeechRecognizer::writeAudio(const void* bytes, size_t size)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Bytes beyond the limit are dropped silently. The inner minimum keeps the unsigned
    // subtraction from wrapping below zero.
    size = std::min(size, kMaxWrittenAudio - std::min(kMaxWrittenAudio, written_.size()));
    written_.append(static_cast<const char*>(bytes), size);
}

std::map<std::string, std::string> FakeSpeechRecognizer::parameters()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return parameters_;
}

std::vector<std::string> FakeSpeechRecognizer::calls()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

std::string FakeSpeechRecognizer::writtenAudio()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return written_;
}

std::vector<int16_t> FakeSpeechRecognizer::heard()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return heard_;
}

// Does nothing without a delegate, which includes the time after stopListening or cancel has
// released it.
void FakeSpeechRecognizer::sendResults(const std::vector<std::string>& jsonTexts, bool isLast)
{
    if (auto d = delegate()) {
        service_.deliver([d, jsonTexts, isLast] { d->onResults({jsonTexts}, isLast); });
    }
}

void FakeSpeechRecognizer::sendError(int code, const std::string& description)
{
    if (auto d = delegate()) {
        service_.deliver([d, code, description] { d->onError(code, description); });
    }
}

void FakeSpeechRecognizer::sendVolume(int volume)
{
    if (auto d = delegate()) {
        service_.deliver([d, volume] { d->onVolumeChanged(volume); });
    }
}

void FakeSpeechRecognizer::sendCancel()
{
    if (auto d = delegate()) {
        service_.deliver([d] { d->onCancel(); });
    }
}

// Splits UTF-8 text into characters, so "hi" gives two entries and an empty text gives an empty
// list.
std::string FakeSpeechRecognizer::resultJson(const std::string& text)
{
    // Written by hand: a JSON string of each character, escaped.
    auto quoted = [](const char* bytes, size_t n) {
        std::string out = "\"";
        for (size_t k = 0; k < n; ++k) {
            unsigned char c = static_cast<unsigned char>(bytes[k]);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    };
    std::string json = "{\"sn\":1,\"ws\":[";
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the character's length: 0xC3 starts two bytes, 0xE4 three. A stray
        // continuation byte counts as one, and the next line stops a cut-off character from
        // reading past the end.
        size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        n = std::min(n, text.size() - i);
        if (i > 0) {
            json += ',';
        }
        json += "{\"bg\":0,\"cw\":[{\"sc\":0,\"w\":" + quoted(text.data() + i, n) + "}]}";
        i += n;
    }
    return json + "]}";
}

// ---- the service -------------------------------------------------------------------

FakeSpeechService::FakeSpeechService(const FakeServiceSettings& settings) : settings_(settings)
{
    thread_ = std::thread([this] { run(); });
}

// Stops first, so queued callbacks still reach their delegates. The delegates are then cleared
// with the service's mutex released, because startListening takes the recogniser's mutex first and
// the service's second.
FakeSpeechService::~FakeSpeechService()
{
    stop();
    std::vector<std::weak_ptr<FakeSpeechRecognizer>> made;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        made.swap(made_);
        recognizers_.clear();
    }
    for (const auto& weak : made) {
        if (auto r = weak.lock()) {
            r->setDelegate(nullptr);
        }
    }
}

std::shared_ptr<SpeechRecognizer> FakeSpeechService::createRecognizer()
{
    auto recognizer = std::make_shared<FakeSpeechRecognizer>(*this);
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back("createRecognizer");
    // Dead entries are pruned here so the list does not grow with every recogniser made. A
    // recogniser pushed out of the kept ones stays in this list for as long as someone else holds
    // it.
    std::erase_if(made_, [](const auto& weak) { return weak.expired(); });
    made_.push_back(recognizer);
    if (recognizers_.size() >= kKeptRecognizers) {
        recognizers_.erase(recognizers_.begin());
    }
    recognizers_.push_back(recognizer);
    return recognizer;
}

std::vector<std::shared_ptr<FakeSpeechRecognizer>> FakeSpeechService::recognizers()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return recognizers_;
}

void FakeSpeechService::setClock(std::function<long long()> nowMs)
{
    std::lock_guard<std::mutex> guard(mutex_);
    clock_ = std::move(nowMs);
}

long long FakeSpeechService::nowMs()
{
    // The clock is copied and called unlocked, so a test's clock may itself call the service.
    std::function<long long()> clock;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        clock = clock_;
    }
    return clock ? clock() : steadyMs();
}

void FakeSpeechService::deliver(std::function<void()> call)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // After stop, the call is discarded along with its delegate reference.
    if (stopping_) {
        return;
    }
    pending_.push_back(std::move(call));
    wake_.notify_all();
}

void FakeSpeechService::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        // Checking the queue, not the stop flag, lets everything queued before stop be delivered
        // before the thread ends.
        if (pending_.empty()) {
            break;
        }
        std::function<void()> call = std::move(pending_.front());
        pending_.pop_front();
        // Marks the call as running while the queue may already be empty, so waitDelivered does
        // not return too early.
        delivering_ = true;
        lock.unlock();
        call();
        call = nullptr;  // the delegate may go with it, outside the lock
        lock.lock();
        delivering_ = false;
        // The call may have queued more work while the lock was released.
        if (pending_.empty()) {
            idle_.notify_all();
        }
    }
    idle_.notify_all();
}

// Must not be used from a delegate callback: the running callback counts as undelivered, so the
// wait could only time out.
bool FakeSpeechService::waitDelivered(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return pending_.empty() && !delivering_; });
}

void FakeSpeechService::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        // Taking the thread out under the lock leaves a second call nothing to join. The join
        // happens unlocked, since run() needs the mutex to finish, and must come from a thread
        // other than the service's own.
        thread.swap(thread_);
        wake_.notify_all();
    }
    if (thread.joinable()) {
        thread.join();
    }
}

} // namespace inf
