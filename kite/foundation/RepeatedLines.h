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
//
// Lines that differ each time (a message id in the text, two lines taking
// turns) make no runs. Where such lines can come from outside, a bound per
// kind of line can be set (limitKinds): a kind is named by the caller, as a
// rule the printf format the line was made from, and at most so many lines
// of one kind are written per second of a clock. The lines of that kind
// beyond them in the same second are only counted; at the first write of the
// kind or tick() after that second, or at flush(), one line says how many
// were left out:
//
//     left out 65531 more lines like "[msg::once] msg[%u] handle not found!"
//
// A repeat of the line written last still only adds to its run, whatever its
// kind, and a line left out neither ends nor starts a run. Thread-safe: the connection code writes from the socket thread and
// the main thread. The writer is called with the lines' own lock held: it
// must not write to the same RepeatedLines.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace kite {

class RepeatedLines {
public:
    // Writes one line: (category, text) in the tagged log, or text alone
    // (category empty) on the output.
    using Writer = std::function<void(const std::string& category, const std::string& text)>;
    // Whole seconds of a clock that does not go back (tests inject one).
    using Clock = int64_t (*)();

    static constexpr unsigned run_ticks = 300;

    explicit RepeatedLines(Writer writer) : writer_(std::move(writer)) {}
    RepeatedLines(const RepeatedLines&) = delete;
    RepeatedLines& operator=(const RepeatedLines&) = delete;

    // At most `lines` lines of one kind per second of `clock` (null: the
    // monotonic clock); 0 lifts the bound (the default).
    void limitKinds(unsigned lines, Clock clock = nullptr);

    // With passRepeats on, a repeat of the line written last goes to the
    // writer like any other line instead of being counted here: for a writer
    // that folds runs itself (the tagged log, which must keep a count beside
    // the entry it counts whatever else is logged). The bound per kind still
    // applies to the other lines. Off by default.
    void passRepeats(bool on);

    // Writes the line unless it repeats the line before it. With a kind and
    // a bound set, unless that kind had its lines this second.
    void write(const std::string& category, const std::string& text, const char* kind = nullptr);
    // Ends the open run, writing its count when it has repeats, and every
    // kind's second, writing the counts of left-out lines: the next line of a
    // kind begins a new count. For the end of the program (and of a test).
    void flush();
    void tick();

    // The line that closes a run of 1 + repeats lines.
    static std::string countLine(size_t repeats);
    // The line that counts the left-out lines of a kind (its trailing
    // newline not quoted).
    static std::string leftOutLine(size_t count, const std::string& kind);

private:
    struct Kind {
        int64_t second = 0;
        unsigned written = 0;
        size_t leftOut = 0;
        std::string category;  // of the lines left out
    };

    void endRun();                                // mutex held
    void writeLeftOut(const std::string& name, Kind& kind);  // mutex held
    int64_t now() const;

    std::mutex mutex_;
    Writer writer_;
    bool open_ = false;
    bool passRepeats_ = false;
    std::string category_;
    std::string text_;
    size_t repeats_ = 0;
    unsigned age_ = 0;

    unsigned kindLines_ = 0;
    Clock clock_ = nullptr;
    std::map<std::string, Kind> kinds_;
};

} // namespace kite
