#pragma once
// How a log entry quotes a value from outside (a path, a name or a text from
// a script or a file): never more than a modest length, so that an entry
// costs no more than that however long the value.

#include <cstddef>
#include <string>
#include <string_view>

namespace kite {

// The most bytes of such a value one entry quotes.
constexpr size_t kLogQuoteMaxBytes = 200;

// The value as a log entry quotes it: whole when it holds at most
// kLogQuoteMaxBytes bytes; otherwise its first bytes up to that length, cut
// before a UTF-8 sequence that would not fit, then "... (N bytes)" with the
// value's whole length.
std::string logQuote(std::string_view text);

} // namespace kite
