/*
 * Scrolls content larger than its view by moving one inner container, to which the child calls are
 * forwarded. The view's own touches and those handed up by a child run the same press, move and
 * release handlers: a move goes through scrollChildren, which cuts the step at the edge limits and
 * fires events, and a release starts a bounce or an inertia scroll. Those two, like timed scrolls,
 * are just state that update advances frame by frame, so nothing glides until the view has been
 * entered and scheduled. The edge limits derive from _size and must be refreshed whenever it
 * changes.
 */
#include "kite/widgets/UIScrollView.h"

#include "kite/foundation/Touch.h"

#include <algorithm>
#include <cmath>

namespace kite::ui {

// Unit vectors for the way the content travels, with y pointing up; endSlide picks one by the sign
// of the drag.
const Vec2 ScrollView::SCROLLDIR_UP(0.0f, 1.0f);
const Vec2 ScrollView::SCROLLDIR_DOWN(0.0f, -1.0f);
const Vec2 ScrollView::SCROLLDIR_LEFT(-1.0f, 0.0f);
const Vec2 ScrollView::SCROLLDIR_RIGHT(1.0f, 0.0f);

namespace {

// A bounce takes this long, whatever its distance.
constexpr float kBounceTime = 0.2f;
// The fastest an inertia scroll starts, in points per second.
constexpr float kAutoScrollMaxSpeed = 1000.0f;
// The deceleration of an inertia scroll, in points per second squared.
constexpr float kAutoScrollAcceleration = -1000.0f;
// A release this soon after the press starts no inertia scroll.
constexpr float kMinSlideTime = 0.016f;

} // namespace

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() = default;

ScrollView* ScrollView::create()
{
    return createInitialised<ScrollView>();
}

Ref* ScrollView::createInstance()
{
    return create();
}

bool ScrollView::init()
{
    // The container used below is made in initRenderer, which Layout's init must have run by the
    // time it succeeds; on failure the pointer is left alone.
    if (!Layout::init()) {
        return false;
    }
    setClippingEnabled(true);
    // The container covers at least the whole view, so it must leave touches to the view instead
    // of taking them itself.
    _innerContainer->setTouchEnabled(false);
    return true;
}

std::string ScrollView::getDescription() const
{
    return "ScrollView";
}

void ScrollView::initRenderer()
{
    // The container is added through Layout::addChild by name, because this class's own addChild
    // forwards to the container and would try to add it to itself.
    Layout::initRenderer();
    _innerContainer = Layout::create();
    Layout::addChild(_innerContainer, 1, 1);
}

void ScrollView::onEnter()
{
    Layout::onEnter();
    // Without the per-frame update no inertia scroll, timed scroll or bounce would advance, and
    // the press duration would stay at zero.
    scheduleUpdate();
}

// ---- size ----

void ScrollView::onSizeChanged()
{
    Layout::onSizeChanged();
    // The plain boundaries are the view's own edges. The bounce boundaries lie a third of the view
    // further in: in a view 300 high, the content's bottom edge may be dragged up to 100 and its
    // top edge down to 200 before scrollChildren stops it.
    _topBoundary = _size.height;
    _rightBoundary = _size.width;
    _bottomBoundary = 0.0f;
    _leftBoundary = 0.0f;
    float bounceY = _topBoundary / 3.0f;
    float bounceX = _rightBoundary / 3.0f;
    _bounceTopBoundary = _size.height - bounceY;
    _bounceBottomBoundary = bounceY;
    _bounceLeftBoundary = bounceX;
    _bounceRightBoundary = _size.width - bounceX;
    // With no container yet, the boundaries are all there is to refresh.
    if (_innerContainer == nullptr) {
        return;
    }
    const Size& inner = _innerContainer->getSize();
    // The content may grow with the view but is not shrunk, so it covers the view on both axes: a
    // 400 wide content in a view widened to 500 becomes 500 wide. The sign of innerMinX and
    // innerMinY relies on this.
    _innerContainer->setSize(Size(std::max(inner.width, _size.width), std::max(inner.height, _size.height)));
    // A resize drops the scroll position and shows the top left corner of the content. For a view
    // 300 high with content 900 high, y becomes -600.
    _innerContainer->setPosition(Vec2(0.0f, innerMinY()));
}

void ScrollView::setInnerContainerSize(const Size& size)
{
    // A scroll-event handler may remove this view, or call this setter
    // again: such a call resizes and places the content but fires no
    // events, so the setter and the handler cannot call each other without
    // end.
    RetainScope keep(this);
    // The depth is lowered by the destructor of the guard below, so it is restored on every way
    // out. The outermost call runs at depth 1 and still fires events; fireEvent mutes anything
    // deeper.
    ++_resizeDepth;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{_resizeDepth};

    const float innerWidth = _size.width;
    const float innerHeight = _size.height;
    // Copied by value, since setSize on the next line replaces the size that the offsets are
    // computed from.
    const Size originalInnerSize = _innerContainer->getSize();
    _innerContainer->setSize(Size(std::max(size.width, innerWidth), std::max(size.height, innerHeight)));
    const Size& newSize = _innerContainer->getSize();
    // Growing moves the top edge up while the position stays, so the content is scrolled by the
    // difference to keep its top in place. From 400 to 600 high the offset is -200: a top edge
    // that rose from 300 to 500 comes back to 300.
    const float offsetY = originalInnerSize.height - newSize.height;
    switch (_direction) {
    case Direction::VERTICAL:
        scrollChildren(0.0f, offsetY);
        break;
    case Direction::HORIZONTAL:
        // Horizontally the left part stays in place, so a correction is needed just when shrinking
        // pulled the right edge to or inside the view. In a view 300 wide with content 600 wide at
        // x -300, shrinking to 400 puts the right edge at 100; the offset of 200 brings it back to
        // 300.
        if (_innerContainer->getRightInParent() <= innerWidth) {
            scrollChildren(originalInnerSize.width - newSize.width, 0.0f);
        }
        break;
    case Direction::BOTH: {
        float offsetX = 0.0f;
        if (_innerContainer->getRightInParent() <= innerWidth) {
            offsetX = originalInnerSize.width - newSize.width;
        }
        scrollChildren(offsetX, offsetY);
        break;
    }
    default:
        break;
    }
    // With bouncing enabled the scroll above stops at the bounce limits, not at the view's edges,
    // and a direction without scrolling moves nothing at all. These checks therefore pin an edge
    // that ended up inside the view. The anchor terms convert an edge coordinate into the position
    // that puts the edge there.
    const Vec2 anchor = _innerContainer->getAnchorPoint();
    if (_innerContainer->getLeftInParent() > 0.0f) {
        _innerContainer->setPosition(Vec2(anchor.x * newSize.width, _innerContainer->getPosition().y));
    }
    if (_innerContainer->getRightInParent() < innerWidth) {
        _innerContainer->setPosition(
            Vec2(innerWidth - (1.0f - anchor.x) * newSize.width, _innerContainer->getPosition().y));
    }
    if (_innerContainer->getPosition().y > 0.0f) {
        _innerContainer->setPosition(Vec2(_innerContainer->getPosition().x, anchor.y * newSize.height));
    }
    if (_innerContainer->getTopInParent() < innerHeight) {
        _innerContainer->setPosition(
            Vec2(_innerContainer->getPosition().x, innerHeight - (1.0f - anchor.y) * newSize.height));
    }
}

const Size& ScrollView::getInnerContainerSize() const
{
    return _innerContainer->getSize();
}

void ScrollView::setDirection(Direction direction)
{
    // Nothing is moved or stopped here; the new direction takes effect at the next scroll step.
    _direction = direction;
}

// ---- listeners ----

void ScrollView::addEventListenerScrollView(Ref* target, SEL_ScrollViewEvent selector)
{
    // Replaces the previous pair. The callable set by addEventListener is kept separately, so both
    // kinds of listener can be active together.
    _scrollViewEventListener = target;
    _scrollViewEventSelector = selector;
}

void ScrollView::addEventListener(const ccScrollViewCallback& callback)
{
    _eventCallback = callback;
}

void ScrollView::fireEvent(EventType type)
{
    // Depth 2 or more means a handler called setInnerContainerSize again from inside an event.
    // Once that inner call returns, the rest of the outer one fires events as usual.
    if (_resizeDepth > 1) {
        return;
    }
    notifyListeners(ListenerOrder::SelectorFirst, _eventCallback, _scrollViewEventListener, _scrollViewEventSelector,
                    type);
}

// ---- moving the content ----

void ScrollView::moveChildren(float offsetX, float offsetY)
{
    // No limits are applied here. Callers cut the offset first, as scrollChildren and
    // bounceChildren do.
    _moveChildPoint = _innerContainer->getPosition() + Vec2(offsetX, offsetY);
    _innerContainer->setPosition(_moveChildPoint);
}

// Moves the content by the offset after cutting it at the edge limits for the current direction.
// Returns false when a limit was reached, which tells an automatic scroll to stop and look for a
// bounce.
bool ScrollView::scrollChildren(float touchOffsetX, float touchOffsetY)
{
    // Fired before the move, and also for a zero offset, so a handler that reads the position sees
    // the one before this step.
    fireEvent(EventType::SCROLLING);
    const float leftLimit = _bounceEnabled ? _bounceLeftBoundary : _leftBoundary;
    const float rightLimit = _bounceEnabled ? _bounceRightBoundary : _rightBoundary;
    const float bottomLimit = _bounceEnabled ? _bounceBottomBoundary : _bottomBoundary;
    const float topLimit = _bounceEnabled ? _bounceTopBoundary : _topBoundary;
    bool scrollEnabled = true;
    float dx = touchOffsetX;
    float dy = touchOffsetY;

    // Each of the four cutters compares where its edge would land with the limit and, on reaching
    // it, rewrites the shared offset so that the edge lands exactly there. With a bottom limit of
    // 100, an edge at 90 and a step of 30, the step becomes 10. An edge already past the limit
    // gets an offset that pulls it back.
    auto cutBottom = [&] {
        const float bottom = _innerContainer->getBottomInParent();
        if (bottom + dy >= bottomLimit) {
            dy = bottomLimit - bottom;
            fireEvent(EventType::SCROLL_TO_BOTTOM);
            scrollEnabled = false;
        }
    };
    auto cutTop = [&] {
        const float top = _innerContainer->getTopInParent();
        if (top + dy <= topLimit) {
            dy = topLimit - top;
            fireEvent(EventType::SCROLL_TO_TOP);
            scrollEnabled = false;
        }
    };
    auto cutRight = [&] {
        const float right = _innerContainer->getRightInParent();
        if (right + dx <= rightLimit) {
            dx = rightLimit - right;
            fireEvent(EventType::SCROLL_TO_RIGHT);
            scrollEnabled = false;
        }
    };
    auto cutLeft = [&] {
        const float left = _innerContainer->getLeftInParent();
        if (left + dx >= leftLimit) {
            dx = leftLimit - left;
            fireEvent(EventType::SCROLL_TO_LEFT);
            scrollEnabled = false;
        }
    };

    switch (_direction) {
    case Direction::VERTICAL:
        // Both edges are tested whatever the sign of the offset, the second against the offset the
        // first may have cut. Content resting exactly on a limit thus reports that edge again even
        // for a zero step.
        cutBottom();
        cutTop();
        moveChildren(0.0f, dy);
        break;
    case Direction::HORIZONTAL:
        cutRight();
        cutLeft();
        moveChildren(dx, 0.0f);
        break;
    case Direction::BOTH:
        // With two free axes, just the edge the content is moving towards is tested, so an axis
        // that stands still reports no edge and does not end the scroll.
        if (dx > 0.0f) {
            cutLeft();
        } else if (dx < 0.0f) {
            cutRight();
        }
        if (dy > 0.0f) {
            cutBottom();
        } else if (dy < 0.0f) {
            cutTop();
        }
        moveChildren(dx, dy);
        break;
    default:
        break;
    }
    return scrollEnabled;
}

// ---- auto scroll ----

void ScrollView::stopAutoScrollChildren()
{
    // _needCheckAutoScrollDestination is deliberately left untouched: a timed scroll sets it
    // before the common start function, and that function calls this one first. Clearing it here
    // would lose the destination check.
    _autoScroll = false;
    _autoScrollOriginalSpeed = 0.0f;
    _autoScrollAddUpTime = 0.0f;
}

// Replaces any automatic scroll under way and starts the clock at zero. The content does not move
// until the next update.
void ScrollView::startAutoScrollChildrenWithOriginalSpeed(const Vec2& dir, float v, bool attenuated,
                                                          float acceleration)
{
    stopAutoScrollChildren();
    _autoScrollDir = dir;
    _isAutoScrollSpeedAttenuated = attenuated;
    _autoScrollOriginalSpeed = v;
    _autoScroll = true;
    _autoScrollAcceleration = acceleration;
}

void ScrollView::startAutoScrollChildrenWithDestination(const Vec2& des, float time, bool attenuated)
{
    _needCheckAutoScrollDestination = false;
    _autoScrollDestination = des;
    // No time to spend: the content goes there at once rather than at an
    // infinite speed.
    if (!(time > 0.0f)) {
        // The negated comparison also catches a negative time and a NaN. Stopping first keeps an
        // older scroll from carrying the content away from the place it jumps to.
        stopAutoScrollChildren();
        jumpToDestination(des);
        return;
    }
    const Vec2 distance = des - _innerContainer->getPosition();
    const Vec2 dir = distance.getNormalized();
    const float length = distance.length();
    float originalSpeed = 0.0f;
    float acceleration = kAutoScrollAcceleration;
    // A slowing scroll starts at twice the average speed and loses it evenly, so it comes to rest
    // just as the time runs out. For 300 points in 2 seconds it starts at 300 points per second
    // and slows by 150 per second squared: half of 300 times 2 gives the 300 points.
    if (attenuated) {
        acceleration = -(2.0f * length) / (time * time);
        originalSpeed = 2.0f * length / time;
    } else {
        // A constant speed has no natural end, so each step must be compared with the destination.
        _needCheckAutoScrollDestination = true;
        originalSpeed = length / time;
    }
    startAutoScrollChildrenWithOriginalSpeed(dir, originalSpeed, attenuated, acceleration);
}

// Shortens a constant-speed step that would pass the destination and reports the arrival, so the
// scroll ends on the spot instead of up to one frame beyond it.
bool ScrollView::cutAtDestination(float& offsetX, float& offsetY)
{
    bool reached = false;
    switch (_direction) {
    case Direction::VERTICAL: {
        const float bottom = _innerContainer->getBottomInParent();
        // The sign of the direction decides which side counts as passed. Going up from -10 to 0
        // with a step of 15, the step is cut to 10. A direction with no vertical part takes the
        // second comparison, where a bottom edge already at the destination counts as arrived.
        const bool passed = _autoScrollDir.y > 0.0f ? _autoScrollDestination.y <= bottom + offsetY
                                                    : _autoScrollDestination.y >= bottom + offsetY;
        if (passed) {
            offsetY = _autoScrollDestination.y - bottom;
            reached = true;
        }
        break;
    }
    case Direction::HORIZONTAL: {
        const float left = _innerContainer->getLeftInParent();
        const bool passed = _autoScrollDir.x > 0.0f ? _autoScrollDestination.x <= left + offsetX
                                                    : _autoScrollDestination.x >= left + offsetX;
        if (passed) {
            offsetX = _autoScrollDestination.x - left;
            reached = true;
        }
        break;
    }
    case Direction::BOTH: {
        // Nothing left to travel: already there (otherwise the steps would
        // go on for ever without moving).
        if (offsetX == 0.0f && offsetY == 0.0f) {
            return true;
        }
        if (offsetX > 0.0f) {
            const float left = _innerContainer->getLeftInParent();
            if (_autoScrollDestination.x <= left + offsetX) {
                offsetX = _autoScrollDestination.x - left;
                reached = true;
            }
        } else if (offsetX < 0.0f) {
            const float right = _innerContainer->getRightInParent();
            if (_autoScrollDestination.x >= right + offsetX) {
                offsetX = _autoScrollDestination.x - right;
                reached = true;
            }
        }
        if (offsetY > 0.0f) {
            const float bottom = _innerContainer->getBottomInParent();
            if (_autoScrollDestination.y <= bottom + offsetY) {
                offsetY = _autoScrollDestination.y - bottom;
                reached = true;
            }
        } else if (offsetY < 0.0f) {
            const float top = _innerContainer->getTopInParent();
            if (_autoScrollDestination.y >= top + offsetY) {
                offsetY = _autoScrollDestination.y - top;
                reached = true;
            }
        }
        break;
    }
    default:
        break;
    }
    return reached;
}

void ScrollView::autoScrollChildren(float dt)
{
    // The time before this step is kept, because the distance of a slowing step depends on when
    // the step begins as well as on its length.
    const float lastTime = _autoScrollAddUpTime;
    _autoScrollAddUpTime += dt;
    if (_isAutoScrollSpeedAttenuated) {
        const float nowSpeed = _autoScrollOriginalSpeed + _autoScrollAcceleration * _autoScrollAddUpTime;
        if (nowSpeed <= 0.0f) {
            // The content comes to rest inside this step: it still travels
            // the part of the step before the stop, so a timed scroll ends on
            // its destination.
            float restTime = 0.0f;
            if (_autoScrollAcceleration < 0.0f) {
                // Time left from the start of the step until the speed reaches zero. In the 300
                // point, 2 second scroll, a step of 0.2 begun at 1.9 has 0.1 left and travels 0.75
                // points, the exact remainder. The test above avoids a division by zero when the
                // distance, and with it the acceleration, is zero.
                restTime = -_autoScrollOriginalSpeed / _autoScrollAcceleration - lastTime;
            }
            const float rest = restTime > 0.0f
                ? restTime * (_autoScrollOriginalSpeed + _autoScrollAcceleration * (restTime + 2.0f * lastTime) / 2.0f)
                : 0.0f;
            if (rest > 0.0f) {
                scrollChildren(_autoScrollDir.x * rest, _autoScrollDir.y * rest);
            }
            // The scroll is stopped before the bounce check, so a bounce begun there is the one
            // movement left running.
            stopAutoScrollChildren();
            checkNeedBounce();
            return;
        }
        // The speed at the middle of the step times its length, which is exact for an even
        // deceleration, so the distance does not depend on the frame rate. With speed 300,
        // deceleration 150 and a step from 1.0 to 1.5, the mid-step speed is 112.5 and the offset
        // 56.25.
        const float offset =
            dt * (_autoScrollOriginalSpeed + _autoScrollAcceleration * (dt + 2.0f * lastTime) / 2.0f);
        if (!scrollChildren(_autoScrollDir.x * offset, _autoScrollDir.y * offset)) {
            stopAutoScrollChildren();
            checkNeedBounce();
        }
        return;
    }
    float offsetX = _autoScrollDir.x * dt * _autoScrollOriginalSpeed;
    float offsetY = _autoScrollDir.y * dt * _autoScrollOriginalSpeed;
    if (_needCheckAutoScrollDestination) {
        // The step is cut at the destination first and at the edge limits second; reaching either
        // one ends the scroll.
        const bool reached = cutAtDestination(offsetX, offsetY);
        const bool notCut = scrollChildren(offsetX, offsetY);
        if (reached || !notCut) {
            stopAutoScrollChildren();
            checkNeedBounce();
        }
        return;
    }
    if (!scrollChildren(offsetX, offsetY)) {
        stopAutoScrollChildren();
        checkNeedBounce();
    }
}

// ---- bounce ----

void ScrollView::stopBounceChildren()
{
    _bouncing = false;
    _bounceOriginalSpeed = 0.0f;
    _leftBounceNeeded = false;
    _rightBounceNeeded = false;
    _topBounceNeeded = false;
    _bottomBounceNeeded = false;
}

// Records which edges lie inside the view and fires the matching events. An edge exactly on its
// boundary needs no bounce. As the content is kept at least as large as the view, opposite edges
// are not both inside.
void ScrollView::checkBounceBoundary()
{
    const float bottom = _innerContainer->getBottomInParent();
    _bottomBounceNeeded = bottom > _bottomBoundary;
    if (_bottomBounceNeeded) {
        fireEvent(EventType::SCROLL_TO_BOTTOM);
    }
    const float top = _innerContainer->getTopInParent();
    _topBounceNeeded = top < _topBoundary;
    if (_topBounceNeeded) {
        fireEvent(EventType::SCROLL_TO_TOP);
    }
    const float right = _innerContainer->getRightInParent();
    _rightBounceNeeded = right < _rightBoundary;
    if (_rightBounceNeeded) {
        fireEvent(EventType::SCROLL_TO_RIGHT);
    }
    const float left = _innerContainer->getLeftInParent();
    _leftBounceNeeded = left > _leftBoundary;
    if (_leftBounceNeeded) {
        fireEvent(EventType::SCROLL_TO_LEFT);
    }
}

// Starts a bounce when an edge of the content is inside the view. Returns true in that case, which
// makes endSlide skip the inertia scroll.
bool ScrollView::checkNeedBounce()
{
    if (!_bounceEnabled) {
        return false;
    }
    checkBounceBoundary();
    // The edges are read after the events above, whose handlers may have moved the content.
    const float left = _innerContainer->getLeftInParent();
    const float right = _innerContainer->getRightInParent();
    const float top = _innerContainer->getTopInParent();
    const float bottom = _innerContainer->getBottomInParent();
    const float W = _size.width;
    const float H = _size.height;
    Vec2 scrollVector;
    // Corners are tested before single edges; otherwise content pulled in on two sides would
    // return along one axis and stay displaced on the other.
    if (_topBounceNeeded && _leftBounceNeeded) {
        scrollVector = Vec2(0.0f, H) - Vec2(left, top);
    } else if (_topBounceNeeded && _rightBounceNeeded) {
        scrollVector = Vec2(W, H) - Vec2(right, top);
    } else if (_bottomBounceNeeded && _leftBounceNeeded) {
        scrollVector = Vec2(0.0f, 0.0f) - Vec2(left, bottom);
    } else if (_bottomBounceNeeded && _rightBounceNeeded) {
        scrollVector = Vec2(W, 0.0f) - Vec2(right, bottom);
    } else if (_topBounceNeeded) {
        scrollVector = Vec2(0.0f, H) - Vec2(0.0f, top);
    } else if (_bottomBounceNeeded) {
        scrollVector = Vec2(0.0f, 0.0f) - Vec2(0.0f, bottom);
    } else if (_leftBounceNeeded) {
        scrollVector = Vec2(0.0f, 0.0f) - Vec2(left, 0.0f);
    } else if (_rightBounceNeeded) {
        scrollVector = Vec2(W, 0.0f) - Vec2(right, 0.0f);
    } else {
        return false;
    }
    _bounceDir = scrollVector.getNormalized();
    // Speed grows with the distance so that the time is constant: a bottom edge at 60 gives the
    // vector (0, -60) and 300 points per second, covered in 0.2 seconds.
    _bounceOriginalSpeed = scrollVector.length() / kBounceTime;
    _bouncing = true;
    return true;
}

void ScrollView::bounceChildren(float dt)
{
    // Nothing to travel means the bounce is over; without this the zero steps below would never
    // land and the bounce would stay on.
    if (!(_bounceOriginalSpeed > 0.0f)) {
        stopBounceChildren();
        return;
    }
    // The sign of a step tells which edge is returning: content moving right had its right edge
    // inside the view, and content moving up its top edge. The last step is cut so that the edge
    // lands exactly on the boundary, however long the frame was.
    float dx = dt * _bounceDir.x * _bounceOriginalSpeed;
    float dy = dt * _bounceDir.y * _bounceOriginalSpeed;
    bool landed = false;
    if (dx > 0.0f) {
        const float right = _innerContainer->getRightInParent();
        if (right + dx >= _rightBoundary) {
            dx = _rightBoundary - right;
            fireEvent(EventType::BOUNCE_RIGHT);
            landed = true;
        }
    } else if (dx < 0.0f) {
        const float left = _innerContainer->getLeftInParent();
        if (left + dx <= _leftBoundary) {
            dx = _leftBoundary - left;
            fireEvent(EventType::BOUNCE_LEFT);
            landed = true;
        }
    }
    if (dy > 0.0f) {
        const float top = _innerContainer->getTopInParent();
        if (top + dy >= _topBoundary) {
            dy = _topBoundary - top;
            fireEvent(EventType::BOUNCE_TOP);
            landed = true;
        }
    } else if (dy < 0.0f) {
        const float bottom = _innerContainer->getBottomInParent();
        if (bottom + dy <= _bottomBoundary) {
            dy = _bottomBoundary - bottom;
            fireEvent(EventType::BOUNCE_BOTTOM);
            landed = true;
        }
    }
    // The landing events have fired by now, so their handlers see the position before this final
    // step.
    moveChildren(dx, dy);
    if (landed) {
        stopBounceChildren();
    }
}

// ---- scrolling and jumping by code ----

void ScrollView::scrollToBottom(float time, bool attenuated)
{
    // Destinations are positions of the container: y is 0 with the bottom of the content showing
    // and innerMinY with its top showing. The coordinate that is not being scrolled keeps its
    // current value, so it adds nothing to the distance or the speed.
    startAutoScrollChildrenWithDestination(Vec2(_innerContainer->getPosition().x, 0.0f), time, attenuated);
}

void ScrollView::scrollToTop(float time, bool attenuated)
{
    startAutoScrollChildrenWithDestination(
        Vec2(_innerContainer->getPosition().x, innerMinY()), time, attenuated);
}

void ScrollView::scrollToLeft(float time, bool attenuated)
{
    startAutoScrollChildrenWithDestination(Vec2(0.0f, _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToRight(float time, bool attenuated)
{
    startAutoScrollChildrenWithDestination(
        Vec2(innerMinX(), _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToTopLeft(float time, bool attenuated)
{
    // Corner scrolls need both axes free; in another direction the call is ignored without any
    // event.
    if (_direction != Direction::BOTH) {
        return;
    }
    startAutoScrollChildrenWithDestination(Vec2(0.0f, innerMinY()), time,
                                           attenuated);
}

void ScrollView::scrollToTopRight(float time, bool attenuated)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    startAutoScrollChildrenWithDestination(Vec2(innerMinX(),
                                                innerMinY()),
                                           time, attenuated);
}

void ScrollView::scrollToBottomLeft(float time, bool attenuated)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    startAutoScrollChildrenWithDestination(Vec2::ZERO, time, attenuated);
}

void ScrollView::scrollToBottomRight(float time, bool attenuated)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    startAutoScrollChildrenWithDestination(Vec2(innerMinX(), 0.0f), time,
                                           attenuated);
}

void ScrollView::scrollToPercentVertical(float percent, float time, bool attenuated)
{
    // No range check is made on the percent here. A timed scroll towards a place beyond the
    // content is ended by the edge limits in scrollChildren.
    startAutoScrollChildrenWithDestination(Vec2(_innerContainer->getPosition().x, percentY(percent)), time,
                                           attenuated);
}

void ScrollView::scrollToPercentHorizontal(float percent, float time, bool attenuated)
{
    startAutoScrollChildrenWithDestination(Vec2(percentX(percent), _innerContainer->getPosition().y), time,
                                           attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    startAutoScrollChildrenWithDestination(Vec2(percentX(percent.x), percentY(percent.y)), time, attenuated);
}

// The container x at which the right edge of the content meets the right edge of the view. Zero or
// negative as long as the content is at least as wide as the view: 300 minus 900 gives -600.
float ScrollView::innerMinX() const
{
    return _size.width - _innerContainer->getSize().width;
}

float ScrollView::innerMinY() const
{
    return _size.height - _innerContainer->getSize().height;
}

// 0 percent is the left end and 100 the right end. With a view 300 wide and content 900 wide, 25
// percent gives -150.
float ScrollView::percentX(float percent) const
{
    const float w = -innerMinX();
    return -(percent * w / 100.0f);
}

// Counts from the top, although y grows upwards: 0 percent gives innerMinY and 100 gives 0. With a
// view 300 high and content 900 high, 25 percent gives -600 + 150 = -450.
float ScrollView::percentY(float percent) const
{
    const float minY = innerMinY();
    return minY + percent * -minY / 100.0f;
}

// Places the content at once and fires no scroll event. On an axis that scrolls, a zero or
// negative coordinate is raised to the lowest position that still covers the view, so -900 becomes
// -600 when innerMinY is -600. Other coordinates are used as given.
void ScrollView::jumpToDestination(const Vec2& des)
{
    float finalOffsetX = des.x;
    float finalOffsetY = des.y;
    const bool vertical = _direction == Direction::VERTICAL || _direction == Direction::BOTH;
    const bool horizontal = _direction == Direction::HORIZONTAL || _direction == Direction::BOTH;
    if (vertical && des.y <= 0.0f) {
        finalOffsetY = std::max(des.y, innerMinY());
    }
    if (horizontal && des.x <= 0.0f) {
        finalOffsetX = std::max(des.x, innerMinX());
    }
    _innerContainer->setPosition(Vec2(finalOffsetX, finalOffsetY));
}

void ScrollView::jumpToBottom()
{
    jumpToDestination(Vec2(_innerContainer->getPosition().x, 0.0f));
}

void ScrollView::jumpToTop()
{
    jumpToDestination(Vec2(_innerContainer->getPosition().x, innerMinY()));
}

void ScrollView::jumpToLeft()
{
    jumpToDestination(Vec2(0.0f, _innerContainer->getPosition().y));
}

void ScrollView::jumpToRight()
{
    jumpToDestination(Vec2(innerMinX(), _innerContainer->getPosition().y));
}

void ScrollView::jumpToTopLeft()
{
    if (_direction != Direction::BOTH) {
        return;
    }
    jumpToDestination(Vec2(0.0f, innerMinY()));
}

void ScrollView::jumpToTopRight()
{
    if (_direction != Direction::BOTH) {
        return;
    }
    jumpToDestination(
        Vec2(innerMinX(), innerMinY()));
}

void ScrollView::jumpToBottomLeft()
{
    if (_direction != Direction::BOTH) {
        return;
    }
    jumpToDestination(Vec2::ZERO);
}

void ScrollView::jumpToBottomRight()
{
    if (_direction != Direction::BOTH) {
        return;
    }
    jumpToDestination(Vec2(innerMinX(), 0.0f));
}

void ScrollView::jumpToPercentVertical(float percent)
{
    jumpToDestination(Vec2(_innerContainer->getPosition().x, percentY(percent)));
}

void ScrollView::jumpToPercentHorizontal(float percent)
{
    jumpToDestination(Vec2(percentX(percent), _innerContainer->getPosition().y));
}

void ScrollView::jumpToPercentBothDirection(const Vec2& percent)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    jumpToDestination(Vec2(percentX(percent.x), percentY(percent.y)));
}

// ---- touch ----

void ScrollView::handlePressLogic(const Vec2& touchPoint)
{
    // Points are kept in the view's own space, where the container's position and the boundaries
    // are also measured. The starting point stays fixed for the whole touch because endSlide
    // measures the drag from it.
    _touchBeganPoint = convertToNodeSpace(touchPoint);
    _touchMovingPoint = _touchBeganPoint;
    // A finger put down holds the content where it is. If that is in the middle of a bounce, the
    // release starts the bounce again through endSlide.
    if (_autoScroll) {
        stopAutoScrollChildren();
    }
    if (_bouncing) {
        stopBounceChildren();
    }
    // update adds to this while _bePressed is set, which yields the length of the press for the
    // inertia speed.
    _slidTime = 0.0f;
    _bePressed = true;
}

void ScrollView::handleMoveLogic(const Vec2& touchPoint)
{
    _touchMovedPoint = convertToNodeSpace(touchPoint);
    // The offset runs from the last point handled, not from the press, so the content follows the
    // finger step by step.
    const Vec2 delta = _touchMovedPoint - _touchMovingPoint;
    _touchMovingPoint = _touchMovedPoint;
    switch (_direction) {
    case Direction::VERTICAL:
        scrollChildren(0.0f, delta.y);
        break;
    case Direction::HORIZONTAL:
        scrollChildren(delta.x, 0.0f);
        break;
    case Direction::BOTH:
        scrollChildren(delta.x, delta.y);
        break;
    default:
        break;
    }
}

void ScrollView::handleReleaseLogic(const Vec2& touchPoint)
{
    _touchEndedPoint = convertToNodeSpace(touchPoint);
    // Runs while _slidTime still holds the duration of this press; the next press resets it in any
    // case.
    endSlide();
    _bePressed = false;
}

void ScrollView::endSlide()
{
    // Content out of place returns to its edge first, whatever the speed of the finger.
    if (checkNeedBounce()) {
        return;
    }
    // The lower bound on the time also keeps the division below away from zero.
    if (!_inertiaScrollEnabled || _slidTime <= kMinSlideTime) {
        return;
    }
    float totalDis = 0.0f;
    Vec2 dir;
    switch (_direction) {
    case Direction::VERTICAL:
        totalDis = _touchEndedPoint.y - _touchBeganPoint.y;
        dir = totalDis < 0.0f ? SCROLLDIR_DOWN : SCROLLDIR_UP;
        break;
    case Direction::HORIZONTAL:
        totalDis = _touchEndedPoint.x - _touchBeganPoint.x;
        dir = totalDis < 0.0f ? SCROLLDIR_LEFT : SCROLLDIR_RIGHT;
        break;
    case Direction::BOTH: {
        const Vec2 subVector = _touchEndedPoint - _touchBeganPoint;
        totalDis = subVector.length();
        dir = subVector.getNormalized();
        break;
    }
    default:
        break;
    }
    // The speed is the average over the whole press: 200 points in half a second give 400 points
    // per second. At a deceleration of 1000, that glides for 0.4 seconds and 80 points. At the cap
    // of 1000 it lasts one second and covers 500 points.
    const float orSpeed = std::min(std::fabs(totalDis) / _slidTime, kAutoScrollMaxSpeed);
    startAutoScrollChildrenWithOriginalSpeed(dir, orSpeed, true, kAutoScrollAcceleration);
    _slidTime = 0.0f;
}

// The touch and update steps below tell listeners that may remove this view
// and drop its last reference. The touch phases run inside the widget's
// touch listener, which keeps the view until they return; the interception
// from a child and the update keep it themselves.

bool ScrollView::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    // Layout decides whether the touch hit this widget and records its position, so it has to run
    // before the press handler. A miss leaves a running scroll or bounce alone.
    const bool pass = Layout::onTouchBegan(touch, unusedEvent);
    if (_hitted) {
        handlePressLogic(_touchBeganPosition);
    }
    return pass;
}

void ScrollView::onTouchMoved(Touch* touch, Event* unusedEvent)
{
    // Layout goes first because it stores the position that the next line reads.
    Layout::onTouchMoved(touch, unusedEvent);
    handleMoveLogic(_touchMovePosition);
}

void ScrollView::onTouchEnded(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchEnded(touch, unusedEvent);
    handleReleaseLogic(_touchEndPosition);
}

void ScrollView::onTouchCancelled(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchCancelled(touch, unusedEvent);
    if (touch != nullptr) {
        // The point is taken from the touch itself, and the release logic runs as for a normal
        // end: a cancelled drag can still bounce or glide.
        handleReleaseLogic(touch->getLocation());
    }
}

void ScrollView::checkChildInfo(int handleState, Widget* sender, const Vec2& touchPoint)
{
    interceptTouchEvent(handleState, sender, touchPoint);
}

void ScrollView::interceptTouchEvent(int handleState, Widget* sender, const Vec2& touchPoint)
{
    RetainScope keep(this);
    switch (handleState) {
    case 0:
        handlePressLogic(touchPoint);
        break;
    case 1: {
        // A move is judged by its distance from where the child was pressed, so it needs the
        // child; the other phases do not use the sender.
        if (sender == nullptr) {
            break;
        }
        const float offset = (sender->getTouchStartPos() - touchPoint).length();
        // Small movements stay with the child, so a slightly unsteady tap does not scroll. As they
        // do not reach handleMoveLogic, the first move beyond the offset carries the whole
        // distance since the press and the content catches up with the finger.
        if (offset > _childFocusCancelOffset) {
            // The drag now belongs to the view, so the child gives up its pressed look.
            sender->setHighlighted(false);
            handleMoveLogic(touchPoint);
        }
        break;
    }
    case 2:
    case 3:
        handleReleaseLogic(touchPoint);
        break;
    default:
        break;
    }
}

void ScrollView::update(float dt)
{
    RetainScope keep(this);
    // The automatic scroll comes before the bounce: if it ends with an edge inside the view, the
    // bounce it starts takes its first step in the same frame.
    if (_autoScroll) {
        autoScrollChildren(dt);
    }
    if (_bouncing) {
        bounceChildren(dt);
    }
    if (_bePressed) {
        _slidTime += dt;
    }
}

// ---- children ----

void ScrollView::addChild(Node* child)
{
    // Children live in the container, so they move with it and need no repositioning while
    // scrolling. The calls below are forwarded for the same reason, and removing all children
    // leaves the container itself in place.
    _innerContainer->addChild(child);
}

void ScrollView::addChild(Node* child, int localZOrder)
{
    _innerContainer->addChild(child, localZOrder);
}

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    _innerContainer->addChild(child, localZOrder, tag);
}

void ScrollView::removeChild(Node* child, bool cleanup)
{
    _innerContainer->removeChild(child, cleanup);
}

void ScrollView::removeAllChildren()
{
    _innerContainer->removeAllChildren();
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    _innerContainer->removeAllChildrenWithCleanup(cleanup);
}

Node* ScrollView::getChildByTag(int tag) const
{
    return _innerContainer->getChildByTag(tag);
}

Vector<Node*>& ScrollView::getChildren()
{
    // This is the container's own list, so code that walks the view's children meets the content
    // and not the container.
    return _innerContainer->getChildren();
}

const Vector<Node*>& ScrollView::getChildren() const
{
    // A const method does not make the object behind a pointer member const. The cast selects the
    // const overload of getChildren.
    return static_cast<const Layout*>(_innerContainer)->getChildren();
}

ssize_t ScrollView::getChildrenCount() const
{
    return _innerContainer->getChildrenCount();
}

Widget* ScrollView::getChildByName(const std::string& name)
{
    return _innerContainer->getChildByName(name);
}

void ScrollView::setLayoutType(Type type)
{
    // The type is given to the container, since that is what holds the widgets to be arranged.
    _innerContainer->setLayoutType(type);
}

Layout::Type ScrollView::getLayoutType() const
{
    return _innerContainer->getLayoutType();
}

void ScrollView::doLayout()
{
    // The view's one direct child is placed by scrolling, so there is nothing to arrange; a layout
    // pass here would fight over the container's position. Clearing the flag marks the request as
    // done.
    _doLayoutDirty = false;
}

void ScrollView::setClippingEnabled(bool enabled)
{
    Layout::setClippingEnabled(enabled);
}

// ---- cloning ----

Widget* ScrollView::createCloneInstance()
{
    return ScrollView::create();
}

void ScrollView::copyClonedWidgetChildren(Widget* model)
{
    // Calls Widget's version by name, going past Layout.
    Widget::copyClonedWidgetChildren(model);
}

void ScrollView::copySpecialProperties(Widget* model)
{
    auto* view = dynamic_cast<ScrollView*>(model);
    // A model of another kind copies nothing at all, not even the Layout part.
    if (view == nullptr) {
        return;
    }
    Layout::copySpecialProperties(model);
    // The layout part copies the model view's own layout type; the one that
    // places the content is its container's.
    setLayoutType(view->getLayoutType());
    setInnerContainerSize(view->getInnerContainerSize());
    setDirection(view->_direction);
    setBounceEnabled(view->_bounceEnabled);
    setInertiaScrollEnabled(view->_inertiaScrollEnabled);
    // The listeners come last. Resizing the content above scrolls it and fires events, which in a
    // fresh clone then reach nobody. Afterwards the clone reports to the same target and a copy of
    // the same callable as the model.
    _scrollViewEventListener = view->_scrollViewEventListener;
    _scrollViewEventSelector = view->_scrollViewEventSelector;
    _eventCallback = view->_eventCallback;
}

} // namespace kite::ui
