// The HTML export read back by a real browser: headless Chromium builds the DOM from the file,
// and every cell of the export structure must be there with its text and its spans, whatever
// markup the member names hold. Skipped only where Chromium is not installed (the set-up
// script installs it).

#include "common/browser.h"
#include "common/testcube.h"
#include "common/testtable.h"
#include "engine/korvane.h"
#include "export/htmlexport.h"
#include "support/exportfixture.h"
#include "view/pivotinfo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace kv;
using namespace kv::test;

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Names that are markup, entities, quotes, Cyrillic and Latin-1, in two row dimensions and
// one column dimension.
class THostileCube {
public:
    THostileCube() {
        facts = std::make_unique<TTestTable>(
            "facts",
            std::vector<TTestTable::TColumn>{{"Name", ftWideString},
                                             {"Group", ftWideString},
                                             {"Kind", ftWideString},
                                             {"Amount", ftFloat}},
            std::vector<std::vector<QVariant>>{
                {"<script>alert(1)</script>", "A&B", "<b>bold</b>", 1.5},
                {u("Ёлка & Co"), "A&B", "x<y>z", -3.0},
                {"\"Quote\", 'q'", "&amp;", "<b>bold</b>", 2.25},
                {u("Café é ¡"), "&amp;", u("Вид"), 1000000.125},
                {"<!-- c -->", "A&B", u("Вид"), 0.0},
            });
        BuildCube(cube, *facts, [](TCustomKorvane& c) {
            c.DefineFieldAsDimension("Group", u("Группа <g>"), dgRow);
            c.DefineFieldAsDimension("Name", u("Имя \"n\""), dgRow);
            c.DefineFieldAsDimension("Kind", u("Вид & тип"), dgCol);
            c.DefineFieldAsSummary("Amount");
        });
        grid.SetCube(&cube);
        // Every group opened into its names.
        grid.BeginChange();
        for (;;) {
            std::vector<TLabelNode*> closed;
            grid.RowLabelNodes().ForEachNode([&](TLabelNode& n) {
                if (!n.Expanded() && n.Expandable())
                    closed.push_back(&n);
            });
            bool any = false;
            for (TLabelNode* n : closed)
                any = (n->HierButton() ? grid.ExpandHier(n) : grid.ExpandValue(n)) || any;
            if (!any)
                break;
        }
        grid.RebuildVisibleDimIDs();
        grid.EndChange(geToggleDimValue);
    }

    std::unique_ptr<TTestTable> facts;
    TCustomKorvane cube;
    TGridInfo grid;
};

// Every cell of S appears in the DOM table: the cell that owns it in S heads the same place in
// the browser's table, with its text and its spans; covered places belong to that cell.
void expectDomShowsStructure(const QString& dom, const TGridExportStructure& s) {
    const auto rows = DomTableRows(dom);
    const auto grid = DomTableGrid(rows);
    ASSERT_EQ(int(grid.size()), s.Height());
    ASSERT_EQ(int(grid[0].size()), s.Width());
    int heads = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            const TExportNode& n = s.GetItem(x, y);
            const TDomGridCell& g = grid[size_t(y)][size_t(x)];
            SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
            ASSERT_TRUE(g.Cell);
            EXPECT_EQ(g.Head, !n.Dummy);
            if (n.Dummy)
                continue;
            ++heads;
            EXPECT_EQ(g.Cell->Text, n.ValueString);
            EXPECT_EQ(g.Cell->ColSpan, n.ColSpan);
            EXPECT_EQ(g.Cell->RowSpan, n.RowSpan);
            EXPECT_EQ(g.Cell->Align, n.NodeType == enData && n.Alignment == taRightJustify
                                         ? QString("RIGHT")
                                         : QString("LEFT"));
        }
    size_t cells = 0;
    for (const auto& r : rows)
        cells += r.size();
    EXPECT_EQ(int(cells), heads);
    // The names stayed text: no element came out of them.
    EXPECT_FALSE(dom.contains("<script")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("<b>"));
    EXPECT_FALSE(dom.contains("<!-- c"));
}

} // namespace

TEST(HtmlInBrowser, EveryCellAndSpanOfTheStructureIsInTheDomAndNamesStayText) {
    if (ChromiumPath().isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
    THostileCube c;
    const std::unique_ptr<TGridExportStructure> s = c.grid.BuildExportStructure();
    ASSERT_TRUE(s);
    // Spans across rows and columns are part of what is checked.
    bool colSpan = false, rowSpan = false;
    for (int y = 0; y < s->Height(); ++y)
        for (int x = 0; x < s->Width(); ++x) {
            colSpan = colSpan || s->GetItem(x, y).ColSpan > 1;
            rowSpan = rowSpan || s->GetItem(x, y).RowSpan > 1;
        }
    ASSERT_TRUE(colSpan && rowSpan);

    QTemporaryDir dir;
    for (TUnicodeCharSet set : {csWindows, csUTF_8}) {
        SCOPED_TRACE(set == csWindows ? "windows-1251" : "utf-8");
        TDefaultExportGridSource source(&c.grid);
        TKorvaneGridExportToHTML e;
        e.SetGrid(&source);
        e.ExportOptions().CharacterSet = set;
        e.Title = "<title> & \"x\"";
        const QString file = dir.filePath(set == csWindows ? "cp1251.html" : "utf8.html");
        ASSERT_EQ(e.ExportToFile(file), TExportResult::Written);
        QString error;
        const QString dom = DumpDom(file, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        expectDomShowsStructure(dom, *s);
        EXPECT_TRUE(dom.contains("<title>&lt;title&gt; &amp; \"x\"</title>"));
    }
}
