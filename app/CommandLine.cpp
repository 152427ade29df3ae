/*
 * Turns the arguments into ClientOptions with CLI11, or into a text to print. Every value is
 * checked during the parse; the frame count, frame size and scale are held as text and converted
 * by the same functions only once the whole line is accepted. Directories are only inspected here:
 * client_main calls make_writable_directory after a RUN result to create the writable one. RUN
 * leaves the text alone, while help, version and error each fill it.
 */
#include "app/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KITE_VERSION
#error "KITE_VERSION must give the project's version"
#endif

namespace inf {

namespace {

// Accepts plain decimal digits within min and max, both included; `out` is untouched on failure.
bool parseInteger(const std::string& text, long long min, long long max, long long& out)
{
    // The largest long long has 19 digits, so 20 characters leave a little room for leading zeros;
    // values too large for the type are caught through errno.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    // strtoll itself would take leading spaces and a sign, so " 5" and "+5" are refused here.
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    // strtoll does not reset errno on success, so an old error would otherwise look like an
    // overflow.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < min || v > max) {
        return false;
    }
    out = v;
    return true;
}

bool parseFrameSize(const std::string& text, int& width, int& height)
{
    // Splits at the first lower-case "x": "1136x640" gives "1136" and "640". A second one, as in
    // "800x600x2", stays in the height and fails the digit check, and a missing side fails as
    // empty text.
    size_t x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
    // Both sides are parsed into locals first, so the outputs change together or not at all.
    long long w = 0;
    long long h = 0;
    if (!parseInteger(text.substr(0, x), 1, kMaxFrameSide, w) ||
        !parseInteger(text.substr(x + 1), 1, kMaxFrameSide, h)) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool parseScale(const std::string& text, double& out)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    // strtod reads the decimal point of the current locale; client_main sets "C" before parsing,
    // so "1.5" is read in full.
    double v = std::strtod(text.c_str(), &end);
    // The whole text must be used, so "2x" fails. The finite test is needed for "nan", which
    // neither range comparison would reject.
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v) || v < kMinScale || v > kMaxScale) {
        return false;
    }
    out = v;
    return true;
}

// Why `path` cannot be the bundle: "" when it names an existing directory.
std::string bundleProblem(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a directory is accepted as the bundle.
    if (::stat(path.c_str(), &st) != 0) {
        return "no such directory: \"" + path + "\"";
    }
    if (!S_ISDIR(st.st_mode)) {
        return "not a directory: \"" + path + "\"";
    }
    return std::string();
}

// Why `path` cannot be the writable directory: "" when it names a directory
// the client may write in, or a path whose nearest existing ancestor is such a
// directory (the missing ones are made at start). Nothing is created here.
std::string writableProblem(const std::string& path)
{
    // Climbs from the path to its nearest existing ancestor. For "/data/kite/save" with only
    // "/data" present, it probes the full path, then "/data/kite", then "/data", whose type and
    // permissions decide the answer.
    std::string probe = path;
    // True while `probe` is still the path as given; it chooses between messages about the path
    // itself and messages about an ancestor.
    bool exists = true;
    // The limit bounds the climb; a path with more missing levels than this is refused by the last
    // return.
    for (int depth = 0; depth < 256; ++depth) {
        struct stat st;
        if (::stat(probe.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                return exists ? "not a directory: \"" + path + "\""
                              : "cannot be made, \"" + probe + "\" is not a directory";
            }
            // Creating an entry in a directory takes both write and search permission, hence the
            // two flags.
            if (::access(probe.c_str(), W_OK | X_OK) != 0) {
                return exists ? "directory not writable: \"" + path + "\""
                              : "cannot be made in \"" + probe + "\", which is not writable";
            }
            return std::string();
        }
        // Only these two errors mean the answer may lie further up. ENOTDIR comes from a path such
        // as "file/sub", where the next probe finds "file" and reports it. Others, such as a
        // denied search, end the climb.
        if (errno != ENOENT && errno != ENOTDIR) {
            return "cannot be used: \"" + probe + "\"";
        }
        // A symbolic link to nothing: no directory can be made through it.
        if (::lstat(probe.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return exists ? "a symbolic link to nothing: \"" + path + "\""
                          : "cannot be made, \"" + probe + "\" is a symbolic link to nothing";
        }
        exists = false;
        // Trailing slashes would make rfind return the same directory instead of its parent; the
        // size test keeps "/" whole.
        while (probe.size() > 1 && probe.back() == '/') {
            probe.pop_back();
        }
        const size_t slash = probe.rfind('/');
        // A relative path ends at the current directory: "save/slot" leads to "save", then ".".
        // For "/save" the slash is at 0 and the parent is "/".
        if (slash == std::string::npos) {
            probe = ".";
        } else {
            probe = slash == 0 ? std::string("/") : probe.substr(0, slash);
        }
    }
    return "cannot be used: \"" + path + "\"";
}

// A check of an option's text: the parse function decides, `need` says what
// was expected.
template <class Parse>
CLI::Validator checkWith(Parse parse, const std::string& need)
{
    // CLI11 takes an empty string as acceptance and anything else as the error message. The parse
    // function only gives its verdict here; the value is read again after the whole line has
    // passed.
    return CLI::Validator(
        [parse, need](std::string& text) { return parse(text) ? std::string() : need + ", not \"" + text + "\""; },
        "");
}

// The message of a parse error on one line.
std::string oneLine(std::string text)
{
    // Line breaks become spaces and the trailing ones are dropped, so "a\nb\n" gives "a b" and
    // client_main can print the error as a single line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

} // namespace

bool make_writable_directory(const std::string& path, std::string& text)
{
    std::error_code ec;
    // The error_code form reports failure without throwing. Its return value is no use as a test,
    // being false also when the directory already exists.
    std::filesystem::create_directories(path, ec);
    struct stat st;
    std::string reason;
    // The result is checked again even after a successful creation, because the directory may have
    // changed since the option was checked. Each branch reads errno straight after the call that
    // set it.
    if (ec) {
        reason = ec.message();
    } else if (::stat(path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        reason = "not a directory";
    } else if (::access(path.c_str(), W_OK | X_OK) != 0) {
        reason = std::strerror(errno);
    } else {
        return true;
    }
    text = "--writable: cannot be made or used: \"" + path + "\": " + reason;
    return false;
}

const char* client_version()
{
    return KITE_VERSION;
}

CommandLineResult parse_command_line(const std::vector<std::string>& args, ClientOptions& out, std::string& text)
{
    CLI::App app("Runs a Kite game: the scripts and assets of a bundle on the Kite engine, headless unless --window.\n"
                 "Exit status: 0 after the frames asked for or on system.exit, 1 when lua/main.lua fails or the\n"
                 "screenshot cannot be written, 2 for a bad command line, 128+N when ended by signal N\n"
                 "(SIGINT, SIGTERM, SIGHUP; the tagged log is written first).",
                 "kite-client");
    // Replaces CLI11's default flag, which also has the short form "-h"; only "--help" remains.
    app.set_help_flag("--help", "Print this help and exit.");
    app.set_version_flag("--version", std::string("kite-client ") + KITE_VERSION, "Print the version and exit.");
    app.get_formatter()->column_width(22);

    // Bound as text so that the parse functions above decide which forms are valid, not the
    // library's own number conversion.
    std::string frames;
    std::string frameSize;
    std::string scale;
    auto nonEmpty = [](const std::string& s) { return !s.empty(); };
    // A directory option: the problem with its value, "" when there is none.
    auto directoryCheck = [](std::string (*problem)(const std::string&)) {
        return CLI::Validator(
            [problem](std::string& text) { return text.empty() ? std::string("a directory, not \"\"") : problem(text); },
            "");
    };
    app.add_option("--bundle", out.bundle, "The game's bundle: lua/main.lua and its assets (an existing\n"
                                           "directory).\nDefault: the current directory.")
        ->type_name("DIR")
        ->check(directoryCheck(bundleProblem));
    app.add_option("--writable", out.writable,
                   "The game's writable directory, searched before the bundle\n"
                   "(a writable directory, made when missing; printed at start).\n"
                   "Default: $XDG_DATA_HOME/kite/<bundle folder name>-<hash of its path>/.")
        ->type_name("DIR")
        ->check(directoryCheck(writableProblem));
    // Zero is a real limit here, not "no limit"; runFrames treats only a negative count as
    // endless.
    app.add_option("--frames", frames, "Exit after drawing N frames.\nDefault: run until the game exits.")
        ->type_name("N")
        ->check(checkWith([](const std::string& s) { long long n = 0; return parseInteger(s, 0, kMaxFrames, n); },
                          "a whole number from 0 to " + std::to_string(kMaxFrames)));
    app.add_option("--screenshot", out.screenshot,
                   "Write the last drawn frame to FILE as PNG (headless or windowed).\nDefault: none.")
        ->type_name("FILE")
        ->check(checkWith(nonEmpty, "a file name"));
    app.add_flag("--window", out.window, "Draw in an X11 window ($DISPLAY) instead of headless.\nDefault: off.");
    app.add_option("--frame-size", frameSize, "The frame in pixels, each side 1 to " +
                                                  std::to_string(kMaxFrameSide) + ".\nDefault: 1136x640.")
        ->type_name("WxH")
        ->check(checkWith([](const std::string& s) { int w = 0, h = 0; return parseFrameSize(s, w, h); },
                          "WIDTHxHEIGHT, each from 1 to " + std::to_string(kMaxFrameSide)));
    app.add_option("--scale", scale, "The content scale, pixels per point, 1 to 3.\nDefault: 1.")
        ->type_name("S")
        ->check(checkWith([](const std::string& s) { double v = 0; return parseScale(s, v); },
                          "a number from 1 to 3"));
    app.add_flag("--fixed-step", out.fixedStep,
                 "Advance the frame clock by exactly the animation interval each\n"
                 "frame, without waiting: runs as fast as the machine and draws the\n"
                 "same pixels every time. The network, HTTP and audio threads keep\n"
                 "real time.\nDefault: off.");
    app.add_flag("--log", out.log,
                 "Echo every tagged-log entry to standard error as it is logged,\n"
                 "as \"[category] text\"; also write the scripts' print there\n"
                 "(silent otherwise) and log, once per calling line, a call of\n"
                 "an engine class method with arguments it does not take.\nDefault: off.");
    app.footer("Tagged-log entries that no script collected are written to standard error at exit.\n"
               "The scripting guide: docs/scripting.md; the script classes: docs/classes.md.");

    // The parser takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    // CallForHelp and CallForVersion derive from ParseError, so their handlers have to come before
    // the general one, or help would be reported as an error.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        text = app.help();
        return CommandLineResult::HELP;
    } catch (const CLI::CallForVersion& version) {
        text = std::string(version.what()) + "\n";
        return CommandLineResult::VERSION;
    } catch (const CLI::ParseError& error) {
        text = oneLine(error.what());
        return CommandLineResult::ERROR;
    }
    // Empty means the option was not given, since the checks refuse empty text; `out` then keeps
    // the default it came with. The results need no test because the same functions have already
    // accepted these texts: "800x600" simply sets 800 and 600.
    if (!frames.empty()) {
        parseInteger(frames, 0, kMaxFrames, out.frames);
    }
    if (!frameSize.empty()) {
        parseFrameSize(frameSize, out.frameWidth, out.frameHeight);
    }
    if (!scale.empty()) {
        parseScale(scale, out.scale);
    }
    return CommandLineResult::RUN;
}

} // namespace inf
