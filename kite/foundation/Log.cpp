#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"

#include "kite/foundation/RepeatedLines.h"
#include "kite/foundation/StringUtils.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <iterator>
#include <mutex>

namespace {

std::atomic<kite::EngineLogSink> g_engineLogSink{nullptr};
std::atomic<kite::OutputSink> g_outputSink{nullptr};

void writeStandardOutput(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::mutex& cppLogMutex()
{
    static auto* mutex = new std::mutex();
    return *mutex;
}

// The tagged log buffer, guarded by cppLogMutex: the entries kept, oldest
// first, the bytes they hold, and how many older ones were dropped since the
// last take (and whether for want of bytes).
struct CppLogBuffer {
    std::deque<CppLogEntry> entries;
    size_t bytes = 0;
    size_t dropped = 0;
    bool droppedForBytes = false;
    size_t limit = kCppLogDefaultLimit;
    // The open fold of cpp_log_folded: its entry and its repeats so far.
    bool foldOpen = false;
    CppLogEntry folded;
    size_t foldRepeats = 0;
    unsigned foldAge = 0;
};

CppLogBuffer& cppLogBuffer()
{
    static auto* buffer = new CppLogBuffer();
    return *buffer;
}

std::atomic<bool> g_cppLogEcho{false};

void writeStandardError(const std::string& category, const std::string& text)
{
    const std::string line = cpp_log_line({category, text});
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The echo's runs of identical entries: a handler that fails every frame
// writes its traceback once, then a count.
kite::RepeatedLines& echoLines()
{
    static auto* lines = new kite::RepeatedLines(writeStandardError);
    return *lines;
}

size_t entryBytes(const CppLogEntry& entry)
{
    return entry.first.size() + entry.second.size();
}

void dropOldest(CppLogBuffer& buffer)
{
    buffer.bytes -= entryBytes(buffer.entries.front());
    buffer.entries.pop_front();
    ++buffer.dropped;
}

// Drops the oldest entries until one more of `bytes` bytes fits, in number
// beside the count of dropped entries (which takes a place of its own once
// anything was dropped) and in bytes.
void makeRoomForOne(CppLogBuffer& buffer, size_t bytes)
{
    for (;;) {
        if (buffer.entries.empty()) {
            return;
        }
        const bool overBytes = buffer.bytes + bytes > kCppLogMaxBytes;
        const bool overCount = buffer.entries.size() + 1 + (buffer.dropped > 0 ? 1 : 0) > buffer.limit;
        if (!overBytes && !overCount) {
            return;
        }
        buffer.droppedForBytes = buffer.droppedForBytes || overBytes;
        dropOldest(buffer);
    }
}

void append(CppLogBuffer& buffer, CppLogEntry entry)
{
    const size_t bytes = entryBytes(entry);
    makeRoomForOne(buffer, bytes);
    buffer.entries.push_back(std::move(entry));
    buffer.bytes += bytes;
}

// The value whole when it holds at most maxBytes bytes; otherwise its first
// bytes up to that length, then "... (N bytes)" with its whole length.
std::string quoteUpTo(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    // A cut inside a UTF-8 sequence moves back to the sequence's start (three
    // bytes at most: bytes that are not UTF-8 are cut where they fall).
    size_t cut = maxBytes;
    for (int back = 0;
         back < 3 && cut > 0 && kite::StringUtils::isUTF8ContinuationByte(static_cast<unsigned char>(text[cut]));
         ++back) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

// A text longer than an entry may be, cut the way logQuote cuts a value,
// with the newline it ended with.
std::string cutToEntryLength(std::string_view text)
{
    std::string cut = quoteUpTo(text, kCppLogMaxEntryBytes);
    if (text.back() == '\n') {
        cut += '\n';
    }
    return cut;
}

// Appends the open fold's count right behind its entry: nothing else was
// appended since (any other entry ends the fold first), so the entry is the
// buffer's last unless it was taken (or dropped), when a copy of it comes
// first and the count covers the rest.
void endFold(CppLogBuffer& buffer)
{
    if (!buffer.foldOpen) {
        return;
    }
    buffer.foldOpen = false;
    size_t repeats = buffer.foldRepeats;
    buffer.foldRepeats = 0;
    buffer.foldAge = 0;
    if (repeats == 0) {
        return;
    }
    if (buffer.entries.empty() || buffer.entries.back() != buffer.folded) {
        append(buffer, buffer.folded);
        --repeats;
    }
    if (repeats > 0) {
        append(buffer, {buffer.folded.first, kite::RepeatedLines::countLine(repeats)});
    }
}

CppLogEntry droppedEntry(size_t dropped, size_t limit, bool forBytes)
{
    const std::string keeps = forBytes ? std::to_string(limit) + " entries and " + std::to_string(kCppLogMaxBytes) +
                                             " bytes"
                                       : std::to_string(limit);
    return {"error", "cpp_log: " + std::to_string(dropped) + " older entries dropped (the log keeps " + keeps + ")\n"};
}

} // namespace

namespace kite {

std::string logQuote(std::string_view text)
{
    return quoteUpTo(text, kLogQuoteMaxBytes);
}

void setOutputSink(OutputSink sink)
{
    g_outputSink.store(sink);
}

void writeOutput(const std::string& text)
{
    OutputSink sink = g_outputSink.load();
    (sink != nullptr ? sink : writeStandardOutput)(text);
}

void writeOutputf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = StringUtils::vformat(format, args);
    va_end(args);
    if (!text.empty()) {
        writeOutput(text);
    }
}

void log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = StringUtils::vformat(format, args);
    va_end(args);
    if (text.empty()) {
        return;
    }
    writeOutput("kite: " + text + "\n");
    if (EngineLogSink sink = g_engineLogSink.load()) {
        sink(text);
    }
}

void setEngineLogSink(EngineLogSink sink)
{
    g_engineLogSink.store(sink);
}

} // namespace kite

void cpp_log(const char* category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = kite::StringUtils::vformat(format, args);
    va_end(args);
    if (text.empty()) {
        return;
    }
    if (text.size() > kCppLogMaxEntryBytes) {
        text = cutToEntryLength(text);
    }
    CppLogEntry entry(category ? category : "", std::move(text));
    std::lock_guard<std::mutex> lock(cppLogMutex());
    if (g_cppLogEcho.load()) {
        // Under the buffer's lock, so that the echo keeps the buffer's order.
        echoLines().write(entry.first, entry.second);
    }
    CppLogBuffer& buffer = cppLogBuffer();
    endFold(buffer);
    append(buffer, std::move(entry));
}

void cpp_log_folded(const std::string& category, const std::string& whole)
{
    if (whole.empty()) {
        return;
    }
    std::string cut;
    if (whole.size() > kCppLogMaxEntryBytes) {
        cut = cutToEntryLength(whole);
    }
    const std::string& text = cut.empty() ? whole : cut;
    std::lock_guard<std::mutex> lock(cppLogMutex());
    if (g_cppLogEcho.load()) {
        echoLines().write(category, text);
    }
    CppLogBuffer& buffer = cppLogBuffer();
    if (buffer.foldOpen && buffer.folded.first == category && buffer.folded.second == text) {
        ++buffer.foldRepeats;
        return;
    }
    endFold(buffer);
    buffer.folded = {category, text};
    append(buffer, buffer.folded);
    buffer.foldOpen = true;
}

void cpp_log_end_fold()
{
    std::lock_guard<std::mutex> lock(cppLogMutex());
    endFold(cppLogBuffer());
}

std::vector<CppLogEntry> cpp_log_take()
{
    std::deque<CppLogEntry> entries;
    size_t dropped = 0;
    bool forBytes = false;
    size_t limit = 0;
    {
        std::lock_guard<std::mutex> lock(cppLogMutex());
        CppLogBuffer& buffer = cppLogBuffer();
        entries.swap(buffer.entries);
        dropped = buffer.dropped;
        forBytes = buffer.droppedForBytes;
        limit = buffer.limit;
        buffer.bytes = 0;
        buffer.dropped = 0;
        buffer.droppedForBytes = false;
    }
    std::vector<CppLogEntry> taken;
    taken.reserve(entries.size() + (dropped > 0 ? 1 : 0));
    if (dropped > 0) {
        taken.push_back(droppedEntry(dropped, limit, forBytes));
    }
    std::move(entries.begin(), entries.end(), std::back_inserter(taken));
    return taken;
}

void cpp_log_set_limit(size_t limit)
{
    std::lock_guard<std::mutex> lock(cppLogMutex());
    CppLogBuffer& buffer = cppLogBuffer();
    buffer.limit = limit < 2 ? 2 : limit;
    // Cut down to the new limit, the count of dropped entries included.
    while (!buffer.entries.empty() &&
           buffer.entries.size() + (buffer.dropped > 0 ? 1 : 0) > buffer.limit) {
        dropOldest(buffer);
    }
}

size_t cpp_log_limit()
{
    std::lock_guard<std::mutex> lock(cppLogMutex());
    return cppLogBuffer().limit;
}

void cpp_log_set_echo(bool on)
{
    std::lock_guard<std::mutex> lock(cppLogMutex());
    if (!on) {
        echoLines().flush();
    }
    g_cppLogEcho.store(on);
}

void cpp_log_flush_echo()
{
    std::lock_guard<std::mutex> lock(cppLogMutex());
    echoLines().flush();
}

void cpp_log_tick()
{
    std::lock_guard<std::mutex> lock(cppLogMutex());
    echoLines().tick();
    CppLogBuffer& buffer = cppLogBuffer();
    if (buffer.foldOpen && buffer.foldRepeats > 0 && ++buffer.foldAge >= kite::RepeatedLines::run_ticks) {
        endFold(buffer);
    }
}

bool cpp_log_echo()
{
    return g_cppLogEcho.load();
}

void cpp_log_write_unseen(const std::vector<CppLogEntry>& entries)
{
    if (entries.empty() || g_cppLogEcho.load()) {
        return;
    }
    std::string text;
    kite::RepeatedLines lines(
        [&text](const std::string& category, const std::string& line) { text += cpp_log_line({category, line}); });
    for (const CppLogEntry& entry : entries) {
        lines.write(entry.first, entry.second);
    }
    lines.flush();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string cpp_log_line(const CppLogEntry& entry)
{
    std::string line = "[" + entry.first + "] " + entry.second;
    if (line.back() != '\n') {
        line += '\n';
    }
    return line;
}
