// Cost of a frame of the scene graph and of the action manager:
// - visiting 10,000 nodes, flat (one parent) and 10 levels deep (chains of
//   ten), with every node moved before the frame ("dirty") or none ("clean");
// - the action manager stepping 10,000 running actions (1,000 targets with
//   ten actions each).
// Each iteration also times a baseline in the same run: for the visits, the
// raw Mat4 products a visit must at least compute (one per node); for the
// manager, a plain loop stepping the same number of actions. "ratio" is the
// measured time over the baseline's. The pass that moves every node before a
// dirty visit is timed apart ("setters_us"), outside the visit's figure.

#include "kite/actions/Action.h"
#include "kite/actions/ActionManager.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/scene/Node.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace kite;

namespace {

constexpr int kNodes = 10000;
constexpr int kDepth = 10;

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

struct Tree {
    Node* root = nullptr;
    std::vector<Node*> nodes;  // every node but the root

    Tree(bool deep)
    {
        root = Node::create();
        root->retain();
        nodes.reserve(kNodes);
        Node* parent = root;
        for (int i = 0; i < kNodes; ++i) {
            if (deep && i % kDepth == 0) {
                parent = root;
            }
            Node* node = Node::create();
            node->setContentSize(Size(10, 10));
            node->setAnchorPoint(Vec2(0.5f, 0.5f));
            node->setPosition(float(i % 100), float(i / 100));
            node->setRotation(float(i % 7));
            parent->addChild(node, i % 3 - 1);
            nodes.push_back(node);
            if (deep) {
                parent = node;
            }
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        root->visit(nullptr, Mat4::IDENTITY, true);  // sorted and clean
    }
    ~Tree() { root->release(); }
};

// The baseline of a visit: one parent x local product per node.
double rawProducts(const std::vector<Mat4>& locals, std::vector<Mat4>& out)
{
    const auto t0 = std::chrono::steady_clock::now();
    Mat4 parent;
    Mat4::createTranslation(1, 2, 0, &parent);
    for (size_t i = 0; i < locals.size(); ++i) {
        out[i] = parent * locals[i];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    return seconds(t0);
}

void visitFrames(benchmark::State& state, bool deep, bool dirty)
{
    MatrixStack stack;
    RunningLoop loop;
    loop.matrixStack = &stack;
    RunningLoop::install(&loop);
    Tree tree(deep);
    std::vector<Mat4> locals;
    locals.reserve(tree.nodes.size());
    for (Node* node : tree.nodes) {
        locals.push_back(node->getNodeToParentTransform());
    }
    std::vector<Mat4> out(locals.size());

    double visitTime = 0;
    double setterTime = 0;
    double baseTime = 0;
    float wobble = 0;
    for (auto _ : state) {
        // Moving the nodes is timed on its own: the visit and its baseline
        // start from the same changed nodes.
        if (dirty) {
            const auto s0 = std::chrono::steady_clock::now();
            wobble = wobble == 0 ? 0.5f : 0;
            for (Node* node : tree.nodes) {
                node->setPositionZ(wobble);
            }
            setterTime += seconds(s0);
        }
        const auto t0 = std::chrono::steady_clock::now();
        tree.root->visit(nullptr, Mat4::IDENTITY, false);
        visitTime += seconds(t0);
        baseTime += rawProducts(locals, out);
    }
    RunningLoop::install(nullptr);

    const double frames = double(state.iterations());
    state.counters["frame_us"] = visitTime * 1e6 / frames;
    state.counters["setters_us"] = setterTime * 1e6 / frames;
    state.counters["ns_per_node"] = visitTime * 1e9 / frames / kNodes;
    state.counters["baseline_ns_per_node"] = baseTime * 1e9 / frames / kNodes;
    state.counters["ratio"] = visitTime / baseTime;
}

void BM_VisitFlatDirty(benchmark::State& state) { visitFrames(state, false, true); }
void BM_VisitFlatClean(benchmark::State& state) { visitFrames(state, false, false); }
void BM_VisitDeepDirty(benchmark::State& state) { visitFrames(state, true, true); }
void BM_VisitDeepClean(benchmark::State& state) { visitFrames(state, true, false); }
BENCHMARK(BM_VisitFlatDirty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisitFlatClean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisitDeepDirty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisitDeepClean)->Unit(benchmark::kMicrosecond);

// An action that never ends and moves its target a little each step.
class Drift : public ActionInterval {
public:
    static Drift* create()
    {
        auto* drift = new Drift();
        drift->initWithDuration(1e9f);
        drift->autorelease();
        return drift;
    }
    void update(float t) override { _target->setPositionX(t); }
    Drift* clone() const override { return create(); }
    Drift* reverse() const override { return create(); }
};

void BM_ActionManagerStep(benchmark::State& state)
{
    constexpr int kTargets = 1000;
    constexpr int kPerTarget = 10;
    auto* manager = new ActionManager();
    std::vector<Node*> targets;
    std::vector<Action*> plain;  // the same number of actions, stepped directly
    for (int i = 0; i < kTargets; ++i) {
        Node* node = Node::create();
        node->retain();
        targets.push_back(node);
        for (int k = 0; k < kPerTarget; ++k) {
            manager->addAction(Drift::create(), node, false);
            Drift* alone = Drift::create();
            alone->retain();
            alone->startWithTarget(node);
            plain.push_back(alone);
        }
    }
    PoolManager::getInstance()->getCurrentPool()->clear();

    double managerTime = 0;
    double baseTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        manager->update(0.016f);
        managerTime += seconds(t0);

        t0 = std::chrono::steady_clock::now();
        for (Action* action : plain) {
            action->step(0.016f);
            benchmark::DoNotOptimize(action->isDone());
        }
        baseTime += seconds(t0);
    }

    const double frames = double(state.iterations());
    const double actions = double(kTargets * kPerTarget);
    state.counters["frame_us"] = managerTime * 1e6 / frames;
    state.counters["ns_per_action"] = managerTime * 1e9 / frames / actions;
    state.counters["baseline_ns_per_action"] = baseTime * 1e9 / frames / actions;
    state.counters["ratio"] = managerTime / baseTime;

    manager->removeAllActions();
    manager->release();
    for (Action* action : plain) {
        action->release();
    }
    for (Node* node : targets) {
        node->release();
    }
}
BENCHMARK(BM_ActionManagerStep)->Unit(benchmark::kMicrosecond);

} // namespace
