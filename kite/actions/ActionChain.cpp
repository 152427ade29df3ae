#include "kite/actions/ActionChain.h"

#include "kite/actions/Action.h"
#include "kite/actions/ActionStepping.h"
#include "kite/actions/CompositeActions.h"
#include "kite/actions/EaseActions.h"
#include "kite/actions/LookActions.h"
#include "kite/actions/TransformActions.h"
#include "kite/scene/Node.h"

#include <cstring>
#include <atomic>
#include <bit>
#include <thread>
#include <new>
#include <typeinfo>
#include <utility>

namespace kite {

// ---- HotLines --------------------------------------------------------------------------

namespace {

constexpr size_t kLine = 64;
constexpr size_t kMaxLines = 32;
constexpr size_t kBlockBytes = 256 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

struct LinePool {
    std::atomic<bool> busy{false};  // held for one take or give
    FreeBlock* free[kMaxLines + 1] = {};
    char* cursor = nullptr;
    char* end = nullptr;
};

class Hold {
public:
    explicit Hold(LinePool& pool) : _pool(pool)
    {
        while (_pool.busy.exchange(true, std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    ~Hold() { _pool.busy.store(false, std::memory_order_release); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    LinePool& _pool;
};

LinePool& linePool(HotLines::Run run)
{
    static LinePool* pools = new LinePool[HotLines::kRuns];  // outlive every static destructor
    return pools[run];
}

size_t linesOf(size_t bytes)
{
    return (bytes + kLine - 1) / kLine;
}

} // namespace

void* HotLines::take(size_t bytes, Run run)
{
    const size_t lines = linesOf(bytes);
    if (KITE_NO_POOLS || lines == 0 || lines > kMaxLines) {
        return ::operator new(bytes, std::align_val_t(kLine), std::nothrow);
    }
    LinePool& pool = linePool(run);
    const Hold hold(pool);
    if (FreeBlock* block = pool.free[lines]) {
        pool.free[lines] = block->next;
        return block;
    }
    const size_t size = lines * kLine;
    if (pool.cursor == nullptr || size_t(pool.end - pool.cursor) < size) {
        // The rest of the old block is left unused; it is small.
        auto* block = static_cast<char*>(::operator new(kBlockBytes, std::align_val_t(2 * kLine), std::nothrow));
        if (block == nullptr) {
            return nullptr;
        }
        pool.cursor = block;
        pool.end = block + kBlockBytes;
    }
    void* result = pool.cursor;
    pool.cursor += size;
    return result;
}

void HotLines::give(void* block, size_t bytes, Run run)
{
    if (block == nullptr) {
        return;
    }
    const size_t lines = linesOf(bytes);
    if (KITE_NO_POOLS || lines == 0 || lines > kMaxLines) {
        ::operator delete(block, std::align_val_t(kLine));
        return;
    }
    LinePool& pool = linePool(run);
    const Hold hold(pool);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = pool.free[lines];
    pool.free[lines] = freed;
}

// What each slot steps like: the code of the class named, in the same order
// of operations, so the node sees the same values to the bit.
enum class SlotKind : uint8_t {
    Forever,
    Sequence,
    Delay,
    Move,
    Rotate,
    Fade,
    Scale,
    EaseCurve,
    EaseRate,
    EaseElastic,
};

// A slot takes only the bytes its kind uses (sizeOf), so that a chain's
// slots share lines; the union's members past those bytes do not exist.
struct ActionChain::Slot {
    float duration;
    float elapsed;
    SlotKind kind;
    bool firstTick;
    bool running;   // the action's target is the node (else null)
    bool original;  // its original target is the node (else null)
    int8_t last;    // Sequence: the part last run, -1 for none
    bool scaleBy;
    uint8_t ordinal;  // its action's place in the record's list of actions
    union {
        struct {
            float split;
            uint32_t second;  // the offset of its second part
        } seq;
        struct {
            // The values a steady frame reads of a leaf, laid out as there.
            Steady::Leaf values;
            float endX, endY, endZ;  // ScaleTo/ScaleBy only
        } leaf;
        struct {
            float (*curve)(float);
            float (*paramCurve)(float, float);
            float param;
        } ease;
    };
};

// The head and the first slot share the first line.
static_assert(sizeof(ActionChain) == 40);
static_assert(offsetof(ActionChain::Slot, duration) == offsetof(ActionChain::Head, duration)
              && offsetof(ActionChain::Slot, elapsed) == offsetof(ActionChain::Head, elapsed)
              && offsetof(ActionChain::Slot, kind) == offsetof(ActionChain::Head, kind)
              && uint8_t(SlotKind::Forever) == ActionChain::kForeverKind);

namespace {

constexpr uint32_t kSlotHead = offsetof(ActionChain::Slot, seq);

constexpr uint32_t roundUp(size_t bytes)
{
    return static_cast<uint32_t>((bytes + 7) / 8 * 8);
}

// The bytes a slot of kind takes.
uint32_t sizeOf(SlotKind kind)
{
    using Slot = ActionChain::Slot;
    switch (kind) {
    case SlotKind::Sequence:
        return roundUp(kSlotHead + sizeof(Slot::seq));
    case SlotKind::Move:
        return roundUp(kSlotHead + sizeof(Slot::leaf.values.move));
    case SlotKind::Rotate:
        return roundUp(kSlotHead + sizeof(Slot::leaf.values.rotate));
    case SlotKind::Fade:
        return roundUp(kSlotHead + sizeof(Slot::leaf.values.fade));
    case SlotKind::Scale:
        return roundUp(kSlotHead + sizeof(Slot::leaf));
    case SlotKind::EaseCurve:
    case SlotKind::EaseRate:
    case SlotKind::EaseElastic:
        return roundUp(kSlotHead + sizeof(Slot::ease));
    case SlotKind::Forever:
    case SlotKind::Delay:
        break;
    }
    return roundUp(kSlotHead);
}

constexpr size_t kLongestSlot = sizeof(ActionChain::Slot);

} // namespace



// ---- compiling and settling ----------------------------------------------------------

ActionChain* ActionChain::compile(Action* root, Node* target, ActionChain** owner, Steady* steady)
{
    if (root == nullptr || target == nullptr || steady == nullptr || root->getKind() == ActionKind::Other) {
        return nullptr;
    }
    // Loaded into room for the longest chain, then copied into a record of
    // its own size: the head, the slots, then the list of the actions.
    alignas(64) char scratch[sizeof(ActionChain) + kLongestSlot * kMaxSlots];
    Action* list[kMaxSlots];
    auto* loaded = new (scratch) ActionChain();
    loaded->_root = root;
    loaded->_node = target;
    if (!loaded->load(root, 0, list)) {
        return nullptr;
    }
    const size_t hot = sizeof(ActionChain) + loaded->_hotBytes;
    void* block = HotLines::take(loaded->bytes(), HotLines::kRecords);
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, scratch, hot);
    auto* chain = static_cast<ActionChain*>(block);
    for (int i = 0; i < chain->_count; ++i) {
        chain->actions()[i] = list[i];
        list[i]->_chain = chain;
    }
    chain->owner() = owner;
    chain->_steady = steady;
    *steady = Steady{};
    steady->target = target;
    return chain;
}

namespace {

// The slot kind of an action the record can step; false for any other.
bool slotKindOf(Action* action, SlotKind& kind)
{
    switch (action->getKind()) {
    case ActionKind::RepeatForever:
        kind = SlotKind::Forever;
        return true;
    case ActionKind::Sequence:
        kind = SlotKind::Sequence;
        return true;
    case ActionKind::DelayTime:
        kind = SlotKind::Delay;
        return true;
    case ActionKind::MoveBy:
        kind = SlotKind::Move;
        return typeid(*action) == typeid(MoveBy);
    case ActionKind::RotateBy:
        kind = SlotKind::Rotate;
        return true;
    case ActionKind::FadeTo:
        kind = SlotKind::Fade;
        return typeid(*action) == typeid(FadeTo);
    case ActionKind::ScaleTo:
        kind = SlotKind::Scale;
        return typeid(*action) == typeid(ScaleTo) || typeid(*action) == typeid(ScaleBy);
    case ActionKind::EaseCurve:
        kind = SlotKind::EaseCurve;
        return true;
    case ActionKind::EaseRate:
        kind = SlotKind::EaseRate;
        return true;
    case ActionKind::EaseElastic:
        kind = SlotKind::EaseElastic;
        return true;
    default:
        return false;
    }
}

} // namespace

bool ActionChain::load(Action* action, int depth, Action** list)
{
    SlotKind kind{};
    if (action == nullptr || _count >= kMaxSlots || depth > kMaxSlots || action->_chain != nullptr
        || !slotKindOf(action, kind)) {
        return false;
    }
    if ((action->_target != nullptr && action->_target != _node)
        || (action->_originalTarget != nullptr && action->_originalTarget != _node)) {
        return false;
    }
    for (int i = 0; i < _count; ++i) {
        if (list[i] == action) {
            return false;  // met twice: its state is shared
        }
    }

    // Written whole into the scratch room (later slots come after it), but
    // only sizeOf(kind) of it is kept.
    const uint32_t offset = _hotBytes;
    _hotBytes = static_cast<uint16_t>(_hotBytes + sizeOf(kind));
    Slot& slot = *new (base() + offset) Slot{};
    slot.kind = kind;
    slot.ordinal = _count;
    list[_count++] = action;
    slot.running = action->_target != nullptr;
    slot.original = action->_originalTarget != nullptr;
    auto* interval = static_cast<ActionInterval*>(action);  // every kind here is one
    slot.duration = interval->_duration;
    slot.elapsed = interval->_elapsed;
    slot.firstTick = interval->_firstTick;

    switch (kind) {
    case SlotKind::Forever:
        return load(static_cast<RepeatForever*>(action)->_innerAction, depth + 1, list);
    case SlotKind::Sequence: {
        auto* sequence = static_cast<Sequence*>(action);
        slot.seq.split = sequence->_split;
        slot.last = static_cast<int8_t>(sequence->_last);
        if (sequence->_last < -1 || sequence->_last > 1 || !load(sequence->_actions[0], depth + 1, list)) {
            return false;
        }
        reinterpret_cast<Slot*>(base() + offset)->seq.second = _hotBytes;
        return load(sequence->_actions[1], depth + 1, list);
    }
    case SlotKind::Delay:
        return true;
    case SlotKind::Move: {
        auto* move = static_cast<MoveBy*>(action);
        slot.leaf.values.move = {move->_positionDelta.x, move->_positionDelta.y,    move->_startPosition.x,
                                 move->_startPosition.y, move->_previousPosition.x, move->_previousPosition.y};
        return true;
    }
    case SlotKind::Rotate: {
        auto* rotate = static_cast<RotateBy*>(action);
        slot.leaf.values.rotate = {rotate->_angleX, rotate->_startAngleX, rotate->_angleY, rotate->_startAngleY};
        return !rotate->_is3D;
    }
    case SlotKind::Fade: {
        auto* fade = static_cast<FadeTo*>(action);
        slot.leaf.values.fade.to = fade->_toOpacity;
        slot.leaf.values.fade.from = fade->_fromOpacity;
        return true;
    }
    case SlotKind::Scale: {
        auto* scale = static_cast<ScaleTo*>(action);
        slot.scaleBy = typeid(*action) == typeid(ScaleBy);
        slot.leaf.values.scale = {scale->_startScaleX, scale->_startScaleY, scale->_startScaleZ,
                                  scale->_deltaX,      scale->_deltaY,      scale->_deltaZ};
        slot.leaf.endX = scale->_endScaleX;
        slot.leaf.endY = scale->_endScaleY;
        slot.leaf.endZ = scale->_endScaleZ;
        return true;
    }
    case SlotKind::EaseCurve: {
        auto* ease = static_cast<ActionEase*>(action);
        slot.ease.curve = ease->_curve;
        return ease->_curve != nullptr && load(ease->_inner, depth + 1, list);
    }
    case SlotKind::EaseRate: {
        auto* ease = static_cast<EaseRateAction*>(action);
        slot.ease.paramCurve = ease->_rateCurve;
        slot.ease.param = ease->_rate;
        return ease->_rateCurve != nullptr && load(ease->_inner, depth + 1, list);
    }
    case SlotKind::EaseElastic: {
        auto* ease = static_cast<EaseElastic*>(action);
        slot.ease.paramCurve = ease->_periodCurve;
        slot.ease.param = ease->_period;
        return ease->_periodCurve != nullptr && load(ease->_inner, depth + 1, list);
    }
    }
    return false;
}

void ActionChain::writeBack()
{
    for (uint32_t offset = 0; offset < _hotBytes;) {
        Slot& slot = *reinterpret_cast<Slot*>(base() + offset);
        offset += sizeOf(slot.kind);
        Action* action = actions()[slot.ordinal];
        action->_chain = nullptr;
        action->_target = slot.running ? _node : nullptr;
        action->_originalTarget = slot.original ? _node : nullptr;
        auto* interval = static_cast<ActionInterval*>(action);
        interval->_elapsed = slot.elapsed;
        interval->_firstTick = slot.firstTick;
        switch (slot.kind) {
        case SlotKind::Sequence: {
            auto* sequence = static_cast<Sequence*>(action);
            sequence->_split = slot.seq.split;
            sequence->_last = slot.last;
            sequence->_leadingInner = sequence->_actions[slot.last == 1 ? 1 : 0];
            break;
        }
        case SlotKind::Move: {
            auto* move = static_cast<MoveBy*>(action);
            move->_startPosition = Vec2(slot.leaf.values.move.startX, slot.leaf.values.move.startY);
            move->_previousPosition = Vec2(slot.leaf.values.move.previousX, slot.leaf.values.move.previousY);
            break;
        }
        case SlotKind::Rotate: {
            auto* rotate = static_cast<RotateBy*>(action);
            rotate->_startAngleX = slot.leaf.values.rotate.startX;
            rotate->_startAngleY = slot.leaf.values.rotate.startY;
            break;
        }
        case SlotKind::Fade:
            static_cast<FadeTo*>(action)->_fromOpacity = slot.leaf.values.fade.from;
            break;
        case SlotKind::Scale: {
            auto* scale = static_cast<ScaleTo*>(action);
            scale->_startScaleX = slot.leaf.values.scale.startX;
            scale->_startScaleY = slot.leaf.values.scale.startY;
            scale->_startScaleZ = slot.leaf.values.scale.startZ;
            scale->_deltaX = slot.leaf.values.scale.deltaX;
            scale->_deltaY = slot.leaf.values.scale.deltaY;
            scale->_deltaZ = slot.leaf.values.scale.deltaZ;
            break;
        }
        default:
            break;
        }
    }
}

void ActionChain::destroy()
{
    HotLines::give(this, bytes(), HotLines::kRecords);
}

void ActionChain::settle()
{
    flushSteady();
    _steady->sole = false;
    writeBack();
    if (owner() != nullptr) {
        *owner() = nullptr;
        owner() = nullptr;
    }
    if (_state != kIdle) {
        _state = kSettled;  // freed once the step returns
        return;
    }
    destroy();
}

void Action::settleChain() const
{
    _chain->settle();
}

// ---- stepping -------------------------------------------------------------------------

namespace {

// Steps the slots of one record. File-local, so that the compiler can fold
// the walk down a chain into one function.
struct Stepper {
    using Slot = ActionChain::Slot;

    char* base;  // the slots; a slot is named by its offset from here
    Node* node;
    const uint8_t& state;  // kSettled while stepping: stop writing

    Slot& at(uint32_t offset) const { return *reinterpret_cast<Slot*>(base + offset); }
    // The slot after this one: the inner action of a repeat or an ease, the
    // first part of a sequence.
    uint32_t inner(uint32_t offset) const { return offset + sizeOf(at(offset).kind); }
    Node* targetOf(const Slot& slot) const { return slot.running ? node : nullptr; }

    static float advance(Slot& slot, float dt)
    {
        if (slot.firstTick) {
            slot.firstTick = false;
            slot.elapsed = 0.0f;
        } else {
            slot.elapsed += dt;
        }
        return ActionInterval::progressAt(slot.elapsed, slot.duration);
    }

    bool done(uint32_t index) const
    {
        const Slot& slot = at(index);
        return slot.kind != SlotKind::Forever && slot.elapsed >= slot.duration;
    }

    void step(uint32_t index, float dt)
    {
        Slot& slot = at(index);
        if (slot.kind != SlotKind::Forever) {
            update(index, advance(slot, dt));
            return;
        }
        const uint32_t part = inner(index);
        step(part, dt);
        if (state != ActionChain::kSettled && done(part)) {
            const float diff = at(part).elapsed - at(part).duration;
            start(part, targetOf(slot));
            step(part, 0.0f);
            step(part, diff);
        }
    }

    void updateSequence(uint32_t index, float time)
    {
        Slot& slot = at(index);
        Node* target = targetOf(slot);
        float newT = 0.0f;
        const int found = sequencePartAt(time, slot.seq.split, newT);
        const uint32_t parts[2] = {inner(index), slot.seq.second};
        if (found == 1) {
            if (slot.last == -1) {
                start(parts[0], target);
                update(parts[0], 1.0f);
                stop(parts[0]);
            } else if (slot.last == 0) {
                update(parts[0], 1.0f);
                stop(parts[0]);
            }
        } else if (slot.last == 1) {
            update(parts[1], 0.0f);
            stop(parts[1]);
        }
        if (found == slot.last && done(parts[found])) {
            return;
        }
        if (found != slot.last) {
            start(parts[found], target);
        }
        update(parts[found], newT);
        slot.last = static_cast<int8_t>(found);
    }

    void update(uint32_t index, float time)
    {
        Slot& slot = at(index);
        switch (slot.kind) {
        case SlotKind::Sequence:
            updateSequence(index, time);
            return;
        case SlotKind::EaseCurve:
            update(inner(index), slot.ease.curve(time));
            return;
        case SlotKind::EaseRate:
        case SlotKind::EaseElastic:
            update(inner(index), slot.ease.paramCurve(time, slot.ease.param));
            return;
        default:
            updateLeaf(slot, time);
            return;
        }
    }

    // The update of an action with no inner action.
    void updateLeaf(Slot& slot, float time) const
    {
        Node* target = targetOf(slot);
        if (target == nullptr) {
            return;
        }
        switch (slot.kind) {
        case SlotKind::Move:
            updateLeafOf<ActionChain::kMoveLeaf>(slot.leaf.values, target, time);
            return;
        case SlotKind::Rotate:
            updateLeafOf<ActionChain::kRotateLeaf>(slot.leaf.values, target, time);
            return;
        case SlotKind::Fade:
            updateLeafOf<ActionChain::kFadeLeaf>(slot.leaf.values, target, time);
            return;
        case SlotKind::Scale:
            updateLeafOf<ActionChain::kScaleLeaf>(slot.leaf.values, target, time);
            return;
        default:  // Forever and Delay change nothing
            return;
        }
    }

    // The update of a leaf of a known kind on its target.
    template <int Leaf>
    static void updateLeafOf(ActionChain::Steady::Leaf& values, Node* target, float time)
    {
        if constexpr (Leaf == ActionChain::kMoveLeaf) {
            Vec2 start(values.move.startX, values.move.startY);
            const Vec2 next = stackedPosition(target, start, Vec2(values.move.previousX, values.move.previousY),
                                              Vec2(values.move.deltaX, values.move.deltaY) * time);
            // Kept before the node is set: a setter that looks at the chain
            // settles it, and must find the step's values (as the objects
            // hold them once their own step is over).
            values.move.startX = start.x;
            values.move.startY = start.y;
            values.move.previousX = next.x;
            values.move.previousY = next.y;
            target->setPosition(next);
        } else if constexpr (Leaf == ActionChain::kRotateLeaf) {
            target->setRotationSkewX(values.rotate.startX + values.rotate.angleX * time);
            target->setRotationSkewY(values.rotate.startY + values.rotate.angleY * time);
        } else if constexpr (Leaf == ActionChain::kFadeLeaf) {
            target->setOpacity(channel(values.fade.from + static_cast<float>(values.fade.to - values.fade.from) * time));
        } else if constexpr (Leaf == ActionChain::kScaleLeaf) {
            target->setScaleX(values.scale.startX + values.scale.deltaX * time);
            target->setScaleY(values.scale.startY + values.scale.deltaY * time);
            target->setScaleZ(values.scale.startZ + values.scale.deltaZ * time);
        }
    }

    void start(uint32_t index, Node* target)
    {
        Slot& slot = at(index);
        slot.original = target != nullptr;
        slot.running = target != nullptr;
        slot.elapsed = 0.0f;
        slot.firstTick = true;
        switch (slot.kind) {
        case SlotKind::Forever:
        case SlotKind::EaseCurve:
        case SlotKind::EaseRate:
        case SlotKind::EaseElastic:
            start(inner(index), target);
            return;
        case SlotKind::Sequence:
            slot.seq.split = sequenceSplit(at(inner(index)).duration, slot.duration);
            slot.last = -1;
            return;
        case SlotKind::Delay:
            return;
        case SlotKind::Move:
            if (target != nullptr) {
                const Vec2 position = target->getPosition();
                slot.leaf.values.move.previousX = slot.leaf.values.move.startX = position.x;
                slot.leaf.values.move.previousY = slot.leaf.values.move.startY = position.y;
            }
            return;
        case SlotKind::Rotate:
            if (target != nullptr) {
                slot.leaf.values.rotate.startX = target->getRotationSkewX();
                slot.leaf.values.rotate.startY = target->getRotationSkewY();
            }
            return;
        case SlotKind::Fade:
            if (target != nullptr) {
                slot.leaf.values.fade.from = target->getOpacity();
            }
            return;
        case SlotKind::Scale:
            if (target == nullptr) {
                return;
            }
            slot.leaf.values.scale.startX = target->getScaleX();
            slot.leaf.values.scale.startY = target->getScaleY();
            slot.leaf.values.scale.startZ = target->getScaleZ();
            slot.leaf.values.scale.deltaX = scaleDelta(slot.leaf.values.scale.startX, slot.leaf.endX, slot.scaleBy);
            slot.leaf.values.scale.deltaY = scaleDelta(slot.leaf.values.scale.startY, slot.leaf.endY, slot.scaleBy);
            slot.leaf.values.scale.deltaZ = scaleDelta(slot.leaf.values.scale.startZ, slot.leaf.endZ, slot.scaleBy);
            return;
        }
    }

    void stop(uint32_t index)
    {
        Slot& slot = at(index);
        switch (slot.kind) {
        case SlotKind::Sequence:
            if (slot.last != -1) {
                stop(slot.last == 0 ? inner(index) : slot.seq.second);
            }
            break;
        case SlotKind::Forever:
        case SlotKind::EaseCurve:
        case SlotKind::EaseRate:
        case SlotKind::EaseElastic:
            stop(inner(index));
            break;
        default:
            break;
        }
        slot.running = false;
    }
};

} // namespace

// Flattened: the walk down a chain becomes one function with few calls.
__attribute__((flatten)) void ActionChain::stepWhole(float dt)
{
    Stepper{base(), _node, _state}.step(0, dt);
    if (_state != kSettled) {
        tracePath();
    }
}

void ActionChain::tracePath()
{
    _pathLength = 0;
    const Stepper stepper{base(), _node, _state};
    uint32_t offset = 0;
    bool repeats = false;
    while (stepper.at(offset).kind == SlotKind::Forever) {
        offset = stepper.inner(offset);
        repeats = true;
    }
    _pathRepeats = repeats;
    uint8_t sides = 0;
    bool plain = true;        // every level a sequence split inside its span
    int curveLevels = 0;      // one-curve eases on the path
    int otherEases = 0;
    for (int length = 0; length < kMaxPath; ++length) {
        _path[length] = static_cast<uint8_t>(offset / 8);
        const Slot& slot = stepper.at(offset);
        switch (slot.kind) {
        case SlotKind::Sequence:
            if (slot.last == -1) {
                return;  // no part has begun: the next frame starts one
            }
            offset = slot.last == 0 ? stepper.inner(offset) : slot.seq.second;
            if (stepper.done(offset)) {
                return;  // the full walk leaves the part be
            }
            if (!(slot.seq.split > 0.0f && slot.seq.split < 1.0f)) {
                plain = false;
            } else if (slot.last == 1) {
                sides |= static_cast<uint8_t>(1u << length);
            }
            if (curveLevels + otherEases != 0) {
                plain = false;  // an ease above a sequence
            }
            break;
        case SlotKind::EaseCurve:
        case SlotKind::EaseRate:
        case SlotKind::EaseElastic:
            offset = stepper.inner(offset);
            ++(slot.kind == SlotKind::EaseCurve ? curveLevels : otherEases);
            break;
        default:
            // Only the stepped action's clock moves while the path holds, so
            // whether a part below it is done, and whether the stepped action
            // still waits for its first tick, are settled here once.
            if (stepper.at(uint32_t(_path[0]) * 8).firstTick) {
                return;
            }
            _pathLength = static_cast<uint8_t>(length + 1);
            if (!plain || otherEases != 0 || curveLevels > 1) {
                return;  // the general loop
            }
            int leaf = kNoLeaf;
            if (slot.running) {
                switch (slot.kind) {
                case SlotKind::Move:
                    leaf = kMoveLeaf;
                    break;
                case SlotKind::Rotate:
                    leaf = kRotateLeaf;
                    break;
                case SlotKind::Fade:
                    leaf = kFadeLeaf;
                    break;
                case SlotKind::Scale:
                    leaf = kScaleLeaf;
                    break;
                default:
                    break;
                }
            }
            const int levels = length - curveLevels;
            if (levels <= kShapeLevels) {
                _steady->sides = sides;
                fillSteady(levels, leaf, curveLevels != 0, repeats);
            }
            return;
        }
    }
}

namespace {

// The inverse of d when d is a power of two whose inverse is a normal
// float (x / d and x * inverse are then the same number, rounded the same
// way), else 0.
float exactInverse(float d)
{
    const auto bits = std::bit_cast<uint32_t>(d);
    const uint32_t exponent = bits >> 23;  // the sign is 0 for a positive d
    if ((bits & 0x7FFFFFu) != 0 || exponent < 1 || exponent > 253) {
        return 0.0f;
    }
    return std::bit_cast<float>(0x7F000000u - bits);
}

// x / d, or the same through inverse (exactInverse(d)) when Exact.
template <bool Exact>
inline float divide(float x, float d, float inverse)
{
    if constexpr (Exact) {
        return x * inverse;
    } else {
        return x / d;
    }
}

// Maps a time down the first `levels` sequences of a path, each split
// strictly inside its span, as sequencePartAt works each level's part out
// (`sides` bit n: level n runs its second part; inverses as in
// ActionChain::Steady). False when a part would begin or end: the frame
// then takes the full walk.
template <bool Exact>
inline bool mapPlainLevels(const float* splits, const float* inverses, uint8_t sides, int levels, float& time)
{
    for (int level = 0; level < levels; ++level) {
        const float split = splits[level];
        if (((sides >> level) & 1u) != 0) {
            if (time < split) {
                return false;
            }
            time = divide<Exact>(time - split, 1.0f - split, inverses[level]);
        } else {
            if (!(time < split)) {
                return false;
            }
            time = divide<Exact>(time, split, inverses[level]);
        }
    }
    return true;
}

} // namespace

template <int Levels, int Leaf, bool Eased, bool Repeats, bool Exact>
uint8_t ActionChain::stepShape(Steady& steady, Node* node, float dt)
{
    const float elapsed = steady.elapsed + dt;
    if (Repeats && elapsed >= steady.duration) {
        return kDeclined;  // starts over
    }
    float time = ActionInterval::clampedProgress(
        divide<Exact>(elapsed, ActionInterval::progressUnits(steady.duration), steady.inverse[0]));
    if (!mapPlainLevels<Exact>(steady.split, steady.inverse + 1, steady.sides, Levels, time)) {
        return kDeclined;
    }
    if constexpr (Eased) {
        time = steady.curve(time);
    }
    steady.elapsed = elapsed;
    const uint8_t result = !Repeats && elapsed >= steady.duration ? kRootDone : kRuns;
    if constexpr (Leaf != kNoLeaf) {
        Stepper::updateLeafOf<Leaf>(steady.leaf, node, time);
    }
    return result;
}

namespace {

constexpr int shapeIndex(int levels, int leaf, bool eased, bool repeats, bool exact)
{
    return 1 + (((levels * ActionChain::kLeafKinds + leaf) * 2 + (eased ? 1 : 0)) * 2 + (repeats ? 1 : 0)) * 2
           + (exact ? 1 : 0);
}

} // namespace

uint8_t ActionChain::shapeOf(int levels, int leaf, bool eased, bool repeats, bool exact)
{
    return static_cast<uint8_t>(shapeIndex(levels, leaf, eased, repeats, exact));
}

void ActionChain::fillSteady(int levels, int leaf, bool eased, bool repeats)
{
    Steady& steady = *_steady;
    const Slot& stepped = pathSlot(0);
    steady.elapsed = stepped.elapsed;
    steady.duration = stepped.duration;
    steady.inverse[0] = exactInverse(ActionInterval::progressUnits(steady.duration));
    bool exact = steady.inverse[0] != 0.0f;
    for (int level = 0; level < levels; ++level) {
        const float split = pathSlot(level).seq.split;
        steady.split[level] = split;
        const bool second = ((steady.sides >> level) & 1u) != 0;
        steady.inverse[1 + level] = exactInverse(second ? 1.0f - split : split);
        exact = exact && steady.inverse[1 + level] != 0.0f;
    }
    if (eased) {
        steady.curve = pathSlot(levels).ease.curve;
    }
    const Steady::Leaf& values = pathSlot(_pathLength - 1).leaf.values;
    switch (leaf) {  // only the bytes the leaf's slot has
    case kMoveLeaf:
        steady.leaf.move = values.move;
        break;
    case kRotateLeaf:
        steady.leaf.rotate = values.rotate;
        break;
    case kFadeLeaf:
        steady.leaf.fade = values.fade;
        break;
    case kScaleLeaf:
        steady.leaf.scale = values.scale;
        break;
    default:
        break;
    }
    steady.shape = shapeOf(levels, leaf, eased, repeats, exact);
}

void ActionChain::flushSteady()
{
    Steady& steady = *_steady;
    if (steady.shape == 0) {
        return;
    }
    pathSlot(0).elapsed = steady.elapsed;
    // Of the leaves, a running move alone changes its values in a steady
    // frame.
    Slot& slot = pathSlot(_pathLength - 1);
    if (slot.kind == SlotKind::Move && slot.running) {
        slot.leaf.values.move.startX = steady.leaf.move.startX;
        slot.leaf.values.move.startY = steady.leaf.move.startY;
        slot.leaf.values.move.previousX = steady.leaf.move.previousX;
        slot.leaf.values.move.previousY = steady.leaf.move.previousY;
    }
    steady.shape = 0;
}

// Entry 0 is no shape; entry shapeIndex(levels, leaf, eased, repeats) steps
// that shape.
const std::array<ActionChain::SteadyStep, ActionChain::kShapeCount> ActionChain::steadySteps =
    []<size_t... I>(std::index_sequence<I...>) {
        return std::array<SteadyStep, kShapeCount>{
            nullptr, &stepShape<int(I) / (kLeafKinds * 8), int(I) / 8 % kLeafKinds, I / 4 % 2 == 1, I / 2 % 2 == 1,
                                I % 2 == 1>...};
    }(std::make_index_sequence<kShapeCount - 1>());

static_assert(shapeIndex(ActionChain::kShapeLevels, ActionChain::kLeafKinds - 1, true, true, true)
              == ActionChain::kShapeCount - 1);

// A frame in which no part of a sequence begins or ends, and no repeat
// starts over, changes only the clock of the stepped action and the
// running leaf: it is that action's advance, each level's mapping of the
// time down the noted path, and the leaf's update, with the operations of
// the full walk in the same order. Returns false, having changed nothing,
// when the frame does more than that; the full walk then takes it.
__attribute__((flatten)) bool ActionChain::stepAlongPath(float dt)
{
    Stepper stepper{base(), _node, _state};
    Slot& stepped = stepper.at(uint32_t(_path[0]) * 8);
    const float elapsed = stepped.elapsed + dt;
    if (_pathRepeats && elapsed >= stepped.duration) {
        return false;  // starts over
    }
    float time = ActionInterval::progressAt(elapsed, stepped.duration);
    const int last = _pathLength - 1;
    for (int level = 0; level < last; ++level) {
        const Slot& slot = stepper.at(uint32_t(_path[level]) * 8);
        switch (slot.kind) {
        case SlotKind::Sequence: {
            float part = 0.0f;
            if (sequencePartAt(time, slot.seq.split, part) != slot.last) {
                return false;
            }
            time = part;
            break;
        }
        case SlotKind::EaseCurve:
            time = slot.ease.curve(time);
            break;
        default:  // EaseRate, EaseElastic
            time = slot.ease.paramCurve(time, slot.ease.param);
            break;
        }
    }
    stepped.elapsed = elapsed;
    stepper.updateLeaf(stepper.at(uint32_t(_path[last]) * 8), time);
    return true;
}

} // namespace kite
