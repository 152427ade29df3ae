#pragma once
// Local notifications on Linux: an in-process schedule with an injectable
// clock, every change logged (tagged log, category "notification"). Nothing
// is shown: a notification that comes due is logged, sets the application's
// icon badge to its badge number, and leaves the schedule unless it repeats
// daily. The schedule lives as long as the process.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace inf {

struct LocalNotification {
    // Seconds since 1970 of the next firing.
    int64_t fireDate = 0;
    bool repeatsDaily = false;
    // For daily ones: the local time of day they fire at.
    int hour = 0;
    int minute = 0;
    std::string alertBody;
    std::string alertAction;
    std::string soundName;
    int badgeNumber = 0;
};

class NotificationSchedule {
public:
    static NotificationSchedule* getInstance();

    // Seconds since 1970; null restores the system clock. Local times are in
    // the process's time zone (TZ).
    void setClock(std::function<int64_t()> now);
    int64_t now();

    // Adds a notification (the badge number as given).
    void schedule(const LocalNotification& notification);
    void cancelAll();
    // What is scheduled, in the order scheduled.
    std::vector<LocalNotification> scheduled();
    size_t count();

    // Fires everything due by now: logged, the badge set; once-only ones
    // leave the schedule, daily ones move on to their next day.
    void fireDue();

    // The application's icon badge number.
    void setBadgeNumber(int number);
    int badgeNumber();

    // The next moment (seconds since 1970) at or after `after` that is
    // hour:minute:00 local time.
    static int64_t nextLocalTime(int64_t after, int hour, int minute);

    // Empties the schedule, clears the badge and restores the clock.
    void reset();

private:
    NotificationSchedule() = default;

    std::mutex mutex_;
    std::function<int64_t()> clock_;
    std::vector<LocalNotification> scheduled_;
    int badge_ = 0;
};

} // namespace inf
