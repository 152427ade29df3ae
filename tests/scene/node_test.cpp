/*
 * Checks how a node orders and owns its children, and what it sends to scripts, timers and event
 * listeners as it enters, exits and is cleaned up. A recording script engine writes each node
 * event into a journal, so most life cycle tests compare the exact sequence with an expected one.
 * Its hook lets a test change the tree, or throw, in the middle of a walk over the children. The
 * engine must be installed before the nodes are made, as a node created without one stays silent.
 * Nodes normally live in the autorelease pool, which TearDown clears.
 */
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scene/Node.h"

#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

using namespace kite;

namespace {

using Journal = std::vector<std::string>;

// Indexed directly by the event number a node sends, so the entries must stay in the order of
// those numbers.
const char* const kEventNames[] = {"enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup"};

// Records the node events it is sent as "<tag> <event>", and can run a hook
// on each, as a script handler would.
class RecordingEngine : public ScriptEngineProtocol {
public:
    explicit RecordingEngine(Journal* journal) : _journal(journal) {}

    int getScriptType() override { return kScriptTypeLua; }
    int sendEvent(ScriptEvent* event) override
    {
        // The casts below hold for node events alone, so other kinds are turned away before their
        // data is touched.
        if (event->kind != kNodeEvent) {
            return 0;
        }
        auto* data = static_cast<ScriptEventObjectData*>(event->data);
        auto* node = static_cast<Node*>(data->object);
        const int number = *static_cast<int*>(data->value);
        // The suffix captures the running flag at the moment of the event. It shows that enter
        // events come after the flag is set and exit events after it is cleared: "11 enter
        // running", but "11 exit".
        _journal->push_back(std::to_string(node->getTag()) + " " + kEventNames[number]
                            + (node->isRunning() ? " running" : ""));
        // The hook runs after the entry is written, so events caused by the hook's own changes
        // follow the event that triggered them.
        if (hook) {
            hook(node, number);
        }
        return 0;
    }
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int) override {}
    int reallocateScriptHandler(int h) override { return h; }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    bool handleAssert(const char*) override { return false; }
    bool parseConfig(int, const std::string&) override { return false; }

    std::function<void(Node*, int)> hook;

private:
    Journal* _journal;
};

// Exposes the process-wide order of arrival.
class ArrivalProbe : public Node {
public:
    // The counter is a static shared by all nodes of the process, so a test that sets it must put
    // a sensible value back.
    static int32_t counter() { return s_globalOrderOfArrival; }
    static void setCounter(int32_t value) { s_globalOrderOfArrival = value; }
};

class NodeTest : public ::testing::Test {
protected:
    // Drops entries left by earlier code, since several tests compare the complete log.
    void SetUp() override { cpp_log_take(); }
    void TearDown() override
    {
        // The engine writes to this fixture's journal, so it is taken out before the pool releases
        // the nodes and before the journal itself goes.
        ScriptEngineManager::getInstance()->removeScriptEngine();
        PoolManager::getInstance()->getCurrentPool()->clear();
        cpp_log_take();
    }

    // Call this before making the nodes whose events matter. The returned pointer is for setting
    // the hook; the engine stays with the manager until TearDown removes it.
    RecordingEngine* installEngine()
    {
        auto* engine = new RecordingEngine(&journal);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        return engine;
    }

    static Node* tagged(int tag)
    {
        Node* node = Node::create();
        node->setTag(tag);
        return node;
    }

    Journal journal;
};

// Copies the children into a plain vector so that their order can be compared in one step.
std::vector<Node*> childList(Node* parent)
{
    return std::vector<Node*>(parent->getChildren().begin(), parent->getChildren().end());
}

// ---- tree and ordering ----------------------------------------------------------

TEST_F(NodeTest, SiblingsSortByZThenArrival)
{
    Node* parent = Node::create();
    Node* a = tagged(1);
    Node* b = tagged(2);
    Node* c = tagged(3);
    parent->addChild(a, 5);
    parent->addChild(b, 5);
    parent->addChild(c, -1, 30);  // the tag given here wins
    EXPECT_EQ(c->getTag(), 30);
    // Each addChild hands out the next arrival number, which breaks the tie between a and b at z
    // 5.
    EXPECT_EQ(b->getOrderOfArrival(), a->getOrderOfArrival() + 1);
    EXPECT_EQ(parent->getChildrenCount(), 3);

    parent->sortAllChildren();
    // c comes first because -1 is below 5, although it was added last.
    EXPECT_EQ(childList(parent), (std::vector<Node*>{c, a, b}));

    // Reordering a at the same z moves it after b.
    parent->reorderChild(a, 5);
    parent->sortAllChildren();
    EXPECT_EQ(childList(parent), (std::vector<Node*>{c, b, a}));

    // setLocalZOrder goes through the parent; an unchanged z does nothing.
    const int arrival = c->getOrderOfArrival();
    c->setLocalZOrder(-1);
    EXPECT_EQ(c->getOrderOfArrival(), arrival);
    // Now 9 is above the 5 of both siblings, so c moves from first to last.
    c->setLocalZOrder(9);
    parent->sortAllChildren();
    EXPECT_EQ(childList(parent), (std::vector<Node*>{b, a, c}));
}

TEST_F(NodeTest, OrderOfArrivalCounterAndItsChecks)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    const int32_t before = ArrivalProbe::counter();
    parent->addChild(child);
    // The child gets the counter's value from before the step, and the counter then moves on by
    // one.
    EXPECT_EQ(child->getOrderOfArrival(), before);
    EXPECT_EQ(ArrivalProbe::counter(), before + 1);

    // A negative order is refused with a log entry, the first of the three expected below.
    child->setOrderOfArrival(-3);
    EXPECT_EQ(child->getOrderOfArrival(), before);

    // At the top of the range the counter wraps; the negative value it then
    // hands out is refused and the child keeps its old order.
    ArrivalProbe::setCounter(INT_MAX);
    parent->reorderChild(child, 0);
    EXPECT_EQ(child->getOrderOfArrival(), INT_MAX);
    parent->reorderChild(child, 0);
    EXPECT_EQ(child->getOrderOfArrival(), INT_MAX);
    // The first reorder takes INT_MAX and wraps the counter to INT_MIN. The second draws INT_MIN,
    // which is refused, yet the counter still steps on to INT_MIN + 1.
    EXPECT_EQ(ArrivalProbe::counter(), INT_MIN + 1);
    // Restores the value it had after addChild, so later tests in the same process do not start
    // with negative orders.
    ArrivalProbe::setCounter(before + 1);

    parent->reorderChild(nullptr, 1);
    // The two refusals are for -3 and for INT_MIN; the last entry comes from reordering a null
    // child.
    const Journal expected{"Node::setOrderOfArrival: Invalid orderOfArrival\n",
                           "Node::setOrderOfArrival: Invalid orderOfArrival\n",
                           "Node::reorderChild: child can't be null\n"};
    Journal texts;
    for (const auto& [category, text] : cpp_log_take()) {
        EXPECT_EQ(category, "error");
        texts.push_back(text);
    }
    EXPECT_EQ(texts, expected);
}

TEST_F(NodeTest, AddingRefusals)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* other = Node::create();
    parent->addChild(child);
    const int arrival = child->getOrderOfArrival();

    parent->addChild(child, 3);   // same parent: ignored
    other->addChild(child);       // another parent: ignored
    parent->addChild(nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 1);
    EXPECT_EQ(other->getChildrenCount(), 0);
    EXPECT_EQ(child->getOrderOfArrival(), arrival);
    // These three refusals are silent, unlike the loops below, which log one entry each.
    EXPECT_TRUE(cpp_log_take().empty());

    // A loop would make every walk of the tree endless.
    child->addChild(parent);
    // The shortest loop, a node under itself, is refused just like adding an ancestor to its own
    // descendant.
    other->addChild(other);
    EXPECT_EQ(parent->getParent(), nullptr);
    EXPECT_EQ(child->getChildrenCount(), 0);
    EXPECT_EQ(other->getChildrenCount(), 0);
    EXPECT_EQ(cpp_log_take().size(), 2u);
}

TEST_F(NodeTest, TagLookupsAndTheirLogTexts)
{
    Node* parent = Node::create();
    Node* untagged = Node::create();
    Node* seven = tagged(7);
    parent->addChild(untagged);
    parent->addChild(seven);

    EXPECT_EQ(parent->getChildByTag(7), seven);
    EXPECT_EQ(parent->getChildByTag(-1), nullptr);  // even though a child has tag -1
    // An unknown tag is an ordinary answer for a lookup and logs nothing, while removing by the
    // same tag does log. That is why 8 appears once in the expected entries.
    EXPECT_EQ(parent->getChildByTag(8), nullptr);
    parent->removeChildByTag(-1);
    parent->removeChildByTag(8);
    EXPECT_EQ(parent->getChildrenCount(), 2);
    parent->removeChildByTag(7);
    EXPECT_EQ(parent->getChildrenCount(), 1);
    EXPECT_EQ(seven->getDescription(), "<Node | Tag = 7");

    const std::vector<CppLogEntry> expected{
        {"error", "Node::getChildByTag: Invalid tag\n"},
        {"error", "Node::removeChildByTag: Invalid tag\n"},
        {"error", "kite: removeChildByTag(tag = 8): child not found!"},
    };
    EXPECT_EQ(cpp_log_take(), expected);
}

TEST_F(NodeTest, UserObjectIsRetained)
{
    Node* node = Node::create();
    Node* first = Node::create();
    first->retain();
    node->setUserObject(first);
    // Creation gives the pool's reference, retain adds ours and setUserObject the third.
    EXPECT_EQ(first->getReferenceCount(), 3u);  // ours, the pool's, the node's
    node->setUserObject(nullptr);
    EXPECT_EQ(first->getReferenceCount(), 2u);
    first->release();
}

// ---- life cycle -----------------------------------------------------------------

TEST_F(NodeTest, SubtreeEntersChildrenFirstAndExits)
{
    installEngine();
    Node* root = tagged(0);
    Node* a = tagged(1);
    Node* a1 = tagged(11);
    Node* b = tagged(2);
    root->addChild(a);
    a->addChild(a1);
    root->addChild(b);

    root->onEnter();
    // Leaves come first: 11 before its parent 1, then 2, and the root last. Each node is already
    // marked as running when its event goes out.
    EXPECT_EQ(journal, (Journal{"11 enter running", "1 enter running", "2 enter running", "0 enter running"}));
    EXPECT_TRUE(a1->isRunning());

    journal.clear();
    root->onEnterTransitionDidFinish();
    EXPECT_EQ(journal, (Journal{"11 enterTransitionFinish running", "1 enterTransitionFinish running",
                                "2 enterTransitionFinish running", "0 enterTransitionFinish running"}));

    // A child added to a running parent whose transition finished runs at once.
    journal.clear();
    Node* late = tagged(3);
    // b has been through both enter steps, so addChild takes the newcomer through both in turn.
    b->addChild(late);
    EXPECT_EQ(journal, (Journal{"3 enter running", "3 enterTransitionFinish running"}));

    journal.clear();
    root->onExitTransitionDidStart();
    root->onExit();
    // Two complete walks: the flag is still set throughout the first one and is cleared before
    // each exit event of the second.
    EXPECT_EQ(journal, (Journal{"11 exitTransitionStart running", "1 exitTransitionStart running",
                                "3 exitTransitionStart running", "2 exitTransitionStart running",
                                "0 exitTransitionStart running",
                                "11 exit", "1 exit", "3 exit", "2 exit", "0 exit"}));

    journal.clear();
    root->cleanup();
    // Cleanup goes the other way from enter and exit: a node is cleaned up before its children.
    EXPECT_EQ(journal, (Journal{"0 cleanup", "1 cleanup", "11 cleanup", "2 cleanup", "3 cleanup"}));
}

TEST_F(NodeTest, RemovingFromARunningParent)
{
    installEngine();
    Node* parent = tagged(0);
    Node* child = tagged(1);
    Node* grandchild = tagged(2);
    parent->addChild(child);
    child->addChild(grandchild);
    parent->onEnter();
    child->retain();

    journal.clear();
    // Without cleanup the subtree only stops. The grandchild stays attached to the child and exits
    // along with it.
    parent->removeChild(child, false);
    EXPECT_EQ(journal, (Journal{"2 exitTransitionStart running", "1 exitTransitionStart running",
                                "2 exit", "1 exit"}));
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_FALSE(grandchild->isRunning());

    journal.clear();
    // The parent had onEnter but never finished its transition, so the child gets the enter step
    // alone.
    parent->addChild(child);
    child->removeFromParent();  // with cleanup
    EXPECT_EQ(journal, (Journal{"2 enter running", "1 enter running",
                                "2 exitTransitionStart running", "1 exitTransitionStart running",
                                "2 exit", "1 exit", "1 cleanup", "2 cleanup"}));

    // Removing all children, in list order.
    journal.clear();
    parent->addChild(tagged(5));
    parent->addChild(tagged(6));
    journal.clear();
    parent->removeAllChildrenWithCleanup(false);
    // Each child goes through both exit steps before the next one starts, whereas exiting a whole
    // tree finishes one step for all nodes first.
    EXPECT_EQ(journal, (Journal{"5 exitTransitionStart running", "5 exit",
                                "6 exitTransitionStart running", "6 exit"}));
    EXPECT_EQ(parent->getChildrenCount(), 0);
    parent->onExit();
    child->release();
}

TEST_F(NodeTest, NodeMadeWithoutAScriptEngineSendsNothing)
{
    // Made before the engine is installed, and that settles it: having an engine by the time of
    // the events does not make the node report them.
    Node* silent = tagged(1);
    installEngine();
    silent->onEnter();
    silent->onExit();
    silent->cleanup();
    EXPECT_TRUE(journal.empty());
}

TEST_F(NodeTest, ScriptsChangingTheTreeFromNodeEvents)
{
    RecordingEngine* engine = installEngine();
    Node* parent = tagged(0);
    // Needed because the pool is cleared below, which would otherwise destroy the parent.
    parent->retain();
    Node* first = tagged(1);
    Node* second = tagged(2);
    parent->addChild(first);
    parent->addChild(second);
    PoolManager::getInstance()->getCurrentPool()->clear();  // the parent holds the only references

    // The first child's enter handler removes its sibling, which then never enters.
    engine->hook = [&](Node* node, int event) {
        if (node == first && event == kNodeOnEnter) {
            // This can drop the last reference to a node the enter walk has yet to reach, so the
            // walk must not rely on the child list alone to keep its nodes alive.
            parent->removeChild(second, true);
        }
    };
    parent->onEnter();
    // The sibling gets cleanup but no exit events, as it was never running.
    EXPECT_EQ(journal, (Journal{"1 enter running", "2 cleanup", "0 enter running"}));
    EXPECT_EQ(parent->getChildrenCount(), 1);

    // Handlers that remove the exiting node itself: the removal under way
    // finishes it, once, whichever way it started.
    first->retain();
    Node* third = tagged(3);
    third->retain();
    parent->addChild(third);
    journal.clear();
    engine->hook = [&](Node* node, int event) {
        if (event == kNodeOnExitTransitionDidStart || event == kNodeOnExit) {
            // Asks for removal with cleanup from inside a removal already under way.
            node->removeFromParent();
        }
    };
    parent->removeChild(third, false);
    // No cleanup entry: the outer call passed false, and its choice stands over the nested
    // request.
    EXPECT_EQ(journal, (Journal{"3 exitTransitionStart running", "3 exit"}));
    journal.clear();
    parent->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(journal, (Journal{"1 exitTransitionStart running", "1 exit", "1 cleanup"}));
    EXPECT_EQ(parent->getChildrenCount(), 0);
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(third->getParent(), nullptr);
    // Only the test's own reference is left, so the parent's was released once and not a second
    // time by the nested removal.
    EXPECT_EQ(first->getReferenceCount(), 1u);

    // A later sibling's exit handler adds back a child the walk already took
    // off: it stays, once, as a running child of the node.
    Node* fourth = tagged(4);
    parent->addChild(first);
    parent->addChild(fourth);
    journal.clear();
    engine->hook = [&](Node* node, int event) {
        if (node == fourth && event == kNodeOnExit) {
            // The first child has already lost its parent at this point, so addChild accepts it
            // instead of ignoring it as a duplicate.
            parent->addChild(first);
        }
    };
    parent->removeAllChildrenWithCleanup(false);
    EXPECT_EQ(childList(parent), (std::vector<Node*>{first}));
    EXPECT_EQ(first->getParent(), parent);
    // The parent is running all along, so the child that came back was entered again.
    EXPECT_TRUE(first->isRunning());
    EXPECT_EQ(fourth->getParent(), nullptr);
    engine->hook = nullptr;
    parent->removeChild(first, true);
    EXPECT_EQ(first->getReferenceCount(), 1u);

    first->release();
    third->release();
    parent->onExit();
    parent->release();
}

TEST_F(NodeTest, ChildAddedDuringTheEnterWalkEntersToo)
{
    RecordingEngine* engine = installEngine();
    Node* parent = tagged(0);
    Node* first = tagged(1);
    Node* late = tagged(5);
    parent->addChild(first);

    // The parent is not running yet while its children enter, so addChild
    // does not enter the newcomer: the walk must.
    engine->hook = [&](Node* node, int event) {
        if (node == first && event == kNodeOnEnter) {
            parent->addChild(late);
        }
    };
    parent->onEnter();
    // The newcomer enters exactly once, after the child whose handler added it and still before
    // the parent's own event.
    EXPECT_EQ(journal, (Journal{"1 enter running", "5 enter running", "0 enter running"}));
    EXPECT_TRUE(late->isRunning());

    // Exit and cleanup walks meet a child added during them as a child that
    // never ran: it is left alone, not exited twice.
    Node* later = tagged(6);
    journal.clear();
    engine->hook = [&](Node* node, int event) {
        if (node == first && event == kNodeOnExit) {
            // The parent no longer counts as running here; otherwise addChild would enter the
            // newcomer and the journal would show an entry for 6.
            parent->addChild(later);
        }
    };
    parent->onExit();
    EXPECT_EQ(journal, (Journal{"1 exit", "5 exit", "0 exit"}));
    EXPECT_FALSE(later->isRunning());
    engine->hook = nullptr;
}

// A script error in a handler unwinds the walk over the children as a C++
// exception: each walk lets go of the children and of the node it held.
TEST_F(NodeTest, AnErrorInAHandlerLeavesEachChildWalkCleanly)
{
    // A type local to the test, so EXPECT_THROW cannot be satisfied by some other exception.
    struct ScriptError {};
    RecordingEngine* engine = installEngine();
    Node* parent = tagged(0);
    Node* first = tagged(1);
    Node* second = tagged(2);
    parent->addChild(first);
    parent->addChild(second);
    parent->retain();
    second->retain();
    // From here the counts are exact: the parent has our reference only, and the second child has
    // ours and the parent's.
    PoolManager::getInstance()->getCurrentPool()->clear();

    // Pairs each event with the walk that sends it, so one loop covers all five.
    const struct {
        int event;
        void (Node::*walk)();
    } walks[] = {
        {kNodeOnEnter, &Node::onEnter},
        {kNodeOnEnterTransitionDidFinish, &Node::onEnterTransitionDidFinish},
        {kNodeOnExitTransitionDidStart, &Node::onExitTransitionDidStart},
        {kNodeOnExit, &Node::onExit},
        {kNodeOnCleanup, &Node::cleanup},
    };
    for (const auto& w : walks) {
        engine->hook = [&](Node* node, int event) {
            if (node == first && event == w.event) {
                // Thrown at the first child, while the second is still waiting in the walk. A
                // reference the walk failed to give back would show in the counts below.
                throw ScriptError{};
            }
        };
        EXPECT_THROW((parent->*w.walk)(), ScriptError) << kEventNames[w.event];
        EXPECT_EQ(second->getReferenceCount(), 2u) << kEventNames[w.event];  // the parent's and ours
        EXPECT_EQ(parent->getReferenceCount(), 1u) << kEventNames[w.event];
    }
    engine->hook = nullptr;
    parent->onExit();
    parent->release();
    // Destroying the parent released its children, which leaves our own reference.
    EXPECT_EQ(second->getReferenceCount(), 1u);
    second->release();
}

TEST_F(NodeTest, TimersPauseWithTheNodeAndStopOnCleanup)
{
    Scheduler* scheduler = new Scheduler();
    Node* node = nullptr;
    {
        // The node picks up its scheduler when it is created, so the loop need only last for this
        // block. The node keeps using the scheduler afterwards.
        test::TestLoop loop;
        loop.scheduler = scheduler;
        node = Node::create();
    }
    EXPECT_EQ(node->getScheduler(), scheduler);

    int ticks = 0;
    // The node is the timer's target, which is how its enter, exit and cleanup reach the timer.
    // The last argument is true here and registers it paused.
    scheduler->schedulePerFrame([&](float) { ++ticks; }, node, 0, !node->isRunning());
    scheduler->update(0.1f);
    EXPECT_EQ(ticks, 0);  // registered paused: the node is not running
    node->onEnter();
    scheduler->update(0.1f);
    EXPECT_EQ(ticks, 1);
    node->onExit();
    scheduler->update(0.1f);
    EXPECT_EQ(ticks, 1);
    node->onEnter();
    // Cleaned up while running, so the unchanged tick count shows a timer that was removed and not
    // merely paused.
    node->cleanup();
    scheduler->update(0.1f);
    EXPECT_EQ(ticks, 1);
    node->onExit();
    // The node goes before the scheduler it points to is released.
    PoolManager::getInstance()->getCurrentPool()->clear();
    scheduler->release();
}

TEST_F(NodeTest, ZOrderChangesMarkListenersForRanking)
{
    auto* dispatcher = new EventDispatcher();
    dispatcher->setEnabled(true);
    Node* scene = nullptr;
    Node* left = nullptr;
    Node* right = nullptr;
    {
        test::TestLoop loop;
        loop.eventDispatcher = dispatcher;
        scene = Node::create();
        left = Node::create();
        right = Node::create();
    }
    scene->addChild(left);
    scene->addChild(right);
    // The dispatcher asks for the root of the running scene when it ranks listeners by their place
    // in the scene graph.
    dispatcher->setRunningSceneProvider([scene]() -> EventNode* { return scene; });
    scene->onEnter();

    Journal heard;
    dispatcher->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create("ev", [&](EventCustom*) { heard.push_back("left"); }), left);
    dispatcher->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create("ev", [&](EventCustom*) { heard.push_back("right"); }), right);
    dispatcher->dispatchCustomEvent("ev");
    // Ranking is worked out again only if this change marks the listeners. Without the mark the
    // second dispatch would repeat the old order.
    left->setGlobalZOrder(1.0f);
    dispatcher->dispatchCustomEvent("ev");
    // The node drawn on top hears first. At equal z that is right, added later; with global z 1
    // left rises above it, so the second dispatch gives left, then right.
    EXPECT_EQ(heard, (Journal{"right", "left", "left", "right"}));

    // Moving the node to another dispatcher takes its listeners off this one.
    heard.clear();
    left->setEventDispatcher(nullptr);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(heard, (Journal{"right"}));

    scene->onExit();
    // The nodes are released before the dispatcher, which some of them still refer to.
    PoolManager::getInstance()->getCurrentPool()->clear();
    dispatcher->release();
}

} // namespace
