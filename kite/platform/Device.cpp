/*
 * Answers the dots-per-inch question from the platform profile, forwards the accelerometer
 * switches to the shared dispatcher, and keeps shown alerts in a list until takeRecordedAlerts()
 * empties it.
 */
#include "kite/platform/Device.h"

#include "kite/platform/Accelerometer.h"
#include "kite/platform/PlatformProfile.h"

#include <cstdio>

namespace kite {

int Device::getDPI()
{
    static int s_dpi = -1;
    static unsigned s_profileGeneration = 0;
    // A new profile generation makes the cached value stale; -1 marks that nothing was computed
    // yet.
    if (s_dpi == -1 || s_profileGeneration != PlatformProfile::generation()) {
        const PlatformProfile& profile = PlatformProfile::current();
        float base = 160.0f;
        if (profile.idiom == int(UserInterfaceIdiom::PAD)) {
            base = 132.0f;
        } else if (profile.idiom == int(UserInterfaceIdiom::PHONE)) {
            base = 163.0f;
        }
        // A phone at scale 1.5 gives 244.5, stored as 244.
        s_dpi = int(profile.screenScale * base);
        s_profileGeneration = PlatformProfile::generation();
    }
    return s_dpi;
}

void Device::setAccelerometerEnabled(bool isEnabled)
{
    KTAccelerometerDispatcher::sharedAccelerometerDispather()->setAccelerometerEnabled(isEnabled);
}

void Device::setAccelerometerInterval(float interval)
{
    KTAccelerometerDispatcher::sharedAccelerometerDispather()->setAccelerometerInterval(interval);
}

namespace {
std::vector<AlertRecord> s_alerts;
// Alerts nobody takes are kept up to this many, the oldest dropped first.
constexpr size_t kMaxRecordedAlerts = 256;

std::string oneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}
} // namespace

void MessageBox(const char* message, const char* title)
{
    AlertRecord record{title != nullptr ? title : "", message != nullptr ? message : ""};
    // Line breaks become spaces only in the printed copies, so an alert stays on one line while
    // its record keeps the text unchanged.
    std::printf("[alert] %s: %s\n", oneLine(record.title).c_str(), oneLine(record.message).c_str());
    std::fflush(stdout);
    if (s_alerts.size() >= kMaxRecordedAlerts) {
        s_alerts.erase(s_alerts.begin());
    }
    s_alerts.push_back(std::move(record));
}

std::vector<AlertRecord> takeRecordedAlerts()
{
    std::vector<AlertRecord> taken;
    // Swapping with an empty vector hands over the whole list and empties the record without
    // copying strings.
    taken.swap(s_alerts);
    return taken;
}

} // namespace kite
