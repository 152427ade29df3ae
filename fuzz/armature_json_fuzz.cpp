// Fuzzes the armature file reader: bytes on disk through the depth-limited
// JSON parse and every section of the editor armature format into the data
// manager, which then unloads them.
#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/DataReaderHelper.h"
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
        char dir[] = "/tmp/kite-armature-fuzz-XXXXXX";
        static std::string d = mkdtemp(dir) ? std::string(dir) : std::string();
        if (d.empty()) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        });
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot(d);
        return d + "/input.json";
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);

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
