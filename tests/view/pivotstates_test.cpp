/*
 * Saves a pivot view into a state object, streams it, restores it into a grid and compares what
 * comes back. One helper builds a rich view on a fixture grid and another captures it, and the
 * tests then change the grid, the state or the bytes before reading or restoring. Streams are
 * checked for identical bytes after a round trip and for one format error when damaged. Restores
 * are checked for layout, members, summaries and events, for a cube that lacks some saved fields,
 * and for a refused layout that must leave the grid unchanged.
 */
#include "common/streamcheck.h"
#include "support/viewfixture.h"
#include "view/pivotstates.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// Copied into a QStringList so that one comparison covers count, order and text.
QStringList names(const std::vector<QString>& v) {
    return QStringList(v.begin(), v.end());
}

// Translates the area's dimension IDs into field names, so expectations hold whatever IDs a cube
// gives its fields. Each ID in an area must have a dimension state, because the lookup result is
// dereferenced unchecked.
QStringList areaFields(const TGridInfo& grid, TDimGroup area) {
    QStringList out;
    for (int id : grid.AreaDimIDs(area))
        out << grid.DimensionStates().FindDimID(id)->FieldName();
    return out;
}

// A view worth saving: Region and City in the rows, East expanded, "West" hidden, a
// calculated summary, Qty's count shown with its own format, and everything a state carries
// beyond the grid (comments, widths).
void prepare(TSalesGrid& g) {
    TGridInfo& grid = g.grid;
    // Rows take dimensions 0 and 1 (Region, Product), the columns stay empty and dimension 2
    // (City) goes to the page area.
    grid.SetAreas({0, 1}, {}, {2});
    grid.BeginChange();
    // The fatal assertion is possible because this helper returns void; it leaves the helper, not
    // the calling test.
    ASSERT_TRUE(grid.ExpandValue(FindLabel(grid.RowLabelNodes(), "East")));
    grid.RebuildVisibleDimIDs();
    grid.EndChange(geToggleDimValue);
    TDimensionState& region = g.State(0);
    region.SetVisible(region.FindMember("West"), false);
    grid.SummarySettings().AddSummary("Двойная", "\"Amount\"*2");
    TSummaryInfo& qty = *grid.SummarySettings().FindFieldName("Qty");
    // Making the count visible adds to the data columns, which the restore test later compares
    // through nVisibleDataCols.
    qty.GetFunctions(stCount).SubFunction(sstValue).SetVisible(true);
    qty.GetFunctions(stCount).SubFunction(sstValue).SetFormatString("0");
    grid.CellComments().SetCellComment(enDimLabel, TCellID{0, 1}, "восток");
    TValueSortData sort;
    sort.SetSummaryFieldName("Qty");
    sort.SetSortType(soDescending);
    grid.AssignValueSortData(sort);
}

// SaveState fills the state from the grid; the widths are not the grid's, so they are set
// afterwards by hand. The -1 makes sure a negative width survives the stream as well.
std::unique_ptr<TPivotState> savedState(TSalesGrid& g, TMembersSaveMode mode) {
    auto state = std::make_unique<TPivotState>();
    state->SaveState(g.grid, mode);
    state->FColumnWidths = {64, 80, -1};
    return state;
}

} // namespace

TEST(PivotState, SavesTheViewAndStreamsItByteForByte) {
    TSalesGrid g;
    prepare(g);
    const auto state = savedState(g, smSaveHiddenOnly);
    EXPECT_EQ(names(state->FRowDimIDs), QStringList({"Region", "Product"}));
    EXPECT_TRUE(state->FColDimIDs.empty());
    ASSERT_TRUE(state->FStreamedDimStates);
    // One saved state per dimension, so City in the page area counts too. The three summaries
    // below are Amount, Qty and the calculated one.
    EXPECT_EQ(state->FStreamedDimStates->Count(), 3);
    ASSERT_TRUE(state->FStreamedSummarySettings);
    EXPECT_EQ(state->FStreamedSummarySettings->Count(), 3);
    ASSERT_TRUE(state->FOpenRowNodes);
    // Only East was expanded, so there is a single open row node, of dimension 0. The column side
    // has its container too, but with nothing in it.
    ASSERT_EQ(state->FOpenRowNodes->Items.size(), 1u);
    EXPECT_EQ(state->FOpenRowNodes->Items[0].DimID, 0);
    EXPECT_TRUE(state->FOpenRowNodes->Items[0].HasHash);
    ASSERT_TRUE(state->FOpenColNodes);
    EXPECT_TRUE(state->FOpenColNodes->Items.empty());

    const QByteArray bytes = StreamBytes(*state);
    // Tags are stored low byte first: 00 06 is 1536, which opens the object, and ff 06 is 1791,
    // which closes it.
    EXPECT_EQ(bytes.left(2), QByteArray::fromHex("0006"));
    EXPECT_EQ(bytes.right(2), QByteArray::fromHex("ff06"));
    TPivotState back;
    ASSERT_EQ(StreamReadError(back, bytes), QString());
    // Writing the state again and comparing all bytes also covers saved values that have no
    // expectation of their own below.
    EXPECT_EQ(StreamBytes(back), bytes);
    EXPECT_EQ(names(back.FRowDimIDs), QStringList({"Region", "Product"}));
    EXPECT_EQ(back.FColumnWidths, (std::vector<int32_t>{64, 80, -1}));
    EXPECT_EQ(back.FCellComments->GetCellComment(enDimLabel, TCellID{0, 1}), "восток");
    EXPECT_EQ(back.FOpenRowNodes->Items[0].Hash, state->FOpenRowNodes->Items[0].Hash);
    EXPECT_EQ(back.FStreamedSummarySettings->FItems[2]->FFormula, "\"Amount\"*2");
    ASSERT_TRUE(back.FValueSortData);
    EXPECT_EQ(back.FValueSortData->SortType(), soDescending);
    EXPECT_EQ(back.FValueSortData->SummaryFieldName(), "Qty");

    // An empty state writes the field names and widths, nothing else.
    TPivotState empty;
    TPivotState emptyBack;
    // Parts that were null when written must stay null after reading, not turn into empty objects.
    ASSERT_EQ(StreamReadError(emptyBack, StreamBytes(empty)), QString());
    EXPECT_EQ(emptyBack.FStreamedDimStates, nullptr);
    EXPECT_EQ(emptyBack.FOpenRowNodes, nullptr);
    EXPECT_EQ(StreamBytes(emptyBack), StreamBytes(empty));
}

TEST(PivotState, OpenNodesWithoutTheirHashKeepMatchingByMemberIndex) {
    // An older writer's node: member index 2, no hash, no level; a child with a hash.
    TStreamWriter w;
    // The open tag 256, the count 1 under 276 and the tag 281 come before the node, which runs
    // from 2048 to 2303; 511 closes the list. The child list below has the same frame.
    WriteTag(*w, 256);
    WriteInteger(*w, 1, 276);
    WriteTag(*w, 281);
    WriteTag(*w, 2048);
    // Tag 2058 carries the member index, 2068 the dimension ID and 2073 the expanded flag of the
    // hierarchy; they are read back below as 2, 1 and true.
    WriteInteger(*w, 2, 2058);
    WriteInteger(*w, 1, 2068);
    WriteBoolean(*w, true, 2073);
    // The children form a nested block; the position returned here must be handed to the matching
    // EndNestedWrite.
    const int64_t at = BeginNestedWrite(*w, 2053);
    WriteTag(*w, 256);
    WriteInteger(*w, 1, 276);
    WriteTag(*w, 281);
    WriteTag(*w, 2048);
    // The child has a hash (2078) and a level (2063) but no dimension ID, so its DimID has to read
    // as 0. A negative hash shows that the sign is kept.
    WriteInteger(*w, -5, 2078);
    WriteInteger(*w, 3, 2063);
    WriteTag(*w, 2303);
    WriteTag(*w, 511);
    EndNestedWrite(*w, at);
    WriteTag(*w, 2303);
    WriteTag(*w, 511);

    // Shared by the hand-written bytes and the rewritten ones, so both go through the same reader.
    // setData has to precede open, because QBuffer ignores it on an open device.
    auto read = [](const QByteArray& bytes) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        TKvStream s(buffer);
        std::vector<TOpenDimNode> nodes;
        ReadOpenDimNodes(s, nodes);
        return nodes;
    };
    const std::vector<TOpenDimNode> nodes = read(w.Bytes());
    ASSERT_EQ(nodes.size(), 1u);
    // HasHash is false because tag 2078 was absent, not because of some special hash value.
    EXPECT_FALSE(nodes[0].HasHash);
    EXPECT_EQ(nodes[0].Value, 2);
    EXPECT_EQ(nodes[0].Level, 0);
    EXPECT_EQ(nodes[0].DimID, 1);
    EXPECT_TRUE(nodes[0].HierExpanded);
    ASSERT_EQ(nodes[0].Children.size(), 1u);
    EXPECT_TRUE(nodes[0].Children[0].HasHash);
    EXPECT_EQ(nodes[0].Children[0].Hash, -5);
    EXPECT_EQ(nodes[0].Children[0].Level, 3);
    EXPECT_EQ(nodes[0].Children[0].DimID, 0);

    // Written again, the old node still names its member and still matches by index.
    QByteArray again;
    {
        QBuffer buffer(&again);
        buffer.open(QIODevice::ReadWrite);
        TKvStream s(buffer);
        // The writer must leave the hash out again. Were a 0 written in its place, the next read
        // would set HasHash and the node would no longer count as one to match by index.
        WriteOpenDimNodes(s, nodes);
    }
    const std::vector<TOpenDimNode> back = read(again);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0].HasHash);
    EXPECT_EQ(back[0].Value, 2);
    EXPECT_EQ(back[0].Children[0].Hash, -5);
}

TEST(PivotStates, NamedListRoundTripAndLookUp) {
    TSalesGrid g;
    prepare(g);
    TPivotStates states;
    // The state is moved into the entry that Add returns, and the entry keeps the name it was
    // added under, as Name(0) shows after the round trip.
    states.Add("Обзор") = std::move(*savedState(g, smSaveAll));
    states.Add("Second");
    EXPECT_EQ(states.FindState("обзор"), 0); // without regard to case, Cyrillic too
    EXPECT_EQ(states.FindState("SECOND"), 1);
    EXPECT_EQ(states.FindState("third"), -1);
    // The lookup by name gives a pointer to the stored entry itself, not to a copy.
    EXPECT_EQ(states.State("second"), &states[1]);

    const QByteArray bytes = StreamBytes(states);
    TPivotStates back;
    // Reading replaces the list instead of appending to it: two entries are expected afterwards,
    // not three.
    back.Add("dropped by the read");
    ASSERT_EQ(StreamReadError(back, bytes), QString());
    EXPECT_EQ(StreamBytes(back), bytes);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Name(0), "Обзор");
    EXPECT_EQ(names(back[0].FRowDimIDs), QStringList({"Region", "Product"}));

    // Delete ignores case as the lookups do and reports whether it found the name, so the second
    // call returns false. The remaining entry moves up to index 0.
    EXPECT_TRUE(back.Delete("ОБЗОР"));
    EXPECT_FALSE(back.Delete("Обзор"));
    EXPECT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Name(0), "Second");
}

TEST(PivotStates, DamagedStreamsAreFormatErrors) {
    TSalesGrid g;
    prepare(g);
    TPivotStates states;
    states.Add("a") = std::move(*savedState(g, smSaveHiddenOnly));
    const QByteArray bytes = StreamBytes(states);
    // Runs over every proper prefix, from no bytes at all to one byte short; the full length is
    // left out because it is valid. A new target for each cut keeps one failed read from affecting
    // the next.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        TPivotStates target;
        // The message is compared too, so a cut that surfaced as some other error would not pass.
        ASSERT_EQ(StreamReadError(target, bytes.left(cut)), GetMessageText(kvInvalidStreamFormat))
            << "cut at " << cut;
    }

    // Names that do not pair with the states.
    TStreamWriter w;
    // An empty list of states (count 0) followed by a list with one name: the counts 0 and 1
    // disagree, which the reader must refuse.
    WriteTag(*w, 256);
    WriteInteger(*w, 0, 276);
    WriteTag(*w, 511);
    WriteTag(*w, 1792);
    const int64_t at = BeginNestedWrite(*w, 1797);
    WriteStringArray(*w, {"orphan"});
    EndNestedWrite(*w, at);
    WriteTag(*w, 2047);
    TPivotStates target;
    EXPECT_EQ(StreamReadError(target, w.Bytes()), GetMessageText(kvInvalidStreamFormat));

    // Open nodes nested far deeper than any grid: refused, not a stack overflow.
    std::vector<TOpenDimNode> deep(1);
    // Each turn hangs one child below the last node, ending 300 levels under the root. The pointer
    // stays valid because a Children vector is resized once, before the address of its element is
    // taken.
    TOpenDimNode* n = &deep[0];
    for (int i = 0; i < 300; ++i) {
        n->Children.resize(1);
        n = &n->Children[0];
    }
    QByteArray deepBytes;
    {
        QBuffer buffer(&deepBytes);
        buffer.open(QIODevice::ReadWrite);
        TKvStream s(buffer);
        // The writer is expected to accept this depth; the limit under test belongs to the reader.
        WriteOpenDimNodes(s, deep);
    }
    QBuffer in;
    in.setData(deepBytes);
    in.open(QIODevice::ReadOnly);
    TKvStream s(in);
    std::vector<TOpenDimNode> read;
    // Written as try and catch because the message matters as well as the type. An exception of
    // another type leaves the test and fails it.
    try {
        ReadOpenDimNodes(s, read);
        ADD_FAILURE() << "a tree of 300 levels was read";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), GetMessageText(kvInvalidStreamFormat));
    }
}

TEST(PivotState, RestoresAreasMembersAndSummarySettings) {
    TSalesGrid g;
    prepare(g);
    const auto state = savedState(g, smSaveHiddenOnly);
    // Taken while Qty's count is still shown, as the number the restored grid has to reach again.
    const int dataCols = g.grid.nVisibleDataCols();

    // The view changes afterwards: another layout, every member shown, the calculated summary
    // gone and the plain ones swapped.
    TGridInfo& grid = g.grid;
    // No dimension keeps its area: City goes to the rows, Region to the columns and Product to the
    // page area.
    grid.SetAreas({2}, {0}, {1});
    TDimensionState& region = g.State(0);
    region.SetVisible(region.FindMember("West"), true);
    TSummarySettings& settings = grid.SummarySettings();
    settings.RemoveSummary("Двойная");
    // With the calculated summary gone, two are left, and the move puts Qty in front of Amount.
    settings.Move(0, 1);
    settings.FindFieldName("Qty")->GetFunctions(stCount).SubFunction(sstValue).SetVisible(false);
    ASSERT_EQ(settings[0].FieldName(), "Qty");
    // With comments and sort order emptied, they can come back only from the state.
    grid.CellComments().Clear();
    grid.AssignValueSortData(TValueSortData());

    TEventRecorder events;
    grid.AddLinkedControl(&events);
    // Drops whatever linking itself may have reported, so that the list holds events of the
    // restore alone.
    events.Events.clear();
    RestorePivotState(grid, state.get(), rmRestoreHidden);
    // Areas, members, summaries, sort and comments all change, yet a linked control hears of it
    // once.
    EXPECT_EQ(events.Events, (std::vector<uint32_t>{gePivotStateChange}));
    EXPECT_EQ(areaFields(grid, dgRow), QStringList({"Region", "Product"}));
    EXPECT_EQ(areaFields(grid, dgCol), QStringList());
    EXPECT_EQ(areaFields(grid, dgPage), QStringList({"City"}));
    EXPECT_EQ(g.State(0).DimGroup(), dgRow);
    EXPECT_EQ(g.State(2).DimGroup(), dgPage);
    EXPECT_EQ(HiddenCaptions(g.State(0)), "West");
    ASSERT_EQ(settings.Count(), 3);
    EXPECT_EQ(settings[0].FieldName(), "Amount");
    EXPECT_EQ(settings[1].FieldName(), "Qty");
    EXPECT_TRUE(settings[2].Calculated());
    EXPECT_EQ(settings[2].DisplayName(), "Двойная");
    EXPECT_EQ(settings[2].Formula(), "\"Amount\"*2");
    // IDs must equal positions again, although the summaries were swapped and one of them had to
    // be created anew from its formula.
    for (int i = 0; i < settings.Count(); ++i)
        EXPECT_EQ(settings[i].ID(), i);
    const TSubFunctionInfo& count = settings[1].Function(stCount).SubFunction(sstValue);
    EXPECT_TRUE(count.Visible());
    EXPECT_EQ(count.FormatString(), "0");
    // The grid heard of the settings: its layout shows their columns again.
    EXPECT_EQ(grid.nVisibleDataCols(), dataCols);
    EXPECT_FALSE(grid.ActiveDimIDs().empty());
    // The expanded label, the sort and the comments come back with the state.
    const TLabelNode* east = FindLabel(grid.RowLabelNodes(), "East");
    ASSERT_NE(east, nullptr);
    EXPECT_TRUE(east->ValueExpanded());
    EXPECT_EQ(grid.ValueSortData().SortType(), soDescending);
    EXPECT_EQ(grid.CellComments().GetCellComment(enDimLabel, TCellID{0, 1}), "восток");
    // The recorder is declared after the fixture and so is destroyed before it; left linked, the
    // grid would keep a pointer to a dead object.
    grid.RemoveLinkedControl(&events);

    // Nothing for no state.
    RestorePivotState(grid, nullptr, rmRestoreHidden);
    EXPECT_EQ(areaFields(grid, dgRow), QStringList({"Region", "Product"}));
}

TEST(PivotState, RestoresWithoutWhatTheCubeNoLongerHas) {
    TSalesGrid g;
    prepare(g);
    auto state = savedState(g, smSaveHiddenOnly);
    // Listed twice in the file: the dimension goes where it is named first.
    state->FColDimIDs = {"Region", "Missing"};

    // The same data as a cube that has lost Product (and the Qty summary).
    auto facts = MakeSalesFacts();
    auto cities = MakeCityTable();
    TCustomKorvane cube;
    BuildCube(cube, *facts, [&](TCustomKorvane& c) {
        // City is defined before Region, and both start in areas other than the saved ones. Saved
        // dimensions therefore have to be found by field name and not by their former IDs.
        c.DefineFieldAsDimension("City", "Город", dgRow, cities.get(), "Id", "Parent", "Name",
                                 {"Name"});
        c.DefineFieldAsDimension("Region", "Регион", dgCol);
        c.DefineFieldAsSummary("Amount");
    });
    // Declared after the cube it points to, so it is destroyed first.
    TGridInfo grid;
    grid.SetCube(&cube);
    RestorePivotState(grid, state.get(), rmRestoreHidden);
    EXPECT_EQ(areaFields(grid, dgRow), QStringList({"Region"}));
    EXPECT_EQ(areaFields(grid, dgCol), QStringList());
    EXPECT_EQ(areaFields(grid, dgPage), QStringList({"City"}));
    const TDimensionState& region = *grid.DimensionStates().FindFieldName("Region");
    EXPECT_EQ(HiddenCaptions(region), "West");
    EXPECT_EQ(region.DisplayName(), "Регион");
    const TSummarySettings& settings = grid.SummarySettings();
    // Qty is dropped because the cube does not define it; the calculated summary remains, as its
    // formula needs only Amount.
    ASSERT_EQ(settings.Count(), 2);
    EXPECT_EQ(settings[0].FieldName(), "Amount");
    EXPECT_TRUE(settings[1].Calculated());
}

namespace {

// Gives 0 to n-1, and an empty list for n = 0, which serves below as an empty page area.
std::vector<int> firstIDs(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

} // namespace

TEST(PivotState, ARefusedLayoutLeavesTheViewAsItWas) {
    TWideCube wide(40, 4);
    TGridInfo& grid = wide.grid;
    // The most dimensions the capacity lets into the rows.
    int fit = 0;
    // Adds one dimension at a time until the check throws; fit keeps the last number accepted.
    for (int n = 1; n <= 32; ++n) {
        try {
            grid.CheckActiveLayout(firstIDs(n), {});
            fit = n;
        } catch (const ECubeError&) {
            break;
        }
    }
    ASSERT_GT(fit, 1);
    // With fit at most 31, fit + 1 is at most 32. The second case below then breaks the capacity
    // limit and not the limit on the number of dimensions.
    ASSERT_LT(fit, 32);

    struct Case {
        const char* name;
        int rows;     // the state's row dimensions D0 .. rows-1
        bool grouped; // each of them has a group in the state (one member more)
        const MessageKey* error;
    };
    // The third case uses exactly fit dimensions, which pass as they stand. Only the extra member
    // that each restored group brings pushes the capacity over, so the check has to count groups
    // the grid does not have yet.
    const Case cases[] = {
        {"more than 32 active dimensions", 33, false, &kvecTooMuchDimensions},
        {"capacity beyond the limit", fit + 1, false, &kvecTooLargeActiveCapacity},
        {"capacity pushed over by restored groups", fit, true, &kvecTooLargeActiveCapacity},
    };
    for (const Case& k : cases) {
        // A second grid on the same cube, so that adding groups here does not touch the grid under
        // test.
        TGridInfo source;
        source.SetCube(&wide.cube);
        if (k.grouped)
            for (int d = 0; d < k.rows; ++d) {
                TDimensionState& s = *source.DimensionStates().FindDimID(d);
                s.MoveToGroup(1, s.AddGroup("G"));
            }
        TPivotState state;
        state.SaveState(source, smSaveAll);
        // The row names are put in by hand after saving, so the source grid never has to accept a
        // layout this large.
        for (int d = 0; d < k.rows; ++d)
            state.FRowDimIDs.push_back(QString("D%1").arg(d));

        // Sets the same start for each case: D1 in the rows, D2 in the columns, nothing in the
        // page area.
        grid.SetAreas({1}, {2}, firstIDs(0));
        const TDimensionState& d0 = *grid.DimensionStates().FindDimID(0);
        const int members = d0.MemberCount();
        TEventRecorder events;
        grid.AddLinkedControl(&events);
        events.Events.clear();
        QString error;
        // If nothing is thrown, error stays empty and the comparison with the expected message
        // fails.
        try {
            RestorePivotState(grid, &state, rmRestoreHidden);
        } catch (const ECubeError& e) {
            error = e.Message();
        }
        grid.RemoveLinkedControl(&events);
        EXPECT_EQ(error, GetMessageText(*k.error)) << k.name;
        EXPECT_EQ(grid.RowDimIDs(), (std::vector<int>{1})) << k.name;
        EXPECT_EQ(grid.ColDimIDs(), (std::vector<int>{2})) << k.name;
        // Shows that the refusal came before any member was changed: in the grouped case a partly
        // restored D0 would have gained the group G, giving one more member and two groups.
        EXPECT_EQ(d0.MemberCount(), members) << k.name;
        EXPECT_EQ(d0.DimGroups().size(), 1u) << k.name;
        EXPECT_EQ(grid.ActiveDimIDs().size(), 2u) << k.name;
    }
}
