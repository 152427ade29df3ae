#pragma once
// What nodes need of the action manager, declared low so that the scene graph
// (below the actions library) and the running loop can reach the manager.
// The actions library's ActionManager is the only implementation: the
// constructor is open to it alone, so a pointer of this type can always be
// turned back into an ActionManager.

#include "kite/foundation/Ref.h"

#include <sys/types.h>

namespace kite {

class Action;
class Node;

class ActionManagerBase : public Ref {
public:
    virtual void addAction(Action* action, Node* target, bool paused) = 0;
    virtual void removeAllActionsFromTarget(Node* target) = 0;
    virtual void removeAction(Action* action) = 0;
    virtual void removeActionByTag(int tag, Node* target) = 0;
    virtual Action* getActionByTag(int tag, const Node* target) const = 0;
    virtual ssize_t getNumberOfRunningActionsInTarget(const Node* target) const = 0;
    virtual void pauseTarget(Node* target) = 0;
    virtual void resumeTarget(Node* target) = 0;
    virtual void update(float dt) = 0;

private:
    ActionManagerBase() = default;
    friend class ActionManager;
};

} // namespace kite
