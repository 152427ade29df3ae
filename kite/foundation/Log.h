#pragma once
// The engine log (standard output) and the tagged log (buffered for the
// scripts, bounded, optionally echoed to standard error).

#include <cstddef>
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

// Appends (category, formatted text) to the tagged log buffer, the text cut
// to an entry's length (kCppLogMaxEntryBytes). Nothing is printed unless the
// echo is on.
void cpp_log(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends an entry of a source that folds its floods (the connection's
// diagnostics): an entry equal to the one just appended this way, with
// nothing else appended since, is only counted. The count follows the entry
// it counts as an entry of the same category ("last line repeated N more
// times"), appended before any other entry, by cpp_log_end_fold, or by
// cpp_log_tick after a few seconds of frames. When the entry itself was taken
// meanwhile, the count follows a copy of it (which it then includes), so a
// count never reaches a reader without its entry. The echo writes every one
// of them, folded its own way, and never the count. The text is cut as
// cpp_log cuts it.
void cpp_log_folded(const std::string& category, const std::string& text);
// Ends the open fold, appending its count.
void cpp_log_end_fold();
// Takes every pending entry, oldest first, leaving the buffer empty.
std::vector<CppLogEntry> cpp_log_take();

// The buffer holds at most this many entries (the default of
// cpp_log_set_limit). Beyond it the oldest entries are dropped and the first
// entry of the buffer, category "error", says how many: "cpp_log: N older
// entries dropped (the log keeps L)\n". The count starts again after a take.
constexpr size_t kCppLogDefaultLimit = 10000;
// The entries also hold at most kCppLogMaxBytes bytes in all (their texts and
// categories): beyond that the oldest are dropped the same way, and the count
// then says so: "cpp_log: N older entries dropped (the log keeps L entries
// and B bytes)\n".
constexpr size_t kCppLogMaxBytes = size_t(16) * 1024 * 1024;
// An entry's text is cut to at most kCppLogMaxEntryBytes bytes (before a UTF-8
// sequence that would not fit), followed by "... (N bytes)" with the text's
// whole length and the newline the text ended with, if any.
constexpr size_t kCppLogMaxEntryBytes = size_t(64) * 1024;
// Sets the limit (at least 2: the count of dropped entries and one entry);
// a buffer already above it is cut at once. Any thread.
void cpp_log_set_limit(size_t limit);
size_t cpp_log_limit();

// With the echo on, every entry is also written to standard error as it is
// logged, as cpp_log_line gives it. Off by default. Any thread.
//
// What reaches standard error (the echo and cpp_log_write_unseen) folds a run
// of identical entries into the first one and one entry of the same category
// saying how many times it repeated ("last line repeated N more times"); the
// buffer itself keeps every entry. The echo's open run ends with the next
// different entry, with cpp_log_flush_echo, when the echo is turned off, and
// at the latest after a few seconds of frames (cpp_log_tick, once a frame,
// which also ends an open fold of cpp_log_folded as old).
void cpp_log_set_echo(bool on);
bool cpp_log_echo();
void cpp_log_flush_echo();
void cpp_log_tick();
// Writes the entries to standard error, as cpp_log_line gives them, unless the
// echo is on (the echo wrote them there already). For entries taken from the
// buffer that no script will see.
void cpp_log_write_unseen(const std::vector<CppLogEntry>& entries);
// An entry as one line of text: "[category] text", with a newline added when
// the text does not end with one.
std::string cpp_log_line(const CppLogEntry& entry);
