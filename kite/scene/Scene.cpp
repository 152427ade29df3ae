#include "kite/scene/Scene.h"

#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"

namespace kite {

Scene::Scene() = default;

Scene::~Scene() = default;

Scene* Scene::create()
{
    auto* scene = new Scene();
    if (!scene->init()) {
        scene->release();
        return nullptr;
    }
    scene->autorelease();
    return scene;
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
