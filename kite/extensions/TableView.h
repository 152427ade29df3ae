#pragma once
// A scroll view that shows a long list of cells along one axis and makes
// only the visible ones. A data source gives the number of cells, the size of
// each and the cell for an index; cells that scroll out of sight are recycled
// into a free list that the data source takes them from again (dequeueCell).
// The table is its own scroll-view delegate, so every scroll brings the live
// cells up to date. The data source's answers are checked: a missing cell, a
// negative count or a count that changed without reloadData are refused with
// a logged error. Main thread only.

#include "kite/extensions/ScrollView.h"
#include "kite/foundation/RefVector.h"
#include "kite/scene/Node.h"

#include <set>
#include <vector>

namespace kite::extension {

class TableView;

class TableViewCell : public Node {
public:
    // Null when initialisation fails.
    static TableViewCell* create();
    TableViewCell() = default;

    // The index becomes the invalid index −1.
    void reset() { _idx = -1; }
    ssize_t getIdx() const { return _idx; }
    void setIdx(ssize_t idx) { _idx = idx; }

private:
    ssize_t _idx = -1;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual Size tableCellSizeForIndex(TableView* table, ssize_t idx) = 0;
    virtual Size cellSizeForTable(TableView*) { return Size::ZERO; }
    virtual TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) = 0;
    virtual ssize_t numberOfCellsInTableView(TableView* table) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    void scrollViewDidScroll(ScrollView*) override {}
    void scrollViewDidZoom(ScrollView*) override {}
    virtual void tableCellTouched(TableView* table, TableViewCell* cell) = 0;
    virtual void tableCellHighlight(TableView*, TableViewCell*) {}
    virtual void tableCellUnhighlight(TableView*, TableViewCell*) {}
    virtual void tableCellWillRecycle(TableView*, TableViewCell*) {}
};

class TableView : public ScrollView, public ScrollViewDelegate {
public:
    enum class VerticalFillOrder : int {
        TOP_DOWN = 0,
        BOTTOM_UP = 1,
    };

    // Shows the first cells at once.
    static TableView* create(TableViewDataSource* dataSource, Size size);
    static TableView* create(TableViewDataSource* dataSource, Size size, Node* container);

    TableView() = default;
    ~TableView() override;

    bool initWithViewSize(Size size, Node* container = nullptr) override;

    TableViewDataSource* getDataSource() { return _dataSource; }
    void setDataSource(TableViewDataSource* source) { _dataSource = source; }
    TableViewDelegate* getDelegate() { return _tableViewDelegate; }
    void setDelegate(TableViewDelegate* delegate) { _tableViewDelegate = delegate; }

    void setVerticalFillOrder(VerticalFillOrder order);
    VerticalFillOrder getVerticalFillOrder() { return _vordering; }

    void updateCellAtIndex(ssize_t idx);
    void insertCellAtIndex(ssize_t idx);
    void removeCellAtIndex(ssize_t idx);
    // Recycles every cell and asks the data source again. Called again while
    // it runs (by the data source or the delegate), it does nothing but log an
    // error, so that a handler that reloads from inside a reload does not
    // reload without end.
    void reloadData();
    // The oldest free cell (autoreleased), or null.
    TableViewCell* dequeueCell();
    // The cell in use for the index, or null.
    TableViewCell* cellAtIndex(ssize_t idx);

    void scrollViewDidScroll(ScrollView* view) override;
    void scrollViewDidZoom(ScrollView*) override {}

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    void _updateContentSize();

    // The cells in use and the recycled ones.
    const Vector<TableViewCell*>& getUsedCells() const { return _cellsUsed; }
    const Vector<TableViewCell*>& getFreeCells() const { return _cellsFreed; }
    const std::vector<float>& getCellPositions() const { return _vCellsPositions; }

protected:
    long __indexFromOffset(Vec2 offset);
    long _indexFromOffset(Vec2 offset);
    Vec2 __offsetFromIndex(ssize_t index);
    Vec2 _offsetFromIndex(ssize_t index);
    void _moveCellOutOfSight(TableViewCell* cell);
    void _setIndexForCell(ssize_t index, TableViewCell* cell);
    void _addCellIfNecessary(TableViewCell* cell);
    void _updateCellPositions();
    // The data source's count, refused (logged, 0) when negative or when it
    // differs from the positions laid out by the last reload.
    ssize_t checkedCellCount(const char* where);
    // The data source's count as it stands; negative counts read as 0.
    ssize_t sourceCellCount();
    // Renumbers the cells in use after an insertion (+1) or a removal (−1) at idx.
    void shiftCellIndexes(ssize_t idx, int by);

    TableViewCell* _touchedCell = nullptr;
    VerticalFillOrder _vordering = VerticalFillOrder::BOTTOM_UP;
    std::set<ssize_t>* _indices = nullptr;
    std::vector<float> _vCellsPositions;
    Vector<TableViewCell*> _cellsUsed;
    Vector<TableViewCell*> _cellsFreed;
    TableViewDataSource* _dataSource = nullptr;
    TableViewDelegate* _tableViewDelegate = nullptr;
    Direction _oldDirection = Direction::NONE;
    bool _isUsedCellsDirty = false;
    bool _reloading = false;
    ssize_t _refusedCount = -1;  // the last count refused by checkedCellCount
};

} // namespace kite::extension
