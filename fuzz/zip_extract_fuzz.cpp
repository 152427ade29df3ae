// Fuzzes zip extraction into the writable directory and zlib inflation into a
// given size: archives and compressed data come from downloads.
#include "client/NativeModules.h"
#include "client/Stream.h"

#include "kite/foundation/Log.h"

#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The writable directory lives in memory: every input writes and removes
    // the files it extracts.
    static const std::string base = [] {
        const std::string& d = kitefuzz::scratchDirectory("zip-fuzz");
        std::filesystem::create_directories(d + "/w");
        // Small limits keep each input cheap (the output buffer is allocated
        // at the requested size); below and past them the code is the same
        // at any size.
        zlib_set_unzip_limit(1u << 16);
        zlib_set_uncompress_limit(1u << 16);
        return d;
    }();
    const std::string root = base + "/w/";

    if (!kitefuzz::writeFile(root + "in.zip", data, size)) {
        return 0;
    }
    unzip_to_directory(root, "in.zip", "out/");
    remove_path(root, "out");

    // Nothing may appear beside the writable directory.
    for (const auto& entry : std::filesystem::directory_iterator(base)) {
        if (entry.path().filename() != "w") {
            std::abort();
        }
    }

    if (size >= 4) {
        uint32_t want;
        std::memcpy(&want, data, 4);
        wd::CStream in(data + 4, size - 4);
        wd::CStream out = zlib_uncompress(in, static_cast<double>(want % (1u << 17)));
        if (out.length() != 0 && out.length() != want % (1u << 17)) {
            std::abort();
        }
    }
    cpp_log_take();
    return 0;
}
