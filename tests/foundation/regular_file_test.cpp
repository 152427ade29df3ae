// Writing files through a replacement: what may be replaced, links, modes,
// appending, and the old bytes on every failure (a full or read-only file
// system on a small tmpfs where the test may mount one); batches of
// replacements, a rename failing among them and a process killed while one
// holds its files.

#include "kite/foundation/Log.h"
#include "kite/foundation/RegularFile.h"
#include "support/ScopedTmpfs.h"
#include "support/TestFiles.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kite::FileReplacement;
using kite_test::slurp;
using kite_test::spit;

namespace {

// Gives each test a fresh tree: base, removed whole at the end, and inside it dir, where files are
// written. What lies in base beside dir serves as the outside that confined writes must not reach.
// dir ends in a slash, so names are appended to it directly.
class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kite-regular-file-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        dir = base + "/dir/";
        fs::create_directories(dir);
        // Discards lines logged before the test, so errors() reports only its own.
        cpp_log_take();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    // The error lines logged since the last call.
    static std::vector<std::string> errors()
    {
        std::vector<std::string> out;
        // Taking the log empties it, so lines of other categories are dropped here for good.
        for (const auto& [category, text] : cpp_log_take()) {
            if (category == "error") {
                out.push_back(text);
            }
        }
        return out;
    }

    // Names in the directory that are not in `expected` (left-over temporary files).
    std::vector<std::string> strays(const std::string& in, const std::vector<std::string>& expected)
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(in)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
                out.push_back(name);
            }
        }
        return out;
    }

    // Commits only after a successful write. After a failed one the replacement is destroyed
    // uncommitted on return, and the target keeps its bytes. An empty confinedTo puts no bound on
    // where a link may lead.
    static bool write(const std::string& path, const std::string& bytes,
                      FileReplacement::Mode mode = FileReplacement::Mode::REPLACE,
                      const std::string& confinedTo = std::string())
    {
        FileReplacement out(path, "test", 0644, mode, confinedTo);
        return out.write(bytes.data(), bytes.size()) && out.commit();
    }

    std::string base;
    std::string dir;
};

TEST_F(RegularFileTest, ReplacesAndAppendsKeepingTheModeAndLeavingNoTemporaryFile)
{
    EXPECT_TRUE(write(dir + "new", "first"));
    EXPECT_EQ(slurp(dir + "new"), "first");
    struct stat st;
    ASSERT_EQ(stat((dir + "new").c_str(), &st), 0);
    // The umask can only take bits away from 0644, so the exact mode is not known, but the write
    // bits of group and others are clear under any umask.
    EXPECT_EQ(st.st_mode & 0022, 0u);  // 0644 under the umask

    // Differs from the 0644 that write() passes, so the check below shows that an existing file's
    // mode wins over the given one.
    ASSERT_EQ(chmod((dir + "new").c_str(), 0640), 0);
    EXPECT_TRUE(write(dir + "new", "second"));
    EXPECT_TRUE(write(dir + "new", "+third", FileReplacement::Mode::APPEND));
    EXPECT_TRUE(write(dir + "fresh", "appended", FileReplacement::Mode::APPEND));
    EXPECT_EQ(slurp(dir + "new"), "second+third");
    EXPECT_EQ(slurp(dir + "fresh"), "appended");
    ASSERT_EQ(stat((dir + "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(strays(dir, {"new", "fresh"}), std::vector<std::string>());
}

TEST_F(RegularFileTest, OnlyARegularFileIsReplacedAndLinksAreWrittenThrough)
{
    ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0644), 0);
    fs::create_directories(dir + "sub");
    spit(base + "/outside", "outside bytes");
    spit(dir + "target", "target bytes");
    fs::create_symlink("target", dir + "inner-link");
    fs::create_symlink(base + "/outside", dir + "outer-link");
    fs::create_symlink("made-by-link", dir + "dangling");

    struct Case {
        const char* name;
        bool confined;
        bool ok;
        const char* reason;  // in the logged error
    };
    const Case cases[] = {
        {"fifo", false, false, "a FIFO"},
        {"sub", false, false, "a directory"},
        {"sub/", false, false, "names a directory"},
        {"inner-link", false, true, ""},
        {"inner-link", true, true, ""},
        {"outer-link", false, true, ""},
        {"outer-link", true, false, "out of the directory"},
        {"dangling", true, true, ""},
    };
    for (const Case& c : cases) {
        for (auto mode : {FileReplacement::Mode::REPLACE, FileReplacement::Mode::APPEND}) {
            // Both are reset for each run because the permitted link cases change them.
            // made-by-link is not reset, so it keeps the "new" of the REPLACE run and the APPEND
            // run adds another: "newnew".
            spit(dir + "target", "target bytes");
            spit(base + "/outside", "outside bytes");
            const bool ok = write(dir + c.name, "new", mode, c.confined ? dir : std::string());
            EXPECT_EQ(ok, c.ok) << c.name;
            const auto logged = errors();
            if (c.ok) {
                // The message is built only when the check fails, that is when logged has an
                // entry, so front() is not called on an empty vector.
                EXPECT_TRUE(logged.empty()) << c.name << ": " << logged.front();
            } else {
                EXPECT_EQ(slurp(base + "/outside"), "outside bytes") << c.name;
                ASSERT_EQ(logged.size(), 1u) << c.name;
                EXPECT_NE(logged[0].find("test: cannot write " + dir + c.name), std::string::npos) << logged[0];
                EXPECT_NE(logged[0].find(c.reason), std::string::npos) << logged[0];
            }
        }
    }
    // The links are links still, their targets written (appended the second time).
    EXPECT_TRUE(fs::is_symlink(dir + "inner-link"));
    EXPECT_TRUE(fs::is_symlink(dir + "outer-link"));
    EXPECT_TRUE(fs::is_symlink(dir + "dangling"));
    EXPECT_EQ(slurp(dir + "made-by-link"), "newnew");
    EXPECT_TRUE(fs::is_fifo(dir + "fifo"));
    EXPECT_TRUE(fs::is_directory(dir + "sub"));
    EXPECT_EQ(strays(dir, {"fifo", "sub", "target", "inner-link", "outer-link", "dangling", "made-by-link"}),
              std::vector<std::string>());
}

TEST_F(RegularFileTest, ADeviceIsNeverReplaced)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a device node needs root";
    }
    ASSERT_EQ(mknod((dir + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_FALSE(write(dir + "null", "png bytes"));
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("a device"), std::string::npos) << logged[0];
    struct stat st;
    // lstat looks at the entry itself, so a regular file put in place of the node would show here.
    ASSERT_EQ(lstat((dir + "null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(RegularFileTest, PathsBeneathADirectoryStayInIt)
{
    fs::create_directories(dir + "a/b");
    fs::create_directories(base + "/elsewhere");
    fs::create_symlink("a/b", dir + "to-b");
    fs::create_symlink(dir + "a", dir + "absolute-inside");
    fs::create_symlink(base + "/elsewhere", dir + "absolute-outside");
    // Counted from a, two steps up reach base, so this leads to elsewhere. The next link leads to
    // dir itself, which is why "a/up/u" lands at "u".
    fs::create_symlink("../../elsewhere", dir + "a/up-and-out");
    fs::create_symlink("..", dir + "a/up");

    struct Case {
        const char* path;
        const char* lands;  // where the file is made, "" when refused
    };
    // Steps are judged by where they lead, not by their form: "a/../y" goes up and stays inside,
    // "a/../../x" goes one step too far. An absolute link is followed when its target lies inside,
    // while an absolute path is refused. The last two name no file: "a/.." is the directory
    // itself.
    const Case cases[] = {
        {"a/b/x", "a/b/x"},
        {"a/../y", "y"},
        {"./a/./z", "a/z"},
        {"to-b/w", "a/b/w"},
        {"absolute-inside/v", "a/v"},
        {"a/up/u", "u"},
        {"new/dirs/t", "new/dirs/t"},
        {"../x", ""},
        {"a/../../x", ""},
        {"absolute-outside/x", ""},
        {"a/up-and-out/x", ""},
        {"/etc/x", ""},
        {"", ""},
        {"a/..", ""},
    };
    for (const Case& c : cases) {
        // This constructor takes the directory and the path beneath it apart, and missing
        // directories between them are made, as "new/dirs/t" needs.
        FileReplacement out(dir, c.path, "test", 0644, FileReplacement::Mode::REPLACE);
        const bool ok = out.write("!", 1) && out.commit();
        const auto logged = errors();
        if (c.lands[0] != '\0') {
            EXPECT_TRUE(ok) << c.path << ": " << (logged.empty() ? "" : logged[0]);
            EXPECT_EQ(slurp(dir + c.lands), "!") << c.path;
        } else {
            EXPECT_FALSE(ok) << c.path;
            EXPECT_EQ(logged.size(), 1u) << c.path;
        }
    }
    EXPECT_TRUE(fs::is_empty(base + "/elsewhere"));
    // The place where "../x" and "a/../../x" would land.
    EXPECT_FALSE(fs::exists(base + "/x"));
}

TEST_F(RegularFileTest, AFullOrReadOnlyFileSystemLeavesTheOldBytes)
{
    const std::string mnt = base + "/small";
    fs::create_directories(mnt);
    // Declared in the test body, so it is unmounted before TearDown deletes the tree below base.
    kite_test::ScopedTmpfs small(mnt);
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full and read-only cases not run";
    }
    const std::string old(900, 'o');
    spit(mnt + "/file", old);
    const std::string big(256 * 1024, 'n');
    for (auto mode : {FileReplacement::Mode::REPLACE, FileReplacement::Mode::APPEND}) {
        FileReplacement out(mnt + "/file", "test", 0644, mode);
        EXPECT_FALSE(out.write(big.data(), big.size()) && out.commit());
        // Holds for APPEND too: no part of the new bytes may be left at the end of the old ones.
        EXPECT_EQ(slurp(mnt + "/file"), old);
        const auto logged = errors();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("No space left"), std::string::npos) << logged[0];
        // out is still alive here, so the temporary file has to go at the failure itself and not
        // only in the destructor.
        EXPECT_EQ(strays(mnt, {"file"}), std::vector<std::string>());
    }

    ASSERT_TRUE(small.remountReadOnly());
    EXPECT_FALSE(write(mnt + "/file", "tiny"));
    EXPECT_FALSE(write(mnt + "/file", "tiny", FileReplacement::Mode::APPEND));
    EXPECT_EQ(slurp(mnt + "/file"), old);
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("Read-only file system"), std::string::npos) << logged[0];
}

// The tmpfs those cases mount goes away with the scope even when an assertion
// fails midway and returns from the test.
TEST(ScopedTmpfsTest, AnAssertionFailingMidwayLeavesNothingMounted)
{
    char tmpl[] = "/tmp/kite-scoped-tmpfs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    static std::string dir;  // static: the failing statement below may not capture
    dir = tmpl;
    // The trial mount ends with this condition, as the temporary object is destroyed before the
    // branch runs; rmdir then finds a plain empty directory.
    if (!kite_test::ScopedTmpfs(dir).mounted()) {
        rmdir(dir.c_str());
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    // The macro runs the statement in a function of its own, so the failing ASSERT returns from
    // that function, destroying tmpfs on the way, and this test goes on.
    EXPECT_FATAL_FAILURE(
        {
            kite_test::ScopedTmpfs tmpfs(dir);
            ASSERT_TRUE(kite_test::isMountPoint(dir));
            ASSERT_TRUE(false) << "midway";
        },
        "midway");
    EXPECT_FALSE(kite_test::isMountPoint(dir));
    EXPECT_EQ(rmdir(dir.c_str()), 0);
}

} // namespace

TEST_F(RegularFileTest, APathBeneathIsHeldToTheDepthLimitEvenThroughALink)
{
    std::string deep;
    // Runs one time less than the limit, leaving room for the file name: 127 directories and "f"
    // make 128 components.
    for (size_t i = 0; i + 1 < kite::kMaxDepthBeneath; ++i) {
        deep += "d/";
    }
    {
        FileReplacement out(dir, deep + "f", "test", 0644, FileReplacement::Mode::REPLACE);
        EXPECT_TRUE(out.write("!", 1) && out.commit());
    }
    EXPECT_EQ(slurp(dir + deep + "f"), "!");
    EXPECT_TRUE(errors().empty());

    // One more component, directly or through a link that leads deep, and
    // a path of thousands: refused, and nothing made on the way.
    fs::create_symlink(deep, dir + "deep");
    std::string thousands;
    for (int i = 0; i < 5000; ++i) {
        thousands += "t/";
    }
    // These come to 129, 129 and 5001 components. "deep/e/f" has three as written, but the link
    // counts as the 127 directories it leads through, and e and f are added to them.
    for (const std::string& path : {"d/" + deep + "f", std::string("deep/e/f"), thousands + "f"}) {
        FileReplacement out(dir, path, "test", 0644, FileReplacement::Mode::REPLACE);
        EXPECT_FALSE(out.write("!", 1) && out.commit()) << path.substr(0, 40);
        const auto logged = errors();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("deeper than 128 components"), std::string::npos) << logged[0];
        // The last path alone is 10001 characters long, so the message has to shorten it.
        EXPECT_LT(logged[0].size(), 600u);
    }
    EXPECT_FALSE(fs::exists(dir + "t"));
    EXPECT_FALSE(fs::exists(dir + deep + "e"));
}

TEST_F(RegularFileTest, AWholeFileIsReadOnlyWhenRegularAndWithinItsLimit)
{
    spit(dir + "ten", "0123456789");
    ASSERT_EQ(mkfifo((dir + "pipe").c_str(), 0600), 0);
    // Larger than its limit without taking the space: only its size is looked at.
    const std::string sparse = dir + "sparse";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // The cast comes before the shift because 6 << 30 does not fit a 32-bit int. The result is
        // 6442450944, the size in the expected reason.
        ASSERT_EQ(::ftruncate(fd, off_t(6) << 30), 0);
        ::close(fd);
    }
    struct Case {
        std::string path;
        size_t limit;
        const char* result;  // the bytes read, or the start of the reason
        bool overLimit;
    };
    // The limit itself is allowed: 10 bytes pass at 10 and fail at 9. The pipe has no writer, so a
    // plain blocking open for reading would hang; it has to be refused without waiting.
    const Case cases[] = {
        {dir + "ten", 10, "0123456789", false},
        {dir + "ten", 9, "is 10 bytes, more than the 9 allowed", true},
        {sparse, size_t(1) << 20, "is 6442450944 bytes, more than the 1048576 allowed", true},
        {dir + "pipe", 100, "is a FIFO, not a regular file", false},
        {dir, 100, "is a directory, not a regular file", false},
        {dir + "missing", 100, "No such file or directory", false},
    };
    for (const Case& c : cases) {
        // The values set here and below differ from the expected ones, so the function must write
        // them itself: text is emptied on failure, and overLimit is set in both directions.
        std::string text = "left over";
        std::string why;
        bool overLimit = !c.overLimit;
        const bool ok = kite::readRegularFile(c.path, c.limit, text, why, &overLimit);
        size_t size = 99;
        std::string why2;
        // The buffer belongs to the caller, who releases it with free. On failure it is null,
        // which free accepts.
        unsigned char* bytes = kite::readRegularFileBytes(c.path, c.limit, size, why2);
        if (ok) {
            EXPECT_EQ(text, c.result);
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), c.result);
            EXPECT_EQ(bytes[size], 0);
        } else {
            EXPECT_EQ(text, "");
            EXPECT_EQ(why, c.result) << c.path;
            EXPECT_EQ(why2, c.result) << c.path;
            EXPECT_EQ(bytes, nullptr);
        }
        // Success is recognised by the first character: the one readable content begins with "0"
        // and none of the reasons does.
        EXPECT_EQ(ok, c.result[0] == '0') << c.path << ": " << why;
        EXPECT_EQ(overLimit, c.overLimit) << c.path;
        std::free(bytes);
    }
}

// A batch renames the files it holds one after another: when one rename
// fails (its target became a directory meanwhile), the others still get their
// new bytes, the failed one keeps its target as it was, no temporary file is
// left, and the batch goes on taking files.
TEST_F(RegularFileTest, ABatchWhoseRenameFailsMidwayKeepsTheOthersAndGoesOn)
{
    const size_t count = kite::ReplacementBatch::kMaxHeld;
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        names.push_back("f" + std::to_string(i));
        spit(dir + names.back(), "old " + std::to_string(i));
    }
    const size_t failing = count / 2;
    kite::ReplacementBatch batch;
    for (size_t i = 0; i < count; ++i) {
        if (i + 1 == count) {
            // Every file but the last is held: the last add renames them all.
            EXPECT_EQ(strays(dir, names).size(), count - 1);
            // The replacement was made while the target was still a regular file, so the change is
            // met only at the rename, which cannot put a file over a directory.
            fs::remove(dir + names[failing]);
            fs::create_directories(dir + names[failing] + "/inside");
        }
        auto file = std::make_unique<FileReplacement>(dir + names[i], "test");
        const std::string bytes = "new " + std::to_string(i);
        ASSERT_TRUE(file->write(bytes.data(), bytes.size()));
        // Gives true while the file is merely held. The last add fills the batch and starts the
        // renames; it gives false because one of them failed, not because this file was refused.
        EXPECT_EQ(batch.add(std::move(file)), i + 1 < count) << i;
    }
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("test: cannot write " + dir + names[failing] + ": Is a directory"), std::string::npos)
        << logged[0];
    for (size_t i = 0; i < count; ++i) {
        if (i != failing) {
            EXPECT_EQ(slurp(dir + names[i]), "new " + std::to_string(i)) << i;
        }
    }
    EXPECT_TRUE(fs::is_directory(dir + names[failing] + "/inside"));
    EXPECT_EQ(strays(dir, names), std::vector<std::string>());

    auto late = std::make_unique<FileReplacement>(dir + "late", "test");
    ASSERT_TRUE(late->write("late", 4));
    EXPECT_TRUE(batch.add(std::move(late)));
    // The failure of the earlier round is not carried over into the result of this one.
    EXPECT_TRUE(batch.commit());
    EXPECT_EQ(slurp(dir + "late"), "late");
    EXPECT_TRUE(errors().empty());
}

// A process killed while its batch holds written files leaves every target
// with its old bytes (or none) and the temporary files behind; those are
// removed later, and only those: a running process's temporary files, and
// anything else named alike, stay.
TEST_F(RegularFileTest, ACrashWhileABatchHoldsFilesKeepsTheOldBytesAndItsTemporariesGoLater)
{
    spit(dir + "a", "old a");
    fs::create_directories(dir + "sub");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves by the signal or by _exit and never returns into the test, where TearDown
    // would delete the tree the parent still uses.
    if (child == 0) {
        kite::ReplacementBatch batch;
        for (const char* name : {"a", "sub/b"}) {
            auto file = std::make_unique<FileReplacement>(dir + name, "test");
            if (!file->write("new", 3) || !batch.add(std::move(file))) {
                _exit(1);
            }
        }
        // SIGKILL cannot be caught, so no destructor gets the chance to remove the temporary
        // files.
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    // Besides fetching the status, this reaps the child. Until then its pid would still belong to
    // a zombie process and might count as running.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(slurp(dir + "a"), "old a");
    EXPECT_FALSE(fs::exists(dir + "sub/b"));
    const std::string dead = std::to_string(child);
    const auto left = strays(dir, {"a", "sub"});
    ASSERT_EQ(left.size(), 1u);
    // rfind from position 0 matches only at the start, so this tests a prefix: a dot, the target's
    // name and the writer's pid. The file lies in its target's own directory.
    EXPECT_EQ(left[0].rfind(".a.tmp-" + dead + "-", 0), 0u) << left[0];
    ASSERT_EQ(strays(dir + "sub", {}).size(), 1u);

    // Beside them: a temporary file of this (running) process and of pid 1
    // (running, and another user's unless the test runs as root), and names
    // that only look like a dead process's temporary file.
    const std::vector<std::string> kept = {
        ".c.tmp-" + std::to_string(getpid()) + "-3",
        ".c.tmp-1-0",
        ".e.tmp-" + dead,
        ".e.tmp-" + dead + "-",
        "e.tmp-" + dead + "-1",
        ".e.tmp-" + dead + "-1x",
        ".e.tmp-0" + dead + "-1",
        ".e.tmp--" + dead + "-1",
        "..tmp-" + dead + "-1",
        "." + std::string(201, 'n') + ".tmp-" + dead + "-1",
        ".dir.tmp-" + dead + "-1",
        ".link.tmp-" + dead + "-1",
        ".fifo.tmp-" + dead + "-1",
    };
    // The prefix selects the kind of entry. The directory, link and fifo carry a well-formed name
    // and a dead pid, and stay because only regular files are removed.
    for (const std::string& name : kept) {
        if (name.rfind(".dir", 0) == 0) {
            fs::create_directories(dir + name);
            spit(dir + name + "/.x.tmp-" + dead + "-9", "dead");  // removed: a directory is looked into
        } else if (name.rfind(".link", 0) == 0) {
            fs::create_symlink("a", dir + name);
        } else if (name.rfind(".fifo", 0) == 0) {
            ASSERT_EQ(mkfifo((dir + name).c_str(), 0600), 0);
        } else {
            spit(dir + name, "kept");
        }
    }
    // With 200 characters the name is still recognised and its file removed; the one with 201
    // above is kept.
    spit(dir + "sub/." + std::string(200, 'n') + ".tmp-" + dead + "-0", "dead");

    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Four are the child's files for a and sub/b, the long-named one in sub and the one inside the
    // .dir directory. The descriptor is still the test's to close.
    EXPECT_EQ(kite::removeDeadTemporaries(fd), 4u);
    close(fd);
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {"a", "sub"});
    EXPECT_EQ(strays(dir, expected), std::vector<std::string>());
    // The check before shows only that nothing extra is there; equal counts show that nothing
    // expected is missing.
    EXPECT_EQ(strays(dir, {}).size(), expected.size());
    EXPECT_EQ(strays(dir + "sub", {}), std::vector<std::string>());
    EXPECT_EQ(strays(dir + ".dir.tmp-" + dead + "-1", {}), std::vector<std::string>());
    EXPECT_EQ(slurp(dir + "a"), "old a");
    EXPECT_TRUE(fs::is_symlink(dir + ".link.tmp-" + dead + "-1"));
    EXPECT_TRUE(errors().empty());
}
