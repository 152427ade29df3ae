/*
 * Shows a string in glyphs cut from an image of equal cells. Setting the map or the string updates
 * the label, takes the widget's content size from it and marks the fit stale, and adaptRenderers
 * scales the label later. The arguments of setProperty are also stored, because a clone is made by
 * replaying them on a new widget.
 */
#include "kite/widgets/TextAtlas.h"

#include "kite/text/Label.h"

namespace kite::ui {

namespace {

constexpr int kRendererZ = -1;
constexpr int kRendererTag = -1;

} // namespace

TextAtlas::TextAtlas() = default;

TextAtlas::~TextAtlas() = default;

TextAtlas* TextAtlas::create()
{
    return createInitialised<TextAtlas>();
}

TextAtlas* TextAtlas::create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap)
{
    TextAtlas* text = create();
    // The properties can only be set on an initialised widget, as they go straight to its label; a
    // failed creation is returned as null.
    if (text != nullptr) {
        text->setProperty(stringValue, charMapFile, itemWidth, itemHeight, startCharMap);
    }
    return text;
}

Ref* TextAtlas::createInstance()
{
    return create();
}

void TextAtlas::initRenderer()
{
    _labelAtlasRenderer = Label::create();
    _labelAtlasRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_labelAtlasRenderer, kRendererZ, kRendererTag);
}

void TextAtlas::setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                            int itemHeight, const std::string& startCharMap)
{
    _stringValue = stringValue;
    _charMapFileName = charMapFile;
    _itemWidth = itemWidth;
    _itemHeight = itemHeight;
    _startCharMap = startCharMap;
    // The cast to unsigned char keeps the code between 0 and 255 where char is signed: a byte of
    // 200 would otherwise arrive as -56. A start of "0" gives 48, so the first cell stands for the
    // digit zero.
    const int first = startCharMap.empty() ? 0 : static_cast<unsigned char>(startCharMap[0]);
    _labelAtlasRenderer->setCharMap(charMapFile, itemWidth, itemHeight, first);
    _labelAtlasRenderer->setString(stringValue);
    // Measured only after both the map and the string are in place, since the label's size depends
    // on the two together.
    updateContentSizeWithTextureSize(_labelAtlasRenderer->getContentSize());
    _labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::setString(const std::string& value)
{
    // Kept in step with the label so that a later clone gets the current string, not the one first
    // given to setProperty.
    _stringValue = value;
    _labelAtlasRenderer->setString(value);
    updateContentSizeWithTextureSize(_labelAtlasRenderer->getContentSize());
    _labelAtlasRendererAdaptDirty = true;
}

const std::string& TextAtlas::getString() const
{
    return _labelAtlasRenderer->getString();
}

ssize_t TextAtlas::getStringLength() const
{
    return _labelAtlasRenderer->getStringLength();
}

void TextAtlas::onSizeChanged()
{
    Widget::onSizeChanged();
    // Only marks the label; the scaling waits for adaptRenderers, so several size changes in a row
    // cost one fit.
    _labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::adaptRenderers()
{
    // Repeated calls are cheap: once fitted, the label is left alone until a setter or a size
    // change marks it again.
    if (_labelAtlasRendererAdaptDirty) {
        fitRendererToSize(_labelAtlasRenderer, false, _labelAtlasRenderer->getContentSize());
        _labelAtlasRendererAdaptDirty = false;
    }
}

Node* TextAtlas::getVirtualRenderer()
{
    return _labelAtlasRenderer;
}

const Size& TextAtlas::getVirtualRendererSize() const
{
    return _labelAtlasRenderer->getContentSize();
}

void TextAtlas::updateRenderers(RendererUpdate update)
{
    (this->*update)(_labelAtlasRenderer);
}

Widget* TextAtlas::createCloneInstance()
{
    return create();
}

void TextAtlas::copySpecialProperties(Widget* widget)
{
    // A model of another class leaves the new widget as created.
    auto* model = dynamic_cast<TextAtlas*>(widget);
    if (model == nullptr) {
        return;
    }
    setProperty(model->_stringValue, model->_charMapFileName, model->_itemWidth, model->_itemHeight,
                model->_startCharMap);
}

} // namespace kite::ui
