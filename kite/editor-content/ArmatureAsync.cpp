// Time-sliced armature creation: one process-wide list of pending creations,
// advanced one unit of work per frame (the data lookup, a batch of at most 10
// bones, or the finish) by a scheduler entry made on the first request.

#include "kite/actions/InstantActions.h"
#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/Bone.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Scheduler.h"

#include <algorithm>
#include <climits>
#include <list>
#include <vector>

namespace kitestudio {

namespace {

// An entry moves forward through these states only. A finished one stays in the list, skipped by
// the per-frame step, until it is collected or cleared.
enum AsyncArmatureState : int { NotStarted = 0, Building = 1, Finished = 2 };

// Alone in the list, an armature of 25 bones takes five steps: the lookup, batches of 10, 10 and
// 5, and the finish.
constexpr int kBonesPerStep = 10;

struct AsyncArmatureEntry {
    int state = NotStarted;
    // Counts the names worked through, including any for which no bone was made.
    int bonesBuilt = 0;
    int boneCount = 0;
    Armature* armature = nullptr;  // owned (one reference) until collected
    std::string name;
    kite::CallFunc* callback = nullptr;  // retained

    // Leaves the armature alone: whoever removes the entry either releases that reference or
    // passes it on.
    ~AsyncArmatureEntry() { KT_SAFE_RELEASE_NULL(callback); }
};

using PendingList = std::list<AsyncArmatureEntry*>;

PendingList& pending()
{
    // Allocated once and not destroyed at exit, so the list does not depend on the order in which
    // statics are torn down.
    static auto* list = new PendingList();
    return *list;
}

// The per-frame step; made once and kept for the rest of the process.
class ArmatureScheduler : public kite::Ref {
public:
    void tick(float) { Armature::processAsync(""); }
};

ArmatureScheduler* s_scheduler = nullptr;

void scheduleSteps()
{
    if (s_scheduler == nullptr) {
        s_scheduler = new ArmatureScheduler();
    }
    // Scheduling again changes nothing on a scheduler that runs it already,
    // and puts it on the scheduler of a director made since.
    kite::Scheduler* scheduler = kite::RunningLoop::current().scheduler;
    if (scheduler == nullptr) {
        // The request stays pending, and can still be completed by name through processAsync or
        // collectAsync.
        cpp_log("error", "Armature::createAsync: no scheduler to build armatures on\n");
        return;
    }
    scheduler->schedule(KT_SCHEDULE_SELECTOR(ArmatureScheduler::tick), s_scheduler, 0.0f, false);
}

void logMissing(const std::string& name)
{
    cpp_log("error", "Armature::processAsync init error: ArmatureInfo[%s] not found!\n", name.c_str());
}

// Drops the entry and its armature after a failed begin step.
PendingList::iterator dropFailed(PendingList::iterator it)
{
    AsyncArmatureEntry* entry = *it;
    // The entry leaves the list before its armature is released, so code run by that release
    // cannot find it there. The callback of a failed entry is dropped without being called.
    it = pending().erase(it);
    Armature* armature = entry->armature;
    delete entry;
    armature->release();
    return it;
}

} // namespace

void Armature::createAsync(const std::string& name, kite::CallFunc* callback)
{
    auto* entry = new AsyncArmatureEntry();
    // The reference from new belongs to the entry until collectAsync hands it to the caller or a
    // removal releases it.
    entry->armature = new Armature();
    entry->armature->setName(name);
    entry->name = name;
    entry->callback = callback;
    KT_SAFE_RETAIN(callback);
    entry->armature->retainFileInfo();
    pending().push_back(entry);
    scheduleSteps();
}

size_t Armature::pendingAsyncCount()
{
    return pending().size();
}

void Armature::prior(const std::string& name)
{
    PendingList& list = pending();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->state != Finished && (*it)->name == name) {
            AsyncArmatureEntry* entry = *it;
            list.erase(it);
            // The per-frame step works on the first unfinished entry, so the front place gets the
            // next steps. Bones already built are kept, and with equal names only the first
            // unfinished entry moves.
            list.push_front(entry);
            return;
        }
    }
}

void Armature::clearAsync(const std::string& name)
{
    PendingList& list = pending();
    std::vector<Armature*> armatures;
    for (auto it = list.begin(); it != list.end();) {
        if (name.empty() || (*it)->name == name) {
            // Releases wait until the walk is over, since destroying an armature could run code
            // that changes the list under the iterator. An empty name selects all entries.
            armatures.push_back((*it)->armature);
            delete *it;
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    for (Armature* armature : armatures) {
        armature->release();
    }
}

// With a name, the first matching entry is completed within the call, and false means that it is
// unknown or its data was not found. Without one, a single unit of work is done for the first
// unfinished entry, and the result is true even when nothing was pending.
bool Armature::processAsync(const std::string& name)
{
    PendingList& list = pending();
    if (!name.empty()) {
        auto it = list.begin();
        while (it != list.end() && (*it)->name != name) {
            ++it;
        }
        if (it == list.end()) {
            return false;
        }
        AsyncArmatureEntry* entry = *it;
        if (entry->state == Finished) {
            return true;
        }
        if (entry->state == NotStarted) {
            const int count = entry->armature->beginAsyncInit(entry->name);
            if (count < 0) {
                logMissing(entry->name);
                dropFailed(it);
                return false;
            }
            entry->boneCount = count;
            entry->bonesBuilt = 0;
            entry->state = Building;
        }
        // Goes on from the bones built so far: after 20 of 25, only the last 5 are made here. The
        // callback is not called on this path, as the caller has the result at once.
        entry->armature->buildAsyncBones(entry->bonesBuilt, INT_MAX);
        entry->bonesBuilt = entry->boneCount;
        entry->armature->finishAsyncInit();
        entry->state = Finished;
        return true;
    }

    for (auto it = list.begin(); it != list.end();) {
        AsyncArmatureEntry* entry = *it;
        if (entry->state == Finished) {
            ++it;
            continue;
        }
        if (entry->state == Building) {
            if (entry->bonesBuilt < entry->boneCount) {
                // Advances by the number of names consumed, so the next step starts right behind
                // them.
                entry->bonesBuilt += entry->armature->buildAsyncBones(entry->bonesBuilt, kBonesPerStep);
            } else {
                entry->armature->finishAsyncInit();
                // Set before the callback, so that a callback calling collectAsync finds the
                // armature finished. Nothing below the callback touches the entry or the iterator,
                // which may be gone by then.
                entry->state = Finished;
                if (kite::CallFunc* callback = entry->callback) {
                    // The callback may clear or collect this very entry.
                    kite::RetainScope keep(callback);
                    callback->execute();
                }
            }
            return true;
        }
        const int count = entry->armature->beginAsyncInit(entry->name);
        if (count < 0) {
            logMissing(entry->name);
            it = dropFailed(it);
            // A failed lookup does not use up the step; the next entry is tried in the same call.
            continue;
        }
        entry->boneCount = count;
        entry->bonesBuilt = 0;
        entry->state = Building;
        return true;
    }
    return true;
}

Armature* Armature::collectAsync(const std::string& name)
{
    PendingList& list = pending();
    auto find = [&] {
        auto it = list.begin();
        while (it != list.end() && (*it)->armature->getName() != name) {
            ++it;
        }
        return it;
    };
    auto it = find();
    if (it == list.end()) {
        return nullptr;
    }
    if ((*it)->state != Finished) {
        if (!processAsync(name)) {
            return nullptr;
        }
        // Searched again because the processing may have changed the list. The state is checked
        // once more since this search goes by the armature's name, while processAsync goes by the
        // entry's.
        it = find();
        if (it == list.end() || (*it)->state != Finished) {
            return nullptr;
        }
    }
    AsyncArmatureEntry* entry = *it;
    list.erase(it);
    Armature* armature = entry->armature;
    delete entry;
    // The caller takes over the entry's reference and has to release it; deleting the entry
    // released only the callback.
    return armature;
}

// Returns the number of bone names to build, or -1 when animation or armature data is missing,
// which makes the caller drop the entry.
int Armature::beginAsyncInit(const std::string& name)
{
    resetForInit();
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    AnimationData* animationData = manager != nullptr ? manager->getAnimationData(name) : nullptr;
    if (animationData == nullptr) {
        return -1;
    }
    setArmatureData(manager->getArmatureData(name));
    if (_armatureData == nullptr) {
        return -1;
    }
    _animation->setAnimationData(animationData);
    setRetained(_firstMovement, animationData->movementNames.empty()
                                    ? nullptr
                                    : animationData->getMovement(animationData->movementNames[0]));
    if (_firstMovement == nullptr) {
        // Without a first movement there are no bones to build, yet this is no failure: the entry
        // goes straight on to the finish.
        return 0;
    }
    // The names in the dictionary's order, taken once: each step goes on
    // where the last one stopped instead of walking the dictionary again.
    _asyncBoneNames.reserve(_armatureData->boneDataByName.size());
    for (const auto& entry : _armatureData->boneDataByName) {
        _asyncBoneNames.push_back(entry.first);
    }
    return static_cast<int>(_asyncBoneNames.size());
}

int Armature::buildAsyncBones(int first, int most)
{
    if (_armatureData == nullptr || _firstMovement == nullptr || first < 0 || most <= 0 ||
        static_cast<size_t>(first) >= _asyncBoneNames.size()) {
        return 0;
    }
    const size_t begin = static_cast<size_t>(first);
    // The batch is cut to what remains before it is added: first 20 and most 10 with 25 names end
    // at 25 and return 5. This also lets INT_MAX stand for all the rest.
    const size_t end = begin + std::min(static_cast<size_t>(most), _asyncBoneNames.size() - begin);
    for (size_t i = begin; i < end; ++i) {
        // A name that yields no bone is skipped but still counted in the result; otherwise the
        // caller would come back to it forever.
        if (Bone* bone = createBone(_asyncBoneNames[i])) {
            initBoneFromFirstFrame(bone);
        }
    }
    return static_cast<int>(end - begin);
}

void Armature::finishAsyncInit()
{
    // clear alone keeps the capacity, so the shrink asks for the memory back. With the names gone,
    // a further buildAsyncBones returns 0.
    _asyncBoneNames.clear();
    _asyncBoneNames.shrink_to_fit();
    finishInit();
}

} // namespace kitestudio
