// What wrapping a rich text costs, counted rather than timed: the bytes this
// program allocates through new on the test's thread while a text is laid
// out (in all, and the most held at once), the objects left waiting for the
// frame's autorelease pool, and the objects made in all against those of the
// labels placed. A chat history of short lines, one line feed each, is
// wrapped at 1 KiB and at 16 KiB: the larger costs in proportion. What a
// player pays in memory and time is measured by bench/rich_text_cost_bench.

#include "kite/foundation/Ref.h"
#include "kite/text/Label.h"
#include "kite/widgets/RichText.h"
#include "support/ChatText.h"
#include "support/FontFiles.h"
#include "support/ReplacedNew.h"
#include "widgets/leaf_widget_support.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

using namespace kite;
using namespace kite::ui;

namespace {

// What new hands out while counting is on, on the test's thread. The sizes
// are the allocator's own.
thread_local bool counting = false;
thread_local size_t held = 0;
thread_local size_t mostHeld = 0;
thread_local size_t allocated = 0;

} // namespace

void onReplacedNew(void* block, std::size_t)
{
    if (counting) {
        const size_t usable = malloc_usable_size(block);
        allocated += usable;
        held += usable;
        mostHeld = std::max(mostHeld, held);
    }
}

void onReplacedDelete(void* block)
{
    if (counting) {
        const size_t usable = malloc_usable_size(block);
        // Blocks made before counting began are not in `held`.
        held = held > usable ? held - usable : 0;
    }
}

namespace {

// Looked up once, by the first test that runs (not when the program loads).
const std::string& mono()
{
    static const std::string file = test::fontFile("DejaVu Sans Mono");
    return file;
}

struct Cost {
    size_t allocated = 0;  // bytes, in all
    size_t mostHeld = 0;   // bytes, at once
    int waiting = 0;       // objects the frame's pool would free
    ssize_t renderers = 0;
};

class RichTextCost : public test::LeafWidgetTest {
public:
    void SetUp() override
    {
        LeafWidgetTest::SetUp();
        if (mono().empty()) {
            GTEST_SKIP() << "fontconfig has no DejaVu Sans Mono";
        }
    }

    // Lays `text` out in a rich text 300 points wide.
    Cost wrap(const std::string& text, const std::string& font)
    {
        RichText* rt = RichText::create();
        rt->retain();
        rt->ignoreContentAdaptWithSize(false);
        rt->setSize(Size(300, 400));
        rt->pushBackElement(RichElementText::create(0, Color3B(255, 255, 255), 255, text, font, 16));
        AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool();
        pool->clear();
        const int before = Ref::liveObjectCount.load();
        held = mostHeld = allocated = 0;
        counting = true;
        rt->formatText();
        counting = false;
        Cost cost;
        cost.allocated = allocated;
        cost.mostHeld = mostHeld;
        const int laidOut = Ref::liveObjectCount.load();
        pool->clear();
        cost.waiting = laidOut - Ref::liveObjectCount.load();
        cost.renderers = rt->getElementRenderersContainer()->getChildrenCount();
        EXPECT_GT(laidOut, before);
        rt->release();
        return cost;
    }
};

TEST_F(RichTextCost, WrappingCostsInProportionToTheText)
{
    for (const std::string& font : {mono(), std::string("DejaVu Sans")}) {
        const Cost small = wrap(test::chatText(1024), font);
        const Cost large = wrap(test::chatText(16 * 1024), font);
        // About 25 and 400 chat lines, each on a line of its own or two.
        EXPECT_GE(small.renderers, 25) << font;
        EXPECT_GE(large.renderers, 16 * small.renderers * 9 / 10) << font;
        EXPECT_LE(large.renderers, 16 * small.renderers * 11 / 10) << font;
        // No more than the lines' share of the larger text, with a margin.
        EXPECT_LE(large.allocated, 20 * small.allocated) << font;
        EXPECT_LE(large.mostHeld, 20 * small.mostHeld) << font;
        // Labels made only to measure a line are gone once it is placed.
        EXPECT_EQ(small.waiting, 0) << font;
        EXPECT_EQ(large.waiting, 0) << font;
    }
    EXPECT_TRUE(errors().empty());
}

// Wrapping makes a label for each piece it places and no other: a label
// brings its glyph atlas reference, quad buffers and event listener, so one
// made only to measure a cut cost as much as a placed one. At size 24 most
// chat lines are cut once or twice; the objects made while laying them out
// are those of their labels, made alone, and no more.
TEST_F(RichTextCost, WrappingMakesOneLabelPerPlacedPiece)
{
    for (const std::string& font : {mono(), std::string("DejaVu Sans")}) {
        RichText* rt = RichText::create();
        rt->ignoreContentAdaptWithSize(false);
        rt->setSize(Size(300, 400));
        rt->pushBackElement(RichElementText::create(0, Color3B(255, 255, 255), 255, test::chatText(2048), font, 24));
        const uint32_t before = Ref::nextObjectID.load();
        rt->formatText();
        const uint32_t wrapping = Ref::nextObjectID.load() - before;

        std::vector<std::string> placed;
        for (Node* child : rt->getElementRenderersContainer()->getChildren()) {
            auto* label = dynamic_cast<Label*>(child);
            ASSERT_NE(label, nullptr);
            placed.push_back(label->getString());
        }
        // More pieces than chat lines: most lines were cut.
        ASSERT_GT(placed.size(), 60u) << font;
        const uint32_t alone = Ref::nextObjectID.load();
        for (const std::string& piece : placed) {
            Label::create(piece, font, 24)->getContentSize();
        }
        const uint32_t labels = Ref::nextObjectID.load() - alone;
        EXPECT_LE(wrapping, labels + labels / 20) << font;
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    EXPECT_TRUE(errors().empty());
}

} // namespace
