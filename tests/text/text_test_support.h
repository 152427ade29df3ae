#pragma once
// Shared by the text tests: the fonts Debian ships (a Latin face and a CJK
// face), and a monospaced bitmap font written by the test: every glyph a
// 10 x 16 white box, advance 10, 2 pixels below the top of a 20-pixel line,
// for "a" to "z", "0" to "9", the space and the CJK letters 中 文 字 (ids 20013,
// 25991, 23383), with kerning(a, b) = -2.

#include "scene/scene_test_support.h"

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Vec3.h"

#include <fstream>
#include <string>
#include <vector>

#include <ostream>

// Exact comparisons and printing of the geometry the text tests check.
namespace kite {
inline bool operator==(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator==(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }
inline bool operator==(const Rect& a, const Rect& b) { return a.origin == b.origin && a.size == b.size; }
inline bool operator==(const Color3B& a, const Color3B& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline void PrintTo(const Vec2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
inline void PrintTo(const Size& v, std::ostream* os) { *os << "(" << v.width << " x " << v.height << ")"; }
inline void PrintTo(const Rect& v, std::ostream* os)
{
    *os << "(" << v.origin.x << ", " << v.origin.y << ", " << v.size.width << ", " << v.size.height << ")";
}
} // namespace kite

namespace kite::test {

inline const char* const kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kCJKFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

inline bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// The characters of the test bitmap font, in cell order (16 cells a row).
inline std::vector<unsigned> monoFontChars()
{
    std::vector<unsigned> ids;
    for (unsigned c = 'a'; c <= 'z'; ++c) {
        ids.push_back(c);
    }
    for (unsigned c = '0'; c <= '9'; ++c) {
        ids.push_back(c);
    }
    ids.push_back(' ');
    ids.push_back(20013);
    ids.push_back(25991);
    ids.push_back(23383);
    return ids;
}

// Writes mono.png (256 x 64, cells of 16 x 16 holding a 10 x 16 white box) and
// mono.fnt (text form) into the directory; `lineEnd` separates the lines.
inline bool writeMonoFont(const std::string& dir, const std::string& lineEnd = "\n")
{
    if (!writePng(dir + "mono.png", 256, 64, [](int x, int) {
            return x % 16 < 10 ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 0};
        })) {
        return false;
    }
    std::string fnt = "info face=\"Mono\" size=16 bold=0 italic=0 padding=0,0,0,0 spacing=1,1" + lineEnd +
                      "common lineHeight=20 base=16 scaleW=256 scaleH=64 pages=1 packed=0" + lineEnd +
                      "page id=0 file=\"mono.png\"" + lineEnd;
    const auto ids = monoFontChars();
    fnt += "chars count=" + std::to_string(ids.size()) + lineEnd;
    for (size_t i = 0; i < ids.size(); ++i) {
        fnt += "char id=" + std::to_string(ids[i]) + " x=" + std::to_string((i % 16) * 16) +
               " y=" + std::to_string((i / 16) * 16) +
               " width=10 height=16 xoffset=0 yoffset=2 xadvance=10 page=0 chnl=15" + lineEnd;
    }
    fnt += "kernings count=1" + lineEnd + "kerning first=97 second=98 amount=-2" + lineEnd;
    return writeFile(dir + "mono.fnt", fnt);
}

} // namespace kite::test
