#pragma once
// The fake speech service's recogniser (see FakeSpeechService in
// FakePlatformServices.h).

#include "client/platform/FakePlatformServices.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace inf {

class FakeSpeechRecognizer : public SpeechRecognizer, public std::enable_shared_from_this<FakeSpeechRecognizer> {
public:
    explicit FakeSpeechRecognizer(FakeSpeechService& service);

    void setDelegate(std::shared_ptr<SpeechRecognizerDelegate> delegate) override;
    void setParameter(const std::string& value, const std::string& key) override;
    bool startListening() override;
    void stopListening() override;
    void cancel() override;
    void writeAudio(const void* bytes, size_t size) override;

    // ---- test hooks ------------------------------------------------------
    std::map<std::string, std::string> parameters();
    // "startListening", "stopListening", "cancel", in order.
    std::vector<std::string> calls();
    // Every byte written to it with writeAudio.
    std::string writtenAudio();
    // The samples the last recording heard.
    std::vector<int16_t> heard();
    // Delegate calls queued for the service's thread, as the service would.
    void sendResults(const std::vector<std::string>& jsonTexts, bool isLast);
    void sendError(int code, const std::string& description);
    void sendVolume(int volume);
    void sendCancel();

    // The service's result format for a text: one "ws" entry per character.
    static std::string resultJson(const std::string& text);

    // The most bytes of written audio kept (16 kHz for ten minutes).
    static constexpr size_t kMaxWrittenAudio = 16000u * 2u * 600u;

private:
    std::shared_ptr<SpeechRecognizerDelegate> delegate();
    std::vector<int16_t> record(long long elapsedMs);
    std::string parameter(const std::string& key);

    FakeSpeechService& service_;
    std::mutex mutex_;
    std::shared_ptr<SpeechRecognizerDelegate> delegate_;
    std::map<std::string, std::string> parameters_;
    std::vector<std::string> calls_;
    std::string written_;
    std::vector<int16_t> heard_;
    bool listening_ = false;
    long long startedMs_ = 0;
};

// Reads a sound file as 16 kHz mono 16-bit samples (channels averaged,
// other rates resampled linearly), at most maxSamples. False (logged) when
// the file cannot be read.
bool read_sound_as_16k_mono(const std::string& path, size_t maxSamples, std::vector<int16_t>& out);
// Writes samples as a CAF file of 16-bit PCM at 16 kHz, mono. False (logged)
// on failure.
bool write_caf_16k_mono(const std::string& path, const std::vector<int16_t>& samples);

} // namespace inf
