/*
 * Wraps an inner label that is set up for a bitmap font and passes text, layout and blend calls on
 * to it. Layout and drawing happen in the inner label; this node copies its content size through
 * takeSize after a change of text, width, alignment or line breaking, and again on each size
 * query. The font has to load before the rest of the set-up takes place.
 */
#include "kite/text/LabelBMFont.h"

#include "kite/foundation/StringUtils.h"
#include "kite/text/Label.h"

namespace kite {

LabelBMFont* LabelBMFont::create()
{
    auto* label = new LabelBMFont();
    label->autorelease();
    return label;
}

LabelBMFont* LabelBMFont::create(const std::string& text, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset)
{
    return createInitialised<LabelBMFont>(&LabelBMFont::initWithString, text, fntFile, width, alignment, imageOffset);
}

// The inner label is anchored at its bottom-left corner, so it starts at this node's origin, while
// the node itself is positioned by its centre.
LabelBMFont::LabelBMFont() : _label(Label::create())
{
    _label->setAnchorPoint(Vec2::ZERO);
    addChild(_label);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setCascadeOpacityEnabled(true);
}

bool LabelBMFont::initWithString(const std::string& text, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset)
{
    // The font comes first: when it fails to load, the method returns before the file name, text
    // and size are touched.
    if (!_label->setBMFontFilePath(fntFile, imageOffset)) {
        return false;
    }
    _fntFile = fntFile;
    _label->setMaxLineWidth(Label::wholeDimension(width));
    // The inner setter takes both axes at once, so the current vertical alignment is read back and
    // handed in unchanged.
    _label->setAlignment(alignment, _label->getVerticalAlignment());
    _label->setString(text);
    takeSize();
    return true;
}

void LabelBMFont::takeSize()
{
    // Copies the size into this node's own field, on which its anchor offset depends.
    Node::setContentSize(_label->getContentSize());
}

void LabelBMFont::setString(const std::string& text)
{
    _label->setString(text);
    takeSize();
}

const std::string& LabelBMFont::getString() const
{
    return _label->getString();
}

void LabelBMFont::setAlignment(TextHAlignment alignment)
{
    _label->setAlignment(alignment, _label->getVerticalAlignment());
    takeSize();
}

void LabelBMFont::setWidth(float width)
{
    _label->setMaxLineWidth(Label::wholeDimension(width));
    takeSize();
}

void LabelBMFont::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    _label->setLineBreakWithoutSpace(breakWithoutSpace);
    takeSize();
}

void LabelBMFont::setBlendFunc(const BlendFunc& blendFunc)
{
    _label->setBlendFunc(blendFunc);
}

const BlendFunc& LabelBMFont::getBlendFunc() const
{
    return _label->getBlendFunc();
}

Sprite* LabelBMFont::getLetter(int index)
{
    return _label->getLetter(index);
}

void LabelBMFont::setFntFile(const std::string& fntFile, const Vec2& imageOffset)
{
    // Asking for the current font again costs no reload. The comparison is by name alone, so an
    // offset passed with an unchanged name is not applied.
    if (fntFile != _fntFile) {
        _fntFile = fntFile;
        _label->setBMFontFilePath(fntFile, imageOffset);
    }
}

void LabelBMFont::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    _label->setOpacityModifyRGB(isOpacityModifyRGB);
    for (Node* child : _children) {
        child->setOpacityModifyRGB(isOpacityModifyRGB);
    }
}

bool LabelBMFont::isOpacityModifyRGB() const
{
    return _label->isOpacityModifyRGB();
}

void LabelBMFont::setColor(const Color3B& color)
{
    _label->setColor(color);
}

const Size& LabelBMFont::getContentSize() const
{
    // Refreshing on demand also picks up changes made directly on the label handed out by
    // getLabel. The cast is needed because the copy is written from a const getter.
    const_cast<LabelBMFont*>(this)->takeSize();
    return Node::getContentSize();
}

Rect LabelBMFont::getBoundingBox() const
{
    return _label->getBoundingBox();
}

std::string LabelBMFont::getDescription() const
{
    return StringUtils::format("<LabelBMFont | Tag = %d, Label = '%s'>", _tag, _label->getString().c_str());
}

} // namespace kite
