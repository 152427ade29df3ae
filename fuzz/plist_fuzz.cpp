// Fuzzes the property-list reader: bytes on disk through libplist into values.
#include "kite/foundation/Log.h"
#include "kite/platform/FileUtilsLinux.h"

#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        const std::string& d = kitefuzz::scratchDirectory("plist-fuzz");
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot(d);
        return d + "/input.plist";
    }();
    if (!kitefuzz::writeFile(path, data, size)) {
        return 0;
    }

    kite::FileUtils* fu = kite::FileUtils::getInstance();
    kite::ValueMap map = fu->getValueMapFromFile(path);
    kite::ValueVector vec = fu->getValueVectorFromFile(path);
    if (!map.empty()) {
        // Whatever was read must also write back.
        fu->writeToFile(map, path + ".out");
    }
    (void)vec;
    cpp_log_take();
    return 0;
}
