#pragma once
// The main window's handlers of its pivot grid: cell drawing, the member order of the
// date-derived dimensions, and the two sub-functions of its own.

#include "grid/cellgridargs.h"
#include "view/pivotsummaryarray.h"

#include <QColor>

namespace kv {
class TDimensionState;
class TGridInfo;
} // namespace kv

namespace cs {

// Data cells of a total row or column.
inline const QColor kTotalCellColor{248, 244, 214};

// Data cells in a total row or column get kTotalCellColor. Labels: blue text when the label
// has a member or hierarchy button, purple for a total; with ShowCountInLevel a collapsed
// label that could expand shows " (n)" after its text, n being its children without the
// total.
void GridDrawCell(kv::TDrawCellEventArgs& args, kv::TGridInfo& gridInfo, bool showCountInLevel);

// The order of two members of a dimension sorted with the custom sort, by the dimension's
// field: Month_ fields by calendar month, DayOfWeek_ fields by weekday (Sunday first),
// DayAsString_ fields by date (dd.mm.yyyy, else the locale's short date); any other field 0
// (member order). A text that is no month, weekday or date sorts after every one that is, and
// equal to the others like it.
int GridCompareDimensionMembers(const kv::TDimensionState& dimState, int index1, int index2);
// The same on two member texts, for the field name given.
int CompareDateDerivedTexts(const QString& fieldName, const QString& text1, const QString& text2);

// The calculators of the user sub-functions 1 (value * 100 / the value of the row before) and
// 2 (value * 100 / the value of the column before): none in the first row (column) or when
// either value is empty, 0 when the earlier value is within 0.001 of zero. Other
// sub-functions keep what Calculator holds.
void GridGetSubFunctionCalculator(kv::TSubFunction subFun, kv::TSubFunctionCalculator& calculator);
// The value rule of both, from the cell's value and the earlier one.
bool PercentOfPrevious(const kv::TDataCell& cell, const kv::TDataCell& previous, double& result);

} // namespace cs
