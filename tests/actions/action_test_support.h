#pragma once
// Shared pieces of the action tests: a manager that the nodes made here use,
// nodes held by the test, stepping with a fixed delta, and a probe action
// that writes down every update and stop.

#include "kite/actions/Action.h"
#include "kite/actions/ActionManager.h"
#include "kite/foundation/Log.h"
#include "kite/scene/Node.h"

#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kite::testing {

using Journal = std::vector<std::string>;

inline std::string number(float t)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", t);
    return text;
}

// An interval action that writes "<name> <t>" for each update and
// "<name> stop" when stopped; a hook runs inside each update; its reverse
// (when asked for) writes as "<name>~".
class Probe : public ActionInterval {
public:
    static Probe* create(float duration, Journal* journal, const std::string& name, bool reversible = true)
    {
        auto* probe = new Probe();
        probe->initWithDuration(duration);
        probe->_journal = journal;
        probe->_name = name;
        probe->_reversible = reversible;
        probe->autorelease();
        return probe;
    }
    void update(float t) override
    {
        _journal->push_back(_name + " " + number(t));
        values.push_back(t);
        if (hook) {
            hook(this);
        }
    }
    void stop() override
    {
        _journal->push_back(_name + " stop");
        if (onStop) {
            onStop();
        }
        ActionInterval::stop();
    }
    Probe* clone() const override { return create(_duration, _journal, _name, _reversible); }
    Probe* reverse() const override
    {
        return _reversible ? create(_duration, _journal, _name + "~", _reversible) : nullptr;
    }
    const std::string& name() const { return _name; }

    std::vector<float> values;
    std::function<void()> onStop;
    std::function<void(Probe*)> hook;

private:
    Journal* _journal = nullptr;
    std::string _name;
    bool _reversible = true;
};

// Error texts of the tagged log since the last call.
inline std::vector<std::string> errorTexts()
{
    std::vector<std::string> texts;
    for (const auto& [category, text] : cpp_log_take()) {
        EXPECT_EQ(category, "error");
        texts.push_back(text);
    }
    return texts;
}

class ActionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpp_log_take();
        manager = new ActionManager();
        loop.actionManager = manager;
    }
    void TearDown() override
    {
        loop.actionManager = nullptr;
        manager->removeAllActions();
        for (Node* node : owned) {
            node->release();
        }
        owned.clear();
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(manager->getReferenceCount(), 1u);
        manager->release();
        cpp_log_take();
    }

    // A node held by this test alone.
    Node* held()
    {
        Node* node = Node::create();
        node->retain();
        owned.push_back(node);
        return node;
    }
    Probe* probe(float duration, const std::string& name, bool reversible = true)
    {
        return Probe::create(duration, &journal, name, reversible);
    }
    void run(Action* action, Node* node) { manager->addAction(action, node, false); }
    void step(float dt, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            manager->update(dt);
        }
    }
    bool running(Node* node) const { return manager->getNumberOfRunningActionsInTarget(node) > 0; }

    ActionManager* manager = nullptr;
    test::TestLoop loop;
    Journal journal;
    std::vector<Node*> owned;
};

} // namespace kite::testing
