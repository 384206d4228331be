#pragma once
// The decisions of the pivot cell grid that need no widget: which kind of cell a coordinate
// is, the heat-map colour, colour mixing for subtotals and fixed-cell shading, word wrap with
// an exchangeable text measurer, fitting the fixed columns to the control, and the checks on
// column widths that come from files.

#include "grid/gridtypes.h"
#include "view/pivotlayout.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kv {

// The kind of the cell at data coordinates (X, Y) of Layout, which shows LeafColumns data
// columns (visible leaf sub-level nodes). Raw column c = X + DimsCol + OffsetCol, raw row
// r = Y + DimsRow + OffsetRow; the first test that holds decides:
//   X < -999 or X >= LeafColumns             ctNone
//   data column and data row                 ctData
//   DimsCol > 0, a sub-level row, row-label column    ctRowCaption
//   DimsRow > 0, a column-label row, row-label column ctColCaption
//   DimsCol > 0, data row, row-label column           ctRowLabel
//   DimsRow > 0, data column, column-label row        ctColLabel
//   data column, row DimsRow / DimsRow + 1 / + 2      ctColSumLabel / ctColFuncLabel /
//                                                     ctColSubFuncLabel
//   otherwise                                         ctNone
TInternalGridCellType ClassifyGridCell(const TGridLayout& layout, int leafColumns, int x, int y);

// Heat colour of X in 0..1 (values outside are taken as the nearer end; NaN as 0): hue
// round((1 - X) * 240) degrees, saturation trunc(X * 50) + 50 %, lightness 50 %, converted
// from HSL with each channel rounded from 0..1 * 255 (halves to even). 1 is red, 0 blue.
QColor HeatColor(double x);
// The fraction of Value between Mi and Ma for the schema (the highest hot or cold); false
// when the range is empty or any of the three is not finite (no heat colour then).
bool HeatFraction(double value, double mi, double ma, TkvcColorSchema schema, double& x);
// Each of red, green and blue the integer mean of the two colours' bytes.
QColor MeanColor(const QColor& a, const QColor& b);
// Each channel multiplied by Factor and limited to 255.
QColor ScaleColor(const QColor& c, double factor);

// Width of a text in pixels; the grid measures with its font, tests with fixed widths.
class ITextMeasurer {
public:
    virtual ~ITextMeasurer() = default;
    virtual int TextWidth(const QString& text) const = 0;
};

// The lines of Text wrapped to Width: words are separated by blanks, a word fits when its
// width is strictly less than Width, a word that does not fit on a line of its own is cut into
// the longest pieces that do, and wrapping stops (dropping the rest) where not even one
// character fits.
QStringList WrapText(const QString& text, int width, const ITextMeasurer& measurer);

// New widths of the fixed columns so that together they take at most three quarters of a
// control ControlWidth wide (each column wider than 5 pixels scaled down, at least 6) and, when
// they take less than a fiftieth of it, at least that much (each column wider than 0 scaled up,
// at least 5); integer arithmetic. Unchanged when nothing applies or the widths sum to 0 or
// less.
std::vector<int> FitFixedColumnWidths(int controlWidth, std::vector<int> widths);

// A column width read from a file, limited to 0..32767 so that it cannot break hit testing or
// overflow pixel sums.
int ClampColumnWidth(int64_t width);

} // namespace kv
