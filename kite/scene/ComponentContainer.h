#pragma once
// The components of one node, keyed by name. Owned by the node, which makes
// it on its first addComponent.

#include "kite/foundation/RefMap.h"
#include "kite/scene/Component.h"

#include <string>

namespace kite {

class Node;

class ComponentContainer {
public:
    explicit ComponentContainer(Node* owner);
    virtual ~ComponentContainer();

    ComponentContainer(const ComponentContainer&) = delete;
    ComponentContainer& operator=(const ComponentContainer&) = delete;

    // Null when nothing is stored under the name.
    virtual Component* get(const std::string& name) const;
    // False for null or for a name already taken; otherwise the component
    // gets the owner, is retained and hears onEnter.
    virtual bool add(Component* component);
    // False when the name is not stored; otherwise onExit, the owner cleared,
    // the component released.
    virtual bool remove(const std::string& name);
    // Detaches every component, then unschedules the owner's update (which
    // also drops its Lua update handler).
    virtual void removeAll();
    // Every component's update.
    virtual void visit(float dt);

    bool isEmpty() const;

private:
    Map<std::string, Component*>* _components;  // null until the first add
    Node* _owner;                                // not retained
};

} // namespace kite
