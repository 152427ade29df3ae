#include "kite/scene/Component.h"

namespace kite {

Component* Component::create()
{
    auto* component = new Component();
    if (component->init()) {
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

Component::Component() : _owner(nullptr), _enabled(true)
{
}

Component::~Component() = default;

void Component::update(float)
{
}

bool Component::serialize(void*)
{
    return true;
}

} // namespace kite
