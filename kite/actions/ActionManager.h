#pragma once
// Runs every action of every node: per target, the actions in the order they
// were added and a paused flag; once a frame it steps the actions of every
// unpaused target and stops and drops the finished ones. Actions may add and
// remove actions (their own included) and release nodes while they step:
// an entry that loses its last action during a pass is only marked then and
// freed, with its target released, after the pass.

#include "kite/actions/Action.h"
#include "kite/actions/ActionChain.h"
#include "kite/foundation/ActionManagerBase.h"
#include "kite/foundation/RefVector.h"
#include "kite/scene/Node.h"

#include <cstddef>
#include <new>
#include <cstdint>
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

    // Whether action is stepped from a compact record (ActionChain.h) rather
    // than through its objects; for tests and profiling, scripts never see it.
    bool runsInRecord(const Action* action) const;

private:
    // The actions of one target, in the order added. The first few are held
    // in the entry itself, so the frame's walk finds them where the entry is.
    class ActionList {
    public:
        ActionList() = default;
        ~ActionList();
        ActionList(const ActionList&) = delete;
        ActionList& operator=(const ActionList&) = delete;

        int32_t size() const { return _num; }
        Action* at(ssize_t index) const { return _items[index]; }
        ssize_t indexOf(const Action* action) const;
        // Appends without retaining; false (logged) when there is no room
        // and none can be had.
        bool append(Action* action);
        // Shifts the later ones down; nothing is released.
        void removeAt(ssize_t index);
        // Empties the list, handing each action over in order.
        template <class Each>
        void takeAll(Each&& each)
        {
            const int32_t num = _num;
            _num = 0;
            for (int32_t i = 0; i < num; ++i) {
                each(_items[i]);
                _items[i] = nullptr;
            }
        }

    private:
        static constexpr int32_t kInline = 2;
        Action** _items = _inline;
        int32_t _num = 0;
        int32_t _max = kInline;
        Action* _inline[kInline] = {};
    };

    struct TargetEntry {
        // Side by side with the entries made before and after it.
        static void* operator new(size_t bytes)
        {
            void* block = HotLines::take(bytes, HotLines::kEntries);
            if (block == nullptr) {
                throw std::bad_alloc();
            }
            return block;
        }
        static void operator delete(void* block, size_t bytes) { HotLines::give(block, bytes, HotLines::kEntries); }

        // Two lines, all that a frame's walk reads of an entry; what the
        // pass notes about the action it is stepping is kept in the manager
        // (one entry is stepped at a time). A steady frame of a lone record
        // reads the steady values alone, and the node.
        ActionList actions;          // retained actions, in the order added
        // The running state of one of the actions (its root), when it is a
        // chain of common kinds: stepped from here, settled before the root
        // is removed or finished.
        ActionChain* chain = nullptr;
        uint32_t slot : 30;          // its place in _order
        uint32_t paused : 1;
        uint32_t retired : 1;  // out of the table; freed after the pass
        // The record's steady values, while there is one, and the entry's
        // target (retained).
        ActionChain::Steady steady;

        TargetEntry() : slot(0), paused(false), retired(false) {}
    };
    static_assert(sizeof(TargetEntry) == 128, "an entry is two lines");
    static_assert(offsetof(TargetEntry, steady) + offsetof(ActionChain::Steady, target) == 64,
                  "a lone record's steady frame reads its values from the second line on");

    TargetEntry* findEntry(const Node* target) const;
    bool isRunning(Action* action) const;
    void removeActionAtIndex(ssize_t index, TargetEntry* entry);
    // Settles the entry's record when it runs action (any action when null).
    static void settleChain(TargetEntry* entry, const Action* action);
    // Takes an emptied entry out of the table: freed now, or after the pass.
    void dropEntry(TargetEntry* entry);
    void freeEntry(TargetEntry* entry);
    void freeRetiredEntries();
    // Closes the gaps freed entries left in _order, unless a walk over it is
    // running.
    void compactOrder();
    // Makes entry current, with the action a steady frame of it steps,
    // before the entry's actions change.
    void pinSoleAction(TargetEntry* entry);
    // Notes whether the entry runs its record's root alone (steady.sole).
    static void noteSole(TargetEntry* entry);
    // Steps action, the entry's action at _actionIndex: true when it runs
    // on, false when finishStep must see whether it is done.
    bool stepAction(TargetEntry* entry, Action* action, float dt);
    // The same after a steady frame of the entry's record root action,
    // given what stepSteady returned (not kDeclined).
    static bool afterSteadyStep(TargetEntry* entry, Action* action, uint8_t stepped);
    // The record's full frame, when its steady frame declined: true when
    // its root runs on; false when it was settled while it ran, or ended
    // (and was settled, so that the objects see it end).
    static bool stepRecord(ActionChain* chain, float dt);
    // Stops and removes the stepped action when it is done, and gives back
    // the retain of one removed while it ran.
    void finishStep(TargetEntry* entry, Action* action, bool running);
    // Asks for the memory the entries after the one at index will need.
    void prefetchAhead(size_t index) const;
    // The same for entries whose actions run on their objects.
    void prefetchObjectsAhead(size_t index) const;

    std::unordered_map<const Node*, TargetEntry*> _targets;
    // Every entry in the order of insertion, null where one was freed: a walk
    // goes by index, so entries freed or added by what it runs are skipped or
    // met in turn, and it can look ahead to fetch the memory it needs next.
    std::vector<TargetEntry*> _order;
    size_t _gaps = 0;  // null slots in _order
    int _walks = 0;    // walks over _order running; no compaction meanwhile
    // The entry the pass is stepping, the action it is stepping there and
    // that action's index (moved back when earlier ones are removed).
    TargetEntry* _currentTarget = nullptr;
    Action* _currentAction = nullptr;
    ssize_t _actionIndex = 0;
    bool _currentActionSalvaged = false;  // removed during its own step (and retained)
    // The entry whose only action a steady frame is stepping: it becomes
    // the current entry, with that action, when something first needs them
    // (pinSoleAction).
    TargetEntry* _soleEntry = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updating = false;
    std::vector<TargetEntry*> _retired;  // dropped during the pass
};

} // namespace kite
