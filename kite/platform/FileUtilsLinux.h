#pragma once
// Linux file utilities: a bundle root directory stands in for the application
// bundle, a per-user data directory is the writable path, and property lists
// (XML or binary) are read and written with libplist.

#include "kite/foundation/FileUtils.h"

#include <cstdint>
#include <string>

namespace kite {

class FileUtilsLinux : public FileUtils {
public:
    // Installs the factory that makes FileUtils::getInstance build this class.
    // Call once at start-up, before the first getInstance.
    static void registerFactory();

    // The bundle root (--bundle DIR). Empty restores the default, the current
    // directory. Process-wide; set on the main thread before loading starts.
    static void setBundleRoot(const std::string& dir);
    // The bundle root as an absolute path ending in "/".
    static std::string getBundleRoot();

    // The writable directory (--writable DIR). Empty restores the default,
    // one directory per bundle: defaultWritableDirectory(getBundleRoot()).
    static void setWritableDirectory(const std::string& dir);
    // The default writable directory of a bundle: $XDG_DATA_HOME/kite/ (else
    // $HOME/.local/share/kite/, else the temporary directory's kite/), then
    // the bundle folder's name, "-" and the first 8 hex digits of the XXH64
    // of its absolute path (without the trailing "/"), ending in "/". A
    // relative XDG_DATA_HOME or HOME is ignored.
    static std::string defaultWritableDirectory(const std::string& bundleRoot);

    // A property list file larger than this is refused before it is read,
    // with an error naming the file and the limit.
    static constexpr size_t kMaxPropertyListFileBytes = 32u * 1024u * 1024u;
    // Property lists nested deeper than this are rejected as a whole.
    static constexpr int kMaxPropertyListDepth = 128;
    // A binary property list whose expanded form (shared objects counted once
    // per reference, about 64 bytes per node plus its text or data) would
    // exceed this many bytes is rejected before it is parsed.
    static constexpr uint64_t kMaxPropertyListExpandedBytes = 64u * 1024u * 1024u;

    ~FileUtilsLinux() override;

    // Absolute, ends in "/", created on demand.
    std::string getWritablePath() const override;
    // A property list that is found but gives no result (it does not parse,
    // its root is of another kind, it is nested too deeply) is logged with
    // the reason.
    ValueMap getValueMapFromFile(const std::string& filename) override;
    bool readValueMapFromFile(const std::string& filename, ValueMap& map, std::string& error) override;
    // Writes `dict` as an XML property list, atomically (temporary file in the
    // same directory, then rename). False when any step of the write fails.
    bool writeToFile(const ValueMap& dict, const std::string& fullPath) override;
    ValueVector getValueVectorFromFile(const std::string& filename) override;

protected:
    FileUtilsLinux();

    bool isFileExistInternal(const std::string& path) const override;
    std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                   const std::string& filename) const override;

private:
    static FileUtils* create();
};

} // namespace kite
