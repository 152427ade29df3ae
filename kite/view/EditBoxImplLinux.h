#pragma once
// The edit box's platform side on Linux.
//
// The edit box control hands the real typing to an EditBoxImpl. Here that is
// EditBoxImplLinux: a text field of our own (HeadlessTextField) takes the
// typing from the view's text input (the keyboard in window mode, the
// injection API headless) through the input-method dispatcher while the box
// is being edited; otherwise two display labels that the implementation adds
// to the box show the text (dots for a password) or the placeholder.
// Editing tells the box's observer and its script handler ("began",
// "changed", "ended", and "return" when the return key ended the edit).
//
// The control reaches the box through EditBoxHost, the little the
// implementation needs of it. Main thread only.

#include "kite/foundation/AffineTransform.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/IMEDispatcher.h"
#include "kite/foundation/Types.h"

#include <memory>
#include <string>

namespace kite {
class Ref;
}

namespace kite::extension {

class EditBox;

// Listener of an edit box's editing.
class EditBoxObserver {
public:
    virtual ~EditBoxObserver() = default;
    virtual void editingBegan(EditBox* /*box*/) {}
    virtual void editingEnded(EditBox* /*box*/) {}
    virtual void textWasChanged(EditBox* /*box*/, const std::string& /*text*/) {}
    virtual void returnPressed(EditBox* /*box*/) {}
};

// A label that shows the box's text or placeholder while it is not edited.
class EditBoxLabel {
public:
    virtual ~EditBoxLabel() = default;
    virtual void setString(const std::string& text) = 0;
    virtual const std::string& getString() const = 0;
    virtual void setColor(const Color3B& color) = 0;
    virtual void setAnchorPoint(const Vec2& anchor) = 0;
    virtual void setPosition(const Vec2& position) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setSystemFontName(const std::string& name) = 0;
    virtual void setSystemFontSize(float size) = 0;
    // Horizontal: 0 left, 1 centre, 2 right.
    virtual void setAlignment(int horizontal, int vertical) = 0;
    virtual int getHorizontalAlignment() const = 0;
    virtual int getVerticalAlignment() const = 0;
    virtual Size getContentSize() const = 0;
    virtual void setDimensions(float width, float height) = 0;
};

// What the implementation needs of its edit box.
class EditBoxHost {
public:
    virtual ~EditBoxHost() = default;
    // The box as its observer and scripts see it.
    virtual EditBox* getEditBox() = 0;
    virtual Ref* getScriptSource() = 0;
    // The script edit-box handler's reference id, 0 when none.
    virtual int getScriptEditBoxHandler() = 0;
    virtual Size getContentSize() = 0;
    virtual AffineTransform getNodeToWorldAffineTransform() = 0;
    // A new label child of the box at the given local z-order; the box owns it.
    virtual EditBoxLabel* addDisplayLabel(int zOrder) = 0;
};

class EditBoxImpl {
public:
    explicit EditBoxImpl(EditBoxHost* host) : _editBox(host) {}
    virtual ~EditBoxImpl() = default;

    virtual bool initWithSize(const Size& size) = 0;
    virtual void setFont(const std::string& name, int size) = 0;
    virtual void setFontColor(const Color3B& color) = 0;
    virtual void setPlaceholderFont(const std::string& name, int size) = 0;
    virtual void setPlaceholderFontColor(const Color3B& color) = 0;
    virtual void setInputMode(int mode) = 0;
    virtual void setInputFlag(int flag) = 0;
    virtual void setMaxLength(int maxLength) = 0;
    virtual int getMaxLength() = 0;
    virtual void setReturnType(int type) = 0;
    virtual bool isEditing() = 0;
    virtual void setText(const std::string& text) = 0;
    virtual std::string getText() = 0;
    virtual void setPlaceHolder(const std::string& text) = 0;
    virtual void setTextHorizontalAlignment(int alignment) = 0;
    virtual void doAnimationWhenKeyboardMove(float duration, float distance) = 0;
    virtual void openKeyboard() = 0;
    virtual void closeKeyboard() = 0;
    virtual void setPosition(const Vec2& position) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setContentSize(const Size& size) = 0;
    virtual void setAnchorPoint(const Vec2& anchor) = 0;
    virtual void updatePosition(float dt) = 0;
    virtual void visit() = 0;
    virtual void onEnter() = 0;

    void setDelegate(EditBoxObserver* observer) { _delegate = observer; }
    EditBoxObserver* getDelegate() const { return _delegate; }
    EditBoxHost* getEditBoxHost() const { return _editBox; }

protected:
    EditBoxObserver* _delegate = nullptr;
    EditBoxHost* _editBox = nullptr;
};

// Keyboard and return-key kinds of the text field.
enum class KeyboardType { Default = 0, URL = 3, PhonePad = 5, EmailAddress = 7, DecimalPad = 8 };
enum class ReturnKeyType { Default = 0, Go = 1, Search = 6, Send = 7, Done = 9 };

class EditBoxControl;

// The text field: text, placeholder, secure entry, keyboard and return-key
// kinds, a frame in screen points, hidden and attached states; it takes text
// from the input-method dispatcher while it is the first responder.
class HeadlessTextField : public IMEDelegate {
public:
    explicit HeadlessTextField(EditBoxControl* control);

    std::string text;
    std::string placeholder;
    bool secureTextEntry = false;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    int autocorrectionType = 0;
    int autocapitalizationType = 0;
    int textAlignment = 0;
    std::string fontName;
    float fontSize = 0;
    Color3B textColor = Color3B(255, 255, 255);
    Rect frame;
    bool hidden = true;
    bool attached = false;

    bool isFirstResponder() const { return _firstResponder; }
    // Takes the keyboard's text (the view's keyboard shows); the control hears
    // the edit begin. False when the control refuses.
    bool becomeFirstResponder();
    // Gives the keyboard back; the control hears the edit end.
    bool resignFirstResponder();

    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    void didDetachWithIME() override;
    // "\n" is the return key; any other text replaces the selection (the
    // caret stays at the end) when the control allows the change.
    void insertText(const char* text, size_t length) override;
    // Removes the last character.
    void deleteBackward() override;
    const std::string& getContentText() override { return text; }

private:
    EditBoxControl* _control;
    bool _firstResponder = false;
};

class EditBoxImplLinux;

// Owns the text field and turns its events into observer calls and script
// events of the edit box.
class EditBoxControl {
public:
    EditBoxControl(const Rect& frame, EditBoxImplLinux* impl);
    ~EditBoxControl();

    HeadlessTextField& textField() { return _textField; }
    bool isEditState() const { return _editState; }

    void doAnimationWhenKeyboardMove(float duration, float distance);
    void setPosition(const Vec2& point);
    void setContentSize(const Size& size);
    void openKeyboard();
    void closeKeyboard();

    bool textFieldShouldBeginEditing();
    bool textFieldShouldEndEditing();
    bool textFieldShouldReturn();
    // Characters counted in UTF-8 characters: replacing `replacedChars` of
    // them by `replacement` is allowed while the total stays within the
    // maximum (a maximum below 0 never refuses).
    bool shouldChangeCharacters(size_t replacedChars, const std::string& replacement);
    void textChanged();

private:
    void sendScriptEvent(const char* name);

    HeadlessTextField _textField;
    EditBoxImplLinux* _impl;
    bool _editState = false;
    bool _returnPressed = false;
};

class EditBoxImplLinux : public EditBoxImpl {
public:
    explicit EditBoxImplLinux(EditBoxHost* host);
    ~EditBoxImplLinux() override;

    bool initWithSize(const Size& size) override;
    void setFont(const std::string& name, int size) override;
    void setFontColor(const Color3B& color) override;
    void setPlaceholderFont(const std::string& name, int size) override;
    void setPlaceholderFontColor(const Color3B& color) override;
    void setInputMode(int mode) override;
    void setInputFlag(int flag) override;
    void setMaxLength(int maxLength) override;
    int getMaxLength() override;
    void setReturnType(int type) override;
    bool isEditing() override;
    void setText(const std::string& text) override;
    std::string getText() override;
    void setPlaceHolder(const std::string& text) override;
    void setTextHorizontalAlignment(int alignment) override;
    void doAnimationWhenKeyboardMove(float duration, float distance) override;
    void openKeyboard() override;
    void closeKeyboard() override;
    void setPosition(const Vec2& position) override;
    void setVisible(bool visible) override;
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Vec2& anchor) override;
    void updatePosition(float dt) override;
    void visit() override;
    void onEnter() override;

    void refreshDisplayLabels();
    void finishEditing();

    EditBoxControl* getControl() const { return _control.get(); }
    EditBoxLabel* getLabel() const { return _label; }
    EditBoxLabel* getPlaceholderLabel() const { return _labelPlaceHolder; }

    static constexpr float kLabelMargin = 5.0f;
    static constexpr int kLabelZOrder = 9999;
    static constexpr const char* kPasswordDot = "\xE2\x97\x8F";  // U+25CF

private:
    void createDisplayLabels(const Size& size);
    void layoutDisplayLabels(int alignment);
    void showTextOnLabel(const std::string& text);
    void placeNativeField();
    // The GL view's scale and the retina halving.
    float frameScaleX() const;
    float frameScaleY() const;

    EditBoxLabel* _label = nullptr;
    EditBoxLabel* _labelPlaceHolder = nullptr;
    Size _contentSize;
    Vec2 _position;
    Vec2 _anchorPoint{0.5f, 0.5f};
    std::unique_ptr<EditBoxControl> _control;
    int _maxTextLength = -1;
    bool _inRetinaMode = false;
};

EditBoxImpl* createEditBoxImpl(EditBoxHost* host);

// The number of UTF-8 characters of text (a stray continuation byte counts
// as one).
size_t utf8Length(const std::string& text);

} // namespace kite::extension
