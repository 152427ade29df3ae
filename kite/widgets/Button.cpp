/*
 * Shows one of three image renderers according to the press state and keeps a title centred over
 * them. Loading an image records its natural size and marks its renderer dirty; adaptRenderers
 * later fits it to the button and stores the resulting scales, which the press handlers use as the
 * resting size to enlarge from and return to. The nine-slice flag decides the concrete type of all
 * three image renderers, so flag and renderers have to change together. Flipping, tinting and
 * press feedback each take a different route in the two modes.
 */
#include "kite/widgets/Button.h"

#include "kite/actions/TransformActions.h"
#include "kite/text/Label.h"
#include "kite/scene/Scale9Sprite.h"
#include "kite/scene/Sprite.h"

namespace kite::ui {

namespace {

using extension::Scale9Sprite;

// The title has the higher order, so it is drawn over whichever image is showing.
constexpr int kImageZ = -2;
constexpr int kTitleZ = -1;
constexpr int kRendererTag = -1;
// The press feedback: the enlargement of the image and the zoom's duration.
constexpr float kZoomStep = 0.1f;
constexpr float kZoomDuration = 0.05f;

} // namespace

Button::Button() = default;

Button::~Button() = default;

Button* Button::create()
{
    return createInitialised<Button>();
}

Button* Button::create(const std::string& normalImage, const std::string& selectedImage,
                       const std::string& disableImage, TextureResType texType)
{
    return createInitialised<Button>(normalImage, selectedImage, disableImage, texType);
}

Ref* Button::createInstance()
{
    return create();
}

bool Button::init()
{
    if (!Widget::init()) {
        return false;
    }
    setTouchEnabled(true);
    return true;
}

bool Button::init(const std::string& normalImage, const std::string& selectedImage,
                  const std::string& disableImage, TextureResType texType)
{
    // The renderers are null until initRenderer has run and the load functions dereference them,
    // so the base init must succeed first.
    if (!Widget::init()) {
        return false;
    }
    loadTextures(normalImage, selectedImage, disableImage, texType);
    return true;
}

void Button::initRenderer()
{
    // Plain sprites match the initial _scale9Enabled of false, which the casts in updateFlippedX
    // and updateFlippedY depend on.
    _buttonNormalRenderer = Sprite::create();
    _buttonClickedRenderer = Sprite::create();
    _buttonDisableRenderer = Sprite::create();
    _titleRenderer = Label::create();
    // With the anchor in the middle, the position set in onSizeChanged is the centre of the text.
    _titleRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_buttonNormalRenderer, kImageZ, kRendererTag);
    addProtectedChild(_buttonClickedRenderer, kImageZ, kRendererTag);
    addProtectedChild(_buttonDisableRenderer, kImageZ, kRendererTag);
    addProtectedChild(_titleRenderer, kTitleZ, kRendererTag);
}

Node* Button::makeImageRenderer() const
{
    return createImageRenderer(_scale9Enabled);
}

void Button::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled) {
        return;
    }
    // The renderers that showed the old style are about to be replaced, so no style is current
    // until setBright at the end is called with the unchanged _bright.
    _brightStyle = BrightStyle::NONE;
    // Set before makeImageRenderer, which reads it to choose the renderer type.
    _scale9Enabled = enabled;
    removeProtectedChild(_buttonNormalRenderer);
    removeProtectedChild(_buttonClickedRenderer);
    removeProtectedChild(_buttonDisableRenderer);
    // All three are replaced before the first load, because each load calls the flip functions and
    // those touch every renderer, not just the one being loaded.
    _buttonNormalRenderer = makeImageRenderer();
    _buttonClickedRenderer = makeImageRenderer();
    _buttonDisableRenderer = makeImageRenderer();
    // The name passed here is the same string that loadRendererImage also receives a pointer to,
    // so that function must not clear its output before reading the name. A state that never had
    // an image has an empty name and stays without one.
    loadTextureNormal(_normalFileName, _normalTexType);
    loadTexturePressed(_clickedFileName, _pressedTexType);
    loadTextureDisabled(_disabledFileName, _disabledTexType);
    addProtectedChild(_buttonNormalRenderer, kImageZ, kRendererTag);
    addProtectedChild(_buttonClickedRenderer, kImageZ, kRendererTag);
    addProtectedChild(_buttonDisableRenderer, kImageZ, kRendererTag);
    adaptIgnoreSizeToScale9(_scale9Enabled, &_prevIgnoreSize);
    // The insets are kept per state in the button, so they outlive the old renderers and are put
    // on the new ones here.
    setCapInsetsNormalRenderer(_capInsetsNormal);
    setCapInsetsPressedRenderer(_capInsetsPressed);
    setCapInsetsDisabledRenderer(_capInsetsDisabled);
    setBright(_bright);
}

void Button::ignoreContentAdaptWithSize(bool ignore)
{
    ignoreContentAdaptWithSizeUnlessScale9(ignore, _scale9Enabled, &_prevIgnoreSize);
}

// ---- images ----

void Button::loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                          TextureResType texType)
{
    loadTextureNormal(normal, texType);
    loadTexturePressed(selected, texType);
    loadTextureDisabled(disabled, texType);
}

void Button::loadTextureNormal(const std::string& normal, TextureResType texType)
{
    // On failure the recorded size, the loaded flag and the dirty flag stay as they were.
    if (!loadRendererImage(_buttonNormalRenderer, _scale9Enabled, normal, texType, &_normalFileName, &_normalTexType,
                           &_capInsetsNormal)) {
        return;
    }
    // The natural size of the image, read before any fitting; adaptRenderers needs it to work out
    // the scales.
    _normalTextureSize = _buttonNormalRenderer->getContentSize();
    updateFlippedX();
    updateFlippedY();
    // Only the normal image takes part in sizing the button. The pressed and disabled images are
    // fitted to whatever size results, even if their own differ.
    updateContentSizeWithTextureSize(_normalTextureSize);
    _normalTextureLoaded = true;
    // Fitting is left to adaptRenderers, so several loads or size changes in a row cost one fit.
    _normalTextureAdaptDirty = true;
}

void Button::loadTexturePressed(const std::string& selected, TextureResType texType)
{
    if (!loadRendererImage(_buttonClickedRenderer, _scale9Enabled, selected, texType, &_clickedFileName,
                           &_pressedTexType, &_capInsetsPressed)) {
        return;
    }
    _pressedTextureSize = _buttonClickedRenderer->getContentSize();
    updateFlippedX();
    updateFlippedY();
    // From now on a press swaps images instead of enlarging or tinting the normal one.
    _pressedTextureLoaded = true;
    _pressedTextureAdaptDirty = true;
}

void Button::loadTextureDisabled(const std::string& disabled, TextureResType texType)
{
    if (!loadRendererImage(_buttonDisableRenderer, _scale9Enabled, disabled, texType, &_disabledFileName,
                           &_disabledTexType, &_capInsetsDisabled)) {
        return;
    }
    _disabledTextureSize = _buttonDisableRenderer->getContentSize();
    updateFlippedX();
    updateFlippedY();
    _disabledTextureLoaded = true;
    _disabledTextureAdaptDirty = true;
}

void Button::setCapInsets(const Rect& capInsets)
{
    // Overwrites insets set earlier for a single state.
    setCapInsetsNormalRenderer(capInsets);
    setCapInsetsPressedRenderer(capInsets);
    setCapInsetsDisabledRenderer(capInsets);
}

void Button::setCapInsetsNormalRenderer(const Rect& capInsets)
{
    setRendererCapInsets(_buttonNormalRenderer, _scale9Enabled, capInsets, &_capInsetsNormal);
}

void Button::setCapInsetsPressedRenderer(const Rect& capInsets)
{
    setRendererCapInsets(_buttonClickedRenderer, _scale9Enabled, capInsets, &_capInsetsPressed);
}

void Button::setCapInsetsDisabledRenderer(const Rect& capInsets)
{
    setRendererCapInsets(_buttonDisableRenderer, _scale9Enabled, capInsets, &_capInsetsDisabled);
}

// ---- press states ----

void Button::onPressStateChangedToNormal()
{
    _buttonNormalRenderer->setVisible(true);
    _buttonClickedRenderer->setVisible(false);
    _buttonDisableRenderer->setVisible(false);
    if (_pressedTextureLoaded) {
        // Without the press action a swap of images changes no scale, so there is nothing to
        // restore.
        if (_pressedActionEnabled) {
            // A zoom still running from the press would otherwise compete with the new one over
            // the same scale.
            _buttonNormalRenderer->stopAllActions();
            _buttonClickedRenderer->stopAllActions();
            // The press left this renderer enlarged, so it appears at that size and shrinks. With
            // both fitted scales at 1.0 it goes from 1.1 to 1.0 in 0.05 seconds, while the pressed
            // image, already hidden, is reset at once.
            _buttonNormalRenderer->runAction(
                ScaleTo::create(kZoomDuration, _normalTextureScaleXInSize, _normalTextureScaleYInSize));
            _buttonClickedRenderer->setScale(_pressedTextureScaleXInSize, _pressedTextureScaleYInSize);
        }
    } else if (_scale9Enabled) {
        // Counterpart of the grey set on press. The scale needs no reset, since a nine-slice press
        // without a pressed image does not change it.
        updateTextureRGBA();
    } else {
        _buttonNormalRenderer->stopAllActions();
        // Without a pressed image the enlargement is undone in one step, not animated.
        _buttonNormalRenderer->setScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
    }
}

void Button::onPressStateChangedToPressed()
{
    if (_pressedTextureLoaded) {
        _buttonNormalRenderer->setVisible(false);
        _buttonClickedRenderer->setVisible(true);
        _buttonDisableRenderer->setVisible(false);
        if (_pressedActionEnabled) {
            _buttonNormalRenderer->stopAllActions();
            _buttonClickedRenderer->stopAllActions();
            // The step is added to the fitted scale, not multiplied: an image fitted at 1.5 grows
            // to 1.6, about 7 percent, and one fitted at 0.5 grows to 0.6, which is 20 percent.
            _buttonClickedRenderer->runAction(ScaleTo::create(kZoomDuration, _pressedTextureScaleXInSize + kZoomStep,
                                                              _pressedTextureScaleYInSize + kZoomStep));
            // The hidden normal image jumps to the enlarged size, so that the release can start
            // its shrinking from there.
            _buttonNormalRenderer->setScale(_pressedTextureScaleXInSize + kZoomStep,
                                            _pressedTextureScaleYInSize + kZoomStep);
        }
    } else {
        _buttonNormalRenderer->setVisible(true);
        _buttonClickedRenderer->setVisible(true);
        _buttonDisableRenderer->setVisible(false);
        if (_scale9Enabled) {
            // 166 of 255 is about 65 percent on each channel.
            _buttonNormalRenderer->setColor(Color3B(166, 166, 166));
        } else {
            _buttonNormalRenderer->stopAllActions();
            _buttonNormalRenderer->setScale(_normalTextureScaleXInSize + kZoomStep,
                                            _normalTextureScaleYInSize + kZoomStep);
        }
    }
}

void Button::onPressStateChangedToDisabled()
{
    _buttonNormalRenderer->setVisible(false);
    _buttonClickedRenderer->setVisible(false);
    _buttonDisableRenderer->setVisible(true);
    // A button disabled during a press still carries the enlarged scales; both go back to the
    // fitted values while hidden.
    _buttonNormalRenderer->setScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
    _buttonClickedRenderer->setScale(_pressedTextureScaleXInSize, _pressedTextureScaleYInSize);
}

// ---- flipping, colour ----

void Button::updateFlippedX()
{
    const float flip = _flippedX ? -1.0f : 1.0f;
    _titleRenderer->setScaleX(flip);
    if (_scale9Enabled) {
        // A nine-slice renderer is resized through its preferred size, which leaves its scale free
        // to carry the mirroring as -1.
        _buttonNormalRenderer->setScaleX(flip);
        _buttonClickedRenderer->setScaleX(flip);
        _buttonDisableRenderer->setScaleX(flip);
    } else {
        // A plain sprite's scale already holds the fit to the button, so mirroring uses the
        // sprite's own flag. The cast is valid only while _scale9Enabled matches the type of the
        // renderers.
        static_cast<Sprite*>(_buttonNormalRenderer)->setFlippedX(_flippedX);
        static_cast<Sprite*>(_buttonClickedRenderer)->setFlippedX(_flippedX);
        static_cast<Sprite*>(_buttonDisableRenderer)->setFlippedX(_flippedX);
    }
}

void Button::updateFlippedY()
{
    const float flip = _flippedY ? -1.0f : 1.0f;
    _titleRenderer->setScaleY(flip);
    if (_scale9Enabled) {
        _buttonNormalRenderer->setScaleY(flip);
        _buttonClickedRenderer->setScaleY(flip);
        _buttonDisableRenderer->setScaleY(flip);
    } else {
        static_cast<Sprite*>(_buttonNormalRenderer)->setFlippedY(_flippedY);
        static_cast<Sprite*>(_buttonClickedRenderer)->setFlippedY(_flippedY);
        static_cast<Sprite*>(_buttonDisableRenderer)->setFlippedY(_flippedY);
    }
}

// Applies one member function of the widget to each image renderer in turn; the title is left out.
void Button::updateRenderers(RendererUpdate update)
{
    (this->*update)(_buttonNormalRenderer);
    (this->*update)(_buttonClickedRenderer);
    (this->*update)(_buttonDisableRenderer);
}

// ---- size ----

void Button::onSizeChanged()
{
    Widget::onSizeChanged();
    // For a 200 by 80 button the title sits at (100, 40).
    _titleRenderer->setPosition(_contentSize.width * 0.5f, _contentSize.height * 0.5f);
    // All three are marked because each image has its own natural size and so needs its own scales
    // for the new size.
    _normalTextureAdaptDirty = true;
    _pressedTextureAdaptDirty = true;
    _disabledTextureAdaptDirty = true;
}

void Button::adaptRenderers()
{
    if (_normalTextureAdaptDirty) {
        // The scales written here are the resting values the press handlers work from, so those
        // handlers use stale ones until a pending fit has run.
        fitRendererToSize(_buttonNormalRenderer, _scale9Enabled, _normalTextureSize, &_normalTextureScaleXInSize,
                    &_normalTextureScaleYInSize);
        _normalTextureAdaptDirty = false;
    }
    if (_pressedTextureAdaptDirty) {
        fitRendererToSize(_buttonClickedRenderer, _scale9Enabled, _pressedTextureSize, &_pressedTextureScaleXInSize,
                    &_pressedTextureScaleYInSize);
        _pressedTextureAdaptDirty = false;
    }
    if (_disabledTextureAdaptDirty) {
        // No scales are kept for the disabled image, because no press state enlarges it.
        fitRendererToSize(_buttonDisableRenderer, _scale9Enabled, _disabledTextureSize);
        _disabledTextureAdaptDirty = false;
    }
}

Node* Button::getVirtualRenderer()
{
    // Checked before the style, so a button that is not bright reports its disabled image whatever
    // style was last set.
    if (!_bright) {
        return _buttonDisableRenderer;
    }
    switch (_brightStyle) {
    case BrightStyle::NORMAL:
        return _buttonNormalRenderer;
    case BrightStyle::HIGHLIGHT:
        return _buttonClickedRenderer;
    default:
        // Reached while the style is NONE, so callers have to expect null.
        return nullptr;
    }
}

// ---- title ----

void Button::setTitleText(const std::string& text)
{
    // Text, font name and font size live only in the label; the button holds no copy that could
    // fall out of step.
    _titleRenderer->setString(text);
}

const std::string& Button::getTitleText() const
{
    return _titleRenderer->getString();
}

void Button::setTitleColor(const Color3B& color)
{
    _titleColor = color;
    _titleRenderer->updateDisplayedColor(color);
}

const Color3B& Button::getTitleColor() const
{
    return _titleRenderer->getColor();
}

void Button::setTitleFontSize(float size)
{
    _titleRenderer->setSystemFontSize(size);
}

float Button::getTitleFontSize() const
{
    return _titleRenderer->getSystemFontSize();
}

void Button::setTitleFontName(const std::string& fontName)
{
    _titleRenderer->setSystemFontName(fontName);
}

const std::string& Button::getTitleFontName() const
{
    return _titleRenderer->getSystemFontName();
}

// ---- cloning ----

Widget* Button::createCloneInstance()
{
    // Returns a blank button; copySpecialProperties then fills it from the model.
    return create();
}

void Button::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<Button*>(widget);
    // A model of another class leaves this button unchanged.
    if (model == nullptr) {
        return;
    }
    // Copied before the mode switch, because setScale9Enabled hands this field's address to
    // adaptIgnoreSizeToScale9.
    _prevIgnoreSize = model->_prevIgnoreSize;
    // The mode comes before the images, so that they are loaded into renderers of the right type;
    // switching afterwards would replace the renderers and load everything again.
    setScale9Enabled(model->_scale9Enabled);
    loadTextureNormal(model->_normalFileName, model->_normalTexType);
    loadTexturePressed(model->_clickedFileName, model->_pressedTexType);
    loadTextureDisabled(model->_disabledFileName, model->_disabledTexType);
    // Insets follow the images, the same order as in setScale9Enabled, since each load is also
    // given a pointer to the stored insets.
    setCapInsetsNormalRenderer(model->_capInsetsNormal);
    setCapInsetsPressedRenderer(model->_capInsetsPressed);
    setCapInsetsDisabledRenderer(model->_capInsetsDisabled);
    setTitleText(model->getTitleText());
    setTitleFontName(model->getTitleFontName());
    setTitleFontSize(model->getTitleFontSize());
    setTitleColor(model->getTitleColor());
    setPressedActionEnabled(model->_pressedActionEnabled);
}

} // namespace kite::ui
