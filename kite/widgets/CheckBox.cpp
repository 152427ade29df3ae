/*
 * Builds a toggle out of five sprites that are created once and then shown, hidden, retextured or
 * refitted in place. A sprite's fixed index also picks its file name, texture type and dirty flag,
 * so the loaders, the flip and colour passes and the fitting pass work by index. A touch that ends
 * while the box is highlighted flips _isSelected, shows or hides the cross and then reports the
 * new state to the listeners. Loading an image or changing the size just marks sprites as dirty;
 * adaptRenderers fits them later.
 */
#include "kite/widgets/CheckBox.h"

#include "kite/foundation/Ref.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Sprite.h"

namespace kite::ui {

namespace {

// Below zero, which puts the sprites behind children that are added with a z order of 0 or more.
constexpr int kRendererZ = -1;
constexpr int kRendererTag = -1;
// The values index _fileNames, _texTypes and _adaptDirty as well as sprite(), and the loops below
// run from 0 to 4. A new sprite needs a value here, larger arrays and longer loops.
enum { kBackGround = 0, kBackGroundSelected = 1, kCross = 2, kBackGroundDisabled = 3, kCrossDisabled = 4 };

} // namespace

CheckBox::CheckBox() = default;

CheckBox::~CheckBox() = default;

CheckBox* CheckBox::create()
{
    return createInitialised<CheckBox>();
}

CheckBox* CheckBox::create(const std::string& backGround, const std::string& backGroundSelected,
                           const std::string& cross, const std::string& backGroundDisabled,
                           const std::string& frontCrossDisabled, TextureResType texType)
{
    return createInitialised<CheckBox>(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType);
}

Ref* CheckBox::createInstance()
{
    return create();
}

bool CheckBox::init()
{
    if (!Widget::init()) {
        return false;
    }
    // Has to follow Widget::init, because the setter uses the cross sprite without a null check.
    setSelectedState(false);
    setTouchEnabled(true);
    return true;
}

bool CheckBox::init(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                    const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                    TextureResType texType)
{
    if (!Widget::init()) {
        return false;
    }
    setSelectedState(false);
    loadTextures(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType);
    return true;
}

void CheckBox::initRenderer()
{
    _backGroundBoxRenderer = Sprite::create();
    _backGroundSelectedBoxRenderer = Sprite::create();
    _frontCrossRenderer = Sprite::create();
    _backGroundBoxDisabledRenderer = Sprite::create();
    _frontCrossDisabledRenderer = Sprite::create();
    // The sprites share one z order and one tag, so they are told apart by their member pointers
    // and not by a lookup by tag.
    for (int i = 0; i < 5; ++i) {
        addProtectedChild(sprite(i), kRendererZ, kRendererTag);
    }
}

// Values outside 0 to 3 give the disabled cross, so a wrong index does not show up here. Callers
// that also index the arrays have to stay within 0 to 4.
Sprite* CheckBox::sprite(int index) const
{
    switch (index) {
    case kBackGround:
        return _backGroundBoxRenderer;
    case kBackGroundSelected:
        return _backGroundSelectedBoxRenderer;
    case kCross:
        return _frontCrossRenderer;
    case kBackGroundDisabled:
        return _backGroundBoxDisabledRenderer;
    default:
        return _frontCrossDisabledRenderer;
    }
}

// ---- images ----

void CheckBox::loadTextures(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, TextureResType texType)
{
    loadTextureBackGround(backGround, texType);
    loadTextureBackGroundSelected(backGroundSelected, texType);
    loadTextureFrontCross(cross, texType);
    loadTextureBackGroundDisabled(backGroundDisabled, texType);
    loadTextureFrontCrossDisabled(frontCrossDisabled, texType);
}

bool CheckBox::loadInto(int index, const std::string& file, TextureResType texType)
{
    if (file.empty()) {
        return false;
    }
    // The name and type are kept so that copySpecialProperties can repeat the load on a clone.
    _fileNames[index] = file;
    _texTypes[index] = texType;
    Sprite* s = sprite(index);
    loadRendererTexture(s, false, file, texType);
    // Flip, colour and opacity are settings of the widget, so they are pushed to the sprite again
    // once its image has changed.
    updateFlippedX();
    updateFlippedY();
    updateRGBAToRenderer(s);
    // The scale that fitted the old image may not suit the new one: in a box 40 wide, an image 20
    // wide needs a scale of 2 and one 40 wide needs 1.
    _adaptDirty[index] = true;
    return true;
}

void CheckBox::loadTextureBackGround(const std::string& file, TextureResType texType)
{
    if (loadInto(kBackGround, file, texType)) {
        // The normal background alone offers its size to the widget. The other four images are
        // fitted to whatever size results.
        updateContentSizeWithTextureSize(_backGroundBoxRenderer->getContentSize());
    }
}

void CheckBox::loadTextureBackGroundSelected(const std::string& file, TextureResType texType)
{
    loadInto(kBackGroundSelected, file, texType);
}

void CheckBox::loadTextureFrontCross(const std::string& file, TextureResType texType)
{
    loadInto(kCross, file, texType);
}

void CheckBox::loadTextureBackGroundDisabled(const std::string& file, TextureResType texType)
{
    loadInto(kBackGroundDisabled, file, texType);
}

void CheckBox::loadTextureFrontCrossDisabled(const std::string& file, TextureResType texType)
{
    loadInto(kCrossDisabled, file, texType);
}

// ---- state and events ----

void CheckBox::setSelectedState(bool selected)
{
    if (selected == _isSelected) {
        return;
    }
    _isSelected = selected;
    _frontCrossRenderer->setVisible(_isSelected);
}

void CheckBox::addEventListenerCheckBox(Ref* target, SEL_SelectedStateEvent selector)
{
    _checkBoxEventListener = target;
    _checkBoxEventSelector = selector;
}

void CheckBox::addEventListener(const ccCheckBoxCallback& callback)
{
    _checkBoxEventCallback = callback;
}

void CheckBox::fireEvent(EventType type)
{
    notifyListeners(ListenerOrder::CallableFirst, _checkBoxEventCallback, _checkBoxEventListener,
                    _checkBoxEventSelector, type);
}

void CheckBox::selectedEvent()
{
    fireEvent(EventType::SELECTED);
}

void CheckBox::unSelectedEvent()
{
    fireEvent(EventType::UNSELECTED);
}

void CheckBox::onTouchEnded(Touch* touch, Event* /*unusedEvent*/)
{
    if (touch == nullptr) {
        return;
    }
    // The handlers may drop the last reference; the end of the phase still
    // needs the box.
    RetainScope keep(this);
    _touchEndPosition = touch->getLocation();
    // Tested before setHighlighted(false) below. A touch that ends with the highlight off flips
    // nothing, but the parent still hears of it.
    if (_highlight) {
        releaseUpEvent();
        if (_isSelected) {
            // The state changes before the event goes out, so a handler that calls
            // getSelectedState sees the new value: it already reads false when UNSELECTED arrives.
            setSelectedState(false);
            unSelectedEvent();
        } else {
            setSelectedState(true);
            selectedEvent();
        }
    }
    setHighlighted(false);
    // The parent is looked up after the handlers have run, since they may have taken the box out
    // of the tree.
    if (Widget* parent = getWidgetParent()) {
        parent->checkChildInfo(2, this, _touchEndPosition);
    }
}

// ---- press states ----

void CheckBox::onPressStateChangedToNormal()
{
    _backGroundBoxRenderer->setVisible(true);
    _backGroundSelectedBoxRenderer->setVisible(false);
    _backGroundBoxDisabledRenderer->setVisible(false);
    _frontCrossDisabledRenderer->setVisible(false);
}

void CheckBox::onPressStateChangedToPressed()
{
    _backGroundBoxRenderer->setVisible(false);
    _backGroundSelectedBoxRenderer->setVisible(true);
    _backGroundBoxDisabledRenderer->setVisible(false);
    _frontCrossDisabledRenderer->setVisible(false);
}

void CheckBox::onPressStateChangedToDisabled()
{
    _backGroundBoxRenderer->setVisible(false);
    _backGroundSelectedBoxRenderer->setVisible(false);
    _backGroundBoxDisabledRenderer->setVisible(true);
    _frontCrossRenderer->setVisible(false);
    if (_isSelected) {
        _frontCrossDisabledRenderer->setVisible(true);
    }
}

// ---- flipping, colour, size ----

void CheckBox::updateFlippedX()
{
    for (int i = 0; i < 5; ++i) {
        sprite(i)->setFlippedX(_flippedX);
    }
}

void CheckBox::updateFlippedY()
{
    for (int i = 0; i < 5; ++i) {
        sprite(i)->setFlippedY(_flippedY);
    }
}

void CheckBox::updateTextureColor()
{
    for (int i = 0; i < 5; ++i) {
        updateColorToRenderer(sprite(i));
    }
}

void CheckBox::updateTextureOpacity()
{
    for (int i = 0; i < 5; ++i) {
        updateOpacityToRenderer(sprite(i));
    }
}

void CheckBox::updateTextureRGBA()
{
    for (int i = 0; i < 5; ++i) {
        updateRGBAToRenderer(sprite(i));
    }
}

void CheckBox::onSizeChanged()
{
    Widget::onSizeChanged();
    // A new size makes the fit of every sprite stale, so all five are marked, while loadInto marks
    // just the one it loaded.
    for (bool& dirty : _adaptDirty) {
        dirty = true;
    }
}

void CheckBox::adaptRenderers()
{
    for (int i = 0; i < 5; ++i) {
        if (_adaptDirty[i]) {
            fitRendererToSize(sprite(i), false, sprite(i)->getContentSize());
            _adaptDirty[i] = false;
        }
    }
}

Node* CheckBox::getVirtualRenderer()
{
    return _backGroundBoxRenderer;
}

const Size& CheckBox::getVirtualRendererSize() const
{
    return _backGroundBoxRenderer->getContentSize();
}

// ---- cloning ----

Widget* CheckBox::createCloneInstance()
{
    return create();
}

// Repeats the model's loads through the ordinary loaders, so the clone's size and dirty flags
// follow as they would for a caller. A slot that the model never loaded has an empty name and is
// passed over. A widget of another class is ignored.
void CheckBox::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<CheckBox*>(widget);
    if (model == nullptr) {
        return;
    }
    loadTextureBackGround(model->_fileNames[kBackGround], model->_texTypes[kBackGround]);
    loadTextureBackGroundSelected(model->_fileNames[kBackGroundSelected], model->_texTypes[kBackGroundSelected]);
    loadTextureFrontCross(model->_fileNames[kCross], model->_texTypes[kCross]);
    loadTextureBackGroundDisabled(model->_fileNames[kBackGroundDisabled], model->_texTypes[kBackGroundDisabled]);
    loadTextureFrontCrossDisabled(model->_fileNames[kCrossDisabled], model->_texTypes[kCrossDisabled]);
    setSelectedState(model->_isSelected);
    // The clone reports to the same target as the model, so that target has to stay alive as long
    // as either box can fire.
    _checkBoxEventListener = model->_checkBoxEventListener;
    _checkBoxEventSelector = model->_checkBoxEventSelector;
    _checkBoxEventCallback = model->_checkBoxEventCallback;
}

} // namespace kite::ui
