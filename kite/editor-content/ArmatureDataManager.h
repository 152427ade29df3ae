#pragma once
// The store of everything read from editor armature files: armature,
// animation and texture data by name, and one record per configuration file
// listing what the file added, so that the file can be unloaded again. Files
// load at once (addArmatureFileInfo) or on the reader's loading thread
// (addArmatureFileInfoAsync); the completion handlers of background loads run
// on the main thread, from a per-frame update on the running loop's
// scheduler. Armatures count their use of a name (retain/releaseArmatureFileInfo):
// a file whose armatures are alive is not unloaded; it goes when the last of
// them does. Main thread only, except the loading thread's hand-over through a
// record's pending lists and state (written with release order, read with
// acquire order).

#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefMap.h"

#include <atomic>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kite {
class CallFunc;
}

namespace kitestudio {

// What one configuration file added, and its background results until they
// are adopted.
struct ArmatureFileInfo {
    enum State : int { NOT_LOADED = 0, LOADING = 1, PARSED = 2, LOADED = 3 };

    std::atomic<int> state{NOT_LOADED};
    std::vector<std::string> plistFiles;
    std::vector<std::string> imageFiles;
    std::vector<std::string> armatureNames;
    std::vector<std::string> animationNames;
    std::vector<std::string> textureNames;
    // Filled by the loading thread; each entry holds one reference.
    std::list<std::pair<std::string, ArmatureData*>> pendingArmatures;
    std::list<std::pair<std::string, AnimationData*>> pendingAnimations;
    std::list<std::pair<std::string, TextureData*>> pendingTextures;
    std::list<std::pair<std::string, std::string>> pendingSpriteFrames;  // (plist, image)
    std::string configFilePath;
    std::list<kite::CallFunc*> handlers;  // retained; run when the file is done
};

class ArmatureDataManager : public kite::Ref {
public:
    // Created (and initialised) on first use; null when init fails.
    static ArmatureDataManager* getInstance();
    // The instance when there is one; never creates it.
    static ArmatureDataManager* peekInstance();
    // Purges the sprite-frame loader and the reader (joining its thread),
    // drops the requests still queued, then releases the manager.
    static void destroyInstance();

    ~ArmatureDataManager() override;

    // Empties the three data maps.
    virtual bool init();

    // Stored under the name (replacing and releasing an earlier value); the
    // record of configFilePath, when there is one, lists the name.
    void addArmatureData(const std::string& id, ArmatureData* armatureData, const std::string& configFilePath = "");
    ArmatureData* getArmatureData(const std::string& id) const;
    void removeArmatureData(const std::string& id);

    void addAnimationData(const std::string& id, AnimationData* animationData,
                          const std::string& configFilePath = "");
    AnimationData* getAnimationData(const std::string& id) const;
    void removeAnimationData(const std::string& id);

    void addTextureData(const std::string& id, TextureData* textureData, const std::string& configFilePath = "");
    TextureData* getTextureData(const std::string& id) const;
    void removeTextureData(const std::string& id);

    // Loads the file now, or waits for its background read and adopts the
    // results; then runs the handlers queued for it.
    void addArmatureFileInfo(const std::string& configFilePath);
    // Loads the file in the background; the handler (may be null) runs on the
    // main thread when the file has been read (at once when it already has).
    void addArmatureFileInfoAsync(const std::string& configFilePath, kite::CallFunc* handler);
    // Unloads what the file added, unless armatures of its name are alive
    // (logged; the file then goes with the last of them).
    virtual void removeArmatureFileInfo(const std::string& configFilePath);

    // Records the sheet for the file and loads its sprite frames.
    void addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                const std::string& configFilePath = "");

    // The use count of the armature name, up and down. Down to zero unloads
    // the file of that base name.
    void retainArmatureFileInfo(const std::string& name);
    void releaseArmatureFileInfo(const std::string& name);

    // Drops every record read in the background but not yet adopted, with its
    // results; its handlers are released without running.
    void clearDataAsync();
    // Every frame: runs the handlers of the records read in the background.
    void updateAsync();

    bool isAutoLoadSpriteFile() const { return autoLoadSpriteFile; }
    const kite::Map<std::string, ArmatureData*>& getArmatureDatas() const { return armatureDatas; }
    const kite::Map<std::string, AnimationData*>& getAnimationDatas() const { return animationDatas; }
    const kite::Map<std::string, TextureData*>& getTextureDatas() const { return textureDatas; }

    // The record of the path, or null (nothing is created).
    const ArmatureFileInfo* findArmatureFileInfo(const std::string& configFilePath) const;
    // The use count of the armature name (0 when none).
    int getArmatureFileRefCount(const std::string& name) const;

protected:
    ArmatureDataManager() = default;

private:
    // The record of the path, created NOT_LOADED when there is none.
    ArmatureFileInfo* getArmatureFileInfo(const std::string& configFilePath);
    // Removes what the record lists from this store and the engine's caches,
    // and releases its handlers without running them.
    void removeRelativeData(ArmatureFileInfo* info);
    // Drops the record's background results (each holds one reference).
    static void releasePending(ArmatureFileInfo* info);
    static void releaseHandlers(ArmatureFileInfo* info);
    // Puts the per-frame update on the running loop's scheduler.
    void scheduleAsyncUpdate();

    kite::Map<std::string, ArmatureData*> armatureDatas;
    kite::Map<std::string, AnimationData*> animationDatas;
    kite::Map<std::string, TextureData*> textureDatas;
    bool autoLoadSpriteFile = false;
    std::map<std::string, ArmatureFileInfo*> fileInfos;  // by configuration path, as written
    std::map<std::string, int> fileRefCounts;            // by armature name
};

// The per-frame update of background loads, on the scheduler from the first
// background request on.
class ArmatureDataManagerAsyncUpdate : public kite::Ref {
public:
    void updateAsync(float dt);
};

} // namespace kitestudio
