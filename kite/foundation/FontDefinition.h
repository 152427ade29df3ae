#pragma once
// Plain records describing a text's font: a system-font text with its layout,
// colours and effects (FontDefinition), and a TrueType font choice (TTFConfig).
// Both are copied by value; the device text renderer, textures, labels and the
// script conversions read them.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Types.h"

#include <string>

namespace kite {

enum class TextHAlignment : int {
    LEFT = 0,
    CENTER = 1,
    RIGHT = 2,
};

enum class TextVAlignment : int {
    TOP = 0,
    CENTER = 1,
    BOTTOM = 2,
};

struct FontDefinition {
    std::string fontName;
    int fontSize = 0;  // points
    TextHAlignment fontAlignmentH = TextHAlignment::CENTER;
    TextVAlignment fontAlignmentV = TextVAlignment::TOP;
    // The text's box and its maximum line width; 0 on an axis: no constraint.
    Size fontDimensions;
    Color3B fontFillColor = Color3B::WHITE;

    bool shadowEnabled = false;
    Size shadowOffset;
    float shadowBlur = 0.0f;
    float shadowOpacity = 0.0f;

    bool strokeEnabled = false;
    Color3B strokeColor = Color3B::BLACK;
    float strokeSize = 0.0f;
};

// Which glyphs a TrueType font atlas prepares.
enum class GlyphCollection : int {
    DYNAMIC = 0,
    NEHE = 1,
    ASCII = 2,
    CUSTOM = 3,
};

struct TTFConfig {
    std::string fontFilePath;
    int fontSize = 12;
    GlyphCollection glyphs = GlyphCollection::DYNAMIC;
    // The characters of the CUSTOM collection; not owned.
    const char* customGlyphs = nullptr;
    bool distanceFieldEnabled = false;
    int outlineSize = 0;

    TTFConfig(const char* filePath = "", int size = 12, GlyphCollection glyphCollection = GlyphCollection::DYNAMIC,
              const char* customGlyphCollection = nullptr, bool useDistanceField = false, int outline = 0)
        : fontFilePath(filePath == nullptr ? "" : filePath),
          fontSize(size),
          glyphs(glyphCollection),
          customGlyphs(customGlyphCollection),
          distanceFieldEnabled(useDistanceField),
          outlineSize(outline)
    {
    }
};

} // namespace kite
