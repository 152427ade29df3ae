/*
 * Keeps armature, animation and texture data in maps by name, next to one record per configuration
 * path that says what the file added and how far its loading has come. A background request moves
 * a record from NOT_LOADED to LOADING; once it is PARSED, the per-frame update runs the waiting
 * handlers, but the results stay in the record's pending lists until addArmatureFileInfo moves
 * them into the maps. A direct load goes straight to LOADED. Unloading walks the record's name
 * lists, held back by use counts kept per base name. While a record is LOADING the reader's thread
 * may write to it, so unloading leaves it alone.
 */
#include "kite/editor-content/ArmatureDataManager.h"

#include "kite/editor-content/Armature.h"

#include "kite/actions/InstantActions.h"
#include "kite/editor-content/Armature.h"
#include "kite/editor-content/DataReaderHelper.h"
#include "kite/editor-content/SpriteFrameFileLoader.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Scheduler.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/SpriteFrameCache.h"

#include <chrono>
#include <thread>

namespace kitestudio {

namespace {

ArmatureDataManager* s_manager = nullptr;
// The scheduler gets this object as its target rather than the manager, so destroying the manager
// leaves no dangling target behind.
ArmatureDataManagerAsyncUpdate* s_asyncUpdate = nullptr;  // lives for the rest of the run

// The path after its last '/', cut before its last '.'.
std::string baseNameOf(const std::string& path)
{
    // The directory goes first, so a dot in a folder name cannot cut the result. For
    // "ui.v1/hero.v2.json" the name becomes "hero.v2.json" and then "hero.v2": only the last
    // extension is dropped.
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

// Keeps an object alive while code it calls out to may release it.
class KeepAlive {
public:
    // The object must not be null; it is dereferenced without a test.
    explicit KeepAlive(kite::Ref* object) : _object(object) { _object->retain(); }
    ~KeepAlive() { _object->release(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    kite::Ref* _object;
};

// Gives up the reference taken when each handler was queued. A handler may call back into the
// manager, so callers pass a local list already detached from the records; no handler can then
// change the list during the loop.
void runHandlers(std::list<kite::CallFunc*>& handlers)
{
    for (kite::CallFunc* handler : handlers) {
        handler->execute();
        handler->release();
    }
    handlers.clear();
}

} // namespace

// ---- the singleton ------------------------------------------------------------------------

ArmatureDataManager* ArmatureDataManager::getInstance()
{
    // The pointer is set only after init succeeds, so a failed attempt leaves it null and the next
    // call tries again.
    if (s_manager == nullptr) {
        auto* manager = new ArmatureDataManager();
        if (!manager->init()) {
            manager->release();
            return nullptr;
        }
        s_manager = manager;
    }
    return s_manager;
}

ArmatureDataManager* ArmatureDataManager::peekInstance()
{
    return s_manager;
}

void ArmatureDataManager::destroyInstance()
{
    SpriteFrameFileLoader::purge();
    DataReaderHelper::purge();
    // The loading thread has ended; what it has not read yet would be read
    // into this manager's records, which go now.
    DataReaderHelper::dropQueuedRequests();
    if (s_manager != nullptr) {
        ArmatureDataManager* manager = s_manager;
        // Cleared before the release, so code reached from the destructor finds no instance
        // through peekInstance. If someone else still holds a reference, the object lives on but
        // is no longer the singleton.
        s_manager = nullptr;
        manager->release();
    }
}

ArmatureDataManager::~ArmatureDataManager()
{
    for (auto& entry : fileInfos) {
        // One LOADING record is reason enough to stop the thread, and it has to stop before the
        // next loop frees the records.
        if (entry.second->state.load(std::memory_order_acquire) == ArmatureFileInfo::LOADING) {
            // Released without destroyInstance: the thread must not write
            // into these records either.
            DataReaderHelper::purge();
            DataReaderHelper::dropQueuedRequests();
            break;
        }
    }
    for (auto& entry : fileInfos) {
        releasePending(entry.second);
        releaseHandlers(entry.second);
        delete entry.second;
    }
    fileInfos.clear();
    if (s_manager == this) {
        s_manager = nullptr;
    }
}

bool ArmatureDataManager::init()
{
    // File records and use counts are not touched here, only the data maps.
    armatureDatas.clear();
    animationDatas.clear();
    textureDatas.clear();
    return true;
}

// ---- data by name ---------------------------------------------------------------------------

void ArmatureDataManager::addArmatureData(const std::string& id, ArmatureData* armatureData,
                                          const std::string& configFilePath)
{
    if (armatureData == nullptr) {
        return;
    }
    // Unloading erases by the names listed here. The store is shared by all files: when two files
    // add the same id, the later value stands, both records list it, and unloading either file
    // erases it. The animation and texture versions work the same way.
    if (auto it = fileInfos.find(configFilePath); it != fileInfos.end()) {
        it->second->armatureNames.push_back(id);
    }
    armatureDatas.insert(id, armatureData);
}

ArmatureData* ArmatureDataManager::getArmatureData(const std::string& id) const
{
    return armatureDatas.at(id);
}

void ArmatureDataManager::removeArmatureData(const std::string& id)
{
    armatureDatas.erase(id);
}

void ArmatureDataManager::addAnimationData(const std::string& id, AnimationData* animationData,
                                           const std::string& configFilePath)
{
    if (animationData == nullptr) {
        return;
    }
    if (auto it = fileInfos.find(configFilePath); it != fileInfos.end()) {
        it->second->animationNames.push_back(id);
    }
    animationDatas.insert(id, animationData);
}

AnimationData* ArmatureDataManager::getAnimationData(const std::string& id) const
{
    return animationDatas.at(id);
}

void ArmatureDataManager::removeAnimationData(const std::string& id)
{
    animationDatas.erase(id);
}

void ArmatureDataManager::addTextureData(const std::string& id, TextureData* textureData,
                                         const std::string& configFilePath)
{
    if (textureData == nullptr) {
        return;
    }
    if (auto it = fileInfos.find(configFilePath); it != fileInfos.end()) {
        it->second->textureNames.push_back(id);
    }
    textureDatas.insert(id, textureData);
}

TextureData* ArmatureDataManager::getTextureData(const std::string& id) const
{
    return textureDatas.at(id);
}

void ArmatureDataManager::removeTextureData(const std::string& id)
{
    textureDatas.erase(id);
}

void ArmatureDataManager::addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                                 const std::string& configFilePath)
{
    // The image path is only noted, so that unloading can drop its texture; the loader is given
    // the property list alone. Without a record the sheet is still loaded, but no unload will
    // remove it.
    if (auto it = fileInfos.find(configFilePath); it != fileInfos.end()) {
        it->second->plistFiles.push_back(plistPath);
        it->second->imageFiles.push_back(imagePath);
    }
    SpriteFrameFileLoader::getInstance()->addSpriteFrameFromFile(plistPath);
}

// ---- records ----------------------------------------------------------------------------------

ArmatureFileInfo* ArmatureDataManager::getArmatureFileInfo(const std::string& configFilePath)
{
    // The path is compared as text, so "ui/hero.json" and "./ui/hero.json" get separate records.
    // The map holds pointers, which stay valid while other records come and go; the manager owns
    // them and deletes them on unloading, in clearDataAsync or in its destructor.
    auto it = fileInfos.find(configFilePath);
    if (it != fileInfos.end()) {
        return it->second;
    }
    auto* info = new ArmatureFileInfo();
    info->configFilePath = configFilePath;
    fileInfos.emplace(configFilePath, info);
    return info;
}

const ArmatureFileInfo* ArmatureDataManager::findArmatureFileInfo(const std::string& configFilePath) const
{
    auto it = fileInfos.find(configFilePath);
    return it == fileInfos.end() ? nullptr : it->second;
}

int ArmatureDataManager::getArmatureFileRefCount(const std::string& name) const
{
    // Uses find because operator[] would add a zero entry for each name asked about.
    auto it = fileRefCounts.find(name);
    return it == fileRefCounts.end() ? 0 : it->second;
}

void ArmatureDataManager::releasePending(ArmatureFileInfo* info)
{
    // Call this only when the loading thread can no longer write to the record: callers check that
    // it is not LOADING, or have ended the thread first. Clearing the lists afterwards keeps a
    // second call from releasing anything twice.
    for (auto& entry : info->pendingArmatures) {
        entry.second->release();
    }
    for (auto& entry : info->pendingAnimations) {
        entry.second->release();
    }
    for (auto& entry : info->pendingTextures) {
        entry.second->release();
    }
    info->pendingArmatures.clear();
    info->pendingAnimations.clear();
    info->pendingTextures.clear();
    info->pendingSpriteFrames.clear();
}

void ArmatureDataManager::releaseHandlers(ArmatureFileInfo* info)
{
    // The list is detached first, so code triggered by a release finds the record already without
    // handlers.
    std::list<kite::CallFunc*> handlers;
    handlers.swap(info->handlers);
    for (kite::CallFunc* handler : handlers) {
        handler->release();
    }
}

// ---- loading ------------------------------------------------------------------------------------

void ArmatureDataManager::addArmatureFileInfo(const std::string& configFilePath)
{
    KeepAlive keep(this);
    ArmatureFileInfo* info = getArmatureFileInfo(configFilePath);
    std::list<kite::CallFunc*> toRun;

    int state = info->state.load(std::memory_order_acquire);
    // Handlers are queued only after a record has left this state, so there are none to run before
    // the early return.
    if (state == ArmatureFileInfo::NOT_LOADED) {
        autoLoadSpriteFile = true;
        DataReaderHelper::getInstance()->addDataFromFile(configFilePath);
        info->state.store(ArmatureFileInfo::LOADED, std::memory_order_release);
        return;
    }
    // Blocks the calling thread, polling about once a millisecond. The acquire load that sees
    // PARSED also makes the pending lists written by the loading thread visible here.
    while (state == ArmatureFileInfo::LOADING) {
        // A purge may have ended the loading thread with this file still
        // queued; a new thread reads it.
        DataReaderHelper::getInstance()->ensureLoadingThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state = info->state.load(std::memory_order_acquire);
    }
    if (state == ArmatureFileInfo::PARSED) {
        // The map takes its own reference before the pending one is given up; the other way round,
        // the object could be destroyed in between.
        for (auto& entry : info->pendingArmatures) {
            addArmatureData(entry.first, entry.second, configFilePath);
            entry.second->release();
        }
        info->pendingArmatures.clear();
        for (auto& entry : info->pendingAnimations) {
            addAnimationData(entry.first, entry.second, configFilePath);
            entry.second->release();
        }
        info->pendingAnimations.clear();
        for (auto& entry : info->pendingTextures) {
            addTextureData(entry.first, entry.second, configFilePath);
            entry.second->release();
        }
        info->pendingTextures.clear();
        std::list<std::pair<std::string, std::string>> sheets;
        // Loading a sheet calls out to other code, so the loop walks a local list rather than the
        // record's.
        sheets.swap(info->pendingSpriteFrames);
        for (auto& sheet : sheets) {
            addSpriteFrameFromFile(sheet.first, sheet.second, configFilePath);
        }
        // Handlers leave the record before it becomes LOADED and run last, so they find all the
        // data in the maps. One that calls this method again for the same path finds nothing left
        // to do.
        toRun.swap(info->handlers);
        info->state.store(ArmatureFileInfo::LOADED, std::memory_order_release);
    }
    runHandlers(toRun);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& configFilePath, kite::CallFunc* handler)
{
    KeepAlive keep(this);
    ArmatureFileInfo* info = getArmatureFileInfo(configFilePath);

    int state = info->state.load(std::memory_order_acquire);
    if (state == ArmatureFileInfo::PARSED && !info->handlers.empty()) {
        // Earlier requests still wait for the next frame; this one runs
        // after them, not before.
        state = ArmatureFileInfo::LOADING;
    }
    switch (state) {
    case ArmatureFileInfo::PARSED:
    case ArmatureFileInfo::LOADED:
        if (handler != nullptr) {
            // Here the handler runs before the call returns, and it may drop the last outside
            // reference to itself.
            KeepAlive keepHandler(handler);
            handler->execute();
        }
        break;
    case ArmatureFileInfo::LOADING:
        if (handler != nullptr) {
            handler->retain();
            info->handlers.push_back(handler);
        }
        break;
    default: {
        // Set before the reader gets the record, because a later store could overwrite the
        // thread's PARSED. It also sends further requests for the path to the LOADING case, so the
        // file is queued once.
        info->state.store(ArmatureFileInfo::LOADING, std::memory_order_release);
        if (handler != nullptr) {
            handler->retain();
            info->handlers.push_back(handler);
        }
        // The first sprite sheet is usually the file's name with "0.png".
        if (configFilePath.find('.', 1) != std::string::npos) {
            if (kite::TextureCache* cache = kite::TextureCache::getInstance()) {
                // "ui/hero.json" asks for "ui/hero0.png". The dot search starts at index 1, so a
                // path whose only dot is its first character asks for no image. Nothing here waits
                // for the image.
                cache->addImageAsync(configFilePath.substr(0, configFilePath.find_last_of('.')) + "0.png");
            }
        }
        DataReaderHelper::getInstance()->addDataFromFileAsync(configFilePath, info);
        break;
    }
    }
    scheduleAsyncUpdate();
}

void ArmatureDataManager::scheduleAsyncUpdate()
{
    if (s_asyncUpdate == nullptr) {
        s_asyncUpdate = new ArmatureDataManagerAsyncUpdate();
    }
    // Scheduling again changes nothing on a scheduler that runs it already,
    // and puts it on the scheduler of a director made after a purge.
    kite::Scheduler* scheduler = kite::RunningLoop::current().scheduler;
    // The read is already under way by now; its handlers stay queued until a later request finds a
    // scheduler or addArmatureFileInfo adopts the file.
    if (scheduler == nullptr) {
        cpp_log("error", "ArmatureDataManager: no scheduler to complete background loads\n");
        return;
    }
    scheduler->schedule(KT_SCHEDULE_SELECTOR(ArmatureDataManagerAsyncUpdate::updateAsync), s_asyncUpdate, 0.0f,
                        false);
}

void ArmatureDataManager::updateAsync()
{
    KeepAlive keep(this);
    std::list<kite::CallFunc*> toRun;
    // Handlers are collected first and run after the loop, since they may add or erase records and
    // upset the iteration. Splicing empties each record's list, so a handler runs once. The
    // records stay PARSED: a handler that needs the data calls addArmatureFileInfo, which adopts
    // it. Files go in path order, and handlers of one file in request order.
    for (auto& entry : fileInfos) {
        ArmatureFileInfo* info = entry.second;
        if (info->state.load(std::memory_order_acquire) == ArmatureFileInfo::PARSED) {
            toRun.splice(toRun.end(), info->handlers);
        }
    }
    runHandlers(toRun);
}

void ArmatureDataManager::clearDataAsync()
{
    // Records that are LOADED keep their data, and LOADING ones still belong to the thread. A
    // dropped record leaves the map before its contents are released, so code run by those
    // releases cannot look it up.
    for (auto it = fileInfos.begin(); it != fileInfos.end();) {
        ArmatureFileInfo* info = it->second;
        if (info->state.load(std::memory_order_acquire) == ArmatureFileInfo::PARSED) {
            it = fileInfos.erase(it);
            releasePending(info);
            releaseHandlers(info);
            delete info;
        } else {
            ++it;
        }
    }
}

// ---- unloading ----------------------------------------------------------------------------------

void ArmatureDataManager::removeRelativeData(ArmatureFileInfo* info)
{
    // Callers take the record out of fileInfos first and delete it afterwards, which is why its
    // lists are not cleared. The order matters because clearAsync can release armatures and so
    // re-enter releaseArmatureFileInfo, which must not find this record again.
    for (const std::string& name : info->armatureNames) {
        removeArmatureData(name);
    }
    for (const std::string& name : info->animationNames) {
        removeAnimationData(name);
        Armature::clearAsync(name);
    }
    for (const std::string& name : info->textureNames) {
        removeTextureData(name);
    }
    for (const std::string& plist : info->plistFiles) {
        kite::SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(plist);
    }
    if (kite::TextureCache* cache = kite::TextureCache::getInstance()) {
        for (const std::string& image : info->imageFiles) {
            cache->removeTextureForKey(image);
        }
    }
    releaseHandlers(info);
}

void ArmatureDataManager::removeArmatureFileInfo(const std::string& configFilePath)
{
    // Counts go by base name and records by full path: "ui/hero.json" is held back by the count of
    // "hero". With no count, the record is unloaded at once unless it is LOADING.
    const std::string name = baseNameOf(configFilePath);
    auto count = fileRefCounts.find(name);
    if (count == fileRefCounts.end() || count->second < 1) {
        auto it = fileInfos.find(configFilePath);
        if (it != fileInfos.end() && it->second->state.load(std::memory_order_acquire) != ArmatureFileInfo::LOADING) {
            ArmatureFileInfo* info = it->second;
            fileInfos.erase(it);
            removeRelativeData(info);
            releasePending(info);
            delete info;
        }
        return;
    }
    // Pending creations of the name go first; releasing their armatures may
    // bring the count to zero and unload the file (releaseArmatureFileInfo).
    Armature::clearAsync(name);
    // Looked up again because clearAsync may have erased the entry and left the old iterator
    // invalid. If the count is gone, releaseArmatureFileInfo has already dealt with the file.
    count = fileRefCounts.find(name);
    if (count == fileRefCounts.end() || count->second < 1) {
        return;
    }
    // Armatures of this name are alive: the file stays until the last of
    // them is gone.
    cpp_log("error", "ArmatureDataManager::removeArmatureFileInfo ref count[%d]:\n%s\n", count->second,
            configFilePath.c_str());
}

void ArmatureDataManager::retainArmatureFileInfo(const std::string& name)
{
    // An unknown name starts at zero and so becomes 1. No record needs to exist.
    ++fileRefCounts[name];
}

void ArmatureDataManager::releaseArmatureFileInfo(const std::string& name)
{
    auto count = fileRefCounts.find(name);
    if (count == fileRefCounts.end()) {
        return;
    }
    // From 2 the count drops to 1 and the file stays; from 1 the entry is erased and unloading
    // follows. A name without an entry is ignored.
    if (count->second > 1) {
        --count->second;
        return;
    }
    fileRefCounts.erase(count);
    // Records are keyed by path, so the name has to be searched for: "hero" matches
    // "ui/hero.json". The search ends at the first match in path order, and a match that is still
    // LOADING is kept.
    for (auto it = fileInfos.begin(); it != fileInfos.end(); ++it) {
        if (baseNameOf(it->first) != name) {
            continue;
        }
        ArmatureFileInfo* info = it->second;
        if (info->state.load(std::memory_order_acquire) != ArmatureFileInfo::LOADING) {
            fileInfos.erase(it);
            removeRelativeData(info);
            releasePending(info);
            delete info;
        }
        return;
    }
}

// ---- the per-frame update ------------------------------------------------------------------------

void ArmatureDataManagerAsyncUpdate::updateAsync(float)
{
    // The scheduled entry outlives the manager; it does nothing until a new one exists.
    if (s_manager != nullptr) {
        s_manager->updateAsync();
    }
}

} // namespace kitestudio
