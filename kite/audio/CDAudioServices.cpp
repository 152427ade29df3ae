/*
 * Small services shared by the audio code: named notifications, work handed to the main thread, a
 * per-thread mark for script calls and path resolution. Each holder of shared state takes its
 * mutex just long enough to read or change that state and releases it before running a callback,
 * so callbacks may call back in. Work reaches the main thread through the installed poster, or
 * waits in a queue until runPending drains it.
 */
#include "kite/audio/CDAudioServices.h"

#include "kite/foundation/ScriptEngine.h"
#include "kite/platform/FileUtilsLinux.h"

#include <deque>
#include <sys/stat.h>

namespace KiteAudio {

const char* const kCDN_BadAlContext = "kCDN_BadAlContext";
const char* const kCDN_AsynchLoadComplete = "kCDN_AsynchLoadComplete";
const char* const kCDN_AudioManagerInitialised = "kCDN_AudioManagerInitialised";

CDNotificationCenter& CDNotificationCenter::defaultCenter()
{
    // Never deleted, so the centre still exists while static objects are destroyed at exit.
    static CDNotificationCenter* center = new CDNotificationCenter();
    return *center;
}

void CDNotificationCenter::addObserver(const void* owner, const std::string& name, std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.push_back({owner, name, std::move(callback), _nextId++});
}

void CDNotificationCenter::removeObserver(const void* owner)
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::erase_if(_entries, [owner](const Entry& e) { return e.owner == owner; });
}

void CDNotificationCenter::post(const std::string& name)
{
    std::vector<Entry> snapshot;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const Entry& e : _entries) {
            if (e.name == name) {
                snapshot.push_back(e);
            }
        }
    }
    for (const Entry& e : snapshot) {
        // Skip an observer that an earlier callback removed.
        bool live = false;
        {
            // The lock ends before the callback runs. The mutex is not recursive, so a callback
            // that adds or removes observers would otherwise deadlock.
            std::lock_guard<std::mutex> lock(_mutex);
            for (const Entry& cur : _entries) {
                if (cur.id == e.id) {
                    live = true;
                    break;
                }
            }
        }
        if (live) {
            e.callback();
        }
    }
}

namespace {

std::mutex& mainThreadMutex()
{
    static std::mutex* m = new std::mutex();
    return *m;
}

CDMainThread::Poster& mainThreadPoster()
{
    static CDMainThread::Poster* p = new CDMainThread::Poster();
    return *p;
}

std::deque<std::function<void()>>& mainThreadQueue()
{
    static auto* q = new std::deque<std::function<void()>>();
    return *q;
}

} // namespace

void CDMainThread::setPoster(Poster poster)
{
    std::lock_guard<std::mutex> lock(mainThreadMutex());
    mainThreadPoster() = std::move(poster);
}

void CDMainThread::post(std::function<void()> work)
{
    Poster poster;
    {
        std::lock_guard<std::mutex> lock(mainThreadMutex());
        if (!mainThreadPoster()) {
            // Installing a poster later does not move this work to it; it still needs a runPending
            // call.
            mainThreadQueue().push_back(std::move(work));
            return;
        }
        poster = mainThreadPoster();
    }
    poster(std::move(work));
}

size_t CDMainThread::runPending()
{
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(mainThreadMutex());
        // Swapping leaves an empty queue behind, so work posted by one of these items waits for
        // the next call and is not counted in this result.
        work.swap(mainThreadQueue());
    }
    for (auto& w : work) {
        w();
    }
    return work.size();
}

namespace {

// A depth rather than a flag, so nested script calls still count as inside until the outermost one
// ends.
thread_local int t_scriptCalls = 0;

} // namespace

CDScriptCall::CDScriptCall()
{
    ++t_scriptCalls;
}

CDScriptCall::~CDScriptCall()
{
    --t_scriptCalls;
}

std::string CDScriptCall::siteSuffix()
{
    return t_scriptCalls > 0 ? kite::scriptLocationSuffix() : std::string();
}

std::string CDUtilities::fullPathFromRelativePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    std::string candidate = kite::FileUtilsLinux::getBundleRoot() + path;
    struct stat st {};
    // An empty path would name the bundle root itself, and stat also succeeds on directories,
    // hence both extra tests.
    if (!path.empty() && ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return candidate;
    }
    return path;
}

} // namespace KiteAudio
