/*
 * Supplies do-nothing defaults for derived components: update ignores the time step, and serialize
 * reports success without touching its argument.
 */
#include "kite/scene/Component.h"

namespace kite {

Component* Component::create()
{
    return autoreleasedIfInitialised(new Component());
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
