#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RepeatedLines.h"

#include <gtest/gtest.h>

#include <cstdio>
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

TEST(TaggedLog, BeyondTheLimitTheOldestGoAndOneEntrySaysHowMany)
{
    cpp_log_take();
    cpp_log_set_limit(5);
    for (int i = 0; i < 12; ++i) {
        cpp_log("error", "e%d", i);
    }
    auto entries = cpp_log_take();
    // The count of dropped entries first, then the newest four.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], CppLogEntry("error", "cpp_log: 8 older entries dropped (the log keeps 5)\n"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i + 1].second, "e" + std::to_string(8 + i));
    }

    // The count starts again after a take; up to the limit nothing is dropped.
    for (int i = 0; i < 5; ++i) {
        cpp_log("msg", "m%d", i);
    }
    entries = cpp_log_take();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].second, "m0");

    // Lowering the limit cuts a fuller buffer at once.
    for (int i = 0; i < 5; ++i) {
        cpp_log("msg", "n%d", i);
    }
    cpp_log_set_limit(3);
    entries = cpp_log_take();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].second, "cpp_log: 3 older entries dropped (the log keeps 3)\n");
    EXPECT_EQ(entries[1].second, "n3");
    EXPECT_EQ(entries[2].second, "n4");

    cpp_log_set_limit(kCppLogDefaultLimit);
    EXPECT_EQ(cpp_log_limit(), 10000u);
}

TEST(TaggedLog, AFailureEveryFrameNoLongerGrowsTheBufferWithoutEnd)
{
    cpp_log_take();
    // A handler that fails every frame of a long run whose game never takes
    // the log: the buffer stays at the limit.
    const std::string trace(1300, 't');
    for (int frame = 0; frame < 16000; ++frame) {
        cpp_log("error", "[LUA ERROR] %s", trace.c_str());
    }
    auto entries = cpp_log_take();
    EXPECT_EQ(entries.size(), kCppLogDefaultLimit);
    EXPECT_EQ(entries.front().second, "cpp_log: 6001 older entries dropped (the log keeps 10000)\n");
}

// What one entry may hold: a text longer than the cap is cut the way
// logQuote cuts a value (never inside a character, its length said, the
// newline kept), in the buffer, in a folded entry and in the echo alike.
TEST(TaggedLog, AnEntryLongerThanTheCapIsCutAndSaysItsLength)
{
    cpp_log_take();
    const std::string atCap(kCppLogMaxEntryBytes, 'k');
    const std::string mib(size_t(1) << 20, 'x');
    const std::string han = "\xe6\xb1\x89";  // three bytes across the cap
    const std::string across = std::string(kCppLogMaxEntryBytes - 1, 'u') + han;
    struct Case {
        std::string text;
        std::string kept;
    };
    const Case cases[] = {
        {atCap, atCap},
        {mib + "\n", mib.substr(0, kCppLogMaxEntryBytes) + "... (1048577 bytes)\n"},
        {mib, mib.substr(0, kCppLogMaxEntryBytes) + "... (1048576 bytes)"},
        {across, across.substr(0, kCppLogMaxEntryBytes - 1) + "... (" + std::to_string(across.size()) + " bytes)"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        cpp_log_set_echo(true);
        cpp_log("error", "%s", c.text.c_str());
        cpp_log_folded("net", c.text);
        cpp_log_folded("net", c.text);
        cpp_log_end_fold();
        cpp_log_set_echo(false);
        const std::string echoed = testing::internal::GetCapturedStderr();
        const std::vector<CppLogEntry> expected = {
            {"error", c.kept}, {"net", c.kept}, {"net", kite::RepeatedLines::countLine(1)}};
        EXPECT_EQ(cpp_log_take(), expected) << c.kept.size();
        EXPECT_EQ(echoed, cpp_log_line({"error", c.kept}) + cpp_log_line({"net", c.kept}) +
                              cpp_log_line({"net", kite::RepeatedLines::countLine(1)}))
            << c.kept.size();
    }
}

// What the whole buffer may hold: beyond kCppLogMaxBytes the oldest entries
// go, counted as for the entry cap, and the count says which cap it was.
TEST(TaggedLog, BeyondItsBytesTheOldestGoAndOneEntrySaysHowMany)
{
    cpp_log_take();
    const std::string big(kCppLogMaxEntryBytes - 16, 'b');
    auto logBig = [&big](int from, int to) {
        for (int i = from; i < to; ++i) {
            cpp_log("error", "%05d %s", i, big.c_str());
        }
    };
    auto bytesOf = [](const std::vector<CppLogEntry>& entries) {
        size_t bytes = 0;
        for (const CppLogEntry& e : entries) {
            bytes += e.first.size() + e.second.size();
        }
        return bytes;
    };
    // A game that never takes its log and fails with texts of near the cap:
    // the buffer keeps the newest that fit in the bytes, in order.
    const int logged = 600;
    logBig(0, logged);
    std::vector<CppLogEntry> entries = cpp_log_take();
    const size_t entryBytes = std::string("error").size() + 6 + big.size();
    const size_t fit = kCppLogMaxBytes / entryBytes;
    ASSERT_EQ(entries.size(), fit + 1);
    EXPECT_EQ(entries[0], CppLogEntry("error", "cpp_log: " + std::to_string(logged - fit) +
                                                   " older entries dropped (the log keeps 10000 entries and " +
                                                   std::to_string(kCppLogMaxBytes) + " bytes)\n"));
    char oldest[16];
    std::snprintf(oldest, sizeof oldest, "%05d ", static_cast<int>(logged - fit));
    EXPECT_EQ(entries[1].second.substr(0, 6), oldest);
    EXPECT_EQ(entries.back().second.substr(0, 6), "00599 ");
    EXPECT_LE(bytesOf({entries.begin() + 1, entries.end()}), kCppLogMaxBytes);

    // A take starts the bytes again: as many fit as before, nothing dropped.
    logBig(0, static_cast<int>(fit));
    entries = cpp_log_take();
    ASSERT_EQ(entries.size(), fit);
    EXPECT_EQ(entries[0].second.substr(0, 6), "00000 ");

    // Entries cut away by a lower entry cap give their bytes back too.
    logBig(0, static_cast<int>(fit));
    cpp_log_set_limit(100);
    cpp_log_set_limit(kCppLogDefaultLimit);
    logBig(1000, 1000 + static_cast<int>(fit) - 99);
    entries = cpp_log_take();
    ASSERT_EQ(entries.size(), fit + 1);
    EXPECT_EQ(entries[0].second,
              "cpp_log: " + std::to_string(fit - 99) + " older entries dropped (the log keeps 10000)\n");
}

TEST(TaggedLog, TheEchoWritesEveryEntryToStandardErrorAndTheBufferStillGetsIt)
{
    cpp_log_take();
    testing::internal::CaptureStderr();
    cpp_log("error", "boom\n");
    cpp_log_set_echo(true);
    cpp_log("error", "first\n");
    cpp_log("net", "no newline");
    cpp_log("msg", "%s", "");
    cpp_log_set_echo(false);
    cpp_log("error", "quiet");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error] first\n[net] no newline\n");
    EXPECT_EQ(cpp_log_take().size(), 4u);
    EXPECT_EQ(cpp_log_line({"file", "a\n"}), "[file] a\n");
}

TEST(TaggedLog, WhatReachesStandardErrorFoldsRepeatedEntriesAndTheBufferKeepsThemAll)
{
    cpp_log_take();
    const std::string trace = "[LUA ERROR] boom\nstack traceback:\n\tmain.lua:3: in function 'update'\n";
    const std::string expected = "[error] " + trace + "[error] last line repeated 119 more times\n[net] other\n";

    // The echo: one handler failing every frame of 120.
    testing::internal::CaptureStderr();
    cpp_log_set_echo(true);
    for (int frame = 0; frame < 120; ++frame) {
        cpp_log("error", "%s", trace.c_str());
        cpp_log_tick();
    }
    cpp_log("net", "other");
    cpp_log_flush_echo();
    cpp_log_set_echo(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);

    // The entries no script collected, written at exit: folded the same way,
    // while the buffer handed out every entry.
    std::vector<CppLogEntry> entries = cpp_log_take();
    ASSERT_EQ(entries.size(), 121u);
    testing::internal::CaptureStderr();
    cpp_log_write_unseen(entries);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);

    // A run left open is closed by turning the echo off, and by its age.
    testing::internal::CaptureStderr();
    cpp_log_set_echo(true);
    cpp_log("error", "a");
    cpp_log("error", "a");
    cpp_log_set_echo(false);
    cpp_log_set_echo(true);
    cpp_log("error", "a");
    cpp_log("error", "a");
    for (unsigned t = 0; t < kite::RepeatedLines::run_ticks; ++t) {
        cpp_log_tick();
    }
    const std::string aged = testing::internal::GetCapturedStderr();
    cpp_log_set_echo(false);
    EXPECT_EQ(aged, "[error] a\n[error] last line repeated 1 more times\n[error] a\n[error] last line repeated 1 more "
                    "times\n");
    cpp_log_take();
}

// A folding source's count follows the entry it counts, whatever else is
// logged or taken meanwhile, and the echo writes the run once.
TEST(TaggedLog, AFoldedEntrysCountFollowsItWhateverIsLoggedOrTakenMeanwhile)
{
    cpp_log_take();
    const std::string count1 = kite::RepeatedLines::countLine(1), count2 = kite::RepeatedLines::countLine(2);
    // Repeats, then another entry: the count comes first.
    for (int i = 0; i < 3; ++i) {
        cpp_log_folded("net", "a\n");
    }
    cpp_log("msg", "b\n");
    EXPECT_EQ(cpp_log_take(), (std::vector<CppLogEntry>{{"net", "a\n"}, {"net", count2}, {"msg", "b\n"}}));

    // Entries between the repeats end the run: every entry is kept, in order.
    for (int i = 0; i < 2; ++i) {
        cpp_log_folded("net", "a\n");
        cpp_log("msg", "b\n");
    }
    cpp_log_end_fold();
    EXPECT_EQ(cpp_log_take(),
              (std::vector<CppLogEntry>{{"net", "a\n"}, {"msg", "b\n"}, {"net", "a\n"}, {"msg", "b\n"}}));

    // The entry taken while its run goes on: the count follows a copy of it,
    // and the copy is one of the repeats.
    cpp_log_folded("net", "a\n");
    cpp_log_folded("net", "a\n");
    EXPECT_EQ(cpp_log_take(), (std::vector<CppLogEntry>{{"net", "a\n"}}));
    cpp_log_folded("net", "a\n");
    cpp_log_end_fold();
    EXPECT_EQ(cpp_log_take(), (std::vector<CppLogEntry>{{"net", "a\n"}, {"net", count1}}));

    // Ended by its age, and written once to standard error by the echo.
    testing::internal::CaptureStderr();
    cpp_log_set_echo(true);
    cpp_log_folded("net", "a\n");
    cpp_log_folded("net", "a\n");
    for (unsigned t = 0; t < kite::RepeatedLines::run_ticks; ++t) {
        cpp_log_tick();
    }
    cpp_log_set_echo(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[net] a\n[net] " + count1);
    EXPECT_EQ(cpp_log_take(), (std::vector<CppLogEntry>{{"net", "a\n"}, {"net", count1}}));
}

TEST(LogQuote, AnOutsideValueIsQuotedUpToTheLimitWithItsLength)
{
    using kite::kLogQuoteMaxBytes;
    using kite::logQuote;
    const std::string limit(kLogQuoteMaxBytes, 'p');
    EXPECT_EQ(logQuote(""), "");
    EXPECT_EQ(logQuote("a/b.txt"), "a/b.txt");
    EXPECT_EQ(logQuote(limit), limit);
    EXPECT_EQ(logQuote(limit + "q"), limit + "... (" + std::to_string(kLogQuoteMaxBytes + 1) + " bytes)");
    const std::string mib(1 << 20, 'x');
    EXPECT_EQ(logQuote(mib), std::string(kLogQuoteMaxBytes, 'x') + "... (1048576 bytes)");

    // A character across the limit is left out whole, never cut in two.
    const std::string han = "\xe6\xb1\x89";  // three bytes
    const std::pair<size_t, size_t> cuts[] = {
        {kLogQuoteMaxBytes - 3, kLogQuoteMaxBytes},      // ends at the limit: kept
        {kLogQuoteMaxBytes - 2, kLogQuoteMaxBytes - 2},  // across it: left out
        {kLogQuoteMaxBytes - 1, kLogQuoteMaxBytes - 1},
    };
    for (const auto& [before, kept] : cuts) {
        const std::string text = std::string(before, 'p') + han + std::string(10, 'p');
        EXPECT_EQ(logQuote(text), text.substr(0, kept) + "... (" + std::to_string(text.size()) + " bytes)") << before;
    }
    // Bytes that are not UTF-8 are cut where the limit falls.
    const std::string junk(kLogQuoteMaxBytes + 50, '\x80');
    EXPECT_EQ(logQuote(junk).substr(0, kLogQuoteMaxBytes - 3), std::string(kLogQuoteMaxBytes - 3, '\x80'));
    EXPECT_LE(logQuote(junk).size(), kLogQuoteMaxBytes + 20);
}
