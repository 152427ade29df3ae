#pragma once
// Sound files decoded completely into PCM for OpenAL buffers.
//
// Files named "*.wav" (any case) or without an extension go to the PCM
// reader, which takes only little-endian linear PCM of 8 or 16 bits with one
// or two channels in a RIFF container and hands the samples over as stored.
// Every other file goes to the converting reader, which takes whatever
// libsndfile decodes with one or two channels and gives signed 16-bit samples.
//
// Files are untrusted: sizes are capped, a file whose data is shorter than
// its header says is refused, and every refusal is logged under "error".
// Safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KiteAudio {

// OpenAL formats, as the engine records them.
constexpr int CD_FORMAT_MONO8 = 0x1100;
constexpr int CD_FORMAT_MONO16 = 0x1101;
constexpr int CD_FORMAT_STEREO8 = 0x1102;
constexpr int CD_FORMAT_STEREO16 = 0x1103;

// Files larger than this are not read.
constexpr size_t kCDMaxSoundFileBytes = 64u * 1024u * 1024u;
// Decoded sounds larger than this are refused.
constexpr size_t kCDMaxDecodedBytes = 64u * 1024u * 1024u;

struct CDDecodedSound {
    std::vector<uint8_t> samples;
    int format = 0;
    int frequency = 0;
};

enum class CDAudioReader { Pcm, Converted };

// Which reader a path goes to.
CDAudioReader readerForPath(const std::string& path);

// Decodes the bytes of a file with the given reader. False, with a reason in
// `error`, on any refusal; `out` is then untouched.
bool decodeAudioData(const uint8_t* data, size_t size, CDAudioReader reader, CDDecodedSound* out,
                     std::string* error);

// Reads and decodes the file at the full path; logs "error" entries naming
// the file on failure.
bool readAudioFileForOpenAL(const std::string& path, CDDecodedSound* out);

// Reads a whole regular file (opened without blocking, never a FIFO or a
// device) of at most `cap` bytes.
bool readRegularFile(const std::string& path, size_t cap, std::vector<uint8_t>* out, std::string* error);

} // namespace KiteAudio
