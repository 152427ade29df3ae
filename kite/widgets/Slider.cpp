/*
 * Turns a percentage from 0 to 100 into the place of a ball along a bar and the shown width of a
 * progress image, and a touch's x back into a percentage. Size changes and loads of the two bar
 * images only set dirty flags; adaptRenderers then refits what is marked, and a completed refit
 * ends in setPercent, so ball and progress follow the new size. A touch runs through percentAt,
 * setPercent and percentChangedEvent in that order. The bar renderers are plain or nine-slice
 * sprites, and _scale9Enabled must match their real type, since the code casts by it.
 */
#include "kite/widgets/Slider.h"

#include "kite/foundation/Ref.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Scale9Sprite.h"
#include "kite/scene/Sprite.h"

namespace kite::ui {

namespace {

using extension::Scale9Sprite;

// Bar and progress share a z order, so only the order of adding, bar first, tells them apart; the
// ball sits one above both.
constexpr int kBarZ = -2;
constexpr int kBallZ = -1;
constexpr int kRendererTag = -1;

} // namespace

Slider::Slider() = default;

Slider::~Slider() = default;

Slider* Slider::create()
{
    return createInitialised<Slider>();
}

Ref* Slider::createInstance()
{
    return create();
}

void Slider::initRenderer()
{
    _barRenderer = Sprite::create();
    _progressBarRenderer = Sprite::create();
    // Anchored at the left middle, so that a change of width moves only the right end.
    _progressBarRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
    addProtectedChild(_barRenderer, kBarZ, kRendererTag);
    addProtectedChild(_progressBarRenderer, kBarZ, kRendererTag);
    _slidBallNormalRenderer = Sprite::create();
    _slidBallPressedRenderer = Sprite::create();
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer = Sprite::create();
    _slidBallDisabledRenderer->setVisible(false);
    // The three ball sprites hang on one node, so setPercent moves them together whichever is
    // visible.
    _slidBallRenderer = Node::create();
    _slidBallRenderer->addChild(_slidBallNormalRenderer);
    _slidBallRenderer->addChild(_slidBallPressedRenderer);
    _slidBallRenderer->addChild(_slidBallDisabledRenderer);
    addProtectedChild(_slidBallRenderer, kBallZ, kRendererTag);
}

// ---- images ----

void Slider::loadBarTexture(const std::string& fileName, TextureResType texType)
{
    // A failed load ends here, with no refit marked and the widget's size untouched.
    if (!loadRendererImage(_barRenderer, _scale9Enabled, fileName, texType, &_textureFile, &_barTexType)) {
        return;
    }
    _barRendererAdaptDirty = true;
    // The progress image is fitted to the widget's size, which the new bar image may change, so it
    // is marked as well.
    _progressBarRendererDirty = true;
    updateContentSizeWithTextureSize(_barRenderer->getContentSize());
}

void Slider::loadProgressBarTexture(const std::string& fileName, TextureResType texType)
{
    if (!loadRendererImage(_progressBarRenderer, _scale9Enabled, fileName, texType, &_progressBarTextureFile,
                           &_progressBarTexType)) {
        return;
    }
    // Set again on each load because setScale9Enabled replaces the renderer that initRenderer
    // anchored.
    _progressBarRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
    // The full size has to be taken now: setPercent narrows the image, and a size read after that
    // would be the cut one.
    _progressBarTextureSize = _progressBarRenderer->getContentSize();
    _progressBarRendererDirty = true;
}

void Slider::loadSlidBallTextures(const std::string& normal, const std::string& pressed,
                                  const std::string& disabled, TextureResType texType)
{
    loadSlidBallTextureNormal(normal, texType);
    loadSlidBallTexturePressed(pressed, texType);
    loadSlidBallTextureDisabled(disabled, texType);
}

void Slider::loadSlidBallTextureNormal(const std::string& normal, TextureResType texType)
{
    // Ball images are never nine-slice, and the layout does not use their size, so no refit is
    // marked.
    loadRendererImage(_slidBallNormalRenderer, false, normal, texType, &_slidBallNormalTextureFile, &_ballNTexType);
}

void Slider::loadSlidBallTexturePressed(const std::string& pressed, TextureResType texType)
{
    loadRendererImage(_slidBallPressedRenderer, false, pressed, texType, &_slidBallPressedTextureFile,
                      &_ballPTexType);
}

void Slider::loadSlidBallTextureDisabled(const std::string& disabled, TextureResType texType)
{
    loadRendererImage(_slidBallDisabledRenderer, false, disabled, texType, &_slidBallDisabledTextureFile,
                      &_ballDTexType);
}

void Slider::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled) {
        return;
    }
    // The flag and both renderers change together, because setPercent and the refits cast the
    // renderers by this flag.
    _scale9Enabled = enabled;
    removeProtectedChild(_barRenderer);
    removeProtectedChild(_progressBarRenderer);
    _barRenderer = createImageRenderer(_scale9Enabled);
    _progressBarRenderer = createImageRenderer(_scale9Enabled);
    // The new renderers are empty, so the images are loaded again from the remembered names and
    // types.
    loadBarTexture(_textureFile, _barTexType);
    loadProgressBarTexture(_progressBarTextureFile, _progressBarTexType);
    addProtectedChild(_barRenderer, kBarZ, kRendererTag);
    addProtectedChild(_progressBarRenderer, kBarZ, kRendererTag);
    adaptIgnoreSizeToScale9(_scale9Enabled, &_prevIgnoreSize);
    // The insets were applied to the removed renderers, so the kept values go to the new ones.
    setCapInsetsBarRenderer(_capInsetsBarRenderer);
    setCapInsetProgressBarRebderer(_capInsetsProgressBarRenderer);
}

void Slider::ignoreContentAdaptWithSize(bool ignore)
{
    ignoreContentAdaptWithSizeUnlessScale9(ignore, _scale9Enabled, &_prevIgnoreSize);
}

void Slider::setCapInsets(const Rect& capInsets)
{
    setCapInsetsBarRenderer(capInsets);
    setCapInsetProgressBarRebderer(capInsets);
}

void Slider::setCapInsetsBarRenderer(const Rect& capInsets)
{
    setRendererCapInsets(_barRenderer, _scale9Enabled, capInsets, &_capInsetsBarRenderer);
}

void Slider::setCapInsetProgressBarRebderer(const Rect& capInsets)
{
    setRendererCapInsets(_progressBarRenderer, _scale9Enabled, capInsets, &_capInsetsProgressBarRenderer);
}

// ---- percentage ----

void Slider::setPercent(int percent)
{
    if (percent > 100) {
        percent = 100;
    }
    if (percent < 0) {
        percent = 0;
    }
    _percent = percent;
    // At 25 percent with a bar length of 200, res is 0.25 and the ball goes to x = 50.
    const float res = static_cast<float>(percent) / 100.0f;
    const float dis = _barLength * res;
    _slidBallRenderer->setPosition(dis, _contentSize.height / 2.0f);
    if (_scale9Enabled) {
        // A nine-slice progress bar is stretched to the ball's x, keeping the height recorded at
        // its last load or refit.
        static_cast<Scale9Sprite*>(_progressBarRenderer)->setPreferredSize(Size(dis, _progressBarTextureSize.height));
    } else {
        auto* sprite = static_cast<Sprite*>(_progressBarRenderer);
        Rect rect = sprite->getTextureRect();
        // A plain sprite is cropped to a share of its own image: at 25 percent an image 180 wide
        // shows 45. The width comes from the recorded full size and not from the current rect, so
        // repeated calls do not add up and a higher percentage brings the image back.
        rect.size.width = _progressBarTextureSize.width * res;
        sprite->setTextureRect(rect, sprite->isTextureRectRotated(), rect.size);
    }
}

// Maps an x in the widget's space to a whole percentage, dropping the fraction: with a length of
// 200, x = 51 gives 25.5 and so 25. An x of -10 gives -5, held at -1, which setPercent turns into
// 0. On false, percent is left unwritten.
bool Slider::percentAt(const Vec2& nodePoint, int* percent) const
{
    // A bar without length has no percentage anywhere.
    if (!(_barLength > 0.0f)) {
        return false;
    }
    float value = nodePoint.x / _barLength * 100.0f;
    // Kept within what an int holds before the cut; setPercent clamps.
    if (!(value > -1.0f)) {
        value = -1.0f;
    } else if (value > 101.0f) {
        value = 101.0f;
    }
    *percent = static_cast<int>(value);
    return true;
}

void Slider::addEventListenerSlider(Ref* target, SEL_SlidPercentChangedEvent selector)
{
    _sliderEventListener = target;
    _sliderEventSelector = selector;
}

void Slider::addEventListener(const ccSliderCallback& callback)
{
    _eventCallback = callback;
}

// Setting a percentage from code does not come through here; the touch handlers call this after
// setPercent, so listeners read the new value. It is sent even when the percentage stays the same.
void Slider::percentChangedEvent()
{
    notifyListeners(ListenerOrder::SelectorFirst, _eventCallback, _sliderEventListener, _sliderEventSelector,
                    EventType::ON_PERCENTAGE_CHANGED);
}

// ---- touches ----

bool Slider::hitTest(const Vec2& pt)
{
    // Only the ball can be hit, not the bar beside it. The normal sprite gives the area even while
    // another ball sprite is shown, so the area does not depend on the press state.
    const Vec2 nsp = _slidBallNormalRenderer->convertToNodeSpace(pt);
    const Size ballSize = _slidBallNormalRenderer->getContentSize();
    const Rect ballRect(0, 0, ballSize.width, ballSize.height);
    return ballRect.containsPoint(nsp);
}

bool Slider::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    // A listener may release the last reference to the slider; this one keeps it alive until the
    // members below have been used.
    RetainScope keep(this);
    const bool pass = Widget::onTouchBegan(touch, unusedEvent);
    // Read after the base call, which handles the touch first. A press on the ball already moves
    // it to the touch's x, before any move arrives.
    if (_hitted) {
        const Vec2 nsp = convertToNodeSpace(_touchBeganPosition);
        int percent = 0;
        if (percentAt(nsp, &percent)) {
            setPercent(percent);
            percentChangedEvent();
        }
    }
    return pass;
}

void Slider::onTouchMoved(Touch* touch, Event* /*unusedEvent*/)
{
    if (touch == nullptr) {
        return;
    }
    RetainScope keep(this);
    _touchMovePosition = touch->getLocation();
    // The position is not tested against the ball here, so a drag goes on when the finger leaves
    // it; beyond the bar's ends the percentage stays at 0 or 100.
    const Vec2 nsp = convertToNodeSpace(_touchMovePosition);
    int percent = 0;
    if (percentAt(nsp, &percent)) {
        setPercent(percent);
        percentChangedEvent();
    }
}

void Slider::onTouchEnded(Touch* touch, Event* unusedEvent)
{
    // The end of a touch leaves the percentage as the last move set it.
    Widget::onTouchEnded(touch, unusedEvent);
}

void Slider::onTouchCancelled(Touch* touch, Event* unusedEvent)
{
    Widget::onTouchCancelled(touch, unusedEvent);
}

// ---- press states ----

void Slider::onPressStateChangedToNormal()
{
    _slidBallNormalRenderer->setVisible(true);
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer->setVisible(false);
}

void Slider::onPressStateChangedToPressed()
{
    _slidBallNormalRenderer->setVisible(false);
    _slidBallPressedRenderer->setVisible(true);
    _slidBallDisabledRenderer->setVisible(false);
}

void Slider::onPressStateChangedToDisabled()
{
    _slidBallNormalRenderer->setVisible(false);
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer->setVisible(true);
}

// ---- colour, size ----

void Slider::updateRenderers(RendererUpdate update)
{
    // The node holding the ball sprites is left out, as the update reaches each of them directly.
    // The casts give the list one element type.
    for (Node* n : {static_cast<Node*>(_barRenderer), _progressBarRenderer, static_cast<Node*>(_slidBallNormalRenderer),
                    static_cast<Node*>(_slidBallPressedRenderer), static_cast<Node*>(_slidBallDisabledRenderer)}) {
        (this->*update)(n);
    }
}

void Slider::onSizeChanged()
{
    Widget::onSizeChanged();
    _barRendererAdaptDirty = true;
    _progressBarRendererDirty = true;
}

void Slider::adaptRenderers()
{
    // The bar goes first because its refit sets _barLength, which the setPercent closing the
    // progress refit reads.
    if (_barRendererAdaptDirty) {
        barRendererScaleChangedWithSize();
        _barRendererAdaptDirty = false;
    }
    if (_progressBarRendererDirty) {
        progressBarRendererScaleChangedWithSize();
        _progressBarRendererDirty = false;
    }
}

const Size& Slider::getVirtualRendererSize() const
{
    // The bar alone gives the natural size; a ball reaching beyond it does not count.
    return _barRenderer->getContentSize();
}

void Slider::barRendererScaleChangedWithSize()
{
    // Set before the fit, so touches are measured against the new width even when the image cannot
    // be scaled and the refit stops early.
    _barLength = _size.width;
    if (_ignoreSize) {
        _barRenderer->setScale(1.0f);
    } else if (_scale9Enabled) {
        static_cast<Scale9Sprite*>(_barRenderer)->setPreferredSize(_size);
    } else {
        if (!scaleRendererToSize(_barRenderer, _barRenderer->getContentSize())) {
            return;
        }
    }
    _barRenderer->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
    setPercent(_percent);
}

void Slider::progressBarRendererScaleChangedWithSize()
{
    if (!_ignoreSize && _scale9Enabled) {
        // Stretched to the full size first so that this size can be recorded; the setPercent below
        // then narrows it. At 200 by 20 and 25 percent, it ends 50 wide.
        static_cast<Scale9Sprite*>(_progressBarRenderer)->setPreferredSize(_size);
        _progressBarTextureSize = _progressBarRenderer->getContentSize();
    } else {
        if (!scaleRendererToSize(_progressBarRenderer, _progressBarTextureSize)) {
            return;
        }
    }
    // With the left middle anchor, x = 0 puts the image's left edge on the widget's.
    _progressBarRenderer->setPosition(0.0f, _contentSize.height / 2.0f);
    setPercent(_percent);
}

// ---- cloning ----

Widget* Slider::createCloneInstance()
{
    return create();
}

void Slider::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<Slider*>(widget);
    if (model == nullptr) {
        return;
    }
    // Copied before setScale9Enabled, which passes this member on when the mode changes.
    _prevIgnoreSize = model->_prevIgnoreSize;
    // The mode comes before the images, so that they load into renderers of the right kind.
    setScale9Enabled(model->_scale9Enabled);
    loadBarTexture(model->_textureFile, model->_barTexType);
    loadProgressBarTexture(model->_progressBarTextureFile, model->_progressBarTexType);
    loadSlidBallTextureNormal(model->_slidBallNormalTextureFile, model->_ballNTexType);
    loadSlidBallTexturePressed(model->_slidBallPressedTextureFile, model->_ballPTexType);
    loadSlidBallTextureDisabled(model->_slidBallDisabledTextureFile, model->_ballDTexType);
    // Follows the image loads because setPercent cuts the progress image by the size they record.
    setPercent(model->getPercent());
    _sliderEventListener = model->_sliderEventListener;
    _sliderEventSelector = model->_sliderEventSelector;
    _eventCallback = model->_eventCallback;
}

} // namespace kite::ui
