/*
 * Passes a line on, folds it into the run of the line before it, or counts it against its kind's
 * bound for the current second. write, flush and tick take the mutex; endRun and writeLeftOut rely
 * on it being held and write out the pending counts, the run's before the kind's.
 */
#include "kite/foundation/RepeatedLines.h"

#include <time.h>

namespace kite {

std::string RepeatedLines::countLine(size_t repeats)
{
    return "last line repeated " + std::to_string(repeats) + " more times\n";
}

std::string RepeatedLines::leftOutLine(size_t count, const std::string& kind)
{
    std::string shown = kind;
    while (!shown.empty() && shown.back() == '\n') {
        shown.pop_back();
    }
    return "left out " + std::to_string(count) + " more lines like \"" + shown + "\"\n";
}

int64_t RepeatedLines::now() const
{
    if (clock_ != nullptr) {
        return clock_();
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

void RepeatedLines::limitKinds(unsigned lines, Clock clock)
{
    std::lock_guard<std::mutex> lock(mutex_);
    kindLines_ = lines;
    clock_ = clock;
}

void RepeatedLines::passRepeats(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    passRepeats_ = on;
}

void RepeatedLines::endRun()
{
    if (open_ && repeats_ > 0) {
        writer_(category_, countLine(repeats_));
    }
    open_ = false;
    repeats_ = 0;
    age_ = 0;
}

void RepeatedLines::writeLeftOut(const std::string& name, Kind& kind)
{
    if (kind.leftOut == 0) {
        return;
    }
    // After the open run's count, which came before these lines.
    endRun();
    writer_(kind.category, leftOutLine(kind.leftOut, name));
    kind.leftOut = 0;
}

void RepeatedLines::write(const std::string& category, const std::string& text, const char* kind)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ && text == text_ && category == category_) {
        if (passRepeats_) {
            writer_(category, text);
        } else {
            ++repeats_;
        }
        return;
    }
    if (kind != nullptr && kindLines_ > 0) {
        const int64_t second = now();
        auto it = kinds_.try_emplace(kind).first;
        Kind& k = it->second;
        if (k.second != second) {
            // The old second's count goes out before this line and before the counters start
            // again.
            writeLeftOut(it->first, k);
            k.second = second;
            k.written = 0;
        }
        // With kindLines_ at 2, the first two lines of a second bring written to 2; the next three
        // only bring leftOut to 3.
        if (k.written >= kindLines_) {
            ++k.leftOut;
            k.category = category;
            return;
        }
        ++k.written;
    }
    // Closes the old run while category_ still names it; its count must precede the new line.
    endRun();
    writer_(category, text);
    open_ = true;
    category_ = category;
    text_ = text;
}

void RepeatedLines::flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    endRun();
    for (auto& [name, kind] : kinds_) {
        writeLeftOut(name, kind);
    }
    kinds_.clear();
}

void RepeatedLines::tick()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // age_ grows only while repeats wait, and new repeats do not reset it, so even a steady run
    // reports after run_ticks ticks. endRun closes the run, so the next equal line is written in
    // full.
    if (open_ && repeats_ > 0 && ++age_ >= run_ticks) {
        endRun();
    }
    if (kindLines_ == 0 || kinds_.empty()) {
        return;
    }
    const int64_t second = now();
    for (auto& [name, kind] : kinds_) {
        if (kind.second != second) {
            writeLeftOut(name, kind);
        }
    }
}

} // namespace kite
