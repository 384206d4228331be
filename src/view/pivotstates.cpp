/*
 * Captures the view of a grid as a pivot state, keeps such states under names, writes and reads
 * them as tagged blocks, and puts one back onto a grid. SaveState fills a state from the live
 * grid; RestorePivotState goes the other way, turning saved field names into the dimension IDs of
 * the present cube, checking the layout and then changing the grid inside one change scope. Open
 * labels are stored with dimension IDs instead, so they can only be translated with the help of
 * the dimension states saved beside them. The list of states holds states and names in two vectors
 * tied together by index.
 */
#include "view/pivotstates.h"

#include "engine/arraystream.h"
#include "view/changescope.h"
#include "view/dimensionstate.h"
#include "view/dimensionstates.h"
#include "view/pivotinfo.h"

namespace kv {

namespace {

// These numbers are the stream format. The readers skip a tag they don't know, so renumbering a
// field would make its data in existing streams vanish silently, while a changed begin tag would
// no longer match the one the reader expects.
constexpr uint16_t kStateBegin = 1536;
constexpr uint16_t kStateRowDimIDs = 1541;
constexpr uint16_t kStateColDimIDs = 1546;
constexpr uint16_t kStateOpenRowNodes = 1551;
constexpr uint16_t kStateOpenColNodes = 1556;
constexpr uint16_t kStateDimStates = 1561;
constexpr uint16_t kStateSummarySettings = 1566;
constexpr uint16_t kStateValueSortData = 1571;
constexpr uint16_t kStateCellComments = 1572;
constexpr uint16_t kStateColumnWidths = 1574;
constexpr uint16_t kStateEnd = 1791;

// This block holds only the names; it follows the array of states in the stream.
constexpr uint16_t kStatesBegin = 1792;
constexpr uint16_t kStatesNames = 1797;
constexpr uint16_t kStatesEnd = 2047;

constexpr uint16_t kNodeBegin = 2048;
constexpr uint16_t kNodeChildren = 2053;
constexpr uint16_t kNodeValue = 2058;
constexpr uint16_t kNodeLevel = 2063;
constexpr uint16_t kNodeDimID = 2068;
constexpr uint16_t kNodeHier = 2073;
constexpr uint16_t kNodeHash = 2078;
constexpr uint16_t kNodeEnd = 2303;

// The value returned by BeginNestedWrite has to go back to EndNestedWrite once the content is out,
// so each such block is written as a strict begin, content, end sequence.
void writeNestedStrings(TKvStream& s, uint16_t tag, const std::vector<QString>& items) {
    const int64_t at = BeginNestedWrite(s, tag);
    WriteStringArray(s, items);
    EndNestedWrite(s, at);
}

// The caller has consumed the tag already, so reading starts at the length. The scope is built
// from that length and must be finished after the content.
void readNestedStrings(TKvStream& s, std::vector<QString>& items) {
    TKvStream::TNestedScope scope(s, ReadObjectLength(s));
    ReadStringArray(s, items);
    scope.Finish();
}

void writeNestedOpenNodes(TKvStream& s, uint16_t tag, const std::vector<TOpenDimNode>& nodes) {
    const int64_t at = BeginNestedWrite(s, tag);
    WriteOpenDimNodes(s, nodes);
    EndNestedWrite(s, at);
}

// Runs in a cycle with ReadOpenDimNodes and readNode: each level of child labels in the stream
// adds one round of these calls.
void readNestedOpenNodes(TKvStream& s, std::vector<TOpenDimNode>& nodes) {
    TKvStream::TNestedScope scope(s, ReadObjectLength(s));
    ReadOpenDimNodes(s, nodes);
    scope.Finish();
}

void writeNode(TKvStream& s, const TOpenDimNode& node) {
    WriteTag(s, kNodeBegin);
    // A node carries either a hash or a value, never both, and the tag itself tells the reader
    // which. One of them is written even when it is 0, so a hash of 0 still comes back with
    // HasHash set.
    if (node.HasHash)
        WriteInteger(s, node.Hash, kNodeHash);
    else
        WriteInteger(s, node.Value, kNodeValue);
    // Fields at their default are left out. A closed node with value 7, level 0, dimension 2 and
    // no children is written as begin, value 7, dimension 2, end; readNode supplies the level 0. A
    // new optional field needs the same pairing of omission here and default there.
    if (node.Level != 0)
        WriteInteger(s, node.Level, kNodeLevel);
    if (node.DimID != 0)
        WriteInteger(s, node.DimID, kNodeDimID);
    if (node.HierExpanded)
        WriteBoolean(s, true, kNodeHier);
    if (!node.Children.empty())
        writeNestedOpenNodes(s, kNodeChildren, node.Children);
    WriteTag(s, kNodeEnd);
}

void readNode(TKvStream& s, TOpenDimNode& node) {
    // What a writer leaves out reads as 0 / false, whatever a live node starts with.
    node = TOpenDimNode{};
    node.Value = 0;
    node.Hash = 0;
    node.HasHash = false;
    node.Level = 0;
    node.DimID = 0;
    ExpectTag(s, kNodeBegin);
    // Fields may come in any order, and a repeated one overwrites the earlier. Only the end tag
    // leaves the loop normally, hence the end-of-stream check after each field.
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == kNodeEnd)
            return;
        switch (tag) {
        case kNodeHash:
            node.Hash = ReadInteger(s);
            node.HasHash = true;
            break;
        case kNodeValue:
            node.Value = ReadInteger(s);
            break;
        case kNodeLevel:
            node.Level = ReadInteger(s);
            break;
        case kNodeDimID:
            node.DimID = ReadInteger(s);
            break;
        case kNodeHier:
            node.HierExpanded = ReadBoolean(s);
            break;
        case kNodeChildren:
            readNestedOpenNodes(s, node.Children);
            break;
        default:
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
}

// Ends the update Restore opened. AddSummary and RemoveSummary tell the owner at once and close
// any open update, so the last of the changes may still be untold: the owner hears once more.
void finishSettingsUpdate(TSummarySettings& settings) {
    if (settings.Updating())
        settings.EndUpdate();
    else
        settings.Changed();
}

// The first entry that is not calculated and has this field name, ignoring case; null when there
// is none. Calculated entries are passed over even if their field name matches.
TSummaryInfo* findPlainEntry(const TSummarySettings& settings, const QString& fieldName) {
    for (int i = 0; i < settings.Count(); ++i) {
        TSummaryInfo& info = settings[i];
        if (!info.Calculated() && info.FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return &info;
    }
    return nullptr;
}

} // namespace

// ---- Open nodes ----

void WriteOpenDimNodes(TKvStream& s, const std::vector<TOpenDimNode>& nodes) {
    WriteObjectArray(s, static_cast<int32_t>(nodes.size()), [&](TKvStream& st, int32_t i) {
        writeNode(st, nodes[static_cast<size_t>(i)]);
    });
}

// Collects into a local list and assigns it last, so an exception halfway leaves the caller's
// nodes untouched and a successful read replaces them instead of appending.
void ReadOpenDimNodes(TKvStream& s, std::vector<TOpenDimNode>& nodes) {
    std::vector<TOpenDimNode> read;
    ReadObjectArray(
        s, [](int32_t) {},
        [&](TKvStream& st, int32_t) {
            TOpenDimNode node;
            readNode(st, node);
            read.push_back(std::move(node));
        });
    nodes = std::move(read);
}

// ---- TStreamedSummarySettings ----

void TStreamedSummarySettings::Build(const TSummarySettings& settings) {
    FItems.clear();
    for (int i = 0; i < settings.Count(); ++i) {
        auto info = std::make_unique<TStreamedSumInfo>();
        settings[i].BuildStreamedSumInfo(*info);
        FItems.push_back(std::move(info));
    }
}

// Walks the saved list in order and moves each entry found or created to the next free position
// from the front. With current plain entries [A, B, C] and saved [C, A], C goes to 0 and A to 1,
// giving [C, A, B]: entries the state doesn't name stay, behind the saved ones.
void TStreamedSummarySettings::Restore(TSummarySettings& settings) const {
    settings.BeginUpdate();
    try {
        // Calculated entries are dropped and built again from the saved formulas. The loop runs
        // backwards because a removal shifts the entries after it.
        for (int i = settings.Count() - 1; i >= 0; --i)
            if (settings[i].Calculated())
                settings.RemoveSummary(&settings[i]);
        int position = 0;
        for (const auto& saved : FItems) {
            TSummaryInfo* info = nullptr;
            if (saved->FCalculated) {
                // A saved name that another entry took meanwhile is restored all the same: the
                // state is what the user saved.
                info = settings.FindDisplayName(saved->FDisplayName)
                           ? &settings.Add()
                           : &settings.AddSummary(saved->FDisplayName, saved->FFormula);
            } else {
                // Indexes below position are taken by entries already restored. For saved [A, A]
                // the first A lands at 0 and position becomes 1; the second finds A at 0 again,
                // which is below 1, and is skipped without using up a position.
                info = findPlainEntry(settings, saved->FFieldName);
                // A summary the cube no longer has, or one the state names twice.
                if (!info || settings.IndexOf(info) < position)
                    continue;
            }
            info->RestoreStreamedSumInfo(*saved);
            settings.Move(settings.IndexOf(info), position);
            ++position;
        }
        // IDs are made equal to the final positions, so this has to wait until the last move is
        // done.
        for (int i = 0; i < settings.Count(); ++i)
            settings[i].SetID(i);
        settings.InvalidateFormulas();
    } catch (...) {
        // The update opened above is finished on the failing path too, before the exception
        // travels on; otherwise the settings could be left in an open update.
        finishSettingsUpdate(settings);
        throw;
    }
    finishSettingsUpdate(settings);
}

void TStreamedSummarySettings::WriteStream(TKvStream& s, TStreamOptions options) const {
    WriteObjectArray(s, Count(), [&](TKvStream& st, int32_t i) {
        FItems[static_cast<size_t>(i)]->WriteStream(st, options);
    });
}

// Replaces the held items only after the whole array was read; a failure keeps the old ones.
void TStreamedSummarySettings::ReadStream(TKvStream& s, TStreamOptions options) {
    std::vector<std::unique_ptr<TStreamedSumInfo>> read;
    ReadObjectArray(
        s, [](int32_t) {},
        [&](TKvStream& st, int32_t) {
            auto item = std::make_unique<TStreamedSumInfo>();
            item->ReadStream(st, options);
            read.push_back(std::move(item));
        });
    FItems = std::move(read);
}

// ---- TPivotState ----

void TPivotState::InitObject() {
    // A null part means that the state says nothing about it, which differs from a part that is
    // present but empty. SaveState starts here, so nothing of an earlier view is left over; the
    // column widths stay empty, as it doesn't fill them.
    FRowDimIDs.clear();
    FColDimIDs.clear();
    FOpenRowNodes.reset();
    FOpenColNodes.reset();
    FStreamedDimStates.reset();
    FStreamedSummarySettings.reset();
    FValueSortData.reset();
    FCellComments.reset();
    FColumnWidths.clear();
}

// The row and column names are written even when empty, but the open labels only when their list
// exists, so a missing list reads back as null and not as an empty one.
void TPivotState::WriteStream(TKvStream& s, TStreamOptions options) const {
    WriteTag(s, kStateBegin);
    writeNestedStrings(s, kStateRowDimIDs, FRowDimIDs);
    writeNestedStrings(s, kStateColDimIDs, FColDimIDs);
    if (FOpenRowNodes)
        writeNestedOpenNodes(s, kStateOpenRowNodes, FOpenRowNodes->Items);
    if (FOpenColNodes)
        writeNestedOpenNodes(s, kStateOpenColNodes, FOpenColNodes->Items);
    WriteObject(s, FStreamedDimStates.get(), kStateDimStates, options);
    WriteObject(s, FStreamedSummarySettings.get(), kStateSummarySettings, options);
    WriteObject(s, FValueSortData.get(), kStateValueSortData, options);
    WriteObject(s, FCellComments.get(), kStateCellComments, options);
    WriteIntArray(s, FColumnWidths, kStateColumnWidths);
    WriteTag(s, kStateEnd);
}

// Meant for a new object: a part without a tag in the stream keeps what it held before, since
// nothing is cleared here. TPivotStates::ReadStream creates a fresh state for each call.
void TPivotState::ReadStream(TKvStream& s, TStreamOptions options) {
    ExpectTag(s, kStateBegin);
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == kStateEnd)
            return;
        switch (tag) {
        case kStateRowDimIDs:
            readNestedStrings(s, FRowDimIDs);
            break;
        case kStateColDimIDs:
            readNestedStrings(s, FColDimIDs);
            break;
        case kStateOpenRowNodes:
        case kStateOpenColNodes: {
            // Rows and columns share this branch, and the tag picks the destination. As in the
            // branches below, the part is built aside and stored only when it was read completely.
            auto nodes = std::make_unique<TOpenDimNodes>();
            readNestedOpenNodes(s, nodes->Items);
            (tag == kStateOpenRowNodes ? FOpenRowNodes : FOpenColNodes) = std::move(nodes);
            break;
        }
        case kStateDimStates: {
            auto states = std::make_unique<TStreamedDimStates>();
            ReadObject(s, *states, options);
            FStreamedDimStates = std::move(states);
            break;
        }
        case kStateSummarySettings: {
            auto settings = std::make_unique<TStreamedSummarySettings>();
            ReadObject(s, *settings, options);
            FStreamedSummarySettings = std::move(settings);
            break;
        }
        case kStateValueSortData: {
            auto data = std::make_unique<TValueSortData>();
            ReadObject(s, *data, options);
            FValueSortData = std::move(data);
            break;
        }
        case kStateCellComments: {
            auto comments = std::make_unique<TCellComments>();
            ReadObject(s, *comments, options);
            FCellComments = std::move(comments);
            break;
        }
        case kStateColumnWidths:
            FColumnWidths = ReadIntArray(s);
            break;
        default:
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
}

// Rows and columns are saved as field names because IDs are numbered per cube. Page dimensions are
// not listed: on restore every dimension in neither list becomes one.
void TPivotState::SaveState(const TGridInfo& grid, TMembersSaveMode mode) {
    InitObject();
    const TDimensionStates& dims = grid.DimensionStates();
    for (int id : grid.RowDimIDs())
        if (const TDimensionState* d = dims.FindDimID(id))
            FRowDimIDs.push_back(d->FieldName());
    for (int id : grid.ColDimIDs())
        if (const TDimensionState* d = dims.FindDimID(id))
            FColDimIDs.push_back(d->FieldName());
    // Besides the member states, this supplies the field name behind each dimension ID in the open
    // labels, so a state with open labels needs it to be carried over to a cube with other
    // dimensions.
    FStreamedDimStates = dims.BuildStreamedDimStates(mode);
    FStreamedSummarySettings = std::make_unique<TStreamedSummarySettings>();
    FStreamedSummarySettings->Build(grid.SummarySettings());
    FOpenRowNodes = std::make_unique<TOpenDimNodes>();
    FOpenRowNodes->SaveLabelNodes(grid.RowLabelNodes());
    FOpenColNodes = std::make_unique<TOpenDimNodes>();
    FOpenColNodes->SaveLabelNodes(grid.ColLabelNodes());
    FValueSortData = std::make_unique<TValueSortData>();
    FValueSortData->Assign(grid.ValueSortData());
    FCellComments = std::make_unique<TCellComments>(grid.CellComments());
}

// ---- Restoring ----

namespace {

// Appends to the target the nodes whose dimension still exists. newID is indexed by the saved ID
// and holds the present ID, or -1. If the writer had [Region, Year, Product] and the cube has
// [Year, Product], newID is {-1, 0, 1}: a node of dimension 2 becomes 1, a node of dimension 0 is
// dropped with its children. An ID beyond the table is kept as it is.
void remapNodes(const std::vector<TOpenDimNode>& from, const std::vector<int>& newID,
                std::vector<TOpenDimNode>& to) {
    for (const TOpenDimNode& node : from) {
        const int id = node.DimID >= 0 && static_cast<size_t>(node.DimID) < newID.size()
                           ? newID[static_cast<size_t>(node.DimID)]
                           : node.DimID;
        if (id < 0)
            continue; // its dimension is gone, and every label under it with it
        // The copy brings the old children along; they are cleared because the recursion appends
        // the translated ones.
        TOpenDimNode copy = node;
        copy.DimID = id;
        copy.Children.clear();
        remapNodes(node.Children, newID, copy.Children);
        to.push_back(std::move(copy));
    }
}

// Open labels name dimensions by ID, and a cube that lost or gained a dimension numbers them
// anew: they are carried over by field name through the saved dimension states, which hold
// one entry per dimension of the writer in dimension order.
std::unique_ptr<TOpenDimNodes> remapOpenNodes(const TOpenDimNodes* nodes,
                                              const TStreamedDimStates* saved,
                                              const TDimensionStates& dims) {
    if (!nodes)
        return nullptr;
    auto out = std::make_unique<TOpenDimNodes>();
    std::vector<int> newID;
    // A dimension not found still gets its -1, as skipping it would shift the index of those after
    // it. Without saved states the table stays empty and the IDs are taken over unchanged.
    if (saved)
        for (int w = 0; w < saved->Count(); ++w) {
            const TDimensionState* d = dims.FindFieldName((*saved)[w].FFieldName);
            newID.push_back(d ? d->DimID() : -1);
        }
    remapNodes(nodes->Items, newID, out->Items);
    return out;
}

} // namespace

// Works in two phases: names are resolved and the layout is checked while the grid is still
// untouched, then the parts are applied inside the change scope. Does nothing, and opens no
// change, for a null state or an inactive grid.
void RestorePivotState(TGridInfo& grid, const TPivotState* state, TMembersRestoreMode mode) {
    if (!state || !grid.Active())
        return;
    TDimensionStates& dims = grid.DimensionStates();
    // Indexed by dimension ID and shared by both resolve calls, so a dimension is placed once and
    // the rows, resolved first, win. With Region 0, Year 1, Product 2, Store 3, saved rows
    // [Region, Year] and columns [Year, Product] give rows {0, 1}, columns {2} and pages {3}.
    // Names the cube doesn't have are skipped.
    std::vector<bool> placed(static_cast<size_t>(dims.Count()), false);
    auto resolve = [&](const std::vector<QString>& names) {
        std::vector<int> ids;
        for (const QString& name : names) {
            const TDimensionState* d = dims.FindFieldName(name);
            if (!d || placed[static_cast<size_t>(d->DimID())])
                continue;
            placed[static_cast<size_t>(d->DimID())] = true;
            ids.push_back(d->DimID());
        }
        return ids;
    };
    std::vector<int> rows = resolve(state->FRowDimIDs);
    std::vector<int> cols = resolve(state->FColDimIDs);
    std::vector<int> pages;
    // Picks up the leftovers in ascending ID order, including dimensions that the cube gained
    // after the state was saved.
    for (int id = 0; id < dims.Count(); ++id)
        if (!placed[static_cast<size_t>(id)])
            pages.push_back(id);
    // Refused before anything changes.
    grid.CheckActiveLayout(rows, cols);

    // Restored groups change member counts, so the layout can still be refused further on;
    // the states as they are now bring the view back then.
    const std::unique_ptr<TStreamedDimStates> before = dims.BuildStreamedDimStates(smSaveAll);
    // A failure puts the states back first; the change then ends over the view as it was.
    TChangeScope change(grid, gePivotStateChange, 0, TChangeScope::ofEnd);
    try {
        // The dimension states go in before the areas, so that the layout is set with the restored
        // groups already in place. Dimensions are matched by field name; one that the state
        // doesn't mention keeps its present state.
        if (const TStreamedDimStates* saved = state->FStreamedDimStates.get())
            for (int i = 0; i < saved->Count(); ++i)
                if (TDimensionState* d = dims.FindFieldName((*saved)[i].FFieldName))
                    d->RestoreStreamedDimState((*saved)[i], mode);
        grid.SetAreas(std::move(rows), std::move(cols), std::move(pages));
        if (state->FStreamedSummarySettings)
            state->FStreamedSummarySettings->Restore(grid.SummarySettings());
        const auto openRows =
            remapOpenNodes(state->FOpenRowNodes.get(), state->FStreamedDimStates.get(), dims);
        const auto openCols =
            remapOpenNodes(state->FOpenColNodes.get(), state->FStreamedDimStates.get(), dims);
        grid.SetOpenDimNodes(openRows.get(), openCols.get());
        // Missing parts are not all treated alike: without sort data or comments the grid's own
        // are reset, while missing dimension states or summary settings leave those of the grid as
        // they are.
        grid.AssignValueSortData(state->FValueSortData ? *state->FValueSortData : TValueSortData());
        if (state->FCellComments)
            grid.CellComments().Assign(*state->FCellComments);
        else
            grid.CellComments().Clear();
        // Member counts may differ with the same active dimensions: ranges are rebuilt.
        grid.DiscardActiveDims();
    } catch (...) {
        // Matched by index and not by name, since the snapshot was taken from these same
        // dimensions at the start of this call.
        for (int i = 0; i < before->Count() && i < dims.Count(); ++i)
            dims[i].RestoreStreamedDimState((*before)[i], rmRestoreHidden);
        throw;
    }
}

// ---- TPivotStates ----

TPivotState& TPivotStates::Add(const QString& name) {
    // Doesn't look for an existing entry of that name. FindState returns the first match, so a
    // second entry with the same name would stay hidden; look the name up first. The reference
    // survives later additions, because the list owns each state through its own heap object, and
    // ends when the state is deleted, cleared or replaced.
    FItems.push_back(std::make_unique<TPivotState>());
    FNames.push_back(name);
    return *FItems.back();
}

bool TPivotStates::Delete(const QString& name) {
    const int at = FindState(name);
    if (at < 0)
        return false;
    // Both vectors lose the same index, which keeps each name beside its state.
    FItems.erase(FItems.begin() + at);
    FNames.erase(FNames.begin() + at);
    return true;
}

int TPivotStates::FindState(const QString& name) const {
    for (size_t i = 0; i < FNames.size(); ++i)
        if (FNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// The list keeps ownership; the pointer is valid until that state is removed.
TPivotState* TPivotStates::State(const QString& name) const {
    const int at = FindState(name);
    return at < 0 ? nullptr : FItems[static_cast<size_t>(at)].get();
}

void TPivotStates::Clear() {
    FItems.clear();
    FNames.clear();
}

// The previous states are destroyed, so pointers obtained from State before this call dangle. The
// source is cleared explicitly because a moved-from vector has no guaranteed content.
void TPivotStates::Replace(TPivotStates&& source) {
    FItems = std::move(source.FItems);
    FNames = std::move(source.FNames);
    source.Clear();
}

// A state doesn't know its own name, so the names follow the array as one list in the same order.
void TPivotStates::WriteStream(TKvStream& s, TStreamOptions options) const {
    WriteObjectArray(s, Count(), [&](TKvStream& st, int32_t i) {
        FItems[static_cast<size_t>(i)]->WriteStream(st, options);
    });
    WriteTag(s, kStatesBegin);
    writeNestedStrings(s, kStatesNames, FNames);
    WriteTag(s, kStatesEnd);
}

void TPivotStates::ReadStream(TKvStream& s, TStreamOptions options) {
    std::vector<std::unique_ptr<TPivotState>> items;
    std::vector<QString> names;
    ReadObjectArray(
        s, [](int32_t) {},
        [&](TKvStream& st, int32_t) {
            auto item = std::make_unique<TPivotState>();
            item->ReadStream(st, options);
            items.push_back(std::move(item));
        });
    ExpectTag(s, kStatesBegin);
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == kStatesEnd)
            break;
        if (tag == kStatesNames)
            readNestedStrings(s, names);
        else
            SkipValue(s);
        CheckEndOfStream(s);
    }
    // Index ties names to states, so three states with two names are refused. A missing name list
    // counts as zero names and passes only with zero states. The members are replaced after this
    // check, so a refused stream leaves the list as it was.
    if (names.size() != items.size())
        RaiseStreamFormatError();
    FItems = std::move(items);
    FNames = std::move(names);
}

// ---- TInitPivotStateArgs ----

void TInitPivotStateArgs::Clear() {
    FStream = nullptr;
    FOwnedStream.reset();
    RestoreMode = rmRestoreHidden;
}

// Takes ownership, destroying a stream owned before; FStream is the pointer in use whether the
// stream is owned or borrowed. Passing null leaves both empty.
void TInitPivotStateArgs::SetStream(std::unique_ptr<QIODevice> stream) {
    FOwnedStream = std::move(stream);
    FStream = FOwnedStream.get();
}

void TInitPivotStateArgs::SetStream(QIODevice& stream) {
    // Handing in the stream that is already owned must not free it, as FStream would then point to
    // a destroyed object. Any other stream is only borrowed and has to outlive its use here.
    if (FOwnedStream.get() != &stream)
        FOwnedStream.reset();
    FStream = &stream;
}

} // namespace kv
