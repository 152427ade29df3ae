#pragma once
// A small tmpfs over a directory for one scope, for the cases of a full or
// read-only file system. Mounting needs root (or the capability); a test
// skips those cases when mounted() is false. The file system is unmounted
// when the object is destroyed, so also when a failed assertion returns from
// the test early or an exception leaves the scope: the test's next steps and
// the next test do not find it. A test program that ends without unwinding
// (killed, a crash, abort(), exit() from inside the scope) leaves it mounted
// over the directory until it is unmounted by hand (umount -l DIR).

#include <sys/mount.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace kite_test {

class ScopedTmpfs {
public:
    // Mounts a tmpfs of `size` ("64k") over `dir`, which must exist.
    explicit ScopedTmpfs(std::string dir, const std::string& size = "64k")
        : _dir(std::move(dir)), _options("size=" + size)
    {
        _mounted = mount("tmpfs", _dir.c_str(), "tmpfs", 0, _options.c_str()) == 0;
    }
    ~ScopedTmpfs()
    {
        if (_mounted) {
            // Detached: a file the test left open does not keep it mounted.
            umount2(_dir.c_str(), MNT_DETACH);
        }
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool mounted() const { return _mounted; }

    // Makes it read-only, its files kept; false when it cannot.
    bool remountReadOnly()
    {
        return _mounted && mount("tmpfs", _dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, _options.c_str()) == 0;
    }

private:
    std::string _dir;
    std::string _options;
    bool _mounted = false;
};

// Whether a file system is mounted at `path` (absolute, without a trailing
// slash), as this process sees it.
inline bool isMountPoint(const std::string& path)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point && point == path) {
            return true;
        }
    }
    return false;
}

} // namespace kite_test
