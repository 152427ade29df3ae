/*
 * Works out where a layout's children go and writes the result with setPosition. The two linear
 * executants share layoutLinear, which walks the children once and carries a running edge from one
 * widget to the next. The relative one collects its widgets first, then passes over them until
 * each has a position, because a widget beside a sibling needs that sibling's final edges.
 * Progress is kept in the placed flag of the parameters themselves. Coordinates have y growing
 * upwards, so the top edge is the layout's height.
 */
#include "kite/widgets/LayoutManager.h"

#include "kite/foundation/Log.h"
#include "kite/scene/Node.h"
#include "kite/widgets/Widget.h"

#include <vector>

namespace kite::ui {

namespace {

// The new object's first reference is handed to the autorelease pool, so a caller that wants to
// keep the object must retain it.
template <class T>
T* createAutoreleased()
{
    auto* executant = new T();
    executant->autorelease();
    return executant;
}

// The child as a widget with a linear parameter, or null.
LinearLayoutParameter* linearParameterOf(Node* child, Widget** widget)
{
    *widget = dynamic_cast<Widget*>(child);
    if (*widget == nullptr) {
        return nullptr;
    }
    // The parameter is fetched by its type and then cast, so an empty slot and an object of
    // another class both come out as null, and the caller skips the child.
    return dynamic_cast<LinearLayoutParameter*>((*widget)->getLayoutParameter(LayoutParameter::Type::LINEAR));
}

// Places the widgets with a linear parameter one after another: down from
// the top (vertical) or rightwards from the left, each moved across the line
// by its gravity and then by its margin.
void layoutLinear(const Size& layoutSize, const Vector<Node*>& container, bool vertical)
{
    // The edge where the next widget starts. It falls from the layout's height in a vertical
    // layout and grows from 0 in a horizontal one. Skipped children leave it alone, so they take
    // up no room.
    float boundary = vertical ? layoutSize.height : 0.0f;
    for (Node* subWidget : container) {
        Widget* child = nullptr;
        LinearLayoutParameter* layoutParameter = linearParameterOf(subWidget, &child);
        if (layoutParameter == nullptr) {
            continue;
        }
        LinearLayoutParameter::LinearGravity childGravity = layoutParameter->getGravity();
        // A position is where the anchor point lands, so the formulas below turn a wanted edge
        // into a position by adding or subtracting the anchor's share of the size.
        Vec2 ap = child->getAnchorPoint();
        Size cs = child->getSize();
        float finalPosX = 0.0f;
        float finalPosY = 0.0f;
        if (vertical) {
            // Left is the starting choice. A gravity for the other axis, such as TOP, reaches the
            // default case and keeps it.
            finalPosX = ap.x * cs.width;
            // Puts the widget's top edge on the boundary. With boundary 100, height 20 and anchor
            // y 0.5 the position is 100 - 0.5 * 20 = 90, so the widget spans 80 to 100.
            finalPosY = boundary - ((1.0f - ap.y) * cs.height);
            switch (childGravity) {
            case LinearLayoutParameter::LinearGravity::RIGHT:
                finalPosX = layoutSize.width - ((1.0f - ap.x) * cs.width);
                break;
            case LinearLayoutParameter::LinearGravity::CENTER_HORIZONTAL:
                // Centres the widget whatever its anchor. For a layout 200 wide and a widget 50
                // wide, anchor x 0 gives 100 - 25 = 75 and anchor x 0.5 gives 100.
                finalPosX = layoutSize.width / 2.0f - cs.width * (0.5f - ap.x);
                break;
            default:
                break;
            }
        } else {
            finalPosX = boundary + (ap.x * cs.width);
            // Top is the starting choice here, kept for NONE, TOP and the gravities of the other
            // axis.
            finalPosY = layoutSize.height - (1.0f - ap.y) * cs.height;
            switch (childGravity) {
            case LinearLayoutParameter::LinearGravity::BOTTOM:
                finalPosY = ap.y * cs.height;
                break;
            case LinearLayoutParameter::LinearGravity::CENTER_VERTICAL:
                finalPosY = layoutSize.height / 2.0f - cs.height * (0.5f - ap.y);
                break;
            default:
                break;
            }
        }
        const Margin& mg = layoutParameter->getMargin();
        // Left and top move the widget in both directions of layout and under every gravity. Right
        // (horizontal) or bottom (vertical) only pushes the next widget away, through the boundary
        // below.
        finalPosX += mg.left;
        finalPosY -= mg.top;
        child->setPosition(Vec2(finalPosX, finalPosY));
        // The edge is read back from the widget, so this has to follow setPosition. Margins of
        // neighbours add up: from boundary 100, a widget 20 tall with top 5 and bottom 3 has its
        // lower edge at 75 and leaves the boundary at 72.
        boundary = vertical ? child->getBottomInParent() - mg.bottom : child->getRightInParent() + mg.right;
    }
}

} // namespace

LinearVerticalLayoutExecutant* LinearVerticalLayoutExecutant::create()
{
    return createAutoreleased<LinearVerticalLayoutExecutant>();
}

void LinearVerticalLayoutExecutant::doLayout(const Size& layoutSize, Vector<Node*> container)
{
    layoutLinear(layoutSize, container, true);
}

LinearHorizontalLayoutExecutant* LinearHorizontalLayoutExecutant::create()
{
    return createAutoreleased<LinearHorizontalLayoutExecutant>();
}

void LinearHorizontalLayoutExecutant::doLayout(const Size& layoutSize, Vector<Node*> container)
{
    layoutLinear(layoutSize, container, false);
}

RelativeLayoutExecutant* RelativeLayoutExecutant::create()
{
    return createAutoreleased<RelativeLayoutExecutant>();
}

namespace {

// A widget with its parameter already cast, so the passes need no further casts. Both pointers are
// borrowed and are used only within one doLayout call.
struct RelativeEntry {
    Widget* widget;
    RelativeLayoutParameter* parameter;
};

// Where one widget goes: its own position before the margin, by align.
Vec2 relativePosition(const RelativeEntry& entry, Widget* relative, const Size& layoutSize, bool* applyMargin)
{
    using Align = RelativeLayoutParameter::RelativeAlign;
    Widget* child = entry.widget;
    Vec2 ap = child->getAnchorPoint();
    Size cs = child->getSize();
    float W = layoutSize.width;
    float H = layoutSize.height;
    int align = static_cast<int>(entry.parameter->getAlign());
    *applyMargin = true;
    // A sibling align whose sibling was not found falls back to the origin, with the margin still
    // applied. Align 10 with left 4 and bottom 6 therefore ends at (4, 6).
    if (align >= 10 && align <= 21 && relative == nullptr) {
        return Vec2::ZERO;
    }
    float l = 0.0f, r = 0.0f, b = 0.0f, t = 0.0f;
    Size rs;
    // The edges are in the parent's coordinates, the same space as the result. They are final only
    // because doLayout holds back a sibling align until its sibling is placed.
    if (relative != nullptr) {
        l = relative->getLeftInParent();
        r = relative->getRightInParent();
        b = relative->getBottomInParent();
        t = relative->getTopInParent();
        rs = relative->getSize();
    }
    switch (static_cast<Align>(align)) {
    // NONE shares the top left placement, so a parameter whose align was not set still gives a
    // definite position.
    case Align::NONE:
    case Align::PARENT_TOP_LEFT:
        return Vec2(ap.x * cs.width, H - (1.0f - ap.y) * cs.height);
    case Align::PARENT_TOP_CENTER_HORIZONTAL:
        return Vec2(W / 2.0f - (0.5f - ap.x) * cs.width, H - (1.0f - ap.y) * cs.height);
    case Align::PARENT_TOP_RIGHT:
        return Vec2(W - (1.0f - ap.x) * cs.width, H - (1.0f - ap.y) * cs.height);
    case Align::PARENT_LEFT_CENTER_VERTICAL:
        return Vec2(ap.x * cs.width, H / 2.0f - (0.5f - ap.y) * cs.height);
    case Align::CENTER_IN_PARENT:
        return Vec2(W / 2.0f - (0.5f - ap.x) * cs.width, H / 2.0f - (0.5f - ap.y) * cs.height);
    case Align::PARENT_RIGHT_CENTER_VERTICAL:
        return Vec2(W - (1.0f - ap.x) * cs.width, H / 2.0f - (0.5f - ap.y) * cs.height);
    case Align::PARENT_LEFT_BOTTOM:
        return Vec2(ap.x * cs.width, ap.y * cs.height);
    case Align::PARENT_BOTTOM_CENTER_HORIZONTAL:
        return Vec2(W / 2.0f - (0.5f - ap.x) * cs.width, ap.y * cs.height);
    case Align::PARENT_RIGHT_BOTTOM:
        return Vec2(W - (1.0f - ap.x) * cs.width, ap.y * cs.height);
    case Align::LOCATION_ABOVE_LEFTALIGN:
        return Vec2(l + ap.x * cs.width, t + ap.y * cs.height);
    case Align::LOCATION_ABOVE_CENTER:
        // Lines up the two middles. A sibling with left edge 40 and width 100, and a widget 60
        // wide with anchor x 0.5, give 40 + 50 - 30 + 30 = 90, the sibling's middle. The other
        // sibling centre cases work the same way, on y where the widget stands to the side.
        return Vec2(l + rs.width / 2.0f - cs.width / 2.0f + ap.x * cs.width, t + ap.y * cs.height);
    case Align::LOCATION_ABOVE_RIGHTALIGN:
        return Vec2(r - (1.0f - ap.x) * cs.width, t + ap.y * cs.height);
    case Align::LOCATION_LEFT_OF_TOPALIGN:
        // The widget's right edge touches the sibling's left edge and their tops are level. The
        // gap between them comes from the margin's right side, added afterwards.
        return Vec2(l - (1.0f - ap.x) * cs.width, t - (1.0f - ap.y) * cs.height);
    case Align::LOCATION_LEFT_OF_CENTER:
        return Vec2(l - (1.0f - ap.x) * cs.width, b + rs.height / 2.0f - cs.height / 2.0f + ap.y * cs.height);
    case Align::LOCATION_LEFT_OF_BOTTOMALIGN:
        return Vec2(l - (1.0f - ap.x) * cs.width, b + ap.y * cs.height);
    case Align::LOCATION_RIGHT_OF_TOPALIGN:
        return Vec2(r + ap.x * cs.width, t - (1.0f - ap.y) * cs.height);
    case Align::LOCATION_RIGHT_OF_CENTER:
        return Vec2(r + ap.x * cs.width, b + rs.height / 2.0f - cs.height / 2.0f + ap.y * cs.height);
    case Align::LOCATION_RIGHT_OF_BOTTOMALIGN:
        return Vec2(r + ap.x * cs.width, b + ap.y * cs.height);
    case Align::LOCATION_BELOW_LEFTALIGN:
        return Vec2(l + ap.x * cs.width, b - (1.0f - ap.y) * cs.height);
    case Align::LOCATION_BELOW_CENTER:
        return Vec2(l + rs.width / 2.0f - cs.width / 2.0f + ap.x * cs.width, b - (1.0f - ap.y) * cs.height);
    case Align::LOCATION_BELOW_RIGHTALIGN:
        return Vec2(r - (1.0f - ap.x) * cs.width, b - (1.0f - ap.y) * cs.height);
    }
    // An align outside the table: the origin, without a margin.
    *applyMargin = false;
    return Vec2::ZERO;
}

// Which of the margin's sides move the widget, by align (x sign, y sign):
// +1 adds left / bottom, -1 subtracts right / top, 0 leaves the axis.
void applyRelativeMargin(int align, const Margin& mg, Vec2* pos)
{
    // Per align: x rule (0 none, 1 +left, 2 -right), y rule (0 none, 1 -top, 2 +bottom).
    static const int kRules[22][2] = {
        {1, 1}, {1, 1}, {0, 1}, {2, 1}, {1, 0}, {0, 0}, {2, 0}, {1, 2}, {0, 2}, {2, 2},
        {1, 2}, {0, 2}, {2, 2}, {2, 1}, {2, 0}, {2, 2}, {1, 1}, {1, 0}, {1, 2}, {1, 1},
        {0, 1}, {2, 1},
    };
    // Keeps the index inside the 22 rows of the table, which are in the order of the RelativeAlign
    // values. A new align needs a row here, a case in relativePosition and a look at the 10 to 21
    // tests.
    if (align < 0 || align > 21) {
        return;
    }
    // Each axis takes at most one side of the margin. Align 13 has the row {2, 1}, so right 5 and
    // top 2 move the widget by -5 in x and -2 in y.
    switch (kRules[align][0]) {
    case 1: pos->x += mg.left; break;
    case 2: pos->x -= mg.right; break;
    default: break;
    }
    switch (kRules[align][1]) {
    case 1: pos->y -= mg.top; break;
    case 2: pos->y += mg.bottom; break;
    default: break;
    }
}

} // namespace

void RelativeLayoutExecutant::doLayout(const Size& layoutSize, Vector<Node*> container)
{
    std::vector<RelativeEntry> widgets;
    for (Node* node : container) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (widget == nullptr) {
            continue;
        }
        auto* parameter =
            dynamic_cast<RelativeLayoutParameter*>(widget->getLayoutParameter(LayoutParameter::Type::RELATIVE));
        if (parameter == nullptr) {
            continue;
        }
        // The flag outlives a layout, so it is cleared for all widgets before the first pass. One
        // left set would make the widget be skipped and let others align to its old edges.
        parameter->setPlaced(false);
        widgets.push_back({widget, parameter});
    }
    // `container` holds a reference to every widget of the list while it works.
    size_t unplaced = widgets.size();
    // Each pass places at least one widget or ends the loop, so there are no more passes than
    // widgets. If A refers to B and B to C, the order A, B, C takes three passes and C, B, A takes
    // one.
    while (unplaced > 0) {
        size_t placedThisPass = 0;
        for (const RelativeEntry& entry : widgets) {
            if (entry.parameter->isPlaced()) {
                continue;
            }
            int align = static_cast<int>(entry.parameter->getAlign());
            const std::string& relativeTo = entry.parameter->getRelativeToWidgetName();
            const RelativeEntry* relative = nullptr;
            // Without this test an unset reference would match the first widget that has no
            // relative name of its own.
            if (!relativeTo.empty()) {
                for (const RelativeEntry& other : widgets) {
                    // The first match in child order wins when names repeat. A widget may find
                    // itself; with a sibling align it then waits for itself and counts as a cycle.
                    if (other.parameter->getRelativeName() == relativeTo) {
                        relative = &other;
                        break;
                    }
                }
            }
            // Only sibling aligns wait. Aligns 0 to 9 are placed at once even if they name a
            // sibling, and a name that matches nothing is not waited for.
            if (align >= 10 && align <= 21 && relative != nullptr && !relative->parameter->isPlaced()) {
                continue;
            }
            bool applyMargin = true;
            Vec2 pos = relativePosition(entry, relative != nullptr ? relative->widget : nullptr, layoutSize,
                                        &applyMargin);
            if (applyMargin) {
                applyRelativeMargin(align, entry.parameter->getMargin(), &pos);
            }
            entry.widget->setPosition(pos);
            // Set right after the position, so that later entries of the same pass can already
            // align to this widget.
            entry.parameter->setPlaced(true);
            --unplaced;
            ++placedThisPass;
        }
        // A pass without a placement changed nothing, so another one would meet the same state and
        // the loop would not end.
        if (placedThisPass == 0) {
            cpp_log("error",
                    "RelativeLayoutExecutant::doLayout: %zu widgets refer to each other in a cycle and stay where "
                    "they are\n",
                    unplaced);
            break;
        }
    }
}

} // namespace kite::ui
