// seq: streams to and from strings, files and declared structs.

#include "native_modules_fixture.h"

#include "client/MessageCodec.h"

#include <sys/stat.h>

TEST_F(NativeModulesTest, StringsAndStreamsRoundTripEveryByte)
{
    // The doubled backslashes leave the escapes to Lua, so the string is five bytes: a, 0, b, 255,
    // 0. A conversion that stopped at the first zero byte would give a length of 1.
    run("s = seq.string_to_stream('a\\0b\\255\\0') t = seq.stream_to_string(s)");
    EXPECT_EQ(eval("seq.stream_length(s)"), "5");
    EXPECT_EQ(eval("t == 'a\\0b\\255\\0'"), "true");
    EXPECT_EQ(eval("seq.stream_length(seq.string_to_stream(''))"), "0");
    EXPECT_EQ(eval("seq.stream_to_string(seq.string_to_stream(''))"), "");
}

TEST_F(NativeModulesTest, WriteStreamFileMakesDirectoriesAndReadFindsIt)
{
    run("seq.write_stream_file('save/slot/1.bin', seq.string_to_stream('x\\0y'))");
    // The explicit length of 3 is needed: built from the literal alone, the expected string would
    // end before its zero byte.
    EXPECT_EQ(slurp(writable + "save/slot/1.bin"), std::string("x\0y", 3));
    EXPECT_EQ(logs(), "file|write: " + writable + "save/slot/1.bin\n");

    // Writing again replaces the content.
    run("seq.write_stream_file('save/slot/1.bin', seq.string_to_stream('z'))");
    EXPECT_EQ(slurp(writable + "save/slot/1.bin"), "z");

    EXPECT_EQ(eval("seq.stream_to_string(seq.read_stream_file('save/slot/1.bin'))"), "z");
    // A file that does not exist reads as an empty stream, so its length alone does not tell it
    // from an empty file.
    EXPECT_EQ(eval("seq.stream_length(seq.read_stream_file('save/none.bin'))"), "0");

    // A non-stream argument writes an empty file.
    run("seq.write_stream_file('empty.bin', 'not a stream')");
    EXPECT_TRUE(exists(writable + "empty.bin"));
    EXPECT_EQ(slurp(writable + "empty.bin"), "");
}

TEST_F(NativeModulesTest, ReadStreamFileOfAFifoGivesNothingWithoutBlocking)
{
    // Nothing opens the pipe for writing, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(mkfifo((writable + "pipe").c_str(), 0600), 0);
    EXPECT_EQ(eval("seq.stream_length(seq.read_stream_file('pipe'))"), "0");
}

TEST_F(NativeModulesTest, WriteStreamFileRefusesPathsLeavingTheWritableDirectory)
{
    // The second path enters a directory before climbing out; the last stays inside but names the
    // writable directory itself, not a file.
    const char* paths[] = {"../outside/x.bin", "a/../../outside/x.bin", "/x.bin", "save/.."};
    for (const char* path : paths) {
        run(std::string("seq.write_stream_file('") + path + "', seq.string_to_stream('bad'))");
        // logs() returns only what was logged since its last call, so each path is judged by its
        // own lines.
        std::string log = logs();
        EXPECT_NE(log.find("error|seq.write_stream_file:"), std::string::npos) << path << ": " << log;
        EXPECT_EQ(log.find("file|write:"), std::string::npos) << path;
    }
    EXPECT_EQ(tree(outside), "");
    // A refusal must come before directories are made, or a or save would be left here.
    EXPECT_EQ(tree(writable), "");
}

// The codec's registries are process-wide and a second declaration appends
// fields, so the structs are declared once for the whole program.
class SeqStructTest : public NativeModulesTest {
protected:
    static void SetUpTestSuite()
    {
        // GoogleTest runs this function again when tests are repeated in one process; the flag
        // keeps the fields from being appended then.
        static bool declared = false;
        if (!declared) {
            declared = true;
            std::string none;
            luaseq::declare_struct("SeqBase", &none, {{"id", {"int32"}}});
            std::string base = "SeqBase";
            luaseq::declare_struct("SeqItem", &base,
                                   {{"n", {"uint16"}}, {"name", {"string"}}, {"tags", {"array", "string"}}});
            // The name is all digits so that a Lua number, taken as text, can match it.
            luaseq::declare_struct("42", &none, {{"v", {"uint8"}}});
        }
    }
};

TEST_F(SeqStructTest, ObjectsRoundTripThroughStreams)
{
    // The stream is 8 bytes for the base block (length 4, id 4) and 22 for the item's own: length
    // 4, n 2, name 2 + 5, tags 2 + (2 + 1) + (2 + 2).
    run(R"(
        s = seq.object_to_stream("SeqItem", {id = -5, n = 70000, name = "sword", tags = {"a", "bc"}, extra = 1})
        o = seq.stream_to_object("SeqItem", s)
    )");
    // base: u32 length 4, id; then u32 length, n, name, tags
    EXPECT_EQ(eval("seq.stream_length(s)"), "30");
    EXPECT_EQ(eval("o.id"), "-5");
    EXPECT_EQ(eval("o.n"), "4464");  // 70000 mod 65536
    EXPECT_EQ(eval("o.name"), "sword");
    EXPECT_EQ(eval("table.concat(o.tags, ',')"), "a,bc");
    // Keys outside the declaration are not written to the stream, so they do not come back.
    EXPECT_EQ(eval("o.extra"), "nil");

    // Missing fields encode as defaults.
    run("o = seq.stream_to_object('SeqItem', seq.object_to_stream('SeqItem', {}))");
    EXPECT_EQ(eval("o.id .. '|' .. o.n .. '|' .. o.name .. '|' .. #o.tags"), "0|0||0");
}

TEST_F(SeqStructTest, ShortOrForeignStreamsDecodeWhatIsThere)
{
    // Eight bytes are exactly the base block, so id survives and the item's own fields take their
    // defaults.
    run(R"(
        full = seq.stream_to_string(seq.object_to_stream("SeqItem", {id = 7, n = 3, name = "x"}))
        o = seq.stream_to_object("SeqItem", seq.string_to_stream(full:sub(1, 8)))
    )");
    EXPECT_EQ(eval("o.id"), "7");
    EXPECT_EQ(eval("o.n"), "0");
    EXPECT_EQ(eval("o.name"), "");

    run("o = seq.stream_to_object('SeqItem', 'not a stream')");
    EXPECT_EQ(eval("o.id"), "0");
    run("o = seq.stream_to_object('Undeclared', seq.string_to_stream('abc'))");
    EXPECT_EQ(eval("type(o)"), "table");
    // A value that is not a table encodes like an empty one: 8 bytes of base, then 4 + 2 + 2 + 2.
    EXPECT_EQ(eval("seq.stream_length(seq.object_to_stream('SeqItem', 42))"), "18");
}

TEST_F(SeqStructTest, RawBindingsCheckTheirArgumentCounts)
{
    // select counts the returned values, which tells returning nothing from returning nil.
    EXPECT_EQ(eval("select('#', seq.stream_to_object('SeqItem'))"), "0");
    EXPECT_EQ(logs(), "error|trans_base_stream_to_object param count[1] error!\n");
    EXPECT_EQ(eval("select('#', seq.object_to_stream())"), "0");
    EXPECT_EQ(logs(), "error|trans_base_object_to_stream param count[0] error!\n");
    // A number as the struct name is taken as its text.
    EXPECT_EQ(eval("seq.stream_to_object(42, seq.object_to_stream(42, {v = 9})).v"), "9");
}
