/*
 * Lays out and runs a push button whose title, colour, label and background are looked up per
 * state. Setters change the tables or layout settings, and most then call needsLayout, which
 * copies the current state's entries into _titleLabel and _backgroundSprite, measures them and
 * resizes the button. Touch callbacks switch the highlight first and send the control event
 * afterwards, so handlers see the button already laid out for its new state. Labels and sprites
 * are retained by their table, and again while they are the current pair. An initialiser has to
 * succeed before layout does anything.
 */
#include "kite/extensions/ControlButton.h"

#include "kite/actions/TransformActions.h"
#include "kite/foundation/Log.h"
#include "kite/text/Label.h"
#include "kite/text/LabelProtocol.h"

#include <algorithm>
#include <utility>

namespace kite::extension {

namespace {

// The tables are keyed by plain int, so lookups and inserts convert the state here and agree on
// one key.
int key(Control::State state)
{
    return static_cast<int>(state);
}

// Backs the getters that return a const reference: a temporary string would be destroyed before
// the caller could read it, while this static one stays alive.
const std::string& emptyString()
{
    static const std::string empty;
    return empty;
}

// The smallest rectangle holding both.
Rect unionOf(const Rect& a, const Rect& b)
{
    // Takes the outermost edge on each side and turns the edges back into origin and size. For
    // example, (0, 0, 10, 10) and (5, 5, 20, 10) have far edges 25 and 15, which gives (0, 0, 25,
    // 15).
    const float minX = std::min(a.getMinX(), b.getMinX());
    const float minY = std::min(a.getMinY(), b.getMinY());
    const float maxX = std::max(a.getMaxX(), b.getMaxX());
    const float maxY = std::max(a.getMaxY(), b.getMaxY());
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

} // namespace

ControlButton::ControlButton()
{
    // At 1.0 a table grows once it would hold more entries than buckets. This is also the
    // standard's default for unordered_map.
    _titleDispatchTable.max_load_factor(1.0f);
    _titleColorDispatchTable.max_load_factor(1.0f);
    _titleLabelDispatchTable.max_load_factor(1.0f);
    _backgroundSpriteDispatchTable.max_load_factor(1.0f);
}

ControlButton::~ControlButton()
{
    // Releases balance retains one for one. A label that is both current and in the table was
    // retained by each holder, so it is released here once for the member and once in the loop.
    KT_SAFE_RELEASE(_titleLabel);
    KT_SAFE_RELEASE(_backgroundSprite);
    for (auto& entry : _titleLabelDispatchTable) {
        KT_SAFE_RELEASE(entry.second);
    }
    for (auto& entry : _backgroundSpriteDispatchTable) {
        KT_SAFE_RELEASE(entry.second);
    }
}

ControlButton* ControlButton::create()
{
    return autoreleasedIfInitialised(new ControlButton());
}

ControlButton* ControlButton::create(Node* label, Scale9Sprite* backgroundSprite)
{
    return autoreleasedIfInitialised(new ControlButton(), &ControlButton::initWithLabelAndBackgroundSprite, label,
                                     backgroundSprite);
}

ControlButton* ControlButton::create(const std::string& title, const std::string& fontName, float fontSize)
{
    return autoreleasedIfInitialised(new ControlButton(), &ControlButton::initWithTitleAndFontNameAndFontSize, title,
                                     fontName, fontSize);
}

ControlButton* ControlButton::create(Scale9Sprite* backgroundSprite)
{
    return autoreleasedIfInitialised(new ControlButton(), &ControlButton::initWithBackgroundSprite, backgroundSprite);
}

bool ControlButton::init()
{
    // The empty title makes no table entry, and a null label or sprite from these factories is
    // caught by the check in the shared initialiser.
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont("", "Helvetica", 12), Scale9Sprite::create());
}

// All the other initialisers end here. The order matters: the base is initialised, then layout is
// enabled, then defaults are set, and last the label and sprite are entered as the NORMAL entries
// that other states fall back on.
bool ControlButton::initWithLabelAndBackgroundSprite(Node* node, Scale9Sprite* backgroundSprite)
{
    // The cast goes sideways from Node to LabelProtocol and gives null for a null node too, so one
    // test covers both failures. The log message tests node first to tell them apart.
    auto* label = dynamic_cast<LabelProtocol*>(node);
    if (label == nullptr || backgroundSprite == nullptr) {
        cpp_log("error", "ControlButton: %s", node == nullptr       ? "no title label"
                                              : label == nullptr    ? "the title node shows no text"
                                                                    : "no background sprite");
        return false;
    }
    if (!Control::init()) {
        return false;
    }
    _isPushed = false;
    // Opens the gate in needsLayout. Layout requests made earlier, such as from inside
    // Control::init, return at once.
    _parentInited = true;
    _doesAdjustBackgroundImage = true;
    needsLayout();

    // A zero size selects the mode in which the background follows the label plus margins.
    setPreferredSize(Size::ZERO);
    _zoomOnTouchDown = true;
    _scaleRatio = 1.1f;

    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));

    setTitleLabel(node);
    setBackgroundSprite(backgroundSprite);

    // The tables are still empty, so the loops in setColor and setOpacity do not touch the
    // supplied label. Its own colour can therefore still be read below as the NORMAL title colour.
    setColor(Color3B(255, 255, 255));
    setOpacity(255);
    setOpacityModifyRGB(true);

    setTitleForState(label->getString(), State::NORMAL);
    setTitleColorForState(node->getColor(), State::NORMAL);
    // Entering both nodes in the tables is what makes them last: each layout takes the current
    // pair from the tables again and replaces what setTitleLabel and setBackgroundSprite stored.
    // It also makes them children of the button.
    setTitleLabelForState(node, State::NORMAL);
    setBackgroundSpriteForState(backgroundSprite, State::NORMAL);

    setLabelAnchorPoint(Vec2(0.5f, 0.5f));
    needsLayout();
    return true;
}

bool ControlButton::initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                        float fontSize)
{
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont(title, fontName, fontSize),
                                            Scale9Sprite::create());
}

bool ControlButton::initWithBackgroundSprite(Scale9Sprite* sprite)
{
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont("", "Arial", 30), sprite);
}

// Each margin is applied on both sides, and only while the background adjusts to the label.
void ControlButton::setMargins(int marginH, int marginV)
{
    _marginV = marginV;
    _marginH = marginH;
    needsLayout();
}

void ControlButton::setEnabled(bool enabled)
{
    // The base goes first so that the layout picks its entries by the state the base leaves
    // behind.
    Control::setEnabled(enabled);
    needsLayout();
}

void ControlButton::setSelected(bool selected)
{
    Control::setSelected(selected);
    needsLayout();
}

void ControlButton::setHighlighted(bool highlighted)
{
    // Set before the base call and the layout, because needsLayout selects its entries by _state.
    _state = highlighted ? State::HIGH_LIGHTED : State::NORMAL;
    Control::setHighlighted(highlighted);
    // A zoom still running from the previous change is stopped, so that two actions never pull the
    // scale towards different targets.
    stopActionByTag(kZoomActionTag);
    needsLayout();
    if (_zoomOnTouchDown) {
        // A highlighted, enabled and unselected button grows to _scaleRatio, 1.1 by default;
        // otherwise the target is 1.0. ScaleTo takes an absolute target, so an interrupted zoom
        // still ends exactly there, and a scale set on the button from outside is replaced.
        const float scale = (isHighlighted() && isEnabled() && !isSelected()) ? _scaleRatio : 1.0f;
        Action* zoom = ScaleTo::create(0.05f, scale);
        zoom->setTag(kZoomActionTag);
        runAction(zoom);
    }
}

void ControlButton::setPreferredSize(const Size& size)
{
    // Both sides must be zero to return to adjusting. With (100, 0) the size counts as fixed, and
    // the layout takes a height that is not positive from the label.
    if (size.width == 0 && size.height == 0) {
        _doesAdjustBackgroundImage = true;
    } else {
        _doesAdjustBackgroundImage = false;
        // Sprites of all states get the size, hidden ones included, so a later state change finds
        // them already sized. Sprites added afterwards get it in setBackgroundSpriteForState.
        for (auto& entry : _backgroundSpriteDispatchTable) {
            if (entry.second != nullptr) {
                entry.second->setPreferredSize(size);
            }
        }
    }
    _preferredSize = size;
    needsLayout();
}

void ControlButton::setAdjustBackgroundImage(bool adjust)
{
    _doesAdjustBackgroundImage = adjust;
    needsLayout();
}

void ControlButton::setLabelAnchorPoint(const Vec2& point)
{
    // Stored even without a label, because needsLayout applies it again.
    _labelAnchorPoint = point;
    if (_titleLabel != nullptr) {
        _titleLabel->setAnchorPoint(point);
    }
}

// Swaps the retained pointer and nothing more: the label is not added as a child, and the next
// layout replaces it with the table's entry. A lasting change goes through setTitleLabelForState.
void ControlButton::setTitleLabel(Node* label)
{
    // Retained before the old one goes: setting the same label again keeps it.
    if (label != nullptr) {
        label->retain();
    }
    KT_SAFE_RELEASE(_titleLabel);
    _titleLabel = label;
}

void ControlButton::setBackgroundSprite(Scale9Sprite* sprite)
{
    if (sprite != nullptr) {
        sprite->retain();
    }
    // The new sprite was retained above, so passing the current one again cannot free it here.
    KT_SAFE_RELEASE(_backgroundSprite);
    _backgroundSprite = sprite;
}

// Looks for the state's own entry, then NORMAL's, then gives an empty string. The other per-state
// getters search in the same order.
std::string ControlButton::getTitleForState(State state)
{
    auto found = _titleDispatchTable.find(key(state));
    if (found != _titleDispatchTable.end()) {
        return found->second;
    }
    found = _titleDispatchTable.find(key(State::NORMAL));
    return found != _titleDispatchTable.end() ? found->second : std::string();
}

void ControlButton::setTitleForState(const std::string& title, State state)
{
    // An empty title removes the entry instead of storing it, so the state shows NORMAL's title
    // again. Erasing first is also needed because emplace does not overwrite an existing key.
    _titleDispatchTable.erase(key(state));
    if (!title.empty()) {
        _titleDispatchTable.emplace(key(state), title);
    }
    // A change to a state that is not showing waits in the table until a layout for that state.
    if (getState() == state) {
        needsLayout();
    }
}

Color3B ControlButton::getTitleColorForState(State state) const
{
    auto found = _titleColorDispatchTable.find(key(state));
    if (found != _titleColorDispatchTable.end()) {
        return found->second;
    }
    found = _titleColorDispatchTable.find(key(State::NORMAL));
    // White is the last resort when not even NORMAL has a colour.
    return found != _titleColorDispatchTable.end() ? found->second : Color3B(255, 255, 255);
}

void ControlButton::setTitleColorForState(const Color3B& color, State state)
{
    _titleColorDispatchTable[key(state)] = color;
    if (getState() == state) {
        needsLayout();
    }
}

Node* ControlButton::getTitleLabelForState(State state)
{
    auto found = _titleLabelDispatchTable.find(key(state));
    // The returned label may be NORMAL's. Changing it then changes what the other states without
    // their own label show.
    if (found != _titleLabelDispatchTable.end() && found->second != nullptr) {
        return found->second;
    }
    found = _titleLabelDispatchTable.find(key(State::NORMAL));
    return found != _titleLabelDispatchTable.end() ? found->second : nullptr;
}

void ControlButton::setTitleLabelForState(Node* titleLabel, State state)
{
    // The new label is held first: it may be the one it replaces.
    RetainScope keepNew(titleLabel != nullptr ? titleLabel : this);
    auto found = _titleLabelDispatchTable.find(key(state));
    if (found != _titleLabelDispatchTable.end()) {
        Node* previous = found->second;
        // The entry goes first, then the child link, then the table's reference. That reference
        // keeps the old label alive through removeChild.
        _titleLabelDispatchTable.erase(found);
        if (previous != nullptr) {
            removeChild(previous, true);
            previous->release();
        }
    }
    if (titleLabel != nullptr) {
        // A null label skips this block, which leaves the state without an entry and so on
        // NORMAL's label.
        titleLabel->retain();
        _titleLabelDispatchTable.emplace(key(state), titleLabel);
        // Labels of all states are children at once, so each starts hidden and is shown by the
        // layout that selects it. Order 1 puts it above the backgrounds, which are added without
        // an order of their own.
        titleLabel->setVisible(false);
        titleLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        addChild(titleLabel, 1);
    }
    if (getState() == state) {
        needsLayout();
    }
}

void ControlButton::setTitleTTFForState(const std::string& fontName, State state)
{
    // Builds a new label at size 12 with the state's title, so a size set earlier on the old label
    // is not carried over. Set the font before the size.
    setTitleLabelForState(Label::createWithSystemFont(getTitleForState(state), fontName, 12), state);
}

const std::string& ControlButton::getTitleTTFForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label != nullptr ? label->getSystemFontName() : emptyString();
}

void ControlButton::setTitleTTFSizeForState(float size, State state)
{
    // Without a label of its own the state resolves to NORMAL's, and that one is resized. A node
    // that is not a Label is left alone.
    if (auto* label = dynamic_cast<Label*>(getTitleLabelForState(state))) {
        label->setSystemFontSize(size);
    }
}

float ControlButton::getTitleTTFSizeForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    // Zero means that no Label was found for the state.
    return label != nullptr ? label->getSystemFontSize() : 0;
}

void ControlButton::setTitleBMFontForState(const std::string& fntFile, State state)
{
    // Replaces the state's label as setTitleTTFForState does, with the title already in place. A
    // null label from the factory would clear the entry.
    setTitleLabelForState(Label::createWithBMFont(fntFile, getTitleForState(state), TextHAlignment::LEFT, 0, Vec2::ZERO),
                          state);
}

const std::string& ControlButton::getTitleBMFontForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label != nullptr ? label->getBMFontFilePath() : emptyString();
}

Scale9Sprite* ControlButton::getBackgroundSpriteForState(State state)
{
    auto found = _backgroundSpriteDispatchTable.find(key(state));
    if (found != _backgroundSpriteDispatchTable.end() && found->second != nullptr) {
        return found->second;
    }
    found = _backgroundSpriteDispatchTable.find(key(State::NORMAL));
    return found != _backgroundSpriteDispatchTable.end() ? found->second : nullptr;
}

void ControlButton::setBackgroundSpriteForState(Scale9Sprite* sprite, State state)
{
    // With no new sprite the button itself is held, so the scope has an object either way. The
    // cast gives both branches a common pointer type.
    RetainScope keepNew(sprite != nullptr ? static_cast<Ref*>(sprite) : this);
    const Size oldPreferredSize = _preferredSize;
    auto found = _backgroundSpriteDispatchTable.find(key(state));
    if (found != _backgroundSpriteDispatchTable.end()) {
        Scale9Sprite* previous = found->second;
        _backgroundSpriteDispatchTable.erase(found);
        // As with labels, the table's reference outlives the removal from the parent.
        if (previous != nullptr) {
            removeChild(previous, true);
            previous->release();
        }
    }
    if (sprite != nullptr) {
        sprite->retain();
        _backgroundSpriteDispatchTable.emplace(key(state), sprite);
        sprite->setVisible(false);
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        addChild(sprite);
        // One side set is enough to count as a fixed size. With (0, 0) the layout sizes the sprite
        // from the label.
        if (_preferredSize.width != 0 || _preferredSize.height != 0) {
            // A different size first makes the sprite slice itself again.
            sprite->setPreferredSize(Size(oldPreferredSize.width + 1, oldPreferredSize.height + 1));
            sprite->setPreferredSize(oldPreferredSize);
        }
    }
    if (getState() == state) {
        needsLayout();
    }
}

void ControlButton::setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state)
{
    // The sprite made here is held by the table once the call returns; the button keeps no
    // reference to the frame itself.
    setBackgroundSpriteForState(Scale9Sprite::createWithSpriteFrame(spriteFrame), state);
}

// Works in order: hide the old pair, fetch the current state's pair, set the text, size the
// background, fit the button around both, then centre and show them. Missing nodes are skipped
// throughout.
void ControlButton::needsLayout()
{
    if (!_parentInited) {
        return;
    }
    // Hidden before the members are switched; afterwards the old pair could no longer be reached
    // from here and would stay on screen.
    if (_titleLabel != nullptr) {
        _titleLabel->setVisible(false);
    }
    if (_backgroundSprite != nullptr) {
        _backgroundSprite->setVisible(false);
    }
    setLabelAnchorPoint(_labelAnchorPoint);

    _currentTitle = getTitleForState(_state);
    _currentTitleColor = getTitleColorForState(_state);
    setTitleLabel(getTitleLabelForState(_state));

    // Both nodes are placed on one point for measuring, so that their union gives their overlaid
    // size and not a gap between them.
    const Vec2 centre(getContentSize().width / 2, getContentSize().height / 2);
    // An empty title leaves the label's own text in place.
    if (auto* label = dynamic_cast<LabelProtocol*>(_titleLabel); label != nullptr && !_currentTitle.empty()) {
        label->setString(_currentTitle);
    }
    if (_titleLabel != nullptr) {
        _titleLabel->setColor(_currentTitleColor);
        _titleLabel->setPosition(centre);
    }

    setBackgroundSprite(getBackgroundSpriteForState(_state));
    if (_backgroundSprite != nullptr) {
        _backgroundSprite->setPosition(centre);
    }

    // Measured after setString, since the text decides the label's box.
    Size titleLabelSize;
    if (_titleLabel != nullptr) {
        titleLabelSize = _titleLabel->getBoundingBox().size;
    }
    if (_backgroundSprite != nullptr) {
        if (_doesAdjustBackgroundImage) {
            // With the default margins of 8 and 2, a 60 by 20 label gives a background of 60 + 16
            // by 20 + 4, so 76 by 24.
            _backgroundSprite->setContentSize(Size(titleLabelSize.width + _marginH * 2.0f,
                                                   titleLabelSize.height + _marginV * 2.0f));
        } else {
            // Fixed mode: the sprite's preferred size is used, and a side that is not positive
            // falls back to the label's, without margins.
            Size preferred = _backgroundSprite->getPreferredSize();
            if (preferred.width <= 0) {
                preferred.width = titleLabelSize.width;
            }
            if (preferred.height <= 0) {
                preferred.height = titleLabelSize.height;
            }
            _backgroundSprite->setContentSize(preferred);
        }
    }

    // Both boxes are read again because the background has just been resized.
    Rect rectTitle;
    if (_titleLabel != nullptr) {
        rectTitle = _titleLabel->getBoundingBox();
    }
    Rect rectBackground;
    if (_backgroundSprite != nullptr) {
        rectBackground = _backgroundSprite->getBoundingBox();
    }
    const Rect maxRect = unionOf(rectTitle, rectBackground);
    // The call is virtual, so a subclass that overrides setContentSize learns of each size the
    // layout reaches.
    setContentSize(Size(maxRect.size.width, maxRect.size.height));

    // The centre has moved with the new size. In the 76 by 24 example it is now (38, 12).
    const Vec2 newCentre(getContentSize().width / 2, getContentSize().height / 2);
    if (_titleLabel != nullptr) {
        _titleLabel->setPosition(newCentre);
        _titleLabel->setVisible(true);
    }
    if (_backgroundSprite != nullptr) {
        _backgroundSprite->setPosition(newCentre);
        _backgroundSprite->setVisible(true);
    }
}

bool ControlButton::onTouchBegan(Touch* touch, Event*)
{
    // Returning false declines the touch before any state changes or events go out.
    if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents()) {
        return false;
    }
    // Stays set until the touch ends or is cancelled, and onTouchMoved relies on it to recognise a
    // press that began here.
    _isPushed = true;
    setHighlighted(true);
    sendActionsForControlEvents(EventType::TOUCH_DOWN);
    return true;
}

void ControlButton::onTouchMoved(Touch* touch, Event*)
{
    // A button disabled or selected in the middle of a touch drops its highlight and sends no drag
    // events.
    if (!isEnabled() || !isPushed() || isSelected()) {
        if (isHighlighted()) {
            setHighlighted(false);
        }
        return;
    }
    const bool inside = isTouchInside(touch);
    // The highlight remembers whether the finger was inside at the last move. Leaving gives
    // DRAG_EXIT once and then DRAG_OUTSIDE for each further move; coming back gives DRAG_ENTER
    // once and then DRAG_INSIDE.
    if (inside && !isHighlighted()) {
        setHighlighted(true);
        sendActionsForControlEvents(EventType::DRAG_ENTER);
    } else if (inside && isHighlighted()) {
        sendActionsForControlEvents(EventType::DRAG_INSIDE);
    } else if (!inside && isHighlighted()) {
        setHighlighted(false);
        sendActionsForControlEvents(EventType::DRAG_EXIT);
    } else {
        sendActionsForControlEvents(EventType::DRAG_OUTSIDE);
    }
}

void ControlButton::onTouchEnded(Touch* touch, Event*)
{
    // Press and highlight are cleared before the event, so a handler finds the button at rest.
    _isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(isTouchInside(touch) ? EventType::TOUCH_UP_INSIDE : EventType::TOUCH_UP_OUTSIDE);
}

void ControlButton::onTouchCancelled(Touch*, Event*)
{
    // The same clean-up as a normal end, but handlers are told of a cancel and where the finger
    // was does not matter.
    _isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(EventType::TOUCH_CANCEL);
}

void ControlButton::setOpacity(uint8_t opacity)
{
    Control::setOpacity(opacity);
    // Nodes of hidden states are included, so they match when their turn comes. No null check is
    // needed because the setters never store a null node.
    for (auto& entry : _backgroundSpriteDispatchTable) {
        entry.second->setOpacity(opacity);
    }
    for (auto& entry : _titleLabelDispatchTable) {
        entry.second->setOpacity(opacity);
    }
}

void ControlButton::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // The base goes first, so the values given to the table nodes below are the last ones they
    // receive here.
    Control::updateDisplayedOpacity(parentOpacity);
    for (auto& entry : _backgroundSpriteDispatchTable) {
        entry.second->updateDisplayedOpacity(parentOpacity);
    }
    for (auto& entry : _titleLabelDispatchTable) {
        entry.second->updateDisplayedOpacity(parentOpacity);
    }
}

void ControlButton::setColor(const Color3B& color)
{
    Control::setColor(color);
    for (auto& entry : _backgroundSpriteDispatchTable) {
        entry.second->setColor(color);
    }
    // A label keeps this colour until the next layout, which sets the current label to its state's
    // title colour.
    for (auto& entry : _titleLabelDispatchTable) {
        entry.second->setColor(color);
    }
}

void ControlButton::updateDisplayedColor(const Color3B& parentColor)
{
    Control::updateDisplayedColor(parentColor);
    for (auto& entry : _backgroundSpriteDispatchTable) {
        entry.second->updateDisplayedColor(parentColor);
    }
    for (auto& entry : _titleLabelDispatchTable) {
        entry.second->updateDisplayedColor(parentColor);
    }
}

} // namespace kite::extension
