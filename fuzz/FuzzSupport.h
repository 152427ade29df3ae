#pragma once
// Helpers shared by the fuzz targets.
//
// scratchDirectory: a directory of this process for the files a target writes
// on every input, in memory (/dev/shm) where the machine has it so that the
// target runs at memory speed, else under /tmp. It is made on the first call
// and removed with everything in it when the process exits.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kitefuzz {

inline const std::string& scratchDirectory(const char* name)
{
    static const std::string dir = [name] {
        std::string made;
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(base) + "/kite-" + name + "-XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr) {
                made = pattern;
                break;
            }
        }
        if (made.empty()) {
            std::abort();
        }
        static std::string removeAtExit;
        removeAtExit = made;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return made;
    }();
    return dir;
}

} // namespace kitefuzz
