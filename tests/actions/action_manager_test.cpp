/*
 * Drives an action manager by hand with fixed time steps and compares the journal that the actions
 * write with an exact list, so both the values and the order of the steps are checked. The journal
 * and the manager come from the fixture, and a test clears the journal between phases to look at
 * the next one alone. Nodes from held() survive a clearing of the autorelease pool, while a Mortal
 * is only autoreleased. Clearing the pool after adding its actions therefore leaves the manager as
 * its last holder, and the node dies at a point the test can predict.
 */
#include "action_test_support.h"

#include "kite/actions/Action.h"
#include "kite/actions/ActionManager.h"
#include "kite/foundation/Log.h"
#include "kite/scene/Node.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::testing;

namespace {

// Writes an entry for every update, so an instant action that was updated twice would show up as a
// second line in the journal.
class Once : public ActionInstant {
public:
    // The result belongs to the autorelease pool. Copies and reverses come through here too, so
    // they write to the same journal as the action they were made from.
    static Once* create(Journal* journal)
    {
        auto* once = new Once();
        once->_journal = journal;
        once->autorelease();
        return once;
    }
    void update(float t) override { _journal->push_back("once " + number(t)); }
    Once* clone() const override { return create(_journal); }
    Once* reverse() const override { return create(_journal); }

private:
    // Borrowed, and used by update() without a null check, so the journal must be given and must
    // outlive the action.
    Journal* _journal = nullptr;
};

// A node that runs a hook as it dies.
class Mortal : public Node {
public:
    // The flag is borrowed and written by the destructor, so it has to outlive the node.
    static Mortal* create(bool* died)
    {
        auto* node = new Mortal();
        node->_died = died;
        node->autorelease();
        return node;
    }
    // The flag is set before the hook runs, so the hook already sees the node as dead. The Node
    // part is still whole here, as a base is destroyed after the derived destructor's body.
    ~Mortal() override
    {
        *_died = true;
        if (onDeath) {
            onDeath();
        }
    }
    // Optional, and set after creation; an empty hook is skipped.
    std::function<void()> onDeath;

private:
    bool* _died = nullptr;
};

class ActionTest : public ActionFixture {};

// ---- the protocol ------------------------------------------------------------------------

TEST_F(ActionTest, NewActionsAndTheirDescription)
{
    Probe* p = probe(1, "p");
    EXPECT_EQ(p->getTag(), Action::INVALID_TAG);
    EXPECT_EQ(p->getTarget(), nullptr);
    EXPECT_EQ(p->getOriginalTarget(), nullptr);
    p->setTag(7);
    EXPECT_EQ(p->getDescription(), "<Action | Tag = 7");
    p->setAmplitudeRate(3);
    // This kind of action ignores the amplitude rate: the 3 set above is dropped.
    EXPECT_EQ(p->getAmplitudeRate(), 0);

    Node* node = Node::create();
    p->startWithTarget(node);
    // Stopping clears the current target but keeps the original one, which can still tell where
    // the action last ran.
    p->stop();
    EXPECT_EQ(p->getTarget(), nullptr);
    EXPECT_EQ(p->getOriginalTarget(), node);

    // The copy through the second base is the same kind of action, not started.
    Clonable* asClonable = p;
    auto* copy = dynamic_cast<Probe*>(asClonable->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDuration(), 1);
    // The source has an original target by now, so a null here proves that the copy did not take
    // over its running state.
    EXPECT_EQ(copy->getOriginalTarget(), nullptr);
}

TEST_F(ActionTest, IntervalStepsByHand)
{
    struct Case {
        const char* name;
        float duration;
        // When set, the probe is made with duration 5 and then changed, which goes round the
        // special treatment of a 0 at creation.
        bool viaSetDuration;
        float dt;
        // The number of step() calls, after the last of which the action must be done.
        int steps;
        Journal expected;
    };
    // The first step applies 0 and its delta does not count. In the clamped case the three steps
    // of 0.6 thus give 0, then 0.6, then 1.2, which is cut to 1.
    const std::vector<Case> cases = {
        {"quarters", 1.0f, false, 0.25f, 5, {"p 0", "p 0.25", "p 0.5", "p 0.75", "p 1"}},
        {"clamped", 1.0f, false, 0.6f, 3, {"p 0", "p 0.6", "p 1"}},
        {"zero duration", 0.0f, false, 0.5f, 2, {"p 0", "p 1"}},
        {"negative duration", -1.0f, false, 0.5f, 1, {"p 0"}},
        {"duration set to 0 later", 0.0f, true, 0.5f, 2, {"p 0", "p 1"}},
        {"first step ignores a huge delta", 2.0f, false, 100.0f, 2, {"p 0", "p 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        Probe* p = probe(c.viaSetDuration ? 5.0f : c.duration, "p");
        if (c.viaSetDuration) {
            p->setDuration(c.duration);
        }
        p->startWithTarget(Node::create());
        for (int i = 0; i < c.steps; ++i) {
            // An action of zero or negative duration may count as done before its last step, so
            // only positive durations are checked here. A probe created with 0 is among them,
            // since it really lasts FLT_EPSILON.
            if (p->getDuration() > 0) {
                EXPECT_FALSE(p->isDone()) << "before step " << i;
            }
            p->step(c.dt);
        }
        EXPECT_TRUE(p->isDone());
        EXPECT_EQ(journal, c.expected);
    }
    // An exact 0 is replaced by the smallest step at creation, while a negative duration is kept,
    // and so is a 0 set afterwards.
    EXPECT_EQ(probe(0, "z")->getDuration(), FLT_EPSILON);
    EXPECT_EQ(probe(-1, "n")->getDuration(), -1);
    Probe* later = probe(3, "l");
    later->setDuration(0);
    EXPECT_EQ(later->getDuration(), 0);

    // Restarting goes back to the beginning.
    journal.clear();
    Probe* again = probe(1, "a");
    again->startWithTarget(Node::create());
    again->step(0);
    again->step(0.5f);
    again->startWithTarget(Node::create());
    EXPECT_EQ(again->getElapsed(), 0);
    // Starting again also brings back the rule for the first step: this half second is not
    // counted, so the journal ends with 0 and not with 0.5.
    again->step(0.5f);
    EXPECT_EQ(journal, (Journal{"a 0", "a 0.5", "a 0"}));
}

TEST_F(ActionTest, InstantActionsUpdateOnceWithOne)
{
    Once* once = Once::create(&journal);
    Node* node = held();
    manager->addAction(once, node, false);
    // It counts as done before it has run at all, yet the manager's first update must still
    // deliver its single update with 1 before letting it go. The second update then finds nothing
    // to step.
    EXPECT_TRUE(once->isDone());
    EXPECT_EQ(once->getDuration(), 0);
    manager->update(0.3f);
    manager->update(0.3f);
    EXPECT_EQ(journal, (Journal{"once 1"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
}

// ---- the manager --------------------------------------------------------------------------

TEST_F(ActionTest, CompletionStopsThenRemovesAndReleasesTheTarget)
{
    Node* node = held();
    // Taken before the action is added, so the manager's own hold shows as one more and its
    // release as a return to this number.
    const unsigned int holds = node->getReferenceCount();
    Probe* p = probe(0.5f, "p");
    // Keeps the probe alive for the checks after its completion, and makes the count of 2 below
    // exact.
    p->retain();
    manager->addAction(p, node, false);
    EXPECT_EQ(p->getTarget(), node);  // started when added
    EXPECT_EQ(node->getReferenceCount(), holds + 1);

    manager->update(9.0f);  // the first step applies 0 whatever the delta
    manager->update(0.25f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    // Elapsed time is now 0.25 + 0.25 = 0.5, the full duration, so this one update applies 1,
    // stops the action and removes it, and the entry gives up its hold on the node.
    manager->update(0.25f);
    EXPECT_EQ(journal, (Journal{"p 0", "p 0.5", "p 1", "p stop"}));
    EXPECT_EQ(p->getTarget(), nullptr);
    EXPECT_EQ(p->getOriginalTarget(), node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(node->getReferenceCount(), holds);
    EXPECT_EQ(p->getReferenceCount(), 2u);  // this test and the pool
    p->release();

    // Removed early: released without being stopped; its target stays set.
    Probe* q = probe(1, "q");
    manager->addAction(q, node, false);
    journal.clear();
    manager->removeAction(q);
    EXPECT_EQ(q->getTarget(), node);
    EXPECT_TRUE(journal.empty());
    // A node the manager has never seen has no entry and counts as 0.
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(Node::create()), 0);
}

TEST_F(ActionTest, TagsAndOriginalTargets)
{
    Node* n = held();
    Node* other = held();
    Probe* foreign = probe(1, "f");
    foreign->setTag(5);
    manager->addAction(foreign, n, false);
    foreign->setOriginalTarget(other);  // as if last started elsewhere

    // Removal by tag also asks for a matching original target, so the foreign action stays,
    // whereas the lookup by tag alone still finds it.
    manager->removeActionByTag(5, n);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(n), 1);
    EXPECT_EQ(manager->getActionByTag(5, n), foreign);
    EXPECT_EQ(manager->getActionByTag(6, n), nullptr);

    Probe* own = probe(1, "o");
    own->setTag(5);
    manager->addAction(own, n, false);
    // Two actions now carry tag 5, the foreign one first. The search must pass over it and go on
    // to remove the second.
    manager->removeActionByTag(5, n);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(n), 1);
    EXPECT_EQ(manager->getActionByTag(5, n), foreign);
    foreign->setOriginalTarget(n);
}

TEST_F(ActionTest, PauseAndResume)
{
    Node* a = held();
    Node* b = held();
    // The paused argument takes effect only when the addition creates the target's entry; for a
    // target that already has one it is ignored, as b2 shows.
    manager->addAction(probe(1, "a"), a, true);  // new entry: paused
    manager->addAction(probe(1, "b"), b, false);
    manager->addAction(probe(1, "b2"), b, true);  // existing entry stays unpaused
    manager->update(0.5f);
    EXPECT_EQ(journal, (Journal{"b 0", "b2 0"}));

    journal.clear();
    manager->resumeTarget(a);
    manager->update(0.5f);
    // Entries are walked in the order they were added, not resumed, so a comes first. It starts at
    // 0 because the update it sat out did not use up its first step.
    EXPECT_EQ(journal, (Journal{"a 0", "b 0.5", "b2 0.5"}));

    // Pausing all returns only the targets that were running.
    manager->pauseTarget(a);
    // a is already paused and must not be in the result, or resuming that list would wake a target
    // that someone had paused on purpose.
    Vector<Node*> paused = manager->pauseAllRunningActions();
    ASSERT_EQ(paused.size(), 1);
    EXPECT_EQ(paused.front(), b);
    journal.clear();
    manager->update(0.25f);
    EXPECT_TRUE(journal.empty());
    manager->resumeTargets(paused);
    manager->update(0.25f);
    // 0.5 + 0.25: the update made during the pause added no time.
    EXPECT_EQ(journal, (Journal{"b 0.75", "b2 0.75"}));

    // A target without an entry is not remembered as paused.
    Node* c = held();
    manager->pauseTarget(c);
    manager->addAction(probe(1, "c"), c, false);
    journal.clear();
    manager->update(0.1f);
    // b is still running and writes its own lines, so only the last one is compared; c has the
    // newest entry and is stepped last.
    EXPECT_EQ(journal.back(), "c 0");
}

TEST_F(ActionTest, RefusedAdditionsAreLogged)
{
    Node* node = held();
    Node* other = held();
    Probe* p = probe(1, "p");
    manager->addAction(p, node, false);
    // An action may be in the manager only once, whichever target is named, so this addition and
    // the next are both refused.
    manager->addAction(p, node, false);
    manager->addAction(p, other, false);
    manager->addAction(probe(1, "q"), nullptr, false);
    manager->addAction(nullptr, node, false);
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{"ActionManager::addAction: action is already running\n",
                                                    "ActionManager::addAction: action is already running\n",
                                                    "ActionManager::addAction: target can't be null\n",
                                                    "ActionManager::addAction: action can't be null\n"}));
    // A refused addition changes nothing: no second listing, no entry for the other node, and the
    // action keeps its target.
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(other), 0);
    EXPECT_EQ(p->getTarget(), node);

    // Once finished and removed it may run again.
    manager->update(0);
    manager->update(1);
    manager->addAction(p, other, false);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(other), 1);
    // Reading the texts also empties them, so the four errors checked above do not appear again.
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(ActionTest, ActionRemovingItselfOrAnEarlierOne)
{
    Node* node = held();
    Probe* a = probe(1, "a");
    Probe* b = probe(1, "b");
    Probe* c = probe(1, "c");
    manager->addAction(a, node, false);
    manager->addAction(b, node, false);
    manager->addAction(c, node, false);
    // b removes a (before it) and itself: c must be stepped once, not skipped.
    b->hook = [&](Probe* self) {
        manager->removeAction(a);
        manager->removeAction(self);
    };
    // Three actions at indices 0, 1 and 2 are walked, and during the step of index 1 the first two
    // go. c moves to index 0, so the next index has to be 0 and not 2.
    manager->update(0.1f);
    EXPECT_EQ(journal, (Journal{"a 0", "b 0", "c 0"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    journal.clear();
    manager->update(0.1f);
    // 0.1 rather than 0.2 shows that c had been stepped just once in the pass before.
    EXPECT_EQ(journal, (Journal{"c 0.1"}));
}

TEST_F(ActionTest, RemovingAllFromItsOwnTargetDuringAStep)
{
    bool died = false;
    Mortal* node = Mortal::create(&died);
    Probe* first = probe(1, "first");
    Probe* second = probe(1, "second");
    Probe* third = probe(1, "third");
    manager->addAction(first, node, false);
    manager->addAction(second, node, false);
    manager->addAction(third, node, false);
    // The probes lose their pool reference here as well, so the manager alone keeps them alive and
    // the pointers to them and to the node are good only until it lets go.
    PoolManager::getInstance()->getCurrentPool()->clear();  // the manager alone holds the node

    // The list is emptied while one of its own actions is being stepped, so that action has to
    // stay alive until its step returns.
    second->hook = [&](Probe*) { manager->removeAllActionsFromTarget(node); };
    manager->update(0.1f);
    // second finishes its step, nothing after it runs, and the target goes
    // with its entry at the end of the pass.
    EXPECT_EQ(journal, (Journal{"first 0", "second 0"}));
    EXPECT_TRUE(died);
}

TEST_F(ActionTest, RemovingAllThenAddingKeepsTheEntryAndStepsTheNewcomer)
{
    Node* node = held();
    Probe* first = probe(1, "first");
    Probe* second = probe(1, "second");
    Probe* third = probe(1, "third");
    manager->addAction(first, node, false);
    manager->addAction(second, node, false);
    manager->addAction(third, node, false);
    bool fired = false;
    second->hook = [&](Probe*) {
        if (fired) {
            return;
        }
        fired = true;
        manager->removeAllActionsFromTarget(node);
        // The entry is empty at this moment but in use by the walk; the addition refills it, so it
        // must not be dropped at the end of the pass.
        manager->addAction(probe(1, "new"), node, false);
    };
    manager->update(0.1f);
    // The index falls back past every removed action: the newcomer, now
    // first in the list, is stepped in the same pass with 0, and only once.
    EXPECT_EQ(journal, (Journal{"first 0", "second 0", "new 0"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    journal.clear();
    manager->update(0.1f);
    // The newcomer spent its first step in the pass that added it, so this one moves it to 0.1.
    EXPECT_EQ(journal, (Journal{"new 0.1"}));
}

TEST_F(ActionTest, ActionsAddedDuringThePassAreSteppedInIt)
{
    Node* a = held();
    Node* b = held();
    Node* late = held();
    manager->addAction(probe(1, "a"), a, false);
    manager->addAction(probe(1, "b"), b, false);
    bool fired = false;
    // A new probe carries the invalid tag, -1. The manager looks it up like any other tag, whereas
    // the node's own lookup refuses it with an error.
    static_cast<Probe*>(manager->getActionByTag(-1, a))->hook = [&](Probe*) {
        if (fired) {
            return;
        }
        fired = true;
        manager->addAction(probe(1, "b-more"), b, false);
        manager->addAction(probe(1, "late"), late, false);
    };
    manager->update(0.1f);
    // One addition lengthens the list of b, the other makes a new entry at the end. The walk has
    // reached neither place yet, so both are stepped in this pass, each with its first 0.
    EXPECT_EQ(journal, (Journal{"a 0", "b 0", "b-more 0", "late 0"}));
}

// Many targets dropped leave gaps that a later addition closes up; the
// survivors keep their order and stay reachable for removal afterwards, and
// a target with more actions than its entry holds keeps them in order.
TEST_F(ActionTest, TargetsKeepTheirOrderAcrossDroppedOnesAndLongLists)
{
    constexpr int kTargets = 200;
    std::vector<Node*> nodes;
    for (int i = 0; i < kTargets; ++i) {
        nodes.push_back(held());
        run(probe(10, "t" + std::to_string(i)), nodes.back());
    }
    // Keeps every fourth target: 50 of the 200 stay, with gaps of three between them.
    for (int i = 0; i < kTargets; ++i) {
        if (i % 4 != 0) {
            manager->removeAllActionsFromTarget(nodes[i]);
        }
    }
    Node* late = held();
    run(probe(10, "late"), late);  // the gaps are closed up here
    Probe* dropped = nullptr;
    // With t0 these make five actions on the first node.
    for (const char* name : {"t0b", "t0c", "t0d", "t0e"}) {
        Probe* more = probe(10, name);
        run(more, nodes[0]);
        if (std::string(name) == "t0c") {
            dropped = more;
        }
    }
    // Taken from the middle of the list, so t0, t0b, t0d and t0e must close up and keep their
    // order: four actions.
    manager->removeAction(dropped);
    // This target outlived the first round and its entry has moved since, so removing it checks
    // that it is still found at its new place.
    manager->removeAllActionsFromTarget(nodes[8]);
    Node* later = held();
    run(probe(10, "later"), later);

    step(0.1f);
    Journal expected{"t0 0", "t0b 0", "t0d 0", "t0e 0"};
    // Node 0 has its lines above already, so the survivors are listed from 4 on, without the one
    // just removed.
    for (int i = 4; i < kTargets; i += 4) {
        if (i != 8) {
            expected.push_back("t" + std::to_string(i) + " 0");
        }
    }
    expected.push_back("late 0");
    expected.push_back("later 0");
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 4);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[8]), 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[12]), 1);
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(ActionTest, DyingTargetStopsItsNeighboursAfterThePass)
{
    // x's action ends this frame; x's entry then goes and with it the last
    // hold on x, whose death stops y's actions: y's entry follows x's in the
    // walk, so it must not be freed under the walk's feet.
    bool xDied = false;
    Mortal* x = Mortal::create(&xDied);
    Node* y = held();
    Node* z = held();
    x->onDeath = [&] {
        y->stopAllActions();
        z->stopAllActions();
    };
    // With a duration of 0.05 it is at 0 after the first update and done in the second, whose
    // delta of 0.1 is longer.
    manager->addAction(probe(0.05f, "x"), x, false);
    manager->addAction(probe(1, "y"), y, false);
    manager->addAction(probe(1, "z"), z, false);
    // From here on only the manager's entry holds x, so dropping that entry is what destroys it.
    PoolManager::getInstance()->getCurrentPool()->clear();

    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_TRUE(xDied);
    // y and z still take their step of 0.1 after x has stopped: finished entries go when the walk
    // is over, and only then does the death of x end its neighbours.
    EXPECT_EQ(journal, (Journal{"x 0", "y 0", "z 0", "x 1", "x stop", "y 0.1", "z 0.1"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(y), 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(z), 0);
    journal.clear();
    manager->update(0.1f);
    EXPECT_TRUE(journal.empty());
}

TEST_F(ActionTest, NodeDyingDuringThePassRemovesLaterEntries)
{
    // An action releases the last hold on a node whose death stops the
    // actions of the next target in the walk: that entry is skipped, not used.
    Node* a = held();
    Node* b = held();
    bool died = false;
    Mortal* bystander = Mortal::create(&died);
    // With the pool cleared on the next line, this is the one hold left, and the release in the
    // hook below destroys the node there and then.
    bystander->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    bystander->onDeath = [&] { b->stopAllActions(); };

    Probe* first = probe(1, "a");
    manager->addAction(first, a, false);
    manager->addAction(probe(1, "b"), b, false);
    first->hook = [&](Probe*) {
        // The hook fires again in the second update below, when the node is gone; without this
        // check it would be released a second time.
        if (!died) {
            bystander->release();
        }
    };
    manager->update(0.1f);
    EXPECT_TRUE(died);
    // b never got its first step, as its entry was removed before the walk came to it.
    EXPECT_EQ(journal, (Journal{"a 0"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(b), 0);

    // b's new actions get a fresh entry.
    manager->addAction(probe(1, "b again"), b, false);
    manager->update(0.1f);
    EXPECT_EQ(journal.back(), "b again 0");
}

TEST_F(ActionTest, NestedUpdateIsRefused)
{
    Node* node = held();
    Probe* p = probe(1, "p");
    manager->addAction(p, node, false);
    // Each step asks for an update from inside one. Had the 5 been applied, the probe would have
    // jumped to its end at 1; the journal shows 0 and 0.1 instead, with one error for each of the
    // two passes.
    p->hook = [&](Probe*) { manager->update(5); };
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_EQ(journal, (Journal{"p 0", "p 0.1"}));
    EXPECT_EQ(errorTexts().size(), 2u);
}

TEST_F(ActionTest, RemoveAllActionsEverywhere)
{
    bool died = false;
    Mortal* a = Mortal::create(&died);
    Node* b = held();
    manager->addAction(probe(1, "a"), a, false);
    manager->addAction(probe(1, "b"), b, false);
    PoolManager::getInstance()->getCurrentPool()->clear();
    a->onDeath = [&] { b->stopAllActions(); };
    // The manager is the last holder of a, so a dies inside this call and its hook calls back into
    // the manager to stop the actions of b while the removal is still going on.
    manager->removeAllActions();
    EXPECT_TRUE(died);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(b), 0);
}

// ---- the node's hooks --------------------------------------------------------------------

TEST_F(ActionTest, NodeRunsActionsThroughItsManager)
{
    Node* parent = held();
    Node* node = Node::create();
    parent->addChild(node);
    EXPECT_EQ(node->getActionManager(), manager);

    Probe* p = probe(1, "p");
    p->setTag(3);
    // Returns the action it was given, so a call can be chained.
    EXPECT_EQ(node->runAction(p), p);
    // Not running: registered paused, it moves once the node enters.
    manager->update(0.1f);
    EXPECT_TRUE(journal.empty());
    parent->onEnter();
    manager->update(0.1f);
    // The update before entering did not touch the action, not even its first step, so it begins
    // at 0 now. Entering the parent reaches the child too.
    EXPECT_EQ(journal, (Journal{"p 0"}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    EXPECT_EQ(node->getActionByTag(3), p);

    parent->onExit();
    manager->update(0.1f);
    // Leaving pauses the actions but keeps them: no new line is written and entering again resumes
    // them.
    EXPECT_EQ(journal.size(), 1u);
    parent->onEnter();

    node->stopActionByTag(3);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    node->runAction(probe(1, "q"));
    // No action has tag -2, so the lookup gives null and stopping that does nothing. Neither call
    // logs an error, as the full list of errors below confirms.
    node->stopAction(node->getActionByTag(-2));  // nothing
    Probe* r = probe(1, "r");
    node->runAction(r);
    node->stopAction(r);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    node->stopAllActions();
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);

    // Removal with cleanup ends the actions for good.
    node->runAction(probe(1, "s"));
    // The second argument asks for cleanup, which removes the actions instead of only pausing
    // them.
    parent->removeChild(node, true);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    // These three calls are each refused with an error, and the list below must hold just those,
    // in call order.
    EXPECT_EQ(parent->runAction(nullptr), nullptr);
    parent->stopActionByTag(-1);
    EXPECT_EQ(parent->getActionByTag(-1), nullptr);
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{"Node::runAction: action can't be null\n",
                                                    "Node::stopActionByTag: Invalid tag\n",
                                                    "Node::getActionByTag: Invalid tag\n"}));
    // Pairs with the second onEnter() above, so the parent is not left running when it is
    // destroyed.
    parent->onExit();
}

TEST_F(ActionTest, ChangingTheNodesManagerDropsItsActions)
{
    Node* node = held();
    node->runAction(probe(1, "p"));
    auto* other = new ActionManager();
    node->setActionManager(other);
    // The actions are not carried over: the old manager drops them at the switch.
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(node->getActionManager(), other);
    // from() leads back from the node's manager to the very object that was set.
    EXPECT_EQ(ActionManager::from(node->getActionManager()), other);
    // The node goes back to the fixture's manager before this test gives up its own reference to
    // the other one.
    node->setActionManager(manager);
    other->release();
}

} // namespace
