/*
 * Resolves resource names to full paths through an ordered list of search directories, then reads
 * files whole, and can also take one member out of a zip archive. Lookups by relative name try
 * each search path through getPathForFilename and isFileExistInternal; the base class answers that
 * check and the property-list calls with empty results, and a platform subclass overrides them.
 * The shared instance is built on first use from the registered factory and initialised before it
 * is published. The search path setters store directories with a trailing slash, because directory
 * and name are joined by plain concatenation.
 */
#include "kite/foundation/FileUtils.h"

#include "kite/foundation/ContainerFiles.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RegularFile.h"
#include "kite/foundation/ZipArchive.h"
#include "kite/foundation/ZipUtils.h"

#include <minizip/unzip.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kite {

namespace {

std::atomic<FileUtils::Factory> g_factory{nullptr};
// Read without the lock on the fast path of getInstance; g_instanceMutex covers its creation and
// destruction.
std::atomic<FileUtils*> g_instance{nullptr};
std::mutex g_instanceMutex;
std::atomic<bool> g_popupNotify{true};

// A failed whole-file read of `filename`: a file over its limit says so;
// other failures keep the short line.
void logReadFailure(const std::string& filename, bool overLimit, const std::string& why)
{
    if (overLimit) {
        cpp_log("error", "FileUtils: %s %s\n", logQuote(filename).c_str(), why.c_str());
    } else {
        cpp_log("error", "Get data from file( %s ) failed!", logQuote(filename).c_str());
    }
}

// Reads a whole file found through the search paths, refusing what is not a
// regular file (without blocking on a FIFO) and a file larger than `maxBytes`.
Data readFileData(const std::string& filename, size_t maxBytes)
{
    Data ret;
    if (filename.empty()) {
        return ret;
    }
    FileUtils* fu = FileUtils::getInstance();
    // With no instance the path stays empty, which ends in the same failure report as a file that
    // was not found.
    const std::string fullPath = fu ? fu->fullPathForFilename(filename) : std::string();
    size_t size = 0;
    std::string why;
    bool overLimit = false;
    unsigned char* buffer =
        fullPath.empty() ? nullptr : readRegularFileBytes(fullPath, maxBytes, size, why, &overLimit);
    if (buffer != nullptr && size > 0) {
        // The buffer passes to ret here, so this path skips the free below.
        ret.fastSet(buffer, static_cast<ssize_t>(size));
        return ret;
    }
    // A zero-byte file also ends here, possibly with a non-null buffer: it is released and
    // reported as a failed read, so an empty file gives the null Data just as a missing one does.
    std::free(buffer);
    logReadFailure(filename, overLimit, why);
    return ret;
}

// How __String and __Array read their files: through the file utilities.
std::string containerStringReader(const std::string& path)
{
    FileUtils* fu = FileUtils::getInstance();
    return fu ? fu->getStringFromFile(path) : std::string();
}

ValueVector containerValueVectorReader(const std::string& path)
{
    FileUtils* fu = FileUtils::getInstance();
    return fu ? fu->getValueVectorFromFile(path) : ValueVector();
}

// Called from both setPlatformFactory and getInstance, so the containers get their readers
// whichever of the two runs first.
void installContainerReaders()
{
    setContainerFileReaders(&containerStringReader, &containerValueVectorReader);
}

} // namespace

FileUtils* FileUtils::getInstance()
{
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the object as init() left it.
    FileUtils* instance = g_instance.load(std::memory_order_acquire);
    if (instance) {
        return instance;
    }
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Another thread may have built the instance while this one waited. The mutex already orders
    // this read, so relaxed is enough.
    instance = g_instance.load(std::memory_order_relaxed);
    if (instance) {
        return instance;
    }
    // The factory and init() run with g_instanceMutex held and before the instance is published,
    // so neither may call getInstance: it would try to take the same non-recursive mutex again.
    Factory factory = g_factory.load();
    if (factory) {
        instance = factory();
    } else {
        cpp_log("error", "FileUtils: no platform file utilities registered");
        instance = new FileUtils();
    }
    // A failed init publishes null: this call returns null, and the next one starts the creation
    // again. Callers therefore check the result.
    if (instance && !instance->init()) {
        delete instance;
        instance = nullptr;
    }
    g_instance.store(instance, std::memory_order_release);
    installContainerReaders();
    return instance;
}

void FileUtils::destroyInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // The pointer is emptied before the delete, so another thread calling getInstance meanwhile
    // waits on the lock instead of receiving the object being deleted. Pointers obtained earlier
    // must not be used after this.
    delete g_instance.exchange(nullptr);
}

// Takes effect at the next creation; an instance that already exists stays until destroyInstance.
void FileUtils::setPlatformFactory(Factory factory)
{
    g_factory.store(factory);
    installContainerReaders();
}

FileUtils::FileUtils() = default;

FileUtils::~FileUtils() = default;

bool FileUtils::init()
{
    // The root path is copied into the list here, so a subclass has to set _defaultResRootPath
    // before this runs for the default search to use it.
    _searchPathArray.clear();
    _searchPathArray.push_back(_defaultResRootPath);
    _searchResolutionsOrderArray.clear();
    _searchResolutionsOrderArray.push_back("");
    return true;
}

void FileUtils::purgeCachedEntries() {}

std::string FileUtils::getStringFromFile(const std::string& filename)
{
    Data data = readFileData(filename, kMaxFileBytes);
    if (data.isNull()) {
        return std::string();
    }
    // Compression is recognised from the bytes and not from the file name, so other content is
    // returned unchanged.
    if (ZipUtils::isGZipBuffer(data.getBytes(), data.getSize())) {
        // Inflated up to the program-wide inflate cap, so a small file cannot
        // expand into unbounded memory.
        unsigned char* inflated = nullptr;
        ssize_t n = ZipUtils::inflateMemory(data.getBytes(), data.getSize(), &inflated);
        if (inflated == nullptr) {
            cpp_log("error",
                    "FileUtils::getStringFromFile: %s is a gzip stream that is damaged or inflates past %zu bytes\n",
                    logQuote(filename).c_str(), ZipUtils::getMaxInflatedSize());
            return std::string();
        }
        // The explicit length keeps zero bytes inside the content. The string holds its own copy,
        // so the inflated buffer is freed right after.
        std::string ret(reinterpret_cast<char*>(inflated), static_cast<size_t>(n));
        std::free(inflated);
        return ret;
    }
    return std::string(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

Data FileUtils::getDataFromFile(const std::string& filename)
{
    return getDataFromFileWithLimit(filename, kMaxFileBytes);
}

Data FileUtils::getDataFromFileWithLimit(const std::string& filename, size_t maxBytes)
{
    return readFileData(filename, maxBytes);
}

unsigned char* FileUtils::getFileData(const std::string& filename, const char* mode, ssize_t* size)
{
    *size = 0;
    const std::string fullPath = fullPathForFilename(filename);
    size_t readSize = 0;
    std::string why;
    bool overLimit = false;
    unsigned char* buffer = fullPath.empty() || mode == nullptr
                                ? nullptr
                                : readRegularFileBytes(fullPath, kMaxFileBytes, readSize, why, &overLimit);
    // The pointer alone tells success here: a non-null buffer with size 0 is returned as an empty
    // file, where readFileData would report a failure.
    if (buffer == nullptr) {
        logReadFailure(filename, overLimit, why);
        return nullptr;
    }
    *size = static_cast<ssize_t>(readSize);
    return buffer;
}

// The size is 0 on every failing path; it receives the member's length once the whole member has
// been read and its checksum accepted.
unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                             ssize_t* size)
{
    *size = 0;
    if (zipFilePath.empty()) {
        return nullptr;
    }
    unzFile file = openZipArchive(openRegularFileForReading(zipFilePath), zipFilePath.c_str());
    if (file == nullptr) {
        return nullptr;
    }
    unsigned char* buffer = nullptr;
    // The body runs once. Each failure breaks out to the single unzClose below, so the archive
    // handle is closed however the read ends.
    do {
        // The 1 asks minizip for a case-sensitive match of the member name.
        if (unzLocateFile(file, filename.c_str(), 1) != UNZ_OK) {
            break;
        }
        unz_file_info info;
        char nameBuf[260];
        if (unzGetCurrentFileInfo(file, &info, nameBuf, sizeof(nameBuf), nullptr, 0, nullptr, 0) != UNZ_OK) {
            break;
        }
        // The size comes from the archive: bound it before allocating.
        if (info.uncompressed_size > ZipUtils::getMaxInflatedSize()) {
            break;
        }
        if (unzOpenCurrentFile(file) != UNZ_OK) {
            break;
        }
        const size_t expected = info.uncompressed_size;
        // malloc(0) may return null, which the check below would take for a failure. Asking for
        // one byte lets an empty member come back as a valid buffer with size 0.
        buffer = static_cast<unsigned char*>(std::malloc(expected > 0 ? expected : 1));
        size_t got = 0;
        // One call may give fewer bytes than asked: a member of 10 bytes can arrive as 6 and then
        // 4. A result of 0 means the data ended early and a negative one is an error; both leave
        // got short of expected.
        while (buffer && got < expected) {
            int n = unzReadCurrentFile(file, buffer + got, static_cast<unsigned>(expected - got));
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        // A short member or a checksum mismatch is a failure, not a result
        // with a tail of uninitialised bytes.
        int closeResult = unzCloseCurrentFile(file);
        if (buffer == nullptr || got != expected || closeResult != UNZ_OK) {
            std::free(buffer);
            buffer = nullptr;
            break;
        }
        *size = static_cast<ssize_t>(expected);
    } while (false);
    unzClose(file);
    return buffer;
}

bool FileUtils::isQuietName(const std::string& filename)
{
    static const char* const kQuietNames[] = {"update_config.json"};
    for (const char* name : kQuietNames) {
        // The whole name has to match, so the same file asked for with a directory in front still
        // gets the warning.
        if (filename == name) {
            return true;
        }
    }
    return false;
}

std::string FileUtils::fullPathForFilename(const std::string& filename)
{
    if (filename.empty()) {
        return std::string();
    }
    std::string result;
    if (isAbsolutePath(filename)) {
        if (isFileExistInternal(filename)) {
            result = filename;
        }
    } else {
        std::string name = filename;
        // A relative name with this text anywhere in it loses its directories:
        // "a/SharedSource/b/c.png" is looked for as "c.png" directly under each search path.
        if (name.find("SharedSource") != std::string::npos) {
            size_t slash = name.rfind('/');
            if (slash != std::string::npos) {
                name = name.substr(slash + 1);
            }
        }
        // The first hit wins, so a file under an earlier search path hides one of the same name
        // under a later path.
        for (const std::string& searchPath : _searchPathArray) {
            result = getPathForFilename(name, "", searchPath);
            if (!result.empty()) {
                break;
            }
        }
    }
    if (result.empty() && !isQuietName(filename)) {
        writeOutputf("kite: fullPathForFilename: No file found at %s. Possible missing file.\n",
                     logQuote(filename).c_str());
    }
    return result;
}

void FileUtils::loadFilenameLookup(const std::string& filename)
{
    std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) {
        return;
    }
    ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    if (dict.empty()) {
        return;
    }
    // Stays 0 when the metadata map or its version entry is absent, so such a file is refused by
    // the version check below.
    int version = 0;
    auto metadata = dict.find("metadata");
    if (metadata != dict.end() && metadata->second.getType() == Value::Type::MAP) {
        const ValueMap& meta = metadata->second.asValueMap();
        auto v = meta.find("version");
        if (v != meta.end()) {
            version = v->second.asInt();
        }
    }
    if (version != 1) {
        cpp_log("error", "kite: ERROR: Invalid filenameLookup dictionary version: %d. Filename: %s", version,
                logQuote(filename).c_str());
        return;
    }
    // A file of the right version without a "filenames" map installs ValueMapNull in place of the
    // earlier dictionary, while the failures above leave that dictionary untouched.
    auto names = dict.find("filenames");
    const ValueMap& lookup = (names != dict.end() && names->second.getType() == Value::Type::MAP)
                                 ? names->second.asValueMap()
                                 : ValueMapNull;
    setFilenameLookupDictionary(lookup);
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict)
{
    _filenameLookupDict = filenameLookupDict;
}

std::string FileUtils::getNewFilename(const std::string& filename) const
{
    // The key is the name exactly as given; a name without an entry stands for itself.
    auto it = _filenameLookupDict.find(filename);
    if (it == _filenameLookupDict.end()) {
        return filename;
    }
    return it->second.asString();
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile)
{
    // "icon.png" relative to "ui/main/menu.json" gives "ui/main/icon.png"; with no slash in
    // relativeFile the directory is empty. The name is mapped before the directory is added, and
    // the result is not checked for existence.
    size_t slash = relativeFile.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : relativeFile.substr(0, slash + 1);
    return dir + getNewFilename(filename);
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder)
{
    _searchResolutionsOrderArray.clear();
    bool sawEmpty = false;
    for (std::string order : searchResolutionsOrder) {
        if (order.empty()) {
            sawEmpty = true;
        } else if (order.back() != '/') {
            order += "/";
        }
        _searchResolutionsOrderArray.push_back(std::move(order));
    }
    // An empty entry stands for no resolution directory. It is added last when the caller gave
    // none, so {"hd"} is stored as {"hd/", ""}.
    if (!sawEmpty) {
        _searchResolutionsOrderArray.push_back("");
    }
}

void FileUtils::addSearchResolutionsOrder(const std::string& order)
{
    std::string entry = order;
    if (!entry.empty() && entry.back() != '/') {
        entry += "/";
    }
    _searchResolutionsOrderArray.push_back(std::move(entry));
}

const std::vector<std::string>& FileUtils::getSearchResolutionsOrder() const
{
    return _searchResolutionsOrderArray;
}

std::string FileUtils::normalisedSearchPath(const std::string& path) const
{
    // With the root "assets/", "ui" becomes "assets/ui/", an empty path becomes the root itself,
    // and "/data" becomes "/data/" without the root.
    std::string full = isAbsolutePath(path) ? path : _defaultResRootPath + path;
    if (!full.empty() && full.back() != '/') {
        full += "/";
    }
    return full;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    _searchPathArray.clear();
    bool sawDefaultRoot = false;
    for (const std::string& path : searchPaths) {
        std::string full = normalisedSearchPath(path);
        // Compared after normalising, so an empty path can count as the root. When no entry
        // matches, the root is appended last as the fallback: with the root "assets/", {"ui"} is
        // stored as {"assets/ui/", "assets/"}.
        if (full == _defaultResRootPath) {
            sawDefaultRoot = true;
        }
        _searchPathArray.push_back(std::move(full));
    }
    if (!sawDefaultRoot) {
        _searchPathArray.push_back(_defaultResRootPath);
    }
}

void FileUtils::addSearchPath(const std::string& path)
{
    // Appended, so it is tried after every path already in the list.
    _searchPathArray.push_back(normalisedSearchPath(path));
}

const std::vector<std::string>& FileUtils::getSearchPaths() const
{
    return _searchPathArray;
}

std::string FileUtils::getWritablePath() const
{
    // The base class has no writable directory, which makes resolveWritableFile refuse every name
    // until a subclass overrides this.
    return std::string();
}

bool FileUtils::resolveWritableFile(const std::string& name, std::string& fullPath, const char* what)
{
    namespace fs = std::filesystem;
    // Cleared first, so a refused name leaves no path behind for the caller to use.
    fullPath.clear();
    // A zero byte inside the name would cut it short in a C file call, and the path opened would
    // differ from the path checked.
    if (name.empty() || name.find('\0') != std::string::npos) {
        cpp_log("error", "%s: no file name given\n", what);
        return false;
    }
    const std::string root = getWritablePath();
    if (root.empty()) {
        cpp_log("error", "%s: there is no writable directory for \"%s\"\n", what, logQuote(name).c_str());
        return false;
    }
    std::error_code ec;
    // Symbolic links in the existing part of either path are followed, so a
    // link that points out of the directory is seen for what it is.
    const fs::path base = fs::weakly_canonical(fs::path(root), ec);
    if (ec) {
        cpp_log("error", "%s: the writable directory %s cannot be resolved\n", what, root.c_str());
        return false;
    }
    const fs::path candidate = isAbsolutePath(name) ? fs::path(name) : fs::path(root) / name;
    // weakly_canonical accepts a path whose tail does not exist yet, as for a new file: the
    // existing part is resolved on disk and the rest is normalised, which removes "..".
    const fs::path resolved = fs::weakly_canonical(candidate, ec);
    if (ec) {
        cpp_log("error", "%s: \"%s\" cannot be resolved\n", what, logQuote(name).c_str());
        return false;
    }
    // The paths are compared by element and not as text: with the base "/data/app", the path
    // "/data/app2/x" fails at "app2", where a string prefix test would accept it.
    auto b = base.begin();
    auto r = resolved.begin();
    for (; b != base.end(); ++b, ++r) {
        if (b->empty() && std::next(b) == base.end()) {
            break;  // the trailing empty element of a path ending in '/'
        }
        if (r == resolved.end() || *r != *b) {
            cpp_log("error", "%s: \"%s\" lies outside the writable directory; not written\n", what, logQuote(name).c_str());
            return false;
        }
    }
    // Something non-empty has to remain after the base. A name such as "sub/.." resolves to the
    // base, leaves nothing and is refused.
    bool named = false;
    for (; r != resolved.end(); ++r) {
        if (!r->empty()) {
            named = true;
        }
    }
    if (!named) {
        cpp_log("error", "%s: \"%s\" names the writable directory itself; not written\n", what, logQuote(name).c_str());
        return false;
    }
    // The caller gets the resolved path, so it opens the location that was compared and not the
    // name with its links and "..".
    fullPath = resolved.string();
    return true;
}

bool FileUtils::isFileExist(const std::string& filename) const
{
    if (filename.empty()) {
        return false;
    }
    if (isAbsolutePath(filename)) {
        return isFileExistInternal(filename);
    }
    // Walks the same search paths as fullPathForFilename, but keeps the name's directories as
    // given and logs nothing itself when the file is missing.
    for (const std::string& searchPath : _searchPathArray) {
        if (!getPathForFilename(filename, "", searchPath).empty()) {
            return true;
        }
    }
    return false;
}

bool FileUtils::isAbsolutePath(const std::string& path) const
{
    return !path.empty() && path[0] == '/';
}

void FileUtils::setPopupNotify(bool notify)
{
    // Held outside the instance, so the setting survives destroyInstance.
    g_popupNotify.store(notify);
}

bool FileUtils::isPopupNotify() const
{
    return g_popupNotify.load();
}

ValueMap FileUtils::getValueMapFromFile(const std::string&)
{
    return ValueMap();
}

bool FileUtils::readValueMapFromFile(const std::string& filename, ValueMap& map, std::string&)
{
    map = getValueMapFromFile(filename);
    return true;
}

bool FileUtils::writeToFile(const ValueMap&, const std::string&)
{
    return false;
}

ValueVector FileUtils::getValueVectorFromFile(const std::string&)
{
    return ValueVector();
}

bool FileUtils::isFileExistInternal(const std::string&) const
{
    // Until a subclass overrides this check, no lookup finds a file, relative or absolute.
    return false;
}

std::string FileUtils::getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                          const std::string& searchPath) const
{
    // The resolution directory goes between the name's own directory and the file: "ui/a.png" with
    // "hd/" and the search path "res/" is looked for as "a.png" in "res/ui/hd/".
    std::string file = filename;
    std::string directory;
    size_t slash = filename.rfind('/');
    if (slash != std::string::npos) {
        directory = filename.substr(0, slash + 1);
        file = filename.substr(slash + 1);
    }
    return getFullPathForDirectoryAndFilename(searchPath + directory + resolutionDirectory, file);
}

std::string FileUtils::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                          const std::string& filename) const
{
    std::string ret = directory;
    if (!directory.empty() && directory.back() != '/') {
        ret += '/';
    }
    ret += filename;
    // The empty string is the not-found result that the search loops test for.
    if (!isFileExistInternal(ret)) {
        ret.clear();
    }
    return ret;
}

} // namespace kite
