// The streamed export structure against the dense one: the same nodes, the same bytes out of
// every writer, whatever the block size, and never more than one block held.

#include "common/testtable.h"
#include "engine/korvane.h"
#include "export/exporter.h"
#include "export/exportsource.h"
#include "export/htmlexport.h"
#include "export/textexport.h"
#include "view/dimensionstate.h"
#include "view/pivotexport.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"

#include <QBuffer>
#include <QLocale>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kv;
using namespace kv::test;

namespace {

std::unique_ptr<TTestTable> cityTable() {
    return std::make_unique<TTestTable>(QStringLiteral("cities"),
                                        std::vector<TTestTable::TColumn>{{"Id", ftWideString},
                                                                         {"Name", ftWideString},
                                                                         {"Parent", ftWideString}},
                                        std::vector<std::vector<QVariant>>{
                                            {"N", "North", QVariant()},
                                            {"a", "Aachen", "N"},
                                            {"b", "Bonn", "N"},
                                            {"S", "South", QVariant()},
                                            {"c", "Cork", "S"},
                                            {"d", "Derry", "S"},
                                            {"e", "Essen", "S"},
                                        });
}

// Facts spread unevenly over city (a hierarchy of regions and cities), product, channel and
// year, so that some label pairs have no fact and the totals differ.
std::unique_ptr<TTestTable> facts() {
    // Fixed arithmetic, so each run gets the same facts. i * 7 and i leave the same remainder by
    // 6, so Product is in effect 100 + i % 6, while Year is 2020 + i % 3. A product therefore
    // falls in a single year: 100 and 103 in 2020, 101 and 104 in 2021, 102 and 105 in 2022. The
    // other crossings of product and year have no fact.
    std::vector<std::vector<QVariant>> rows;
    const char* cities[] = {"a", "b", "c", "d", "e"};
    const char* channels[] = {"Web", "Shop", "Phone"};
    for (int i = 0; i < 90; ++i) {
        if (i % 7 == 3)
            continue;
        // For i = 1 this gives city b, 101, Web, 2021, 12.35 and 3; for i = 4 the amount is
        // negative, -49.385. Qty is 0 whenever i divides by 11, so the facts include zero divisors
        // for a quotient by Qty.
        rows.push_back({cities[i % 5], 100 + (i * 7) % 6, channels[(i / 5) % 3], 2020 + i % 3,
                        (i % 4 == 0 ? -1.0 : 1.0) * (i * 12.345 + 0.005), (i * 3) % 11});
    }
    return std::make_unique<TTestTable>(QStringLiteral("facts"),
                                        std::vector<TTestTable::TColumn>{{"City", ftWideString},
                                                                         {"Product", ftInteger},
                                                                         {"Channel", ftWideString},
                                                                         {"Year", ftInteger},
                                                                         {"Amount", ftFloat},
                                                                         {"Qty", ftInteger}},
                                        std::move(rows));
}

// Opens the tree depth first and returns the sum of what the expand calls report. The grid changes
// while the list is walked, so Count() is asked again on each pass and a node's children are
// looked up only after the node has been opened.
int expandAll(TGridInfo& grid, const TLabelNodes& list) {
    int opened = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TLabelNode* node = list[i];
        // Both branches need a node that is still closed, so a node is opened at most once here;
        // one with both buttons goes through ExpandHier, not ExpandValue.
        if (node->HierButton() && !node->Expanded())
            opened += grid.ExpandHier(node);
        else if (node->ValueButton() && !node->Expanded())
            opened += grid.ExpandValue(node);
        if (node->ChildNodes())
            opened += expandAll(grid, *node->ChildNodes());
    }
    return opened;
}

struct TLayout {
    std::string Name;
    std::vector<const char*> Rows;
    std::vector<const char*> Cols;
    TTotalAppearance Totals;
    // Shows count, a rank and a share beside the sum, and a calculated summary.
    bool MoreFunctions;
};

// The order of the members matters: destruction runs backwards, so Grid goes first, then the cube,
// then the two tables, to which the cube was given plain pointers.
class TPivot {
    // The cube outlives the grid bound to it.
    std::unique_ptr<TTestTable> FFacts = facts();
    std::unique_ptr<TTestTable> FCities = cityTable();
    TCustomKorvane FCube;

public:
    explicit TPivot(const TLayout& layout) {
        QLocale::setDefault(QLocale::c());
        FCube.SetDataSet(FFacts.get());
        FCube.BuildDimensionMap();
        FCube.DefineFieldAsDimension("City", "Город", dgRow, FCities.get(), "Id", "Parent", "Name",
                                     {"Name"});
        FCube.DefineFieldAsDimension("Product", "Товар", dgRow);
        FCube.DefineFieldAsDimension("Channel", "Канал", dgCol);
        FCube.DefineFieldAsDimension("Year", "Год", dgCol);
        FCube.DefineFieldAsSummary("Amount");
        FCube.DefineFieldAsSummary("Qty");
        FCube.SetActive(true);
        FCube.UnsetDataSet(true);
        Grid.SetCube(&FCube);
        // Keeps the order of the names. The state found is dereferenced at once, so a layout may
        // name only fields defined as dimensions above.
        auto ids = [&](const std::vector<const char*>& names) {
            std::vector<int> out;
            for (const char* n : names)
                out.push_back(Grid.DimensionStates().FindFieldName(n)->DimID());
            return out;
        };
        std::vector<int> pages;
        // Whatever the layout does not place goes to the page area. With City and Product in the
        // rows and Year in the columns, Channel is the one id left for pages.
        for (const char* n : {"City", "Product", "Channel", "Year"}) {
            const auto inRows = std::find_if(layout.Rows.begin(), layout.Rows.end(),
                                             [&](const char* r) { return QString(r) == n; });
            const auto inCols = std::find_if(layout.Cols.begin(), layout.Cols.end(),
                                             [&](const char* c) { return QString(c) == n; });
            if (inRows == layout.Rows.end() && inCols == layout.Cols.end())
                pages.push_back(Grid.DimensionStates().FindFieldName(n)->DimID());
        }
        // Areas and totals are set within one change, closed as a pivot operation. The dimension
        // states have their own update pair inside it, so both pairs must stay balanced and
        // nested.
        Grid.BeginChange();
        Grid.SetAreas(ids(layout.Rows), ids(layout.Cols), pages);
        Grid.DimensionStates().BeginUpdate();
        for (int i = 0; i < Grid.DimensionStates().Count(); ++i)
            Grid.DimensionStates()[i].SetTotalAppearance(layout.Totals);
        Grid.DimensionStates().EndUpdate();
        Grid.EndChange(gePivot);
        if (layout.MoreFunctions) {
            TSummarySettings& s = Grid.SummarySettings();
            s.BeginUpdate();
            s[0].GetFunctions(stCount).SetVisible(true);
            s[0].GetFunctions(stSum).SubFunction(sstRankByCol).SetVisible(true);
            s[0].GetFunctions(stSum).SubFunction(sstPercentByRow).SetVisible(true);
            s[1].GetFunctions(stSum).SubFunction(sstCumulativeSumByCol).SetVisible(true);
            s.EndUpdate();
            s.AddSummary(QStringLiteral("Price"), QStringLiteral("\"Amount\" / \"Qty\""));
        }
        // Expanding comes last because it walks the label nodes of the areas set above; a later
        // change of the areas would leave the tests with other labels than those opened here.
        Grid.BeginChange();
        expandAll(Grid, Grid.RowLabelNodes());
        expandAll(Grid, Grid.ColLabelNodes());
        Grid.EndChange(geToggleDimValue);
    }

    TGridInfo Grid;
};

// Tests refer to entries by index: [0] must keep a hierarchy with a second dimension beside it in
// the rows, so that labels span rows, and [1] needs enough data rows and columns for a custom
// area. The local static keeps the returned reference valid between tests.
const std::vector<TLayout>& layouts() {
    static const std::vector<TLayout> all = {
        {"hierarchy_product_by_channel_year_last",
         {"City", "Product"},
         {"Channel", "Year"},
         taLast,
         false},
        {"hierarchy_product_by_year_first_functions", {"City", "Product"}, {"Year"}, taFirst, true},
        {"product_hierarchy_by_channel_none", {"Product", "City"}, {"Channel"}, taInvisible, true},
        {"hierarchy_by_nothing_last", {"City"}, {}, taLast, true},
        {"nothing_by_year_channel_first", {}, {"Year", "Channel"}, taFirst, false},
    };
    return all;
}

void expectSameNode(const TExportNode& a, const TExportNode& b) {
    EXPECT_EQ(a.Dummy, b.Dummy);
    EXPECT_EQ(a.NodeType, b.NodeType);
    EXPECT_EQ(a.ColSpan, b.ColSpan);
    EXPECT_EQ(a.RowSpan, b.RowSpan);
    EXPECT_EQ(a.ValueString, b.ValueString);
    EXPECT_EQ(a.Row, b.Row);
    EXPECT_EQ(a.Col, b.Col);
    EXPECT_EQ(a.Empty, b.Empty);
    // Data is left uncompared only when both nodes are empty. If just one is, the check of Empty
    // has failed already and the values are compared as well.
    if (!a.Empty || !b.Empty) {
        EXPECT_EQ(a.Data, b.Data);
    }
    EXPECT_EQ(a.FormatString, b.FormatString);
    EXPECT_EQ(a.Alignment, b.Alignment);
    EXPECT_EQ(a.CaptionNode, b.CaptionNode);
    EXPECT_EQ(a.DimState, b.DimState);
    EXPECT_EQ(a.SubLevelNode, b.SubLevelNode);
    EXPECT_EQ(a.ColLabelNode, b.ColLabelNode);
    EXPECT_EQ(a.RowLabelNode, b.RowLabelNode);
}

enum class TWriter { Text, Csv, Json, Html };

std::unique_ptr<TKorvaneGridExport> writer(TWriter w) {
    switch (w) {
    case TWriter::Text:
        return std::make_unique<TKorvaneGridExportToText>();
    case TWriter::Csv:
        return std::make_unique<TKorvaneGridExportToCSV>();
    case TWriter::Json:
        return std::make_unique<TKorvaneGridExportToJSON>();
    case TWriter::Html: {
        auto html = std::make_unique<TKorvaneGridExportToHTML>();
        html->ExportOptions().CharacterSet = csUTF_8;
        return html;
    }
    }
    return nullptr;
}

// The bytes a writer makes of Structure; Setup may narrow the export's area.
QByteArray written(TWriter w, std::shared_ptr<const TGridExportStructure> structure,
                   const std::function<void(TKorvaneGridExport&)>& setup = {}) {
    TDefaultExportGridSource source(std::move(structure));
    const std::unique_ptr<TKorvaneGridExport> e = writer(w);
    e->SetGrid(&source);
    // The default Setup is an empty std::function and tests false. Setup runs after SetGrid and
    // before the export, so its area settings are in place when writing starts.
    if (setup)
        setup(*e);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    e->ExportToStream(buffer);
    return bytes;
}

const char* writerName(TWriter w) {
    static const char* names[] = {"text", "csv", "json", "html"};
    return names[static_cast<int>(w)];
}

} // namespace

TEST(StreamedExport, SameNodesAsDenseForEveryBlockSize) {
    for (const TLayout& layout : layouts()) {
        SCOPED_TRACE(layout.Name);
        TPivot pivot(layout);
        const auto dense = pivot.Grid.BuildExportStructure();
        ASSERT_NE(dense, nullptr);
        for (const int block : {1, 2, 3, 5, 1024}) {
            SCOPED_TRACE(block);
            const auto streamed = BuildStreamedExportStructure(pivot.Grid, block);
            ASSERT_NE(streamed, nullptr);
            ASSERT_TRUE(streamed->Streamed());
            // These stop the test on failure, since the loops below take their limits from the
            // dense structure and would read a smaller streamed one beyond its edge.
            ASSERT_EQ(streamed->Width(), dense->Width());
            ASSERT_EQ(streamed->Height(), dense->Height());
            EXPECT_EQ(streamed->FixedCols(), dense->FixedCols());
            EXPECT_EQ(streamed->FixedRows(), dense->FixedRows());
            const TGridExportStructure& s = *streamed;
            // Rows outside, columns inside, so the cells of a block are read together; with the
            // loops swapped each column would run through all the blocks again.
            for (int y = 0; y < dense->Height(); ++y)
                for (int x = 0; x < dense->Width(); ++x) {
                    SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
                    expectSameNode(s.GetItem(x, y), dense->GetItem(x, y));
                }
        }
    }
}

TEST(StreamedExport, WritersGiveTheDenseBytes) {
    for (const TLayout& layout : layouts()) {
        SCOPED_TRACE(layout.Name);
        TPivot pivot(layout);
        const std::shared_ptr<const TGridExportStructure> dense = pivot.Grid.BuildExportStructure();
        for (const TWriter w : {TWriter::Text, TWriter::Csv, TWriter::Json, TWriter::Html}) {
            SCOPED_TRACE(writerName(w));
            const QByteArray expected = written(w, dense);
            // Two empty outputs would compare equal, so an empty reference would let a writer that
            // produces nothing pass for all block sizes.
            ASSERT_FALSE(expected.isEmpty());
            // Block sizes that cut the row labels' spans at different places.
            for (const int block : {1, 2, 3, 4, 7, 1024}) {
                SCOPED_TRACE(block);
                const std::shared_ptr<const TGridExportStructure> streamed =
                    BuildStreamedExportStructure(pivot.Grid, block);
                EXPECT_EQ(written(w, streamed), expected);
            }
        }
    }
}

TEST(StreamedExport, SpanHeadsCarriedIntoLaterBlocks) {
    // The region labels span several rows: with one row per block every row below a region's
    // first row reads the region through the carried heads.
    TPivot pivot(layouts()[0]);
    const auto s = BuildStreamedExportStructure(pivot.Grid, 1);
    const auto dense = pivot.Grid.BuildExportStructure();
    int carriedRows = 0;
    for (int y = s->FixedRows(); y < s->Height(); ++y) {
        s->LoadBlock(y);
        ASSERT_EQ(s->BlockTop(), y);
        ASSERT_EQ(s->BlockBottom(), y + 1);
        for (const TCarriedHead& head : s->CarriedHeads()) {
            // A head is carried if it starts above row y and its span reaches into it. A region at
            // Y = 2 with RowSpan 3 covers rows 2, 3 and 4: it is carried for y = 3 and y = 4,
            // since 2 + 3 = 5 is greater than both, and no longer at y = 5.
            EXPECT_LT(head.Y, y);
            EXPECT_GT(head.Y + head.Node.RowSpan, y);
            EXPECT_EQ(head.Node.ValueString, dense->GetItem(head.X, head.Y).ValueString);
            // Compares addresses, not contents: asking for the head's own position, which lies
            // above the loaded block, must give the carried node itself.
            EXPECT_EQ(&s->GetItem(head.X, head.Y), &head.Node);
        }
        carriedRows += s->CarriedHeads().empty() ? 0 : 1;
    }
    // Without a single carried head the inner loop would check nothing and the test would still
    // pass.
    EXPECT_GT(carriedRows, 0);
}

TEST(StreamedExport, HoldsOneBlockAtATime) {
    TPivot pivot(layouts()[1]);
    for (const TWriter w : {TWriter::Text, TWriter::Csv, TWriter::Json, TWriter::Html}) {
        SCOPED_TRACE(writerName(w));
        const int block = 3;
        const std::shared_ptr<const TGridExportStructure> s =
            BuildStreamedExportStructure(pivot.Grid, block);
        written(w, s);
        const int64_t width = s->Width();
        const int dataRows = s->Height() - s->FixedRows();
        // Rounds up, as the last block may be short: 10 data rows in blocks of 3 give (10 + 2) / 3
        // = 4.
        const int blocks = (dataRows + block - 1) / block;
        // Carried heads: at most one per fixed column and fixed row above.
        const int64_t carriedAtMost = int64_t(s->FixedCols() + 1) * (s->FixedRows() + 2);
        // The limit is the fixed rows and one block at full width, plus the carried heads. At
        // width 10 with 2 fixed rows and 2 fixed columns it is 10 * (2 + 3) + 3 * 4 = 62 nodes,
        // however many data rows there are.
        EXPECT_LE(s->PeakNodes(), width * (s->FixedRows() + block) + carriedAtMost);
        // Too few blocks would mean that data rows were skipped. Together with the upper bound
        // below, this fixes the count at exactly one pass for the writers other than text.
        EXPECT_GE(s->BlocksMade(), blocks);
        // Row by row: every block once (the text writer reads the rows twice, for the widths
        // and for the lines).
        EXPECT_LE(s->BlocksMade(), w == TWriter::Text ? 2 * blocks : blocks);
    }
}

TEST(StreamedExport, ACustomAreaMakesOnlyItsOwnBlocksAndColumns) {
    TPivot pivot(layouts()[1]);
    const std::shared_ptr<const TGridExportStructure> dense = pivot.Grid.BuildExportStructure();
    const int fixedCols = dense->FixedCols();
    const int fixedRows = dense->FixedRows();
    ASSERT_GE(dense->Width() - fixedCols, 3);
    ASSERT_GE(dense->Height() - fixedRows, 9);
    const int firstCol = fixedCols + 1;
    const int lastCol = fixedCols + 2;
    const int firstRow = fixedRows + 4;
    const int lastRow = fixedRows + 6;
    auto area = [&](TKorvaneGridExport& e) {
        e.ExportOptions().ExportArea = eaCustom;
        // The limits are positions in the whole structure, fixed columns and rows included, and
        // both ends belong to the area.
        e.StartDataCol = firstCol;
        e.FinishDataCol = lastCol;
        e.StartDataRow = firstRow;
        e.FinishDataRow = lastRow;
    };
    // The plain-text writers always write the whole structure; HTML writes the area.
    const std::shared_ptr<const TGridExportStructure> streamed =
        BuildStreamedExportStructure(pivot.Grid, 2, firstCol, lastCol);
    const QByteArray expected = written(TWriter::Html, dense, area);
    EXPECT_EQ(written(TWriter::Html, streamed, area), expected);
    // Shows that the area did narrow the output; the equality above could otherwise hold between
    // two exports of the whole grid.
    EXPECT_NE(written(TWriter::Html, dense), expected);
    // Rows 4..6 lie in blocks 2 and 3 of two rows, read twice (sizes, then cells); the whole
    // grid would make every block.
    EXPECT_LE(streamed->BlocksMade(), 2 * 2 * 2);
    const std::shared_ptr<const TGridExportStructure> whole =
        BuildStreamedExportStructure(pivot.Grid, 2);
    written(TWriter::Html, whole);
    EXPECT_GT(whole->BlocksMade(), 2 * 2 * 2);
    // The data cells outside the columns asked for get no value.
    const auto s = BuildStreamedExportStructure(pivot.Grid, 2, firstCol, lastCol);
    for (int y = fixedRows; y < s->Height(); ++y) {
        // Checked in all the data rows, not only in those of the exported area: the range given to
        // the builder limits columns, and rows outside the area still get values in it.
        EXPECT_EQ(s->GetItem(fixedCols, y).NodeType, enNone);
        EXPECT_EQ(s->GetItem(firstCol, y).NodeType, enData);
        EXPECT_EQ(s->GetItem(lastCol + 1, y).NodeType, enNone);
    }
}

namespace {

// The grid's default source, keeping the structure it handed out.
class TKeepingSource : public TDefaultExportGridSource {
public:
    using TDefaultExportGridSource::TDefaultExportGridSource;
    // The assignment yields the pointer just stored, so exporter and test share one structure,
    // which can still be examined after the export.
    std::shared_ptr<const TGridExportStructure> ExportStructure() override {
        return Kept = TDefaultExportGridSource::ExportStructure();
    }
    std::shared_ptr<const TGridExportStructure> ExportStructureOf(int first, int last) override {
        return Kept = TDefaultExportGridSource::ExportStructureOf(first, last);
    }
    std::shared_ptr<const TGridExportStructure> Kept;
};

} // namespace

TEST(StreamedExport, TheGridSourceMakesTheValuesOfTheExportedColumnsOnly) {
    TPivot pivot(layouts()[1]);
    const std::shared_ptr<const TGridExportStructure> dense = pivot.Grid.BuildExportStructure();
    const int fixedCols = dense->FixedCols();
    const int fixedRows = dense->FixedRows();
    // Four data columns, because the checks at the end read fixedCols to fixedCols + 3: one before
    // the area, two in it and one after it.
    ASSERT_GE(dense->Width() - fixedCols, 4);
    auto area = [&](TKorvaneGridExport& e) {
        e.ExportOptions().ExportArea = eaCustom;
        e.StartDataCol = fixedCols + 1;
        e.FinishDataCol = fixedCols + 2;
        e.StartDataRow = fixedRows;
        e.FinishDataRow = dense->Height() - 1;
    };
    const QByteArray expected = written(TWriter::Html, dense, area);
    for (const TWriter w : {TWriter::Html, TWriter::Csv}) {
        SCOPED_TRACE(writerName(w));
        // Built from the grid and not from a finished structure, so the source has to make the
        // structure itself when the exporter asks for it.
        TKeepingSource source(&pivot.Grid);
        const std::unique_ptr<TKorvaneGridExport> e = writer(w);
        e->SetGrid(&source);
        area(*e);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_EQ(e->ExportToStream(buffer), TExportResult::Written);
        ASSERT_NE(source.Kept, nullptr);
        EXPECT_TRUE(source.Kept->Streamed());
        const TGridExportStructure& s = *source.Kept;
        if (w == TWriter::Csv) {
            // The plain-text formats write the whole structure, so they get every value.
            EXPECT_EQ(bytes, written(TWriter::Csv, dense));
            EXPECT_EQ(s.GetItem(fixedCols, fixedRows).NodeType, enData);
            continue;
        }
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(s.GetItem(fixedCols, fixedRows).NodeType, enNone);
        EXPECT_EQ(s.GetItem(fixedCols + 1, fixedRows).NodeType, enData);
        EXPECT_EQ(s.GetItem(fixedCols + 3, fixedRows).NodeType, enNone);
    }
}
