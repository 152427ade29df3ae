// Dispatch cost of the event dispatcher: one touch through scene-graph
// listeners on a node tree, and one custom event through fixed listeners.

#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Node.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace kite;

namespace {

// A running scene of nodeCount nodes (a tree with ten children per node,
// filled breadth first) with one touch listener on every listenerCount-th
// node; no listener claims the touch, so each dispatch walks them all.
class TouchScene {
public:
    TouchScene(int nodeCount, int listenerCount)
    {
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        RunningLoop loop;
        loop.eventDispatcher = dispatcher;
        RunningLoop::install(&loop);
        std::vector<Node*> nodes;
        nodes.reserve(static_cast<size_t>(nodeCount));
        scene = Node::create();
        scene->retain();
        nodes.push_back(scene);
        for (int i = 1; i < nodeCount; ++i) {
            Node* node = Node::create();
            nodes[static_cast<size_t>((i - 1) / 10)]->addChild(node, i % 3 - 1);
            nodes.push_back(node);
        }
        RunningLoop::install(nullptr);
        for (Node* node : nodes) {
            node->sortAllChildren();
        }
        dispatcher->setRunningSceneProvider([this]() -> EventNode* { return scene; });
        scene->onEnter();

        const int step = std::max(1, nodeCount / listenerCount);
        for (int i = 0, added = 0; i < nodeCount && added < listenerCount; i += step, ++added) {
            auto* listener = EventListenerTouchOneByOne::create();
            listener->onTouchBegan = [this](Touch*, Event*) { ++calls; return false; };
            dispatcher->addEventListenerWithSceneGraphPriority(listener, nodes[static_cast<size_t>(i)]);
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        touch.setTouchInfo(0, 100, 100);
        event.setEventCode(EventTouch::EventCode::BEGAN);
        event.setTouches({&touch});
    }

    ~TouchScene()
    {
        scene->onExit();
        scene->release();
        dispatcher->release();
    }

    EventDispatcher* dispatcher = nullptr;
    Node* scene = nullptr;
    Touch touch;
    EventTouch event;
    long calls = 0;
};

void BM_TouchThroughSceneGraphListeners(benchmark::State& state)
{
    const int listeners = static_cast<int>(state.range(0));
    TouchScene rig(std::max(5000, listeners), listeners);
    rig.dispatcher->dispatchEvent(&rig.event);  // the first dispatch ranks the nodes
    for (auto _ : state) {
        rig.dispatcher->dispatchEvent(&rig.event);
    }
    benchmark::DoNotOptimize(rig.calls);
    state.SetComplexityN(listeners);
    state.counters["listeners_called"] = benchmark::Counter(
        static_cast<double>(rig.calls) / static_cast<double>(state.iterations() + 1));
}
BENCHMARK(BM_TouchThroughSceneGraphListeners)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

// The same, with the tree re-ranked before every dispatch (as after a z-order
// change or a node entering).
void BM_TouchWithReRanking(benchmark::State& state)
{
    const int listeners = static_cast<int>(state.range(0));
    TouchScene rig(std::max(5000, listeners), listeners);
    for (auto _ : state) {
        rig.dispatcher->setDirtyForNode(rig.scene);
        rig.dispatcher->dispatchEvent(&rig.event);
    }
    state.SetComplexityN(listeners);
}
BENCHMARK(BM_TouchWithReRanking)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

void BM_CustomEventThroughFixedListeners(benchmark::State& state)
{
    const int listeners = static_cast<int>(state.range(0));
    auto* dispatcher = new EventDispatcher();
    dispatcher->setEnabled(true);
    long calls = 0;
    for (int i = 0; i < listeners; ++i) {
        auto* listener = EventListenerCustom::create("bench", [&calls](EventCustom*) { ++calls; });
        dispatcher->addEventListenerWithFixedPriority(listener, (i % 7) - 3 == 0 ? 1 : (i % 7) - 3);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    int payload = 0;
    dispatcher->dispatchCustomEvent("bench", &payload);  // the first dispatch sorts
    for (auto _ : state) {
        dispatcher->dispatchCustomEvent("bench", &payload);
    }
    benchmark::DoNotOptimize(calls);
    state.SetComplexityN(listeners);
    dispatcher->release();
}
BENCHMARK(BM_CustomEventThroughFixedListeners)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

} // namespace
