/*
 * Implements a node that turns touches, keys and acceleration into script events, and three nodes
 * built on it: a coloured rectangle, a gradient, and a switcher that shows one of its layers at a
 * time. Input goes from a dispatcher listener, whose lambdas capture the layer, to a handler and
 * on through sendScriptEvent to the script engine. Colour goes from the displayed colour and
 * opacity through updateColor into four corner colours, which onDraw gives to GL with corners that
 * draw has already transformed. The switcher keeps its own reference to each layer, but adds only
 * the shown one as a child.
 */
#include "kite/scene/Layer.h"

#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/StringUtils.h"
#include "kite/platform/Device.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"

#include <cmath>

namespace kite {

// ---- Layer ------------------------------------------------------------------------

Layer::Layer()
    : _touchEnabled(false),
      _accelerometerEnabled(false),
      _keyboardEnabled(false),
      _touchListener(nullptr),
      _keyboardListener(nullptr),
      _accelerationListener(nullptr),
      _touchMode(static_cast<int>(TouchMode::ALL_AT_ONCE)),
      _swallowsTouches(true),
      _touchPriority(0)
{
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Layer::~Layer()
{
    // A listener at a fixed priority is not tied to the layer: it must not
    // outlive it.
    removeTouchListener();
}

Layer* Layer::create()
{
    return autoreleasedIfInitialised(new Layer());
}

bool Layer::init()
{
    setContentSize(RunningLoop::current().winSize);
    return true;
}

std::string Layer::getDescription() const
{
    return StringUtils::format("<Layer | Tag = %d>", _tag);
}

// The way to the script engine for every input handler. The data lives on the caller's stack, so
// it is valid only during the call. Without an engine the result is 0, the same as a handler that
// returns 0.
int Layer::sendScriptEvent(int kind, void* data)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine();
    if (engine == nullptr) {
        return 0;
    }
    // A handler may remove this layer; keep it alive across the call.
    retain();
    ScriptEvent event(static_cast<ScriptEventKind>(kind), data);
    const int result = engine->sendEvent(&event);
    // This may destroy the layer, so the result is already in a local, and callers must not touch
    // members after sendScriptEvent returns.
    release();
    return result;
}

int Layer::sendTouchPhase(EventTouch::EventCode phase, Touch* touch, Event* event)
{
    ScriptTouchData data(static_cast<int>(phase), this, touch, event);
    return sendScriptEvent(kTouchEvent, &data);
}

void Layer::sendTouchesPhase(EventTouch::EventCode phase, const std::vector<Touch*>& touches, Event* event)
{
    ScriptTouchesData data(static_cast<int>(phase), this, &touches, event);
    sendScriptEvent(kTouchesEvent, &data);
}

namespace {

// Takes the listener in `slot` out of the dispatcher (which owns it) and
// empties the slot.
template <class Listener>
void removeListener(EventDispatcher* dispatcher, Listener*& slot)
{
    if (dispatcher != nullptr && slot != nullptr) {
        dispatcher->removeEventListener(slot);
    }
    // Emptied even without a dispatcher. setTouchEnabled builds a new listener only when its slot
    // is null, so a pointer left here would block the next enabling.
    slot = nullptr;
}

} // namespace

void Layer::removeTouchListener()
{
    removeListener(_eventDispatcher, _touchListener);
}

void Layer::removeKeyboardListener()
{
    removeListener(_eventDispatcher, _keyboardListener);
}

void Layer::removeAccelerationListener()
{
    removeListener(_eventDispatcher, _accelerationListener);
}

// Builds the listener from the mode, swallow flag and priority as they are at this moment; later
// changes to those reach it only when it is rebuilt, which their setters do.
void Layer::setTouchEnabled(bool enabled)
{
    if (_touchEnabled == enabled) {
        return;
    }
    _touchEnabled = enabled;
    if (!enabled) {
        removeTouchListener();
        return;
    }
    if (_touchListener != nullptr || _eventDispatcher == nullptr) {
        return;
    }
    // Any mode value other than ALL_AT_ONCE selects the one-by-one listener. The swallow flag
    // applies only to that kind.
    if (_touchMode != static_cast<int>(TouchMode::ALL_AT_ONCE)) {
        auto* listener = makeTouchForwarder();
        if (listener == nullptr) {
            return;
        }
        listener->setSwallowTouches(_swallowsTouches);
        _touchListener = listener;
    } else {
        auto* listener = EventListenerTouchAllAtOnce::create();
        if (listener == nullptr) {
            return;
        }
        listener->onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
        listener->onTouchesMoved = [this](const std::vector<Touch*>& t, Event* e) { onTouchesMoved(t, e); };
        listener->onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
        listener->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) { onTouchesCancelled(t, e); };
        _touchListener = listener;
    }
    // Priority 0 means scene graph order, tied to this layer. Any other value registers at a fixed
    // priority, and the listener then has to be taken out explicitly, as the destructor does.
    if (_touchPriority != 0) {
        _eventDispatcher->addEventListenerWithFixedPriority(_touchListener, _touchPriority);
    } else {
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
    }
}

// Returns a listener that is not registered yet; the caller sets its swallow flag and adds it to
// the dispatcher. The lambdas hold a bare this, so the listener must be removed before the layer
// goes.
EventListenerTouchOneByOne* Layer::makeTouchForwarder()
{
    auto* listener = EventListenerTouchOneByOne::create();
    if (listener == nullptr) {
        return nullptr;
    }
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    return listener;
}

void Layer::setTouchMode(int mode)
{
    if (_touchMode == mode) {
        return;
    }
    _touchMode = mode;
    // Enabling again would return at once because the flag is unchanged, so touch is switched off
    // and on to rebuild the listener with the new mode. While touch is off the value is only
    // stored. The next two setters work the same way.
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setSwallowsTouches(bool swallows)
{
    if (_swallowsTouches == swallows) {
        return;
    }
    _swallowsTouches = swallows;
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setTouchPriority(int priority)
{
    if (_touchPriority == priority) {
        return;
    }
    _touchPriority = priority;
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

// The only touch handler whose result matters. A layer not driven by Lua answers true; for a Lua
// layer a script result of 0, which is also what a missing engine gives, becomes false.
bool Layer::onTouchBegan(Touch* touch, Event* event)
{
    if (_scriptType != kScriptTypeLua) {
        return true;
    }
    return sendTouchPhase(EventTouch::EventCode::BEGAN, touch, event) != 0;
}

void Layer::onTouchMoved(Touch* touch, Event* event)
{
    if (_scriptType == kScriptTypeLua) {
        sendTouchPhase(EventTouch::EventCode::MOVED, touch, event);
    }
}

void Layer::onTouchEnded(Touch* touch, Event* event)
{
    if (_scriptType == kScriptTypeLua) {
        sendTouchPhase(EventTouch::EventCode::ENDED, touch, event);
    }
}

void Layer::onTouchCancelled(Touch* touch, Event* event)
{
    if (_scriptType == kScriptTypeLua) {
        sendTouchPhase(EventTouch::EventCode::CANCELLED, touch, event);
    }
}

// The handlers for whole touch sets send one event with the full vector and drop the script's
// result. The vector is passed by address, so the script side sees it only for the length of the
// call.
void Layer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType == kScriptTypeLua) {
        sendTouchesPhase(EventTouch::EventCode::BEGAN, touches, event);
    }
}

void Layer::onTouchesMoved(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType == kScriptTypeLua) {
        sendTouchesPhase(EventTouch::EventCode::MOVED, touches, event);
    }
}

void Layer::onTouchesEnded(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType == kScriptTypeLua) {
        sendTouchesPhase(EventTouch::EventCode::ENDED, touches, event);
    }
}

void Layer::onTouchesCancelled(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType == kScriptTypeLua) {
        sendTouchesPhase(EventTouch::EventCode::CANCELLED, touches, event);
    }
}

// Switches the device sensor first, then replaces the listener. Any old listener is removed before
// a new one is made, so the slot never refers to more than one registration.
void Layer::setAccelerometerEnabled(bool enabled)
{
    if (_accelerometerEnabled == enabled) {
        return;
    }
    _accelerometerEnabled = enabled;
    Device::setAccelerometerEnabled(enabled);
    removeAccelerationListener();
    if (enabled && _eventDispatcher != nullptr) {
        _accelerationListener =
            EventListenerAcceleration::create([this](Acceleration* a, Event* e) { onAcceleration(a, e); });
        if (_accelerationListener != nullptr) {
            _eventDispatcher->addEventListenerWithSceneGraphPriority(_accelerationListener, this);
        }
    }
}

void Layer::setAccelerometerInterval(double interval)
{
    // Ignored unless the layer is running with its accelerometer enabled. The interval is not
    // stored, so a value given too early has to be given again later.
    if (_accelerometerEnabled && _running) {
        Device::setAccelerometerInterval(static_cast<float>(interval));
    }
}

void Layer::onAcceleration(Acceleration* acceleration, Event*)
{
    // Acceleration and keys go to any script type, while the touch handlers above answer to Lua
    // only.
    if (_scriptType != kScriptTypeNone) {
        ScriptEventObjectData data(this, acceleration);
        sendScriptEvent(kAccelerometerEvent, &data);
    }
}

// Keyboard listeners are registered in scene graph order only; unlike touch there is no fixed
// priority to choose.
void Layer::setKeyboardEnabled(bool enabled)
{
    if (_keyboardEnabled == enabled) {
        return;
    }
    _keyboardEnabled = enabled;
    removeKeyboardListener();
    if (enabled && _eventDispatcher != nullptr) {
        _keyboardListener = EventListenerKeyboard::create();
        if (_keyboardListener != nullptr) {
            _keyboardListener->onKeyPressed = [this](EventKeyboard::KeyCode k, Event* e) { onKeyPressed(k, e); };
            _keyboardListener->onKeyReleased = [this](EventKeyboard::KeyCode k, Event* e) { onKeyReleased(k, e); };
            _eventDispatcher->addEventListenerWithSceneGraphPriority(_keyboardListener, this);
        }
    }
}

// Does nothing by default: a script hears of a key once, on its release, through onKeyReleased.
void Layer::onKeyPressed(EventKeyboard::KeyCode, Event*)
{
}

void Layer::onKeyReleased(EventKeyboard::KeyCode keyCode, Event*)
{
    if (_scriptType != kScriptTypeNone) {
        ScriptKeypadData data(static_cast<int32_t>(keyCode), this);
        sendScriptEvent(kKeypadEvent, &data);
    }
}

// ---- LayerColor -------------------------------------------------------------------

LayerColor::LayerColor() : _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED) {}

LayerColor::~LayerColor() = default;

LayerColor* LayerColor::create()
{
    return autoreleasedIfInitialised(new LayerColor());
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height)
{
    using InitWithColorAndSize = bool (LayerColor::*)(const Color4B&, float, float);
    // initWithColor is overloaded, so its address is ambiguous until the cast picks one signature.
    // The same cast appears in the other factories that pass it.
    return autoreleasedIfInitialised(new LayerColor(), static_cast<InitWithColorAndSize>(&LayerColor::initWithColor),
                                     color, width, height);
}

LayerColor* LayerColor::create(const Color4B& color)
{
    using InitWithColor = bool (LayerColor::*)(const Color4B&);
    return autoreleasedIfInitialised(new LayerColor(), static_cast<InitWithColor>(&LayerColor::initWithColor), color);
}

bool LayerColor::init()
{
    // The default is fully transparent black at window size, so such a layer shows nothing until
    // it gets a colour and an opacity.
    const Size s = RunningLoop::current().winSize;
    return initWithColor(Color4B(0, 0, 0, 0), s.width, s.height);
}

bool LayerColor::initWithColor(const Color4B& color)
{
    const Size s = RunningLoop::current().winSize;
    return initWithColor(color, s.width, s.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height)
{
    if (!Layer::init()) {
        return false;
    }
    // updateColor writes the colour channels without multiplying them by alpha, so the blend
    // function has to do that; this replaces the premultiplied one set by the constructor.
    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    _displayedColor = _realColor = Color3B(color.r, color.g, color.b);
    _displayedOpacity = _realOpacity = color.a;
    // setContentSize writes only the coordinates that depend on the size. The others, among them
    // both of corner 0, must already be zero, so this comes before that call.
    for (Vec2& v : _squareVertices) {
        v = Vec2::ZERO;
    }
    updateColor();
    setContentSize(Size(width, height));
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP));
    return true;
}

std::string LayerColor::getDescription() const
{
    return StringUtils::format("<LayerColor | Tag = %d>", _tag);
}

// Corners in triangle strip order: 0 lower left, 1 lower right, 2 upper left, 3 upper right. They
// are written before the base call, so they are right even if the base finds the size unchanged.
void LayerColor::setContentSize(const Size& size)
{
    _squareVertices[1].x = size.width;
    _squareVertices[2].y = size.height;
    _squareVertices[3].x = size.width;
    _squareVertices[3].y = size.height;
    Layer::setContentSize(size);
}

void LayerColor::changeWidthAndHeight(float width, float height)
{
    setContentSize(Size(width, height));
}

void LayerColor::changeWidth(float width)
{
    setContentSize(Size(width, _contentSize.height));
}

void LayerColor::changeHeight(float height)
{
    setContentSize(Size(_contentSize.width, height));
}

// Copies the displayed colour into all four corners. It has to run after any change of colour or
// opacity, since onDraw reads only _squareColors.
void LayerColor::updateColor()
{
    for (Color4F& c : _squareColors) {
        c.r = _displayedColor.r / 255.0f;
        c.g = _displayedColor.g / 255.0f;
        c.b = _displayedColor.b / 255.0f;
        c.a = _displayedOpacity / 255.0f;
    }
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, bool)
{
    if (renderer == nullptr) {
        return;
    }
    _customCommand.init(_globalZOrder);
    _customCommand.func = [this, renderer, transform] { onDraw(renderer, transform); };
    renderer->addCommand(&_customCommand);

    // The program takes positions that are already transformed, so the transform and the division
    // by w are done here on the CPU. The queued command keeps only a pointer to the node and reads
    // these members when it runs, so filling them after addCommand is in time.
    for (int i = 0; i < 4; ++i) {
        Vec4 pos(_squareVertices[i].x, _squareVertices[i].y, _positionZ, 1.0f);
        transform.transformVector(&pos);
        _noMVPVertices[i] = Vec3(pos.x / pos.w, pos.y / pos.w, pos.z / pos.w);
    }
}

void LayerColor::onDraw(Renderer* renderer, const Mat4& transform)
{
    GLProgram* program = getGLProgram();
    if (program == nullptr) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_COLOR);
    // With buffer 0 bound, the pointers below are addresses in client memory. GL reads them at
    // DrawArrays, so the arrays are members and not locals. Stride 0 means tightly packed: three
    // floats for a position, four for a colour.
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, _noMVPVertices);
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, 0, _squareColors);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(4);
}

// ---- LayerGradient ----------------------------------------------------------------

LayerGradient::LayerGradient()
    : _endColor(0, 0, 0),
      _startOpacity(255),
      _endOpacity(255),
      _alongVector(0.0f, -1.0f),
      _compressedInterpolation(true)
{
}

LayerGradient::~LayerGradient() = default;

LayerGradient* LayerGradient::create()
{
    return autoreleasedIfInitialised(new LayerGradient());
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end)
{
    using InitWithColors = bool (LayerGradient::*)(const Color4B&, const Color4B&);
    return autoreleasedIfInitialised(new LayerGradient(), static_cast<InitWithColors>(&LayerGradient::initWithColor),
                                     start, end);
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end, const Vec2& vector)
{
    using InitWithColorsAndVector = bool (LayerGradient::*)(const Color4B&, const Color4B&, const Vec2&);
    return autoreleasedIfInitialised(
        new LayerGradient(), static_cast<InitWithColorsAndVector>(&LayerGradient::initWithColor), start, end, vector);
}

bool LayerGradient::init()
{
    return initWithColor(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end)
{
    return initWithColor(start, end, Vec2(0.0f, -1.0f));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& vector)
{
    // The gradient's fields are set before the base init, because that calls updateColor, which
    // works from them.
    _endColor = Color3B(end.r, end.g, end.b);
    _endOpacity = end.a;
    _startOpacity = start.a;
    _alongVector = vector;
    _compressedInterpolation = true;
    // The start colour becomes the layer's own colour, but its alpha stays in _startOpacity and
    // the layer's opacity starts at 255. Passing an alpha of 128 here too would apply it twice and
    // give about 64.
    return LayerColor::initWithColor(Color4B(start.r, start.g, start.b, 255));
}

std::string LayerGradient::getDescription() const
{
    return StringUtils::format("<LayerGradient | Tag = %d>", _tag);
}

// The corner colours are worked out ahead and not at draw time, so this setter and the ones after
// it end with updateColor; without it the change would not show.
void LayerGradient::setEndColor(const Color3B& color)
{
    _endColor = color;
    updateColor();
}

void LayerGradient::setStartOpacity(uint8_t opacity)
{
    _startOpacity = opacity;
    updateColor();
}

void LayerGradient::setEndOpacity(uint8_t opacity)
{
    _endOpacity = opacity;
    updateColor();
}

void LayerGradient::setVector(const Vec2& vector)
{
    _alongVector = vector;
    updateColor();
}

void LayerGradient::setCompressedInterpolation(bool compressed)
{
    _compressedInterpolation = compressed;
    updateColor();
}

// Gives each corner a mix of start and end colour according to how far it lies along the vector.
// The start colour is the displayed colour, so tinting the layer changes the start and leaves the
// end alone.
void LayerGradient::updateColor()
{
    LayerColor::updateColor();

    const float h = std::sqrt(_alongVector.x * _alongVector.x + _alongVector.y * _alongVector.y);
    // A zero vector has no direction and would divide by zero. The flat colour written by the base
    // call stays, with the layer's opacity and without the start opacity.
    if (h == 0.0f) {
        return;
    }
    const float c = 1.4142135f;
    Vec2 u(_alongVector.x / h, _alongVector.y / h);
    // Stretches the unit vector until |x| + |y| is the square root of 2, so that the extreme
    // corners reach the pure start and end colours. Uncompressed, the vector (0, -1) gives the
    // corners only about 0.15 and 0.85 of the start colour.
    if (_compressedInterpolation) {
        const float h2 = 1.0f / (std::fabs(u.x) + std::fabs(u.y));
        u = Vec2(u.x * h2 * c, u.y * h2 * c);
    }
    // The layer's opacity scales both ends, so fading the layer fades the whole gradient and keeps
    // the ratio between the two alphas.
    const float opacity = _displayedOpacity / 255.0f;
    const Color4F S(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                    _startOpacity * opacity / 255.0f);
    const Color4F E(_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f,
                    _endOpacity * opacity / 255.0f);
    // k runs from 0 to 2c at most, so t runs from 0, the end colour, to 1, the start colour.
    auto mix = [&](float k) {
        const float t = k / (2.0f * c);
        return Color4F(E.r + (S.r - E.r) * t, E.g + (S.g - E.g) * t, E.b + (S.b - E.b) * t, E.a + (S.a - E.a) * t);
    };
    // With the vector (0, -1) and compression, u is (0, -1.414): the lower corners 0 and 1 get k =
    // 0, the end colour, and the upper corners 2 and 3 get k = 2.828, the start colour. The signs
    // follow the corner order of setContentSize.
    _squareColors[0] = mix(c + u.x + u.y);
    _squareColors[1] = mix(c - u.x + u.y);
    _squareColors[2] = mix(c + u.x - u.y);
    _squareColors[3] = mix(c - u.x - u.y);
}

// ---- LayerMultiplex ---------------------------------------------------------------

LayerMultiplex::LayerMultiplex() : _enabledLayer(0) {}

LayerMultiplex::~LayerMultiplex()
{
    // Each remaining slot holds a reference taken in addLayer, given back here. Hidden layers are
    // not children, so they are cleaned up from this list. Slots emptied by switchToAndReleaseMe
    // are null.
    for (Layer* layer : _layers) {
        if (layer != nullptr) {
            layer->cleanup();
            layer->release();
        }
    }
}

LayerMultiplex* LayerMultiplex::createWithArray(const Vector<Layer*>& layers)
{
    return autoreleasedIfInitialised(new LayerMultiplex(), &LayerMultiplex::initWithArray, layers);
}

// Leaves the list empty, so index 0 names no layer yet. The switch functions therefore compare
// _enabledLayer with the size before using it.
bool LayerMultiplex::init()
{
    if (!Layer::init()) {
        return false;
    }
    _enabledLayer = 0;
    return true;
}

bool LayerMultiplex::initWithArray(const Vector<Layer*>& layers)
{
    if (layers.empty()) {
        cpp_log("error", "LayerMultiplex::createWithArray: no layer to show\n");
        return false;
    }
    if (!Layer::init()) {
        return false;
    }
    for (Layer* layer : layers) {
        addLayer(layer);
    }
    _enabledLayer = 0;
    addChild(_layers[0]);
    return true;
}

std::string LayerMultiplex::getDescription() const
{
    return StringUtils::format("<LayerMultiplex | Tag = %d, Layers = %d", _tag, static_cast<int>(_children.size()));
}

// Takes a reference and appends; the layer is not shown until a switch selects its index. The
// reference keeps it alive while it is not a child.
void LayerMultiplex::addLayer(Layer* layer)
{
    if (layer == nullptr) {
        cpp_log("error", "LayerMultiplex::addLayer: layer must not be null\n");
        return;
    }
    layer->retain();
    _layers.push_back(layer);
}

// Null for an index out of range and also for a slot whose layer was released, so callers must
// test the result even for a valid index.
Layer* LayerMultiplex::getLayerAt(ssize_t index) const
{
    if (index < 0 || index >= static_cast<ssize_t>(_layers.size())) {
        return nullptr;
    }
    return _layers[index];
}

// Checks the range only; a slot emptied earlier still passes, which is why the switch functions
// also test the entry for null.
bool LayerMultiplex::validIndex(int n, const char* function) const
{
    if (n < 0 || n >= static_cast<int>(_layers.size())) {
        cpp_log("error", "LayerMultiplex::%s: Invalid index %d (%d layers)\n", function, n,
                static_cast<int>(_layers.size()));
        return false;
    }
    return true;
}

void LayerMultiplex::switchTo(int n)
{
    if (!validIndex(n, "switchTo")) {
        return;
    }
    // The child is removed with cleanup, but the reference in _layers keeps it for a later switch.
    // Switching to the index already shown takes the layer off, cleans it up and adds it again.
    if (_enabledLayer < _layers.size() && _layers[_enabledLayer] != nullptr) {
        removeChild(_layers[_enabledLayer], true);
    }
    _enabledLayer = static_cast<uint32_t>(n);
    if (_layers[n] != nullptr) {
        addChild(_layers[n]);
    }
}

// Like switchTo, but gives up the layer that was shown. With A, B, C and A shown, switching to 2
// leaves null, B, C with C shown.
void LayerMultiplex::switchToAndReleaseMe(int n)
{
    if (!validIndex(n, "switchToAndReleaseMe")) {
        return;
    }
    if (_enabledLayer < _layers.size() && _layers[_enabledLayer] != nullptr) {
        Layer* shown = _layers[_enabledLayer];
        removeChild(shown, true);
        // The slot is set to null and not erased, so the other layers keep their indices. The
        // list's reference is released last, after the layer has left the children.
        _layers[_enabledLayer] = nullptr;
        shown->release();
    }
    _enabledLayer = static_cast<uint32_t>(n);
    // If n was the shown index, its slot has just been emptied, so nothing is added and no layer
    // is shown.
    if (_layers[n] != nullptr) {
        addChild(_layers[n]);
    }
}

} // namespace kite
