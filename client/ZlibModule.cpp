// The zlib module: compression, inflation into a given size and extraction of
// zip archives into the writable directory.

#include "client/NativeModules.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RegularFile.h"
#include "kite/foundation/ZipArchive.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

std::atomic<size_t> g_uncompressLimit{kDefaultUncompressLimit};
std::atomic<unsigned long long> g_unzipLimit{kDefaultUnzipLimit};
std::atomic<unsigned long long> g_unzipEntryLimit{kDefaultUnzipEntryLimit};

constexpr size_t kCopyChunk = 8192;

// Why an entry is skipped. An entry name may not climb with ".." even where
// it would stay inside the folder.
enum class Skip : size_t { ABSOLUTE, PARENT, TOO_DEEP, KINDS };

// The entries skipped: each kind is logged once per archive, with its count
// and the first name, however many entries it held.
class SkippedEntries {
public:
    void add(Skip kind, const std::string& name)
    {
        const auto k = static_cast<size_t>(kind);
        if (_count[k]++ == 0) {
            _first[k] = name;
        }
        ++_total;
    }
    unsigned long long total() const { return _total; }

    void log(const std::string& zip) const
    {
        for (size_t k = 0; k < kKinds; ++k) {
            if (_count[k] > 0) {
                cpp_log("error", "zlib.uncompress_files: %s: %llu %s skipped: %s (first: %s)\n",
                        kite::logQuote(zip).c_str(), _count[k], _count[k] == 1 ? "entry" : "entries",
                        reason(static_cast<Skip>(k)).c_str(), kite::logQuote(_first[k]).c_str());
            }
        }
    }

private:
    static constexpr size_t kKinds = static_cast<size_t>(Skip::KINDS);

    static std::string reason(Skip kind)
    {
        switch (kind) {
        case Skip::ABSOLUTE:
            return "an absolute name";
        case Skip::TOO_DEEP:
            return "deeper than " + std::to_string(kite::kMaxDepthBeneath) + " components";
        default:
            return "a \"..\" component";
        }
    }

    unsigned long long _count[kKinds] = {};
    std::string _first[kKinds];
    unsigned long long _total = 0;
};

// False with the kind when the entry may not be extracted into dir; true
// with `parts` naming its target beneath the root.
bool entry_allowed(const std::string& entry, const std::string& dir, std::vector<std::string>& parts, Skip& why)
{
    if (!entry.empty() && entry[0] == '/') {
        why = Skip::ABSOLUTE;
        return false;
    }
    if (("/" + entry + "/").find("/../") != std::string::npos) {
        why = Skip::PARENT;
        return false;
    }
    // Without a ".." component, only the depth can refuse the path still.
    why = Skip::TOO_DEEP;
    return writable_path_refusal(entry, parts) == PathRefusal::NONE &&
           writable_path_refusal(dir + entry, parts) == PathRefusal::NONE;
}

// One entry: 1 done (or skipped), -1 failure.
int extract_entry(unzFile zip, const std::string& root, const std::string& dir, unsigned long long& total,
                  kite::ReplacementBatch& batch, SkippedEntries& skipped)
{
    unz_file_info64 info;
    char name[kZipNameLimit + 1];
    if (unzGetCurrentFileInfo64(zip, &info, name, kZipNameLimit, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return -1;
    }
    // minizip leaves the name unterminated when it fills the buffer.
    name[info.size_filename < kZipNameLimit ? info.size_filename : kZipNameLimit] = '\0';
    std::string entry(name);

    std::vector<std::string> parts;
    const std::string target = dir + entry;
    Skip why = Skip::KINDS;
    if (!entry_allowed(entry, dir, parts, why)) {
        skipped.add(why, entry);
        return 1;
    }

    if (!entry.empty() && entry.back() == '/') {
        make_dir(root, parts);
        return 1;
    }

    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        kite::writeOutput("could not open file\n");
        return -1;
    }
    int result = 1;
    std::unique_ptr<kite::FileReplacement> out;
    if (parts.empty() || !path_names_file(target)) {
        result = -1;
    } else {
        // The old file stays whole unless the entry is extracted completely
        // and its check sum matches.
        out = std::make_unique<kite::FileReplacement>(root, join_components(parts), "zlib.uncompress_files", 0666,
                                                      kite::FileReplacement::Mode::REPLACE);
        unsigned char buffer[kCopyChunk];
        unsigned long long limit = g_unzipLimit.load();
        while (result > 0) {
            if (out->fd() < 0) {
                result = -1;
                break;
            }
            int n = unzReadCurrentFile(zip, buffer, sizeof buffer);
            if (n == 0) {
                break;
            }
            if (n < 0) {
                result = -1;
                break;
            }
            total += static_cast<unsigned long long>(n);
            if (total > limit) {
                cpp_log("error", "zlib.uncompress_files: archive extracts to more than %llu bytes\n", limit);
                result = -1;
                break;
            }
            if (!out->write(buffer, static_cast<size_t>(n))) {
                result = -1;
            }
        }
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK) {
        result = -1;
    }
    // The batch syncs and renames the files it holds together.
    if (result > 0 && !batch.add(std::move(out))) {
        result = -1;
    }
    return result;
}

// The temporary files that writers which ended before renaming them (a
// killed extraction among them) left in the folder the entries go to, or
// beneath it, are removed before new ones are written there.
void remove_dead_temporaries(const std::string& root, const std::vector<std::string>& parts, const std::string& dir)
{
    // A folder argument not ending in '/' ends with a prefix of the names.
    const size_t depth = path_names_file(dir) && !parts.empty() ? parts.size() - 1 : parts.size();
    const int fd = open_dir_chain(root, parts, depth, false);
    if (fd < 0) {
        return;
    }
    const size_t removed = kite::removeDeadTemporaries(fd);
    ::close(fd);
    if (removed > 0) {
        cpp_log("file", "zlib.uncompress_files: %zu temporary %s of ended processes removed\n", removed,
                removed == 1 ? "file" : "files");
    }
}

} // namespace

void zlib_set_uncompress_limit(size_t bytes)
{
    g_uncompressLimit.store(bytes);
}

size_t zlib_uncompress_limit()
{
    return g_uncompressLimit.load();
}

void zlib_set_unzip_limit(unsigned long long bytes)
{
    g_unzipLimit.store(bytes);
}

void zlib_set_unzip_entry_limit(unsigned long long entries)
{
    g_unzipEntryLimit.store(entries);
}

wd::CStream zlib_compress(const wd::CStream& stream)
{
    uLong n = static_cast<uLong>(stream.length());
    uLongf bound = compressBound(n);
    wd::CStream out;
    out.resize(bound);
    static const Bytef empty = 0;
    const Bytef* src = n > 0 ? stream.at(0) : &empty;
    if (compress(out.at(0), &bound, src, n) != Z_OK) {
        return wd::CStream();
    }
    out.resize(bound);
    return out;
}

wd::CStream zlib_uncompress(const wd::CStream& stream, double size)
{
    size_t limit = g_uncompressLimit.load();
    if (!(size >= 0.0) || !std::isfinite(size) || size > static_cast<double>(limit)) {
        cpp_log("error", "zlib.uncompress: size %g refused (limit %zu)\n", size, limit);
        return wd::CStream();
    }
    size_t n = static_cast<size_t>(size);
    if (n == 0) {
        return wd::CStream();
    }
    wd::CStream out;
    out.resize(n);
    uLongf produced = static_cast<uLongf>(n);
    static const Bytef empty = 0;
    const Bytef* src = stream.length() > 0 ? stream.at(0) : &empty;
    if (uncompress(out.at(0), &produced, src, static_cast<uLong>(stream.length())) != Z_OK) {
        return wd::CStream();
    }
    return out;
}

int unzip_to_directory(const std::string& root, const std::string& zip, const std::string& dir)
{
    std::vector<std::string> zipParts;
    std::vector<std::string> parts;
    if (!writable_path_components(zip, "zlib.uncompress_files", zipParts) ||
        !writable_path_components(dir, "zlib.uncompress_files", parts)) {
        return -1;
    }
    // The archive is opened like the files written: never through a link,
    // and only when it is a regular file (a FIFO would block the open).
    int fd = path_names_file(zip) ? open_file_for_reading(root, zipParts) : -1;
    unzFile archive = kite::openZipArchive(fd, zip.c_str());
    if (archive == nullptr) {
        return -1;
    }
    int result = 1;
    unz_global_info64 global;
    const unsigned long long entryLimit = g_unzipEntryLimit.load();
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) {
        result = -1;
    } else if (global.number_entry > entryLimit) {
        // Refused before anything is written: each entry costs its own
        // files and directories, however few bytes it holds.
        cpp_log("error", "zlib.uncompress_files: %s: the archive has %llu entries, above the limit of %llu\n",
                kite::logQuote(zip).c_str(), static_cast<unsigned long long>(global.number_entry), entryLimit);
        result = -1;
    } else if (global.number_entry > 0) {
        remove_dead_temporaries(root, parts, dir);
        unsigned long long total = 0;
        SkippedEntries skipped;
        kite::ReplacementBatch batch;
        if (unzGoToFirstFile(archive) != UNZ_OK) {
            result = -1;
        }
        for (ZPOS64_T i = 0; result > 0 && i < global.number_entry; ++i) {
            result = extract_entry(archive, root, dir, total, batch, skipped);
            if (result > 0 && i + 1 < global.number_entry && unzGoToNextFile(archive) != UNZ_OK) {
                result = -1;
            }
        }
        // The entries extracted before a failure are kept.
        if (!batch.commit()) {
            result = -1;
        }
        skipped.log(zip);
        // Some entries skipped, the others extracted, is a success; an
        // archive of which nothing could be taken is not.
        if (result > 0 && skipped.total() == global.number_entry) {
            cpp_log("error", "zlib.uncompress_files: %s: nothing extracted: every entry was skipped\n",
                    kite::logQuote(zip).c_str());
            result = -1;
        }
    }
    unzClose(archive);
    return result;
}

bool zlib_uncompress_files(const std::string& zip, const std::string& dir)
{
    return unzip_to_directory(kite::FileUtils::getInstance()->getWritablePath(), zip, dir) > 0;
}
