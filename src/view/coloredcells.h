#pragma once
// Hot/cold colouring: the cells related to a chosen data cell, with the range of their values.
// The drawing control shades each listed cell between Mi and Ma, the grid's colour schema
// telling which end is hot.
//
// Related cells: for a sub-function that compares along a row (rank, share, difference,
// running sum "by row") the cells of the same row under the column labels of the chosen
// column's sibling list (leaf siblings, and the totals of expanded siblings); for every other
// sub-function the cells of the same column under the related row labels, the same way. A
// total label stands in its parent's place. Only cells with a finite value are listed.

#include "foundation/enumerations.h"

#include <memory>
#include <vector>

namespace kv {

class TGridSummaryArray;

struct TColoredCoord {
    int Col;
    int Row;
};

class TColoredCells {
public:
    // The listed cell at data coordinates (Col, Row), or nullptr.
    const TColoredCoord* FindColRowItem(int col, int row) const;
    const std::vector<TColoredCoord>& Items() const { return FItems; }
    int Count() const { return static_cast<int>(FItems.size()); }
    // Lists the cell and widens Mi..Ma; a NaN or infinite value is left out.
    void Add(int col, int row, double value);

    int SumID = -1;
    TFunction Fun = stSum;
    TSubFunction SubFun = sstValue;
    double Mi = 0;
    double Ma = 0;

private:
    std::vector<TColoredCoord> FItems;
};

// True for the sub-functions that compare a cell with the cells of its row.
bool IsRowSenseSubFunction(TSubFunction subFun);

// The cells related to data cell (Col, Row) of the current layout: Array's numbering and the
// host's visible column sub-level leaves (one per data column). nullptr when the cell lies
// outside the data, there are no data columns, or no related cell has a value.
std::unique_ptr<TColoredCells> BuildColoredCells(int row, int col, TGridSummaryArray& array);

} // namespace kv
