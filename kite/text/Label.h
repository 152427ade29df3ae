#pragma once
// The node that shows text, from a TrueType file (glyphs rendered on demand
// into a shared atlas), a bitmap font (.fnt), a character map, or a system
// font (the whole text rendered by the platform into one sprite).
//
// For the three atlas kinds the label is a sprite batch over page 0 of its
// atlas with one more batch child per further page; each letter is one quad.
// Setters only mark the label; the layout runs once, at the next visit,
// getContentSize, getBoundingBox or getLetter. The label draws all its pages
// with one custom command, with its effects: an outline or a glow (TrueType
// only) and a sharp shadow drawn as a second pass over the same quads.
// Main thread only.

#include "kite/foundation/FontDefinition.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/Types.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/text/FontAtlas.h"
#include "kite/text/LabelProtocol.h"
#include "kite/scene/SpriteBatchNode.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kite {

class EventListenerCustom;
class GLProgramState;
class Sprite;
class Texture2D;

enum class LabelType : int {
    TTF = 0,
    BMFONT = 1,
    CHARMAP = 2,
    SYSTEM_FONT = 3,
};

enum class LabelEffect : int {
    NORMAL = 0,
    OUTLINE = 1,
    GLOW = 3,
};

class Label : public SpriteBatchNode, public LabelProtocol {
public:
    struct LetterPlacement {
        FontLetterDefinition def;
        Vec2 position;  // top-left of the glyph box, points
        Size contentSize;
        int atlasIndex = 0;
    };

    static Label* create();
    // A TrueType label when `font` names an existing file, else a system-font one.
    static Label* create(const std::string& text, const std::string& font, float fontSize,
                         const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                         TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size::ZERO,
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const TTFConfig& ttfConfig, const std::string& text,
                                TextHAlignment alignment = TextHAlignment::LEFT, int maxLineWidth = 0);
    static Label* createWithBMFont(const std::string& bmfontFilePath, const std::string& text,
                                   const TextHAlignment& alignment = TextHAlignment::LEFT, int maxLineWidth = 0,
                                   const Vec2& imageOffset = Vec2::ZERO);
    static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(const std::string& plistFile);

    Label(FontAtlas* atlas = nullptr, TextHAlignment hAlignment = TextHAlignment::LEFT,
          TextVAlignment vAlignment = TextVAlignment::TOP, bool useDistanceField = false,
          bool useAlphaShader = false);
    ~Label() override;

    // ---- font ----
    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    virtual const TTFConfig& getTTFConfig() const { return _fontConfig; }
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset = Vec2::ZERO);
    const std::string& getBMFontFilePath() const { return _bmFontPath; }
    virtual bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(const std::string& plistFile);
    virtual void setSystemFontName(const std::string& systemFont);
    virtual const std::string& getSystemFontName() const;
    virtual void setSystemFontSize(float fontSize);
    virtual float getSystemFontSize() const;
    virtual void setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled = false, bool useAlphaShader = false);
    FontAtlas* getFontAtlas() const { return _fontAtlas; }
    LabelType getLabelType() const { return _currentLabelType; }

    // ---- text ----
    // Longest text in bytes a label takes: a longer one is refused with a
    // logged error and the label shows nothing, before any layout.
    static constexpr size_t kMaxTextBytes = 256 * 1024;
    // Largest font size a label takes; larger sizes from scripts are held to
    // it, NaN and negative ones taken as 0 (no font loads at 0).
    static constexpr int kMaxFontSize = 2048;
    static int wholeFontSize(float fontSize);
    // Largest width, height or line width a label takes, in points; larger
    // values are held to it, NaN and negative ones taken as 0 (no limit).
    static constexpr unsigned int kMaxDimension = 65536;
    // A side from a script or a layout in whole points: cut toward zero and
    // held within 0..kMaxDimension (NaN gives 0).
    static unsigned int wholeDimension(double value);
    void setString(const std::string& text) override;
    const std::string& getString() const override { return _originalUTF8String; }
    int getStringLength() const { return static_cast<int>(_currentUTF16String.size()); }
    int getStringNumLines() const { return _currNumLines; }
    const std::u16string& getUTF16String() const { return _currentUTF16String; }

    void setAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    TextHAlignment getTextAlignment() const { return _hAlignment; }
    void setHorizontalAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    void setVerticalAlignment(TextVAlignment vAlignment) { setAlignment(_hAlignment, vAlignment); }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }

    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    // Dimensions and the line width are held within 0..kMaxDimension.
    void setMaxLineWidth(unsigned int maxLineWidth);
    unsigned int getMaxLineWidth() const { return _maxLineWidth; }
    void setWidth(unsigned int width) { setDimensions(width, _labelHeight); }
    unsigned int getWidth() const { return _labelWidth; }
    void setHeight(unsigned int height) { setDimensions(_labelWidth, height); }
    unsigned int getHeight() const { return _labelHeight; }
    void setDimensions(unsigned int width, unsigned int height);
    const Size& getDimensions() const { return _labelDimensions; }
    void setClipMarginEnabled(bool clipEnabled) { _clipEnabled = clipEnabled; }
    bool isClipMarginEnabled() const { return _clipEnabled; }
    float getCommonLineHeight() const;

    // ---- effects ----
    virtual void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                              int blurRadius = 0);
    virtual void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    virtual void enableGlow(const Color4B& glowColor);
    virtual void disableEffect();
    LabelEffect getEffect() const { return _currLabelEffect; }
    bool isShadowEnabled() const { return _shadowEnabled; }
    const Size& getShadowOffset() const { return _shadowOffset; }
    virtual void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }
    const Color4B& getEffectColor() const { return _effectColor; }
    virtual void setFontDefinition(const FontDefinition& textDefinition);
    const FontDefinition& getFontDefinition() const { return _fontDefinition; }
    // The label renders itself into an off-screen sprite drawn with the
    // given program state, `margin` points around the text.
    void enableCustomShader(GLProgramState* glProgramState, int margin);
    float getFontScale() const { return _fontScale; }

    // ---- layout ----
    virtual void updateContent();
    virtual void alignText();
    virtual void updateShaderProgram();
    virtual Sprite* getLetter(int letterIndex);
    // The layout's placements, at an index below the text's code units (for
    // which the layout sized _lettersInfo).
    bool placeLetter(const Vec2& position, const FontLetterDefinition& def, int index);
    bool placeBlank(int index);
    void updateQuads();
    const std::vector<LetterPlacement>& getLetterPlacements() const { return _lettersInfo; }
    int getLaidOutCount() const { return _limitShowCount; }
    const std::vector<SpriteBatchNode*>& getBatchNodes() const { return _batchNodes; }

    // ---- node ----
    std::string getDescription() const override;
    void setScale(float scale) override;
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    float getScaleX() const override;
    float getScaleY() const override;
    using SpriteBatchNode::setScale;
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    void sortAllChildren() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }
    void updateColor() override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    bool isInsideBounds() const { return _insideBounds; }

    // The sprite of a system-font text (null for the atlas kinds).
    Sprite* getTextSprite() const { return _textSprite; }
    Sprite* getShadowNode() const { return _shadowNode; }

protected:
    friend class LabelTextFormatter;

    void reset();
    // Replaces the scale a distance-field font gives the glyphs (1: none),
    // keeping the scale the user set.
    void replaceFontScale(float fontScale);
    // The end of every setCharMap form: the char-map atlas becomes the
    // label's font, or a null one resets the label and gives false.
    bool useCharMapAtlas(FontAtlas* atlas);
    void applySystemFontChange();
    void makeSystemFontSprite();
    void drawSystemFontText(Renderer* renderer, bool dirty);
    void onDraw(const Mat4& transform, bool transformUpdated);
    void drawShadowPass();
    // Renders the label into the custom-shader sprite's texture and shows it.
    void renderIntoCustomShaderSprite(Renderer* renderer, bool dirty);
    void drawPages(const Mat4& transform);
    void computeHorizontalKernings();
    // Sizes the quad store of each page's batch (and its GL buffers) to the
    // letters laid out on that page.
    void fitQuadStores();
    // Adds a child through the node's own operation (the label's addChild
    // takes nothing from outside).
    void addOwnChild(Node* child, int z, int tag);

    std::string _bmFontPath;
    bool _isOpacityModifyRGB = false;
    bool _contentDirty = false;
    bool _systemFontDirty = false;
    std::string _systemFont = "fonts/default.ttf";
    float _systemFontSize = 12;
    LabelType _currentLabelType = LabelType::SYSTEM_FONT;
    std::vector<SpriteBatchNode*> _batchNodes;
    FontAtlas* _fontAtlas = nullptr;
    std::vector<LetterPlacement> _lettersInfo;
    TTFConfig _fontConfig;
    // The custom glyphs of _fontConfig point here.
    std::string _customGlyphs;
    Sprite* _textSprite = nullptr;
    FontDefinition _fontDefinition;
    bool _compatibleMode = false;  // the font definition was set as a whole
    Sprite* _reusedLetter = nullptr;
    Rect _reusedRect;
    int _limitShowCount = 0;
    float _commonLineHeight = 0;
    bool _lineBreakWithoutSpaces = false;
    std::vector<int> _horizontalKernings;
    unsigned int _maxLineWidth = 0;
    Size _labelDimensions;
    unsigned int _labelWidth = 0;
    unsigned int _labelHeight = 0;
    TextHAlignment _hAlignment;
    TextVAlignment _vAlignment;
    int _currNumLines = -1;
    std::u16string _currentUTF16String;
    std::string _originalUTF8String;
    float _fontScale = 1;
    bool _useDistanceField;
    bool _useA8Shader;
    LabelEffect _currLabelEffect = LabelEffect::NORMAL;
    Color4B _effectColor = Color4B::WHITE;
    Color4F _effectColorF = Color4F::WHITE;
    GLint _uniformEffectColor = 0;
    GLint _uniformTextColor = 0;
    CustomCommand _customCommand;
    bool _shadowDirty = false;
    bool _shadowEnabled = false;
    Size _shadowOffset;
    int _shadowBlurRadius = 0;
    Mat4 _shadowTransform;
    Color3B _shadowColor = Color3B::BLACK;
    float _shadowOpacity = 0;
    Sprite* _shadowNode = nullptr;
    int _outlineSize = 0;
    Color4B _textColor = Color4B::WHITE;
    Color4F _textColorF = Color4F::WHITE;
    bool _clipEnabled = false;
    bool _blendFuncDirty = false;
    bool _insideBounds = true;
    int _customShaderMargin = 0;
    Sprite* _customShaderSprite = nullptr;
    Mat4 _offscreenTransform;
    EventListenerCustom* _purgeTextureListener = nullptr;
    bool _loggedMissingLetter = false;
};

// The three layout steps of an atlas label.
// The pen that lays letters along a line, for a label's layout and for the
// measuring of a line without a label: it moves by each letter's advance and
// kerning (kept wide, so that a long line of wide glyphs cannot overflow
// it), and the text is as wide as its longest line, its last letter counting
// with its whole box where that reaches past its advance.
struct LetterPen {
    long long x = 0;
    long long longest = 0;
    int lastAdvance = 0;
    float lastWidth = 0.0f;

    void place(int advance, long long kerning, float letterWidth)
    {
        lastAdvance = advance;
        lastWidth = letterWidth;
        x += advance + kerning;
        longest = std::max(longest, x);
    }
    // The width in pixels, at `scale` pixels a point.
    float width(float scale) const
    {
        if (static_cast<float>(lastAdvance) < lastWidth * scale) {
            return static_cast<float>(longest - lastAdvance) + lastWidth * scale;
        }
        return static_cast<float>(longest);
    }
};

class LabelTextFormatter {
public:
    static bool layoutLetters(Label* label);
    static bool wrapLines(Label* label);
    static bool alignLines(Label* label);
};

} // namespace kite
