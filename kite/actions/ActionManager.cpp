#include "kite/actions/ActionManager.h"

#include "kite/actions/ActionStepping.h"

#include "kite/foundation/Log.h"

#include <cstdlib>
#include <cstring>

namespace kite {

// ---- ActionList ---------------------------------------------------------------

ActionManager::ActionList::~ActionList()
{
    if (_items != _inline) {
        std::free(_items);
    }
}

ssize_t ActionManager::ActionList::indexOf(const Action* action) const
{
    for (int32_t i = 0; i < _num; ++i) {
        if (_items[i] == action) {
            return i;
        }
    }
    return -1;
}

bool ActionManager::ActionList::append(Action* action)
{
    if (_num == _max) {
        if (_max > INT32_MAX / 2) {
            cpp_log("error", "ActionManager: too many actions on one target\n");
            return false;
        }
        const int32_t max = _max * 2;
        auto* items = static_cast<Action**>(std::malloc(sizeof(Action*) * static_cast<size_t>(max)));
        if (items == nullptr) {
            cpp_log("error", "ActionManager: cannot allocate room for %d actions\n", max);
            return false;
        }
        std::memcpy(items, _items, sizeof(Action*) * static_cast<size_t>(_num));
        if (_items != _inline) {
            std::free(_items);
        }
        _items = items;
        _max = max;
    }
    _items[_num++] = action;
    return true;
}

void ActionManager::ActionList::removeAt(ssize_t index)
{
    std::memmove(_items + index, _items + index + 1, sizeof(Action*) * static_cast<size_t>(_num - index - 1));
    _items[--_num] = nullptr;
}

// ---- ActionManager ------------------------------------------------------------

ActionManager::ActionManager()
{
    _retired.reserve(16);
}

ActionManager::~ActionManager()
{
    // No pass is running (a pass keeps the manager alive), so each call frees
    // its entry; entries that a released target's destructor takes away
    // meanwhile leave null slots, and entries it adds are met in turn.
    ++_walks;
    for (size_t i = 0; i < _order.size(); ++i) {
        TargetEntry* entry = _order[i];
        if (entry == nullptr) {
            continue;
        }
        if (entry->retired) {
            freeEntry(entry);
        } else {
            removeAllActionsFromTarget(entry->steady.target);
        }
    }
    --_walks;
}

void ActionManager::compactOrder()
{
    if (_walks > 0 || _gaps == 0) {
        return;
    }
    size_t kept = 0;
    for (TargetEntry* entry : _order) {
        if (entry != nullptr) {
            entry->slot = kept;
            _order[kept++] = entry;
        }
    }
    _order.resize(kept);
    _gaps = 0;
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
    return entry != nullptr && entry->actions.indexOf(action) >= 0;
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
        entry = new TargetEntry();
        entry->paused = paused;
        target->retain();
        entry->steady.target = target;
        _targets.emplace(target, entry);
        if (_gaps > 64 && _gaps * 2 > _order.size()) {
            compactOrder();
        }
        entry->slot = _order.size();
        _order.push_back(entry);
    }

    if (!entry->actions.append(action)) {
        if (entry->actions.size() == 0) {
            dropEntry(entry);
        }
        return;
    }
    action->retain();
    action->startWithTarget(target);
    if (entry->chain == nullptr && entry->actions.indexOf(action) >= 0) {
        entry->chain = ActionChain::compile(action, target, &entry->chain, &entry->steady);
    }
    noteSole(entry);
}

void ActionManager::noteSole(TargetEntry* entry)
{
    entry->steady.sole = entry->chain != nullptr && !entry->paused && !entry->retired && entry->actions.size() == 1
                         && entry->actions.at(0) == entry->chain->root();
}

void ActionManager::settleChain(TargetEntry* entry, const Action* action)
{
    if (entry->chain != nullptr && (action == nullptr || entry->chain->root() == action)) {
        entry->chain->settle();  // clears sole
    }
}

void ActionManager::removeAllActions()
{
    // Each call may release a target whose destructor takes other entries
    // away (their slots turn null) or adds new ones (met in turn); retired
    // entries are skipped.
    ++_walks;
    for (size_t i = 0; i < _order.size(); ++i) {
        TargetEntry* entry = _order[i];
        if (entry != nullptr && !entry->retired) {
            removeAllActionsFromTarget(entry->steady.target);
        }
    }
    --_walks;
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
    pinSoleAction(entry);
    settleChain(entry, nullptr);
    ActionList& actions = entry->actions;
    const bool current = entry == _currentTarget;
    if (current && _currentAction != nullptr && !_currentActionSalvaged && actions.indexOf(_currentAction) >= 0) {
        _currentAction->retain();
        _currentActionSalvaged = true;
    }

    // Take every action out before releasing any, so that a destructor run
    // by a release meets a consistent entry.
    std::vector<Action*> removed;
    removed.reserve(static_cast<size_t>(actions.size()));
    actions.takeAll([&](Action* action) { removed.push_back(action); });
    noteSole(entry);
    // The pass resumes after the index, which falls back past every removed
    // action (as when they are removed one by one): whatever is added to the
    // entry next is stepped, and nothing is stepped twice.
    if (current) {
        _actionIndex = -1;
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
    const ssize_t index = entry->actions.indexOf(action);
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
    for (int32_t i = 0; i < entry->actions.size(); ++i) {
        Action* action = entry->actions.at(i);
        if (action->getTag() == tag && action->getOriginalTarget() == target) {
            removeActionAtIndex(i, entry);
            return;
        }
    }
}

void ActionManager::pinSoleAction(TargetEntry* entry)
{
    if (entry == _soleEntry) {
        _soleEntry = nullptr;
        _currentTarget = entry;
        _actionIndex = 0;
        _currentAction = entry->actions.at(0);  // its only action when the step began
    }
}

void ActionManager::removeActionAtIndex(ssize_t index, TargetEntry* entry)
{
    pinSoleAction(entry);
    Action* action = entry->actions.at(index);
    settleChain(entry, action);
    const bool current = entry == _currentTarget;
    if (current && action == _currentAction && !_currentActionSalvaged) {
        action->retain();
        _currentActionSalvaged = true;
    }
    entry->actions.removeAt(index);
    noteSole(entry);
    if (current && _actionIndex >= index) {
        --_actionIndex;
    }
    if (entry->actions.size() == 0) {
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
    for (int32_t i = 0; i < entry->actions.size(); ++i) {
        Action* action = entry->actions.at(i);
        if (action->getTag() == tag) {
            return action;
        }
    }
    return nullptr;
}

bool ActionManager::runsInRecord(const Action* action) const
{
    for (const TargetEntry* entry : _order) {
        if (entry != nullptr && entry->chain != nullptr && entry->chain->root() == action) {
            return true;
        }
    }
    return false;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    const TargetEntry* entry = findEntry(target);
    return entry != nullptr ? entry->actions.size() : 0;
}

void ActionManager::pauseTarget(Node* target)
{
    if (TargetEntry* entry = findEntry(target)) {
        entry->paused = true;
        noteSole(entry);
    }
}

void ActionManager::resumeTarget(Node* target)
{
    if (TargetEntry* entry = findEntry(target)) {
        entry->paused = false;
        noteSole(entry);
    }
}

Vector<Node*> ActionManager::pauseAllRunningActions()
{
    Vector<Node*> paused;
    for (TargetEntry* entry : _order) {
        if (entry != nullptr && !entry->retired && !entry->paused) {
            entry->paused = true;
            noteSole(entry);
            paused.pushBack(entry->steady.target);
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
    _targets.erase(entry->steady.target);
    entry->retired = true;
    noteSole(entry);
    if (_updating) {
        // The pass may be standing on this entry or about to read its links.
        _retired.push_back(entry);
        return;
    }
    freeEntry(entry);
}

void ActionManager::freeEntry(TargetEntry* entry)
{
    settleChain(entry, nullptr);
    _order[entry->slot] = nullptr;
    ++_gaps;
    Node* target = entry->steady.target;
    std::vector<Action*> left;
    entry->actions.takeAll([&](Action* action) { left.push_back(action); });
    delete entry;
    // Both may run destructors that call back in; the entry is gone by now.
    for (auto it = left.rbegin(); it != left.rend(); ++it) {
        (*it)->release();
    }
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

namespace {

// An object read whole: its first two cache lines (a heap block is not
// aligned to a line, so even a small object may straddle two).
inline void prefetchObject(const void* object)
{
    __builtin_prefetch(object);
    __builtin_prefetch(static_cast<const char*>(object) + 64);
}

} // namespace

inline void ActionManager::prefetchAhead(size_t index) const
{
    // The entries lie next to each other, but the cache does not stream
    // them on its own: reading one that is not there yet stalls the walk, so
    // they are asked for well ahead. An entry whose record is stepped from
    // its steady values names a node that lies elsewhere, and a steady
    // frame reads nothing else: the node is asked for nearer, through the
    // entry fetched before.
    constexpr size_t kFar = 16;
    if (index + kFar < _order.size()) {
        if (const TargetEntry* far = _order[index + kFar]) {
            prefetchObject(far);
        }
    }
    constexpr size_t kNear = 8;
    if (index + kNear < _order.size()) {
        const TargetEntry* near = _order[index + kNear];
        if (near != nullptr && near->steady.sole) {
            prefetchObject(near->steady.target);
            return;
        }
        if (near != nullptr && near->chain != nullptr) {
            if (!near->paused) {
                prefetchObject(near->steady.target);
            }
            return;
        }
    }
    prefetchObjectsAhead(index);
}

void ActionManager::prefetchObjectsAhead(size_t index) const
{
    const size_t count = _order.size();
    // For entries whose actions run on their objects, the stages lie a few
    // entries apart: the entry first, then its first action and target,
    // then each inner action one stage later.
    constexpr size_t kStage = 4;
    constexpr size_t kDepth = 4;  // actions fetched down a chain
    if (index + (kDepth + 1) * kStage < count) {
        prefetchObject(_order[index + (kDepth + 1) * kStage]);
    }
    for (size_t depth = 0; depth < kDepth; ++depth) {
        const size_t at = index + (kDepth - depth) * kStage;
        if (at >= count) {
            continue;
        }
        const TargetEntry* ahead = _order[at];
        if (ahead == nullptr || ahead->actions.size() == 0 || ahead->chain != nullptr) {
            continue;
        }
        const Action* action = ahead->actions.at(0);
        if (depth == 0) {
            prefetchObject(ahead->steady.target);
        }
        for (size_t level = 0; level < depth && action != nullptr; ++level) {
            action = action->getLeadingInner();
        }
        if (action != nullptr) {
            prefetchObject(action);
        }
    }
}

bool ActionManager::afterSteadyStep(TargetEntry* entry, Action* action, uint8_t stepped)
{
    ActionChain* chain = entry->chain;
    if (chain == nullptr || chain->root() != action) {
        return false;  // settled by something it changed
    }
    if (stepped == ActionChain::kRuns) {
        return true;
    }
    chain->settle();  // done: the objects see it end
    return false;
}

bool ActionManager::stepRecord(ActionChain* chain, float dt)
{
    if (!chain->step(dt)) {
        return false;  // settled while it ran
    }
    if (!chain->isDone()) {
        return true;
    }
    chain->settle();  // done: the objects see it end
    return false;
}

bool ActionManager::stepAction(TargetEntry* entry, Action* action, float dt)
{
    ActionChain* chain = entry->chain;
    if (chain == nullptr || chain->root() != action) {
        ActionStepping::step(action, dt);
        return false;
    }
    // The root of the entry's record. A record settles itself when
    // something it changed looked at it: it is then no longer the entry's,
    // or step returns false.
    const uint8_t stepped = ActionChain::stepSteady(entry->steady, dt);
    if (stepped != ActionChain::kDeclined) {
        return afterSteadyStep(entry, action, stepped);
    }
    return stepRecord(chain, dt);
}

void ActionManager::finishStep(TargetEntry* entry, Action* action, bool running)
{
    if (running) {
        _currentAction = nullptr;
        return;
    }
    if (!_currentActionSalvaged && ActionStepping::isDone(action)) {
        action->stop();
        if (!_currentActionSalvaged) {
            // Cleared first so that the removal does not salvage it.
            _currentAction = nullptr;
            const ssize_t index = entry->actions.indexOf(action);
            if (index >= 0) {
                removeActionAtIndex(index, entry);
            }
        }
    }
    if (_currentActionSalvaged) {
        // Removed while it ran: give back the removal's retain.
        _currentActionSalvaged = false;
        _currentAction = nullptr;
        action->release();
    }
    _currentAction = nullptr;
}

void ActionManager::update(float dt)
{
    if (_updating) {
        cpp_log("error", "ActionManager::update: called again during its own pass; ignored\n");
        return;
    }
    retain();  // an action may release the last owner of this manager
    compactOrder();
    _updating = true;
    ++_walks;

    // Each entry is read once a frame. The walk asks for what an entry will
    // read a few entries ahead (prefetchAhead): the entry itself, then for a
    // chain stepped from its record the node, and for actions stepped on
    // their objects the action, its inner actions and the target, one
    // pointer deeper each entry closer. Entries stay alive for the whole
    // pass, and every action reached from one is held by the entry or by
    // its outer action.
    for (size_t i = 0; i < _order.size(); ++i) {
        prefetchAhead(i);
        TargetEntry* entry = _order[i];
        if (entry == nullptr) {
            continue;
        }
        // Between two entries no entry is current and both salvage flags
        // are clear. Most entries run one chain from its record on a steady
        // path: a frame reads the entry's steady values and the node, and
        // nothing else unless the step ends the chain or changes the entry.
        if (entry->steady.sole) {
            _soleEntry = entry;  // current once something looks (pinSoleAction)
            const uint8_t stepped = ActionChain::stepSteady(entry->steady, dt);
            // Nothing settled, removed or added (a removal makes the entry
            // current, and the record may have been replaced since).
            const auto untouched = [&] { return entry->steady.sole && _soleEntry == entry; };
            if (stepped == ActionChain::kRuns && untouched()) {
                continue;
            }
            bool running = false;
            if (stepped == ActionChain::kDeclined) {
                // A part begins or ends: the record walks the frame.
                running = stepRecord(entry->chain, dt);
                if (running && untouched()) {
                    continue;
                }
            }
            pinSoleAction(entry);
            Action* root = _currentAction;
            if (stepped != ActionChain::kDeclined) {
                running = afterSteadyStep(entry, root, stepped);
            }
            finishStep(entry, root, running);
            ++_actionIndex;
        } else {
            _soleEntry = nullptr;
            if (entry->retired || entry->paused) {
                continue;  // a paused entry runs nothing, so nothing can change it here
            }
            _currentTarget = entry;
            _actionIndex = 0;
        }

        for (; _actionIndex < entry->actions.size(); ++_actionIndex) {
            Action* action = entry->actions.at(_actionIndex);
            _currentAction = action;
            finishStep(entry, action, stepAction(entry, action, dt));
        }

        _currentTarget = nullptr;
        if (_currentTargetSalvaged) {
            _currentTargetSalvaged = false;
            if (entry->actions.size() == 0) {
                dropEntry(entry);
            }
        }
    }
    _soleEntry = nullptr;
    _currentTarget = nullptr;
    _currentTargetSalvaged = false;
    _updating = false;
    --_walks;

    freeRetiredEntries();
    release();
}

} // namespace kite
