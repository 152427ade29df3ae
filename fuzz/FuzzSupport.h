#pragma once
// Helpers shared by the fuzz targets.
//
// scratchDirectory: a directory of this process for the files a target writes
// on every input, in memory (/dev/shm) where the machine has it so that the
// target runs at memory speed, else under /tmp. It is made on the first call
// and removed with everything in it when the process exits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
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

// Replaces the file at path with the bytes (through a plain descriptor: no
// stream buffer to allocate on every input). False when it cannot be written.
inline bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            break;
        }
        done += size_t(n);
    }
    ::close(fd);
    return done == size;
}

} // namespace kitefuzz
