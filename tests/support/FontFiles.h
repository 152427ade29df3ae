#pragma once
// Font files for the tests and benchmarks that draw TrueType text, found
// through fontconfig by family rather than by a distribution's path.

#include <cstdio>
#include <string>

namespace kite::test {

// The file fontconfig gives for `family` (in `style`, such as "bold", when
// given); "" when it has none of that family (fc-match falls back to another
// family, which would draw other widths).
inline std::string fontFile(const std::string& family, const std::string& style = "")
{
    const std::string pattern = style.empty() ? family : family + ":" + style;
    const std::string command = "fc-match -f '%{family}\\n%{file}' '" + pattern + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string out;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, n);
    }
    pclose(pipe);
    const size_t lineEnd = out.find('\n');
    if (lineEnd == std::string::npos) {
        return "";
    }
    // The family line lists every name of the face, comma-separated.
    const std::string families = "," + out.substr(0, lineEnd) + ",";
    if (families.find("," + family + ",") == std::string::npos) {
        return "";
    }
    return out.substr(lineEnd + 1);
}

} // namespace kite::test
