/*
 * Shows a string either as glyph quads cut from the pages of a shared font atlas or as one sprite
 * of system-font text. Changes to text, box or system font are stored and raise _contentDirty or
 * _systemFontDirty; getContentSize later does the pending work, ending in updateContent. The font
 * setters get an atlas from FontAtlasCache and hand it, with its reference, to setFontAtlas, which
 * gives the former one back. Entry 0 of _batchNodes is the label itself with page 0; later entries
 * are child nodes for further pages. A font that cannot be loaded sends the label through reset,
 * back to system-font state.
 */
#include "kite/text/Label.h"

#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/text/Font.h"
#include "kite/text/FontAtlasCache.h"
#include "kite/scene/Sprite.h"

#include <algorithm>

namespace kite {

namespace {

// Ends the creation of a label that still holds the reference from new. On failure that reference
// is dropped, which destroys the half-built label, and the caller gets null; on success it passes
// to the autorelease pool, so a caller who wants to keep the label must retain it.
Label* finish(Label* label, bool ok)
{
    if (!ok) {
        label->release();
        return nullptr;
    }
    label->autorelease();
    return label;
}

} // namespace

// ---- creation ---------------------------------------------------------------------------

Label* Label::create()
{
    auto* label = new Label();
    label->autorelease();
    return label;
}

Label* Label::create(const std::string& text, const std::string& font, float fontSize, const Size& dimensions,
                     TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    // A font argument that names an existing file is loaded as TrueType; anything else is taken as
    // the name of a system font.
    if (FileUtils::getInstance()->isFileExist(font)) {
        return createWithTTF(text, font, fontSize, dimensions, hAlignment, vAlignment);
    }
    return createWithSystemFont(text, font, fontSize, dimensions, hAlignment, vAlignment);
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    // The name goes first because it decides the kind of label: a name containing "fonts/" loads a
    // TrueType atlas, and setSystemFontSize then changes the size in that configuration instead of
    // the system font's. No step here makes the creation fail.
    auto* label = new Label(nullptr, hAlignment, vAlignment);
    label->setSystemFontName(font);
    label->setSystemFontSize(fontSize);
    // Fractions are cut and negative or NaN sizes become 0, so 120.9 by -5 asks for a box 120 wide
    // with height 0.
    label->setDimensions(wholeDimension(dimensions.width), wholeDimension(dimensions.height));
    label->setString(text);
    label->autorelease();
    return label;
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    auto* label = new Label(nullptr, hAlignment, vAlignment);
    // Tested ahead of setTTFConfig so that a missing file is logged by name; a file that exists
    // but cannot be loaded is turned away by the next step.
    if (!FileUtils::getInstance()->isFileExist(fontFile)) {
        cpp_log("error", "FontFreeType: %s: the font file is missing\n", fontFile.c_str());
        return finish(label, false);
    }
    if (!label->setTTFConfig(TTFConfig(fontFile.c_str(), wholeFontSize(fontSize)))) {
        return finish(label, false);
    }
    label->setDimensions(wholeDimension(dimensions.width), wholeDimension(dimensions.height));
    label->setString(text);
    return finish(label, true);
}

Label* Label::createWithTTF(const TTFConfig& ttfConfig, const std::string& text, TextHAlignment alignment,
                            int maxLineWidth)
{
    auto* label = new Label(nullptr, alignment, TextVAlignment::TOP);
    if (!FileUtils::getInstance()->isFileExist(ttfConfig.fontFilePath) || !label->setTTFConfig(ttfConfig)) {
        return finish(label, false);
    }
    // Takes effect because this label has no fixed width: setMaxLineWidth ignores its argument
    // once setDimensions has set one.
    label->setMaxLineWidth(wholeDimension(maxLineWidth));
    label->setString(text);
    return finish(label, true);
}

Label* Label::createWithBMFont(const std::string& bmfontFilePath, const std::string& text,
                               const TextHAlignment& alignment, int maxLineWidth, const Vec2& imageOffset)
{
    auto* label = new Label(nullptr, alignment, TextVAlignment::TOP);
    // The font is loaded before any text is set, so a failed load returns null without a layout.
    if (!label->setBMFontFilePath(bmfontFilePath, imageOffset)) {
        return finish(label, false);
    }
    label->setMaxLineWidth(wholeDimension(maxLineWidth));
    label->setString(text);
    return finish(label, true);
}

Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    auto* label = new Label();
    return finish(label, label->setCharMap(charMapFile, itemWidth, itemHeight, startCharMap));
}

Label* Label::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    auto* label = new Label();
    return finish(label, label->setCharMap(texture, itemWidth, itemHeight, startCharMap));
}

Label* Label::createWithCharMap(const std::string& plistFile)
{
    auto* label = new Label();
    return finish(label, label->setCharMap(plistFile));
}

Label::Label(FontAtlas* atlas, TextHAlignment hAlignment, TextVAlignment vAlignment, bool useDistanceField,
             bool useAlphaShader)
    : _fontAtlas(atlas),
      _hAlignment(hAlignment),
      _vAlignment(vAlignment),
      _useDistanceField(useDistanceField),
      _useA8Shader(useAlphaShader)
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
    reset();
    if (_eventDispatcher != nullptr) {
        // The event carries the atlas it concerns as user data, and other labels' atlases raise it
        // too, hence the pointer comparison. A TrueType label using that atlas lays its text out
        // again at once, without waiting for getContentSize.
        _purgeTextureListener = EventListenerCustom::create(FontAtlas::kPurgeEvent, [this](EventCustom* event) {
            if (_fontAtlas != nullptr && _currentLabelType == LabelType::TTF && event->getUserData() == _fontAtlas) {
                alignText();
            }
        });
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_purgeTextureListener, this);
    }
}

Label::~Label()
{
    if (_fontAtlas != nullptr) {
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
        _fontAtlas = nullptr;
    }
    // The listener's lambda captures this, so it must be gone from the dispatcher before the label
    // is; a later event would otherwise call into freed memory.
    if (_purgeTextureListener != nullptr && _eventDispatcher != nullptr) {
        _eventDispatcher->removeEventListener(_purgeTextureListener);
    }
    KT_SAFE_RELEASE_NULL(_reusedLetter);
    KT_SAFE_RELEASE_NULL(_customShaderSprite);
}

// Calls Node's version by name because the label's own addChild discards what it is given. Code
// inside the label that attaches a node has to come through here.
void Label::addOwnChild(Node* child, int z, int tag)
{
    Node::addChild(child, z, tag);
}

void Label::addChild(Node*, int, int)
{
    // The label's children are its own: pages, letters and the text sprite.
}

// Deliberately empty: a call leaves the children in the order they have.
void Label::sortAllChildren()
{
}

// Puts the label back to a system font without an atlas, with default colour, effect and scale.
// The constructor uses it for the starting state and the font setters use it when no atlas can be
// had. Text, alignment and dimensions are left as they are.
void Label::reset()
{
    _fontConfig = TTFConfig();
    _customGlyphs.clear();
    _systemFontDirty = false;
    _systemFont = "fonts/default.ttf";
    _systemFontSize = 12;

    _batchNodes.clear();
    // Entry 0 must be the label itself: the loops that remove page nodes start at 1, and resize(1)
    // relies on it to keep the label in the list.
    _batchNodes.push_back(this);
    if (_fontAtlas != nullptr) {
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
        _fontAtlas = nullptr;
    }
    _currentLabelType = LabelType::SYSTEM_FONT;
    _currLabelEffect = LabelEffect::NORMAL;
    _shadowBlurRadius = 0;

    // The letters' links to this batch are cut before the list is emptied and the children are
    // removed, so a letter kept alive elsewhere does not point back here.
    for (Sprite* sprite : _descendants) {
        sprite->setBatchNode(nullptr);
    }
    _descendants.clear();
    Node::removeAllChildrenWithCleanup(true);
    // Null until setFontAtlas has run for the first time, as during construction.
    if (_textureAtlas != nullptr) {
        _textureAtlas->removeAllQuads();
    }
    // Both were children held by plain pointer, and the removal above may have destroyed them.
    _textSprite = nullptr;
    _shadowNode = nullptr;
    KT_SAFE_RELEASE_NULL(_reusedLetter);

    _textColor = Color4B::WHITE;
    _textColorF = Color4F::WHITE;
    setColor(Color3B::WHITE);

    _shadowEnabled = false;
    _clipEnabled = false;
    _blendFuncDirty = false;
    // A label that leaves a font keeps no scale of distance fields.
    replaceFontScale(1.0f);
    _useDistanceField = false;
}

// ---- font selection -------------------------------------------------------------------

bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
    // The new atlas is obtained before setFontAtlas releases the old one. When both are the same
    // atlas, its reference count therefore does not touch zero in between and the font is not
    // loaded again.
    FontAtlas* atlas = FontAtlasCache::getTTFAtlas(ttfConfig);
    if (atlas == nullptr) {
        reset();
        return false;
    }
    // The configuration's glyph text may belong to the caller (or to this
    // label's own copy): keep a copy of it first.
    const std::string custom = ttfConfig.customGlyphs != nullptr ? ttfConfig.customGlyphs : "";
    // Remembers whether glyph text was given at all, since the copy above turns null into an empty
    // string and the stored configuration must keep the two apart.
    const bool hasCustom = ttfConfig.customGlyphs != nullptr;
    TTFConfig config = ttfConfig;

    _systemFontDirty = false;
    _compatibleMode = false;
    // Must be set before setFontAtlas, which resets effect, scale and shader for types other than
    // TTF; for a TTF label those are chosen below.
    _currentLabelType = LabelType::TTF;
    setFontAtlas(atlas, config.distanceFieldEnabled, true);
    _customGlyphs = custom;
    // The stored configuration points into the label's own _customGlyphs, so the pointer stays
    // good after the caller's text is gone. Changing _customGlyphs without renewing this pointer
    // would leave it dangling.
    config.customGlyphs = hasCustom ? _customGlyphs.c_str() : nullptr;
    _fontConfig = config;

    float fontScale = 1.0f;
    if (_fontConfig.outlineSize <= 0) {
        _currLabelEffect = LabelEffect::NORMAL;
        updateShaderProgram();
        if (ttfConfig.distanceFieldEnabled) {
            // The glyphs are scaled in drawing to reach the requested size: font size 25 with a
            // pixelScale of 1 gives 0.5, and size 100 gives 2.
            fontScale = static_cast<float>(_fontConfig.fontSize) / 50.0f * RunningLoop::current().pixelScale();
        }
    } else {
        // An outline excludes the distance field. Its glyph images hold two bytes per pixel,
        // outline and glyph, so the flags that setFontAtlas just took over are cleared here,
        // before updateShaderProgram runs.
        _fontConfig.distanceFieldEnabled = false;
        _useDistanceField = false;
        _useA8Shader = false;
        _currLabelEffect = LabelEffect::OUTLINE;
        updateShaderProgram();
    }
    replaceFontScale(fontScale);
    return true;
}

// Node's scale is the user's scale times _fontScale. If Node holds 3 and _fontScale is 1.5, the
// user asked for 2; a new fontScale of 0.5 then stores 1. Node's accessors are called by name
// because the label's own would apply _fontScale a second time with a distance field on.
void Label::replaceFontScale(float fontScale)
{
    if (fontScale == 1.0f && _fontScale == 1.0f) {
        return;
    }
    // The user's scale is kept; the glyphs' own scale is replaced.
    const float sx = Node::getScaleX() / _fontScale;
    const float sy = Node::getScaleY() / _fontScale;
    _fontScale = fontScale;
    Node::setScaleX(sx * fontScale);
    Node::setScaleY(sy * fontScale);
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset)
{
    FontAtlas* atlas = FontAtlasCache::getFNTAtlas(bmfontFilePath, imageOffset);
    if (atlas == nullptr) {
        reset();
        return false;
    }
    _bmFontPath = bmfontFilePath;
    _compatibleMode = false;
    // Set before setFontAtlas, so that it sees a type other than TTF and brings effect, scale and
    // shader back to normal.
    _currentLabelType = LabelType::BMFONT;
    setFontAtlas(atlas, false, false);
    return true;
}

// Common end of the three setCharMap forms. It takes over the reference that came with the atlas;
// a null atlas resets the label and returns false.
bool Label::useCharMapAtlas(FontAtlas* atlas)
{
    if (atlas == nullptr) {
        reset();
        return false;
    }
    _compatibleMode = false;
    _currentLabelType = LabelType::CHARMAP;
    setFontAtlas(atlas, false, false);
    return true;
}

bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    return useCharMapAtlas(FontAtlasCache::getCharMapAtlas(charMapFile, itemWidth, itemHeight, startCharMap));
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    return useCharMapAtlas(FontAtlasCache::getCharMapAtlas(texture, itemWidth, itemHeight, startCharMap));
}

bool Label::setCharMap(const std::string& plistFile)
{
    return useCharMapAtlas(FontAtlasCache::getCharMapAtlas(plistFile));
}

void Label::setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled, bool useAlphaShader)
{
    // The cache handed out one more reference to an atlas the label already holds. The extra one
    // is given back, and pages, quads and flags stay as they are.
    if (atlas == _fontAtlas) {
        FontAtlasCache::releaseFontAtlas(atlas);
        return;
    }
    if (_fontAtlas != nullptr) {
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
    }
    _fontAtlas = atlas;
    // The pages of the previous atlas are gone with it.
    for (size_t i = 1; i < _batchNodes.size(); ++i) {
        Node::removeChild(_batchNodes[i], true);
    }
    // Leaves entry 0, the label itself, in place.
    _batchNodes.resize(1);

    Texture2D* page0 = atlas != nullptr ? atlas->getTexture(0) : nullptr;
    if (_textureAtlas != nullptr) {
        // The batch's quad storage is kept and pointed at the new first page. The old quads have
        // to go, since their texture coordinates belong to the previous atlas.
        _textureAtlas->setTexture(page0);
        _textureAtlas->removeAllQuads();
    } else {
        // Room for one quad: each layout sizes the quads to the letters.
        SpriteBatchNode::initWithTexture(page0, 1);
    }
    if (_reusedLetter != nullptr) {
        _reusedLetter->setTexture(page0);
    } else {
        _reusedLetter = Sprite::createWithTexture(page0);
        if (_reusedLetter != nullptr) {
            _reusedLetter->setOpacityModifyRGB(_isOpacityModifyRGB);
            // This sprite is not a child of the label, so it needs a reference of its own, dropped
            // in reset or the destructor.
            _reusedLetter->retain();
            // Anchors the letter at its top left corner.
            _reusedLetter->setAnchorPoint(Vec2(0.0f, 1.0f));
            _reusedLetter->setBatchNode(this);
        }
    }
    if (atlas != nullptr) {
        _commonLineHeight = atlas->getCommonLineHeight();
        _contentDirty = true;
    }
    _useDistanceField = distanceFieldEnabled;
    _useA8Shader = useAlphaShader;
    // A TTF label is left out because setTTFConfig chooses effect, shader and scale itself once
    // this call returns.
    if (_currentLabelType != LabelType::TTF) {
        _currLabelEffect = LabelEffect::NORMAL;
        replaceFontScale(1.0f);
        updateShaderProgram();
    }
}

void Label::setSystemFontName(const std::string& systemFont)
{
    // A name containing "fonts/" is treated as a font file's path and goes through setTTFConfig
    // with size, outline and glyph set unchanged. Any other name is only noted here; the switch
    // away from an atlas waits for applySystemFontChange.
    if (systemFont.find("fonts/") != std::string::npos) {
        if (systemFont == _fontConfig.fontFilePath) {
            return;
        }
        TTFConfig config = _fontConfig;
        config.fontFilePath = systemFont;
        setTTFConfig(config);
        return;
    }
    if (systemFont == _systemFont) {
        return;
    }
    _systemFont = systemFont;
    _systemFontDirty = true;
    // With the flag off, updateContent fills _fontDefinition again from the label's own fields, so
    // the new name reaches the sprite.
    _compatibleMode = false;
}

const std::string& Label::getSystemFontName() const
{
    return _currentLabelType == LabelType::TTF ? _fontConfig.fontFilePath : _systemFont;
}

namespace {

// A value cut toward zero and held within 0..most; NaN and negatives give 0.
template <typename Whole>
Whole heldWhole(double value, Whole most)
{
    // Written as a negation because a comparison with NaN is false: value <= 0.0 would let NaN
    // through to the cast.
    if (!(value > 0.0)) {
        return 0;
    }
    // The limit is tested before the cast, since converting a floating value outside the integer's
    // range is undefined. With most at 100, 12.9 gives 12 and 1e20 gives 100.
    return value < static_cast<double>(most) ? static_cast<Whole>(value) : most;
}

} // namespace

int Label::wholeFontSize(float fontSize)
{
    return heldWhole(fontSize, kMaxFontSize);
}

void Label::setSystemFontSize(float fontSize)
{
    // Held within 0..kMaxFontSize (NaN gives 0), so every whole size taken
    // from it later is defined.
    fontSize = fontSize > 0.0f ? std::min(fontSize, static_cast<float>(kMaxFontSize)) : 0.0f;
    if (_currentLabelType == LabelType::TTF) {
        // Whole sizes are compared, so asking for 24.9 while 24 is in use does not fetch an atlas
        // again.
        if (_fontConfig.fontSize != wholeFontSize(fontSize)) {
            TTFConfig config = _fontConfig;
            config.fontSize = wholeFontSize(fontSize);
            setTTFConfig(config);
        }
        return;
    }
    // A system font keeps the fraction of its size here; updateContent cuts it when it fills
    // _fontDefinition.
    if (_systemFontSize != fontSize) {
        _systemFontSize = fontSize;
        _systemFontDirty = true;
        _compatibleMode = false;
    }
}

float Label::getSystemFontSize() const
{
    return _currentLabelType == LabelType::TTF ? static_cast<float>(_fontConfig.fontSize) : _systemFontSize;
}

// Carries out a change of system font name or size. A label that was drawing from an atlas becomes
// a system-font label: page nodes and quads go first, then the atlas whose textures they use.
// Raising _contentDirty makes the updateContent call that follows in getContentSize build the
// sprite.
void Label::applySystemFontChange()
{
    if (_fontAtlas != nullptr) {
        for (size_t i = 1; i < _batchNodes.size(); ++i) {
            Node::removeChild(_batchNodes[i], true);
        }
        _batchNodes.resize(1);
        if (_textureAtlas != nullptr) {
            _textureAtlas->removeAllQuads();
        }
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
        _fontAtlas = nullptr;
        _currentLabelType = LabelType::SYSTEM_FONT;
    }
    _contentDirty = true;
    _systemFontDirty = false;
}

// ---- text and dimensions -----------------------------------------------------------------

void Label::setString(const std::string& text)
{
    // The limit is tested before the text is stored or converted. The nested call passes an empty
    // string, which is within the limit, so it goes no deeper.
    if (text.size() > kMaxTextBytes) {
        cpp_log("error", "Label: a text of %zu bytes is above %zu and is not shown\n", text.size(), kMaxTextBytes);
        // This label's own text, not a subclass's: a text field would show
        // its placeholder through here again.
        Label::setString(std::string());
        return;
    }
    if (text == _originalUTF8String) {
        return;
    }
    _originalUTF8String = text;
    _contentDirty = true;
    std::u16string utf16;
    // Converted at once, although updateContent does it again, because getDescription reads the
    // UTF-16 text without starting a layout. If the conversion fails, the previous UTF-16 text
    // stays.
    if (StringUtils::UTF8ToUTF16(text, utf16)) {
        _currentUTF16String = utf16;
    }
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment != _hAlignment || vAlignment != _vAlignment) {
        _hAlignment = hAlignment;
        _vAlignment = vAlignment;
        _contentDirty = true;
    }
}

unsigned int Label::wholeDimension(double value)
{
    return heldWhole(value, kMaxDimension);
}

// A new box also sets the line width: setDimensions(200, 0) makes lines break at 200, and
// setMaxLineWidth is then ignored until the width is 0 again. Values above kMaxDimension are
// lowered to it, and an unchanged box causes no new layout.
void Label::setDimensions(unsigned int width, unsigned int height)
{
    width = std::min(width, kMaxDimension);
    height = std::min(height, kMaxDimension);
    if (width != _labelWidth || height != _labelHeight) {
        _labelWidth = width;
        _labelHeight = height;
        _labelDimensions = Size(static_cast<float>(width), static_cast<float>(height));
        _maxLineWidth = width;
        _contentDirty = true;
    }
}

void Label::setMaxLineWidth(unsigned int maxLineWidth)
{
    maxLineWidth = std::min(maxLineWidth, kMaxDimension);
    // A fixed label width takes precedence over this setting.
    if (_labelWidth == 0 && _maxLineWidth != maxLineWidth) {
        _maxLineWidth = maxLineWidth;
        _contentDirty = true;
    }
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    if (breakWithoutSpace != _lineBreakWithoutSpaces) {
        _lineBreakWithoutSpaces = breakWithoutSpace;
        _contentDirty = true;
    }
}

float Label::getCommonLineHeight() const
{
    // A text sprite exists for system-font text, which has no atlas to supply a line height, so 0
    // is reported.
    return _textSprite != nullptr ? 0.0f : _commonLineHeight;
}

const Size& Label::getContentSize() const
{
    // Layout is put off until the size is asked for, so several setters in a row cost one layout;
    // the cast lets this const getter do it. The font change must come first, because it raises
    // _contentDirty and the second test then picks that up in the same call.
    auto* self = const_cast<Label*>(this);
    if (_systemFontDirty) {
        self->applySystemFontChange();
    }
    if (_contentDirty) {
        self->updateContent();
    }
    return Node::getContentSize();
}

Rect Label::getBoundingBox() const
{
    // Called for its effect: it brings the layout up to date, so Node computes the box from the
    // current size.
    getContentSize();
    return Node::getBoundingBox();
}

std::string Label::getDescription() const
{
    std::string utf8;
    StringUtils::UTF16ToUTF8(_currentUTF16String, utf8);
    return StringUtils::format("<Label | Tag = %d, Label = '%s'>", _tag, utf8.c_str());
}

// ---- content ------------------------------------------------------------------------------

void Label::computeHorizontalKernings()
{
    // Cleared first, so without an atlas, or when the font returns null, no kernings of an earlier
    // text remain.
    _horizontalKernings.clear();
    if (_fontAtlas == nullptr) {
        return;
    }
    int count = 0;
    int* kernings = _fontAtlas->getFont()->getHorizontalKerningForTextUTF16(_currentUTF16String, count);
    if (kernings != nullptr) {
        _horizontalKernings.assign(kernings, kernings + count);
        // The font returns an array made with new[] that belongs to the caller; its values have
        // been copied above.
        delete[] kernings;
    }
}

void Label::updateContent()
{
    std::u16string utf16;
    if (StringUtils::UTF8ToUTF16(_originalUTF8String, utf16)) {
        _currentUTF16String = utf16;
    }
    if (_currentUTF16String.empty()) {
        _currNumLines = 0;
    } else {
        // A newline at the very end opens no further line, so the last character is left out of
        // the count: "a\nb\n" has one newline before its last character and gives 2 lines. The
        // empty text is handled apart because end() - 1 needs at least one character.
        _currNumLines = 1 + static_cast<int>(std::count(_currentUTF16String.begin(), _currentUTF16String.end() - 1,
                                                       u'\n'));
    }
    // Comes after the conversion, as the kernings have to match the text just produced.
    computeHorizontalKernings();

    // The old sprite goes even when an atlas is now in use. Its pointer must then be null, since
    // getCommonLineHeight and the colour methods take a non-null one as system-font text.
    if (_textSprite != nullptr) {
        Node::removeChild(_textSprite, true);
        _textSprite = nullptr;
        if (_shadowNode != nullptr) {
            Node::removeChild(_shadowNode, true);
            _shadowNode = nullptr;
        }
    }

    if (_fontAtlas != nullptr) {
        alignText();
    } else {
        // In compatible mode _fontDefinition is used as it stands; otherwise it is rebuilt from
        // the label's fields, so direct edits to it would be lost here.
        if (!_compatibleMode) {
            _fontDefinition.fontName = _systemFont;
            _fontDefinition.fontSize = wholeFontSize(_systemFontSize);
            _fontDefinition.fontAlignmentH = _hAlignment;
            _fontDefinition.fontAlignmentV = _vAlignment;
            _fontDefinition.fontDimensions =
                Size(static_cast<float>(_labelWidth), static_cast<float>(_labelHeight));
            _fontDefinition.fontFillColor = Color3B(_textColor.r, _textColor.g, _textColor.b);
            _fontDefinition.shadowEnabled = false;
            // Both the effect and a size above 0 are needed for a stroke. Its colour is passed
            // without alpha.
            if (_currLabelEffect == LabelEffect::OUTLINE && _outlineSize > 0) {
                _fontDefinition.strokeEnabled = true;
                _fontDefinition.strokeSize = static_cast<float>(_outlineSize);
                _fontDefinition.strokeColor = Color3B(_effectColor.r, _effectColor.g, _effectColor.b);
            } else {
                _fontDefinition.strokeEnabled = false;
            }
        }
        makeSystemFontSprite();
    }
    _contentDirty = false;
    if (_customShaderSprite != nullptr) {
        _customShaderSprite->setVisible(false);
    }
}

// ---- colour -----------------------------------------------------------------------------------

void Label::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // The product is cut, not rounded: 128 under a parent of 128 is 64.25 and becomes 64. It has
    // to be stored before updateColor, which reads it.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    updateColor();
    if (_textSprite != nullptr) {
        _textSprite->updateDisplayedOpacity(_displayedOpacity);
        if (_shadowNode != nullptr) {
            _shadowNode->updateDisplayedOpacity(_displayedOpacity);
        }
    }
}

void Label::updateDisplayedColor(const Color3B& parentColor)
{
    // Worked out per channel and cut: 200 under a parent value of 128 gives 100.
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    updateColor();
    if (_textSprite != nullptr) {
        _textSprite->updateDisplayedColor(_displayedColor);
        if (_shadowNode != nullptr) {
            _shadowNode->updateDisplayedColor(_displayedColor);
        }
    }
}

// Writes the displayed colour and opacity into the quads already laid out, on the label's own page
// and on the further ones, so a colour change needs no new layout. A text sprite is coloured by
// the callers instead.
void Label::updateColor()
{
    if (_textureAtlas == nullptr) {
        return;
    }
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // Colour channels are multiplied by the opacity when the flag asks for it: red 200 at opacity
    // 128 becomes 100, while alpha stays 128.
    if (_isOpacityModifyRGB) {
        color.r = static_cast<uint8_t>(color.r * (_displayedOpacity / 255.0f));
        color.g = static_cast<uint8_t>(color.g * (_displayedOpacity / 255.0f));
        color.b = static_cast<uint8_t>(color.b * (_displayedOpacity / 255.0f));
    }
    for (SpriteBatchNode* batch : _batchNodes) {
        TextureAtlas* atlas = batch->getTextureAtlas();
        if (atlas == nullptr) {
            continue;
        }
        V3F_C4B_T2F_Quad* quads = atlas->getQuads();
        const ssize_t count = atlas->getTotalQuads();
        for (ssize_t i = 0; i < count; ++i) {
            // The quad is copied whole, so its positions and texture coordinates go back unchanged
            // with the new corner colours.
            V3F_C4B_T2F_Quad quad = quads[i];
            quad.bl.colors = color;
            quad.br.colors = color;
            quad.tl.colors = color;
            quad.tr.colors = color;
            atlas->updateQuad(&quad, i);
        }
    }
}

void Label::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    // updateColor reads this flag the next time it runs; the child nodes are told at once.
    _isOpacityModifyRGB = isOpacityModifyRGB;
    for (Node* child : _children) {
        child->setOpacityModifyRGB(isOpacityModifyRGB);
    }
    if (_reusedLetter != nullptr) {
        _reusedLetter->setOpacityModifyRGB(true);
    }
}

void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
    _blendFuncDirty = true;
    if (_textSprite != nullptr) {
        // The text sprite and its shadow have blend functions of their own, so the new one is
        // passed on to them.
        _textSprite->setBlendFunc(blendFunc);
        if (_shadowNode != nullptr) {
            _shadowNode->setBlendFunc(blendFunc);
        }
    }
}

// ---- scale ---------------------------------------------------------------------------------

void Label::setScale(float scale)
{
    // With a distance field the stored scale also contains _fontScale: at 0.5, setScale(2) stores
    // 1, and getScaleX gives 2 back.
    Node::setScale(_useDistanceField ? scale * _fontScale : scale);
}

void Label::setScaleX(float scaleX)
{
    Node::setScaleX(_useDistanceField ? scaleX * _fontScale : scaleX);
}

void Label::setScaleY(float scaleY)
{
    Node::setScaleY(_useDistanceField ? scaleY * _fontScale : scaleY);
}

// Divides out what the setter multiplied in, so callers see the scale they set and not the glyphs'
// own. Code that needs the scale actually applied must ask Node's version.
float Label::getScaleX() const
{
    return _useDistanceField ? Node::getScaleX() / _fontScale : Node::getScaleX();
}

float Label::getScaleY() const
{
    return _useDistanceField ? Node::getScaleY() / _fontScale : Node::getScaleY();
}

} // namespace kite
