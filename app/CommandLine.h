#pragma once
// The client's command line:
//   kite-client [--bundle DIR] [--writable DIR] [--frames N] [--screenshot FILE]
//               [--window] [--frame-size WxH] [--scale S] [--fixed-step] [--log]
//               [--help] [--version]
// Every option with a value also takes the form --option=VALUE. `--help`
// describes each option with its default.

#include <string>
#include <vector>

namespace inf {

struct ClientOptions {
    std::string bundle;      // the bundle root; "" = the current directory
    std::string writable;    // the writable directory; "" = the default, one per bundle
    long long frames = -1;   // frames to draw before exiting; -1 = until the game exits
    std::string screenshot;  // where the last drawn frame is written as PNG; "" = nowhere
    bool window = false;     // an X11 window instead of the headless surface
    int frameWidth = 1136;   // the frame in pixels
    int frameHeight = 640;
    double scale = 1.0;      // the content scale (pixels per point), 1 to 3
    bool fixedStep = false;  // each frame advances the clock by the animation interval, no waiting
    bool log = false;        // the tagged log is echoed to standard error as it is logged
};

// Limits of the values the command line accepts.
constexpr int kMaxFrameSide = 8192;
constexpr double kMinScale = 1.0;
constexpr double kMaxScale = 3.0;
constexpr long long kMaxFrames = 100000000;

// What the command line asks for.
enum class CommandLineResult {
    RUN,      // run the game with the options parsed
    HELP,     // print the text (the options and their defaults) and exit 0
    VERSION,  // print the text (the version) and exit 0
    ERROR,    // the text is a one-line reason; exit 2
};

// Parses the arguments after the program name into out. For HELP and VERSION
// `text` is what goes to standard output; for ERROR it is the reason, one line
// without a newline (an unknown option, a missing value, a value out of
// range); out is then unspecified.
CommandLineResult parse_command_line(const std::vector<std::string>& args, ClientOptions& out, std::string& text);

// Makes the --writable directory `path` and the missing ones above it, then
// checks that it is a directory the client may write in. False with a
// one-line reason in `text` (as for ERROR above) when it cannot be made or
// used: the command line's check cannot see everything that stops it (a
// directory removed or replaced since, a file system that refuses).
bool make_writable_directory(const std::string& path, std::string& text);

// The program's version (the project's version of the build).
const char* client_version();

} // namespace inf
