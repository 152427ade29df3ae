#pragma once
// The text input box of the extension controls: a button whose nine-slice
// background shows the box, over the platform's edit-box side, which does
// the editing, the keyboard and the drawing of the text and the placeholder.
// The box keeps the platform side told of every setting and of every change
// of position, size, anchor and visibility; a tap (a touch that ends inside)
// opens the keyboard. It hears the keyboard show and hide and moves the view
// out of the keyboard's way while it is being edited. Main thread only.

#include "kite/extensions/ControlButton.h"
#include "kite/foundation/IMEDispatcher.h"
#include "kite/view/EditBoxImplLinux.h"

#include <memory>
#include <string>
#include <vector>

namespace kite::extension {

class EditBox : public ControlButton, public IMEDelegate {
public:
    // Null when the initialiser fails; the pressed and disabled backgrounds
    // may be null.
    static EditBox* create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite = nullptr,
                           Scale9Sprite* disabledSprite = nullptr);

    // Constructed but not initialised (the script class's `new`).
    EditBox();
    ~EditBox() override;

    bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalSprite);

    // The platform side reports "began", "changed", "ended" and "return" to
    // this handler; an earlier one is dropped.
    void registerScriptEditBoxHandler(int handler);
    void unregisterScriptEditBoxHandler();
    int getScriptEditBoxHandler() const { return _scriptEditBoxHandler; }

    void setDelegate(EditBoxObserver* delegate);
    EditBoxObserver* getDelegate();

    // Null text does nothing.
    void setText(const char* text);
    // The platform side's text, "" without one.
    const char* getText();
    void setPlaceHolder(const char* text);
    const char* getPlaceHolder();

    void setFont(const char* fontName, int fontSize);
    void setFontName(const char* fontName);
    void setFontSize(int fontSize);
    void setFontColor(const Color3B& color);
    void setPlaceholderFont(const char* fontName, int fontSize);
    void setPlaceholderFontName(const char* fontName);
    void setPlaceholderFontSize(int fontSize);
    void setPlaceholderFontColor(const Color3B& color);
    void setInputMode(int inputMode);
    void setInputFlag(int inputFlag);
    void setMaxLength(int maxLength);
    int getMaxLength() const { return _maxLength; }
    void setReturnType(int returnType);
    void setTextHorizontalAlignment(int alignment);

    // ---- Node ----
    void setPosition(const Vec2& position) override;
    using ControlButton::setPosition;
    void setVisible(bool visible) override;
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using ControlButton::visit;
    void onEnter() override;
    void onExit() override;

    // ---- keyboard ----
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override;
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override;
    void keyboardWillHide(IMEKeyboardNotificationInfo& info) override;
    void keyboardDidHide(IMEKeyboardNotificationInfo& info) override;

    // How far the view was moved up for this box at the last keyboard show.
    float getAdjustHeight() const { return _adjustHeight; }
    EditBoxImpl* getEditBoxImpl() const { return _editBoxImpl; }

    // The touch-up-inside action: opens the keyboard.
    void touchDownAction(Ref* sender, Control::EventType controlEvent);

protected:
    void updatePosition(float dt);

    class Host;
    class DisplayLabel;

    std::unique_ptr<Host> _host;
    std::vector<std::unique_ptr<DisplayLabel>> _displayLabels;
    EditBoxImpl* _editBoxImpl = nullptr;  // owned
    int _editBoxInputMode = 6;
    int _editBoxInputFlag = 4;
    std::string _text;
    std::string _placeHolder;
    std::string _fontName;
    std::string _placeholderFontName;
    int _fontSize = -1;
    int _placeholderFontSize = -1;
    Color3B _colText = Color3B(255, 255, 255);
    Color3B _colPlaceHolder = Color3B(166, 166, 166);
    int _maxLength = 0;
    float _adjustHeight = 0;
    int _scriptEditBoxHandler = 0;
    std::string _textResult;  // what getText handed out
};

} // namespace kite::extension
