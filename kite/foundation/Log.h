#pragma once
// The engine log (standard output) and the tagged log (buffered for the scripts).

#include <string>
#include <utility>
#include <vector>

namespace kite {

// Writes "kite: <text>\n" to standard output, flushes, and hands the text to
// the engine log sink (the debug console) when one is installed.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The debug console installs itself here. The sink may be called from any
// thread and must do its own locking.
using EngineLogSink = void (*)(const std::string& text);
void setEngineLogSink(EngineLogSink sink);

} // namespace kite

using CppLogEntry = std::pair<std::string, std::string>;  // (category, text)

// Appends (category, formatted text) to the tagged log buffer; never prints.
void cpp_log(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Takes every pending entry, oldest first, leaving the buffer empty.
std::vector<CppLogEntry> cpp_log_take();
