// The writable module and the file routines behind it: directories, removal,
// appending and writing inside the writable directory.
//
// Everything below the root is reached through directory descriptors one
// component at a time with O_NOFOLLOW, so a symbolic link inside the tree can
// never lead a write or a removal somewhere else. Files are read and written
// through kite/foundation/RegularFile.h: a link is followed only to a target
// inside the directory, and a write replaces only a regular file, keeping the
// old bytes whole until the new ones are complete.

#include "client/NativeModules.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RegularFile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_dir_chain(const std::string& root, const std::vector<std::string>& parts, size_t count, bool create)
{
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; i < count && fd >= 0; ++i) {
        if (create) {
            mkdirat(fd, parts[i].c_str(), 0777);
        }
        int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

namespace {

void split_components(const std::string& path, std::vector<std::string>& parts)
{
    parts.clear();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
}

void remove_tree(int parent, const char* name, int depth)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const char* child = entry->d_name;
        if ((child[0] == '.' && child[1] == '\0') || (child[0] == '.' && child[1] == '.' && child[2] == '\0')) {
            continue;
        }
        struct stat st;
        if (fstatat(fd, child, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (depth + 1 >= kRemoveTreeMaxDepth) {
                cpp_log("error", "writable: directory nested deeper than %d levels left in place: %s\n",
                        kRemoveTreeMaxDepth, kite::logQuote(child).c_str());
                continue;
            }
            remove_tree(fd, child, depth + 1);
        } else {
            unlinkat(fd, child, 0);
        }
    }
    closedir(dir);
    unlinkat(parent, name, AT_REMOVEDIR);
}

std::string writable_root()
{
    return kite::FileUtils::getInstance()->getWritablePath();
}

} // namespace

PathRefusal writable_path_refusal(const std::string& path, std::vector<std::string>& parts)
{
    parts.clear();
    if (!path.empty() && path[0] == '/') {
        return PathRefusal::ABSOLUTE;
    }
    if (path.find('\0') != std::string::npos) {
        return PathRefusal::ZERO_BYTE;
    }
    // ".." goes back one component, and may not climb above the directory.
    std::vector<std::string> raw;
    split_components(path, raw);
    bool climbed = false;
    for (std::string& part : raw) {
        if (part != "..") {
            parts.push_back(std::move(part));
        } else if (parts.empty()) {
            parts.clear();
            return PathRefusal::LEAVES;
        } else {
            parts.pop_back();
            climbed = true;
        }
    }
    if (parts.empty() && climbed) {
        return PathRefusal::NAMES_DIRECTORY;
    }
    // Deeper paths are refused rather than made: every tree made here can be
    // walked with a bounded number of descriptors and removed again.
    if (parts.size() > kite::kMaxDepthBeneath) {
        parts.clear();
        return PathRefusal::TOO_DEEP;
    }
    return PathRefusal::NONE;
}

bool writable_path_components(const std::string& path, const char* what, std::vector<std::string>& parts)
{
    const PathRefusal refusal = writable_path_refusal(path, parts);
    if (refusal == PathRefusal::NONE) {
        return true;
    }
    const std::string quoted = kite::logQuote(path);
    switch (refusal) {
    case PathRefusal::NONE:
        break;
    case PathRefusal::ABSOLUTE:
        cpp_log("error", "%s: absolute path refused: %s\n", what, quoted.c_str());
        break;
    case PathRefusal::ZERO_BYTE:
        cpp_log("error", "%s: path with a zero byte refused\n", what);
        break;
    case PathRefusal::LEAVES:
        cpp_log("error", "%s: path leaving the directory refused: %s\n", what, quoted.c_str());
        break;
    case PathRefusal::NAMES_DIRECTORY:
        cpp_log("error", "%s: path naming the directory itself refused: %s\n", what, quoted.c_str());
        break;
    case PathRefusal::TOO_DEEP:
        cpp_log("error", "%s: path deeper than %zu components refused: %s\n", what, kite::kMaxDepthBeneath,
                quoted.c_str());
        break;
    }
    return false;
}

bool path_names_file(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    return !leaf.empty() && leaf != ".";
}

void make_dirs(const std::string& root, const std::vector<std::string>& parts)
{
    int fd = open_dir_chain(root, parts, parts.size(), true);
    if (fd >= 0) {
        close(fd);
    }
}

void make_dir(const std::string& root, const std::vector<std::string>& parts)
{
    if (parts.empty()) {
        return;
    }
    int parent = open_dir_chain(root, parts, parts.size() - 1, false);
    if (parent >= 0) {
        mkdirat(parent, parts.back().c_str(), 0777);
        close(parent);
    }
}

void remove_path(const std::string& root, const std::string& path)
{
    std::string p = path;
    for (char& c : p) {
        if (c == '\\') {
            c = '/';
        }
    }
    while (!p.empty() && p.back() == '/') {
        p.pop_back();
    }
    std::vector<std::string> parts;
    if (!writable_path_components(p, "writable.unlink", parts)) {
        return;
    }
    if (parts.empty()) {
        cpp_log("error", "writable.unlink: the writable directory itself is not removed: \"%s\"\n",
                kite::logQuote(path).c_str());
        return;
    }
    int parent = open_dir_chain(root, parts, parts.size() - 1, false);
    if (parent < 0) {
        return;
    }
    const char* leaf = parts.back().c_str();
    struct stat st;
    if (fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            remove_tree(parent, leaf, 0);
        } else {
            unlinkat(parent, leaf, 0);
        }
    }
    close(parent);
}

std::string join_components(const std::vector<std::string>& parts)
{
    std::string path;
    for (const std::string& part : parts) {
        if (!path.empty()) {
            path += '/';
        }
        path += part;
    }
    return path;
}

int open_file_for_reading(const std::string& root, const std::vector<std::string>& parts)
{
    kite::PathBeneath where;
    std::string why;
    if (parts.empty() || !where.open(root, join_components(parts), false, why)) {
        return -1;
    }
    // Non-blocking until known to be a regular file: a FIFO does not wait for a writer.
    return kite::openRegularFileForReadingAt(where.dirFd(), where.name());
}

bool write_fully(int fd, const void* bytes, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

void append_file(const std::string& root, const std::string& path, const void* bytes, size_t n, bool append)
{
    const char* what = append ? "writable.append" : "seq.write_stream_file";
    std::vector<std::string> parts;
    if (!writable_path_components(path, what, parts)) {
        return;
    }
    if (parts.empty()) {
        cpp_log("error", "%s: path naming the directory itself refused: %s\n", what, kite::logQuote(path).c_str());
        return;
    }
    // A path ending with '/' or "/." names a directory: its directories are
    // made and nothing is written, as opening a directory for writing fails.
    bool names_file = path_names_file(path);
    if (!names_file) {
        make_dirs(root, parts);
    }
    cpp_log("file", append ? "append: %s\n" : "write: %s\n", kite::logQuote(root + path).c_str());
    if (!names_file) {
        return;
    }
    // The old bytes stay whole until the new file is complete (failures logged).
    kite::FileReplacement out(root, join_components(parts), what, 0666,
                              append ? kite::FileReplacement::Mode::APPEND : kite::FileReplacement::Mode::REPLACE);
    if (out.write(bytes, n)) {
        out.commit();
    }
}

void writable_unlink(const std::string& path)
{
    remove_path(writable_root(), path);
}

void writable_mkdir(const std::string& path)
{
    std::vector<std::string> parts;
    if (!writable_path_components(path, "writable.mkdir", parts)) {
        return;
    }
    make_dirs(writable_root(), parts);
}

void writable_append(const std::string& path, const std::string& data)
{
    append_file(writable_root(), path, data.data(), data.size(), true);
}
