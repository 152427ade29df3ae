/*
 * Implements the items a menu can press: a base with a callback and two flags, and kinds that show
 * their state by zooming a label, switching between images or stepping through sub-items. A press
 * arrives as selected(), then unselected(), then activate(); the overrides add their own effect
 * and pass on to MenuItem, whose activate() runs the callback and then tells the script engine.
 * Every way of creating an item goes through initWithCallback, which enables it. Items copy their
 * content size from the label, image or sub-item they hold, because rect(), and so the touch area,
 * is built from that size.
 */
#include "kite/menus/MenuItem.h"

#include "kite/actions/Action.h"
#include "kite/actions/TransformActions.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/StringUtils.h"
#include "kite/text/Label.h"
#include "kite/text/LabelProtocol.h"
#include "kite/scene/Sprite.h"

#include <string>

namespace kite {

namespace {

constexpr float kZoomSeconds = 0.1f;
constexpr float kZoomFactor = 1.2f;

// Defaults for font items created from now on; each item copies them when it is initialised.
int g_defaultFontSize = 32;
std::string& defaultFontName()
{
    // Built on first call, so it is ready even if another static initialiser asks for the name
    // before this file's own statics exist.
    static std::string name = "Marker Felt";
    return name;
}

} // namespace

// ---- MenuItem -------------------------------------------------------------------

MenuItem::MenuItem() : _selected(false), _enabled(false)
{
}

MenuItem::~MenuItem() = default;

MenuItem* MenuItem::create()
{
    return create(ktMenuCallback());
}

MenuItem* MenuItem::create(const ktMenuCallback& callback)
{
    return autoreleasedIfInitialised(new MenuItem(), &MenuItem::initWithCallback, callback);
}

bool MenuItem::initWithCallback(const ktMenuCallback& callback)
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _callback = callback;
    // Set directly and not through setEnabled, which subclasses override to change colours or
    // images that do not exist yet.
    _enabled = true;
    _selected = false;
    return true;
}

std::string MenuItem::getDescription() const
{
    return StringUtils::format("<MenuItem | tag = %d>", _tag);
}

Rect MenuItem::rect() const
{
    // The position marks the anchor point, so the lower left corner lies back by size times
    // anchor. At (200, 100) with size 80 by 40 and a centred anchor the origin is (160, 80). Scale
    // plays no part.
    return Rect(_position.x - _contentSize.width * _anchorPoint.x, _position.y - _contentSize.height * _anchorPoint.y,
                _contentSize.width, _contentSize.height);
}

void MenuItem::activate()
{
    if (!_enabled) {
        return;
    }
    // The callback or the script handler may remove (and release) this item.
    RetainScope keepThis(this);
    if (_callback) {
        // A copy: the callback may replace itself.
        const ktMenuCallback callback = _callback;
        callback(this);
    }
    // Comes after the callback, so the script handler sees whatever the callback changed. Without
    // a script engine the event is dropped silently.
    if (_scriptType != kScriptTypeNone) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
            ScriptEventObjectData data(this);
            ScriptEvent event(kMenuClickedEvent, &data);
            engine->sendEvent(&event);
        }
    }
}

void MenuItem::selected()
{
    _selected = true;
}

void MenuItem::unselected()
{
    _selected = false;
}

// ---- MenuItemLabel ----------------------------------------------------------------

MenuItemLabel::MenuItemLabel()
    : _colorBackup(Color3B::WHITE), _originalScale(1.0f), _disabledColor(126, 126, 126), _label(nullptr)
{
}

MenuItemLabel::~MenuItemLabel() = default;

MenuItemLabel* MenuItemLabel::create(Node* label)
{
    return create(label, ktMenuCallback());
}

MenuItemLabel* MenuItemLabel::create(Node* label, const ktMenuCallback& callback)
{
    return autoreleasedIfInitialised(new MenuItemLabel(), &MenuItemLabel::initWithLabel, label, callback);
}

bool MenuItemLabel::initWithLabel(Node* label, const ktMenuCallback& callback)
{
    initWithCallback(callback);
    _originalScale = 1.0f;
    _colorBackup = Color3B::WHITE;
    _disabledColor = Color3B(126, 126, 126);
    // A label that setLabel refuses does not fail the initialisation; the item is then created
    // without one.
    setLabel(label);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemLabel::setLabel(Node* label)
{
    // Needed ahead of the parent check, which would otherwise refuse the current label because
    // this item is its parent.
    if (label == _label) {
        return;
    }
    if (label != nullptr) {
        if (label->getParent() != nullptr) {
            cpp_log("error", "MenuItemLabel::setLabel: the label already has a parent\n");
            return;
        }
        // Anchored at its lower left corner, the label starts at the item's origin and covers
        // exactly the content size copied from it.
        label->setAnchorPoint(Vec2(0.0f, 0.0f));
        setContentSize(label->getContentSize());
        addChild(label);
    }
    // The old label goes only after the new one has been accepted, so a refusal leaves the item
    // unchanged. A null label just removes the old one and keeps the size.
    if (_label != nullptr) {
        removeChild(_label, true);
    }
    _label = label;
}

void MenuItemLabel::setString(const std::string& text)
{
    // The cast gives null both for no label and for a node that has no text to set, and the call
    // then does nothing.
    if (auto* protocol = dynamic_cast<LabelProtocol*>(_label)) {
        protocol->setString(text);
        setContentSize(_label->getContentSize());
    }
}

void MenuItemLabel::activate()
{
    if (!_enabled) {
        return;
    }
    RetainScope keepThis(this);
    // unselected() has usually just started the zoom back. Stopping it and setting the scale at
    // once lets the callback find the item at its normal size. This ends every action on the item,
    // not only the zoom.
    stopAllActions();
    setScale(_originalScale);
    MenuItem::activate();
}

void MenuItemLabel::selected()
{
    if (!_enabled) {
        return;
    }
    MenuItem::selected();
    // A zoom still running means the current scale is a passing value, so _originalScale must not
    // be read from it. Pressed again at 1.1 on the way back from 1.2, the item aims for 1.0 * 1.2
    // = 1.2; taking 1.1 as the base would give 1.32, and more with each quick press.
    if (Action* zoom = getActionByTag(kZoomActionTag)) {
        stopAction(zoom);
    } else {
        _originalScale = getScale();
    }
    Action* zoomIn = ScaleTo::create(kZoomSeconds, _originalScale * kZoomFactor);
    // The tag is how the next selected() or unselected() finds this zoom and stops it.
    zoomIn->setTag(kZoomActionTag);
    runAction(zoomIn);
}

void MenuItemLabel::unselected()
{
    if (!_enabled) {
        return;
    }
    MenuItem::unselected();
    // Stops a zoom in that has not finished, so that two actions do not set the scale at the same
    // time.
    stopActionByTag(kZoomActionTag);
    Action* zoomOut = ScaleTo::create(kZoomSeconds, _originalScale);
    zoomOut->setTag(kZoomActionTag);
    runAction(zoomOut);
}

void MenuItemLabel::setEnabled(bool enabled)
{
    // The colour is saved only on a real change. Disabling twice would otherwise save the disabled
    // colour as the backup, and enabling could not bring the real one back.
    if (_enabled != enabled) {
        if (enabled) {
            setColor(_colorBackup);
        } else {
            _colorBackup = getColor();
            setColor(_disabledColor);
        }
    }
    // Last, because the test above needs the old value of _enabled.
    MenuItem::setEnabled(enabled);
}

// ---- MenuItemFont -----------------------------------------------------------------

MenuItemFont::MenuItemFont() : _fontSize(0)
{
}

MenuItemFont::~MenuItemFont() = default;

void MenuItemFont::setFontSize(int size)
{
    // Items that already exist keep their size; setFontSizeObj changes a single item.
    g_defaultFontSize = size;
}

int MenuItemFont::getFontSize()
{
    return g_defaultFontSize;
}

void MenuItemFont::setFontName(const std::string& name)
{
    defaultFontName() = name;
}

const std::string& MenuItemFont::getFontName()
{
    return defaultFontName();
}

MenuItemFont* MenuItemFont::create(const std::string& text)
{
    return create(text, ktMenuCallback());
}

MenuItemFont* MenuItemFont::create(const std::string& text, const ktMenuCallback& callback)
{
    return autoreleasedIfInitialised(new MenuItemFont(), &MenuItemFont::initWithString, text, callback);
}

bool MenuItemFont::initWithString(const std::string& text, const ktMenuCallback& callback)
{
    // Copied so that later changes to the defaults leave this item alone.
    _fontName = defaultFontName();
    _fontSize = g_defaultFontSize;
    Label* label = Label::createWithSystemFont(text, _fontName, static_cast<float>(_fontSize), Size::ZERO,
                                               TextHAlignment::LEFT, TextVAlignment::TOP);
    return initWithLabel(label, callback);
}

void MenuItemFont::setFontSizeObj(int size)
{
    _fontSize = size;
    // setLabel may have put another kind of node here. The size is then only remembered, and
    // nothing on screen changes.
    if (auto* label = dynamic_cast<Label*>(_label)) {
        label->setSystemFontSize(static_cast<float>(size));
        // New glyph sizes change the label's extent, and the touch area has to follow.
        setContentSize(label->getContentSize());
    }
}

void MenuItemFont::setFontNameObj(const std::string& name)
{
    _fontName = name;
    // As with the size, only a Label takes the new font, and the item's size is copied again
    // afterwards.
    if (auto* label = dynamic_cast<Label*>(_label)) {
        label->setSystemFontName(name);
        setContentSize(label->getContentSize());
    }
}

// ---- MenuItemSprite ---------------------------------------------------------------

MenuItemSprite::MenuItemSprite() : _normalImage(nullptr), _selectedImage(nullptr), _disabledImage(nullptr)
{
}

MenuItemSprite::~MenuItemSprite() = default;

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled)
{
    return create(normal, selected, disabled, ktMenuCallback());
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled, const ktMenuCallback& callback)
{
    return autoreleasedIfInitialised(new MenuItemSprite(), &MenuItemSprite::initWithNormalSprite, normal, selected,
                                     disabled, callback);
}

bool MenuItemSprite::initWithNormalSprite(Node* normal, Node* selected, Node* disabled,
                                          const ktMenuCallback& callback)
{
    // First, because the setters below choose the visible image by _enabled, which is false until
    // this call; a disabled image would be shown otherwise.
    initWithCallback(callback);
    setNormalImage(normal);
    setSelectedImage(selected);
    setDisabledImage(disabled);
    if (_normalImage != nullptr) {
        setContentSize(_normalImage->getContentSize());
    }
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

namespace {

// Puts `image` in place of `*slot` under `tag`; an image that already has a
// parent elsewhere is refused.
bool swapImage(Node* item, Node** slot, Node* image, int tag, const char* function)
{
    if (image != nullptr) {
        // This also refuses an image already used in another slot of the same item, since its
        // parent is this item.
        if (image->getParent() != nullptr) {
            cpp_log("error", "MenuItemSprite::%s: the image already has a parent\n", function);
            return false;
        }
        // For a moment the old and new images share the tag, so the old one is removed by pointer
        // and not by tag.
        item->addChild(image, 0, tag);
        image->setAnchorPoint(Vec2(0.0f, 0.0f));
    }
    if (*slot != nullptr) {
        item->removeChild(*slot, true);
    }
    *slot = image;
    return true;
}

} // namespace

void MenuItemSprite::setNormalImage(Node* image)
{
    // Setting the current image again must stop here, because swapImage would refuse it for having
    // a parent.
    if (image == _normalImage) {
        return;
    }
    if (!swapImage(this, &_normalImage, image, kNormalTag, "setNormalImage")) {
        return;
    }
    // Without an image the item keeps its size.
    if (_normalImage != nullptr) {
        setContentSize(_normalImage->getContentSize());
    }
    updateImagesVisibility();
}

void MenuItemSprite::setSelectedImage(Node* image)
{
    // The normal image is already a child and cannot fill a second slot, so passing it here leaves
    // the selected slot as it is. An item without a selected image shows the normal one while
    // pressed.
    if (image == _normalImage || image == _selectedImage) {
        return;
    }
    if (swapImage(this, &_selectedImage, image, kSelectedTag, "setSelectedImage")) {
        updateImagesVisibility();
    }
}

void MenuItemSprite::setDisabledImage(Node* image)
{
    // The normal image needs no slot here either: a disabled item without a disabled image shows
    // the normal one.
    if (image == _normalImage || image == _disabledImage) {
        return;
    }
    if (swapImage(this, &_disabledImage, image, kDisabledTag, "setDisabledImage")) {
        updateImagesVisibility();
    }
}

void MenuItemSprite::updateImagesVisibility()
{
    // Shows at most one image: the normal one when enabled, otherwise the disabled one, or the
    // normal one in its absence. _selected is not consulted, so calling this during a press brings
    // back the unpressed look.
    if (_enabled) {
        if (_normalImage) _normalImage->setVisible(true);
        if (_selectedImage) _selectedImage->setVisible(false);
        if (_disabledImage) _disabledImage->setVisible(false);
    } else if (_disabledImage != nullptr) {
        if (_normalImage) _normalImage->setVisible(false);
        if (_selectedImage) _selectedImage->setVisible(false);
        _disabledImage->setVisible(true);
    } else {
        if (_normalImage) _normalImage->setVisible(true);
        if (_selectedImage) _selectedImage->setVisible(false);
    }
}

void MenuItemSprite::selected()
{
    MenuItem::selected();
    // Without a normal image there is nothing to switch back to, so only the flag changes.
    if (_normalImage == nullptr) {
        return;
    }
    if (_disabledImage) _disabledImage->setVisible(false);
    // The normal image is hidden only when a selected image can take its place, so the item does
    // not vanish while pressed.
    if (_selectedImage != nullptr) {
        _normalImage->setVisible(false);
        _selectedImage->setVisible(true);
    } else {
        _normalImage->setVisible(true);
    }
}

void MenuItemSprite::unselected()
{
    MenuItem::unselected();
    if (_normalImage == nullptr) {
        return;
    }
    _normalImage->setVisible(true);
    if (_selectedImage) _selectedImage->setVisible(false);
    if (_disabledImage) _disabledImage->setVisible(false);
}

void MenuItemSprite::setEnabled(bool enabled)
{
    if (_enabled != enabled) {
        // The flag has to change first, because updateImagesVisibility reads it. MenuItemLabel
        // needs the opposite order.
        MenuItem::setEnabled(enabled);
        updateImagesVisibility();
    }
}

// ---- MenuItemImage ----------------------------------------------------------------

MenuItemImage::MenuItemImage() = default;

MenuItemImage::~MenuItemImage() = default;

bool MenuItemImage::init()
{
    return initWithNormalImage("", "", "", ktMenuCallback());
}

MenuItemImage* MenuItemImage::create()
{
    return autoreleasedIfInitialised(new MenuItemImage());
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected)
{
    return create(normal, selected, "", ktMenuCallback());
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const std::string& disabled)
{
    return create(normal, selected, disabled, ktMenuCallback());
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const std::string& disabled, const ktMenuCallback& callback)
{
    return autoreleasedIfInitialised(new MenuItemImage(), &MenuItemImage::initWithNormalImage, normal, selected,
                                     disabled, callback);
}

bool MenuItemImage::initWithNormalImage(const std::string& normal, const std::string& selected,
                                        const std::string& disabled, const ktMenuCallback& callback)
{
    // An empty name means no image for that state, so no sprite is requested; initWithNormalSprite
    // accepts null for each of the three.
    Node* normalSprite = normal.empty() ? nullptr : Sprite::create(normal);
    Node* selectedSprite = selected.empty() ? nullptr : Sprite::create(selected);
    Node* disabledSprite = disabled.empty() ? nullptr : Sprite::create(disabled);
    return initWithNormalSprite(normalSprite, selectedSprite, disabledSprite, callback);
}

void MenuItemImage::setNormalSpriteFrame(SpriteFrame* frame)
{
    // A new sprite is made for each call, so it has no parent yet and swapImage can accept it.
    setNormalImage(Sprite::createWithSpriteFrame(frame));
}

void MenuItemImage::setSelectedSpriteFrame(SpriteFrame* frame)
{
    setSelectedImage(Sprite::createWithSpriteFrame(frame));
}

void MenuItemImage::setDisabledSpriteFrame(SpriteFrame* frame)
{
    setDisabledImage(Sprite::createWithSpriteFrame(frame));
}

// ---- MenuItemToggle ---------------------------------------------------------------

MenuItemToggle::MenuItemToggle() : _selectedIndex(0)
{
}

MenuItemToggle::~MenuItemToggle()
{
    // Sub-items not on show are not children, and setSelectedIndex took them out without cleanup,
    // so their cleanup has to be done here.
    for (MenuItem* item : _subItems) {
        item->cleanup();
    }
    _subItems.clear();
}

MenuItemToggle* MenuItemToggle::create()
{
    return autoreleasedIfInitialised(new MenuItemToggle(), &MenuItemToggle::initWithItem, nullptr);
}

bool MenuItemToggle::initWithItem(MenuItem* item)
{
    initWithCallback(ktMenuCallback());
    if (item != nullptr) {
        _subItems.pushBack(item);
    }
    // An index no list reaches, so that setSelectedIndex(0) counts as a change and attaches the
    // first item. With an empty list it stays, and getSelectedItem gives null.
    _selectedIndex = 0xFFFFFFFFu;
    setSelectedIndex(0);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemToggle::addSubItem(MenuItem* item)
{
    if (item == nullptr) {
        cpp_log("error", "MenuItemToggle::addSubItem: null item\n");
        return;
    }
    // The item only joins the list. It becomes a child when its index is selected, so adding to an
    // empty toggle shows nothing yet.
    _subItems.pushBack(item);
}

void MenuItemToggle::setSubItems(const Vector<MenuItem*>& items)
{
    _subItems = items;
}

void MenuItemToggle::setSelectedIndex(unsigned int index)
{
    // An empty list is passed over without a log, which lets initWithItem select index 0 even when
    // it was given no item.
    if (index == _selectedIndex || _subItems.empty()) {
        return;
    }
    if (index >= static_cast<unsigned int>(_subItems.size())) {
        cpp_log("error", "MenuItemToggle::setSelectedIndex: index %u out of range (%zd items)\n", index,
                _subItems.size());
        return;
    }
    MenuItem* item = _subItems.at(static_cast<ssize_t>(index));
    // Held because the same item may be listed twice and be the one on show; removing it below
    // would drop the reference it has as a child.
    RetainScope keepItem(item);
    // All checks come before the first change, so a refused index leaves the shown item and
    // _selectedIndex as they were.
    if (item->getParent() != nullptr && item->getParent() != this) {
        cpp_log("error", "MenuItemToggle::setSelectedIndex: item %u already has another parent\n", index);
        return;
    }
    _selectedIndex = index;
    if (Node* shown = getChildByTag(kCurrentItemTag)) {
        // No cleanup, since this item stays in the list and may be shown again.
        removeChild(shown, false);
    }
    addChild(item, 0, kCurrentItemTag);
    const Size size = item->getContentSize();
    setContentSize(size);
    // Sub-items are anchored at their centre by initWithCallback, so half the size makes the item
    // fill the toggle: 100 by 40 puts it at (50, 20).
    item->setPosition(Vec2(size.width / 2, size.height / 2));
}

MenuItem* MenuItemToggle::getSelectedItem() const
{
    // Covers the starting index of an empty toggle and an index left over after setSubItems
    // brought in a shorter list.
    if (_selectedIndex >= static_cast<unsigned int>(_subItems.size())) {
        return nullptr;
    }
    return _subItems.at(static_cast<ssize_t>(_selectedIndex));
}

void MenuItemToggle::selected()
{
    MenuItem::selected();
    // Passed on so that the shown item gives its own feedback, such as a zoom or another image.
    if (MenuItem* item = getSelectedItem()) {
        item->selected();
    }
}

void MenuItemToggle::unselected()
{
    MenuItem::unselected();
    if (MenuItem* item = getSelectedItem()) {
        item->unselected();
    }
}

void MenuItemToggle::activate()
{
    if (!_enabled) {
        return;
    }
    RetainScope keepThis(this);
    if (!_subItems.empty()) {
        const unsigned int count = static_cast<unsigned int>(_subItems.size());
        // An index left outside a shrunk list starts again from the first item.
        const unsigned int next = _selectedIndex >= count ? 0u : (_selectedIndex + 1) % count;
        // The step comes before the callback, so the callback reads the new choice. With three
        // items index 2 leads to (2 + 1) % 3 = 0, and a single item stays at 0. Only the toggle's
        // own callback runs; the sub-item is not activated.
        setSelectedIndex(next);
    }
    MenuItem::activate();
}

void MenuItemToggle::setEnabled(bool enabled)
{
    if (_enabled == enabled) {
        return;
    }
    MenuItem::setEnabled(enabled);
    // Hidden sub-items are changed as well, so that whichever is shown next already has the right
    // state.
    for (MenuItem* item : _subItems) {
        item->setEnabled(enabled);
    }
}

} // namespace kite
