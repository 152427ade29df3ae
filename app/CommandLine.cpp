#include "app/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace inf {

namespace {

bool parseInteger(const std::string& text, long long min, long long max, long long& out)
{
    if (text.empty() || text.size() > 20) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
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
    size_t x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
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
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v) || v < kMinScale || v > kMaxScale) {
        return false;
    }
    out = v;
    return true;
}

} // namespace

bool parse_command_line(const std::vector<std::string>& args, ClientOptions& out, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        if (name == "--window") {
            if (inlineValue) {
                error = "--window takes no value";
                return false;
            }
            out.window = true;
            continue;
        }
        if (name != "--bundle" && name != "--writable" && name != "--frames" && name != "--screenshot" &&
            name != "--frame-size" && name != "--scale") {
            error = "unknown option: " + args[i];
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (name == "--bundle" || name == "--writable" || name == "--screenshot") {
            if (value.empty()) {
                error = name + " needs a value";
                return false;
            }
            (name == "--bundle" ? out.bundle : name == "--writable" ? out.writable : out.screenshot) = value;
        } else if (name == "--frames") {
            if (!parseInteger(value, 0, kMaxFrames, out.frames)) {
                error = "--frames needs a whole number from 0 to " + std::to_string(kMaxFrames) + ": " + value;
                return false;
            }
        } else if (name == "--frame-size") {
            if (!parseFrameSize(value, out.frameWidth, out.frameHeight)) {
                error = "--frame-size needs WIDTHxHEIGHT, each from 1 to " + std::to_string(kMaxFrameSide) +
                        ": " + value;
                return false;
            }
        } else {
            if (!parseScale(value, out.scale)) {
                error = "--scale needs a number from 1 to 3: " + value;
                return false;
            }
        }
    }
    return true;
}

const char* usage_text()
{
    return "usage: kite-client [--bundle DIR] [--writable DIR] [--frames N] [--screenshot FILE]\n"
           "                   [--window] [--frame-size WxH] [--scale S]\n";
}

} // namespace inf
