/*
 * Shows part of a larger node through a fixed-size view by moving and scaling that node, the
 * container, so scrolling is no more than a change of its position. Touch handlers turn one finger
 * into drag steps and two into a zoom; both end in setContentOffset, which moves the container and
 * tells the delegate. The last drag step, kept in _scrollDistance, feeds a scheduled fling, and
 * relocateContainer then animates the container back between its limits. Setting _dragging makes
 * the scheduled fling and animation callbacks unschedule themselves. For drawing, visit queues two
 * commands around the children that set and undo the scissor clip.
 */
#include "kite/extensions/ScrollView.h"

#include "kite/scene/ChildSnapshot.h"

#include "kite/actions/CompositeActions.h"
#include "kite/actions/InstantActions.h"
#include "kite/actions/TransformActions.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/Touch.h"
#include "kite/platform/Device.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/Renderer.h"
#include "kite/view/GLView.h"

#include <algorithm>
#include <cmath>

namespace kite::extension {

namespace {

// Each fling step keeps this share of the step before, and the fling ends once both coordinates
// are at or below kScrollDeaccelDist. A first step of 10 falls to 9.5, then 9.025, and reaches 1
// or less after 45 steps if no inset stops it earlier.
constexpr float kScrollDeaccelRate = 0.95f;
constexpr float kScrollDeaccelDist = 1.0f;
constexpr float kBounceDuration = 0.15f;
// Share of the view size by which a fling may overshoot the limits before it is turned back, see
// updateInset.
constexpr float kInsetRatio = 0.2f;
constexpr float kMoveInch = 7.0f / 160.0f;
constexpr float kBounceBackFactor = 0.35f;

float distance(const Vec2& a, const Vec2& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() = default;

ScrollView* ScrollView::create(Size size, Node* container)
{
    return createInitialised<ScrollView>(&ScrollView::initWithViewSize, size, container);
}

ScrollView* ScrollView::create()
{
    return createInitialised<ScrollView>();
}

bool ScrollView::init()
{
    return initWithViewSize(Size(200, 200), nullptr);
}

bool ScrollView::initWithViewSize(Size size, Node* container)
{
    // The base initialiser runs first, and nothing is set up when it fails. _container must be
    // assigned before addChild below, since addChild compares its argument with it to decide where
    // the child goes.
    if (!Layer::init()) {
        return false;
    }
    _container = container;
    if (_container == nullptr) {
        _container = Layer::create();
        _container->ignoreAnchorPointForPosition(false);
        _container->setAnchorPoint(Vec2(0, 0));
    }
    setViewSize(size);
    setTouchEnabled(true);
    _touches.reserve(5);
    _delegate = nullptr;
    _bounceable = true;
    _clippingToBounds = true;
    _direction = Direction::BOTH;
    _container->setPosition(Vec2(0, 0));
    _touchLength = 0.0f;
    addChild(_container);
    _minScale = _maxScale = 1.0f;
    return true;
}

bool ScrollView::isNodeVisible(Node* node)
{
    if (_container == nullptr) {
        return false;
    }
    const Vec2 offset = getContentOffset();
    const Size size = getViewSize();
    const float scale = getZoomScale();
    // The view's window in the container's own coordinates, where children's boxes live: the
    // offset is negated and everything divided by the zoom. With offset -100, zoom 2 and a view
    // 200 wide, the window starts at 50 and is 100 wide.
    const Rect viewRect(-offset.x / scale, -offset.y / scale, size.width / scale, size.height / scale);
    return viewRect.intersectsRect(node->getBoundingBox());
}

void ScrollView::pause(Ref*)
{
    if (_container == nullptr) {
        return;
    }
    // Pauses the container and its direct children; this loop doesn't descend further, and the
    // view itself isn't paused.
    _container->pause();
    for (Node* child : _container->getChildren()) {
        child->pause();
    }
}

void ScrollView::resume(Ref*)
{
    if (_container == nullptr) {
        return;
    }
    for (Node* child : _container->getChildren()) {
        child->resume();
    }
    _container->resume();
}

void ScrollView::setTouchEnabled(bool enabled)
{
    // The old listener is removed whichever value comes in, so enabling twice replaces the
    // listener instead of adding a second one.
    if (_scrollTouchListener != nullptr && _eventDispatcher != nullptr) {
        _eventDispatcher->removeEventListener(_scrollTouchListener);
    }
    _scrollTouchListener = nullptr;
    if (enabled) {
        auto* listener = makeTouchForwarder();
        if (listener != nullptr && _eventDispatcher != nullptr) {
            _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
            _scrollTouchListener = listener;
        }
    } else {
        // With the listener gone, fingers still down would not report their end through it, so the
        // gesture state is dropped here rather than left holding their touches.
        _dragging = false;
        _touchMoved = false;
        _touches.clear();
    }
}

void ScrollView::setContentOffset(Vec2 offset, bool animated)
{
    if (_container == nullptr) {
        return;
    }
    // The animated path leaves before the clamp below, so a caller that needs a target within the
    // limits must clamp it first, as relocateContainer does.
    if (animated) {
        setContentOffsetInDuration(offset, kBounceDuration);
        return;
    }
    if (!_bounceable) {
        const Vec2 minOffset = minContainerOffset();
        const Vec2 maxOffset = maxContainerOffset();
        offset.x = std::max(minOffset.x, std::min(maxOffset.x, offset.x));
        offset.y = std::max(minOffset.y, std::min(maxOffset.y, offset.y));
    }
    _container->setPosition(offset);
    if (_delegate != nullptr) {
        _delegate->scrollViewDidScroll(this);
    }
}

void ScrollView::setContentOffsetInDuration(Vec2 offset, float dt)
{
    if (_container == nullptr) {
        return;
    }
    // The move runs on the container, while the scheduled callback on the view reports each step
    // to the delegate. The callback at the end of the sequence stops that reporting, so the two
    // must stay paired.
    auto* move = MoveTo::create(dt, offset);
    auto* done = CallFuncN::create([this](Node* node) { stoppedAnimatedScroll(node); });
    _container->runAction(Sequence::createWithTwoActions(move, done));
    schedule(static_cast<SEL_SCHEDULE>(&ScrollView::performedAnimatedScroll));
}

Vec2 ScrollView::getContentOffset()
{
    if (_container == nullptr) {
        return Vec2::ZERO;
    }
    return _container->getPosition();
}

void ScrollView::setZoomScale(float s)
{
    if (_container == nullptr) {
        return;
    }
    if (_container->getScale() == s) {
        return;
    }
    Vec2 center;
    if (_touchLength == 0.0f) {
        center = convertToWorldSpace(Vec2(_viewSize.width * 0.5f, _viewSize.height * 0.5f));
    } else {
        center = _touchPoint;
    }
    // Scaling works about the container's anchor, so the centre point would drift. It is taken
    // into container space before the scale changes and back to world space after, and the
    // difference is the correction. For a view at the world origin with the container at 0, going
    // from 1 to 2 moves the point at 100 to 200, so the container shifts by -100. The requested
    // scale is first clamped to [_minScale, _maxScale], which the initialiser sets to 1 and 1.
    const Vec2 oldCenter = _container->convertToNodeSpace(center);
    _container->setScale(std::max(_minScale, std::min(_maxScale, s)));
    const Vec2 newCenter = _container->convertToWorldSpace(oldCenter);
    const Vec2 offset = center - newCenter;
    // The zoom is reported before the position is corrected; setContentOffset then reports a
    // scroll as well, so one zoom step gives the delegate two calls, the second with the final
    // position.
    if (_delegate != nullptr) {
        _delegate->scrollViewDidZoom(this);
    }
    setContentOffset(_container->getPosition() + offset);
}

float ScrollView::getZoomScale()
{
    if (_container == nullptr) {
        return 1.0f;
    }
    return _container->getScale();
}

void ScrollView::setZoomScale(float s, bool animated)
{
    if (animated) {
        setZoomScaleInDuration(s, kBounceDuration);
    } else {
        setZoomScale(s);
    }
}

void ScrollView::setZoomScaleInDuration(float s, float dt)
{
    if (_container == nullptr) {
        return;
    }
    if (dt > 0) {
        if (_container->getScale() != s) {
            // The tween hands each intermediate value to updateTweenAction, which applies it
            // through setZoomScale, so every step is clamped and re-centred like a direct call. No
            // action is started when the scale is already right.
            runAction(ActionTween::create(dt, "zoomScale", _container->getScale(), s));
        }
    } else {
        setZoomScale(s);
    }
}

void ScrollView::updateTweenAction(float value, const std::string&)
{
    setZoomScale(value);
}

void ScrollView::setViewSize(Size size)
{
    _viewSize = size;
    // Calls the Node version on purpose: this class's own setContentSize resizes the container,
    // not the view.
    Node::setContentSize(size);
}

void ScrollView::setContainer(Node* container)
{
    if (container == nullptr) {
        return;
    }
    removeAllChildrenWithCleanup(true);
    // Assigned before addChild, which would otherwise take the new node for ordinary content and
    // hand it to the previous container.
    _container = container;
    _container->ignoreAnchorPointForPosition(false);
    _container->setAnchorPoint(Vec2(0, 0));
    addChild(_container);
    setViewSize(_viewSize);
}

void ScrollView::relocateContainer(bool animated)
{
    if (_container == nullptr) {
        return;
    }
    const Vec2 oldPoint = _container->getPosition();
    const Vec2 minOffset = minContainerOffset();
    const Vec2 maxOffset = maxContainerOffset();
    float newX = oldPoint.x;
    float newY = oldPoint.y;
    // Only the axes that may scroll are corrected. The nesting of min and max differs between them
    // and matters when the container is smaller than the view, because the lower limit then
    // exceeds the upper. For a view of 200 and a container of 100 the limits are 100 and 0: x
    // settles at 0, against the left edge, and y at 100, so that the container fills 100 to 200.
    if (_direction == Direction::BOTH || _direction == Direction::HORIZONTAL) {
        newX = std::min(maxOffset.x, std::max(minOffset.x, newX));
    }
    if (_direction == Direction::BOTH || _direction == Direction::VERTICAL) {
        newY = std::max(minOffset.y, std::min(maxOffset.y, newY));
    }
    if (newY != oldPoint.y || newX != oldPoint.x) {
        setContentOffset(Vec2(newX, newY), animated);
    }
}

Vec2 ScrollView::maxContainerOffset()
{
    return Vec2(0.0f, 0.0f);
}

// The position at which the container's far edges meet the view's far edges, using its scaled
// size. A view 200 wide over content 500 wide gives -300 at scale 1 and -800 at scale 2; content
// smaller than the view gives a positive value.
Vec2 ScrollView::minContainerOffset()
{
    if (_container == nullptr) {
        return Vec2(_viewSize.width, _viewSize.height);
    }
    return Vec2(_viewSize.width - _container->getContentSize().width * _container->getScaleX(),
                _viewSize.height - _container->getContentSize().height * _container->getScaleY());
}

void ScrollView::deaccelerateScrolling(float)
{
    if (_container == nullptr) {
        return;
    }
    // A new one-finger touch sets _dragging, which ends a running fling at its next step, so the
    // finger and the fling don't both move the container.
    if (_dragging) {
        unschedule(static_cast<SEL_SCHEDULE>(&ScrollView::deaccelerateScrolling));
        return;
    }
    _container->setPosition(_container->getPosition() + _scrollDistance);
    Vec2 maxInset;
    Vec2 minInset;
    // With bounce the fling may run on to the insets, past the real limits; without it the limits
    // themselves stop it.
    if (_bounceable) {
        maxInset = _maxInset;
        minInset = _minInset;
    } else {
        maxInset = maxContainerOffset();
        minInset = minContainerOffset();
    }
    const float newX = _container->getPosition().x;
    const float newY = _container->getPosition().y;
    _scrollDistance = _scrollDistance * kScrollDeaccelRate;
    // The position was already set above; this call applies the clamp when bounce is off and
    // notifies the delegate. The stop test below still uses newX and newY from before that clamp,
    // so a step beyond a limit is noticed.
    setContentOffset(Vec2(newX, newY));
    if ((std::fabs(_scrollDistance.x) <= kScrollDeaccelDist && std::fabs(_scrollDistance.y) <= kScrollDeaccelDist) ||
        newY >= maxInset.y || newY <= minInset.y || newX >= maxInset.x || newX <= minInset.x) {
        unschedule(static_cast<SEL_SCHEDULE>(&ScrollView::deaccelerateScrolling));
        // The fling may stop outside the limits, so the container is animated back in; nothing
        // moves if it is already inside.
        relocateContainer(true);
    }
}

void ScrollView::stoppedAnimatedScroll(Node*)
{
    unschedule(static_cast<SEL_SCHEDULE>(&ScrollView::performedAnimatedScroll));
    if (_delegate != nullptr) {
        // One last report, so that the delegate also sees the position at the end of the move.
        _delegate->scrollViewDidScroll(this);
    }
}

void ScrollView::performedAnimatedScroll(float)
{
    // Ends the per-frame reports once a finger drags, as the drag reports its own moves through
    // setContentOffset.
    if (_dragging) {
        unschedule(static_cast<SEL_SCHEDULE>(&ScrollView::performedAnimatedScroll));
        return;
    }
    if (_delegate != nullptr) {
        _delegate->scrollViewDidScroll(this);
    }
}

const Size& ScrollView::getContentSize() const
{
    if (_container == nullptr) {
        return Size::ZERO;
    }
    return _container->getContentSize();
}

void ScrollView::setContentSize(const Size& size)
{
    if (_container != nullptr) {
        _container->setContentSize(size);
        updateInset();
    }
}

// Widens the limits by a fifth of the view on each side for the bouncing fling. A view of 200 over
// content of 500 has limits of -300 and 0, so the insets become -340 and 40. They are stored
// values and depend on the view size, content size and scale at the time of the call.
void ScrollView::updateInset()
{
    if (_container != nullptr) {
        _maxInset = maxContainerOffset();
        _maxInset = Vec2(_maxInset.x + _viewSize.width * kInsetRatio, _maxInset.y + _viewSize.height * kInsetRatio);
        _minInset = minContainerOffset();
        _minInset = Vec2(_minInset.x - _viewSize.width * kInsetRatio, _minInset.y - _viewSize.height * kInsetRatio);
    }
}

void ScrollView::addChild(Node* child, int zOrder, int tag)
{
    if (_container != nullptr && _container != child) {
        _container->addChild(child, zOrder, tag);
    } else {
        Layer::addChild(child, zOrder, tag);
    }
}

void ScrollView::beforeDraw(Renderer* renderer)
{
    // The command only stores a callback: the clip is set when the renderer executes it, not
    // during the visit. The command is a member because it has to outlive this call.
    _beforeDrawCommand.init(_globalZOrder);
    _beforeDrawCommand.func = [this] { onBeforeDraw(); };
    if (renderer != nullptr) {
        renderer->addCommand(&_beforeDrawCommand);
    }
}

void ScrollView::onBeforeDraw()
{
    if (!_clippingToBounds) {
        return;
    }
    GLView* glview = GLView::getCurrent();
    if (glview == nullptr) {
        return;
    }
    _scissorRestored = false;
    const Rect frame = getViewRect();
    // Inside an already clipped area the new clip is the overlap of both, so this view can't draw
    // outside its parent's clip. A parent clip from 0 to 100 and a frame from 50 to 200 leave 50
    // to 100. The old rectangle is kept for onAfterDraw, and _scissorRestored tells it to put that
    // back instead of switching the test off.
    if (glview->isScissorEnabled()) {
        _scissorRestored = true;
        _parentScissorRect = glview->getScissorRect();
        if (frame.intersectsRect(_parentScissorRect)) {
            const float x = std::max(frame.getMinX(), _parentScissorRect.getMinX());
            const float y = std::max(frame.getMinY(), _parentScissorRect.getMinY());
            const float xx = std::min(frame.getMaxX(), _parentScissorRect.getMaxX());
            const float yy = std::min(frame.getMaxY(), _parentScissorRect.getMaxY());
            glview->setScissorInPoints(x, y, xx - x, yy - y);
        }
    } else {
        gl.Enable(GL_SCISSOR_TEST);
        glview->setScissorInPoints(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    }
}

void ScrollView::afterDraw(Renderer* renderer)
{
    _afterDrawCommand.init(_globalZOrder);
    _afterDrawCommand.func = [this] { onAfterDraw(); };
    if (renderer != nullptr) {
        renderer->addCommand(&_afterDrawCommand);
    }
}

void ScrollView::onAfterDraw()
{
    if (!_clippingToBounds) {
        return;
    }
    GLView* glview = GLView::getCurrent();
    if (_scissorRestored) {
        if (glview != nullptr) {
            glview->setScissorInPoints(_parentScissorRect.origin.x, _parentScissorRect.origin.y,
                                       _parentScissorRect.size.width, _parentScissorRect.size.height);
        }
    } else {
        gl.Disable(GL_SCISSOR_TEST);
    }
}

void ScrollView::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (!isVisible()) {
        return;
    }
    // Keeps the view alive through the visit, since a child's visit could release it while its
    // members are still needed below.
    RetainScope keepThis(this);
    const VisitTransform visit(this, parentTransform, parentTransformUpdated);
    const bool dirty = visit.dirty();
    beforeDraw(renderer);
    // A copy: a child's visit may change the list.
    ChildSnapshot(_children).visitAround(this, renderer, _modelViewTransform, dirty,
                                         [&] { draw(renderer, _modelViewTransform, dirty); });
    afterDraw(renderer);
}

bool ScrollView::onTouchBegan(Touch* touch, Event*)
{
    if (!isVisible() || _container == nullptr) {
        return false;
    }
    const Rect frame = getViewRect();
    // At most two touches take part; a drag that moved takes no new finger.
    if (_touches.size() > 2 || _touchMoved || !frame.containsPoint(touch->getLocation())) {
        return false;
    }
    if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end()) {
        _touches.push_back(touch);
    }
    // The first finger starts a possible drag. Clearing _scrollDistance removes what an earlier
    // drag or fling left, so a new fling can't inherit its speed.
    if (_touches.size() == 1) {
        _touchPoint = convertTouchToNodeSpace(touch);
        _touchMoved = false;
        _dragging = true;
        _scrollDistance = Vec2(0.0f, 0.0f);
        _touchLength = 0.0f;
    } else if (_touches.size() == 2) {
        _touchPoint = (convertTouchToNodeSpace(_touches[0]) + convertTouchToNodeSpace(_touches[1])) * 0.5f;
        _touchLength = distance(_container->convertTouchToNodeSpace(_touches[0]),
                                _container->convertTouchToNodeSpace(_touches[1]));
        // The second finger turns the gesture into a pinch; with _dragging off, moves no longer
        // take the drag branch.
        _dragging = false;
    }
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event*)
{
    if (!isVisible() || _container == nullptr) {
        return;
    }
    if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end()) {
        return;
    }
    if (_touches.size() == 1 && _dragging) {
        const Vec2 newPoint = convertTouchToNodeSpace(_touches[0]);
        Vec2 moveDistance = newPoint - _touchPoint;
        float dis = 0.0f;
        const Vec2 position = _container->getPosition();
        const Vec2 minOffset = minContainerOffset();
        // Past a limit the finger pulls the container at 0.35 of its own speed. With limits of
        // -300 and 0 and the container at 20, a finger move of 10 shifts it by 3.5. The threshold
        // distance dis is taken before this damping, so starting a drag needs the same finger
        // travel inside and outside the limits.
        const bool yOutside = !(minOffset.y <= position.y && position.y <= 0.0f);
        const bool xOutside = !(minOffset.x <= position.x && position.x <= 0.0f);
        if (_direction == Direction::VERTICAL) {
            dis = moveDistance.y;
            if (yOutside) {
                moveDistance.y *= kBounceBackFactor;
            }
        } else if (_direction == Direction::HORIZONTAL) {
            dis = moveDistance.x;
            if (xOutside) {
                moveDistance.x *= kBounceBackFactor;
            }
        } else {
            dis = std::sqrt(moveDistance.x * moveDistance.x + moveDistance.y * moveDistance.y);
            if (yOutside) {
                moveDistance.y *= kBounceBackFactor;
            }
            if (xOutside) {
                moveDistance.x *= kBounceBackFactor;
            }
        }
        if (!_touchMoved) {
            float scaleX = 1.0f;
            float scaleY = 1.0f;
            if (GLView* glview = GLView::getCurrent()) {
                scaleX = glview->getScaleX();
                scaleY = glview->getScaleY();
            }
            const float dpi = static_cast<float>(Device::getDPI());
            // Converts the travel to pixels with the mean view scale and then to inches. At 160
            // dpi and scale 2, a travel of 3 gives 0.0375 and is ignored, while 4 gives 0.05 and
            // starts the drag. Returning here leaves _touchPoint alone, so slow small moves add up
            // from where the finger went down. A dpi of zero or less never starts a drag and is
            // tested before the division.
            if (dpi <= 0.0f || std::fabs(dis * (scaleX + scaleY) / 2.0f / dpi) < kMoveInch) {
                return;
            }
            // The first move past the threshold starts the drag without moving.
            moveDistance = Vec2(0.0f, 0.0f);
        }
        _touchPoint = newPoint;
        _touchMoved = true;
        if (_direction == Direction::VERTICAL) {
            moveDistance = Vec2(0.0f, moveDistance.y);
        } else if (_direction == Direction::HORIZONTAL) {
            moveDistance = Vec2(moveDistance.x, 0.0f);
        }
        // Kept as the speed of a fling: if the finger lifts now, deaccelerateScrolling goes on
        // with this step.
        _scrollDistance = moveDistance;
        setContentOffset(_container->getPosition() + moveDistance);
    } else if (_touches.size() == 2 && !_dragging) {
        const float len = distance(_container->convertTouchToNodeSpace(_touches[0]),
                                   _container->convertTouchToNodeSpace(_touches[1]));
        if (_touchLength <= 0.0f) {
            // Two fingers that began at one point give no ratio to zoom by:
            // the pinch measures from the first distance it sees instead.
            _touchLength = len;
            return;
        }
        // Both lengths are in container space, which shrinks on screen terms as the zoom grows, so
        // multiplying by the current scale gives no runaway. If the limits allow it, fingers going
        // from 100 to 150 apart at scale 1 give 1.5; another event at the same spread measures 100
        // at scale 1.5 and gives 1.5 again.
        setZoomScale(getZoomScale() * len / _touchLength);
    }
}

void ScrollView::onTouchEnded(Touch* touch, Event*)
{
    // A touch leaves the list even while the view is hidden: the list holds
    // only fingers that are down.
    auto found = std::find(_touches.begin(), _touches.end(), touch);
    if (found != _touches.end()) {
        // Tested before the touch is erased and _touchMoved is cleared, because both conditions
        // describe the gesture that is just ending. A tap that never passed the threshold starts
        // no fling.
        if (isVisible() && _touches.size() == 1 && _touchMoved) {
            schedule(static_cast<SEL_SCHEDULE>(&ScrollView::deaccelerateScrolling));
        }
        _touches.erase(found);
    }
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

// Cleans up like onTouchEnded but starts no fling, so the container stays where the drag left it.
void ScrollView::onTouchCancelled(Touch* touch, Event*)
{
    auto found = std::find(_touches.begin(), _touches.end(), touch);
    if (found != _touches.end()) {
        _touches.erase(found);
    }
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

Rect ScrollView::getViewRect()
{
    Vec2 screenPos = convertToWorldSpace(Vec2::ZERO);
    float scaleX = getScaleX();
    float scaleY = getScaleY();
    // The rectangle's size needs the product of the scales of all ancestors, whereas
    // convertToWorldSpace already covers the position.
    for (Node* p = _parent; p != nullptr; p = p->getParent()) {
        scaleX *= p->getScaleX();
        scaleY *= p->getScaleY();
    }
    // A mirrored view extends to the left of its origin, so the origin moves to the other edge and
    // the scale turns positive. An origin at 300 with width 200 and scale -1 becomes 100 with
    // width 200. The clip and the touch test then get a rectangle without negative sizes.
    if (scaleX < 0.0f) {
        screenPos.x += _viewSize.width * scaleX;
        scaleX = -scaleX;
    }
    if (scaleY < 0.0f) {
        screenPos.y += _viewSize.height * scaleY;
        scaleY = -scaleY;
    }
    return Rect(screenPos.x, screenPos.y, _viewSize.width * scaleX, _viewSize.height * scaleY);
}

} // namespace kite::extension
