/*
 * Resets a cell event's arguments to those of no cell, or copies them from another event.
 */
#include "view/gridcellargs.h"

namespace kv {

void TGridCellArgs::Clear() {
    CellType = enNone;
    Row = -1;
    Col = -1;
    DimState = nullptr;
    ColLabelNode = nullptr;
    RowLabelNode = nullptr;
    SubLevelNode = nullptr;
    Value = 0;
    ValueString.clear();
    SumInfoID = -1;
    Fun = stSum;
    SubFun = sstValue;
    IsNull = false;
}

void TGridCellArgs::Assign(const TEventArgs& source) {
    // A source of another kind casts to null and leaves this object unchanged. Node pointers are
    // copied as they are, so both objects share the same nodes.
    const auto* s = dynamic_cast<const TGridCellArgs*>(&source);
    if (!s || s == this)
        return;
    CellType = s->CellType;
    Row = s->Row;
    Col = s->Col;
    DimState = s->DimState;
    ColLabelNode = s->ColLabelNode;
    RowLabelNode = s->RowLabelNode;
    SubLevelNode = s->SubLevelNode;
    Value = s->Value;
    ValueString = s->ValueString;
    SumInfoID = s->SumInfoID;
    Fun = s->Fun;
    SubFun = s->SubFun;
    IsNull = s->IsNull;
}

} // namespace kv
