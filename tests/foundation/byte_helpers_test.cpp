// The foundation's shared byte helpers: little-endian field reads and the
// non-blocking open of regular files.

#include "kite/foundation/Endian.h"
#include "kite/foundation/RegularFile.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace kite;

TEST(Endian, ReadsLittleEndianFieldsAtAnyAlignment)
{
    const unsigned char bytes[] = {0xAA, 0x01, 0x02, 0x03, 0xF4, 0xFF};
    // The two start addresses differ by one, so at least one is odd. At offset 1, p[3] is the last
    // byte of the array; a further pass would read past it.
    for (int offset = 0; offset < 2; ++offset) {
        SCOPED_TRACE(offset);
        const unsigned char* p = bytes + offset + 1;
        EXPECT_EQ(readLE16(p), uint16_t(p[0] | (p[1] << 8)));
        EXPECT_EQ(readLE32(p), uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    // The high byte is 0xFF, so this also catches a sign extension of the bytes.
    EXPECT_EQ(readLE16(bytes + 4), 0xFFF4u);
    EXPECT_EQ(readLE32(bytes + 1), 0xF4030201u);
}

TEST(RegularFile, OpensOnlyRegularFilesAndNeverBlocks)
{
    char tmpl[] = "/tmp/kite-regular-XXXXXX";
    // mkdtemp writes the final name into tmpl, so the paths can be built only after it.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = std::string(tmpl) + "/";
    kite_test::spit(dir + "file.bin", "abc");
    ASSERT_EQ(mkfifo((dir + "pipe").c_str(), 0600), 0);  // no writer: a blocking open would hang

    const int fd = openRegularFileForReading(dir + "file.bin");
    ASSERT_GE(fd, 0);
    // The descriptor comes back in blocking mode but with close-on-exec set.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // One byte more than the file holds, so the text stays terminated.
    char got[4] = {};
    EXPECT_EQ(read(fd, got, sizeof got), 3);
    EXPECT_STREQ(got, "abc");
    close(fd);

    for (const std::string& path : {dir + "pipe", dir, dir + "missing", std::string("/dev/null"), std::string()}) {
        EXPECT_EQ(openRegularFileForReading(path), -1) << path;
    }
    std::filesystem::remove_all(tmpl);
}
