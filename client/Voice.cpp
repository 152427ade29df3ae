/*
 * Runs voice recording for the scripts, turns the finished recording into an MP3 and extracts
 * plain text from the recogniser's JSON or line results. Starting creates a recogniser controller
 * that records to a file; stopping ends it and then converts the file on the calling thread, while
 * a second controller is fed the same samples. The recording flag and the recorder are
 * process-wide. Delegate callbacks arrive on service threads, so the result and the status view
 * are guarded by the controller's mutex, while the volume and the cancel mark are atomic.
 */
#include "client/Voice.h"

#include "client/InfScheduler.h"
#include "client/NativeModules.h"
#include "kite/audio/CodecLibraries.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RegularFile.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace inf {

namespace {

// Samples per conversion step: at the 16000 Hz given to the encoder, 8192 samples are about half a
// second of audio.
constexpr size_t kBlockSamples = 8192;

// Process-wide rather than part of the recorder, so it can be asked for whichever SoundView
// exists. record_startios sets it, record_stopios and reset_voice_state clear it.
std::atomic<bool> g_recordFlag{false};
std::unique_ptr<SoundView> g_recorder;

void console(const std::string& text)
{
    kite::writeOutput(text + "\n");
}

std::string documents()
{
    return kite::FileUtils::getInstance()->getWritablePath();
}

} // namespace

std::string recording_path()
{
    return documents() + "temp/recording.caf";
}

std::string recording_mp3_path()
{
    return documents() + "temp/recording.mp3";
}

// ---- RegisterSound ---------------------------------------------------------------

std::shared_ptr<RegisterSound> RegisterSound::create()
{
    std::shared_ptr<RegisterSound> sound(new RegisterSound());
    if (SpeechService* service = speechService()) {
        sound->recognizer_ = service->createRecognizer();
    }
    return sound;
}

// A directory that already exists is no error, and a failure is swallowed in ec; it shows only
// later, when the recording cannot be read.
void RegisterSound::setPath()
{
    std::error_code ec;
    std::filesystem::create_directories(documents() + "temp", ec);
}

// Delegate and parameters are set before startListening. shared_from_this needs an owning
// shared_ptr, which create() provides. Without a recogniser `started` stays false and the failure
// is shown as a status text; the caller gets no return value.
void RegisterSound::onBtnStart(bool fromWrittenAudio)
{
    canceled_.store(false);
    setPath();
    std::string path = recording_path();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        recordingPath_ = path;
    }
    bool started = false;
    if (recognizer_) {
        recognizer_->setDelegate(shared_from_this());
        recognizer_->setParameter(fromWrittenAudio ? std::string() : path, kSpeechAudioPathKey);
        recognizer_->setParameter(fromWrittenAudio ? "-1" : "1", "audio_source");
        recognizer_->setParameter("10000", "speech_timeout");
        // Must agree with the input rate the MP3 encoder is given in audio_PCMtoMP3, as both work
        // on the same samples.
        recognizer_->setParameter("16000", "sample_rate");
        recognizer_->setParameter("10000", "vad_bos");
        recognizer_->setParameter("10000", "vad_eos");
        started = recognizer_->startListening();
    }
    console(started ? "1" : "0");
    if (!started) {
        status("启动识别服务失败，请稍后重试");
    } else {
        console("正在录音");
    }
}

void RegisterSound::onBtnStop()
{
    if (recognizer_) {
        recognizer_->stopListening();
    }
}

void RegisterSound::onBtnCancel()
{
    // Set before cancel(), so that a callback the cancellation triggers already sees it: onError
    // then shows the cancelled text instead of reporting an error to the script.
    canceled_.store(true);
    if (recognizer_) {
        recognizer_->cancel();
    }
    std::shared_ptr<StatusView> view;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        view = statusView_;
    }
    if (view) {
        view->remove();
    }
}

void RegisterSound::writeAudio(const void* bytes, size_t size)
{
    if (recognizer_) {
        recognizer_->writeAudio(bytes, size);
    }
}

std::optional<std::string> RegisterSound::result()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return result_;
}

void RegisterSound::setStatusView(std::shared_ptr<StatusView> view)
{
    std::lock_guard<std::mutex> guard(mutex_);
    statusView_ = std::move(view);
}

// Copies the view pointer under the lock and calls it after unlocking. The copy keeps the view
// alive during the call, and a slow view, or one that calls back into this object, cannot block on
// mutex_.
void RegisterSound::status(const std::string& text)
{
    std::shared_ptr<StatusView> view;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        view = statusView_;
    }
    if (view) {
        view->setText(text);
    }
}

void RegisterSound::onVolumeChanged(int volume)
{
    // A volume report that arrives after cancelling takes the view down instead of writing to it,
    // and volume_ keeps its last value.
    if (canceled_.load()) {
        std::shared_ptr<StatusView> view;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            view = statusView_;
        }
        if (view) {
            view->remove();
        }
        return;
    }
    console("volume," + std::to_string(volume));
    volume_.store(volume);
    status("音量：" + std::to_string(volume));
}

void RegisterSound::onBeginOfSpeech()
{
    console("onBeginOfSpeech");
    status("正在录音");
}

void RegisterSound::onEndOfSpeech()
{
    console("onEndOfSpeech");
    status("停止录音");
}

// The strings of the first group are joined into one JSON text before parsing, so a text split
// over several strings still parses; further groups are ignored. Each call appends to result_, and
// the script is called only with the last one: "你好" followed by a last "世界" gives a single
// callback with "你好世界". With empty results the JSON is empty, which logs a parser error and adds
// nothing.
void RegisterSound::onResults(const std::vector<std::vector<std::string>>& results, bool isLast)
{
    std::string json;
    if (!results.empty()) {
        for (const std::string& key : results.front()) {
            json += key;
        }
    }
    std::string text = result_from_json(json).value_or(std::string());
    std::string accumulated;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        result_ = result_.value_or(std::string()) + text;
        accumulated = *result_;
    }
    if (isLast) {
        execute_lua("record_start_callback", accumulated, true, "识别成功");
        console("识别结果：" + accumulated);
    }
}

// Code 0 is handled as an end without error, where the status depends on whether any text has
// accumulated. A cancelled recognition returns first and sends the script nothing from here;
// onCancel does that.
void RegisterSound::onError(int code, const std::string& description)
{
    if (canceled_.load()) {
        status("识别取消");
        return;
    }
    if (code != 0) {
        // The fixed text takes 15 bytes in UTF-8, an int at most 11 and the space one, so 64 is
        // enough. The description has no fixed length and is therefore appended as a string.
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "发生错误：%d ", code);
        std::string message = prefix + description;
        execute_lua("record_start_callback", "", false, message);
        console(message);
        status(message);
        return;
    }
    std::optional<std::string> r = result();
    status(r && !r->empty() ? "识别成功" : "无识别结果");
}

void RegisterSound::onCancel()
{
    console("识别取消");
    execute_lua("record_start_callback", "", false, "识别失败（cancel）");
}

// ---- SoundView -------------------------------------------------------------------------

void SoundView::record_startios()
{
    if (g_recordFlag.load()) {
        return;
    }
    // Stays set whether or not the recognition started; a record_stopios call clears it. Until
    // then further starts do nothing.
    g_recordFlag.store(true);
    current_ = RegisterSound::create();
    current_->onBtnStart(false);
}

// The first recognition must be stopped before the conversion, which reads its file and replaces
// current_ with the second controller. The conversion runs to its end before this returns, and its
// result is not passed on.
void SoundView::record_stopios()
{
    if (!g_recordFlag.load()) {
        return;
    }
    if (current_) {
        current_->onBtnStop();
    }
    g_recordFlag.store(false);
    audio_PCMtoMP3();
}

int SoundView::record_getvolume()
{
    return current_ ? current_->volume() : 0;
}

bool SoundView::getRecordFlag()
{
    return g_recordFlag.load();
}

namespace {

// The recording's 16-bit samples: through its container when it has one
// (its header is not sound), else the file's bytes from the first.
class RecordingReader {
public:
    // Ends in one of three states: sound_ set, raw_ set, or failed_ true with neither, where
    // read() yields nothing. Callers check ok() to tell the last from an empty recording.
    explicit RecordingReader(const std::string& path)
    {
        // Only a regular file is read, and a FIFO under the name does not
        // block the open.
        fd_ = kite::openRegularFileForReading(path);
        if (fd_ < 0) {
            failed_ = true;
            return;
        }
        // Without the sound-file reader a recording in a container would be
        // read as samples, header and all: refused instead.
        std::string loadError;
        sndfile_ = KiteAudio::loadSndfileLibrary(loadError);
        if (sndfile_ == nullptr) {
            cpp_log("error", "[record] cannot read %s: %s\n", path.c_str(), loadError.c_str());
            failed_ = true;
            return;
        }
        // The sound-file reader gets a descriptor of its own: it closes it
        // (also when the file is not a sound file).
        SF_INFO info{};
        // A duplicated descriptor shares its file offset with fd_, so probing for a container can
        // move fd_ too. That is why the raw path seeks back to 0 first.
        const int soundFd = ::dup(fd_);
        sound_ = soundFd >= 0 ? sndfile_->openFd(soundFd, SFM_READ, &info, 1) : nullptr;
        if (sound_ != nullptr) {
            // The encoder is set up for one channel; interleaved stereo samples would be taken as
            // a mono recording of twice the length.
            if (info.channels != 1) {
                cpp_log("error", "[record] %s has %d channels, not 1\n", path.c_str(), info.channels);
                sndfile_->close(sound_);
                sound_ = nullptr;
                failed_ = true;
            }
            return;
        }
        // Not a sound file: raw samples, read from the start.
        raw_ = ::lseek(fd_, 0, SEEK_SET) == 0 ? ::fdopen(fd_, "rb") : nullptr;
        if (raw_ != nullptr) {
            fd_ = -1;  // closed with the stream
        }
        failed_ = raw_ == nullptr;
    }
    // For a container both the reader's duplicate and fd_ need closing. For raw samples fclose
    // closes the descriptor, and fd_ is already -1, so it is not closed twice.
    ~RecordingReader()
    {
        if (sound_ != nullptr) {
            sndfile_->close(sound_);
        }
        if (raw_ != nullptr) {
            std::fclose(raw_);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    bool ok() const { return !failed_; }

    // Counts samples, not bytes, and returns 0 at the end as well as on a read error. A raw file
    // of 5 bytes gives 2 samples; the odd last byte is dropped.
    size_t read(short* samples, size_t count)
    {
        if (sound_ != nullptr) {
            sf_count_t got = sndfile_->readShort(sound_, samples, static_cast<sf_count_t>(count));
            return got > 0 ? static_cast<size_t>(got) : 0;
        }
        return raw_ != nullptr ? std::fread(samples, sizeof(short), count, raw_) : 0;
    }

private:
    const KiteAudio::SndfileLibrary* sndfile_ = nullptr;  // loaded whenever sound_ is set
    SNDFILE* sound_ = nullptr;
    FILE* raw_ = nullptr;
    int fd_ = -1;  // the file, until the raw reader takes it
    bool failed_ = false;
};

// LAME is loaded at run time, so the deleter carries the library whose close function must free
// the encoder. unique_ptr does not call it when init() returned null.
struct LameDeleter {
    const KiteAudio::LameLibrary* library;
    void operator()(lame_global_flags* gf) const { library->close(gf); }
};

// Zero bytes count as success, because the encoder may hold samples back and return nothing for a
// block. Negative values pass as well, so callers must test for encoder errors themselves.
bool writeAll(FILE* file, const unsigned char* bytes, int n)
{
    return n <= 0 || std::fwrite(bytes, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
}

} // namespace

bool SoundView::audio_PCMtoMP3()
{
    std::string pcmPath = recording_path();
    std::string mp3Path = recording_mp3_path();
    std::error_code ec;
    // Removing the old MP3 first means that a conversion failing later does not leave the previous
    // recording's MP3 to be taken for this one.
    if (std::filesystem::remove(mp3Path, ec)) {
        console("mp3删除，转化");
    }

    RecordingReader pcm(pcmPath);
    if (!pcm.ok()) {
        cpp_log("error", "[record] cannot read the recording %s\n", pcmPath.c_str());
        return false;
    }
    // Written through a file replacement: only a regular file is replaced,
    // and only once complete. "w+b": the encoder's tag frame is written back
    // at the start at the end.
    kite::FileReplacement replacement(mp3Path, "[record]", 0666, kite::FileReplacement::Mode::REPLACE,
                                      documents());
    // fclose closes the descriptor it was given. The stream gets a duplicate so that the
    // replacement's own descriptor is still open for commit().
    const int mp3Fd = replacement.fd() >= 0 ? ::dup(replacement.fd()) : -1;
    FILE* mp3 = mp3Fd >= 0 ? ::fdopen(mp3Fd, "w+b") : nullptr;
    if (mp3 == nullptr && mp3Fd >= 0) {
        ::close(mp3Fd);
    }
    if (mp3 == nullptr) {
        cpp_log("error", "[record] cannot write %s\n", mp3Path.c_str());
        return false;
    }
    std::string loadError;
    const KiteAudio::LameLibrary* encoder = KiteAudio::loadLameLibrary(loadError);
    if (encoder == nullptr) {
        cpp_log("error", "[record] cannot make the MP3 encoder: %s\n", loadError.c_str());
        std::fclose(mp3);
        return false;
    }
    std::unique_ptr<lame_global_flags, LameDeleter> lame(encoder->init(), LameDeleter{encoder});
    // The calls short-circuit at the first failure. initParams comes last because it puts the
    // settings made before it into effect, and it reports errors as negative values.
    if (!lame || encoder->setNumChannels(lame.get(), 1) != 0 || encoder->setInSamplerate(lame.get(), 16000) != 0 ||
        encoder->setBrate(lame.get(), 16) != 0 || encoder->setMode(lame.get(), MONO) != 0 ||
        encoder->setVBR(lame.get(), vbr_default) != 0 || encoder->initParams(lame.get()) < 0) {
        cpp_log("error", "[record] cannot make the MP3 encoder\n");
        std::fclose(mp3);
        return false;
    }

    // The second recognition hears the same audio as it is encoded.
    current_ = RegisterSound::create();
    // A failed start does not stop the conversion: the MP3 is still made when there is no
    // recogniser, and writeAudio then does nothing.
    current_->onBtnStart(true);

    // One full block is 8192 samples or 16384 bytes of input; the output buffer below comes to
    // 10240 + 7200 = 17440 bytes.
    std::vector<short> samples(kBlockSamples);
    // LAME's worst case for n samples: 1.25 n + 7200 bytes.
    std::vector<unsigned char> out(kBlockSamples * 5 / 4 + 7200);
    bool ok = true;
    for (;;) {
        size_t n = pcm.read(samples.data(), samples.size());
        if (n == 0) {
            break;
        }
        current_->writeAudio(samples.data(), n * sizeof(short));
        // The call takes a left and a right buffer; the mono samples serve as both.
        int encoded = encoder->encodeBuffer(lame.get(), samples.data(), samples.data(), static_cast<int>(n),
                                         out.data(), static_cast<int>(out.size()));
        if (encoded < 0) {
            cpp_log("error", "[record] MP3 encoder error %d\n", encoded);
            ok = false;
            break;
        }
        // writeAll stands before `&& ok` so it runs for each block, and an earlier failure is
        // never overwritten. After a write error the loop goes on, so the recogniser still hears
        // the whole recording; an encoder error ends it.
        ok = writeAll(mp3, out.data(), encoded) && ok;
    }
    if (ok) {
        // Fetches the frames the encoder still holds back; without it the end of the recording
        // would be missing. The tag frame can be written only afterwards, once the totals are
        // known.
        int flushed = encoder->encodeFlush(lame.get(), out.data(), static_cast<int>(out.size()));
        ok = flushed >= 0 && writeAll(mp3, out.data(), flushed);
        if (ok) {
            encoder->mp3TagsFid(lame.get(), mp3);
        }
    }
    // Reached on both success and encoder failure, so the second recognition is told that no more
    // audio follows.
    current_->onBtnStop();
    ok = std::fflush(mp3) == 0 && ok;
    // The order matters: fclose runs whatever ok says, so the stream is released, and commit() is
    // reached only when every write, the flush and the close succeeded.
    if (std::fclose(mp3) != 0 || !ok || !replacement.commit()) {
        cpp_log("error", "[record] cannot write %s\n", mp3Path.c_str());
        return false;
    }
    return true;
}

SoundView* recorder()
{
    return g_recorder.get();
}

// Drops the recorder without stopping its recogniser explicitly and without converting anything,
// unlike record_stop.
void reset_voice_state()
{
    g_recorder.reset();
    g_recordFlag.store(false);
}

namespace {

SoundView& ensureRecorder()
{
    if (!g_recorder) {
        g_recorder = std::make_unique<SoundView>();
    }
    return *g_recorder;
}

} // namespace

// ---- result texts --------------------------------------------------------------

namespace {

// Shared walk of both JSON readers, which differ in what `append` adds. Nothing in gives nothing
// out, while malformed or unexpected JSON gives an empty string; entries of the wrong type are
// skipped singly. {"ws":[{"cw":[{"w":"你"}]},{"cw":[{"w":"好"}]}]} gives "你好". Every candidate of a
// "cw" array is appended, not just the first.
template <class Append>
std::optional<std::string> walkResult(const std::optional<std::string>& json, Append append)
{
    if (!json) {
        return std::nullopt;
    }
    std::string out;
    rapidjson::Document doc;
    // The iterative parser keeps its state on the heap, so deeply nested input cannot exhaust the
    // call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json->data(), json->size());
    if (doc.HasParseError()) {
        console("json parser error");
        return out;
    }
    if (!doc.IsObject()) {
        return out;
    }
    const rapidjson::Value& root = doc;
    if (!root.HasMember("ws") || !root["ws"].IsArray()) {
        return out;
    }
    for (const auto& word : root["ws"].GetArray()) {
        if (!word.IsObject()) {
            continue;
        }
        if (!word.HasMember("cw") || !word["cw"].IsArray()) {
            continue;
        }
        for (const auto& candidate : word["cw"].GetArray()) {
            if (candidate.IsObject()) {
                append(out, candidate);
            }
        }
    }
    return out;
}

// Scores may come as strings or numbers: 87 gives "87" and 0.5 gives "0.5". Other types, such as
// null, booleans and objects, give an empty text.
std::string textOf(const rapidjson::Value& v)
{
    if (v.IsString()) {
        return std::string(v.GetString(), v.GetStringLength());
    }
    if (v.IsInt64()) {
        return std::to_string(v.GetInt64());
    }
    if (v.IsNumber()) {
        char buf[32];
        // %g keeps six significant digits, so 98.76543 becomes "98.7654"; 32 bytes hold any such
        // value.
        std::snprintf(buf, sizeof buf, "%g", v.GetDouble());
        return buf;
    }
    return std::string();
}

std::string memberText(const rapidjson::Value& obj, const char* name)
{
    return obj.HasMember(name) ? textOf(obj[name]) : std::string();
}

std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) {
        return std::string();
    }
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The text between `from` and `to` (to the end when `to` is empty or missing).
std::string between(const std::string& line, const std::string& from, const std::string& to)
{
    size_t a = line.find(from);
    if (a == std::string::npos) {
        return std::string();
    }
    a += from.size();
    // The search for `to` begins behind `from`, so an earlier occurrence in the line does not
    // count.
    size_t b = to.empty() ? std::string::npos : line.find(to, a);
    return b == std::string::npos ? line.substr(a) : line.substr(a, b - a);
}

} // namespace

std::optional<std::string> result_from_json(const std::optional<std::string>& json)
{
    return walkResult(json, [](std::string& out, const rapidjson::Value& cw) { out += memberText(cw, "w"); });
}

std::optional<std::string> result_from_abnf_json(const std::optional<std::string>& json)
{
    // {"w":"北京","sc":87} becomes "北京 置信度:87" and a line break; a missing "sc" leaves the place
    // after the colon empty.
    return walkResult(json, [](std::string& out, const rapidjson::Value& cw) {
        out += memberText(cw, "w") + " 置信度:" + memberText(cw, "sc") + "\n";
    });
}

// Lines lacking any of the three markers are skipped. "id=1 name=a confidence=57 grammar=0
// input=北京" gives "北京 置信度57", since the input runs to the end of the line.
std::string result_from_asr(const std::string& text)
{
    std::string out;
    size_t start = 0;
    // With <= the last line is handled even without a line break; a text ending in one yields a
    // final empty line, which matches no marker.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find("confidence=") != std::string::npos && line.find(" grammar=") != std::string::npos &&
            line.find("input=") != std::string::npos) {
            // The text between "id=" and "name=" includes the separating space, so it is trimmed
            // before the comparison.
            if (line.find("id=") != std::string::npos && trim(between(line, "id=", "name=")) == "nomatch") {
                return std::string();
            }
            out += between(line, "input=", "") + " 置信度" + between(line, "confidence=", " grammar=") + "\n";
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

// ---- script functions ---------------------------------------------------------------

int lua_record_start(lua_State* L)
{
    // Stored before the start, so the callback is in place when the first result or error arrives.
    // A call during a recording replaces the callback but does not restart the recording.
    store_inf_callback(L, "record_start_callback", 1);
    ensureRecorder().record_startios();
    return 0;
}

// Destroys the recorder after the conversion, so record_get_volume answers 0 until the next start
// creates a new one.
void record_stop()
{
    if (!g_recorder) {
        return;
    }
    g_recorder->record_stopios();
    g_recorder.reset();
}

bool record_isrecord()
{
    // Asking creates the recorder if there is none, though the answer comes from the process-wide
    // flag.
    return ensureRecorder().getRecordFlag();
}

int record_get_volume()
{
    return g_recorder ? g_recorder->record_getvolume() : 0;
}

// Stores the callback under a name of its own and starts no recording. A wrong call is logged and
// returns no values, without raising a Lua error.
int lua_record_speech_start(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc != 1) {
        cpp_log("error", "record.speech_start param count[%d] error!\n", argc);
        return 0;
    }
    if (!lua_isfunction(L, 1)) {
        cpp_log("error", "record.speech_start param error\n");
        return 0;
    }
    store_inf_callback(L, "speech_result_callback", 1);
    return 0;
}

void record_speech_stop()
{
}

void record_speech_cancel()
{
}

} // namespace inf
