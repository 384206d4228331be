#pragma once
// Named pivot states: a whole view of a grid (areas, expanded labels, dimension states, summary
// and function settings, comments, column widths) captured so it can be restored later, and
// the list of them that a grid keeps and a grid-state file carries.
//
// Stream forms (carried by grid-state files; readers accept any order, skip unknown tags and
// raise EStreamError kvInvalidStreamFormat on a stream that ends before the end tag):
//
//   TPivotState     1536 | 1541 row field names (nested string array) | 1546 column field names
//                   | 1551 open row labels | 1556 open column labels (nested open-node arrays)
//                   | 1561 dimension states (nested TStreamedDimStates)
//                   | 1566 summary settings (nested TStreamedSummarySettings)
//                   | 1571 value-sort data (nested TValueSortData)
//                   | 1572 comments (nested TCellComments)
//                   | 1574 column widths (integer array) | 1791
//                   Field names and widths are always written; absent objects are not.
//   TPivotStates    object-array form (block 256) of TPivotState items, then
//                   1792 | 1797 names (nested string array, one per state) | 2047
//   open node       2048 | 2078 qualified-name hash (integer) | 2063 level (integer, when not 0)
//                   | 2068 dimension ID (integer, when not 0) | 2073 by hierarchy (Boolean, when
//                   true) | 2053 children (nested open-node array, when any) | 2303
//                   A node without the hash (read from an older file, where 2058 holds the
//                   member index instead) matches by member index; it is written back with 2058
//                   and without 2078 so that it keeps doing so.
//   TStreamedSummarySettings  object-array form of TStreamedSumInfo items (one per entry of the
//                   grid's summary settings, in order).
// Open-node trees nest at most as deep as the stream's nesting limit allows.

#include "engine/summarysettings.h"
#include "foundation/enumerations.h"
#include "foundation/taggedstream.h"
#include "view/cellcomments.h"
#include "view/pivotlabels.h"
#include "view/streameddimstate.h"
#include "view/valuesort.h"

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TGridInfo;

// The open-node array form: 256 | 276 count | 281 then each node | 511.
void WriteOpenDimNodes(TKvStream& stream, const std::vector<TOpenDimNode>& nodes);
// Replaces Nodes. Properties a writer leaves out read as 0 / false; HasHash is true exactly
// when the node carried its hash.
void ReadOpenDimNodes(TKvStream& stream, std::vector<TOpenDimNode>& nodes);

class TStreamedSummarySettings : public TStreamedObjectOf<TStreamedSummarySettings> {
public:
    // One saved entry per entry of Settings, in order.
    void Build(const TSummarySettings& settings);
    // Puts the saved entries back into Settings, inside one update: the calculated entries
    // are removed; each saved entry in order is then added anew (calculated) or looked up by
    // field name (plain; skipped when the cube no longer has it), takes the saved settings and
    // moves to the next position. Entries the state does not name follow, in their order. The
    // IDs are renumbered by position.
    void Restore(TSummarySettings& settings) const;

    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    int Count() const { return static_cast<int>(FItems.size()); }
    std::vector<std::unique_ptr<TStreamedSumInfo>> FItems;
};

class TPivotState : public TStreamedObjectOf<TPivotState> {
public:
    TPivotState() { InitObject(); }
    // Everything empty and absent.
    void InitObject() override;
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    // Replaces the content by the grid's view: the row and column field names, every
    // dimension's state saved with Mode, the summary settings, the expanded labels of both
    // areas, copies of the value-sort data and the comments. The column widths are the cell
    // grid's: its owner sets FColumnWidths.
    void SaveState(const TGridInfo& grid, TMembersSaveMode mode);

    // Field names of the row and column dimensions, in area order.
    std::vector<QString> FRowDimIDs;
    std::vector<QString> FColDimIDs;
    std::unique_ptr<TOpenDimNodes> FOpenRowNodes;
    std::unique_ptr<TOpenDimNodes> FOpenColNodes;
    std::unique_ptr<TStreamedDimStates> FStreamedDimStates;
    std::unique_ptr<TStreamedSummarySettings> FStreamedSummarySettings;
    std::unique_ptr<TValueSortData> FValueSortData;
    std::unique_ptr<TCellComments> FCellComments;
    // The cell grid's column widths, as it serialises them.
    std::vector<int32_t> FColumnWidths;
};

// Restores State onto the grid's data (nothing for null or an inactive grid), in one change
// ended with gePivotStateChange:
//   - row and column areas from the saved field names; names the cube no longer has, and
//     repeated names, are dropped; every other dimension goes to the page area in dimension
//     order;
//   - each saved dimension state whose field name is a dimension of the grid, with Mode;
//   - the summary settings (TStreamedSummarySettings::Restore);
//   - the expanded labels, re-expanded by the rebuild that ends the change (their dimensions
//     are matched by field name through the saved dimension states, so a cube that lost or
//     gained a dimension still opens the labels of the others);
//   - the value-sort data and the comments (a state without them clears the grid's).
// The column widths are the cell grid's to take from the state.
// The layout is checked against the limits first: a refused layout raises ECubeError
// (kvecTooMuchDimensions / kvecTooLargeActiveCapacity) and leaves the view as it was, also
// when the restored groups are what pushes the capacity over.
void RestorePivotState(TGridInfo& grid, const TPivotState* state, TMembersRestoreMode mode);

// The named states of a grid, in the order they were added. Names are compared without regard
// to case (Unicode case folding).
class TPivotStates : public TStreamedObjectOf<TPivotStates> {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TPivotState& operator[](int index) const { return *FItems[static_cast<size_t>(index)]; }
    const QString& Name(int index) const { return FNames[static_cast<size_t>(index)]; }
    const std::vector<QString>& Names() const { return FNames; }

    // A new empty state appended under Name.
    TPivotState& Add(const QString& name);
    // True when a state of that name was there and is gone.
    bool Delete(const QString& name);
    // Index of the first state of that name, or -1.
    int FindState(const QString& name) const;
    // The state of that name, or null.
    TPivotState* State(const QString& name) const;
    void Clear();
    // Takes over Source's states and names; Source is left empty.
    void Replace(TPivotStates&& source);

    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    // Replaces the content. A name list that does not pair with the states raises
    // kvInvalidStreamFormat.
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

private:
    std::vector<std::unique_ptr<TPivotState>> FItems;
    std::vector<QString> FNames;
};

// Arguments of the grid's OnInitPivotState (after its cube was activated): the handler may hand
// over a stream holding a grid state, which the grid control loads with RestoreMode once the
// geInitPivotState grid event arrives. A stream handed over with ownership (DestroyStream) is
// freed with the arguments; a borrowed one must outlive them.
class TInitPivotStateArgs : public TEventArgs {
public:
    TInitPivotStateArgs() = default;
    TInitPivotStateArgs(const TInitPivotStateArgs&) = delete;
    TInitPivotStateArgs& operator=(const TInitPivotStateArgs&) = delete;

    // No stream, rmRestoreHidden.
    void Clear() override;
    QIODevice* Stream() const { return FStream; }
    bool DestroyStream() const { return FOwnedStream != nullptr; }
    void SetStream(std::unique_ptr<QIODevice> stream);
    void SetStream(QIODevice& stream);

    TMembersRestoreMode RestoreMode = rmRestoreHidden;

private:
    std::unique_ptr<QIODevice> FOwnedStream;
    QIODevice* FStream = nullptr;
};

} // namespace kv
