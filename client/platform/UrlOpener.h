#pragma once
// Opening a URL "with the system". On Linux nothing is launched: the URL is
// recorded (and logged under "url") so that tests and the debug tools can see
// it. Only a valid absolute URL is taken.

#include <string>
#include <vector>

namespace inf {

// An absolute URL: a scheme (a letter, then letters, digits, '+', '-', '.'),
// ':', then only printable ASCII characters allowed in URLs, every '%'
// followed by two hexadecimal digits.
bool is_valid_url(const std::string& text);

// Records the URL when it is valid; false (nothing opened) otherwise.
bool open_url_with_system(const std::string& url);
// The URLs opened so far, oldest first.
std::vector<std::string> opened_urls();
void clear_opened_urls();

} // namespace inf
