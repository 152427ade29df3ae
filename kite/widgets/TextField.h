#pragma once
// The editable one-line text widget. Its renderer, a UICCTextField, is a
// TextFieldTTF that is its own delegate: it enforces a maximum length (in
// characters), masks the shown text with a password character, and records
// in four flags what the input method did (attached, detached, inserted,
// deleted). The widget turns those flags into events once a frame, in its
// update, so listeners run from the frame loop and never inside an input
// call: at most one event of each kind a frame, in the order attach, detach,
// insert, delete, each to the target's selector first and then to the
// callable. A touch on the widget opens the keyboard.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Types.h"
#include "kite/text/TextFieldTTF.h"
#include "kite/widgets/Widget.h"

#include <cstddef>
#include <functional>
#include <string>

namespace kite::ui {

class UICCTextField : public TextFieldTTF, public TextFieldDelegate {
public:
    // A field in the system font showing the placeholder.
    // Autoreleased; null when the field cannot be made.
    static UICCTextField* create(const std::string& placeholder, const std::string& fontName, float fontSize);

    UICCTextField();
    ~UICCTextField() override;

    // Makes the field its own delegate.
    void onEnter() override;

    bool onTextFieldAttachWithIME(TextFieldTTF* sender) override;
    bool onTextFieldDetachWithIME(TextFieldTTF* sender) override;
    bool onTextFieldInsertText(TextFieldTTF* sender, const char* text, size_t len) override;
    bool onTextFieldDeleteBackward(TextFieldTTF* sender, const char* delText, size_t len) override;
    bool onVisit(TextFieldTTF* sender, Renderer* renderer, const Mat4& transform, bool transformUpdated) override;

    // Cuts the text to the characters that still fit under the maximum
    // length, then masks the shown text when the password is on.
    void insertText(const char* text, size_t len) override;
    void deleteBackward() override;

    void setMaxLengthEnabled(bool enable) { _maxLengthEnabled = enable; }
    bool isMaxLengthEnabled() const { return _maxLengthEnabled; }
    void setMaxLength(int length) { _maxLength = length; }
    int getMaxLength() const { return _maxLength; }
    void setPasswordEnabled(bool enable) { _passwordEnabled = enable; }
    bool isPasswordEnabled() const { return _passwordEnabled; }
    // Accepted only as one printable ASCII character (above the space, not
    // DEL); anything else leaves the mask as it is.
    void setPasswordStyleText(const std::string& styleText);
    const std::string& getPasswordStyleText() const { return _passwordStyleText; }
    // Shows the mask once per character of `text` (at most the maximum
    // length when it is on); the input itself is unchanged.
    void setPasswordText(const std::string& text);

    void setAttachWithIME(bool value) { _attachWithIME = value; }
    bool getAttachWithIME() const { return _attachWithIME; }
    void setDetachWithIME(bool value) { _detachWithIME = value; }
    bool getDetachWithIME() const { return _detachWithIME; }
    void setInsertText(bool value) { _insertText = value; }
    bool getInsertText() const { return _insertText; }
    void setDeleteBackward(bool value) { _deleteBackward = value; }
    bool getDeleteBackward() const { return _deleteBackward; }

private:
    bool _maxLengthEnabled = false;
    int _maxLength = 0;
    bool _passwordEnabled = false;
    std::string _passwordStyleText = "*";
    bool _attachWithIME = false;
    bool _detachWithIME = false;
    bool _insertText = false;
    bool _deleteBackward = false;
};

class TextField : public Widget {
public:
    enum class EventType { ATTACH_WITH_IME = 0, DETACH_WITH_IME = 1, INSERT_TEXT = 2, DELETE_BACKWARD = 3 };
    using SEL_TextFieldEvent = void (Ref::*)(Ref* sender, EventType type);
    using ccTextFieldCallback = std::function<void(Ref* sender, EventType type)>;

    static TextField* create();
    static TextField* create(const std::string& placeholder, const std::string& fontName, int fontSize);
    static Ref* createInstance();

    TextField();
    ~TextField() override;

    std::string getDescription() const override { return "TextField"; }
    bool init() override;

    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const;
    // The renderer's system font.
    void setFontName(const std::string& name);
    const std::string& getFontName() const;
    void setFontSize(int size);
    int getFontSize() const;
    // The input text.
    const std::string& getStringValue() const;
    // Cut to the maximum length (in characters) when it is on. With the
    // password on the text is typed in, so an insert event follows. A text
    // over the label's cap is refused (logged) and the input kept.
    void setText(const std::string& text);

    void setMaxLengthEnabled(bool enable);
    bool isMaxLengthEnabled() const;
    // Re-applies the current text.
    void setMaxLength(int length);
    int getMaxLength() const;
    // The flag only; the shown text changes at the next edit.
    void setPasswordEnabled(bool enable);
    bool isPasswordEnabled() const;
    // The renderer may refuse the mask; the text given is kept here anyway
    // (and returned by the getter), and the current text re-applied.
    void setPasswordStyleText(const char* styleText);
    const std::string& getPasswordStyleText() const { return _passwordStyleText; }

    void setTouchSize(const Size& size);
    Size getTouchSize() const;
    void setTouchAreaEnabled(bool enable) { _useTouchArea = enable; }
    bool hitTest(const Vec2& pt) override;
    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;

    // Opens (closes) the keyboard for the renderer.
    void attachWithIME();
    void didNotSelectSelf();

    bool getAttachWithIME() const;
    void setAttachWithIME(bool value);
    bool getDetachWithIME() const;
    void setDetachWithIME(bool value);
    bool getInsertText() const;
    void setInsertText(bool value);
    bool getDeleteBackward() const;
    void setDeleteBackward(bool value);

    void setTextAreaSize(const Size& size);
    void setTextHorizontalAlignment(TextHAlignment alignment);
    void setTextVerticalAlignment(TextVAlignment alignment);

    // The target is not retained; replaces the previous pair.
    void addEventListenerTextField(Ref* target, SEL_TextFieldEvent selector);
    // Replaces the previous callable; an empty one removes it.
    void addEventListener(const ccTextFieldCallback& callback);

    void onEnter() override;
    // Turns the renderer's raised flags into events.
    void update(float dt) override;

    Node* getVirtualRenderer() override;
    const Size& getVirtualRendererSize() const override;
    UICCTextField* getTextFieldRenderer() const { return _textFieldRenderer; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    void updateRenderers(RendererUpdate update) override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void rendererChanged();
    void fireEvent(EventType type);

    UICCTextField* _textFieldRenderer = nullptr;  // a protected child
    float _touchWidth = 0.0f;
    float _touchHeight = 0.0f;
    bool _useTouchArea = false;
    Ref* _textFieldEventListener = nullptr;  // not retained
    SEL_TextFieldEvent _textFieldEventSelector = nullptr;
    ccTextFieldCallback _textFieldEventCallback;
    std::string _passwordStyleText;
    bool _textFieldRendererAdaptDirty = true;
};

} // namespace kite::ui

// A member of a Ref subclass as a text-field selector.
#define KT_TEXTFIELDEVENT_SELECTOR(_SELECTOR) static_cast<kite::ui::TextField::SEL_TextFieldEvent>(&_SELECTOR)
