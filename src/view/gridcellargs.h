#pragma once
// TGridCellArgs: one cell of the pivot layout as the cell events see it, for drawing, clicking
// and exporting. The label, sub-level and dimension pointers are the grid's live objects and
// stay valid only until its next change.

#include "foundation/enumerations.h"
#include "view/viewtypes.h"

#include <QString>

namespace kv {

class TDimensionState;
class TLabelNode;
class TSubLevelNode;

class TGridCellArgs : public TEventArgs {
public:
    TGridCellArgs() { TGridCellArgs::Clear(); }

    // enNone, no coordinates (-1), no pointers, value 0, empty text, not null.
    void Clear() override;
    // Copies the TGridCellArgs part of Source (nothing when Source is another kind).
    void Assign(const TEventArgs& source) override;
    // A label cell names the same node on both axes.
    void SetLabelNode(TLabelNode* node) {
        RowLabelNode = node;
        ColLabelNode = node;
    }

    TExportNodeType CellType = enNone;
    // Data coordinates (data cells; -1 elsewhere).
    int Row = -1;
    int Col = -1;
    TDimensionState* DimState = nullptr;
    TLabelNode* ColLabelNode = nullptr;
    TLabelNode* RowLabelNode = nullptr;
    TSubLevelNode* SubLevelNode = nullptr;
    double Value = 0;
    QString ValueString;
    int SumInfoID = -1;
    TFunction Fun = stSum;
    TSubFunction SubFun = sstValue;
    // The data cell has no value (Value is 0 then).
    bool IsNull = false;
};

} // namespace kv
