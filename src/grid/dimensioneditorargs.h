#pragma once
// What the dimension values dialog reports after it closed: the argument of the pivot grid
// control's OnCloseDimensionEditor. The old display name, attribute and sort type are those
// the dimension had when the dialog opened; the four member flags are set only by OK.

#include "foundation/enumerations.h"

#include <QString>

namespace kv {

class TDimensionState;

class TCloseDimensionEditorArgs : public TEventArgs {
public:
    void Clear() override { *this = TCloseDimensionEditorArgs(); }

    TDimensionState* DimensionState = nullptr;
    bool DisplayNameChanged = false;
    QString OldDisplayName;
    bool AttributeChanged = false;
    QString OldAttribute;
    bool SortTypeChanged = false;
    TDimSortType OldSortType = dsDatabase;
    bool FilterChanged = false;
    bool GroupsChanged = false;
    bool MemberHierarchyChanged = false;
    bool MemberNamesChanged = false;
};

} // namespace kv
