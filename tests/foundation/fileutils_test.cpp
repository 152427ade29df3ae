/*
 * Tests of FileUtils that run against real files in a temporary directory. The fixture installs a
 * platform factory, so getInstance() hands out a subclass whose existence check notes each path it
 * is asked about; the tests compare those notes with the search order they expect. Helpers build
 * gzip text and zip archives, sound or damaged, for the reading tests. Results are judged on three
 * channels: the return value, standard output for the missing-file warning, and the log drained by
 * cpp_log_take(). The singleton, its factory and the inflate cap are process-wide, so setup and
 * teardown reset them around each test.
 */
#include "kite/foundation/FileUtils.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/ZipUtils.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace kite;
namespace fs = std::filesystem;
using kite_test::slurp;
using kite_test::spit;

namespace {

// File utilities on the real file system; records every existence probe.
class DiskFileUtils : public FileUtils {
public:
    // Mutable because the const existence check appends to it. Tests clear it just before the
    // lookup they measure, since earlier lookups leave their paths here.
    mutable std::vector<std::string> probes;
    // Handed back for whatever file name is asked, so a test sets it before calling
    // loadFilenameLookup and the file's own text is not parsed.
    ValueMap valueMapResult;

    // An empty path is recorded but answers false without touching the disk. The error_code
    // overload turns a file system error into false instead of an exception. Directories count as
    // existing.
    bool isFileExistInternal(const std::string& path) const override
    {
        probes.push_back(path);
        std::error_code ec;
        return !path.empty() && fs::exists(path, ec);
    }
    ValueMap getValueMapFromFile(const std::string&) override { return valueMapResult; }
};

// A plain function, so that its address can go to setPlatformFactory. Each call makes a new object
// with empty probes.
FileUtils* makeDiskFileUtils()
{
    return new DiskFileUtils();
}

std::string gzipText(const std::string& text)
{
    z_stream s{};
    // Window bits of 31 are zlib's 15 for the largest window plus 16, which asks for a gzip
    // wrapper instead of the zlib one.
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream, as the bound depends on its settings. A buffer
    // this large lets the single Z_FINISH call below complete, so no output loop is needed.
    std::string out(deflateBound(&s, text.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    // Cuts the buffer from its upper bound down to the bytes deflate produced; leftover zeros
    // would otherwise trail the gzip stream.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

struct ZipMember {
    std::string name;
    std::string bytes;
    bool stored;
};

// Returns void because the ASSERT macros require it. A failed assertion leaves just this helper
// and marks the test failed; the calling test carries on.
void writeZip(const std::string& path, const std::vector<ZipMember>& members)
{
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const ZipMember& m : members) {
        zip_fileinfo info{};
        // Method 0 with level 0 stores the bytes uncompressed, so that tests can cover both kinds
        // of member.
        ASSERT_EQ(zipOpenNewFileInZip(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      m.stored ? 0 : Z_DEFLATED, m.stored ? 0 : Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        // An empty member is opened and closed without a write, which still gives it an entry of
        // length zero.
        if (!m.bytes.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zf, m.bytes.data(), static_cast<unsigned>(m.bytes.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// Adds `delta` to a 32-bit little-endian field at `offset` from every header
// with the given signature.
void bumpField(std::string& zip, uint32_t signature, size_t offset, uint32_t delta)
{
    // Moves one byte at a time because headers sit between data of varying length, at no fixed
    // alignment. The bound keeps both four-byte reads inside the archive. Values are read in host
    // order, so the match relies on a little-endian host.
    for (size_t i = 0; i + offset + 4 <= zip.size(); ++i) {
        uint32_t sig;
        std::memcpy(&sig, zip.data() + i, 4);
        if (sig == signature) {
            uint32_t v;
            std::memcpy(&v, zip.data() + i + offset, 4);
            // Unsigned addition wraps, so adding 1 to a checksum of 0xFFFFFFFF gives 0, which
            // still differs from the true one.
            v += delta;
            std::memcpy(zip.data() + i + offset, &v, 4);
        }
    }
}

// Gives each test its own directory and a new DiskFileUtils, so neither files nor search paths
// carry over.
class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kite-fileutils-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array and not a pointer to a literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The trailing slash lets tests write root + "name", and matches the form setSearchPaths
        // gives its entries, so expected probes compare equal.
        root = std::string(tmpl) + "/";
        // An instance left from before would be returned as it is. Destroying it first makes
        // getInstance() go through the factory, which the static_cast below depends on.
        FileUtils::destroyInstance();
        FileUtils::setPlatformFactory(&makeDiskFileUtils);
        fu = static_cast<DiskFileUtils*>(FileUtils::getInstance());
        // Drops entries logged so far, because tests count exact numbers of log entries.
        cpp_log_take();
    }
    // Puts back the process-wide state. The cap matters because ZipMembers ends with it still at
    // 1000, which would make later tests refuse larger data. After destroyInstance, fu dangles.
    void TearDown() override
    {
        FileUtils::destroyInstance();
        FileUtils::setPlatformFactory(nullptr);
        ZipUtils::setMaxInflatedSize(ZipUtils::kDefaultMaxInflatedSize);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Looks a name up with standard output captured, and passes the text on if asked. GoogleTest
    // allows one stdout capture at a time, so don't call this between CaptureStdout and
    // GetCapturedStdout.
    std::string lookupQuietly(const std::string& name, std::string* printed = nullptr)
    {
        testing::internal::CaptureStdout();
        std::string r = fu->fullPathForFilename(name);
        std::string out = testing::internal::GetCapturedStdout();
        if (printed) *printed = out;
        return r;
    }

    std::string root;
    // Borrowed from the singleton, not owned. A test that calls destroyInstance must stop using
    // it.
    DiskFileUtils* fu = nullptr;
};

// The full expected output including the newline, since tests compare it for equality and not as a
// substring.
std::string missingLine(const std::string& name)
{
    return "kite: fullPathForFilename: No file found at " + name + ". Possible missing file.\n";
}

} // namespace

TEST_F(FileUtilsTest, InitialListsAndNormalisation)
{
    EXPECT_EQ(fu->getSearchPaths(), std::vector<std::string>{""});
    EXPECT_EQ(fu->getSearchResolutionsOrder(), std::vector<std::string>{""});

    using L = std::vector<std::string>;
    struct Case {
        L in, want;
    };
    // A missing final slash is added, and "" is appended unless the list already holds it, in
    // which case its place is kept. Duplicates stay: {"a", "a"} becomes {"a/", "a/", ""}.
    const std::vector<Case> paths = {
        {{}, {""}},
        {{"res"}, {"res/", ""}},
        {{"res", ""}, {"res/", ""}},
        {{"", "res/"}, {"", "res/"}},
        {{"/abs/dir", "x/"}, {"/abs/dir/", "x/", ""}},
        {{"a", "a"}, {"a/", "a/", ""}},
    };
    for (const Case& c : paths) {
        fu->setSearchPaths(c.in);
        EXPECT_EQ(fu->getSearchPaths(), c.want);
    }
    // Setting an empty list leaves {""}, so added paths land after the default root and are tried
    // later than it.
    fu->setSearchPaths({});
    fu->addSearchPath("res");
    fu->addSearchPath("res");
    EXPECT_EQ(fu->getSearchPaths(), (L{"", "res/", "res/"}));

    const std::vector<Case> orders = {
        {{"hd"}, {"hd/", ""}},
        {{"", "hd/"}, {"", "hd/"}},
        {{}, {""}},
    };
    for (const Case& c : orders) {
        fu->setSearchResolutionsOrder(c.in);
        EXPECT_EQ(fu->getSearchResolutionsOrder(), c.want);
    }
    // The last case left the list at {""}, hence "" ahead of "sd/".
    fu->addSearchResolutionsOrder("sd");
    EXPECT_EQ(fu->getSearchResolutionsOrder(), (L{"", "sd/"}));
}

TEST_F(FileUtilsTest, SearchPathOrderAndNoCaching)
{
    fu->setSearchPaths({root + "w/res", root + "bundle"});
    spit(root + "bundle/ui/a.png", "bundle");

    // Resolution orders take no part in the lookup.
    fu->setSearchResolutionsOrder({"hd"});
    // Two search paths must give exactly two probes. If "hd/" were consulted, paths such as
    // w/res/hd/ui/a.png would show up as well.
    fu->probes.clear();
    EXPECT_EQ(lookupQuietly("ui/a.png"), root + "bundle/ui/a.png");
    EXPECT_EQ(fu->probes, (std::vector<std::string>{root + "w/res/ui/a.png", root + "bundle/ui/a.png"}));

    // A file that appears in an earlier search path wins at once: nothing
    // from the previous lookup is remembered.
    spit(root + "w/res/ui/a.png", "update");
    EXPECT_EQ(lookupQuietly("ui/a.png"), root + "w/res/ui/a.png");
    fs::remove(root + "w/res/ui/a.png");
    EXPECT_EQ(lookupQuietly("ui/a.png"), root + "bundle/ui/a.png");
    fu->purgeCachedEntries();
    EXPECT_EQ(lookupQuietly("ui/a.png"), root + "bundle/ui/a.png");

    // The relative default root is tried as a plain relative directory.
    fu->setSearchPaths({root + "w/res", ""});
    fu->probes.clear();
    // The result is ignored, as a relative path depends on the working directory; the probes are
    // what is checked.
    lookupQuietly("ui/a.png");
    EXPECT_EQ(fu->probes, (std::vector<std::string>{root + "w/res/ui/a.png", "ui/a.png"}));
}

TEST_F(FileUtilsTest, SharedSourceNamesAreReducedForLookupOnly)
{
    fu->setSearchPaths({root});
    struct Case {
        std::string requested, probed;
    };
    // A name containing "SharedSource", matched by case, is cut to what follows its last slash:
    // "ui/SharedSource/btn.png" is probed as "btn.png". The lower-case spelling keeps its
    // directories.
    const std::vector<Case> cases = {
        {"ui/SharedSource/btn.png", root + "btn.png"},
        {"a/SharedSource.png", root + "SharedSource.png"},
        {"SharedSource.png", root + "SharedSource.png"},
        {"ui/sharedsource/btn.png", root + "ui/sharedsource/btn.png"},
    };
    // None of these files exists yet, so a lookup runs through both search paths. Removing the
    // root prefix from the first probe gives the second: root + "btn.png" becomes "btn.png".
    for (const Case& c : cases) {
        fu->probes.clear();
        lookupQuietly(c.requested);
        // The root, then the default root path "" that setSearchPaths appends.
        EXPECT_EQ(fu->probes, (std::vector<std::string>{c.probed, c.probed.substr(root.size())})) << c.requested;
    }
    spit(root + "btn.png", "x");
    EXPECT_EQ(lookupQuietly("ui/SharedSource/btn.png"), root + "btn.png");
    // The existence test does not reduce the name.
    EXPECT_FALSE(fu->isFileExist("ui/SharedSource/btn.png"));
    spit(root + "ui/SharedSource/btn.png", "x");
    EXPECT_TRUE(fu->isFileExist("ui/SharedSource/btn.png"));
    EXPECT_FALSE(fu->isFileExist(""));
    EXPECT_TRUE(fu->isFileExist(root + "btn.png"));
    EXPECT_FALSE(fu->isFileExist(root + "nope.png"));
}

TEST_F(FileUtilsTest, MissingFileWarningAndAbsoluteNames)
{
    fu->setSearchPaths({root});
    spit(root + "cfg/here.txt", "x");
    struct Case {
        std::string name;
        std::string result;
        std::string printed;
    };
    // Two failures are silent: the empty name and the bare "update_config.json". With a directory
    // in front, that same name warns like others. A directory counts as found, so root + "cfg"
    // resolves to itself.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"missing.png", "", missingLine("missing.png")},
        {"update_config.json", "", ""},
        {"cfg/update_config.json", "", missingLine("cfg/update_config.json")},
        {root + "nope", "", missingLine(root + "nope")},
        {root + "cfg/here.txt", root + "cfg/here.txt", ""},
        {root + "cfg", root + "cfg", ""},
        {"cfg/here.txt", root + "cfg/here.txt", ""},
    };
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_EQ(lookupQuietly(c.name, &printed), c.result) << c.name;
        EXPECT_EQ(printed, c.printed) << c.name;
    }
    // The warning goes to standard output only, every time.
    std::string printed;
    lookupQuietly("missing.png", &printed);
    EXPECT_EQ(printed, missingLine("missing.png"));
    EXPECT_TRUE(cpp_log_take().empty());
}

TEST_F(FileUtilsTest, WholeFileReads)
{
    fu->setSearchPaths({root});
    // The length is given because the plain const char* constructor would stop at the embedded NUL
    // and keep 2 of the 5 bytes.
    const std::string withNul("ab\0cd", 5);
    spit(root + "nul.txt", withNul);
    spit(root + "text.gz", gzipText("inflated text"));
    // The two gzip magic bytes followed by junk, so the file is taken for gzip and then fails to
    // inflate.
    spit(root + "bad.gz", std::string("\x1F\x8B garbage"));
    spit(root + "empty.txt", "");

    EXPECT_EQ(fu->getStringFromFile("nul.txt"), withNul);
    EXPECT_EQ(fu->getStringFromFile("text.gz"), "inflated text");
    EXPECT_TRUE(cpp_log_take().empty());

    // A gzip file inflates up to the inflate cap; one that is damaged or
    // grows past it gives "" and one error naming the file.
    ZipUtils::setMaxInflatedSize(1000);
    // The cap is inclusive: 1000 bytes pass and 1001 fail. The third file is tiny on disk but
    // would inflate to 4 MiB.
    spit(root + "cap.gz", gzipText(std::string(1000, 'c')));
    spit(root + "big.gz", gzipText(std::string(1001, 'c')));
    spit(root + "bomb.gz", gzipText(std::string(4u << 20, 0)));
    EXPECT_EQ(fu->getStringFromFile("cap.gz"), std::string(1000, 'c'));
    EXPECT_TRUE(cpp_log_take().empty());
    for (const char* name : {"bad.gz", "big.gz", "bomb.gz"}) {
        EXPECT_EQ(fu->getStringFromFile(name), "") << name;
        auto log = cpp_log_take();
        ASSERT_EQ(log.size(), 1u) << name;
        EXPECT_EQ(log[0].first, "error");
        const std::string want = std::string(name) + " is a gzip stream that is damaged or inflates past 1000 bytes";
        EXPECT_NE(log[0].second.find(want), std::string::npos) << log[0].second;
    }
    ZipUtils::setMaxInflatedSize(ZipUtils::kDefaultMaxInflatedSize);

    // An empty file returns "" just as a failed read does, and is logged as one.
    EXPECT_EQ(fu->getStringFromFile("empty.txt"), "");
    auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (CppLogEntry{"error", "Get data from file( empty.txt ) failed!"}));

    Data data = fu->getDataFromFile("nul.txt");
    ASSERT_EQ(data.getSize(), 5);
    EXPECT_EQ(std::memcmp(data.getBytes(), withNul.data(), 5), 0);

    // An empty name gives null data with no log entry, unlike the missing file below.
    Data none = fu->getDataFromFile("");
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.getBytes(), nullptr);
    EXPECT_TRUE(cpp_log_take().empty());

    // A missing file is reported twice: the lookup warns on standard output, then the read logs an
    // error.
    testing::internal::CaptureStdout();
    Data missing = fu->getDataFromFile("missing.bin");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), missingLine("missing.bin"));
    EXPECT_TRUE(missing.isNull());
    log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].second, "Get data from file( missing.bin ) failed!");

    // A name that resolves to a directory has no bytes to read.
    fs::create_directories(root + "dir");
    EXPECT_EQ(fu->getStringFromFile("dir"), "");
    EXPECT_TRUE(fu->getDataFromFile("dir").isNull());
    log = cpp_log_take();
    // One entry from each of the two reads; the second belongs to getDataFromFile.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].second, "Get data from file( dir ) failed!");

    // Starting at -1 shows that the call itself sets the size, including the 0 expected on
    // failure.
    ssize_t size = -1;
    unsigned char* bytes = fu->getFileData("nul.txt", "rb", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(bytes, withNul.data(), 5), 0);
    // The caller owns the buffer and releases it with free, not delete[].
    std::free(bytes);

    size = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fu->getFileData("missing.bin", "rb", &size), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(size, 0);
    EXPECT_EQ(cpp_log_take().size(), 1u);
    size = -1;
    EXPECT_EQ(fu->getFileData("dir", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(cpp_log_take().size(), 1u);
}

TEST_F(FileUtilsTest, ZipMembers)
{
    const std::string zipPath = root + "pack.zip";
    std::string big(300000, '\0');
    // A repeating text whose letters shift by 0, 1 or 2 every 977 bytes, so misplaced blocks would
    // show. At i = 977 the index is 9, 'r', and the shift is 1, giving 's'.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>("zip member "[i % 11] + (i / 977) % 3);
    writeZip(zipPath, {{"a.txt", "hello zip", false},
                       {"dir/Big.bin", big, false},
                       {"stored.txt", "kept as is", true},
                       {"empty.txt", "", false}});

    struct Case {
        std::string member;
        bool found;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"a.txt", true, "hello zip"},  {"dir/Big.bin", true, big},   {"stored.txt", true, "kept as is"},
        {"empty.txt", true, ""},       {"dir/big.bin", false, ""},   {"A.TXT", false, ""},
        {"missing.txt", false, ""},
    };
    for (const Case& c : cases) {
        ssize_t size = -1;
        unsigned char* bytes = fu->getFileDataFromZip(zipPath, c.member, &size);
        // The pointer tells an empty member from an absent one: "empty.txt" gives a non-null
        // buffer of size 0, "missing.txt" gives null. Names must match in case.
        EXPECT_EQ(bytes != nullptr, c.found) << c.member;
        if (bytes) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(size)), c.bytes);
        } else {
            EXPECT_EQ(size, 0);
        }
        // Runs for absent members too, as free accepts null.
        std::free(bytes);
    }

    ssize_t size = -1;
    EXPECT_EQ(fu->getFileDataFromZip("", "a.txt", &size), nullptr);
    EXPECT_EQ(size, 0);
    spit(root + "not.zip", "definitely not an archive");
    EXPECT_EQ(fu->getFileDataFromZip(root + "not.zip", "a.txt", &size), nullptr);
    EXPECT_EQ(fu->getFileDataFromZip(root + "absent.zip", "a.txt", &size), nullptr);

    // A member larger than the inflation cap is refused.
    ZipUtils::setMaxInflatedSize(1000);
    EXPECT_EQ(fu->getFileDataFromZip(zipPath, "dir/Big.bin", &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(FileUtilsTest, DamagedZipMembersFail)
{
    const std::string text(5000, 'k');
    std::string clean;
    {
        writeZip(root + "clean.zip", {{"m.txt", text, false}});
        clean = slurp(root + "clean.zip");
    }
    // Headers claiming 100 more bytes than the member holds: a short member.
    std::string longer = clean;
    // A zip keeps sizes and checksums in both the local header and the central directory. Both
    // copies are changed alike, so the two still agree and the fault lies in the data: 5100 bytes
    // claimed, 5000 present.
    bumpField(longer, 0x04034b50, 22, 100);
    bumpField(longer, 0x02014b50, 24, 100);
    // Checksum that does not match the data.
    std::string badCrc = clean;
    bumpField(badCrc, 0x04034b50, 14, 1);
    bumpField(badCrc, 0x02014b50, 16, 1);
    // Truncated archive.
    std::string cut = clean.substr(0, clean.size() / 2);

    // Half an archive has lost the end record that a zip reader starts from, so "cut.zip" fails on
    // opening rather than while inflating.
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"longer.zip", longer}, {"crc.zip", badCrc}, {"cut.zip", cut}}) {
        spit(root + name, bytes);
        ssize_t size = -1;
        unsigned char* out = fu->getFileDataFromZip(root + name, "m.txt", &size);
        EXPECT_EQ(out, nullptr) << name;
        EXPECT_EQ(size, 0) << name;
        std::free(out);
    }
    ssize_t size = 0;
    // The undamaged archive must still read, which shows that the failures above come from the
    // damage and not from the writer or the member name.
    unsigned char* out = fu->getFileDataFromZip(root + "clean.zip", "m.txt", &size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(size, 5000);
    std::free(out);
}

TEST_F(FileUtilsTest, FifosAreNotReadAndDoNotBlock)
{
    fu->setSearchPaths({root});
    // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo((root + "pipe").c_str(), 0600), 0);
    ssize_t size = -1;
    EXPECT_EQ(fu->getStringFromFile("pipe"), "");
    EXPECT_TRUE(fu->getDataFromFile("pipe").isNull());
    EXPECT_EQ(fu->getFileData("pipe", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    size = -1;
    EXPECT_EQ(fu->getFileDataFromZip(root + "pipe", "m.txt", &size), nullptr);
    EXPECT_EQ(size, 0);
    // Four calls but three entries: the whole-file reads log one each, and the zip read fails
    // without logging.
    EXPECT_EQ(cpp_log_take().size(), 3u);
}

TEST_F(FileUtilsTest, LookupDictionaryAndRelativeFiles)
{
    // The result is the second argument's directory, up to its last slash, followed by the first
    // argument. Without a dictionary the name passes unchanged.
    EXPECT_EQ(fu->fullPathFromRelativeFile("b.png", "ui/a.plist"), "ui/b.png");
    EXPECT_EQ(fu->fullPathFromRelativeFile("b.png", "a.plist"), "b.png");

    fu->setSearchPaths({root});
    spit(root + "lookup.plist", "read through getValueMapFromFile");
    ValueMap meta{{"version", Value(1)}};
    ValueMap names{{"b.png", Value("c.png")}};
    fu->valueMapResult = ValueMap{{"metadata", Value(meta)}, {"filenames", Value(names)}};
    fu->loadFilenameLookup("lookup.plist");
    // The dictionary replaces the bare name before the directory is put in front: "b.png" becomes
    // "c.png", then "ui/c.png". Names it lacks pass through.
    EXPECT_EQ(fu->fullPathFromRelativeFile("b.png", "ui/a.plist"), "ui/c.png");
    EXPECT_EQ(fu->fullPathFromRelativeFile("d.png", "ui/a.plist"), "ui/d.png");
    // The dictionary takes no part in full-path lookups.
    spit(root + "c.png", "x");
    // "c.png" exists, so this lookup would succeed if it used the dictionary.
    EXPECT_EQ(lookupQuietly("b.png"), "");

    // A wrong version logs and keeps the previous dictionary.
    ValueMap meta2{{"version", Value(2)}};
    // The rejected map has no names in it. Had it replaced the old one, "b.png" would no longer
    // turn into "c.png" below.
    fu->valueMapResult = ValueMap{{"metadata", Value(meta2)}, {"filenames", Value(ValueMap{})}};
    cpp_log_take();
    fu->loadFilenameLookup("lookup.plist");
    auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (CppLogEntry{"error",
                                   "kite: ERROR: Invalid filenameLookup dictionary version: 2. Filename: "
                                   "lookup.plist"}));
    EXPECT_EQ(fu->fullPathFromRelativeFile("b.png", ""), "c.png");

    // No metadata reads as version 0.
    fu->valueMapResult = ValueMap{{"filenames", Value(ValueMap{})}};
    fu->loadFilenameLookup("lookup.plist");
    log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].second.find("version: 0."), std::string::npos);

    // Setting the dictionary directly involves no version check, and the integer value 5 is used
    // as the text "5".
    fu->setFilenameLookupDictionary(ValueMap{{"x", Value(5)}});
    EXPECT_EQ(fu->fullPathFromRelativeFile("x", "d/"), "d/5");
}

TEST_F(FileUtilsTest, SingletonLifecycle)
{
    // Changes the old instance so that the check below can tell a new object from a reused one.
    // From destroyInstance on, the test must use the new pointers and not fu.
    fu->setSearchPaths({"res"});
    FileUtils::destroyInstance();
    FileUtils* fresh = FileUtils::getInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getSearchPaths(), std::vector<std::string>{""});

    fresh->setPopupNotify(false);
    EXPECT_FALSE(fresh->isPopupNotify());
    fresh->setPopupNotify(true);
    EXPECT_TRUE(fresh->isPopupNotify());

    // Without a platform factory the base class is used, with a logged error.
    FileUtils::destroyInstance();
    FileUtils::setPlatformFactory(nullptr);
    cpp_log_take();
    FileUtils* plain = FileUtils::getInstance();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(cpp_log_take().size(), 1u);
    // The base class answers with empty or failing defaults. It even denies that root exists,
    // though the directory is there, while the absolute-path test works without a platform.
    EXPECT_EQ(plain->getWritablePath(), "");
    EXPECT_TRUE(plain->getValueMapFromFile("x").empty());
    EXPECT_FALSE(plain->writeToFile(ValueMap{}, root + "x.plist"));
    EXPECT_FALSE(plain->isFileExist(root));
    EXPECT_TRUE(plain->isAbsolutePath("/x"));
    EXPECT_FALSE(plain->isAbsolutePath("x"));
}
