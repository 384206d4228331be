// The core of TGridInfo: the state built from the cube, the areas, the active dimensions and
// their ranges, the summary settings and states, and the change cycle.

#include "view/pivotcore.h"

#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "view/changescope.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"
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

// The 11 given to FFunctionDefs is the number AggregationCustomFunctionCount subtracts, so the two
// must change together. FSummaryStates comes last because its constructor receives this core,
// whose other parts should exist by then.
TGridInfoCore::TGridInfoCore(TGridInfo* front)
    : FDimensionStates(front, this), FFunctionDefs(11), FSubFunctionDefs(9), FSummarySettings(this),
      FSummaryStates(std::make_unique<TSummaryStates>(*this)) {}

// The cube is not owned, but it holds this core as a listener; without the unlinking it would go
// on notifying a destroyed object.
TGridInfoCore::~TGridInfoCore() {
    if (FCube)
        FCube->RemoveLinkedControl(this);
}

bool TGridInfoCore::Active() const {
    return FCube && FCube->Active() && FCube->HasModel();
}

// The old state is cleared before FCube changes, because it was built from the old cube's
// dimensions. FCube must be set before AddLinkedControl: the link calls KorvaneNotify at once,
// which ignores a sender other than FCube.
void TGridInfoCore::SetCube(TCustomKorvane* cube) {
    if (cube == FCube)
        return;
    if (FCube)
        FCube->RemoveLinkedControl(this);
    clearState();
    FCube = cube;
    if (FCube)
        FCube->AddLinkedControl(this); // code 2 builds the state
    TChangeScope::Announce(Front(), geKorvaneChanged);
}

// Codes 1 to 3 bring the settings in line with the cube and rebuild the state; code 4 keeps the
// dimension states and drops the aggregation and the active list.
void TGridInfoCore::KorvaneNotify(TCustomKorvane& sender, int code) {
    if (&sender != FCube)
        return;
    switch (code) {
    case knDimensionMapChanged:
    case knActiveChanged:
    case knLoaded: {
        {
            // A refused state is consistent (every dimension in the page area): the listeners
            // are told of it before the refusal reaches the caller.
            TChangeScope change(Front(), geSourceChange, 0, TChangeScope::ofEnd);
            // On activation a cube without summaries skips the refresh: none of its names would
            // match, so dropPlainEntries would remove the plain entries and their formatting with
            // them.
            if (code == knLoaded)
                ResetSummarySettings();
            else if (code == knDimensionMapChanged || (Active() && FCube->Summaries().Count() > 0))
                RefreshSummarySettings();
            // Comes after the settings work, so that bindSummaryStates finds the entries already
            // in place.
            BuildState();
        }
        // Stands outside the scope, so the change has been closed before the hook runs. A refusal
        // raised by BuildState skips it.
        if (code == knActiveChanged && Active())
            CubeActivated();
        break;
    }
    case knFactTableChanged:
        FSummaryStates->InvalidateFactTable();
        // Clears FActiveValid, so the next RebuildActiveDimIDs cannot take its shortcut for an
        // unchanged list and has to compute ranges from the new member counts.
        DiscardActiveDims();
        RefreshDimensionStates();
        TChangeScope::Announce(Front(), geSourceChange, kGridEventFollowDrill);
        break;
    default:
        break;
    }
}

// StateClearing runs first, while the dimension states still exist for the hook to let go of. The
// accepted lists go too, or a later refusal could restore dimension IDs of the former cube.
void TGridInfoCore::clearState() {
    StateClearing();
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

void TGridInfoCore::BuildState() {
    clearState();
    if (!Active() || FCube->Dimensions().Count() == 0 || FCube->Summaries().Count() == 0) {
        // Rebuilt here too, so that the engine does not keep states for summaries the cube no
        // longer offers.
        FSummaryStates->RebuildSummaryStates();
        for (int i = 0; i < FSummarySettings.Count(); ++i)
            FSummarySettings[i].BindSummaryState(nullptr, -1);
        CubeContentDropped();
        discardAggregates(true);
        return;
    }
    FSummaryStates->RebuildSummaryStates();
    // Binding hands out addresses of the summary states, so it has to follow their rebuild.
    bindSummaryStates();
    const TDimensions& dims = FCube->Dimensions();
    for (int d = 0; d < dims.Count(); ++d) {
        // The state of dimension d is added at position d. SetAreas relies on this: it fills its
        // groups by dimension ID and reads them back by state position.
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
        // Map indexes 2, 0, 1 for dimensions 0, 1, 2 give 1, 0, 2 and then 1, 2, 0 within the
        // first pass. Writing pass + 1 < size, not pass < size - 1, keeps an empty list from
        // wrapping the unsigned size.
        for (size_t pass = 0; pass + 1 < v.size(); ++pass)
            for (size_t i = 0; i + 1 < v.size() - pass; ++i)
                if (dims[v[i + 1]].FDimensionMapIndex < dims[v[i]].FDimensionMapIndex)
                    std::swap(v[i], v[i + 1]);
    }
    // Until a layout is accepted, the fallback is every dimension in the page area.
    FAcceptedPages = FRowDimIDs;
    // FAcceptedRows and FAcceptedCols are still empty from clearState, so a refusal in the next
    // step moves the row and column dimensions to the page area, where they take no part in the
    // capacity.
    FAcceptedPages.insert(FAcceptedPages.end(), FColDimIDs.begin(), FColDimIDs.end());
    FAcceptedPages.insert(FAcceptedPages.end(), FPageDimIDs.begin(), FPageDimIDs.end());
    RebuildActiveDimIDs();
}

void TGridInfoCore::RefreshDimensionStates() {
    for (int i = FDimensionStates.Count() - 1; i >= 0; --i) {
        TDimensionState& s = FDimensionStates[i];
        const auto saved = s.BuildStreamedDimState(smSaveHiddenOnly);
        s.RestoreStreamedDimState(*saved, rmRestoreHidden);
    }
}

const std::vector<int>& TGridInfoCore::AreaDimIDs(TDimGroup area) const {
    // The result is a reference, so the empty list for dgNone has to outlive the call.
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

// Builds the order that decides how cells are addressed. With rows A (3 members) and B (10) and
// column C (10), the list A, B, C becomes B, C, A: A sinks past both, and B stays before C because
// their counts are equal.
std::vector<int> TGridInfoCore::sortedActive(const std::vector<int>& rows,
                                             const std::vector<int>& cols) const {
    std::vector<int> v = rows;
    v.insert(v.end(), cols.begin(), cols.end());
    // An ID without a state counts as 0 members and sinks to the end; computeRanges treats it the
    // same way.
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

// Works on a local result, so a refusal leaves the grid untouched. Active dimensions with 10 and 3
// members get Range 4 and 1 and a capacity of 11 * 4 = 44; with 2 and 1 levels they get HierRange
// 2 and 1. An empty list is valid and has capacity 1.
TGridInfoCore::TRanges TGridInfoCore::computeRanges(const std::vector<int>& active) const {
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
        // Stored before the multiplication, so a range covers the later dimensions and not its
        // own.
        r.Range[i] = c;
        // h may be exactly 2^32 here and the cast would then give 0, but the same pass multiplies
        // it by at least 2 and raises, so that 0 is not returned.
        r.HierRange[i] = static_cast<uint32_t>(h);
        if (__builtin_mul_overflow(c, members + 1, &c) || c < 0)
            raiseTooLargeCapacity();
        if (__builtin_mul_overflow(h, levels + 1, &h) || h > kMaxLevelProduct)
            raiseTooLargeCapacity();
    }
    r.Capacity = c;
    return r;
}

// The same computation as in RebuildActiveDimIDs with its result dropped; a layout that passes
// here is accepted there as long as member and level counts stay the same.
void TGridInfoCore::CheckActiveLayout(const std::vector<int>& rows,
                                      const std::vector<int>& cols) const {
    computeRanges(sortedActive(rows, cols));
}

// Pairs r.Range[i] with FActiveDimIDs[i], so the active list must be installed first. The initial
// zeroing takes old ranges from dimensions that moved out of the rows and columns. With TRanges{}
// the active list must be empty, and the capacity becomes 1.
void TGridInfoCore::installRanges(const TRanges& r) {
    for (int i = 0; i < FDimensionStates.Count(); ++i)
        FDimensionStates[i].SetRanges(0, 0);
    for (size_t i = 0; i < FActiveDimIDs.size(); ++i)
        if (TDimensionState* s = FDimensionStates.FindDimID(FActiveDimIDs[i]))
            s->SetRanges(r.Range[i], r.HierRange[i]);
    FCubeCapacity = r.Capacity;
}

void TGridInfoCore::acceptLayout() {
    FAcceptedRows = FRowDimIDs;
    FAcceptedCols = FColDimIDs;
    FAcceptedPages = FPageDimIDs;
}

void TGridInfoCore::restoreAcceptedLayout() {
    FRowDimIDs = FAcceptedRows;
    FColDimIDs = FAcceptedCols;
    FPageDimIDs = FAcceptedPages;
    // A dimension in none of the accepted lists would otherwise keep the group of the refused
    // layout.
    for (int i = 0; i < FDimensionStates.Count(); ++i)
        FDimensionStates[i].SetDimGroup(dgNone);
    for (auto [list, group] : {std::pair{&FRowDimIDs, dgRow}, std::pair{&FColDimIDs, dgCol},
                               std::pair{&FPageDimIDs, dgPage}})
        for (int id : *list)
            if (TDimensionState* s = FDimensionStates.FindDimID(id))
                s->SetDimGroup(group);
}

void TGridInfoCore::RebuildActiveDimIDs() {
    if (!Active()) {
        FActiveDimIDs.clear();
        FActiveDimIndexes.clear();
        FCubeCapacity = 0;
        FActiveValid = false;
        return;
    }
    std::vector<int> candidate = sortedActive(FRowDimIDs, FColDimIDs);
    // Moving a dimension between rows and columns often leaves the sorted list as it was; then the
    // ranges and aggregation stay and just the areas are accepted. A changed member count that
    // does not alter the order goes unnoticed here, which is why RebuildRanges exists.
    if (FActiveValid && candidate == FActiveDimIDs) {
        acceptLayout();
        return;
    }
    TRanges ranges;
    try {
        // Computed before any member changes, so on a refusal the active list and ranges still
        // describe the last accepted layout.
        ranges = computeRanges(candidate);
    } catch (const ECubeError&) {
        restoreAcceptedLayout();
        candidate = sortedActive(FRowDimIDs, FColDimIDs);
        // When the restored areas give the list that is still active, its ranges and aggregation
        // remain in force and the refusal is simply passed on.
        if (!(FActiveValid && candidate == FActiveDimIDs)) {
            // The accepted layout no longer fits either (its member counts grew): nothing
            // stays active rather than cells addressed with stale ranges.
            FActiveDimIDs.clear();
            FActiveDimIndexes.assign(static_cast<size_t>(FDimensionStates.Count()), -1);
            installRanges(TRanges{});
            FActiveValid = false;
            discardAggregates(false, true);
        }
        throw;
    }
    FActiveDimIDs = std::move(candidate);
    FActiveDimIndexes.assign(static_cast<size_t>(FDimensionStates.Count()), -1);
    for (size_t i = 0; i < FActiveDimIDs.size(); ++i)
        if (FActiveDimIDs[i] >= 0 && FActiveDimIDs[i] < FDimensionStates.Count())
            FActiveDimIndexes[static_cast<size_t>(FActiveDimIDs[i])] = static_cast<int>(i);
    installRanges(ranges);
    FActiveValid = true;
    acceptLayout();
    discardAggregates(true);
}

// Keeps the order of the active list even when the new counts would sort differently. If A has 10
// members and B grows from 8 to 12, the order stays A, B with ranges 13 and 1 and capacity 143.
void TGridInfoCore::RebuildRanges() {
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
        // Unlike RebuildActiveDimIDs, this leaves the areas as they are. With FActiveValid false,
        // the next call of either method tries the whole layout again.
        FActiveDimIDs.clear();
        FActiveDimIndexes.assign(static_cast<size_t>(FDimensionStates.Count()), -1);
        installRanges(TRanges{});
        FActiveValid = false;
        discardAggregates(false, true);
        throw;
    }
    installRanges(ranges);
    discardAggregates(false);
}

// Leaves the areas alone. FActiveDimIndexes becomes empty here, not filled with -1, so a reader
// must check its size before indexing it.
void TGridInfoCore::DiscardActiveDims() {
    FActiveDimIDs.clear();
    FActiveDimIndexes.clear();
    FCubeCapacity = 0;
    FActiveValid = false;
    discardAggregates(false);
}

void TGridInfoCore::SetAreas(std::vector<int> rows, std::vector<int> cols, std::vector<int> pages) {
    std::vector<TDimGroup> groups(static_cast<size_t>(FDimensionStates.Count()), dgNone);
    for (auto [list, group] :
         {std::pair{&rows, dgRow}, std::pair{&cols, dgCol}, std::pair{&pages, dgPage}}) {
        for (int id : *list) {
            // The range test must come first, as it guards the lookup in groups. A group already
            // set reveals a duplicate across the three lists: with rows 0, 1 and column 1, the
            // second 1 raises.
            if (id < 0 || id >= FDimensionStates.Count() ||
                groups[static_cast<size_t>(id)] != dgNone)
                throw EArrayError(Format(GetMessageText(kvArrayIndexOutOfRange), {id}));
            groups[static_cast<size_t>(id)] = group;
        }
    }
    // Both checks come before the scope opens, so a refused call starts no change and tells no
    // listener.
    CheckActiveLayout(rows, cols);
    TChangeScope change(Front(), gePivot);
    FRowDimIDs = std::move(rows);
    FColDimIDs = std::move(cols);
    FPageDimIDs = std::move(pages);
    // Lists and groups must agree before the scope closes. The active list is still the former one
    // here; RebuildActiveDimIDs replaces it.
    for (int i = 0; i < FDimensionStates.Count(); ++i)
        FDimensionStates[i].SetDimGroup(groups[static_cast<size_t>(i)]);
}

void TGridInfoCore::BeginChange() {
    // During ApplyChange the count is already 0 but FBusy is still true, so a change opened from
    // there does not report busy a second time.
    if (FChangeCount++ == 0 && !FBusy) {
        FBusy = true;
        if (OnBusyChanged)
            OnBusyChanged(Front(), true);
    }
}

void TGridInfoCore::endBusy() {
    // A change nested in ApplyChange may have ended the busy state already; the test keeps the
    // outer one from reporting false twice.
    if (!FBusy)
        return;
    FBusy = false;
    if (OnBusyChanged)
        OnBusyChanged(Front(), false);
}

void TGridInfoCore::resetChangeCount() {
    FChangeCount = 0;
    endBusy();
}

// Neither applies the change nor tells the listeners. Going back to 1 leaves the enclosing change
// open and busy; going back to 0 ends the busy state.
void TGridInfoCore::abandonChange(int countBefore) {
    FChangeCount = std::max(0, countBefore);
    if (FChangeCount == 0)
        endBusy();
}

void TGridInfoCore::EndChange(TGridInfoEvent event, uint32_t flags) {
    // Without a matching BeginChange the count stays 0 and the call acts as an outermost one.
    if (FChangeCount > 0)
        --FChangeCount;
    // The event and flags of an inner EndChange are dropped here, so the outermost caller has to
    // pass an event that covers what the inner changes did.
    if (FChangeCount > 0)
        return;
    try {
        ApplyChange(event);
    } catch (...) {
        // The count is reset before the recovery, so a change opened there starts as an outermost
        // one. Listeners are not told of the failed change.
        resetChangeCount();
        RecoverFromFailedChange();
        throw;
    }
    // Listeners run with the count at 0 and the busy state ended, so a change one of them opens is
    // a complete cycle of its own.
    endBusy();
    notifyListeners(static_cast<uint32_t>(event) | flags);
}

void TGridInfoCore::DimensionStatesChanged(TGridInfoEvent event, uint32_t flags,
                                           bool discardAggregates) {
    TChangeScope change(Front(), event, flags);
    // Inside the scope, so the new ranges are in place before the change is applied. The parameter
    // hides the method of the same name.
    if (discardAggregates)
        RebuildRanges();
}

void TGridInfoCore::AddLinkedControl(IGridInfoListener* listener) {
    if (!listener)
        return;
    // Linking a listener twice does not make it hear changes twice, but the second call still
    // sends it the initial 0.
    if (std::find(FLinkedControls.begin(), FLinkedControls.end(), listener) ==
        FLinkedControls.end())
        FLinkedControls.push_back(listener);
    listener->GridInfoChanged(Front(), 0);
}

void TGridInfoCore::RemoveLinkedControl(IGridInfoListener* listener) {
    FLinkedControls.erase(std::remove(FLinkedControls.begin(), FLinkedControls.end(), listener),
                          FLinkedControls.end());
}

void TGridInfoCore::notifyListeners(uint32_t eventAndFlags) {
    // A listener may unlink itself (or another) while being told.
    const std::vector<IGridInfoListener*> listeners = FLinkedControls;
    // The second lookup skips a listener removed during the round, which may be destroyed by now.
    // One added during the round is not in the copy and has had its 0 from AddLinkedControl.
    for (IGridInfoListener* l : listeners)
        if (std::find(FLinkedControls.begin(), FLinkedControls.end(), l) != FLinkedControls.end())
            l->GridInfoChanged(Front(), eventAndFlags);
}

// ---- IAggregationGrid ----

const TFactTable* TGridInfoCore::AggregationFactTable() const {
    return Active() ? &FCube->FactTable() : nullptr;
}

IAggregationDimension* TGridInfoCore::AggregationDimension(int dimID) {
    return FDimensionStates.FindDimID(dimID);
}

std::vector<int> TGridInfoCore::AggregationAreaDimIDs(TDimGroup area) const {
    return AreaDimIDs(area);
}

const TSummaryInfo* TGridInfoCore::AggregationSummaryInfo(int sumID) const {
    for (int i = 0; i < FSummarySettings.Count(); ++i)
        if (!FSummarySettings[i].Calculated() && FSummarySettings[i].SumID() == sumID)
            return &FSummarySettings[i];
    return nullptr;
}

int TGridInfoCore::AggregationCustomFunctionCount() const {
    // 11 definitions give 0, 13 give 2 and 16 give 5.
    return std::clamp(FFunctionDefs.Count() - 11, 0, 5);
}

// ---- Summary states and settings ----

void TGridInfoCore::discardAggregates(bool activeListChanged, bool quiet) {
    try {
        // The engine orders the active dimensions by the same rule; it takes a new order only
        // when the grid does, so both address cells alike.
        if (activeListChanged)
            FSummaryStates->RebuildActiveDimIDs();
        FSummaryStates->RebuildRanges();
    } catch (const ECubeError&) {
        // The grid refused the layout already and raises that refusal itself.
        if (!quiet)
            throw;
    }
    // Also reached after a refusal that Quiet swallowed, since the old results are void then too;
    // a refusal that is raised skips it.
    if (OnDiscardAggregates)
        OnDiscardAggregates(Front());
}

// Marks the entries by ID. The originals are numbered by position, and in the copy an entry to
// drop gets a negative number: dropping the middle one of three gives 0, -2, 2, so SaveChanges
// finds no copy entry for ID 1. Callers number the entries again afterwards.
void TGridInfoCore::dropPlainEntries(const std::function<bool(const TSummaryInfo&)>& drop) {
    bool any = false;
    for (int k = 0; k < FSummarySettings.Count(); ++k)
        any = any || (!FSummarySettings[k].Calculated() && drop(FSummarySettings[k]));
    if (!any)
        return;
    // The collection frees plain entries only when an edited copy no longer has them.
    for (int k = 0; k < FSummarySettings.Count(); ++k)
        FSummarySettings[k].SetID(k);
    TSummarySettings copy;
    copy.Assign(FSummarySettings);
    for (int k = 0; k < copy.Count(); ++k)
        if (!FSummarySettings[k].Calculated() && drop(FSummarySettings[k]))
            copy[k].SetID(-1 - k);
    copy.SaveChanges(FSummarySettings);
}

void TGridInfoCore::bindSummaryStates() {
    // Taken before BeginUpdate and released after EndUpdate, because a notice sent by EndUpdate
    // would otherwise open a change and, for a changed count, call this method again.
    ++FSettingsLock;
    FSummarySettings.BeginUpdate();
    // Unbinding everything first makes a null SummaryState mean "no summary of the cube matched",
    // which the drop below relies on.
    for (int i = 0; i < FSummarySettings.Count(); ++i)
        FSummarySettings[i].BindSummaryState(nullptr, -1);
    if (Active()) {
        const TSummaries& sums = FCube->Summaries();
        for (int i = 0; i < FSummaryStates->Count(); ++i) {
            TSummaryState& state = (*FSummaryStates)[i];
            const int sumID = state.SumID();
            if (sumID < 0 || sumID >= sums.Count())
                continue;
            const TSummary& sum = sums[sumID];
            TSummaryInfo* info = nullptr;
            // The first entry with the field name wins, whatever its case. A second plain entry
            // for the same field stays unbound and is dropped.
            for (int k = 0; k < FSummarySettings.Count() && !info; ++k)
                if (!FSummarySettings[k].Calculated() &&
                    FSummarySettings[k].FieldName().compare(sum.FFieldName, Qt::CaseInsensitive) ==
                        0)
                    info = &FSummarySettings[k];
            if (!info) {
                info = &FSummarySettings.Add();
                info->SetFieldName(sum.FFieldName);
                info->SetDisplayName(sum.FDisplayName);
                info->SetDefaultFormat(sum.FDefaultFormat);
                info->SetDimensionMapIndex(std::max(0, sum.FDimensionMapIndex));
                info->ApplyDefaults();
            }
            info->BindSummaryState(&state, sumID);
        }
        // Plain entries without a summary of the cube go.
        dropPlainEntries([](const TSummaryInfo& info) { return !info.SummaryState(); });
    }
    for (int k = 0; k < FSummarySettings.Count(); ++k)
        FSummarySettings[k].SetID(k);
    FSummarySettings.EndUpdate();
    --FSettingsLock;
}

// Entries are matched by field name and not by binding, as this runs before BuildState renews the
// summary states. An existing entry keeps its format and position.
void TGridInfoCore::RefreshSummarySettings() {
    if (!Active())
        return;
    ++FSettingsLock;
    FSummarySettings.BeginUpdate();
    const TSummaries& sums = FCube->Summaries();
    for (int i = 0; i < sums.Count(); ++i) {
        const TSummary& sum = sums[i];
        TSummaryInfo* info = nullptr;
        for (int k = 0; k < FSummarySettings.Count() && !info; ++k)
            if (!FSummarySettings[k].Calculated() &&
                FSummarySettings[k].FieldName().compare(sum.FFieldName, Qt::CaseInsensitive) == 0)
                info = &FSummarySettings[k];
        if (info) {
            info->SetDisplayName(sum.FDisplayName);
        } else {
            info = &FSummarySettings.Add();
            info->SetFieldName(sum.FFieldName);
            info->SetDisplayName(sum.FDisplayName);
            info->SetDefaultFormat(sum.FDefaultFormat);
            info->ApplyDefaults();
        }
        info->SetDimensionMapIndex(std::max(0, sum.FDimensionMapIndex));
    }
    dropPlainEntries(
        [&](const TSummaryInfo& info) { return sums.FindFieldName(info.FieldName()) < 0; });
    for (int k = 0; k < FSummarySettings.Count(); ++k)
        FSummarySettings[k].SetID(k);
    FSummarySettings.EndUpdate();
    --FSettingsLock;
}

// The refresh guarantees a plain entry for each cube summary, so the loop below has just to order
// them. With cube summaries Q, C and entries calculated, C, Q, it moves Q to 0 and then C to 1,
// which leaves the calculated entry last.
void TGridInfoCore::ResetSummarySettings() {
    if (!Active())
        return;
    RefreshSummarySettings();
    ++FSettingsLock;
    FSummarySettings.BeginUpdate();
    const TSummaries& sums = FCube->Summaries();
    // The cube's order; calculated entries keep theirs after the plain ones.
    int position = 0;
    for (int i = 0; i < sums.Count(); ++i) {
        for (int k = 0; k < FSummarySettings.Count(); ++k) {
            TSummaryInfo& info = FSummarySettings[k];
            if (!info.Calculated() &&
                info.FieldName().compare(sums[i].FFieldName, Qt::CaseInsensitive) == 0) {
                // The match ignores case, so the cube's spelling is taken over.
                info.SetFieldName(sums[i].FFieldName);
                info.SetDefaultFormat(sums[i].FDefaultFormat);
                if (k != position)
                    FSummarySettings.Move(k, position);
                ++position;
                // Move has shifted the entries, so the scan stops here and starts over for the
                // next summary.
                break;
            }
        }
    }
    for (int k = 0; k < FSummarySettings.Count(); ++k)
        FSummarySettings[k].SetID(k);
    FSummarySettings.EndUpdate();
    --FSettingsLock;
}

// Rebinding on a changed count also restores what the cube requires: while it is active, a removed
// plain entry whose summary still exists comes back with the defaults.
void TGridInfoCore::SummarySettingsChanged(bool sumCountChanged) {
    if (FSettingsLock > 0)
        return;
    TChangeScope change(Front(), geAggregateChanged);
    if (sumCountChanged)
        bindSummaryStates();
}

// The returned value is the index of the new definition: with 11 present, the first call gives 11.
// Add raises when the list is full, before the formulas are touched.
TFunction TGridInfoCore::DefineCustomFunction(const QString& displayName) {
    TFunctionDef& def = FFunctionDefs.Add();
    def.fDisplayName = displayName;
    FSummarySettings.InvalidateFormulas();
    return static_cast<TFunction>(FFunctionDefs.Count() - 1);
}

QString TGridInfoCore::SummaryFunctionDisplayName(int function) const {
    if (function >= 0 && function < FFunctionDefs.Count())
        return FFunctionDefs[function].fDisplayName;
    return ISummarySettingsOwner::SummaryFunctionDisplayName(function);
}

// ---- Properties ----

void TGridInfoCore::SetLowestSubLevelNode(TSubLevelNodeType value) {
    if (value == FLowestSubLevelNode)
        return;
    FLowestSubLevelNode = value;
    TChangeScope::Announce(Front(), geSubLevelNodeChanged);
}

void TGridInfoCore::SetShowAbsentTuples(bool value) {
    if (value == FShowAbsentTuples)
        return;
    // Stored before the announcement, because the change may be applied and the listeners told
    // within that call.
    FShowAbsentTuples = value;
    TChangeScope::Announce(Front(), geSourceChange);
}

} // namespace kv
