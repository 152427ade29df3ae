#pragma once
// Property-list text for the sprite-sheet tests, and the sheet image they
// share: a 64 x 64 PNG holding a 16 x 8 picture (left half red, right half
// green) twice: upright at (0, 0) and turned a quarter clockwise at (32, 0),
// plus a solid blue 8 x 8 square at (0, 32) and a solid white one at (16, 32).

#include "scene_test_support.h"

#include <string>

namespace kite {
namespace test {

inline std::string plistKey(const std::string& k)
{
    return "<key>" + k + "</key>";
}
inline std::string plistString(const std::string& s)
{
    return "<string>" + s + "</string>";
}
inline std::string plistInt(int n)
{
    return "<integer>" + std::to_string(n) + "</integer>";
}
inline std::string plistReal(double d)
{
    return "<real>" + std::to_string(d) + "</real>";
}
inline std::string plistBool(bool b)
{
    return b ? "<true/>" : "<false/>";
}
inline std::string plistDict(const std::string& body)
{
    return "<dict>" + body + "</dict>";
}
inline std::string plistDocument(const std::string& rootDictBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + plistDict(rootDictBody) +
           "</plist>\n";
}
// The root of a sheet: "frames" and, when format >= 0, "metadata".
inline std::string sheetDocument(const std::string& framesBody, int format, const std::string& textureFile)
{
    std::string meta;
    if (format >= 0) {
        meta = plistKey("metadata") +
               plistDict(plistKey("format") + plistInt(format) +
                         (textureFile.empty() ? "" : plistKey("textureFileName") + plistString(textureFile)));
    }
    return plistDocument(plistKey("frames") + plistDict(framesBody) + meta);
}

constexpr Pixel kRedPx{255, 0, 0, 255};
constexpr Pixel kGreenPx{0, 255, 0, 255};
constexpr Pixel kBluePx{0, 0, 255, 255};
constexpr Pixel kWhitePx{255, 255, 255, 255};
constexpr Pixel kNonePx{0, 0, 0, 0};

inline bool writeSheetImage(const std::string& path)
{
    return writePng(path, 64, 64, [](int x, int y) {
        if (x < 16 && y < 8) {
            return x < 8 ? kRedPx : kGreenPx;  // upright
        }
        if (x >= 32 && x < 40 && y < 16) {
            return y < 8 ? kRedPx : kGreenPx;  // turned: picture x runs down the sheet
        }
        if (y >= 32 && y < 40 && x < 8) {
            return kBluePx;
        }
        if (y >= 32 && y < 40 && x >= 16 && x < 24) {
            return kWhitePx;
        }
        return kNonePx;
    });
}

// A format 2 frame: rect, offset, original size, rotated.
inline std::string format2Frame(const std::string& name, const std::string& rect, const std::string& offset,
                                const std::string& sourceSize, bool rotated)
{
    return plistKey(name) + plistDict(plistKey("frame") + plistString(rect) + plistKey("offset") +
                                      plistString(offset) + plistKey("rotated") + plistBool(rotated) +
                                      plistKey("sourceSize") + plistString(sourceSize));
}

} // namespace test
} // namespace kite
