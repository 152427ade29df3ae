#include "kite/foundation/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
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

std::vector<CppLogEntry>& cppLogBuffer()
{
    static auto* buffer = new std::vector<CppLogEntry>();
    return *buffer;
}

// Formats into a string of exactly the needed length; false on failure.
bool formatv(std::string& out, const char* format, va_list args)
{
    if (format == nullptr) {
        return false;
    }
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) {
        return false;
    }
    out.resize(static_cast<size_t>(needed));
    std::vsnprintf(out.data(), static_cast<size_t>(needed) + 1, format, args);
    return true;
}

} // namespace

namespace kite {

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
    std::string text;
    va_list args;
    va_start(args, format);
    bool ok = formatv(text, format, args);
    va_end(args);
    if (ok) {
        writeOutput(text);
    }
}

void log(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    bool ok = formatv(text, format, args);
    va_end(args);
    if (!ok) {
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
    std::string text;
    va_list args;
    va_start(args, format);
    bool ok = formatv(text, format, args);
    va_end(args);
    if (!ok) {
        return;
    }
    std::lock_guard<std::mutex> lock(cppLogMutex());
    cppLogBuffer().emplace_back(category ? category : "", std::move(text));
}

std::vector<CppLogEntry> cpp_log_take()
{
    std::vector<CppLogEntry> taken;
    std::lock_guard<std::mutex> lock(cppLogMutex());
    taken.swap(cppLogBuffer());
    return taken;
}
