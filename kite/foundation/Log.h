#pragma once
// The engine log (standard output) and the tagged log (buffered for the scripts).

#include <string>
#include <utility>
#include <vector>

namespace kite {

// Every line the system writes (the engine log, the client's connection and
// module diagnostics, ...) goes out through the output sink: standard output
// (flushed after each write) by default. Tests and the debug console replace
// it; null restores the default. The sink may be called from any thread and
// must do its own locking.
using OutputSink = void (*)(const std::string& text);
void setOutputSink(OutputSink sink);
// Hands the text, exactly as given, to the output sink.
void writeOutput(const std::string& text);
// The formatted text, exactly as formatted, to the output sink.
void writeOutputf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "kite: <text>\n" through the output sink and hands the text to the
// engine log sink (the debug console) when one is installed.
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
