#pragma once
// Value types shared by the exporter framework and its formats: the stored enumerations, the
// length records, the font a cell is written with, the result of an export, and the unit and
// colour conversions.

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

namespace kv {

// Unit of every length an exporter stores; a dot is 1/72 inch.
enum TMeasureUnits : uint8_t { muMM, muInch, muDot };
// Encoding of the text written to the stream.
enum TUnicodeCharSet : uint8_t { csWindows, csUTF_8, csUTF_16BE, csUTF_16LE };
// Which data cells are exported.
enum TExportArea : uint8_t { eaEntireGrid, eaSelectedRange, eaCustom };
// Border line weight of the spreadsheet formats.
enum TExcelBordersWeight : uint8_t { bwHairline, bwMedium, bwThick, bwThin };

// Which option fonts were changed (a set of 1 << value).
enum TFontValue : uint8_t { fvCaptionFont, fvLabelFont, fvDataFont };
using TFontValues = unsigned;

// Sides of a cell that get a border (a set of 1 << value).
enum TkvCellBorder : uint8_t { cbLeft, cbTop, cbRight, cbBottom };
using TkvCellBorders = unsigned;
inline constexpr TkvCellBorders kAllBorders =
    (1u << cbLeft) | (1u << cbTop) | (1u << cbRight) | (1u << cbBottom);

// Which values of a header or footer were set explicitly (a set of 1 << value).
enum TkvColontitleValue : uint8_t { cvVisible, cvFont };
using TkvColontitleValues = unsigned;

// In the exporter's units.
struct TkvSize {
    double Width = 0;
    double Height = 0;
};
struct TkvRect {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
};
// A block of grid cells, all bounds inclusive (column Left..Right, row Top..Bottom).
struct TkvCellRange {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    friend bool operator==(const TkvCellRange&, const TkvCellRange&) = default;
};

// A font as the exporters write it: face, size in points and styles, and the text colour that
// a drawing font carries with it.
struct TkvFont {
    QFont Font;
    QColor Color = QColor(Qt::black);
    friend bool operator==(const TkvFont& a, const TkvFont& b) {
        return a.Font == b.Font && a.Color == b.Color;
    }
};

// The system default font; Arial 12 pt where no font is known (no GUI application).
TkvFont SystemDefaultFont();

// What an export did. Nothing is written (and no file created or touched) unless the result
// is Written.
enum class TExportResult { Written, NothingToExport, Cancelled };

// A length in From converted to To.
double ConvertUnits(double value, TMeasureUnits from, TMeasureUnits to);
// X rounded to two decimals (x * 100 rounded to the nearest integer, halves to even, over 100).
double RoundTo2(double x);

// Six upper-case hexadecimal digits in red, green, blue order; an invalid colour (none) gives
// "000000".
QString ColorText(const QColor& color);

} // namespace kv
