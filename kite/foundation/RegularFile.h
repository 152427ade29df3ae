#pragma once
// Opening a file for reading only when it is a regular file, and writing one
// without ever replacing anything else.
//
// Every write goes to a temporary file beside the target, flushed and synced,
// then renamed over it: the old bytes stay whole until the new ones are safely
// on disk, and a failure (full disk, read-only file system, permission) leaves
// them as they were. Only a regular file (or nothing) is replaced; a FIFO,
// device, socket or directory under the name is refused with a logged error.
// An existing file keeps its mode (and, for root, its owner); the rename
// gives it a new inode, so a hard link to the old one keeps the old bytes.

#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kite {

// A read-only, close-on-exec descriptor of `path` when it names a regular
// file; -1 otherwise (missing, unreadable, a directory, a device, a FIFO). The
// open itself does not block, so a FIFO under the name cannot stall the
// caller waiting for a writer; the descriptor returned is blocking again.
int openRegularFileForReading(const std::string& path);

// As above for `name` in the directory open as `dirFd`; `name` itself is
// never followed when it is a symbolic link.
int openRegularFileForReadingAt(int dirFd, const std::string& name);

// Reads the whole regular file at `path`, opened as openRegularFileForReading
// does (never waiting on a FIFO), when it holds at most `maxBytes`: the size
// is checked before anything is read, and no more than that size is read
// even when the file grows meanwhile. False with the reason in `why`
// ("is a FIFO, not a regular file", "is N bytes, more than the M allowed",
// the system's reason), `out` then empty, and `*overLimit` (when given)
// telling whether the file was larger than `maxBytes`.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string& out, std::string& why,
                     bool* overLimit = nullptr);
// As above into a buffer from malloc that the caller frees, with one byte
// more than the `size` read, set to 0; null on failure.
unsigned char* readRegularFileBytes(const std::string& path, size_t maxBytes, size_t& size, std::string& why,
                                    bool* overLimit = nullptr);

// The most components a path beneath a root may have once resolved (the
// directories on the way and the name at the end): a deeper path is refused
// rather than opened or made, so that every tree made beneath a root can
// also be walked and removed.
constexpr size_t kMaxDepthBeneath = 128;

// The directory that holds the file a relative path names inside a root
// directory, reached one component at a time from the root's descriptor with
// O_NOFOLLOW, so no component can be swapped for a link that leads outside.
// "." is skipped; ".." goes back one component and is refused above the root;
// a symbolic link (a directory on the way or the file itself) is followed when
// its target, resolved the same way, stays inside the root; missing
// directories on the way are made (mode 0777) when asked. A path that goes
// deeper than kMaxDepthBeneath is refused, so however long the path, the walk
// holds at most that many descriptors at once.
class PathBeneath {
public:
    PathBeneath() = default;
    ~PathBeneath();
    PathBeneath(const PathBeneath&) = delete;
    PathBeneath& operator=(const PathBeneath&) = delete;

    // False with the reason in `why` when the path leaves the root, runs
    // through something that is not a directory, or names the root itself.
    bool open(const std::string& root, const std::string& relative, bool makeDirs, std::string& why);

    int dirFd() const { return _dirFd; }
    const std::string& name() const { return _name; }

private:
    int _dirFd = -1;
    std::string _name;
};

// One replacement of a regular file (see the top of this file). Failures are
// logged under "error" as "<what>: cannot write <path>: <reason>".
class FileReplacement {
public:
    enum class Mode {
        REPLACE,  // the file holds exactly the bytes written
        APPEND,   // the file holds its old bytes followed by the bytes written
    };

    // `path` as given; a symbolic link is written through to its target,
    // wherever that is. `newMode` is the mode of a file that did not exist
    // (the umask applies). With `confinedTo` (a directory) the path must lie
    // inside it and is reached beneath it, as with the constructor below.
    FileReplacement(const std::string& path, const char* what, mode_t newMode = 0666, Mode mode = Mode::REPLACE,
                    const std::string& confinedTo = std::string());
    // `relative` inside the directory `root` (PathBeneath, directories made).
    FileReplacement(const std::string& root, const std::string& relative, const char* what, mode_t newMode,
                    Mode mode);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The temporary file's descriptor (read and write, for writers that
    // go back over what they wrote); -1 when the replacement could not start.
    int fd() const { return _fd; }
    // Writes all the bytes; false (logged) on an error, after which commit fails.
    bool write(const void* bytes, size_t size);
    // Syncs the temporary file and renames it over the target. False (logged)
    // on any failure, the target then unchanged; the temporary file is gone
    // either way. abandon() ends the replacement without touching the target.
    bool commit();
    void abandon();
    // Logs the reason (once) and abandons the replacement.
    void fail(const std::string& why);

private:
    friend class ReplacementBatch;
    // commit() in two steps, for a batch that syncs many files at once:
    // closes the temporary file without a sync, then (once the batch has
    // synced the file system) renames it over the target.
    bool closeUnsynced();
    bool renameSynced();

    void startBeneath(const std::string& root, const std::string& relative, mode_t newMode, Mode mode);
    void start(int dirFd, const std::string& name, mode_t newMode, Mode mode);

    std::string _what;
    std::string _shown;  // the path in messages
    int _dirFd = -1;
    std::string _name;
    std::string _temp;
    int _fd = -1;
    bool _failed = false;
};

// Many replacements made durable together, for a writer of many files in one
// go: rather than two syncs per file, the batch holds the written files (up
// to kMaxHeld), then syncs each file system they lie on once, renames them
// all, and syncs once more when committed. A crash still leaves every target
// with its old bytes or its new ones, never a renamed file without its bytes.
class ReplacementBatch {
public:
    static constexpr size_t kMaxHeld = 128;  // one descriptor each

    ReplacementBatch() = default;
    // Abandons the files not yet renamed (commit() first to keep them).
    ~ReplacementBatch();
    ReplacementBatch(const ReplacementBatch&) = delete;
    ReplacementBatch& operator=(const ReplacementBatch&) = delete;

    // Takes a replacement whose bytes are all written; when the batch is
    // full its files are synced and renamed. False (logged) when this file
    // or one renamed now failed.
    bool add(std::unique_ptr<FileReplacement> file);
    // Syncs and renames the files held, then syncs again. False (logged)
    // when any of them failed; the others are renamed all the same.
    bool commit();

private:
    bool renameHeld();
    // The reason when a file system could not be synced, else "".
    std::string syncAll();

    std::vector<std::unique_ptr<FileReplacement>> _held;
    std::vector<std::pair<dev_t, int>> _fileSystems;  // one directory of each, for syncfs
    bool _renamed = false;  // renames not yet synced
};

// Removes the temporary files a replacement leaves behind when its process
// dies before renaming them (".NAME.tmp-PID-N", SIGKILL or a crash while a
// batch held them) from the directory `dirFd` and the directories beneath it,
// never through a symbolic link and at most kMaxDepthBeneath deep. Only a
// regular file under such a name whose process no longer runs is removed: a
// running process's temporary (this one's included) and every other name
// stay. The number of files removed.
size_t removeDeadTemporaries(int dirFd);

// Replaces the regular file at `path` with the bytes (FileReplacement).
bool writeRegularFile(const std::string& path, const void* bytes, size_t size, const char* what,
                      mode_t newMode = 0666);

} // namespace kite
