// Timeline actions of layout files: an "animation" section read into action
// objects, nodes and key frames; the engine actions they build stepped with
// fixed deltas on real widgets under the headless director; the playback and
// posing operations of the action nodes; and hostile sections, which give a
// logged error and fewer actions.

#include "kite/actions/CompositeActions.h"
#include "kite/actions/EaseActions.h"
#include "kite/actions/TransformActions.h"
#include "kite/editor-content/ActionFrame.h"
#include "kite/editor-content/ActionManagerEx.h"
#include "kite/editor-content/ActionNode.h"
#include "kite/editor-content/ActionObject.h"
#include "kite/editor-content/EditorJson.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/Widget.h"
#include "widgets/widget_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using kitestudio::ActionFrame;
using kitestudio::ActionManagerEx;
using kitestudio::ActionNode;
using kitestudio::ActionObject;

// The newer layout's timeline: the widget of action tag 5 moves right in a
// second (sine-in) while it fades to 55, then rises in 1.5 s (quadratic in);
// the widget of tag 9 scales, turns and tints between frames 5 and 15.
const char* const kAnimation = R"({"actionlist": [{
  "name": "Animation0", "loop": true, "unittime": 0.1,
  "actionnodelist": [
    {"ActionTag": 5, "actionframelist": [
      {"frameid": 0, "positionx": 10, "positiony": 20, "opacity": 255},
      {"frameid": 10, "positionx": 110, "positiony": 20, "opacity": 55, "tweenType": 1,
       "tweenParameter": [0.5, "x", 2]},
      {"frameid": 25, "positionx": 110, "positiony": 170, "tweenType": 4}]},
    {"ActionTag": 9, "actionframelist": [
      {"frameid": 5, "scalex": 1, "scaley": 1, "rotation": 0, "colorr": 255, "colorg": 255, "colorb": 255},
      {"frameid": 15, "scalex": 2, "scaley": 0.5, "rotation": 90, "colorr": 0, "colorg": 128, "colorb": 255}]}
  ]}]})";

constexpr float kTol = 0.01f;

bool sameColor(const kite::Color3B& a, const kite::Color3B& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

rapidjson::Document parse(const std::string& text)
{
    rapidjson::Document doc;
    std::string error;
    EXPECT_TRUE(kitestudio::parseEditorJson(text, doc, error)) << error << "\n" << text;
    return doc;
}

// An angle in [0, 360).
float turn(float degrees)
{
    float r = std::fmod(degrees, 360.0f);
    return r < 0.0f ? r + 360.0f : r;
}

class TimelineTest : public kite::test::WidgetSceneTest {
protected:
    void SetUp() override
    {
        WidgetSceneTest::SetUp();
        static int runs = 0;
        serial = ++runs;
        // root (1) -> panel (2) -> mover (5), inner (3) -> spinner (9);
        //             decoy (5), a later child: the search is depth first.
        root = makeTree();
        scene->addChild(root);
        frame();
        cpp_log_take();
    }

    struct Tree {
        kite::ui::Layout* root = nullptr;
        kite::ui::Widget* mover = nullptr;
        kite::ui::Widget* spinner = nullptr;
        kite::ui::Widget* decoy = nullptr;
    };

    kite::ui::Layout* makeTree(Tree* out = nullptr)
    {
        Tree t;
        t.root = kite::ui::Layout::create();
        t.root->setActionTag(1);
        t.root->setSize(kite::Size(480, 320));
        kite::ui::Layout* panel = kite::ui::Layout::create();
        panel->setActionTag(2);
        t.root->addChild(panel);
        t.mover = kite::ui::Widget::create();
        t.mover->setActionTag(5);
        t.mover->setPosition(kite::Vec2(10, 20));
        panel->addChild(t.mover);
        kite::ui::Layout* inner = kite::ui::Layout::create();
        inner->setActionTag(3);
        panel->addChild(inner);
        t.spinner = kite::ui::Widget::create();
        t.spinner->setActionTag(9);
        inner->addChild(t.spinner);
        t.decoy = kite::ui::Widget::create();
        t.decoy->setActionTag(5);
        t.root->addChild(t.decoy);
        if (out == nullptr) {
            tree = t;
        } else {
            *out = t;
        }
        return t.root;
    }

    // Loads the section under the file name and returns the timelines kept
    // under its key. The manager lives as long as the process: each test's
    // names get a prefix of their own, so that a repeated run starts afresh.
    const kite::Vector<ActionObject*>& load(std::string fileName, const std::string& section,
                                           kite::Ref* under = nullptr)
    {
        fileName.insert(fileName.rfind('/') + 1, "run" + std::to_string(serial) + "-");
        rapidjson::Document doc = parse(section);
        ActionManagerEx::getInstance()->loadActionsFromDictionary(fileName.c_str(), doc,
                                                                  under != nullptr ? under : root);
        const kite::Vector<ActionObject*>* list = ActionManagerEx::getInstance()->getActionObjects(
            fileName.substr(fileName.rfind('/') + 1));
        EXPECT_NE(list, nullptr);
        static const kite::Vector<ActionObject*> none;
        return list != nullptr ? *list : none;
    }

    // A node of its own over `root`'s tree, read from one node object; kept
    // until the test ends.
    ActionNode* makeNode(const std::string& nodeJson, float unitTime = 0.1f)
    {
        rapidjson::Document doc = parse(nodeJson);
        auto* node = new ActionNode();
        node->autorelease();
        node->loadFromDictionary(doc, root);
        node->setUnitTime(unitTime);
        kept.pushBack(node);
        return node;
    }

    // Runs the director for `seconds` in frames of 0.05 s.
    void advance(float seconds)
    {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 20.0f)); ++i) {
            frame(50000);
        }
    }

    void TearDown() override
    {
        kept.clear();
        WidgetSceneTest::TearDown();
    }

    kite::ui::Layout* root = nullptr;
    Tree tree;
    kite::Vector<ActionNode*> kept;  // nodes made by makeNode, across frames
    int serial = 0;
};

// ---- reading ------------------------------------------------------------------------

TEST_F(TimelineTest, SectionIsReadIntoTimelinesNodesAndFrames)
{
    const kite::Vector<ActionObject*>& timelines = load("ui/newer.json", kAnimation);
    EXPECT_TRUE(errors().empty());
    ASSERT_EQ(timelines.size(), 1);
    ActionObject* timeline = timelines.at(0);
    EXPECT_STREQ(timeline->getName(), "Animation0");
    EXPECT_TRUE(timeline->getLoop());
    EXPECT_FLOAT_EQ(timeline->getUnitTime(), 0.1f);
    // Longest node span (25 - 0 frames, against 15 - 5) times the unit.
    EXPECT_NEAR(timeline->getTotalTime(), 2.5f, 1e-5f);
    EXPECT_FALSE(timeline->isPlaying());
    ASSERT_EQ(timeline->getActionNodes().size(), 2);

    ActionNode* mover = timeline->getActionNodes().at(0);
    EXPECT_EQ(mover->getActionTag(), 5);
    EXPECT_EQ(mover->getTarget(), tree.mover);  // depth first: not the decoy
    EXPECT_EQ(mover->getFirstFrameIndex(), 0);
    EXPECT_EQ(mover->getLastFrameIndex(), 25);
    const auto& moves = *mover->getFrames(ActionNode::kMoveArray);
    ASSERT_EQ(moves.size(), 3);
    const int indices[] = {0, 10, 25};
    const int easings[] = {0, 1, 4};
    const kite::Vec2 positions[] = {{10, 20}, {110, 20}, {110, 170}};
    for (int i = 0; i < 3; ++i) {
        auto* f = dynamic_cast<kitestudio::ActionMoveFrame*>(moves.at(i));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getFrameType(), kitestudio::kKeyframeMove);
        EXPECT_EQ(f->getFrameIndex(), indices[i]);
        EXPECT_EQ(f->getEasingType(), easings[i]);
        EXPECT_EQ(f->getPosition().x, positions[i].x);
        EXPECT_EQ(f->getPosition().y, positions[i].y);
    }
    EXPECT_EQ(moves.at(1)->getEasingParameters(), (std::vector<float>{0.5f, 0.0f, 2.0f}));
    // The fade frames come from the same frame objects: same index, easing
    // and parameters; frame 25 has no opacity.
    const auto& fades = *mover->getFrames(ActionNode::kFadeArray);
    ASSERT_EQ(fades.size(), 2);
    auto* fade = dynamic_cast<kitestudio::ActionFadeFrame*>(fades.at(1));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->getFrameType(), kitestudio::kKeyframeFade);
    EXPECT_EQ(fade->getOpacity(), 55);
    EXPECT_EQ(fade->getFrameIndex(), 10);
    EXPECT_EQ(fade->getEasingType(), 1);
    EXPECT_EQ(fade->getEasingParameters(), moves.at(1)->getEasingParameters());
    EXPECT_TRUE(mover->getFrames(ActionNode::kScaleArray)->empty());
    // Move: 1.0 s then 1.5 s; fade: 1.0 s; in parallel.
    ASSERT_NE(mover->getSpawn(), nullptr);
    EXPECT_NEAR(mover->getSpawn()->getDuration(), 2.5f, 1e-5f);

    ActionNode* spinner = timeline->getActionNodes().at(1);
    EXPECT_EQ(spinner->getTarget(), tree.spinner);
    EXPECT_EQ(spinner->getFrameCount(), 6);
    auto* scale = dynamic_cast<kitestudio::ActionScaleFrame*>(spinner->getFrames(ActionNode::kScaleArray)->at(1));
    auto* rotation =
        dynamic_cast<kitestudio::ActionRotationFrame*>(spinner->getFrames(ActionNode::kRotationArray)->at(1));
    auto* tint = dynamic_cast<kitestudio::ActionTintFrame*>(spinner->getFrames(ActionNode::kTintArray)->at(1));
    ASSERT_TRUE(scale != nullptr && rotation != nullptr && tint != nullptr);
    EXPECT_EQ(scale->getFrameType(), kitestudio::kKeyframeScale);
    EXPECT_FLOAT_EQ(scale->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(scale->getScaleY(), 0.5f);
    EXPECT_EQ(rotation->getFrameType(), kitestudio::kKeyframeRotate);
    EXPECT_FLOAT_EQ(rotation->getRotation(), 90.0f);
    EXPECT_EQ(tint->getFrameType(), kitestudio::kKeyframeTint);
    EXPECT_TRUE(sameColor(tint->getColor(), kite::Color3B(0, 128, 255)));
    ASSERT_NE(spinner->getSpawn(), nullptr);
    EXPECT_NEAR(spinner->getSpawn()->getDuration(), 1.0f, 1e-5f);
}

TEST_F(TimelineTest, ManagerKeepsTheFirstLoadOfAFileName)
{
    load("ui/same.json", kAnimation);
    Tree other;
    kite::ui::Layout* otherRoot = makeTree(&other);
    const kite::Vector<ActionObject*>& kept = load("res/same.json", R"({"actionlist": [{"name": "B"}]})", otherRoot);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_STREQ(kept.at(0)->getName(), "Animation0");
    EXPECT_EQ(kept.at(0)->getActionNodes().at(0)->getTarget(), tree.mover);

    // A name without a directory is its own key; a timeline without
    // "unittime" has unit 0 and no length.
    const kite::Vector<ActionObject*>& bare =
        load("bare.json", R"({"actionlist": [{"actionnodelist": [{"ActionTag": 5, "actionframelist": [
            {"frameid": 0, "positionx": 1}, {"frameid": 10, "positionx": 2}]}]}]})");
    ASSERT_EQ(bare.size(), 1);
    EXPECT_STREQ(bare.at(0)->getName(), "");
    EXPECT_FALSE(bare.at(0)->getLoop());
    EXPECT_EQ(bare.at(0)->getUnitTime(), 0.0f);
    EXPECT_EQ(bare.at(0)->getTotalTime(), 0.0f);
}

// ---- the built actions, stepped ---------------------------------------------------------

TEST_F(TimelineTest, BuiltActionsAnimateTheWidgets)
{
    const kite::Vector<ActionObject*>& timelines = load("ui/stepped.json", kAnimation);
    ASSERT_EQ(timelines.size(), 1);
    ActionNode* mover = timelines.at(0)->getActionNodes().at(0);
    ActionNode* spinner = timelines.at(0)->getActionNodes().at(1);
    mover->play();
    spinner->play();
    frame(100000);  // the first step starts the actions at time 0

    advance(0.5f);
    const float sineIn = 1.0f - std::cos(0.5f * static_cast<float>(M_PI) / 2.0f);
    EXPECT_NEAR(tree.mover->getPositionX(), 10.0f + 100.0f * sineIn, kTol);
    EXPECT_NEAR(tree.mover->getPositionY(), 20.0f, kTol);
    EXPECT_NEAR(tree.mover->getOpacity(), 255.0f - 200.0f * sineIn, 1.0f);
    // Each property's sequence starts at once: frame 5 only marks where the
    // spinner's first motion begins.
    EXPECT_NEAR(tree.spinner->getScaleX(), 1.5f, kTol);
    EXPECT_NEAR(tree.spinner->getScaleY(), 0.75f, kTol);
    EXPECT_NEAR(tree.spinner->getRotation(), 45.0f, kTol);
    EXPECT_NEAR(tree.spinner->getColor().r, 127.5f, 1.0f);
    EXPECT_NEAR(tree.spinner->getColor().g, 191.5f, 1.0f);
    EXPECT_EQ(tree.spinner->getColor().b, 255);

    advance(0.5f);
    EXPECT_NEAR(tree.mover->getPositionX(), 110.0f, kTol);
    EXPECT_EQ(tree.mover->getOpacity(), 55);
    EXPECT_NEAR(tree.spinner->getScaleX(), 2.0f, kTol);
    EXPECT_NEAR(tree.spinner->getRotation(), 90.0f, kTol);
    EXPECT_TRUE(sameColor(tree.spinner->getColor(), kite::Color3B(0, 128, 255)));
    EXPECT_FALSE(mover->isDone());

    advance(0.75f);  // half of the quadratic-in rise
    EXPECT_NEAR(tree.mover->getPositionY(), 20.0f + 150.0f * 0.25f, kTol);
    EXPECT_NEAR(tree.mover->getPositionX(), 110.0f, kTol);

    advance(0.8f);
    EXPECT_NEAR(tree.mover->getPositionY(), 170.0f, kTol);
    EXPECT_TRUE(mover->isDone());
    EXPECT_TRUE(spinner->isDone());
}

// ---- playback and posing -------------------------------------------------------------------

TEST_F(TimelineTest, PlayStopAndReplay)
{
    ActionNode* node = makeNode(R"({"ActionTag": 5, "actionframelist": [
        {"frameid": 0, "positionx": 10, "positiony": 20}, {"frameid": 10, "positionx": 110, "positiony": 20}]})");
    EXPECT_TRUE(node->isDone());  // nothing played yet
    node->stop();                 // and nothing to stop

    node->play();
    EXPECT_FALSE(node->isDone());
    frame(100000);
    advance(0.5f);
    EXPECT_NEAR(tree.mover->getPositionX(), 60.0f, kTol);
    node->stop();
    advance(0.5f);
    EXPECT_NEAR(tree.mover->getPositionX(), 60.0f, kTol);

    // Played again, it runs the whole second from where the widget stands.
    node->play();
    EXPECT_FALSE(node->isDone());
    frame(100000);
    advance(0.5f);
    EXPECT_NEAR(tree.mover->getPositionX(), 85.0f, kTol);
    advance(0.6f);
    EXPECT_NEAR(tree.mover->getPositionX(), 110.0f, kTol);
    EXPECT_TRUE(node->isDone());

    // A new unit time rebuilds the actions and forgets the played one.
    node->setUnitTime(0.2f);
    EXPECT_EQ(node->getPlayAction(), nullptr);
    EXPECT_NEAR(node->getSpawn()->getDuration(), 2.0f, 1e-5f);
}

TEST_F(TimelineTest, UpdateToTimePosesTheWidget)
{
    const kite::Vector<ActionObject*>& timelines = load("ui/posed.json", kAnimation);
    ActionNode* mover = timelines.at(0)->getActionNodes().at(0);
    ActionNode* spinner = timelines.at(0)->getActionNodes().at(1);

    struct Case {
        float time;
        bool result;
        float x, y;
        int opacity;
    };
    const float sineIn = 1.0f - std::cos(0.5f * static_cast<float>(M_PI) / 2.0f);
    const Case cases[] = {
        {0.5f, true, 10.0f + 100.0f * sineIn, 20.0f, static_cast<int>(255.0f - 200.0f * sineIn)},
        {1.0f, true, 110.0f, 20.0f, 55},        // on a frame
        {1.75f, true, 110.0f, 57.5f, 55},       // quadratic in, halfway; fade is over
        {0.0f, true, 10.0f, 20.0f, 255},
        {9.0f, false, 10.0f, 20.0f, 255},       // after every frame: left as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(mover->updateToTime(c.time), c.result);
        EXPECT_NEAR(tree.mover->getPositionX(), c.x, kTol);
        EXPECT_NEAR(tree.mover->getPositionY(), c.y, kTol);
        EXPECT_NEAR(tree.mover->getOpacity(), c.opacity, 1);
    }

    // Before the first frame (0.5 s) the first frame's pose is applied and
    // the answer is false.
    tree.spinner->setScale(3.0f);
    EXPECT_FALSE(spinner->updateToTime(0.2f));
    EXPECT_NEAR(tree.spinner->getScaleX(), 1.0f, kTol);
    EXPECT_TRUE(spinner->updateToTime(1.0f));
    EXPECT_NEAR(tree.spinner->getScaleY(), 0.75f, kTol);
    EXPECT_NEAR(tree.spinner->getRotation(), 45.0f, kTol);

    // Rotations pose by the difference: halfway from 350 to 10 degrees is a
    // turn of -170 from 350, not +10.
    ActionNode* wheel = makeNode(R"({"ActionTag": 9, "actionframelist": [
        {"frameid": 0, "rotation": 350}, {"frameid": 10, "rotation": 10}]})");
    EXPECT_TRUE(wheel->updateToTime(0.5f));
    EXPECT_NEAR(turn(tree.spinner->getRotation()), 180.0f, kTol);
}

TEST_F(TimelineTest, ValuesAreCutToEightBits)
{
    ActionNode* node = makeNode(R"({"ActionTag": 9, "actionframelist": [
        {"frameid": 0, "opacity": 300, "colorr": 300, "colorg": -1, "colorb": 511}]})");
    EXPECT_TRUE(node->updateToTime(0.0f));
    EXPECT_EQ(tree.spinner->getOpacity(), 44);
    EXPECT_TRUE(sameColor(tree.spinner->getColor(), kite::Color3B(44, 255, 255)));
}

TEST_F(TimelineTest, FadeFramesKeepEveryIntOpacity)
{
    // Opacities beyond a float's exact integers keep their low eight bits;
    // those next to the int limits fade without an overflowing conversion.
    const std::pair<int, int> cases[] = {
        {16777217, 1}, {2147483647, 255}, {-2147483647 - 1, 0}, {-16777217, 255},
    };
    for (const auto& [opacity, faded] : cases) {
        SCOPED_TRACE(opacity);
        auto* frame = new kitestudio::ActionFadeFrame();
        frame->setOpacity(opacity);
        EXPECT_EQ(frame->getOpacity(), opacity);
        kite::ActionInterval* action = frame->getAction(1.0f);
        ASSERT_NE(action, nullptr);
        tree.mover->setOpacity(100);
        action->startWithTarget(tree.mover);
        action->update(1.0f);
        EXPECT_EQ(tree.mover->getOpacity(), faded);
        frame->release();
    }
}

TEST_F(TimelineTest, EasingTypesWrapTheAction)
{
    struct Case {
        int type;
        std::vector<float> parameters;
        const std::type_info& kind;
        float atHalf;  // eased progress at 0.5
    };
    const Case cases[] = {
        {0, {}, typeid(kite::MoveTo), 0.5f},
        {1, {}, typeid(kite::EaseSineIn), 1.0f - std::cos(static_cast<float>(M_PI) / 4.0f)},
        {11, {}, typeid(kite::EaseQuarticActionOut), 1.0f - 0.0625f},
        {31, {}, typeid(kite::MoveTo), 0.5f},
        {-2, {}, typeid(kite::MoveTo), 0.5f},
        {-1, {0.0f, 1.0f, 1.0f, 1.0f}, typeid(kite::EaseBezierAction), 0.875f},
        // Missing curve values stand in from the straight line 0, 1/3, 2/3, 1.
        {-1, {}, typeid(kite::EaseBezierAction), 0.5f},
        {-1, {0.0f, 1.0f}, typeid(kite::EaseBezierAction), 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto* frame = new kitestudio::ActionMoveFrame();
        frame->setPosition(kite::Vec2(100, 0));
        frame->setEasingType(c.type);
        frame->setEasingParameters(c.parameters);
        kite::ActionInterval* action = frame->getAction(1.0f);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(typeid(*action), c.kind);
        tree.mover->setPosition(kite::Vec2::ZERO);
        action->startWithTarget(tree.mover);
        action->update(0.5f);
        EXPECT_NEAR(tree.mover->getPositionX(), 100.0f * c.atHalf, kTol);
        frame->release();
    }
}

TEST_F(TimelineTest, NodeLetsGoOfItsActions)
{
    // Played, stopped and released, a node leaves no action behind (the
    // played sequence and the node both hold the parallel actions).
    frame();
    const int before = kite::Ref::liveObjectCount.load();
    {
        rapidjson::Document doc = parse(R"({"ActionTag": 5, "actionframelist": [
            {"frameid": 0, "positionx": 1, "opacity": 0}, {"frameid": 10, "positionx": 2, "opacity": 9}]})");
        auto* node = new ActionNode();
        node->loadFromDictionary(doc, root);
        node->setUnitTime(0.1f);
        node->play();
        frame();
        node->stop();
        node->play();
        frame();
        node->stop();
        node->release();
    }
    frame();
    frame();
    EXPECT_EQ(kite::Ref::liveObjectCount.load(), before);
}

// ---- hostile sections ---------------------------------------------------------------------

std::string manyFrames(int count)
{
    std::string frames;
    for (int i = 0; i < count; ++i) {
        frames += (i ? "," : "") + std::string(R"({"frameid": )") + std::to_string(i) + R"(, "positionx": 1})";
    }
    return R"({"actionlist": [{"unittime": 0.1, "actionnodelist": [{"ActionTag": 5, "actionframelist": [)" +
           frames + "]}]}]}";
}

std::string manyTimelines(int count)
{
    std::string list;
    for (int i = 0; i < count; ++i) {
        list += i ? ",{}" : "{}";
    }
    return R"({"actionlist": [)" + list + "]}";
}

std::string oneNode(const std::string& node, const std::string& unit = "0.1")
{
    return R"({"actionlist": [{"unittime": )" + unit + R"(, "actionnodelist": [)" + node + "]}]}";
}

TEST_F(TimelineTest, HostileSectionsGiveAnErrorAndFewerActions)
{
    const std::string twoMoves = R"({"ActionTag": 5, "actionframelist": [
        {"frameid": 0, "positionx": 1}, {"frameid": 10, "positionx": 2}]})";
    struct Case {
        std::string section;
        int timelines, nodes, frames, spawns;
        const char* error;  // a part of the logged error
    };
    const Case cases[] = {
        {R"({"actionlist": "x"})", 0, 0, 0, 0, "\"actionlist\" of"},
        {R"({"actionlist": [7]})", 1, 0, 0, 0, "timeline is no object"},
        {R"({"actionlist": [{"unittime": 0.1, "actionnodelist": {}}]})", 1, 0, 0, 0, "\"actionnodelist\""},
        {oneNode(R"({"ActionTag": 5, "actionframelist": 7})"), 1, 1, 0, 0, "\"actionframelist\""},
        {oneNode(R"("node")"), 1, 1, 0, 0, "action node is no object"},
        {oneNode(R"({"ActionTag": 5, "actionframelist": ["f", {"frameid": 1, "bogus": 2},
            {"frameid": 0, "positionx": 1}, {"frameid": 10, "positionx": 2}]})"),
         1, 1, 2, 1, "frame 0 of action tag 5 is no object"},
        {oneNode(R"({"ActionTag": 5, "actionframelist": [{"frameid": 1, "bogus": 2}]})"), 1, 1, 0, 0,
         "carries no known property"},
        // A mistyped property makes no frame: no move to (0, 0), no fade to 2.
        {oneNode(R"({"ActionTag": 5, "actionframelist": [{"frameid": 0, "positionx": "10", "opacity": 2.5},
            {"frameid": 10, "positionx": 5, "opacity": 10}]})"),
         1, 1, 2, 0, "\"positionx\" of frame 0 of action tag 5 is no number"},
        {oneNode(R"({"ActionTag": 77, "actionframelist": [{"frameid": 0, "positionx": 1},
            {"frameid": 10, "positionx": 2}]})"),
         1, 1, 2, 0, "no widget has action tag 77"},
        {oneNode(twoMoves, "0"), 1, 1, 2, 0, "unit time 0"},
        {oneNode(twoMoves, "-0.1"), 1, 1, 2, 0, "unit time -0.1"},
        {oneNode(twoMoves, "1e39"), 1, 1, 2, 0, "unit time inf"},
        // Backwards and repeated steps are left out; the others stay.
        {oneNode(R"({"ActionTag": 5, "actionframelist": [{"frameid": 10, "positionx": 1},
            {"frameid": 0, "positionx": 2}, {"frameid": 0, "positionx": 3}, {"frameid": 20, "positionx": 4}]})"),
         1, 1, 4, 1, "left out"},
        {manyFrames(2000), 1, 1, 1024, 1, "has 2000 frames; the first 1024 are read"},
        {manyTimelines(300), 256, 0, 0, 0, "has 300 timelines; the first 256 are read"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section.substr(0, 160));
        const kite::Vector<ActionObject*>& timelines = load("hostile/case" + std::to_string(n++) + ".json", c.section);
        int nodes = 0, frames = 0, spawns = 0;
        for (ActionObject* timeline : timelines) {
            for (ActionNode* node : timeline->getActionNodes()) {
                ++nodes;
                frames += node->getFrameCount();
                spawns += node->getSpawn() != nullptr ? 1 : 0;
                if (node->getFrameCount() == 0) {  // not the 99999 / -1 the search starts from
                    EXPECT_EQ(node->getFirstFrameIndex(), 0);
                    EXPECT_EQ(node->getLastFrameIndex(), 0);
                }
                // Whatever was read, playing and posing are safe.
                node->play();
                node->updateToTime(0.5f);
                node->stop();
            }
        }
        EXPECT_EQ(timelines.size(), c.timelines);
        EXPECT_EQ(nodes, c.nodes);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(spawns, c.spawns);
        std::string all;
        for (const std::string& e : errors()) {
            all += e;
        }
        EXPECT_NE(all.find(c.error), std::string::npos) << all;
    }
    frame();
}

TEST_F(TimelineTest, ExtremeFrameNumbersDoNotOverflow)
{
    // The span from the smallest to the largest frame number does not fit an
    // int; lengths are taken in wider arithmetic and stay positive.
    const kite::Vector<ActionObject*>& timelines =
        load("extreme.json", oneNode(R"({"ActionTag": 5, "actionframelist": [
            {"frameid": -2147483648, "positionx": 1}, {"frameid": 2147483647, "positionx": 2}]})"));
    ASSERT_EQ(timelines.size(), 1);
    EXPECT_NEAR(timelines.at(0)->getTotalTime(), 4294967295.0f * 0.1f, 1e3f);
    ActionNode* node = timelines.at(0)->getActionNodes().at(0);
    ASSERT_NE(node->getSpawn(), nullptr);
    EXPECT_GT(node->getSpawn()->getDuration(), 4.0e8f);
}

} // namespace
