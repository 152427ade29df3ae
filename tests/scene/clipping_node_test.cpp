// Clipping nodes drawn on the headless context with its 8-bit stencil: the
// children show only inside (or, inverted, outside) the stencil, nested nodes
// clip to the intersection and leave the stencil state as they found it, a
// stencil set while running enters and exits, and nesting past the stencil
// bits is refused.

#include "kite/renderer/GLApi.h"
#include "kite/scene/ClippingNode.h"
#include "kite/scene/Layer.h"
#include "scene_test_support.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;

namespace {

constexpr RGBA kRed{255, 0, 0, 255};
constexpr RGBA kNone{0, 0, 0, 0};

class ClippingNodeTest : public SceneGLTest {
protected:
    LayerColor* box(float x, float y, float w, float h, Color4B colour = Color4B(255, 255, 255, 255))
    {
        LayerColor* layer = LayerColor::create(colour, w, h);
        layer->setPosition(x, y);
        return layer;
    }
    // A clipping node over a full red layer.
    ClippingNode* clipped(Node* stencil)
    {
        ClippingNode* node = ClippingNode::create(stencil);
        node->addChild(box(0, 0, kSize, kSize, Color4B(255, 0, 0, 255)));
        return node;
    }
};

TEST_F(ClippingNodeTest, ChildrenShowInsideTheStencilOrOutsideWhenInverted)
{
    ClippingNode* node = clipped(box(50, 50, 100, 100));
    ASSERT_GE(ClippingNode::getStencilBits(), 1);
    EXPECT_EQ(node->getAlphaThreshold(), 1.0f);
    drawFrame(node);
    EXPECT_TRUE(ctx().regionIs(55, 55, 90, 90, kRed));
    EXPECT_TRUE(ctx().regionIs(160, 160, 50, 50, kNone));
    EXPECT_TRUE(ctx().regionIs(5, 5, 40, 40, kNone));

    node->setInverted(true);
    drawFrame(node);
    EXPECT_TRUE(ctx().regionIs(55, 55, 90, 90, kNone));
    EXPECT_TRUE(ctx().regionIs(160, 160, 50, 50, kRed));

    // No stencil: nothing, or everything when inverted.
    node->setStencil(nullptr);
    drawFrame(node);
    EXPECT_TRUE(ctx().regionIs(0, 0, kSize, kSize, kRed));
    node->setInverted(false);
    drawFrame(node);
    EXPECT_TRUE(ctx().regionIs(0, 0, kSize, kSize, kNone));
}

TEST_F(ClippingNodeTest, NestedNodesClipToTheIntersectionAndRestoreTheStencilState)
{
    ClippingNode* outer = ClippingNode::create(box(0, 0, 150, 150));
    ClippingNode* inner = clipped(box(100, 100, 150, 150));
    outer->addChild(inner);

    gl.Disable(GL_STENCIL_TEST);
    gl.StencilFunc(GL_ALWAYS, 0, 0xFF);
    gl.StencilMask(0xFF);
    drawFrame(outer);
    EXPECT_TRUE(ctx().regionIs(105, 105, 40, 40, kRed));
    EXPECT_TRUE(ctx().regionIs(10, 10, 80, 80, kNone));
    EXPECT_TRUE(ctx().regionIs(160, 160, 80, 80, kNone));

    EXPECT_FALSE(gl.IsEnabled(GL_STENCIL_TEST));
    GLint value = 0;
    gl.GetIntegerv(GL_STENCIL_FUNC, &value);
    EXPECT_EQ(value, GL_ALWAYS);
    gl.GetIntegerv(GL_STENCIL_WRITEMASK, &value);
    EXPECT_EQ(value & 0xFF, 0xFF);
}

TEST_F(ClippingNodeTest, NestingPastTheStencilBitsIsRefusedWithALog)
{
    ClippingNode* root = ClippingNode::create(box(0, 0, kSize, kSize));
    const int bits = ClippingNode::getStencilBits();
    ASSERT_GE(bits, 1);
    ASSERT_LE(bits, 16);
    ClippingNode* deepest = root;
    for (int depth = 1; depth < bits; ++depth) {
        ClippingNode* next = ClippingNode::create(box(0, 0, kSize, kSize));
        deepest->addChild(next);
        deepest = next;
    }
    deepest->addChild(box(0, 0, 100, 100, Color4B(255, 0, 0, 255)));
    takeLog();
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(10, 10, 80, 80, kRed));
    EXPECT_EQ(takeLog(), "");

    ClippingNode* tooDeep = clipped(box(0, 0, kSize, kSize));
    deepest->addChild(tooDeep);
    drawFrame(root);
    EXPECT_NE(takeLog().find("stencil bits"), std::string::npos);
    EXPECT_TRUE(ctx().regionIs(10, 10, 80, 80, kRed));      // the levels that fit still draw
    EXPECT_TRUE(ctx().regionIs(150, 150, 80, 80, kNone));   // the refused one draws nothing
}

TEST_F(ClippingNodeTest, AStencilSetWhileRunningEntersAndTheOldOneExits)
{
    Node* first = Node::create();
    ClippingNode* node = ClippingNode::create(first);
    node->onEnter();
    node->onEnterTransitionDidFinish();
    EXPECT_TRUE(first->isRunning());

    Node* second = Node::create();
    node->setStencil(second);
    EXPECT_FALSE(first->isRunning());
    EXPECT_TRUE(second->isRunning());
    EXPECT_EQ(node->getStencil(), second);
    node->setStencil(second);  // the same: nothing changes
    EXPECT_TRUE(second->isRunning());

    node->onExit();
    EXPECT_FALSE(second->isRunning());
    // Set while not running: it enters with the node.
    node->setStencil(first);
    EXPECT_FALSE(first->isRunning());
    node->onEnter();
    EXPECT_TRUE(first->isRunning());
    node->onExit();
}

} // namespace
