#pragma once
// Voice recording and recognition behind the scripts' `record` module.
//
// record.start starts a recording through the installed speech service: a
// recogniser records the microphone into Documents/temp/recording.caf of the
// writable directory and recognises it. record.stop ends it and converts the
// recording into Documents/temp/recording.mp3 (LAME: mono, 16 kHz in,
// 16 kbit/s, VBR), feeding the same audio to a second recognition as it
// goes. Recognition results reach the scripts as
// __inf_callback.record_start_callback(text, ok, message) through the job
// queue. Script functions and the conversion run on the main thread; the
// service calls the recognisers' delegates on threads of its own.

#include "client/platform/PlatformServices.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <lua.hpp>

namespace inf {

// A status toast a recogniser controller can show its texts on.
class StatusView {
public:
    virtual ~StatusView() = default;
    virtual void setText(const std::string& text) = 0;
    virtual void remove() = 0;
};

// Recogniser controller: one recognition, and the service's delegate for it.
class RegisterSound : public SpeechRecognizerDelegate, public std::enable_shared_from_this<RegisterSound> {
public:
    // Obtains a recogniser from the installed speech service (none when no
    // service is installed: starting then fails).
    static std::shared_ptr<RegisterSound> create();

    // Creates Documents/temp in the writable directory.
    void setPath();
    // Starts a recognition. fromWrittenAudio false: the recogniser records the
    // microphone into the recording file. True: it listens to the audio
    // handed to writeAudio and writes no file (so it never touches the
    // recording that is being read to feed it).
    void onBtnStart(bool fromWrittenAudio = false);
    void onBtnStop();
    void onBtnCancel();
    void writeAudio(const void* bytes, size_t size);

    int volume() const { return volume_.load(); }
    // The accumulated result; nothing before the first result.
    std::optional<std::string> result();
    void setStatusView(std::shared_ptr<StatusView> view);

    void onVolumeChanged(int volume) override;
    void onBeginOfSpeech() override;
    void onEndOfSpeech() override;
    void onResults(const std::vector<std::vector<std::string>>& results, bool isLast) override;
    void onError(int code, const std::string& description) override;
    void onCancel() override;

private:
    RegisterSound() = default;
    void status(const std::string& text);

    std::atomic<int> volume_{0};
    std::shared_ptr<SpeechRecognizer> recognizer_;
    std::mutex mutex_;  // guards the fields below
    std::shared_ptr<StatusView> statusView_;
    std::optional<std::string> result_;
    std::string recordingPath_;
    std::atomic<bool> canceled_{false};
};

// The recorder controller behind the record functions.
class SoundView {
public:
    void record_startios();
    void record_stopios();
    int record_getvolume();
    bool getRecordFlag();
    // Converts the recording file into the MP3 file, feeding the recording to
    // a second recognition. Returns false (logged under "error") when the
    // recording cannot be read, the MP3 file cannot be written or the encoder
    // cannot be made.
    bool audio_PCMtoMP3();

    std::shared_ptr<RegisterSound> current() { return current_; }

private:
    std::shared_ptr<RegisterSound> current_;
};

// Documents/temp/recording.caf and .mp3 in the writable directory.
std::string recording_path();
std::string recording_mp3_path();

// The process-wide recorder (null until a record function needs one).
SoundView* recorder();
// Back to the state at program start: no recorder, not recording.
void reset_voice_state();

// ---- the service's result texts ------------------------------------------------

// The "w" texts of every "cw" entry of every "ws" entry, in order; nothing
// for nothing. A text that does not parse writes "json parser error".
std::optional<std::string> result_from_json(const std::optional<std::string>& json);
// The same walk, each "w" followed by " 置信度:<sc>" and a line break.
std::optional<std::string> result_from_abnf_json(const std::optional<std::string>& json);
// Grammar results ("... confidence=N grammar=G input=TEXT" lines): "TEXT 置信度N\n"
// for each; a line whose id is "nomatch" makes the whole result empty.
std::string result_from_asr(const std::string& text);

// ---- script functions ----------------------------------------------------------------

int lua_record_start(lua_State* L);         // record.start(callback), raw
void record_stop();
bool record_isrecord();
int record_get_volume();
int lua_record_speech_start(lua_State* L);  // record.speech_start(callback), raw
void record_speech_stop();
void record_speech_cancel();

} // namespace inf
