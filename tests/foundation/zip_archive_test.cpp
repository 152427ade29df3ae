// Zip archives read through a descriptor: entries and their data across the
// reader's buffer, archives cut short or lying about their headers, and the
// descriptor's ownership.
#include "kite/foundation/ZipArchive.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using kite::openZipArchive;
namespace fs = std::filesystem;

namespace {

class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kite-zip-archive-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Stored (not compressed), so the entries' bytes lie in the file as given.
    std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        const std::string path = dir + "/a.zip";
        zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        EXPECT_NE(zf, nullptr);
        for (const auto& [name, data] : entries) {
            zip_fileinfo info{};
            EXPECT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), ZIP_OK);
            EXPECT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
            EXPECT_EQ(zipCloseFileInZip(zf), ZIP_OK);
        }
        EXPECT_EQ(zipClose(zf, nullptr), ZIP_OK);
        return kite_test::slurp(path);
    }

    unzFile open(const std::string& bytes)
    {
        const std::string path = dir + "/b.zip";
        kite_test::spit(path, bytes);
        return openZipArchive(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path.c_str());
    }

    // Every entry's name and bytes, in order; stops at the first failure.
    static int readAll(unzFile zip, std::vector<std::pair<std::string, std::string>>& out)
    {
        int rc = unzGoToFirstFile(zip);
        while (rc == UNZ_OK) {
            char name[256];
            unz_file_info64 info;
            if ((rc = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0)) != UNZ_OK
                || (rc = unzOpenCurrentFile(zip)) != UNZ_OK) {
                return rc;
            }
            std::string data;
            char chunk[7000];  // not a divisor of the reader's buffer
            int n;
            while ((n = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) {
                data.append(chunk, static_cast<size_t>(n));
            }
            unzCloseCurrentFile(zip);
            if (n < 0) {
                return n;
            }
            out.emplace_back(name, data);
            rc = unzGoToNextFile(zip);
        }
        return rc == UNZ_END_OF_LIST_OF_FILE ? UNZ_OK : rc;
    }

    std::string dir;
};

std::string noise(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

} // namespace

TEST_F(ZipArchiveTest, ReadsEveryEntryWholeAcrossTheBuffer)
{
    // Entries smaller and larger than the reader's buffer, and an empty one,
    // so that reads and the headers after them straddle its edges.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"small.txt", "hello"}, {"big.bin", noise(40000, 1)}, {"empty", ""}, {"dir/after.bin", noise(16385, 2)}};
    unzFile zip = open(makeZip(entries));
    ASSERT_NE(zip, nullptr);
    std::vector<std::pair<std::string, std::string>> got;
    EXPECT_EQ(readAll(zip, got), UNZ_OK);
    EXPECT_EQ(got, entries);

    // Going back to an entry already passed reads it again.
    ASSERT_EQ(unzLocateFile(zip, "big.bin", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    std::string again(40000, '\0');
    EXPECT_EQ(unzReadCurrentFile(zip, again.data(), 40000), 40000);
    EXPECT_EQ(again, entries[1].second);
    unzCloseCurrentFile(zip);
    EXPECT_EQ(unzClose(zip), UNZ_OK);
}

TEST_F(ZipArchiveTest, ArchivesCutShortOrLyingFailCleanly)
{
    const std::string first = noise(30000, 3);
    const std::string good = makeZip({{"a.bin", first}, {"b.txt", "bee"}});
    // The central directory's first header: signature PK\1\2; its extra
    // field length is the 16-bit field at offset 30.
    const size_t central = good.find(std::string("PK\1\2", 4));
    ASSERT_NE(central, std::string::npos);

    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
        size_t entriesRead;
    };
    std::string longExtra = good;
    longExtra[central + 30] = '\xff';
    longExtra[central + 31] = '\xff';
    std::string hugeEntry = good;  // compressed size far past the end
    hugeEntry[central + 20] = '\xff';
    hugeEntry[central + 21] = '\xff';
    hugeEntry[central + 22] = '\xff';
    hugeEntry[central + 23] = '\x0f';
    const Case cases[] = {
        // The next header is looked for past the end of the file.
        {"extra field claimed past the end", longExtra, true, 1},
        {"entry claimed past the end", hugeEntry, true, 0},
        {"central directory cut off", good.substr(0, central + 10), false, 0},
        {"not an archive", noise(5000, 4), false, 0},
        {"empty", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unzFile zip = open(c.bytes);
        ASSERT_EQ(zip != nullptr, c.opens);
        if (zip != nullptr) {
            std::vector<std::pair<std::string, std::string>> got;
            EXPECT_NE(readAll(zip, got), UNZ_OK);
            // The entries before the lie are read whole; the listing stops
            // at it.
            ASSERT_EQ(got.size(), c.entriesRead);
            if (!got.empty()) {
                EXPECT_EQ(got[0].second, first);
            }
            EXPECT_EQ(unzClose(zip), UNZ_OK);
        }
    }
}

TEST_F(ZipArchiveTest, TakesTheDescriptorInEveryCase)
{
    // Refused (a directory, a file that is no archive) and accepted alike, the
    // descriptor is closed once the archive is done with.
    kite_test::spit(dir + "/junk", "not a zip");
    kite_test::spit(dir + "/ok.zip", makeZip({{"x", "y"}}));
    for (const char* name : {"", "/junk", "/ok.zip"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        unzFile zip = openZipArchive(fd, path.c_str());
        EXPECT_EQ(zip != nullptr, std::string(name) == "/ok.zip");
        if (zip != nullptr) {
            EXPECT_NE(::fcntl(fd, F_GETFD), -1);
            unzClose(zip);
        }
        errno = 0;
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
        EXPECT_EQ(errno, EBADF);
    }
    EXPECT_EQ(openZipArchive(-1, "none"), nullptr);
}
