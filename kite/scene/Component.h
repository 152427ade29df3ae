#pragma once
// A named object attached to a node; it receives the node's per-frame update
// while something has scheduled that update.

#include "kite/foundation/Ref.h"

#include <string>

namespace kite {

class Node;

class Component : public Ref {
public:
    static Component* create();

    ~Component() override;

    virtual bool init() { return true; }
    // Called when the component is attached to and detached from its owner.
    virtual void onEnter() {}
    virtual void onExit() {}
    virtual void update(float dt);
    virtual bool serialize(void* data);
    // Stored only: the container updates disabled components too.
    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    Node* getOwner() const { return _owner; }
    void setOwner(Node* owner) { _owner = owner; }

protected:
    Component();

    Node* _owner;  // not retained
    std::string _name;
    bool _enabled;
};

} // namespace kite
