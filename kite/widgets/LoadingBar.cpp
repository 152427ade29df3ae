/*
 * Shows a percentage by changing how much of one child node is drawn. A texture load or a size
 * adaptation works out the full length, _totalLength, and setPercent takes its share of that, so a
 * load or a size has to come before a percentage. The methods cast _barRenderer according to
 * _scale9Enabled, so the flag and the kind of node must change together, as they do in
 * setScale9Enabled. A size change only marks the bar dirty; adaptRenderers does the fitting later.
 */
#include "kite/widgets/LoadingBar.h"

#include "kite/scene/Scale9Sprite.h"
#include "kite/scene/Sprite.h"

namespace kite::ui {

namespace {

using extension::Scale9Sprite;

constexpr int kRendererZ = -1;
constexpr int kRendererTag = -1;

} // namespace

LoadingBar::LoadingBar() = default;

LoadingBar::~LoadingBar() = default;

LoadingBar* LoadingBar::create()
{
    return createInitialised<LoadingBar>();
}

LoadingBar* LoadingBar::create(const std::string& textureName, float percentage)
{
    LoadingBar* bar = create();
    if (bar != nullptr) {
        // Loaded first to give the bar its length, since setPercent drops the value while the
        // length is 0.
        bar->loadTexture(textureName, TextureResType::LOCAL);
        bar->setPercent(percentage);
    }
    return bar;
}

Ref* LoadingBar::createInstance()
{
    return create();
}

void LoadingBar::initRenderer()
{
    _barRenderer = Sprite::create();
    addProtectedChild(_barRenderer, kRendererZ, kRendererTag);
    _barRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
}

void LoadingBar::setDirection(Direction direction)
{
    if (_direction == direction) {
        return;
    }
    _direction = direction;
    placeBar();
    // The cut in setPercent keeps the rect's origin and shortens its width, so a plain sprite is
    // mirrored to make the kept part start at the right edge.
    if (!_scale9Enabled) {
        static_cast<Sprite*>(_barRenderer)->setFlippedX(_direction == Direction::RIGHT);
    }
}

void LoadingBar::placeBar()
{
    if (_direction == Direction::RIGHT) {
        _barRenderer->setAnchorPoint(Vec2(1.0f, 0.5f));
        _barRenderer->setPosition(_totalLength, _contentSize.height * 0.5f);
    } else {
        _barRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
        _barRenderer->setPosition(0.0f, _contentSize.height * 0.5f);
    }
}

void LoadingBar::loadTexture(const std::string& texture, TextureResType texType)
{
    if (!loadRendererImage(_barRenderer, _scale9Enabled, texture, texType, &_textureFile, &_renderBarTexType,
                           &_capInsets)) {
        return;
    }
    // Taken before setPercent cuts the image again: the cut and the scaling both work from this
    // full size.
    _barRendererTextureSize = _barRenderer->getContentSize();
    if (_direction == Direction::RIGHT) {
        _barRenderer->setAnchorPoint(Vec2(1.0f, 0.5f));
    } else {
        _barRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
    }
    if (!_scale9Enabled) {
        static_cast<Sprite*>(_barRenderer)->setFlippedX(_direction == Direction::RIGHT);
    }
    barRendererScaleChangedWithSize();
    updateContentSizeWithTextureSize(_barRendererTextureSize);
    _barRendererAdaptDirty = true;
}

void LoadingBar::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled) {
        return;
    }
    _scale9Enabled = enabled;
    // The node is of the wrong kind for the new flag, so it is replaced. The stored texture,
    // insets and percentage are then applied to the new one, the percentage last because it needs
    // the length.
    removeProtectedChild(_barRenderer);
    _barRenderer = createImageRenderer(_scale9Enabled);
    loadTexture(_textureFile, _renderBarTexType);
    addProtectedChild(_barRenderer, kRendererZ, kRendererTag);
    adaptIgnoreSizeToScale9(_scale9Enabled, &_prevIgnoreSize);
    setCapInsets(_capInsets);
    setPercent(_percent);
}

void LoadingBar::setCapInsets(const Rect& capInsets)
{
    setRendererCapInsets(_barRenderer, _scale9Enabled, capInsets, &_capInsets);
}

void LoadingBar::setPercent(float percent)
{
    if (percent < 0.0f || percent > 100.0f) {
        return;
    }
    if (!(_totalLength > 0.0f)) {
        return;
    }
    _percent = percent;
    const float res = _percent / 100.0f;
    if (_scale9Enabled) {
        static_cast<Scale9Sprite*>(_barRenderer)->setPreferredSize(Size(_totalLength * res, _size.height));
    } else {
        auto* sprite = static_cast<Sprite*>(_barRenderer);
        Rect rect = sprite->getTextureRect();
        // Worked out from the full texture width, not the current rect, so repeated calls do not
        // add up: a texture 80 wide at 25 percent gives 20, and still 20 when set again.
        rect.size.width = _barRendererTextureSize.width * res;
        sprite->setTextureRect(rect, sprite->isTextureRectRotated(), rect.size);
    }
}

void LoadingBar::ignoreContentAdaptWithSize(bool ignore)
{
    ignoreContentAdaptWithSizeUnlessScale9(ignore, _scale9Enabled, &_prevIgnoreSize);
}

void LoadingBar::onSizeChanged()
{
    Widget::onSizeChanged();
    _barRendererAdaptDirty = true;
}

void LoadingBar::adaptRenderers()
{
    if (_barRendererAdaptDirty) {
        barRendererScaleChangedWithSize();
        _barRendererAdaptDirty = false;
    }
}

// With a custom size the full length is the widget's width; a plain bar that ignores its size
// takes the texture's width at scale 1. Placing comes last because a bar growing from the right is
// positioned at _totalLength.
void LoadingBar::barRendererScaleChangedWithSize()
{
    if (!_ignoreSize) {
        _totalLength = _size.width;
        if (_scale9Enabled) {
            static_cast<Scale9Sprite*>(_barRenderer)->setPreferredSize(
                Size(_size.width * _percent / 100.0f, _size.height));
        } else {
            if (!scaleRendererToSize(_barRenderer, _barRendererTextureSize)) {
                return;
            }
        }
    } else if (!_scale9Enabled) {
        _totalLength = _barRendererTextureSize.width;
        _barRenderer->setScale(1.0f);
    }
    placeBar();
}

void LoadingBar::updateRenderers(RendererUpdate update)
{
    (this->*update)(_barRenderer);
}

Widget* LoadingBar::createCloneInstance()
{
    return create();
}

void LoadingBar::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<LoadingBar*>(widget);
    if (model == nullptr) {
        return;
    }
    // Copied before setScale9Enabled, which passes it on when it adapts the ignore-size setting.
    _prevIgnoreSize = model->_prevIgnoreSize;
    setScale9Enabled(model->_scale9Enabled);
    loadTexture(model->_textureFile, model->_renderBarTexType);
    setCapInsets(model->_capInsets);
    setPercent(model->_percent);
    setDirection(model->_direction);
}

} // namespace kite::ui
