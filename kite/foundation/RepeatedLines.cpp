#include "kite/foundation/RepeatedLines.h"

namespace kite {

std::string RepeatedLines::countLine(size_t repeats)
{
    return "last line repeated " + std::to_string(repeats) + " more times\n";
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

void RepeatedLines::write(const std::string& category, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ && text == text_ && category == category_) {
        ++repeats_;
        return;
    }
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
}

void RepeatedLines::tick()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ && repeats_ > 0 && ++age_ >= run_ticks) {
        endRun();
    }
}

} // namespace kite
