/*
 * Passes text, font, layout, effect and blend calls to one inner label that does the rendering.
 * Setters that can alter the layout raise _contentDirty, and the next visit copies the inner
 * label's size into this node before the usual traversal draws it. A size query copies at once,
 * without waiting for a visit and without clearing the flag.
 */
#include "kite/text/LabelTTF.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/StringUtils.h"
#include "kite/text/Label.h"

namespace kite {

LabelTTF* LabelTTF::create()
{
    auto* label = new LabelTTF();
    label->autorelease();
    return label;
}

LabelTTF* LabelTTF::create(const std::string& text, const std::string& fontName, float fontSize,
                           const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    return createInitialised<LabelTTF>(&LabelTTF::initWithString, text, fontName, fontSize, dimensions, hAlignment,
                                       vAlignment);
}

LabelTTF* LabelTTF::createWithFontDefinition(const std::string& text, const FontDefinition& textDefinition)
{
    return createInitialised<LabelTTF>(&LabelTTF::initWithStringAndTextDefinition, text, textDefinition);
}

// The inner label starts at this node's origin, while the node is positioned by its centre. Colour
// and opacity set on this node are cascaded to the inner label.
LabelTTF::LabelTTF() : _renderLabel(Label::create())
{
    _renderLabel->setAnchorPoint(Vec2::ZERO);
    addChild(_renderLabel);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}

// The result is true in every case, so a font that cannot be used is not reported through it.
bool LabelTTF::initWithString(const std::string& text, const std::string& fontName, float fontSize,
                              const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    _renderLabel->setString(text);
    _renderLabel->setSystemFontSize(fontSize);
    _renderLabel->setDimensions(Label::wholeDimension(dimensions.width), Label::wholeDimension(dimensions.height));
    _renderLabel->setAlignment(hAlignment, vAlignment);
    _renderLabel->setSystemFontName(fontName);
    _contentDirty = true;
    return true;
}

bool LabelTTF::initWithStringAndTextDefinition(const std::string& text, const FontDefinition& textDefinition)
{
    // Puts the inner label in compatible mode, where the text keeps the fill colour of the
    // definition.
    _renderLabel->setFontDefinition(textDefinition);
    _renderLabel->setString(text);
    _contentDirty = true;
    return true;
}

void LabelTTF::setString(const std::string& text)
{
    _renderLabel->setString(text);
    _contentDirty = true;
}

const std::string& LabelTTF::getString() const
{
    return _renderLabel->getString();
}

void LabelTTF::setHorizontalAlignment(TextHAlignment alignment)
{
    // The inner setter takes both axes, so the other one is read back and passed in unchanged;
    // setVerticalAlignment does the reverse.
    _renderLabel->setAlignment(alignment, _renderLabel->getVerticalAlignment());
    _contentDirty = true;
}

TextHAlignment LabelTTF::getHorizontalAlignment() const
{
    return _renderLabel->getHorizontalAlignment();
}

void LabelTTF::setVerticalAlignment(TextVAlignment alignment)
{
    _renderLabel->setAlignment(_renderLabel->getHorizontalAlignment(), alignment);
    _contentDirty = true;
}

TextVAlignment LabelTTF::getVerticalAlignment() const
{
    return _renderLabel->getVerticalAlignment();
}

void LabelTTF::setDimensions(const Size& dimensions)
{
    _renderLabel->setDimensions(Label::wholeDimension(dimensions.width), Label::wholeDimension(dimensions.height));
    _contentDirty = true;
}

const Size& LabelTTF::getDimensions() const
{
    return _renderLabel->getDimensions();
}

void LabelTTF::setFontSize(float fontSize)
{
    _renderLabel->setSystemFontSize(fontSize);
    _contentDirty = true;
}

float LabelTTF::getFontSize() const
{
    return _renderLabel->getSystemFontSize();
}

void LabelTTF::setFontName(const std::string& fontName)
{
    _renderLabel->setSystemFontName(fontName);
    _contentDirty = true;
}

const std::string& LabelTTF::getFontName() const
{
    return _renderLabel->getSystemFontName();
}

void LabelTTF::enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool)
{
    // The shadow is black, with the opacity fraction turned into an alpha byte: 1.0 becomes 255
    // and 0 becomes 0. The blur is passed on, but the inner label draws sharp shadows whatever its
    // value.
    _renderLabel->enableShadow(Color4B(0, 0, 0, clampedCast<uint8_t>(shadowOpacity * 255)), shadowOffset,
                               clampedCast<int>(shadowBlur));
    _contentDirty = true;
}

void LabelTTF::disableShadow(bool)
{
    _renderLabel->disableEffect();
    _contentDirty = true;
}

void LabelTTF::enableStroke(const Color3B& strokeColor, float strokeSize, bool)
{
    // The stroke is an opaque outline of whole-number size. If the converted size is zero or less,
    // the inner label takes over only the colour.
    _renderLabel->enableOutline(Color4B(strokeColor.r, strokeColor.g, strokeColor.b, 255),
                                clampedCast<int>(strokeSize));
    _contentDirty = true;
}

void LabelTTF::disableStroke(bool)
{
    _renderLabel->disableEffect();
    _contentDirty = true;
}

void LabelTTF::setFontFillColor(const Color3B& tintColor, bool)
{
    // No dirty flag is raised, since a colour does not alter the size. For system-font text
    // outside compatible mode, the inner label notices the difference from its rendered fill
    // colour when it next draws.
    _renderLabel->setTextColor(Color4B(tintColor.r, tintColor.g, tintColor.b, 255));
}

void LabelTTF::setTextDefinition(const FontDefinition& theDefinition)
{
    _renderLabel->setFontDefinition(theDefinition);
    _contentDirty = true;
}

const FontDefinition& LabelTTF::getTextDefinition() const
{
    return _renderLabel->getFontDefinition();
}

void LabelTTF::setBlendFunc(const BlendFunc& blendFunc)
{
    _renderLabel->setBlendFunc(blendFunc);
}

const BlendFunc& LabelTTF::getBlendFunc() const
{
    return _renderLabel->getBlendFunc();
}

void LabelTTF::setFlippedX(bool flippedX)
{
    // Mirroring uses the sign of the scale, so any other horizontal scale set on the inner label
    // is replaced by 1 or -1.
    _renderLabel->setScaleX(flippedX ? -1.0f : 1.0f);
}

void LabelTTF::setFlippedY(bool flippedY)
{
    _renderLabel->setScaleY(flippedY ? -1.0f : 1.0f);
}

void LabelTTF::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // The size has to be in place before Node::visit, because the anchor offset in the transform
    // depends on it: at width 100 and anchor 0.5 the node shifts by 50.
    if (_contentDirty) {
        Node::setContentSize(_renderLabel->getContentSize());
        _contentDirty = false;
    }
    Node::visit(renderer, parentTransform, parentTransformUpdated);
}

const Size& LabelTTF::getContentSize() const
{
    // Copies the size even if no setter has run, so changes made through getRenderLabel are seen
    // too. The qualified call writes this node's own field, and the cast is needed because the
    // getter is const.
    const_cast<LabelTTF*>(this)->Node::setContentSize(_renderLabel->getContentSize());
    return Node::getContentSize();
}

Rect LabelTTF::getBoundingBox() const
{
    return _renderLabel->getBoundingBox();
}

std::string LabelTTF::getDescription() const
{
    return StringUtils::format("<LabelTTF | FontName = %s, FontSize = %f, Label = '%s'>",
                               _renderLabel->getSystemFontName().c_str(), _renderLabel->getSystemFontSize(),
                               _renderLabel->getString().c_str());
}

} // namespace kite
