// zlib: compression, inflation into a given size, and zip extraction with
// archives made here, good and hostile.

#include "native_modules_fixture.h"
#include "support/ScopedTmpfs.h"

#include "kite/foundation/LogQuote.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct ZipEntry {
    std::string name;
    std::string data;
    bool symlink = false;  // stored with a Unix symbolic-link mode
};

void make_zip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        uLong versionMadeBy = 0;
        if (e.symlink) {
            info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
            versionMadeBy = (3u << 8) | 20u;  // made on Unix
        }
        ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                          nullptr, 0, versionMadeBy, 0, 0),
                  ZIP_OK)
            << e.name;
        if (!e.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

class ZlibModuleTest : public NativeModulesTest {
protected:
    void TearDown() override
    {
        zlib_set_uncompress_limit(kDefaultUncompressLimit);
        zlib_set_unzip_limit(kDefaultUnzipLimit);
        zlib_set_unzip_entry_limit(kDefaultUnzipEntryLimit);
        NativeModulesTest::TearDown();
    }

    std::string unzip(const std::string& zip, const std::string& dir)
    {
        return eval("zlib.uncompress_files('" + zip + "', '" + dir + "')");
    }
};

TEST_F(ZlibModuleTest, CompressGivesTheZlibBytes)
{
    run("c = zlib.compress(seq.string_to_stream('hello'))");
    EXPECT_EQ(hex(eval("seq.stream_to_string(c)")), "78 9c cb 48 cd c9 c9 07 00 06 2c 02 15");
    EXPECT_EQ(hex(eval("seq.stream_to_string(zlib.compress(seq.string_to_stream('')))")), "78 9c 03 00 00 00 00 01");
    EXPECT_EQ(hex(eval("seq.stream_to_string(zlib.compress('not a stream'))")), "78 9c 03 00 00 00 00 01");
    // Large, compressible input round-trips.
    run("big = string.rep('kite', 50000) z = zlib.compress(seq.string_to_stream(big))");
    EXPECT_EQ(eval("seq.stream_to_string(zlib.uncompress(z, #big)) == big"), "true");
    EXPECT_EQ(eval("seq.stream_length(z) < 1000"), "true");
}

TEST_F(ZlibModuleTest, UncompressFillsExactlyTheGivenSize)
{
    run("c = zlib.compress(seq.string_to_stream('hello'))");
    EXPECT_EQ(hex(eval("seq.stream_to_string(zlib.uncompress(c, 8))")), "68 65 6c 6c 6f 00 00 00");
    EXPECT_EQ(eval("seq.stream_to_string(zlib.uncompress(c, 5))"), "hello");
    EXPECT_EQ(eval("seq.stream_length(zlib.uncompress(c, 5.9))"), "5");
    EXPECT_EQ(eval("seq.stream_length(zlib.uncompress(c, 4))"), "0");  // too small
    EXPECT_EQ(eval("seq.stream_length(zlib.uncompress(seq.string_to_stream('garbage'), 64))"), "0");
    EXPECT_EQ(eval("seq.stream_length(zlib.uncompress(c, '8'))"), "0");  // not a number: size 0
    EXPECT_EQ(logs(), "");
}

TEST_F(ZlibModuleTest, UncompressRefusesSizesThatAreNegativeOrTooLarge)
{
    run("c = zlib.compress(seq.string_to_stream('hello'))");
    for (const char* size : {"-1", "-0.5", "0/0", "math.huge", "-math.huge", "1e300", "2^64", "64*1024*1024 + 1"}) {
        EXPECT_EQ(eval(std::string("seq.stream_length(zlib.uncompress(c, ") + size + "))"), "0") << size;
        EXPECT_NE(logs().find("error|zlib.uncompress: size"), std::string::npos) << size;
    }
    zlib_set_uncompress_limit(6);
    EXPECT_EQ(eval("seq.stream_length(zlib.uncompress(c, 7))"), "0");
    EXPECT_EQ(eval("seq.stream_length(zlib.uncompress(c, 6))"), "6");
}

TEST_F(ZlibModuleTest, ExtractsFilesAndDirectoriesIntoTheFolder)
{
    make_zip(writable + "pack.zip", {{"a.txt", "alpha"},
                                     {"d/", ""},
                                     {"d/e/f.bin", std::string("\0\1\2", 3)},
                                     {"empty.txt", ""},
                                     {"big.txt", std::string(20000, 'z')}});
    EXPECT_EQ(unzip("pack.zip", "out/"), "true");
    EXPECT_EQ(tree(writable + "out"), "a.txt big.txt d d/e d/e/f.bin empty.txt");
    EXPECT_EQ(slurp(writable + "out/a.txt"), "alpha");
    EXPECT_EQ(slurp(writable + "out/d/e/f.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(slurp(writable + "out/big.txt"), std::string(20000, 'z'));

    // Names are appended to the folder argument as they are.
    EXPECT_EQ(unzip("pack.zip", "pre_"), "true");
    EXPECT_TRUE(fs::is_regular_file(writable + "pre_a.txt"));
    EXPECT_TRUE(fs::is_regular_file(writable + "pre_d/e/f.bin"));

    // A file entry whose name ends in "." names a directory: it cannot be
    // written, and nothing takes the directory's name as a file.
    make_zip(writable + "dot.zip", {{"x/.", "data"}});
    EXPECT_EQ(unzip("dot.zip", "dot/"), "false");
    EXPECT_FALSE(fs::is_regular_file(writable + "dot/x"));
}

TEST_F(ZlibModuleTest, ArchivesWithoutFilesAndMissingArchives)
{
    make_zip(writable + "dirs.zip", {{"x/", ""}, {"x/y/", ""}});
    // Directories are made one level at a time; a missing parent is not an error.
    EXPECT_EQ(unzip("dirs.zip", "out/"), "true");
    EXPECT_FALSE(exists(writable + "out"));
    fs::create_directories(writable + "out2");
    EXPECT_EQ(unzip("dirs.zip", "out2/"), "true");
    EXPECT_EQ(tree(writable + "out2"), "x x/y");

    // No entries: an end record behind some leading bytes opens and extracts nothing.
    make_zip(writable + "none.zip", {});
    EXPECT_EQ(unzip("none.zip", "out3/"), "false");  // minizip cannot open a bare end record
    spit(writable + "none2.zip", "lead" + slurp(writable + "none.zip"));
    EXPECT_EQ(unzip("none2.zip", "out3/"), "true");
    EXPECT_FALSE(exists(writable + "out3"));
    EXPECT_EQ(unzip("missing.zip", "out/"), "false");
    spit(writable + "junk.zip", "PK\3\4 not really");
    EXPECT_EQ(unzip("junk.zip", "out/"), "false");
}

TEST_F(ZlibModuleTest, HostileEntriesAreSkippedAndNothingLandsOutside)
{
    std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(107, 'c');
    ASSERT_EQ(deep.size(), 509u);
    make_zip(writable + "evil.zip",
             {
                 {"../outside/escape.txt", "bad"},
                 {"ok/../../outside/escape2.txt", "bad"},
                 {"..", "bad"},
                 {"/" + base.substr(1) + "/outside/abs.txt", "bad"},
                 {"../outside/evil_dir/", ""},
                 {"/abs_dir/", ""},
                 {"good.txt", "fine"},
                 // 518 bytes: cut at 512 the last component reads "..".
                 {deep + "/..hidden", "bad"},
                 {"sub\\..\\..\\win.txt", "a plain name here"},
             });
    EXPECT_EQ(unzip("evil.zip", "out/"), "true");
    EXPECT_EQ(tree(outside), "");
    EXPECT_FALSE(exists(writable + "abs_dir"));
    EXPECT_EQ(slurp(writable + "out/good.txt"), "fine");
    EXPECT_TRUE(fs::is_regular_file(writable + "out/sub\\..\\..\\win.txt"));
    EXPECT_EQ(tree(writable + "out"), "good.txt sub\\..\\..\\win.txt");
    // One line per kind of name skipped, with the count and the first name.
    EXPECT_EQ(logs(), "error|zlib.uncompress_files: evil.zip: 2 entries skipped: an absolute name (first: /" +
                          base.substr(1) +
                          "/outside/abs.txt)\n"
                          "error|zlib.uncompress_files: evil.zip: 5 entries skipped: a \"..\" component (first: "
                          "../outside/escape.txt)\n");
}

// An archive of which nothing can be taken answers false, and however many
// entries it held, the log gets a line per kind of name skipped.
TEST_F(ZlibModuleTest, AnArchiveWhoseEveryEntryIsSkippedAnswersFalse)
{
    std::vector<ZipEntry> climbing;
    for (int i = 0; i < 10000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "../e%05d", i);
        climbing.push_back({name, "x"});
    }
    make_zip(writable + "climbing.zip", climbing);
    EXPECT_EQ(unzip("climbing.zip", "out/"), "false");
    EXPECT_EQ(logs(),
              "error|zlib.uncompress_files: climbing.zip: 10000 entries skipped: a \"..\" component (first: "
              "../e00000)\n"
              "error|zlib.uncompress_files: climbing.zip: nothing extracted: every entry was skipped\n");

    std::string deep;
    for (size_t i = 0; i <= kite::kMaxDepthBeneath; ++i) {
        deep += "d/";
    }
    make_zip(writable + "mixed.zip", {{"/abs.txt", "x"}, {"a/../b.txt", "x"}, {"../dir/", ""}, {deep + "f", "x"}});
    EXPECT_EQ(unzip("mixed.zip", "out/"), "false");
    EXPECT_EQ(logs(), "error|zlib.uncompress_files: mixed.zip: 1 entry skipped: an absolute name (first: /abs.txt)\n"
                      "error|zlib.uncompress_files: mixed.zip: 2 entries skipped: a \"..\" component (first: "
                      "a/../b.txt)\n"
                      "error|zlib.uncompress_files: mixed.zip: 1 entry skipped: deeper than 128 components (first: " +
                          kite::logQuote(deep + "f") +
                          ")\n"
                          "error|zlib.uncompress_files: mixed.zip: nothing extracted: every entry was skipped\n");
    EXPECT_EQ(tree(outside), "");
    EXPECT_FALSE(exists(writable + "out"));

    // One entry taken, a folder or a file (the last of a name wins), and the
    // archive is extracted.
    make_zip(writable + "one_dir.zip", {{"../a", "x"}, {"kept/", ""}});
    make_zip(writable + "one_file.zip", {{"../a", "x"}, {"twice.txt", "first"}, {"twice.txt", "second"}});
    fs::create_directories(writable + "out");
    EXPECT_EQ(unzip("one_dir.zip", "out/"), "true");
    EXPECT_EQ(unzip("one_file.zip", "out/"), "true");
    EXPECT_EQ(tree(writable + "out"), "kept twice.txt");
    EXPECT_EQ(slurp(writable + "out/twice.txt"), "second");
}

TEST_F(ZlibModuleTest, NamesAtTheLengthLimitAreReadWhole)
{
    // 512 bytes exactly: the buffer is full and the name still ends where it should.
    std::string name = std::string(200, 'p') + "/" + std::string(200, 'q') + "/" + std::string(110, 'r');
    ASSERT_EQ(name.size(), kZipNameLimit);
    make_zip(writable + "long.zip", {{name, "long"}});
    EXPECT_EQ(unzip("long.zip", "out/"), "true");
    EXPECT_EQ(slurp(writable + "out/" + name), "long");
}

TEST_F(ZlibModuleTest, LinksAreNeverCreatedNorFollowed)
{
    // A symbolic-link entry becomes a plain file holding the link text.
    make_zip(writable + "link.zip", {{"ln", outside, true}});
    EXPECT_EQ(unzip("link.zip", "out/"), "true");
    struct stat st;
    ASSERT_EQ(lstat((writable + "out/ln").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(slurp(writable + "out/ln"), outside);

    // Links already in the folder are not written through.
    spit(outside + "victim.txt", "safe");
    fs::create_directories(writable + "out2");
    fs::create_directory_symlink(outside, writable + "out2/dir");
    fs::create_symlink(outside + "victim.txt", writable + "out2/victim.txt");
    make_zip(writable + "through_dir.zip", {{"dir/pwn.txt", "bad"}});
    make_zip(writable + "through_file.zip", {{"victim.txt", "bad"}});
    EXPECT_EQ(unzip("through_dir.zip", "out2/"), "false");
    EXPECT_EQ(unzip("through_file.zip", "out2/"), "false");
    // Nor is a folder argument that is itself a link.
    EXPECT_EQ(unzip("through_file.zip", "out2/dir/"), "false");
    EXPECT_EQ(tree(outside), "victim.txt");
    EXPECT_EQ(slurp(outside + "victim.txt"), "safe");
}

TEST_F(ZlibModuleTest, ArchiveAndFolderArgumentsStayInside)
{
    make_zip(outside + "outside.zip", {{"a.txt", "x"}});
    make_zip(writable + "in.zip", {{"a.txt", "x"}});
    EXPECT_EQ(unzip("../outside/outside.zip", "out/"), "false");
    EXPECT_EQ(unzip("in.zip", "../outside/"), "false");
    EXPECT_EQ(unzip("in.zip", "/tmp/"), "false");
    EXPECT_EQ(tree(outside), "outside.zip");
    EXPECT_NE(logs().find("error|zlib.uncompress_files:"), std::string::npos);
}

TEST_F(ZlibModuleTest, TheArchiveIsOpenedNeverThroughALinkNorFromAFifo)
{
    make_zip(outside + "outside.zip", {{"secret.txt", "outside"}});
    fs::create_directory_symlink(outside, writable + "dirlink");
    fs::create_symlink(outside + "outside.zip", writable + "filelink.zip");
    ASSERT_EQ(mkfifo((writable + "pipe.zip").c_str(), 0600), 0);
    make_zip(writable + "in.zip", {{"a.txt", "x"}});
    for (const char* zip : {"dirlink/outside.zip", "filelink.zip", "pipe.zip", "in.zip/"}) {
        EXPECT_EQ(unzip(zip, "out/"), "false") << zip;  // and a FIFO does not block
    }
    EXPECT_FALSE(exists(writable + "out"));
    EXPECT_EQ(unzip("./in.zip", "out/"), "true");
    EXPECT_EQ(tree(writable + "out"), "a.txt");
}

TEST_F(ZlibModuleTest, ExtractionReplacesOnlyRegularFilesAndKeepsTheOldBytesOnFailure)
{
    fs::create_directories(writable + "out/dir");
    ASSERT_EQ(mkfifo((writable + "out/fifo").c_str(), 0600), 0);
    spit(writable + "out/target.txt", "old");
    fs::create_symlink("target.txt", writable + "out/inner");
    make_zip(writable + "fifo.zip", {{"fifo", "new"}});
    make_zip(writable + "dir.zip", {{"dir", "new"}});
    make_zip(writable + "inner.zip", {{"inner", "new"}});
    EXPECT_EQ(unzip("fifo.zip", "out/"), "false");  // and it does not block
    EXPECT_NE(logs().find("cannot write " + writable + "out/fifo: a FIFO"), std::string::npos);
    EXPECT_EQ(unzip("dir.zip", "out/"), "false");
    EXPECT_NE(logs().find("cannot write " + writable + "out/dir: a directory"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(writable + "out/fifo"));
    EXPECT_TRUE(fs::is_directory(writable + "out/dir"));
    EXPECT_EQ(unzip("inner.zip", "out/"), "true");
    EXPECT_EQ(slurp(writable + "out/target.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(writable + "out/inner"));

    // An entry over the size cap leaves the file it would replace as it was.
    spit(writable + "out/big.txt", "old big");
    make_zip(writable + "big.zip", {{"big.txt", std::string(100000, 'b')}});
    zlib_set_unzip_limit(50000);
    EXPECT_EQ(unzip("big.zip", "out/"), "false");
    EXPECT_EQ(slurp(writable + "out/big.txt"), "old big");
    zlib_set_unzip_limit(kDefaultUnzipLimit);

    const std::string small = base + "/small/";
    fs::create_directories(small);
    kite_test::ScopedTmpfs tmpfs(small);
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): the full file system is not tried";
    }
    kite::FileUtilsLinux::setWritableDirectory(small);
    make_zip(small + "full.zip", {{"save.dat", std::string(200000, 'n')}});
    spit(small + "save.dat", std::string(900, 'o'));
    EXPECT_EQ(unzip("full.zip", ""), "false");
    EXPECT_EQ(slurp(small + "save.dat"), std::string(900, 'o'));
    EXPECT_NE(logs().find("No space left on device"), std::string::npos);
    EXPECT_EQ(tree(small), "full.zip save.dat");
    kite::FileUtilsLinux::setWritableDirectory(writable);
}

// However few bytes its entries hold, an archive may hold no more entries than
// the cap: each costs its own files and folders. (The default cap's cost is
// measured in bench/zip_extract_bench.cpp; here a smaller one that still
// spans several batches of files synced together.)
TEST_F(ZlibModuleTest, ExtractionHasAnEntryCap)
{
    auto archive = [](unsigned long long count) {
        std::vector<ZipEntry> list;
        for (unsigned long long i = 0; i < count; ++i) {
            const std::string folder = "d" + std::to_string(i % 10) + "/";
            list.push_back(i < 10 ? ZipEntry{folder, ""} : ZipEntry{folder + std::to_string(i), std::to_string(i)});
        }
        return list;
    };
    const unsigned long long cap = 2 * kite::ReplacementBatch::kMaxHeld + 50;
    zlib_set_unzip_entry_limit(cap);
    make_zip(writable + "over.zip", archive(cap + 1));
    EXPECT_EQ(unzip("over.zip", "out/"), "false");
    EXPECT_FALSE(exists(writable + "out"));
    EXPECT_EQ(logs(), "error|zlib.uncompress_files: over.zip: the archive has " + std::to_string(cap + 1) +
                          " entries, above the limit of " + std::to_string(cap) + "\n");

    // At the cap every entry is extracted.
    make_zip(writable + "full.zip", archive(cap));
    EXPECT_EQ(unzip("full.zip", "out/"), "true");
    EXPECT_EQ(logs(), "");
    size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(writable + "out")) {
        files += item.is_regular_file() ? 1 : 0;
        // Nothing is left of the temporary files written on the way.
        EXPECT_NE(item.path().filename().string().front(), '.') << item.path();
    }
    EXPECT_EQ(files, cap - 10);
    for (unsigned long long i : {10ull, cap / 2, cap - 1}) {
        EXPECT_EQ(slurp(writable + "out/d" + std::to_string(i % 10) + "/" + std::to_string(i)), std::to_string(i));
    }
}

TEST_F(ZlibModuleTest, ExtractionHasASizeCapAndChecksData)
{
    make_zip(writable + "big.zip", {{"small.txt", "1234"}, {"big.txt", std::string(100000, 'b')}});
    zlib_set_unzip_limit(50000);
    EXPECT_EQ(unzip("big.zip", "out/"), "false");
    EXPECT_NE(logs().find("more than 50000 bytes"), std::string::npos);
    EXPECT_EQ(slurp(writable + "out/small.txt"), "1234");  // what came before stays
    zlib_set_unzip_limit(kDefaultUnzipLimit);
    EXPECT_EQ(unzip("big.zip", "out/"), "true");

    // A damaged entry (its CRC no longer matches) fails the extraction.
    make_zip(writable + "crc.zip", {{"c.txt", "checked content"}});
    std::string bytes = slurp(writable + "crc.zip");
    size_t at = bytes.find("PK\3\4");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 14] = static_cast<char>(bytes[at + 14] ^ 0xFF);  // local header CRC
    size_t central = bytes.find("PK\1\2");
    ASSERT_NE(central, std::string::npos);
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0xFF);  // central CRC
    spit(writable + "crc.zip", bytes);
    EXPECT_EQ(unzip("crc.zip", "crc/"), "false");
}

// The temporary files a writer that ended without renaming them left (an
// extraction killed while its batch held files) are removed before the next
// extraction writes where they lie; a running process's stay, and so do
// those outside the folder extracted into.
TEST_F(ZlibModuleTest, AnExtractionFirstRemovesTheTemporaryFilesOfEndedProcesses)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(0);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string live = std::to_string(getpid());
    fs::create_directories(writable + "out/d");
    spit(writable + "out/a.txt", "old");
    spit(writable + "out/.a.txt.tmp-" + dead + "-0", "torn");
    spit(writable + "out/d/.b.txt.tmp-" + dead + "-17", "torn");
    spit(writable + "out/.a.txt.tmp-" + live + "-5", "being written");
    spit(writable + "out/.a.txt.tmp-" + dead, "not a temporary file");
    spit(writable + ".c.txt.tmp-" + dead + "-1", "torn, beside the folder");

    make_zip(writable + "pack.zip", {{"a.txt", "new"}});
    EXPECT_EQ(unzip("pack.zip", "out/"), "true");
    EXPECT_EQ(slurp(writable + "out/a.txt"), "new");
    EXPECT_FALSE(exists(writable + "out/.a.txt.tmp-" + dead + "-0"));
    EXPECT_FALSE(exists(writable + "out/d/.b.txt.tmp-" + dead + "-17"));
    EXPECT_TRUE(exists(writable + "out/.a.txt.tmp-" + live + "-5"));
    EXPECT_TRUE(exists(writable + "out/.a.txt.tmp-" + dead));
    EXPECT_EQ(logs(), "file|zlib.uncompress_files: 2 temporary files of ended processes removed\n");
    EXPECT_TRUE(exists(writable + ".c.txt.tmp-" + dead + "-1"));

    // A folder argument ending in a prefix of the names extracts into the folder above.
    EXPECT_EQ(unzip("pack.zip", "out/pre_"), "true");
    EXPECT_TRUE(exists(writable + ".c.txt.tmp-" + dead + "-1"));
    EXPECT_EQ(unzip("pack.zip", "pre_"), "true");
    EXPECT_FALSE(exists(writable + ".c.txt.tmp-" + dead + "-1"));
    EXPECT_TRUE(exists(writable + "out/.a.txt.tmp-" + live + "-5"));
}
