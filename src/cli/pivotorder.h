#pragma once
// The order and size of velmora-cube pivot's rows:
//   --sort SUMMARY[:FUNCTION][:asc|desc]  the rows ordered by that summary's column over all
//       columns (the column total, or the only column), children before their parents, totals
//       where the total placement puts them (the grid's value sorting); the function defaults
//       to the first one shown for the summary, the direction to asc.
//   --top N[:D]  the N largest members of the innermost row dimension (or of row dimension D)
//       under every parent label kept, the rest folded into one member (topmembers.h).

#include "foundation/enumerations.h"

#include <QString>

#include <optional>

namespace kv {
class TGridInfo;
class TLabelNode;
} // namespace kv

namespace kv::cli {

struct TSortOption {
    QString Summary;
    QString Function; // empty: the first one shown
    bool Descending = false;
};
// False and Error set for a value that is not SUMMARY[:FUNCTION][:asc|desc].
bool ParseSortOption(const QString& value, TSortOption& sort, QString& error);

struct TTopOption {
    int Count = 0;
    QString Dimension; // empty: the innermost row dimension
};
// False and Error set unless N is a positive number.
bool ParseTopOption(const QString& value, TTopOption& top, QString& error);

// A summary's column: the settings entry, the function and the sub-function of its cells.
struct TValueColumn {
    int SumInfoID = -1;
    TFunction Fun = stSum;
    TSubFunction SubFun = sstValue;
};

// The column that Sort names among those the grid shows: the summary by its display name, the
// function as the function options name it (functionnames.h), the sub-function the value when
// it is shown, else the first shown. Raises Exception for unknown names and for a function the
// grid does not show for the summary.
TValueColumn ResolveSortColumn(TGridInfo& grid, const TSortOption& sort);
// The first data column's summary, function and sub-function.
TValueColumn FirstShownColumn(TGridInfo& grid);

// Orders the rows by Column over all columns. Raises Exception when the grid shows no such
// column (the column totals are hidden while column dimensions are laid out).
void SortRows(TGridInfo& grid, const TValueColumn& column, bool descending);

} // namespace kv::cli
