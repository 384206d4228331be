#pragma once
// The pivot grid as a table that loads into a data frame (`pivot --format csv --header single`):
// one header row, then one row per data row of the grid.
//
// Header: a column per row-label column of the grid, named by its dimension's caption (the
// deeper levels of a hierarchy as "Caption 2", "Caption 3", ...), then a column per data column,
// named "Summary Function[ Sub-function]" (the sub-function only when it is not the plain value),
// preceded by the column labels over it as "Label / Label: " when there are column dimensions.
// A name that would repeat gets " (2)", " (3)", ...
// Rows: each row label stands on every row it spans; the columns a label spans to the right
// (a total label across the deeper levels) are empty. Values are plain numbers
// (export/plainnumber.h: the shortest text that reads back as the same double, without an
// exponent for ordinary magnitudes); an empty cell is empty.
// RFC 4180 quoting, lines end with CRLF.

#include <QTextStream>

namespace kv {
class TGridExportStructure;
} // namespace kv

namespace kv::cli {

void WritePivotFlatCsv(const TGridExportStructure& grid, QTextStream& out);

} // namespace kv::cli
