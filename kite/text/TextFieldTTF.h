#pragma once
// A label that takes typed text from the input-method dispatcher. While its
// input is empty it shows a placeholder in the placeholder colour; it can
// mask its input with bullets; an optional delegate may refuse attaching,
// detaching, insertions, deletions and drawing. Attaching switches the GL
// view's keyboard on, detaching switches it off.
//
// Text is UTF-8 throughout: a byte that is not a continuation byte
// (0x80-0xBF) starts a character. Main thread only.

#include "kite/foundation/IMEDispatcher.h"
#include "kite/foundation/Types.h"
#include "kite/text/Label.h"

#include <cstddef>
#include <string>

namespace kite {

class TextFieldTTF;

// Each operation answers true to refuse.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;

    virtual bool onTextFieldAttachWithIME(TextFieldTTF* /*sender*/) { return false; }
    virtual bool onTextFieldDetachWithIME(TextFieldTTF* /*sender*/) { return false; }
    // `text` holds `len` bytes, not necessarily zero-terminated.
    virtual bool onTextFieldInsertText(TextFieldTTF* /*sender*/, const char* /*text*/, size_t /*len*/)
    {
        return false;
    }
    // `delText` points at the last character's `len` bytes of the input.
    virtual bool onTextFieldDeleteBackward(TextFieldTTF* /*sender*/, const char* /*delText*/, size_t /*len*/)
    {
        return false;
    }
    // True hides the field (nothing of it is drawn).
    virtual bool onVisit(TextFieldTTF* /*sender*/, Renderer* /*renderer*/, const Mat4& /*transform*/,
                         bool /*transformUpdated*/)
    {
        return false;
    }
};

class TextFieldTTF : public Label, public IMEDelegate {
public:
    // A field in the system font `fontName` of `fontSize`; autoreleased.
    static TextFieldTTF* create(const std::string& placeholder, const std::string& fontName, float fontSize);

    TextFieldTTF();
    ~TextFieldTTF() override;

    // A placeholder over the label's text cap is refused (logged): the
    // field then has none.
    bool initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize);

    // Whether `text` is within the label's text cap (Label::kMaxTextBytes);
    // when it is not, logs under "error" that the `what` (input,
    // placeholder) of that size is refused.
    static bool withinTextCap(const std::string& text, const char* what);

    // Not retained.
    void setDelegate(TextFieldDelegate* delegate) { _delegate = delegate; }
    TextFieldDelegate* getDelegate() const { return _delegate; }

    // The number of characters of the input.
    int getCharCount() const { return _charCount; }

    // Opens (closes) the keyboard when the dispatcher attaches (detaches)
    // this field.
    bool attachWithIME() override;
    bool detachWithIME() override;

    virtual const Color4B& getColorSpaceHolder() const { return _colorSpaceHolder; }
    // Neither form recolours what is shown now.
    virtual void setColorSpaceHolder(const Color3B& color);
    virtual void setColorSpaceHolder(const Color4B& color);
    // One over the text cap is refused (logged); the field keeps its own.
    virtual void setPlaceHolder(const std::string& text);
    virtual const std::string& getPlaceHolder() const { return _placeHolder; }
    // Shows one bullet per character of the input instead of the input.
    virtual void setSecureTextEntry(bool value);
    virtual bool isSecureTextEntry() const { return _secureTextEntry; }

    bool canAttachWithIME() override;
    bool canDetachWithIME() override;
    // Appends `len` bytes of UTF-8; a line feed ends the input (what follows
    // it is dropped) and detaches the field.
    void insertText(const char* text, size_t len) override;
    // Removes the last character (all of its bytes).
    void deleteBackward() override;
    const std::string& getContentText() override { return _inputText; }

    // The input (not what is shown). A text over the cap is refused
    // (logged) and the input stays as it was; typing past the cap is
    // refused the same way. Bullets over the cap are not shown.
    void setString(const std::string& text) override;
    const std::string& getString() const override { return _inputText; }
    // The colour of the input text.
    void setTextColor(const Color4B& color) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Label::visit;
    std::string getDescription() const override;


protected:
    // Shows the placeholder in the placeholder colour.
    void showPlaceHolder();

    TextFieldDelegate* _delegate = nullptr;  // not retained
    int _charCount = 0;
    std::string _inputText;
    std::string _placeHolder;
    Color4B _colorSpaceHolder = Color4B(127, 127, 127, 255);
    Color4B _colorText = Color4B::WHITE;
    bool _secureTextEntry = false;
};

} // namespace kite
