#include "kite/actions/ActionManager.h"

#include "kite/foundation/Log.h"

namespace kite {

namespace {
Action* actionAt(const ktArray* actions, ssize_t index)
{
    return static_cast<Action*>(actions->arr[index]);
}
} // namespace

ActionManager::ActionManager()
{
    _retired.reserve(16);
}

ActionManager::~ActionManager()
{
    // Each call frees the first entry (no pass is running: a pass keeps the
    // manager alive), so entries that a released target's destructor takes
    // away meanwhile are never met.
    while (_first != nullptr) {
        TargetEntry* first = _first;
        if (first->retired) {
            freeEntry(first);
        } else {
            removeAllActionsFromTarget(first->target);
        }
    }
}

ActionManager::TargetEntry* ActionManager::findEntry(const Node* target) const
{
    auto it = _targets.find(target);
    return it == _targets.end() ? nullptr : it->second;
}

bool ActionManager::isRunning(Action* action) const
{
    // An action in an entry was started on that entry's target.
    const TargetEntry* entry = findEntry(action->getOriginalTarget());
    return entry != nullptr && ktArrayContainsObject(entry->actions, action);
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (action == nullptr) {
        cpp_log("error", "ActionManager::addAction: action can't be null\n");
        return;
    }
    if (target == nullptr) {
        cpp_log("error", "ActionManager::addAction: target can't be null\n");
        return;
    }
    if (isRunning(action)) {
        cpp_log("error", "ActionManager::addAction: action is already running\n");
        return;
    }

    TargetEntry* entry = findEntry(target);
    if (entry == nullptr) {
        ktArray* actions = ktArrayNew(4);
        if (actions == nullptr) {
            return;  // logged by the array
        }
        entry = new TargetEntry();
        entry->actions = actions;
        entry->paused = paused;
        target->retain();
        entry->target = target;
        _targets.emplace(target, entry);
        entry->prev = _last;
        if (_last != nullptr) {
            _last->next = entry;
        } else {
            _first = entry;
        }
        _last = entry;
    } else if (entry->actions->num == entry->actions->max && !ktArrayDoubleCapacity(entry->actions)) {
        return;  // logged by the array
    }

    ktArrayAppendObject(entry->actions, action);
    action->startWithTarget(target);
}

void ActionManager::removeAllActions()
{
    // Each call may release a target whose destructor takes other entries
    // away: read the successor only after the call, and skip retired entries.
    for (TargetEntry* entry = _first; entry != nullptr;) {
        if (entry->retired) {
            entry = entry->next;
            continue;
        }
        TargetEntry* next = entry->next;
        const bool freedNow = !_updating && entry != _currentTarget;
        if (freedNow) {
            // The entry is freed by the call; its successor may be freed by
            // what the release of its target runs, so start over from the front.
            removeAllActionsFromTarget(entry->target);
            entry = _first;
        } else {
            removeAllActionsFromTarget(entry->target);
            entry = next;
        }
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    if (target == nullptr) {
        return;
    }
    TargetEntry* entry = findEntry(target);
    if (entry == nullptr) {
        return;
    }
    ktArray* actions = entry->actions;
    if (entry->currentAction != nullptr && !entry->currentActionSalvaged
        && ktArrayContainsObject(actions, entry->currentAction)) {
        entry->currentAction->retain();
        entry->currentActionSalvaged = true;
    }

    // Take every action out before releasing any, so that a destructor run
    // by a release meets a consistent entry.
    std::vector<Action*> removed;
    removed.reserve(static_cast<size_t>(actions->num));
    for (int32_t i = 0; i < actions->num; ++i) {
        removed.push_back(actionAt(actions, i));
        actions->arr[i] = nullptr;
    }
    actions->num = 0;
    // The pass resumes after the index, which falls back past every removed
    // action (as when they are removed one by one): whatever is added to the
    // entry next is stepped, and nothing is stepped twice.
    entry->actionIndex = -1;

    if (entry == _currentTarget) {
        _currentTargetSalvaged = true;
    } else {
        dropEntry(entry);
    }
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        (*it)->release();
    }
}

void ActionManager::removeAction(Action* action)
{
    if (action == nullptr) {
        return;
    }
    TargetEntry* entry = findEntry(action->getOriginalTarget());
    if (entry == nullptr) {
        return;
    }
    const ssize_t index = ktArrayGetIndexOfObject(entry->actions, action);
    if (index >= 0) {
        removeActionAtIndex(index, entry);
    }
}

void ActionManager::removeActionByTag(int tag, Node* target)
{
    TargetEntry* entry = findEntry(target);
    if (entry == nullptr) {
        return;
    }
    for (int32_t i = 0; i < entry->actions->num; ++i) {
        Action* action = actionAt(entry->actions, i);
        if (action->getTag() == tag && action->getOriginalTarget() == target) {
            removeActionAtIndex(i, entry);
            return;
        }
    }
}

void ActionManager::removeActionAtIndex(ssize_t index, TargetEntry* entry)
{
    Action* action = actionAt(entry->actions, index);
    if (action == entry->currentAction && !entry->currentActionSalvaged) {
        action->retain();
        entry->currentActionSalvaged = true;
    }
    ktArrayRemoveObjectAtIndex(entry->actions, index, false);
    if (entry->actionIndex >= index) {
        --entry->actionIndex;
    }
    if (entry->actions->num == 0) {
        if (entry == _currentTarget) {
            _currentTargetSalvaged = true;
        } else {
            dropEntry(entry);
        }
    }
    // Last: the release may run a destructor that calls back in.
    action->release();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    const TargetEntry* entry = findEntry(target);
    if (entry == nullptr) {
        return nullptr;
    }
    for (int32_t i = 0; i < entry->actions->num; ++i) {
        Action* action = actionAt(entry->actions, i);
        if (action->getTag() == tag) {
            return action;
        }
    }
    return nullptr;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    const TargetEntry* entry = findEntry(target);
    return entry != nullptr ? entry->actions->num : 0;
}

void ActionManager::pauseTarget(Node* target)
{
    if (TargetEntry* entry = findEntry(target)) {
        entry->paused = true;
    }
}

void ActionManager::resumeTarget(Node* target)
{
    if (TargetEntry* entry = findEntry(target)) {
        entry->paused = false;
    }
}

Vector<Node*> ActionManager::pauseAllRunningActions()
{
    Vector<Node*> paused;
    for (TargetEntry* entry = _first; entry != nullptr; entry = entry->next) {
        if (!entry->retired && !entry->paused) {
            entry->paused = true;
            paused.pushBack(entry->target);
        }
    }
    return paused;
}

void ActionManager::resumeTargets(const Vector<Node*>& targets)
{
    for (Node* target : targets) {
        resumeTarget(target);
    }
}

void ActionManager::dropEntry(TargetEntry* entry)
{
    _targets.erase(entry->target);
    entry->retired = true;
    if (_updating) {
        // The pass may be standing on this entry or about to read its links.
        _retired.push_back(entry);
        return;
    }
    freeEntry(entry);
}

void ActionManager::freeEntry(TargetEntry* entry)
{
    if (entry->prev != nullptr) {
        entry->prev->next = entry->next;
    } else {
        _first = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->prev = entry->prev;
    } else {
        _last = entry->prev;
    }
    Node* target = entry->target;
    ktArray* actions = entry->actions;
    delete entry;
    // Both may run destructors that call back in; the entry is gone by now.
    ktArrayFree(actions);
    target->release();
}

void ActionManager::freeRetiredEntries()
{
    // Indexed: freeing runs destructors, which free what they drop at once
    // (no pass is running) but never add to this list.
    for (size_t i = 0; i < _retired.size(); ++i) {
        freeEntry(_retired[i]);
    }
    _retired.clear();
}

void ActionManager::update(float dt)
{
    if (_updating) {
        cpp_log("error", "ActionManager::update: called again during its own pass; ignored\n");
        return;
    }
    retain();  // an action may release the last owner of this manager
    _updating = true;

    for (TargetEntry* entry = _first; entry != nullptr;) {
        if (entry->retired) {
            entry = entry->next;
            continue;
        }
        _currentTarget = entry;
        _currentTargetSalvaged = false;

        if (!entry->paused && entry->actions->num > 0) {
            for (entry->actionIndex = 0; entry->actionIndex < entry->actions->num; ++entry->actionIndex) {
                Action* action = actionAt(entry->actions, entry->actionIndex);
                entry->currentAction = action;
                entry->currentActionSalvaged = false;
                action->step(dt);

                if (!entry->currentActionSalvaged && action->isDone()) {
                    action->stop();
                    if (!entry->currentActionSalvaged) {
                        // Cleared first so that the removal does not salvage it.
                        entry->currentAction = nullptr;
                        const ssize_t index = ktArrayGetIndexOfObject(entry->actions, action);
                        if (index >= 0) {
                            removeActionAtIndex(index, entry);
                        }
                    }
                }
                if (entry->currentActionSalvaged) {
                    // Removed while it ran: give back the removal's retain.
                    entry->currentActionSalvaged = false;
                    entry->currentAction = nullptr;
                    action->release();
                }
                entry->currentAction = nullptr;
            }
        }

        // Entries are not freed during the pass, so the link stays valid.
        TargetEntry* next = entry->next;
        if (_currentTargetSalvaged && entry->actions->num == 0) {
            _currentTarget = nullptr;
            dropEntry(entry);
        }
        entry = next;
    }
    _currentTarget = nullptr;
    _currentTargetSalvaged = false;
    _updating = false;

    freeRetiredEntries();
    release();
}

} // namespace kite
