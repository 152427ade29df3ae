/*
 * Lets a text box be edited through the EGL view's virtual keyboard, with two labels showing the
 * text or the placeholder between edits. Typed text reaches HeadlessTextField, which asks
 * EditBoxControl whether a change fits, applies it and reports back; the control then tells the
 * observer first and the script handler second. EditBoxImplLinux owns the control and converts
 * design sizes and positions into the field's coordinates. The field's hidden flag decides who
 * shows the text: opening the keyboard clears it, finishEditing sets it, and the labels are
 * refreshed only while it is set. initWithSize has to run first, since it creates the control.
 */
#include "kite/view/EditBoxImplLinux.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/view/GLView.h"

#include <cmath>

namespace kite::extension {

namespace {

constexpr const char* kSystemFontName = "DejaVu Sans";

GLView* glView()
{
    return GLView::getCurrent();
}

// Looked up afresh on each call and null when there is no current GL view, so callers test the
// result before using it.
EGLView* eglView()
{
    GLView* view = glView();
    return view != nullptr ? view->getEGLView() : nullptr;
}

// Offset just past the last UTF-8 character of text.
size_t lastCharStart(const std::string& text)
{
    // Without this test size() - 1 would wrap around to a huge index.
    if (text.empty()) {
        return 0;
    }
    size_t i = text.size() - 1;
    // Steps back over continuation bytes (10xxxxxx), at most three, as a UTF-8 character has no
    // more than four bytes. For "aé" (61 C3 A9) it starts at 2, steps to 1, finds the lead byte C3
    // and returns 1, so erasing from there leaves "a".
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && text.size() - i < 4) {
        --i;
    }
    return i;
}

} // namespace

// Counts characters, not bytes: "aé" is three bytes and gives 2. Malformed input still gets a
// count, since each pass consumes at least one byte.
size_t utf8Length(const std::string& text)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte announces the length; a stray continuation byte (80 to BF) falls through
        // to 1 and counts as a character of its own.
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        size_t j = i + 1;
        // Stops early at the end of the text or at a byte that is no continuation, so a truncated
        // character counts once and the next one is not swallowed.
        while (j < text.size() && j < i + len && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) {
            ++j;
        }
        i = j;
        ++n;
    }
    return n;
}

// ---- the text field ------------------------------------------------------------

HeadlessTextField::HeadlessTextField(EditBoxControl* control) : _control(control)
{
}

// The order matters: attaching comes first so that another field's edit has ended before this one
// reports its beginning, and the view's keyboard is asked for only once the control has agreed.
bool HeadlessTextField::becomeFirstResponder()
{
    if (_firstResponder) {
        return true;
    }
    // Taking the keyboard's text ends another field's edit first.
    attachWithIME();
    if (!_control->textFieldShouldBeginEditing()) {
        // _firstResponder is still false here, so a didDetachWithIME caused by this call returns
        // at once and no end of editing is reported for an edit that never began.
        detachWithIME();
        return false;
    }
    _firstResponder = true;
    if (EGLView* view = eglView()) {
        view->becomeFirstResponder();
    }
    return true;
}

bool HeadlessTextField::resignFirstResponder()
{
    if (!_firstResponder) {
        return true;
    }
    if (!_control->textFieldShouldEndEditing()) {
        return false;
    }
    // Cleared before detaching: didDetachWithIME would otherwise see an active edit and run
    // textFieldShouldEndEditing a second time.
    _firstResponder = false;
    detachWithIME();
    if (EGLView* view = eglView()) {
        view->resignFirstResponder();
    }
    return true;
}

void HeadlessTextField::didDetachWithIME()
{
    // Another field took the keyboard's text: this edit ends.
    if (!_firstResponder) {
        return;
    }
    // Unlike resignFirstResponder this leaves the view's keyboard alone. It stays shown for the
    // field taking over, whose textFieldShouldBeginEditing then finds it shown.
    _firstResponder = false;
    _control->textFieldShouldEndEditing();
}

void HeadlessTextField::insertText(const char* bytes, size_t length)
{
    std::string typed(bytes, length);
    // Only a lone newline acts as the return key, and it is not added to the text. A longer string
    // that contains a newline is inserted as it is.
    if (typed == "\n") {
        _control->textFieldShouldReturn();
        return;
    }
    if (!_control->shouldChangeCharacters(0, typed)) {
        return;
    }
    text += typed;
    _control->textChanged();
}

void HeadlessTextField::deleteBackward()
{
    // The removal is put to the control as one character replaced by nothing, then the whole last
    // UTF-8 character goes, however many bytes it has.
    if (text.empty() || !_control->shouldChangeCharacters(1, std::string())) {
        return;
    }
    text.erase(lastCharStart(text));
    _control->textChanged();
}

// ---- the control -------------------------------------------------------------------

EditBoxControl::EditBoxControl(const Rect& frame, EditBoxImplLinux* impl) : _textField(this), _impl(impl)
{
    _textField.frame = frame;
    _textField.textColor = Color3B(255, 255, 255);
    _textField.fontName = kSystemFontName;
    // A starting size of two thirds of the field's height, for example 20 for a height of 30;
    // setFont replaces it.
    _textField.fontSize = frame.size.height * 2 / 3;
    _textField.hidden = true;
    _textField.returnKeyType = ReturnKeyType::Default;
}

EditBoxControl::~EditBoxControl()
{
    // Nothing is told any more: the implementation is going away.
    _impl = nullptr;
    _textField.resignFirstResponder();
    _textField.attached = false;
}

void EditBoxControl::doAnimationWhenKeyboardMove(float duration, float distance)
{
    if (EGLView* view = eglView()) {
        view->doAnimationWhenKeyboardMove(duration, distance);
    }
}

void EditBoxControl::setPosition(const Vec2& point)
{
    _textField.frame.origin = point;
}

void EditBoxControl::setContentSize(const Size& size)
{
    _textField.frame.size = size;
}

void EditBoxControl::openKeyboard()
{
    _textField.attached = true;
    _textField.becomeFirstResponder();
}

void EditBoxControl::closeKeyboard()
{
    _textField.resignFirstResponder();
    _textField.attached = false;
}

bool EditBoxControl::textFieldShouldBeginEditing()
{
    _editState = true;
    // Clears what an earlier edit may have left, so that only a return pressed during this edit is
    // reported at its end.
    _returnPressed = false;
    EGLView* view = eglView();
    // The field calls the view's becomeFirstResponder only after this method returns, so a
    // keyboard already shown here was not brought up by this edit.
    if (view != nullptr && view->isKeyboardShown()) {
        // Another box was being edited: the keyboard is shown again.
        view->doAnimationWhenAnotherEditBeClicked();
    }
    if (_impl == nullptr) {
        return true;
    }
    EditBoxHost* host = _impl->getEditBoxHost();
    if (EditBoxObserver* observer = _impl->getDelegate()) {
        observer->editingBegan(host != nullptr ? host->getEditBox() : nullptr);
    }
    sendScriptEvent("began");
    return true;
}

// Reached from resignFirstResponder and from didDetachWithIME, once per edit. The edit state is
// cleared before anyone is told, so isEditing() is already false inside the observer's and
// script's callbacks.
bool EditBoxControl::textFieldShouldEndEditing()
{
    _editState = false;
    // Copied and reset first, so the flag is used up even when there is no implementation left to
    // tell.
    bool returnPressed = _returnPressed;
    _returnPressed = false;
    if (_impl == nullptr) {
        return true;
    }
    _impl->refreshDisplayLabels();
    EditBoxHost* host = _impl->getEditBoxHost();
    EditBox* box = host != nullptr ? host->getEditBox() : nullptr;
    if (EditBoxObserver* observer = _impl->getDelegate()) {
        observer->editingEnded(box);
        if (returnPressed) {
            observer->returnPressed(box);
        }
    }
    sendScriptEvent("ended");
    if (returnPressed) {
        sendScriptEvent("return");
    }
    // Comes after the callbacks because it reads the text again: a text set by the observer or the
    // script while the edit ends is what the labels show.
    _impl->finishEditing();
    return true;
}

bool EditBoxControl::textFieldShouldReturn()
{
    if (_textField.isFirstResponder()) {
        // Must be set before resigning, as resigning runs textFieldShouldEndEditing, which reads
        // it to report the return after the end of the edit.
        _returnPressed = true;
        _textField.resignFirstResponder();
    }
    return false;
}

bool EditBoxControl::shouldChangeCharacters(size_t replacedChars, const std::string& replacement)
{
    int maxLength = _impl != nullptr ? _impl->getMaxLength() : -1;
    // A negative limit means no limit; 0 refuses every non-empty insertion into an empty field.
    if (maxLength < 0) {
        return true;
    }
    size_t current = utf8Length(_textField.text);
    // The min keeps the unsigned subtraction from wrapping when more characters are replaced than
    // exist. With a limit of 5 and "abcd" in the field, "é" gives 4 - 0 + 1 = 5 and fits; "xy"
    // gives 6 and is refused whole, not cut.
    size_t after = current - std::min(current, replacedChars) + utf8Length(replacement);
    return after <= static_cast<size_t>(maxLength);
}

void EditBoxControl::textChanged()
{
    if (_impl == nullptr) {
        return;
    }
    EditBoxHost* host = _impl->getEditBoxHost();
    if (EditBoxObserver* observer = _impl->getDelegate()) {
        // The observer gets the text from getText(), without object replacement characters, not
        // the field's raw text.
        observer->textWasChanged(host != nullptr ? host->getEditBox() : nullptr, _impl->getText());
    }
    sendScriptEvent("changed");
}

void EditBoxControl::sendScriptEvent(const char* name)
{
    EditBoxHost* host = _impl != nullptr ? _impl->getEditBoxHost() : nullptr;
    if (host == nullptr) {
        return;
    }
    int handler = host->getScriptEditBoxHandler();
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    // A handler of 0 counts as none.
    if (handler == 0 || engine == nullptr) {
        return;
    }
    Ref* source = host->getScriptSource();
    // The box may be released by the script: it stays alive across the call.
    if (source != nullptr) {
        source->retain();
    }
    // The data and the event live on this stack frame and the event points at the data, so neither
    // may be kept beyond sendEvent.
    ScriptCommonEventData data(handler, name, source, "");
    ScriptEvent event(kCommonEvent, &data);
    engine->sendEvent(&event);
    if (source != nullptr) {
        source->release();
    }
}

// ---- the implementation ---------------------------------------------------------------

EditBoxImpl* createEditBoxImpl(EditBoxHost* host)
{
    return new EditBoxImplLinux(host);
}

EditBoxImplLinux::EditBoxImplLinux(EditBoxHost* host) : EditBoxImpl(host)
{
    GLView* view = glView();
    // Decided once, at construction, and only for a scale of exactly 2; a scale of 1 or 3 leaves
    // the halving off.
    _inRetinaMode = view != nullptr && view->getContentScaleFactor() == 2.0f;
}

// Destroying _control here ends a running edit without callbacks, because its destructor drops the
// back pointer before resigning.
EditBoxImplLinux::~EditBoxImplLinux() = default;

// Factor from design points to the field's units: the view's scale, halved in retina mode. A view
// scale of 2 gives 1 in retina mode and 2 otherwise; without a view it is 1, or 0.5 in retina
// mode.
float EditBoxImplLinux::frameScaleX() const
{
    GLView* view = glView();
    float s = view != nullptr ? view->getScaleX() : 1.0f;
    return _inRetinaMode ? s / 2 : s;
}

float EditBoxImplLinux::frameScaleY() const
{
    GLView* view = glView();
    float s = view != nullptr ? view->getScaleY() : 1.0f;
    return _inRetinaMode ? s / 2 : s;
}

// The control has to exist before createDisplayLabels, which reads the default font name from its
// field without a null check. setContentSize comes last so that it can lay out the new labels.
bool EditBoxImplLinux::initWithSize(const Size& size)
{
    Rect frame(0, 0, size.width * frameScaleX(), size.height * frameScaleY());
    _control = std::make_unique<EditBoxControl>(frame, this);
    createDisplayLabels(size);
    setContentSize(size);
    return true;
}

void EditBoxImplLinux::createDisplayLabels(const Size& size)
{
    std::string defaultFontName = _control->textField().fontName;
    // Without an edit box no labels are made here, which is why the label pointers are tested
    // wherever they are used.
    if (_editBox != nullptr) {
        _label = _editBox->addDisplayLabel(kLabelZOrder);
        _labelPlaceHolder = _editBox->addDisplayLabel(kLabelZOrder);
    }
    if (_label != nullptr) {
        _label->setAnchorPoint(Vec2(0, 0.5f));
        _label->setColor(Color3B(255, 255, 255));
        _label->setVisible(false);
    }
    if (_labelPlaceHolder != nullptr) {
        _labelPlaceHolder->setAnchorPoint(Vec2(0, 0.5f));
        _labelPlaceHolder->setColor(Color3B(166, 166, 166));
        _labelPlaceHolder->setVisible(true);
    }
    setFont(defaultFontName, clampedCast<int>(size.height * 2 / 3));
    setPlaceholderFont(defaultFontName, clampedCast<int>(size.height * 2 / 3));
}

// The labels take the size in design points, while the field gets it scaled like its frame: size
// 20 at a view scale of 2 becomes 40, or 20 in retina mode. An empty name falls back to the system
// font for the field only; the labels receive it unchanged.
void EditBoxImplLinux::setFont(const std::string& name, int size)
{
    GLView* view = glView();
    float scale = view != nullptr ? view->getScaleX() : 1.0f;
    if (_control) {
        HeadlessTextField& field = _control->textField();
        field.fontName = name.empty() ? kSystemFontName : name;
        field.fontSize = static_cast<float>(size) * scale / (_inRetinaMode ? 2.0f : 1.0f);
    }
    for (EditBoxLabel* label : {_label, _labelPlaceHolder}) {
        if (label != nullptr) {
            label->setSystemFontName(name);
            label->setSystemFontSize(static_cast<float>(size));
        }
    }
}

void EditBoxImplLinux::setFontColor(const Color3B& color)
{
    if (_control) {
        _control->textField().textColor = color;
    }
    if (_label != nullptr) {
        _label->setColor(color);
    }
}

void EditBoxImplLinux::setPlaceholderFont(const std::string&, int)
{
}

void EditBoxImplLinux::setPlaceholderFontColor(const Color3B& color)
{
    if (_labelPlaceHolder != nullptr) {
        _labelPlaceHolder->setColor(color);
    }
}

// Modes 2 and 5 both choose the decimal pad, and 0 or an unknown mode chooses the default, so each
// call fully replaces the earlier type.
void EditBoxImplLinux::setInputMode(int mode)
{
    if (!_control) {
        return;
    }
    KeyboardType type = KeyboardType::Default;
    switch (mode) {
    case 1: type = KeyboardType::EmailAddress; break;
    case 2: type = KeyboardType::DecimalPad; break;
    case 3: type = KeyboardType::PhonePad; break;
    case 4: type = KeyboardType::URL; break;
    case 5: type = KeyboardType::DecimalPad; break;
    default: break;
    }
    _control->textField().keyboardType = type;
}

// Each flag sets one property and leaves the others, so calls add up: 0 followed by 3 gives secure
// entry together with autocapitalization 2. Unknown flags change nothing.
void EditBoxImplLinux::setInputFlag(int flag)
{
    if (!_control) {
        return;
    }
    HeadlessTextField& field = _control->textField();
    switch (flag) {
    case 0: field.secureTextEntry = true; break;
    case 1: field.autocorrectionType = 1; break;
    case 2: field.autocapitalizationType = 1; break;
    case 3: field.autocapitalizationType = 2; break;
    case 4: field.autocapitalizationType = 3; break;
    default: break;
    }
}

void EditBoxImplLinux::setMaxLength(int maxLength)
{
    _maxTextLength = maxLength;
}

int EditBoxImplLinux::getMaxLength()
{
    return _maxTextLength;
}

void EditBoxImplLinux::setReturnType(int type)
{
    if (!_control) {
        return;
    }
    ReturnKeyType key = ReturnKeyType::Default;
    switch (type) {
    case 1: key = ReturnKeyType::Done; break;
    case 2: key = ReturnKeyType::Send; break;
    case 3: key = ReturnKeyType::Search; break;
    case 4: key = ReturnKeyType::Go; break;
    default: break;
    }
    _control->textField().returnKeyType = key;
}

bool EditBoxImplLinux::isEditing()
{
    return _control && _control->isEditState();
}

// Bypasses the length check and textChanged, so a text set from code is neither limited nor
// reported. During an edit the labels stay as they are until finishEditing.
void EditBoxImplLinux::setText(const std::string& text)
{
    if (_control && _control->textField().text != text) {
        _control->textField().text = text;
    }
    refreshDisplayLabels();
}

std::string EditBoxImplLinux::getText()
{
    if (!_control) {
        return std::string();
    }
    static const std::string kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC
    std::string text = _control->textField().text;
    // The search resumes at the same offset, since erasing moves the following bytes there;
    // adjacent replacement characters are thus all removed. Only the copy changes, not the field's
    // text.
    for (size_t at = text.find(kObjectReplacement); at != std::string::npos; at = text.find(kObjectReplacement, at)) {
        text.erase(at, kObjectReplacement.size());
    }
    return text;
}

void EditBoxImplLinux::setPlaceHolder(const std::string& text)
{
    if (_control) {
        _control->textField().placeholder = text;
    }
    if (_labelPlaceHolder != nullptr) {
        _labelPlaceHolder->setString(text);
    }
}

void EditBoxImplLinux::setTextHorizontalAlignment(int alignment)
{
    // Compares with the label's current alignment, so with no label, or an unchanged value, the
    // field's alignment is not touched either.
    if (_label == nullptr || alignment == _label->getHorizontalAlignment()) {
        return;
    }
    for (EditBoxLabel* label : {_label, _labelPlaceHolder}) {
        if (label != nullptr) {
            label->setAlignment(alignment, label->getVerticalAlignment());
        }
    }
    if (_control) {
        _control->textField().textAlignment = alignment == 0 || alignment == 1 ? alignment : 2;
    }
    layoutDisplayLabels(alignment);
}

void EditBoxImplLinux::doAnimationWhenKeyboardMove(float duration, float distance)
{
    // Only the box being edited may slide the view away, but a negative distance, which brings the
    // view home, passes even after its edit has ended.
    if (_control && (_control->isEditState() || distance < 0.0f)) {
        _control->doAnimationWhenKeyboardMove(duration, distance);
    }
}

void EditBoxImplLinux::openKeyboard()
{
    if (_label != nullptr) {
        _label->setVisible(false);
    }
    if (_labelPlaceHolder != nullptr) {
        _labelPlaceHolder->setVisible(false);
    }
    if (_control) {
        // Cleared before the keyboard opens, so a setText from the "began" callbacks cannot bring
        // the labels back over the edit.
        _control->textField().hidden = false;
        _control->openKeyboard();
    }
}

void EditBoxImplLinux::closeKeyboard()
{
    if (_control) {
        _control->closeKeyboard();
    }
}

void EditBoxImplLinux::setPosition(const Vec2& position)
{
    // Stored only: the field's place is worked out from the edit box's world transform, not from
    // this value.
    _position = position;
    placeNativeField();
}

void EditBoxImplLinux::setVisible(bool)
{
}

// The labels are laid out in design points while the field's size is scaled by frameScaleX and
// frameScaleY, the same factors initWithSize uses.
void EditBoxImplLinux::setContentSize(const Size& size)
{
    _contentSize = size;
    layoutDisplayLabels(_label != nullptr ? _label->getHorizontalAlignment() : 0);
    if (_control) {
        _control->setContentSize(Size(size.width * frameScaleX(), size.height * frameScaleY()));
    }
}

void EditBoxImplLinux::setAnchorPoint(const Vec2& anchor)
{
    _anchorPoint = anchor;
    setPosition(_position);
}

void EditBoxImplLinux::updatePosition(float)
{
    if (_control) {
        placeNativeField();
    }
}

void EditBoxImplLinux::visit()
{
}

void EditBoxImplLinux::onEnter()
{
    placeNativeField();
    std::string text = getText();
    if (!text.empty()) {
        showTextOnLabel(text);
    }
}

void EditBoxImplLinux::refreshDisplayLabels()
{
    // While the field is in use the labels stay hidden; finishEditing brings them up to date
    // afterwards.
    if (!_control || !_control->textField().hidden) {
        return;
    }
    std::string text = getText();
    showTextOnLabel(text);
    if (_label != nullptr) {
        _label->setVisible(!text.empty());
    }
    if (_labelPlaceHolder != nullptr) {
        _labelPlaceHolder->setVisible(text.empty());
    }
}

void EditBoxImplLinux::finishEditing()
{
    if (!_control) {
        return;
    }
    // From here on refreshDisplayLabels works again, so later setText calls reach the labels
    // directly.
    _control->textField().hidden = true;
    std::string text = getText();
    if (text.empty()) {
        if (_label != nullptr) {
            _label->setVisible(false);
        }
        if (_labelPlaceHolder != nullptr) {
            _labelPlaceHolder->setVisible(true);
        }
    } else {
        if (_label != nullptr) {
            _label->setVisible(true);
        }
        if (_labelPlaceHolder != nullptr) {
            _labelPlaceHolder->setVisible(false);
        }
        showTextOnLabel(text);
    }
}

// Anchor and position go together: 0 pins the left edge at the margin, 1 the centre, and other
// values the right edge at the margin. A 200 by 40 box with alignment 1 puts both labels at (100,
// 20).
void EditBoxImplLinux::layoutDisplayLabels(int alignment)
{
    Size size = _editBox != nullptr ? _editBox->getContentSize() : _contentSize;
    Vec2 anchor;
    Vec2 position;
    if (alignment == 0) {
        anchor = Vec2(0, 0.5f);
        position = Vec2(kLabelMargin, size.height / 2);
    } else if (alignment == 1) {
        anchor = Vec2(0.5f, 0.5f);
        position = Vec2(size.width / 2, size.height / 2);
    } else {
        anchor = Vec2(1, 0.5f);
        position = Vec2(size.width - kLabelMargin, size.height / 2);
    }
    for (EditBoxLabel* label : {_label, _labelPlaceHolder}) {
        if (label != nullptr) {
            label->setAnchorPoint(anchor);
            label->setPosition(position);
        }
    }
}

void EditBoxImplLinux::showTextOnLabel(const std::string& text)
{
    if (_label == nullptr || !_control) {
        return;
    }
    if (_control->textField().secureTextEntry) {
        std::string dots;
        for (size_t i = 0; i < text.size(); ++i) {
            dots += kPasswordDot;
        }
        _label->setString(dots);
    } else {
        _label->setString(getText());
    }
    // The label may be at most 10 narrower than the box, so 190 in a box 200 wide. Its width is
    // measured after setString, as it depends on the new text, and only a wider label gets fixed
    // dimensions.
    float maxWidth = (_editBox != nullptr ? _editBox->getContentSize().width : _contentSize.width) - 10;
    Size labelSize = _label->getContentSize();
    if (labelSize.width > maxWidth) {
        _label->setDimensions(maxWidth, labelSize.height);
    }
}

// Moves the field over the edit box. A world rectangle at (100, 50) of 200 by 40, with scale 2, no
// viewport offset and a 640 pixel high view, has its top left at (100, 90), which becomes (200,
// 180) in the framebuffer and (200, 460) on screen, or (100, 230) in retina mode.
void EditBoxImplLinux::placeNativeField()
{
    if (!_control || _editBox == nullptr) {
        return;
    }
    Size size = _editBox->getContentSize();
    Rect rect = RectApplyAffineTransform(Rect(0, 0, size.width, size.height),
                                         _editBox->getNodeToWorldAffineTransform());
    // World y grows upwards, so the top edge is the origin plus the height.
    Vec2 design(rect.origin.x, rect.origin.y + rect.size.height);
    GLView* view = glView();
    float scaleX = view != nullptr ? view->getScaleX() : 1.0f;
    float scaleY = view != nullptr ? view->getScaleY() : 1.0f;
    Vec2 frameBuffer(design.x * scaleX, design.y * scaleY);
    if (view != nullptr) {
        frameBuffer.x += view->getViewPortRect().origin.x;
        frameBuffer.y += view->getViewPortRect().origin.y;
    }
    EGLView* egl = eglView();
    float viewHeight = egl != nullptr ? static_cast<float>(egl->getHeight()) : 0.0f;
    // Flips y, because view coordinates start at the top left; this needs the surface height in
    // pixels, so it has to happen before the retina halving.
    Vec2 screen(frameBuffer.x, viewHeight - frameBuffer.y);
    if (_inRetinaMode) {
        screen.x /= 2;
        screen.y /= 2;
    }
    _control->setPosition(screen);
}

} // namespace kite::extension
