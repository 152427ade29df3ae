/*
 * Shows a string in a bitmap font and fits it to the widget by scaling. The string and the font
 * may arrive in either order: the string is stored at once but reaches the label only when a font
 * file has been set, and setting the file sends the stored string through again. After that, each
 * new string resizes the widget and leaves a mark for adaptRenderers.
 */
#include "kite/widgets/TextBMFont.h"

#include "kite/text/Label.h"

namespace kite::ui {

namespace {

constexpr int kRendererZ = -1;
constexpr int kRendererTag = -1;

} // namespace

TextBMFont::TextBMFont() = default;

TextBMFont::~TextBMFont() = default;

TextBMFont* TextBMFont::create()
{
    return createInitialised<TextBMFont>();
}

TextBMFont* TextBMFont::create(const std::string& text, const std::string& filename)
{
    TextBMFont* widget = create();
    if (widget != nullptr) {
        widget->setFntFile(filename);
        widget->setString(text);
    }
    return widget;
}

Ref* TextBMFont::createInstance()
{
    return create();
}

void TextBMFont::initRenderer()
{
    _labelBMFontRenderer = Label::create();
    addProtectedChild(_labelBMFontRenderer, kRendererZ, kRendererTag);
}

void TextBMFont::setFntFile(const std::string& fileName)
{
    if (fileName.empty()) {
        return;
    }
    _fntFileName = fileName;
    _labelBMFontRenderer->setBMFontFilePath(fileName, Vec2::ZERO);
    updateRGBAToRenderer(_labelBMFontRenderer);
    // Set before the call below, which would otherwise store the string and return without showing
    // it.
    _fntFileHasInit = true;
    // Lays the text out again in the new font. A string "12" set before the first font first
    // appears here.
    setString(_stringValue);
}

void TextBMFont::setString(const std::string& value)
{
    _stringValue = value;
    // Without a font the label and the widget's size stay untouched.
    if (!_fntFileHasInit) {
        return;
    }
    _labelBMFontRenderer->setString(value);
    updateContentSizeWithTextureSize(_labelBMFontRenderer->getContentSize());
    // Needed even when the widget keeps its size, because the new string changes the label's
    // extent and so its scale.
    _labelBMFontRendererAdaptDirty = true;
}

ssize_t TextBMFont::getStringLength() const
{
    return _labelBMFontRenderer->getStringLength();
}

void TextBMFont::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelBMFontRendererAdaptDirty = true;
}

void TextBMFont::adaptRenderers()
{
    if (_labelBMFontRendererAdaptDirty) {
        fitRendererToSize(_labelBMFontRenderer, false, _labelBMFontRenderer->getContentSize());
        _labelBMFontRendererAdaptDirty = false;
    }
}

Node* TextBMFont::getVirtualRenderer()
{
    return _labelBMFontRenderer;
}

const Size& TextBMFont::getVirtualRendererSize() const
{
    return _labelBMFontRenderer->getContentSize();
}

void TextBMFont::updateRenderers(RendererUpdate update)
{
    (this->*update)(_labelBMFontRenderer);
}

Widget* TextBMFont::createCloneInstance()
{
    return create();
}

void TextBMFont::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<TextBMFont*>(widget);
    if (model == nullptr) {
        return;
    }
    // A model without a font passes an empty name, which is ignored; its string is then stored and
    // waits for a font here too.
    setFntFile(model->_fntFileName);
    setString(model->_stringValue);
}

} // namespace kite::ui
