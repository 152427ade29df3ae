#pragma once
// Full-window nodes: Layer forwards touches, keys and acceleration to the
// script engine through listeners of its own (the scripts' layer input is
// this one); LayerColor fills its box with
// one colour (a colour per corner); LayerGradient blends two colours along a
// direction; LayerMultiplex shows one of several layers at a time.

#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Types.h"
#include "kite/foundation/Vec3.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Node.h"
#include "kite/scene/Protocols.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kite {

struct Acceleration;
class Event;
class EventListener;
class EventListenerAcceleration;
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class Touch;

class Layer : public Node {
public:
    enum class TouchMode : int32_t {
        ALL_AT_ONCE = 0,
        ONE_BY_ONE = 1,
    };

    static Layer* create();

    ~Layer() override;

    // Content size = the window size.
    bool init() override;
    // "<Layer | Tag = %d>"
    std::string getDescription() const override;

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);
    virtual void onAcceleration(Acceleration* acceleration, Event* event);

    bool isTouchEnabled() const { return _touchEnabled; }
    void setTouchEnabled(bool enabled);
    // 0: one listener for all touches at once; any other value: one at a time.
    virtual void setTouchMode(int mode);
    virtual int getTouchMode() const { return _touchMode; }
    virtual void setSwallowsTouches(bool swallows);
    virtual bool isSwallowsTouches() const { return _swallowsTouches; }
    // 0: the touch listener takes the layer's scene-graph priority; any other
    // value: that fixed priority.
    void setTouchPriority(int priority);
    int getTouchPriority() const { return _touchPriority; }

    virtual bool isAccelerometerEnabled() const { return _accelerometerEnabled; }
    virtual void setAccelerometerEnabled(bool enabled);
    virtual void setAccelerometerInterval(double interval);

    virtual bool isKeyboardEnabled() const { return _keyboardEnabled; }
    virtual void setKeyboardEnabled(bool enabled);
    virtual void onKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
    virtual void onKeyReleased(EventKeyboard::KeyCode keyCode, Event* event);
    virtual bool isKeypadEnabled() const { return _keyboardEnabled; }
    virtual void setKeypadEnabled(bool enabled) { setKeyboardEnabled(enabled); }

    EventListener* getTouchListener() const { return _touchListener; }

    // Each takes that input's listener out of the event dispatcher and
    // forgets it; the input's flag and the device stay as they are.
    void removeTouchListener();
    void removeKeyboardListener();
    void removeAccelerationListener();

protected:
    Layer();

    // A new one-by-one touch listener (autoreleased, not yet added) that hands
    // each touch to this layer's onTouch* handlers; null if none could be
    // made.
    EventListenerTouchOneByOne* makeTouchForwarder();

    // The result of the installed script engine's sendEvent; 0 without one.
    int sendScriptEvent(int kind, void* data);
    // One phase of one touch, or of several, for a Lua layer.
    int sendTouchPhase(EventTouch::EventCode phase, Touch* touch, Event* event);
    void sendTouchesPhase(EventTouch::EventCode phase, const std::vector<Touch*>& touches, Event* event);

    bool _touchEnabled;
    bool _accelerometerEnabled;
    bool _keyboardEnabled;
    EventListener* _touchListener;                    // owned by the dispatcher
    EventListenerKeyboard* _keyboardListener;         // owned by the dispatcher
    EventListenerAcceleration* _accelerationListener; // owned by the dispatcher
    int _touchMode;
    bool _swallowsTouches;
    int _touchPriority;
};

class LayerColor : public Layer, public BlendProtocol {
public:
    static LayerColor* create();
    // Null when initialisation fails.
    static LayerColor* create(const Color4B& color, float width, float height);
    static LayerColor* create(const Color4B& color);

    ~LayerColor() override;

    bool init() override;
    virtual bool initWithColor(const Color4B& color, float width, float height);
    virtual bool initWithColor(const Color4B& color);

    // "<LayerColor | Tag = %d>"
    std::string getDescription() const override;

    void setContentSize(const Size& size) override;
    void changeWidthAndHeight(float width, float height);
    void changeWidth(float width);
    void changeHeight(float height);

    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;

    const Vec2* getSquareVertices() const { return _squareVertices; }
    const Color4F* getSquareColors() const { return _squareColors; }

protected:
    LayerColor();

    void updateColor() override;
    void onDraw(Renderer* renderer, const Mat4& transform);

    BlendFunc _blendFunc;
    Vec2 _squareVertices[4];
    Color4F _squareColors[4];
    CustomCommand _customCommand;
    Vec3 _noMVPVertices[4];
};

class LayerGradient : public LayerColor {
public:
    static LayerGradient* create();
    static LayerGradient* create(const Color4B& start, const Color4B& end);
    static LayerGradient* create(const Color4B& start, const Color4B& end, const Vec2& vector);

    ~LayerGradient() override;

    bool init() override;
    virtual bool initWithColor(const Color4B& start, const Color4B& end);
    virtual bool initWithColor(const Color4B& start, const Color4B& end, const Vec2& vector);
    using LayerColor::initWithColor;

    // "<LayerGradient | Tag = %d>"
    std::string getDescription() const override;

    const Color3B& getStartColor() const { return getColor(); }
    void setStartColor(const Color3B& color) { setColor(color); }
    const Color3B& getEndColor() const { return _endColor; }
    void setEndColor(const Color3B& color);
    uint8_t getStartOpacity() const { return _startOpacity; }
    void setStartOpacity(uint8_t opacity);
    uint8_t getEndOpacity() const { return _endOpacity; }
    void setEndOpacity(uint8_t opacity);
    const Vec2& getVector() const { return _alongVector; }
    void setVector(const Vec2& vector);
    bool isCompressedInterpolation() const { return _compressedInterpolation; }
    void setCompressedInterpolation(bool compressed);

protected:
    LayerGradient();

    void updateColor() override;

    Color3B _endColor;
    uint8_t _startOpacity;
    uint8_t _endOpacity;
    Vec2 _alongVector;
    bool _compressedInterpolation;
};

class LayerMultiplex : public Layer {
public:
    // Null without a first layer to show.
    static LayerMultiplex* createWithArray(const Vector<Layer*>& layers);

    ~LayerMultiplex() override;

    bool init() override;
    bool initWithArray(const Vector<Layer*>& layers);

    // "<LayerMultiplex | Tag = %d, Layers = %d" (the number of children)
    std::string getDescription() const override;

    void addLayer(Layer* layer);
    // Shows layer n in place of the one shown; an index outside the list is
    // refused with a logged error.
    void switchTo(int n);
    // The same, and the multiplex lets go of the layer that was shown.
    void switchToAndReleaseMe(int n);

    int getEnabledLayer() const { return static_cast<int>(_enabledLayer); }
    ssize_t getLayerCount() const { return static_cast<ssize_t>(_layers.size()); }
    Layer* getLayerAt(ssize_t index) const;

protected:
    LayerMultiplex();

    bool validIndex(int n, const char* function) const;

    uint32_t _enabledLayer;
    // Retained; an entry given up by switchToAndReleaseMe is empty (null).
    std::vector<Layer*> _layers;
};

} // namespace kite
