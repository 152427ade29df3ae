#pragma once
// The base of every user-interface widget. A widget is a protected node: its
// renderer nodes (sprites, labels, nine-slice sprites) live in the protected
// child list, the children a script adds in the ordinary one. On top of the
// node it keeps enabled, bright and highlight state, its own swallowing
// single-touch listener (registered from construction) with hit testing that
// honours clipping ancestors, touch callbacks in two forms (a callable, then
// a target with a member selector), a logical size apart from the content
// size with absolute or percent sizing and positioning against the parent,
// a name and an editor action tag, layout parameters keyed by layout type,
// cloning through three hooks, its own colour and opacity that concrete
// widgets push to their renderers, flip flags, and keyboard-style focus.
//
// Concrete widgets override the hooks in the protected section: initRenderer
// builds their renderers, onSizeChanged and adaptRenderers fit them to the
// size, the press-state hooks switch their look, the update hooks push
// colour, opacity and flips, and the clone hooks copy their own state.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefMap.h"
#include "kite/foundation/Types.h"
#include "kite/foundation/Vec2.h"
#include "kite/scene/ProtectedNode.h"
#include "kite/widgets/LayoutParameter.h"

#include <functional>
#include <string>

namespace kite {

class Event;
class EventListenerTouchOneByOne;
class Touch;

namespace ui {

class Widget : public ProtectedNode {
public:
    enum class FocusDirection { LEFT = 0, RIGHT = 1, UP = 2, DOWN = 3 };
    enum class PositionType { ABSOLUTE = 0, PERCENT = 1 };
    enum class SizeType { ABSOLUTE = 0, PERCENT = 1 };
    enum class TouchEventType { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELED = 3 };
    // How a texture name is read: a local image file, or a sprite frame of
    // the sprite-frame cache.
    enum class TextureResType { LOCAL = 0, PLIST = 1 };
    enum class BrightStyle { NONE = -1, NORMAL = 0, HIGHLIGHT = 1 };

    // The callable form of the touch listener; the sender is the widget.
    using TouchCallback = std::function<void(Ref* sender, TouchEventType type)>;
    // The target-and-selector form (the target is not retained).
    using TouchEventSelector = void (Ref::*)(Ref* sender, TouchEventType type);
    using FocusChangedCallback = std::function<void(Widget* widgetLoseFocus, Widget* widgetGetFocus)>;
    using NextFocusedCallback = std::function<Widget*(FocusDirection direction)>;

    static Widget* create();

    // The plain constructor (no init); create is the usual way.
    Widget();
    ~Widget() override;

    std::string getDescription() const override;

    // ---- state ----
    // A disabled widget, or one below a disabled ancestor widget, claims no
    // touch.
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    // False shows the disabled look.
    void setBright(bool bright);
    bool isBright() const { return _bright; }
    void setBrightStyle(BrightStyle style);
    BrightStyle getBrightStyle() const { return _brightStyle; }
    void setHighlighted(bool highlight);
    bool isHighlighted() const { return _highlight; }
    // Registers (true) or removes (false) the widget's touch listener.
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchEnabled; }

    // ---- touch ----
    // Replaces the previous pair; the target is not retained.
    void addTouchEventListener(Ref* target, TouchEventSelector selector);
    // Replaces the previous callable; an empty one removes it.
    void addTouchEventListener(const TouchCallback& callback);
    Ref* getTouchEventTarget() const { return _touchEventListener; }
    TouchEventSelector getTouchEventSelector() const { return _touchEventSelector; }
    const TouchCallback& getTouchEventCallback() const { return _touchEventCallback; }

    const Vec2& getTouchStartPos() const { return _touchBeganPosition; }
    const Vec2& getTouchMovePos() const { return _touchMovePosition; }
    const Vec2& getTouchEndPos() const { return _touchEndPosition; }

    // Whether the world point lies inside (0, 0, size) in node space, edges
    // included.
    virtual bool hitTest(const Vec2& pt);
    // Whether every clipping layout up the widget chain contains the point.
    bool clippingParentAreaContainPoint(const Vec2& pt);
    bool isAffectByClipping() const { return _affectByClipping; }
    // Hands a child's touch phase up to the widget parent (0 began, 1 moved,
    // 2 ended); containers that intercept touches override it.
    virtual void checkChildInfo(int handleState, Widget* sender, const Vec2& touchPoint);

    virtual bool onTouchBegan(Touch* touch, Event* unusedEvent);
    virtual void onTouchMoved(Touch* touch, Event* unusedEvent);
    virtual void onTouchEnded(Touch* touch, Event* unusedEvent);
    virtual void onTouchCancelled(Touch* touch, Event* unusedEvent);

    // ---- names and lookup ----
    void setName(const std::string& name) { _name = name; }
    const std::string& getName() const { return _name; }
    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }
    // The first direct widget child with that name, or null.
    virtual Widget* getChildByName(const std::string& name);
    // The parent when it is a widget, else null.
    Widget* getWidgetParent();

    // ---- size and position ----
    virtual void setSize(const Size& size);
    const Size& getSize() const { return _size; }
    const Size& getCustomSize() const { return _customSize; }
    virtual void setSizePercent(const Vec2& percent);
    const Vec2& getSizePercent() const { return _sizePercent; }
    void setSizeType(SizeType type) { _sizeType = type; }
    SizeType getSizeType() const { return _sizeType; }
    // The size children measure their percents against.
    virtual const Size& getLayoutSize() { return _size; }
    // True: the size follows the renderer; false: the custom size.
    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }
    virtual Node* getVirtualRenderer();
    virtual const Size& getVirtualRendererSize() const;

    void setPosition(const Vec2& pos) override;
    using Node::setPosition;
    void setPositionPercent(const Vec2& percent);
    const Vec2& getPositionPercent() const { return _positionPercent; }
    void setPositionType(PositionType type) { _positionType = type; }
    PositionType getPositionType() const { return _positionType; }

    // Recomputes size and position from the parent's size (the widget
    // parent's layout size, or the parent node's content size).
    void updateSizeAndPosition();
    void updateSizeAndPosition(const Size& parentSize);

    float getLeftInParent();
    float getBottomInParent();
    float getRightInParent();
    float getTopInParent();
    // The anchor point converted to world space.
    Vec2 getWorldPosition();

    // ---- layout parameters ----
    // Null is ignored; replaces the parameter of the same type.
    void setLayoutParameter(LayoutParameter* parameter);
    // 1 linear, 2 relative; null when the widget has none of that type.
    LayoutParameter* getLayoutParameter(LayoutParameter::Type type);
    const Map<int, LayoutParameter*>& getLayoutParameters() const { return _layoutParameterDictionary; }

    // ---- cloning ----
    Widget* clone();
    void copyProperties(Widget* model);

    // ---- colour, opacity, flipping ----
    // The widget's own colour and opacity, pushed to the renderers; the
    // node's colour and opacity are left alone.
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const override { return _color; }
    void setOpacity(uint8_t opacity) override;
    uint8_t getOpacity() const override { return _opacity; }
    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() { return _flippedX; }
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() { return _flippedY; }

    // ---- focus ----
    void setFocused(bool focus);
    bool isFocused() const { return _focused; }
    void setFocusEnabled(bool enable) { _focusEnabled = enable; }
    bool isFocusEnabled() const { return _focusEnabled; }
    // The focused widget that is no layout (true) or any focused widget.
    Widget* getCurrentFocusedWidget(bool isWidget);
    // Moves the focus from the focused widget to this one.
    void requestFocus();
    // The widget that receives the focus when it moves from `current` in
    // `direction`.
    virtual Widget* findNextFocusedWidget(FocusDirection direction, Widget* current);
    void dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus);

    // Runs with (losing, getting) on both widgets of a focus change; bound to
    // onFocusChange at construction.
    FocusChangedCallback onFocusChanged;
    // Asked first by findNextFocusedWidget; empty by default.
    NextFocusedCallback onNextFocusedWidget;

    // ---- node overrides ----
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using ProtectedNode::visit;
    bool init() override;

    // The process-wide focus statics (cleared when their widget is destroyed).
    static Widget* focusedWidget() { return _focusedWidget; }
    static Widget* focusedNonLayoutWidget() { return _realFocusedWidget; }

protected:
    // ---- event listeners ----
    // Which of a widget's two listeners hears an event first: the callable,
    // or the target and its selector.
    enum class ListenerOrder { CallableFirst, SelectorFirst };
    // Tells both listeners of one event in the given order. The widget is
    // kept alive across both calls (a listener may drop the last reference to
    // it); the callable runs as a copy (it may replace itself while it runs);
    // the target and selector are read when their turn comes, so a callable
    // that changes them is obeyed.
    template <class Callback, class Selector, class EventType>
    void notifyListeners(ListenerOrder order, const Callback& callable, Ref* const& target, const Selector& selector,
                         EventType type)
    {
        RetainScope keep(this);
        auto tellTarget = [&] {
            if (target != nullptr && selector != nullptr) {
                (target->*selector)(this, type);
            }
        };
        if (order == ListenerOrder::SelectorFirst) {
            tellTarget();
        }
        if (callable) {
            Callback copy = callable;
            copy(this, type);
        }
        if (order == ListenerOrder::CallableFirst) {
            tellTarget();
        }
    }

    // ---- hooks of concrete widgets ----
    // Sets the content size to the size and updates every widget child.
    virtual void onSizeChanged();
    virtual void initRenderer() {}
    virtual void onPressStateChangedToNormal() {}
    virtual void onPressStateChangedToPressed() {}
    virtual void onPressStateChangedToDisabled() {}
    // By default these pass the colour, the opacity or both on to every
    // renderer that updateRenderers names.
    virtual void updateTextureColor();
    virtual void updateTextureOpacity();
    virtual void updateTextureRGBA();
    virtual void updateFlippedX() {}
    virtual void updateFlippedY() {}
    virtual Widget* createCloneInstance();
    virtual void copySpecialProperties(Widget* /*model*/) {}
    virtual void copyClonedWidgetChildren(Widget* model);
    // Re-fits renderers whose size is out of date (called from visit).
    virtual void adaptRenderers() {}

    // Size = the texture size when ignoring the custom size, else the custom
    // size; then onSizeChanged. Called after every texture load.
    void updateContentSizeWithTextureSize(const Size& size);
    void updateColorToRenderer(Node* renderer);
    void updateOpacityToRenderer(Node* renderer);
    void updateRGBAToRenderer(Node* renderer);
    // One of the three above.
    using RendererUpdate = void (Widget::*)(Node* renderer);
    // Applies `update` to each renderer that shows the widget's colour and
    // opacity; none by default.
    virtual void updateRenderers(RendererUpdate /*update*/) {}

    // ---- renderer helpers shared by the image and text widgets ----
    // Loads a file (LOCAL) or sprite frame (PLIST) into a renderer: a
    // nine-slice sprite when scale9, else a plain sprite. When capInsets is
    // given they are applied to the nine-slice renderer after the load.
    static void loadRendererTexture(Node* renderer, bool scale9, const std::string& file, TextureResType texType,
                                    const Rect* capInsets = nullptr);
    // Scales a plain renderer so a texture of textureSize fills the widget's
    // size, storing the scale through scaleX/scaleY when given. A texture
    // without area resets the scale to 1 and returns false.
    bool scaleRendererToSize(Node* renderer, const Size& textureSize, float* scaleX = nullptr,
                             float* scaleY = nullptr);
    // Fits a renderer centred in the widget: a nine-slice renderer takes the
    // custom size as its preferred size, a plain one is scaled to it, and with
    // the custom size ignored a plain one goes back to scale 1. The scale set
    // is stored through scaleX/scaleY when they are given.
    void fitRendererToSize(Node* renderer, bool scale9, const Size& textureSize, float* scaleX = nullptr,
                           float* scaleY = nullptr);
    // A new, empty image renderer: a nine-slice sprite when scale9, else a
    // plain sprite.
    static Node* createImageRenderer(bool scale9);
    // Stores the name and kind through storedFile/storedType, loads the image
    // as loadRendererTexture does and gives the renderer the widget's colour
    // and opacity. An empty name changes nothing and returns false.
    bool loadRendererImage(Node* renderer, bool scale9, const std::string& file, TextureResType texType,
                           std::string* storedFile, TextureResType* storedType, const Rect* capInsets = nullptr);
    // Stores cap insets through `stored` and applies them to a nine-slice
    // renderer.
    static void setRendererCapInsets(Node* renderer, bool scale9, const Rect& capInsets, Rect* stored);
    // For widgets that may be nine-sliced, which never ignore their custom
    // size while they are. The override of ignoreContentAdaptWithSize:
    // ignoring is refused while nine-sliced, else applied and remembered in
    // *prevIgnoreSize.
    void ignoreContentAdaptWithSizeUnlessScale9(bool ignore, bool scale9, bool* prevIgnoreSize);
    // After nine-slicing was switched: turned on, the custom size is used (the
    // setting before is kept in *prevIgnoreSize); turned off, the kept
    // setting comes back.
    void adaptIgnoreSizeToScale9(bool scale9, bool* prevIgnoreSize);

    // The default focus-changed handler.
    void onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus);
    // Fires a touch event: the callable first, then the selector. The widget
    // is kept alive across the calls.
    void pushDownEvent();
    void moveEvent();
    void releaseUpEvent();
    void cancelUpEvent();
    void fireTouchEvent(TouchEventType type);

    // The size the parent gives its children (see updateSizeAndPosition).
    Size parentSizeForChildren();

    bool _enabled = true;
    bool _bright = true;
    bool _touchEnabled = false;
    bool _highlight = false;
    BrightStyle _brightStyle = BrightStyle::NONE;
    Vec2 _touchBeganPosition;
    Vec2 _touchMovePosition;
    Vec2 _touchEndPosition;
    Ref* _touchEventListener = nullptr;  // not retained
    TouchEventSelector _touchEventSelector = nullptr;
    TouchCallback _touchEventCallback;
    std::string _name = "default";
    int _actionTag = 0;
    Size _size;
    Size _customSize;
    bool _ignoreSize = false;
    bool _affectByClipping = false;
    SizeType _sizeType = SizeType::ABSOLUTE;
    Vec2 _sizePercent;
    PositionType _positionType = PositionType::ABSOLUTE;
    Vec2 _positionPercent;
    bool _hitted = false;
    EventListenerTouchOneByOne* _touchListener = nullptr;  // retained while touch is enabled
    Color3B _color = Color3B(255, 255, 255);
    uint8_t _opacity = 255;
    bool _flippedX = false;
    bool _flippedY = false;
    Map<int, LayoutParameter*> _layoutParameterDictionary;
    bool _focused = false;
    bool _focusEnabled = true;
    // A clone's copy of its model's touch target, retained: the model's owner
    // of the target may go away before the clone.
    Ref* _clonedTouchTarget = nullptr;

    static Widget* _focusedWidget;      // any focused widget, layouts included
    static Widget* _realFocusedWidget;  // the focused widget that is no layout
};

} // namespace ui
} // namespace kite

// A member of a Ref subclass as a touch selector.
#define KT_TOUCHEVENT_SELECTOR(_SELECTOR) static_cast<kite::ui::Widget::TouchEventSelector>(&_SELECTOR)
