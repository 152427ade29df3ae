#include "kite/foundation/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {
std::string g_sinkText;
void testSink(const std::string& text) { g_sinkText = text; }
} // namespace

TEST(TaggedLog, KeepsLongTextsAndSkipsEmptyOnes)
{
    cpp_log_take();
    std::string big(5000, 'a');
    cpp_log("error", "%s", big.c_str());
    cpp_log("error", "%s", "");
    std::string category = "msg";
    cpp_log(category.c_str(), "n=%d\n", 3);
    category = "changed";  // the category is copied
    auto entries = cpp_log_take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "error");
    EXPECT_EQ(entries[0].second, big);
    EXPECT_EQ(entries[1].first, "msg");
    EXPECT_EQ(entries[1].second, "n=3\n");
    EXPECT_TRUE(cpp_log_take().empty());
}

TEST(TaggedLog, ConcurrentWritersLoseNothing)
{
    cpp_log_take();
    constexpr int kPerThread = 2000;
    size_t seen = 0;
    std::thread a([] { for (int i = 0; i < kPerThread; ++i) cpp_log("net", "a%d", i); });
    std::thread b([] { for (int i = 0; i < kPerThread; ++i) cpp_log("net", "b%d", i); });
    for (int i = 0; i < 50; ++i) {
        seen += cpp_log_take().size();
    }
    a.join();
    b.join();
    seen += cpp_log_take().size();
    EXPECT_EQ(seen, 2u * kPerThread);
}

TEST(EngineLog, PrintsWithPrefixAndFeedsSink)
{
    testing::internal::CaptureStdout();
    kite::log("hello %d", 42);
    kite::setEngineLogSink(&testSink);
    kite::log("to console");
    kite::setEngineLogSink(nullptr);
    kite::log("%s", "");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "kite: hello 42\nkite: to console\n");
    EXPECT_EQ(g_sinkText, "to console");
}

namespace {
std::string g_output;
void outputSink(const std::string& text) { g_output += text; }
} // namespace

TEST(EngineLog, EveryWrittenLineGoesThroughTheReplaceableOutputSink)
{
    kite::setOutputSink(&outputSink);
    g_output.clear();
    testing::internal::CaptureStdout();
    kite::log("n=%d", 4);
    kite::writeOutputf("raw %s\r\n", "line");
    kite::writeOutput(std::string("a\0b", 3));
    std::string printed = testing::internal::GetCapturedStdout();
    kite::setOutputSink(nullptr);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(g_output, std::string("kite: n=4\nraw line\r\na\0b", 23));

    // Without a sink: standard output, exactly as given.
    testing::internal::CaptureStdout();
    kite::writeOutput("plain");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain");
}
