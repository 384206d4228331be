#pragma once
// Text comments on data cells and row or column labels of a pivot grid.
//
// A comment is keyed by what the cell shows, not by where it is, so it follows the cell when
// the layout changes:
//   data cell (enData)      [summary index, TFunction, TSubFunction, then one member index per
//                            cube dimension in dimension order, -1 where the cell fixes none]
//   label (enDimLabel)      [dimID, member index] for every label from the top-level ancestor
//                            down to the label itself (member -1 for a total label)
// Two keys are equal when they hold the same elements. Keys name member indexes of the
// dimension states: renumbering members (groups) leaves a key pointing at whatever member now
// has that index.
//
// Stream forms:
//   TCellComment   6400 | 6402 CellType (integer, when not 0) | 6404 CommentText (string, when
//                  not empty) | 6408 CellID (integer array, when not empty) | 6527
//                  Readers also take 6406: an integer count n and n raw 32-bit integers as the
//                  key (older writers).
//   TCommonCellComments  object-array form (block 256) of TCellComment items
//   TCellComments  6528 | 6530 data-cell comments (nested array, when present) | 6532 label
//                  comments (nested array, when present) | 6783
// Readers skip unknown tags and raise EStreamError kvInvalidStreamFormat on a stream that ends
// before the end tag or a count that does not fit in it.

#include "foundation/taggedstream.h"
#include "view/viewtypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kv {

// A cell key (IntegerString).
using TCellID = std::vector<int32_t>;

class TCellComment : public TStreamedObjectOf<TCellComment> {
public:
    TCellComment() { InitObject(); }
    void InitObject() override;
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    // A cell type outside TExportNodeType raises kvInvalidStreamFormat.
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    TExportNodeType FCellType = enNone;
    QString FCommentText;
    TCellID FCellID;
};

// The comments of one cell type, in the order they were added.
class TCommonCellComments : public TStreamedObjectOf<TCommonCellComments> {
public:
    TCommonCellComments() = default;
    TCommonCellComments(const TCommonCellComments& other) { Assign(other); }
    TCommonCellComments& operator=(const TCommonCellComments& other) {
        Assign(other);
        return *this;
    }

    int Count() const { return static_cast<int>(FItems.size()); }
    TCellComment& operator[](int index) const { return *FItems[static_cast<size_t>(index)]; }
    // The first comment with an equal key (linear search), or null.
    TCellComment* Find(std::span<const int32_t> cellID) const;
    // Appends a new comment and returns it.
    TCellComment& Add(TExportNodeType cellType, std::span<const int32_t> cellID,
                      const QString& commentText);
    void Clear() { FItems.clear(); }
    // Replaces the items with copies of Source's.
    void Assign(const TCommonCellComments& source);

    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    std::vector<std::unique_ptr<TCellComment>> FItems;
};

// The comment store of a grid: one list for data cells, one for labels. Comments of any other
// cell type are neither stored nor found.
class TCellComments : public TStreamedObjectOf<TCellComments> {
public:
    TCellComments() = default;
    TCellComments(const TCellComments& other) { Assign(other); }
    TCellComments& operator=(const TCellComments& other) {
        Assign(other);
        return *this;
    }

    // The comment of that cell, or null (also for cell types other than enData, enDimLabel).
    TCellComment* FindCellComment(TExportNodeType cellType, std::span<const int32_t> cellID) const;
    // Its text, or empty.
    QString GetCellComment(TExportNodeType cellType, std::span<const int32_t> cellID) const;
    // Replaces the text of the cell's comment or adds one. An empty text is kept as an empty
    // comment, not removed. Returns the comment, or null for another cell type.
    TCellComment* SetCellComment(TExportNodeType cellType, std::span<const int32_t> cellID,
                                 const QString& commentText);
    // Appends a new comment to the list of its type without looking for an existing one.
    // Returns it, or null for another cell type.
    TCellComment* AddCellComment(TExportNodeType cellType, std::span<const int32_t> cellID,
                                 const QString& commentText);
    // Both lists gone (null again).
    void Clear();
    // Replaces both lists with copies of Source's (null where Source has none).
    void Assign(const TCellComments& source);
    bool IsEmpty() const;

    // Null until the first comment of that type.
    const TCommonCellComments* DataCellComments() const { return FDataCellComments.get(); }
    const TCommonCellComments* LabelNodeComments() const { return FLabelNodeComments.get(); }

    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    // Clears both lists first.
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

private:
    TCommonCellComments* list(TExportNodeType cellType) const;
    TCommonCellComments* createList(TExportNodeType cellType);

    std::unique_ptr<TCommonCellComments> FDataCellComments;
    std::unique_ptr<TCommonCellComments> FLabelNodeComments;
};

} // namespace kv
