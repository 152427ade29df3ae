// Protected nodes: a second child list that the ordinary child operations do
// not see, drawn interleaved with the ordinary children by sign of z, and
// sharing the life cycle and cascading colour and opacity.

#include "kite/scene/Layer.h"
#include "kite/scene/ProtectedNode.h"
#include "scene_test_support.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;

namespace {

bool sameColor(const Color3B& a, const Color3B& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

class ProtectedNodeTest : public SceneGLTest {
protected:
    LayerColor* square(uint8_t r, uint8_t g, uint8_t b, float x, float w)
    {
        LayerColor* layer = LayerColor::create(Color4B(r, g, b, 255), w, 100);
        layer->setPosition(x, 0);
        return layer;
    }
};

// Overlapping squares tell the order they were drawn in: the last one shows.
TEST_F(ProtectedNodeTest, ProtectedChildrenDrawBeforeOrdinaryOnesOfTheSameSign)
{
    struct Case {
        int ordinaryZ;
        int protectedZ;
        RGBA top;  // what shows where both overlap
    };
    const Case cases[] = {
        {0, 0, RGBA{0, 255, 0, 255}},     // ordinary (green) after protected (red)
        {-1, -5, RGBA{255, 0, 0, 255}},   // ordinary negatives first
        {-1, 0, RGBA{255, 0, 0, 255}},
        {3, -2, RGBA{0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        ProtectedNode* node = ProtectedNode::create();
        node->addChild(square(0, 255, 0, 0, 100), c.ordinaryZ);
        node->addProtectedChild(square(255, 0, 0, 50, 100), c.protectedZ);
        drawFrame(node);
        EXPECT_TRUE(ctx().regionIs(60, 10, 30, 30, c.top)) << c.ordinaryZ << " " << c.protectedZ;
        EXPECT_EQ(node->getOrderOfArrival(), 0);
    }
}

TEST_F(ProtectedNodeTest, TheOrdinaryChildOperationsDoNotSeeProtectedChildren)
{
    ProtectedNode* node = ProtectedNode::create();
    Node* guarded = Node::create();
    Node* plain = Node::create();
    node->addProtectedChild(guarded, 2, 7);
    node->addChild(plain, 0, 7);
    EXPECT_EQ(node->getChildByTag(7), plain);
    EXPECT_EQ(node->getProtectedChildByTag(7), guarded);
    EXPECT_EQ(guarded->getParent(), node);
    EXPECT_EQ(guarded->getLocalZOrder(), 2);
    node->removeAllChildren();
    EXPECT_EQ(node->getProtectedChildByTag(7), guarded);
    EXPECT_EQ(node->getProtectedChildren().size(), 1);

    // A child that already has a parent is ignored; so is the node itself.
    node->addProtectedChild(guarded);
    node->addProtectedChild(node);
    EXPECT_EQ(node->getProtectedChildren().size(), 1);

    node->removeProtectedChildByTag(7);
    EXPECT_EQ(guarded->getParent(), nullptr);
    EXPECT_EQ(node->getProtectedChildByTag(7), nullptr);
    node->removeProtectedChildByTag(7);  // nothing there: nothing happens
}

TEST_F(ProtectedNodeTest, LifeCycleAndCascadesReachProtectedChildren)
{
    ProtectedNode* node = ProtectedNode::create();
    Node* guarded = Node::create();
    node->addProtectedChild(guarded);
    node->onEnter();
    EXPECT_TRUE(guarded->isRunning());
    Node* late = Node::create();
    node->addProtectedChild(late);
    EXPECT_TRUE(late->isRunning());

    node->setCascadeOpacityEnabled(true);
    node->setCascadeColorEnabled(true);
    node->setOpacity(100);
    node->setColor(Color3B(255, 0, 0));
    EXPECT_EQ(guarded->getDisplayedOpacity(), 100);
    EXPECT_TRUE(sameColor(guarded->getDisplayedColor(), Color3B(255, 0, 0)));
    // Switching opacity off leaves the protected children; colour resets them.
    node->setCascadeOpacityEnabled(false);
    EXPECT_EQ(guarded->getDisplayedOpacity(), 100);
    node->setCascadeColorEnabled(false);
    EXPECT_TRUE(sameColor(guarded->getDisplayedColor(), Color3B::WHITE));

    node->removeAllProtectedChildren();
    EXPECT_FALSE(guarded->isRunning());
    EXPECT_EQ(late->getParent(), nullptr);
    node->onExit();
}

TEST_F(ProtectedNodeTest, ReorderingSortsByZThenArrival)
{
    ProtectedNode* node = ProtectedNode::create();
    Node* a = Node::create();
    Node* b = Node::create();
    node->addProtectedChild(a, 1);
    node->addProtectedChild(b, 1);
    node->reorderProtectedChild(a, 1);  // arrives again: after b
    node->sortAllProtectedChildren();
    EXPECT_EQ(node->getProtectedChildren().at(0), b);
    node->reorderProtectedChild(a, 0);
    node->sortAllProtectedChildren();
    EXPECT_EQ(node->getProtectedChildren().at(0), a);
    node->reorderProtectedChild(nullptr, 3);
}

} // namespace
