#include "kite/audio/OpenALLibrary.h"

#include "kite/foundation/LazyLibrary.h"
#include "kite/foundation/LibraryNames.h"
#include "kite/foundation/Log.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace KiteAudio {

namespace {

// The ALSA library's error handler: its messages dropped.
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// OpenAL Soft loads this same library for its ALSA back-end: a device that
// cannot be opened gives the engine's one line, not ALSA's own messages. The
// handle is kept so that the handler stays installed in it.
void quietAlsa()
{
    // Without this library, or without its setter, the step is skipped and loading goes on: only
    // the console messages depend on it.
    if (void* alsa = dlopen(kite::libraries::kAlsa, RTLD_NOW | RTLD_LOCAL)) {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
            set(dropAlsaMessage);
        }
    }
}

template <typename Function>
struct Standin;

// Does nothing and answers a zero of its result: no device, no context, no
// extension, no function.
template <typename Result, typename... Args>
struct Standin<Result (*)(Args...)> {
    static Result call(Args...)
    {
        if constexpr (!std::is_void_v<Result>) {
            return Result{};
        }
    }
};

ALenum failedError()
{
    return AL_INVALID_OPERATION;
}

template <typename Function>
void standIn(Function& entry)
{
    entry = &Standin<Function>::call;
}

OpenALLibrary standins()
{
    // All fields start out null, so an entry left out of this list would crash at its first call
    // when the library is unavailable.
    OpenALLibrary t;
    standIn(t.alcOpenDevice);
    standIn(t.alcCloseDevice);
    standIn(t.alcCreateContext);
    standIn(t.alcDestroyContext);
    standIn(t.alcMakeContextCurrent);
    standIn(t.alcGetCurrentContext);
    standIn(t.alcIsExtensionPresent);
    standIn(t.alcGetProcAddress);
    t.alGetError = failedError;
    standIn(t.alGenSources);
    standIn(t.alDeleteSources);
    standIn(t.alGenBuffers);
    standIn(t.alDeleteBuffers);
    standIn(t.alBufferData);
    standIn(t.alSourcei);
    standIn(t.alSourcef);
    standIn(t.alSource3f);
    standIn(t.alGetSourcei);
    standIn(t.alGetSourcef);
    standIn(t.alGetSourcefv);
    standIn(t.alSourcePlay);
    standIn(t.alSourceStop);
    standIn(t.alSourcePause);
    standIn(t.alSourceRewind);
    standIn(t.alSourceQueueBuffers);
    standIn(t.alSourceUnqueueBuffers);
    standIn(t.alListenerf);
    standIn(t.alGetListenerf);
    return t;
}

void resolveAll(kite::LibraryResolver& resolve, OpenALLibrary& t)
{
    resolve("alcOpenDevice", t.alcOpenDevice);
    resolve("alcCloseDevice", t.alcCloseDevice);
    resolve("alcCreateContext", t.alcCreateContext);
    resolve("alcDestroyContext", t.alcDestroyContext);
    resolve("alcMakeContextCurrent", t.alcMakeContextCurrent);
    resolve("alcGetCurrentContext", t.alcGetCurrentContext);
    resolve("alcIsExtensionPresent", t.alcIsExtensionPresent);
    resolve("alcGetProcAddress", t.alcGetProcAddress);
    resolve("alGetError", t.alGetError);
    resolve("alGenSources", t.alGenSources);
    resolve("alDeleteSources", t.alDeleteSources);
    resolve("alGenBuffers", t.alGenBuffers);
    resolve("alDeleteBuffers", t.alDeleteBuffers);
    resolve("alBufferData", t.alBufferData);
    resolve("alSourcei", t.alSourcei);
    resolve("alSourcef", t.alSourcef);
    resolve("alSource3f", t.alSource3f);
    resolve("alGetSourcei", t.alGetSourcei);
    resolve("alGetSourcef", t.alGetSourcef);
    resolve("alGetSourcefv", t.alGetSourcefv);
    resolve("alSourcePlay", t.alSourcePlay);
    resolve("alSourceStop", t.alSourceStop);
    resolve("alSourcePause", t.alSourcePause);
    resolve("alSourceRewind", t.alSourceRewind);
    resolve("alSourceQueueBuffers", t.alSourceQueueBuffers);
    resolve("alSourceUnqueueBuffers", t.alSourceUnqueueBuffers);
    resolve("alListenerf", t.alListenerf);
    resolve("alGetListenerf", t.alGetListenerf);
}

kite::LazyLibrary<OpenALLibrary>& openalLoader()
{
    // Made once and never destroyed: nothing of it runs at static destruction.
    static auto* loader = new kite::LazyLibrary<OpenALLibrary>(kite::libraries::kOpenAL);
    return *loader;
}

const OpenALLibrary* load()
{
    std::string error;
    // Quieting ALSA is part of the load, before any caller holds the table and can open a device,
    // which is when ALSA would start printing.
    const OpenALLibrary* table = openalLoader().load(
        resolveAll,
        [](const OpenALLibrary&) {
            quietAlsa();
            return std::string();
        },
        error);
    if (table == nullptr) {
        kite::log("audio: %s", error.c_str());
        // Static because its address is returned and kept for the rest of the run.
        static const OpenALLibrary fallback = standins();
        return &fallback;
    }
    return table;
}

} // namespace

const OpenALLibrary& openal()
{
    static const OpenALLibrary* table = load();
    return *table;
}

void setOpenALLibraryName(const char* name)
{
    openalLoader().setName(name);
}

} // namespace KiteAudio
