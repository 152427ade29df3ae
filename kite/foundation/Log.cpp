#include "kite/foundation/Log.h"

#include "kite/foundation/StringUtils.h"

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
