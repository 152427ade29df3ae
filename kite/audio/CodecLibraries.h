#pragma once
// libsndfile and LAME, opened when a sound is first decoded or encoded rather
// than linked: with the codecs libsndfile pulls in (FLAC, Ogg, Vorbis, Opus,
// mpg123) they are eight libraries to map and relocate at start-up, none of
// them needed before the first frame. The headers still give the types and
// constants; the functions are reached through the pointers below, resolved
// once.

#include <lame/lame.h>
#include <sndfile.h>

#include <string>

namespace KiteAudio {

// The functions of libsndfile the engine and the client call.
struct SndfileLibrary {
    decltype(&::sf_open) open = nullptr;
    decltype(&::sf_open_fd) openFd = nullptr;
    decltype(&::sf_open_virtual) openVirtual = nullptr;
    decltype(&::sf_close) close = nullptr;
    decltype(&::sf_error) error = nullptr;
    decltype(&::sf_strerror) strerror = nullptr;
    decltype(&::sf_seek) seek = nullptr;
    decltype(&::sf_read_raw) readRaw = nullptr;
    decltype(&::sf_read_short) readShort = nullptr;
    decltype(&::sf_readf_short) readfShort = nullptr;
    decltype(&::sf_readf_float) readfFloat = nullptr;
    decltype(&::sf_write_short) writeShort = nullptr;
};

// The functions of LAME the client calls.
struct LameLibrary {
    decltype(&::lame_init) init = nullptr;
    decltype(&::lame_close) close = nullptr;
    decltype(&::lame_set_num_channels) setNumChannels = nullptr;
    decltype(&::lame_set_in_samplerate) setInSamplerate = nullptr;
    decltype(&::lame_set_brate) setBrate = nullptr;
    decltype(&::lame_set_mode) setMode = nullptr;
    decltype(&::lame_set_VBR) setVBR = nullptr;
    decltype(&::lame_init_params) initParams = nullptr;
    decltype(&::lame_encode_buffer) encodeBuffer = nullptr;
    decltype(&::lame_encode_flush) encodeFlush = nullptr;
    decltype(&::lame_mp3_tags_fid) mp3TagsFid = nullptr;
};

// The library, opened (RTLD_NOW | RTLD_LOCAL) and resolved by the first call
// that succeeds; every later call returns the same table, and the library
// stays loaded until the process ends. When the library cannot be opened or
// lacks a function, returns null with the reason in `error` ("could not load
// NAME: ..."), keeps nothing, and a later call tries again. Safe from any
// thread.
const SndfileLibrary* loadSndfileLibrary(std::string& error);
const LameLibrary* loadLameLibrary(std::string& error);

// The file the loader opens from now on (by default kite::libraries::kSndfile
// and kLame, the sonames of the libraries the build found). No effect once
// the library is loaded. For tests.
void setSndfileLibraryName(const std::string& name);
void setLameLibraryName(const std::string& name);

} // namespace KiteAudio
