/*
 * Keeps pending notifications in a vector in the order they were added, and fires them only when
 * fireDue is called; no timer or thread here does it. One mutex guards the list, the badge and the
 * clock, so calls may come from several threads. The clock feeds fireDue, which uses nextLocalTime
 * to move daily entries on.
 */
#include "client/platform/LocalNotifications.h"

#include "kite/foundation/Log.h"

#include <ctime>

namespace inf {

NotificationSchedule* NotificationSchedule::getInstance()
{
    static NotificationSchedule* instance = new NotificationSchedule();  // lives to the end
    return instance;
}

void NotificationSchedule::setClock(std::function<int64_t()> now)
{
    std::lock_guard<std::mutex> guard(mutex_);
    clock_ = std::move(now);
}

int64_t NotificationSchedule::now()
{
    // The clock is copied out so that it runs without the mutex held; a clock that calls back into
    // this object would otherwise deadlock.
    std::function<int64_t()> clock;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        clock = clock_;
    }
    return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

void NotificationSchedule::schedule(const LocalNotification& n)
{
    std::lock_guard<std::mutex> guard(mutex_);
    scheduled_.push_back(n);
    cpp_log("notification", "[notification] scheduled: fire[%lld] daily[%d] badge[%d] body[%s]\n",
            static_cast<long long>(n.fireDate), n.repeatsDaily ? 1 : 0, n.badgeNumber, n.alertBody.c_str());
}

void NotificationSchedule::cancelAll()
{
    std::lock_guard<std::mutex> guard(mutex_);
    cpp_log("notification", "[notification] cancelled: %zu\n", scheduled_.size());
    scheduled_.clear();
}

std::vector<LocalNotification> NotificationSchedule::scheduled()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return scheduled_;
}

size_t NotificationSchedule::count()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return scheduled_.size();
}

void NotificationSchedule::fireDue()
{
    // Read before locking, because now() takes the same non-recursive mutex.
    int64_t t = now();
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<LocalNotification> kept;
    for (LocalNotification& n : scheduled_) {
        if (n.fireDate > t) {
            kept.push_back(n);
            continue;
        }
        cpp_log("notification", "[notification] fired: badge[%d] body[%s]\n", n.badgeNumber, n.alertBody.c_str());
        // When several are due at once, the last one in schedule order decides the badge, not the
        // one with the latest fireDate.
        badge_ = n.badgeNumber;
        if (n.repeatsDaily) {
            // Counting from t + 1 keeps an entry fired exactly at its time from getting the same
            // moment again. Counting from now rather than the old fireDate means days missed
            // meanwhile are not fired one by one.
            n.fireDate = nextLocalTime(t + 1, n.hour, n.minute);
            kept.push_back(n);
        }
    }
    scheduled_.swap(kept);
}

void NotificationSchedule::setBadgeNumber(int number)
{
    std::lock_guard<std::mutex> guard(mutex_);
    badge_ = number;
}

int NotificationSchedule::badgeNumber()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return badge_;
}

int64_t NotificationSchedule::nextLocalTime(int64_t after, int hour, int minute)
{
    time_t base = static_cast<time_t>(after);
    std::tm tm{};
    localtime_r(&base, &tm);
    for (int day = 0; day < 3; ++day) {
        std::tm candidate = tm;
        // mktime normalises an overflowing day, so the 31st plus one becomes the 1st. With after
        // at 10:30 and a target of 9:00, day 0 is already past and day 1 gives tomorrow's 9:00.
        candidate.tm_mday += day;
        candidate.tm_hour = hour;
        candidate.tm_min = minute;
        candidate.tm_sec = 0;
        // Has mktime work out daylight saving for the candidate's own date instead of reusing the
        // flag of the starting day.
        candidate.tm_isdst = -1;
        time_t t = mktime(&candidate);
        if (t != static_cast<time_t>(-1) && t >= base) {
            return static_cast<int64_t>(t);
        }
    }
    return after;
}

void NotificationSchedule::reset()
{
    std::lock_guard<std::mutex> guard(mutex_);
    scheduled_.clear();
    badge_ = 0;
    clock_ = nullptr;
}

} // namespace inf
