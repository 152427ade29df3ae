/*
 * Turns a sound file into samples in a format OpenAL takes. The file is read whole under a size
 * cap, its extension selects a reader, its declared lengths are checked, and libsndfile then
 * decodes it from memory through callbacks. Failures travel up as phrases in an error string,
 * which readAudioFileForOpenAL puts after the file name in one log line. The caller's sound is
 * assigned only after every check has passed.
 */
#include "kite/audio/CDAudioFile.h"

#include "kite/audio/CDAudioServices.h"
#include "kite/audio/CodecLibraries.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RegularFile.h"


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KiteAudio {

namespace {

// libsndfile reads the file from memory through these callbacks.
struct MemoryFile {
    // Borrowed, not copied: the bytes must stay in place until the decoder is closed.
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos;
};

sf_count_t memLength(void* user)
{
    return static_cast<MemoryFile*>(user)->size;
}

sf_count_t memSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->size;
    sf_count_t target = base + offset;
    // A position before the start is refused and pos stays as it was. One past the end is kept,
    // and memRead then returns 0.
    if (target < 0) {
        return -1;
    }
    f->pos = target;
    return f->pos;
}

sf_count_t memRead(void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    if (count <= 0 || f->pos >= f->size) {
        return 0;
    }
    // Near the end the read is cut short: at position 90 of 100 bytes, a request for 32 gives 10.
    sf_count_t n = std::min(count, f->size - f->pos);
    std::memcpy(ptr, f->data + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
}

sf_count_t memWrite(const void*, sf_count_t, void*)
{
    // The decoder is opened with SFM_READ; this only fills the write slot of the callback table.
    return 0;
}

sf_count_t memTell(void* user)
{
    return static_cast<MemoryFile*>(user)->pos;
}

uint32_t le32(const uint8_t* p)
{
    // Built byte by byte, so neither the host's byte order nor the alignment of p matters.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// For a RIFF/WAVE file: false when the "data" chunk claims more bytes than
// the file holds. Other containers pass (their decoders check their own
// lengths, and the frame count is checked after reading).
bool riffDataComplete(const uint8_t* data, size_t size)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        return true;
    }
    size_t pos = 12;
    // The chunk limit bounds the walk; a file whose data chunk lies beyond it passes here.
    for (int chunks = 0; chunks < 256 && pos + 8 <= size; ++chunks) {
        uint32_t chunkSize = le32(data + pos + 4);
        if (std::memcmp(data + pos, "data", 4) == 0) {
            // The loop condition keeps pos + 8 within size, so this cannot wrap. With the chunk
            // header at 36 in a 1000-byte file, up to 956 bytes may be claimed.
            return uint64_t(chunkSize) <= uint64_t(size - pos - 8);
        }
        // RIFF pads odd chunks to an even length: a 5-byte chunk at 12 puts the next at 26. The
        // sum is 64-bit so that a huge claimed size cannot wrap to a small offset.
        uint64_t next = uint64_t(pos) + 8 + chunkSize + (chunkSize & 1);
        if (next > size) {
            return false;
        }
        pos = static_cast<size_t>(next);
    }
    return true;
}

// For a FLAC file (after any ID3v2 tag): false when a metadata block claims
// more bytes than the file holds; the FLAC decoder allocates a block's claimed
// size before it reads it. Other containers pass.
bool flacMetadataComplete(const uint8_t* data, size_t size)
{
    size_t pos = 0;
    if (size >= 10 && std::memcmp(data, "ID3", 3) == 0) {
        // An ID3v2 size holds 7 bits per byte and excludes the 10-byte header: size bytes 0, 0, 2,
        // 1 mean 257, so the audio is looked for at 267.
        pos = 10 + (size_t(data[6] & 0x7F) << 21 | size_t(data[7] & 0x7F) << 14 | size_t(data[8] & 0x7F) << 7 |
                    size_t(data[9] & 0x7F));
    }
    // The first test must come first, as a tag may claim to end past the file and size - pos would
    // then wrap.
    if (pos > size || size - pos < 4 || std::memcmp(data + pos, "fLaC", 4) != 0) {
        return true;
    }
    pos += 4;
    while (size - pos >= 4) {
        // The top bit marks the last block and the next three bytes are a big-endian length. The
        // check below keeps pos at or below size, which the unsigned subtraction in the loop
        // condition relies on.
        const bool last = (data[pos] & 0x80) != 0;
        const size_t length = size_t(data[pos + 1]) << 16 | size_t(data[pos + 2]) << 8 | size_t(data[pos + 3]);
        if (length > size - pos - 4) {
            return false;
        }
        pos += 4 + length;
        if (last) {
            break;
        }
    }
    return true;
}

// Owns the decoder handle and closes it on every return path. The library must be set before the
// file, and a copy would close the handle twice.
struct SndFile {
    const SndfileLibrary* library = nullptr;
    SNDFILE* file = nullptr;
    ~SndFile()
    {
        if (file != nullptr) {
            library->close(file);
        }
    }
};

bool isRiffFamily(int format)
{
    int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_W64 ||
           major == SF_FORMAT_RF64;
}

} // namespace

CDAudioReader readerForPath(const std::string& path)
{
    // Only the last path component is searched, so a dot in a directory name does not count.
    // "a.b/theme" and "theme." have no extension and go to Pcm, as does "theme.WAV"; "theme.ogg"
    // goes to Converted.
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == name.size()) {
        return CDAudioReader::Pcm;
    }
    return strcasecmp(name.c_str() + dot + 1, "wav") == 0 ? CDAudioReader::Pcm : CDAudioReader::Converted;
}

// The Pcm reader takes only little-endian 8-bit or 16-bit files of the wave family and keeps their
// sample width. The Converted reader takes whatever libsndfile opens and always yields 16-bit
// samples.
bool decodeAudioData(const uint8_t* data, size_t size, CDAudioReader reader, CDDecodedSound* out,
                     std::string* error)
{
    if (data == nullptr || size == 0) {
        *error = "empty file";
        return false;
    }
    // A wave file's declared data and a FLAC file's metadata blocks must be
    // there before the decoder is even opened; past that, samples are read in
    // pieces that the bytes fill.
    if (!riffDataComplete(data, size) || !flacMetadataComplete(data, size)) {
        *error = "is truncated (its data is shorter than its header says)";
        return false;
    }
    std::string loadError;
    const SndfileLibrary* sndfile = loadSndfileLibrary(loadError);
    if (sndfile == nullptr) {
        *error = "cannot be decoded: " + loadError;
        return false;
    }
    // Declared before sf so that it is destroyed after it: closing the decoder may still use the
    // callbacks.
    MemoryFile mem{data, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    SndFile sf;
    sf.library = sndfile;
    sf.file = sndfile->openVirtual(&io, SFM_READ, &info, &mem);
    if (sf.file == nullptr) {
        *error = std::string("not a readable sound file (") + sndfile->strerror(nullptr) + ")";
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        *error = "has " + std::to_string(info.channels) + " channels (at most 2 are played)";
        return false;
    }
    if (info.samplerate <= 0 || info.samplerate > 768000) {
        *error = "has an unusable sample rate " + std::to_string(info.samplerate);
        return false;
    }

    CDDecodedSound sound;
    sound.frequency = info.samplerate;
    const int channels = info.channels;
    int subtype = info.format & SF_FORMAT_SUBMASK;
    bool eightBit = false;
    if (reader == CDAudioReader::Pcm) {
        bool bigEndian = (info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG;
        if (!isRiffFamily(info.format) || bigEndian) {
            *error = "is not a little-endian PCM wave file";
            return false;
        }
        if (subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8) {
            eightBit = true;
        } else if (subtype != SF_FORMAT_PCM_16) {
            *error = "is not 8-bit or 16-bit linear PCM";
            return false;
        }
    }
    // One sample for each channel: 16-bit stereo takes 4 bytes, so a full piece is 16384 bytes.
    const size_t frameBytes = static_cast<size_t>(channels) * (eightBit ? 1 : 2);
    sound.format = eightBit ? (channels == 2 ? CD_FORMAT_STEREO8 : CD_FORMAT_MONO8)
                            : (channels == 2 ? CD_FORMAT_STEREO16 : CD_FORMAT_MONO16);

    // Read in pieces so that a header's frame count never sizes an allocation.
    constexpr sf_count_t kChunkFrames = 4096;
    sf_count_t framesRead = 0;
    for (;;) {
        size_t have = sound.samples.size();
        // Room for a full piece is added first and trimmed below to what was read.
        sound.samples.resize(have + kChunkFrames * frameBytes);
        sf_count_t got = 0;
        if (eightBit) {
            // The raw read counts bytes, the short read below counts frames; dividing brings both
            // to frames.
            got = sndfile->readRaw(sf.file, sound.samples.data() + have, kChunkFrames * frameBytes) /
                  static_cast<sf_count_t>(frameBytes);
            if (got > 0 && subtype == SF_FORMAT_PCM_S8) {
                // OpenAL takes 8-bit samples unsigned.
                for (size_t i = have; i < have + size_t(got) * frameBytes; ++i) {
                    // Flipping the top bit adds 128 modulo 256, so -128 becomes 0 and silence
                    // becomes 128.
                    sound.samples[i] ^= 0x80;
                }
            }
        } else {
            got = sndfile->readfShort(sf.file, reinterpret_cast<short*>(sound.samples.data() + have), kChunkFrames);
        }
        // A negative count would turn into a huge size in the cast below.
        if (got < 0) {
            got = 0;
        }
        sound.samples.resize(have + static_cast<size_t>(got) * frameBytes);
        framesRead += got;
        // Checked after each piece, so the buffer passes the limit by at most one piece before
        // decoding stops.
        if (sound.samples.size() > kCDMaxDecodedBytes) {
            *error = "decodes to more than " + std::to_string(kCDMaxDecodedBytes) + " bytes";
            return false;
        }
        // A short read means either the end or a failure; the error check after the loop tells
        // them apart.
        if (got < kChunkFrames) {
            break;
        }
    }
    if (sndfile->error(sf.file) != SF_ERR_NO_ERROR) {
        *error = std::string("could not be decoded (") + sndfile->strerror(sf.file) + ")";
        return false;
    }
    // A frame count of 0 or less declares nothing to compare with. A header claiming 10000 frames
    // when 9000 were read is refused.
    if (info.frames > 0 && framesRead < info.frames) {
        *error = "is truncated (" + std::to_string(framesRead) + " of " + std::to_string(info.frames) +
                 " frames)";
        return false;
    }
    if (sound.samples.empty()) {
        *error = "holds no samples";
        return false;
    }
    *out = std::move(sound);
    return true;
}

// Here error receives a phrase without the path, and out is replaced only when the read succeeds.
bool readRegularFile(const std::string& path, size_t cap, std::vector<uint8_t>* out, std::string* error)
{
    std::string bytes;
    std::string why;
    bool overLimit = false;
    if (!kite::readRegularFile(path, cap, bytes, why, &overLimit)) {
        *error = overLimit ? "is larger than " + std::to_string(cap) + " bytes"
                           : std::string("is missing, unreadable or not a regular file");
        return false;
    }
    out->assign(bytes.begin(), bytes.end());
    return true;
}

bool readAudioFileForOpenAL(const std::string& path, CDDecodedSound* out)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // Decoding runs only if the read succeeded, so error describes the first step that failed.
    if (!readRegularFile(path, kCDMaxSoundFileBytes, &bytes, &error) ||
        !decodeAudioData(bytes.data(), bytes.size(), readerForPath(path), out, &error)) {
        cpp_log("error", "audio: sound file \"%s\" %s%s\n", kite::logQuote(path).c_str(), error.c_str(),
                CDScriptCall::siteSuffix().c_str());
        return false;
    }
    return true;
}

} // namespace KiteAudio
