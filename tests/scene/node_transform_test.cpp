#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scene/Component.h"
#include "kite/scene/Node.h"

#include "support/ReplacedNew.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace kite;

namespace {

// This program's allocations (through new) on the test's thread while
// counting is on.
thread_local bool countAllocations = false;
thread_local size_t allocations = 0;

size_t allocationCount()
{
    return allocations;
}

} // namespace

void onReplacedNew(void*, std::size_t)
{
    if (countAllocations) {
        ++allocations;
    }
}

void onReplacedDelete(void*) {}

namespace {

using Journal = std::vector<std::string>;

Vec2 apply(const Mat4& m, float x, float y)
{
    Vec3 p(x, y, 0.0f);
    m.transformPoint(&p);
    return Vec2(p.x, p.y);
}

#define EXPECT_VEC2_NEAR(v, ex, ey)        \
    do {                                   \
        const Vec2 _v = (v);               \
        EXPECT_NEAR(_v.x, (ex), 1e-4f);    \
        EXPECT_NEAR(_v.y, (ey), 1e-4f);    \
    } while (0)

std::vector<std::string> logTexts()
{
    std::vector<std::string> texts;
    for (const auto& [category, text] : cpp_log_take()) {
        EXPECT_EQ(category, "error");
        texts.push_back(text);
    }
    return texts;
}

// Records its draws ("<tag>" or "<tag>*" when the transform was updated) and
// the matrices it saw; a hook runs inside each draw, as a derived class's
// draw or a script handler might.
class DrawRecorder : public Node {
public:
    static DrawRecorder* create(Journal* journal, int tag)
    {
        auto* node = new DrawRecorder();
        node->_journal = journal;
        node->setTag(tag);
        node->autorelease();
        return node;
    }

    void draw(Renderer*, const Mat4& transform, bool transformUpdated) override
    {
        _journal->push_back(std::to_string(getTag()) + (transformUpdated ? "*" : ""));
        lastTransform = transform;
        if (MatrixStack* stack = RunningLoop::current().matrixStack) {
            stackTop = stack->getMatrix(MatrixStackType::MODELVIEW);
        }
        if (hook) {
            hook(this);
        }
    }

    ~DrawRecorder() override
    {
        if (onDestroyed) {
            onDestroyed();
        }
    }

    void updateColor() override { ++colorUpdates; }

    std::function<void(DrawRecorder*)> hook;
    std::function<void()> onDestroyed;
    Mat4 lastTransform;
    Mat4 stackTop;
    int colorUpdates = 0;

private:
    Journal* _journal = nullptr;
};

// Answers schedule events and records what the node asks of the engine.
class ScriptRecorder : public ScriptEngineProtocol {
public:
    int getScriptType() override { return kScriptTypeLua; }
    int sendEvent(ScriptEvent* event) override
    {
        if (event->kind == kScheduleEvent) {
            auto* data = static_cast<ScriptScheduleData*>(event->data);
            calls.push_back("update " + std::to_string(data->handler) + " " + std::to_string(data->elapsed));
        }
        return 0;
    }
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int handler) override { calls.push_back("remove " + std::to_string(handler)); }
    int reallocateScriptHandler(int h) override { return h; }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    bool handleAssert(const char*) override { return false; }
    bool parseConfig(int, const std::string&) override { return false; }

    Journal calls;
};

class TransformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpp_log_take();
        loop.matrixStack = &stack;
    }
    void TearDown() override
    {
        ScriptEngineManager::getInstance()->removeScriptEngine();
        PoolManager::getInstance()->getCurrentPool()->clear();
        cpp_log_take();
    }

    DrawRecorder* recorder(int tag) { return DrawRecorder::create(&journal, tag); }

    MatrixStack stack;
    test::TestLoop loop;
    Journal journal;
};

// ---- the local transform, worked out by hand ------------------------------------------

TEST_F(TransformTest, AnchorAndIgnoreAnchor)
{
    Node* node = Node::create();
    node->setPosition(10, 20);
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setContentSize(Size(100, 50));
    EXPECT_VEC2_NEAR(node->getAnchorPointInPoints(), 50, 25);
    const Mat4& local = node->getNodeToParentTransform();
    EXPECT_FLOAT_EQ(local.m[12], -40);
    EXPECT_FLOAT_EQ(local.m[13], -5);
    EXPECT_VEC2_NEAR(apply(local, 50, 25), 10, 20);  // the anchor sits on the position

    node->ignoreAnchorPointForPosition(true);
    EXPECT_FLOAT_EQ(node->getNodeToParentTransform().m[12], 10);
    EXPECT_FLOAT_EQ(node->getNodeToParentTransform().m[13], 20);

    // Bounding box: the content rectangle in the parent's space.
    node->ignoreAnchorPointForPosition(false);
    node->setScale(2);
    const Rect box = node->getBoundingBox();
    EXPECT_FLOAT_EQ(box.origin.x, -90);
    EXPECT_FLOAT_EQ(box.origin.y, -30);
    EXPECT_FLOAT_EQ(box.size.width, 200);
    EXPECT_FLOAT_EQ(box.size.height, 100);
}

TEST_F(TransformTest, RotationScaleAndSkewCases)
{
    struct Case {
        const char* name;
        std::function<void(Node*)> setUp;
        Vec2 in;
        Vec2 out;
    };
    const std::vector<Case> cases = {
        {"rotation 90 turns clockwise", [](Node* n) { n->setRotation(90); }, {1, 0}, {0, -1}},
        {"rotation 90, y axis", [](Node* n) { n->setRotation(90); }, {0, 1}, {1, 0}},
        {"rotation skew x only", [](Node* n) { n->setRotationSkewX(90); }, {0, 1}, {1, 0}},
        {"rotation skew x only, x axis", [](Node* n) { n->setRotationSkewX(90); }, {1, 0}, {1, 0}},
        {"skew x 45, x axis", [](Node* n) { n->setSkewX(45); }, {1, 0}, {1, 1}},
        {"skew x 45, y axis", [](Node* n) { n->setSkewX(45); }, {0, 1}, {0, 1}},
        {"skew y 45, y axis", [](Node* n) { n->setSkewY(45); }, {0, 1}, {1, 1}},
        // Anchor (10, 5) of a 20x10 node at (100, 50), scale 2, turned 90:
        // the origin is (-10, -5) from the anchor, (-20, -10) scaled, (-10, 20) turned.
        {"anchor, scale and rotation",
         [](Node* n) {
             n->setContentSize(Size(20, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setPosition(100, 50);
             n->setScale(2);
             n->setRotation(90);
         },
         {0, 0}, {90, 70}},
        {"anchor, scale and rotation: the anchor",
         [](Node* n) {
             n->setContentSize(Size(20, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setPosition(100, 50);
             n->setScale(2);
             n->setRotation(90);
         },
         {10, 5}, {100, 50}},
        // With skew the anchor shift comes after the skew: the anchor still
        // lands on the position.
        {"skew with anchor: the anchor",
         [](Node* n) {
             n->setContentSize(Size(10, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setSkewX(45);
         },
         {5, 5}, {0, 0}},
        {"skew with anchor: the origin",
         [](Node* n) {
             n->setContentSize(Size(10, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setSkewX(45);
         },
         {0, 0}, {-5, -10}},
        // The additional transform is applied first (multiplied in last).
        {"additional transform under scale",
         [](Node* n) {
             n->setPosition(10, 20);
             n->setScale(2);
             n->setAdditionalTransform(AffineTransform{1, 0, 0, 1, 3, 4});
         },
         {0, 0}, {16, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = Node::create();
        c.setUp(node);
        EXPECT_VEC2_NEAR(apply(node->getNodeToParentTransform(), c.in.x, c.in.y), c.out.x, c.out.y);
    }
}

// A node whose angles change between frames builds, bit for bit, the
// transform a fresh node with the same settings builds (the sines and
// cosines of the last angles are kept between rebuilds).
TEST_F(TransformTest, ChangedAnglesGiveTheTransformOfAFreshNode)
{
    struct Angles {
        float x;
        float y;
    };
    const std::vector<Angles> steps = {{90, 90}, {90, 90}, {45, 90}, {45, 45}, {0, 30},
                                       {0, 0},   {30, 0},  {90, 90}, {12.5f, 200}};
    Node* moving = Node::create();
    moving->setContentSize(Size(20, 10));
    moving->setAnchorPoint(Vec2(0.5f, 0.5f));
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        moving->setRotationSkewX(steps[i].x);
        moving->setRotationSkewY(steps[i].y);
        moving->setPosition(float(i), 2);  // rebuilt for a move as well
        Node* fresh = Node::create();
        fresh->setContentSize(Size(20, 10));
        fresh->setAnchorPoint(Vec2(0.5f, 0.5f));
        fresh->setRotationSkewX(steps[i].x);
        fresh->setRotationSkewY(steps[i].y);
        fresh->setPosition(float(i), 2);
        EXPECT_EQ(std::memcmp(moving->getNodeToParentTransform().m, fresh->getNodeToParentTransform().m,
                              sizeof(Mat4::m)),
                  0);
    }
}

TEST_F(TransformTest, AdditionalTransformCanBeDropped)
{
    Node* node = Node::create();
    Mat4 shift;
    Mat4::createTranslation(5, 0, 0, &shift);
    node->setAdditionalTransform(&shift);
    EXPECT_FLOAT_EQ(node->getNodeToParentTransform().m[12], 5);
    node->setAdditionalTransform(static_cast<Mat4*>(nullptr));
    EXPECT_FLOAT_EQ(node->getNodeToParentTransform().m[12], 0);
}

TEST_F(TransformTest, RotationAboutXTiltsIntoDepth)
{
    Node* node = Node::create();
    node->setRotation3D(Vec3(90, 0, 0));
    Vec3 p(0, 1, 0);
    node->getNodeToParentTransform().transformPoint(&p);
    EXPECT_NEAR(p.y, 0, 1e-6);
    EXPECT_NEAR(p.z, 1, 1e-6);
    EXPECT_EQ(node->getRotation3D().x, 90);
}

TEST_F(TransformTest, SettersAndTheirChecks)
{
    Node* node = Node::create();
    node->setPositionZ(5);
    EXPECT_EQ(node->getGlobalZOrder(), 5);
    node->setPosition3D(Vec3(1, 2, 9));
    EXPECT_EQ(node->getPositionZ(), 9);
    EXPECT_EQ(node->getGlobalZOrder(), 5);
    EXPECT_VEC2_NEAR(node->getPosition(), 1, 2);
    float x = 0;
    float y = 0;
    node->getPosition(&x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_TRUE(logTexts().empty());

    node->setScale(1, 2);
    EXPECT_EQ(node->getScale(), 1);
    node->setRotationSkewY(30);
    EXPECT_EQ(node->getRotation(), 0);
    EXPECT_EQ(node->getRotation3D().z, 0);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{
                              "Node::getScale: ScaleX != ScaleY. Don't know which one to return\n",
                              "Node::getRotation: RotationX != RotationY. Don't know which one to return\n",
                              "Node::getRotation3D: _rotationZ_X != _rotationZ_Y. Don't know which one to return\n"}));

    // The anchor in points follows the content size.
    node->setAnchorPoint(Vec2(1, 0.5f));
    node->setContentSize(Size(40, 10));
    EXPECT_VEC2_NEAR(node->getAnchorPointInPoints(), 40, 5);
}

// ---- inverse and spaces ---------------------------------------------------------------

TEST_F(TransformTest, InverseFollowsTheTransformItBelongsTo)
{
    Node* node = Node::create();
    node->setPosition(10, 0);
    EXPECT_VEC2_NEAR(apply(node->getParentToNodeTransform(), 10, 0), 0, 0);

    // Moved, and the inverse asked for before the local transform: it must
    // belong to the new position, not the old one.
    node->setPosition(30, 0);
    EXPECT_VEC2_NEAR(apply(node->getParentToNodeTransform(), 30, 0), 0, 0);

    // A transform set from outside replaces the cached inverse too.
    Mat4 shift;
    Mat4::createTranslation(0, 7, 0, &shift);
    node->setNodeToParentTransform(shift);
    EXPECT_VEC2_NEAR(apply(node->getParentToNodeTransform(), 0, 7), 0, 0);
    AffineTransform affine = node->getParentToNodeAffineTransform();
    EXPECT_FLOAT_EQ(affine.ty, -7);
}

TEST_F(TransformTest, WorldConversionsRoundTrip)
{
    Node* root = Node::create();
    Node* middle = Node::create();
    Node* leaf = Node::create();
    root->addChild(middle);
    middle->addChild(leaf);
    root->setPosition(100, 50);
    root->setRotation(30);
    middle->setScale(2, 0.5f);
    middle->setSkewX(10);
    middle->setContentSize(Size(8, 8));
    middle->setAnchorPoint(Vec2(0.25f, 0.75f));
    leaf->setPosition(-3, 4);
    leaf->setRotation(-75);
    leaf->setContentSize(Size(6, 2));
    leaf->setAnchorPoint(Vec2(0.5f, 0.5f));

    for (const Vec2& p : {Vec2(0, 0), Vec2(1, -2), Vec2(123.5f, 77)}) {
        const Vec2 back = leaf->convertToNodeSpaceAR(leaf->convertToWorldSpaceAR(p));
        EXPECT_NEAR(back.x, p.x, 1e-3f);
        EXPECT_NEAR(back.y, p.y, 1e-3f);
        // The affine forms agree with the matrices.
        const Vec2 viaMatrix = leaf->convertToWorldSpace(p);
        const Vec2 viaAffine = PointApplyAffineTransform(p, leaf->getNodeToWorldAffineTransform());
        EXPECT_NEAR(viaMatrix.x, viaAffine.x, 1e-3f);
        EXPECT_NEAR(viaMatrix.y, viaAffine.y, 1e-3f);
        const Vec2 inverse = PointApplyAffineTransform(viaAffine, leaf->getWorldToNodeAffineTransform());
        EXPECT_NEAR(inverse.x, p.x, 1e-3f);
        EXPECT_NEAR(inverse.y, p.y, 1e-3f);
    }
    // World = ancestors' local transforms, outermost first.
    const Vec2 world = leaf->convertToWorldSpace(Vec2(0, 0));
    const Vec2 byHand = apply(root->getNodeToParentTransform(),
                              apply(middle->getNodeToParentTransform(),
                                    apply(leaf->getNodeToParentTransform(), 0, 0).x,
                                    apply(leaf->getNodeToParentTransform(), 0, 0).y).x,
                              apply(middle->getNodeToParentTransform(),
                                    apply(leaf->getNodeToParentTransform(), 0, 0).x,
                                    apply(leaf->getNodeToParentTransform(), 0, 0).y).y);
    EXPECT_NEAR(world.x, byHand.x, 1e-3f);
    EXPECT_NEAR(world.y, byHand.y, 1e-3f);
}

// ---- visiting -------------------------------------------------------------------------

TEST_F(TransformTest, VisitDrawsNegativeChildrenFirstThenItselfThenTheRest)
{
    DrawRecorder* parent = recorder(100);
    parent->addChild(recorder(2), 2);
    parent->addChild(recorder(0), 0);
    DrawRecorder* minusOne = recorder(-1);
    parent->addChild(minusOne, -1);
    parent->addChild(recorder(-5), -5);
    parent->visit(nullptr, Mat4::IDENTITY, false);
    EXPECT_EQ(journal, (Journal{"-5*", "-1*", "100*", "0*", "2*"}));

    // Clean the next frame; an invisible subtree is skipped.
    journal.clear();
    minusOne->setVisible(false);
    parent->visit(nullptr, Mat4::IDENTITY, false);
    EXPECT_EQ(journal, (Journal{"-5", "100", "0", "2"}));

    // Visible again: marked as moved.
    journal.clear();
    minusOne->setVisible(true);
    parent->visit(nullptr, Mat4::IDENTITY, false);
    EXPECT_EQ(journal, (Journal{"-5", "-1*", "100", "0", "2"}));

    journal.clear();
    parent->setVisible(false);
    parent->visit(nullptr, Mat4::IDENTITY, true);
    EXPECT_TRUE(journal.empty());
}

TEST_F(TransformTest, VisitComputesModelViewAndKeepsTheStackInStep)
{
    DrawRecorder* parent = recorder(1);
    DrawRecorder* child = recorder(2);
    parent->addChild(child);
    parent->setPosition(10, 0);
    child->setPosition(0, 5);
    Mat4 camera;
    Mat4::createTranslation(0, 0, -1, &camera);
    stack.loadMatrix(MatrixStackType::MODELVIEW, camera);

    parent->visit();  // from the top of the stack, as moved
    EXPECT_VEC2_NEAR(apply(child->lastTransform, 0, 0), 10, 5);
    EXPECT_FLOAT_EQ(child->lastTransform.m[14], -1);
    EXPECT_EQ(child->stackTop.m[13], child->lastTransform.m[13]);
    EXPECT_EQ(parent->stackTop.m[12], 10);
    EXPECT_EQ(stack.getDepth(MatrixStackType::MODELVIEW), 1u);

    // Moving the parent recomputes the child's matrix although the child did not move.
    journal.clear();
    parent->setPosition(20, 0);
    parent->visit(nullptr, camera, false);
    EXPECT_EQ(journal, (Journal{"1*", "2*"}));
    EXPECT_VEC2_NEAR(apply(child->lastTransform, 0, 0), 20, 5);
    EXPECT_VEC2_NEAR(apply(child->getModelViewTransform(), 0, 0), 20, 5);
}

// A node that can also build its local transform through the general path.
class GeneralPathNode : public Node {
public:
    static GeneralPathNode* create() { return autoreleasedIfInitialised(new GeneralPathNode()); }
    Mat4 generalLocal() const
    {
        buildLocalTransformGeneral();
        const Mat4 local = _transform;
        _transformDirty = true;
        return local;
    }
};

bool sameBits(const Mat4& a, const Mat4& b)
{
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

std::string describe(const Mat4& m)
{
    std::string out;
    for (float f : m.m) {
        char text[32];
        std::snprintf(text, sizeof text, "%a ", double(f));
        out += text;
    }
    return out;
}

TEST_F(TransformTest, TheTwoDimensionalPathGivesTheBitsOfTheGeneralOne)
{
    // Inputs chosen for rounding and for signed zeros: negative scales and
    // positions of -0, angles whose sines are not exact, skew with and
    // without an anchor, an ignored anchor, a depth and a scale in z.
    const std::vector<std::pair<const char*, std::function<void(Node*)>>> inputs = {
        {"fresh", [](Node*) {}},
        {"moved", [](Node* n) { n->setPosition(13.25f, -7.5f); }},
        {"negative zero", [](Node* n) { n->setPosition(-0.0f, -0.0f); n->setScale(-1.0f, 1.0f); }},
        {"rotated", [](Node* n) { n->setPosition(3, 4); n->setRotation(33.3f); }},
        {"rotated 180", [](Node* n) { n->setRotation(180); n->setPositionZ(-0.0f); }},
        {"rotation skews", [](Node* n) { n->setRotationSkewX(12.5f); n->setRotationSkewY(-71.0f); }},
        {"scaled", [](Node* n) { n->setScale(0.3f, -2.7f); n->setScaleZ(1.5f); }},
        {"anchored", [](Node* n) {
             n->setContentSize(Size(33, 17));
             n->setAnchorPoint(Vec2(0.3f, 0.7f));
             n->setRotation(-45.5f);
             n->setScale(1.1f, 0.9f);
             n->setPosition(100.1f, 50.7f);
         }},
        {"ignored anchor", [](Node* n) {
             n->setContentSize(Size(10, 20));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->ignoreAnchorPointForPosition(true);
             n->setRotation(10);
         }},
        {"skewed", [](Node* n) { n->setSkewX(20); n->setSkewY(-5.5f); n->setPosition(1, 2); }},
        {"skewed and anchored", [](Node* n) {
             n->setContentSize(Size(40, 30));
             n->setAnchorPoint(Vec2(0.25f, 0.5f));
             n->setSkewX(-30);
             n->setRotation(60);
             n->setScale(-0.5f, 3.0f);
             n->setPosition(-12.0f, 9.0f);
         }},
        {"depth", [](Node* n) { n->setPositionZ(2.5f); n->setPosition(-3, 0); n->setRotation(270); }},
    };
    Mat4 perspective;  // a parent that is not 2D at all
    Mat4::createPerspective(60, 1.5f, 0.1f, 100, &perspective);
    Mat4 tilted;
    Mat4::createRotationX(0.3f, &tilted);
    const std::vector<Mat4> roots = {Mat4::IDENTITY, perspective, tilted};

    for (size_t r = 0; r < roots.size(); ++r) {
        for (size_t p = 0; p < inputs.size(); ++p) {
            for (size_t c = 0; c < inputs.size(); ++c) {
                SCOPED_TRACE(std::string("root ") + std::to_string(r) + ", parent " + inputs[p].first +
                             ", child " + inputs[c].first);
                GeneralPathNode* parent = GeneralPathNode::create();
                GeneralPathNode* child = GeneralPathNode::create();
                inputs[p].second(parent);
                inputs[c].second(child);
                parent->addChild(child);
                parent->visit(nullptr, roots[r], true);
                const Mat4 parentLocal = parent->getNodeToParentTransform();
                const Mat4 childLocal = child->getNodeToParentTransform();
                const Mat4 parentView = parent->getModelViewTransform();
                const Mat4 childView = child->getModelViewTransform();

                const Mat4 parentExpected = roots[r] * parent->generalLocal();
                const Mat4 childExpected = parentExpected * child->generalLocal();
                EXPECT_TRUE(sameBits(parentLocal, parent->generalLocal())) << describe(parentLocal);
                EXPECT_TRUE(sameBits(childLocal, child->generalLocal())) << describe(childLocal);
                EXPECT_TRUE(sameBits(parentView, parentExpected)) << describe(parentView);
                EXPECT_TRUE(sameBits(childView, childExpected))
                    << describe(childView) << "\n expected " << describe(childExpected);
                // The getter, outside a visit, takes the 2D path as well.
                EXPECT_TRUE(sameBits(child->getNodeToParentTransform(), childLocal));
            }
        }
    }
}

TEST_F(TransformTest, HandlersChangingChildrenDuringTheVisit)
{
    DrawRecorder* parent = recorder(100);
    DrawRecorder* first = recorder(1);
    DrawRecorder* second = recorder(2);
    DrawRecorder* third = recorder(3);
    parent->addChild(first);
    parent->addChild(second);
    parent->addChild(third);
    parent->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();  // the parent is all that holds them

    // The first child's draw frees the second, adds a newcomer and removes
    // itself: the second is not drawn, the newcomer waits for the next frame.
    bool fired = false;
    first->hook = [&](DrawRecorder* self) {
        if (fired) {
            return;
        }
        fired = true;
        parent->removeChild(second, true);
        parent->addChild(recorder(4));
        self->removeFromParent();
    };
    parent->visit(nullptr, Mat4::IDENTITY, true);
    EXPECT_EQ(journal, (Journal{"100*", "1*", "3*"}));

    journal.clear();
    parent->visit(nullptr, Mat4::IDENTITY, false);
    // Adding a child marked the parent as changed, so the whole row is redrawn as moved.
    EXPECT_EQ(journal, (Journal{"100*", "3*", "4*"}));

    // The node's own draw empties its child list.
    journal.clear();
    parent->hook = [](DrawRecorder* self) { self->removeAllChildren(); };
    parent->visit(nullptr, Mat4::IDENTITY, false);
    EXPECT_EQ(journal, (Journal{"100"}));
    EXPECT_EQ(stack.getDepth(MatrixStackType::MODELVIEW), 1u);
    parent->release();
}

// A grandchild's draw takes away a sibling of its parent that the
// grandparent's walk has still to reach: that sibling is skipped, and stays
// alive until the walks over it are over.
TEST_F(TransformTest, ANodeTakenAwayFromAnEnclosingWalkLivesUntilThatWalkEnds)
{
    DrawRecorder* top = recorder(100);
    DrawRecorder* parent = recorder(1);
    DrawRecorder* grandchild = recorder(11);
    DrawRecorder* uncle = recorder(2);
    DrawRecorder* last = recorder(3);
    parent->addChild(grandchild);
    top->addChild(parent);
    top->addChild(uncle);
    top->addChild(last);
    top->retain();
    bool uncleGone = false;
    uncle->onDestroyed = [&] { uncleGone = true; };
    PoolManager::getInstance()->getCurrentPool()->clear();  // the tree is all that holds them

    grandchild->hook = [&](DrawRecorder*) { top->removeChild(uncle, true); };
    bool aliveAtLast = false;
    last->hook = [&](DrawRecorder*) { aliveAtLast = !uncleGone; };
    top->visit(nullptr, Mat4::IDENTITY, true);
    EXPECT_EQ(journal, (Journal{"100*", "1*", "11*", "3*"}));
    EXPECT_TRUE(aliveAtLast);
    EXPECT_TRUE(uncleGone);
    top->release();
}

// A script error raised in a draw unwinds the visit as a C++ exception: the
// visits it leaves pop their matrices and end their walks, so a child taken
// away meanwhile is freed and the next frame walks the tree as usual.
TEST_F(TransformTest, AVisitLeftByAnErrorEndsItsWalks)
{
    struct ScriptError {};
    DrawRecorder* top = recorder(100);
    DrawRecorder* parent = recorder(1);
    DrawRecorder* grandchild = recorder(11);
    DrawRecorder* uncle = recorder(2);
    parent->addChild(grandchild);
    top->addChild(parent);
    top->addChild(uncle);
    top->retain();
    bool uncleGone = false;
    uncle->onDestroyed = [&] { uncleGone = true; };
    PoolManager::getInstance()->getCurrentPool()->clear();  // the tree is all that holds them

    grandchild->hook = [&](DrawRecorder*) {
        top->removeChild(uncle, true);
        throw ScriptError{};
    };
    EXPECT_THROW(top->visit(nullptr, Mat4::IDENTITY, true), ScriptError);
    EXPECT_TRUE(uncleGone);
    EXPECT_EQ(stack.getDepth(MatrixStackType::MODELVIEW), 1u);
    EXPECT_EQ(top->getReferenceCount(), 1u);

    // No walk is left open: a child taken away now goes at once.
    grandchild->hook = nullptr;
    bool grandchildGone = false;
    grandchild->onDestroyed = [&] { grandchildGone = true; };
    parent->removeChild(grandchild, true);
    EXPECT_TRUE(grandchildGone);
    journal.clear();
    top->visit(nullptr, Mat4::IDENTITY, false);
    EXPECT_EQ(journal, (Journal{"100", "1"}));
    top->release();
}

// A node taken away more than once while walks are in progress, or taken
// away and added back, is released once: it is freed when the outermost walk
// ends if nothing holds it then, and kept otherwise.
TEST_F(TransformTest, ANodeTakenAwayTwiceOrAddedBackDuringWalksIsReleasedOnce)
{
    struct Tree {
        DrawRecorder* top;
        DrawRecorder* grandchild;
        DrawRecorder* uncle;
        DrawRecorder* last;
        DrawRecorder* elsewhere;  // a tree of its own, visited from a draw
        DrawRecorder* inner;      // elsewhere's child
    };
    struct Case {
        const char* name;
        std::function<void(Tree&)> grandchildDraws;
        std::function<void(Tree&)> lastDraws;
        int freedByTheEnd;
    };
    const Case cases[] = {
        {"taken away, added elsewhere and taken away again",
         [](Tree& t) {
             t.top->removeChild(t.uncle, true);
             t.elsewhere->addChild(t.uncle);
             t.uncle->removeFromParent();
         },
         nullptr, 1},
        {"taken away in a nested walk, added back, taken away by the enclosing one",
         [](Tree& t) {
             t.inner->hook = [&t](DrawRecorder*) {
                 t.top->removeChild(t.uncle, true);
                 t.top->addChild(t.uncle);
             };
             t.elsewhere->visit(nullptr, Mat4::IDENTITY, true);
         },
         [](Tree& t) { t.top->removeChild(t.uncle, true); }, 1},
        {"taken away twice in nested walks",
         [](Tree& t) {
             t.inner->hook = [&t](DrawRecorder*) { t.top->removeChild(t.uncle, true); };
             t.elsewhere->visit(nullptr, Mat4::IDENTITY, true);
             t.elsewhere->addChild(t.uncle);
             t.elsewhere->visit(nullptr, Mat4::IDENTITY, true);
             t.elsewhere->removeChild(t.uncle, true);
         },
         nullptr, 1},
        {"taken away and added back to the same parent",
         [](Tree& t) {
             t.top->removeChild(t.uncle, true);
             t.top->addChild(t.uncle);
         },
         nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t{recorder(100), recorder(11), recorder(2), recorder(3), recorder(200), recorder(201)};
        DrawRecorder* parent = recorder(1);
        parent->addChild(t.grandchild);
        t.top->addChild(parent);
        t.top->addChild(t.uncle);
        t.top->addChild(t.last);
        t.elsewhere->addChild(t.inner);
        t.top->retain();
        t.elsewhere->retain();
        int freed = 0;
        t.uncle->onDestroyed = [&] { ++freed; };
        PoolManager::getInstance()->getCurrentPool()->clear();  // the trees are all that hold them

        t.grandchild->hook = [&](DrawRecorder*) { c.grandchildDraws(t); };
        int freedAtLast = -1;
        t.last->hook = [&](DrawRecorder*) {
            if (c.lastDraws) {
                c.lastDraws(t);
            }
            freedAtLast = freed;
        };
        t.top->visit(nullptr, Mat4::IDENTITY, true);
        EXPECT_EQ(freedAtLast, 0);
        EXPECT_EQ(freed, c.freedByTheEnd);
        if (freed == 0) {
            EXPECT_EQ(t.uncle->getReferenceCount(), 1u);  // its parent's, no more
            t.uncle->removeFromParent();
            EXPECT_EQ(freed, 1);
        }
        t.elsewhere->release();
        t.top->release();
        EXPECT_EQ(freed, 1);
    }
}

// A node whose last reference goes during its own visit, dropped by its own
// draw or by a child's, visited alone or inside a tree, lives until its visit
// is over: the children after it are still drawn, then it is freed once.
TEST_F(TransformTest, ANodeReleasedDuringItsOwnVisitLivesUntilThatVisitEnds)
{
    struct Case {
        const char* name;
        bool alone;    // visited by itself, held by nothing else; or the child of a visited tree
        bool byChild;  // dropped by its first child's draw rather than by its own
    };
    const Case cases[] = {
        {"alone, by its own draw", true, false},
        {"alone, by a child's draw", true, true},
        {"in a tree, by its own draw", false, false},
        {"in a tree, by a child's draw", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        DrawRecorder* top = recorder(100);
        DrawRecorder* node = recorder(1);
        DrawRecorder* before = recorder(11);
        DrawRecorder* after = recorder(12);
        node->addChild(before, -1);
        node->addChild(after, 1);
        int freed = 0;
        node->onDestroyed = [&] { ++freed; };
        bool aliveAtAfter = false;
        after->hook = [&](DrawRecorder*) { aliveAtAfter = freed == 0; };
        bool dropped = false;
        (c.byChild ? before : node)->hook = [&, node, alone = c.alone](DrawRecorder*) {
            if (dropped) {
                return;
            }
            dropped = true;
            if (alone) {
                node->release();
            } else {
                node->removeFromParent();
            }
        };
        if (c.alone) {
            node->retain();
        } else {
            top->addChild(node);
            top->retain();
        }
        PoolManager::getInstance()->getCurrentPool()->clear();  // the holds above are all there are

        if (c.alone) {
            node->visit(nullptr, Mat4::IDENTITY, true);
            EXPECT_EQ(journal, (Journal{"11*", "1*", "12*"}));
        } else {
            top->visit(nullptr, Mat4::IDENTITY, true);
            EXPECT_EQ(journal, (Journal{"100*", "11*", "1*", "12*"}));
            top->release();
        }
        EXPECT_TRUE(aliveAtAfter);
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(stack.getDepth(MatrixStackType::MODELVIEW), 1u);
    }
}

// Every frame visits the tree: over small child lists that walk allocates
// nothing once the first frame has sized the matrix stack.
TEST_F(TransformTest, VisitingASmallTreeAllocatesNothing)
{
    Node* top = Node::create();
    for (int i = 0; i < 8; ++i) {
        Node* child = Node::create();
        child->addChild(Node::create());
        child->addChild(Node::create(), -1);
        top->addChild(child, i - 4);
    }
    top->visit(nullptr, Mat4::IDENTITY, true);
    const size_t before = allocationCount();
    countAllocations = true;
    top->visit(nullptr, Mat4::IDENTITY, true);
    top->visit(nullptr, Mat4::IDENTITY, false);
    countAllocations = false;
    EXPECT_EQ(allocationCount(), before);
}

TEST_F(TransformTest, MatrixStackService)
{
    MatrixStack s;
    Mat4 a;
    Mat4::createTranslation(1, 2, 3, &a);
    s.pushMatrix(MatrixStackType::PROJECTION);
    s.loadMatrix(MatrixStackType::PROJECTION, a);
    s.multiplyMatrix(MatrixStackType::PROJECTION, a);
    EXPECT_EQ(s.getMatrix(MatrixStackType::PROJECTION).m[12], 2);
    EXPECT_EQ(s.getMatrix(MatrixStackType::MODELVIEW).m[12], 0);
    s.popMatrix(MatrixStackType::PROJECTION);
    EXPECT_EQ(s.getMatrix(MatrixStackType::PROJECTION).m[12], 0);
    s.loadMatrix(MatrixStackType::TEXTURE, a);
    s.loadIdentityMatrix(MatrixStackType::TEXTURE);
    EXPECT_EQ(s.getMatrix(MatrixStackType::TEXTURE).m[12], 0);

    s.popMatrix(MatrixStackType::MODELVIEW);  // the base matrix stays
    EXPECT_EQ(s.getDepth(MatrixStackType::MODELVIEW), 1u);
    EXPECT_EQ(logTexts().size(), 1u);
}

// ---- colour and opacity ----------------------------------------------------------------

TEST_F(TransformTest, CascadedOpacity)
{
    DrawRecorder* parent = recorder(1);
    DrawRecorder* child = recorder(2);
    DrawRecorder* grandchild = recorder(3);
    parent->addChild(child);
    child->addChild(grandchild);
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(128);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 255);  // the child does not cascade

    child->setOpacity(128);
    EXPECT_EQ(child->getDisplayedOpacity(), 64);  // 128 * 128 / 255 = 64.25
    EXPECT_EQ(child->getOpacity(), 128);

    child->setCascadeOpacityEnabled(true);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 64);

    const int updatesBefore = grandchild->colorUpdates;
    parent->setCascadeOpacityEnabled(false);
    EXPECT_EQ(parent->getDisplayedOpacity(), 128);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 128);
    EXPECT_GT(grandchild->colorUpdates, updatesBefore);

    // A child added to a cascading parent takes the parent's opacity at once.
    DrawRecorder* late = recorder(4);
    child->addChild(late);
    EXPECT_EQ(late->getDisplayedOpacity(), 128);
}

TEST_F(TransformTest, CascadedColour)
{
    Node* parent = Node::create();
    parent->setColor(Color3B(200, 100, 50));
    parent->setCascadeColorEnabled(true);

    DrawRecorder* child = recorder(2);
    child->setColor(Color3B(255, 128, 255));
    parent->addChild(child);
    const Color3B shown = child->getDisplayedColor();
    EXPECT_EQ(shown.r, 200);
    EXPECT_EQ(shown.g, 50);  // 128 * 100 / 255 = 50.2
    EXPECT_EQ(shown.b, 50);

    parent->setCascadeColorEnabled(false);
    EXPECT_EQ(child->getDisplayedColor().g, 128);
    EXPECT_EQ(parent->getDisplayedColor().g, 100);  // its own stays
    EXPECT_EQ(child->getColor().g, 128);
    EXPECT_FALSE(child->isOpacityModifyRGB());
}

// ---- scheduling and components ----------------------------------------------------------

class RecordingComponent : public Component {
public:
    static RecordingComponent* create(const std::string& name, Journal* journal)
    {
        auto* c = new RecordingComponent();
        c->setName(name);
        c->_journal = journal;
        c->autorelease();
        return c;
    }
    void onEnter() override { note("enter"); }
    void onExit() override { note("exit"); }
    void update(float) override
    {
        note("update");
        if (hook) {
            hook();
        }
    }
    std::function<void()> hook;

private:
    void note(const std::string& what)
    {
        _journal->push_back(getName() + " " + what + (getOwner() != nullptr ? " owned" : ""));
    }
    Journal* _journal = nullptr;
};

TEST_F(TransformTest, ComponentsLifeCycle)
{
    Node* node = Node::create();
    EXPECT_FALSE(node->removeComponent("a"));
    EXPECT_EQ(node->getComponent("a"), nullptr);
    node->removeAllComponents();

    RecordingComponent* a = RecordingComponent::create("a", &journal);
    RecordingComponent* again = RecordingComponent::create("a", &journal);
    EXPECT_FALSE(node->addComponent(nullptr));
    EXPECT_TRUE(node->addComponent(a));
    EXPECT_FALSE(node->addComponent(again));
    EXPECT_EQ(node->getComponent("a"), a);
    EXPECT_EQ(a->getOwner(), node);
    EXPECT_EQ(again->getOwner(), nullptr);
    EXPECT_EQ(journal, (Journal{"a enter owned"}));

    journal.clear();
    node->update(0.5f);
    EXPECT_EQ(journal, (Journal{"a update owned"}));

    // An update that removes its own component: it finishes and is released after.
    journal.clear();
    a->retain();
    a->hook = [&] { node->removeComponent("a"); };
    node->update(0.5f);
    EXPECT_EQ(journal, (Journal{"a update owned", "a exit owned"}));
    EXPECT_EQ(a->getOwner(), nullptr);
    EXPECT_EQ(a->getReferenceCount(), 2u);  // this test and the autorelease pool
    EXPECT_FALSE(node->removeComponent("a"));
    a->release();

    // The components are detached when the node dies.
    journal.clear();
    Node* owner = Node::create();
    owner->retain();
    owner->addComponent(RecordingComponent::create("b", &journal));
    owner->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(journal, (Journal{"b enter owned", "b exit owned"}));

    Component* plain = Component::create();
    EXPECT_TRUE(plain->isEnabled());
    plain->setEnabled(false);
    EXPECT_FALSE(plain->isEnabled());
    EXPECT_TRUE(plain->serialize(nullptr));
}

TEST_F(TransformTest, LuaUpdateHandlerIsReplacedAndDroppedWithTheComponents)
{
    auto* engine = new ScriptRecorder();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    Node* node = Node::create();
    node->scheduleUpdateWithPriorityLua(7, 0);
    node->scheduleUpdateWithPriorityLua(8, 0);
    EXPECT_EQ(engine->calls, (Journal{"remove 7"}));
    node->update(0.25f);
    EXPECT_EQ(engine->calls.back(), "update 8 0.250000");

    node->addComponent(Component::create());
    node->removeAllComponents();
    EXPECT_EQ(engine->calls.back(), "remove 8");
    engine->calls.clear();
    node->update(0.25f);
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(TransformTest, ScheduleRefusesBadArguments)
{
    Node* node = Node::create();
    node->schedule(nullptr);
    node->schedule(KT_SCHEDULE_SELECTOR(Node::update), -1.0f);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"Node::schedule: Invalid Argument\n",
                                                    "Node::schedule: Invalid Argument\n"}));
}

} // namespace
