#pragma once
// Sorting the rows of a pivot grid by the values of one data column.
//
// The column is named by its column label's path, the summary's field name, the function and
// the sub-function, never by position, so the choice survives layout changes and is kept in
// pivot states. A column that no longer exists leaves the rows in member order.
//
// Stream form, block 4864:
//   4869 NodeID (nested integer array, always)   4874 SumFieldName (string, when not empty)
//   4879 Fun (byte)   4884 SubFun (byte)   4889 SortType (byte)   5119 end
// Reading accepts any order, skips unknown tags, takes absent properties as their creation
// defaults and raises EStreamError kvInvalidStreamFormat on a stream that ends early or an
// enumeration value outside its range.

#include "foundation/enumerations.h"
#include "foundation/taggedstream.h"
#include "view/viewtypes.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kv {

class TGridSummaryArray;
class TLabelNode;
class TLabelNodes;
class TLabelNumbering;
class TSubLevelNode;

class TValueSortData : public TStreamedObjectOf<TValueSortData> {
public:
    TValueSortData() { InitObject(); }
    // No column and soNone.
    void InitObject() override;
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    // Entry k: the member index of the path's label whose DimOffset is k (-1 for a total label
    // and for offsets no label of the path starts at). Empty: the grid has no column labels.
    const std::vector<int32_t>& NodeID() const { return FNodeID; }
    void SetNodeID(std::vector<int32_t> nodeID) { FNodeID = std::move(nodeID); }
    TValueSortType SortType() const { return FSortType; }
    void SetSortType(TValueSortType type) { FSortType = type; }
    TFunction Fun() const { return FFun; }
    void SetFun(TFunction fun) { FFun = fun; }
    TSubFunction SubFun() const { return FSubFun; }
    void SetSubFun(TSubFunction subFun) { FSubFun = subFun; }
    const QString& SummaryFieldName() const { return FSumFieldName; }
    void SetSummaryFieldName(const QString& name) { FSumFieldName = name; }

    // Stores the path of Node (nullptr: no column labels), offsets taken from Numbering.
    void SaveLabelNode(const TLabelNode* node, const TLabelNumbering& numbering);
    void ResetLabelNode() { FNodeID.clear(); }
    // Every label on Node's way to the root has NodeID[its DimOffset] equal to its member
    // index (an offset outside NodeID never matches); nullptr matches an empty NodeID.
    bool ThisLabelNode(const TLabelNode* node, const TLabelNumbering& numbering) const;
    // The position in Leaves (the visible column sub-level leaves, one per data column) of the
    // first leaf that shows this column, or -1. A leaf's function and sub-function are taken
    // the way a data cell takes them (above the lowest sub-level, the displayed ones of Array).
    int FindVisibleSubLevelNode(const std::vector<TSubLevelNode*>& leaves,
                                const TGridSummaryArray& array) const;
    // Same label path, same field name (case-insensitive), same function and sub-function.
    bool SameColumn(const std::vector<int32_t>& nodeID, const QString& sumFieldName, TFunction fun,
                    TSubFunction subFun) const;
    void Assign(const TValueSortData& source);

    std::vector<int32_t> FNodeID;
    TSubFunction FSubFun = sstValue;
    TFunction FFun = stSum;
    TValueSortType FSortType = soNone;
    QString FSumFieldName;
};

// The column a sort names, as found in the current layout.
struct TSortedColumn {
    const TLabelNode* ColLabelNode = nullptr; // nullptr without column labels
    int SumInfoID = -1;
    TFunction Fun = stSum;
    TSubFunction SubFun = sstValue;
};

// The lowest sub-level node under Node, through first children (Node itself when it has
// none); nullptr for nullptr.
TSubLevelNode* FindLowestSubLevelNode(TSubLevelNode* node);
// From the column label's first sub-level node the same way; nullptr when it has none.
TSubLevelNode* FindLowestSubLevelNode(const TLabelNode* colNode);

// The column a data column's leaf shows: its label, summary, and the function and sub-function
// a cell of it reads (the displayed ones of Array above the lowest sub-level).
TSortedColumn SubLevelNodeColumn(const TSubLevelNode& leaf, const TGridSummaryArray& array);

// Stores the column (label path from Array's column numbering, the summary's field name,
// function, sub-function) with Type.
void SetSortedColumn(TValueSortData& data, const TSortedColumn& column,
                     const TGridSummaryArray& array, TValueSortType type);
// The header click: the column already stored cycles soAscending -> soDescending -> soNone ->
// soAscending; any other column is stored with soAscending. Returns the new type.
TValueSortType ToggleSortedColumn(TValueSortData& data, const TSortedColumn& column,
                                  const TGridSummaryArray& array);

// Finds the sorted column in Array's current layout (without the sub-level nodes, so it may be
// called while those are stale): false for soNone or when no visible column matches.
bool FindSortedColumn(const TValueSortData& data, const TGridSummaryArray& array,
                      TSortedColumn& column);

// Orders every sibling list of the row labels by the sorted column's values. Call it once the
// label trees of this change are final: it first rebuilds Array for those trees. Totals go
// first when their list's dimension has taFirst, else last, in either direction; an empty
// value sorts before any value, equal values by database rank, the higher first; soDescending
// reverses the comparison of members. Returns false (nothing reordered) for soNone or a
// missing column. RowLabelNodes is the grid's top-level row list (the host's RowLabelNodes(),
// handed in writable). Array's numbering is stale afterwards: the caller refreshes the layout.
bool SortRowsByValue(const TValueSortData& data, TGridSummaryArray& array,
                     TLabelNodes* rowLabelNodes);

} // namespace kv
