/*
 * Lays cells out along the scroll axis from a table of running start positions and keeps only the
 * cells that cover the view in the container. _updateCellPositions sums the data source's cell
 * sizes into _vCellsPositions, and _updateContentSize takes the content size from its last entry.
 * scrollViewDidScroll turns the view's two edges into a first and a last index, recycles the cells
 * outside them and asks for the missing ones. _cellsUsed, _indices and each cell's own index
 * describe the same live cells and have to change together. After the data source's count changes,
 * reloadData, insertCellAtIndex or removeCellAtIndex has to lay the positions out again.
 */
#include "kite/extensions/TableView.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/Touch.h"

#include <algorithm>

namespace kite::extension {

// ---- TableViewCell -------------------------------------------------------------------

TableViewCell* TableViewCell::create()
{
    return createInitialised<TableViewCell>();
}

// ---- TableView -----------------------------------------------------------------------

TableView* TableView::create(TableViewDataSource* dataSource, Size size)
{
    return create(dataSource, size, nullptr);
}

TableView* TableView::create(TableViewDataSource* dataSource, Size size, Node* container)
{
    auto* table = autoreleasedIfInitialised(new TableView(), &TableView::initWithViewSize, size, container);
    if (table == nullptr) {
        return nullptr;
    }
    // The data source is known only after initialisation, so the layout is made here. Positions
    // come first because the content size is read from them.
    table->setDataSource(dataSource);
    table->_updateCellPositions();
    table->_updateContentSize();
    return table;
}

TableView::~TableView()
{
    delete _indices;
}

bool TableView::initWithViewSize(Size size, Node* container)
{
    if (!ScrollView::initWithViewSize(size, container)) {
        return false;
    }
    // On the first call _indices is null and delete does nothing; a repeated call starts again
    // with an empty set.
    delete _indices;
    _indices = new std::set<ssize_t>();
    _vordering = VerticalFillOrder::BOTTOM_UP;
    setDirection(Direction::VERTICAL);
    // Qualified because TableView::setDelegate hides the base one and takes the table's own
    // delegate. This call makes the table hear its own scrolling.
    ScrollView::setDelegate(this);
    return true;
}

void TableView::setVerticalFillOrder(VerticalFillOrder order)
{
    if (_vordering == order) {
        return;
    }
    _vordering = order;
    // Only cells in use hold a position that depends on the order; with none there is nothing to
    // move, and later cells are placed by the new order.
    if (!_cellsUsed.empty()) {
        reloadData();
    }
}

ssize_t TableView::sourceCellCount()
{
    if (_dataSource == nullptr) {
        return 0;
    }
    const ssize_t count = _dataSource->numberOfCellsInTableView(this);
    if (count < 0) {
        cpp_log("error", "TableView: the data source gave a negative cell count (%ld); the table shows none",
                static_cast<long>(count));
        return 0;
    }
    return count;
}

// Returns the smaller of the data source's count and the laid-out count, so an index below the
// result has both an item and a position. With 10 cells laid out, a source count of 12 gives 10
// and a count of 7 gives 7.
ssize_t TableView::checkedCellCount(const char* where)
{
    const ssize_t count = sourceCellCount();
    // The table holds one entry more than there are cells: 11 entries mean 10 cells.
    const ssize_t laidOut = _vCellsPositions.empty() ? 0 : static_cast<ssize_t>(_vCellsPositions.size()) - 1;
    if (count != laidOut) {
        // Told once per refused count, not on every scroll.
        if (count == _refusedCount) {
            return std::min(count, laidOut);
        }
        // Remembered until _updateCellPositions sets it back to -1, which no checked count can
        // equal, so a mismatch after a new layout is logged again.
        _refusedCount = count;
        cpp_log("error",
                "TableView %s: the data source's cell count changed from %ld to %ld without reloadData; "
                "only the first %ld cells are shown",
                where, static_cast<long>(laidOut), static_cast<long>(count),
                static_cast<long>(std::min(count, laidOut)));
        return std::min(count, laidOut);
    }
    return count;
}

void TableView::reloadData()
{
    if (_reloading) {
        cpp_log("error", "TableView: reloadData called while the table reloads; ignored");
        return;
    }
    // The delegate and data source called below may release the table; this reference keeps it
    // alive to the end of the method.
    RetainScope keepThis(this);
    _reloading = true;
    // Makes _updateContentSize see a changed direction, so it also puts the content offset back to
    // the start.
    _oldDirection = Direction::NONE;
    // A copy: the delegate hears of each recycle and may look at the lists.
    std::vector<TableViewCell*> used(_cellsUsed.begin(), _cellsUsed.end());
    for (TableViewCell* cell : used) {
        if (_tableViewDelegate != nullptr) {
            _tableViewDelegate->tableCellWillRecycle(this, cell);
        }
        // The cell joins the free list before it leaves the container and _cellsUsed, so that a
        // list still holds it when the container lets go.
        _cellsFreed.pushBack(cell);
        cell->reset();
        if (_container != nullptr && cell->getParent() == _container) {
            _container->removeChild(cell, true);
        }
    }
    if (_indices != nullptr) {
        _indices->clear();
    }
    _cellsUsed.clear();
    _updateCellPositions();
    _updateContentSize();
    // Fills the view now instead of at the next scroll.
    if (sourceCellCount() > 0) {
        scrollViewDidScroll(this);
    }
    _reloading = false;
}

// The set settles a miss without walking the cells; only a hit goes through _cellsUsed.
TableViewCell* TableView::cellAtIndex(ssize_t idx)
{
    if (_indices == nullptr || _indices->find(idx) == _indices->end()) {
        return nullptr;
    }
    for (TableViewCell* cell : _cellsUsed) {
        if (cell->getIdx() == idx) {
            return cell;
        }
    }
    return nullptr;
}

void TableView::updateCellAtIndex(ssize_t idx)
{
    if (idx < 0 || _dataSource == nullptr || _container == nullptr) {
        return;
    }
    const ssize_t count = checkedCellCount("updateCellAtIndex");
    if (count == 0 || idx >= count) {
        return;
    }
    // The old cell is recycled before the data source is asked, so it is already in the free list
    // when the data source calls dequeueCell.
    if (TableViewCell* current = cellAtIndex(idx)) {
        _moveCellOutOfSight(current);
    }
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    // The index then stays out of _indices, so the next scroll over it asks the data source again.
    if (cell == nullptr) {
        cpp_log("error", "TableView: the data source gave no cell for index %ld", static_cast<long>(idx));
        return;
    }
    // The index has to be set first: _addCellIfNecessary reads it from the cell to fill _indices.
    _setIndexForCell(idx, cell);
    _addCellIfNecessary(cell);
}

void TableView::shiftCellIndexes(ssize_t idx, int by)
{
    if (_indices == nullptr) {
        return;
    }
    // Rebuilt from the cells, because changing entries one at a time would run into neighbours not
    // yet moved. Cells 3, 4, 5 shifted by 1 from index 4 become 3, 5, 6.
    _indices->clear();
    for (TableViewCell* cell : _cellsUsed) {
        if (cell->getIdx() >= idx) {
            cell->setIdx(cell->getIdx() + by);
        }
        _indices->insert(cell->getIdx());
    }
    _isUsedCellsDirty = true;
}

void TableView::insertCellAtIndex(ssize_t idx)
{
    if (idx < 0 || _dataSource == nullptr || _container == nullptr) {
        return;
    }
    // Uses the unchecked count, since here it rightly differs from the laid-out one. After an
    // insertion into 4 items the count is 5 and idx may be 0 to 4.
    const ssize_t count = sourceCellCount();
    if (count == 0 || idx >= count) {
        return;
    }
    // The data source already has the new item: the cells from idx on show
    // the item after theirs.
    shiftCellIndexes(idx, 1);
    _updateCellPositions();
    for (TableViewCell* cell : _cellsUsed) {
        cell->setPosition(_offsetFromIndex(cell->getIdx()));
    }
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (cell == nullptr) {
        cpp_log("error", "TableView: the data source gave no cell for index %ld", static_cast<long>(idx));
    } else {
        _setIndexForCell(idx, cell);
        _addCellIfNecessary(cell);
    }
    _updateContentSize();
}

void TableView::removeCellAtIndex(ssize_t idx)
{
    if (idx < 0 || _dataSource == nullptr || _container == nullptr) {
        return;
    }
    // The count no longer includes the removed item, which may have been the
    // last one: its index is the count itself.
    const ssize_t count = sourceCellCount();
    // Equality is let through: removing the last of 5 items leaves a count of 4 and an idx of 4.
    if (idx > count) {
        return;
    }
    // Must come before the shift, or the cell after it would take the same index while this one is
    // still in use.
    if (TableViewCell* cell = cellAtIndex(idx)) {
        _moveCellOutOfSight(cell);
    }
    // The data source no longer has the item: the cells after it show the
    // item before theirs, in a container that shrank by it.
    shiftCellIndexes(idx + 1, -1);
    _updateCellPositions();
    // The content size comes before the positions because top-down offsets are measured from the
    // container's height.
    _updateContentSize();
    for (TableViewCell* cell : _cellsUsed) {
        cell->setPosition(_offsetFromIndex(cell->getIdx()));
    }
}

TableViewCell* TableView::dequeueCell()
{
    if (_cellsFreed.empty()) {
        return nullptr;
    }
    TableViewCell* cell = _cellsFreed.at(0);
    // Retained before the erase, which may drop the last reference, then handed to the autorelease
    // pool. The caller has to add or retain the cell if it is to outlive the pool.
    cell->retain();
    _cellsFreed.erase(0);
    cell->autorelease();
    return cell;
}

// Writes each cell's start and, as a last entry, the end of the last cell: sizes 40, 60 and 50
// give 0, 40, 100, 150. Every cell's size is asked for, seen or not. An empty table keeps the
// single entry 0.
void TableView::_updateCellPositions()
{
    const ssize_t count = sourceCellCount();
    _vCellsPositions.assign(static_cast<size_t>(count) + 1, 0.0f);
    _refusedCount = -1;
    if (count > 0) {
        float currentPos = 0;
        for (ssize_t i = 0; i < count; ++i) {
            _vCellsPositions[static_cast<size_t>(i)] = currentPos;
            const Size cellSize = _dataSource->tableCellSizeForIndex(this, i);
            currentPos += _direction == Direction::HORIZONTAL ? cellSize.width : cellSize.height;
        }
        _vCellsPositions[static_cast<size_t>(count)] = currentPos;
    }
}

void TableView::_updateContentSize()
{
    Size size;
    const ssize_t cellsCount = static_cast<ssize_t>(_vCellsPositions.size()) - 1;
    if (cellsCount > 0) {
        const float maxPosition = _vCellsPositions[static_cast<size_t>(cellsCount)];
        if (_direction == Direction::HORIZONTAL) {
            size = Size(maxPosition, _viewSize.height);
        } else {
            size = Size(_viewSize.width, maxPosition);
        }
    }
    setContentSize(size);
    // The offset is reset only when the direction differs from the last layout, so insertions and
    // removals don't take this jump back to the start.
    if (_oldDirection != _direction) {
        if (_direction == Direction::HORIZONTAL) {
            setContentOffset(Vec2(0, 0));
        } else {
            setContentOffset(Vec2(0, minContainerOffset().y));
        }
        _oldDirection = _direction;
    }
}

Vec2 TableView::__offsetFromIndex(ssize_t index)
{
    Vec2 offset;
    const float position = _vCellsPositions[static_cast<size_t>(index)];
    if (_direction == Direction::HORIZONTAL) {
        offset = Vec2(position, 0.0f);
    } else {
        offset = Vec2(0.0f, position);
    }
    return offset;
}

Vec2 TableView::_offsetFromIndex(ssize_t index)
{
    // The last entry is an end and not a cell, so index + 1 must also lie inside the table; other
    // indexes give the zero offset.
    if (index < 0 || static_cast<size_t>(index) + 1 >= _vCellsPositions.size()) {
        return Vec2::ZERO;
    }
    Vec2 offset = __offsetFromIndex(index);
    if (_vordering == VerticalFillOrder::TOP_DOWN && _dataSource != nullptr && _container != nullptr) {
        const Size cellSize = _dataSource->tableCellSizeForIndex(this, index);
        // Measures from the container's top instead of its bottom. In a container 150 high, a cell
        // that starts at 40 and is 60 high gets y = 150 - 40 - 60 = 50.
        offset.y = _container->getContentSize().height - offset.y - cellSize.height;
    }
    return offset;
}

// Binary search over the cells from low up to, but not including, high. With positions 0, 40, 100,
// 150, an offset of 70 is found in cell 1 at the first probe. An offset on a shared edge goes to
// whichever cell is probed first. Before the start the result is 0, and past the end low has moved
// up and the result is -1.
long TableView::__indexFromOffset(Vec2 offset)
{
    long low = 0;
    long high = static_cast<long>(_vCellsPositions.size()) - 1;
    const float search = _direction == Direction::HORIZONTAL ? offset.x : offset.y;
    while (low < high) {
        const long index = low + (high - 1 - low) / 2;
        const float cellStart = _vCellsPositions[static_cast<size_t>(index)];
        const float cellEnd = _vCellsPositions[static_cast<size_t>(index) + 1];
        if (search >= cellStart && search <= cellEnd) {
            return index;
        }
        if (search < cellStart) {
            high = index;
        } else {
            low = index + 1;
        }
    }
    return low > 0 ? -1 : 0;
}

long TableView::_indexFromOffset(Vec2 offset)
{
    const long maxIdx = static_cast<long>(_vCellsPositions.size()) - 2;
    if (_vordering == VerticalFillOrder::TOP_DOWN && _container != nullptr) {
        offset.y = _container->getContentSize().height - offset.y;
    }
    long index = __indexFromOffset(offset);
    if (index != -1) {
        index = std::max(0L, index);
        // With no cells the search gives 0 while maxIdx is below 0, so the answer becomes -1.
        if (index > maxIdx) {
            index = -1;
        }
    }
    return index;
}

void TableView::_moveCellOutOfSight(TableViewCell* cell)
{
    // The delegate is told first, while the cell still has its index and its parent.
    if (_tableViewDelegate != nullptr) {
        _tableViewDelegate->tableCellWillRecycle(this, cell);
    }
    _cellsFreed.pushBack(cell);
    _cellsUsed.eraseObject(cell);
    _isUsedCellsDirty = true;
    // Has to precede reset, which turns the index into -1 and would leave the old one in the set.
    if (_indices != nullptr) {
        _indices->erase(cell->getIdx());
    }
    cell->reset();
    if (_container != nullptr && cell->getParent() == _container) {
        _container->removeChild(cell, true);
    }
}

void TableView::_setIndexForCell(ssize_t index, TableViewCell* cell)
{
    // With the anchor in the lower left corner, the position is the corner that _offsetFromIndex
    // computes.
    cell->setAnchorPoint(Vec2(0.0f, 0.0f));
    cell->setPosition(_offsetFromIndex(index));
    cell->setIdx(index);
}

void TableView::_addCellIfNecessary(TableViewCell* cell)
{
    if (_container != nullptr && cell->getParent() != _container) {
        _container->addChild(cell);
    }
    _cellsUsed.pushBack(cell);
    if (_indices != nullptr) {
        _indices->insert(cell->getIdx());
    }
    // The cell was appended whatever its index, so the list has to be sorted before its ends can
    // be trusted as lowest and highest.
    _isUsedCellsDirty = true;
}

void TableView::scrollViewDidScroll(ScrollView*)
{
    if (_dataSource == nullptr || _container == nullptr) {
        return;
    }
    const ssize_t countOfItems = checkedCellCount("scroll");
    if (countOfItems == 0) {
        return;
    }
    RetainScope keepThis(this);
    // The trimming loops below take front and back as the lowest and highest index, which holds
    // only for a sorted list.
    if (_isUsedCellsDirty) {
        _isUsedCellsDirty = false;
        std::sort(_cellsUsed.begin(), _cellsUsed.end(),
                  [](TableViewCell* a, TableViewCell* b) { return a->getIdx() < b->getIdx(); });
    }
    if (_tableViewDelegate != nullptr) {
        _tableViewDelegate->scrollViewDidScroll(this);
    }

    const long maxIdx = std::max(static_cast<long>(countOfItems) - 1, 0L);
    Vec2 offset = getContentOffset() * -1;
    // Top-down, the first index is at the view's top edge, so the height is added here and taken
    // off again for the last index. At scale 1, with content 1000 high, a view of 200, cells of 50
    // and a content offset of -800, the edges are 1000 and 800; measured from the top they are 0
    // and 200, giving cells 0 to 4.
    if (_vordering == VerticalFillOrder::TOP_DOWN) {
        offset.y = offset.y + _viewSize.height / _container->getScaleY();
    }
    long startIdx = _indexFromOffset(offset);
    // The edge lies past the last cell, as when the table is pulled beyond its end, so the last
    // cell is taken.
    if (startIdx == -1) {
        startIdx = static_cast<long>(countOfItems) - 1;
    }
    if (_vordering == VerticalFillOrder::TOP_DOWN) {
        offset.y -= _viewSize.height / _container->getScaleY();
    } else {
        offset.y += _viewSize.height / _container->getScaleY();
    }
    offset.x += _viewSize.width / _container->getScaleX();
    long endIdx = _indexFromOffset(offset);
    if (endIdx == -1) {
        endIdx = static_cast<long>(countOfItems) - 1;
    }
    endIdx = std::min(endIdx, maxIdx);

    while (!_cellsUsed.empty() && _cellsUsed.front()->getIdx() < startIdx) {
        _moveCellOutOfSight(_cellsUsed.front());
    }
    // Stops at an index above maxIdx as well; those cells are left to the loop after this one.
    while (!_cellsUsed.empty()) {
        const ssize_t idx = _cellsUsed.back()->getIdx();
        if (idx <= maxIdx && idx > endIdx) {
            _moveCellOutOfSight(_cellsUsed.back());
        } else {
            break;
        }
    }
    // Cells beyond a shrunken count go too.
    for (ssize_t i = _cellsUsed.size() - 1; i >= 0; --i) {
        if (_cellsUsed.at(i)->getIdx() > maxIdx) {
            _moveCellOutOfSight(_cellsUsed.at(i));
        }
    }
    // Cells already live are left untouched; only gaps are filled.
    for (long i = startIdx; i <= endIdx; ++i) {
        if (_indices != nullptr && _indices->find(i) != _indices->end()) {
            continue;
        }
        updateCellAtIndex(i);
    }
}

bool TableView::onTouchBegan(Touch* touch, Event* event)
{
    if (!isVisible()) {
        return false;
    }
    const bool touchResult = ScrollView::onTouchBegan(touch, event);
    // Only a lone touch picks a cell. A further touch unhighlights and forgets it, so the gesture
    // doesn't end as a tap.
    if (_touches.size() == 1) {
        const Vec2 point = _container->convertTouchToNodeSpace(touch);
        const long index = _indexFromOffset(point);
        if (index == -1) {
            _touchedCell = nullptr;
        } else {
            // Null when the index has no live cell.
            _touchedCell = cellAtIndex(index);
        }
        if (_touchedCell != nullptr && _tableViewDelegate != nullptr) {
            _tableViewDelegate->tableCellHighlight(this, _touchedCell);
        }
    } else if (_touchedCell != nullptr) {
        if (_tableViewDelegate != nullptr) {
            _tableViewDelegate->tableCellUnhighlight(this, _touchedCell);
        }
        _touchedCell = nullptr;
    }
    return touchResult;
}

void TableView::onTouchMoved(Touch* touch, Event* event)
{
    ScrollView::onTouchMoved(touch, event);
    // Once the touch counts as a drag the cell is dropped, so onTouchEnded reports no tap.
    if (_touchedCell != nullptr && isTouchMoved()) {
        if (_tableViewDelegate != nullptr) {
            _tableViewDelegate->tableCellUnhighlight(this, _touchedCell);
        }
        _touchedCell = nullptr;
    }
}

void TableView::onTouchEnded(Touch* touch, Event* event)
{
    if (!isVisible()) {
        // Nothing is reported, but the touch and the touched cell go.
        _touchedCell = nullptr;
        ScrollView::onTouchEnded(touch, event);
        return;
    }
    if (_touchedCell != nullptr) {
        Rect bb = getBoundingBox();
        if (_parent != nullptr) {
            // The box is in the parent's coordinates and the touch in world ones, so the origin is
            // converted before the comparison.
            bb.origin = _parent->convertToWorldSpace(bb.origin);
        }
        if (bb.containsPoint(touch->getLocation()) && _tableViewDelegate != nullptr) {
            // The handlers may reload the table or clear _touchedCell; the reference and the local
            // pointer keep the cell usable for both calls.
            RetainScope keepCell(_touchedCell);
            TableViewCell* cell = _touchedCell;
            _tableViewDelegate->tableCellUnhighlight(this, cell);
            _tableViewDelegate->tableCellTouched(this, cell);
        }
        _touchedCell = nullptr;
    }
    ScrollView::onTouchEnded(touch, event);
}

void TableView::onTouchCancelled(Touch* touch, Event* event)
{
    ScrollView::onTouchCancelled(touch, event);
    if (_touchedCell != nullptr) {
        if (_tableViewDelegate != nullptr) {
            _tableViewDelegate->tableCellUnhighlight(this, _touchedCell);
        }
        _touchedCell = nullptr;
    }
}

} // namespace kite::extension
