#include "support/viewfixture.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "view/pivotlabels.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

// The fixture's default pivot: Region in the rows, Product in the columns, two summaries shown
// as sum values. Members sort by name; totals last; empty members and the empty default group
// get no label.
TEST(GridLayout, DefaultPivotByHand) {
    TSalesGrid g;
    TGridInfo& grid = g.grid;
    EXPECT_EQ(LabelTexts(grid.RowLabelNodes()), QStringList({"East", "North", "West", "Итого"}));
    EXPECT_EQ(LabelTexts(grid.ColLabelNodes()), QStringList({"3", "7", "9", "Итого"}));
    EXPECT_EQ(grid.nAllDataRows(), 4);
    EXPECT_EQ(ColumnHeaders(grid).mid(0, 2),
              QStringList({"Amount/Сумма/Функция", "Qty/Сумма/Функция"}));

    const TGridLayout l = grid.CalculateGridLayout();
    EXPECT_EQ(l.DimsCol, 1);
    EXPECT_EQ(l.DimsRow, 1);
    EXPECT_EQ(l.OffsetCol, 0);
    EXPECT_EQ(l.OffsetRow, 3);
    EXPECT_EQ(l.FixedCols, 1);
    EXPECT_EQ(l.FixedRows, 4);
    EXPECT_EQ(l.ColCount, 1 + 8);
    EXPECT_EQ(l.RowCount, 4 + 4);

    // Data column 2k is Amount and 2k+1 Qty of column label k; row 3 and label 3 are totals.
    const struct {
        int row, col;
        double value;
    } cells[] = {
        {0, 0, 70.0}, {0, 1, 7},    {0, 2, -1},   {1, 4, 4.0},    {2, 2, 40.75},
        {2, 3, 4},    {3, 0, 70.0}, {0, 6, 70.0}, {3, 6, 114.75}, {3, 7, 15},
    };
    for (const auto& c : cells)
        EXPECT_DOUBLE_EQ(CellValue(grid, c.row, c.col), c.value) << c.row << "," << c.col;
    // The same cell straight from the engine.
    double direct = 0;
    ASSERT_TRUE(grid.SummaryStates().GetAggregate(0, grid.RowCol2SumIndex(2, 2), stSum, direct));
    EXPECT_DOUBLE_EQ(direct, 40.75);

    // Addressing.
    EXPECT_EQ(grid.Row2LabelNode(2)->LabelText(), "West");
    EXPECT_EQ(grid.Col2LabelNode(3)->LabelText(), "7");
    int sumInfoID = -1;
    TFunction fun = stMax;
    TSubFunction subFun = sstRankByCol;
    grid.Col2SumFun(3, sumInfoID, fun, subFun);
    EXPECT_EQ(sumInfoID, 1);
    EXPECT_EQ(fun, stSum);
    EXPECT_EQ(subFun, sstValue);
    for (int bad : {-1, 8}) {
        try {
            grid.Col2SumFun(bad, sumInfoID, fun, subFun);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), GetMessageText(kvWrongColumnValue));
        }
        double v = 5;
        EXPECT_FALSE(grid.GetDataAsDouble(0, bad, v));
        EXPECT_EQ(v, 0);
    }
    // Region has members West 0, East 1, North 2; Product 7 0, 3 1, 9 2.
    EXPECT_EQ(grid.DataCell2SmartCellID(2, 3), (IntegerString{1, stSum, sstValue, 0, 0, -1}));
    EXPECT_EQ(grid.LabelNode2SmartCellID(grid.Row2LabelNode(0)), (IntegerString{0, 1}));
    EXPECT_EQ(grid.GridIndex2DimID(dgRow, 0), 0);
    EXPECT_EQ(grid.GridIndex2DimID(dgCol, 0), 1);
    EXPECT_EQ(grid.GridIndex2DimID(dgRow, 1), -1);
    EXPECT_EQ(grid.ActiveGroupCubeIndex2DimID(dgPage, 0), 2);
    EXPECT_EQ(grid.ActiveGroupCubeIndex2DimID(dgNone, 0), kNoDimID);
    EXPECT_EQ(grid.ActiveGroupCubeIndex2DimID(dgRow, 1), kNoDimID);
    EXPECT_EQ(grid.AddressDimensionIndex("Товар"), grid.DimID2LocalIndex(1));
    EXPECT_EQ(grid.AddressDimensionIndex("City"), -1);
    EXPECT_EQ(grid.GetDimensionMemberAsString(0, 1), "East");
    EXPECT_EQ(grid.GetDimensionMemberAsString(0, -1), "Итого");
}

// One area empty: without column dimensions one set of sub-level nodes stands without a label;
// without row dimensions a header column is kept and there is one data row.
TEST(GridLayout, OneAreaEmpty) {
    TSalesGrid g;
    TGridInfo& grid = g.grid;
    grid.SetAreas({0}, {}, {1, 2});
    TGridLayout l = grid.CalculateGridLayout();
    EXPECT_TRUE(grid.VisibleColNodes().empty());
    EXPECT_EQ(l.OffsetCol, 0);
    EXPECT_EQ(l.DimsRow, 0);
    EXPECT_EQ(l.ColCount, 1 + 2);
    ASSERT_EQ(grid.ColSubLevelNodes().Count(), 2);
    EXPECT_EQ(grid.ColSubLevelNodes()[0]->LabelNode(), nullptr);
    EXPECT_DOUBLE_EQ(CellValue(grid, 2, 0), 40.75); // West
    EXPECT_DOUBLE_EQ(CellValue(grid, 3, 1), 15);    // total Qty

    grid.SetAreas({}, {1}, {0, 2});
    l = grid.CalculateGridLayout();
    EXPECT_EQ(l.DimsCol, 0);
    EXPECT_EQ(l.OffsetCol, 1);
    EXPECT_EQ(l.FixedCols, 1);
    EXPECT_EQ(grid.nVisibleDataRows(), 1);
    EXPECT_EQ(l.RowCount, 1 + 1 + 3);
    EXPECT_DOUBLE_EQ(CellValue(grid, 0, 2), 40.75); // product 7
    EXPECT_EQ(CellValue(grid, 1, 2), -1);           // no second row
}

// LowestSubLevelNode ltSummary: one column per summary; every cell shows FunctionDisplayed,
// the first visible function of the last summary scanned.
TEST(GridLayout, SummaryLevelShowsTheDisplayedFunction) {
    TSalesGrid g;
    TGridInfo& grid = g.grid;
    TEventRecorder recorder;
    grid.AddLinkedControl(&recorder);
    recorder.Events.clear();
    std::vector<bool> busy;
    grid.OnBusyChanged = [&](TGridInfo&, bool b) { busy.push_back(b); };
    grid.SetLowestSubLevelNode(ltSummary);
    EXPECT_EQ(recorder.Events, std::vector<uint32_t>{geSubLevelNodeChanged});
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(grid.CalculateGridLayout().OffsetRow, 1);
    EXPECT_EQ(ColumnHeaders(grid).mid(0, 2), QStringList({"Amount", "Qty"}));
    EXPECT_DOUBLE_EQ(CellValue(grid, 0, 0), 70.0);

    TSummaryInfo& qty = grid.SummarySettings()[1];
    qty.SetVisible(false);
    qty.GetFunctions(stCount).SetVisible(true);
    EXPECT_EQ(grid.FunctionDisplayed(), stCount);
    EXPECT_EQ(grid.nVisibleDataCols(), 8);
    EXPECT_DOUBLE_EQ(CellValue(grid, 0, 0), 2); // East: Amount under the count
    EXPECT_DOUBLE_EQ(CellValue(grid, 0, 1), 2);

    grid.SetLowestSubLevelNode(ltFunction);
    EXPECT_EQ(ColumnHeaders(grid).mid(0, 2), QStringList({"Amount/Сумма", "Qty/Количество"}));
    EXPECT_DOUBLE_EQ(CellValue(grid, 0, 0), 70.0);
    grid.RemoveLinkedControl(&recorder);
}

TEST(GridLayout, TotalAppearance) {
    const struct {
        TTotalAppearance appearance;
        QStringList rows;
    } cases[] = {
        {taFirst, {"Итого", "East", "North", "West"}},
        {taLast, {"East", "North", "West", "Итого"}},
        {taInvisible, {"East", "North", "West"}},
    };
    TSalesGrid g;
    for (const auto& c : cases) {
        g.State(0).SetTotalAppearance(c.appearance);
        EXPECT_EQ(LabelTexts(g.grid.RowLabelNodes()), c.rows) << int(c.appearance);
        EXPECT_EQ(g.grid.nVisibleDataRows(), c.rows.size());
    }
    // The first row is then East.
    EXPECT_DOUBLE_EQ(CellValue(g.grid, 0, 0), 70.0);
}

// Region and Product in the rows: Region labels expand into products; City (a hierarchy) in
// the rows: its labels expand into their children. A label is expanded one way only, and
// collapsing gives both buttons back.
TEST(GridLayout, ExpandByValueAndByHierarchy) {
    TSalesGrid g;
    TGridInfo& grid = g.grid;
    grid.SetAreas({0, 1}, {}, {2});
    TLabelNode* east = FindLabel(grid.RowLabelNodes(), "East");
    ASSERT_NE(east, nullptr);
    ASSERT_NE(east->ValueButton(), nullptr);
    EXPECT_EQ(east->HierButton(), nullptr);
    EXPECT_EQ(grid.CalcLabelNodeChildCount(east, false), 2); // 3 and the total
    EXPECT_FALSE(east->Expanded());
    EXPECT_NE(east->ValueButton(), nullptr);

    grid.BeginChange();
    EXPECT_TRUE(grid.ExpandValue(east));
    EXPECT_FALSE(grid.ExpandValue(east));
    grid.RebuildVisibleDimIDs();
    grid.EndChange(geToggleDimValue);
    EXPECT_EQ(LeafPaths(grid.VisibleRowNodes()),
              QStringList({"East/3", "East/Итого", "North", "West", "Итого"}));
    EXPECT_EQ(grid.VisibleRowDimIDs(), (std::vector<int>{0, 1}));
    EXPECT_EQ(grid.CalculateGridLayout().DimsCol, 2);
    EXPECT_EQ(grid.VisibleRowNodes()[0]->DimOffset(), 1);
    EXPECT_DOUBLE_EQ(CellValue(grid, 0, 0), 70.0);
    EXPECT_DOUBLE_EQ(CellValue(grid, 1, 1), 7);

    // With absent tuples shown, East lists every product.
    grid.SetShowAbsentTuples(true);
    east = FindLabel(grid.RowLabelNodes(), "East");
    ASSERT_TRUE(east->ValueExpanded());
    EXPECT_EQ(LabelTexts(*east->ChildNodes()), QStringList({"3", "7", "9", "Итого"}));
    EXPECT_EQ(CellValue(grid, 1, 0), -1); // East/7 is empty
    grid.SetShowAbsentTuples(false);

    // City in the rows: North has children, a hierarchy button and a value button.
    grid.SetAreas({2, 0}, {}, {1});
    TLabelNode* north = FindLabel(grid.RowLabelNodes(), "North");
    ASSERT_NE(north, nullptr);
    ASSERT_NE(north->HierButton(), nullptr);
    ASSERT_NE(north->ValueButton(), nullptr);
    grid.BeginChange();
    EXPECT_TRUE(grid.ExpandHier(north));
    grid.RebuildVisibleDimIDs();
    grid.EndChange(geToggleDimValue);
    EXPECT_EQ(north->ValueButton(), nullptr);
    EXPECT_TRUE(north->HierExpanded());
    EXPECT_EQ(LabelTexts(*north->ChildNodes()), QStringList({"Aachen", "Bonn", "Итого"}));
    EXPECT_EQ(grid.nOpenRowDims(), 2); // City shows two levels, Region none yet
    EXPECT_EQ(grid.RowCaptionNodes()[0]->LevelsCount(), 2);
    // Aachen: West/7/a 10.5 + North/9/a 4; the total under North is North's own cell.
    EXPECT_DOUBLE_EQ(CellValue(grid, 0, 0), 14.5);
    EXPECT_DOUBLE_EQ(CellValue(grid, 2, 0), 34.5);
    EXPECT_EQ(grid.RowCol2SumIndex(2, 0)[static_cast<size_t>(grid.DimID2LocalIndex(2))],
              north->Value());

    grid.BeginChange();
    EXPECT_TRUE(grid.CollapseLabel(north));
    grid.EndChange(geToggleDimValue);
    EXPECT_FALSE(north->Expanded());
    EXPECT_NE(north->ValueButton(), nullptr);
    EXPECT_NE(north->HierButton(), nullptr);
    EXPECT_EQ(grid.nVisibleDataRows(), 3);
}

// A rebuild of the labels re-expands what was open, matching by the member's hash even when
// grouping renumbered the members.
TEST(GridLayout, ReExpansionFollowsTheMemberByHash) {
    TSalesGrid g;
    TGridInfo& grid = g.grid;
    grid.SetAreas({2}, {1}, {0});
    TLabelNode* south = FindLabel(grid.RowLabelNodes(), "South");
    ASSERT_NE(south, nullptr);
    const int before = south->Value();
    grid.BeginChange();
    ASSERT_TRUE(grid.ExpandHier(south));
    grid.EndChange(geToggleDimValue);

    TDimensionState& city = g.State(2);
    const int group = city.AddGroup("Nord");
    city.MoveToGroup(city.FindMember("North"), group);
    south = FindLabel(grid.RowLabelNodes(), "South");
    ASSERT_NE(south, nullptr);
    EXPECT_NE(south->Value(), before);
    EXPECT_TRUE(south->HierExpanded());
    EXPECT_EQ(LabelTexts(*south->ChildNodes()), QStringList({"Cork", "Итого"}));
    EXPECT_EQ(grid.OpenRowNodes().Items.size(), 1u);
}

// A calculated summary gets one function column ("calculated") and its formula's value.
TEST(GridLayout, CalculatedSummaryOnlySum) {
    TSalesGrid g;
    TGridInfo& grid = g.grid;
    grid.SummarySettings().AddSummary("Double", "\"Amount\" * 2");
    grid.SetLowestSubLevelNode(ltFunction);
    grid.SummarySettings()[0].GetFunctions(stCount).SetVisible(true);
    const QStringList headers = ColumnHeaders(grid);
    EXPECT_EQ(headers.mid(0, 4), QStringList({"Amount/Сумма", "Amount/Количество", "Qty/Сумма",
                                              "Double/Вычисленное"}));
    EXPECT_DOUBLE_EQ(CellValue(grid, 0, 3), 140.0);
    EXPECT_THROW(grid.SummarySettings()[2].GetFunctions(stCount), ECubeError);
}

// The summary settings follow the cube: entries pair with the states by field name, a
// calculated entry survives a new dimension map, and the grid forwards cell reads.
TEST(GridLayout, SummarySettingsPairWithStates) {
    TSalesGrid g;
    TGridInfo& grid = g.grid;
    TSummarySettings& settings = grid.SummarySettings();
    ASSERT_EQ(settings.Count(), 2);
    ASSERT_EQ(grid.SummaryStates().Count(), 2);
    EXPECT_EQ(settings[0].FieldName(), "Amount");
    EXPECT_EQ(settings[1].SumID(), 1);
    EXPECT_EQ(settings[1].SummaryState(), &grid.SummaryStates()[1]);
    settings.AddSummary("Half", "\"Qty\" / 2");
    g.cube.DimensionMapChanged();
    ASSERT_EQ(settings.Count(), 3);
    EXPECT_EQ(settings[2].DisplayName(), "Half");
    EXPECT_EQ(settings[0].SummaryState(), &grid.SummaryStates()[0]);

    double v = 0;
    std::vector<int32_t> all = grid.CreateSumIndex();
    EXPECT_TRUE(grid.GetAggregate(grid.SummaryStates()[1], all, stCount, v));
    EXPECT_DOUBLE_EQ(v, 5);
    EXPECT_TRUE(grid.GetSummaryAggregate(2, all, stSum, v));
    EXPECT_DOUBLE_EQ(v, 7.5);
    EXPECT_FALSE(grid.IsIndexSparse(all));
    all[0] = 3; // the empty default group of the larger dimension
    EXPECT_TRUE(grid.IsIndexSparse(all));

    // The fact table refreshed: the cells are computed again and read the same (three data
    // columns per column label now).
    g.cube.FactTableChanged();
    EXPECT_EQ(LabelTexts(grid.RowLabelNodes()), QStringList({"East", "North", "West", "Итого"}));
    EXPECT_DOUBLE_EQ(CellValue(grid, 3, 9), 114.75);
}

TEST(GridLayout, InactiveGrid) {
    TGridInfo grid;
    const TGridLayout l = grid.CalculateGridLayout();
    EXPECT_EQ(l.ColCount, 1);
    EXPECT_EQ(l.RowCount, 1);
    EXPECT_EQ(l.FixedCols, 0);
    double v = 3;
    EXPECT_FALSE(grid.GetDataAsDouble(0, 0, v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(grid.BuildExportStructure(), nullptr);
    EXPECT_EQ(grid.Row2LabelNode(0), nullptr);

    TSalesGrid g;
    g.cube.SetActive(false);
    EXPECT_EQ(g.grid.RowLabelNodes().Count(), 0);
    EXPECT_EQ(g.grid.CalculateGridLayout().ColCount, 1);
    EXPECT_FALSE(g.grid.GetDataAsDouble(0, 0, v));
}

// Value sorting, sub-functions and comments reach the grid's companions through the grid.
TEST(GridLayout, SortsSubFunctionsAndCommentsThroughTheGrid) {
    TSalesGrid g;
    TGridInfo& grid = g.grid;
    // Data column 6: Amount of the total column label.
    const QStringList orders[] = {{"North", "West", "East", "Итого"},
                                  {"East", "West", "North", "Итого"},
                                  {"East", "North", "West", "Итого"}};
    const TValueSortType types[] = {soAscending, soDescending, soNone};
    for (int click = 0; click < 3; ++click) {
        grid.SetSortedColumn(6);
        EXPECT_EQ(LabelTexts(grid.RowLabelNodes()), orders[click]) << click;
        TValueSortType type = soNone;
        EXPECT_EQ(grid.GetSortedColumn(type), click < 2 ? 6 : -1);
        EXPECT_EQ(grid.ValueSortData().SortType(), types[click]);
    }

    // Rank by column of the Amount sums: East 70, North 4, West 40.75 under the total column.
    grid.SummarySettings()[0].GetFunctions(stSum).SubFunction(sstRankByCol).SetVisible(true);
    ASSERT_EQ(grid.nVisibleDataCols(), 12);
    EXPECT_EQ(ColumnHeaders(grid)[1], "Amount/Сумма/Ранг в колонке");
    const int rankCol = 3 * 3 + 1;
    EXPECT_DOUBLE_EQ(CellValue(grid, 0, rankCol), 1);
    EXPECT_DOUBLE_EQ(CellValue(grid, 1, rankCol), 3);
    EXPECT_DOUBLE_EQ(CellValue(grid, 2, rankCol), 2);
    EXPECT_DOUBLE_EQ(CellValue(grid, 2, rankCol - 1), 40.75);

    // A comment follows its cell when the rows are reordered.
    TEventRecorder recorder;
    grid.AddLinkedControl(&recorder);
    recorder.Events.clear();
    grid.SetDataCellComment(0, 0, "восток");
    grid.SetLabelNodeComment(grid.Row2LabelNode(1), "север");
    EXPECT_EQ(recorder.Events, (std::vector<uint32_t>{geCellCommentChanged, geCellCommentChanged}));
    grid.SetSortedColumn(3 * 3, soAscending); // total Amount: North, West, East
    EXPECT_EQ(grid.GetDataCellComment(2, 0), "восток");
    EXPECT_EQ(grid.GetDataCellComment(0, 0), "");
    EXPECT_EQ(
        grid.GetDataCellComment(grid.Row2LabelNode(2), grid.Col2LabelNode(0), 0, stSum, sstValue),
        "восток");
    EXPECT_EQ(grid.GetLabelNodeComment(grid.Row2LabelNode(0)), "север");
    grid.RemoveLinkedControl(&recorder);
    g.cube.SetActive(false);
    EXPECT_TRUE(grid.CellComments().IsEmpty());
}

// Groups change member counts without a pivot: the engine keeps the grid's order of active
// dimensions (and so its SumIndex positions) until the grid installs a new one.
TEST(GridLayout, EngineKeepsTheGridsActiveOrder) {
    TSalesGrid g;
    TDimensionState& product = g.State(1);
    product.MoveToGroup(product.FindMember("7"), product.AddGroup("G"));
    ASSERT_GT(product.MemberCount(), g.State(0).MemberCount());
    EXPECT_EQ(g.grid.SummaryStates().ActiveDimIDs(), g.grid.ActiveDimIDs());
    EXPECT_EQ(LabelTexts(g.grid.ColLabelNodes()), QStringList({"G", "3", "9", "Итого"}));
    EXPECT_DOUBLE_EQ(CellValue(g.grid, 2, 0), 40.75); // West under the group G
    EXPECT_DOUBLE_EQ(CellValue(g.grid, 0, 2), 70.0);  // East under 3
    g.grid.SetAreas({0}, {1}, {2});                   // a pivot takes the new order in both
    EXPECT_EQ(g.grid.ActiveDimIDs(), (std::vector<int>{1, 0}));
    EXPECT_EQ(g.grid.SummaryStates().ActiveDimIDs(), g.grid.ActiveDimIDs());
    EXPECT_DOUBLE_EQ(CellValue(g.grid, 2, 0), 40.75);
    EXPECT_DOUBLE_EQ(CellValue(g.grid, 0, 2), 70.0);
}
