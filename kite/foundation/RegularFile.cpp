/*
 * Gives callers checked descriptors or whole contents of regular files, and replaces files by
 * writing a temporary in the target's directory and renaming it into place. A FileReplacement
 * settles the target's directory and name when constructed, through PathBeneath when the path is
 * confined, and start() then opens the temporary there. write() fills it, and commit() syncs,
 * closes and renames, or a ReplacementBatch does those steps for many files with shared syncs.
 * After an error the replacement stays failed, so later writes and commits return false without a
 * second message. removeDeadTemporaries relies on the process id that temporaryStem puts in each
 * temporary's name.
 */
#include "kite/foundation/RegularFile.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kite {

namespace {

// Links followed in one resolution before giving up (as the kernel does).
constexpr int kMaxLinks = 40;

// Takes over fd: it is either returned or closed here. A negative fd passes straight through, so
// the result of open() can be handed in unchecked. Setting the flags to 0 clears the O_NONBLOCK
// the callers opened with.
int regularOrClose(int fd)
{
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    return "not a regular file";
}

// Empty pieces are dropped, so "a//b/" gives "a" and "b", and an empty path gives nothing. With
// `front` the pieces go before what is already queued, in their own order: "x/y" put in front of
// "c" gives "x", "y", "c".
void splitInto(const std::string& path, std::deque<std::string>& out, bool front)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    if (front) {
        out.insert(out.begin(), parts.begin(), parts.end());
    } else {
        out.insert(out.end(), parts.begin(), parts.end());
    }
}

bool readLink(int dirFd, const std::string& name, std::string& target)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlinkat(dirFd, name.c_str(), buffer, sizeof buffer);
    // readlinkat neither ends the text with a zero nor reports truncation, so a completely filled
    // buffer counts as a failure. Refusing an empty result lets callers look at target[0] without
    // a check.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return false;
    }
    target.assign(buffer, static_cast<size_t>(n));
    return true;
}

// Loops because write() may take only part of the bytes. On false, errno holds the reason, and
// some of the bytes may already be in the file.
bool writeAll(int fd, const void* bytes, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write that makes no progress sets no errno, and repeating it could loop forever; the
        // caller builds its message from errno, so one is supplied.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Shared by all threads of the process; together with the process id it keeps their temporary
// names apart. Wrapping around is harmless because start() opens with O_EXCL and tries the next
// number when a name is taken.
std::atomic<unsigned> g_tempCounter{0};

// A temporary file is named "." + the first kTempNameKept bytes of the
// target's name + ".tmp-" + the writer's process id + "-" + a counter.
constexpr size_t kTempNameKept = 200;
constexpr std::string_view kTempMark = ".tmp-";

// The counter is appended by start(). Cutting the target's name leaves room for the rest: 1 + 200
// + 5 + at most 10 digits of process id + 1 + at most 10 of counter is 227 bytes, below the usual
// limit of 255 for one name. temporaryOwner parses this layout, so the two must change together.
std::string temporaryStem(const std::string& name)
{
    return "." + name.substr(0, kTempNameKept) + std::string(kTempMark) + std::to_string(::getpid()) + "-";
}

// A decimal number as to_string writes it (no sign, no leading zero), at
// most `max`; -1 otherwise.
long long plainNumber(std::string_view text, long long max)
{
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) {
        return -1;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        // Checking against max after each digit keeps this from overflowing: with max at UINT_MAX
        // the value before the multiplication is at most 4294967295, and ten times that plus 9
        // fits easily in a long long.
        value = value * 10 + (c - '0');
        if (value > max) {
            return -1;
        }
    }
    return value;
}

// The process that wrote the temporary file of this name; 0 when the name is
// not a temporary file's.
pid_t temporaryOwner(std::string_view name)
{
    // The last mark is the one that counts, since the target's own name may contain ".tmp-" too.
    // For ".a.tmp-123-7" the mark is at 2, the kept name is mark - 1 = 1 byte long, and the rest
    // is "123-7", giving process 123. A mark below 2 would mean an empty target name.
    const size_t mark = name.rfind(kTempMark);
    if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2 ||
        mark - 1 > kTempNameKept) {
        return 0;
    }
    const std::string_view rest = name.substr(mark + kTempMark.size());
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || plainNumber(rest.substr(dash + 1), UINT_MAX) < 0) {
        return 0;
    }
    const long long pid = plainNumber(rest.substr(0, dash), INT_MAX);
    // Process id 0 is refused as well, since kill() would take it to mean the caller's whole
    // process group.
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 delivers nothing and only tests whether the process exists. An id that has since been
// given to another process counts as running, so that temporary stays for a later pass.
bool processIsGone(pid_t pid)
{
    // EPERM: it runs, under another user.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Recursive; depth is 0 for the starting directory. An entry or directory that cannot be examined
// or opened is skipped and not reported. dirFd stays the caller's to close.
size_t removeDeadTemporariesIn(int dirFd, size_t depth)
{
    // A descriptor of its own, so that the listing's position is not dirFd's.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    // From here the listing owns fd and closedir() closes it; until then fd also serves the
    // fstatat, openat and unlinkat calls below.
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return 0;
    }
    size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Directories at depths 0 to 127 are searched. That covers whatever PathBeneath can
            // reach, since a path of 128 components has its file in a directory 127 below the
            // root.
            if (depth + 1 < kMaxDepthBeneath) {
                const int child = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) {
                    removed += removeDeadTemporariesIn(child, depth + 1);
                    ::close(child);
                }
            }
            continue;
        }
        const pid_t owner = S_ISREG(st.st_mode) ? temporaryOwner(name) : 0;
        // The order matters: the owner is 0 for anything but a regular file with a well-formed
        // name, and only a positive id goes on to kill(). A file that could not be unlinked is not
        // counted.
        if (owner > 0 && processIsGone(owner) && ::unlinkat(fd, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(listing);
    return removed;
}

} // namespace

int openRegularFileForReading(const std::string& path)
{
    return regularOrClose(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

int openRegularFileForReadingAt(int dirFd, const std::string& name)
{
    return regularOrClose(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

// Opens `path` as openRegularFileForReading does and reads it whole into the
// buffer `place(size)` gives (null when it cannot be had), returning the
// bytes read; SIZE_MAX with `why` set on a failure.
template <class Place>
size_t readWholeRegularFile(const std::string& path, size_t maxBytes, std::string& why, bool* overLimit, Place place)
{
    if (overLimit != nullptr) {
        *overLimit = false;
    }
    // Opened here and not through regularOrClose, because the caller is to learn the reason and
    // the kind of file found, which a bare -1 cannot tell.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return SIZE_MAX;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return SIZE_MAX;
    }
    if (!S_ISREG(st.st_mode)) {
        why = std::string("is ") + kindOf(st.st_mode) + ", not a regular file";
        ::close(fd);
        return SIZE_MAX;
    }
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size > maxBytes) {
        if (overLimit != nullptr) {
            *overLimit = true;
        }
        why = "is " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) + " allowed";
        ::close(fd);
        return SIZE_MAX;
    }
    unsigned char* buffer = place(static_cast<size_t>(size));
    if (buffer == nullptr) {
        why = "no memory for " + std::to_string(size) + " bytes";
        ::close(fd);
        return SIZE_MAX;
    }
    size_t done = 0;
    // Reading stops at the size taken above, so a growing file cannot overrun the buffer. A file
    // reporting size 0 gives 0 bytes without any read.
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(size) - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return SIZE_MAX;
        }
        if (n == 0) {
            break;  // shrunk since its size was taken
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done;
}

} // namespace

bool readRegularFile(const std::string& path, size_t maxBytes, std::string& out, std::string& why, bool* overLimit)
{
    out.clear();
    // data() is not null even for an empty string, so an empty file is not mistaken for a lack of
    // memory.
    const size_t done = readWholeRegularFile(path, maxBytes, why, overLimit, [&out](size_t size) {
        out.resize(size);
        return reinterpret_cast<unsigned char*>(out.data());
    });
    if (done == SIZE_MAX) {
        out.clear();
        return false;
    }
    // Cuts off the zero bytes left by the first resize when the file shrank during the read.
    out.resize(done);
    return true;
}

unsigned char* readRegularFileBytes(const std::string& path, size_t maxBytes, size_t& size, std::string& why,
                                    bool* overLimit)
{
    size = 0;
    unsigned char* buffer = nullptr;
    const size_t done = readWholeRegularFile(path, maxBytes, why, overLimit, [&buffer](size_t bytes) {
        // The extra byte holds the closing zero, and it also keeps an empty file from asking for
        // malloc(0), which may return null and would look like a failure.
        buffer = static_cast<unsigned char*>(std::malloc(bytes + 1));
        return buffer;
    });
    if (done == SIZE_MAX) {
        // The buffer is still null when the failure came before `place` or in malloc itself;
        // free() accepts that.
        std::free(buffer);
        return nullptr;
    }
    buffer[done] = 0;
    size = done;
    return buffer;
}

// ---------------------------------------------------------------- PathBeneath

PathBeneath::~PathBeneath()
{
    if (_dirFd >= 0) {
        ::close(_dirFd);
    }
}

// Walks a queue of components with a stack of open directories: a plain name pushes one, ".." pops
// one, and a link puts its target's components at the front of the queue. On success the last
// directory moves into _dirFd. The file itself need not exist, and its type is left to the caller.
// The object can be opened again; the earlier result is dropped first.
bool PathBeneath::open(const std::string& root, const std::string& relative, bool makeDirs, std::string& why)
{
    if (_dirFd >= 0) {
        ::close(_dirFd);
        _dirFd = -1;
    }
    _name.clear();
    // The system calls below take C strings and would stop at the zero byte, so they would act on
    // a different name than the one given.
    if (relative.find('\0') != std::string::npos) {
        why = "a zero byte in the path";
        return false;
    }
    char* real = ::realpath(root.c_str(), nullptr);
    if (real == nullptr) {
        why = std::string("the directory cannot be opened: ") + std::strerror(errno);
        return false;
    }
    std::string rootReal = real;
    std::free(real);
    // Exactly one slash at the end makes the prefix test on link targets match whole components:
    // "/srv/r/" does not match "/srv/rest". A root of "/" is left as it is.
    if (rootReal.back() != '/') {
        rootReal += '/';
    }

    // The open directories from the root down; back() is the current one.
    std::vector<int> chain;
    auto closeChain = [&chain] {
        for (int fd : chain) {
            ::close(fd);
        }
        chain.clear();
    };
    auto fail = [&](std::string reason) {
        why = std::move(reason);
        closeChain();
        return false;
    };
    const int rootFd = ::open(rootReal.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        why = std::string("the directory cannot be opened: ") + std::strerror(errno);
        return false;
    }
    chain.push_back(rootFd);

    if (!relative.empty() && relative[0] == '/') {
        return fail("an absolute path");
    }
    // The components still to walk; a link's target is put in front of them.
    std::deque<std::string> remaining;
    splitInto(relative, remaining, false);
    // A path that goes too deep as written is refused before anything is
    // made; one that goes too deep through a link stops where it does.
    size_t depth = 0;
    for (const std::string& part : remaining) {
        // Counts names as written: "a/../b" goes 1, 0, 1. A ".." at depth 0 stays at 0 here and is
        // left for the walk to refuse.
        depth = part == ".." ? (depth > 0 ? depth - 1 : 0) : depth + (part == "." ? 0 : 1);
        if (depth > kMaxDepthBeneath) {
            return fail("deeper than " + std::to_string(kMaxDepthBeneath) + " components");
        }
    }
    int links = 0;
    while (!remaining.empty()) {
        const std::string part = remaining.front();
        remaining.pop_front();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // Only the root is left, so going back would leave it. Popping a descriptor instead of
            // opening ".." means the walk returns to the directory it came through, even if that
            // one has been moved meanwhile.
            if (chain.size() == 1) {
                return fail("the path leaves the directory");
            }
            ::close(chain.back());
            chain.pop_back();
            continue;
        }
        const bool last = remaining.empty();
        struct stat st;
        const bool present = ::fstatat(chain.back(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (present && S_ISLNK(st.st_mode)) {
            std::string target;
            // The count runs over the whole walk and is never reset, which ends links that point
            // at each other.
            if (++links > kMaxLinks || !readLink(chain.back(), part, target)) {
                return fail(links > kMaxLinks ? "too many symbolic links" : "a symbolic link that cannot be read");
            }
            if (target[0] == '/') {
                // Allowed only inside the root: start again from there.
                if (target.compare(0, rootReal.size(), rootReal) != 0 && target + "/" != rootReal) {
                    return fail("a symbolic link leading out of the directory");
                }
                while (chain.size() > 1) {
                    ::close(chain.back());
                    chain.pop_back();
                }
                // With the root "/srv/r/", the target "/srv/r/a/b" becomes "a/b", and "/srv/r"
                // becomes empty, which adds no components.
                target = target.size() > rootReal.size() ? target.substr(rootReal.size()) : std::string();
            }
            splitInto(target, remaining, true);
            if (remaining.empty()) {  // a link to the root itself
                return fail("names the directory itself");
            }
            continue;
        }
        if (last) {
            // Taken off the chain before closeChain(), which would otherwise close the descriptor
            // being handed out.
            _dirFd = chain.back();
            chain.pop_back();
            _name = part;
            closeChain();
            return true;
        }
        // The chain counts the root, so 128 entries are the root and 127 directories below it;
        // with the final name that makes 128 components.
        if (chain.size() >= kMaxDepthBeneath) {
            return fail("deeper than " + std::to_string(kMaxDepthBeneath) + " components");
        }
        // The result is not looked at: if another process made the directory first, the openat
        // below succeeds anyway, and if making it failed, that openat gives the reason.
        if (!present && makeDirs) {
            ::mkdirat(chain.back(), part.c_str(), 0777);
        }
        const int next = ::openat(chain.back(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            return fail("\"" + logQuote(part) + "\" on the way: " + std::strerror(errno));
        }
        chain.push_back(next);
    }
    // Reached when the path is empty or ends in "." or "..", as with "a/..", so that no file name
    // is left.
    return fail("names the directory itself");
}

// ---------------------------------------------------------------- FileReplacement

FileReplacement::FileReplacement(const std::string& path, const char* what, mode_t newMode, Mode mode,
                                 const std::string& confinedTo)
    : _what(what), _shown(path)
{
    // The walk needs a relative part, so the directory is taken off the front of the path:
    // "/tmp/x" and "/tmp/x/a/b" give "a/b". If the spelling does not match, the directory's
    // resolved form is tried, for a path the caller had already resolved.
    if (!confinedTo.empty()) {
        // The path as a name inside the directory (as given or resolved).
        std::string root = confinedTo.back() == '/' ? confinedTo : confinedTo + "/";
        if (path.compare(0, root.size(), root) != 0) {
            char* real = ::realpath(confinedTo.c_str(), nullptr);
            root = real != nullptr ? std::string(real) + "/" : std::string();
            std::free(real);
        }
        if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) {
            fail("outside the directory it must stay in");
            return;
        }
        startBeneath(root, path.substr(root.size()), newMode, mode);
        return;
    }
    // Follow a link (and a link to a link) to the name that is finally written.
    std::string target = path;
    for (int links = 0;; ++links) {
        struct stat st;
        // A name that does not exist ends the loop too, so a link to a missing file leads to that
        // file being created.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            break;
        }
        std::string next;
        if (links >= kMaxLinks || !readLink(AT_FDCWD, target, next)) {
            fail(links >= kMaxLinks ? "too many symbolic links" : "a symbolic link that cannot be read");
            return;
        }
        // A relative target counts from the directory holding the link: "/a/b" pointing to "c"
        // becomes "/a/c".
        if (next[0] != '/') {
            const size_t slash = target.rfind('/');
            next = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + next;
        }
        target = next;
    }
    const size_t slash = target.rfind('/');
    // Keeping the slash makes the directory of "/x" come out as "/" and not as an empty string.
    const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        fail("names a directory");
        return;
    }
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        fail(std::string("its directory cannot be opened: ") + std::strerror(errno));
        return;
    }
    start(dirFd, name, newMode, mode);
}

FileReplacement::FileReplacement(const std::string& root, const std::string& relative, const char* what,
                                 mode_t newMode, Mode mode)
    : _what(what), _shown(root + relative)
{
    startBeneath(root, relative, newMode, mode);
}

void FileReplacement::startBeneath(const std::string& root, const std::string& relative, mode_t newMode, Mode mode)
{
    PathBeneath beneath;
    std::string why;
    if (!beneath.open(root, relative, true, why)) {
        fail(why);
        return;
    }
    // beneath closes its own descriptor when this function returns, so the replacement needs one
    // that outlives it.
    const int dirFd = ::dup(beneath.dirFd());
    if (dirFd < 0) {
        fail(std::strerror(errno));
        return;
    }
    start(dirFd, beneath.name(), newMode, mode);
}

FileReplacement::~FileReplacement()
{
    abandon();
    if (_dirFd >= 0) {
        ::close(_dirFd);
    }
}

// Owns dirFd from the first line on, so the early returns need not close it; the destructor does.
// When it returns without a failure, _fd is open on the temporary and positioned after any old
// bytes copied.
void FileReplacement::start(int dirFd, const std::string& name, mode_t newMode, Mode mode)
{
    _dirFd = dirFd;
    _name = name;
    struct stat st;
    bool existing = false;
    // The link was resolved before this point, so one found here appeared since then and is
    // refused as not being a regular file.
    if (::fstatat(_dirFd, _name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            fail(kindOf(st.st_mode));
            return;
        }
        existing = true;
    } else if (errno != ENOENT) {
        fail(std::strerror(errno));
        return;
    }

    // A temporary name no other writer (thread or process) picks.
    const std::string stem = temporaryStem(_name);
    for (int attempt = 0; attempt < 100 && _fd < 0; ++attempt) {
        _temp = stem + std::to_string(g_tempCounter.fetch_add(1));
        // O_EXCL guarantees a new file, never one left by an earlier process that had the same id.
        // Over an existing target it starts as 0600, so nobody else can open it before it gets the
        // target's mode.
        _fd = ::openat(_dirFd, _temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       existing ? 0600 : newMode);
        if (_fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (_fd < 0) {
        _temp.clear();
        fail(std::strerror(errno));
        return;
    }
    if (existing) {
        ::fchmod(_fd, st.st_mode & 07777);
        if (::geteuid() == 0) {
            (void)!::fchown(_fd, st.st_uid, st.st_gid);
        }
    }
    // Appending works on a copy, so the old file stays whole until the rename. The old bytes go
    // through write(), which logs and abandons on its own; the loop then only has to stop.
    if (mode == Mode::APPEND && existing) {
        const int old = openRegularFileForReadingAt(_dirFd, _name);
        if (old < 0) {
            fail(std::string("the old bytes cannot be read: ") + std::strerror(errno));
            return;
        }
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(old, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                fail(std::string("the old bytes cannot be read: ") + std::strerror(errno));
                break;
            }
            if (n == 0 || !write(buffer, static_cast<size_t>(n))) {
                break;
            }
        }
        ::close(old);
    }
}

bool FileReplacement::write(const void* bytes, size_t size)
{
    if (_fd < 0 || _failed) {
        return false;
    }
    if (!writeAll(_fd, bytes, size)) {
        fail(std::strerror(errno));
        return false;
    }
    return true;
}

// The bytes are synced before the rename so that a crash cannot leave the target's name on a file
// without its contents; the directory sync afterwards makes the rename itself last. A success
// leaves _fd at -1 and _temp empty, so the destructor finds nothing to remove.
bool FileReplacement::commit()
{
    if (_fd < 0 || _failed) {
        abandon();
        return false;
    }
    if (::fsync(_fd) != 0) {
        fail(std::strerror(errno));
        return false;
    }
    // On a failure these take the temporary file away (abandon).
    if (!closeUnsynced() || !renameSynced()) {
        return false;
    }
    ::fsync(_dirFd);
    return true;
}

// May be called at any stage and more than once, as each part is cleared once dealt with. It needs
// _dirFd still open, which is why the destructor closes that afterwards.
void FileReplacement::abandon()
{
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    if (!_temp.empty()) {
        ::unlinkat(_dirFd, _temp.c_str(), 0);
        _temp.clear();
    }
}

void FileReplacement::fail(const std::string& why)
{
    if (!_failed) {
        cpp_log("error", "%s: cannot write %s: %s\n", _what.c_str(), logQuote(_shown).c_str(), why.c_str());
    }
    _failed = true;
    abandon();
}

bool FileReplacement::closeUnsynced()
{
    if (_fd < 0 || _failed) {
        abandon();
        return false;
    }
    const int fd = _fd;
    // Cleared before the close is checked, since fail() calls abandon(), which would close the
    // same number again, by then perhaps another thread's file.
    _fd = -1;
    if (::close(fd) != 0) {
        fail(std::strerror(errno));
        return false;
    }
    return true;
}

bool FileReplacement::renameSynced()
{
    if (_temp.empty() || _failed) {
        abandon();
        return false;
    }
    // Both names are in the same directory, so this stays within one file system, and anyone
    // opening the target gets either the old file or the new one.
    if (::renameat(_dirFd, _temp.c_str(), _dirFd, _name.c_str()) != 0) {
        fail(std::strerror(errno));
        return false;
    }
    // The temporary name no longer exists; forgetting it keeps abandon() from trying to unlink it.
    _temp.clear();
    return true;
}

// ---------------------------------------------------------------- ReplacementBatch

ReplacementBatch::~ReplacementBatch()
{
    // Destroying the held files removes their temporaries, each through its own directory
    // descriptor.
    _held.clear();
    for (const auto& [device, fd] : _fileSystems) {
        ::close(fd);
    }
}

bool ReplacementBatch::add(std::unique_ptr<FileReplacement> file)
{
    if (file == nullptr) {
        return false;
    }
    struct stat st;
    // The replacement never reached its directory, and its constructor has already logged why.
    if (file->_dirFd < 0) {
        file->abandon();
        return false;
    }
    if (::fstat(file->_dirFd, &st) != 0) {
        file->fail(std::strerror(errno));
        return false;
    }
    // Leaves each held file with one descriptor, its directory's, so a full batch holds 128 of
    // these and not 256.
    if (!file->closeUnsynced()) {
        return false;
    }
    bool known = false;
    for (const auto& [device, fd] : _fileSystems) {
        known = known || device == st.st_dev;
    }
    if (!known) {
        // A copy is needed because the file's own descriptor is closed when _held is cleared,
        // while later syncs still have to reach this file system.
        const int fd = ::fcntl(file->_dirFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            file->fail(std::strerror(errno));
            return false;
        }
        _fileSystems.emplace_back(st.st_dev, fd);
    }
    _held.push_back(std::move(file));
    // The 128th file triggers the renames, so the result may be false because of a file added
    // earlier.
    return _held.size() < kMaxHeld || renameHeld();
}

bool ReplacementBatch::commit()
{
    const bool ok = renameHeld();
    // Also true when nothing is held now but an earlier add() filled the batch, whose renames
    // still await a sync. The result covers the files held at this call; earlier failures were
    // returned by add().
    if (_renamed) {
        syncAll();
        _renamed = false;
    }
    return ok;
}

bool ReplacementBatch::renameHeld()
{
    if (_held.empty()) {
        return true;
    }
    // The bytes of every file held reach the disk before any of them is
    // renamed over its target (and with them the renames before).
    const std::string unsynced = syncAll();
    bool ok = true;
    for (const std::unique_ptr<FileReplacement>& file : _held) {
        // When one file system fails to sync, every held file is given up, including those on
        // other file systems, because the reason is kept for the batch as a whole.
        if (!unsynced.empty()) {
            file->fail(unsynced);
            ok = false;
        } else {
            // renameSynced() stands first so that it still runs after an earlier file has failed.
            ok = file->renameSynced() && ok;
        }
    }
    _held.clear();
    _renamed = true;
    return ok;
}

// Goes on to the remaining file systems after a failure and keeps the first reason.
std::string ReplacementBatch::syncAll()
{
    std::string why;
    for (const auto& [device, fd] : _fileSystems) {
        if (::syncfs(fd) != 0 && why.empty()) {
            why = std::string("the file system cannot be synced: ") + std::strerror(errno);
        }
    }
    return why;
}

size_t removeDeadTemporaries(int dirFd)
{
    return dirFd >= 0 ? removeDeadTemporariesIn(dirFd, 0) : 0;
}

bool writeRegularFile(const std::string& path, const void* bytes, size_t size, const char* what, mode_t newMode)
{
    FileReplacement out(path, what, newMode);
    // If the constructor failed, write() returns false and commit() is skipped; the reason is
    // already logged, and the destructor removes any temporary.
    return out.write(bytes, size) && out.commit();
}

} // namespace kite
