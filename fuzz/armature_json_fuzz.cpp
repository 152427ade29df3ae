// Fuzzes the armature file reader: bytes on disk through the depth-limited
// JSON parse and every section of the editor armature format into the data
// manager, which then unloads them.
#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/DataReaderHelper.h"
#include "fuzz/FuzzSupport.h"
#include "kite/foundation/Log.h"
#include "kite/platform/FileUtilsLinux.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path = [] {
        const std::string& d = kitefuzz::scratchDirectory("armature-fuzz");
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot(d);
        return d + "/input.json";
    }();
    if (!kitefuzz::writeFile(path, data, size)) {
        return 0;
    }

    // A fresh manager reads without loading sprite sheets (no GL here).
    kitestudio::ArmatureDataManager* manager = kitestudio::ArmatureDataManager::getInstance();
    kitestudio::DataReaderHelper::getInstance()->addDataFromFile(path);
    for (const auto& entry : manager->getAnimationDatas()) {
        for (const std::string& name : entry.second->movementNames) {
            (void)entry.second->getMovement(name);
        }
    }
    kitestudio::ArmatureDataManager::destroyInstance();
    cpp_log_take();
    return 0;
}
