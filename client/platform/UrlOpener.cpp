/*
 * Checks a URL's characters and, if they pass, logs it and appends it to a bounded, mutex-guarded
 * list that callers can copy or clear. The check is purely lexical, with no look at host or path.
 */
#include "client/platform/UrlOpener.h"

#include "kite/foundation/Log.h"

#include <cctype>
#include <cstring>
#include <mutex>

namespace inf {

namespace {

std::mutex g_mutex;
std::vector<std::string>* g_opened = new std::vector<std::string>();  // lives to the end

// Once 256 URLs are held, each new one pushes out the oldest.
constexpr size_t kMaxKept = 256;

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool is_valid_url(const std::string& text)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    // An empty rest passes, so "a:" counts as valid.
    for (size_t i = colon + 1; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The range test must come first: strchr also matches the terminating zero, and bytes of
        // 0x7F and above are refused here too.
        if (c <= 0x20 || c >= 0x7F || std::strchr("<>\"{}|\\^`", c) != nullptr) {
            return false;
        }
        // The length test guards both lookups: in "a:%4" the '%' is at index 2 and 2 + 2 reaches
        // the size of 4, so it is refused.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return false;
        }
    }
    return true;
}

bool open_url_with_system(const std::string& url)
{
    if (!is_valid_url(url)) {
        cpp_log("url", "[url] not a URL, nothing opened\n");
        return false;
    }
    cpp_log("url", "[url] open %s\n", url.c_str());
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_opened->size() >= kMaxKept) {
        g_opened->erase(g_opened->begin());
    }
    g_opened->push_back(url);
    return true;
}

std::vector<std::string> opened_urls()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return *g_opened;
}

void clear_opened_urls()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_opened->clear();
}

} // namespace inf
