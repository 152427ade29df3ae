// Camera actions and ActionTween, run by the action manager on real nodes
// with fixed deltas: the node's transform and the delegate's values read back
// after every frame.

#include "action_test_support.h"

#include "kite/actions/ActionTween.h"
#include "kite/actions/CameraActions.h"
#include "kite/actions/CompositeActions.h"
#include "kite/foundation/Mat4.h"

#include <cfloat>
#include <cmath>
#include <limits>

using namespace kite;
using namespace kite::testing;

namespace {

class CameraActions : public ActionFixture {
protected:
    // A 100 x 100 node whose own placement adds nothing to its transform
    // (position = anchor in points), so its node-to-parent transform is the
    // camera's additional transform.
    Node* card(const Vec2& anchor)
    {
        Node* node = held();
        node->setContentSize(Size(100, 100));
        node->setAnchorPoint(anchor);
        node->setPosition(node->getAnchorPointInPoints());
        return node;
    }
};

Vec3 mapped(Node* node, float x, float y)
{
    const Mat4& m = node->getNodeToParentTransform();
    Vec3 p;
    m.transformPoint(Vec3(x, y, 0), &p);
    return p;
}

bool finite(const Mat4& m)
{
    for (float v : m.m) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

TEST_F(CameraActions, OrbitTurnsTheNodeAboutItsAnchor)
{
    // Half a turn about the Y axis in 1 s: at 0.5 the eye is on the +X side
    // and the card is seen edge-on (its right edge lands on the anchor's x);
    // at 1 it is seen from the back (mirrored about the anchor).
    struct Frame {
        float x100;  // x of the node point (100, 50)
        float z100;
        float x0;    // x of the node point (0, 50)
    };
    const std::vector<Frame> expected = {{100, 0, 0}, {50, 50, 50}, {0, 0, 100}};
    Node* node = card(Vec2(0.5f, 0.5f));
    run(OrbitCamera::create(1, 1, 0, 0, 180, 0, 0), node);
    for (size_t i = 0; i < expected.size(); ++i) {
        step(0.5f);
        const Vec3 right = mapped(node, 100, 50);
        const Vec3 left = mapped(node, 0, 50);
        const Vec3 anchor = mapped(node, 50, 50);
        EXPECT_NEAR(right.x, expected[i].x100, 1e-3f) << "frame " << i;
        EXPECT_NEAR(right.z, expected[i].z100, 1e-3f) << "frame " << i;
        EXPECT_NEAR(left.x, expected[i].x0, 1e-3f) << "frame " << i;
        EXPECT_NEAR(anchor.x, 50, 1e-3f);
        EXPECT_NEAR(anchor.y, 50, 1e-3f);
        EXPECT_NEAR(right.y, 50, 1e-3f);
    }
    EXPECT_FALSE(running(node));
}

TEST_F(CameraActions, ZeroAnchorGetsTheLookAtAlone)
{
    Node* node = card(Vec2(0, 0));
    auto* camera = OrbitCamera::create(1, 2, 0, 30, 0, 40, 0);
    run(camera, node);
    step(0.1f);
    Mat4 look;
    Mat4::createLookAt(camera->getEye(), camera->getCenter(), camera->getUp(), &look);
    const Mat4& m = node->getNodeToParentTransform();
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(m.m[i], look.m[i]) << i;
    }
}

TEST_F(CameraActions, NaNStartsFromTheCamera)
{
    // The constructor's eye is FLT_EPSILON above the centre: radius 1, both
    // angles 0, so the first frame leaves the camera where it was.
    Node* node = card(Vec2(0.5f, 0.5f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto* camera = OrbitCamera::create(1, nan, 0, nan, 0, nan, 0);
    run(camera, node);
    step(0.25f);
    EXPECT_NEAR(camera->getEye().x, 0, 1e-12f);
    EXPECT_NEAR(camera->getEye().y, 0, 1e-12f);
    EXPECT_FLOAT_EQ(camera->getEye().z, FLT_EPSILON);
    EXPECT_NEAR(mapped(node, 100, 50).x, 100, 1e-3f);

    // The values read are kept by clones.
    auto* copy = camera->clone();
    Node* other = card(Vec2(0.5f, 0.5f));
    run(copy, other);
    step(0.25f);
    EXPECT_FLOAT_EQ(copy->getEye().z, FLT_EPSILON);
}

TEST_F(CameraActions, DegenerateCamerasStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<ActionInterval*()> make;
    };
    const std::vector<Case> cases = {
        {"zero duration", [] { return OrbitCamera::create(0, 1, 0, 0, 90, 0, 90); }},
        {"zero duration from the camera", [nan] { return OrbitCamera::create(0, nan, 1, nan, 90, nan, 0); }},
        {"zero radius", [] { return OrbitCamera::create(1, 0, 0, 0, 90, 0, 0); }},
        {"shrinking to zero", [] { return OrbitCamera::create(1, 1, -1, 45, 0, 0, 0); }},
        {"reversed", [] { return OrbitCamera::create(0, 1, 0, 0, 180, 0, 0)->reverse(); }},
        {"plain camera reversed", [] { return autoreleased(new ActionCamera())->reverse(); }},
    };
    for (const Case& c : cases) {
        Node* node = card(Vec2(0.5f, 0.5f));
        ActionInterval* action = c.make();
        ASSERT_NE(action, nullptr) << c.name;
        run(action, node);
        for (int i = 0; i < 4 && running(node); ++i) {
            step(0.5f);
            EXPECT_TRUE(finite(node->getNodeToParentTransform())) << c.name << " frame " << i;
        }
        EXPECT_FALSE(running(node)) << c.name;
    }
}

TEST_F(CameraActions, SettersTurnTheTargetAndClonesStartFresh)
{
    auto* camera = autoreleased(new ActionCamera());
    // Without a target the setters only store.
    camera->setEye(0, 0, 1);
    camera->setCenter(Vec3(0, 0, 0));
    camera->setUp(Vec3(0, 1, 0));
    EXPECT_EQ(camera->getEye().z, 1.0f);

    Node* node = card(Vec2(0.5f, 0.5f));
    camera->startWithTarget(node);
    camera->setEye(Vec3(0, 0, -1));  // from behind: mirrored about the anchor
    EXPECT_NEAR(mapped(node, 100, 50).x, 0, 1e-4f);
    camera->setEye(1, 0, 0);  // edge-on
    EXPECT_NEAR(mapped(node, 100, 50).x, 50, 1e-4f);
    camera->stop();

    ActionCamera* copy = camera->clone();
    EXPECT_EQ(copy->getDuration(), 0.0f);
    EXPECT_EQ(copy->getEye().z, FLT_EPSILON);
    EXPECT_EQ(copy->getCenter().z, 0.0f);
    EXPECT_EQ(copy->getUp().y, 1.0f);
    EXPECT_EQ(typeid(*camera->reverse()), typeid(ReverseTime));
}

// ---- ActionTween ---------------------------------------------------------------------------

class Zoomable : public Node, public ActionTweenDelegate {
public:
    static Zoomable* make()
    {
        auto* node = new Zoomable();
        node->init();
        return node;
    }
    void updateTweenAction(float value, const std::string& key) override { seen.emplace_back(value, key); }
    std::vector<std::pair<float, std::string>> seen;
};

TEST_F(CameraActions, TweenPassesValuesWithItsKey)
{
    using Seen = std::vector<std::pair<float, std::string>>;
    struct Case {
        const char* name;
        std::function<Action*()> make;
        Seen expected;
    };
    const std::vector<Case> cases = {
        {"forward", [] { return ActionTween::create(2, "zoomScale", 1, 3); },
         {{1, "zoomScale"}, {2, "zoomScale"}, {3, "zoomScale"}}},
        {"reversed", [] { return ActionTween::create(2, "zoomScale", 1, 3)->reverse(); },
         {{3, "zoomScale"}, {2, "zoomScale"}, {1, "zoomScale"}}},
        {"cloned", [] { return ActionTween::create(2, "k", -4, 4)->clone(); }, {{-4, "k"}, {0, "k"}, {4, "k"}}},
        {"zero duration", [] { return ActionTween::create(0, "k", 5, 6); }, {{5, "k"}, {6, "k"}}},
    };
    for (const Case& c : cases) {
        Zoomable* node = Zoomable::make();
        owned.push_back(node);
        run(c.make(), node);
        step(1.0f, 3);
        EXPECT_EQ(node->seen, c.expected) << c.name;
    }

    // Started twice, it replays the same values.
    Zoomable* node = Zoomable::make();
    owned.push_back(node);
    auto* tween = ActionTween::create(2, "zoomScale", 1, 3);
    for (int round = 0; round < 2; ++round) {
        run(tween, node);
        step(1.0f, 3);
    }
    EXPECT_EQ(node->seen.size(), 6u);
    EXPECT_EQ(node->seen[3].first, 1.0f);
    EXPECT_EQ(node->seen[5].first, 3.0f);

    // A target that is no delegate is left alone.
    Node* plain = held();
    run(ActionTween::create(1, "k", 0, 1), plain);
    step(0.5f, 3);
    EXPECT_FALSE(running(plain));
}

} // namespace
