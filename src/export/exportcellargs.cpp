/*
 * Resets the cell record to an empty visible cell and copies one record into another; a source of
 * another type leaves the target unchanged.
 */
#include "export/exportcellargs.h"

namespace kv {

void TExportCellEventArgs::Clear() {
    CellType = enNone;
    Row = -1;
    Col = -1;
    DimState = nullptr;
    ColLabelNode = nullptr;
    RowLabelNode = nullptr;
    SubLevelNode = nullptr;
    Value = 0;
    IsNull = false;
    ColSpan = 0;
    RowSpan = 0;
    Borders = 0;
    Height = 0;
    Visible = true;
    Color = QColor(0, 0, 0);
    Alignment = taLeftJustify;
    FFormatString.clear();
    // Null makes FormatString() return the record's own text, cleared just above.
    FFormatRef = nullptr;
    UseValueString = false;
    Covered = false;
    FValueString.clear();
    FTextRef = nullptr;
}

void TExportCellEventArgs::Assign(const TEventArgs& source) {
    if (const auto* s = dynamic_cast<const TExportCellEventArgs*>(&source))
        *this = *s;
}

} // namespace kv
