/*
 * Fills a table of libcurl function pointers on demand through one process-wide LazyLibrary.
 * loadCurlLibrary gives it two steps, one that resolves each function by name and one that runs
 * curl_global_init, while setCurlLibraryName changes the name held by the same loader.
 */
#include "kite/http/CurlLibrary.h"

#include "kite/foundation/LazyLibrary.h"
#include "kite/foundation/LibraryNames.h"

namespace kite::network {

namespace {

// Never destroyed: nothing of it runs during static destruction.
LazyLibrary<CurlLibrary>& curlLoader()
{
    static auto* loader = new LazyLibrary<CurlLibrary>(libraries::kCurl);
    return *loader;
}

} // namespace

const CurlLibrary* loadCurlLibrary(std::string& error)
{
    return curlLoader().load(
        [](LibraryResolver& resolve, CurlLibrary& t) {
            resolve("curl_global_init", t.globalInit);
            resolve("curl_easy_init", t.easyInit);
            resolve("curl_easy_setopt", t.easySetopt);
            resolve("curl_easy_perform", t.easyPerform);
            resolve("curl_easy_getinfo", t.easyGetinfo);
            resolve("curl_easy_cleanup", t.easyCleanup);
            resolve("curl_easy_strerror", t.easyStrerror);
            resolve("curl_slist_append", t.slistAppend);
            resolve("curl_slist_free_all", t.slistFreeAll);
        },
        [](const CurlLibrary& t) {
            // Goes through the resolved pointer, as libcurl is not linked. An empty string stands
            // for success; otherwise libcurl's own text becomes the reason.
            CURLcode code = t.globalInit(CURL_GLOBAL_DEFAULT);
            return code == CURLE_OK ? std::string() : std::string(t.easyStrerror(code));
        },
        error);
}

void setCurlLibraryName(const std::string& name)
{
    curlLoader().setName(name);
}

} // namespace kite::network
