/*
 * Packs rendered glyphs into pages of pixels and remembers where each one lies. For a TrueType
 * font the constructor opens page 0; prepareLetters then renders unknown characters into the
 * single buffer _pageData, which stands for the current page, and uploadRows copies rows of it to
 * that page's texture. Full pages live on only as textures, since the buffer is zeroed for the
 * next one. For other fonts the buffer stays empty, and addTexture and addLetterDefinition bring
 * in pages and letters from outside. getLetterDefinition only looks up, so prepareLetters has to
 * run first for TrueType text.
 */
#include "kite/text/FontAtlas.h"

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/Texture2D.h"
#include "kite/text/Font.h"
#include "kite/text/FontFreeType.h"

#include <algorithm>
#include <cstring>

namespace kite {

FontAtlas::FontAtlas(Font& font) : _font(&font)
{
    // The atlas keeps its font alive because prepareLetters goes back to it for each new
    // character.
    _font->retain();
    auto* trueType = dynamic_cast<FontFreeType*>(_font);
    if (trueType == nullptr) {
        return;
    }
    _trueType = true;
    _commonLineHeight = static_cast<float>(trueType->getFontMaxHeight());
    _fontAscender = trueType->getFontAscender();
    if (trueType->isDistanceFieldEnabled()) {
        _glyphMargin = kDistanceFieldMargin;
    }
    // With an outline each pixel takes two bytes, so the buffer holds 512 x 512 x 2 = 524288 bytes
    // instead of 262144. It has to be filled in before openPage, which uploads it.
    _bytesPerPixel = trueType->getOutlineSize() > 0 ? 2 : 1;
    _pageData.assign(static_cast<size_t>(kPageSize) * kPageSize * _bytesPerPixel, 0);
    openPage();
}

FontAtlas::~FontAtlas()
{
    for (auto& page : _pages) {
        page.second->release();
    }
    _pages.clear();
    _font->release();
}

// Uploads _pageData as it stands, so starting a further page means zeroing the buffer and
// advancing _currentPage first. The filter setting is read only here; changing it later affects
// only pages opened afterwards.
bool FontAtlas::openPage()
{
    Texture2D* texture = Texture2D::poolNew();
    if (texture == nullptr) {
        return false;
    }
    const auto format = _bytesPerPixel == 2 ? Texture2D::PixelFormat::AI88 : Texture2D::PixelFormat::A8;
    texture->initWithData(_pageData.data(), static_cast<ssize_t>(_pageData.size()), format, kPageSize, kPageSize,
                          Size(kPageSize, kPageSize));
    if (_antialiasEnabled) {
        texture->setAntiAliasTexParameters();
    } else {
        texture->setAliasTexParameters();
    }
    addTexture(texture, _currentPage);
    texture->release();
    return true;
}

void FontAtlas::addTexture(Texture2D* texture, int page)
{
    if (texture == nullptr) {
        return;
    }
    // Retaining before the old page is released keeps the texture alive when the same one is set
    // again.
    texture->retain();
    auto it = _pages.find(page);
    if (it != _pages.end()) {
        it->second->release();
        it->second = texture;
    } else {
        _pages.emplace(page, texture);
    }
}

Texture2D* FontAtlas::getTexture(int page) const
{
    auto it = _pages.find(page);
    return it != _pages.end() ? it->second : nullptr;
}

void FontAtlas::addLetterDefinition(const FontLetterDefinition& def)
{
    _letters[def.codeUnit] = def;
}

bool FontAtlas::getLetterDefinition(char16_t letter, FontLetterDefinition& out) const
{
    auto it = _letters.find(letter);
    if (it == _letters.end()) {
        // On a miss only isValid is written; the other fields of `out` keep their earlier values.
        out.isValid = false;
        return false;
    }
    out = it->second;
    return true;
}

void FontAtlas::uploadRows(int fromRow, int rows)
{
    Texture2D* texture = getTexture(_currentPage);
    // Rows are cut at the page end: 31 rows from row 500 become 12.
    rows = std::min(rows, kPageSize - fromRow);
    if (texture == nullptr || rows <= 0) {
        return;
    }
    texture->updateWithData(_pageData.data() + static_cast<size_t>(fromRow) * kPageSize * _bytesPerPixel, 0, fromRow,
                            kPageSize, rows);
}

bool FontAtlas::prepareLetters(const std::u16string& text)
{
    auto* font = dynamic_cast<FontFreeType*>(_font);
    if (font == nullptr) {
        return false;
    }
    const float offsetAdjust = _glyphMargin / 2;
    const float scale = RunningLoop::current().pixelScale();
    const int lineHeight = static_cast<int>(_commonLineHeight + 1);
    const int bottomHeight = lineHeight - _fontAscender;
    int startY = static_cast<int>(_originY);
    bool newLetters = false;

    for (char16_t c : text) {
        // Stored letters are skipped even when they are invalid, so a character without a glyph is
        // asked of the font once, not on every call.
        if (_letters.count(c) != 0) {
            continue;
        }
        FontLetterDefinition def;
        def.codeUnit = c;
        long bitmapWidth = 0;
        long bitmapHeight = 0;
        Rect box;
        int xAdvance = 0;
        unsigned char* bitmap = font->renderGlyph(c, bitmapWidth, bitmapHeight, box, xAdvance);
        const float width = box.size.width + _glyphMargin;
        const float height = box.size.height + _glyphMargin;
        if (bitmap != nullptr && (width > kPageSize || height > kPageSize)) {
            // No page can hold it: it keeps its advance and shows nothing.
            cpp_log("error", "FontAtlas: glyph %u of %.0f x %.0f pixels does not fit a page\n",
                    static_cast<unsigned>(c), width, height);
            bitmap = nullptr;
        }
        if (bitmap == nullptr) {
            def.xAdvance = xAdvance;
            def.isValid = xAdvance != 0;
            _originX += 1;
        } else {
            def.width = width;
            def.height = height;
            def.offsetX = box.origin.x + offsetAdjust;
            def.offsetY = static_cast<float>(_fontAscender) + box.origin.y - offsetAdjust;
            // Without a glyph margin, offsetY, height and bottomMargin add up to the line height.
            // With line height 31, ascender 24, a box 20 high and origin.y -18, they are 6, 20 and
            // 5.
            def.bottomMargin = static_cast<int>(static_cast<float>(bottomHeight) - (height + box.origin.y + offsetAdjust));
            def.isValid = true;
            def.xAdvance = xAdvance;

            // A glyph 20 wide at x 500 would end at 520, past 512, so it starts a new shelf below
            // the tallest glyph of the old one.
            if (_originX + width > kPageSize) {
                _originY += std::max(static_cast<float>(lineHeight), _shelfHeight);
                _originX = 0;
                _shelfHeight = 0;
            }
            // A shelf that would reach past the last row starts a new page.
            if (_originY + lineHeight >= kPageSize || _originY + height > kPageSize) {
                // The full page has to be uploaded while _currentPage still names it and before
                // the buffer is zeroed. Rows above startY were finished by earlier calls.
                uploadRows(startY, kPageSize - startY);
                startY = 0;
                _originX = 0;
                _originY = 0;
                _shelfHeight = 0;
                std::fill(_pageData.begin(), _pageData.end(), 0);
                ++_currentPage;
                if (!openPage()) {
                    return true;
                }
            }
            font->copyGlyphToPage(_pageData.data(), kPageSize, kPageSize, static_cast<int>(_originX),
                                  static_cast<int>(_originY), bitmap, bitmapWidth, bitmapHeight);
            def.U = _originX / scale;
            def.V = _originY / scale;
            def.textureID = _currentPage;
            _originX += width + 1;
            _shelfHeight = std::max(_shelfHeight, height);
            // The position and box become points, while the packing above goes on in pixels: at
            // scale 2 a box 20 wide is stored as 10.
            def.width /= scale;
            def.height /= scale;
        }
        _letters[c] = def;
        newLetters = true;
    }
    if (newLetters) {
        const float shelf = std::max(static_cast<float>(lineHeight), _shelfHeight);
        uploadRows(0, static_cast<int>(shelf + _originY));
    }
    return true;
}

void FontAtlas::purgeTexturesAtlas()
{
    if (!_trueType || _pages.size() <= 1) {
        return;
    }
    for (auto it = _pages.begin(); it != _pages.end();) {
        if (it->first != 0) {
            it->second->release();
            it = _pages.erase(it);
        } else {
            ++it;
        }
    }
    // The definitions point into pages that are gone, so they go too, and the next prepareLetters
    // renders its letters afresh. The event comes last so that listeners meet an atlas already
    // reset.
    _letters.clear();
    std::fill(_pageData.begin(), _pageData.end(), 0);
    _currentPage = 0;
    _originX = 0;
    _originY = 0;
    _shelfHeight = 0;
    if (EventDispatcher* dispatcher = RunningLoop::current().eventDispatcher) {
        retain();  // a listener may give its reference back
        dispatcher->dispatchCustomEvent(kPurgeEvent, this);
        release();
    }
}

} // namespace kite
