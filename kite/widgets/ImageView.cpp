/*
 * Shows one image through a single renderer node, which is either a plain sprite or a nine-slice
 * one. _scale9Enabled says which, and the flips, casts and fitting depend on it, so flag and node
 * have to change together, as they do in setScale9Enabled. Loading an image records its size and
 * marks the renderer as dirty, and adaptRenderers later fits it to the widget.
 */
#include "kite/widgets/ImageView.h"

#include "kite/scene/Scale9Sprite.h"
#include "kite/scene/Sprite.h"

namespace kite::ui {

namespace {

using extension::Scale9Sprite;

constexpr int kRendererZ = -1;
constexpr int kRendererTag = -1;

} // namespace

ImageView::ImageView() = default;

ImageView::~ImageView() = default;

ImageView* ImageView::create()
{
    return createInitialised<ImageView>();
}

ImageView* ImageView::create(const std::string& imageFileName, TextureResType texType)
{
    return createInitialised<ImageView>(imageFileName, texType);
}

Ref* ImageView::createInstance()
{
    return create();
}

bool ImageView::init()
{
    if (!Widget::init()) {
        return false;
    }
    _imageTexType = TextureResType::LOCAL;
    return true;
}

bool ImageView::init(const std::string& imageFileName, TextureResType texType)
{
    if (!Widget::init()) {
        return false;
    }
    loadTexture(imageFileName, texType);
    return true;
}

void ImageView::initRenderer()
{
    _imageRenderer = Sprite::create();
    addProtectedChild(_imageRenderer, kRendererZ, kRendererTag);
}

void ImageView::loadTexture(const std::string& fileName, TextureResType texType)
{
    if (!loadRendererImage(_imageRenderer, _scale9Enabled, fileName, texType, &_textureFile, &_imageTexType,
                           &_capInsets)) {
        return;
    }
    // Taken before the fitting, so getVirtualRendererSize reports the size as loaded and not that
    // of a nine-slice stretched later.
    _imageTextureSize = _imageRenderer->getContentSize();
    updateFlippedX();
    updateFlippedY();
    updateContentSizeWithTextureSize(_imageTextureSize);
    // A new image needs fitting even if the widget keeps its size and onSizeChanged does not run.
    _imageRendererAdaptDirty = true;
}

void ImageView::setTextureRect(const Rect& rect)
{
    if (!_scale9Enabled) {
        static_cast<Sprite*>(_imageRenderer)->setTextureRect(rect);
    }
}

void ImageView::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled) {
        return;
    }
    // The flag goes first, because loadTexture and setCapInsets below pass it on together with the
    // new renderer.
    _scale9Enabled = enabled;
    removeProtectedChild(_imageRenderer);
    _imageRenderer = createImageRenderer(_scale9Enabled);
    loadTexture(_textureFile, _imageTexType);
    addProtectedChild(_imageRenderer, kRendererZ, kRendererTag);
    adaptIgnoreSizeToScale9(_scale9Enabled, &_prevIgnoreSize);
    setCapInsets(_capInsets);
}

void ImageView::setCapInsets(const Rect& capInsets)
{
    setRendererCapInsets(_imageRenderer, _scale9Enabled, capInsets, &_capInsets);
}

void ImageView::ignoreContentAdaptWithSize(bool ignore)
{
    ignoreContentAdaptWithSizeUnlessScale9(ignore, _scale9Enabled, &_prevIgnoreSize);
}

void ImageView::onSizeChanged()
{
    Widget::onSizeChanged();
    _imageRendererAdaptDirty = true;
}

void ImageView::adaptRenderers()
{
    if (!_imageRendererAdaptDirty) {
        return;
    }
    _imageRendererAdaptDirty = false;
    fitRendererToSize(_imageRenderer, _scale9Enabled, _imageRenderer->getContentSize());
}

void ImageView::updateFlippedX()
{
    if (_scale9Enabled) {
        // A nine-slice is fitted by resizing, which leaves its scale free to carry the flip. A
        // plain sprite needs its scale for the fit, such as 2 for an image 50 wide in a widget 100
        // wide, so it flips by its own flag.
        _imageRenderer->setScaleX(_flippedX ? -1.0f : 1.0f);
    } else {
        static_cast<Sprite*>(_imageRenderer)->setFlippedX(_flippedX);
    }
}

void ImageView::updateFlippedY()
{
    if (_scale9Enabled) {
        _imageRenderer->setScaleY(_flippedY ? -1.0f : 1.0f);
    } else {
        static_cast<Sprite*>(_imageRenderer)->setFlippedY(_flippedY);
    }
}

void ImageView::updateRenderers(RendererUpdate update)
{
    (this->*update)(_imageRenderer);
}

Widget* ImageView::createCloneInstance()
{
    return create();
}

void ImageView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<ImageView*>(widget);
    if (model == nullptr) {
        return;
    }
    _prevIgnoreSize = model->_prevIgnoreSize;
    // Settles the kind of renderer before the image is loaded. The other way round, the load could
    // go into a renderer that this call then replaces.
    setScale9Enabled(model->_scale9Enabled);
    loadTexture(model->_textureFile, model->_imageTexType);
    setCapInsets(model->_capInsets);
}

} // namespace kite::ui
