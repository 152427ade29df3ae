#pragma once
// Collapses runs of identical lines. A server that sends the same bad message
// thousands of times a second, or a handler that fails every frame, must not
// turn each one into a line of output: the first line of a run is written,
// its repeats are only counted, and when the run ends one more line says how
// many repeats there were:
//
//     [msg::once] msg[7] handle not found!
//     last line repeated 14877 more times
//
// A run ends with the first different line, with flush(), and, so that a
// count is never held back for long, with the tick() that finds it open for
// run_ticks ticks (the dispatch pass and the frame loop tick once a frame).
// Thread-safe: the connection code writes from the socket thread and the main
// thread. The writer is called with the lines' own lock held: it must not
// write to the same RepeatedLines.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace kite {

class RepeatedLines {
public:
    // Writes one line: (category, text) in the tagged log, or text alone
    // (category empty) on the output.
    using Writer = std::function<void(const std::string& category, const std::string& text)>;

    static constexpr unsigned run_ticks = 300;

    explicit RepeatedLines(Writer writer) : writer_(std::move(writer)) {}
    RepeatedLines(const RepeatedLines&) = delete;
    RepeatedLines& operator=(const RepeatedLines&) = delete;

    // Writes the line unless it repeats the line before it.
    void write(const std::string& category, const std::string& text);
    // Ends the open run, writing its count when it has repeats.
    void flush();
    void tick();

    // The line that closes a run of 1 + repeats lines.
    static std::string countLine(size_t repeats);

private:
    void endRun();  // mutex held

    std::mutex mutex_;
    Writer writer_;
    bool open_ = false;
    std::string category_;
    std::string text_;
    size_t repeats_ = 0;
    unsigned age_ = 0;
};

} // namespace kite
