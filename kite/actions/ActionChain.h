#pragma once
// The running state of a chain of common actions (RepeatForever, Sequence,
// DelayTime, MoveBy, 2D RotateBy, FadeTo, ScaleTo/ScaleBy and the eases of
// one curve) kept in one compact record: a slot of 16 to 56 bytes per
// action, in the order the chain is walked, each holding the clock, the
// start and change values and the running part of that action. The action
// manager steps the record instead of the action objects; a frame in which
// no part begins or ends reads only a copy of the running path's values
// kept in the manager's entry (Steady), and the node.
//
// The action objects stay what callers see: each action of a compiled chain
// points to its record, and anything that reads or changes its running
// state (its clock, targets, start values, duration, inner actions, or a
// step, update, start or stop called from outside) first settles the
// record: the state is written back into every action of the chain and the
// record is dropped, so the chain runs on through its objects from then on,
// exactly where the record left it. The manager settles a record before it
// removes or finishes the chain's root.

#include "kite/actions/Action.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kite {

class Action;
class Node;

// Memory for the manager's per-target entries, for the records and for the
// actions, in whole 64-byte lines carved one after another from large
// blocks: what is made in turn lies side by side, so a frame's walk over
// the entries reads through memory in order instead of hopping over the
// heap. Each kind is carved from a run of its own, so the entries lie
// densely (and, all two lines long in blocks that start on a pair, each
// starts on a pair of lines). Freed blocks of a size are reused for that
// size in their run,
// which makes freeing many at once (a chain ending on every node in the
// same frame) cheap; the large blocks are kept for the life of the program.
// Any thread may take and give. Built with KITE_NO_POOLS, every block comes
// from the heap and goes back to it, so sanitizers see each one.
struct HotLines {
    enum Run { kEntries, kRecords, kActions, kRuns };
    static void* take(size_t bytes, Run run);
    static void give(void* block, size_t bytes, Run run);
};

class ActionChain {
public:
    // The values a steady frame reads and writes, kept in the manager's
    // entry for the record's target so that such a frame reads neither the
    // record nor the rest of the entry: the target, and a copy of the
    // running path's clock, each level's split, its ease and its leaf,
    // taken when the path is noted. While shape is set, the clock and a
    // move's start and last position live here and not in the slots; they
    // are written back before anything reads the slots.
    struct alignas(16) Steady {
        // For each division of the frame (the clock's, then each level's),
        // the inverse of the divisor when it is a power of two, else 0. A
        // division by a power of two is the multiplication by its inverse,
        // to the bit, and does not hold up the frame as long: when every
        // division of the path is one, the shape noted multiplies.
        float inverse[4] = {};
        Node* target = nullptr;  // the entry's target, with or without a record
        float (*curve)(float) = nullptr;
        float elapsed = 0;
        float duration = 0;
        float split[3] = {};
        union Leaf {
            struct {
                float deltaX, deltaY, startX, startY, previousX, previousY;
            } move;
            struct {
                float angleX, startX, angleY, startY;
            } rotate;
            struct {
                uint8_t to, from;
            } fade;
            struct {
                float startX, startY, startZ, deltaX, deltaY, deltaZ;
            } scale;
        } leaf = {};
        uint8_t shape = 0;  // the path's entry in steadySteps, 0 for none
        uint8_t sides = 0;  // bit n: sequence level n runs its second part
        // Set by the manager while the record's root is the entry's only
        // action and the entry runs: a frame may then step it from here
        // alone. Cleared when the record is made or settled.
        bool sole = false;
    };
    static_assert(sizeof(Steady) == 80);

    // A record of root, just started on target, or null when root is not a
    // chain the record can step: an action of another kind or class, a 3D
    // turn, an action met twice or already in another record, a target or
    // original target other than target, or more than kMaxSlots actions.
    // owner is cleared when the record is settled. steady, the entry's
    // values for steady frames, is the record's until it is settled.
    static ActionChain* compile(Action* root, Node* target, ActionChain** owner, Steady* steady);

    Action* root() const { return _root; }

    // A steady frame of the path noted in steady, on its target: kDeclined,
    // having changed nothing, when the frame needs the record (a part
    // begins or ends, the repeat starts over, or no path is noted); else
    // kRuns, or kRootDone when the root does not repeat and its clock has
    // reached its duration. It touches only steady and the target; a record
    // settled by a setter it calls clears steady's shape and sole.
    static constexpr uint8_t kDeclined = 0;
    static constexpr uint8_t kRuns = 1;
    static constexpr uint8_t kRootDone = 2;
    static uint8_t stepSteady(Steady& steady, float dt)
    {
        return steady.shape != 0 ? steadySteps[steady.shape](steady, steady.target, dt) : kDeclined;
    }

    // One frame of the root through the record, when stepSteady declined.
    // False when the record was settled while it ran (it is gone then).
    bool step(float dt)
    {
        _state = kStepping;
        const bool hadShape = _steady->shape != 0;
        flushSteady();
        if (hadShape || _pathLength == 0 || !stepAlongPath(dt)) {
            stepWhole(dt);
        }
        if (_state == kSettled) {
            destroy();
            return false;
        }
        _state = kIdle;
        return true;
    }
    // The root's isDone after step: a root that does not repeat forever is
    // done once its clock reaches its duration (step leaves the slots
    // current).
    bool isDone() const
    {
        const Head& root = *reinterpret_cast<const Head*>(base());
        return root.kind != kForeverKind && root.elapsed >= root.duration;
    }
    // Writes the state back into the actions, unhooks them and frees the
    // record (once its step returns, when settled from within it).
    void settle();

    static constexpr int kMaxSlots = 16;
    // The longest path from the stepped action down to a leaf that a frame
    // can take without walking the chain.
    static constexpr int kMaxPath = 8;

    struct Slot;  // one action's state (ActionChain.cpp)
    // The first bytes of every slot.
    struct Head {
        float duration;
        float elapsed;
        uint8_t kind;
    };
    static constexpr uint8_t kForeverKind = 0;
    // Whether a step runs, and whether the record was settled during it.
    static constexpr uint8_t kIdle = 0;
    static constexpr uint8_t kStepping = 1;
    static constexpr uint8_t kSettled = 2;
    // The leaf kinds a steady frame is written out for; a leaf whose
    // target is not the node steps as kNoLeaf (it changes nothing).
    static constexpr int kNoLeaf = 0;
    static constexpr int kMoveLeaf = 1;
    static constexpr int kRotateLeaf = 2;
    static constexpr int kFadeLeaf = 3;
    static constexpr int kScaleLeaf = 4;
    static constexpr int kLeafKinds = 5;
    // The most sequence levels above the leaf a written-out frame takes.
    static constexpr int kShapeLevels = 3;
    static constexpr int kShapeCount = 1 + (kShapeLevels + 1) * kLeafKinds * 2 * 2 * 2;

private:
    ActionChain() = default;
    // The slots, in the order the chain is walked, each as long as its kind
    // needs; then the chain's actions, in the slots' order.
    char* base() { return reinterpret_cast<char*>(this + 1); }
    const char* base() const { return reinterpret_cast<const char*>(this + 1); }
    Action** actions() { return reinterpret_cast<Action**>(base() + _hotBytes); }
    // Where the owner's pointer to the record is kept: after the actions,
    // as only settling reads it.
    ActionChain**& owner() { return *reinterpret_cast<ActionChain***>(actions() + _count); }
    size_t bytes() const { return sizeof(ActionChain) + _hotBytes + sizeof(Action*) * _count + sizeof(ActionChain**); }

    bool load(Action* action, int depth, Action** list);
    void writeBack();
    void destroy();
    // Notes the path a frame takes from the stepped action down to its
    // running leaf; stepAlongPath follows it while no part begins or ends.
    void tracePath();
    bool stepAlongPath(float dt);
    // The frame walked down the whole chain, then the path noted again.
    void stepWhole(float dt);

    // The slot of the noted path's level `index` (its leaf is the last).
    Slot& pathSlot(int index) { return *reinterpret_cast<Slot*>(base() + uint32_t(_path[index]) * 8); }
    // Writes the steady values' clock and move back into the slots and
    // clears their shape.
    void flushSteady();
    // Copies the noted path's values into the steady values.
    void fillSteady(int levels, int leaf, bool eased, bool repeats);

    // A steady frame of a path of a common shape, written out for that
    // shape: the levels above the leaf, whether a one-curve ease sits right
    // above it and the leaf's kind are known, so the frame neither loops
    // over the levels nor switches on kinds. kDeclined, having changed
    // nothing, when the frame needs the full walk (see stepSteady).
    using SteadyStep = uint8_t (*)(Steady&, Node*, float);
    static const std::array<SteadyStep, kShapeCount> steadySteps;
    template <int Levels, int Leaf, bool Eased, bool Repeats, bool Exact>
    static uint8_t stepShape(Steady& steady, Node* node, float dt);
    // The shape of the noted path as an index into steadySteps, 0 for none.
    static uint8_t shapeOf(int levels, int leaf, bool eased, bool repeats, bool exact);

    Action* _root = nullptr;
    Node* _node = nullptr;
    Steady* _steady = nullptr;
    uint16_t _hotBytes = 0;  // the slots' bytes
    uint8_t _count = 0;      // actions
    uint8_t _state = kIdle;
    // The path: its length (0 while unknown), whether a repeat forever
    // steps its first level, and each level's slot as its offset from
    // base() in units of 8 bytes (slots are 8-byte multiples).
    uint8_t _pathLength = 0;
    bool _pathRepeats = false;
    uint8_t _path[kMaxPath] = {};
};

} // namespace kite
