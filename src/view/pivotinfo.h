#pragma once
// The view model of one pivot grid over a cube. Its parts, each in a header of its own, derive
// from one another in this order: the core (view/pivotcore.h: the bound cube, the dimension
// states, the areas, the active dimensions, the summary settings and states, the change cycle
// with its listeners), the layout (view/pivotlayout.h: label trees, geometry, addressing), the
// summaries side (view/pivotsummaries.h: sub-function cache, value sorting, colouring, comments)
// and the operations (view/pivotoperations.h: pivot operations, named pivot states, grid-state
// files). TGridInfo completes them with the cell values, the aggregation and the export
// snapshot (pivotexport.cpp).
//
// The aggregation (SummaryStates) follows the grid: it takes a new active list whenever the
// grid installs one, new ranges after every change of members, groups, visibility or page
// selection, and drops everything when the fact table is refreshed (cube code 4).

#include "engine/aggregation.h"
#include "engine/summarystates.h"
#include "view/pivotexport.h"
#include "view/pivotoperations.h"
#include "view/pivotsummaryarray.h"
#include "view/viewtypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TGridInfo : public TGridInfoOperations {
public:
    TGridInfo();
    ~TGridInfo() override;
    TGridInfo(const TGridInfo&) = delete;
    TGridInfo& operator=(const TGridInfo&) = delete;

    // ---- Aggregation (never raises; false and Res = 0 for an empty cell or inactive grid) ----
    bool GetAggregate(const TSummaryState& sumState, const std::vector<int32_t>& sumIndex,
                      TFunction function, double& res) noexcept;
    // The plain aggregate of settings entry SumInfoID (TSummaryInfo::GetAggregate: the bound
    // state of a plain summary, the formula of a calculated one).
    bool GetSummaryAggregate(int sumInfoID, const std::vector<int32_t>& sumIndex,
                             TFunction function, double& res) noexcept;
    // GetSummaryAggregate without the guard, for the cell reads below GetDataAsDouble, whose
    // guard is the one of the whole read: raises what the summary's read raises.
    bool ReadSummaryAggregate(int sumInfoID, const std::vector<int32_t>& sumIndex,
                              TFunction function, double& res);
    // Empty for every summary.
    bool IsIndexSparse(const std::vector<int32_t>& sumIndex) noexcept;
    bool IsIndexVisible(const std::vector<int32_t>& sumIndex) const noexcept;
    std::vector<int32_t> CreateSumIndex() const;

    // ---- Values (false when inactive or outside the data area; never raise) ----
    bool GetDataAsDouble(int row, int col, double& res);
    bool GetDataAsDouble(const TLabelNode* rowNode, const TLabelNode* colNode, int sumInfoID,
                         TFunction fun, TSubFunction subFun, double& res);
    bool GetDataAsDouble(const TLabelNode* rowNode, int col, double& res);

    // ---- Export ----
    // A snapshot of the whole grid owned by the caller; nullptr when inactive. ECubeError
    // kvGridTooLarge when the grid has more cells than a snapshot can hold.
    std::unique_ptr<TGridExportStructure> BuildExportStructure();

private:
    bool SummaryAggregate(const TSummaryInfo& info, const std::vector<int32_t>& sumIndex,
                          TFunction function, double& res) override;
};

inline TGridInfo& TGridInfoCore::Front() {
    return static_cast<TGridInfo&>(*this);
}

inline const TGridInfo& TGridInfoCore::Front() const {
    return static_cast<const TGridInfo&>(*this);
}

} // namespace kv
