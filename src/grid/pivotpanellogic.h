#pragma once
// The decisions of the pivot grid control that need no widget: where a dropped dimension panel
// goes, the height of a dimension panel, how its caption is split into lines, where a press may
// start a drag, and how the corner tool buttons are packed.

#include "grid/cellgridlogic.h"
#include "view/dimposition.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv {

// The strip a pivot panel stands for.
enum TPivotPanelStyle { psRows, psColumns, psPages };

// The area of the pivot a strip shows: psRows dgRow, psColumns dgCol, psPages dgPage.
TDimGroup PivotPanelGroup(TPivotPanelStyle style);

// A dimension panel dropped onto a strip. Positions are in the coordinates of the strips'
// inner panels (which hold the dimension panels, scrolled or not): PanelPos is the dragged
// panel's top-left, DropPos the point of the drop.
struct TDimDrop {
    TPivotPanelStyle SourceStyle = psRows;
    QPoint PanelPos;
    int DimID = -1;
    TPivotPanelStyle TargetStyle = psRows;
    QPoint DropPos;
    int PivotWidth = 0;  // width of one dimension panel
    int PivotHeight = 0; // height of one dimension panel
};

// The move a drop asks for, or nothing:
//   - from the filter strip onto the filter strip: nothing;
//   - the source index is round(left / PivotWidth) on the column and filter strips and
//     round(top / PivotHeight) on the row strip, the target index round(X / PivotWidth) or
//     round(Y / PivotHeight) alike, rounded to the nearest integer with halves to the even one;
//     a drop onto the filter strip always has target index 0;
//   - a source on the filter strip is found by its DimID in PageDimIDs (nothing when absent);
//   - within one strip, a target index equal to the source index or one past it puts the
//     dimension back where it was: nothing;
//   - a panel size of 0 or less, or a point that is not finite after division: nothing.
std::optional<std::pair<TDimSource, TDimTarget>> DropDecision(const TDimDrop& drop,
                                                              const std::vector<int>& pageDimIDs);

// Height of one dimension panel for a bold "W" of H pixels (16 when it cannot be measured, that
// is H <= 0) and Lines caption lines (below 1 counts as 1): max(H, 18) + H * (Lines - 1) + 2.
int DimPanelHeight(int h, int lines);

// The caption of a dimension panel split into at most MaxLines lines: the first line has
// FirstWidth pixels (beside the member-editor button), the others OtherWidth. Each line takes
// the longest part of the rest that fits, broken after the last blank within it (a word longer
// than the line is cut), with its blanks trimmed; what does not fit into MaxLines lines is left
// out. A line into which not even one character fits ends the split.
QStringList SplitPanelCaption(const QString& caption, int firstWidth, int otherWidth, int maxLines,
                              const ITextMeasurer& measurer);

// A left press at Pos on a dimension panel of Size may start a drag: everywhere except the two
// small zones at its right edge (x from width - 18 to width - 5, y from 3 to 16 or 21 to 34).
bool DragStartAllowed(const QPoint& pos, const QSize& size);

// Left edges of the visible corner tool buttons, packed from x = 3 in steps of 20; hidden
// buttons get -1.
std::vector<int> PackCornerButtons(const std::vector<bool>& visible);

} // namespace kv
