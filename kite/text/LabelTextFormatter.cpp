// The layout of an atlas label: letters rendered into the atlas, placed pen
// by pen, wrapped, aligned, and turned into one quad each in the batch node of
// their page.

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/scene/ChildSnapshot.h"
#include "kite/text/Font.h"
#include "kite/text/Label.h"
#include "kite/scene/Sprite.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace kite {

void Label::alignText()
{
    if (_fontAtlas == nullptr || _currentUTF16String.empty()) {
        // Nothing to show: no letters, no size.
        for (SpriteBatchNode* batch : _batchNodes) {
            if (batch->getTextureAtlas() != nullptr) {
                batch->getTextureAtlas()->removeAllQuads();
            }
        }
        _limitShowCount = 0;
        _lettersInfo.clear();
        _lettersInfo.shrink_to_fit();
        fitQuadStores();
        Node::setContentSize(Size::ZERO);
        return;
    }
    for (SpriteBatchNode* batch : _batchNodes) {
        if (batch->getTextureAtlas() != nullptr) {
            batch->getTextureAtlas()->removeAllQuads();
        }
    }
    _fontAtlas->prepareLetters(_currentUTF16String);

    // One batch node per page, each drawing that page's texture: after a
    // purge or a change of atlas the pages are new textures.
    const auto& pages = _fontAtlas->getTextures();
    for (const auto& page : pages) {
        const auto index = static_cast<size_t>(page.first);
        if (index == 0) {
            if (getTexture() != page.second) {
                _textureAtlas->setTexture(page.second);
            }
            continue;
        }
        if (index < _batchNodes.size()) {
            if (_batchNodes[index]->getTexture() != page.second) {
                _batchNodes[index]->setTexture(page.second);
            }
            continue;
        }
        while (_batchNodes.size() < index) {
            // A gap in the page numbers never happens; keep the indexes right.
            _batchNodes.push_back(_batchNodes.front());
        }
        // Sized to its letters by the layout, as the label's own batch is.
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(page.second, 1);
        batch->setAnchorPoint(Vec2(0.0f, 1.0f));
        batch->setPosition(Vec2::ZERO);
        addOwnChild(batch, 0, -1);
        _batchNodes.push_back(batch);
    }
    // Pages the atlas no longer has.
    while (_batchNodes.size() > std::max<size_t>(1, pages.size())) {
        Node::removeChild(_batchNodes.back(), true);
        _batchNodes.pop_back();
    }

    LabelTextFormatter::layoutLetters(this);
    if (_maxLineWidth != 0 && Node::getContentSize().width > static_cast<float>(_maxLineWidth) &&
        LabelTextFormatter::wrapLines(this)) {
        LabelTextFormatter::layoutLetters(this);
    }
    if (_labelWidth != 0 || (_currNumLines > 1 && _hAlignment != TextHAlignment::LEFT)) {
        LabelTextFormatter::alignLines(this);
    }

    // Letter sprites handed out by getLetter follow their letters.
    const int length = static_cast<int>(_currentUTF16String.size());
    const ChildSnapshot children(_children);
    for (Node* child : children) {
        const int tag = child->getTag();
        if (tag >= length) {
            SpriteBatchNode::removeChild(child, true);
        } else if (tag >= 0) {
            auto* sprite = dynamic_cast<Sprite*>(child);
            if (sprite != nullptr && tag < static_cast<int>(_lettersInfo.size())) {
                const FontLetterDefinition& def = _lettersInfo[tag].def;
                sprite->setTexture(_fontAtlas->getTexture(def.textureID));
                sprite->setTextureRect(Rect(def.U, def.V, def.width, def.height));
            }
        }
    }
    updateQuads();
    updateColor();
}

bool Label::placeLetter(const Vec2& position, const FontLetterDefinition& def, int index)
{
    LetterPlacement& info = _lettersInfo[index];
    info.def = def;
    info.position = position;
    info.contentSize = Size(def.width, def.height);
    ++_limitShowCount;
    return def.isValid;
}

bool Label::placeBlank(int index)
{
    _lettersInfo[index].def.isValid = false;
    ++_limitShowCount;
    return false;
}

namespace {

// How a label's stores follow its text. A text that needs more quads than
// there is room for gets all it needs, and a third more when it grows from a
// text of its own (a text growing a letter at a time is not stored anew
// each letter), never more than a page holds. A text that needs less than a
// quarter of the room keeps twice its need and gives the rest back; any
// other keeps the stores as they are. So a text that changes between
// lengths up to four times apart keeps its stores however often it
// changes, and one that shrinks for good gives most back.
ssize_t quadRoom(ssize_t need, ssize_t capacity)
{
    if (need > capacity) {
        return std::min(std::max(need, capacity + capacity / 3 + 1), TextureAtlas::MAX_CAPACITY);
    }
    return need < capacity / 4 ? 2 * need : capacity;
}

} // namespace

void Label::fitQuadStores()
{
    // The quads each page's batch takes in updateQuads.
    std::vector<ssize_t> quads(_batchNodes.size(), 0);
    if (_reusedLetter != nullptr) {
        const int count = std::min(_limitShowCount, static_cast<int>(_lettersInfo.size()));
        for (int i = 0; i < count; ++i) {
            const FontLetterDefinition& def = _lettersInfo[i].def;
            const auto page = static_cast<size_t>(def.textureID);
            if (def.isValid && page < quads.size()) {
                quads[page] = std::min(quads[page] + 1, TextureAtlas::MAX_CAPACITY);
            }
        }
    }
    for (size_t page = 0; page < _batchNodes.size(); ++page) {
        TextureAtlas* atlas = _batchNodes[page]->getTextureAtlas();
        // A stand-in for a missing page number is the label's own batch again.
        if (atlas == nullptr || (page > 0 && _batchNodes[page] == _batchNodes[0])) {
            continue;
        }
        const ssize_t need = quads[page];
        const ssize_t room = quadRoom(need, atlas->getCapacity());
        if (room != atlas->getCapacity() && !atlas->resizeCapacity(room)) {
            cpp_log("error", "Label: no room for %d quads of its letters\n", static_cast<int>(need));
        }
    }
}

void Label::updateQuads()
{
    if (_reusedLetter == nullptr) {
        return;
    }
    fitQuadStores();
    const int count = std::min(_limitShowCount, static_cast<int>(_lettersInfo.size()));
    int undrawn = 0;
    for (int i = 0; i < count; ++i) {
        LetterPlacement& info = _lettersInfo[i];
        if (!info.def.isValid) {
            continue;
        }
        const auto page = static_cast<size_t>(info.def.textureID);
        if (page >= _batchNodes.size()) {
            continue;
        }
        SpriteBatchNode* batch = _batchNodes[page];
        // A page holds at most the atlas's maximum of quads: the letters past
        // it are not drawn, and said once for the whole update.
        if (batch->getTextureAtlas()->getTotalQuads() >= TextureAtlas::MAX_CAPACITY) {
            info.atlasIndex = -1;
            ++undrawn;
            continue;
        }
        _reusedRect = Rect(info.def.U, info.def.V, info.def.width, info.def.height);
        _reusedLetter->setTextureRect(_reusedRect, false, _reusedRect.size);
        _reusedLetter->setPosition(info.position);
        info.atlasIndex = static_cast<int>(batch->getTextureAtlas()->getTotalQuads());
        batch->insertQuadFromSprite(_reusedLetter, info.atlasIndex);
    }
    if (undrawn > 0) {
        cpp_log("error", "Label: %d letters are not drawn: a font page holds at most %d letters per label\n", undrawn,
                static_cast<int>(TextureAtlas::MAX_CAPACITY));
    }
}

Sprite* Label::getLetter(int letterIndex)
{
    if (_systemFontDirty || _currentLabelType == LabelType::SYSTEM_FONT) {
        return nullptr;
    }
    if (_contentDirty) {
        updateContent();
    }
    if (_textSprite != nullptr || letterIndex < 0 || letterIndex >= _limitShowCount ||
        letterIndex >= static_cast<int>(_lettersInfo.size())) {
        return nullptr;
    }
    const LetterPlacement& info = _lettersInfo[letterIndex];
    if (!info.def.isValid || info.atlasIndex < 0) {
        return nullptr;
    }
    if (auto* existing = dynamic_cast<Sprite*>(getChildByTag(letterIndex))) {
        return existing;
    }
    const auto page = static_cast<size_t>(info.def.textureID);
    if (page >= _batchNodes.size()) {
        return nullptr;
    }
    Sprite* letter = Sprite::createWithTexture(_fontAtlas->getTexture(info.def.textureID),
                                               Rect(info.def.U, info.def.V, info.def.width, info.def.height));
    if (letter == nullptr) {
        return nullptr;
    }
    SpriteBatchNode* batch = _batchNodes[page];
    letter->setBatchNode(batch);
    letter->setPosition(
        Vec2(info.position.x + info.def.width / 2, info.position.y - info.def.height / 2));
    letter->setOpacity(_realOpacity);
    batch->addSpriteWithoutQuad(letter, info.atlasIndex, letterIndex);
    letter->setDirty(true);
    letter->updateTransform();
    return letter;
}

// ---- the formatter ----------------------------------------------------------------------------

namespace {

int kerningAt(const std::vector<int>& kernings, int i)
{
    return i >= 0 && i < static_cast<int>(kernings.size()) ? kernings[i] : 0;
}

} // namespace

bool LabelTextFormatter::layoutLetters(Label* label)
{
    const std::u16string& text = label->_currentUTF16String;
    const int n = static_cast<int>(text.size());
    label->_limitShowCount = 0;
    // One placement per code unit of this text, kept as the quads are: a
    // text under a quarter of the room keeps twice its length and gives the
    // rest back (each placement is written anew below).
    std::vector<Label::LetterPlacement>& placements = label->_lettersInfo;
    if (placements.capacity() / 4 > static_cast<size_t>(n)) {
        std::vector<Label::LetterPlacement> kept;
        kept.reserve(2 * static_cast<size_t>(n));
        placements.swap(kept);
    }
    placements.resize(static_cast<size_t>(n));
    if (n == 0) {
        return false;
    }
    const float scale = RunningLoop::current().pixelScale();
    const float lineHeight = label->_commonLineHeight;
    // Held within int: a tall font times many lines must not overflow.
    const double wholeHeight = static_cast<double>(lineHeight) * static_cast<double>(label->_currNumLines);
    auto totalHeight = static_cast<unsigned int>(wholeHeight > 0.0 ? std::min(wholeHeight, double(INT_MAX)) : 0.0);
    int startY = 0;
    if (label->_labelHeight == 0) {
        startY = static_cast<int>(totalHeight);
    } else {
        const float boxHeight = static_cast<float>(label->_labelHeight) * scale;
        const unsigned int uncut = totalHeight;
        if (static_cast<float>(totalHeight) > boxHeight && lineHeight > 0) {
            const auto lines = static_cast<float>(clampedCast<int>(boxHeight / lineHeight));
            totalHeight = clampedCast<unsigned int>(lineHeight * lines);
        }
        switch (label->_vAlignment) {
        case TextVAlignment::BOTTOM:
            startY = static_cast<int>(totalHeight);
            break;
        case TextVAlignment::CENTER:
            startY = clampedCast<int>((boxHeight + static_cast<float>(totalHeight)) * 0.5f);
            break;
        case TextVAlignment::TOP:
            startY = clampedCast<int>(boxHeight);
            break;
        default:
            startY = static_cast<int>(uncut);
            break;
        }
    }

    const bool clip = label->_clipEnabled && label->_currentLabelType == LabelType::TTF;
    LetterPen pen;
    int lineY = startY;
    int lineIndex = 0;
    bool firstOfLine = true;
    // The missing letters, each once, for the one line logged per layout.
    constexpr size_t kMissingListed = 32;
    // One bit per UTF-16 unit, made at the first missing letter: a font
    // that lacks most of a text's letters costs no set insert per letter.
    std::u16string missing;
    std::vector<bool> missingSeen;
    size_t missingKinds = 0;
    float clipTop = 0;
    float bottom = 0;
    FontLetterDefinition def;
    for (int i = 0; i < n; ++i) {
        const char16_t c = text[i];
        int offX = -1;
        int offY = -1;
        int advance = -1;
        if (label->_fontAtlas->getLetterDefinition(c, def)) {
            offX = static_cast<int>(def.offsetX);
            offY = static_cast<int>(def.offsetY);
            advance = def.xAdvance;
        }
        if (c == u'\n') {
            label->placeBlank(i);
            const int newY = static_cast<int>(static_cast<float>(lineY) - lineHeight);
            if (static_cast<float>(newY) < lineHeight) {
                break;
            }
            lineY = newY;
            pen.x = 0;
            ++lineIndex;
            firstOfLine = true;
            continue;
        }
        if (clip && def.height > 0) {
            if (firstOfLine) {
                bottom = static_cast<float>(def.bottomMargin);
                if (lineIndex == 0) {
                    clipTop = static_cast<float>(offY);
                }
            } else {
                bottom = std::min(bottom, static_cast<float>(def.bottomMargin));
                if (lineIndex == 0) {
                    clipTop = std::min(clipTop, static_cast<float>(offY));
                }
            }
            firstOfLine = false;
        }
        const long long kerning = kerningAt(label->_horizontalKernings, i);
        const Vec2 position(static_cast<float>(offX + pen.x + kerning) / scale,
                            static_cast<float>(static_cast<long long>(lineY) - offY) / scale);
        if (label->placeLetter(position, def, i)) {
            // The width's last glyph is the last letter placed: a line feed
            // or a missing letter after it adds nothing.
            pen.place(advance, kerning, def.width);
        } else {
            if (missingSeen.empty()) {
                missingSeen.resize(size_t(1) << 16);
            }
            if (!missingSeen[c]) {
                missingSeen[c] = true;
                ++missingKinds;
                if (missing.size() < kMissingListed) {
                    missing.push_back(c);
                }
            }
        }
    }
    if (missingKinds > 0) {
        std::string letters;
        StringUtils::UTF16ToUTF8(missing, letters);
        if (missingKinds > kMissingListed) {
            letters += " and " + std::to_string(missingKinds - kMissingListed) + " more";
        }
        cpp_log("font", "can't find letter definition in font file for letter: %s", letters.c_str());
    }

    const float width = pen.width(scale);
    float height = label->_labelHeight > 0 ? static_cast<float>(label->_labelHeight) * scale
                                           : static_cast<float>(totalHeight);
    if (clip) {
        height -= scale * static_cast<float>(static_cast<int>((clipTop + bottom) / scale));
        const int count = std::min(label->_limitShowCount, static_cast<int>(label->_lettersInfo.size()));
        for (int i = 0; i < count; ++i) {
            label->_lettersInfo[i].position.y -= bottom / scale;
        }
    }
    label->Node::setContentSize(Size(width / scale, height / scale));
    return true;
}

bool LabelTextFormatter::wrapLines(Label* label)
{
    const int limit = std::min(label->_limitShowCount, static_cast<int>(label->_lettersInfo.size()));
    const std::u16string text = label->_currentUTF16String;
    std::vector<char16_t> out;
    std::vector<char16_t> word;
    const auto lineWidth = static_cast<float>(label->_maxLineWidth);
    const float sx = label->getScaleX();
    float startOfWord = -1;
    float startOfLine = -1;
    bool inWord = false;
    bool inLine = false;
    int skip = 0;

    auto flushLine = [&]() {
        StringUtils::trimUTF16Vector(word);
        word.push_back(u'\n');
        out.insert(out.end(), word.begin(), word.end());
        word.clear();
        startOfLine = startOfWord = -1;
        inWord = inLine = false;
    };

    for (int j = 0; j + skip < limit; ++j) {
        const Label::LetterPlacement* info = &label->_lettersInfo[j + skip];
        int k = 0;
        while (!info->def.isValid) {
            const int at = j + skip + k;
            if (at < static_cast<int>(text.size()) && text[at] == u'\n') {
                flushLine();
            }
            ++k;
            if (j + skip + k >= limit) {
                break;
            }
            info = &label->_lettersInfo[j + skip + k];
        }
        skip += k;
        const int t = j + skip;
        if (t >= limit) {
            break;
        }
        const char16_t c = text[t];
        if (!inWord) {
            startOfWord = sx * info->position.x;
        }
        if (!inLine) {
            startOfLine = startOfWord;
        }
        const bool space = StringUtils::isUnicodeSpace(c);
        bool cjk = false;
        bool flush = false;
        if (space) {
            word.push_back(c);
            flush = true;
        } else {
            cjk = StringUtils::isCJKUnicode(c);
            if (!word.empty() && StringUtils::isCJKUnicode(word.back()) && !cjk) {
                flush = true;
            }
        }
        if (flush) {
            out.insert(out.end(), word.begin(), word.end());
            word.clear();
            if (!space) {
                word.push_back(c);
            }
            inLine = true;
            startOfWord = -1;
            inWord = false;
            continue;
        }
        const float right = sx * (info->position.x + info->contentSize.width);
        if (right - startOfLine <= lineWidth) {
            word.push_back(c);
            inWord = inLine = true;
            continue;
        }
        if (label->_lineBreakWithoutSpaces || cjk) {
            if (!inLine && !inWord) {
                // A letter wider than the whole line, at a line's start:
                // it stays there alone (moving it on would repeat forever).
                word.push_back(c);
                inWord = inLine = true;
                continue;
            }
            flushLine();
            --j;  // the same letter starts the next line
            continue;
        }
        word.push_back(c);
        if (StringUtils::getIndexOfLastNotChar16(out, u' ') != -1) {
            StringUtils::trimUTF16Vector(out);
        } else {
            out.clear();
        }
        if (!out.empty()) {
            out.push_back(u'\n');
        }
        startOfLine = -1;
        inLine = false;
        inWord = true;
    }
    out.insert(out.end(), word.begin(), word.end());
    label->_currentUTF16String.assign(out.begin(), out.end());
    const std::u16string& wrapped = label->_currentUTF16String;
    label->_currNumLines =
        wrapped.empty() ? 0 : 1 + static_cast<int>(std::count(wrapped.begin(), wrapped.end() - 1, u'\n'));
    label->computeHorizontalKernings();
    return true;
}

bool LabelTextFormatter::alignLines(Label* label)
{
    const std::u16string& text = label->_currentUTF16String;
    const Size size = label->Node::getContentSize();
    float width = size.width;
    if (static_cast<float>(label->_labelWidth) > width) {
        width = static_cast<float>(label->_labelWidth);
        label->Node::setContentSize(Size(width, size.height));
    }
    int lineStart = 0;
    int breaks = 0;
    int len = 0;
    const int count = static_cast<int>(text.size());
    for (int ctr = 0; ctr <= count; ++ctr) {
        const char16_t c = ctr < count ? text[ctr] : 0;
        if (c != 0 && c != u'\n') {
            ++len;
            continue;
        }
        if (len == 0) {
            ++breaks;
            continue;
        }
        const int last = lineStart + breaks + len - 1;
        if (last >= 0 && last < label->_limitShowCount && last < static_cast<int>(label->_lettersInfo.size()) &&
            label->_lettersInfo[last].def.isValid) {
            const Label::LetterPlacement& end = label->_lettersInfo[last];
            const float right = end.position.x + end.contentSize.width;
            float shift = 0;
            if (label->_hAlignment == TextHAlignment::RIGHT) {
                shift = width - right;
            } else if (label->_hAlignment == TextHAlignment::CENTER) {
                shift = width * 0.5f - right * 0.5f;
            }
            if (shift != 0) {
                for (int i = 0; i < len; ++i) {
                    const int index = lineStart + breaks + i;
                    if (index < static_cast<int>(label->_lettersInfo.size())) {
                        label->_lettersInfo[index].position.x += shift;
                    }
                }
            }
        }
        // A line whose end cannot be measured stays where it is; the lines
        // after it are still counted from its end.
        ++breaks;
        lineStart += len;
        len = 0;
    }
    return true;
}

} // namespace kite
