/*
 * Gives every widget its touch handling, sizing, cloning and focus. A touch listener, present
 * while touch is enabled, drives the touch phases: each sets the highlight, tells the parent chain
 * through checkChildInfo and then fires the widget's own listeners. Sizes are kept as a request
 * (_customSize) and a result (_size), with _ignoreSize choosing between the renderer's size and
 * the request; onSizeChanged then carries the result to the content size and to the child widgets.
 * Absolute values and parent fractions are converted into each other only once a parent size is
 * known, so entering the scene recomputes them. Focus is shared by all widgets through two static
 * pointers that hold no reference.
 */
#include "kite/widgets/Widget.h"

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventFocus.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/ChildSnapshot.h"
#include "kite/scene/Scale9Sprite.h"
#include "kite/scene/Sprite.h"
#include "kite/widgets/Layout.h"

#include <vector>

namespace kite::ui {

// The widget last given focus, layouts included. Not retained, so the destructor has to clear it.
Widget* Widget::_focusedWidget = nullptr;
// The same, but setFocused leaves it alone for layouts, so it stays on the last plain widget.
Widget* Widget::_realFocusedWidget = nullptr;

namespace {

// The parent of a percent computation along one axis: 0 when the parent
// dimension is not above 0.
float fractionOf(float value, float parentDimension)
{
    // Percents in this code are fractions of 1, not of 100: 50 in a parent of 200 gives 0.25.
    return parentDimension > 0.0f ? value / parentDimension : 0.0f;
}

} // namespace

Widget::Widget()
{
    // The default handler is what turns a focus change into setFocused calls. Code that replaces
    // it on both widgets involved takes over that duty.
    onFocusChanged = [this](Widget* losing, Widget* getting) { onFocusChange(losing, getting); };
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setTouchEnabled(true);
}

Widget::~Widget()
{
    // The listener's callables hold a bare pointer to this widget, so the listener must be
    // unregistered before the widget is gone.
    setTouchEnabled(false);
    if (_focusedWidget == this) {
        _focusedWidget = nullptr;
    }
    if (_realFocusedWidget == this) {
        _realFocusedWidget = nullptr;
    }
    _layoutParameterDictionary.clear();
    // Balances the retain made in copyProperties; null for a widget that was never a clone or has
    // since been given another target.
    KT_SAFE_RELEASE(_clonedTouchTarget);
}

Widget* Widget::create()
{
    return createInitialised<Widget>();
}

bool Widget::init()
{
    if (!ProtectedNode::init()) {
        return false;
    }
    initRenderer();
    setBright(true);
    ignoreContentAdaptWithSize(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

std::string Widget::getDescription() const
{
    return "Widget";
}

// ---- state ----

void Widget::setEnabled(bool enabled)
{
    // Only onTouchBegan reads the flag, on the widget and on its ancestors, so a touch claimed
    // before the widget was disabled still runs through its later phases.
    _enabled = enabled;
}

void Widget::setBright(bool bright)
{
    _bright = bright;
    if (_bright) {
        // Clearing the style first makes setBrightStyle see a change. Without it, a widget that
        // was NORMAL before it was dimmed would return early and keep its disabled look.
        _brightStyle = BrightStyle::NONE;
        setBrightStyle(BrightStyle::NORMAL);
    } else {
        onPressStateChangedToDisabled();
    }
}

void Widget::setBrightStyle(BrightStyle style)
{
    if (_brightStyle == style) {
        return;
    }
    _brightStyle = style;
    switch (_brightStyle) {
    case BrightStyle::NORMAL:
        onPressStateChangedToNormal();
        break;
    case BrightStyle::HIGHLIGHT:
        onPressStateChangedToPressed();
        break;
    default:
        break;
    }
}

void Widget::setHighlighted(bool highlight)
{
    // The flag is recorded even when the widget is not bright, but then only the disabled look is
    // applied again. onTouchEnded relies on the flag, not on the look.
    if (highlight == _highlight) {
        return;
    }
    _highlight = highlight;
    if (_bright) {
        if (_highlight) {
            setBrightStyle(BrightStyle::HIGHLIGHT);
        } else {
            setBrightStyle(BrightStyle::NORMAL);
        }
    } else {
        onPressStateChangedToDisabled();
    }
}

void Widget::setTouchEnabled(bool enabled)
{
    if (enabled == _touchEnabled) {
        return;
    }
    _touchEnabled = enabled;
    if (_touchEnabled) {
        _touchListener = EventListenerTouchOneByOne::create();
        // Without a listener the flag goes back to false, so that a later call can try again
        // instead of returning early.
        if (_touchListener == nullptr) {
            _touchEnabled = false;
            return;
        }
        // The widget's own reference, given up when touch is disabled.
        _touchListener->retain();
        _touchListener->setSwallowTouches(true);
        // Each phase keeps the widget alive while it runs: the callbacks it
        // fires may remove it from its parent.
        _touchListener->onTouchBegan = [this](Touch* touch, Event* event) {
            RetainScope keep(this);
            return onTouchBegan(touch, event);
        };
        _touchListener->onTouchMoved = [this](Touch* touch, Event* event) {
            RetainScope keep(this);
            onTouchMoved(touch, event);
        };
        _touchListener->onTouchEnded = [this](Touch* touch, Event* event) {
            RetainScope keep(this);
            onTouchEnded(touch, event);
        };
        _touchListener->onTouchCancelled = [this](Touch* touch, Event* event) {
            RetainScope keep(this);
            onTouchCancelled(touch, event);
        };
        if (_eventDispatcher != nullptr) {
            _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
        }
    } else {
        if (_touchListener != nullptr) {
            if (_eventDispatcher != nullptr) {
                _eventDispatcher->removeEventListener(_touchListener);
            }
            _touchListener->release();
            _touchListener = nullptr;
        }
    }
}

// ---- touch ----

void Widget::addTouchEventListener(Ref* target, TouchEventSelector selector)
{
    // A target set here is not retained; only a clone holds its target, and that hold ends as soon
    // as another one is set.
    KT_SAFE_RELEASE_NULL(_clonedTouchTarget);
    _touchEventListener = target;
    _touchEventSelector = selector;
}

void Widget::addTouchEventListener(const TouchCallback& callback)
{
    // Kept apart from the selector: setting one leaves the other in place, and fireTouchEvent
    // serves both, the callable first.
    _touchEventCallback = callback;
}

bool Widget::hitTest(const Vec2& pt)
{
    // The point is brought into the widget's own space, so the test is against an unscaled
    // rectangle from (0, 0) to _size even when the widget is scaled or rotated.
    Vec2 nsp = convertToNodeSpace(pt);
    Rect bb(0.0f, 0.0f, _size.width, _size.height);
    return bb.containsPoint(nsp);
}

bool Widget::clippingParentAreaContainPoint(const Vec2& pt)
{
    // Climbs from one clipping layout to the next. For a button in clipping layout A inside
    // clipping layout B, the point is tested against A, then against B, and the first miss ends
    // the walk. On the way _affectByClipping is refreshed for the widget and for the layouts
    // reached. The search follows widget parents, so it ends at the first plain node.
    Widget* current = this;
    while (current != nullptr) {
        current->_affectByClipping = false;
        Layout* clippingParent = nullptr;
        for (Widget* parent = current->getWidgetParent(); parent != nullptr; parent = parent->getWidgetParent()) {
            auto* layout = dynamic_cast<Layout*>(parent);
            if (layout != nullptr && layout->isClippingEnabled()) {
                clippingParent = layout;
                break;
            }
        }
        if (clippingParent == nullptr) {
            return true;
        }
        current->_affectByClipping = true;
        if (!clippingParent->hitTest(pt)) {
            return false;
        }
        current = clippingParent;
    }
    return true;
}

void Widget::checkChildInfo(int handleState, Widget* sender, const Vec2& touchPoint)
{
    // Passes the report up unchanged until an override stops it; sender stays the widget that was
    // touched. The states are 0 for began, 1 for moved, 2 for ended and 3 for cancelled.
    if (Widget* parent = getWidgetParent()) {
        parent->checkChildInfo(handleState, sender, touchPoint);
    }
}

bool Widget::onTouchBegan(Touch* touch, Event* /*unusedEvent*/)
{
    // Cleared first, so a touch refused by one of the early returns does not leave the previous
    // result behind.
    _hitted = false;
    // A hidden or disabled widget claims nothing, and neither does one below
    // a disabled widget or a hidden node.
    if (!isVisible() || !isEnabled() || touch == nullptr) {
        return false;
    }
    // Uses getParent rather than getWidgetParent, so that a plain node in between does not hide a
    // disabled widget further up.
    for (Node* n = getParent(); n != nullptr; n = n->getParent()) {
        auto* ancestor = dynamic_cast<Widget*>(n);
        if (ancestor != nullptr && !ancestor->isEnabled()) {
            return false;
        }
    }
    for (Node* n = getParent(); n != nullptr; n = n->getParent()) {
        if (!n->isVisible()) {
            return false;
        }
    }
    _touchBeganPosition = touch->getLocation();
    // The clipping walk runs only for a point inside the widget, so a plain miss leaves
    // _affectByClipping as it was.
    _hitted = hitTest(_touchBeganPosition) && clippingParentAreaContainPoint(_touchBeganPosition);
    if (!_hitted) {
        return false;
    }
    setHighlighted(true);
    if (Widget* parent = getWidgetParent()) {
        parent->checkChildInfo(0, this, _touchBeganPosition);
    }
    pushDownEvent();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event* /*unusedEvent*/)
{
    if (touch == nullptr) {
        return;
    }
    _touchMovePosition = touch->getLocation();
    // The highlight follows the finger in and out of the widget. It is set before the parent is
    // told, so an ancestor that clears it from checkChildInfo has the last word for this move.
    setHighlighted(hitTest(_touchMovePosition));
    if (Widget* parent = getWidgetParent()) {
        parent->checkChildInfo(1, this, _touchMovePosition);
    }
    moveEvent();
}

void Widget::onTouchEnded(Touch* touch, Event* /*unusedEvent*/)
{
    if (touch == nullptr) {
        return;
    }
    _touchEndPosition = touch->getLocation();
    // Read before the next line clears it, as it decides the outcome: a finger that left the
    // widget, or a highlight an ancestor took away, ends in CANCELED, while one that left and came
    // back ends in ENDED. The release point itself is not tested.
    bool highlight = _highlight;
    setHighlighted(false);
    if (Widget* parent = getWidgetParent()) {
        parent->checkChildInfo(2, this, _touchEndPosition);
    }
    if (highlight) {
        releaseUpEvent();
    } else {
        cancelUpEvent();
    }
}

void Widget::onTouchCancelled(Touch* touch, Event* /*unusedEvent*/)
{
    setHighlighted(false);
    // The ancestors were told of the press, so they hear of its end too: a
    // scroll view sharing the touch would otherwise stay pressed and take
    // the next touch for a continuation of this one.
    if (Widget* parent = getWidgetParent()) {
        parent->checkChildInfo(3, this, touch != nullptr ? touch->getLocation() : _touchMovePosition);
    }
    cancelUpEvent();
}

void Widget::pushDownEvent()
{
    fireTouchEvent(TouchEventType::BEGAN);
}

void Widget::moveEvent()
{
    fireTouchEvent(TouchEventType::MOVED);
}

void Widget::releaseUpEvent()
{
    fireTouchEvent(TouchEventType::ENDED);
}

void Widget::cancelUpEvent()
{
    fireTouchEvent(TouchEventType::CANCELED);
}

void Widget::fireTouchEvent(TouchEventType type)
{
    // The four phases share this path, which calls the stored callable before the target's
    // selector.
    notifyListeners(ListenerOrder::CallableFirst, _touchEventCallback, _touchEventListener, _touchEventSelector, type);
}

// ---- names and lookup ----

Widget* Widget::getChildByName(const std::string& name)
{
    // Looks at direct children only and skips plain nodes. With duplicate names the first in list
    // order wins; no match gives null.
    for (Node* child : _children) {
        auto* widget = dynamic_cast<Widget*>(child);
        if (widget != nullptr && widget->getName() == name) {
            return widget;
        }
    }
    return nullptr;
}

Widget* Widget::getWidgetParent()
{
    // Null both without a parent and under a plain node, which is why the size code falls back on
    // getParent afterwards.
    return dynamic_cast<Widget*>(getParent());
}

// ---- size and position ----

Size Widget::parentSizeForChildren()
{
    // A widget parent answers with its layout size, which it may define differently from getSize,
    // and a plain node with its content size.
    if (Widget* parent = getWidgetParent()) {
        return parent->getLayoutSize();
    }
    if (Node* parent = getParent()) {
        return parent->getContentSize();
    }
    return Size();
}

void Widget::setSize(const Size& size)
{
    // The request is kept even while _ignoreSize overrides it, so that
    // ignoreContentAdaptWithSize(false) can bring it back later.
    _customSize = size;
    if (_ignoreSize) {
        _size = getVirtualRendererSize();
    } else {
        _size = size;
    }
    // Outside the running scene the fraction is left alone and updateSizeAndPosition settles it on
    // entering. With SizeType::PERCENT that step derives the size from the fraction, replacing one
    // set here earlier. While running, 50 x 20 in a 200 x 100 parent stores (0.25, 0.2).
    if (_running) {
        Size parentSize;
        if (Widget* parent = getWidgetParent()) {
            parentSize = parent->getSize();
        } else if (Node* parent = getParent()) {
            parentSize = parent->getContentSize();
        }
        _sizePercent = Vec2(fractionOf(_customSize.width, parentSize.width),
                            fractionOf(_customSize.height, parentSize.height));
    }
    onSizeChanged();
}

void Widget::setSizePercent(const Vec2& percent)
{
    _sizePercent = percent;
    // Until the widget runs the old request stands in, and the fraction is applied on entering.
    // The size type is not changed here: under ABSOLUTE the next updateSizeAndPosition overwrites
    // the fraction from _customSize.
    Size cSize = _customSize;
    if (_running) {
        Size parentSize;
        if (Widget* parent = getWidgetParent()) {
            parentSize = parent->getSize();
        } else if (Node* parent = getParent()) {
            parentSize = parent->getContentSize();
        }
        cSize = Size(parentSize.width * percent.x, parentSize.height * percent.y);
    }
    if (_ignoreSize) {
        _size = getVirtualRendererSize();
    } else {
        _size = cSize;
    }
    _customSize = cSize;
    onSizeChanged();
}

void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    if (_ignoreSize == ignore) {
        return;
    }
    // Neither source is lost by switching: the renderer's size is asked for again and the request
    // waits in _customSize.
    _ignoreSize = ignore;
    if (_ignoreSize) {
        _size = getVirtualRendererSize();
    } else {
        _size = _customSize;
    }
    onSizeChanged();
}

Node* Widget::getVirtualRenderer()
{
    return this;
}

// The base widget is its own renderer, so its natural size is its current content size.
const Size& Widget::getVirtualRendererSize() const
{
    return _contentSize;
}

void Widget::updateSizeAndPosition()
{
    if (getParent() == nullptr) {
        return;
    }
    updateSizeAndPosition(parentSizeForChildren());
}

// The type decides which half of each pair is the source: ABSOLUTE keeps the value and derives the
// fraction, PERCENT does the reverse. In a 200 x 100 parent, a PERCENT position of (0.25, 0.5)
// becomes (50, 50).
void Widget::updateSizeAndPosition(const Size& parentSize)
{
    switch (_sizeType) {
    case SizeType::ABSOLUTE:
        _size = _ignoreSize ? getVirtualRendererSize() : _customSize;
        _sizePercent = Vec2(fractionOf(_customSize.width, parentSize.width),
                            fractionOf(_customSize.height, parentSize.height));
        break;
    case SizeType::PERCENT: {
        Size cSize(parentSize.width * _sizePercent.x, parentSize.height * _sizePercent.y);
        _customSize = cSize;
        _size = _ignoreSize ? getVirtualRendererSize() : cSize;
        break;
    }
    default:
        break;
    }
    // Runs even if the size came out the same, and calls updateSizeAndPosition on each child
    // widget, so one call refreshes the widgets nested below as well.
    onSizeChanged();
    Vec2 absPos = getPosition();
    switch (_positionType) {
    case PositionType::ABSOLUTE:
        // One empty axis clears both position fractions, unlike the size fractions, which are
        // worked out per axis.
        if (parentSize.width <= 0.0f || parentSize.height <= 0.0f) {
            _positionPercent = Vec2::ZERO;
        } else {
            _positionPercent = Vec2(absPos.x / parentSize.width, absPos.y / parentSize.height);
        }
        break;
    case PositionType::PERCENT:
        absPos = Vec2(parentSize.width * _positionPercent.x, parentSize.height * _positionPercent.y);
        break;
    default:
        break;
    }
    setPosition(absPos);
}

void Widget::setPosition(const Vec2& pos)
{
    // The fraction follows the position only in a running widget under a widget parent. Elsewhere
    // the stored fraction survives, which copyProperties and a PERCENT position set before
    // entering depend on.
    if (_running) {
        if (Widget* parent = getWidgetParent()) {
            const Size& pSize = parent->getSize();
            if (pSize.width > 0.0f && pSize.height > 0.0f) {
                _positionPercent = Vec2(pos.x / pSize.width, pos.y / pSize.height);
            } else {
                _positionPercent = Vec2::ZERO;
            }
        }
    }
    ProtectedNode::setPosition(pos);
}

void Widget::setPositionPercent(const Vec2& percent)
{
    _positionPercent = percent;
    // Before the widget runs only the fraction is stored; updateSizeAndPosition turns it into a
    // position on entering if the position type is PERCENT.
    if (_running) {
        if (Widget* parent = getWidgetParent()) {
            const Size& parentSize = parent->getSize();
            setPosition(Vec2(parentSize.width * percent.x, parentSize.height * percent.y));
        }
    }
}

float Widget::getLeftInParent()
{
    // The position marks the anchor point, so the edge lies the anchored share of the width before
    // it: x 100, anchor 0.5 and width 40 give 80, and 120 for the right edge. Scale is not
    // counted.
    return getPosition().x - getAnchorPoint().x * _size.width;
}

float Widget::getBottomInParent()
{
    return getPosition().y - getAnchorPoint().y * _size.height;
}

float Widget::getRightInParent()
{
    return getLeftInParent() + _size.width;
}

float Widget::getTopInParent()
{
    return getBottomInParent() + _size.height;
}

Vec2 Widget::getWorldPosition()
{
    // The world position of the anchor point, not of the lower left corner.
    return convertToWorldSpace(Vec2(_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height));
}

void Widget::onSizeChanged()
{
    // The one place in this code that carries _size over to the node's content size. Code that
    // assigns _size directly must end up here, or the content size and the children keep the old
    // value.
    setContentSize(_size);
    // A child's update may run code that changes the list.
    const ChildSnapshot children(_children);
    for (Node* child : children) {
        if (auto* widget = dynamic_cast<Widget*>(child)) {
            widget->updateSizeAndPosition();
        }
    }
}

void Widget::updateContentSizeWithTextureSize(const Size& size)
{
    // The texture's size counts only while the widget follows its content; otherwise the requested
    // size stands.
    _size = _ignoreSize ? size : _customSize;
    onSizeChanged();
}

// ---- layout parameters ----

void Widget::setLayoutParameter(LayoutParameter* parameter)
{
    if (parameter == nullptr) {
        return;
    }
    // Keyed by layout type, so a widget can hold parameters for different kinds of layout side by
    // side.
    _layoutParameterDictionary.insert(static_cast<int>(parameter->getLayoutType()), parameter);
}

LayoutParameter* Widget::getLayoutParameter(LayoutParameter::Type type)
{
    return _layoutParameterDictionary.at(static_cast<int>(type));
}

// ---- cloning ----

Widget* Widget::createCloneInstance()
{
    // A subclass returns its own type here. The new widget needs no state, as clone and
    // copyClonedWidgetChildren fill it in.
    return Widget::create();
}

Widget* Widget::clone()
{
    Widget* copy = createCloneInstance();
    if (copy == nullptr) {
        return nullptr;
    }
    // Properties go first, so the copied children are added to a widget that already has its size
    // and settings.
    copy->copyProperties(this);
    copy->copyClonedWidgetChildren(this);
    return copy;
}

void Widget::copyClonedWidgetChildren(Widget* model)
{
    if (model == nullptr) {
        return;
    }
    // A separate list, so that changes to the model's children during the loop cannot upset the
    // iteration. Children that are not widgets are left out of the copy.
    std::vector<Node*> modelChildren(model->getChildren().begin(), model->getChildren().end());
    for (Node* child : modelChildren) {
        auto* widgetChild = dynamic_cast<Widget*>(child);
        if (widgetChild == nullptr) {
            continue;
        }
        Widget* copy = widgetChild->createCloneInstance();
        if (copy == nullptr) {
            continue;
        }
        copy->copyProperties(widgetChild);
        copy->copyClonedWidgetChildren(widgetChild);
        addChild(copy);
    }
}

void Widget::copyProperties(Widget* model)
{
    if (model == nullptr) {
        return;
    }
    setEnabled(model->isEnabled());
    setVisible(model->isVisible());
    setBright(model->isBright());
    setTouchEnabled(model->isTouchEnabled());
    setLocalZOrder(model->getLocalZOrder());
    setTag(model->getTag());
    setName(model->getName());
    setActionTag(model->getActionTag());
    // Assigned directly rather than through the setters, which would recompute sizes and fractions
    // halfway through the copy. The onSizeChanged call at the end applies them together.
    _ignoreSize = model->_ignoreSize;
    _size = model->_size;
    _customSize = model->_customSize;
    _sizeType = model->getSizeType();
    _sizePercent = model->_sizePercent;
    _positionType = model->_positionType;
    _positionPercent = model->_positionPercent;
    setPosition(model->getPosition());
    setAnchorPoint(model->getAnchorPoint());
    setScaleX(model->getScaleX());
    setScaleY(model->getScaleY());
    setRotation(model->getRotation());
    setRotationSkewX(model->getRotationSkewX());
    setRotationSkewY(model->getRotationSkewY());
    setFlippedX(model->isFlippedX());
    setFlippedY(model->isFlippedY());
    setColor(model->getColor());
    setOpacity(model->getOpacity());
    _touchEventCallback = model->_touchEventCallback;
    addTouchEventListener(model->_touchEventListener, model->_touchEventSelector);
    // Unlike a target set by hand, a clone's target is retained. This has to follow
    // addTouchEventListener, which drops whatever was held before.
    _clonedTouchTarget = _touchEventListener;
    KT_SAFE_RETAIN(_clonedTouchTarget);
    // Only the flag is copied. Going through setFocused would move the shared focus pointers from
    // the model to the copy.
    _focused = model->_focused;
    _focusEnabled = model->_focusEnabled;
    // The subclass's turn: the common fields are already in place, and the size pass that uses
    // them is still to come.
    copySpecialProperties(model);
    for (const auto& entry : model->_layoutParameterDictionary) {
        // Each parameter is cloned, so changing the copy's layout parameters does not move the
        // model.
        setLayoutParameter(entry.second->clone());
    }
    onSizeChanged();
}

// ---- colour, opacity, flipping ----

void Widget::setColor(const Color3B& color)
{
    // Stored before the update, because updateColorToRenderer reads the field; opacity and the
    // flips below keep the same order.
    _color = color;
    updateTextureColor();
}

void Widget::setOpacity(uint8_t opacity)
{
    _opacity = opacity;
    updateTextureOpacity();
}

void Widget::setFlippedX(bool flippedX)
{
    _flippedX = flippedX;
    updateFlippedX();
}

void Widget::setFlippedY(bool flippedY)
{
    _flippedY = flippedY;
    updateFlippedY();
}

void Widget::updateColorToRenderer(Node* renderer)
{
    if (renderer != nullptr) {
        renderer->setColor(_color);
    }
}

void Widget::updateOpacityToRenderer(Node* renderer)
{
    if (renderer != nullptr) {
        renderer->setOpacity(_opacity);
    }
}

void Widget::updateRGBAToRenderer(Node* renderer)
{
    if (renderer != nullptr) {
        renderer->setColor(_color);
        renderer->setOpacity(_opacity);
    }
}

// ---- renderer helpers ----

void Widget::updateTextureColor()
{
    // The three updates differ only in the member function handed to updateRenderers, and each of
    // those ignores a null renderer.
    updateRenderers(&Widget::updateColorToRenderer);
}

void Widget::updateTextureOpacity()
{
    updateRenderers(&Widget::updateOpacityToRenderer);
}

void Widget::updateTextureRGBA()
{
    updateRenderers(&Widget::updateRGBAToRenderer);
}

// The renderer helpers below cast by the scale9 flag without checking, so they must be given the
// same flag the renderer was created with.
Node* Widget::createImageRenderer(bool scale9)
{
    if (scale9) {
        return extension::Scale9Sprite::create();
    }
    return Sprite::create();
}

bool Widget::loadRendererImage(Node* renderer, bool scale9, const std::string& file, TextureResType texType,
                               std::string* storedFile, TextureResType* storedType, const Rect* capInsets)
{
    // An empty name changes nothing: the stored name and type and the renderer's image stay, and
    // the caller is told by false.
    if (file.empty()) {
        return false;
    }
    *storedFile = file;
    *storedType = texType;
    loadRendererTexture(renderer, scale9, *storedFile, texType, capInsets);
    // Applied again after each load, so the new image shows the widget's colour and opacity
    // whatever loading did to them.
    updateRGBAToRenderer(renderer);
    return true;
}

void Widget::setRendererCapInsets(Node* renderer, bool scale9, const Rect& capInsets, Rect* stored)
{
    *stored = capInsets;
    // A plain sprite has no cap insets; the value is only remembered for it.
    if (scale9) {
        static_cast<extension::Scale9Sprite*>(renderer)->setCapInsets(capInsets);
    }
}

void Widget::ignoreContentAdaptWithSizeUnlessScale9(bool ignore, bool scale9, bool* prevIgnoreSize)
{
    // A nine-patch is stretched to the widget's size, so following the content is refused and the
    // remembered setting stays untouched. The qualified call below avoids going back into an
    // override that uses this helper.
    if (scale9 && ignore) {
        return;
    }
    Widget::ignoreContentAdaptWithSize(ignore);
    *prevIgnoreSize = ignore;
}

void Widget::adaptIgnoreSizeToScale9(bool scale9, bool* prevIgnoreSize)
{
    if (scale9) {
        // Saved into the caller's variable only after the call, since an override may write that
        // variable itself. Starting from true, the call may store false, then true is put back,
        // and switching scale9 off later restores true.
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        *prevIgnoreSize = ignoreBefore;
    } else {
        ignoreContentAdaptWithSize(*prevIgnoreSize);
    }
}

void Widget::loadRendererTexture(Node* renderer, bool scale9, const std::string& file, TextureResType texType,
                                 const Rect* capInsets)
{
    if (scale9) {
        auto* nine = static_cast<extension::Scale9Sprite*>(renderer);
        if (texType == TextureResType::LOCAL) {
            nine->initWithFile(file);
        } else if (texType == TextureResType::PLIST) {
            nine->initWithSpriteFrameName(file);
        }
        // Insets go on after the image is loaded. A null pointer leaves them as loading left them,
        // and the plain sprite branch does not use them.
        if (capInsets != nullptr) {
            nine->setCapInsets(*capInsets);
        }
    } else {
        auto* sprite = static_cast<Sprite*>(renderer);
        if (texType == TextureResType::LOCAL) {
            sprite->setTexture(file);
        } else if (texType == TextureResType::PLIST) {
            sprite->setSpriteFrame(file);
        }
    }
}

bool Widget::scaleRendererToSize(Node* renderer, const Size& textureSize, float* scaleX, float* scaleY)
{
    // Guards the divisions below; written as a negation so that a NaN size is refused too. The
    // outputs are not written in this case.
    if (!(textureSize.width > 0.0f) || !(textureSize.height > 0.0f)) {
        renderer->setScale(1.0f);
        return false;
    }
    // Each axis is scaled on its own, so proportions may change: a 50 x 50 texture in a 100 x 50
    // widget gets scales of 2 and 1.
    const float sx = _size.width / textureSize.width;
    const float sy = _size.height / textureSize.height;
    renderer->setScaleX(sx);
    renderer->setScaleY(sy);
    if (scaleX != nullptr) {
        *scaleX = sx;
    }
    if (scaleY != nullptr) {
        *scaleY = sy;
    }
    return true;
}

void Widget::fitRendererToSize(Node* renderer, bool scale9, const Size& textureSize, float* scaleX, float* scaleY)
{
    float sx = 1.0f;
    float sy = 1.0f;
    // With a fixed size, a nine-patch takes it as its preferred size and reports a scale of 1,
    // while a sprite is scaled to it. When following the content, a sprite goes back to scale 1.
    // An image without a size ends the call early, with the stored scales and the position
    // untouched.
    if (!_ignoreSize) {
        if (scale9) {
            static_cast<extension::Scale9Sprite*>(renderer)->setPreferredSize(_size);
        } else {
            if (!scaleRendererToSize(renderer, textureSize, &sx, &sy)) {
                return;
            }
        }
    } else if (scale9) {
        // Nothing fitted: the stored scale stays as it was.
        renderer->setPosition(_contentSize.width * 0.5f, _contentSize.height * 0.5f);
        return;
    } else {
        renderer->setScale(1.0f);
    }
    if (scaleX != nullptr) {
        *scaleX = sx;
    }
    if (scaleY != nullptr) {
        *scaleY = sy;
    }
    renderer->setPosition(_contentSize.width * 0.5f, _contentSize.height * 0.5f);
}

// ---- node overrides ----

void Widget::onEnter()
{
    // setSize and setPosition skip the parent fractions outside the running scene, and the parent
    // may have been resized meanwhile, so both are settled here.
    updateSizeAndPosition();
    ProtectedNode::onEnter();
}

void Widget::onExit()
{
    // Updates do not survive leaving the scene; a subclass that needs them has to schedule them
    // again when it enters.
    unscheduleUpdate();
    ProtectedNode::onExit();
}

void Widget::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (!_visible) {
        return;
    }
    // Done just before drawing, after the visibility test, so a hidden widget puts this work off
    // until it is shown.
    adaptRenderers();
    ProtectedNode::visit(renderer, parentTransform, parentTransformUpdated);
}

// ---- focus ----

void Widget::setFocused(bool focus)
{
    _focused = focus;
    // Losing focus changes only the flag; the shared pointers move when another widget gains it.
    if (focus) {
        _focusedWidget = this;
        if (dynamic_cast<Layout*>(this) == nullptr) {
            _realFocusedWidget = this;
        }
    }
}

Widget* Widget::getCurrentFocusedWidget(bool isWidget)
{
    return isWidget ? _realFocusedWidget : _focusedWidget;
}

void Widget::requestFocus()
{
    if (this == _focusedWidget) {
        return;
    }
    // The flags and pointers are not set here but by the onFocusChanged handlers that the dispatch
    // calls. The first argument may be null when nothing has had focus yet.
    dispatchFocusEvent(_focusedWidget, this);
}

// With the default handlers this runs once for each widget involved, with the same pair, so it has
// to give the same result when repeated.
void Widget::onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus)
{
    if (widgetLostFocus != nullptr) {
        widgetLostFocus->setFocused(false);
    }
    if (widgetGetFocus != nullptr) {
        widgetGetFocus->setFocused(true);
    }
}

void Widget::dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus)
{
    // A caller may name a widget that no longer has focus; the one on record is used instead, and
    // it may be null.
    if (widgetLoseFocus != nullptr && !widgetLoseFocus->isFocused()) {
        widgetLoseFocus = _focusedWidget;
    }
    if (widgetGetFocus == widgetLoseFocus) {
        return;
    }
    // The handlers are outside code: both widgets stay alive across them.
    if (widgetGetFocus != nullptr) {
        widgetGetFocus->retain();
    }
    if (widgetLoseFocus != nullptr) {
        widgetLoseFocus->retain();
    }
    if (widgetGetFocus != nullptr && widgetGetFocus->onFocusChanged) {
        // Called through a copy, because the handler may assign a new onFocusChanged to the widget
        // while it is running.
        FocusChangedCallback callback = widgetGetFocus->onFocusChanged;
        callback(widgetLoseFocus, widgetGetFocus);
    }
    if (widgetLoseFocus != nullptr && widgetLoseFocus->onFocusChanged) {
        FocusChangedCallback callback = widgetLoseFocus->onFocusChanged;
        callback(widgetLoseFocus, widgetGetFocus);
    }
    if (_eventDispatcher != nullptr) {
        // Sent after both handlers, so with the default ones listeners already see the new focus
        // flags. The event lives on the stack and must not be kept.
        EventFocus event(widgetLoseFocus, widgetGetFocus);
        _eventDispatcher->dispatchEvent(&event);
    }
    if (widgetLoseFocus != nullptr) {
        widgetLoseFocus->release();
    }
    if (widgetGetFocus != nullptr) {
        widgetGetFocus->release();
    }
}

Widget* Widget::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // The widget's own callable has priority over the layout search; a null answer falls through
    // to it.
    if (onNextFocusedWidget) {
        NextFocusedCallback ask = onNextFocusedWidget;
        if (ask(direction) != nullptr) {
            Widget* next = ask(direction);
            dispatchFocusEvent(this, next);
            return next;
        }
    }
    if (!_focused && current != nullptr && current->isFocusEnabled()) {
        return current;
    }
    // The parent layout knows the neighbours, so it decides. Without one, a current widget that is
    // no layout keeps its place, and a layout is asked to search itself.
    if (auto* layout = dynamic_cast<Layout*>(getParent())) {
        return layout->findNextFocusedWidget(direction, current);
    }
    if (current == nullptr) {
        return nullptr;
    }
    auto* currentLayout = dynamic_cast<Layout*>(current);
    if (currentLayout == nullptr) {
        return current;
    }
    return currentLayout->findNextFocusedWidget(direction, current);
}

} // namespace kite::ui
