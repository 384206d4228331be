/*
 * Owns the states and merges the changes they report into grid events. RegisterChange files a
 * state's bits beside its pointer in two parallel vectors; flush then runs at once, or from the
 * EndUpdate that closes the outermost update. It empties the vectors, refreshes each changed
 * state's filtered flag and picks at most one event from the combined bits.
 */
#include "view/dimensionstates.h"

#include "view/asciitext.h"
#include "view/dimensionstate.h"
#include "view/streameddimstate.h"

#include <algorithm>

namespace kv {

TDimensionStates::TDimensionStates(TGridInfo* gridInfo, IDimensionStatesSink* sink)
    : fGridInfo(gridInfo), FSink(sink) {}

// Defaulted here because deleting the unique_ptr elements needs the complete TDimensionState,
// which the header only forward-declares.
TDimensionStates::~TDimensionStates() = default;

// FindDimID uses the position as the dimension ID, so states must be added in ID order from 0.
TDimensionState& TDimensionStates::Add(std::unique_ptr<TDimensionState> state) {
    FItems.push_back(std::move(state));
    return *FItems.back();
}

void TDimensionStates::Clear() {
    // The batch holds raw pointers into FItems, so it is emptied before the states are freed.
    FChangedDimensions.clear();
    FChangeTypes.clear();
    FItems.clear();
}

TDimensionState* TDimensionStates::FindDimID(int dimID) const {
    return dimID >= 0 && dimID < Count() ? FItems[static_cast<size_t>(dimID)].get() : nullptr;
}

TDimensionState* TDimensionStates::FindDisplayName(const QString& name) const {
    for (const auto& s : FItems)
        if (AsciiSameText(s->DisplayName(), name))
            return s.get();
    return nullptr;
}

TDimensionState* TDimensionStates::FindFieldName(const QString& name) const {
    for (const auto& s : FItems)
        if (AsciiSameText(s->FieldName(), name))
            return s.get();
    return nullptr;
}

std::unique_ptr<TStreamedDimStates>
TDimensionStates::BuildStreamedDimStates(TMembersSaveMode mode) const {
    auto list = std::make_unique<TStreamedDimStates>();
    for (const auto& s : FItems)
        list->FItems.push_back(s->BuildStreamedDimState(mode));
    return list;
}

void TDimensionStates::EndUpdate() {
    if (--FUpdateCounter > 0)
        return;
    FUpdateCounter = 0;
    flush();
}

void TDimensionStates::RegisterChange(TDimensionState& state, int changeType) {
    const auto it = std::find(FChangedDimensions.begin(), FChangedDimensions.end(), &state);
    if (it == FChangedDimensions.end()) {
        FChangedDimensions.push_back(&state);
        FChangeTypes.push_back(changeType);
    } else {
        FChangeTypes[static_cast<size_t>(it - FChangedDimensions.begin())] |= changeType;
    }
    if (FUpdateCounter <= 0)
        flush();
}

void TDimensionStates::flush() {
    // Taken out before the sink is called, so a change registered during the event starts a new
    // batch.
    const std::vector<TDimensionState*> changed = std::move(FChangedDimensions);
    const std::vector<int> types = std::move(FChangeTypes);
    FChangedDimensions.clear();
    FChangeTypes.clear();
    int all = 0;
    for (size_t i = 0; i < changed.size(); ++i) {
        changed[i]->recomputeFiltered();
        all |= types[i];
    }
    if (all == 0 || !FSink)
        return;
    if ((all & ~(dcDisplayName | dcCaption | dcAttribute)) == 0) {
        FSink->DimensionStatesChanged(geNewGridLayout, 0xC0000000u, false);
    } else if (all >= dcGroups) {
        // Any bit from 32 up outweighs the lower ones: 16 | 32 = 48 lands here and sends no
        // separate sort event.
        FSink->DimensionStatesChanged(gePageChanged, 0, true);
    } else if ((all & dcSortType) == 0) {
        FSink->DimensionStatesChanged(geTotalAppearanceChanged, 0, false);
    } else {
        bool rows = false, cols = false;
        for (size_t i = 0; i < changed.size(); ++i) {
            // Only states with their own sort bit count: a column dimension with just a new
            // caption leaves a row sort as geRowsSort.
            if ((types[i] & dcSortType) == 0)
                continue;
            rows = rows || changed[i]->DimGroup() == dgRow;
            cols = cols || changed[i]->DimGroup() == dgCol;
        }
        if (rows && cols)
            FSink->DimensionStatesChanged(geAggregateChanged, 0, false);
        else if (cols)
            FSink->DimensionStatesChanged(geColsSort, 0, false);
        else if (rows)
            FSink->DimensionStatesChanged(geRowsSort, 0, false);
    }
}

} // namespace kv
