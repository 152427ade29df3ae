/*
 * Converts between screen pixels and design units, and turns the platform's finger reports into
 * touch events. updateDesignResolutionSize derives two scales and a centred viewport rectangle
 * from the frame size, the design size and the policy; the viewport, scissor and touch conversions
 * rely on them, so the design resolution has to be set before these give scaled results. A finger
 * gets a slot and a Touch when it begins, keeps both through its moves and loses them when it ends
 * or is cancelled. The slots belong to the process, not to one view.
 */
#include "kite/view/GLViewProtocol.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/Touch.h"
#include "kite/renderer/GLApi.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kite {

namespace {

// Fingers are tracked for the whole process, across views.
Touch* g_touches[GLViewProtocol::MAX_TOUCHES] = {};
// Bit i is set while slot i of g_touches is taken; the map below leads from the platform's finger
// id to that i.
uint32_t g_indexBitsUsed = 0;
std::map<intptr_t, int> g_touchIdReorderMap;

// A width or height in pixels for the viewport or the scissor box: a size
// that is not positive (NaN included) gives an empty box, which GL takes.
GLsizei pixelExtent(float pixels)
{
    return std::max<GLsizei>(clampedCast<GLsizei>(pixels), 0);
}

// Finds the lowest free slot and reserves it at once, so two fingers of one batch cannot get the
// same one. With bits 101 in use it returns 1 and leaves 111; when the slots run out it returns
// -1.
int getUnusedIndex()
{
    for (int i = 0; i < GLViewProtocol::MAX_TOUCHES; ++i) {
        if ((g_indexBitsUsed & (1u << i)) == 0) {
            g_indexBitsUsed |= 1u << i;
            return i;
        }
    }
    return -1;
}

void removeUsedIndexBit(int index)
{
    // A shift by a negative count would be undefined, so an index outside the table is ignored.
    if (index >= 0 && index < GLViewProtocol::MAX_TOUCHES) {
        g_indexBitsUsed &= ~(1u << index);
    }
}

} // namespace

GLViewProtocol::GLViewProtocol()
    : _scaleX(1.0f), _scaleY(1.0f), _resolutionPolicy(ResolutionPolicy::UNKNOWN)
{
}

GLViewProtocol::~GLViewProtocol()
{
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->release();
    }
}

void GLViewProtocol::pollInputEvents()
{
}

void GLViewProtocol::setEventDispatcher(EventDispatcher* dispatcher)
{
    setRetained(_eventDispatcher, dispatcher);
}

void GLViewProtocol::updateDesignResolutionSize()
{
    // Guards the divisions below. On an empty size the previous scales and viewport stay in force
    // and the listener is not told.
    if (_screenSize.width <= 0 || _screenSize.height <= 0 || _designResolutionSize.width <= 0 ||
        _designResolutionSize.height <= 0) {
        return;
    }
    _scaleX = _screenSize.width / _designResolutionSize.width;
    _scaleY = _screenSize.height / _designResolutionSize.height;

    // Take a 1136 x 640 screen and a 480 x 320 design, with ratios 2.37 and 2. NO_BORDER scales by
    // 2.37 and crops the height, SHOW_ALL scales by 2 and leaves bars at the sides. FIXED_HEIGHT
    // also scales by 2 but widens the design to 568; FIXED_WIDTH scales by 2.37 and makes the
    // design 271 high. Other policies keep the two ratios and so stretch.
    switch (_resolutionPolicy) {
    case ResolutionPolicy::NO_BORDER:
        _scaleX = _scaleY = std::max(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::SHOW_ALL:
        _scaleX = _scaleY = std::min(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::FIXED_HEIGHT:
        _scaleX = _scaleY;
        _designResolutionSize.width = std::ceil(_screenSize.width / _scaleX);
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        _scaleY = _scaleX;
        _designResolutionSize.height = std::ceil(_screenSize.height / _scaleY);
        break;
    default:
        break;
    }

    const float viewPortW = _designResolutionSize.width * _scaleX;
    const float viewPortH = _designResolutionSize.height * _scaleY;
    // Centres the scaled design on the screen. In the SHOW_ALL example the viewport is 960 wide
    // and starts at x = 88; under NO_BORDER the origin can be negative, here y = -58.7.
    _viewPortRect.setRect((_screenSize.width - viewPortW) / 2, (_screenSize.height - viewPortH) / 2,
                          viewPortW, viewPortH);

    if (_designResolutionListener) {
        // Runs last, so the listener gets the size as the fixed policies adjusted it.
        _designResolutionListener(_designResolutionSize);
    }
}

void GLViewProtocol::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    if (width == 0.0f || height == 0.0f) {
        return;
    }
    _designResolutionSize.setSize(width, height);
    _resolutionPolicy = resolutionPolicy;
    updateDesignResolutionSize();
}

const Size& GLViewProtocol::getDesignResolutionSize() const
{
    return _designResolutionSize;
}

const Size& GLViewProtocol::getFrameSize() const
{
    return _screenSize;
}

void GLViewProtocol::setFrameSize(float width, float height)
{
    // Replaces the design size as well, and leaves the scales and the viewport rectangle as they
    // were; setDesignResolutionSize recomputes those.
    _designResolutionSize = _screenSize = Size(width, height);
}

Size GLViewProtocol::getVisibleSize() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER) {
        // Under NO_BORDER part of the design lies off screen: in the 1136 x 640 example 480 x
        // 270.4 of the 480 x 320 units can be seen, starting at y = 24.8.
        return Size(_screenSize.width / _scaleX, _screenSize.height / _scaleY);
    }
    return _designResolutionSize;
}

Vec2 GLViewProtocol::getVisibleOrigin() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER) {
        return Vec2((_designResolutionSize.width - _screenSize.width / _scaleX) / 2,
                    (_designResolutionSize.height - _screenSize.height / _scaleY) / 2);
    }
    return Vec2::ZERO;
}

Rect GLViewProtocol::getVisibleRect() const
{
    const Vec2 origin = getVisibleOrigin();
    const Size size = getVisibleSize();
    return Rect(origin.x, origin.y, size.width, size.height);
}

void GLViewProtocol::setViewPortInPoints(float x, float y, float w, float h)
{
    // GL wants window pixels, so the design position is scaled and then shifted by the viewport's
    // origin, while the extents are just scaled. With scale 2 and origin 88, x = 10 and w = 100
    // become 108 and 200.
    gl.Viewport(clampedCast<GLint>(x * _scaleX + _viewPortRect.origin.x),
                clampedCast<GLint>(y * _scaleY + _viewPortRect.origin.y), pixelExtent(w * _scaleX),
                pixelExtent(h * _scaleY));
}

void GLViewProtocol::setScissorInPoints(float x, float y, float w, float h)
{
    gl.Scissor(clampedCast<GLint>(x * _scaleX + _viewPortRect.origin.x),
               clampedCast<GLint>(y * _scaleY + _viewPortRect.origin.y), pixelExtent(w * _scaleX),
               pixelExtent(h * _scaleY));
}

bool GLViewProtocol::isScissorEnabled()
{
    return gl.IsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
}

Rect GLViewProtocol::getScissorRect()
{
    GLfloat params[4] = {0, 0, 0, 0};
    gl.GetFloatv(GL_SCISSOR_BOX, params);
    // The inverse of setScissorInPoints, read back from GL's own state, so the result reflects the
    // rounding to whole pixels.
    return Rect((params[0] - _viewPortRect.origin.x) / _scaleX, (params[1] - _viewPortRect.origin.y) / _scaleY,
                params[2] / _scaleX, params[3] / _scaleY);
}

void GLViewProtocol::setViewName(const std::string& viewname)
{
    _viewName = viewname;
}

Vec2 GLViewProtocol::toDesignPoint(float x, float y) const
{
    // Removes the viewport's offset before the scale: with origin 88 and scale 2, pixel 568 is
    // design x = 240. A touch on a side bar gives a coordinate outside the design area.
    return Vec2((x - _viewPortRect.origin.x) / _scaleX, (y - _viewPortRect.origin.y) / _scaleY);
}

void GLViewProtocol::dispatchTouches(int eventCode, const std::vector<Touch*>& touches)
{
    // A batch whose fingers were all skipped sends no event.
    if (touches.empty() || _eventDispatcher == nullptr) {
        return;
    }
    EventTouch touchEvent;
    touchEvent.setEventCode(static_cast<EventTouch::EventCode>(eventCode));
    touchEvent.setTouches(touches);
    // A listener may drop the last other reference to this view's dispatcher.
    EventDispatcher* dispatcher = _eventDispatcher;
    dispatcher->retain();
    dispatcher->dispatchEvent(&touchEvent);
    dispatcher->release();
}

void GLViewProtocol::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        const intptr_t id = ids[i];
        // A finger that is already down keeps its Touch; a second begin for the same id is
        // dropped.
        if (g_touchIdReorderMap.count(id) != 0) {
            continue;
        }
        const int unusedIndex = getUnusedIndex();
        // With no slot left the finger is not entered in the map, so its later moves and its end
        // are skipped too.
        if (unusedIndex == -1) {
            continue;
        }
        // The reference from new belongs to the slot until the finger ends, is cancelled or
        // resetTouches runs.
        Touch* touch = new Touch();
        g_touches[unusedIndex] = touch;
        const Vec2 p = toDesignPoint(xs[i], ys[i]);
        touch->setTouchInfo(unusedIndex, p.x, p.y);
        g_touchIdReorderMap.emplace(id, unusedIndex);
        touches.push_back(touch);
    }
    dispatchTouches(static_cast<int>(EventTouch::EventCode::BEGAN), touches);
}

void GLViewProtocol::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        auto it = g_touchIdReorderMap.find(ids[i]);
        if (it == g_touchIdReorderMap.end()) {
            continue;
        }
        Touch* touch = g_touches[it->second];
        if (touch == nullptr) {
            return;
        }
        const Vec2 p = toDesignPoint(xs[i], ys[i]);
        touch->setTouchInfo(it->second, p.x, p.y);
        touches.push_back(touch);
    }
    dispatchTouches(static_cast<int>(EventTouch::EventCode::MOVED), touches);
}

void GLViewProtocol::handleTouchesOfEndOrCancel(int eventCode, int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    bool dispatch = true;
    for (int i = 0; i < num; ++i) {
        auto it = g_touchIdReorderMap.find(ids[i]);
        if (it == g_touchIdReorderMap.end()) {
            continue;
        }
        const int index = it->second;
        Touch* touch = g_touches[index];
        if (touch == nullptr) {
            dispatch = false;
            break;
        }
        const Vec2 p = toDesignPoint(xs[i], ys[i]);
        touch->setTouchInfo(index, p.x, p.y);
        touches.push_back(touch);
        g_touches[index] = nullptr;
        removeUsedIndexBit(index);
        // Erased last, since this invalidates the iterator. From here the id may begin again, even
        // from a listener of the event sent below.
        g_touchIdReorderMap.erase(it);
    }
    if (dispatch) {
        dispatchTouches(eventCode, touches);
    }
    // The slots are already free: the touches go away here (or with the
    // last listener that kept one), dispatched or not.
    for (Touch* touch : touches) {
        touch->release();
    }
}

void GLViewProtocol::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesOfEndOrCancel(static_cast<int>(EventTouch::EventCode::ENDED), num, ids, xs, ys);
}

void GLViewProtocol::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesOfEndOrCancel(static_cast<int>(EventTouch::EventCode::CANCELLED), num, ids, xs, ys);
}

void GLViewProtocol::resetTouches()
{
    // Forgets the fingers without sending an event, so listeners hear neither an end nor a cancel.
    // Later reports for the old ids are ignored until they begin again.
    for (Touch*& touch : g_touches) {
        if (touch != nullptr) {
            touch->release();
            touch = nullptr;
        }
    }
    g_indexBitsUsed = 0;
    g_touchIdReorderMap.clear();
}

int GLViewProtocol::getActiveTouchCount()
{
    return static_cast<int>(g_touchIdReorderMap.size());
}

} // namespace kite
