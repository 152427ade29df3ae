#pragma once
// The engine's questions to the device: the screen's dots per inch, the
// accelerometer switches, system-font text rendered into an RGBA bitmap, and
// the alert box.

#include "kite/foundation/Data.h"
#include "kite/foundation/FontDefinition.h"

#include <string>
#include <vector>

namespace kite {

class Device {
public:
    // Dots per inch of the screen: the platform profile's scale times 132 for
    // a pad, 163 for a phone and 160 for any other idiom, truncated. Computed
    // once per profile.
    static int getDPI();

    // Forward to the accelerometer dispatcher (created on first use).
    static void setAccelerometerEnabled(bool isEnabled);
    static void setAccelerometerInterval(float interval);

    // Renders `text` (UTF-8) with the definition's font name, size,
    // dimensions, fill colour and stroke into a bitmap of premultiplied RGBA
    // bytes, rows top to bottom, packed. `align`: the high nibble is the
    // vertical alignment (1 top, 3 centre, anything else bottom), the low
    // nibble the horizontal one (2 right, 3 centre, anything else left).
    // On success fills width, height and premultiplied (always true); on
    // failure returns an empty Data and leaves them untouched.
    static Data createTextBitmap(const char* text, const FontDefinition& textDefinition, unsigned char align,
                                 int& width, int& height, bool& premultiplied);
};

// Shows an alert: writes one line to standard output, records the alert and
// returns at once. A null pointer counts as no text.
void MessageBox(const char* message, const char* title);

struct AlertRecord {
    std::string title;
    std::string message;
};

// The alerts shown since the last call, oldest first; the record is emptied.
std::vector<AlertRecord> takeRecordedAlerts();

} // namespace kite
