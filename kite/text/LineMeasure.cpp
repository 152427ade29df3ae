#include "kite/text/LineMeasure.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/FontDefinition.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/platform/DeviceText.h"
#include "kite/renderer/Texture2D.h"
#include "kite/text/Font.h"
#include "kite/text/FontAtlas.h"
#include "kite/text/FontAtlasCache.h"
#include "kite/text/Label.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace kite {

LineMeasure::LineMeasure(const std::string& fontName, float fontSize)
{
    FileUtils* files = FileUtils::getInstance();
    if (files != nullptr && files->isFileExist(fontName)) {
        _atlas = FontAtlasCache::getTTFAtlas(TTFConfig(fontName.c_str(), Label::wholeFontSize(fontSize)));
        _ok = _atlas != nullptr;
        return;
    }
    // A system-font label takes a name with "fonts/" in it for a TrueType
    // file; when there is none it draws with its default font.
    _systemFont = fontName.find("fonts/") == std::string::npos ? fontName : std::string("fonts/default.ttf");
    _fontSize = Label::wholeFontSize(fontSize);
    _ok = true;
}

LineMeasure::~LineMeasure()
{
    if (_atlas != nullptr) {
        FontAtlasCache::releaseFontAtlas(_atlas);
    }
}

float LineMeasure::width(const std::string& text) const
{
    if (!_ok) {
        return 0.0f;
    }
    return _atlas != nullptr ? trueTypeWidth(text) : systemFontWidth(text);
}

float LineMeasure::lineHeight() const
{
    if (!_ok) {
        return 0.0f;
    }
    if (_atlas != nullptr) {
        // A label of one line is the font's common line height high, in
        // whole pixels.
        const double pixels = std::max(0.0, std::floor(static_cast<double>(_atlas->getCommonLineHeight())));
        return static_cast<float>(std::min(pixels, static_cast<double>(INT_MAX))) /
               RunningLoop::current().pixelScale();
    }
    // A system-font label of one line is as high as its text bitmap: the
    // font's line height. A space is measured for it, though it has no ink
    // (its width is 0, and a label of it alone no bitmap).
    const float scale = Texture2D::contentScaleFactor();
    devicetext::TextMeasure measured;
    if (!devicetext::measureText(" ", _systemFont, clampedCast<int>(static_cast<float>(_fontSize) * scale), 0,
                                 &measured) ||
        measured.height <= 0) {
        return 0.0f;
    }
    return static_cast<float>(measured.height) / scale;
}

float LineMeasure::trueTypeWidth(const std::string& text) const
{
    // The label's own layout of one line, with its pen.
    std::u16string letters;
    if (!StringUtils::UTF8ToUTF16(text, letters) || letters.empty()) {
        return 0.0f;
    }
    _atlas->prepareLetters(letters);
    int kerned = 0;
    const std::unique_ptr<int[]> kernings(_atlas->getFont()->getHorizontalKerningForTextUTF16(letters, kerned));
    const float scale = RunningLoop::current().pixelScale();
    LetterPen pen;
    FontLetterDefinition def;
    for (size_t i = 0; i < letters.size(); ++i) {
        if (!_atlas->getLetterDefinition(letters[i], def) || !def.isValid) {
            continue;  // a missing letter takes no room
        }
        const long long kerning =
            kernings != nullptr && i < static_cast<size_t>(kerned) ? kernings[i] : 0;
        pen.place(def.xAdvance, kerning, def.width);
    }
    return pen.width(scale) / scale;
}

float LineMeasure::systemFontWidth(const std::string& text) const
{
    // The label's text bitmap is as wide as the text's longest line, in
    // pixels of the font size times the content scale.
    if (text.empty()) {
        return 0.0f;
    }
    const float scale = Texture2D::contentScaleFactor();
    devicetext::TextMeasure measured;
    if (!devicetext::measureText(text, _systemFont, clampedCast<int>(static_cast<float>(_fontSize) * scale), 0,
                                 &measured) ||
        measured.width <= 0 || measured.height <= 0) {
        return 0.0f;
    }
    return static_cast<float>(measured.width) / scale;
}

} // namespace kite
