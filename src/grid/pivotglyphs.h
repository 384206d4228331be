#pragma once
// The glyphs of the pivot grid control, drawn by the program itself: the corner tool buttons
// (GRIDTOOL dimension map, SUMTOOL summaries, MOREICONS pivot states; MOREICONS is 13 pixels
// wide), the member-editor button of a dimension panel (DIMACTIVE and DIMDRILL on the row and
// column strips without and with a member filter, DIMINACTIVE and DIMINDRILL the same on the
// filter strip) and the toggle button of the strips (kvTogglePivot). Needs a GUI application.

#include <QPixmap>
#include <QString>

namespace kv {

enum TPivotGlyph {
    pgGridTool,
    pgSumTool,
    pgMoreIcons,
    pgDimActive,
    pgDimDrill,
    pgDimInactive,
    pgDimInDrill,
    pgTogglePivot
};

// 16 x 16 pixels, MOREICONS 8 x 16.
QPixmap PivotGlyph(TPivotGlyph glyph);
// The resource-style name ("GRIDTOOL", "DIMDRILL", "kvTogglePivot", ...).
QString PivotGlyphName(TPivotGlyph glyph);

} // namespace kv
