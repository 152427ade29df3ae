/*
 * Holds a node's components in a map made on the first add and takes them through their life: add
 * sets the owner and calls onEnter, remove and removeAll call onExit and clear the owner, and
 * visit passes on the frame time. These callbacks may come back into the container, so components
 * are retained across them, and visit and removeAll walk a copied list instead of the live map.
 */
#include "kite/scene/ComponentContainer.h"

#include "kite/scene/Node.h"

#include <vector>

namespace kite {

ComponentContainer::ComponentContainer(Node* owner) : _components(nullptr), _owner(owner)
{
}

ComponentContainer::~ComponentContainer()
{
    // Drops the map's references without onExit and without clearing owners; those come only from
    // remove and removeAll. The member is nulled first, so a call arriving during clear finds an
    // empty container.
    if (_components != nullptr) {
        auto* components = _components;
        _components = nullptr;
        components->clear();
        delete components;
    }
}

Component* ComponentContainer::get(const std::string& name) const
{
    if (_components == nullptr) {
        return nullptr;
    }
    return _components->at(name);
}

bool ComponentContainer::add(Component* component)
{
    if (component == nullptr) {
        return false;
    }
    if (_components == nullptr) {
        _components = new Map<std::string, Component*>();
    }
    if (_components->at(component->getName()) != nullptr) {
        return false;
    }
    // Owner and map entry are set before onEnter, so that callback can already find the component
    // by name or remove it.
    component->setOwner(_owner);
    _components->insert(component->getName(), component);
    component->onEnter();
    return true;
}

bool ComponentContainer::remove(const std::string& name)
{
    if (_components == nullptr) {
        return false;
    }
    Component* component = _components->at(name);
    if (component == nullptr) {
        return false;
    }
    // Held across onExit, which may change the map.
    component->retain();
    component->onExit();
    component->setOwner(nullptr);
    // onExit may have removed the entry or stored another component under the same name; the entry
    // is erased only if it still holds this one.
    if (_components != nullptr && _components->at(name) == component) {
        _components->erase(name);
    }
    component->release();
    return true;
}

void ComponentContainer::removeAll()
{
    if (_components == nullptr) {
        return;
    }
    // Detach the components from a map taken out of reach first, so that an
    // onExit that adds or removes components meets a consistent container.
    auto* components = _components;
    _components = nullptr;
    std::vector<Component*> detached;
    detached.reserve(static_cast<size_t>(components->size()));
    for (auto& entry : *components) {
        entry.second->retain();
        detached.push_back(entry.second);
    }
    for (Component* component : detached) {
        component->onExit();
        component->setOwner(nullptr);
    }
    components->clear();
    delete components;
    for (Component* component : detached) {
        component->release();
    }
    if (_owner != nullptr) {
        _owner->unscheduleUpdate();
    }
}

void ComponentContainer::visit(float dt)
{
    if (_components == nullptr) {
        return;
    }
    // An update may drop the last outside reference to the node that owns this container. Holding
    // the node keeps the container alive up to the final release, after which no member is read.
    if (_owner != nullptr) {
        _owner->retain();
    }
    // The components of this moment, held for the pass: an update may add or
    // remove components.
    std::vector<Component*> current;
    current.reserve(static_cast<size_t>(_components->size()));
    for (auto& entry : *_components) {
        entry.second->retain();
        current.push_back(entry.second);
    }
    for (Component* component : current) {
        // A component removed by an earlier update of this pass has had its owner cleared and is
        // skipped; one added during the pass waits for the next visit.
        if (component->getOwner() == _owner) {  // not taken away meanwhile
            component->update(dt);
        }
    }
    for (Component* component : current) {
        component->release();
    }
    if (_owner != nullptr) {
        _owner->release();
    }
}

bool ComponentContainer::isEmpty() const
{
    return _components == nullptr || _components->empty();
}

} // namespace kite
