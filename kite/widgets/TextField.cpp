/*
 * Connects an input-method text field to the widget system in two layers. The renderer limits and
 * masks what is typed and, as its own delegate, raises a flag when the input method attaches,
 * detaches, inserts or deletes. The widget polls those flags in update, which onEnter schedules,
 * and turns them into events, measuring the renderer again after an edit. Text set from code obeys
 * the same length limit and, in password mode, takes the same insertion path as typing. Fitting is
 * deferred to adaptRenderers through a stale mark.
 */
#include "kite/widgets/TextField.h"

#include "kite/foundation/StringUtils.h"
#include "kite/foundation/Touch.h"
#include "kite/widgets/Text.h"

namespace kite::ui {

namespace {

constexpr int kRendererZ = -1;
constexpr int kRendererTag = -1;

// The first `count` characters of `text` (all of it when it has fewer); a
// character is never split.
std::string firstChars(const std::string& text, int count)
{
    // A negative count must stop here: cast to size_t it would become huge and keep the whole
    // text.
    if (count <= 0) {
        return std::string();
    }
    // The offset is in bytes, the count in characters: for "aéb" and 2 it is 3, which keeps "aé"
    // whole.
    return text.substr(0, StringUtils::getUTF8CharOffset(text, static_cast<size_t>(count)));
}

} // namespace

// ---- the renderer -----------------------------------------------------------------

UICCTextField::UICCTextField() = default;

UICCTextField::~UICCTextField() = default;

UICCTextField* UICCTextField::create(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    return createInitialised<UICCTextField>(&UICCTextField::initWithPlaceHolder, placeholder, fontName, fontSize);
}

void UICCTextField::onEnter()
{
    // The node's own entry too: without it the field would never count as
    // running, and its scheduled work and listeners would stay paused.
    TextFieldTTF::onEnter();
    // The field becomes its own delegate on entry, which routes the input method's notices to the
    // handlers below.
    setDelegate(this);
}

bool UICCTextField::onTextFieldAttachWithIME(TextFieldTTF* /*sender*/)
{
    // Only a flag is raised here; listeners hear of it from the widget's next update, not from
    // within the input method's call.
    setAttachWithIME(true);
    return false;
}

bool UICCTextField::onTextFieldDetachWithIME(TextFieldTTF* /*sender*/)
{
    setDetachWithIME(true);
    return false;
}

bool UICCTextField::onTextFieldInsertText(TextFieldTTF* /*sender*/, const char* text, size_t len)
{
    // A lone line break raises no insert flag and is not held to the length limit.
    if (len == 1 && text != nullptr && text[0] == '\n') {
        return false;
    }
    setInsertText(true);
    // True only when the limit is on and already reached; a text that would merely run over it is
    // shortened in insertText.
    return _maxLengthEnabled && getCharCount() >= _maxLength;
}

bool UICCTextField::onTextFieldDeleteBackward(TextFieldTTF* /*sender*/, const char* /*delText*/, size_t /*len*/)
{
    setDeleteBackward(true);
    return false;
}

bool UICCTextField::onVisit(TextFieldTTF* /*sender*/, Renderer* /*renderer*/, const Mat4& /*transform*/,
                            bool /*transformUpdated*/)
{
    return false;
}

// Applies the length limit before the base class stores the text and the mask after it. With a
// limit of 5 and 3 characters present, an input of 4 is cut to its first 2; with 5 present,
// nothing is inserted. A lone line break skips the limit and goes to the base class as it is.
void UICCTextField::insertText(const char* text, size_t len)
{
    if (text == nullptr) {
        return;
    }
    // The text up to its terminating zero, never past the length given.
    std::string input(text, len);
    input.resize(input.find('\0') == std::string::npos ? input.size() : input.find('\0'));

    // Members are read after the base call, so the field holds a reference to itself until it
    // returns.
    RetainScope keep(this);
    if (input != "\n" && _maxLengthEnabled) {
        const int current = getCharCount();
        if (current >= _maxLength) {
            // Even a refused input puts the mask back on the label.
            if (_passwordEnabled) {
                setPasswordText(getString());
            }
            return;
        }
        if (current + static_cast<int>(StringUtils::getUTF8CharCount(input)) > _maxLength) {
            input = firstChars(input, _maxLength - current);
        }
    }
    TextFieldTTF::insertText(input.data(), input.size());
    // The base call gets the real text, so the mask has to be laid over it after each edit. An
    // empty input is skipped, since masking it would set the label to an empty string.
    if (_passwordEnabled && !getString().empty()) {
        setPasswordText(getString());
    }
}

void UICCTextField::deleteBackward()
{
    RetainScope keep(this);
    TextFieldTTF::deleteBackward();
    if (_passwordEnabled && !getString().empty()) {
        setPasswordText(getString());
    }
}

// Takes exactly one byte. Anything longer or empty, the space, the control codes below it and 127
// leave the previous mask as it was.
void UICCTextField::setPasswordStyleText(const std::string& styleText)
{
    if (styleText.size() != 1) {
        return;
    }
    const auto c = static_cast<unsigned char>(styleText[0]);
    if (c <= 32 || c == 127) {
        return;
    }
    _passwordStyleText = styleText;
}

// Builds one mask mark per character, not per byte: "aéb" is 4 bytes but gives 3 marks. With the
// limit on, no more marks than the maximum are shown.
void UICCTextField::setPasswordText(const std::string& text)
{
    int count = static_cast<int>(StringUtils::getUTF8CharCount(text));
    if (_maxLengthEnabled && count > _maxLength) {
        count = _maxLength;
    }
    std::string mask;
    for (int i = 0; i < count; ++i) {
        mask += _passwordStyleText;
    }
    // The qualified call sets the label's displayed string and bypasses the text field's own
    // setter, which is for the input.
    Label::setString(mask);
}

// ---- the widget -------------------------------------------------------------------

TextField::TextField() = default;

TextField::~TextField() = default;

TextField* TextField::create()
{
    return createInitialised<TextField>();
}

TextField* TextField::create(const std::string& placeholder, const std::string& fontName, int fontSize)
{
    // The widget starts with the placeholder and font given in initRenderer, and the setters then
    // replace them one by one.
    TextField* field = create();
    if (field != nullptr) {
        field->setPlaceHolder(placeholder);
        field->setFontName(fontName);
        field->setFontSize(fontSize);
    }
    return field;
}

Ref* TextField::createInstance()
{
    return create();
}

bool TextField::init()
{
    if (!Widget::init()) {
        return false;
    }
    // Touch is what opens the input method here, through onTouchBegan, so the field asks for it
    // from the start.
    setTouchEnabled(true);
    return true;
}

void TextField::initRenderer()
{
    _textFieldRenderer = UICCTextField::create("input words here", "Thonburi", 20);
    if (_textFieldRenderer != nullptr) {
        addProtectedChild(_textFieldRenderer, kRendererZ, kRendererTag);
    }
}

void TextField::onEnter()
{
    Widget::onEnter();
    // Starts the calls to update. Without them the renderer's flags would stay raised and no event
    // would fire.
    scheduleUpdate();
}

// To be called after a change to the renderer's text or font: it renews the widget's content size
// and asks for a new fit, also when the widget's own size stays the same.
void TextField::rendererChanged()
{
    _textFieldRendererAdaptDirty = true;
    updateContentSizeWithTextureSize(_textFieldRenderer->getContentSize());
}

// ---- text and font ----

void TextField::setPlaceHolder(const std::string& text)
{
    _textFieldRenderer->setPlaceHolder(text);
    rendererChanged();
}

const std::string& TextField::getPlaceHolder() const
{
    return _textFieldRenderer->getPlaceHolder();
}

void TextField::setFontName(const std::string& name)
{
    _textFieldRenderer->setSystemFontName(name);
    rendererChanged();
}

const std::string& TextField::getFontName() const
{
    return _textFieldRenderer->getSystemFontName();
}

void TextField::setFontSize(int size)
{
    _textFieldRenderer->setSystemFontSize(static_cast<float>(size));
    rendererChanged();
}

int TextField::getFontSize() const
{
    return static_cast<int>(_textFieldRenderer->getSystemFontSize());
}

const std::string& TextField::getStringValue() const
{
    return _textFieldRenderer->getString();
}

// Cuts to the maximum length first and checks the cap on the result, so a long text can still pass
// once shortened. With a limit of 4, "abcdef" is stored as "abcd"; with a limit of 0 the field
// becomes empty.
void TextField::setText(const std::string& text)
{
    std::string cut = text;
    if (isMaxLengthEnabled()) {
        cut = firstChars(text, getMaxLength());
    }
    // A text over the cap is refused before the password form empties the
    // field: the input stays.
    if (!TextFieldTTF::withinTextCap(cut, "input")) {
        return;
    }
    if (isPasswordEnabled()) {
        // Typed in from empty; the renderer masks what it takes.
        _textFieldRenderer->TextFieldTTF::setString("");
        _textFieldRenderer->insertText(cut.data(), cut.size());
    } else {
        // No mask is needed, so the text, already cut, replaces the input directly.
        _textFieldRenderer->TextFieldTTF::setString(cut);
    }
    rendererChanged();
}

// ---- maximum length and password ----

void TextField::setMaxLengthEnabled(bool enable)
{
    // Changes the flag alone. Text already in the field is cut by the next setText, which
    // setMaxLength also triggers.
    _textFieldRenderer->setMaxLengthEnabled(enable);
}

bool TextField::isMaxLengthEnabled() const
{
    return _textFieldRenderer->isMaxLengthEnabled();
}

void TextField::setMaxLength(int length)
{
    _textFieldRenderer->setMaxLength(length);
    // Copied: setText replaces the input it would read from.
    const std::string current = getStringValue();
    // Sends the present input through setText so that a lower limit takes effect at once: with the
    // limit enabled, going from 8 to 3 leaves the first 3 characters.
    setText(current);
}

int TextField::getMaxLength() const
{
    return _textFieldRenderer->getMaxLength();
}

void TextField::setPasswordEnabled(bool enable)
{
    // Changes the flag alone; the displayed text takes on the mask at the next edit or setText.
    _textFieldRenderer->setPasswordEnabled(enable);
}

bool TextField::isPasswordEnabled() const
{
    return _textFieldRenderer->isPasswordEnabled();
}

void TextField::setPasswordStyleText(const char* styleText)
{
    // Null becomes an empty string, which the renderer refuses, keeping its current mask.
    const std::string text = styleText != nullptr ? styleText : "";
    _textFieldRenderer->setPasswordStyleText(text);
    // The widget keeps its own copy because cloning passes the style on from here.
    _passwordStyleText = text;
    // Copied because setText empties the input in password mode before typing it in again, which
    // redraws it with the new mark.
    const std::string current = getStringValue();
    setText(current);
}

// ---- touch ----

void TextField::setTouchSize(const Size& size)
{
    // The size has an effect only while _useTouchArea is set; otherwise hitTest leaves the
    // decision to the base class.
    _touchWidth = size.width;
    _touchHeight = size.height;
}

Size TextField::getTouchSize() const
{
    return Size(_touchWidth, _touchHeight);
}

bool TextField::hitTest(const Vec2& pt)
{
    if (!_useTouchArea) {
        return Widget::hitTest(pt);
    }
    const Vec2 nsp = convertToNodeSpace(pt);
    const float left = -_touchWidth * _anchorPoint.x;
    const float bottom = -_touchHeight * _anchorPoint.y;
    return nsp.x >= left && nsp.x <= left + _touchWidth && nsp.y >= bottom && nsp.y <= bottom + _touchHeight;
}

bool TextField::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    const bool pass = Widget::onTouchBegan(touch, unusedEvent);
    // Read after the base call, which handles the touch first. A touch that misses the field does
    // not open the input method.
    if (_hitted) {
        _textFieldRenderer->attachWithIME();
    }
    return pass;
}

void TextField::attachWithIME()
{
    _textFieldRenderer->attachWithIME();
}

// Closes the input method when the touch selects something other than this field.
void TextField::didNotSelectSelf()
{
    _textFieldRenderer->detachWithIME();
}

// ---- the input method's flags and events ----

bool TextField::getAttachWithIME() const
{
    return _textFieldRenderer->getAttachWithIME();
}

void TextField::setAttachWithIME(bool value)
{
    _textFieldRenderer->setAttachWithIME(value);
}

bool TextField::getDetachWithIME() const
{
    return _textFieldRenderer->getDetachWithIME();
}

void TextField::setDetachWithIME(bool value)
{
    _textFieldRenderer->setDetachWithIME(value);
}

bool TextField::getInsertText() const
{
    return _textFieldRenderer->getInsertText();
}

void TextField::setInsertText(bool value)
{
    _textFieldRenderer->setInsertText(value);
}

bool TextField::getDeleteBackward() const
{
    return _textFieldRenderer->getDeleteBackward();
}

void TextField::setDeleteBackward(bool value)
{
    _textFieldRenderer->setDeleteBackward(value);
}

void TextField::addEventListenerTextField(Ref* target, SEL_TextFieldEvent selector)
{
    // Stored as a plain pointer without a retain, so the target has to outlive its registration.
    // The callable set by addEventListener is separate, and both can be in use together.
    _textFieldEventListener = target;
    _textFieldEventSelector = selector;
}

void TextField::addEventListener(const ccTextFieldCallback& callback)
{
    _textFieldEventCallback = callback;
}

void TextField::fireEvent(EventType type)
{
    notifyListeners(ListenerOrder::SelectorFirst, _textFieldEventCallback, _textFieldEventListener,
                    _textFieldEventSelector, type);
}

// Turns the renderer's flags into events in a fixed order: attach, detach, insert, delete,
// whatever order they were raised in. A flag is not a counter, so three insertions between two
// updates fire one INSERT_TEXT.
void TextField::update(float /*dt*/)
{
    // A listener may drop the last reference to the widget.
    RetainScope keep(this);
    if (getAttachWithIME()) {
        fireEvent(EventType::ATTACH_WITH_IME);
        // Cleared after the listeners have run, so they still see the flag raised.
        setAttachWithIME(false);
    }
    if (getDetachWithIME()) {
        fireEvent(EventType::DETACH_WITH_IME);
        setDetachWithIME(false);
    }
    if (getInsertText()) {
        fireEvent(EventType::INSERT_TEXT);
        setInsertText(false);
        // Typing changes the renderer without passing through the widget's setters, so the size is
        // brought up to date here.
        rendererChanged();
    }
    if (getDeleteBackward()) {
        fireEvent(EventType::DELETE_BACKWARD);
        setDeleteBackward(false);
        rendererChanged();
    }
}

// ---- alignment and fitting ----

void TextField::setTextAreaSize(const Size& size)
{
    _textFieldRenderer->setDimensions(Label::wholeDimension(size.width), Label::wholeDimension(size.height));
}

void TextField::setTextHorizontalAlignment(TextHAlignment alignment)
{
    _textFieldRenderer->setAlignment(alignment, _textFieldRenderer->getVerticalAlignment());
}

void TextField::setTextVerticalAlignment(TextVAlignment alignment)
{
    _textFieldRenderer->setAlignment(_textFieldRenderer->getHorizontalAlignment(), alignment);
}

void TextField::onSizeChanged()
{
    Widget::onSizeChanged();
    _textFieldRendererAdaptDirty = true;
}

void TextField::adaptRenderers()
{
    if (!_textFieldRendererAdaptDirty) {
        return;
    }
    _textFieldRendererAdaptDirty = false;
    // The layout is chosen before the fit, because the content size read below depends on it. A
    // custom size of 200.6 by 40 lays the text out in 200 by 40.
    if (_ignoreSize) {
        _textFieldRenderer->setDimensions(0, 0);
    } else {
        _textFieldRenderer->setDimensions(Label::wholeDimension(_size.width), Label::wholeDimension(_size.height));
    }
    fitRendererToSize(_textFieldRenderer, false, _textFieldRenderer->getContentSize());
}

Node* TextField::getVirtualRenderer()
{
    return _textFieldRenderer;
}

const Size& TextField::getVirtualRendererSize() const
{
    return _textFieldRenderer->getContentSize();
}

void TextField::updateRenderers(RendererUpdate update)
{
    (this->*update)(_textFieldRenderer);
}

// ---- cloning ----

Widget* TextField::createCloneInstance()
{
    return create();
}

void TextField::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<TextField*>(widget);
    if (model == nullptr) {
        return;
    }
    UICCTextField* from = model->_textFieldRenderer;
    // The text comes first and is sent through setText again by setMaxLength and
    // setPasswordStyleText below, once their flags are set, so that the limit and the mask apply
    // to it.
    setText(from->getString());
    setPlaceHolder(from->getPlaceHolder());
    setFontSize(static_cast<int>(from->getSystemFontSize()));
    setFontName(from->getSystemFontName());
    // Enabled before the length is given, so that the setText inside setMaxLength already cuts.
    setMaxLengthEnabled(from->isMaxLengthEnabled());
    setMaxLength(from->getMaxLength());
    setPasswordEnabled(from->isPasswordEnabled());
    setPasswordStyleText(model->_passwordStyleText.c_str());
    // The flags follow the text setters, so the model's values stand whatever those setters
    // raised. An event still pending in the model is then pending in the clone too.
    setAttachWithIME(from->getAttachWithIME());
    setDetachWithIME(from->getDetachWithIME());
    setInsertText(from->getInsertText());
    setDeleteBackward(from->getDeleteBackward());
    _textFieldEventCallback = model->_textFieldEventCallback;
    _textFieldEventListener = model->_textFieldEventListener;
    _textFieldEventSelector = model->_textFieldEventSelector;
}

} // namespace kite::ui
