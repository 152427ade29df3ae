#pragma once
// The pieces of the device text renderer (Device::createTextBitmap): font
// lookup, measuring with word wrap, and the arithmetic that places the text
// in its bitmap. FreeType draws the glyphs, fontconfig finds system fonts.
// Main thread only.

#include <string>

namespace kite::devicetext {

// Fonts that stand in when a name resolves to nothing, and that supply the
// glyphs the chosen font lacks (the game's texts are Chinese).
inline constexpr const char* kDefaultFontFamily = "DejaVu Sans";
inline constexpr const char* kDefaultCJKFontFamily = "WenQuanYi Micro Hei";

// Largest text bitmap side and pixel count; larger texts are refused.
inline constexpr int kMaxBitmapSide = 8192;
inline constexpr long long kMaxBitmapPixels = 16LL * 1024 * 1024;
// Largest font size in pixels that is rendered.
inline constexpr int kMaxFontPixels = 2048;
// Longest text in bytes that is laid out; longer texts are refused before
// any layout, as laying out costs many times the text's size.
inline constexpr size_t kMaxTextBytes = 256 * 1024;

// Loads FreeType, the font configuration and the default faces on a helper
// thread while the rest of start-up goes on; the first text drawn or measured
// waits for it and takes what it loaded. The destructor waits for the thread,
// which never outlives the object. Made and destroyed on the main thread; a
// second one while the first lives does nothing.
class FontPreload {
public:
    FontPreload();
    ~FontPreload();
    // Waits for the helper thread to finish (at once when it has).
    void wait();
    FontPreload(const FontPreload&) = delete;
    FontPreload& operator=(const FontPreload&) = delete;

private:
    bool _owner = false;
};

// The file a font name draws with: the name as a file (through the search
// paths) first, then the family fontconfig matches for the name reduced to its
// last path component without extension, then the default font. "" when no
// font can be found at all.
std::string resolveFontFile(const std::string& fontName);

struct TextMeasure {
    int width = 0;       // widest line, whole pixels
    int height = 0;      // all lines
    int lineHeight = 0;  // one line
    int lineCount = 0;
};

// Measures UTF-8 text drawn with `fontName` at `pixelSize`: the text is split
// at every line feed and each part word-wrapped at `maxWidth` pixels (0 or
// less: no wrapping); words longer than a line, and text without spaces such
// as Chinese, break between characters. False when no font can be loaded or
// the size is out of range.
bool measureText(const std::string& text, const std::string& fontName, int pixelSize, int maxWidth,
                 TextMeasure* out);

// Where the first line starts below the top: 0 unless the box is higher than
// the text; then 0 for the top (vertical nibble 1), half the difference for
// the centre (3), the whole difference for the bottom (anything else).
int verticalStart(int boxHeight, int textHeight, unsigned char align);

// The margin a stroke adds on each side: ceil(strokeSize), 0 without stroke.
int strokeMargin(bool strokeEnabled, float strokeSize);

// The bitmap holds the box where the box is larger than the text, the text
// otherwise, and the stroke margin on every side.
void bitmapSize(int boxWidth, int boxHeight, int textWidth, int textHeight, int margin, int* width, int* height);

} // namespace kite::devicetext
