#pragma once
// OpenAL Soft, opened when the sound system is first used rather than linked:
// with the back-end libraries it pulls in, it is several libraries to map and
// relocate at start-up, and every library loaded later (the GL driver above
// all) looks its symbols up past them. Nothing plays before the first frame.
// The headers still give the types and constants; the engine reaches the
// functions through the table below.

#include <AL/al.h>
#include <AL/alc.h>

namespace KiteAudio {

// The functions of OpenAL the engine calls, under their own names.
struct OpenALLibrary {
    decltype(&::alcOpenDevice) alcOpenDevice = nullptr;
    decltype(&::alcCloseDevice) alcCloseDevice = nullptr;
    decltype(&::alcCreateContext) alcCreateContext = nullptr;
    decltype(&::alcDestroyContext) alcDestroyContext = nullptr;
    decltype(&::alcMakeContextCurrent) alcMakeContextCurrent = nullptr;
    decltype(&::alcGetCurrentContext) alcGetCurrentContext = nullptr;
    decltype(&::alcIsExtensionPresent) alcIsExtensionPresent = nullptr;
    decltype(&::alcGetProcAddress) alcGetProcAddress = nullptr;
    decltype(&::alGetError) alGetError = nullptr;
    decltype(&::alGenSources) alGenSources = nullptr;
    decltype(&::alDeleteSources) alDeleteSources = nullptr;
    decltype(&::alGenBuffers) alGenBuffers = nullptr;
    decltype(&::alDeleteBuffers) alDeleteBuffers = nullptr;
    decltype(&::alBufferData) alBufferData = nullptr;
    decltype(&::alSourcei) alSourcei = nullptr;
    decltype(&::alSourcef) alSourcef = nullptr;
    decltype(&::alSource3f) alSource3f = nullptr;
    decltype(&::alGetSourcei) alGetSourcei = nullptr;
    decltype(&::alGetSourcef) alGetSourcef = nullptr;
    decltype(&::alGetSourcefv) alGetSourcefv = nullptr;
    decltype(&::alSourcePlay) alSourcePlay = nullptr;
    decltype(&::alSourceStop) alSourceStop = nullptr;
    decltype(&::alSourcePause) alSourcePause = nullptr;
    decltype(&::alSourceRewind) alSourceRewind = nullptr;
    decltype(&::alSourceQueueBuffers) alSourceQueueBuffers = nullptr;
    decltype(&::alSourceUnqueueBuffers) alSourceUnqueueBuffers = nullptr;
    decltype(&::alListenerf) alListenerf = nullptr;
    decltype(&::alGetListenerf) alGetListenerf = nullptr;
};

// The library, opened and resolved by the first call (from any thread) and
// kept until the process ends. When it cannot be opened or lacks a function,
// the reason is logged once ("audio: could not load NAME: ...") and every
// entry is a stand-in that does nothing and reports failure: no device opens,
// errors read AL_INVALID_OPERATION, so the sound stays silent as without a
// device. The outcome of the first call holds for the whole run.
const OpenALLibrary& openal();

// The file the first openal() call opens (by default kite::libraries::kOpenAL,
// the soname of the library the build found). No effect once openal() has
// been called. For tests.
void setOpenALLibraryName(const char* name);

} // namespace KiteAudio
