#pragma once
// Shared set-up of the audio tests: OpenAL Soft runs its wave-file backend
// (selected through a configuration file the tests write, so no sound device
// is needed), sound files are written with libsndfile, and the rendered
// output can be read back to tell sound from silence.

#include "kite/foundation/Log.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace audiotest {

// A private directory for this test program.
inline const std::string& tempDir()
{
    static std::string dir = [] {
        char pattern[] = "/tmp/kite-audio-test-XXXXXX";
        char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp") + "/";
    }();
    return dir;
}

// Removes the directory when the program ends (every device is closed by then).
struct TempDirCleanup {
    std::string dir = tempDir();
    ~TempDirCleanup()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};
inline TempDirCleanup kTempDirCleanup;

inline std::string waveOutputPath()
{
    return tempDir() + "openal-out.wav";
}

// Writes the OpenAL Soft configuration and points the library at it. Runs
// before main, so before the first OpenAL call of the program.
inline bool selectWaveBackend()
{
    std::string conf = tempDir() + "alsoft.conf";
    std::ofstream out(conf);
    out << "[general]\n"
           "drivers = wave\n"
           "channels = stereo\n"
           "sample-type = float32\n"
           "dither = false\n"
           "[wave]\n"
           "file = "
        << waveOutputPath() << "\n";
    out.close();
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_LOGLEVEL", "0", 1);
    return true;
}

inline const bool kWaveBackendSelected = selectWaveBackend();

// A tone of `frames` frames written with libsndfile in the given format.
inline std::string writeSound(const std::string& name, int format, int channels, int rate, int frames)
{
    std::string path = tempDir() + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        ADD_FAILURE() << "cannot write " << path << ": " << sf_strerror(nullptr);
        return path;
    }
    std::vector<short> pcm(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = ((i / static_cast<size_t>(channels)) % 40) < 20 ? 12000 : -12000;
    }
    sf_writef_short(f, pcm.data(), frames);
    sf_close(f);
    return path;
}

inline std::string writeWav16(const std::string& name, int channels, int rate, int frames)
{
    return writeSound(name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, frames);
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Offset of the sample data in the wave backend's output; 0 before the
// header is there.
inline size_t waveDataOffset(const std::string& bytes)
{
    size_t pos = bytes.find("data", 12);
    return pos == std::string::npos ? 0 : pos + 8;
}

// The number of sample bytes rendered so far.
inline size_t renderedBytes()
{
    std::string bytes = readBytes(waveOutputPath());
    size_t offset = waveDataOffset(bytes);
    return offset == 0 || bytes.size() < offset ? 0 : bytes.size() - offset;
}

// Waits (bounded) until the condition holds; true when it did.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits until at least `bytes` more sample bytes than `from` were rendered
// and answers whether any byte after `from` is not zero.
inline bool renderedSoundAfter(size_t from, size_t bytes)
{
    EXPECT_TRUE(waitFor([&] { return renderedBytes() >= from + bytes; })) << "the wave output did not grow";
    std::string data = readBytes(waveOutputPath());
    size_t offset = waveDataOffset(data);
    for (size_t i = offset + from; i < data.size(); ++i) {
        if (data[i] != 0) {
            return true;
        }
    }
    return false;
}

// Texts of the "error" entries of the tagged log since the last call.
inline std::vector<std::string> takeErrors()
{
    std::vector<std::string> out;
    for (const CppLogEntry& entry : cpp_log_take()) {
        if (entry.first == "error") {
            out.push_back(entry.second);
        }
    }
    return out;
}

} // namespace audiotest
