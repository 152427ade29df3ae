// Cost of a frame of 10,000 nodes, each running a sequence of a move (1 s)
// and an eased scale (a sine in-out ease around a scale, 1 s), stepped
// through the action manager at 60 frames a second. Whenever the sequences
// end (every 121 frames) fresh ones are added outside the timed part.
// Each iteration also times a baseline in the same run: the same arithmetic
// done directly, a per-node clock turned into progress, the move's position
// or the eased scale computed and set through the same node setters.
// "ratio" is the manager's time over the baseline's. Of the manager's time,
// "end_us" is the share of the frames in which the sequences end (stopped,
// taken off their nodes, their objects freed), and "release_us" what
// freeing as many like chains costs alone: chains made right after the
// manager's, untouched since, released when those end.
//
// A second benchmark runs RepeatForever(Sequence(MoveBy, RotateBy, FadeTo))
// on 10,000 nodes (not drawn) against the same tweening written directly:
// a per-node clock turned into the running phase and its progress, the
// position, rotation or opacity computed and set through the same setters.

#include "kite/actions/ActionManager.h"
#include "kite/actions/ActionStepping.h"
#include "kite/actions/CompositeActions.h"
#include "kite/actions/EaseActions.h"
#include "kite/actions/LookActions.h"
#include "kite/actions/TransformActions.h"
#include "kite/actions/TweenFunction.h"
#include "kite/scene/Node.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace kite;

namespace {

constexpr int kNodes = 10000;
constexpr float kDt = 1.0f / 60.0f;

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// What the baseline keeps per node: the clock and the start values.
struct Direct {
    Node* node = nullptr;
    float elapsed = 0;
    bool first = true;
    Vec2 start;
    float startScale = 1;
};

Sequence* moveThenEasedScale()
{
    return Sequence::create(MoveBy::create(1, Vec2(100, 50)), EaseSineInOut::create(ScaleBy::create(1, 2)), nullptr);
}

// Starts the manager's sequences, then makes as many like chains kept
// aside for the release floor. Each set is made in a run of its own: made
// one beside the other, the aside chains spread the manager's memory and
// slowed its frames.
void startSequences(ActionManager* manager, const std::vector<Node*>& nodes, std::vector<Action*>& aside)
{
    for (Node* node : nodes) {
        node->setPosition(Vec2(0, 0));
        node->setScale(1);
        manager->addAction(moveThenEasedScale(), node, false);
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        Action* kept = moveThenEasedScale();
        kept->retain();
        aside.push_back(kept);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void directFrame(std::vector<Direct>& all)
{
    const Vec2 delta(100, 50);
    for (Direct& d : all) {
        if (d.first) {
            d.first = false;
            d.elapsed = 0;
            d.start = d.node->getPosition();
            d.startScale = d.node->getScaleX();
        } else {
            d.elapsed += kDt;
        }
        const float t = std::min(d.elapsed / 2.0f, 1.0f);
        if (t < 0.5f) {
            d.node->setPosition(d.start + delta * (t / 0.5f));
        } else {
            const float eased = tweenfunc::sineEaseInOut((t - 0.5f) / 0.5f);
            const float s = d.startScale + (d.startScale * 2 - d.startScale) * eased;
            d.node->setScaleX(s);
            d.node->setScaleY(s);
            d.node->setScaleZ(s);
        }
        if (t >= 1.0f) {
            d.first = true;
            d.node->setPosition(Vec2(0, 0));
            d.node->setScale(1);
        }
    }
}

void BM_SequenceOfMoveAndEasedScale(benchmark::State& state)
{
    auto* manager = new ActionManager();
    std::vector<Node*> nodes;
    std::vector<Direct> direct(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        Node* node = Node::create();
        node->retain();
        nodes.push_back(node);
        Node* other = Node::create();
        other->retain();
        direct[i].node = other;
    }
    std::vector<Action*> aside;
    startSequences(manager, nodes, aside);

    double managerTime = 0;
    double baseTime = 0;
    double endTime = 0;
    double releaseTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        manager->update(kDt);
        const double frame = seconds(t0);
        managerTime += frame;

        t0 = std::chrono::steady_clock::now();
        directFrame(direct);
        baseTime += seconds(t0);

        if (manager->getNumberOfRunningActionsInTarget(nodes.front()) == 0) {
            endTime += frame;
            t0 = std::chrono::steady_clock::now();
            for (Action* kept : aside) {
                kept->release();
            }
            releaseTime += seconds(t0);
            state.PauseTiming();
            aside.clear();
            startSequences(manager, nodes, aside);
            state.ResumeTiming();
        }
    }

    const double frames = double(state.iterations());
    state.counters["frame_us"] = managerTime * 1e6 / frames;
    state.counters["ns_per_action"] = managerTime * 1e9 / frames / kNodes;
    state.counters["baseline_frame_us"] = baseTime * 1e6 / frames;
    state.counters["baseline_ns_per_node"] = baseTime * 1e9 / frames / kNodes;
    state.counters["ratio"] = managerTime / baseTime;
    state.counters["end_us"] = endTime * 1e6 / frames;
    state.counters["release_us"] = releaseTime * 1e6 / frames;

    manager->removeAllActions();
    manager->release();
    for (Action* kept : aside) {
        kept->release();
    }
    for (int i = 0; i < kNodes; ++i) {
        nodes[i]->release();
        direct[i].node->release();
    }
}
BENCHMARK(BM_SequenceOfMoveAndEasedScale)->Unit(benchmark::kMicrosecond);

// ---- RepeatForever(Sequence(MoveBy, RotateBy, FadeTo)) ----------------------

constexpr float kPhase = 0.5f;  // each of the three actions lasts this long
const Vec2 kMove(12, 6);
constexpr float kTurn = 90;
constexpr uint8_t kFadeTo = 40;

// The baseline's state per node: the running phase, its clock and the value
// the phase started from.
struct Tween {
    Node* node = nullptr;
    int phase = -1;
    float elapsed = 0;
    Vec2 startPosition;
    float startAngleX = 0;
    float startAngleY = 0;
    uint8_t startOpacity = 255;
};

void setPhaseValue(Tween& w, float t)
{
    switch (w.phase) {
    case 0:
        w.node->setPosition(w.startPosition + kMove * t);
        break;
    case 1:
        w.node->setRotationSkewX(w.startAngleX + kTurn * t);
        w.node->setRotationSkewY(w.startAngleY + kTurn * t);
        break;
    default:
        w.node->setOpacity(static_cast<uint8_t>(
            static_cast<int>(w.startOpacity + static_cast<float>(kFadeTo - w.startOpacity) * t)));
        break;
    }
}

void enterPhase(Tween& w, int phase)
{
    w.phase = phase;
    switch (phase) {
    case 0:
        w.startPosition = w.node->getPosition();
        break;
    case 1:
        w.startAngleX = w.node->getRotationSkewX();
        w.startAngleY = w.node->getRotationSkewY();
        break;
    default:
        w.startOpacity = w.node->getOpacity();
        break;
    }
}

// The endless chain's splits, as its sequences work them out (a sequence
// of three is one of two whose first is a sequence of two).
const float kOuterSplit = sequenceSplit(2 * kPhase, 3 * kPhase);
const float kInnerSplit = sequenceSplit(kPhase, 2 * kPhase);

// The chain both benchmarks below run on every node.
RepeatForever* endlessChain()
{
    return RepeatForever::create(Sequence::create(MoveBy::create(kPhase, kMove), RotateBy::create(kPhase, kTurn),
                                                  FadeTo::create(kPhase, kFadeTo), nullptr));
}

void tweenFrame(std::vector<Tween>& all)
{
    for (Tween& w : all) {
        if (w.phase < 0) {
            enterPhase(w, 0);
            w.elapsed = 0;
        } else {
            w.elapsed += kDt;
        }
        while (w.elapsed >= kPhase * float(w.phase + 1)) {
            setPhaseValue(w, 1.0f);
            if (w.phase == 2) {
                w.elapsed -= 3 * kPhase;
                enterPhase(w, 0);
            } else {
                enterPhase(w, w.phase + 1);
            }
        }
        setPhaseValue(w, (w.elapsed - kPhase * float(w.phase)) / kPhase);
    }
}

// Each node made with the endless chain started in manager, then the
// baseline's node for direct: the layout the endless chain's benchmarks
// share.
void makeEndlessNodes(ActionManager* manager, std::vector<Node*>& nodes, std::vector<Tween>& direct)
{
    for (size_t i = 0; i < direct.size(); ++i) {
        Node* node = Node::create();
        node->retain();
        nodes.push_back(node);
        manager->addAction(endlessChain(), node, false);
        Node* other = Node::create();
        other->retain();
        direct[i].node = other;
    }
}

// The set-up of the endless chain's benchmarks against the baseline: each
// node made with the chain, started in a manager, then the baseline's node,
// so that every benchmark made through here lays its nodes out alike.
// prepare(manager, nodes) runs once the nodes are made; frame() is the
// frame timed against the baseline's. Reports "frame_us", the baseline's
// and their "ratio".
template <class Prepare, class Frame>
void endlessAgainstBaseline(benchmark::State& state, Prepare&& prepare, Frame&& frame)
{
    auto* manager = new ActionManager();
    std::vector<Node*> nodes;
    std::vector<Tween> direct(kNodes);
    makeEndlessNodes(manager, nodes, direct);
    PoolManager::getInstance()->getCurrentPool()->clear();
    prepare(manager, nodes);

    double frameTime = 0;
    double baseTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        frame();
        frameTime += seconds(t0);

        t0 = std::chrono::steady_clock::now();
        tweenFrame(direct);
        baseTime += seconds(t0);
    }

    const double frames = double(state.iterations());
    state.counters["frame_us"] = frameTime * 1e6 / frames;
    state.counters["baseline_frame_us"] = baseTime * 1e6 / frames;
    state.counters["ratio"] = frameTime / baseTime;

    manager->removeAllActions();
    manager->release();
    for (int i = 0; i < kNodes; ++i) {
        nodes[size_t(i)]->release();
        direct[size_t(i)].node->release();
    }
}

void BM_RepeatForeverMoveRotateFade(benchmark::State& state)
{
    ActionManager* stepped = nullptr;
    endlessAgainstBaseline(
        state, [&](ActionManager* manager, const std::vector<Node*>&) { stepped = manager; },
        [&] { stepped->update(kDt); });
}
BENCHMARK(BM_RepeatForeverMoveRotateFade)->Unit(benchmark::kMicrosecond);

// What the endless chain's frame cannot go below, each part timed in the
// same run as the manager and the baseline above (in us per frame):
// - walk_us: the manager's pass over as many entries holding the same
//   chain, their targets paused (the walk with nothing to step);
// - setters_us: the baseline's setter calls alone, on nodes of their own,
//   with the values its arithmetic gave worked out beforehand;
// - arithmetic_us: the chain's arithmetic alone, in one loop over compact
//   per-node clocks: the clock over the duration, then each sequence's
//   split (the same divisions, dependent within a node, none of them
//   waiting on another node's);
// - direct_us: the chain written out by hand, with no manager: one line of
//   state per node (its clock and each part's start values), the chain's
//   shape known when compiled, the same divisions and updates as the
//   actions (so the same values as theirs), the same setters. What keeping
//   the actions' values costs at the least; "direct_ratio" is it over the
//   baseline.
struct Planned {
    Node* node = nullptr;
    int phase = 0;
    Vec2 position;
    float angle = 0;
    uint8_t opacity = 0;
};

// The state of the chain written out by hand, one line per node.
struct alignas(64) Written {
    Node* node = nullptr;
    float elapsed = 0;
    int part = -1;  // the running part, -1 before the first frame
    Vec2 start;     // the move's, stacked as the move action does
    Vec2 previous;
    float angleX = 0;
    float angleY = 0;
    uint8_t fromOpacity = 0;
};

// The part's start values, read from the node when it begins (as each
// action's start does).
void beginPart(Written& w, int part)
{
    w.part = part;
    if (part == 0) {
        w.start = w.node->getPosition();
        w.previous = w.start;
    } else if (part == 1) {
        w.angleX = w.node->getRotationSkewX();
        w.angleY = w.node->getRotationSkewY();
    } else {
        w.fromOpacity = w.node->getOpacity();
    }
}

void updatePart(Written& w, float t)
{
    if (w.part == 0) {
        w.previous = stackedMove(w.node, w.start, w.previous, kMove * t);
    } else if (w.part == 1) {
        w.node->setRotationSkewX(w.angleX + kTurn * t);
        w.node->setRotationSkewY(w.angleY + kTurn * t);
    } else {
        w.node->setOpacity(channel(w.fromOpacity + static_cast<float>(kFadeTo - w.fromOpacity) * t));
    }
}

// One frame: the clock over the sequence's duration, then its two splits.
void writtenFrame(std::vector<Written>& all)
{
    for (Written& w : all) {
        if (w.part < 0) {
            beginPart(w, 0);
        } else {
            w.elapsed += kDt;
        }
        if (w.elapsed >= 3 * kPhase) {
            updatePart(w, 1.0f);  // the last part ends, then all start over
            w.elapsed -= 3 * kPhase;
            beginPart(w, 0);
        }
        float t = ActionInterval::progressAt(w.elapsed, 3 * kPhase);
        int part = 2;
        if (sequencePartAt(t, kOuterSplit, t) == 0) {
            part = sequencePartAt(t, kInnerSplit, t);
        }
        while (w.part < part) {
            updatePart(w, 1.0f);
            beginPart(w, w.part + 1);
        }
        updatePart(w, t);
    }
}

void BM_RepeatForeverFloors(benchmark::State& state)
{
    auto* manager = new ActionManager();
    auto* paused = new ActionManager();
    std::vector<Node*> nodes;
    std::vector<Tween> direct(kNodes);
    std::vector<Planned> planned(kNodes);
    makeEndlessNodes(manager, nodes, direct);
    // Each set made in a run of its own, so that none spreads another's
    // memory.
    for (int i = 0; i < kNodes; ++i) {
        Node* still = Node::create();
        still->retain();
        nodes.push_back(still);
        paused->addAction(endlessChain(), still, true);
    }
    for (int i = 0; i < kNodes; ++i) {
        Node* set = Node::create();
        set->retain();
        planned[size_t(i)].node = set;
    }
    std::vector<Written> written(kNodes);
    for (Written& w : written) {
        w.node = Node::create();
        w.node->retain();
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    std::vector<float> clocks(kNodes, 0.0f);
    std::vector<float> times(kNodes, 0.0f);

    double managerTime = 0, baseTime = 0, walkTime = 0, setterTime = 0, arithmeticTime = 0, writtenTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        manager->update(kDt);
        managerTime += seconds(t0);

        t0 = std::chrono::steady_clock::now();
        tweenFrame(direct);
        baseTime += seconds(t0);

        t0 = std::chrono::steady_clock::now();
        paused->update(kDt);
        walkTime += seconds(t0);

        // The values the baseline set this frame, copied (not timed).
        for (size_t i = 0; i < direct.size(); ++i) {
            const Node* from = direct[i].node;
            planned[i] = {planned[i].node, direct[i].phase, from->getPosition(), from->getRotationSkewX(),
                          from->getOpacity()};
        }
        t0 = std::chrono::steady_clock::now();
        for (const Planned& p : planned) {
            switch (p.phase) {
            case 0:
                p.node->setPosition(p.position);
                break;
            case 1:
                p.node->setRotationSkewX(p.angle);
                p.node->setRotationSkewY(p.angle);
                break;
            default:
                p.node->setOpacity(p.opacity);
                break;
            }
        }
        setterTime += seconds(t0);

        t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < clocks.size(); ++i) {
            float elapsed = clocks[i] + kDt;
            if (elapsed >= 3 * kPhase) {
                elapsed = 0;
            }
            clocks[i] = elapsed;
            float part = 0;
            const float t = ActionInterval::progressAt(elapsed, 3 * kPhase);
            if (sequencePartAt(t, kOuterSplit, part) == 0) {
                sequencePartAt(part, kInnerSplit, part);
            }
            times[i] = part;
        }
        arithmeticTime += seconds(t0);
        benchmark::DoNotOptimize(times.data());

        t0 = std::chrono::steady_clock::now();
        writtenFrame(written);
        writtenTime += seconds(t0);
    }

    const double frames = double(state.iterations());
    state.counters["frame_us"] = managerTime * 1e6 / frames;
    state.counters["baseline_frame_us"] = baseTime * 1e6 / frames;
    state.counters["walk_us"] = walkTime * 1e6 / frames;
    state.counters["setters_us"] = setterTime * 1e6 / frames;
    state.counters["arithmetic_us"] = arithmeticTime * 1e6 / frames;
    state.counters["direct_us"] = writtenTime * 1e6 / frames;
    // 1 when every node written by hand ended the run with the same values
    // as the manager's.
    bool same = true;
    for (size_t i = 0; i < written.size(); ++i) {
        const Node* a = nodes[i];
        const Node* b = written[i].node;
        same = same && a->getPosition().x == b->getPosition().x && a->getPosition().y == b->getPosition().y
               && a->getRotationSkewX() == b->getRotationSkewX()
               && a->getRotationSkewY() == b->getRotationSkewY() && a->getOpacity() == b->getOpacity();
    }
    state.counters["direct_matches"] = same ? 1 : 0;
    state.counters["ratio"] = managerTime / baseTime;
    state.counters["direct_ratio"] = writtenTime / baseTime;

    manager->removeAllActions();
    manager->release();
    paused->removeAllActions();
    paused->release();
    for (Node* node : nodes) {
        node->release();
    }
    for (size_t i = 0; i < direct.size(); ++i) {
        direct[i].node->release();
        planned[i].node->release();
        written[i].node->release();
    }
}
BENCHMARK(BM_RepeatForeverFloors)->Unit(benchmark::kMicrosecond);

// The endless chain written by hand (as in the floors above) on nodes laid
// out as BM_RepeatForeverMoveRotateFade lays out the manager's: the same
// set-up, each node made with its chain and started in a manager, then the
// baseline's node, but the frames run the hand-written loop on those nodes
// and never step the manager. Where nodes lie moves these ratios as much as
// the code does, so this "ratio", set beside that benchmark's, says what
// the chain costs written by hand, keeping the actions' values, on the same
// memory as the manager's.
void BM_RepeatForeverWrittenByHand(benchmark::State& state)
{
    std::vector<Written> written(kNodes);
    endlessAgainstBaseline(
        state,
        [&](ActionManager*, const std::vector<Node*>& nodes) {
            for (size_t i = 0; i < nodes.size(); ++i) {
                written[i].node = nodes[i];
            }
        },
        [&] { writtenFrame(written); });
}
BENCHMARK(BM_RepeatForeverWrittenByHand)->Unit(benchmark::kMicrosecond);

} // namespace
