#pragma once
// A node's group command, made for the renderer that visits it: the command
// holds a render queue of that renderer, so a node visited by another
// renderer gets a new one. The queue's manager is retained, so the command
// may outlive the renderer it was made for. Main thread only.

#include "kite/renderer/RenderCommand.h"

#include <memory>

namespace kite {

class Renderer;

class NodeGroupCommand {
public:
    NodeGroupCommand() = default;
    ~NodeGroupCommand();
    NodeGroupCommand(const NodeGroupCommand&) = delete;
    NodeGroupCommand& operator=(const NodeGroupCommand&) = delete;

    // The group command for `renderer`, initialised with the global z-order.
    GroupCommand* prepare(Renderer* renderer, float globalOrder);
    // Whether this command's render queue is pushed on `renderer` and not
    // yet popped: commands added now go into it.
    bool isOpenOn(const Renderer* renderer) const;

private:
    void reset();

    GroupCommandManager* _manager = nullptr;  // retained
    std::unique_ptr<GroupCommand> _command;
};

} // namespace kite
