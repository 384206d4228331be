/*
 * Remembers the data column the rows are sorted by and reorders the row label lists by that
 * column's values. The column is kept as a path of label values, a summary field name, a function,
 * a sub-function and a direction, without pointers, so it can be streamed and outlives a rebuild
 * of the label trees. FindSortedColumn turns this description back into a label and a summary of
 * the current layout, which needs a TGridSummaryArray that has been rebuilt for it.
 * SortRowsByValue does that rebuild, resolves the column and then sorts the sibling lists one by
 * one. The array's row numbering still describes the order before the sort when it returns.
 */
#include "view/valuesort.h"

#include "engine/arraystream.h"
#include "view/pivotlabels.h"
#include "view/pivotsummaryarray.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace kv {

namespace {

constexpr uint16_t kTagBegin = 4864;
constexpr uint16_t kTagNodeID = 4869;
constexpr uint16_t kTagSumFieldName = 4874;
constexpr uint16_t kTagFun = 4879;
constexpr uint16_t kTagSubFun = 4884;
constexpr uint16_t kTagSortType = 4889;
constexpr uint16_t kTagEnd = 5119;

template <class E> E readEnum(TKvStream& stream, int count) {
    const uint8_t v = ReadByte(stream);
    if (v >= count)
        RaiseStreamFormatError();
    return static_cast<E>(v);
}

bool sameFieldName(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- TValueSortData ----

void TValueSortData::InitObject() {
    FNodeID.clear();
    FSubFun = sstValue;
    FFun = stSum;
    // soNone switches sorting off: FindSortedColumn and SortRowsByValue return false on it
    // whatever the other fields hold.
    FSortType = soNone;
    FSumFieldName.clear();
}

void TValueSortData::WriteStream(TKvStream& s, TStreamOptions) const {
    WriteTag(s, kTagBegin);
    WriteNestedIntegerArray(s, kTagNodeID, FNodeID);
    if (!FSumFieldName.isEmpty())
        WriteUTF8String(s, FSumFieldName, kTagSumFieldName);
    WriteByte(s, FFun, kTagFun);
    WriteByte(s, FSubFun, kTagSubFun);
    WriteByte(s, FSortType, kTagSortType);
    WriteTag(s, kTagEnd);
}

void TValueSortData::ReadStream(TKvStream& s, TStreamOptions) {
    ExpectTag(s, kTagBegin);
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == kTagEnd)
            return;
        switch (tag) {
        case kTagNodeID:
            ReadNestedIntegerArray(s, FNodeID);
            break;
        case kTagSumFieldName:
            FSumFieldName = ReadString(s);
            break;
        case kTagFun:
            FFun = readEnum<TFunction>(s, kFunctionCount);
            break;
        case kTagSubFun:
            FSubFun = readEnum<TSubFunction>(s, kSubFunctionCount);
            break;
        case kTagSortType:
            // soNone is the highest value accepted here, so it bounds the range although it means
            // no sorting.
            FSortType = readEnum<TValueSortType>(s, soNone + 1);
            break;
        default:
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
}

// Walks from the label up to its root and stores each value at the label's DimOffset, with -1 in
// the offsets no label fills. A label of value 7 at offset 2 under a parent of value 3 at offset 0
// first gives {-1, -1, 7}, then {3, -1, 7}. A null node leaves the path empty, which stands for
// the totalled column area.
void TValueSortData::SaveLabelNode(const TLabelNode* node, const TLabelNumbering& numbering) {
    FNodeID.clear();
    for (const TLabelNode* label = node; label; label = label->Parent()) {
        // A label the numbering does not know answers -1 and adds nothing to the path.
        const int offset = numbering.DimOffset(label);
        if (offset < 0)
            continue;
        if (static_cast<size_t>(offset) >= FNodeID.size())
            FNodeID.resize(static_cast<size_t>(offset) + 1, -1);
        FNodeID[static_cast<size_t>(offset)] = label->Value();
    }
}

// Checks the label and its ancestors against the saved path, each at its own DimOffset. With {3,
// -1, 7}, a label 7 at offset 2 matches under a parent 3 at offset 0 but not under a parent 4. A
// null node matches the empty path alone, and an unnumbered label fails.
bool TValueSortData::ThisLabelNode(const TLabelNode* node, const TLabelNumbering& numbering) const {
    if (!node)
        return FNodeID.empty();
    for (const TLabelNode* label = node; label; label = label->Parent()) {
        const int offset = numbering.DimOffset(label);
        if (offset < 0 || static_cast<size_t>(offset) >= FNodeID.size() ||
            FNodeID[static_cast<size_t>(offset)] != label->Value())
            return false;
    }
    return true;
}

// The sort direction is left out of the comparison, so ToggleSortedColumn can recognise the column
// whatever its current direction.
bool TValueSortData::SameColumn(const std::vector<int32_t>& nodeID, const QString& sumFieldName,
                                TFunction fun, TSubFunction subFun) const {
    return FNodeID == nodeID && sameFieldName(FSumFieldName, sumFieldName) && FFun == fun &&
           FSubFun == subFun;
}

// Returns the position in leaves, which is the data column, or -1. The direction is not looked at,
// so a column toggled to soNone is still found.
int TValueSortData::FindVisibleSubLevelNode(const std::vector<TSubLevelNode*>& leaves,
                                            const TGridSummaryArray& array) const {
    const TSummarySettings& settings = array.Host().SummarySettings();
    for (size_t i = 0; i < leaves.size(); ++i) {
        if (!leaves[i])
            continue;
        const TSortedColumn column = SubLevelNodeColumn(*leaves[i], array);
        // The range test on SumInfoID must precede the settings lookup below, which indexes with
        // it.
        if (column.Fun != FFun || column.SubFun != FSubFun || column.SumInfoID < 0 ||
            column.SumInfoID >= settings.Count())
            continue;
        if (!sameFieldName(settings[column.SumInfoID].FieldName(), FSumFieldName))
            continue;
        if (ThisLabelNode(column.ColLabelNode, array.ColNumbering()))
            return static_cast<int>(i);
    }
    return -1;
}

void TValueSortData::Assign(const TValueSortData& source) {
    FNodeID = source.FNodeID;
    FSubFun = source.FSubFun;
    FFun = source.FFun;
    FSortType = source.FSortType;
    FSumFieldName = source.FSumFieldName;
}

// ---- Columns ----

TSubLevelNode* FindLowestSubLevelNode(TSubLevelNode* node) {
    // Follows the first child at each level, so the result is the leftmost leaf under node, or
    // node itself when it has no children.
    while (node && node->ChildNodes() && node->ChildNodes()->Count() > 0)
        node = (*node->ChildNodes())[0];
    return node;
}

TSubLevelNode* FindLowestSubLevelNode(const TLabelNode* colNode) {
    if (!colNode || colNode->SubLevelNodes().empty())
        return nullptr;
    return FindLowestSubLevelNode(colNode->SubLevelNodes().front());
}

TSortedColumn SubLevelNodeColumn(const TSubLevelNode& leaf, const TGridSummaryArray& array) {
    const TSubLevelNodeType lowest = array.Host().LowestSubLevelNode();
    TSortedColumn column;
    column.ColLabelNode = leaf.LabelNode();
    column.SumInfoID = leaf.SumInfoID();
    // Relies on ltSummary being the lowest enumerator. A level that the layout does not show has
    // no value of its own on the leaf, so the array's displayed one stands in: with ltFunction the
    // function comes from the leaf and the sub-function from the array. The array must therefore
    // have been rebuilt for this layout.
    column.Fun = lowest > ltSummary ? leaf.Fun() : array.FunctionDisplayed();
    column.SubFun = lowest == ltSubFunction ? leaf.SubFun() : array.SubFunctionDisplayed();
    return column;
}

namespace {

struct TColumnKey {
    std::vector<int32_t> NodeID;
    QString FieldName;
};

TColumnKey columnKey(const TSortedColumn& column, const TGridSummaryArray& array) {
    // A temporary descriptor is used just to build the path with SaveLabelNode, so paths compared
    // by SameColumn are made the same way as the stored ones.
    TValueSortData path;
    path.SaveLabelNode(column.ColLabelNode, array.ColNumbering());
    const TSummarySettings& settings = array.Host().SummarySettings();
    // Stays empty when SumInfoID is outside the settings.
    QString fieldName;
    if (column.SumInfoID >= 0 && column.SumInfoID < settings.Count())
        fieldName = settings[column.SumInfoID].FieldName();
    return {std::move(path.FNodeID), fieldName};
}

} // namespace

void SetSortedColumn(TValueSortData& data, const TSortedColumn& column,
                     const TGridSummaryArray& array, TValueSortType type) {
    TColumnKey key = columnKey(column, array);
    data.FNodeID = std::move(key.NodeID);
    data.FSumFieldName = key.FieldName;
    data.FFun = column.Fun;
    data.FSubFun = column.SubFun;
    data.FSortType = type;
}

TValueSortType ToggleSortedColumn(TValueSortData& data, const TSortedColumn& column,
                                  const TGridSummaryArray& array) {
    const TColumnKey key = columnKey(column, array);
    // Another column starts ascending. The same column goes from ascending to descending, then to
    // none, then to ascending again.
    TValueSortType type = soAscending;
    if (data.SameColumn(key.NodeID, key.FieldName, column.Fun, column.SubFun))
        type = data.FSortType == soAscending    ? soDescending
               : data.FSortType == soDescending ? soNone
                                                : soAscending;
    // The column is stored even when the new type is soNone, which is why the next toggle still
    // finds it the same.
    SetSortedColumn(data, column, array, type);
    return type;
}

// Fills column on success only; on false the caller's value is untouched.
bool FindSortedColumn(const TValueSortData& data, const TGridSummaryArray& array,
                      TSortedColumn& column) {
    if (data.FSortType == soNone)
        return false;
    const IGridSummaryHost& host = array.Host();
    const TSummarySettings& settings = host.SummarySettings();
    int sumInfoID = -1;
    // Looks through the visible summaries in settings order, so when two share a field name the
    // first one is taken.
    for (int id : array.SumInfoIDs())
        if (id >= 0 && id < settings.Count() &&
            sameFieldName(settings[id].FieldName(), data.FSumFieldName)) {
            sumInfoID = id;
            break;
        }
    if (sumInfoID < 0)
        return false;

    // Is the function and sub-function shown as a column of that summary?
    const TSummaryInfo& info = settings[sumInfoID];
    // A calculated summary has stSum as its single function, so another saved function cannot be
    // shown for it.
    const bool funVisible =
        (!info.Calculated() || data.FFun == stSum) && info.Function(data.FFun).Visible();
    bool shown = false;
    // What counts as shown depends on the lowest level: a level missing from the layout offers
    // just the array's displayed function or sub-function, while a present level offers what the
    // settings make visible. The Count() test must stay ahead of defs[...], which it bounds.
    switch (host.LowestSubLevelNode()) {
    case ltSummary:
        shown =
            data.FFun == array.FunctionDisplayed() && data.FSubFun == array.SubFunctionDisplayed();
        break;
    case ltFunction:
        shown = funVisible && data.FSubFun == array.SubFunctionDisplayed();
        break;
    case ltSubFunction: {
        const TSubFunctionDefs& defs = host.SubFunctionDefs();
        shown = funVisible && data.FSubFun < defs.Count() && defs[data.FSubFun].fUserAllowed &&
                info.Function(data.FFun).SubFunction(data.FSubFun).Visible();
        break;
    }
    }
    if (!shown)
        return false;

    const TLabelNumbering& cols = array.ColNumbering();
    const TLabelNode* label = nullptr;
    // Without column labels there is one totalled column, so only an empty path fits. Once labels
    // exist an empty path finds nothing, because ThisLabelNode rejects it for a real label.
    if (cols.NodeCount() == 0) {
        if (!data.FNodeID.empty())
            return false;
    } else {
        const auto& visible = cols.VisibleNodes();
        const auto it = std::find_if(visible.begin(), visible.end(), [&](const TLabelNode* node) {
            return data.ThisLabelNode(node, cols);
        });
        if (it == visible.end())
            return false;
        label = *it;
    }
    column.ColLabelNode = label;
    column.SumInfoID = sumInfoID;
    column.Fun = data.FFun;
    column.SubFun = data.FSubFun;
    return true;
}

// ---- Sorting ----

namespace {

// The sort key of one row label, read once up front so that the comparisons make no calls to the
// host or the array.
struct TRowKey {
    bool Total;
    bool NotEmpty;
    double Value;
    int DatabaseRank;
};

// Sorts one sibling list; the labels' own children move with them and are not looked at here.
void sortList(TLabelNodes& list, const TSortedColumn& column, TGridSummaryArray& array,
              bool descending) {
    if (list.Count() == 0)
        return;
    const IGridSummaryHost& host = array.Host();
    // The first label can speak for the list because siblings, total labels included, carry the
    // same dimension. Any appearance other than taFirst puts totals last.
    const bool totalsFirst = host.TotalAppearance(list[0]->DimID()) == taFirst;
    std::vector<TRowKey> keys(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        const TLabelNode* node = list[i];
        TRowKey& key = keys[static_cast<size_t>(i)];
        key.Total = node->IsSubTotal();
        key.Value = 0;
        // A total label is never read, since its place does not depend on its value.
        key.NotEmpty = !key.Total && array.GetData2(node, column.ColLabelNode, column.SumInfoID,
                                                    column.Fun, column.SubFun, key.Value);
        key.DatabaseRank = key.Total ? -1 : host.DatabaseRank(*node);
    }
    // Members: empty first, then by value, equal values by the higher database rank first.
    const auto compareMembers = [](const TRowKey& a, const TRowKey& b) {
        // Descending reverses this whole order, empties and ties included. Take values 5 (rank 1),
        // empty (rank 2) and 5 (rank 3): ascending gives empty, rank 3, rank 1; descending gives
        // rank 1, rank 3, empty.
        if (a.NotEmpty != b.NotEmpty)
            return a.NotEmpty ? 1 : -1;
        if (a.NotEmpty && a.Value != b.Value)
            return a.Value < b.Value ? -1 : 1;
        if (a.DatabaseRank != b.DatabaseRank)
            return a.DatabaseRank > b.DatabaseRank ? -1 : 1;
        return 0;
    };
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int ia, int ib) {
        const TRowKey& a = keys[static_cast<size_t>(ia)];
        const TRowKey& b = keys[static_cast<size_t>(ib)];
        // Totals are placed before the direction is applied, so they keep their end of the list in
        // both directions. Two totals compare equal, and the stable sort keeps their order.
        if (a.Total || b.Total) {
            if (a.Total == b.Total)
                return false;
            return a.Total == totalsFirst;
        }
        const int c = compareMembers(a, b);
        return descending ? c > 0 : c < 0;
    });
    // order[i] is the old position of the label that goes to position i: values 30, 10, 20 sorted
    // ascending give {1, 2, 0}.
    list.Reorder(order);
}

} // namespace

bool SortRowsByValue(const TValueSortData& data, TGridSummaryArray& array,
                     TLabelNodes* rowLabelNodes) {
    if (data.FSortType == soNone)
        return false;
    // The numbering and the matrices must match the current trees before the column is looked up
    // and values are read. This drops the cached matrices even when the column is then not found.
    array.Rebuild();
    TSortedColumn column;
    if (!FindSortedColumn(data, array, column))
        return false;
    const bool descending = data.FSortType == soDescending;
    // Children lists before their parents: the reverse of the pre-order meets every
    // descendant before its ancestors.
    const auto& nodes = array.RowNumbering().Nodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (TLabelNumbering::IsDescended(**it))
            sortList(*(*it)->ChildNodes(), column, array, descending);
    // The top-level list belongs to no label, so the loop above does not reach it.
    if (rowLabelNodes)
        sortList(*rowLabelNodes, column, array, descending);
    return true;
}

} // namespace kv
