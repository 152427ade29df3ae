// How keyboard-style focus moves among a layout's children: along the
// layout's axis to the previous or next focus-enabled child (wrapping when
// the layout loops), across it out to the enclosing layout, and into a child
// layout to the child nearest to (or farthest from) the widget that had the
// focus.

#include "kite/foundation/Log.h"
#include "kite/widgets/Layout.h"

#include <cfloat>
#include <cmath>

namespace kite::ui {

namespace {

using Direction = Widget::FocusDirection;

// A layout measured for the focus search counts its widgets' distances in
// whole points.
float wholePoints(float distance)
{
    // The cut goes toward zero, so 10.7 counts as 10. In a nearest search a child layout measured
    // at 10.7 therefore beats a direct widget at 10.2.
    return std::trunc(distance);
}

// Searches nest through layouts into each other; a tree deep enough (or a
// hook that keeps handing the search back) ends here instead of exhausting
// the stack.
constexpr int kMaxFocusSearchDepth = 256;
// One counter serves all layouts. It is a plain int without synchronisation, so focus searches
// belong on a single thread.
int g_focusSearchDepth = 0;

// Counts one level of the search for as long as the object lives. The destructor lowers the
// counter on every return path, so the early returns of findNextFocusedWidget need no bookkeeping
// of their own.
class SearchDepth {
public:
    SearchDepth() { ++g_focusSearchDepth; }
    ~SearchDepth() { --g_focusSearchDepth; }
    // A copy would lower the counter on destruction without having raised it.
    SearchDepth(const SearchDepth&) = delete;
    SearchDepth& operator=(const SearchDepth&) = delete;
    // The object has already counted itself, so 256 nested searches run and the 257th is refused.
    bool exceeded() const { return g_focusSearchDepth > kMaxFocusSearchDepth; }
};

} // namespace

// Estimates the extent of the content from the children, not from the layout's own size. Sizes are
// summed on both axes, recursively through child layouts, and a linear layout then reduces the
// axis across its direction.
Size Layout::getLayoutAccumulatedSize()
{
    Size layoutSize;
    int widgetCount = 0;
    for (Node* child : _children) {
        if (auto* layout = dynamic_cast<Layout*>(child)) {
            Size size = layout->getLayoutAccumulatedSize();
            layoutSize.width += size.width;
            layoutSize.height += size.height;
        } else if (auto* widget = dynamic_cast<Widget*>(child)) {
            ++widgetCount;
            Margin m;
            if (auto* parameter = widget->getLayoutParameter(LayoutParameter::Type::LINEAR)) {
                m = parameter->getMargin();
            }
            const Size& size = widget->getSize();
            // Half of the two margins together is added: a width of 100 with margins of 10 and 20
            // counts as 115.
            layoutSize.width += size.width + (m.right + m.left) * 0.5f;
            layoutSize.height += size.height + (m.top + m.bottom) * 0.5f;
        }
    }
    // A linear layout keeps the average across its axis; without widget
    // children there is nothing to average.
    if (widgetCount > 0) {
        float count = static_cast<float>(widgetCount);
        if (_layoutType == Type::VERTICAL) {
            // This works out as width / count: two widgets 100 and 60 wide without margins give
            // 160 - 80 * 1 = 80.
            layoutSize.width = layoutSize.width - layoutSize.width / count * (count - 1.0f);
        } else if (_layoutType == Type::HORIZONTAL) {
            layoutSize.height = layoutSize.height - layoutSize.height / count * (count - 1.0f);
        }
    }
    return layoutSize;
}

// World space makes widgets under different parents comparable. A layout is measured by its
// accumulated content, so its centre can differ from the middle of its own rectangle. A null
// widget yields the world origin.
Vec2 Layout::getWorldCenterPoint(Widget* widget)
{
    if (widget == nullptr) {
        return Vec2::ZERO;
    }
    auto* layout = dynamic_cast<Layout*>(widget);
    Size size = layout != nullptr ? layout->getLayoutAccumulatedSize() : widget->getSize();
    return widget->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f));
}

Layout::FocusMatch Layout::findFocusMatch(Widget* baseWidget, FocusReach reach, bool picking)
{
    const Vec2 basePosition = getWorldCenterPoint(baseWidget);
    // The start value also marks "nothing found". A child layout with nothing to count returns it,
    // and since it is not strictly better than itself, such a layout is not chosen.
    FocusMatch best{0, reach == FocusReach::NEAREST ? FLT_MAX : -FLT_MAX};
    for (ssize_t index = 0; index < _children.size(); ++index) {
        auto* widget = dynamic_cast<Widget*>(_children.at(index));
        auto* layout = dynamic_cast<Layout*>(widget);
        // A child layout that cannot take the focus is skipped when picking but still measured,
        // because focus-enabled widgets may sit inside it.
        if (widget == nullptr || (!widget->isFocusEnabled() && (picking || layout == nullptr))) {
            continue;
        }
        float distance;
        if (layout != nullptr) {
            // The same base and reach go down the tree, so every level compares distances from one
            // point. The index found inside is dropped, as it refers to the child layout's own
            // children.
            distance = layout->findFocusMatch(baseWidget, reach, false).distance;
        } else {
            distance = (getWorldCenterPoint(widget) - basePosition).length();
            if (!picking) {
                distance = wholePoints(distance);
            }
        }
        // Strictly better only: of equal distances the first child stays.
        if (reach == FocusReach::NEAREST ? distance < best.distance : distance > best.distance) {
            best = FocusMatch{static_cast<int>(index), distance};
        }
    }
    return best;
}

int Layout::findFocusChildWidgetIndex(FocusDirection direction, Widget* baseWidget, FocusReach reach)
{
    if (baseWidget == nullptr || baseWidget == this) {
        return findFirstFocusEnabledWidgetIndex();
    }
    if (static_cast<int>(direction) < 0 || static_cast<int>(direction) > 3) {
        return 0;
    }
    return findFocusMatch(baseWidget, reach, true).index;
}

// The result 0 can mean the first child or no match at all. A caller that must tell them apart
// asks hasFocusEnabledChild first, as passFocusToChild does.
int Layout::findFirstFocusEnabledWidgetIndex()
{
    for (ssize_t index = 0; index < _children.size(); ++index) {
        auto* widget = dynamic_cast<Widget*>(_children.at(index));
        if (widget != nullptr && widget->isFocusEnabled()) {
            return static_cast<int>(index);
        }
    }
    return 0;
}

bool Layout::hasFocusEnabledChild()
{
    for (Node* node : _children) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (widget != nullptr && widget->isFocusEnabled()) {
            return true;
        }
    }
    return false;
}

Widget* Layout::findFirstNonLayoutWidget()
{
    Widget* found = nullptr;
    for (Node* node : _children) {
        if (auto* layout = dynamic_cast<Layout*>(node)) {
            if (Widget* inner = layout->findFirstNonLayoutWidget()) {
                // The loop goes on after a hit inside a child layout, because a direct widget
                // child found later takes precedence. Among several child layouts the last hit
                // stays.
                found = inner;
            }
        } else if (auto* widget = dynamic_cast<Widget*>(node)) {
            return widget;
        }
    }
    return found;
}

Widget* Layout::getChildWidgetByIndex(ssize_t index)
{
    ssize_t size = _children.size();
    if (size == 0) {
        return nullptr;
    }
    if (index < 0 || index >= size) {
        // Wraps indices from either side. With 4 children, -1 becomes (-1 + 4) % 4 = 3 and 5
        // becomes 1. The extra addition is needed because % keeps the sign of a negative left
        // operand.
        index = ((index % size) + size) % size;
    }
    // Children that are not widgets are passed over going forward, wrapping at the end, so null
    // means there is no widget child at all.
    for (ssize_t step = 0; step < size; ++step) {
        if (auto* widget = dynamic_cast<Widget*>(_children.at((index + step) % size))) {
            return widget;
        }
    }
    return nullptr;
}

// Picks the reach by comparing the first plain widget with the widget that had the focus. If the
// content lies ahead in the direction of travel, its nearest child is wanted; if it lies behind,
// as after a wrap, the farthest. Going RIGHT from x = 300 into a row at 100, 150 and 200, the
// farthest child is the one at 100, the start of the row.
void Layout::findProperSearchingFunctor(FocusDirection direction, Widget* baseWidget)
{
    Widget* first = findFirstNonLayoutWidget();
    bool nearest = true;
    if (first != nullptr && baseWidget != nullptr) {
        Vec2 firstCenter = getWorldCenterPoint(first);
        Vec2 baseCenter = getWorldCenterPoint(baseWidget);
        switch (direction) {
        case FocusDirection::LEFT:
            nearest = firstCenter.x < baseCenter.x;
            break;
        case FocusDirection::RIGHT:
            // Equal centres count as nearest here, while the other three directions treat them as
            // farthest.
            nearest = !(firstCenter.x < baseCenter.x);
            break;
        case FocusDirection::UP:
            nearest = firstCenter.y > baseCenter.y;
            break;
        case FocusDirection::DOWN:
            nearest = firstCenter.y < baseCenter.y;
            break;
        }
    }
    const FocusReach reach = nearest ? FocusReach::NEAREST : FocusReach::FARTHEST;
    // The reach is captured by value and stays fixed until the next rebinding. The captured this
    // is the owner of the function object, so a copy of it must not outlive the layout.
    onPassFocusToChild = [this, reach](FocusDirection d, Widget* base) {
        return findFocusChildWidgetIndex(d, base, reach);
    };
}

Widget* Layout::passFocusToChild(FocusDirection direction, Widget* current)
{
    if (!hasFocusEnabledChild()) {
        // Returning the layout itself tells findNextFocusedWidget that no child took the focus, so
        // it can turn to the enclosing layout.
        return this;
    }
    Widget* previousWidget = getCurrentFocusedWidget(true);
    findProperSearchingFunctor(direction, previousWidget);
    int index = onPassFocusToChild ? onPassFocusToChild(direction, previousWidget) : findFirstFocusEnabledWidgetIndex();
    Widget* widget = getChildWidgetByIndex(index);
    if (widget == nullptr) {
        return nullptr;
    }
    // The event goes out before the descent, so nested layouts are announced from the outside in.
    dispatchFocusEvent(current, widget);
    if (auto* layout = dynamic_cast<Layout*>(widget)) {
        return layout->findNextFocusedWidget(direction, layout);
    }
    return widget;
}

// "Last" depends on the direction: index 0 for LEFT and UP, the highest index for RIGHT and DOWN.
// A linear layout whose axis runs across the direction cannot decide, so the climb continues. True
// means that no enclosing layout has a further child that way.
bool Layout::isLastWidgetInContainer(Widget* widget, FocusDirection direction)
{
    // Climbs one layout per step until an answer.
    while (widget != nullptr) {
        auto* parent = dynamic_cast<Layout*>(widget->getParent());
        if (parent == nullptr) {
            return true;
        }
        ssize_t index = parent->getChildren().getIndex(widget);
        ssize_t last = parent->getChildren().size() - 1;
        Type type = parent->getLayoutType();
        if (type == Type::HORIZONTAL) {
            if ((direction == FocusDirection::LEFT && index != 0) ||
                (direction == FocusDirection::RIGHT && index != last)) {
                return false;
            }
        } else if (type == Type::VERTICAL) {
            if ((direction == FocusDirection::UP && index != 0) ||
                (direction == FocusDirection::DOWN && index != last)) {
                return false;
            }
        } else {
            // An absolute or relative layout has no child order along a direction, so no end can
            // be claimed.
            return false;
        }
        widget = parent;
    }
    return true;
}

// Looks for an enclosing layout that loops along the direction's axis. A looping layout on the
// other axis is passed over, but a looping absolute or relative one ends the search with false,
// even if a layout further out would qualify.
bool Layout::isWidgetAncestorSupportLoopFocus(Widget* widget, FocusDirection direction)
{
    for (auto* parent = widget != nullptr ? dynamic_cast<Layout*>(widget->getParent()) : nullptr; parent != nullptr;
         parent = dynamic_cast<Layout*>(parent->getParent())) {
        if (!parent->isLoopFocus()) {
            continue;
        }
        Type type = parent->getLayoutType();
        if (type == Type::HORIZONTAL) {
            if (direction == FocusDirection::LEFT || direction == FocusDirection::RIGHT) {
                return true;
            }
        } else if (type == Type::VERTICAL) {
            if (direction == FocusDirection::UP || direction == FocusDirection::DOWN) {
                return true;
            }
        } else {
            return false;
        }
    }
    return false;
}

Widget* Layout::getPreviousFocusedWidget(FocusDirection direction, Widget* current)
{
    return stepFocusedWidget(direction, current, false);
}

Widget* Layout::getNextFocusedWidget(FocusDirection direction, Widget* current)
{
    return stepFocusedWidget(direction, current, true);
}

Widget* Layout::stepFocusedWidget(FocusDirection direction, Widget* current, bool forward)
{
    // The capture is by reference, so current is the child the loop has reached by then, not
    // necessarily the one passed in.
    auto stopped = [&]() -> Widget* {
        return dynamic_cast<Layout*>(current) != nullptr ? current : _focusedWidget;
    };
    // Each round moves one child on (or back); a full turn round the children
    // is the most a search needs.
    for (ssize_t round = 0; round <= _children.size(); ++round) {
        const ssize_t index = _children.getIndex(current);
        ssize_t target = forward ? index + 1 : index - 1;
        const bool pastEnd = forward ? target >= _children.size() : index <= 0;
        if (pastEnd) {
            if (!_loopFocus) {
                // Focus leaves this layout only if an enclosing one has a further child that way
                // or can wrap; otherwise the search ends here.
                if (isLastWidgetInContainer(this, direction) && !isWidgetAncestorSupportLoopFocus(this, direction)) {
                    return stopped();
                }
                dispatchFocusEvent(current, this);
                // The qualified call runs the base class version; an unqualified one would
                // re-enter the layout override.
                return Widget::findNextFocusedWidget(direction, this);
            }
            // Without this check a looping layout would circle through children that cannot take
            // the focus until the rounds run out.
            if (!hasFocusEnabledChild()) {
                return stopped();
            }
            target = forward ? 0 : _children.size() - 1;
        }
        Widget* candidate = getChildWidgetByIndex(target);
        if (candidate == nullptr) {
            return current;
        }
        if (candidate->isFocusEnabled()) {
            dispatchFocusEvent(current, candidate);
            if (auto* layout = dynamic_cast<Layout*>(candidate)) {
                return layout->findNextFocusedWidget(direction, layout);
            }
            return candidate;
        }
        // A child that cannot take the focus becomes the starting point of the next round, which
        // moves on from its index.
        current = candidate;
    }
    return stopped();
}

// A focused layout first tries to pass the focus inward or on to its parent. Otherwise the layout
// type decides: along its axis it steps through the children, across it the enclosing layouts get
// their turn.
Widget* Layout::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    SearchDepth depth;
    if (depth.exceeded()) {
        cpp_log("error", "Layout::findNextFocusedWidget: the search nests deeper than %d layouts; it stops at the "
                         "current widget\n",
                kMaxFocusSearchDepth);
        return current;
    }
    auto* parentLayout = dynamic_cast<Layout*>(getParent());
    if (_focused) {
        if (_passFocusToChild) {
            Widget* w = passFocusToChild(direction, current);
            // A layout as the result means the search inside ended without a plain widget. The
            // parent then continues from this layout, which must be the one passed because
            // stepping looks up current among the parent's own children.
            if (dynamic_cast<Layout*>(w) != nullptr && parentLayout != nullptr) {
                return parentLayout->findNextFocusedWidget(direction, this);
            }
            return w;
        }
        if (parentLayout == nullptr) {
            return this;
        }
        return parentLayout->findNextFocusedWidget(direction, this);
    }
    // A widget that can take the focus but does not have it yet is already the answer. Only a
    // focused one, or one that cannot take the focus, is moved on from.
    if (current != nullptr && !current->isFocused() && current->isFocusEnabled()) {
        return current;
    }
    bool across = false;
    if (_layoutType == Type::VERTICAL) {
        switch (direction) {
        case FocusDirection::DOWN:
            return getNextFocusedWidget(direction, current);
        case FocusDirection::UP:
            return getPreviousFocusedWidget(direction, current);
        case FocusDirection::LEFT:
        case FocusDirection::RIGHT:
            across = true;
            break;
        }
    } else if (_layoutType == Type::HORIZONTAL) {
        switch (direction) {
        case FocusDirection::RIGHT:
            return getNextFocusedWidget(direction, current);
        case FocusDirection::LEFT:
            return getPreviousFocusedWidget(direction, current);
        case FocusDirection::UP:
        case FocusDirection::DOWN:
            across = true;
            break;
        }
    }
    if (!across) {
        // Absolute and relative layouts define no axis, so the focus stays where it is.
        return current;
    }
    // In a vertical menu that is the first of two children in a horizontal row, RIGHT leaves the
    // menu, since the row has a further child. In the second menu it leaves only if an enclosing
    // layout loops horizontally.
    if (!isLastWidgetInContainer(this, direction) || isWidgetAncestorSupportLoopFocus(current, direction)) {
        dispatchFocusEvent(current, this);
        return Widget::findNextFocusedWidget(direction, this);
    }
    return current;
}

} // namespace kite::ui
