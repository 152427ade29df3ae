// The armature node on the headless director: built from a file with its
// sheet, played with fixed steps (bone poses against the key frames, movement
// events in order, display switching), drawn and read back, and the faults
// the runtime guards against (cyclic bone parents, re-entrant event
// delivery, a pose drifting when the bone data is added in place, displays
// released too often, particle parents left dangling).
#include "armature_node_support.h"

#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/editor-content/Bone.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/DisplayManager.h"
#include "kite/editor-content/Skin.h"
#include "kite/editor-content/Tween.h"
#include "kite/actions/InstantActions.h"
#include "kite/actions/TweenFunction.h"
#include "kite/particles/ParticleSystemQuad.h"
#include "kite/scene/RenderTexture.h"
#include "kite/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace kitestudio;
using kitestudio::test::ArmatureNodeTest;

namespace {

constexpr float kStep = 1.0f / 60.0f;  // one movement frame exactly

void steps(Armature* armature, int n)
{
    for (int i = 0; i < n; ++i) {
        armature->update(kStep);
    }
}

std::vector<int> rgba(const kite::Color4B& c)
{
    return {c.r, c.g, c.b, c.a};
}

using Events = std::vector<std::pair<int, std::string>>;

void record(Armature* armature, Events& events)
{
    armature->getAnimation()->setMovementEventCallFunc(
        [&events](Armature*, MovementEventType type, const std::string& id) { events.emplace_back(type, id); });
}

TEST_F(ArmatureNodeTest, BuildsBonesFromTheDataWithTheFirstFramesPose)
{
    loadKnight();
    Armature* armature = Armature::create("knight");
    ASSERT_NE(armature, nullptr);
    EXPECT_EQ(armature->getBoneDic().size(), 2);
    ASSERT_EQ(armature->getTopBoneList().size(), 1);
    Bone* torso = armature->getBone("torso");
    Bone* arm = armature->getBone("arm");
    ASSERT_NE(torso, nullptr);
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->getParentBone(), torso);
    EXPECT_EQ(arm->getParent(), armature);
    EXPECT_EQ(torso->getDisplayManager()->getCurrentDisplayIndex(), 0);
    EXPECT_EQ(torso->getDisplayRenderNodeType(), 0);
    EXPECT_FLOAT_EQ(arm->getWorldInfo()->x, 10.0f);
    // Content: the torso's 16 x 8 picture round the origin and the arm's
    // 8 x 8 square round (10, 0); the origin stays where the node is placed.
    EXPECT_FLOAT_EQ(armature->getContentSize().width, 22.0f);
    EXPECT_FLOAT_EQ(armature->getContentSize().height, 8.0f);
    EXPECT_FLOAT_EQ(armature->getAnchorPointInPoints().x, 8.0f);
    EXPECT_FLOAT_EQ(armature->getAnchorPointInPoints().y, 4.0f);
    EXPECT_EQ(ArmatureDataManager::getInstance()->getArmatureFileRefCount("knight"), 1);

    // Names without data give nothing: no name silently, an unknown one
    // with one error naming it.
    Armature empty;
    EXPECT_FALSE(empty.init());
    EXPECT_TRUE(empty.getBoneDic().empty());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(Armature::create("nobody"), nullptr);
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("named [nobody]"), std::string::npos) << logged[0];
}

// The walk's poses at chosen frames against the key frames (linear between
// them), the arm following its parent, and the torso's display switching when
// its second key frame is reached.
TEST_F(ArmatureNodeTest, PlaysTheKeyFramesWithFixedSteps)
{
    loadKnight();
    Armature* armature = Armature::create("knight");
    ASSERT_NE(armature, nullptr);
    Bone* torso = armature->getBone("torso");
    Bone* arm = armature->getBone("arm");
    armature->getAnimation()->play("walk");
    EXPECT_EQ(armature->getAnimation()->getCurrentMovementID(), "walk");

    struct Case {
        int frame;
        float torsoX;
        float armY;
        int display;
    };
    // Played time t = 9 x frame / 10.
    const Case cases[] = {{0, 0.0f, 0.0f, 0}, {2, 3.6f, 1.8f, 0}, {5, 9.0f, 4.5f, 0}, {6, 10.8f, 5.4f, 1},
                          {8, 14.4f, 7.2f, 1}};
    int at = 0;
    for (const Case& c : cases) {
        steps(armature, c.frame - at);
        at = c.frame;
        SCOPED_TRACE(c.frame);
        EXPECT_NEAR(torso->getWorldInfo()->x, c.torsoX, 1e-3);
        EXPECT_NEAR(arm->getWorldInfo()->x, 10.0f + c.torsoX, 1e-3);
        EXPECT_NEAR(arm->getWorldInfo()->y, c.armY, 1e-3);
        EXPECT_EQ(torso->getDisplayManager()->getCurrentDisplayIndex(), c.display);
        EXPECT_FLOAT_EQ(torso->getNodeToArmatureTransform().m[12], torso->getWorldInfo()->x);
    }

    // A forced display holds against the key frames until an unforced change.
    armature->getAnimation()->gotoAndPlay(0);
    EXPECT_EQ(torso->getDisplayManager()->getCurrentDisplayIndex(), 0);
    torso->changeDisplayWithIndex(1, true);
    steps(armature, 1);
    EXPECT_EQ(torso->getDisplayManager()->getCurrentDisplayIndex(), 1);
    armature->getAnimation()->gotoAndPlay(7);
    torso->changeDisplayWithIndex(0, false);
    armature->getAnimation()->gotoAndPlay(0);
    steps(armature, 1);
    EXPECT_EQ(torso->getDisplayManager()->getCurrentDisplayIndex(), 0);

    // A movement without data for the arm hides it and stops its tween.
    armature->getAnimation()->play("jump");
    EXPECT_EQ(arm->getDisplayRenderNode(), nullptr);
    EXPECT_TRUE(arm->getTween()->isComplete());
    steps(armature, 2);
    EXPECT_NEAR(torso->getWorldInfo()->y, 3.2f, 1e-3);  // t = 4 x 2 / 5 of 0 -> 8 over 0..4
}

TEST_F(ArmatureNodeTest, MovementEventsArriveInOrder)
{
    loadKnight();
    Armature* armature = Armature::create("knight");
    ASSERT_NE(armature, nullptr);
    Events events;
    ArmatureAnimation* animation = armature->getAnimation();
    animation->play("walk");  // no listener yet: nothing queued
    record(armature, events);
    steps(armature, 10);
    EXPECT_EQ(events, (Events{{LoopComplete, "walk"}}));

    events.clear();
    animation->play("walk", 0);
    steps(armature, 20);
    animation->play("jump", 0);
    steps(armature, 4);
    EXPECT_TRUE(animation->isPlaying());
    steps(armature, 1);
    EXPECT_EQ(events, (Events{{Start, "walk"},
                              {LoopComplete, "walk"},
                              {LoopComplete, "walk"},
                              {Start, "jump"},
                              {Complete, "jump"}}));
    EXPECT_TRUE(animation->isComplete());
    EXPECT_EQ(animation->getCurrentMovementID(), "");

    // A list plays its movements one after another, then nothing.
    events.clear();
    animation->playWithNames({"jump", "walk"}, 0, false);
    steps(armature, 5);
    steps(armature, 10);
    EXPECT_EQ(events, (Events{{Start, "jump"}, {Complete, "jump"}, {Start, "walk"}, {Complete, "walk"}}));

    // A single frame is never advanced; a missing movement is logged.
    events.clear();
    errors();
    animation->play("idle");
    steps(armature, 30);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(animation->isPlaying());
    animation->play("fly");
    EXPECT_EQ(errors(), (std::vector<std::string>{"ArmatureAnimation::play: [fly]_movementData can not be null\n"}));
    animation->playWithIndex(7);  // outside the names: ignored
    EXPECT_EQ(errors().size(), 1u);
}

// A listener that plays again from inside the delivery (which delivers the
// rest of the queue at once) sees each event once.
TEST_F(ArmatureNodeTest, ReentrantPlayDeliversEachEventOnce)
{
    loadKnight();
    Armature* armature = Armature::create("knight");
    ASSERT_NE(armature, nullptr);
    Events events;
    ArmatureAnimation* animation = armature->getAnimation();
    animation->setMovementEventCallFunc([&](Armature* a, MovementEventType type, const std::string& id) {
        events.emplace_back(type, id);
        if (id == "jump" && type == Start) {
            a->getAnimation()->play("walk", 0);
        }
    });
    animation->play("jump", 0);
    EXPECT_EQ(events, (Events{{Start, "jump"}, {Start, "walk"}}));
}

// The listener may drop the last reference to the armature: the delivery
// keeps it until the batch is out.
TEST_F(ArmatureNodeTest, ListenerMayDropTheArmature)
{
    loadKnight();
    auto* scene = kite::Scene::create();
    scene->retain();
    Armature* armature = Armature::create("knight");
    scene->addChild(armature);
    int calls = 0;
    armature->getAnimation()->setMovementEventCallFunc([&](Armature* a, MovementEventType, const std::string&) {
        ++calls;
        a->removeFromParentAndCleanup(true);
    });
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    armature->getAnimation()->play("jump", 0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(scene->getChildren().empty());
    scene->release();
}

TEST_F(ArmatureNodeTest, DrawsItsSkinsAndReportsTheirBox)
{
    loadKnight();
    auto* scene = kite::Scene::create();
    Armature* armature = Armature::create("knight");
    ASSERT_NE(armature, nullptr);
    armature->setPosition(568, 320);
    scene->addChild(armature);
    director->runWithScene(scene);
    frame();
    frame();

    const kite::Rect box = armature->getBoundingBox();
    EXPECT_FLOAT_EQ(box.origin.x, 560.0f);
    EXPECT_FLOAT_EQ(box.origin.y, 316.0f);
    EXPECT_FLOAT_EQ(box.size.width, 22.0f);
    EXPECT_FLOAT_EQ(box.size.height, 8.0f);
    // Rows are counted from the top: GL row 320 is row 319 here.
    EXPECT_EQ(pixelAt(562, 319), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(pixelAt(570, 319), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(pixelAt(580, 319), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(pixelAt(590, 319), (std::vector<uint8_t>{0, 0, 0}));

    // Frame 6 of the walk: the torso shows the blue square at x 10.8.
    armature->getAnimation()->play("walk");
    armature->getAnimation()->gotoAndPause(6);
    frame();
    EXPECT_EQ(pixelAt(578, 319), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(pixelAt(562, 319), (std::vector<uint8_t>{0, 0, 0}));
    const kite::Rect current = armature->getCurrentBoundingBox();
    EXPECT_NEAR(current.size.width, 10.8f + 10 + 4 - (10.8f - 4), 1e-3);

    // Hidden, the skin draws nothing; its quad collapses.
    armature->getBone("arm")->getDisplayManager()->setVisible(false);
    frame();
    EXPECT_EQ(pixelAt(586, 319), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(ArmatureNodeTest, DoubleRenderShowsTheSamePixelsAndReadsThemBack)
{
    loadKnight();
    auto* scene = kite::Scene::create();
    Armature* armature = Armature::create("knight");
    ASSERT_NE(armature, nullptr);
    armature->setPosition(568, 320);
    scene->addChild(armature);
    director->runWithScene(scene);

    EXPECT_EQ(rgba(armature->getColor4B(0, 0)), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(errors(), (std::vector<std::string>{"Armature::getColor4B must on DoubleRenderMode whitout cache\n"}));

    armature->setDoubleRender(true);
    armature->setDoubleRender(true);
    ASSERT_TRUE(armature->getDoubleRender());
    kite::RenderTexture* texture = armature->getDoubleRenderTexture();
    ASSERT_NE(texture, nullptr);
    frame();
    frame();
    EXPECT_EQ(armature->getDoubleRenderTexture(), texture);  // one texture
    EXPECT_EQ(pixelAt(562, 319), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(pixelAt(570, 319), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(pixelAt(580, 319), (std::vector<uint8_t>{255, 255, 255}));
    // The texture's own pixels, y from the top: the torso's left half.
    EXPECT_EQ(rgba(armature->getColor4B(2, 4)), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(rgba(armature->getColor4B(20, 4)), (std::vector<int>{255, 255, 255, 255}));

    armature->setDoubleRender(false);
    EXPECT_FALSE(armature->getDoubleRender());
    frame();
    EXPECT_EQ(pixelAt(562, 319), (std::vector<uint8_t>{255, 0, 0}));

    // Without content there is no texture to draw into: double render stays
    // off, and the armature draws nothing.
    Armature empty;
    empty.setDoubleRender(true);
    EXPECT_FALSE(empty.getDoubleRender());
    EXPECT_EQ(errors().size(), 1u);
}

// Bones whose parents are missing or go round in a circle are refused (and
// logged); the others are built.
TEST_F(ArmatureNodeTest, RefusesBonesWithMissingOrCyclicParents)
{
    load("loops.json", R"({
      "armature_data": [{"name": "loops", "version": 2.0, "bone_data": [
        {"name": "a", "parent": "b"}, {"name": "b", "parent": "a"}, {"name": "self", "parent": "self"},
        {"name": "orphan", "parent": "ghost"}, {"name": "child", "parent": "orphan"}, {"name": "root"},
        {"name": "leaf", "parent": "root"}]}],
      "animation_data": [{"name": "loops", "mov_data": [{"name": "still", "dr": 1}]}]
    })");
    errors();
    Armature* armature = Armature::create("loops");
    ASSERT_NE(armature, nullptr);
    EXPECT_EQ(armature->getBoneDic().size(), 2);
    ASSERT_NE(armature->getBone("leaf"), nullptr);
    EXPECT_EQ(armature->getBone("leaf")->getParentBone(), armature->getBone("root"));
    EXPECT_EQ(armature->getBone("a"), nullptr);
    EXPECT_EQ(armature->getBone("child"), nullptr);
    EXPECT_FALSE(errors().empty());
}

// The bone data is added to a copy of the tween data: a bone updated again
// without a new tween step keeps its pose.
TEST_F(ArmatureNodeTest, RepeatedUpdatesDoNotDriftThePose)
{
    load("drift.json", R"({
      "armature_data": [{"name": "drift", "version": 2.0, "bone_data": [{"name": "b", "x": 10, "cX": 2}]}],
      "animation_data": [{"name": "drift", "mov_data": [
        {"name": "move", "dr": 10, "mov_bone_data": [{"name": "b", "frame_data": [{"fi": 0, "x": 1}, {"fi": 9, "x": 10}]}]},
        {"name": "rest", "dr": 10, "mov_bone_data": [{"name": "b", "frame_data": [{"fi": 0, "x": 5}, {"fi": 9, "x": 5}]}]}]}]
    })");
    Armature* armature = Armature::create("drift");
    ASSERT_NE(armature, nullptr);
    Bone* bone = armature->getBone("b");
    armature->getAnimation()->play("move");
    steps(armature, 3);
    armature->getAnimation()->pause();
    const float x = bone->getWorldInfo()->x;
    const float scale = bone->getWorldInfo()->scaleX;
    EXPECT_NEAR(x, 10.0f + 1.0f + 9.0f * 0.9f * 3 / 9 * 1.0f, 1e-3);
    EXPECT_FLOAT_EQ(scale, 2.0f);
    for (int i = 0; i < 3; ++i) {
        bone->setTransformDirty(true);
        armature->update(kStep);
    }
    EXPECT_FLOAT_EQ(bone->getWorldInfo()->x, x);
    EXPECT_FLOAT_EQ(bone->getWorldInfo()->scaleX, scale);

    // Another movement blends from the pose the bone shows, sine-eased over
    // four frames into its first frame.
    armature->getAnimation()->play("rest", 4);
    EXPECT_NEAR(bone->getWorldInfo()->x, x, 1e-3);
    armature->update(2 * kStep);
    EXPECT_NEAR(bone->getWorldInfo()->x, x + (15.0f - x) * std::sin(0.5 * 1.5707963267948966), 1e-3);
    steps(armature, 2);
    EXPECT_NEAR(bone->getWorldInfo()->x, 15.0f, 1e-3);
}

// The easing dispatch, with parameter lists too short for their curve.
// A child bone showing an armature updates that armature's bones while its
// parent's walk is under way: the outer walk goes on where it was (its bones
// pose as in an armature without the nested one, and each is let go as often
// as it is held), and the nested armature moves too.
TEST_F(ArmatureNodeTest, NestedArmatureUpdatesInsideItsParentsWalk)
{
    loadKnight();
    Armature* plain = Armature::create("knight");
    Armature* outer = Armature::create("knight");
    Armature* nested = Armature::create("knight");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(nested, nullptr);
    Bone* arm = outer->getBone("arm");
    arm->getDisplayManager()->addDisplay(nested, 1);
    arm->changeDisplayWithIndex(1, true);
    ASSERT_EQ(arm->getChildArmature(), nested);
    for (Armature* a : {plain, outer, nested}) {
        a->getAnimation()->play("walk");
    }
    const auto torsoRefs = outer->getBone("torso")->getReferenceCount();
    const auto armRefs = arm->getReferenceCount();
    steps(plain, 3);
    steps(outer, 3);  // the nested armature is stepped by its bone only
    for (const char* name : {"torso", "arm"}) {
        SCOPED_TRACE(name);
        const BaseData* want = plain->getBone(name)->getWorldInfo();
        const BaseData* got = outer->getBone(name)->getWorldInfo();
        EXPECT_FLOAT_EQ(got->x, want->x);
        EXPECT_FLOAT_EQ(got->y, want->y);
    }
    EXPECT_NEAR(plain->getBone("arm")->getWorldInfo()->y, 2.7f, 1e-3);
    EXPECT_GT(nested->getBone("arm")->getWorldInfo()->y, 0.0f);
    EXPECT_EQ(outer->getBone("torso")->getReferenceCount(), torsoRefs);
    EXPECT_EQ(arm->getReferenceCount(), armRefs);
    kite::PoolManager::getInstance()->getCurrentPool()->clear();  // before the data they point at goes
}

// An armature keeps the data it was built from when the data manager goes
// (a purge) and its memory is taken by a file loaded after it: it still plays
// and poses from its own data, a nested armature is let go by its bone at
// teardown without reading freed data, and the teardown does not bring a
// purged manager back.
TEST_F(ArmatureNodeTest, ArmaturesKeepTheirDataPastTheManager)
{
    loadKnight();
    Armature* outer = Armature::create("knight");
    Armature* nested = Armature::create("knight");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(nested, nullptr);
    outer->retain();
    Bone* arm = outer->getBone("arm");
    arm->getDisplayManager()->addDisplay(nested, 1);
    arm->changeDisplayWithIndex(1, true);
    ASSERT_EQ(arm->getChildArmature(), nested);
    outer->getAnimation()->play("walk");
    Armature* plain = Armature::create("knight");
    plain->getAnimation()->play("walk");
    steps(plain, 5);
    const float wantX = plain->getBone("torso")->getWorldInfo()->x;
    kite::PoolManager::getInstance()->getCurrentPool()->clear();

    ArmatureDataManager::destroyInstance();
    // Version 0.5 and one bone: built into whatever memory the purge freed.
    load("other.json", R"({"armature_data": [{"name": "other", "version": 0.5, "bone_data": [
        {"name": "leg", "parent": "", "display_data": []}]}],
      "animation_data": [{"name": "other", "mov_data": [{"name": "stand", "dr": 2, "mov_bone_data": [
        {"name": "leg", "frame_data": [{"fi": 0, "x": 3}, {"fi": 1, "x": 4}]}]}]}]})");
    ASSERT_NE(ArmatureDataManager::getInstance()->getArmatureData("other"), nullptr);

    ASSERT_NE(outer->getArmatureData(), nullptr);
    EXPECT_EQ(outer->getArmatureData()->name, "knight");
    EXPECT_FLOAT_EQ(outer->getArmatureData()->dataVersion, 2.0f);
    EXPECT_EQ(outer->getArmatureData()->boneDataByName.size(), 2u);
    steps(outer, 5);
    EXPECT_FLOAT_EQ(outer->getBone("torso")->getWorldInfo()->x, wantX);

    ArmatureDataManager::destroyInstance();
    outer->release();
    EXPECT_EQ(ArmatureDataManager::peekInstance(), nullptr);
}

// Bones and skins keep their pools' release: one that a sibling's draw takes
// away lives until the visit ends, and goes then.
TEST_F(ArmatureNodeTest, BonesAndSkinsTakenAwayDuringAVisitLiveUntilTheVisitEnds)
{
    struct Hook : kite::Node {
        std::function<void()> run;
        void draw(kite::Renderer*, const kite::Mat4&, bool) override { run(); }
    };
    const std::vector<std::pair<const char*, std::function<kite::Node*()>>> cases = {
        {"bone", [] { return Bone::create("taken"); }},
        {"skin", [] { return Skin::create(); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        kite::Node* root = kite::Node::create();
        root->retain();
        auto* taker = new Hook();
        taker->autorelease();
        kite::Node* taken = make();
        auto* checker = new Hook();
        checker->autorelease();
        root->addChild(taker);
        root->addChild(taken);
        root->addChild(checker);
        kite::PoolManager::getInstance()->getCurrentPool()->clear();  // the root alone holds it

        const int32_t live = kite::Ref::liveObjectCount;
        int32_t liveAfterRemoval = 0;
        int32_t liveAtLast = 0;
        taker->run = [&] {
            root->removeChild(taken, true);
            liveAfterRemoval = kite::Ref::liveObjectCount;
        };
        checker->run = [&] { liveAtLast = kite::Ref::liveObjectCount; };
        root->visit(director->getRenderer(), kite::Mat4::IDENTITY, true);
        director->getRenderer()->render();
        EXPECT_EQ(liveAfterRemoval, live);
        EXPECT_EQ(liveAtLast, live);
        EXPECT_LT(kite::Ref::liveObjectCount, live);
        EXPECT_EQ(root->getChildrenCount(), 2);
        root->release();
    }
}

TEST(ArmatureTweenEasing, CurvesByNumber)
{
    using namespace kite::tweenfunc;
    const float bezier[8] = {0, 0.1f, 0, 0.2f, 0, 0.3f, 0, 0.4f};
    const float shortList[4] = {0, 0.1f, 0, 0.2f};
    const float period[1] = {0.5f};
    struct Case {
        int type;
        const float* params;
        int count;
        float expected;
    };
    const float t = 0.25f;
    const float u = 0.75f;
    const Case cases[] = {
        {0, nullptr, 0, t},
        {-1, nullptr, 0, t},
        {-1, shortList, 4, t},  // four values cannot make the curve: linear
        {-1, bezier, 8, 0.1f * u * u * u + 3 * 0.2f * t * u * u + 3 * 0.3f * t * t * u + 0.4f * t * t * t},
        {2, nullptr, 0, sineEaseOut(t)},
        {22, nullptr, 0, elasticEaseIn(t, 0.3f)},
        {23, period, 1, elasticEaseOut(t, 0.5f)},
        {30, nullptr, 0, bounceEaseInOut(t)},
        {31, nullptr, 0, sineEaseInOut(t)},
        {-2, nullptr, 0, sineEaseInOut(t)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_FLOAT_EQ(Tween::tweenTo(t, c.type, c.params, c.count), c.expected);
    }
}

// The display manager releases its shown node once, and a particle display
// does not keep pointing at an armature that is gone.
TEST_F(ArmatureNodeTest, DisplaysAreReleasedOnceAndParticleParentsCleared)
{
    loadKnight();
    Skin* skin = Skin::createWithSpriteFrameName("blue.png");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(Skin::createWithSpriteFrameName("missing.png"), nullptr);
    skin->retain();
    auto* particle = kite::ParticleSystemQuad::createWithTotalParticles(4);
    ASSERT_NE(particle, nullptr);
    particle->retain();
    Armature* nested = Armature::create("knight");
    ASSERT_NE(nested, nullptr);
    nested->retain();
    {
        Armature* armature = Armature::create("knight");
        ASSERT_NE(armature, nullptr);
        armature->retain();
        Bone* arm = armature->getBone("arm");
        DisplayManager* displays = arm->getDisplayManager();
        displays->addDisplay(skin, 0);  // the shown index: replaces the shown node at once
        EXPECT_EQ(arm->getDisplayRenderNode(), skin);
        displays->addDisplay(particle, 5);  // beyond the list: appended
        ASSERT_EQ(displays->getDecorativeDisplayList().size(), 2);
        EXPECT_EQ(particle->getParent(), armature);
        displays->changeDisplayWithIndex(1, false);
        EXPECT_EQ(arm->getDisplayRenderNodeType(), 2);
        displays->changeDisplayWithIndex(0, false);
        displays->changeDisplayWithIndex(9, false);  // beyond the list: nothing shown
        EXPECT_EQ(arm->getDisplayRenderNode(), nullptr);
        displays->changeDisplayWithIndex(0, false);
        // A nested armature shown by the torso becomes its child armature.
        Bone* torso = armature->getBone("torso");
        torso->getDisplayManager()->addDisplay(nested, 1);
        torso->changeDisplayWithIndex(1, true);
        EXPECT_EQ(torso->getChildArmature(), nested);
        EXPECT_EQ(nested->getParentBone(), torso);
        EXPECT_EQ(torso->getDisplayRenderNodeType(), 1);
        armature->update(kStep);
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        armature->release();
    }
    EXPECT_EQ(nested->getParentBone(), nullptr);
    EXPECT_EQ(nested->getReferenceCount(), 1u);
    nested->release();
    EXPECT_EQ(skin->getReferenceCount(), 1u);
    EXPECT_EQ(particle->getReferenceCount(), 1u);
    EXPECT_EQ(particle->getParent(), nullptr);
    skin->release();
    particle->release();
}

TEST_F(ArmatureNodeTest, TimeSlicedCreationTakesOneStepAFrame)
{
    std::string bones;
    for (int i = 0; i < 12; ++i) {
        bones += std::string(i ? "," : "") + R"({"name": "b)" + std::to_string(i) + "\"}";
    }
    load("chain.json", R"({"armature_data": [{"name": "chain", "version": 2.0, "bone_data": [)" + bones +
                           R"(]}], "animation_data": [{"name": "chain", "mov_data": [{"name": "m", "dr": 1}]}]})");
    loadKnight();
    int done = 0;
    Armature::createAsync("nothing", nullptr);
    Armature::createAsync("chain", kite::CallFunc::create([&] { ++done; }));
    Armature::createAsync("knight", nullptr);
    errors();
    // Begin (after dropping "nothing" in the same step), 10 bones, 2 bones, finish.
    Armature::processAsync("");
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"Armature::processAsync init error: ArmatureInfo[nothing] not found!\n"}));
    EXPECT_EQ(Armature::pendingAsyncCount(), 2u);
    Armature::processAsync("");
    Armature::processAsync("");
    EXPECT_EQ(done, 0);
    Armature::prior("knight");  // not started: advances next, "chain" keeps its progress
    Armature::processAsync("");
    Armature::processAsync("");
    EXPECT_EQ(done, 0);
    Armature::processAsync("");
    EXPECT_EQ(done, 0);
    Armature::processAsync("");
    EXPECT_EQ(done, 1);

    Armature* chain = Armature::create("chain");
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->getBoneDic().size(), 12);
    EXPECT_EQ(chain->getReferenceCount(), 1u);
    // Asked for before it is done, the knight is finished at once.
    Armature* knight = Armature::create("knight");
    ASSERT_NE(knight, nullptr);
    EXPECT_EQ(knight->getBoneDic().size(), 2);
    EXPECT_EQ(Armature::pendingAsyncCount(), 0u);
    EXPECT_EQ(ArmatureDataManager::getInstance()->getArmatureFileRefCount("knight"), 1);

    // The director's frames (which end the autoreleased armatures) run the
    // steps; clearing drops the armatures
    // without running their callbacks.
    Armature::createAsync("chain", kite::CallFunc::create([&] { ++done; }));
    for (int i = 0; i < 10 && done < 2; ++i) {
        frame();
    }
    EXPECT_EQ(done, 2);
    Armature::createAsync("chain", kite::CallFunc::create([&] { ++done; }));
    Armature::clearAsync("");
    EXPECT_EQ(Armature::pendingAsyncCount(), 0u);
    frame();
    EXPECT_EQ(done, 2);

    // Unloading a file drops the creations of its armatures; their use of
    // the file ends with them.
    const std::string knightPath = dir + "knight.json";
    loadKnight();  // the frames ended the collected knight, and the file with it
    Armature::createAsync("knight", kite::CallFunc::create([&] { ++done; }));
    EXPECT_EQ(ArmatureDataManager::getInstance()->getArmatureFileRefCount("knight"), 1);
    ArmatureDataManager::getInstance()->removeArmatureFileInfo(knightPath);
    EXPECT_EQ(Armature::pendingAsyncCount(), 0u);
    EXPECT_EQ(ArmatureDataManager::getInstance()->getArmatureData("knight"), nullptr);
    EXPECT_TRUE(errors().empty());
}

} // namespace

// A parent chain as long as the file allows is built, posed and taken apart
// without a call level per bone, and a chain hanging from a missing bone is
// refused with one error, not one per bone.
// Built ten bones a frame, an armature is the one built at once: the same
// bones under the same parents, in the same order among their siblings and
// in the scene graph, posed the same, with the same refusals logged. The
// fixture mixes chains whose parents come late in the file, branches, a bone
// whose parent is missing and a cycle.
TEST_F(ArmatureNodeTest, TimeSlicedCreationBuildsWhatCreationAtOnceBuilds)
{
    std::string bones;
    auto bone = [&](const std::string& name, const std::string& parent, int z) {
        bones += std::string(bones.empty() ? "" : ",") + R"({"name": ")" + name + R"(", "parent": ")" + parent +
                 R"(", "x": 1, "z": )" + std::to_string(z) + "}";
    };
    for (int i = 0; i < 120; ++i) {
        // b(i) hangs from b(i+7) (a later bone) or from b(i-3), so parents are
        // built first on demand; every 17th is a root.
        const std::string parent = i % 17 == 0 ? "" : "b" + std::to_string(i % 2 == 0 && i + 7 < 120 ? i + 7 : i - 3);
        bone("b" + std::to_string(i), i % 17 != 0 && i < 3 ? "" : parent, i % 5);
    }
    bone("orphan", "ghost", 0);
    bone("loopA", "loopB", 0);
    bone("loopB", "loopA", 0);
    load("many.json", R"({"armature_data": [{"name": "many", "version": 2.0, "bone_data": [)" + bones +
                          R"(]}], "animation_data": [{"name": "many", "mov_data": [{"name": "m", "dr": 1}]}]})");
    errors();

    auto describe = [](Armature* armature) {
        std::string text;
        for (kite::Node* child : armature->getChildren()) {
            auto* b = static_cast<Bone*>(child);
            text += b->getName() + "@" + std::to_string(b->getLocalZOrder()) + ";";
        }
        text += "|";
        for (Bone* top : armature->getTopBoneList()) {
            text += top->getName() + ";";
        }
        std::vector<std::string> names;
        for (const auto& entry : armature->getBoneDic()) {
            names.push_back(entry.first);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            Bone* b = armature->getBone(name);
            text += "|" + name + "<" + (b->getParentBone() != nullptr ? b->getParentBone()->getName() : "-") + " x" +
                    std::to_string(b->getWorldInfo()->x) + ":";
            for (Bone* child : b->getChildBones()) {
                text += child->getName() + ",";
            }
        }
        return text;
    };

    Armature* atOnce = Armature::create("many");
    ASSERT_NE(atOnce, nullptr);
    const std::vector<std::string> atOnceErrors = errors();
    EXPECT_EQ(atOnceErrors.size(), 2u) << "the missing parent and the cycle";
    steps(atOnce, 1);

    int done = 0;
    Armature::createAsync("many", kite::CallFunc::create([&] { ++done; }));
    int stepsTaken = 0;
    while (done == 0 && stepsTaken < 100) {
        Armature::processAsync("");
        ++stepsTaken;
    }
    EXPECT_EQ(stepsTaken, 15) << "begin, 13 batches of at most 10, finish";
    EXPECT_EQ(errors(), atOnceErrors);
    Armature* sliced = Armature::create("many");
    ASSERT_NE(sliced, nullptr);
    steps(sliced, 1);
    EXPECT_EQ(sliced->getBoneDic().size(), 120);
    EXPECT_EQ(describe(sliced), describe(atOnce));
}

TEST_F(ArmatureNodeTest, LongParentChainsCostNoStack)
{
    constexpr int kBones = 100000;
    auto chain = [](const std::string& name, const std::string& top) {
        std::string json = R"({"armature_data": [{"name": ")" + name + R"(", "version": 2.0, "bone_data": [)";
        for (int i = 0; i < kBones; ++i) {
            json += (i != 0 ? "," : "") + std::string(R"({"name": "b)") + std::to_string(i) + R"(", "x": 1, "parent": ")" +
                    (i == 0 ? top : "b" + std::to_string(i - 1)) + "\"}";
        }
        return json + R"(]}], "animation_data": [{"name": ")" + name + R"(", "mov_data": [{"name": "still", "dr": 1}]}]})";
    };
    load("chain.json", chain("chain", ""));
    load("hanging.json", chain("hanging", "ghost"));
    errors();

    Armature* armature = Armature::create("chain");
    ASSERT_NE(armature, nullptr);
    armature->retain();
    EXPECT_EQ(armature->getBoneDic().size(), kBones);
    steps(armature, 3);
    Bone* leaf = armature->getBone("b" + std::to_string(kBones - 1));
    ASSERT_NE(leaf, nullptr);
    EXPECT_FLOAT_EQ(leaf->getWorldInfo()->x, static_cast<float>(kBones));
    EXPECT_TRUE(errors().empty());

    armature->removeBone(armature->getBone("b1"), true);
    EXPECT_EQ(leaf->getParentBone(), nullptr);
    armature->release();

    Armature* hanging = Armature::create("hanging");
    ASSERT_NE(hanging, nullptr);
    EXPECT_EQ(hanging->getBoneDic().size(), 0);
    EXPECT_EQ(errors().size(), 1u);
}


// Many bones without a parent and many children of one bone: each is listed
// once, whether it is new, added again, or added back after its removal
// (building such an armature no longer searches the list for every new bone).
TEST_F(ArmatureNodeTest, ManySiblingsAreEachListedOnce)
{
    constexpr int kBones = 20000;
    std::string json = R"({"armature_data": [{"name": "wide", "version": 2.0, "bone_data": [)";
    for (int i = 0; i < kBones; ++i) {
        json += (i != 0 ? "," : "") + std::string(R"({"name": "b)") + std::to_string(i) + "\"}";
        json += std::string(R"(,{"name": "c)") + std::to_string(i) + R"(", "parent": "b0"})";
    }
    load("wide.json", json + R"(]}], "animation_data": [{"name": "wide", "mov_data": [{"name": "still", "dr": 1}]}]})");
    errors();

    Armature* armature = Armature::create("wide");
    ASSERT_NE(armature, nullptr);
    Bone* root = armature->getBone("b0");
    ASSERT_NE(root, nullptr);
    const kite::Vector<Bone*>& top = armature->getTopBoneList();
    const kite::Vector<Bone*>& children = root->getChildBones();
    auto eachOnce = [&](const kite::Vector<Bone*>& list, char prefix) {
        std::unordered_set<Bone*> listed(list.begin(), list.end());
        EXPECT_EQ(listed.size(), static_cast<size_t>(list.size())) << prefix;
        EXPECT_EQ(list.size(), kBones) << prefix;
        for (int i = 0; i < kBones; ++i) {
            EXPECT_EQ(listed.count(armature->getBone(prefix + std::to_string(i))), 1u) << prefix << i;
        }
    };
    eachOnce(top, 'b');
    eachOnce(children, 'c');

    Bone* topBone = armature->getBone("b5");
    Bone* child = armature->getBone("c5");
    kite::RetainScope keepTop(topBone);
    kite::RetainScope keepChild(child);
    armature->addBone(topBone, "");
    root->addChildBone(child);
    EXPECT_EQ(top.size(), kBones);
    EXPECT_EQ(children.size(), kBones);
    armature->removeBone(topBone, false);
    root->removeChildBone(child, false);
    EXPECT_EQ(top.size(), kBones - 1);
    EXPECT_EQ(children.size(), kBones - 1);
    for (int twice = 0; twice < 2; ++twice) {
        armature->addBone(topBone, "");
        root->addChildBone(child);
    }
    eachOnce(top, 'b');
    eachOnce(children, 'c');
    EXPECT_EQ(child->getParentBone(), root);
    steps(armature, 1);
    EXPECT_TRUE(errors().empty());
}

// Frame indexes, durations, orders and colours at the ends of int are held
// when read, so playing the movement does no arithmetic that overflows and
// the colours stay colours.
TEST_F(ArmatureNodeTest, NumbersAtTheEndsOfIntPlayWithoutOverflow)
{
    load("edges.json", R"({
      "armature_data": [{"name": "edges", "version": 2.0, "bone_data": [{"name": "b", "z": 2147483647}]}],
      "animation_data": [{"name": "edges", "mov_data": [
        {"name": "m", "dr": 2147483647, "to": -2147483648, "drTW": 2147483647, "lp": true, "sc": 1e30,
         "mov_bone_data": [{"name": "b", "frame_data": [
           {"fi": -2147483648, "z": 2147483647, "color": {"a": 99999, "r": -99999, "g": 2147483647, "b": 0}},
           {"fi": 2147483647, "z": -2147483648, "twE": 7, "color": {"a": 0, "r": 255, "g": 0, "b": 255}}]}]}]}]
    })");
    errors();
    Armature* armature = Armature::create("edges");
    ASSERT_NE(armature, nullptr);
    armature->getAnimation()->play("m");
    steps(armature, 5);
    armature->getAnimation()->gotoAndPlay(3);
    steps(armature, 5);
    FrameData* pose = armature->getBone("b")->getTweenData();
    for (int channel : {pose->a, pose->r, pose->g, pose->b}) {
        EXPECT_GE(channel, 0);
        EXPECT_LE(channel, 255);
    }
    EXPECT_LE(armature->getAnimation()->getCurrentFrame(), 1 << 24);
}
