#pragma once
// Enumerations and event arguments shared by the view model of a pivot grid.

#include "foundation/enumerations.h"

#include <QString>

#include <cstdint>

namespace kv {

class TDimensionState;
class TLabelNode;

// Kind of a grid event; the receivers get it ORed with the flags below.
enum TGridInfoEvent : uint32_t {
    geSourceChange,
    gePivot,
    geNewGridLayout,
    geToggleDimValue,
    geRowsSort,
    geColsSort,
    gePivotStateChange,
    geAggregateChanged,
    gePageChanged,
    geKorvaneChanged,
    geSubLevelNodeChanged,
    geTotalAppearanceChanged,
    geInitPivotState,
    geCellCommentChanged
};

// Flags travelling with a grid event.
inline constexpr uint32_t kGridEventKeepScroll = 0x80000000u;
inline constexpr uint32_t kGridEventFollowDrill = 0x40000000u;
// Low bits of an event parameter that hold the TGridInfoEvent.
inline constexpr uint32_t kGridEventKindMask = 0x7Fu;

enum TPivotOperation : uint8_t {
    opMoveDim,
    opSwapDims,
    opDrillDown,
    opDrillUp,
    opFilter,
    opNewGroup,
    opGroup,
    opUnGroup,
    opClearGroup,
    opDeleteGroup
};

// Depth of the column sub-headers: summary, function, sub-function.
enum TSubLevelNodeType : uint8_t { ltSummary, ltFunction, ltSubFunction };

// What a cell of an export structure holds.
enum TExportNodeType : uint8_t {
    enNone,
    enData,
    enDimLabel,
    enDimCaption,
    enFunction,
    enSubFunction,
    enSummary
};

enum TValueSortType : uint8_t { soAscending, soDescending, soNone };

// Arguments of BeforePivot / AfterPivot. One instance per grid, reused for every operation.
class TPivotEventArgs : public TEventArgs {
public:
    TPivotEventArgs() { Clear(); }
    void Clear() override {
        FDimState = nullptr;
        FDimState2 = nullptr;
        FAllowOperation = false;
        FOperation = opMoveDim;
        FNewDimIndex = -1;
        FNewDimGroup = dgNone;
        FLabelNode = nullptr;
        FMemberIndex = -1;
        FMemberName.clear();
        FGroupIndex = -1;
    }

    TDimensionState* FDimState;
    TDimensionState* FDimState2;
    bool FAllowOperation;
    TPivotOperation FOperation;
    int FNewDimIndex;
    TDimGroup FNewDimGroup;
    TLabelNode* FLabelNode;
    int FMemberIndex;
    QString FMemberName;
    int FGroupIndex;
};

} // namespace kv
