/*
 * Caches one group command for a node and replaces it only when the renderer's group manager
 * differs from the retained one, while the global order is written again at each prepare.
 */
#include "kite/scene/NodeGroupCommand.h"

#include "kite/renderer/Renderer.h"

namespace kite {

NodeGroupCommand::~NodeGroupCommand()
{
    reset();
}

void NodeGroupCommand::reset()
{
    // The command is destroyed first, while the manager it was built with is still retained.
    _command.reset();
    if (_manager != nullptr) {
        _manager->release();
        _manager = nullptr;
    }
}

GroupCommand* NodeGroupCommand::prepare(Renderer* renderer, float globalOrder)
{
    GroupCommandManager* manager = renderer->getGroupCommandManager();
    if (manager != _manager || !_command) {
        reset();
        manager->retain();
        _manager = manager;
        _command = std::make_unique<GroupCommand>(manager);
    }
    _command->init(globalOrder);
    return _command.get();
}

bool NodeGroupCommand::isOpenOn(const Renderer* renderer) const
{
    return _command && renderer != nullptr && _manager == renderer->getGroupCommandManager() &&
           renderer->isGroupOpen(_command->getRenderQueueID());
}

} // namespace kite
