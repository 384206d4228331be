#pragma once
// The options every exporter owns: which parts of the grid are written, how values become
// text, fonts, colours, borders and the text encoding. Defaults are those of a new exporter.

#include "export/exporttypes.h"

#include <QColor>
#include <QString>

namespace kv {

class TExportOptions {
public:
    TExportOptions();

    // The fixed (column-header) rows are exported. Default true.
    bool PrintColCaptions = true;
    // The fixed (row-header) columns are exported. Default true.
    bool PrintRowCaptions = true;
    // A data value of exactly 0 is written as an empty cell. Default false.
    bool PrintEmptyWhenZero = false;
    // Formats that can carry fonts write face, size, colour and styles. Default false.
    bool UseFontStyles = false;
    // Every cell gets all four borders. Default true.
    bool DrawBorders = true;
    // Line weight of spreadsheet borders. Default bwThin.
    TExcelBordersWeight BordersWeight = bwThin;
    // An empty data cell is written as 0 in its format instead of nothing. Default false.
    bool FormatNulls = false;
    // Encoding of the text formats. Default csWindows (the process's 8-bit code page).
    TUnicodeCharSet CharacterSet = csWindows;
    // Label cells that span several cells are written as merged cells. Default true.
    bool MergeCells = true;
    // Which data cells are exported. Default eaEntireGrid.
    TExportArea ExportArea = eaEntireGrid;
    // Spreadsheet formats carry each cell's number format. Default false.
    bool ExportFormatString = false;

    // Fonts of the corner cells, the header cells and the data cells; the system default font
    // until set. Setting one marks it changed.
    const TkvFont& CaptionFont() const { return FCaptionFont; }
    const TkvFont& LabelFont() const { return FLabelFont; }
    const TkvFont& DataFont() const { return FDataFont; }
    void SetCaptionFont(const TkvFont& font);
    void SetLabelFont(const TkvFont& font);
    void SetDataFont(const TkvFont& font);
    // The fonts set since construction.
    TFontValues ChangedFonts() const { return FChangedFonts; }
    // Counts the settings of the fonts: a font taken before stays valid while it is unchanged.
    unsigned FontGeneration() const { return FFontGeneration; }

    // Backgrounds of the corner, header and data cells; white by default. An invalid colour
    // (none) reads as white.
    QColor CaptionColor = QColor(Qt::white);
    QColor LabelColor = QColor(Qt::white);
    QColor DataColor = QColor(Qt::white);

    // Replaces the system decimal separator in every formatted number; the system's at first.
    // The setter trims characters below 33 from both ends.
    const QString& DecimalSeparator() const { return FDecimalSeparator; }
    void SetDecimalSeparator(const QString& value);

    // Copies everything but DecimalSeparator; a font only when Source marks it changed.
    void Assign(const TExportOptions& source);

private:
    TkvFont FCaptionFont;
    TkvFont FLabelFont;
    TkvFont FDataFont;
    TFontValues FChangedFonts = 0;
    unsigned FFontGeneration = 0;
    QString FDecimalSeparator;
};

} // namespace kv
