/*
 * Drives an EventDispatcher through whole dispatches and compares the order of listener calls with
 * an expected list. Most listeners only append a label to a journal, and the checks read it once
 * the dispatch has returned. Each fixture test gets a fresh dispatcher and a scene root entered by
 * hand, so nodes added under the root count as running. Where z order decides the result, the
 * child lists are sorted before the dispatch. Tests that count references clear the autorelease
 * pool first, so that only real owners are left in the count.
 */
#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerMouse.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/EventMouse.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Node.h"

#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace kite;

namespace {

using Journal = std::vector<std::string>;

// Sorts every child list of the tree, as drawing does before the dispatcher
// ranks the nodes.
void sortTree(Node* node)
{
    // Sorting comes before the walk down because it rearranges the very list the loop goes
    // through.
    node->sortAllChildren();
    for (Node* child : node->getChildren()) {
        sortTree(child);
    }
}

// Holds one dispatcher, one scene root and one journal per test. gtest builds a new fixture object
// for each test, so nothing in the journal carries over, and a test clears it by hand between its
// own steps.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empties the log, so that a test that counts entries sees only those it caused itself.
        cpp_log_take();
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        // Set before the first node is created. No test hands the dispatcher to a node, yet
        // entering, leaving and destroying nodes is expected to pause, resume or drop their
        // listeners in it.
        loop.eventDispatcher = dispatcher;
        scene = Node::create();
        // The fixture needs a reference of its own: several tests clear the autorelease pool
        // halfway, and the scene has to last until TearDown.
        scene->retain();
        // The lambda reads sceneRuns at each call, so a test can make the running scene disappear
        // and come back without setting a new provider. A null result means that no scene runs.
        dispatcher->setRunningSceneProvider([this]() -> EventNode* { return sceneRuns ? scene : nullptr; });
        // No director runs here, so the scene is entered by hand. Without this, listeners tied to
        // its nodes would stay paused.
        scene->onEnter();
    }

    // Takes things down in the reverse order of SetUp: scene, pooled objects, then the dispatcher.
    // Nodes that die on the way drop their listeners from the dispatcher, so it has to outlive
    // them.
    void TearDown() override
    {
        scene->onExit();
        scene->release();
        // Destroys the nodes and listeners that only the pool still holds, while
        // loop.eventDispatcher still points to a live dispatcher.
        PoolManager::getInstance()->getCurrentPool()->clear();
        loop.eventDispatcher = nullptr;
        dispatcher->release();
        cpp_log_take();
    }

    // The returned pointer is borrowed: once the pool is cleared, the parent's child list is what
    // keeps the node alive. A caller that takes the node out of the tree and still needs it must
    // retain it first.
    Node* addNode(Node* parent, int localZ = 0, float globalZ = 0.0f)
    {
        Node* node = Node::create();
        node->setGlobalZOrder(globalZ);
        parent->addChild(node, localZ);
        return node;
    }

    // A custom listener that writes its label into the journal.
    EventListenerCustom* recorder(const std::string& eventName, const std::string& label,
                                  std::function<void(EventCustom*)> also = nullptr)
    {
        // Label and extra action are captured by value because the listener is called long after
        // recorder has returned. The journal is reached through the fixture, which outlives the
        // dispatcher released in TearDown.
        return EventListenerCustom::create(eventName, [this, label, also](EventCustom* event) {
            // The label is written before the extra action, so a nested dispatch made by that
            // action adds its entries after this one, and a listener that stops the event still
            // shows up.
            journal.push_back(label);
            if (also) {
                also(event);
            }
        });
    }

    EventDispatcher* dispatcher = nullptr;
    test::TestLoop loop;
    Node* scene = nullptr;
    // Read by the scene provider set in SetUp; false makes the dispatcher believe that no scene is
    // running.
    bool sceneRuns = true;
    Journal journal;
};

// ---- ordering ---------------------------------------------------------------

TEST_F(DispatcherTest, NegativeFixedThenSceneGraphThenPositiveFixed)
{
    Node* node = addNode(scene);
    // The listeners are added in a mixed order, so the expected result can only come from their
    // ranks. The two with priority 3 tie and keep their order of adding.
    dispatcher->addEventListenerWithFixedPriority(recorder("ev", "+3"), 3);
    dispatcher->addEventListenerWithFixedPriority(recorder("ev", "+3 second"), 3);
    dispatcher->addEventListenerWithSceneGraphPriority(recorder("ev", "node"), node);
    dispatcher->addEventListenerWithFixedPriority(recorder("ev", "-5"), -5);
    dispatcher->addEventListenerWithFixedPriority(recorder("ev", "-1"), -1);

    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"-5", "-1", "node", "+3", "+3 second"}));

    // A listener that stops the event ends the walk.
    journal.clear();
    // The stopper's node is a later sibling of the first node, so it ranks just ahead of "node".
    // The negative priorities have been called by then, while "node" and both "+3" listeners are
    // cut off.
    dispatcher->addEventListenerWithSceneGraphPriority(
        recorder("ev", "stopper", [](EventCustom* e) { e->stopPropagation(); }), addNode(scene));
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"-5", "-1", "stopper"}));
}

TEST_F(DispatcherTest, SceneGraphRanksFollowDrawingOrder)
{
    // scene
    //   a (z 0)             b (z 0, added later)      high (z 0, global z 5)
    //     under (z -1)        top (z 0)
    Node* a = addNode(scene);
    Node* under = addNode(a, -1);
    Node* b = addNode(scene);
    Node* top = addNode(b);
    Node* high = addNode(scene, 0, 5.0f);
    // Each ordering comparison with NaN is false, so a plain less-than on global z would give a
    // sort no consistent order. This node pins NaN to one fixed place, the last.
    Node* nan = addNode(scene, 0, std::nanf(""));
    // The order of adding differs from the expected order: "high" is added last but must hear
    // first, and "a" is added first but hears fourth.
    for (auto [node, label] : std::vector<std::pair<Node*, const char*>>{
             {a, "a"}, {under, "under"}, {b, "b"}, {top, "top"}, {nan, "nan"}, {high, "high"}}) {
        dispatcher->addEventListenerWithSceneGraphPriority(recorder("ev", label), node);
    }
    // The ranks come from the child lists as they stand, so these must be in z order before the
    // first dispatch.
    sortTree(scene);

    dispatcher->dispatchCustomEvent("ev");
    // A higher global z outranks the tree; later siblings hear first; a child
    // below z 0 hears after its parent. NaN ranks below every number.
    EXPECT_EQ(journal, (Journal{"high", "top", "b", "a", "under", "nan"}));

    // Raising a's z moves it above b once the children are sorted again.
    journal.clear();
    // The scene's children become b, nan and high at z 0, then a at z 1. Read from the end, within
    // global z 0, a and its subtree now come ahead of top and b.
    a->setLocalZOrder(1);
    sortTree(scene);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"high", "a", "under", "top", "b", "nan"}));

    // Same z again: reordering gives a a new order of arrival, so b (now
    // set to 1 as well) comes after it and hears first.
    journal.clear();
    b->setLocalZOrder(1);
    sortTree(scene);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"high", "top", "b", "a", "under", "nan"}));
}

TEST_F(DispatcherTest, SortWaitsForARunningScene)
{
    // The provider now returns null, so there is no tree to rank the nodes by.
    sceneRuns = false;
    Node* first = addNode(scene);
    Node* second = addNode(scene);
    dispatcher->addEventListenerWithSceneGraphPriority(recorder("ev", "first"), first);
    dispatcher->addEventListenerWithSceneGraphPriority(recorder("ev", "second"), second);

    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"first", "second"}));  // order of adding, unsorted

    journal.clear();
    // No listener is added between the two dispatches, so the sort left undone by the first must
    // stay pending until a scene is there. Then the later sibling hears first, which turns the
    // order round.
    sceneRuns = true;
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"second", "first"}));
}

TEST_F(DispatcherTest, SetPriorityReordersFiledListenersOnly)
{
    auto* low = recorder("ev", "low");
    auto* high = recorder("ev", "high");
    dispatcher->addEventListenerWithFixedPriority(low, 1);
    dispatcher->addEventListenerWithFixedPriority(high, 2);
    // Moves the listener from behind "low" (2 after 1) to the group below zero (-1 before 1).
    // Smaller numbers hear first, so the labels do not describe the order.
    dispatcher->setPriority(high, -1);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"high", "low"}));

    // A listener still queued (added during a dispatch) keeps its priority.
    journal.clear();
    // Listens to another event, so its label never reaches the journal here; only the priority
    // stored in it is looked at.
    auto* queued = recorder("other", "queued");
    dispatcher->addEventListenerWithFixedPriority(recorder("ev", "adder", [&](EventCustom*) {
        if (!queued->isRegistered()) {
            dispatcher->addEventListenerWithFixedPriority(queued, 7);
            dispatcher->setPriority(queued, -7);
        }
    }), 3);
    // During this dispatch the adder files the listener with 7 and then asks for -7. The second
    // request comes while the listener is still in the queue and has no effect.
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(queued->getFixedPriority(), 7);
}

// ---- touches ----------------------------------------------------------------

struct TouchRig {
    // The touches are members so that their addresses stay the same for the whole test; name() and
    // the claim checks compare pointers, not contents.
    Touch t1;
    Touch t2;
    Journal journal;

    TouchRig()
    {
        t1.setTouchInfo(0, 1, 1);
        t2.setTouchInfo(1, 2, 2);
    }
    // Compares the address with t1 and calls everything else "t2", so it suits events made of
    // these two touches only.
    std::string name(Touch* t) const { return t == &t1 ? "t1" : "t2"; }
    // Joins the names in list order without a separator: t1 and t2 give "t1t2", and a list from
    // which t1 was withheld gives "t2".
    std::string names(const std::vector<Touch*>& ts) const
    {
        std::string text;
        for (Touch* t : ts) {
            text += name(t);
        }
        return text;
    }
};

// Builds the event on the stack for a single dispatch. The Touch objects stay the caller's and
// have to outlive it, since a listener may keep a claimed touch from one call to the next.
void sendTouches(EventDispatcher* dispatcher, EventTouch::EventCode code, std::vector<Touch*> touches)
{
    EventTouch event;
    event.setEventCode(code);
    event.setTouches(touches);
    dispatcher->dispatchEvent(&event);
}

// Makes a listener that claims at most one touch, the one passed as claims; nullptr claims none,
// because the touches sent are never null. The rig is captured by reference and must outlive each
// dispatch that reaches the listener.
EventListenerTouchOneByOne* oneByOne(TouchRig& rig, const std::string& label, Touch* claims, bool swallow)
{
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(swallow);
    listener->onTouchBegan = [&rig, label, claims](Touch* t, Event*) {
        rig.journal.push_back(label + " began " + rig.name(t));
        // The result is the claim: with claims set to t1, t1 gives true and its later moves and
        // end come here, while t2 gives false and is offered to the next listener.
        return t == claims;
    };
    listener->onTouchMoved = [&rig, label](Touch* t, Event*) { rig.journal.push_back(label + " moved " + rig.name(t)); };
    listener->onTouchEnded = [&rig, label](Touch* t, Event*) { rig.journal.push_back(label + " ended " + rig.name(t)); };
    return listener;
}

TEST_F(DispatcherTest, SwallowedTouchIsWithheldFromLaterListenersUntilItEnds)
{
    TouchRig rig;
    // Both nodes have z 0, so the one added later, upper, is asked first.
    Node* lower = addNode(scene);
    Node* upper = addNode(scene);
    auto* swallower = oneByOne(rig, "upper", &rig.t1, true);
    dispatcher->addEventListenerWithSceneGraphPriority(swallower, upper);
    dispatcher->addEventListenerWithSceneGraphPriority(oneByOne(rig, "lower", nullptr, false), lower);
    auto* all = EventListenerTouchAllAtOnce::create();
    all->onTouchesBegan = [&rig](const std::vector<Touch*>& ts, Event*) { rig.journal.push_back("all began " + rig.names(ts)); };
    all->onTouchesMoved = [&rig](const std::vector<Touch*>& ts, Event*) { rig.journal.push_back("all moved " + rig.names(ts)); };
    all->onTouchesEnded = [&rig](const std::vector<Touch*>& ts, Event*) { rig.journal.push_back("all ended " + rig.names(ts)); };
    dispatcher->addEventListenerWithFixedPriority(all, 1);

    // Touches are offered one at a time. t1 is claimed and swallowed by upper, so lower is never
    // asked about it. t2 is refused by upper and then by lower. The all-at-once listener runs last
    // and gets what is left, t2 alone.
    sendTouches(dispatcher, EventTouch::EventCode::BEGAN, {&rig.t1, &rig.t2});
    EXPECT_EQ(rig.journal, (Journal{"upper began t1", "upper began t2", "lower began t2", "all began t2"}));
    EXPECT_EQ(swallower->getClaimedTouches(), (std::vector<Touch*>{&rig.t1}));

    rig.journal.clear();
    // A one-by-one listener hears moves only for touches it has claimed. upper therefore gets t1,
    // lower gets nothing, and t2 goes on to the all-at-once listener.
    sendTouches(dispatcher, EventTouch::EventCode::MOVED, {&rig.t1, &rig.t2});
    EXPECT_EQ(rig.journal, (Journal{"upper moved t1", "all moved t2"}));

    rig.journal.clear();
    // The only touch in this event is swallowed, so nothing is left for the all-at-once listener
    // and it is not called, not even with an empty list.
    sendTouches(dispatcher, EventTouch::EventCode::ENDED, {&rig.t1});
    EXPECT_EQ(rig.journal, (Journal{"upper ended t1"}));
    EXPECT_TRUE(swallower->getClaimedTouches().empty());

    // Once ended, the touch is nobody's: all-at-once listeners see it again.
    rig.journal.clear();
    // t1 goes past upper this time: a claim comes only from a BEGAN, and none has been sent since
    // the touch ended.
    sendTouches(dispatcher, EventTouch::EventCode::MOVED, {&rig.t1, &rig.t2});
    EXPECT_EQ(rig.journal, (Journal{"all moved t1t2"}));

    // A cancelled touch goes to its claimer alone and ends the claim too.
    swallower->onTouchCancelled = [&rig](Touch* t, Event*) { rig.journal.push_back("upper cancelled " + rig.name(t)); };
    all->onTouchesCancelled = [&rig](const std::vector<Touch*>& ts, Event*) { rig.journal.push_back("all cancelled " + rig.names(ts)); };
    // Gives upper a new claim on t1, since the earlier one ended. The entries this writes are
    // thrown away before the step that is checked.
    sendTouches(dispatcher, EventTouch::EventCode::BEGAN, {&rig.t1});
    rig.journal.clear();
    sendTouches(dispatcher, EventTouch::EventCode::CANCELLED, {&rig.t1, &rig.t2});
    EXPECT_EQ(rig.journal, (Journal{"upper cancelled t1", "all cancelled t2"}));
    EXPECT_TRUE(swallower->getClaimedTouches().empty());
}

TEST_F(DispatcherTest, SwallowingWithoutAllAtOnceListenersStopsOnlyThatTouch)
{
    TouchRig rig;
    dispatcher->addEventListenerWithSceneGraphPriority(oneByOne(rig, "lower", nullptr, false), addNode(scene));
    dispatcher->addEventListenerWithSceneGraphPriority(oneByOne(rig, "upper", &rig.t1, true), addNode(scene));
    // The order shows that one touch passes through the listeners before the next starts: t1 ends
    // at upper, then t2 goes to upper and on to lower.
    sendTouches(dispatcher, EventTouch::EventCode::BEGAN, {&rig.t1, &rig.t2});
    EXPECT_EQ(rig.journal, (Journal{"upper began t1", "upper began t2", "lower began t2"}));

    // A listener stopping the event ends it for every remaining touch.
    rig.journal.clear();
    auto* stopper = EventListenerTouchOneByOne::create();
    stopper->onTouchBegan = [&rig](Touch* t, Event* e) {
        rig.journal.push_back("stopper " + rig.name(t));
        e->stopPropagation();
        return false;
    };
    // Priority -1 puts the stopper ahead of both node listeners. It stops the event at t1, so t2
    // is not offered to anyone, the stopper included.
    dispatcher->addEventListenerWithFixedPriority(stopper, -1);
    sendTouches(dispatcher, EventTouch::EventCode::BEGAN, {&rig.t1, &rig.t2});
    EXPECT_EQ(rig.journal, (Journal{"stopper t1"}));
}

// ---- changes during a dispatch ------------------------------------------------

TEST_F(DispatcherTest, RemovalsDuringADispatchAreDeferred)
{
    auto* victim = recorder("ev", "victim");
    // The test's own reference keeps the listener alive after the dispatcher has let go of it, so
    // its count and state can still be read.
    victim->retain();
    // Declared before it is assigned because the lambda captures the variable by reference; by the
    // time the callback runs it points to the listener.
    EventListenerCustom* self = nullptr;
    self = recorder("ev", "self", [&](EventCustom*) {
        // The victim stands later in the walk that is going on. Unregistering it has to be enough
        // to skip it, though it is still in the list.
        dispatcher->removeEventListener(victim);
        // The listener takes itself out while its own callback runs, so it must stay alive until
        // that returns. It must also be ignored by the nested dispatch below, or the callback
        // would call itself without end.
        dispatcher->removeEventListener(self);
        // Ours, the list's (kept until the walk is over) and the call's.
        EXPECT_EQ(self->getReferenceCount(), 3u);
        // A nested dispatch does not call unregistered listeners either.
        dispatcher->dispatchCustomEvent("ev");
    });
    self->retain();
    dispatcher->addEventListenerWithFixedPriority(self, 1);
    dispatcher->addEventListenerWithFixedPriority(victim, 2);
    // Drops the references the pool got from create, which leaves two on each listener: the test's
    // and the dispatcher's.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(victim->getReferenceCount(), 2u);

    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"self"}));
    EXPECT_EQ(victim->getReferenceCount(), 1u);  // swept and released
    EXPECT_EQ(self->getReferenceCount(), 1u);
    EXPECT_FALSE(victim->isRegistered());

    journal.clear();
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_TRUE(journal.empty());
    victim->release();
    self->release();
}

TEST_F(DispatcherTest, ListenersAddedDuringADispatchHearTheNextEvent)
{
    Node* node = addNode(scene);
    auto* late = recorder("ev", "late");
    auto* lateNode = recorder("ev", "late node");
    // The guard in the callback lets the two listeners be added once only, because the adder runs
    // again in the second dispatch.
    dispatcher->addEventListenerWithFixedPriority(recorder("ev", "adder", [&](EventCustom*) {
        if (!late->isRegistered()) {
            // Priority -10 belongs ahead of the listener being called right now. Filing it at once
            // would shift the list under the walk, so it waits in a queue.
            dispatcher->addEventListenerWithFixedPriority(late, -10);
            dispatcher->addEventListenerWithSceneGraphPriority(lateNode, node);
        }
    }), 1);

    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"adder"}));
    journal.clear();
    // The queued listeners are now in place by rank: -10 first, then the node's listener, then the
    // adder at 1.
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"late", "late node", "adder"}));
}

TEST_F(DispatcherTest, ListenerRemovedAndAddedAgainInOneDispatchIsFiledOnce)
{
    Node* first = addNode(scene);
    Node* second = addNode(scene);
    EventListenerCustom* mover = nullptr;
    // The current target tells which node the listener is filed for. After the move it is the
    // second node, so the second dispatch moves nothing.
    mover = recorder("ev", "mover", [&](EventCustom* e) {
        if (e->getCurrentTarget() == first) {
            dispatcher->removeEventListener(mover);
            dispatcher->addEventListenerWithSceneGraphPriority(mover, second);
        }
    });
    mover->retain();
    dispatcher->addEventListenerWithSceneGraphPriority(mover, first);
    dispatcher->addEventListenerWithFixedPriority(recorder("ev", "after"), 1);

    // The listener is called once although it is added again for the other node during this walk,
    // and the walk still goes on to "after".
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"mover", "after"}));
    journal.clear();
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"mover", "after"}));  // once, now for the second node
    EXPECT_EQ(mover->getAssociatedNode(), second);
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(mover->getReferenceCount(), 2u);  // ours and the dispatcher's

    // No dispatch is going on here, so the removal takes effect at once and the count drops from 2
    // to 1 before the next event.
    dispatcher->removeEventListener(mover);
    EXPECT_EQ(mover->getReferenceCount(), 1u);
    journal.clear();
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"after"}));
    mover->release();
}

TEST_F(DispatcherTest, RemoveAllDuringADispatchAlsoDropsQueuedListeners)
{
    // The callback adds a listener and clears everything in the same walk. The new one is still
    // queued at that moment, so removal has to cover the queue as well as the filed lists.
    dispatcher->addEventListenerWithFixedPriority(recorder("ev", "clearer", [&](EventCustom*) {
        dispatcher->addEventListenerWithFixedPriority(recorder("fresh", "fresh"), 1);
        dispatcher->removeAllEventListeners();
    }), 1);
    dispatcher->dispatchCustomEvent("ev");
    // Neither this dispatch nor the one for "fresh" finds a listener, so the journal keeps the
    // single entry from the first.
    dispatcher->dispatchCustomEvent("ev");
    dispatcher->dispatchCustomEvent("fresh");
    EXPECT_EQ(journal, (Journal{"clearer"}));
}

// ---- nodes ------------------------------------------------------------------

TEST_F(DispatcherTest, ListenersFollowTheirNodesLifeCycle)
{
    Node* parent = Node::create();  // not in the scene yet
    Node* child = addNode(parent);
    dispatcher->addEventListenerWithSceneGraphPriority(recorder("ev", "parent"), parent);
    dispatcher->addEventListenerWithSceneGraphPriority(recorder("ev", "child"), child);

    dispatcher->dispatchCustomEvent("ev");
    EXPECT_TRUE(journal.empty());  // paused until the nodes run

    // Adding the parent to a running scene makes it and its child enter, which lifts the pause on
    // both listeners. The child is drawn over its parent and so hears first.
    scene->addChild(parent);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"child", "parent"}));

    journal.clear();
    // With true the pause reaches the child too; the resume below passes false and wakes the
    // parent alone, so the child stays silent until it is resumed by itself.
    dispatcher->pauseEventListenersForTarget(parent, true);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_TRUE(journal.empty());
    dispatcher->resumeEventListenersForTarget(parent, false);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"parent"}));

    // Taken out of the running scene without cleanup: paused, still held.
    journal.clear();
    dispatcher->resumeEventListenersForTarget(child);
    // Keeps the parent, and the child through it, alive after it leaves the scene and through the
    // pool clear further down; the matching release ends the test.
    parent->retain();
    parent->removeFromParentAndCleanup(false);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_TRUE(journal.empty());

    // A listener moved from a running node to one that is not running waits.
    auto* moved = recorder("ev", "moved");
    dispatcher->addEventListenerWithSceneGraphPriority(moved, addNode(scene));
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"moved"}));
    dispatcher->removeEventListener(moved);
    dispatcher->addEventListenerWithSceneGraphPriority(moved, child);
    // The journal is not cleared before this dispatch, so a single "moved" means that the listener
    // heard only the first event, while it was on the running node.
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"moved"}));

    // Destroyed: its listeners go with it.
    auto* orphanListener = recorder("ev", "orphan");
    Node* orphan = Node::create();
    // The node belongs to no parent, so without this reference the pool clear below would already
    // destroy it.
    orphan->retain();
    dispatcher->addEventListenerWithSceneGraphPriority(orphanListener, orphan);
    orphanListener->retain();
    // Leaves the listener with two owners, the test and the dispatcher, and the node with one, so
    // the release that follows destroys the node on the spot.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(orphanListener->getReferenceCount(), 2u);
    orphan->release();
    EXPECT_EQ(orphanListener->getReferenceCount(), 1u);
    // The link to the node must be cleared as well, because the listener outlives the node here
    // and would otherwise keep a dangling pointer.
    EXPECT_EQ(orphanListener->getAssociatedNode(), nullptr);
    orphanListener->release();
    parent->release();
}

TEST_F(DispatcherTest, NodeDestroyedByAListenerDuringADispatch)
{
    Node* doomed = addNode(scene);
    // Added after the doomed node, so its listener is called first and the doomed one is still to
    // come in the same walk.
    Node* other = addNode(scene);
    dispatcher->addEventListenerWithSceneGraphPriority(recorder("ev", "doomed"), doomed);
    dispatcher->addEventListenerWithSceneGraphPriority(recorder("ev", "killer", [&](EventCustom*) {
        if (doomed != nullptr) {
            doomed->removeFromParent();  // the last reference: destroyed here
            // Captured by reference, so this both drops the dangling pointer and keeps the second
            // dispatch from removing the node again.
            doomed = nullptr;
        }
    }), other);
    // Leaves the scene's child list as the only owner of the nodes. Otherwise the removal in the
    // callback would not destroy the node during the walk.
    PoolManager::getInstance()->getCurrentPool()->clear();
    sortTree(scene);

    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"killer"}));
    journal.clear();
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"killer"}));
}

// ---- custom events and removal by kind ----------------------------------------

TEST_F(DispatcherTest, CustomEventsCarryUserData)
{
    // The event carries a bare pointer to this local. It must live until the dispatch returns, and
    // the callback has to cast it back to the same type, as nothing checks it.
    int payload = 42;
    int seen = 0;
    auto* listener = dispatcher->addCustomEventListener("score", [&](EventCustom* e) {
        seen = *static_cast<int*>(e->getUserData());
        EXPECT_EQ(e->getEventName(), "score");
        EXPECT_EQ(e->getCurrentTarget(), nullptr);
    });
    EXPECT_TRUE(listener->isRegistered());
    // addCustomEventListener takes no priority and files with 1, so such listeners hear after
    // those of nodes. For the same reason the callback above sees a null current target.
    EXPECT_EQ(listener->getFixedPriority(), 1);
    dispatcher->dispatchCustomEvent("score", &payload);
    EXPECT_EQ(seen, 42);

    // Without a callback the listener is returned but never filed.
    auto* empty = dispatcher->addCustomEventListener("score", nullptr);
    // Ends the test on a null result, since the next line uses the pointer.
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isRegistered());

    dispatcher->removeCustomEventListeners("score");
    seen = 0;
    dispatcher->dispatchCustomEvent("score", &payload);
    EXPECT_EQ(seen, 0);
}

TEST_F(DispatcherTest, RemoveAllKeepsTheInternalCustomEvents)
{
    // This name and the next one are kept by removeAllEventListeners; "game" stands for an
    // ordinary event, whose listeners go.
    dispatcher->addEventListenerWithFixedPriority(recorder("event_come_to_foreground", "fg"), 1);
    dispatcher->addEventListenerWithFixedPriority(recorder("event_come_to_background", "bg"), 1);
    dispatcher->addEventListenerWithFixedPriority(recorder("game", "game"), 1);
    dispatcher->addEventListenerWithSceneGraphPriority(recorder("game", "node"), addNode(scene));

    // Custom listeners are filed under their own event names, so this type does not point to one
    // list; the dispatch below shows that both "game" listeners are still there.
    dispatcher->removeEventListenersForType(EventListener::Type::CUSTOM);  // removes nothing
    dispatcher->dispatchCustomEvent("game");
    EXPECT_EQ(journal, (Journal{"node", "game"}));

    journal.clear();
    dispatcher->removeAllEventListeners();
    for (const char* name : {"event_come_to_foreground", "event_come_to_background", "game"}) {
        dispatcher->dispatchCustomEvent(name);
    }
    EXPECT_EQ(journal, (Journal{"fg", "bg"}));
}

TEST_F(DispatcherTest, RemoveByListenerType)
{
    int keys = 0;
    int touches = 0;
    auto* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyPressed = [&](EventKeyboard::KeyCode, Event*) { ++keys; };
    dispatcher->addEventListenerWithFixedPriority(keyboard, 1);
    auto* touch = EventListenerTouchOneByOne::create();
    // The comma expression counts the call and then returns false, so the touch is seen but not
    // claimed.
    touch->onTouchBegan = [&](Touch*, Event*) { return ++touches, false; };
    dispatcher->addEventListenerWithFixedPriority(touch, 1);

    dispatcher->removeEventListenersForType(EventListener::Type::KEYBOARD);
    // The true makes this a key press, so onKeyPressed would run and raise keys to 1 if the
    // listener were still filed.
    EventKeyboard press(EventKeyboard::KeyCode::KEY_BACK, true);
    dispatcher->dispatchEvent(&press);
    Touch finger;
    sendTouches(dispatcher, EventTouch::EventCode::BEGAN, {&finger});
    EXPECT_EQ(keys, 0);
    EXPECT_EQ(touches, 1);
    EXPECT_FALSE(keyboard->isRegistered());
}

TEST_F(DispatcherTest, DisabledDispatcherCallsNothing)
{
    dispatcher->addEventListenerWithFixedPriority(recorder("ev", "x"), 1);
    // An event sent while the dispatcher is off is lost, not held back: after it is switched on
    // again, the journal gets one entry for the one new dispatch.
    dispatcher->setEnabled(false);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_TRUE(journal.empty());
    dispatcher->setEnabled(true);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"x"}));
}

TEST_F(DispatcherTest, RefusedAdditionsAreLogged)
{
    auto* listener = recorder("ev", "x");
    // Priority 0 is refused, as the place between the negative and positive priorities belongs to
    // the scene graph listeners. A null node is refused too, and the listener stays free to be
    // added properly later.
    dispatcher->addEventListenerWithFixedPriority(listener, 0);
    dispatcher->addEventListenerWithSceneGraphPriority(listener, nullptr);
    EXPECT_FALSE(listener->isRegistered());
    dispatcher->addEventListenerWithFixedPriority(listener, 2);
    dispatcher->addEventListenerWithSceneGraphPriority(listener, addNode(scene));  // already added
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(journal, (Journal{"x"}));
    EXPECT_EQ(listener->getFixedPriority(), 2);
    auto log = cpp_log_take();
    // One entry for each refused call: priority 0, the null node, and the second adding of a
    // listener already filed. That last one must leave priority 2 and the single filing as they
    // were.
    ASSERT_EQ(log.size(), 3u);
    for (const auto& entry : log) {
        EXPECT_EQ(entry.first, "error");
    }
}

// A listener hears only events of its own kind, whatever ID it is filed under.
TEST_F(DispatcherTest, ListenersNamedLikeBuiltInKindsHearOnlyTheirOwnKind)
{
    int custom = 0;
    int touched = 0;
    int keyed = 0;
    // Filed under the same ID as the keyboard listener added below, so the two share that ID while
    // expecting different event classes.
    dispatcher->addCustomEventListener("__kt_keyboard", [&](EventCustom*) { ++custom; });
    auto* touch = EventListenerTouchOneByOne::create();
    touch->onTouchBegan = [&](Touch*, Event*) { return ++touched, true; };
    dispatcher->addEventListenerWithFixedPriority(touch, 1);
    auto* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyReleased = [&](EventKeyboard::KeyCode code, Event*) {
        EXPECT_EQ(code, EventKeyboard::KeyCode::KEY_MENU);
        ++keyed;
    };
    dispatcher->addEventListenerWithFixedPriority(keyboard, 1);

    EventKeyboard release(EventKeyboard::KeyCode::KEY_MENU, false);
    // A real key event: both listeners are filed under its ID, but only the keyboard one may run,
    // as the custom callback would take the event for an EventCustom.
    dispatcher->dispatchEvent(&release);
    // The other way round: a custom event whose name equals the ID of the touch listener. It must
    // not be handled as a touch event, so touched stays 0.
    dispatcher->dispatchCustomEvent("__kt_touch_one_by_one");
    dispatcher->dispatchCustomEvent("__kt_keyboard");
    EXPECT_EQ(keyed, 1);
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(custom, 1);
}

// ---- listener classes ---------------------------------------------------------

TEST(EventListeners, AvailabilityAndInitialState)
{
    auto* touchOne = EventListenerTouchOneByOne::create();
    auto* touchAll = EventListenerTouchAllAtOnce::create();
    auto* keyboard = EventListenerKeyboard::create();
    auto* custom = EventListenerCustom::create("x", nullptr);
    auto* mouse = EventListenerMouse::create();
    // A mouse or acceleration listener counts as available without any callback, unlike the four
    // kinds above.
    auto* acceleration = EventListenerAcceleration::create(nullptr);
    EXPECT_FALSE(touchOne->checkAvailable());
    EXPECT_FALSE(touchAll->checkAvailable());
    EXPECT_FALSE(keyboard->checkAvailable());
    EXPECT_FALSE(custom->checkAvailable());
    EXPECT_TRUE(mouse->checkAvailable());
    EXPECT_TRUE(acceleration->checkAvailable());

    // A one-by-one listener gets onTouchBegan, the callback that decides claims. For the other
    // two, a single callback is enough, even if it is only the one for cancelled touches or
    // released keys.
    touchOne->onTouchBegan = [](Touch*, Event*) { return true; };
    touchAll->onTouchesCancelled = [](const std::vector<Touch*>&, Event*) {};
    keyboard->onKeyReleased = [](EventKeyboard::KeyCode, Event*) {};
    EXPECT_TRUE(touchOne->checkAvailable());
    EXPECT_TRUE(touchAll->checkAvailable());
    EXPECT_TRUE(keyboard->checkAvailable());

    // A new listener is enabled but paused, so being created is not enough to hear events; it has
    // to be added first, and one tied to a node also waits until that node runs.
    for (EventListener* listener : std::vector<EventListener*>{touchOne, touchAll, keyboard, custom, mouse, acceleration}) {
        EXPECT_TRUE(listener->isEnabled());
        EXPECT_TRUE(listener->isPaused());
        EXPECT_FALSE(listener->isRegistered());
    }
    EXPECT_EQ(touchOne->getListenerID(), "__kt_touch_one_by_one");
    EXPECT_EQ(touchAll->getListenerID(), "__kt_touch_all_at_once");
    EXPECT_EQ(keyboard->getListenerID(), "__kt_keyboard");
    EXPECT_EQ(mouse->getListenerID(), "__kt_mouse");
    EXPECT_EQ(acceleration->getListenerID(), "__kt_acceleration");
    EXPECT_EQ(custom->getListenerID(), "x");
    // This test has no fixture to clean up after it, and nothing was filed, so clearing the pool
    // here destroys the listeners.
    PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST_F(DispatcherTest, MouseAndAccelerationForwarding)
{
    Journal calls;
    auto* mouse = EventListenerMouse::create();
    mouse->onMouseDown = [&](Event*) { calls.push_back("down"); };
    mouse->onMouseScroll = [&](Event* e) {
        // The cast holds because a mouse listener is called only with events of its own kind.
        auto* m = static_cast<EventMouse*>(e);
        // Goes through int because std::to_string of a floating value would write "-3.000000"
        // where "-3" is expected.
        calls.push_back("scroll " + std::to_string(int(m->getScrollY())));
    };
    dispatcher->addEventListenerWithFixedPriority(mouse, 1);
    auto* acceleration = EventListenerAcceleration::create([&](Acceleration* acc, Event*) {
        calls.push_back("acc " + std::to_string(int(acc->z)));
    });
    dispatcher->addEventListenerWithFixedPriority(acceleration, 1);

    EventMouse none(EventMouse::MouseEventType::MOUSE_NONE);  // reaches the listener, calls nothing
    EventMouse down(EventMouse::MouseEventType::MOUSE_DOWN);
    EventMouse up(EventMouse::MouseEventType::MOUSE_UP);      // no callback set
    EventMouse scroll(EventMouse::MouseEventType::MOUSE_SCROLL);
    scroll.setScrollData(0, -3);
    Acceleration sample;
    sample.z = -1;
    EventAcceleration tilt(sample);
    for (Event* e : std::vector<Event*>{&none, &down, &up, &scroll, &tilt}) {
        dispatcher->dispatchEvent(e);
    }
    // Five events give three entries: MOUSE_NONE has no callback to go to, and MOUSE_UP has none
    // set.
    EXPECT_EQ(calls, (Journal{"down", "scroll -3", "acc -1"}));
}

TEST(EventListeners, CloneKeepsClaimsAndSwallowing)
{
    EventDispatcher* dispatcher = new EventDispatcher();
    dispatcher->setEnabled(true);
    Touch finger;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [](Touch*, Event*) { return true; };
    listener->setSwallowTouches(true);
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    // A claim can only come from a real dispatch. The callback returns true, so finger is in the
    // original's list before it is cloned.
    sendTouches(dispatcher, EventTouch::EventCode::BEGAN, {&finger});

    // The clone takes over the callbacks, the swallow setting and the claimed touches, but not the
    // registration; it would have to be added by itself.
    auto* copy = listener->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getClaimedTouches(), (std::vector<Touch*>{&finger}));
    EXPECT_TRUE(copy->isSwallowTouches());
    EXPECT_TRUE(copy->checkAvailable());
    EXPECT_FALSE(copy->isRegistered());

    auto* custom = EventListenerCustom::create("named", [](EventCustom*) {});
    auto* customCopy = custom->clone();
    EXPECT_EQ(customCopy->getListenerID(), "named");
    EXPECT_TRUE(customCopy->checkAvailable());
    // The dispatcher lets go first, so the pool holds the last references and destroys the
    // listeners. finger is still in scope then, which matters because original and clone both keep
    // its address.
    dispatcher->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST_F(DispatcherTest, EveryKindForwardsItsEventsAndSoDoesItsClone)
{
    // Each listener writes "<label> <what>"; every kind is registered with its
    // clone beside it, and the clone (registered later) hears after it.
    Journal calls;
    auto add = [&](EventListener* original, EventListener* copy) {
        // ASSERT_NE returns from this lambda only, which is why the lambda returns nothing. A null
        // copy is then neither used nor filed, and the test carries on to its next step.
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getListenerID(), original->getListenerID());
        EXPECT_TRUE(copy->checkAvailable());
        // The priorities 1 and 2 fix the order of each pair, original before clone, so each event
        // gives two neighbouring entries.
        dispatcher->addEventListenerWithFixedPriority(original, 1);
        dispatcher->addEventListenerWithFixedPriority(copy, 2);
    };
    // The clone takes the callbacks the original has when it is made; one set
    // on the clone afterwards is its own.
    auto* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyPressed = [&](EventKeyboard::KeyCode k, Event*) { calls.push_back("key down " + std::to_string(int(k))); };
    keyboard->onKeyReleased = [&](EventKeyboard::KeyCode k, Event*) { calls.push_back("key up " + std::to_string(int(k))); };
    auto* keyboardCopy = keyboard->clone();
    ASSERT_NE(keyboardCopy, nullptr);
    keyboardCopy->onKeyPressed = [&](EventKeyboard::KeyCode k, Event*) {
        calls.push_back("key copy down " + std::to_string(int(k)));
    };
    add(keyboard, keyboardCopy);

    auto* mouse = EventListenerMouse::create();
    mouse->onMouseDown = [&](Event*) { calls.push_back("mouse down"); };
    mouse->onMouseUp = [&](Event*) { calls.push_back("mouse up"); };
    mouse->onMouseMove = [&](Event* e) {
        auto* m = static_cast<EventMouse*>(e);
        calls.push_back("mouse move " + std::to_string(int(m->getCursorX())));
    };
    mouse->onMouseScroll = [&](Event*) { calls.push_back("mouse scroll"); };
    // Cloned only after the callbacks are set, because callbacks given to the original later would
    // not reach the copy.
    add(mouse, mouse->clone());

    auto* acceleration = EventListenerAcceleration::create([&](Acceleration* a, Event*) {
        calls.push_back("tilt " + std::to_string(int(a->x)));
    });
    add(acceleration, acceleration->clone());

    auto* touches = EventListenerTouchAllAtOnce::create();
    // Builds one callback per phase. The word is captured by value, as the argument is a temporary
    // that is gone when the callback runs; calls is captured by reference and outlives the
    // dispatches.
    auto touchSay = [&](const std::string& what) {
        return [&calls, what](const std::vector<Touch*>& t, Event*) {
            calls.push_back("touches " + what + " " + std::to_string(t.size()));
        };
    };
    touches->onTouchesBegan = touchSay("began");
    touches->onTouchesMoved = touchSay("moved");
    touches->onTouchesEnded = touchSay("ended");
    touches->onTouchesCancelled = touchSay("cancelled");
    add(touches, touches->clone());

    EventKeyboard press(EventKeyboard::KeyCode::KEY_BACK, true);
    EventKeyboard release(EventKeyboard::KeyCode::KEY_MENU, false);
    EventMouse down(EventMouse::MouseEventType::MOUSE_DOWN);
    EventMouse up(EventMouse::MouseEventType::MOUSE_UP);
    EventMouse move(EventMouse::MouseEventType::MOUSE_MOVE);
    move.setCursorPosition(40, 2);
    EventMouse scroll(EventMouse::MouseEventType::MOUSE_SCROLL);
    Acceleration sample;
    sample.x = 3;
    EventAcceleration tilt(sample);
    for (Event* e : std::vector<Event*>{&press, &release, &down, &up, &move, &scroll, &tilt}) {
        dispatcher->dispatchEvent(e);
    }
    // All-at-once listeners keep no claims, so the CANCELLED event is still heard with both
    // touches although ENDED came before it.
    Touch a, b;
    for (auto code : {EventTouch::EventCode::BEGAN, EventTouch::EventCode::MOVED, EventTouch::EventCode::ENDED,
                      EventTouch::EventCode::CANCELLED}) {
        sendTouches(dispatcher, code, {&a, &b});
    }
    // Seven single events and four touch events, each heard by an original and its clone, make 22
    // entries. The key entries contain the enum values as numbers, 7 for KEY_BACK and 15 for
    // KEY_MENU, so renumbering the key codes would change them.
    EXPECT_EQ(calls, (Journal{"key down 7", "key copy down 7", "key up 15", "key up 15",
                              "mouse down", "mouse down", "mouse up", "mouse up", "mouse move 40", "mouse move 40",
                              "mouse scroll", "mouse scroll", "tilt 3", "tilt 3",
                              "touches began 2", "touches began 2", "touches moved 2", "touches moved 2",
                              "touches ended 2", "touches ended 2", "touches cancelled 2", "touches cancelled 2"}));
}

TEST(EventDispatcherLifetime, DestructorReleasesEveryListener)
{
    auto* dispatcher = new EventDispatcher();
    // This event name is one that removeAllEventListeners keeps, so the destructor has to let go
    // of its listener too and not only of the ordinary one.
    auto* internal = EventListenerCustom::create("event_come_to_foreground", [](EventCustom*) {});
    auto* plain = EventListenerCustom::create("plain", [](EventCustom*) {});
    internal->retain();
    plain->retain();
    dispatcher->addEventListenerWithFixedPriority(internal, 1);
    dispatcher->addEventListenerWithFixedPriority(plain, 1);
    // Leaves two references on each listener, the test's and the dispatcher's, so a count of 1
    // after the release shows that the dispatcher gave up its own.
    PoolManager::getInstance()->getCurrentPool()->clear();
    dispatcher->release();
    EXPECT_EQ(internal->getReferenceCount(), 1u);
    EXPECT_EQ(plain->getReferenceCount(), 1u);
    internal->release();
    plain->release();
}

} // namespace
