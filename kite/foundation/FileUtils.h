#pragma once
// The engine's one point of file access: search paths, name lookup, whole-file
// reads, zip members and the property-list operations a platform supplies.

#include "kite/foundation/Data.h"
#include "kite/foundation/Value.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace kite {

class FileUtils {
public:
    // The process-wide instance, created on first use by the platform factory
    // (see setPlatformFactory) and initialised with init().
    static FileUtils* getInstance();
    // Deletes the instance; a later getInstance builds a fresh one.
    static void destroyInstance();

    // The platform layer installs the function that builds its subclass.
    // Called explicitly at start-up (and by tests) before getInstance.
    using Factory = FileUtils* (*)();
    static void setPlatformFactory(Factory factory);

    virtual ~FileUtils();

    // Lookups are not cached, so there is nothing to purge.
    virtual void purgeCachedEntries();

    // The largest file read whole by the three readers below. Only a regular
    // file is read (never waiting on a FIFO), and its size is checked before
    // reading: a larger file gives one logged error naming the file, its size
    // and the limit.
    static constexpr size_t kMaxFileBytes = 64u * 1024u * 1024u;

    // Whole file as text ("" on failure); gzip-wrapped files are inflated up
    // to ZipUtils::getMaxInflatedSize() bytes, a larger or damaged stream
    // giving "" and one logged error naming the file.
    virtual std::string getStringFromFile(const std::string& filename);
    // Whole file as bytes; the null Data for an empty name or a failed read.
    // Reads through getDataFromFileWithLimit.
    virtual Data getDataFromFile(const std::string& filename);
    // As getDataFromFile, with the limit of a kind of file in place of
    // kMaxFileBytes.
    virtual Data getDataFromFileWithLimit(const std::string& filename, size_t maxBytes);
    // Whole file into a malloc'd buffer the caller frees; null on failure.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size);
    // One member of a zip archive (path taken as given) into a malloc'd
    // buffer the caller frees; null on any failure.
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                              ssize_t* size);

    // Full path of a resource through the search paths; "" when not found.
    virtual std::string fullPathForFilename(const std::string& filename);

    virtual void loadFilenameLookup(const std::string& filename);
    virtual void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);
    virtual std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile);

    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    virtual void addSearchResolutionsOrder(const std::string& order);
    virtual const std::vector<std::string>& getSearchResolutionsOrder() const;

    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    virtual const std::vector<std::string>& getSearchPaths() const;

    virtual std::string getWritablePath() const;
    // Where a file that a script writes goes: a relative name is taken under
    // the writable directory, an absolute one as it is. A name whose path
    // leaves the writable directory (through "..", as an absolute path
    // elsewhere, or through a symbolic link that points out) is refused with
    // an error logged under `what`, and so is the directory itself; true and
    // the resolved path otherwise.
    bool resolveWritableFile(const std::string& name, std::string& fullPath, const char* what);

    virtual bool isFileExist(const std::string& filename) const;
    virtual bool isAbsolutePath(const std::string& path) const;

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

    virtual ValueMap getValueMapFromFile(const std::string& filename);
    // The dictionary at the root of a property list file, for readers that
    // report a file that gives none in their own words: false, with the
    // reason in `error` (not found, the parser's reason, another kind at the
    // root), and nothing logged. Here, with no property list reader of its
    // own: getValueMapFromFile's map, and true.
    virtual bool readValueMapFromFile(const std::string& filename, ValueMap& map, std::string& error);
    virtual bool writeToFile(const ValueMap& dict, const std::string& fullPath);
    virtual ValueVector getValueVectorFromFile(const std::string& filename);

    void addSearchPath(const std::string& path);

    // The requested name that a missing-file lookup does not warn about.
    static bool isQuietName(const std::string& filename);

protected:
    FileUtils();

    virtual bool init();
    virtual std::string getNewFilename(const std::string& filename) const;
    virtual bool isFileExistInternal(const std::string& path) const;
    virtual std::string getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                           const std::string& searchPath) const;
    virtual std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                           const std::string& filename) const;

    std::string normalisedSearchPath(const std::string& path) const;

    ValueMap _filenameLookupDict;
    std::vector<std::string> _searchResolutionsOrderArray;
    std::vector<std::string> _searchPathArray;
    std::string _defaultResRootPath;
};

} // namespace kite
