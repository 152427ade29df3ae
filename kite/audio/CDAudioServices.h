#pragma once
// The services and contracts every part of the audio engine relies on:
// result codes, notification names, the audio interrupt and transport
// protocols, a small notification centre, the hand-over of work to the main
// thread, and path resolution.

#include <AL/alc.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace KiteAudio {

// alcSetThreadContext of OpenAL Soft's per-thread contexts, or null where the
// library lacks the extension: a worker thread uses a context this way
// without making it current for the whole process.
using SetThreadContextFn = ALCboolean (*)(ALCcontext*);
SetThreadContextFn threadContextSetter();

// Result codes of playing a sound; any other value is an OpenAL source name.
constexpr unsigned int CD_SOUND_REFUSED = 0xFEEDBAB;   // disabled, not loaded or silenced
constexpr unsigned int CD_NO_SOURCE = 0xFEEDFAC;       // no source could be taken or played

extern const char* const kCDN_BadAlContext;
extern const char* const kCDN_AsynchLoadComplete;
extern const char* const kCDN_AudioManagerInitialised;

// Mute and enable, shared by every audio object that a group can switch.
class CDAudioInterruptProtocol {
public:
    virtual ~CDAudioInterruptProtocol() = default;
    virtual bool mute() const = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class CDAudioTransportProtocol {
public:
    virtual ~CDAudioTransportProtocol() = default;
    virtual bool play() = 0;
    virtual bool stop() = 0;
    virtual bool pause() = 0;
    virtual bool rewind() = 0;
};

// Named notifications without an object, delivered on the thread that posts
// them (always the main thread here). Observers are keyed by an owner so that
// an object can drop all of its observations at once.
class CDNotificationCenter {
public:
    static CDNotificationCenter& defaultCenter();

    void addObserver(const void* owner, const std::string& name, std::function<void()> callback);
    void removeObserver(const void* owner);
    // Runs the callbacks observing `name`, over a snapshot of the list.
    void post(const std::string& name);

private:
    struct Entry {
        const void* owner;
        std::string name;
        std::function<void()> callback;
        unsigned long id;
    };
    mutable std::mutex _mutex;
    std::vector<Entry> _entries;
    unsigned long _nextId = 1;
};

// Work that another audio thread hands to the main thread. The director
// installs a poster (its scheduler's main-thread queue) while it lives;
// without one the work waits until runPending is called on the main thread.
class CDMainThread {
public:
    using Poster = std::function<void(std::function<void()>)>;
    static void setPoster(Poster poster);
    static void post(std::function<void()> work);
    // Runs the work queued while no poster was installed; returns how much ran.
    static size_t runPending();
};

// Marks a call that the scripts make (through the simple audio engine, on
// the main thread): while one runs on this thread, an error line about its
// sound file ends with the script line that asked for it (see
// kite::scriptLocation). Lines written on other threads (the loaders) name
// none.
class CDScriptCall {
public:
    CDScriptCall();
    ~CDScriptCall();
    CDScriptCall(const CDScriptCall&) = delete;
    CDScriptCall& operator=(const CDScriptCall&) = delete;
    // " (file:line)" inside such a call when the script engine names the
    // line; empty otherwise.
    static std::string siteSuffix();
};

class CDUtilities {
public:
    // A non-empty path starting with "/" unchanged; otherwise the path under
    // the bundle root when a file is there, else the path as given.
    static std::string fullPathFromRelativePath(const std::string& path);
};

} // namespace KiteAudio
