// Chains of common actions stepped from the manager's compact records: each
// chain runs in the manager next to a twin built the same way and stepped by
// hand through its virtual calls, and the two nodes must agree to the bit on
// every frame, before and after the running chain is looked at, changed,
// shared or removed.

#include "action_test_support.h"

#include "kite/actions/CompositeActions.h"
#include "kite/actions/EaseActions.h"
#include "kite/actions/LookActions.h"
#include "kite/actions/TransformActions.h"

#include <cstring>
#include <functional>

using namespace kite;
using namespace kite::testing;

namespace {

uint32_t bits(float value)
{
    uint32_t out;
    std::memcpy(&out, &value, sizeof(out));
    return out;
}

// Every property the common kinds write, bit for bit.
void expectSameNode(const Node* a, const Node* b, int frame)
{
    SCOPED_TRACE(frame);
    EXPECT_EQ(bits(a->getPosition().x), bits(b->getPosition().x));
    EXPECT_EQ(bits(a->getPosition().y), bits(b->getPosition().y));
    EXPECT_EQ(bits(a->getRotationSkewX()), bits(b->getRotationSkewX()));
    EXPECT_EQ(bits(a->getRotationSkewY()), bits(b->getRotationSkewY()));
    EXPECT_EQ(bits(a->getScaleX()), bits(b->getScaleX()));
    EXPECT_EQ(bits(a->getScaleY()), bits(b->getScaleY()));
    EXPECT_EQ(bits(a->getScaleZ()), bits(b->getScaleZ()));
    EXPECT_EQ(a->getOpacity(), b->getOpacity());
}

// Frame lengths with an empty frame, long ones that jump over whole parts
// and one longer than every chain.
const float kFrames[] = {0.016f, 0.05f, 0.0f, 0.3f, 0.016f, 0.7f, 0.016f, 0.033f, 0.016f, 2.5f};

struct Built {
    Action* root = nullptr;
    ActionInterval* inner = nullptr;  // an action inside the chain, to look at
};

struct Chain {
    const char* name;
    std::function<Built()> make;
};

std::vector<Chain> chains()
{
    return {
        {"endless move, turn and fade",
         [] {
             auto* move = MoveBy::create(0.5f, Vec2(12, 6));
             return Built{RepeatForever::create(Sequence::create(move, RotateBy::create(0.5f, 90),
                                                                 FadeTo::create(0.5f, 40), nullptr)),
                          move};
         }},
        {"move then eased scale",
         [] {
             auto* scale = ScaleBy::create(1, 2);
             return Built{Sequence::create(MoveBy::create(1, Vec2(100, 50)), EaseSineInOut::create(scale), nullptr),
                          scale};
         }},
        {"delay, scale to, rated and elastic eases, an instant fade",
         [] {
             auto* rated = EaseIn::create(MoveBy::create(0.4f, Vec2(-30, 7)), 2.5f);
             auto* snap = FadeTo::create(1, 90);
             snap->setDuration(0);  // the last sequence splits at exactly 1
             return Built{Sequence::create(DelayTime::create(0.1f), ScaleTo::create(0.3f, 0.5f, 1.5f, 2.0f), rated,
                                           EaseElasticOut::create(RotateBy::create(0.6f, 30, -45), 0.4f), snap,
                                           nullptr),
                          rated};
         }},
        {"every duration and split a power of two, two levels",
         [] {
             auto* turn = RotateBy::create(0.25f, 30);
             auto* halves = Sequence::create(MoveBy::create(0.25f, Vec2(-3, 9)), turn, nullptr);
             return Built{RepeatForever::create(Sequence::create(halves, FadeTo::create(0.5f, 30), nullptr)), turn};
         }},
        {"sequences on both sides, a zero duration",
         [] {
             auto* fade = FadeTo::create(0.2f, 200);
             auto* left = Sequence::create(MoveBy::create(0, Vec2(5, 5)), fade, nullptr);
             auto* right = Sequence::create(RotateBy::create(0.25f, -10), ScaleBy::create(0.35f, 1.5f, 0.5f), nullptr);
             return Built{RepeatForever::create(Sequence::createWithTwoActions(left, right)), fade};
         }},
    };
}

class ActionRecords : public ActionFixture {
protected:
    // The twin: started and stepped by hand as the manager would, ended
    // with a stop once done.
    struct Twin {
        Node* node;
        Built built;
        bool running = true;

        void step(float dt)
        {
            if (!running) {
                return;
            }
            built.root->step(dt);
            if (built.root->isDone()) {
                built.root->stop();
                running = false;
            }
        }
    };

    Twin twin(const Chain& chain)
    {
        Twin t{held(), chain.make()};
        t.built.root->retain();
        t.node->setOpacity(250);
        t.built.root->startWithTarget(t.node);
        twins.push_back(t.built.root);
        return t;
    }

    Built start(const Chain& chain, Node* node)
    {
        node->setOpacity(250);
        Built built = chain.make();
        run(built.root, node);
        return built;
    }

    void TearDown() override
    {
        for (Action* action : twins) {
            action->release();
        }
        ActionFixture::TearDown();
    }

    std::vector<Action*> twins;
};

TEST_F(ActionRecords, ChainsMatchTheirObjectsToTheBit)
{
    for (const Chain& chain : chains()) {
        SCOPED_TRACE(chain.name);
        Node* node = held();
        const Built built = start(chain, node);
        Twin ref = twin(chain);
        EXPECT_TRUE(manager->runsInRecord(built.root));

        int frame = 0;
        for (int pass = 0; pass < 3; ++pass) {
            for (float dt : kFrames) {
                if (frame == 2 || frame == 12) {
                    // Moved by other code meanwhile: the moves take it in.
                    node->setPosition(node->getPosition() + Vec2(3, -2));
                    ref.node->setPosition(ref.node->getPosition() + Vec2(3, -2));
                }
                step(dt);
                ref.step(dt);
                expectSameNode(node, ref.node, frame++);
                EXPECT_EQ(running(node), ref.running);
            }
        }
    }
}

// Runs of short frames, most of which stay inside one running part, over
// the chains above and more: an ease whose overshoot carries its sequence
// back and forth across the split, a repeat inside a repeat, and eases of
// one curve right above a leaf at several depths.
TEST_F(ActionRecords, SteadyFramesMatchTheirObjectsToTheBit)
{
    std::vector<Chain> all = chains();
    all.push_back({"overshooting ease over a sequence", [] {
                       auto* move = MoveBy::create(0.3f, Vec2(8, -3));
                       auto* parts = Sequence::create(move, ScaleTo::create(0.2f, 1.5f), nullptr);
                       return Built{RepeatForever::create(EaseBackInOut::create(parts)), move};
                   }});
    all.push_back({"repeat inside a repeat", [] {
                       auto* fade = FadeTo::create(0.25f, 60);
                       auto* parts = Sequence::create(RotateBy::create(0.15f, 20), fade, nullptr);
                       return Built{RepeatForever::create(RepeatForever::create(parts)), fade};
                   }});
    all.push_back({"curve eases on leaves, at the top and three sequences deep", [] {
                       auto* scale = ScaleBy::create(0.2f, 1.25f);
                       auto* deep = Sequence::create(MoveBy::create(0.15f, Vec2(3, 4)), EaseSineOut::create(scale),
                                                     FadeTo::create(0.1f, 30), nullptr);
                       return Built{RepeatForever::create(Sequence::create(
                                        EaseSineInOut::create(RotateBy::create(0.1f, 15)), deep, nullptr)),
                                    scale};
                   }});
    all.push_back({"a repeated eased leaf", [] {
                       auto* turn = RotateBy::create(0.3f, -20);
                       return Built{RepeatForever::create(EaseSineIn::create(turn)), turn};
                   }});
    for (const Chain& chain : all) {
        SCOPED_TRACE(chain.name);
        Node* node = held();
        const Built built = start(chain, node);
        Twin ref = twin(chain);
        EXPECT_TRUE(manager->runsInRecord(built.root));
        for (int frame = 0; frame < 240; ++frame) {
            const float dt = frame % 9 == 8 ? 0.0f : (frame % 5 == 4 ? 0.021f : 1.0f / 60.0f);
            step(dt);
            ref.step(dt);
            expectSameNode(node, ref.node, frame);
            EXPECT_EQ(running(node), ref.running);
        }
    }
}

// Each poke reads or changes the running chain from outside, once, on both
// twins; both go on alike, the record having been written back.
TEST_F(ActionRecords, LookingAtOrChangingARunningChainSettlesItInStep)
{
    struct Poke {
        const char* name;
        std::function<float(const Built&)> apply;  // a value read, compared between the twins
    };
    const std::vector<Poke> pokes = {
        {"the inner clock", [](const Built& b) { return b.inner->getElapsed(); }},
        {"the root clock",
         [](const Built& b) {
             auto* interval = dynamic_cast<ActionInterval*>(b.root);
             return interval->getElapsed() + (interval->isDone() ? 100.0f : 0.0f);
         }},
        {"the inner target", [](const Built& b) { return b.inner->getTarget() != nullptr ? 1.0f : 0.0f; }},
        {"a new inner duration",
         [](const Built& b) {
             b.inner->setDuration(b.inner->getDuration() * 2);
             return 0.0f;
         }},
        {"an outside step of the inner action",
         [](const Built& b) {
             b.inner->step(0.01f);
             return b.inner->getElapsed();
         }},
        {"the root stopped and started again",
         [](const Built& b) {
             Node* target = b.root->getOriginalTarget();
             b.root->stop();
             b.root->startWithTarget(target);
             return 0.0f;
         }},
    };
    for (const Chain& chain : chains()) {
        for (const Poke& poke : pokes) {
            SCOPED_TRACE(std::string(chain.name) + " / " + poke.name);
            Node* node = held();
            const Built built = start(chain, node);
            Twin ref = twin(chain);
            int frame = 0;
            for (float dt : kFrames) {
                if (frame == 4) {
                    EXPECT_TRUE(manager->runsInRecord(built.root));
                    EXPECT_EQ(bits(poke.apply(built)), bits(poke.apply(ref.built)));
                    EXPECT_FALSE(manager->runsInRecord(built.root));
                }
                step(dt);
                ref.step(dt);
                expectSameNode(node, ref.node, frame++);
            }
            manager->removeAllActionsFromTarget(node);
        }
    }
}

TEST_F(ActionRecords, SharedDerivedOrForeignActionsStayOnTheirObjects)
{
    // One move twice in one sequence, and one turn in two running chains:
    // their state is shared, as the objects share it.
    auto* move = MoveBy::create(0.3f, Vec2(10, 0));
    Node* twice = held();
    run(Sequence::create(move, move, nullptr), twice);
    EXPECT_FALSE(manager->runsInRecord(manager->getActionByTag(Action::INVALID_TAG, twice)));

    auto* turn = RotateBy::create(0.5f, 45);
    Node* first = held();
    Node* second = held();
    auto* one = Sequence::create(turn, DelayTime::create(0.5f), nullptr);
    run(one, first);
    EXPECT_TRUE(manager->runsInRecord(one));
    auto* other = Sequence::create(DelayTime::create(0.1f), turn, nullptr);
    run(other, second);
    EXPECT_FALSE(manager->runsInRecord(other));
    step(0.2f, 2);  // the second chain starts the shared turn: the first is settled
    EXPECT_FALSE(manager->runsInRecord(one));
    EXPECT_EQ(turn->getTarget(), second);

    // A move started on another node keeps its chain on the objects.
    auto* foreign = MoveBy::create(1, Vec2(1, 1));
    Node* elsewhere = held();
    foreign->startWithTarget(elsewhere);
    Node* node = held();
    auto* chain = Sequence::create(DelayTime::create(1), foreign, nullptr);
    run(chain, node);
    EXPECT_FALSE(manager->runsInRecord(chain));

    // 3D turns and moves to a point are not stepped from records.
    for (Action* action :
         std::vector<Action*>{Sequence::create(RotateBy::create(1, Vec3(0, 0, 10)), DelayTime::create(1), nullptr),
                              Sequence::create(MoveTo::create(1, Vec2(4, 4)), DelayTime::create(1), nullptr)}) {
        Node* target = held();
        run(action, target);
        EXPECT_FALSE(manager->runsInRecord(action));
    }
}

// A probe on a node added earlier removes or reads the chain of a later node
// in the middle of a pass: the chain's objects hold its state as of its
// last step, as the twin's do.
TEST_F(ActionRecords, AChainRemovedOrReadFromAHandlerLeavesItsObjectsInStep)
{
    const Chain chain = chains()[0];
    for (bool removeAll : {false, true}) {
        SCOPED_TRACE(removeAll);
        Node* watcher = held();
        Node* node = held();
        Built built;
        float seen = -1;
        int frames = 0;
        Probe* handler = probe(10, "handler");
        handler->hook = [&](Probe*) {
            if (++frames != 5) {
                return;
            }
            if (removeAll) {
                manager->removeAllActionsFromTarget(node);
            } else {
                manager->removeAction(built.root);
            }
            seen = built.inner->getElapsed();
        };
        run(handler, watcher);
        built = start(chain, node);
        built.root->retain();
        Twin ref = twin(chain);
        for (int i = 0; i < 6; ++i) {
            step(0.1f);
            if (i < 4) {
                ref.step(0.1f);
            }
        }
        EXPECT_FALSE(running(node));
        EXPECT_EQ(bits(seen), bits(ref.built.inner->getElapsed()));
        EXPECT_EQ(bits(built.inner->getElapsed()), bits(ref.built.inner->getElapsed()));
        EXPECT_EQ(built.inner->getTarget(), node);  // removed, never stopped
        expectSameNode(node, ref.node, 0);
        built.root->release();
        manager->removeAllActionsFromTarget(watcher);
    }
}

} // namespace

// ---- what node setters run in the middle of a pass ------------------------

namespace kite::testing {
namespace {

// A node whose position and opacity setters run a hook after they set: code
// of a derived node that the walk reaches between two entries' steps.
class HookedNode : public Node {
public:
    static HookedNode* make()
    {
        auto* node = new HookedNode();
        node->init();
        return node;
    }
    void setPosition(const Vec2& position) override
    {
        Node::setPosition(position);
        fire();
    }
    void setOpacity(uint8_t opacity) override
    {
        Node::setOpacity(opacity);
        fire();
    }
    std::function<void()> hook;

private:
    void fire()
    {
        if (hook) {
            hook();
        }
    }
};

} // namespace
} // namespace kite::testing

namespace {

// Code run in the middle of a pass reaches into the chain of a later node,
// once: a setter override of an earlier node, or an action of the later
// node's own entry stepped just before its chain. The later node goes on as
// its twin, to which the same is done at the same point of the frame (before
// the chain's step). The entries of a pass are stepped in runs; the earlier
// node lies in the same run as the later one, or in the run before.
TEST_F(ActionRecords, CodeChangingALaterChainMidPassKeepsItInStep)
{
    struct Change {
        const char* name;
        // Done to the later node, whose chain is built (on both sides); returns
        // the chain that goes on in its place, or null when none does.
        std::function<Action*(ActionManager*, Node*, const Built&, bool twin)> apply;
    };
    const Chain endless = chains()[0];
    const std::vector<Change> changes = {
        {"its inner clock read",
         [](ActionManager*, Node*, const Built& b, bool) {
             b.inner->getElapsed();
             return b.root;
         }},
        {"its chain removed",
         [](ActionManager* m, Node*, const Built& b, bool twin) -> Action* {
             if (!twin) {
                 m->removeAction(b.root);
             }
             return nullptr;
         }},
        {"its chain removed and a like one added",
         [endless](ActionManager* m, Node* node, const Built& b, bool twin) -> Action* {
             Built again = endless.make();
             if (twin) {
                 again.root->startWithTarget(node);
             } else {
                 // Its record takes the memory the removed one's had.
                 m->removeAction(b.root);
                 m->addAction(again.root, node, false);
             }
             return again.root;
         }},
        {"its target paused",
         [](ActionManager* m, Node* node, const Built&, bool twin) -> Action* {
             if (!twin) {
                 m->pauseTarget(node);
             }
             return nullptr;
         }},
        {"its whole entry removed",
         [](ActionManager* m, Node* node, const Built&, bool twin) -> Action* {
             if (!twin) {
                 m->removeAllActionsFromTarget(node);
             }
             return nullptr;
         }},
    };
    constexpr int kChangeFrame = 5;
    constexpr float kDt = 1.0f / 60.0f;
    for (const Change& change : changes) {
        for (int between : {-1, 0, 1, 40}) {  // -1: from the later entry's own action
            SCOPED_TRACE(std::string(change.name) + " / " + std::to_string(between));
            auto* earlier = HookedNode::make();
            owned.push_back(earlier);
            run(MoveBy::create(5, Vec2(1, 1)), earlier);
            for (int i = 0; i < between; ++i) {
                // Records and actions of another kind alternately.
                Node* other = held();
                if (i % 2 == 0) {
                    run(probe(10, "between"), other);
                } else {
                    start(endless, other);
                }
            }
            Node* later = held();
            Probe* before = probe(10, "before");  // stepped just before the chain
            run(before, later);
            Built built = start(endless, later);
            built.root->retain();
            Node* last = held();  // after it, left alone
            const Built lastBuilt = start(endless, last);
            Twin ref = twin(endless);
            Twin lastRef = twin(endless);

            int frame = 0;
            bool changed = false;
            const auto changeOnce = [&] {
                if (frame == kChangeFrame && !changed) {
                    changed = true;
                    change.apply(manager, later, built, false);
                }
            };
            if (between < 0) {
                before->hook = [&](Probe*) { changeOnce(); };
            } else {
                earlier->hook = changeOnce;
            }
            // A pause takes hold from the next entry on: the entry that pauses
            // itself steps the rest of its actions in that frame.
            const bool stopsAfterThisFrame = between < 0 && std::string(change.name) == "its target paused";
            for (; frame < 40; ++frame) {
                step(kDt);
                if (frame == kChangeFrame) {
                    ASSERT_TRUE(changed);
                    Action* goesOn = change.apply(manager, ref.node, ref.built, true);
                    if (goesOn == nullptr && !stopsAfterThisFrame) {
                        ref.running = false;
                    } else if (goesOn != nullptr && goesOn != ref.built.root) {
                        goesOn->retain();
                        twins.push_back(goesOn);
                        ref.built.root = goesOn;
                    }
                }
                ref.step(kDt);
                if (frame == kChangeFrame && stopsAfterThisFrame) {
                    ref.running = false;
                }
                lastRef.step(kDt);
                expectSameNode(later, ref.node, frame);
                expectSameNode(last, lastRef.node, frame);
            }
            EXPECT_TRUE(manager->runsInRecord(lastBuilt.root));
            built.root->release();
            manager->removeAllActions();
        }
    }
}

// The node's own setter changes its chain in the middle of a steady frame
// of it (the chain the entry's only action): the frame ends as the objects'
// step would, and the chain then runs on, or not at all, as told. An action
// added there is stepped in the same pass, after the chain.
TEST_F(ActionRecords, ItsOwnSetterChangingTheChainMidFrameKeepsItInStep)
{
    struct Change {
        const char* name;
        bool goesOn;   // the chain is stepped in later frames
        bool removed;  // the manager lets go of it
        std::function<void(ActionManager*, Node*, const Built&)> apply;
    };
    const Chain endless = chains()[0];
    Probe* added = nullptr;
    Action* replacement = nullptr;  // a like chain started in its place
    const std::vector<Change> changes = {
        {"its inner clock read", true, false, [](ActionManager*, Node*, const Built& b) { b.inner->getElapsed(); }},
        {"its chain removed", false, true, [](ActionManager* m, Node*, const Built& b) { m->removeAction(b.root); }},
        {"its entry removed", false, true,
         [](ActionManager* m, Node* node, const Built&) { m->removeAllActionsFromTarget(node); }},
        {"its target paused", false, false, [](ActionManager* m, Node* node, const Built&) { m->pauseTarget(node); }},
        {"an action added", true, false,
         [&](ActionManager* m, Node* node, const Built&) {
             added = probe(10, "added");
             m->addAction(added, node, false);
         }},
        {"its chain removed and a like one added", false, true,
         [&](ActionManager* m, Node* node, const Built& b) {
             m->removeAction(b.root);
             replacement = endless.make().root;
             m->addAction(replacement, node, false);
         }},
    };
    constexpr int kChangeFrame = 5;  // a steady frame of the move
    constexpr float kDt = 1.0f / 60.0f;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        added = nullptr;
        replacement = nullptr;
        auto* node = HookedNode::make();
        owned.push_back(node);
        Built built = start(endless, node);
        built.root->retain();
        const unsigned int held = built.root->getReferenceCount();
        Twin ref = twin(endless);
        int frame = 0;
        bool changed = false;
        node->hook = [&] {
            if (frame == kChangeFrame && !changed) {
                changed = true;
                change.apply(manager, node, built);
            }
        };
        for (; frame < 40; ++frame) {
            step(kDt);
            ref.step(kDt);
            if (frame == kChangeFrame) {
                ref.running = change.goesOn;
                if (added != nullptr) {
                    EXPECT_EQ(added->values.size(), 1u);  // stepped in the pass that added it
                }
                if (replacement != nullptr) {  // started and stepped in the same pass
                    ref.built = endless.make();
                    ref.built.root->retain();
                    twins.push_back(ref.built.root);
                    ref.built.root->startWithTarget(ref.node);
                    ref.running = true;
                    ref.step(kDt);
                }
            }
            expectSameNode(node, ref.node, frame);
        }
        EXPECT_EQ(running(node), !change.removed || replacement != nullptr);
        EXPECT_EQ(built.root->getReferenceCount(), change.removed ? held - 1 : held);
        built.root->release();
        manager->removeAllActionsFromTarget(node);
    }
}

} // namespace
