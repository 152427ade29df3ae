#pragma once
// The client's command line:
//   kite-client [--bundle DIR] [--writable DIR] [--frames N] [--screenshot FILE]
//               [--window] [--frame-size WxH] [--scale S]
// Every option with a value also takes the form --option=VALUE.

#include <string>
#include <vector>

namespace inf {

struct ClientOptions {
    std::string bundle;      // the bundle root; "" = the current directory
    std::string writable;    // the writable directory; "" = the default
    long long frames = -1;   // frames to draw before exiting; -1 = until the game exits
    std::string screenshot;  // where the last drawn frame is written as PNG; "" = nowhere
    bool window = false;     // an X11 window instead of the headless surface
    int frameWidth = 1136;   // the frame in pixels
    int frameHeight = 640;
    double scale = 1.0;      // the content scale (pixels per point), 1 to 3
};

// Limits of the values the command line accepts.
constexpr int kMaxFrameSide = 8192;
constexpr double kMinScale = 1.0;
constexpr double kMaxScale = 3.0;
constexpr long long kMaxFrames = 100000000;

// Parses the arguments after the program name into out. False with a one-line
// message in error for an unknown option, a missing value or a value out of
// range; out is then unspecified.
bool parse_command_line(const std::vector<std::string>& args, ClientOptions& out, std::string& error);

// The usage text (ends with a newline).
const char* usage_text();

} // namespace inf
