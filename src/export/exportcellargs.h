#pragma once
// The record of one exported cell (or header and footer line): what the exporter fills for
// every cell from the export structure and the options, what the cell events may change, and
// what the format then writes. One instance lives in each exporter and is refilled per cell.

#include "export/exporttypes.h"
#include "foundation/enumerations.h"
#include "view/viewtypes.h"

#include <QColor>
#include <QString>

namespace kv {

class TDimensionState;
class TLabelNode;
class TSubLevelNode;

class TExportCellEventArgs : public TEventArgs {
public:
    TExportCellEventArgs() { Clear(); }

    // Type enNone, Col = Row = -1, no nodes, no text, not null; spans 0, no borders, height 0,
    // visible, colour 0 (black), left-aligned, no format, UseValueString false, not covered.
    void Clear() override;
    void Assign(const TEventArgs& source) override;

    // The cell's own part, as a drawn grid cell has it.
    TExportNodeType CellType = enNone;
    int Row = -1;
    int Col = -1;
    TDimensionState* DimState = nullptr;
    TLabelNode* ColLabelNode = nullptr;
    TLabelNode* RowLabelNode = nullptr;
    TSubLevelNode* SubLevelNode = nullptr;
    double Value = 0;
    bool IsNull = false;

    // What the format writes.
    int ColSpan = 0;
    int RowSpan = 0;
    TkvCellBorders Borders = 0;
    double Height = 0;
    bool Visible = true;
    TkvFont Font;
    QColor Color;
    TAlignment Alignment = taLeftJustify;
    // The text is what a format writes even for a data cell (a handler set it).
    bool UseValueString = false;
    // A cell that another cell's span covers and that is not written on this page: the format
    // writes nothing for it.
    bool Covered = false;

    const QString& ValueString() const { return FTextRef ? *FTextRef : FValueString; }
    // Sets the text and UseValueString.
    void SetValueString(const QString& text) {
        PutText(text);
        UseValueString = true;
    }
    // Sets the text alone (the exporter's own filling).
    void PutText(const QString& text) {
        FValueString = text;
        FTextRef = nullptr;
    }
    // Shows Text, a string of the export structure, without copying it: the record is refilled
    // long before the structure goes.
    void ReferText(const QString& text) { FTextRef = &text; }

    // The number format of a data cell.
    const QString& FormatString() const { return FFormatRef ? *FFormatRef : FFormatString; }
    void SetFormatString(const QString& format) {
        FFormatString = format;
        FFormatRef = nullptr;
    }
    // Shows Format, a string of the export structure, without copying it.
    void ReferFormatString(const QString& format) { FFormatRef = &format; }

private:
    QString FValueString;
    const QString* FTextRef = nullptr;
    QString FFormatString;
    const QString* FFormatRef = nullptr;
};

} // namespace kv
