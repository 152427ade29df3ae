#include "kite/actions/ActionChain.h"

#include "kite/actions/Action.h"
#include "kite/actions/CompositeActions.h"
#include "kite/actions/EaseActions.h"
#include "kite/actions/LookActions.h"
#include "kite/actions/TransformActions.h"
#include "kite/scene/Node.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <typeinfo>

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
    std::mutex lock;
    FreeBlock* free[kMaxLines + 1] = {};
    char* cursor = nullptr;
    char* end = nullptr;
};

LinePool& linePool()
{
    static LinePool* pool = new LinePool();  // outlives every static destructor
    return *pool;
}

size_t linesOf(size_t bytes)
{
    return (bytes + kLine - 1) / kLine;
}

} // namespace

void* HotLines::take(size_t bytes)
{
    const size_t lines = linesOf(bytes);
    if (lines == 0 || lines > kMaxLines) {
        return ::operator new(bytes, std::align_val_t(kLine), std::nothrow);
    }
    LinePool& pool = linePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (FreeBlock* block = pool.free[lines]) {
        pool.free[lines] = block->next;
        return block;
    }
    const size_t size = lines * kLine;
    if (pool.cursor == nullptr || size_t(pool.end - pool.cursor) < size) {
        // The rest of the old block is left unused; it is small.
        auto* block = static_cast<char*>(::operator new(kBlockBytes, std::align_val_t(kLine), std::nothrow));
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

void HotLines::give(void* block, size_t bytes)
{
    if (block == nullptr) {
        return;
    }
    const size_t lines = linesOf(bytes);
    if (lines == 0 || lines > kMaxLines) {
        ::operator delete(block, std::align_val_t(kLine));
        return;
    }
    LinePool& pool = linePool();
    std::lock_guard<std::mutex> hold(pool.lock);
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

struct alignas(64) ActionChain::Slot {
    Action* action;
    float duration;
    float elapsed;
    SlotKind kind;
    bool firstTick;
    bool running;   // the action's target is the node (else null)
    bool original;  // its original target is the node (else null)
    int8_t last;    // Sequence: the part last run, -1 for none
    uint8_t second; // Sequence: the slot of its second part
    bool scaleBy;
    union {
        float split;  // Sequence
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
            float startX, startY, startZ, endX, endY, endZ, deltaX, deltaY, deltaZ;
        } scale;
        struct {
            float (*curve)(float);
            float (*paramCurve)(float, float);
            float param;
        } ease;
    };
};

static_assert(sizeof(ActionChain) == 64, "the record's head is one line");

Node* ActionChain::targetOf(const Slot& slot) const
{
    return slot.running ? _node : nullptr;
}

// ---- compiling and settling ----------------------------------------------------------

ActionChain* ActionChain::compile(Action* root, Node* target, ActionChain** owner)
{
    if (root == nullptr || target == nullptr || root->getKind() == ActionKind::Other) {
        return nullptr;
    }
    // Loaded into room for the longest chain, then copied into a record of
    // its own size.
    alignas(64) char scratch[sizeof(ActionChain) + sizeof(Slot) * kMaxSlots];
    auto* loaded = new (scratch) ActionChain();
    loaded->_root = root;
    loaded->_node = target;
    loaded->_owner = owner;
    if (!loaded->load(root, 0)) {
        return nullptr;
    }
    const size_t bytes = sizeof(ActionChain) + sizeof(Slot) * loaded->_count;
    void* block = HotLines::take(bytes);
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, scratch, bytes);
    auto* chain = static_cast<ActionChain*>(block);
    for (int i = 0; i < chain->_count; ++i) {
        chain->slots()[i].action->_chain = chain;
    }
    return chain;
}

bool ActionChain::load(Action* action, int depth)
{
    if (action == nullptr || _count >= kMaxSlots || depth > kMaxSlots || action->_chain != nullptr
        || action->getKind() == ActionKind::Other) {
        return false;
    }
    if ((action->_target != nullptr && action->_target != _node)
        || (action->_originalTarget != nullptr && action->_originalTarget != _node)) {
        return false;
    }
    for (int i = 0; i < _count; ++i) {
        if (slots()[i].action == action) {
            return false;  // met twice: its state is shared
        }
    }

    const int index = _count++;
    Slot& slot = *new (&slots()[index]) Slot{};
    slot.action = action;
    slot.running = action->_target != nullptr;
    slot.original = action->_originalTarget != nullptr;
    auto* interval = static_cast<ActionInterval*>(action);  // every kind below is one
    slot.duration = interval->_duration;
    slot.elapsed = interval->_elapsed;
    slot.firstTick = interval->_firstTick;

    switch (action->getKind()) {
    case ActionKind::RepeatForever:
        slot.kind = SlotKind::Forever;
        return load(static_cast<RepeatForever*>(action)->_innerAction, depth + 1);
    case ActionKind::Sequence: {
        auto* sequence = static_cast<Sequence*>(action);
        slot.kind = SlotKind::Sequence;
        slot.split = sequence->_split;
        slot.last = static_cast<int8_t>(sequence->_last);
        if (sequence->_last < -1 || sequence->_last > 1 || !load(sequence->_actions[0], depth + 1)) {
            return false;
        }
        slots()[index].second = _count;
        return load(sequence->_actions[1], depth + 1);
    }
    case ActionKind::DelayTime:
        slot.kind = SlotKind::Delay;
        return true;
    case ActionKind::MoveBy: {
        if (typeid(*action) != typeid(MoveBy)) {
            return false;
        }
        auto* move = static_cast<MoveBy*>(action);
        slot.kind = SlotKind::Move;
        slot.move = {move->_positionDelta.x,  move->_positionDelta.y,    move->_startPosition.x,
                     move->_startPosition.y,  move->_previousPosition.x, move->_previousPosition.y};
        return true;
    }
    case ActionKind::RotateBy: {
        auto* rotate = static_cast<RotateBy*>(action);
        if (rotate->_is3D) {
            return false;
        }
        slot.kind = SlotKind::Rotate;
        slot.rotate = {rotate->_angleX, rotate->_startAngleX, rotate->_angleY, rotate->_startAngleY};
        return true;
    }
    case ActionKind::FadeTo: {
        if (typeid(*action) != typeid(FadeTo)) {
            return false;
        }
        auto* fade = static_cast<FadeTo*>(action);
        slot.kind = SlotKind::Fade;
        slot.fade.to = fade->_toOpacity;
        slot.fade.from = fade->_fromOpacity;
        return true;
    }
    case ActionKind::ScaleTo: {
        if (typeid(*action) != typeid(ScaleTo) && typeid(*action) != typeid(ScaleBy)) {
            return false;
        }
        auto* scale = static_cast<ScaleTo*>(action);
        slot.kind = SlotKind::Scale;
        slot.scaleBy = typeid(*action) == typeid(ScaleBy);
        slot.scale = {scale->_startScaleX, scale->_startScaleY, scale->_startScaleZ,
                      scale->_endScaleX,   scale->_endScaleY,   scale->_endScaleZ,
                      scale->_deltaX,      scale->_deltaY,      scale->_deltaZ};
        return true;
    }
    case ActionKind::EaseCurve: {
        auto* ease = static_cast<ActionEase*>(action);
        slot.kind = SlotKind::EaseCurve;
        slot.ease.curve = ease->_curve;
        return ease->_curve != nullptr && load(ease->_inner, depth + 1);
    }
    case ActionKind::EaseRate: {
        auto* ease = static_cast<EaseRateAction*>(action);
        slot.kind = SlotKind::EaseRate;
        slot.ease.paramCurve = ease->_rateCurve;
        slot.ease.param = ease->_rate;
        return ease->_rateCurve != nullptr && load(ease->_inner, depth + 1);
    }
    case ActionKind::EaseElastic: {
        auto* ease = static_cast<EaseElastic*>(action);
        slot.kind = SlotKind::EaseElastic;
        slot.ease.paramCurve = ease->_periodCurve;
        slot.ease.param = ease->_period;
        return ease->_periodCurve != nullptr && load(ease->_inner, depth + 1);
    }
    default:
        return false;
    }
}

void ActionChain::writeBack()
{
    for (int i = 0; i < _count; ++i) {
        Slot& slot = slots()[i];
        Action* action = slot.action;
        action->_chain = nullptr;
        action->_target = targetOf(slot);
        action->_originalTarget = slot.original ? _node : nullptr;
        auto* interval = static_cast<ActionInterval*>(action);
        interval->_elapsed = slot.elapsed;
        interval->_firstTick = slot.firstTick;
        switch (slot.kind) {
        case SlotKind::Sequence: {
            auto* sequence = static_cast<Sequence*>(action);
            sequence->_split = slot.split;
            sequence->_last = slot.last;
            sequence->_leadingInner = sequence->_actions[slot.last == 1 ? 1 : 0];
            break;
        }
        case SlotKind::Move: {
            auto* move = static_cast<MoveBy*>(action);
            move->_startPosition = Vec2(slot.move.startX, slot.move.startY);
            move->_previousPosition = Vec2(slot.move.previousX, slot.move.previousY);
            break;
        }
        case SlotKind::Rotate: {
            auto* rotate = static_cast<RotateBy*>(action);
            rotate->_startAngleX = slot.rotate.startX;
            rotate->_startAngleY = slot.rotate.startY;
            break;
        }
        case SlotKind::Fade:
            static_cast<FadeTo*>(action)->_fromOpacity = slot.fade.from;
            break;
        case SlotKind::Scale: {
            auto* scale = static_cast<ScaleTo*>(action);
            scale->_startScaleX = slot.scale.startX;
            scale->_startScaleY = slot.scale.startY;
            scale->_startScaleZ = slot.scale.startZ;
            scale->_deltaX = slot.scale.deltaX;
            scale->_deltaY = slot.scale.deltaY;
            scale->_deltaZ = slot.scale.deltaZ;
            break;
        }
        default:
            break;
        }
    }
}

void ActionChain::destroy()
{
    HotLines::give(this, sizeof(ActionChain) + sizeof(Slot) * _count);
}

void ActionChain::settle()
{
    writeBack();
    if (_owner != nullptr) {
        *_owner = nullptr;
        _owner = nullptr;
    }
    if (_stepping) {
        _dead = true;  // freed once the step returns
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

    Slot* slots;
    Node* node;
    const bool& dead;  // settled while stepping: stop writing

    Node* targetOf(const Slot& slot) const { return slot.running ? node : nullptr; }

    static float advance(Slot& slot, float dt)
    {
        if (slot.firstTick) {
            slot.firstTick = false;
            slot.elapsed = 0.0f;
        } else {
            slot.elapsed += dt;
        }
        float t = slot.elapsed / std::max(slot.duration, FLT_EPSILON);
        if (t >= 1.0f || std::isnan(t)) {
            t = 1.0f;
        } else if (t <= 0.0f) {
            t = 0.0f;
        }
        return t;
    }

    bool done(int index) const
    {
        const Slot& slot = slots[index];
        return slot.kind != SlotKind::Forever && slot.elapsed >= slot.duration;
    }

    void step(int index, float dt)
    {
        Slot& slot = slots[index];
        if (slot.kind != SlotKind::Forever) {
            update(index, advance(slot, dt));
            return;
        }
        const int inner = index + 1;
        step(inner, dt);
        if (!dead && done(inner)) {
            const float diff = slots[inner].elapsed - slots[inner].duration;
            start(inner, targetOf(slot));
            step(inner, 0.0f);
            step(inner, diff);
        }
    }

    void updateSequence(int index, float time)
    {
        Slot& slot = slots[index];
        Node* target = targetOf(slot);
        int found = 0;
        float newT = 0.0f;
        const float split = slot.split;
        if (time < split) {
            found = 0;
            newT = split != 0.0f ? time / split : 1.0f;
        } else {
            found = 1;
            newT = split == 1.0f ? 1.0f : (time - split) / (1.0f - split);
        }
        const int parts[2] = {index + 1, slot.second};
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

    void update(int index, float time)
    {
        Slot& slot = slots[index];
        Node* target = targetOf(slot);
        switch (slot.kind) {
        case SlotKind::Forever:
        case SlotKind::Delay:
            return;
        case SlotKind::Sequence:
            updateSequence(index, time);
            return;
        case SlotKind::Move: {
            if (target == nullptr) {
                return;
            }
            const Vec2 offset = Vec2(slot.move.deltaX, slot.move.deltaY) * time;
            const Vec2 current = target->getPosition();
            const Vec2 begin = Vec2(slot.move.startX, slot.move.startY)
                               + (current - Vec2(slot.move.previousX, slot.move.previousY));
            const Vec2 next = begin + offset;
            slot.move.startX = begin.x;
            slot.move.startY = begin.y;
            target->setPosition(next);
            slot.move.previousX = next.x;
            slot.move.previousY = next.y;
            return;
        }
        case SlotKind::Rotate:
            if (target != nullptr) {
                target->setRotationSkewX(slot.rotate.startX + slot.rotate.angleX * time);
                target->setRotationSkewY(slot.rotate.startY + slot.rotate.angleY * time);
            }
            return;
        case SlotKind::Fade:
            if (target != nullptr) {
                const float value = slot.fade.from + static_cast<float>(slot.fade.to - slot.fade.from) * time;
                target->setOpacity(static_cast<uint8_t>(static_cast<int>(value)));
            }
            return;
        case SlotKind::Scale:
            if (target != nullptr) {
                target->setScaleX(slot.scale.startX + slot.scale.deltaX * time);
                target->setScaleY(slot.scale.startY + slot.scale.deltaY * time);
                target->setScaleZ(slot.scale.startZ + slot.scale.deltaZ * time);
            }
            return;
        case SlotKind::EaseCurve:
            update(index + 1, slot.ease.curve(time));
            return;
        case SlotKind::EaseRate:
        case SlotKind::EaseElastic:
            update(index + 1, slot.ease.paramCurve(time, slot.ease.param));
            return;
        }
    }

    void start(int index, Node* target)
    {
        Slot& slot = slots[index];
        slot.original = target != nullptr;
        slot.running = target != nullptr;
        slot.elapsed = 0.0f;
        slot.firstTick = true;
        switch (slot.kind) {
        case SlotKind::Forever:
        case SlotKind::EaseCurve:
        case SlotKind::EaseRate:
        case SlotKind::EaseElastic:
            start(index + 1, target);
            return;
        case SlotKind::Sequence:
            slot.split = slots[index + 1].duration / std::max(slot.duration, FLT_EPSILON);
            slot.last = -1;
            return;
        case SlotKind::Delay:
            return;
        case SlotKind::Move:
            if (target != nullptr) {
                const Vec2 position = target->getPosition();
                slot.move.previousX = slot.move.startX = position.x;
                slot.move.previousY = slot.move.startY = position.y;
            }
            return;
        case SlotKind::Rotate:
            if (target != nullptr) {
                slot.rotate.startX = target->getRotationSkewX();
                slot.rotate.startY = target->getRotationSkewY();
            }
            return;
        case SlotKind::Fade:
            if (target != nullptr) {
                slot.fade.from = target->getOpacity();
            }
            return;
        case SlotKind::Scale:
            if (target == nullptr) {
                return;
            }
            slot.scale.startX = target->getScaleX();
            slot.scale.startY = target->getScaleY();
            slot.scale.startZ = target->getScaleZ();
            slot.scale.deltaX = slot.scale.endX - slot.scale.startX;
            slot.scale.deltaY = slot.scale.endY - slot.scale.startY;
            slot.scale.deltaZ = slot.scale.endZ - slot.scale.startZ;
            if (slot.scaleBy) {
                slot.scale.deltaX = slot.scale.startX * slot.scale.endX - slot.scale.startX;
                slot.scale.deltaY = slot.scale.startY * slot.scale.endY - slot.scale.startY;
                slot.scale.deltaZ = slot.scale.startZ * slot.scale.endZ - slot.scale.startZ;
            }
            return;
        }
    }

    void stop(int index)
    {
        Slot& slot = slots[index];
        switch (slot.kind) {
        case SlotKind::Sequence:
            if (slot.last != -1) {
                stop(slot.last == 0 ? index + 1 : slot.second);
            }
            break;
        case SlotKind::Forever:
        case SlotKind::EaseCurve:
        case SlotKind::EaseRate:
        case SlotKind::EaseElastic:
            stop(index + 1);
            break;
        default:
            break;
        }
        slot.running = false;
    }
};

} // namespace

// Flattened: the walk down a chain becomes one function with few calls.
__attribute__((flatten)) bool ActionChain::step(float dt)
{
    _stepping = true;
    Stepper{slots(), _node, _dead}.step(0, dt);
    _stepping = false;
    if (_dead) {
        destroy();
        return false;
    }
    return true;
}

bool ActionChain::isDone() const
{
    const Slot& root = slots()[0];
    return root.kind != SlotKind::Forever && root.elapsed >= root.duration;
}

} // namespace kite
