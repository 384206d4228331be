#pragma once
// The dimension states of one grid (one per cube dimension, indexed by dimension ID) and the
// batching of their change notifications into one grid event.
//
// A flush ORs the bits of every state changed since the last one and delivers at most one
// event to the sink:
//   only bits 1, 2, 4        geNewGridLayout with flags 0xC0000000
//   highest bit 8            geTotalAppearanceChanged
//   highest bit 16           per state with bit 16: row area -> rows, column area -> columns;
//                            both geAggregateChanged, columns geColsSort, rows geRowsSort,
//                            neither nothing
//   any bit of 32 or above   the aggregation is discarded, then gePageChanged

#include "foundation/enumerations.h"
#include "view/streameddimstate.h"
#include "view/viewtypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TDimensionState;
class TGridInfo;

// Receives the one event of a flush. DiscardAggregates is set when the event must first drop
// every aggregation result (groups, visibility, full rebuild).
class IDimensionStatesSink {
public:
    virtual ~IDimensionStatesSink() = default;
    virtual void DimensionStatesChanged(TGridInfoEvent event, uint32_t flags,
                                        bool discardAggregates) = 0;
};

class TDimensionStates {
public:
    // GridInfo (may be null for a detached list) gives the states their grid's hooks; Sink
    // (may be null) receives the flushed events.
    explicit TDimensionStates(TGridInfo* gridInfo = nullptr, IDimensionStatesSink* sink = nullptr);
    ~TDimensionStates();
    TDimensionStates(const TDimensionStates&) = delete;
    TDimensionStates& operator=(const TDimensionStates&) = delete;

    TGridInfo* GridInfo() const { return fGridInfo; }
    void SetSink(IDimensionStatesSink* sink) { FSink = sink; }

    int Count() const { return static_cast<int>(FItems.size()); }
    TDimensionState& operator[](int index) const { return *FItems[static_cast<size_t>(index)]; }
    TDimensionState& Add(std::unique_ptr<TDimensionState> state);
    // Frees every state; pending changes are dropped.
    void Clear();
    // Null outside 0 .. Count - 1.
    TDimensionState* FindDimID(int dimID) const;
    // First state whose display name / field name equals Name (ASCII-only case folding), or null.
    TDimensionState* FindDisplayName(const QString& name) const;
    TDimensionState* FindFieldName(const QString& name) const;

    // A new list with one saved state per dimension, owned by the caller.
    std::unique_ptr<TStreamedDimStates> BuildStreamedDimStates(TMembersSaveMode mode) const;

    // Batching: changes registered while an update is open are flushed by the EndUpdate that
    // brings the counter back to 0.
    void BeginUpdate() { ++FUpdateCounter; }
    void EndUpdate();
    int UpdateCounter() const { return FUpdateCounter; }
    void RegisterChange(TDimensionState& state, int changeType);

private:
    void flush();

    TGridInfo* fGridInfo;
    IDimensionStatesSink* FSink;
    int FUpdateCounter = 0;
    std::vector<TDimensionState*> FChangedDimensions;
    std::vector<int> FChangeTypes;
    std::vector<std::unique_ptr<TDimensionState>> FItems;
};

} // namespace kv
