/*
 * Keeps the division of a cube's dimensions into row, column and page areas, and derives from it
 * the active list and the ranges that address cells. Cube notices enter through KorvaneNotify,
 * which rebuilds or refreshes the dimension states; layout edits enter through SetAreas, and edits
 * of a single dimension through DimensionStatesChanged. These paths meet in EndChange, which at
 * the outermost level recomputes the active list or re-sorts members where the event needs it,
 * then tells the listeners. FActiveValid says whether the installed list can be compared with a
 * new one, and the FAccepted lists hold the layout to return to when a limit is exceeded.
 */
#include "view/gridinfo.h"

#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "view/dimensionstate.h"
#include "view/streameddimstate.h"

#include <algorithm>
#include <limits>

namespace kv {

namespace {

// A level signature is 32 bits; the largest is the product of (levels + 1) minus 1.
constexpr uint64_t kMaxLevelProduct = uint64_t(1) << 32;

[[noreturn]] void raiseTooMuchDimensions() {
    throw ECubeError(GetMessageText(kvecTooMuchDimensions));
}

[[noreturn]] void raiseTooLargeCapacity() {
    throw ECubeError(GetMessageText(kvecTooLargeActiveCapacity));
}

} // namespace

// The 11 must agree with the 11 that AggregationCustomFunctionCount subtracts.
TGridInfo::TGridInfo() : FDimensionStates(this, this), FFunctionDefs(11) {}

// The cube holds a plain pointer to this grid, so the link has to go first; the cube must still be
// alive here.
TGridInfo::~TGridInfo() {
    if (FCube)
        FCube->RemoveLinkedControl(this);
}

// A linked cube is not enough: it must also be active and have a model. Otherwise the rebuild
// methods clear the active list or return at once.
bool TGridInfo::Active() const {
    return FCube && FCube->Active() && FCube->HasModel();
}

void TGridInfo::SetCube(TCustomKorvane* cube) {
    if (cube == FCube)
        return;
    if (FCube)
        FCube->RemoveLinkedControl(this);
    clearState();
    // Assigned before linking, because KorvaneNotify ignores any sender other than FCube and the
    // notice sent during linking would be lost.
    FCube = cube;
    if (FCube)
        FCube->AddLinkedControl(this); // code 2 builds the state
    BeginChange();
    EndChange(geKorvaneChanged);
}

// The first three codes rebuild everything from the cube's dimension map, so area changes made in
// the grid are replaced by the default areas. A fact table change keeps the areas and only
// refreshes the states.
void TGridInfo::KorvaneNotify(TCustomKorvane& sender, int code) {
    if (&sender != FCube)
        return;
    switch (code) {
    case knDimensionMapChanged:
    case knActiveChanged:
    case knLoaded: {
        BeginChange();
        try {
            BuildState();
        } catch (...) {
            // The state is consistent (every dimension in the page area); tell the listeners
            // before the refusal reaches the caller.
            EndChange(geSourceChange);
            throw;
        }
        EndChange(geSourceChange);
        break;
    }
    case knFactTableChanged:
        // Forgetting the list first makes the rebuild in EndChange install new ranges even when
        // the refreshed dimensions sort into the same order; their member counts may have changed.
        DiscardActiveDims();
        RefreshDimensionStates();
        BeginChange();
        EndChange(geSourceChange, kGridEventFollowDrill);
        break;
    default:
        break;
    }
}

// Tells nobody: callers report the change themselves. With FActiveValid false, the next
// RebuildActiveDimIDs cannot take its shortcut for an unchanged list.
void TGridInfo::clearState() {
    FDimensionStates.Clear();
    FRowDimIDs.clear();
    FColDimIDs.clear();
    FPageDimIDs.clear();
    FAcceptedRows.clear();
    FAcceptedCols.clear();
    FAcceptedPages.clear();
    FActiveDimIDs.clear();
    FActiveDimIndexes.clear();
    FCubeCapacity = 0;
    FActiveValid = false;
}

void TGridInfo::BuildState() {
    clearState();
    if (!Active() || FCube->Dimensions().Count() == 0 || FCube->Summaries().Count() == 0) {
        if (OnDiscardAggregates)
            OnDiscardAggregates(*this);
        return;
    }
    const TDimensions& dims = FCube->Dimensions();
    for (int d = 0; d < dims.Count(); ++d) {
        // States are added in cube order, one per dimension, so a dimension ID is also a position
        // in FDimensionStates. SetAreas and FActiveDimIndexes rely on that.
        TDimensionState& s =
            FDimensionStates.Add(std::make_unique<TDimensionState>(FDimensionStates, d, dims[d]));
        switch (s.DimGroup()) {
        case dgRow:
            FRowDimIDs.push_back(d);
            break;
        case dgCol:
            FColDimIDs.push_back(d);
            break;
        case dgPage:
            FPageDimIDs.push_back(d);
            break;
        default:
            break;
        }
    }
    // Each area in dimension-map order; equal indexes keep dimension order.
    for (std::vector<int>* list : {&FRowDimIDs, &FColDimIDs, &FPageDimIDs}) {
        std::vector<int>& v = *list;
        // Written as pass + 1 < size rather than pass < size - 1, since the unsigned subtraction
        // would wrap around for an empty area.
        for (size_t pass = 0; pass + 1 < v.size(); ++pass)
            for (size_t i = 0; i + 1 < v.size() - pass; ++i)
                if (dims[v[i + 1]].FDimensionMapIndex < dims[v[i]].FDimensionMapIndex)
                    std::swap(v[i], v[i + 1]);
    }
    // Until a layout is accepted, the fallback is every dimension in the page area.
    FAcceptedPages = FRowDimIDs;
    FAcceptedPages.insert(FAcceptedPages.end(), FColDimIDs.begin(), FColDimIDs.end());
    FAcceptedPages.insert(FAcceptedPages.end(), FPageDimIDs.begin(), FPageDimIDs.end());
    // The accepted rows and columns are still empty from clearState, so a refusal here moves every
    // listed dimension to the page area before the error leaves.
    RebuildActiveDimIDs();
}

void TGridInfo::RefreshDimensionStates() {
    for (int i = FDimensionStates.Count() - 1; i >= 0; --i) {
        TDimensionState& s = FDimensionStates[i];
        const auto saved = s.BuildStreamedDimState(smSaveHiddenOnly);
        s.RestoreStreamedDimState(*saved, rmRestoreHidden);
    }
}

const std::vector<int>& TGridInfo::AreaDimIDs(TDimGroup area) const {
    // Static, so that the returned reference stays valid after the call.
    static const std::vector<int> none;
    switch (area) {
    case dgRow:
        return FRowDimIDs;
    case dgCol:
        return FColDimIDs;
    case dgPage:
        return FPageDimIDs;
    default:
        return none;
    }
}

// Puts the dimension with the most members first. Rows A (3 members) and B (10) with column C (10)
// start as A, B, C; A is exchanged with B, then with C, giving B, C, A. An ID without a state
// counts as 0 members and sinks to the end.
std::vector<int> TGridInfo::sortedActive(const std::vector<int>& rows,
                                         const std::vector<int>& cols) const {
    std::vector<int> v = rows;
    v.insert(v.end(), cols.begin(), cols.end());
    auto count = [&](int id) {
        const TDimensionState* s = FDimensionStates.FindDimID(id);
        return s ? s->MemberCount() : 0;
    };
    // Adjacent exchange, swapping only on strictly fewer members: equal counts keep the
    // row-before-column order.
    for (size_t pass = 0; pass + 1 < v.size(); ++pass)
        for (size_t i = 0; i + 1 < v.size() - pass; ++i)
            if (count(v[i]) < count(v[i + 1]))
                std::swap(v[i], v[i + 1]);
    return v;
}

// Works from the last dimension back, storing the running product before multiplying in the
// dimension's own factor. Member counts 10, 10, 3 give ranges 44, 4, 1 and capacity 484; with one
// level each, the level ranges are 4, 2, 1. An empty list gives capacity 1.
TGridInfo::TRanges TGridInfo::computeRanges(const std::vector<int>& active) const {
    if (active.size() > static_cast<size_t>(kMaxActiveDimensions))
        raiseTooMuchDimensions();
    TRanges r;
    r.Range.assign(active.size(), 0);
    r.HierRange.assign(active.size(), 0);
    int64_t c = 1;
    uint64_t h = 1;
    for (size_t i = active.size(); i-- > 0;) {
        const TDimensionState* s = FDimensionStates.FindDimID(active[i]);
        const int64_t members = s ? s->MemberCount() : 0;
        const uint64_t levels = s ? static_cast<uint64_t>(std::max(1, s->LevelsCount())) : 1;
        r.Range[i] = c;
        // h may be exactly 2^32 here, which the cast turns into 0. That value never gets out:
        // levels + 1 is at least 2, so the check below raises in the same step.
        r.HierRange[i] = static_cast<uint32_t>(h);
        // The overflow test refuses a capacity of 2^63 or more. A dimension without members
        // contributes a factor of 1.
        if (__builtin_mul_overflow(c, members + 1, &c) || c < 0)
            raiseTooLargeCapacity();
        if (__builtin_mul_overflow(h, levels + 1, &h) || h > kMaxLevelProduct)
            raiseTooLargeCapacity();
    }
    r.Capacity = c;
    return r;
}

// Runs the whole calculation only for its exceptions; the ranges are dropped and no state is
// touched.
void TGridInfo::CheckActiveLayout(const std::vector<int>& rows,
                                  const std::vector<int>& cols) const {
    computeRanges(sortedActive(rows, cols));
}

// FActiveDimIDs must already be the list that r was computed for, as both are read by the same
// index. Every state is zeroed first so that a dimension leaving the active list keeps no old
// range. With an empty list and a default TRanges, the capacity becomes 1.
void TGridInfo::installRanges(const TRanges& r) {
    for (int i = 0; i < FDimensionStates.Count(); ++i)
        FDimensionStates[i].SetRanges(0, 0);
    for (size_t i = 0; i < FActiveDimIDs.size(); ++i)
        if (TDimensionState* s = FDimensionStates.FindDimID(FActiveDimIDs[i]))
            s->SetRanges(r.Range[i], r.HierRange[i]);
    FCubeCapacity = r.Capacity;
}

void TGridInfo::acceptLayout() {
    FAcceptedRows = FRowDimIDs;
    FAcceptedCols = FColDimIDs;
    FAcceptedPages = FPageDimIDs;
}

void TGridInfo::restoreAcceptedLayout() {
    FRowDimIDs = FAcceptedRows;
    FColDimIDs = FAcceptedCols;
    FPageDimIDs = FAcceptedPages;
    // Reset first, so that a dimension in none of the accepted lists ends in dgNone instead of
    // keeping the refused area.
    for (int i = 0; i < FDimensionStates.Count(); ++i)
        FDimensionStates[i].SetDimGroup(dgNone);
    for (auto [list, group] : {std::pair{&FRowDimIDs, dgRow}, std::pair{&FColDimIDs, dgCol},
                               std::pair{&FPageDimIDs, dgPage}})
        for (int id : *list)
            if (TDimensionState* s = FDimensionStates.FindDimID(id))
                s->SetDimGroup(group);
}

// The comparison is made on the sorted list, not on the areas. Exchanging a 10-member row
// dimension with a 3-member column dimension yields the same list, so ranges and aggregates stay
// and only the layout is accepted. Changed member counts in an unchanged order are not noticed
// here; RebuildRanges and DiscardActiveDims cover that case.
void TGridInfo::RebuildActiveDimIDs() {
    if (!Active()) {
        FActiveDimIDs.clear();
        FActiveDimIndexes.clear();
        FCubeCapacity = 0;
        FActiveValid = false;
        return;
    }
    std::vector<int> candidate = sortedActive(FRowDimIDs, FColDimIDs);
    if (FActiveValid && candidate == FActiveDimIDs) {
        acceptLayout();
        return;
    }
    TRanges ranges;
    try {
        ranges = computeRanges(candidate);
    } catch (const ECubeError&) {
        restoreAcceptedLayout();
        candidate = sortedActive(FRowDimIDs, FColDimIDs);
        // If the restored areas yield the list still installed, its ranges were never touched and
        // remain in use; only the error is passed on.
        if (!(FActiveValid && candidate == FActiveDimIDs)) {
            // The accepted layout no longer fits either (its member counts grew): nothing
            // stays active rather than cells addressed with stale ranges.
            FActiveDimIDs.clear();
            FActiveDimIndexes.assign(static_cast<size_t>(FDimensionStates.Count()), -1);
            installRanges(TRanges{});
            FActiveValid = false;
            if (OnDiscardAggregates)
                OnDiscardAggregates(*this);
        }
        throw;
    }
    FActiveDimIDs = std::move(candidate);
    // The inverse of the active list: with active IDs 2, 0 out of three dimensions it becomes 1,
    // -1, 0.
    FActiveDimIndexes.assign(static_cast<size_t>(FDimensionStates.Count()), -1);
    for (size_t i = 0; i < FActiveDimIDs.size(); ++i)
        if (FActiveDimIDs[i] >= 0 && FActiveDimIDs[i] < FDimensionStates.Count())
            FActiveDimIndexes[static_cast<size_t>(FActiveDimIDs[i])] = static_cast<int>(i);
    installRanges(ranges);
    FActiveValid = true;
    acceptLayout();
    // Told last, so that a handler already finds the new list, ranges and accepted layout.
    if (OnDiscardAggregates)
        OnDiscardAggregates(*this);
}

// Recomputes even when the list is unchanged, and keeps its order although the new member counts
// might sort differently. Unlike RebuildActiveDimIDs, a refusal leaves the areas as they are; with
// FActiveValid false, the next rebuild tries them again.
void TGridInfo::RebuildRanges() {
    if (!Active())
        return;
    if (!FActiveValid) {
        RebuildActiveDimIDs();
        return;
    }
    TRanges ranges;
    try {
        ranges = computeRanges(FActiveDimIDs);
    } catch (const ECubeError&) {
        FActiveDimIDs.clear();
        FActiveDimIndexes.assign(static_cast<size_t>(FDimensionStates.Count()), -1);
        installRanges(TRanges{});
        FActiveValid = false;
        if (OnDiscardAggregates)
            OnDiscardAggregates(*this);
        throw;
    }
    installRanges(ranges);
    if (OnDiscardAggregates)
        OnDiscardAggregates(*this);
}

// The areas and the accepted layout stay, so the next rebuild starts from the same distribution.
void TGridInfo::DiscardActiveDims() {
    FActiveDimIDs.clear();
    FActiveDimIndexes.clear();
    FCubeCapacity = 0;
    FActiveValid = false;
    if (OnDiscardAggregates)
        OnDiscardAggregates(*this);
}

void TGridInfo::SetAreas(std::vector<int> rows, std::vector<int> cols, std::vector<int> pages) {
    // Serves two purposes: the new area of each dimension, and a mark for IDs already seen. Rows
    // 0, 1 with column 1 raise at the second 1, because its entry is no longer dgNone.
    std::vector<TDimGroup> groups(static_cast<size_t>(FDimensionStates.Count()), dgNone);
    for (auto [list, group] :
         {std::pair{&rows, dgRow}, std::pair{&cols, dgCol}, std::pair{&pages, dgPage}}) {
        for (int id : *list) {
            if (id < 0 || id >= FDimensionStates.Count() ||
                groups[static_cast<size_t>(id)] != dgNone)
                throw EArrayError(Format(GetMessageText(kvArrayIndexOutOfRange), {id}));
            groups[static_cast<size_t>(id)] = group;
        }
    }
    // Both checks come before BeginChange, so a refusal leaves neither a changed area nor an open
    // change.
    CheckActiveLayout(rows, cols);
    BeginChange();
    FRowDimIDs = std::move(rows);
    FColDimIDs = std::move(cols);
    FPageDimIDs = std::move(pages);
    for (int i = 0; i < FDimensionStates.Count(); ++i)
        FDimensionStates[i].SetDimGroup(groups[static_cast<size_t>(i)]);
    EndChange(gePivot);
}

// Inner calls only lower the count: their event and flags are dropped, and the outermost call's
// event alone decides what is recomputed and reported. When the recomputation raises, the
// listeners are not told.
void TGridInfo::EndChange(TGridInfoEvent event, uint32_t flags) {
    if (FChangeCount > 0)
        --FChangeCount;
    if (FChangeCount > 0)
        return;
    try {
        switch (event) {
        case geNewGridLayout:
        case gePageChanged:
        case geTotalAppearanceChanged:
        case geSubLevelNodeChanged:
        case geCellCommentChanged:
            break;
        case geToggleDimValue:
        case geAggregateChanged:
        case geRowsSort:
        case geColsSort:
            // Every row and column dimension in its own order before labels are sorted.
            for (const std::vector<int>* list : {&FRowDimIDs, &FColDimIDs})
                for (int id : *list)
                    if (TDimensionState* s = FDimensionStates.FindDimID(id))
                        s->Sort(s->SortType());
            break;
        default:
            RebuildActiveDimIDs();
            break;
        }
    } catch (...) {
        FChangeCount = 0;
        throw;
    }
    notifyListeners(static_cast<uint32_t>(event) | flags);
}

void TGridInfo::DimensionStatesChanged(TGridInfoEvent event, uint32_t flags,
                                       bool discardAggregates) {
    // The ranges are renewed at once, even inside an outer change, because events such as
    // geToggleDimValue do not renew them in EndChange. A refusal sets the count to 0, which closes
    // the enclosing changes as well.
    BeginChange();
    if (discardAggregates) {
        try {
            RebuildRanges();
        } catch (...) {
            FChangeCount = 0;
            throw;
        }
    }
    EndChange(event, flags);
}

// A listener that is already linked is not entered twice, but it is told again with 0.
void TGridInfo::AddLinkedControl(IGridInfoListener* listener) {
    if (!listener)
        return;
    if (std::find(FLinkedControls.begin(), FLinkedControls.end(), listener) ==
        FLinkedControls.end())
        FLinkedControls.push_back(listener);
    listener->GridInfoChanged(*this, 0);
}

void TGridInfo::RemoveLinkedControl(IGridInfoListener* listener) {
    FLinkedControls.erase(std::remove(FLinkedControls.begin(), FLinkedControls.end(), listener),
                          FLinkedControls.end());
}

void TGridInfo::notifyListeners(uint32_t eventAndFlags) {
    // A listener may unlink itself (or another) while being told.
    const std::vector<IGridInfoListener*> listeners = FLinkedControls;
    for (IGridInfoListener* l : listeners)
        if (std::find(FLinkedControls.begin(), FLinkedControls.end(), l) != FLinkedControls.end())
            l->GridInfoChanged(*this, eventAndFlags);
}

// ---- IAggregationGrid ----

const TFactTable* TGridInfo::AggregationFactTable() const {
    return Active() ? &FCube->FactTable() : nullptr;
}

IAggregationDimension* TGridInfo::AggregationDimension(int dimID) {
    return FDimensionStates.FindDimID(dimID);
}

std::vector<int> TGridInfo::AggregationAreaDimIDs(TDimGroup area) const {
    return AreaDimIDs(area);
}

const TSummaryInfo* TGridInfo::AggregationSummaryInfo(int) const {
    return nullptr; // summary settings join the grid with the layout
}

int TGridInfo::AggregationCustomFunctionCount() const {
    // 11 definitions or fewer give 0, 13 give 2, and 16 or more give 5.
    return std::clamp(FFunctionDefs.Count() - 11, 0, 5);
}

} // namespace kv
