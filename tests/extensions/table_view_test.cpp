// The table view over a data source of our own: cell positions and content
// size, the cells kept alive for an offset and the ones recycled, the two
// fill orders, dequeueing, insertion and removal renumbering the live cells
// (removal down to the last item, shrinking the content),
// touches on cells, and the data source's answers that are refused (no cell,
// a negative count, a count changed without reloadData).

#include "extensions/extension_test_support.h"
#include "kite/extensions/TableView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::extension;

namespace {

class Source : public TableViewDataSource, public TableViewDelegate {
public:
    Size tableCellSizeForIndex(TableView*, ssize_t idx) override
    {
        return Size(300, heights.at(static_cast<size_t>(idx)));
    }
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        ++cellCalls;
        if (giveNoCell) {
            return nullptr;
        }
        TableViewCell* cell = reuse ? table->dequeueCell() : nullptr;
        if (cell == nullptr) {
            cell = TableViewCell::create();
        }
        cell->setTag(static_cast<int>(idx));
        return cell;
    }
    ssize_t numberOfCellsInTableView(TableView*) override
    {
        return countOverride != 0 ? countOverride : static_cast<ssize_t>(heights.size());
    }
    void scrollViewDidScroll(ScrollView*) override { events.push_back("scroll"); }
    void tableCellTouched(TableView*, TableViewCell* c) override { events.push_back("touched:" + idx(c)); }
    void tableCellHighlight(TableView*, TableViewCell* c) override { events.push_back("highlight:" + idx(c)); }
    void tableCellUnhighlight(TableView*, TableViewCell* c) override { events.push_back("unhighlight:" + idx(c)); }
    void tableCellWillRecycle(TableView*, TableViewCell* c) override { events.push_back("recycle:" + idx(c)); }

    static std::string idx(TableViewCell* c) { return std::to_string(c->getIdx()); }

    std::vector<float> heights{50, 60, 70};
    ssize_t countOverride = 0;
    bool giveNoCell = false;
    bool reuse = true;
    int cellCalls = 0;
    std::vector<std::string> events;
};

// The indexes of the live cells, in the used list's order after a sort.
std::vector<long> liveIndexes(TableView* table)
{
    std::vector<long> out;
    for (TableViewCell* cell : table->getUsedCells()) {
        out.push_back(static_cast<long>(cell->getIdx()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

class TableViewTest : public test::ExtensionTest {
protected:
    TableView* makeTable(float height = 100)
    {
        TableView* table = TableView::create(&source, Size(300, height));
        table->setPosition(Vec2(100, 100));
        scene->addChild(table);
        return table;
    }
    Source source;
};

TEST_F(TableViewTest, PositionsContentSizeAndTheCellsOfAnOffset)
{
    source.reuse = false;
    TableView* table = makeTable();
    EXPECT_EQ(table->getCellPositions(), (std::vector<float>{0, 50, 110, 180}));
    EXPECT_EQ(test::xy(table->getContentSize()), test::xy(Size(300, 180)));
    // A new table shows its top: container top at the view's top.
    EXPECT_EQ(test::xy(table->getContentOffset()), test::xy(Vec2(0, -80)));
    EXPECT_EQ(liveIndexes(table), (std::vector<long>{1, 2}));

    table->setContentOffset(Vec2(0, -60));
    EXPECT_EQ(liveIndexes(table), (std::vector<long>{1, 2}));
    table->setContentOffset(Vec2(0, 0));
    EXPECT_EQ(liveIndexes(table), (std::vector<long>{0, 1}));
    // Bottom-up: index 0 at the bottom of the container.
    EXPECT_EQ(test::xy(table->cellAtIndex(0)->getPosition()), test::xy(Vec2(0, 0)));
    EXPECT_EQ(test::xy(table->cellAtIndex(1)->getPosition()), test::xy(Vec2(0, 50)));
    EXPECT_EQ(table->cellAtIndex(2), nullptr);

    // Cell 2 was recycled with index -1 and is handed out again, oldest first.
    TableViewCell* freed = table->dequeueCell();
    ASSERT_NE(freed, nullptr);
    EXPECT_EQ(freed->getIdx(), -1);
    EXPECT_EQ(freed->getParent(), nullptr);
    EXPECT_EQ(table->dequeueCell(), nullptr);
}

TEST_F(TableViewTest, TopDownPutsIndexZeroAtTheTopAndChangingTheOrderReloads)
{
    TableView* table = makeTable(200);
    source.events.clear();
    table->setDelegate(&source);
    table->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    EXPECT_EQ(source.events.front(), "recycle:0") << "live cells are reloaded";
    ASSERT_NE(table->cellAtIndex(0), nullptr);
    EXPECT_EQ(test::xy(table->cellAtIndex(0)->getPosition()), test::xy(Vec2(0, 180 - 50)));
    EXPECT_EQ(liveIndexes(table), (std::vector<long>{0, 1, 2}));
    table->setDelegate(nullptr);

    // On an empty table the order is only stored.
    Source empty;
    empty.heights.clear();
    TableView* bare = TableView::create(&empty, Size(300, 100));
    bare->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    EXPECT_EQ(bare->getVerticalFillOrder(), TableView::VerticalFillOrder::TOP_DOWN);
    EXPECT_EQ(test::xy(bare->getContentSize()), test::xy(Size(0, 0)));
    EXPECT_EQ(empty.cellCalls, 0);
}

TEST_F(TableViewTest, UpdatesOutsideTheRangeDoNothingAndInsertRemoveRenumber)
{
    TableView* table = makeTable(200);
    ASSERT_EQ(liveIndexes(table), (std::vector<long>{0, 1, 2}));
    const int calls = source.cellCalls;
    table->updateCellAtIndex(3);
    table->updateCellAtIndex(-1);
    EXPECT_EQ(source.cellCalls, calls);

    // A new first item of 40: the old cells show items 1 to 3 at new places.
    source.heights.insert(source.heights.begin(), 40);
    table->insertCellAtIndex(0);
    EXPECT_EQ(liveIndexes(table), (std::vector<long>{0, 1, 2, 3}));
    EXPECT_EQ(table->getCellPositions(), (std::vector<float>{0, 40, 90, 150, 220}));
    for (TableViewCell* cell : table->getUsedCells()) {
        EXPECT_EQ(cell->getPosition().y, table->getCellPositions()[static_cast<size_t>(cell->getIdx())])
            << cell->getIdx();
    }
    EXPECT_EQ(table->cellAtIndex(1)->getTag(), 0) << "the old cell 0 now shows item 1";

    // Removing it again puts them back.
    source.heights.erase(source.heights.begin());
    table->removeCellAtIndex(0);
    EXPECT_EQ(liveIndexes(table), (std::vector<long>{0, 1, 2}));
    EXPECT_EQ(table->cellAtIndex(0)->getTag(), 0);
    EXPECT_EQ(table->cellAtIndex(2)->getPosition().y, 110);
    EXPECT_TRUE(errors().empty());
}

TEST_F(TableViewTest, RemovingTheLastItemsShrinksTheContent)
{
    TableView* table = makeTable(200);
    ASSERT_EQ(liveIndexes(table), (std::vector<long>{0, 1, 2}));

    // The last item goes: its cell is recycled and the content is 110 high.
    source.heights.pop_back();
    table->removeCellAtIndex(2);
    EXPECT_EQ(liveIndexes(table), (std::vector<long>{0, 1}));
    EXPECT_EQ(test::xy(table->getContentSize()), test::xy(Size(300, 110)));
    EXPECT_EQ(table->getCellPositions(), (std::vector<float>{0, 50, 110}));

    // A first item goes: the other cell moves down and the content with it.
    source.heights.erase(source.heights.begin());
    table->removeCellAtIndex(0);
    EXPECT_EQ(liveIndexes(table), (std::vector<long>{0}));
    EXPECT_EQ(table->cellAtIndex(0)->getTag(), 1) << "the cell of the old item 1";
    EXPECT_EQ(table->cellAtIndex(0)->getPosition().y, 0);
    EXPECT_EQ(test::xy(table->getContentSize()), test::xy(Size(300, 60)));

    // The only item goes; an index past the end does nothing.
    source.heights.clear();
    table->removeCellAtIndex(0);
    EXPECT_TRUE(liveIndexes(table).empty());
    EXPECT_EQ(test::xy(table->getContentSize()), test::xy(Size(0, 0)));
    table->removeCellAtIndex(1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(TableViewTest, ATapOnACellHighlightsAndTouchesIt)
{
    TableView* table = makeTable(200);
    table->setDelegate(&source);
    source.events.clear();
    // The content (180) is lower than the view (200): the container sits at
    // y 20 and cell 1 (container y 50..110) at GL y 100 + 20 + 50 and up.
    const float y = 100 + table->getContentOffset().y + 80;
    tapGL(200, y);
    EXPECT_EQ(source.events, (std::vector<std::string>{"highlight:1", "unhighlight:1", "touched:1"}));
    table->setDelegate(nullptr);
}

TEST_F(TableViewTest, TheDataSourcesFaultyAnswersAreRefusedAndLogged)
{
    const struct {
        const char* name;
        void (*fault)(Source&);
        bool reload;
        const char* logged;
        long idxBound;  // every live cell's index stays below it
    } cases[] = {
        {"no cell", [](Source& s) { s.giveNoCell = true; }, true, "gave no cell for index", 0},
        {"negative count", [](Source& s) { s.countOverride = -4; }, true, "negative cell count (-4)", 0},
        {"count changed", [](Source& s) { s.countOverride = 2; }, false, "changed from 3 to 2 without reloadData", 2},
    };
    for (const auto& c : cases) {
        Source faulty;
        TableView* table = TableView::create(&faulty, Size(300, 200));
        scene->addChild(table);
        ASSERT_EQ(liveIndexes(table).size(), 3u);
        errors();
        c.fault(faulty);
        if (c.reload) {
            table->reloadData();
        } else {
            table->setContentOffset(Vec2(0, -10));
        }
        bool found = false;
        for (const std::string& line : errors()) {
            found = found || line.find(c.logged) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.name;
        for (long idx : liveIndexes(table)) {
            EXPECT_LT(idx, c.idxBound) << c.name;
        }
        table->removeFromParent();
    }
}

} // namespace
