/*
 * Joins a ControlButton to a platform text input, an EditBoxImpl that the box owns. Setters keep
 * most values in the box and forward them once the implementation exists, while size, position,
 * visibility and scene changes go first to the button and then to the implementation. In the other
 * direction the implementation reaches the box through Host, which also makes the labels it
 * displays. A touch released inside opens the keyboard, and the keyboard notifications shift the
 * view when the edited box would be covered.
 */
#include "kite/extensions/EditBox.h"

#include "kite/foundation/ScriptEngine.h"
#include "kite/text/Label.h"

#include <algorithm>

namespace kite::extension {

// What the platform side needs of the box.
class EditBox::Host : public EditBoxHost {
public:
    explicit Host(EditBox* box) : _box(box) {}
    EditBox* getEditBox() override { return _box; }
    Ref* getScriptSource() override { return _box; }
    int getScriptEditBoxHandler() override { return _box->getScriptEditBoxHandler(); }
    // Calls Node's version by name, which bypasses any override of getContentSize.
    Size getContentSize() override { return _box->Node::getContentSize(); }
    AffineTransform getNodeToWorldAffineTransform() override { return _box->getNodeToWorldAffineTransform(); }
    EditBoxLabel* addDisplayLabel(int zOrder) override;

private:
    // Not owned: the box owns this host and so outlives it.
    EditBox* _box;
};

// A display label of the platform side: a system-font label child of the box.
class EditBox::DisplayLabel : public EditBoxLabel {
public:
    // Holds its own reference, so the wrapper's calls stay valid even after the label is removed
    // from the box.
    explicit DisplayLabel(Label* label) : _label(label) { _label->retain(); }
    ~DisplayLabel() override { _label->release(); }

    void setString(const std::string& text) override { _label->setString(text); }
    const std::string& getString() const override { return _label->getString(); }
    void setColor(const Color3B& color) override { _label->setColor(color); }
    void setAnchorPoint(const Vec2& anchor) override { _label->setAnchorPoint(anchor); }
    void setPosition(const Vec2& position) override { _label->setPosition(position); }
    void setVisible(bool visible) override { _label->setVisible(visible); }
    bool isVisible() const override { return _label->isVisible(); }
    void setSystemFontName(const std::string& name) override { _label->setSystemFontName(name); }
    void setSystemFontSize(float size) override { _label->setSystemFontSize(size); }
    void setAlignment(int horizontal, int vertical) override
    {
        // Brings the number into 0 to 2 before the cast, so 5 becomes 2 and -1 becomes 0.
        _label->setAlignment(static_cast<TextHAlignment>(std::clamp(horizontal, 0, 2)),
                             static_cast<TextVAlignment>(std::clamp(vertical, 0, 2)));
    }
    int getHorizontalAlignment() const override { return static_cast<int>(_label->getHorizontalAlignment()); }
    int getVerticalAlignment() const override { return static_cast<int>(_label->getVerticalAlignment()); }
    Size getContentSize() const override { return _label->getContentSize(); }
    void setDimensions(float width, float height) override
    {
        _label->setDimensions(Label::wholeDimension(width), Label::wholeDimension(height));
    }

private:
    Label* _label;  // retained; a child of the box
};

// Returns a borrowed pointer, or null if no label could be made. The vector owns the wrapper
// through unique_ptr, so the address stays the same when later labels make the vector grow.
EditBoxLabel* EditBox::Host::addDisplayLabel(int zOrder)
{
    Label* label = Label::createWithSystemFont("", "", 12);
    if (label == nullptr) {
        return nullptr;
    }
    _box->addChild(label, zOrder);
    _box->_displayLabels.push_back(std::make_unique<DisplayLabel>(label));
    return _box->_displayLabels.back().get();
}

// Host merely stores the pointer here, so it may be given a box that is still being constructed.
EditBox::EditBox() : _host(std::make_unique<Host>(this))
{
}

EditBox::~EditBox()
{
    // A box that goes while it is being edited ends the edit first, telling
    // no one (the box can no longer be handed to a handler), so that the
    // keyboard hides and the view comes back home.
    unregisterScriptEditBoxHandler();
    // The delegate is removed before the keyboard closes, so the end of editing is not reported to
    // it.
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setDelegate(nullptr);
        if (_editBoxImpl->isEditing()) {
            _editBoxImpl->closeKeyboard();
        }
    }
    // The member is cleared before the delete, so a call back into the box during destruction
    // meets the null checks.
    EditBoxImpl* impl = _editBoxImpl;
    _editBoxImpl = nullptr;
    delete impl;
}

EditBox* EditBox::create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite,
                         Scale9Sprite* disabledSprite)
{
    // Also gives the pressed and disabled states their backgrounds.
    EditBox* box = createInitialised<EditBox>(&EditBox::initWithSizeAndBackgroundSprite, size, normalSprite);
    if (box == nullptr) {
        return nullptr;
    }
    // Optional: without a sprite of its own the state shows the normal one.
    if (pressedSprite != nullptr) {
        box->setBackgroundSpriteForState(pressedSprite, State::HIGH_LIGHTED);
    }
    if (disabledSprite != nullptr) {
        box->setBackgroundSpriteForState(disabledSprite, State::DISABLED);
    }
    return box;
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalSprite)
{
    // During a first initialisation the base calls the size and anchor overrides below while
    // _editBoxImpl is still null, so those calls stop at the button.
    if (!ControlButton::initWithBackgroundSprite(normalSprite)) {
        return false;
    }
    // Initialising again replaces the old implementation; on the first pass this deletes null,
    // which does nothing.
    delete _editBoxImpl;
    _editBoxImpl = createEditBoxImpl(_host.get());
    _editBoxImpl->initWithSize(size);
    _editBoxImpl->setInputMode(0);
    // Has to follow the base initialiser, which turns the zoom on.
    setZoomOnTouchDown(false);
    // Comes after the implementation is created, so the content size that the layout works out is
    // forwarded to it.
    setPreferredSize(size);
    setPosition(Vec2(0, 0));
    // The action runs on release inside the box, not on the first touch, so dragging off the box
    // does not open the keyboard.
    addTargetWithActionForControlEvent(this, static_cast<Control::Handler>(&EditBox::touchDownAction),
                                       EventType::TOUCH_UP_INSIDE);
    return true;
}

void EditBox::touchDownAction(Ref*, Control::EventType)
{
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->openKeyboard();
    }
}

void EditBox::setDelegate(EditBoxObserver* delegate)
{
    // The box keeps no copy: a delegate set before initialisation is dropped.
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setDelegate(delegate);
    }
}

EditBoxObserver* EditBox::getDelegate()
{
    return _editBoxImpl != nullptr ? _editBoxImpl->getDelegate() : nullptr;
}

void EditBox::registerScriptEditBoxHandler(int handler)
{
    // The old handler is given back to the engine first, so at most one is held.
    unregisterScriptEditBoxHandler();
    _scriptEditBoxHandler = handler;
}

void EditBox::unregisterScriptEditBoxHandler()
{
    // Zero means no handler. The number is cleared even when no engine is installed.
    if (_scriptEditBoxHandler != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine()) {
            engine->removeScriptHandler(_scriptEditBoxHandler);
        }
        _scriptEditBoxHandler = 0;
    }
}

void EditBox::setText(const char* text)
{
    // Null leaves the current text alone; an empty string clears it.
    if (text == nullptr) {
        return;
    }
    _text = text;
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setText(_text);
    }
}

const char* EditBox::getText()
{
    // Asks the implementation, since the user may have typed since setText. The copy in
    // _textResult backs the returned pointer, which is valid until the next getText.
    _textResult = _editBoxImpl != nullptr ? _editBoxImpl->getText() : std::string();
    return _textResult.c_str();
}

void EditBox::setPlaceHolder(const char* text)
{
    if (text == nullptr) {
        return;
    }
    _placeHolder = text;
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setPlaceHolder(_placeHolder);
    }
}

const char* EditBox::getPlaceHolder()
{
    // Points into the stored string, so it is valid until the next setPlaceHolder.
    return _placeHolder.c_str();
}

void EditBox::setFont(const char* fontName, int fontSize)
{
    _fontName = fontName != nullptr ? fontName : "";
    _fontSize = fontSize;
    // A null name clears the stored one but is not forwarded, so the implementation keeps its
    // font.
    if (fontName != nullptr && _editBoxImpl != nullptr) {
        _editBoxImpl->setFont(_fontName, fontSize);
    }
}

void EditBox::setFontName(const char* fontName)
{
    _fontName = fontName != nullptr ? fontName : "";
    // A size of -1 counts as not set. A name given then is just stored, and a later
    // setFontSize(20) sends the two together.
    if (_editBoxImpl != nullptr && _fontSize != -1) {
        _editBoxImpl->setFont(_fontName, _fontSize);
    }
}

void EditBox::setFontSize(int fontSize)
{
    _fontSize = fontSize;
    // The counterpart of setFontName: the size waits until there is a name.
    if (_editBoxImpl != nullptr && !_fontName.empty()) {
        _editBoxImpl->setFont(_fontName, _fontSize);
    }
}

void EditBox::setFontColor(const Color3B& color)
{
    _colText = color;
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setFontColor(color);
    }
}

void EditBox::setPlaceholderFont(const char* fontName, int fontSize)
{
    _placeholderFontName = fontName != nullptr ? fontName : "";
    _placeholderFontSize = fontSize;
    // The placeholder font follows the same rules as the text font, with its own name and size.
    if (fontName != nullptr && _editBoxImpl != nullptr) {
        _editBoxImpl->setPlaceholderFont(_placeholderFontName, fontSize);
    }
}

void EditBox::setPlaceholderFontName(const char* fontName)
{
    _placeholderFontName = fontName != nullptr ? fontName : "";
    if (_editBoxImpl != nullptr && _placeholderFontSize != -1) {
        _editBoxImpl->setPlaceholderFont(_placeholderFontName, _placeholderFontSize);
    }
}

void EditBox::setPlaceholderFontSize(int fontSize)
{
    _placeholderFontSize = fontSize;
    if (_editBoxImpl != nullptr && !_placeholderFontName.empty()) {
        _editBoxImpl->setPlaceholderFont(_placeholderFontName, _placeholderFontSize);
    }
}

void EditBox::setPlaceholderFontColor(const Color3B& color)
{
    _colPlaceHolder = color;
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setPlaceholderFontColor(color);
    }
}

void EditBox::setInputMode(int inputMode)
{
    _editBoxInputMode = inputMode;
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setInputMode(inputMode);
    }
}

void EditBox::setInputFlag(int inputFlag)
{
    _editBoxInputFlag = inputFlag;
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setInputFlag(inputFlag);
    }
}

void EditBox::setMaxLength(int maxLength)
{
    _maxLength = maxLength;
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setMaxLength(maxLength);
    }
}

void EditBox::setReturnType(int returnType)
{
    // Not stored in the box, so it has an effect only once the implementation exists.
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setReturnType(returnType);
    }
}

void EditBox::setTextHorizontalAlignment(int alignment)
{
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setTextHorizontalAlignment(alignment);
    }
}

void EditBox::setPosition(const Vec2& position)
{
    ControlButton::setPosition(position);
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setPosition(position);
    }
}

void EditBox::setVisible(bool visible)
{
    ControlButton::setVisible(visible);
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setVisible(visible);
    }
}

void EditBox::setContentSize(const Size& size)
{
    // Also reached from ControlButton::needsLayout, so the implementation follows the layout as
    // well as direct calls.
    ControlButton::setContentSize(size);
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setContentSize(size);
    }
}

void EditBox::setAnchorPoint(const Vec2& anchorPoint)
{
    ControlButton::setAnchorPoint(anchorPoint);
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->setAnchorPoint(anchorPoint);
    }
}

void EditBox::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // The button's own drawing goes first, then the implementation has its turn in the same frame.
    ControlButton::visit(renderer, parentTransform, parentTransformUpdated);
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->visit();
    }
}

void EditBox::onEnter()
{
    ControlButton::onEnter();
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->onEnter();
    }
    // Calls updatePosition about ten times a second, because a moving ancestor does not go through
    // this box's setPosition.
    schedule(static_cast<SEL_SCHEDULE>(&EditBox::updatePosition), 0.1f);
}

void EditBox::updatePosition(float dt)
{
    if (_editBoxImpl != nullptr) {
        _editBoxImpl->updatePosition(dt);
    }
}

void EditBox::onExit()
{
    ControlButton::onExit();
    if (_editBoxImpl != nullptr) {
        // A box that leaves the scene does not keep the keyboard open.
        _editBoxImpl->closeKeyboard();
    }
}

void EditBox::keyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    // The box's rectangle in world space, lowered by 4 points.
    const Size& size = Node::getContentSize();
    Rect rectTracked = RectApplyAffineTransform(Rect(0, 0, size.width, size.height), getNodeToWorldAffineTransform());
    rectTracked.origin.y -= 4;
    // Only the box being edited moves the view, and only it remembers how far:
    // a box that did not move it must not move it back.
    if (_editBoxImpl != nullptr && _editBoxImpl->isEditing() && rectTracked.intersectsRect(info.end)) {
        // The distance from the box's lowered bottom edge to the keyboard's top. With the bottom
        // at 100, lowered to 96, and the keyboard's top at 300, the view moves by 204.
        _adjustHeight = info.end.getMaxY() - rectTracked.getMinY();
        _editBoxImpl->doAnimationWhenKeyboardMove(info.duration, _adjustHeight);
    } else {
        _adjustHeight = 0;
    }
}

void EditBox::keyboardDidShow(IMEKeyboardNotificationInfo&)
{
}

void EditBox::keyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    // Moves back by exactly the distance stored when the keyboard appeared; zero means that this
    // box moved nothing.
    if (_editBoxImpl != nullptr && _adjustHeight != 0) {
        _editBoxImpl->doAnimationWhenKeyboardMove(info.duration, -_adjustHeight);
    }
    // Cleared so that a second hide notification does not move the view again.
    _adjustHeight = 0;
}

void EditBox::keyboardDidHide(IMEKeyboardNotificationInfo&)
{
}

} // namespace kite::extension
