#pragma once
// The width a label of one line of text takes, found from the font's own
// metrics without making the label: the letter definitions of the font's
// shared glyph atlas for a TrueType font (the letters are rendered into the
// atlas, where the label finds them later), the device text renderer's
// measuring for a system font. A layout that tries many cuts of a text
// measures them here and makes labels only for the pieces it keeps.
// Main thread only.

#include <string>

namespace kite {

class FontAtlas;

class LineMeasure {
public:
    // The font as Label::create takes it: a TrueType file when `fontName`
    // names an existing file, else a system font; the size as a label holds
    // it.
    LineMeasure(const std::string& fontName, float fontSize);
    ~LineMeasure();
    LineMeasure(const LineMeasure&) = delete;
    LineMeasure& operator=(const LineMeasure&) = delete;

    // False when a label could not be made in that font (a TrueType file
    // that does not load).
    bool ok() const { return _ok; }

    // The content width, in points, of a label holding `text` (one line: no
    // line feed) without dimensions. A system-font text too wide for one
    // text bitmap is measured all the same, where its label would be empty:
    // a layout cuts it into lines that each get their bitmap.
    float width(const std::string& text) const;

    // The content height, in points, of a label holding one line of text
    // without dimensions (the font's line height): the height a blank line
    // of this font takes. 0 when nothing could be measured.
    float lineHeight() const;

private:
    float trueTypeWidth(const std::string& text) const;
    float systemFontWidth(const std::string& text) const;

    FontAtlas* _atlas = nullptr;  // one reference, given back to the cache
    std::string _systemFont;
    int _fontSize = 0;
    bool _ok = false;
};

} // namespace kite
