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
