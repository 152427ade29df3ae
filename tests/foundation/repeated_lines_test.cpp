// Runs of identical lines collapsed to the first line and a count.

#include "kite/foundation/RepeatedLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_written;

void keep(const std::string& category, const std::string& text)
{
    g_written.push_back(category + "|" + text);
}

} // namespace

TEST(RepeatedLines, ARunEndsWithADifferentLineAFlushOrItsAge)
{
    g_written.clear();
    kite::RepeatedLines lines(keep);
    for (int i = 0; i < 3; ++i) {
        lines.write("error", "a\n");
    }
    lines.write("net", "a\n"); // same text, other category: another line
    lines.write("net", "b\n");
    lines.write("net", "b\n");
    lines.flush();
    lines.write("net", "b\n"); // after a flush the line is written again
    EXPECT_EQ(g_written, (std::vector<std::string>{"error|a\n", "error|last line repeated 2 more times\n", "net|a\n",
                                                   "net|b\n", "net|last line repeated 1 more times\n", "net|b\n"}));

    // An open run with repeats is closed by its age in ticks, and only then.
    g_written.clear();
    lines.write("net", "b\n");
    for (unsigned t = 1; t < kite::RepeatedLines::run_ticks; ++t) {
        lines.tick();
    }
    EXPECT_TRUE(g_written.empty());
    lines.tick();
    lines.write("net", "b\n");
    lines.flush(); // no repeats: nothing more to say
    EXPECT_EQ(g_written, (std::vector<std::string>{"net|last line repeated 1 more times\n", "net|b\n"}));
}

namespace {

int64_t g_second = 0;
int64_t testClock()
{
    return g_second;
}

} // namespace

TEST(RepeatedLines, EachKindWritesAFewLinesASecondThenCountsTheRest)
{
    g_written.clear();
    g_second = 10;
    kite::RepeatedLines lines(keep);
    lines.limitKinds(2, testClock);
    // Two kinds taking turns, each line different: two of each are written.
    for (int i = 0; i < 5; ++i) {
        lines.write("", "id " + std::to_string(i) + "\n", "id %d\n");
        lines.write("", "size " + std::to_string(i) + "\n", "size %d\n");
    }
    lines.write("", "free\n"); // no kind: never bounded
    lines.write("", "free\n"); // a repeat still folds
    lines.write("", "id 9\n", "id %d\n"); // left out: the run goes on
    lines.write("", "free\n");
    lines.tick(); // same second: nothing to say yet
    EXPECT_EQ(g_written, (std::vector<std::string>{"|id 0\n", "|size 0\n", "|id 1\n", "|size 1\n", "|free\n"}));

    // The next second: a tick writes the open run's count, then each kind's.
    g_written.clear();
    g_second = 11;
    lines.tick();
    EXPECT_EQ(g_written,
              (std::vector<std::string>{"|last line repeated 2 more times\n", "|left out 4 more lines like \"id %d\"\n",
                                        "|left out 3 more lines like \"size %d\"\n"}));

    // A kind's first write in a later second writes its count first; a flush
    // writes the rest and starts every kind afresh.
    g_written.clear();
    for (int i = 0; i < 3; ++i) {
        lines.write("net", "id " + std::to_string(i) + "\n", "id %d\n");
    }
    g_second = 12;
    lines.write("net", "id 7\n", "id %d\n");
    lines.write("net", "id 8\n", "id %d\n");
    lines.write("net", "id 9\n", "id %d\n");
    lines.flush();
    lines.write("net", "id 10\n", "id %d\n");
    EXPECT_EQ(g_written, (std::vector<std::string>{"net|id 0\n", "net|id 1\n", "net|left out 1 more lines like \"id %d\"\n",
                                                   "net|id 7\n", "net|id 8\n",
                                                   "net|left out 1 more lines like \"id %d\"\n", "net|id 10\n"}));
}
