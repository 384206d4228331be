/*
 * Turns the labels of the row and column areas into numbers and keeps, per visible summary and
 * function, matrices of plain values and of the sub-functions derived from them (ranks, percents,
 * differences, running sums). Rebuild numbers both label trees and lists what is visible, without
 * computing a cell. A read through GetData1 or GetData2 then computes a sub-function's whole
 * matrix on first need, and later reads take cells from it. Matrices are addressed by tree index,
 * so they fit only the numbering they were built with; Clear therefore drops both together. Where
 * a matrix or a place in it is lacking, the read falls back to the host's plain aggregate.
 */
#include "view/pivotsummaryarray.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>

namespace kv {

// ---- TFuncData ----

TFuncData::TFuncData(int width, int height) : FWidth(width), FHeight(height) {
    // The product is taken in 64 bits because it can exceed an int: 65536 by 65536 is 4294967296,
    // which would not fit in 32 bits and could slip under the limit. The exception leaves before
    // anything is allocated, and CalcSubFunction turns it into a missing matrix.
    if (width < 1 || height < 1 || int64_t(width) * int64_t(height) > kMaxCells)
        throw ECubeError(GetMessageText(kvGridTooLarge));
    FArray.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
}

// ---- TLabelNumbering ----

bool TLabelNumbering::IsDescended(const TLabelNode& node) {
    // A label is descended into when it has children and is either expanded or cannot be collapsed
    // at all. Number gives such a label no row of its own, since its children take the rows; a
    // collapsed label keeps its row and its children stay unnumbered.
    const TLabelNodes* children = node.ChildNodes();
    return children && children->Count() > 0 && (node.Expanded() || !node.Expandable());
}

void TLabelNumbering::Clear() {
    FNodes.clear();
    FVisible.clear();
    FNumbers.clear();
}

// Walks the open part of the tree in preorder, giving each label its tree index, its place in its
// own list and, if it is not descended into, its visible row. For an expanded A with A1 and A2,
// followed by a collapsed B, the tree indexes are 0, 1, 2, 3, the list indexes 0, 0, 1, 1 and the
// row indexes -1, 0, 1, 2. DimOffset needs the deepest level of every position and is filled in a
// second pass.
void TLabelNumbering::Number(const TLabelNodes* top) {
    Clear();
    if (!top)
        return;
    // Position of each label's dimension in the area (consecutive labels of one dimension share
    // it); the open levels of a position are the deepest level numbered there.
    std::vector<int> positions;
    std::vector<int> openLevels;
    int rowIndex = 0;
    // Depth-first without recursion: hierarchies nest labels as deep as their parent chains.
    struct TLevel {
        // The list being walked, the label that owns it (null for the top list), that label's
        // dimension position, and the next entry to visit.
        const TLabelNodes* List;
        const TLabelNode* Parent;
        int ParentPosition;
        int Next;
    };
    std::vector<TLevel> stack{{top, nullptr, 0, 0}};
    while (!stack.empty()) {
        TLevel& level = stack.back();
        if (level.Next >= level.List->Count()) {
            stack.pop_back();
            continue;
        }
        // Next is advanced and the entry fully read before any push, because pushing a child level
        // may reallocate the stack and leave the reference to this level dangling.
        const int i = level.Next++;
        TLabelNode* node = (*level.List)[i];
        // A child of the parent's own dimension, such as a deeper level of a hierarchy, stays at
        // the parent's position; a label of another dimension moves one position on.
        const int position = !level.Parent                            ? 0
                             : node->DimID() == level.Parent->DimID() ? level.ParentPosition
                                                                      : level.ParentPosition + 1;
        if (static_cast<size_t>(position) >= openLevels.size())
            openLevels.resize(static_cast<size_t>(position) + 1, 1);
        openLevels[static_cast<size_t>(position)] =
            std::max(openLevels[static_cast<size_t>(position)], node->DimLevel());
        const bool descended = IsDescended(*node);
        // NodeCount is read before the label is appended, so the tree index equals the label's
        // place in FNodes. The matrix loops rely on this when they use the loop counter as the
        // tree index.
        FNumbers[node] = TNumbers{NodeCount(), i, descended ? -1 : rowIndex, 0};
        FNodes.push_back(node);
        positions.push_back(position);
        if (descended) {
            stack.push_back({node->ChildNodes(), node, position, 0});
        } else {
            FVisible.push_back(node);
            ++rowIndex;
        }
    }

    // Each position starts after all open levels of the positions before it. With two open levels
    // at position 0 and one at position 1, the offsets are 0 and 2, so a level 2 label at position
    // 0 gets DimOffset 1 and a level 1 label at position 1 gets 2.
    std::vector<int> offsetOfPosition(openLevels.size(), 0);
    for (size_t p = 1; p < openLevels.size(); ++p)
        offsetOfPosition[p] = offsetOfPosition[p - 1] + openLevels[p - 1];
    for (size_t i = 0; i < FNodes.size(); ++i)
        FNumbers[FNodes[i]].DimOffset =
            offsetOfPosition[static_cast<size_t>(positions[i])] + FNodes[i]->DimLevel() - 1;
}

// Returns null for a label that was not reached, for example one under a collapsed parent. The
// public getters turn that into -1, which callers must test before using the number as an index.
const TLabelNumbering::TNumbers* TLabelNumbering::find(const TLabelNode* node) const {
    const auto it = FNumbers.find(node);
    return it == FNumbers.end() ? nullptr : &it->second;
}

int TLabelNumbering::TreeIndex(const TLabelNode* node) const {
    const TNumbers* n = find(node);
    return n ? n->TreeIndex : -1;
}

int TLabelNumbering::Index(const TLabelNode* node) const {
    const TNumbers* n = find(node);
    return n ? n->Index : -1;
}

int TLabelNumbering::RowIndex(const TLabelNode* node) const {
    const TNumbers* n = find(node);
    return n ? n->RowIndex : -1;
}

int TLabelNumbering::DimOffset(const TLabelNode* node) const {
    const TNumbers* n = find(node);
    return n ? n->DimOffset : -1;
}

// ---- TSubFunctionCalculatorArgs ----

void TSubFunctionCalculatorArgs::Clear() {
    *this = TSubFunctionCalculatorArgs();
}

// Arguments of another event type are ignored and leave this object as it was.
void TSubFunctionCalculatorArgs::Assign(const TEventArgs& source) {
    if (const auto* args = dynamic_cast<const TSubFunctionCalculatorArgs*>(&source))
        *this = *args;
}

// ---- The standard calculators ----

namespace {

// One direction of a cell's neighbourhood: the label whose siblings are compared (the column
// label for the "by row" sub-functions, the row label for "by column") and the fixed
// coordinate of the other area.
struct TAxis {
    // The label may be null when the area has no labels. The references point into the arguments'
    // array and matrix, so an axis must not outlive the call it was made for.
    const TLabelNode* Label;
    const TLabelNumbering& Numbering;
    const TFuncData& Data;
    bool ByRow;
    int Fixed;

    // Gives null for a label without a number or one beyond the matrix, so callers treat it like a
    // missing value. The tree index is the column when comparing along a row and the row when
    // comparing down a column, with Fixed as the other coordinate.
    const TDataCell* cellOf(const TLabelNode* sibling) const {
        const int treeIndex = Numbering.TreeIndex(sibling);
        if (treeIndex < 0)
            return nullptr;
        if (ByRow)
            return treeIndex < Data.Width() && Fixed < Data.Height()
                       ? &Data.GetItem(treeIndex, Fixed)
                       : nullptr;
        return treeIndex < Data.Height() && Fixed < Data.Width() ? &Data.GetItem(Fixed, treeIndex)
                                                                 : nullptr;
    }
    // A top-level total stands for its whole list and has no place among the members.
    bool isTopTotal() const { return Label->IsSubTotal() && !Label->Parent(); }
    // Where the label stands among its siblings: a total label at its parent's place.
    const TLabelNode* place() const { return Label->IsSubTotal() ? Label->Parent() : Label; }
};

// Dereferences SummaryArray and FunctionData without a test. The rank and comparison calculators
// come here only after ownCell returned a present value, which implies both are set; the running
// sum goes on with an empty own cell and so tests them itself.
TAxis axisOf(const TSubFunctionCalculatorArgs& args, bool byRow) {
    const TGridSummaryArray& array = *args.SummaryArray;
    return TAxis{byRow ? args.ColLabelNode : args.RowLabelNode,
                 byRow ? array.ColNumbering() : array.RowNumbering(), *args.FunctionData, byRow,
                 byRow ? args.RowTreeIndex : args.ColTreeIndex};
}

// A handler may call a standard calculator with arguments of its own making; a cell it cannot
// place reads as empty.
const TDataCell& ownCell(const TSubFunctionCalculatorArgs& args) {
    static const TDataCell kNone;
    const TFuncData* data = args.FunctionData;
    // Pointers and both indexes are checked before the matrix is touched, so the result is either
    // a real cell or the shared empty one.
    if (!data || !args.SummaryArray || !args.GridInfo || args.ColTreeIndex < 0 ||
        args.RowTreeIndex < 0 || args.ColTreeIndex >= data->Width() ||
        args.RowTreeIndex >= data->Height())
        return kNone;
    return data->GetItem(args.ColTreeIndex, args.RowTreeIndex);
}

// Ranks and running sums look at a whole sibling list for every cell; what they need of a
// list in one row (or column) is computed once per matrix and kept by the calculator, so a
// list of n labels costs n log n rather than n * n.
struct TListKey {
    // The same sibling list is seen once per row (or column) of the other area, so the fixed
    // coordinate is part of the key; the list alone would mix values of different rows.
    const TLabelNodes* List;
    int Fixed;
    bool operator==(const TListKey& other) const {
        return List == other.List && Fixed == other.Fixed;
    }
};

struct TListKeyHash {
    size_t operator()(const TListKey& key) const {
        return std::hash<const void*>()(key.List) * 31 + std::hash<int>()(key.Fixed);
    }
};

// What a calculator keeps between the cells of one matrix computation; a calculator kept by
// a handler beyond it starts afresh on the next one.
template <class T> struct TComputationCache {
    uint64_t Computation = 0;
    std::unordered_map<TListKey, T, TListKeyHash> Lists;

    T& find(const TSubFunctionCalculatorArgs& args, const TLabelNodes* list, int fixed,
            bool& added) {
        // A new computation number drops every list kept so far. Without this, a calculator kept
        // by a handler would answer from the values of an earlier matrix, or from a list whose
        // address has since been reused.
        if (Computation != args.Computation) {
            Lists.clear();
            Computation = args.Computation;
        }
        // The entry is created empty and added tells the caller to fill it. References to values
        // of an unordered_map survive later insertions, so the returned one stays good until the
        // lists are cleared.
        const auto [it, isNew] = Lists.try_emplace(TListKey{list, fixed});
        added = isNew;
        return it->second;
    }
};

// The present values of a list's member labels, ascending.
using TRankCache = TComputationCache<std::vector<double>>;

// The rank is one plus the number of greater sibling values, so the highest value ranks 1 and
// equal values share a rank. An empty cell has no rank; a cell with no siblings to compare with,
// such as a top-level total, ranks 1.
bool calcRank(const TSubFunctionCalculatorArgs& args, double& res, bool byRow, TRankCache& cache) {
    const TDataCell& own = ownCell(args);
    if (!own.NotEmpty)
        return false;
    const TAxis axis = axisOf(args, byRow);
    res = 1;
    if (!axis.Label || axis.isTopTotal())
        return true;
    const TLabelNodes* siblings = axis.place()->LabelNodes();
    if (!siblings)
        return true;
    bool added = false;
    std::vector<double>& values = cache.find(args, siblings, axis.Fixed, added);
    if (added) {
        for (int i = 0; i < siblings->Count(); ++i) {
            const TLabelNode* sibling = (*siblings)[i];
            // Totals are left out, since they would outrank the members they add up.
            if (sibling->IsSubTotal())
                continue;
            const TDataCell* cell = axis.cellOf(sibling);
            if (cell && cell->NotEmpty)
                values.push_back(cell->Data);
        }
        std::sort(values.begin(), values.end());
    }
    // Among 10, 20, 20, 30 an own value of 20 has upper_bound at the 30, which leaves one greater
    // value and gives rank 2 to both; the 10 has three greater values and gets rank 4.
    const auto greater = values.end() - std::upper_bound(values.begin(), values.end(), own.Data);
    res = 1 + static_cast<double>(greater);
    return true;
}

// The own value as a percentage of the aggregate with the other area's label left open: the row's
// aggregate over all columns, or the column's over all rows. The total comes from the host and not
// from the matrix, so it need not be among the numbered labels.
bool calcPercent(const TSubFunctionCalculatorArgs& args, double& res, bool byRow) {
    const TDataCell& own = ownCell(args);
    if (!own.NotEmpty)
        return false;
    double total = 0;
    const bool hasTotal = byRow ? args.GridInfo->GetPlainAggregate(args.RowLabelNode, nullptr,
                                                                   args.SumInfoID, args.Fun, total)
                                : args.GridInfo->GetPlainAggregate(nullptr, args.ColLabelNode,
                                                                   args.SumInfoID, args.Fun, total);
    // An absent or zero total gives 0 rather than a division by zero, and the cell still counts as
    // present. An own value of 25 against a total of 200 gives 12.5.
    res = hasTotal && total != 0 ? own.Data * 100 / total : 0;
    return true;
}

// The difference to the sibling directly before: 12 after 15 gives -3. The result is empty for the
// first of a list, after a total, or when the previous cell is empty; it does not look further
// back for a value.
bool calcCompareWithPrev(const TSubFunctionCalculatorArgs& args, double& res, bool byRow) {
    const TDataCell& own = ownCell(args);
    if (!own.NotEmpty)
        return false;
    const TAxis axis = axisOf(args, byRow);
    if (!axis.Label || axis.isTopTotal())
        return false;
    const TLabelNode* place = axis.place();
    const TLabelNodes* siblings = place->LabelNodes();
    // Index counts places in the sibling list, unlike the tree index, so index - 1 is the
    // neighbour even when the labels between have open children. Place 0 has no predecessor, and
    // -1 means the label is not numbered.
    const int index = axis.Numbering.Index(place);
    if (!siblings || index <= 0 || index >= siblings->Count())
        return false;
    const TLabelNode* previous = (*siblings)[index - 1];
    if (previous->IsSubTotal())
        return false;
    const TDataCell* cell = axis.cellOf(previous);
    if (!cell || !cell->NotEmpty)
        return false;
    res = own.Data - cell->Data;
    return true;
}

// Entry i: the present values of the list's member labels before position i, added up, and
// whether there was any.
struct TPrefixSums {
    std::vector<double> Sum;
    std::vector<bool> Any;
};
using TPrefixCache = TComputationCache<TPrefixSums>;

// The running sum is the one sub-function computed for an empty own value: it shows what the
// siblings so far add up to.
bool calcCumulativeSum(const TSubFunctionCalculatorArgs& args, double& res, bool byRow,
                       TPrefixCache& cache) {
    const TDataCell& own = ownCell(args);
    if (!args.FunctionData || !args.SummaryArray)
        return false;
    const TAxis axis = axisOf(args, byRow);
    if (!axis.Label)
        return false;
    // A top-level total has no running position, so it shows its own value, or nothing when that
    // is empty.
    if (axis.isTopTotal()) {
        res = own.NotEmpty ? own.Data : 0;
        return own.NotEmpty;
    }
    const TLabelNode* place = axis.place();
    const TLabelNodes* siblings = place->LabelNodes();
    const int index = axis.Numbering.Index(place);
    if (!siblings || index < 0 || index >= siblings->Count())
        return false;
    bool added = false;
    TPrefixSums& prefix = cache.find(args, siblings, axis.Fixed, added);
    if (added) {
        double sum = 0;
        bool any = false;
        // The sums are stored before the entry's own value is added. For the values 5, empty, 7
        // this gives sums 0, 5, 5 and flags false, true, true, so the cells show 5, 5 and 12.
        // Totals still get an entry, which keeps the vectors aligned with the list index.
        for (int i = 0; i < siblings->Count(); ++i) {
            prefix.Sum.push_back(sum);
            prefix.Any.push_back(any);
            const TLabelNode* sibling = (*siblings)[i];
            const TDataCell* cell = sibling->IsSubTotal() ? nullptr : axis.cellOf(sibling);
            if (cell && cell->NotEmpty) {
                sum += cell->Data;
                any = true;
            }
        }
    }
    double sum = prefix.Sum[static_cast<size_t>(index)];
    bool any = prefix.Any[static_cast<size_t>(index)];
    // The own value is added here and not in the cache because a total label uses its parent's
    // prefix but brings its own cell.
    if (own.NotEmpty) {
        sum += own.Data;
        any = true;
    }
    res = any ? sum : 0;
    return any;
}

} // namespace

// Each call makes a fresh calculator. Rank and running sum hold their cache through a shared
// pointer, so copies of the function object share one cache and the call operator can stay const.
// A sub-function with no standard calculation yields an empty function, which the host may then
// fill.
TSubFunctionCalculator GetStandardSubFunctionCalculator(TSubFunction subFun) {
    using Args = const TSubFunctionCalculatorArgs&;
    switch (subFun) {
    case sstRankByRow:
        return [cache = std::make_shared<TRankCache>()](Args a, double& r) {
            return calcRank(a, r, true, *cache);
        };
    case sstRankByCol:
        return [cache = std::make_shared<TRankCache>()](Args a, double& r) {
            return calcRank(a, r, false, *cache);
        };
    case sstPercentByRow:
        return [](Args a, double& r) { return calcPercent(a, r, true); };
    case sstPercentByCol:
        return [](Args a, double& r) { return calcPercent(a, r, false); };
    case sstCompareWithPrevByRow:
        return [](Args a, double& r) { return calcCompareWithPrev(a, r, true); };
    case sstCompareWithPrevByCol:
        return [](Args a, double& r) { return calcCompareWithPrev(a, r, false); };
    case sstCumulativeSumByRow:
        return [cache = std::make_shared<TPrefixCache>()](Args a, double& r) {
            return calcCumulativeSum(a, r, true, *cache);
        };
    case sstCumulativeSumByCol:
        return [cache = std::make_shared<TPrefixCache>()](Args a, double& r) {
            return calcCumulativeSum(a, r, false, *cache);
        };
    default:
        return {};
    }
}

// ---- TGridSubFunctionArray / TGridFunctionArray ----

const TFuncData* TGridSubFunctionArray::Find(TSubFunction subFun, bool* computed) const {
    // There are three outcomes: not computed (null, computed false), computed without a matrix
    // (null, computed true) and a matrix. The middle one keeps a failed or absent calculator from
    // being tried again on each read.
    for (size_t i = 0; i < FSubFunctions.size(); ++i)
        if (FSubFunctions[i] == subFun) {
            if (computed)
                *computed = true;
            return FFuncDataList[i].get();
        }
    if (computed)
        *computed = false;
    return nullptr;
}

// Storing null is meaningful: it records the sub-function as computed with no matrix. The two
// lists run in parallel and must grow together.
void TGridSubFunctionArray::Store(TSubFunction subFun, std::unique_ptr<TFuncData> data) {
    for (size_t i = 0; i < FSubFunctions.size(); ++i)
        if (FSubFunctions[i] == subFun) {
            FFuncDataList[i] = std::move(data);
            return;
        }
    FSubFunctions.push_back(subFun);
    FFuncDataList.push_back(std::move(data));
}

void TGridSubFunctionArray::Clear() {
    FSubFunctions.clear();
    FFuncDataList.clear();
}

int TGridFunctionArray::IndexOf(TFunction fun) const {
    const auto it = std::find(FFunctions.begin(), FFunctions.end(), static_cast<int>(fun));
    return it == FFunctions.end() ? -1 : static_cast<int>(it - FFunctions.begin());
}

// ---- TGridSummaryArray ----

TGridSummaryArray::TGridSummaryArray(IGridSummaryHost& host) : FHost(&host) {}

TGridSummaryArray::~TGridSummaryArray() = default;

// Also drops the numberings, so until the next Rebuild no label has an index and no summary is
// found; reads by label then give plain aggregates.
void TGridSummaryArray::Clear() {
    FSumInfoIDs.clear();
    FGridFunctionList.clear();
    FRowNumbering.Clear();
    FColNumbering.Clear();
    FFunctionDisplayed = stSum;
    FSubFunctionDisplayed = sstValue;
    FGridColsOnValue = 0;
}

// Must run again whenever label trees, expansion or summary visibility change, since numbers and
// matrices describe the layout of this moment. The value matrix slots start null and are filled on
// demand.
void TGridSummaryArray::Rebuild() {
    Clear();
    FRowNumbering.Number(FHost->RowLabelNodes());
    FColNumbering.Number(FHost->ColLabelNodes());

    const TSummarySettings& settings = FHost->SummarySettings();
    const TSubFunctionDefs& defs = FHost->SubFunctionDefs();
    const TSubLevelNodeType lowest = FHost->LowestSubLevelNode();
    const int subFunctionCount = std::min(defs.Count(), kSubFunctionCount);
    for (int id = 0; id < settings.Count(); ++id) {
        const TSummaryInfo& info = settings[id];
        if (!info.Visible())
            continue;
        auto functions = std::make_unique<TGridFunctionArray>();
        for (int f = 0; f < kFunctionCount; ++f) {
            const auto fun = static_cast<TFunction>(f);
            // A calculated summary takes part only with stSum; its other functions are skipped
            // even if marked visible.
            if ((info.Calculated() && fun != stSum) || !info.Function(fun).Visible())
                continue;
            const bool first = functions->FFunctions.empty();
            functions->FFunctions.push_back(f);
            functions->FFuncDataList.push_back(nullptr);
            functions->FGridSubFunctinList.push_back(std::make_unique<TGridSubFunctionArray>());
            // When the columns end at the summary level, only the first visible function of a
            // summary is displayed and counted. The others have already been given their slots
            // above, so they can still be read by name.
            if (lowest == ltSummary) {
                if (!first)
                    continue;
                FFunctionDisplayed = fun;
            }
            for (int s = 0; s < subFunctionCount; ++s) {
                const auto subFun = static_cast<TSubFunction>(s);
                if (!defs[s].fUserAllowed || !info.Function(fun).SubFunction(subFun).Visible())
                    continue;
                // Counts one column per visible sub-function at the lowest level, otherwise one
                // per displayed function. Two functions with 3 and 1 visible sub-functions give 4
                // columns down to sub-functions, 2 down to functions and 1 down to summaries.
                ++FGridColsOnValue;
                if (lowest != ltSubFunction) {
                    FSubFunctionDisplayed = subFun;
                    break;
                }
            }
        }
        FSumInfoIDs.push_back(id);
        FGridFunctionList.push_back(std::move(functions));
    }
}

// An area without labels still has one column, standing for everything, so a matrix is never
// empty. The null label used in the loops fills that place.
int TGridSummaryArray::width() const {
    return std::max(1, FColNumbering.NodeCount());
}

int TGridSummaryArray::height() const {
    return std::max(1, FRowNumbering.NodeCount());
}

TGridFunctionArray* TGridSummaryArray::findFunctions(int sumInfoID) const {
    for (size_t i = 0; i < FSumInfoIDs.size(); ++i)
        if (FSumInfoIDs[i] == sumInfoID)
            return FGridFunctionList[i].get();
    return nullptr;
}

// Returns the plain values of one function over all numbered labels, computing them once and
// sharing them between its sub-functions. It throws when the layout is too large.
const TFuncData* TGridSummaryArray::valueMatrix(TGridFunctionArray& functions, int funIndex,
                                                int sumInfoID) {
    auto& slot = functions.FFuncDataList[static_cast<size_t>(funIndex)];
    if (slot)
        return slot.get();
    const auto fun = static_cast<TFunction>(functions.FFunctions[static_cast<size_t>(funIndex)]);
    auto data = std::make_unique<TFuncData>(width(), height());
    const std::vector<TLabelNode*> noLabel{nullptr};
    const auto& cols = FColNumbering.NodeCount() ? FColNumbering.Nodes() : noLabel;
    const auto& rows = FRowNumbering.NodeCount() ? FRowNumbering.Nodes() : noLabel;
    for (size_t c = 0; c < cols.size(); ++c)
        for (size_t r = 0; r < rows.size(); ++r) {
            TDataCell& cell = data->GetItem(static_cast<int>(c), static_cast<int>(r));
            double value = 0;
            cell.NotEmpty = FHost->GetPlainAggregate(rows[r], cols[c], sumInfoID, fun, value);
            cell.Data = cell.NotEmpty ? value : 0;
        }
    // The slot is set only when the matrix is complete, so an exception halfway leaves it null
    // rather than half filled.
    slot = std::move(data);
    return slot.get();
}

// Computes one sub-function for all cells and records the outcome, including a missing matrix, so
// that readData does not come here again for it. Only an unknown summary or function returns with
// nothing recorded.
void TGridSummaryArray::CalcSubFunction(int sumInfoID, TFunction fun, TSubFunction subFun) {
    TGridFunctionArray* functions = findFunctions(sumInfoID);
    const int funIndex = functions ? functions->IndexOf(fun) : -1;
    if (funIndex < 0 || sumInfoID >= FHost->SummarySettings().Count())
        return;
    TGridSubFunctionArray& results = *functions->FGridSubFunctinList[static_cast<size_t>(funIndex)];

    TSubFunctionCalculator calculator = GetStandardSubFunctionCalculator(subFun);
    // The host is asked after the standard choice, so it can replace the calculator, clear it, or
    // provide one where there is no standard. An empty one leaves the cells reading as plain
    // values.
    FHost->GetSubFunctionCalculator(subFun, calculator);
    if (!calculator) {
        results.Store(subFun, nullptr);
        return;
    }
    std::unique_ptr<TFuncData> result;
    const TFuncData* values = nullptr;
    try {
        values = valueMatrix(*functions, funIndex, sumInfoID);
        result = std::make_unique<TFuncData>(width(), height());
    } catch (const ECubeError&) {
        // Too large a layout: the cells read as plain values.
        results.Store(subFun, nullptr);
        return;
    } catch (const std::bad_alloc&) {
        results.Store(subFun, nullptr);
        return;
    }

    static uint64_t computations = 0;
    TSubFunctionCalculatorArgs args;
    // A fresh number for each matrix is what makes the calculators' caches start over. Counting
    // begins at 1, apart from the 0 an unused cache holds.
    args.Computation = ++computations;
    args.FunctionData = values;
    args.SumInfo = &FHost->SummarySettings()[sumInfoID];
    args.SumInfoID = sumInfoID;
    args.GridInfo = FHost;
    args.SummaryArray = this;
    args.Fun = fun;
    const std::vector<TLabelNode*> noLabel{nullptr};
    const auto& cols = FColNumbering.NodeCount() ? FColNumbering.Nodes() : noLabel;
    const auto& rows = FRowNumbering.NodeCount() ? FRowNumbering.Nodes() : noLabel;
    try {
        for (size_t c = 0; c < cols.size(); ++c)
            for (size_t r = 0; r < rows.size(); ++r) {
                args.ColLabelNode = cols[c];
                args.RowLabelNode = rows[r];
                args.ColTreeIndex = static_cast<int>(c);
                args.RowTreeIndex = static_cast<int>(r);
                args.SumIndex = FHost->CellSumIndex(rows[r], cols[c]);
                double value = 0;
                TDataCell& cell = result->GetItem(static_cast<int>(c), static_cast<int>(r));
                // The calculator reads the plain values while results go to a separate matrix, so
                // the order in which cells are visited does not affect them.
                cell.NotEmpty = calculator(args, value);
                cell.Data = cell.NotEmpty ? value : 0;
            }
    } catch (...) {
        // A host calculator that fails leaves no matrix: its cells read as plain values, here
        // and in the value sort, which would otherwise take the whole change down with it.
        // Remembered as computed, so it is not retried for every cell drawn.
        results.Store(subFun, nullptr);
        return;
    }
    results.Store(subFun, std::move(result));
}

// Looks up what is already there and computes nothing, so null may only mean that no read has
// needed the matrix yet. The plain value matrix exists only once some sub-function has asked for
// it.
const TFuncData* TGridSummaryArray::GetFuncData(int sumInfoID, TFunction fun,
                                                TSubFunction subFun) const {
    const TGridFunctionArray* functions = findFunctions(sumInfoID);
    const int funIndex = functions ? functions->IndexOf(fun) : -1;
    if (funIndex < 0)
        return nullptr;
    if (subFun == sstValue)
        return functions->FFuncDataList[static_cast<size_t>(funIndex)].get();
    return functions->FGridSubFunctinList[static_cast<size_t>(funIndex)]->Find(subFun);
}

bool TGridSummaryArray::GetData2(const TLabelNode* rowNode, const TLabelNode* colNode,
                                 int sumInfoID, TFunction fun, TSubFunction subFun,
                                 double& res) noexcept {
    // Every cell read of the view comes through here: the one guard of the whole read, down
    // to the aggregation (whose own reads do not raise).
    try {
        return readData(rowNode, colNode, sumInfoID, fun, subFun, res);
    } catch (...) {
        // A cell that cannot be computed is empty.
        res = 0;
        return false;
    }
}

// Plain values go straight to the host, and so does every case the cache cannot serve: a function
// that is not listed, a sub-function without a matrix, or a label without a number. An empty cell
// inside a matrix is a real answer and does not fall back.
bool TGridSummaryArray::readData(const TLabelNode* rowNode, const TLabelNode* colNode,
                                 int sumInfoID, TFunction fun, TSubFunction subFun, double& res) {
    const auto plain = [&] {
        res = 0;
        double value = 0;
        if (!FHost->GetPlainAggregate(rowNode, colNode, sumInfoID, fun, value))
            return false;
        res = value;
        return true;
    };
    if (subFun == sstValue)
        return plain();
    TGridFunctionArray* functions = findFunctions(sumInfoID);
    const int funIndex = functions ? functions->IndexOf(fun) : -1;
    if (funIndex < 0)
        return plain();
    const TGridSubFunctionArray& results =
        *functions->FGridSubFunctinList[static_cast<size_t>(funIndex)];
    bool computed = false;
    const TFuncData* data = results.Find(subFun, &computed);
    if (!computed) {
        CalcSubFunction(sumInfoID, fun, subFun);
        // Looked up again because CalcSubFunction reports through the stored results; null here
        // means it left no matrix.
        data = results.Find(subFun);
    }
    if (!data)
        return plain();
    // In an area without labels the null label is at 0, the single place that width and height
    // guarantee. A label under a collapsed parent gives -1 and is read from the host instead.
    const int col = colNode ? FColNumbering.TreeIndex(colNode) : 0;
    const int row = rowNode ? FRowNumbering.TreeIndex(rowNode) : 0;
    if (col < 0 || row < 0 || col >= data->Width() || row >= data->Height())
        return plain();
    const TDataCell& cell = data->GetItem(col, row);
    res = cell.NotEmpty ? cell.Data : 0;
    return cell.NotEmpty;
}

// Takes visible positions, not tree indexes, and maps them to labels for GetData2. An area without
// labels accepts only position 0 and passes null; any position outside yields an empty cell with
// res at 0.
bool TGridSummaryArray::GetData1(int row, int col, int sumInfoID, TFunction fun,
                                 TSubFunction subFun, double& res) {
    res = 0;
    const auto& rows = FRowNumbering.VisibleNodes();
    const auto& cols = FColNumbering.VisibleNodes();
    const bool rowOk = rows.empty() ? row == 0 : row >= 0 && static_cast<size_t>(row) < rows.size();
    const bool colOk = cols.empty() ? col == 0 : col >= 0 && static_cast<size_t>(col) < cols.size();
    if (!rowOk || !colOk)
        return false;
    return GetData2(rows.empty() ? nullptr : rows[static_cast<size_t>(row)],
                    cols.empty() ? nullptr : cols[static_cast<size_t>(col)], sumInfoID, fun, subFun,
                    res);
}

} // namespace kv
