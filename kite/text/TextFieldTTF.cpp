/*
 * Keeps typed text for a label and shows it through the label's own drawing. Bytes from the input
 * method reach insertText and deleteBackward, which first offer the change to the delegate and,
 * unless it takes it, build a new input string for setString. setString keeps the real text in
 * _inputText and hands Label only what is to be seen: the text, bullets or the placeholder.
 * Whether _inputText is empty decides between placeholder and input, so Label's string must not be
 * taken for the input.
 */
#include "kite/text/TextFieldTTF.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/StringUtils.h"
#include "kite/view/GLView.h"

namespace kite {

namespace {

// Three bytes in UTF-8, which is where the factor of 3 in setString's reserve comes from.
constexpr const char* kBullet = "\xe2\x80\xa2";  // U+2022

void setKeyboardState(bool open)
{
    if (GLView* view = GLView::getCurrent()) {
        view->setIMEKeyboardState(open);
    }
}

} // namespace

TextFieldTTF::TextFieldTTF() : Label(nullptr, TextHAlignment::LEFT, TextVAlignment::TOP) {}

TextFieldTTF::~TextFieldTTF()
{
    // A field that goes while it has the keyboard takes the keyboard with it;
    // the dispatcher lets go of it as its delegate part goes.
    if (isAttachedWithIME()) {
        setKeyboardState(false);
    }
}

TextFieldTTF* TextFieldTTF::create(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    return createInitialised<TextFieldTTF>(&TextFieldTTF::initWithPlaceHolder, placeholder, fontName, fontSize);
}

bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    if (withinTextCap(placeholder, "placeholder")) {
        _placeHolder = placeholder;
    }
    setSystemFontName(fontName);
    setSystemFontSize(fontSize);
    showPlaceHolder();
    return true;
}

// The limit counts bytes, not characters, and a text of exactly kMaxTextBytes passes.
bool TextFieldTTF::withinTextCap(const std::string& text, const char* what)
{
    if (text.size() <= kMaxTextBytes) {
        return true;
    }
    cpp_log("error", "TextFieldTTF: the %s of %zu bytes is above %zu and is refused\n", what, text.size(),
            kMaxTextBytes);
    return false;
}

std::string TextFieldTTF::getDescription() const
{
    return StringUtils::format("<TextFieldTTF | Tag = %d>", _tag);
}

// Calls Label's setString, not the field's own: that one would store the placeholder as input, and
// with an empty placeholder the two would call each other without end.
void TextFieldTTF::showPlaceHolder()
{
    Label::setTextColor(_colorSpaceHolder);
    Label::setString(_placeHolder);
}

// ---- the input method -------------------------------------------------------------

bool TextFieldTTF::attachWithIME()
{
    const bool attached = IMEDelegate::attachWithIME();
    if (attached) {
        // Only after the attach has succeeded, so a refused one leaves the keyboard as it was.
        setKeyboardState(true);
    }
    return attached;
}

bool TextFieldTTF::detachWithIME()
{
    const bool detached = IMEDelegate::detachWithIME();
    if (detached) {
        setKeyboardState(false);
    }
    return detached;
}

bool TextFieldTTF::canAttachWithIME()
{
    if (_delegate == nullptr) {
        return true;
    }
    // The delegate may let go of the field.
    RetainScope keep(this);
    // The delegate answers true to refuse, hence the negation; without a delegate the answer is
    // yes.
    return !_delegate->onTextFieldAttachWithIME(this);
}

bool TextFieldTTF::canDetachWithIME()
{
    if (_delegate == nullptr) {
        return true;
    }
    RetainScope keep(this);
    return !_delegate->onTextFieldDetachWithIME(this);
}

void TextFieldTTF::insertText(const char* text, size_t len)
{
    if (text == nullptr) {
        return;
    }
    // The delegate may drop the last reference to the field; it is used
    // after every call.
    RetainScope keep(this);
    // Built from the length, so the bytes need no terminating null.
    std::string inserted(text, len);
    const size_t lineFeed = inserted.find('\n');
    const bool hasLineFeed = lineFeed != std::string::npos;
    if (hasLineFeed) {
        // Input ends at the first line feed: "ab\ncd" adds "ab", drops "cd", then offers "\n"
        // alone to the delegate, and the field detaches if it is not taken.
        inserted.resize(lineFeed);
    }
    if (!inserted.empty()) {
        if (_delegate != nullptr && _delegate->onTextFieldInsertText(this, inserted.data(), inserted.size())) {
            return;
        }
        // The cap applies to the joined text, so an insertion that would pass it is refused whole
        // and the old input stays.
        setString(_inputText + inserted);
    }
    if (!hasLineFeed) {
        return;
    }
    if (_delegate != nullptr && _delegate->onTextFieldInsertText(this, "\n", 1)) {
        return;
    }
    detachWithIME();
}

void TextFieldTTF::deleteBackward()
{
    if (_inputText.empty()) {
        return;
    }
    RetainScope keep(this);
    // The last character: its lead byte and the continuation bytes after it.
    size_t n = 1;
    const size_t size = _inputText.size();
    // For "aé", bytes 61 C3 A9, A9 is a continuation byte and n becomes 2; C3 is not, so two bytes
    // go and "a" remains. The n < size test keeps the index inside the string.
    while (n < size && StringUtils::isUTF8ContinuationByte(static_cast<unsigned char>(_inputText[size - n]))) {
        ++n;
    }
    if (_delegate != nullptr) {
        // A copy, so the bytes passed on stay valid even if the delegate sets the field's text
        // during the call.
        const std::string deleted = _inputText.substr(size - n);
        if (_delegate->onTextFieldDeleteBackward(this, deleted.data(), n)) {
            return;
        }
    }
    // Emptied, the field shows its placeholder again.
    setString(_inputText.size() > n ? _inputText.substr(0, _inputText.size() - n) : std::string());
}

// ---- text and colours -------------------------------------------------------------

void TextFieldTTF::setString(const std::string& text)
{
    if (!withinTextCap(text, "input")) {
        return;
    }
    _inputText = text;
    _charCount = static_cast<int>(StringUtils::getUTF8CharCount(_inputText));
    if (_inputText.empty()) {
        showPlaceHolder();
        return;
    }
    std::string shown;
    if (_secureTextEntry) {
        // One bullet per character, so that a multi-byte character is not
        // shown as several.
        shown.reserve(static_cast<size_t>(_charCount) * 3);
        for (int i = 0; i < _charCount; ++i) {
            shown += kBullet;
        }
    } else {
        shown = _inputText;
    }
    // The placeholder's colour may still be on the label, so the text colour is set again each
    // time input is shown.
    Label::setTextColor(_colorText);
    Label::setString(shown);
}

void TextFieldTTF::setTextColor(const Color4B& color)
{
    _colorText = color;
    Label::setTextColor(color);
}

void TextFieldTTF::setPlaceHolder(const std::string& text)
{
    if (!withinTextCap(text, "placeholder")) {
        return;
    }
    _placeHolder = text;
    if (_inputText.empty()) {
        showPlaceHolder();
    }
}

void TextFieldTTF::setColorSpaceHolder(const Color3B& color)
{
    _colorSpaceHolder = Color4B(color.r, color.g, color.b, 255);
}

void TextFieldTTF::setColorSpaceHolder(const Color4B& color)
{
    _colorSpaceHolder = color;
}

void TextFieldTTF::setSecureTextEntry(bool value)
{
    if (_secureTextEntry == value) {
        return;
    }
    _secureTextEntry = value;
    // Copied: setString replaces the input it reads from.
    const std::string input = _inputText;
    // Bullets or plain text are chosen in setString, so the same input is sent through it again to
    // redraw under the new setting.
    setString(input);
}

void TextFieldTTF::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (_delegate != nullptr) {
        RetainScope keep(this);
        // A delegate that returns true replaces this visit: Label::visit is not run.
        if (_delegate->onVisit(this, renderer, parentTransform, parentTransformUpdated)) {
            return;
        }
    }
    Label::visit(renderer, parentTransform, parentTransformUpdated);
}

} // namespace kite
