#include "kite/http/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace kite::network {

namespace {

std::mutex s_mutex;  // everything below
// Never destroyed: nothing of it runs during static destruction.
std::string& s_name = *new std::string(kCurlLibraryName);
CurlLibrary s_library;
bool s_loaded = false;

template <typename Function>
bool resolve(void* handle, const char* symbol, Function& into, std::string& missing)
{
    void* address = dlsym(handle, symbol);
    if (address == nullptr) {
        if (missing.empty()) {
            missing = symbol;
        }
        return false;
    }
    into = reinterpret_cast<Function>(address);
    return true;
}

} // namespace

const CurlLibrary* loadCurlLibrary(std::string& error)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_loaded) {
        return &s_library;
    }
    void* handle = dlopen(s_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "could not load " + s_name + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    CurlLibrary library;
    std::string missing;
    bool ok = resolve(handle, "curl_global_init", library.globalInit, missing);
    ok = resolve(handle, "curl_easy_init", library.easyInit, missing) && ok;
    ok = resolve(handle, "curl_easy_setopt", library.easySetopt, missing) && ok;
    ok = resolve(handle, "curl_easy_perform", library.easyPerform, missing) && ok;
    ok = resolve(handle, "curl_easy_getinfo", library.easyGetinfo, missing) && ok;
    ok = resolve(handle, "curl_easy_cleanup", library.easyCleanup, missing) && ok;
    ok = resolve(handle, "curl_easy_strerror", library.easyStrerror, missing) && ok;
    ok = resolve(handle, "curl_slist_append", library.slistAppend, missing) && ok;
    ok = resolve(handle, "curl_slist_free_all", library.slistFreeAll, missing) && ok;
    if (!ok) {
        error = "could not load " + s_name + ": it has no " + missing;
        dlclose(handle);
        return nullptr;
    }
    CURLcode code = library.globalInit(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        // The library stays open: a failed set-up may leave state behind
        // that unloading would cut from under it.
        error = "could not set up " + s_name + ": " + library.easyStrerror(code);
        return nullptr;
    }
    s_library = library;
    s_loaded = true;
    return &s_library;
}

void setCurlLibraryName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_name = name;
}

} // namespace kite::network
