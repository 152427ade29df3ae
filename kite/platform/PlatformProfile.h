#pragma once
// What the process knows about the screen it pretends to run on: its scale,
// the device idiom and the interface orientation. It stands in for the
// device's own screen and device objects; the command line (or a test) sets
// it at start-up, on the main thread, before anything reads it.

namespace kite {

enum class UserInterfaceIdiom : int {
    PHONE = 0,
    PAD = 1,
};

// The numbering of the orientation the accelerometer samples are turned into.
enum class InterfaceOrientation : int {
    PORTRAIT = 1,
    PORTRAIT_UPSIDE_DOWN = 2,
    LANDSCAPE_RIGHT = 3,
    LANDSCAPE_LEFT = 4,
};

struct PlatformProfile {
    // Pixels per point of the screen (the content scale).
    float screenScale = 1.0f;
    // A UserInterfaceIdiom value, or any other number for an idiom that is
    // neither phone nor pad.
    int idiom = int(UserInterfaceIdiom::PHONE);
    // An InterfaceOrientation value; other values count as portrait.
    int statusBarOrientation = int(InterfaceOrientation::PORTRAIT);

    // The process-wide profile; the defaults above until set.
    static const PlatformProfile& current();
    // Replaces the process-wide profile. Values computed from the profile once
    // (the screen's dots per inch) are computed again on their next use.
    static void setCurrent(const PlatformProfile& profile);
    // A counter that changes with every setCurrent.
    static unsigned generation();
};

} // namespace kite
