/*
 * Keeps the settings of one export and tells a font that was chosen from one that is merely the
 * default. A font setter records its bit in FChangedFonts and advances FFontGeneration, so a
 * reader that remembers the generation can see that its font is out of date. Assign sends fonts
 * through those same setters and copies the plain settings directly.
 */
#include "export/exportoptions.h"

#include <QLocale>

namespace kv {

TExportOptions::TExportOptions()
    : FCaptionFont(SystemDefaultFont()), FLabelFont(FCaptionFont), FDataFont(FCaptionFont),
      FDecimalSeparator(QLocale().decimalPoint()) {}

void TExportOptions::SetCaptionFont(const TkvFont& font) {
    FCaptionFont = font;
    FChangedFonts |= 1u << fvCaptionFont;
    ++FFontGeneration;
}

void TExportOptions::SetLabelFont(const TkvFont& font) {
    FLabelFont = font;
    FChangedFonts |= 1u << fvLabelFont;
    ++FFontGeneration;
}

void TExportOptions::SetDataFont(const TkvFont& font) {
    FDataFont = font;
    FChangedFonts |= 1u << fvDataFont;
    ++FFontGeneration;
}

void TExportOptions::SetDecimalSeparator(const QString& value) {
    qsizetype begin = 0;
    qsizetype end = value.size();
    // Begin never passes end, so a value of blanks alone gives an empty separator. A space, a
    // comma and a tab give just the comma.
    while (begin < end && value[begin].unicode() < 33)
        ++begin;
    while (end > begin && value[end - 1].unicode() < 33)
        --end;
    FDecimalSeparator = value.mid(begin, end - begin);
}

void TExportOptions::Assign(const TExportOptions& source) {
    PrintColCaptions = source.PrintColCaptions;
    PrintRowCaptions = source.PrintRowCaptions;
    PrintEmptyWhenZero = source.PrintEmptyWhenZero;
    UseFontStyles = source.UseFontStyles;
    DrawBorders = source.DrawBorders;
    BordersWeight = source.BordersWeight;
    FormatNulls = source.FormatNulls;
    CharacterSet = source.CharacterSet;
    MergeCells = source.MergeCells;
    ExportArea = source.ExportArea;
    ExportFormatString = source.ExportFormatString;
    CaptionColor = source.CaptionColor;
    LabelColor = source.LabelColor;
    DataColor = source.DataColor;
    // A font unmarked in the source leaves this object's font and mark alone, so the marks
    // afterwards are those of both.
    if (source.FChangedFonts & (1u << fvCaptionFont))
        SetCaptionFont(source.FCaptionFont);
    if (source.FChangedFonts & (1u << fvLabelFont))
        SetLabelFont(source.FLabelFont);
    if (source.FChangedFonts & (1u << fvDataFont))
        SetDataFont(source.FDataFont);
}

} // namespace kv
