#pragma once
// Runs every action of every node: per target, the actions in the order they
// were added and a paused flag; once a frame it steps the actions of every
// unpaused target and stops and drops the finished ones. Actions may add and
// remove actions (their own included) and release nodes while they step:
// an entry that loses its last action during a pass is only marked then and
// freed, with its target released, after the pass.

#include "kite/actions/Action.h"
#include "kite/foundation/ActionManagerBase.h"
#include "kite/foundation/KTArray.h"
#include "kite/foundation/RefVector.h"
#include "kite/scene/Node.h"

#include <unordered_map>
#include <vector>

namespace kite {

class ActionManager : public ActionManagerBase {
public:
    ActionManager();
    ~ActionManager() override;

    // ActionManager is the only kind of ActionManagerBase there is.
    static ActionManager* from(ActionManagerBase* base) { return static_cast<ActionManager*>(base); }

    // Starts action on target at once. A new target's entry takes the paused
    // flag; an existing entry keeps its own. A null action or target, or an
    // action the manager already runs, is refused with a logged error.
    void addAction(Action* action, Node* target, bool paused) override;
    void removeAllActions();
    void removeAllActionsFromTarget(Node* target) override;
    // Removed actions are released, never stopped.
    void removeAction(Action* action) override;
    // The first action of target with the tag whose original target is target.
    void removeActionByTag(int tag, Node* target) override;
    // The first action of target with the tag.
    Action* getActionByTag(int tag, const Node* target) const override;
    ssize_t getNumberOfRunningActionsInTarget(const Node* target) const override;
    // Nothing for a target without actions (not remembered).
    void pauseTarget(Node* target) override;
    void resumeTarget(Node* target) override;
    // Pauses every running target and returns the ones it paused.
    Vector<Node*> pauseAllRunningActions();
    void resumeTargets(const Vector<Node*>& targets);

    // One frame. A call made while a pass is running is refused (logged).
    void update(float dt) override;

private:
    struct TargetEntry {
        ktArray* actions = nullptr;  // retained actions, in the order added
        Node* target = nullptr;      // retained
        ssize_t actionIndex = 0;     // the action being stepped
        Action* currentAction = nullptr;
        bool currentActionSalvaged = false;  // removed during its own step (and retained)
        bool paused = false;
        bool retired = false;  // out of the table; freed after the pass
        TargetEntry* prev = nullptr;
        TargetEntry* next = nullptr;
    };

    TargetEntry* findEntry(const Node* target) const;
    bool isRunning(Action* action) const;
    void removeActionAtIndex(ssize_t index, TargetEntry* entry);
    // Takes an emptied entry out of the table: freed now, or after the pass.
    void dropEntry(TargetEntry* entry);
    void freeEntry(TargetEntry* entry);
    void freeRetiredEntries();

    std::unordered_map<const Node*, TargetEntry*> _targets;
    TargetEntry* _first = nullptr;  // insertion order
    TargetEntry* _last = nullptr;
    TargetEntry* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updating = false;
    std::vector<TargetEntry*> _retired;  // dropped during the pass
};

} // namespace kite
