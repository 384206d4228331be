/*
 * Answers aggregate and index queries by handing them to the summary states or to one entry of the
 * summary settings. An inactive grid is answered before either is touched: no value, sparse, not
 * visible. The read by settings entry comes as a raw form that may raise and a guarded one around
 * it.
 */
#include "view/pivotinfo.h"

namespace kv {

TGridInfo::TGridInfo() : TGridInfoOperations(this) {}

// The parts go in reverse order: the labels before the dimension states they point into,
// the cube link last.
TGridInfo::~TGridInfo() = default;

bool TGridInfo::GetAggregate(const TSummaryState& sumState, const std::vector<int32_t>& sumIndex,
                             TFunction function, double& res) noexcept {
    res = 0;
    return Active() && FSummaryStates->GetAggregate(sumState, sumIndex, function, res);
}

bool TGridInfo::GetSummaryAggregate(int sumInfoID, const std::vector<int32_t>& sumIndex,
                                    TFunction function, double& res) noexcept {
    try {
        return ReadSummaryAggregate(sumInfoID, sumIndex, function, res);
    } catch (...) {
        // A cell that cannot be computed is empty.
        res = 0;
        // Because res is zeroed again above, a read that raised halfway leaves no partial value
        // behind.
        return false;
    }
}

bool TGridInfo::ReadSummaryAggregate(int sumInfoID, const std::vector<int32_t>& sumIndex,
                                     TFunction function, double& res) {
    res = 0;
    // The range test comes before the indexing below, so an ID of -1 or one equal to Count() reads
    // as an empty cell.
    if (!Active() || sumInfoID < 0 || sumInfoID >= FSummarySettings.Count())
        return false;
    return FSummarySettings[sumInfoID].ReadAggregate(sumIndex, function, res);
}

bool TGridInfo::SummaryAggregate(const TSummaryInfo& info, const std::vector<int32_t>& sumIndex,
                                 TFunction function, double& res) {
    res = 0;
    const TSummaryState* state = info.SummaryState();
    // An info without a bound state gives false with res at 0.
    return state && GetAggregate(*state, sumIndex, function, res);
}

bool TGridInfo::IsIndexSparse(const std::vector<int32_t>& sumIndex) noexcept {
    return !Active() || FSummaryStates->IsIndexSparse(sumIndex);
}

bool TGridInfo::IsIndexVisible(const std::vector<int32_t>& sumIndex) const noexcept {
    return Active() && FSummaryStates->IsVisible(sumIndex);
}

// One slot per active dimension, each -1: three active dimensions give {-1, -1, -1}.
std::vector<int32_t> TGridInfo::CreateSumIndex() const {
    return std::vector<int32_t>(FActiveDimIDs.size(), -1);
}

} // namespace kv
