// Drawing a label: the program for its font kind and effect, the outline,
// glow and shadow effects, the visibility test and the one custom command
// that draws the quads of all its pages, and the system-font path where the
// platform renders the whole text into one sprite.

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/text/Label.h"
#include "kite/scene/RenderTexture.h"
#include "kite/scene/Sprite.h"

namespace kite {

namespace {

// Maps each byte to the range 0 to 1 that the shader uniforms take: 255 becomes 1.0 and 51 becomes
// 0.2.
Color4F toColor4F(const Color4B& c)
{
    return Color4F(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

} // namespace

// ---- effects -------------------------------------------------------------------------------

void Label::updateShaderProgram()
{
    // A name that stays null keeps the current program. That happens for a glow without a distance
    // field.
    const char* name = nullptr;
    switch (_currLabelEffect) {
    case LabelEffect::NORMAL:
        // The distance field is tested first, so it wins when both flags are set. The plain
        // textured program is for glyph images that need neither treatment.
        name = _useDistanceField ? GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL
               : _useA8Shader    ? GLProgram::SHADER_NAME_LABEL_NORMAL
                                 : GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR;
        break;
    case LabelEffect::OUTLINE:
        name = GLProgram::SHADER_NAME_LABEL_OUTLINE;
        break;
    case LabelEffect::GLOW:
        if (_useDistanceField) {
            name = GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
        }
        break;
    default:
        // Any other effect value leaves both the program and the stored uniform locations alone.
        return;
    }
    if (name != nullptr) {
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(name));
    }
    // Uniform locations belong to one program, so they are looked up again here after a switch.
    // onDraw relies on these stored numbers.
    GLProgram* program = getGLProgram();
    if (program == nullptr) {
        return;
    }
    // onDraw uploads the effect colour under this same condition, so the location may stay stale
    // for a normal label.
    if (_currLabelEffect == LabelEffect::OUTLINE || _currLabelEffect == LabelEffect::GLOW) {
        _uniformEffectColor = program->getUniformLocation("u_effectColor");
    }
    _uniformTextColor = program->getUniformLocation("u_textColor");
}

void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    // The colour is stored before the size is checked. A size of zero or less therefore only
    // recolours an outline or glow that is already active.
    _effectColor = outlineColor;
    _effectColorF = toColor4F(outlineColor);
    if (outlineSize <= 0) {
        return;
    }
    _outlineSize = outlineSize;
    // For a TrueType font the outline size is part of the font configuration, so a new size means
    // setting the configuration again. An unchanged size skips that work.
    if (_currentLabelType == LabelType::TTF && _fontConfig.outlineSize != outlineSize) {
        TTFConfig config = _fontConfig;
        config.outlineSize = outlineSize;
        setTTFConfig(config);
        updateShaderProgram();
    }
    _currLabelEffect = LabelEffect::OUTLINE;
    // Makes the next visit run updateContent before it draws.
    _contentDirty = true;
}

void Label::enableGlow(const Color4B& glowColor)
{
    // Glow exists only as a distance-field program. Without one the call returns before storing
    // anything, so an active outline keeps its colour.
    if (!_useDistanceField) {
        return;
    }
    _currLabelEffect = LabelEffect::GLOW;
    _effectColor = glowColor;
    _effectColorF = toColor4F(glowColor);
    updateShaderProgram();
}

void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int)
{
    // Makes visit compute the shadow matrix again even if the label itself has not moved.
    _shadowDirty = true;
    _shadowEnabled = true;
    _shadowColor = Color3B(shadowColor.r, shadowColor.g, shadowColor.b);
    _shadowOpacity = shadowColor.a / 255.0f;
    // The offset is kept scaled by the pixel scale: an offset of (2, -2) at scale 2 is stored as
    // (4, -4).
    const float scale = RunningLoop::current().pixelScale();
    _shadowOffset = Size(offset.width * scale, offset.height * scale);
    // Only sharp shadows are drawn.
    _shadowBlurRadius = 0;
    // A system-font label shows its shadow as a separate sprite. If that sprite exists it is
    // updated in place; otherwise drawSystemFontText builds it from the fields set above.
    // Opacities multiply: a shadow alpha of 128 is about 0.502, which on a label displayed at 200
    // gives 100.
    if (_textSprite != nullptr && _shadowNode != nullptr) {
        _shadowNode->setColor(_shadowColor);
        _shadowNode->setOpacity(static_cast<uint8_t>(_shadowOpacity * _displayedOpacity));
        _shadowNode->setPosition(Vec2(_shadowOffset.width, _shadowOffset.height));
    }
}

void Label::disableEffect()
{
    // The glyphs were made with the outline, so the font is configured again with outline size
    // zero.
    if (_currentLabelType == LabelType::TTF && _currLabelEffect == LabelEffect::OUTLINE) {
        TTFConfig config = _fontConfig;
        config.outlineSize = 0;
        setTTFConfig(config);
    }
    _currLabelEffect = LabelEffect::NORMAL;
    updateShaderProgram();
    _contentDirty = true;
    // The shadow is switched off together with the outline or glow.
    _shadowEnabled = false;
    if (_shadowNode != nullptr) {
        // The qualified call goes straight to the base class. The pointer is cleared afterwards
        // because drawSystemFontText takes null as the sign to build a new shadow sprite.
        Node::removeChild(_shadowNode, true);
        _shadowNode = nullptr;
    }
}

void Label::setTextColor(const Color4B& color)
{
    _textColor = color;
    _textColorF = toColor4F(color);
}

void Label::setFontDefinition(const FontDefinition& textDefinition)
{
    _fontDefinition = textDefinition;
    if (textDefinition.shadowEnabled) {
        // The flag is removed from the stored copy, which is later handed to the platform's text
        // rendering. The shadow is drawn as a sprite of its own, so it must not be rendered into
        // the text as well.
        _fontDefinition.shadowEnabled = false;
        enableShadow(Color4B(0, 0, 0, clampedCast<uint8_t>(textDefinition.shadowOpacity * 255)),
                     textDefinition.shadowOffset, clampedCast<int>(textDefinition.shadowBlur));
    }
    // Stops drawSystemFontText from rendering the text again when its fill colour differs from the
    // text colour.
    _compatibleMode = true;
}

void Label::enableCustomShader(GLProgramState* glProgramState, int margin)
{
    if (_customShaderSprite == nullptr) {
        _customShaderSprite = Sprite::create();
        if (_customShaderSprite == nullptr) {
            return;
        }
        // The sprite is never added as a child here, so this reference is what keeps it alive
        // between frames.
        _customShaderSprite->retain();
        _customShaderSprite->setAnchorPoint(Vec2::ZERO);
    }
    _customShaderMargin = margin;
    _customShaderSprite->setGLProgramState(glProgramState);
    // Hidden means that the texture is still to be made: visit renders the label into it while the
    // sprite is invisible, and renderIntoCustomShaderSprite shows it when done.
    _customShaderSprite->setVisible(false);
}

// ---- drawing ----------------------------------------------------------------------------------

void Label::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // An empty label returns before the dirty flags are looked at, so pending changes wait until
    // there is text and the label is visible.
    if (!_visible || _originalUTF8String.empty()) {
        return;
    }
    // Pending changes are settled before anything else, since updating the content can replace
    // _textSprite, and that pointer chooses the drawing path below.
    if (_systemFontDirty) {
        applySystemFontChange();
    }
    if (_contentDirty) {
        updateContent();
    }
    const VisitTransform visit(this, parentTransform, parentTransformUpdated);
    const bool dirty = visit.dirty();
    // This matrix serves the glyph pages only; the shadow sprite of a system-font label carries
    // the offset in its position. It is kept between frames and computed again after a move or a
    // new enableShadow.
    if (_shadowEnabled && _shadowBlurRadius <= 0 && (dirty || _shadowDirty) && _textSprite == nullptr) {
        // The shadow's matrix: this label's, moved by the shadow offset. The
        // move is only for that matrix, so it marks nothing for the next frame.
        const Vec2 position = _position;
        Node::setPosition(position + Vec2(_shadowOffset.width, _shadowOffset.height));
        _shadowTransform = transform(parentTransform);
        Node::setPosition(position);
        _transformUpdated = false;
        _shadowDirty = false;
    }
    if (_textSprite != nullptr) {
        drawSystemFontText(renderer, dirty);
    } else if (_customShaderSprite != nullptr) {
        if (!_customShaderSprite->isVisible()) {
            renderIntoCustomShaderSprite(renderer, dirty);
        }
        _customShaderSprite->visit(renderer, _modelViewTransform, dirty);
    } else {
        draw(renderer, _modelViewTransform, dirty);
    }
}

// The label is drawn upside down into a transparent render texture with the
// margin all round; the custom-shader sprite then shows that texture (rows
// top-first, so upright again) shifted back by the margin. The render texture
// keeps the window's matrices and viewport, so one point is one texel.
void Label::renderIntoCustomShaderSprite(Renderer* renderer, bool dirty)
{
    const Size size = getBoundingBox().size;
    const float m = static_cast<float>(_customShaderMargin);
    // The margin counts on both sides: a text of 100 x 20 with margin 4 needs a target of 108 x
    // 28.
    const float width = size.width + 2.0f * m;
    const float height = size.height + 2.0f * m;
    // Returning here leaves the sprite hidden, so the next visit tries again.
    if (renderer == nullptr || _textureAtlas == nullptr || width < 1.0f || height < 1.0f) {
        return;
    }
    RenderTexture* target = RenderTexture::create(clampedCast<int>(width), clampedCast<int>(height));
    if (target == nullptr) {
        cpp_log("error", "Label: no render texture of %d x %d for the custom shader\n", clampedCast<int>(width),
                clampedCast<int>(height));
        return;
    }
    const RunningLoop& loop = RunningLoop::current();
    const float scale = loop.pixelScale();
    target->setKeepMatrix(true);
    target->setVirtualViewport(Vec2::ZERO, Rect(0, 0, loop.winSize.width, loop.winSize.height),
                               Rect(0, 0, loop.winSize.width * scale, loop.winSize.height * scale));

    Mat4 offscreenTransform;
    // Flips y and moves the text inside the margin. With height 20 and margin 4, y = 0 lands at 24
    // and y = 20 at 4, while x = 0 lands at 4.
    offscreenTransform.m[5] = -1.0f;
    offscreenTransform.m[12] = m;
    offscreenTransform.m[13] = m + size.height;
    MatrixStack* stack = loop.matrixStack;
    if (stack != nullptr) {
        // The top of the stack is overwritten, not pushed, which is why the label's own matrix is
        // loaded back at the end.
        stack->loadMatrix(MatrixStackType::MODELVIEW, offscreenTransform);
    }

    // The label's command has to be queued between begin and end, or it would draw to the window
    // instead of the texture.
    target->beginWithClear(0, 0, 0, 0);
    _customCommand.init(_globalZOrder);
    // The command runs later, when the renderer works through its queue, so the matrix is captured
    // by value. The label is captured by pointer and has to be alive at that time.
    _customCommand.func = [this, offscreenTransform, dirty] { onDraw(offscreenTransform, dirty); };
    renderer->addCommand(&_customCommand);
    target->end();

    Texture2D* texture = target->getSprite() != nullptr ? target->getSprite()->getTexture() : nullptr;
    _customShaderSprite->setTexture(texture);
    _customShaderSprite->setTextureRect(Rect(0, 0, width, height));
    _customShaderSprite->setVisible(true);
    _customShaderSprite->setPosition(Vec2(-m, -m));

    if (stack != nullptr) {
        stack->loadMatrix(MatrixStackType::MODELVIEW, _modelViewTransform);
    }
}

void Label::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    if (renderer == nullptr) {
        return;
    }
    // The visibility test is repeated only after a move; in between, the stored result decides.
    if (transformUpdated) {
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    }
    if (!_insideBounds || _textureAtlas == nullptr) {
        return;
    }
    _customCommand.init(_globalZOrder);
    // The transform is copied into the function because the reference passed in may be gone when
    // the command runs.
    _customCommand.func = [this, transform, transformUpdated] { onDraw(transform, transformUpdated); };
    renderer->addCommand(&_customCommand);
}

void Label::drawPages(const Mat4& transform)
{
    GLProgram* program = getGLProgram();
    program->setUniformsForBuiltins(transform);
    // Children with a tag of zero or more are brought up to date before the atlases are drawn.
    // Sprites added with tag -1, such as the shadow, are passed over.
    for (Node* child : _children) {
        if (child->getTag() >= 0) {
            child->updateTransform();
        }
    }
    for (SpriteBatchNode* batch : _batchNodes) {
        TextureAtlas* atlas = batch->getTextureAtlas();
        // The atlas counts its draw in the renderer's statistics.
        if (atlas != nullptr && atlas->getTotalQuads() > 0) {
            atlas->drawQuads();
        }
    }
}

void Label::onDraw(const Mat4& transform, bool)
{
    // Covers the single-page case before any GL state is changed. With several pages the first may
    // be empty while others have quads, so drawPages checks each one.
    if (_batchNodes.size() == 1 && _textureAtlas->getTotalQuads() == 0) {
        return;
    }
    GLProgram* program = getGLProgram();
    if (program == nullptr) {
        return;
    }
    program->use();
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    if (_currentLabelType == LabelType::TTF) {
        // Passes the address of the first component as four floats, which needs r, g, b and a to
        // lie next to each other in Color4F.
        program->setUniformLocationWith4fv(_uniformTextColor, &_textColorF.r, 1);
    }
    if (_currLabelEffect == LabelEffect::OUTLINE || _currLabelEffect == LabelEffect::GLOW) {
        program->setUniformLocationWith4fv(_uniformEffectColor, &_effectColorF.r, 1);
    }
    if (_shadowEnabled && _shadowBlurRadius <= 0) {
        // The shadow goes first so that the text is blended over it.
        drawShadowPass();
    }
    drawPages(transform);
}

void Label::drawShadowPass()
{
    // Both passes draw from the same atlases, so the colour and opacity are changed for the shadow
    // and put back before the text itself is drawn.
    const Color3B savedColor = _realColor;
    const uint8_t savedOpacity = _displayedOpacity;
    // The opacity is written straight to the field, so it is set before setColor, here and when
    // restoring, for the colour update to work with the matching value.
    _displayedOpacity = static_cast<uint8_t>(_shadowOpacity * savedOpacity);
    setColor(_shadowColor);
    drawPages(_shadowTransform);
    _displayedOpacity = savedOpacity;
    setColor(savedColor);
}

// ---- system font ------------------------------------------------------------------------------

void Label::makeSystemFontSprite()
{
    _currentLabelType = LabelType::SYSTEM_FONT;
    Texture2D* texture = Texture2D::poolNew();
    if (texture == nullptr) {
        return;
    }
    texture->initWithString(_originalUTF8String.c_str(), _fontDefinition);
    _textSprite = Sprite::createWithTexture(texture);
    // Given up only after the sprite has been made, so the sprite can take its own hold on the
    // texture first.
    texture->release();
    if (_textSprite == nullptr) {
        return;
    }
    _textSprite->setAnchorPoint(Vec2::ZERO);
    // The label takes the size of the rendered text, set through the base class.
    Node::setContentSize(_textSprite->getContentSize());
    // The blend function is passed on only if it was set on the label; otherwise the sprite keeps
    // its own default.
    if (_blendFuncDirty) {
        _textSprite->setBlendFunc(_blendFunc);
    }
    addOwnChild(_textSprite, 0, -1);
    // The sprite is new and has missed earlier colour and opacity changes, so the current values
    // are handed to it directly.
    _textSprite->updateDisplayedColor(_displayedColor);
    _textSprite->updateDisplayedOpacity(_displayedOpacity);
}

void Label::drawSystemFontText(Renderer* renderer, bool dirty)
{
    const Color3B& fill = _fontDefinition.fontFillColor;
    if (fill.r != _textColor.r || fill.g != _textColor.g || fill.b != _textColor.b || _textColor.a != 255) {
        // The rendered text keeps the colour it was drawn with: draw it again.
        if (!_compatibleMode) {
            updateContent();
        }
        // The update may have failed to make a new sprite, and everything below needs one.
        if (_textSprite == nullptr) {
            return;
        }
    }
    // Built at the first draw that needs it, from the text's own texture, so the text is not
    // rendered twice.
    if (_shadowEnabled && _shadowNode == nullptr) {
        _shadowNode = Sprite::createWithTexture(_textSprite->getTexture());
        if (_shadowNode != nullptr) {
            if (_blendFuncDirty) {
                _shadowNode->setBlendFunc(_blendFunc);
            }
            _shadowNode->setAnchorPoint(Vec2::ZERO);
            _shadowNode->setColor(_shadowColor);
            _shadowNode->setOpacity(static_cast<uint8_t>(_shadowOpacity * _displayedOpacity));
            _shadowNode->setPosition(Vec2(_shadowOffset.width, _shadowOffset.height));
            addOwnChild(_shadowNode, 0, -1);
        }
    }
    // The label's visit does not walk its children, so both sprites are visited by hand, the
    // shadow first to lie under the text.
    if (_shadowNode != nullptr) {
        _shadowNode->visit(renderer, _modelViewTransform, dirty);
    }
    _textSprite->visit(renderer, _modelViewTransform, dirty);
}

} // namespace kite
