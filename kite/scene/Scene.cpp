/*
 * Builds a scene as a node whose content size is the running loop's window size, read at the
 * moment init runs.
 */
#include "kite/scene/Scene.h"

#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"

namespace kite {

Scene::Scene() = default;

Scene::~Scene() = default;

Scene* Scene::create()
{
    return autoreleasedIfInitialised(new Scene());
}

bool Scene::init()
{
    setContentSize(RunningLoop::current().winSize);
    return true;
}

std::string Scene::getDescription() const
{
    return StringUtils::format("<Scene | tag = %d>", _tag);
}

} // namespace kite
