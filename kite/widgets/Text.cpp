/*
 * Drives one label from the widget's properties and keeps the widget's size and the label's fit in
 * step with it. A setter of text, font or alignment changes the label at once and then reports to
 * labelChanged, which measures the label and marks the fit stale; adaptRenderers later refits and
 * clears the mark. LabelUpdateBatch postpones that measuring while several setters run. The press
 * handlers build on the scales that the last fit stored.
 */
#include "kite/widgets/Text.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/FontDefinition.h"
#include "kite/text/Label.h"

namespace kite::ui {

namespace {

constexpr int kRendererZ = -1;
constexpr int kRendererTag = -1;

} // namespace

Text::Text() = default;

Text::~Text() = default;

Text* Text::create()
{
    return createInitialised<Text>();
}

Text* Text::create(const std::string& textContent, const std::string& fontName, int fontSize)
{
    return createInitialised<Text>(textContent, fontName, fontSize);
}

Ref* Text::createInstance()
{
    return create();
}

bool Text::init(const std::string& textContent, const std::string& fontName, int fontSize)
{
    // The setters below write to _labelRenderer, which must exist by then, so a failed base init
    // ends here.
    if (!Widget::init()) {
        return false;
    }
    // Each of the three setters finds the depth at 1 and only leaves the pending mark. The batch's
    // destructor, run on return, takes the depth to 0 and measures once instead of three times.
    LabelUpdateBatch batch(this);
    setString(textContent);
    setFontName(fontName);
    setFontSize(fontSize);
    return true;
}

void Text::initRenderer()
{
    _labelRenderer = Label::create();
    addProtectedChild(_labelRenderer, kRendererZ, kRendererTag);
}

// Batches nest by depth: an inner destructor takes it from 2 to 1 and reports nothing, the outer
// one takes it to 0 and does. A null text gives a batch without effect.
Text::LabelUpdateBatch::LabelUpdateBatch(Text* text) : _text(text)
{
    if (_text != nullptr) {
        _text->retain();
        ++_text->_labelBatchDepth;
    }
}

Text::LabelUpdateBatch::~LabelUpdateBatch()
{
    if (_text == nullptr) {
        return;
    }
    // The depth is already 0 here, so labelChanged goes on to measure instead of marking itself
    // pending again. A batch in which nothing changed measures nothing.
    if (--_text->_labelBatchDepth == 0 && _text->_labelChangePending) {
        _text->_labelChangePending = false;
        _text->labelChanged();
    }
    // Last, since the lines above still use the text and this may drop its final reference.
    _text->release();
}

void Text::labelChanged()
{
    if (_labelBatchDepth > 0) {
        _labelChangePending = true;
        return;
    }
    updateContentSizeWithTextureSize(_labelRenderer->getContentSize());
    // Marked here as well as in onSizeChanged, because new text can need a new fit while the
    // widget's size stays as it was.
    _labelRendererAdaptDirty = true;
}

void Text::setString(const std::string& text)
{
    _labelRenderer->setString(text);
    labelChanged();
}

const std::string& Text::getString() const
{
    return _labelRenderer->getString();
}

ssize_t Text::getStringLength() const
{
    return _labelRenderer->getStringLength();
}

void Text::setFontName(const std::string& name)
{
    FileUtils* files = FileUtils::getInstance();
    // Without a FileUtils instance the name is taken as a system font.
    if (files != nullptr && files->isFileExist(name)) {
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontFilePath = name;
        // The config carries file and size together: after setFontSize(24), a switch to a font
        // file is made at 24.
        config.fontSize = _fontSize;
        _labelRenderer->setTTFConfig(config);
        _type = Type::TTF;
    } else {
        _labelRenderer->setSystemFontName(name);
        _type = Type::SYSTEM;
    }
    _fontName = name;
    labelChanged();
}

void Text::setFontSize(int size)
{
    if (_type == Type::TTF) {
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontSize = size;
        _labelRenderer->setTTFConfig(config);
    } else {
        _labelRenderer->setSystemFontSize(static_cast<float>(size));
    }
    _fontSize = size;
    labelChanged();
}

void Text::setTextAreaSize(const Size& size)
{
    _labelRenderer->setDimensions(Label::wholeDimension(size.width), Label::wholeDimension(size.height));
    labelChanged();
}

const Size& Text::getTextAreaSize() const
{
    return _labelRenderer->getDimensions();
}

void Text::setTextHorizontalAlignment(TextHAlignment alignment)
{
    // The label takes both alignments in one call, so the other one is read back and passed on
    // unchanged.
    _labelRenderer->setAlignment(alignment, _labelRenderer->getVerticalAlignment());
    labelChanged();
}

TextHAlignment Text::getTextHorizontalAlignment() const
{
    return _labelRenderer->getHorizontalAlignment();
}

void Text::setTextVerticalAlignment(TextVAlignment alignment)
{
    _labelRenderer->setAlignment(_labelRenderer->getHorizontalAlignment(), alignment);
    labelChanged();
}

TextVAlignment Text::getTextVerticalAlignment() const
{
    return _labelRenderer->getVerticalAlignment();
}

void Text::onPressStateChangedToNormal()
{
    if (!_touchScaleChangeEnabled) {
        return;
    }
    _labelRenderer->setScaleX(_normalScaleValueX);
    _labelRenderer->setScaleY(_normalScaleValueY);
}

void Text::onPressStateChangedToPressed()
{
    if (!_touchScaleChangeEnabled) {
        return;
    }
    // The offset is added to the fitted scale, not multiplied: with 0.5, a fit of 1.0 becomes 1.5
    // and one of 0.8 becomes 1.3.
    _labelRenderer->setScaleX(_normalScaleValueX + _onSelectedScaleOffset);
    _labelRenderer->setScaleY(_normalScaleValueY + _onSelectedScaleOffset);
}

void Text::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelRendererAdaptDirty = true;
}

void Text::adaptRenderers()
{
    if (!_labelRendererAdaptDirty) {
        return;
    }
    _labelRendererAdaptDirty = false;
    // Comes before the fit, which reads the content size this layout produces. A widget of custom
    // size 120.8 by 30.2 lays its text out in 120 by 30.
    if (_ignoreSize) {
        _labelRenderer->setDimensions(0, 0);
    } else {
        _labelRenderer->setDimensions(Label::wholeDimension(_size.width), Label::wholeDimension(_size.height));
    }
    // The resulting scales are kept as the base for the press handlers.
    fitRendererToSize(_labelRenderer, false, _labelRenderer->getContentSize(), &_normalScaleValueX,
                      &_normalScaleValueY);
}

void Text::updateFlippedX()
{
    _labelRenderer->setScaleX(_flippedX ? -1.0f : 1.0f);
}

void Text::updateFlippedY()
{
    _labelRenderer->setScaleY(_flippedY ? -1.0f : 1.0f);
}

void Text::updateRenderers(RendererUpdate update)
{
    (this->*update)(_labelRenderer);
}

Node* Text::getVirtualRenderer()
{
    return _labelRenderer;
}

const Size& Text::getVirtualRendererSize() const
{
    return _labelRenderer->getContentSize();
}

Widget* Text::createCloneInstance()
{
    return create();
}

void Text::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<Text*>(widget);
    if (model == nullptr) {
        return;
    }
    LabelUpdateBatch batch(this);
    // Name before size: setFontName settles the font kind, and setFontSize passes the size on
    // according to it.
    setFontName(model->_fontName);
    setFontSize(clampedCast<int>(model->_labelRenderer->getSystemFontSize()));
    _labelRenderer->setString(model->_labelRenderer->getString());
    labelChanged();
    setTouchScaleChangeEnabled(model->_touchScaleChangeEnabled);
    setTextHorizontalAlignment(model->_labelRenderer->getHorizontalAlignment());
    setTextVerticalAlignment(model->_labelRenderer->getVerticalAlignment());
    const Size dimensions = model->_labelRenderer->getDimensions();
    _labelRenderer->setDimensions(Label::wholeDimension(dimensions.width), Label::wholeDimension(dimensions.height));
    labelChanged();
}

} // namespace kite::ui
