#pragma once
// libcurl, opened when the first transfer needs it rather than linked: the
// library and the thirty-odd libraries it pulls in (TLS, compression, name
// resolution, authentication) cost start-up time to map and relocate, and
// every symbol lookup the GL driver makes at start walks them too. The
// headers still give the types and constants; the functions are reached
// through the pointers below, resolved once.

#include <curl/curl.h>

#include <string>

namespace kite::network {

// The functions of libcurl the HTTP client calls.
struct CurlLibrary {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
};

// libcurl, opened (RTLD_NOW | RTLD_LOCAL), resolved and set up with
// curl_global_init by the first call that succeeds; every later call returns
// the same table, and the library stays loaded until the process ends. When
// the library cannot be opened, lacks a function or fails to set up, returns
// null with the reason in `error`, keeps nothing, and a later call tries
// again. Safe from any thread.
const CurlLibrary* loadCurlLibrary(std::string& error);

// The file loadCurlLibrary opens from now on (by default kite::libraries::kCurl,
// the soname of the libcurl the build found). No effect once the library is
// loaded. For tests.
void setCurlLibraryName(const std::string& name);

} // namespace kite::network
