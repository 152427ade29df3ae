// writable: directories, removal and appending inside the writable directory,
// with the paths and links that must not lead out of it.

#include "native_modules_fixture.h"
#include "support/ScopedTmpfs.h"

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// run() executes Lua code, tree() lists the relative paths beneath a directory on one line, and
// logs() hands over the gathered log entries and clears them. The tests here lean on that
// clearing: each check sees just the entries added since the previous call.
TEST_F(NativeModulesTest, MkdirMakesEveryLevel)
{
    run("writable.mkdir('a/b/c')");
    EXPECT_EQ(tree(writable), "a a/b a/b/c");
    // Making a directory that already exists is not an error, and "." and empty components are
    // dropped, so './x//y/' makes x and x/y. The empty log below covers both calls.
    run("writable.mkdir('a/b/c') writable.mkdir('./x//y/')");
    EXPECT_EQ(tree(writable), "a a/b a/b/c x x/y");
    EXPECT_EQ(logs(), "");
}

TEST_F(NativeModulesTest, AppendCreatesTheFileAndItsDirectoriesAndAppends)
{
    run("writable.append('logs/today.txt', 'one\\0') writable.append('logs/today.txt', 'two')");
    // The Lua text holds a zero byte, so the first append writes 4 bytes and the second 3. The
    // length 7 is needed because a std::string built from the bare literal would end at "one".
    EXPECT_EQ(slurp(writable + "logs/today.txt"), std::string("one\0two", 7));
    std::string full = writable + "logs/today.txt";
    // Each call logs one entry with the full path, the call that creates the file as well as the
    // one that extends it.
    EXPECT_EQ(logs(), "file|append: " + full + "\nfile|append: " + full + "\n");

    run("writable.append('empty.txt', '')");
    // Appending nothing still creates the file.
    EXPECT_TRUE(fs::is_regular_file(writable + "empty.txt"));
    // A path naming a directory makes the directory and writes nothing.
    run("writable.append('dir/', 'x')");
    EXPECT_TRUE(fs::is_directory(writable + "dir"));
    EXPECT_EQ(tree(writable + "dir"), "");
    // So does one ending in "." (the directory itself), for either writer.
    run("writable.append('dot/.', 'x') seq.write_stream_file('dot2/.', seq.string_to_stream('x'))");
    EXPECT_TRUE(fs::is_directory(writable + "dot"));
    EXPECT_TRUE(fs::is_directory(writable + "dot2"));
    EXPECT_EQ(tree(writable + "dot") + tree(writable + "dot2"), "");
}

TEST_F(NativeModulesTest, UnlinkRemovesFilesAndWholeTrees)
{
    // The tree to remove has files at two levels, and keep.txt beside it shows that the removal
    // does not spread to siblings.
    run("writable.mkdir('a/b/c') writable.append('a/b/c/f.txt', 'x') writable.append('a/g.txt', 'y')");
    run("writable.append('keep.txt', 'k')");
    run("writable.unlink('a/')");
    EXPECT_EQ(tree(writable), "keep.txt");

    // A backslash counts as a separator.
    run("writable.append('a/b.txt', 'x') writable.append('a/c.txt', 'y') writable.unlink('a\\\\b.txt')");
    // After both layers of escaping the path is a\b.txt. Had the backslash been taken as part of a
    // file name, nothing would have matched and a/b.txt would still be listed.
    EXPECT_EQ(tree(writable), "a a/c.txt keep.txt");
    // A path that does not exist leaves the tree as it was.
    run("writable.unlink('missing/file')");
    EXPECT_EQ(tree(writable), "a a/c.txt keep.txt");
}

TEST_F(NativeModulesTest, PathsLeavingTheWritableDirectoryAreRefused)
{
    // The outside directory is a sibling of the writable one, so "../outside" really reaches this
    // file. It is the target of removals as well as of an append, so both its presence and its
    // bytes are checked at the end.
    spit(outside + "victim.txt", "safe");
    struct Case {
        const char* code;
        const char* function;
    };
    const Case cases[] = {
        {"writable.unlink('../outside/victim.txt')", "writable.unlink"},
        {"writable.unlink('..\\\\outside\\\\victim.txt')", "writable.unlink"},
        {"writable.unlink('/tmp')", "writable.unlink"},
        {"writable.unlink('a/../../outside')", "writable.unlink"},
        {"writable.mkdir('../outside/made')", "writable.mkdir"},
        {"writable.mkdir('/made')", "writable.mkdir"},
        {"writable.append('../outside/victim.txt', 'bad')", "writable.append"},
        {"writable.append('x/../../outside/new.txt', 'bad')", "writable.append"},
        {"writable.append('/abs.txt', 'bad')", "writable.append"},
        // A zero byte would end the name early: "..\0x" would open "..".
        {"writable.append('..\\0x/outside/new.txt', 'bad')", "writable.append"},
        {"writable.unlink('..\\0x/outside/victim.txt')", "writable.unlink"},
        {"writable.mkdir('..\\0x/outside/made')", "writable.mkdir"},
    };
    for (const Case& c : cases) {
        run(c.code);
        std::string log = logs();
        // The function's own name must follow "error|", which ties the refusal to the call just
        // made. The reason is left open because it differs between absolute paths, ".." and zero
        // bytes.
        EXPECT_NE(log.find(std::string("error|") + c.function + ":"), std::string::npos) << c.code << ": " << log;
    }
    EXPECT_EQ(tree(outside), "victim.txt");
    EXPECT_EQ(slurp(outside + "victim.txt"), "safe");
    // A refused path must leave nothing half made inside either: 'x/../../outside/new.txt' may not
    // leave a directory x behind.
    EXPECT_EQ(tree(writable), "");
}

TEST_F(NativeModulesTest, UnlinkNeverRemovesTheWritableDirectoryItself)
{
    run("writable.append('f.txt', 'x') writable.mkdir('d')");
    // "d/.." names an existing directory and then steps back out, so it ends at the writable
    // directory itself. It must be refused without d being removed on the way.
    for (const char* path : {"", ".", "./", "d/..", "/"}) {
        run(std::string("writable.unlink('") + path + "')");
        EXPECT_NE(logs().find("error|writable.unlink:"), std::string::npos) << path;
        EXPECT_EQ(tree(writable), "d f.txt") << path;
    }
}

// The links made here lead outside the writable directory. Links that stay inside are followed by
// the writers, as WritersReplaceOnlyRegularFilesAndFollowLinksOnlyInside shows.
TEST_F(NativeModulesTest, LinksAreRemovedButNeverFollowed)
{
    fs::create_directories(outside + "dir");
    spit(outside + "dir/file.txt", "outside");
    spit(outside + "file.txt", "outside");
    fs::create_directory_symlink(outside + "dir", writable + "dirlink");
    fs::create_symlink(outside + "file.txt", writable + "filelink");
    fs::create_directories(writable + "tree");
    // This link lies within a tree that is removed whole, so the recursive removal meets it on its
    // way down. Descending into it would delete outside/dir/file.txt.
    fs::create_directory_symlink(outside + "dir", writable + "tree/inner");

    // Writes and directories through a link go nowhere.
    run("writable.append('dirlink/new.txt', 'x') writable.append('filelink', 'x')");
    run("writable.mkdir('dirlink/sub') seq.write_stream_file('dirlink/w.bin', seq.string_to_stream('x'))");
    EXPECT_EQ(tree(outside), "dir dir/file.txt file.txt");
    EXPECT_EQ(slurp(outside + "file.txt"), "outside");

    // Removal through a link does nothing; removing a link removes the link only.
    run("writable.unlink('dirlink/file.txt')");
    EXPECT_TRUE(exists(outside + "dir/file.txt"));
    // The trailing slash in 'dirlink/' must not turn the link into the directory it points to: the
    // link goes and the target stays.
    run("writable.unlink('tree') writable.unlink('dirlink/') writable.unlink('filelink')");
    EXPECT_EQ(tree(writable), "");
    EXPECT_EQ(tree(outside), "dir dir/file.txt file.txt");
}

// Opening a FIFO for writing normally waits for a reader, and there is none here, so a writer that
// opened it plainly would hang the test instead of failing it.
TEST_F(NativeModulesTest, AppendToSomethingThatIsNotARegularFileDoesNotBlock)
{
    ASSERT_EQ(mkfifo((writable + "pipe").c_str(), 0600), 0);
    run("writable.append('pipe', 'x') seq.write_stream_file('pipe', seq.string_to_stream('x'))");
    struct stat st;
    // lstat looks at the entry itself. Still being a FIFO also shows that neither writer put a
    // regular file in its place.
    ASSERT_EQ(lstat((writable + "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(NativeModulesTest, WritersReplaceOnlyRegularFilesAndFollowLinksOnlyInside)
{
    ASSERT_EQ(mkfifo((writable + "fifo").c_str(), 0600), 0);
    fs::create_directories(writable + "dir");
    fs::create_directories(writable + "data");
    spit(outside + "victim.txt", "safe");
    // A relative target is resolved from the directory holding the link, so this one means
    // data/target.txt beneath the writable directory.
    fs::create_symlink("data/target.txt", writable + "inner");
    fs::create_symlink(outside + "victim.txt", writable + "outer");
    // The target does not exist yet. A writer has to create data/made.txt through the link and not
    // replace the link with a file.
    fs::create_symlink("data/made.txt", writable + "dangling");
    fs::create_directory_symlink("data", writable + "datalink");

    struct Case {
        const char* path;
        const char* lands;   // the file written, "" when refused
        const char* reason;  // in the error logged when refused
    };
    const Case cases[] = {
        {"fifo", "", "a FIFO"},
        {"dir", "", "a directory"},
        {"outer", "", "a symbolic link leading out of the directory"},
        {"inner", "data/target.txt", ""},
        {"dangling", "data/made.txt", ""},
        {"datalink/x.txt", "data/x.txt", ""},
        {"dir/../data/x.txt", "data/x.txt", ""},
    };
    for (const bool append : {true, false}) {
        const std::string writer = append ? "writable.append" : "seq.write_stream_file";
        for (const Case& c : cases) {
            // Every case starts from the same state. Two cases land in data/x.txt, so without the
            // removal the second append would give "newnew".
            spit(writable + "data/target.txt", "old");
            fs::remove(writable + "data/made.txt");
            fs::remove(writable + "data/x.txt");
            run(append ? "writable.append('" + std::string(c.path) + "', 'new')"
                       : "seq.write_stream_file('" + std::string(c.path) + "', seq.string_to_stream('new'))");
            const std::string log = logs();
            if (c.lands[0] == '\0') {
                // The message quotes the path as the script gave it, beneath the writable
                // directory, and not the place a link leads to.
                EXPECT_NE(log.find("error|" + writer + ": cannot write " + writable + c.path + ": " + c.reason),
                          std::string::npos)
                    << log;
            } else {
                EXPECT_EQ(log.find("error|"), std::string::npos) << log;
                // Only data/target.txt has earlier content, so "oldnew" is expected there from
                // append. seq.write_stream_file replaces the content and gives "new", as do both
                // writers for files they create.
                const bool old = std::string(c.lands) == "data/target.txt" && append;
                EXPECT_EQ(slurp(writable + c.lands), old ? "oldnew" : "new") << writer << " " << c.path;
            }
        }
    }
    struct stat st;
    ASSERT_EQ(lstat((writable + "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_directory(writable + "dir"));
    // A writer that renamed its finished file over the link's own name would leave a regular file
    // here.
    for (const char* link : {"inner", "outer", "dangling", "datalink"}) {
        EXPECT_TRUE(fs::is_symlink(writable + link)) << link;
    }
    EXPECT_EQ(tree(outside), "victim.txt");
    EXPECT_EQ(slurp(outside + "victim.txt"), "safe");
}

TEST_F(NativeModulesTest, WritersKeepTheOldBytesOnAFullOrReadOnlyFileSystem)
{
    const std::string small = base + "/small/";
    fs::create_directories(small);
    kite_test::ScopedTmpfs tmpfs(small);
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full and read-only cases not run";
    }
    // The scripts now write into the small file system. The fixture's directory is set again at
    // the end of the test.
    kite::FileUtilsLinux::setWritableDirectory(small);
    const std::string old(900, 'o');
    spit(small + "save.dat", old);
    const char* writes[] = {
        "writable.append('save.dat', string.rep('n', 200000))",
        "seq.write_stream_file('save.dat', seq.string_to_stream(string.rep('n', 200000)))",
    };
    for (const char* code : writes) {
        run(code);
        // For append this means all or nothing: the 900 old bytes must not be followed by the part
        // of the 200000 new ones that still fitted.
        EXPECT_EQ(slurp(small + "save.dat"), old) << code;
        const std::string log = logs();
        EXPECT_NE(log.find("cannot write " + small + "save.dat: No space left on device"), std::string::npos) << log;
    }
    EXPECT_EQ(tree(small), "save.dat");  // no temporary file left behind

    // The remount comes after the full-disk cases, which need a writable file system. Now even one
    // byte must fail and leave save.dat unchanged.
    ASSERT_TRUE(tmpfs.remountReadOnly());
    for (const char* code : {"writable.append('save.dat', 'x')",
                             "seq.write_stream_file('save.dat', seq.string_to_stream('x'))"}) {
        run(code);
        EXPECT_EQ(slurp(small + "save.dat"), old) << code;
        EXPECT_NE(logs().find("Read-only file system"), std::string::npos) << code;
    }
    kite::FileUtilsLinux::setWritableDirectory(writable);
}

TEST_F(NativeModulesTest, RemovalStopsAtTheDepthLimit)
{
    // A tree deeper than any script may make, left by something else.
    std::string path;
    for (int i = 0; i < kRemoveTreeMaxDepth + 2; ++i) {
        path += "d/";
    }
    // The tree is made with the standard library because writable.mkdir refuses paths this deep.
    fs::create_directories(writable + path);
    ASSERT_TRUE(fs::is_directory(writable + path));
    logs();
    run("writable.unlink('d')");
    EXPECT_NE(logs().find("error|writable: directory nested deeper than"), std::string::npos);
    // The part above the limit stays; nothing else goes wrong.
    EXPECT_TRUE(fs::is_directory(writable + "d"));
    std::string deepest;
    // The tree was made kRemoveTreeMaxDepth + 2 levels deep and this path has one level fewer, so
    // the check covers all but the innermost directory.
    for (int i = 0; i < kRemoveTreeMaxDepth + 1; ++i) {
        deepest += "d/";
    }
    EXPECT_TRUE(fs::is_directory(writable + deepest));
}

// These paths end at the writable directory and leave no name to create. That differs from
// 'dot/.', which names a directory beneath it and makes it.
TEST_F(NativeModulesTest, AppendRefusesThePathOfTheDirectoryItself)
{
    for (const char* code : {"writable.append('', 'x')", "writable.append('.', 'x')", "writable.append('./', 'x')",
                             "seq.write_stream_file('', seq.string_to_stream('x'))"}) {
        run(code);
        const std::string log = logs();
        EXPECT_NE(log.find("refused"), std::string::npos) << code << ": " << log;
        // The "file|append" entry belongs to accepted paths, so a refused one must not produce it.
        EXPECT_EQ(log.find("file|"), std::string::npos) << code << ": " << log;
    }
    EXPECT_EQ(tree(writable), "");
}

TEST_F(NativeModulesTest, PathsDeeperThanTheLimitAreRefusedSoEveryTreeMadeCanBeRemoved)
{
    // The deepest path taken, then one component more and thousands more.
    run("deepest = string.rep('d/', " + std::to_string(kite::kMaxDepthBeneath - 1) + ") .. 'f.txt'");
    // The global deepest has kMaxDepthBeneath components counting f.txt, so one more "d/" in front
    // makes 129 against a limit of 128.
    for (const char* code :
         {"writable.append('d/' .. deepest, 'x')", "writable.mkdir(string.rep('d/', 129))",
          "writable.append(string.rep('d/', 5000) .. 'f.txt', 'x')",
          "seq.write_stream_file(string.rep('d/', 5000) .. 'f', seq.string_to_stream('x'))",
          "writable.mkdir(string.rep('d/', 5000))"}) {
        run(code);
        EXPECT_NE(logs().find("deeper than 128 components"), std::string::npos) << code;
        // The depth is judged before anything is created, so not even the first levels may appear.
        EXPECT_EQ(tree(writable), "") << code;
    }
    // ".." taken back first: the path is as deep as where it ends.
    run("writable.append(string.rep('d/../', 5000) .. 'short.txt', 'x')");
    // Written out, that path has 10001 components, yet it ends at depth 1. The "d" directories it
    // passes through are not created.
    EXPECT_EQ(tree(writable), "short.txt");
    logs();

    run("writable.append(deepest, 'deep') writable.mkdir(string.rep('e/', 128))");
    // Exactly 128 components are accepted by both functions. Only errors are looked for, because
    // the append also logs its own "file|" entry.
    EXPECT_EQ(logs().find("error|"), std::string::npos);
    std::string deepestPath;
    for (size_t i = 0; i + 1 < kite::kMaxDepthBeneath; ++i) {
        deepestPath += "d/";
    }
    EXPECT_EQ(slurp(writable + deepestPath + "f.txt"), "deep");
    // Both trees reach the path limit, and removing them logs nothing, so the removal's own depth
    // limit is not met by what scripts can make.
    run("writable.unlink('d') writable.unlink('e') writable.unlink('short.txt')");
    EXPECT_EQ(logs(), "");
    EXPECT_EQ(tree(writable), "");
}

TEST_F(NativeModulesTest, ALongPathIsQuotedInPartInEachEntry)
{
    const char* codes[] = {
        "writable.append(string.rep('../', 400000), 'x')",
        "writable.append('/' .. string.rep('x', 1048576), 'x')",
        "writable.append(string.rep('n', 1048576), 'x')",  // one name, far too long for the system
        "writable.unlink(string.rep('../', 400000))",
    };
    for (const char* code : codes) {
        run(code);
        // The entries are taken one by one instead of as the joined text of logs(), so that the
        // length limit applies to each.
        const auto entries = cpp_log_take();
        ASSERT_FALSE(entries.empty()) << code;
        bool refused = false;
        for (const auto& [category, text] : entries) {
            // The first path alone is 1200000 bytes, so an entry quoting it whole would fail here.
            // The failure message is cut for the same reason.
            EXPECT_LT(text.size(), 600u) << code << ": " << text.substr(0, 300);
            // A shortened quote ends with the byte count of the whole, and at least one error must
            // carry it.
            refused = refused || (category == "error" && text.find(" bytes)") != std::string::npos);
        }
        EXPECT_TRUE(refused) << code;
    }
    EXPECT_EQ(tree(writable), "");
}
