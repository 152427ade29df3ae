// Layouts placing their children (vertical, horizontal, relative, with
// margins, gravity and percent sizes), their background colour layers, and
// their clipping: the scissor rectangle in numbers and both clipping kinds
// in pixels read back from the headless view.

#include "kite/foundation/Log.h"
#include "kite/scene/ClippingNode.h"
#include "kite/scene/DrawNode.h"
#include "kite/scene/Layer.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/Widget.h"
#include "scene/scene_test_support.h"
#include "widgets/widget_test_support.h"

#include <cstdlib>
#include <filesystem>

#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

using Gravity = LinearLayoutParameter::LinearGravity;
using Align = RelativeLayoutParameter::RelativeAlign;

// A widget of the given logical size and anchor.
Widget* box(float w, float h, Vec2 anchor = Vec2::ZERO)
{
    // With content adaption left on, a plain widget takes the size of its renderer, 0 x 0, so this
    // must be switched off for the given size to count in the placement sums.
    Widget* widget = Widget::create();
    widget->ignoreContentAdaptWithSize(false);
    widget->setSize(Size(w, h));
    widget->setAnchorPoint(anchor);
    return widget;
}

// The type is set before the layout is handed out, so each child added later receives the matching
// layout parameter at once and linear() or relative() can be used on it straight away.
Layout* layoutOf(Layout::Type type, float w, float h)
{
    Layout* layout = Layout::create();
    layout->setSize(Size(w, h));
    layout->setLayoutType(type);
    return layout;
}

// Gives null when the widget holds no linear parameter. Most callers dereference the result
// directly, so the widget must already be a child of a linear layout, or have been given such a
// parameter.
LinearLayoutParameter* linear(Widget* w)
{
    return dynamic_cast<LinearLayoutParameter*>(w->getLayoutParameter(LayoutParameter::Type::LINEAR));
}

// The counterpart of linear() for relative layouts, with the same precondition: call it after the
// widget has joined a layout of type RELATIVE.
RelativeLayoutParameter* relative(Widget* w)
{
    return dynamic_cast<RelativeLayoutParameter*>(w->getLayoutParameter(LayoutParameter::Type::RELATIVE));
}

// Compares the position of the widget's anchor point in its parent's space, y upwards, not its
// lower left corner. A 40 wide box with anchor 0.5 whose left edge is at 5 is therefore expected
// at x 25.
void expectAt(Widget* w, float x, float y)
{
    EXPECT_FLOAT_EQ(w->getPosition().x, x);
    EXPECT_FLOAT_EQ(w->getPosition().y, y);
}

// A running boundary starts at the layout's height, 300, and drops by each widget's top margin,
// height and bottom margin. The first box ends at 200, the second at 200 - 10 - 100 = 90, the
// third at 40, and its bottom margin of 5 leaves 35 as the top of the last one.
TEST(LayoutPlacement, VerticalStacksFromTheTopWithMarginsAndGravity)
{
    Layout* layout = layoutOf(Layout::Type::VERTICAL, 200, 300);
    Widget* first = box(40, 100);
    Widget* second = box(40, 100);
    Node* plain = Node::create();  // not a widget: skipped, the boundary stays
    Widget* right = box(40, 50, Vec2(0.5f, 0.5f));
    Widget* centre = box(40, 20, Vec2(0.5f, 0.5f));
    layout->addChild(first);
    layout->addChild(plain);
    layout->addChild(second);
    layout->addChild(right);
    layout->addChild(centre);
    // Margins are given as left, top, right, bottom, so this is a gap of 10 above the second box.
    // The parameter exists only because addChild ran first.
    linear(second)->setMargin(Margin(0, 10, 0, 0));
    linear(right)->setGravity(Gravity::RIGHT);
    linear(right)->setMargin(Margin(0, 0, 7, 5));  // the right margin plays no part
    linear(centre)->setGravity(Gravity::CENTER_HORIZONTAL);
    // Placement is asked for explicitly, after all margins and gravities are set, as the expected
    // positions depend on every one of them.
    layout->doLayout();
    expectAt(first, 0, 200);
    expectAt(second, 0, 90);
    // right: top at 90, x = 200 - 0.5 x 40; then 5 below for the next one.
    expectAt(right, 180, 65);
    expectAt(centre, 100, 40 - 5 - 10);
}

// Here the boundary moves right from 0 by left margin, width and right margin: 5 + 40 + 6 = 51 for
// the second box, then 51 + 30 = 81, which puts the centre of the 10 wide third box at 86. Without
// a gravity a child sits at the top: 100 - 10 = 90 for the first.
TEST(LayoutPlacement, HorizontalRunsFromTheLeftWithMarginsAndGravity)
{
    Layout* layout = layoutOf(Layout::Type::HORIZONTAL, 300, 100);
    Widget* a = box(40, 20, Vec2(0.5f, 0.5f));
    Widget* b = box(30, 20);
    Widget* c = box(10, 40, Vec2(0.5f, 0.5f));
    layout->addChild(a);
    layout->addChild(b);
    layout->addChild(c);
    linear(a)->setMargin(Margin(5, 0, 6, 0));
    linear(b)->setGravity(Gravity::BOTTOM);
    linear(b)->setMargin(Margin(0, 3, 0, 0));
    linear(c)->setGravity(Gravity::CENTER_VERTICAL);
    layout->doLayout();
    expectAt(a, 25, 90);
    // a's right edge 45, plus its right margin 6; b at the bottom minus its top margin.
    expectAt(b, 51, -3);
    expectAt(c, 86, 50);
}

TEST(LayoutPlacement, RelativeAlignsInsideTheParent)
{
    // One row for each alignment. The first number in a sum is the anchor position flush with that
    // edge, such as 180 = 200 - 20 at the right; the second is the margin, which pushes inwards
    // from the edge. A centred axis takes no margin, hence the bare 100 and 50. The last row is a
    // value outside the enum, which lands at the origin with its margin left out.
    struct Case {
        Align align;
        float x, y;
    };
    // Child 40 x 20, anchor (0.5, 0.5), margin (1, 2, 3, 4); layout 200 x 100.
    const Case cases[] = {
        {Align::NONE, 20 + 1, 90 - 2},
        {Align::PARENT_TOP_LEFT, 20 + 1, 90 - 2},
        {Align::PARENT_TOP_CENTER_HORIZONTAL, 100, 90 - 2},
        {Align::PARENT_TOP_RIGHT, 180 - 3, 90 - 2},
        {Align::PARENT_LEFT_CENTER_VERTICAL, 20 + 1, 50},
        {Align::CENTER_IN_PARENT, 100, 50},
        {Align::PARENT_RIGHT_CENTER_VERTICAL, 180 - 3, 50},
        {Align::PARENT_LEFT_BOTTOM, 20 + 1, 10 + 4},
        {Align::PARENT_BOTTOM_CENTER_HORIZONTAL, 100, 10 + 4},
        {Align::PARENT_RIGHT_BOTTOM, 180 - 3, 10 + 4},
        {static_cast<Align>(30), 0, 0},
    };
    // Each case builds a new layout and child, so no position or placed state from one alignment
    // can pass for the result of the next.
    for (const Case& c : cases) {
        // A failure inside expectAt is reported at the helper's own line, so the trace is what
        // tells which alignment went wrong.
        SCOPED_TRACE(static_cast<int>(c.align));
        Layout* layout = layoutOf(Layout::Type::RELATIVE, 200, 100);
        Widget* w = box(40, 20, Vec2(0.5f, 0.5f));
        layout->addChild(w);
        relative(w)->setAlign(c.align);
        relative(w)->setMargin(Margin(1, 2, 3, 4));
        layout->doLayout();
        expectAt(w, c.x, c.y);
    }
}

// A centred 40 x 20 box in 200 x 100 has its corner at (80, 40), and the box that refers to it
// needs that result first. As the dependent one comes earlier in the child list, one walk in list
// order could not place it; the layout has to come back to it.
TEST(LayoutPlacement, RelativeFollowsNamedSiblingsAcrossPasses)
{
    Layout* layout = layoutOf(Layout::Type::RELATIVE, 200, 100);
    Widget* b = box(20, 10);
    Widget* a = box(40, 20);
    Widget* lost = box(10, 10);
    layout->addChild(b);  // listed before the widget it is placed against
    layout->addChild(a);
    layout->addChild(lost);
    relative(a)->setRelativeName("A");
    relative(a)->setAlign(Align::CENTER_IN_PARENT);
    relative(b)->setRelativeToWidgetName("A");
    relative(b)->setAlign(Align::LOCATION_RIGHT_OF_CENTER);
    relative(b)->setMargin(Margin(2, 0, 0, 0));
    // A name that no sibling carries must not be mistaken for a sibling still waiting to be
    // placed, or the widget would never get a position. It is laid out as if its target were at
    // the origin: x 0 + 3, y 0 - 4.
    relative(lost)->setRelativeToWidgetName("nobody");
    relative(lost)->setAlign(Align::LOCATION_BELOW_LEFTALIGN);
    relative(lost)->setMargin(Margin(3, 4, 0, 0));
    layout->doLayout();
    expectAt(a, 80, 40);
    // Right of A (right edge 120), centred on A's height: 40 + 10 - 5.
    expectAt(b, 122, 45);
    // No such sibling: the origin plus its own margin.
    expectAt(lost, 3, -4);
}

TEST(LayoutPlacement, RelativeCyclesEndWithAnErrorAndPlaceTheRest)
{
    // Empties the log first, so that the search at the end sees only what this layout reports.
    cpp_log_take();
    Layout* layout = layoutOf(Layout::Type::RELATIVE, 200, 100);
    Widget* a = box(10, 10);
    Widget* b = box(10, 10);
    Widget* free = box(10, 10);
    // Recognisable positions away from the origin show that widgets in a cycle are left where they
    // were, and not moved to (0, 0).
    a->setPosition(Vec2(7, 7));
    b->setPosition(Vec2(8, 8));
    layout->addChild(a);
    layout->addChild(b);
    layout->addChild(free);
    relative(a)->setRelativeName("A");
    relative(a)->setRelativeToWidgetName("B");
    relative(a)->setAlign(Align::LOCATION_ABOVE_CENTER);
    relative(b)->setRelativeName("B");
    relative(b)->setRelativeToWidgetName("A");
    relative(b)->setAlign(Align::LOCATION_BELOW_CENTER);
    // This widget refers to no sibling, so it can be placed although the other two block each
    // other. It also must not be counted in the message, which speaks of 2 widgets.
    relative(free)->setAlign(Align::PARENT_RIGHT_BOTTOM);
    layout->doLayout();
    expectAt(free, 190, 0);
    expectAt(a, 7, 7);
    expectAt(b, 8, 8);
    // The error texts are joined, so the check holds whichever error entry carries the message;
    // entries of other levels are left out.
    std::string errors;
    for (const auto& entry : cpp_log_take()) {
        if (entry.first == "error") {
            errors += entry.second;
        }
    }
    EXPECT_NE(errors.find("2 widgets refer to each other in a cycle"), std::string::npos) << errors;
}

// Parameters are handed out at two moments: to the children already present when the type changes,
// and to a new child when it is added. Both fill in only what is lacking, so a parameter set by
// the user stays the same object.
TEST(LayoutPlacement, ChildrenGetTheParameterTheLayoutTypeNeeds)
{
    Layout* layout = layoutOf(Layout::Type::ABSOLUTE, 100, 100);
    Widget* kept = box(10, 10);
    auto* own = LinearLayoutParameter::create();
    kept->setLayoutParameter(own);
    Widget* bare = box(10, 10);
    layout->addChild(kept);
    layout->addChild(bare);
    // Absolute layouts place nothing by parameter, so joining one leaves the widget without a
    // linear parameter.
    EXPECT_EQ(bare->getLayoutParameter(LayoutParameter::Type::LINEAR), nullptr);
    layout->setLayoutType(Layout::Type::HORIZONTAL);
    EXPECT_EQ(linear(kept), own);
    ASSERT_NE(linear(bare), nullptr);
    EXPECT_EQ(linear(bare)->getGravity(), Gravity::NONE);
    EXPECT_TRUE(linear(bare)->getMargin().equals(Margin::ZERO));
    Widget* late = box(10, 10);
    layoutOf(Layout::Type::RELATIVE, 10, 10)->addChild(late);
    EXPECT_NE(relative(late), nullptr);
}

TEST(LayoutParameters, CloningCopiesWhatTheModelHas)
{
    auto* model = RelativeLayoutParameter::create();
    model->setAlign(Align::LOCATION_BELOW_CENTER);
    model->setRelativeName("me");
    model->setRelativeToWidgetName("you");
    model->setMargin(Margin(1, 2, 3, 4));
    // Whether a widget has been placed belongs to a layout run and not to the description of the
    // placement, so the clone below has to start unplaced even though its model is marked.
    model->setPlaced(true);
    auto* copy = dynamic_cast<RelativeLayoutParameter*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getAlign(), Align::LOCATION_BELOW_CENTER);
    EXPECT_EQ(copy->getRelativeName(), "me");
    EXPECT_EQ(copy->getRelativeToWidgetName(), "you");
    EXPECT_TRUE(copy->getMargin().equals(Margin(1, 2, 3, 4)));
    EXPECT_FALSE(copy->isPlaced());

    auto* plain = LayoutParameter::create();
    plain->setMargin(Margin(5, 6, 7, 8));
    auto* linearCopy = LinearLayoutParameter::create();
    linearCopy->setGravity(Gravity::RIGHT);
    // Copying from a base parameter can bring over just the margin, the part both types share. The
    // gravity set before must survive, not fall back to its default.
    linearCopy->copyProperties(plain);
    EXPECT_TRUE(linearCopy->getMargin().equals(Margin(5, 6, 7, 8)));
    EXPECT_EQ(linearCopy->getGravity(), Gravity::RIGHT);
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own, with
// the scene, frame(), pixelAt() and errors() at hand.
class LayoutInScene : public test::WidgetSceneTest {};

// The percents are multiplied by the parent's size: half of 200 x 100 gives 100 x 50, and (0.25,
// 0.5) gives the position (50, 50). With the parent at 400 x 40 the same percents give 200 x 20 at
// (100, 20).
TEST_F(LayoutInScene, PercentSizesTakeEffectWhenTheLayoutEntersItsParent)
{
    Widget* parent = box(200, 100);
    Layout* layout = Layout::create();
    layout->setSize(Size(30, 30));
    layout->setSizeType(Widget::SizeType::PERCENT);
    layout->setSizePercent(Vec2(0.5f, 0.5f));
    layout->setPositionType(Widget::PositionType::PERCENT);
    layout->setPositionPercent(Vec2(0.25f, 0.5f));
    EXPECT_EQ(layout->getSize().width, 30);  // not running: kept
    Widget* plain = Widget::create();
    plain->setSizeType(Widget::SizeType::PERCENT);
    plain->setSizePercent(Vec2(0.5f, 0.5f));
    parent->addChild(layout);
    parent->addChild(plain);
    // Adding the parent to the scene sets the whole branch running, which is the point from which
    // the stored percents show in the size and position.
    scene->addChild(parent);
    EXPECT_FLOAT_EQ(layout->getSize().width, 100);
    EXPECT_FLOAT_EQ(layout->getSize().height, 50);
    expectAt(layout, 50, 50);
    // A plain widget follows its renderer (0 x 0), not the percent.
    EXPECT_EQ(plain->getSize().width, 0);
    // The parent's size change reaches the child.
    parent->setSize(Size(400, 40));
    EXPECT_FLOAT_EQ(layout->getSize().width, 200);
    EXPECT_FLOAT_EQ(layout->getSize().height, 20);
    expectAt(layout, 100, 20);

    // Absolute children of a 0 x 0 parent get percents of 0.
    Widget* empty = box(0, 0);
    Widget* child = box(10, 10);
    child->setPosition(Vec2(5, 5));
    empty->addChild(child);
    scene->addChild(empty);
    EXPECT_EQ(child->getSizePercent().x, 0);
    EXPECT_EQ(child->getSizePercent().y, 0);
    EXPECT_EQ(child->getPositionPercent().x, 0);
    EXPECT_EQ(child->getPositionPercent().y, 0);
}

// Colours, opacity and direction are kept in the layout itself, so they can be set before any
// layer exists and are handed to whichever layer the type calls for. Changing the type drops the
// old layer and makes the new one from the same stored values.
TEST_F(LayoutInScene, BackgroundColourLayersFollowTheType)
{
    Layout* layout = Layout::create();
    layout->setSize(Size(50, 40));
    layout->setBackGroundColorOpacity(100);  // type 0: only stored
    layout->setBackGroundColor(Color3B(1, 2, 3), Color3B(4, 5, 6));
    layout->setBackGroundColorVector(Vec2(1, 0));
    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    ASSERT_NE(layout->getColorRenderer(), nullptr);
    EXPECT_EQ(layout->getColorRenderer()->getOpacity(), 100);
    // The colour lies at -2, below the background image at -1 and below children with the default
    // order of 0.
    EXPECT_EQ(layout->getColorRenderer()->getLocalZOrder(), -2);
    layout->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
    EXPECT_EQ(layout->getColorRenderer(), nullptr);
    LayerGradient* gradient = layout->getGradientRenderer();
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->getStartColor().b, 3);
    EXPECT_EQ(gradient->getEndColor().r, 4);
    EXPECT_EQ(gradient->getOpacity(), 100);
    EXPECT_FLOAT_EQ(gradient->getVector().x, 1);
    EXPECT_FLOAT_EQ(gradient->getContentSize().width, 50);
    // The gradient pointer fetched earlier is used again after this call: a resize adjusts the
    // existing layer, while a change of type replaces it.
    layout->setSize(Size(70, 40));
    EXPECT_FLOAT_EQ(gradient->getContentSize().width, 70);
}

// The outer corner is 200 - 0.5 x 100 = 150; taking the anchor off twice would give 100. The inner
// one starts at 150 + 60 = 210 and would reach 270, but the outer ends at 250, leaving a width of
// 40.
TEST_F(LayoutInScene, ScissorRectangleTakesTheAnchorOnceAndIsCutByItsClippingParent)
{
    Layout* outer = Layout::create();
    outer->setSize(Size(100, 100));
    outer->setAnchorPoint(Vec2(0.5f, 0.5f));
    outer->setPosition(Vec2(200, 200));
    outer->setClippingType(Layout::ClippingType::SCISSOR);
    outer->setClippingEnabled(true);
    // Scissor clipping works from a rectangle alone, so no stencil node is made for it.
    EXPECT_EQ(outer->getClippingStencil(), nullptr);
    Layout* inner = Layout::create();
    inner->setSize(Size(60, 30));
    inner->setPosition(Vec2(60, 10));  // 20 past the outer's right edge
    inner->setClippingType(Layout::ClippingType::SCISSOR);
    inner->setClippingEnabled(true);
    outer->addChild(inner);
    Layout* far = Layout::create();
    far->setSize(Size(10, 10));
    far->setPosition(Vec2(300, 10));  // wholly outside
    far->setClippingType(Layout::ClippingType::SCISSOR);
    far->setClippingEnabled(true);
    outer->addChild(far);
    scene->addChild(outer);

    Rect r = outer->getClippingRect();
    EXPECT_FLOAT_EQ(r.origin.x, 150);
    EXPECT_FLOAT_EQ(r.origin.y, 150);
    EXPECT_FLOAT_EQ(r.size.width, 100);
    EXPECT_FLOAT_EQ(r.size.height, 100);
    r = inner->getClippingRect();
    EXPECT_FLOAT_EQ(r.origin.x, 210);
    EXPECT_FLOAT_EQ(r.origin.y, 160);
    EXPECT_FLOAT_EQ(r.size.width, 40);
    EXPECT_FLOAT_EQ(r.size.height, 30);
    // This layout starts at 150 + 300 = 450, well beyond 250. The width must stop at 0, as a plain
    // subtraction of the edges would turn negative.
    r = far->getClippingRect();
    EXPECT_FLOAT_EQ(r.size.width, 0);

    // Moving without a size change keeps the cached rectangle.
    outer->setPosition(Vec2(300, 300));
    EXPECT_FLOAT_EQ(outer->getClippingRect().origin.x, 150);
    // The size is the same as before, yet setting it is enough to have the rectangle worked out
    // anew: 300 - 50 = 250.
    outer->setSize(Size(100, 100));
    EXPECT_FLOAT_EQ(outer->getClippingRect().origin.x, 250);

    // Switching the clipping kind while clipping is on makes the stencil.
    outer->setClippingType(Layout::ClippingType::STENCIL);
    EXPECT_NE(outer->getClippingStencil(), nullptr);
    EXPECT_TRUE(outer->isClippingEnabled());
}

TEST_F(LayoutInScene, BackgroundImageFillsTheLayoutWhenNineSliced)
{
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kite-layout-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string png = std::string(tmpl) + "/green.png";
    ASSERT_TRUE(test::writePng(png, 12, 12, [](int, int) { return test::Pixel{0, 255, 0, 255}; }));
    // An opaque blue backdrop gives every spot the image does not cover a known colour to compare
    // with.
    scene->addChild(LayerColor::create(Color4B(0, 0, 255, 255)));
    Layout* layout = Layout::create();
    layout->setSize(Size(100, 60));
    layout->setPosition(Vec2(300, 300));
    layout->setBackGroundImage("");  // ignored
    EXPECT_EQ(layout->getBackGroundImageRenderer(), nullptr);
    layout->setBackGroundImage(png);
    scene->addChild(layout);
    ASSERT_NE(layout->getBackGroundImageRenderer(), nullptr);
    EXPECT_FLOAT_EQ(layout->getBackGroundImageTextureSize().width, 12);
    // The image is centred in the layout, 100 / 2 = 50, and unsliced it keeps its own 12 x 12
    // size. On screen that is about 344 to 356 across, so (305, 305) still shows the backdrop.
    EXPECT_FLOAT_EQ(layout->getBackGroundImageRenderer()->getPosition().x, 50);
    EXPECT_EQ(layout->getBackGroundImageRenderer()->getLocalZOrder(), -1);
    frame();
    // pixelAt counts rows from the top of the 640 high view while the layout coordinates count
    // from the bottom, so row y becomes 639 - y.
    auto at = [this](int x, int y) { return pixelAt(x, 640 - 1 - y); };
    const std::vector<uint8_t> green{0, 255, 0};
    const std::vector<uint8_t> blue{0, 0, 255};
    EXPECT_EQ(at(350, 330), green);  // the plain sprite: 12 x 12 in the middle
    EXPECT_EQ(at(305, 305), blue);

    layout->setBackGroundImageScale9Enabled(true);
    // The insets cut the 12 pixel image into thirds: borders of 4 that keep their size and a 4 x 4
    // middle that stretches to fill the rest.
    layout->setBackGroundImageCapInsets(Rect(4, 4, 4, 4));
    frame();
    EXPECT_EQ(at(302, 302), green);  // nine-sliced to the layout's size
    EXPECT_EQ(at(397, 357), green);
    EXPECT_EQ(at(405, 330), blue);
    // The sliced image must follow a later resize as well: the layout now reaches from 300 to 440,
    // so x 437 is covered.
    layout->setSize(Size(140, 60));
    frame();
    EXPECT_EQ(at(437, 330), green);

    layout->removeBackGroundImage();
    EXPECT_EQ(layout->getBackGroundImageRenderer(), nullptr);
    EXPECT_FLOAT_EQ(layout->getBackGroundImageTextureSize().width, 0);
    EXPECT_TRUE(errors().empty());
    // The error code overload reports a failed removal through ec and does not throw, so cleaning
    // up cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
}

class LayoutPixels : public test::WidgetSceneTest,
                     public ::testing::WithParamInterface<Layout::ClippingType> {};

// Within the layout the red layer starts at -200, which is -50 on screen, and it reaches to 550.
// It would cover all five points unclipped, so the three blue ones can come only from the clip.
TEST_P(LayoutPixels, ClippingKeepsTheContentInsideTheLayout)
{
    scene->addChild(LayerColor::create(Color4B(0, 0, 255, 255)));
    // A layout spanning 150..250 in both axes (anchor in the middle), holding a
    // red layer far larger than itself.
    Layout* layout = Layout::create();
    layout->setSize(Size(100, 100));
    layout->setAnchorPoint(Vec2(0.5f, 0.5f));
    layout->setPosition(Vec2(200, 200));
    layout->setClippingType(GetParam());
    layout->setClippingEnabled(true);
    LayerColor* red = LayerColor::create(Color4B(255, 0, 0, 255), 600, 600);
    red->setPosition(Vec2(-200, -200));
    layout->addChild(red);
    scene->addChild(layout);
    frame();
    // The pixels are read after a second frame, so clipping state left over from the first would
    // show up in them.
    frame();
    auto at = [this](int x, int y) { return pixelAt(x, 640 - 1 - y); };
    const std::vector<uint8_t> redPixel{255, 0, 0};
    const std::vector<uint8_t> bluePixel{0, 0, 255};
    EXPECT_EQ(at(152, 152), redPixel);
    EXPECT_EQ(at(247, 247), redPixel);
    EXPECT_EQ(at(145, 200), bluePixel);
    EXPECT_EQ(at(200, 255), bluePixel);
    EXPECT_EQ(at(100, 100), bluePixel);
    EXPECT_TRUE(errors().empty());
}

// Runs the same pixel checks once for each clipping kind, as both have to give the same picture.
INSTANTIATE_TEST_SUITE_P(BothKinds, LayoutPixels,
                         ::testing::Values(Layout::ClippingType::STENCIL, Layout::ClippingType::SCISSOR));

TEST_F(LayoutInScene, StencilLayoutInsideAClippingNodeKeepsBothClips)
{
    // The clipping node shows 0..200 in both axes; the layout inside it spans
    // 100..300. Its red content shows only in the overlap, and content of the
    // clipping node drawn after the layout is still cut by the node's clip.
    scene->addChild(LayerColor::create(Color4B(0, 0, 255, 255)));
    DrawNode* shape = DrawNode::create();
    const Vec2 square[] = {Vec2(0, 0), Vec2(200, 0), Vec2(200, 200), Vec2(0, 200)};
    shape->drawPolygon(square, 4, Color4F(1, 1, 1, 1), 0, Color4F(1, 1, 1, 1));
    ClippingNode* clip = ClippingNode::create(shape);
    Layout* layout = Layout::create();
    layout->setSize(Size(200, 200));
    layout->setPosition(Vec2(100, 100));
    // No clipping type is chosen, so the layout uses its default, the stencil. That makes two
    // stencil users nested in each other, and the inner one must restore the outer clip when it is
    // done.
    layout->setClippingEnabled(true);
    layout->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 640, 640));
    clip->addChild(layout);
    LayerColor* after = LayerColor::create(Color4B(0, 255, 0, 255), 50, 640);
    after->setPosition(Vec2(20, 0));
    // The higher order guarantees that this strip is drawn after the layout, which is what tests
    // the restored clip. It covers x 20 to 70, so it stays clear of the layout and of the check at
    // x 90.
    after->setLocalZOrder(1);
    clip->addChild(after);
    scene->addChild(clip);
    frame();
    frame();
    auto at = [this](int x, int y) { return pixelAt(x, 640 - 1 - y); };
    const std::vector<uint8_t> red{255, 0, 0};
    const std::vector<uint8_t> green{0, 255, 0};
    const std::vector<uint8_t> blue{0, 0, 255};
    EXPECT_EQ(at(150, 150), red);
    EXPECT_EQ(at(250, 150), blue);  // inside the layout, outside the node
    EXPECT_EQ(at(150, 250), blue);
    EXPECT_EQ(at(90, 50), blue);    // inside the node, outside the layout
    EXPECT_EQ(at(40, 150), green);
    EXPECT_EQ(at(40, 300), blue);   // drawn after the layout, still clipped
    EXPECT_TRUE(errors().empty());
}

// Each nested stencil clip takes one bit of its own, so eight bits serve eight levels and the
// ninth layout has none left.
TEST_F(LayoutInScene, StencilLayoutsNestedBeyondTheStencilBitsAreReported)
{
    scene->addChild(LayerColor::create(Color4B(0, 0, 255, 255)));
    Node* parent = scene;
    for (int i = 0; i < 9; ++i) {
        Layout* layout = Layout::create();
        layout->setSize(Size(300, 300));
        layout->setClippingEnabled(true);
        parent->addChild(layout);
        // Makes each layout the parent of the next, so the depth grows by one each round; siblings
        // would not use up the bits.
        parent = layout;
    }
    parent->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 100, 100));
    frame();
    std::vector<std::string> logged = errors();
    // An assertion that ends the test here, since the next check reads the first entry. Exactly
    // one message is expected for the frame, from the ninth layout alone.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("8 stencil bits allow no stencil-clipped layout at nesting depth 9"), std::string::npos)
        << logged[0];
    frame();
    // The innermost content is still drawn (inside the eight clips that work).
    EXPECT_EQ(pixelAt(50, 640 - 50), (std::vector<uint8_t>{255, 0, 0}));
    // x 350 lies beyond both the 100 wide red layer and the 300 wide layouts, so the backdrop must
    // be intact there after the failed ninth clip.
    EXPECT_EQ(pixelAt(350, 640 - 50), (std::vector<uint8_t>{0, 0, 255}));
}

} // namespace
