// The exporter framework on hand-made export structures: pages, spans, macros, data bounds,
// cell texts, events, units, and what each target leaves behind.

#include "export/exporter.h"
#include "foundation/exceptions.h"
#include "support/exportfixture.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <map>

using namespace kv;
using namespace kv::test;

namespace {

// The cell each cell of the structure shows, found from the spans alone.
std::vector<std::vector<std::pair<int, int>>> owners(const TGridExportStructure& s) {
    std::vector<std::vector<std::pair<int, int>>> o(
        size_t(s.Height()), std::vector<std::pair<int, int>>(size_t(s.Width()), {-1, -1}));
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            const TExportNode& n = s.GetItem(x, y);
            if (n.Dummy)
                continue;
            for (int dy = 0; dy < n.RowSpan; ++dy)
                for (int dx = 0; dx < n.ColSpan; ++dx)
                    o[size_t(y + dy)][size_t(x + dx)] = {x, y};
        }
    return o;
}

// An exporter on the span grid with one-inch cells, inches, no margins and a sheet of W x H.
struct TSpanExport {
    explicit TSpanExport(double w, double h, std::shared_ptr<TGridExportStructure> g = nullptr)
        : Grid(g ? std::move(g) : MakeSpanGrid()), Source(Grid) {
        E.SetGrid(&Source);
        E.SetUnits(muInch);
        E.Page().SetPaperIndex(kCustomPaperIndex);
        E.Page().SetWidth(w);
        E.Page().SetHeight(h);
        for (int i = 0; i < 4; ++i)
            E.Page().Margins().Set(i, 0);
        E.SetAutoSize(false);
    }
    std::shared_ptr<TGridExportStructure> Grid;
    TFixedSource Source;
    TRecordingExporter E;
};

// Every page shows each of its cells exactly once: the written records with their spans tile
// the page's captions and data cells, and every record shows the text of the cell that owns
// its position in the structure. Without merged cells every cell is written on its own.
void expectPagesTile(const TRecordingExporter& e, const TGridExportStructure& s, bool merge,
                     bool rowCaptions, bool colCaptions) {
    const auto own = owners(s);
    for (const TPageSeen& p : e.Pages) {
        SCOPED_TRACE("page " + std::to_string(p.Page));
        std::vector<int> cols;
        std::vector<int> rows;
        for (int c = 0; rowCaptions && c < s.FixedCols(); ++c)
            cols.push_back(c);
        for (int c = p.Bounds.Left; c <= p.Bounds.Right; ++c)
            cols.push_back(c);
        for (int r = 0; colCaptions && r < s.FixedRows(); ++r)
            rows.push_back(r);
        for (int r = p.Bounds.Top; r <= p.Bounds.Bottom; ++r)
            rows.push_back(r);
        std::map<std::pair<int, int>, int> shown;
        for (const TWritten& w : e.WrittenOn(p.Page)) {
            SCOPED_TRACE("cell " + std::to_string(w.Col) + "," + std::to_string(w.Row));
            const auto ci = std::find(cols.begin(), cols.end(), w.Col);
            const auto ri = std::find(rows.begin(), rows.end(), w.Row);
            ASSERT_TRUE(ci != cols.end() && ri != rows.end());
            const auto [ox, oy] = own[size_t(w.Row)][size_t(w.Col)];
            ASSERT_GE(ox, 0);
            EXPECT_EQ(w.Text, s.GetItem(ox, oy).ValueString);
            if (!merge) {
                EXPECT_EQ(w.ColSpan, 0);
                EXPECT_EQ(w.RowSpan, 0);
            }
            const int cs = std::max(1, w.ColSpan);
            const int rs = std::max(1, w.RowSpan);
            for (int dy = 0; dy < rs; ++dy)
                for (int dx = 0; dx < cs; ++dx) {
                    ASSERT_LT(ci - cols.begin() + dx, qsizetype(cols.size()));
                    ASSERT_LT(ri - rows.begin() + dy, qsizetype(rows.size()));
                    const int gx = *(ci + dx);
                    const int gy = *(ri + dy);
                    // A span reaches only cells of its own owner.
                    EXPECT_TRUE((own[size_t(gy)][size_t(gx)] == std::make_pair(ox, oy)))
                        << "span of " << ox << "," << oy << " over " << gx << "," << gy;
                    ++shown[{gx, gy}];
                }
        }
        for (int r : rows)
            for (int c : cols)
                EXPECT_EQ((shown[{c, r}]), 1) << "cell " << c << "," << r;
    }
}

} // namespace

TEST(ExportPages, EveryPageShowsEachOfItsCellsOnceWithTheStructuresText) {
    struct Case {
        double W, H;
        bool Merge, RowCaptions, ColCaptions;
        std::vector<int> Horz, Vert;
    } cases[] = {
        // No page size: one page.
        {0, 0, true, true, true, {7}, {5}},
        // Two data columns and one data row a page: both spans cross breaks.
        {4, 3, true, true, true, {3, 5, 7}, {2, 3, 4, 5}},
        {4, 3, false, true, true, {3, 5, 7}, {2, 3, 4, 5}},
        {5, 4, true, true, true, {4, 7}, {3, 5}},
        // Without captions the whole sheet takes data.
        {3, 3, true, false, false, {4, 7}, {4, 5}},
        {3, 3, false, false, true, {4, 7}, {2, 3, 4, 5}},
        // Less than a column: one column (row) a page.
        {2.5, 2.5, true, true, true, {2, 3, 4, 5, 6, 7}, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << " merge " << c.Merge
                                        << " captions " << c.RowCaptions << c.ColCaptions);
        TSpanExport x(c.W, c.H);
        x.E.ExportOptions().MergeCells = c.Merge;
        x.E.ExportOptions().PrintRowCaptions = c.RowCaptions;
        x.E.ExportOptions().PrintColCaptions = c.ColCaptions;
        ASSERT_EQ(x.E.Run(), TExportResult::Written);
        EXPECT_EQ(x.E.HorzBreaks, c.Horz);
        EXPECT_EQ(x.E.VertBreaks, c.Vert);
        EXPECT_EQ(x.E.Pages.size(), c.Horz.size() * c.Vert.size());
        expectPagesTile(x.E, *x.Grid, c.Merge, c.RowCaptions, c.ColCaptions);
    }
}

TEST(ExportPages, ASpanCutByABreakIsWrittenAgainWithTheRestOfItsSpan) {
    TSpanExport x(4, 3);
    ASSERT_EQ(x.E.Run(), TExportResult::Written);
    // Strips of columns 2-3, 4-5, 6-7 and of rows 2, 3, 4, 5: page = strip * 4 + row strip + 1.
    auto at = [&](int page, int col, int row) {
        for (const TWritten& w : x.E.WrittenOn(page))
            if (w.Col == col && w.Row == row)
                return w;
        ADD_FAILURE() << "nothing written at " << col << "," << row << " on page " << page;
        return TWritten{};
    };
    const TWritten cut2020 = at(1, 2, 0);
    EXPECT_EQ(cut2020.Text, "2020");
    EXPECT_EQ(cut2020.ColSpan, 2);
    const TWritten rest2020 = at(5, 4, 0);
    EXPECT_EQ(rest2020.Text, "2020");
    EXPECT_EQ(rest2020.ColSpan, 1);
    const TWritten head2021 = at(5, 5, 0);
    EXPECT_EQ(head2021.Text, "2021");
    EXPECT_EQ(head2021.ColSpan, 1);
    const TWritten rest2021 = at(9, 6, 0);
    EXPECT_EQ(rest2021.Text, "2021");
    EXPECT_EQ(rest2021.ColSpan, 2);
    // The row label over rows 2 and 3, on the page of row 3.
    const TWritten north = at(2, 0, 3);
    EXPECT_EQ(north.Text, QString::fromUtf8("Север"));
    EXPECT_EQ(north.RowSpan, 1);
    // The corner caption keeps its span over the caption columns on every page.
    for (int page = 1; page <= 12; ++page)
        EXPECT_EQ(at(page, 0, 0).ColSpan, 2);

    // Without merging, a label over three columns is written three times.
    TSpanExport plain(0, 0);
    plain.E.ExportOptions().MergeCells = false;
    ASSERT_EQ(plain.E.Run(), TExportResult::Written);
    int written2020 = 0;
    for (const TWritten& w : plain.E.WrittenOn(1))
        written2020 += w.Row == 0 && w.Text == "2020";
    EXPECT_EQ(written2020, 3);
}

TEST(ExportPages, AColumnWiderThanThePageTakesAPageOfItsOwnAndNoPageHoldsCaptionsOnly) {
    // The first data column is five inches wide on a sheet with two inches beside the captions.
    for (bool wideFirst : {true, false}) {
        SCOPED_TRACE(wideFirst ? "first data column wide" : "third data column wide");
        TSpanExport x(4, 0);
        x.Source.ColWidths = {96, 96, 96, 96, 96, 96, 96, 96};
        x.Source.ColWidths[wideFirst ? 2 : 4] = 480;
        ASSERT_EQ(x.E.Run(), TExportResult::Written);
        const std::vector<int> expected =
            wideFirst ? std::vector<int>{2, 4, 6, 7} : std::vector<int>{3, 4, 6, 7};
        EXPECT_EQ(x.E.HorzBreaks, expected);
        for (const TPageSeen& p : x.E.Pages)
            EXPECT_LE(p.Bounds.Left, p.Bounds.Right) << "page " << p.Page;
        expectPagesTile(x.E, *x.Grid, true, true, true);
    }
    // Without a sheet width: one strip as wide as the table and its margins.
    TSpanExport whole(0, 0);
    whole.E.Page().Margins().SetLeft(0.5);
    whole.E.Page().Margins().SetRight(0.25);
    ASSERT_EQ(whole.E.Run(), TExportResult::Written);
    EXPECT_EQ(whole.E.HorzBreaks, std::vector<int>{7});
    EXPECT_DOUBLE_EQ(whole.E.PageSizeSeen.Width, 8 + 0.75);
}

TEST(ExportPages, PageParametersChangeOnlyTheExportTheyAreGivenFor) {
    TSpanExport x(0, 0);
    x.E.OnGetPageParams = [](TKorvaneGridExport&, TkvPage& page) {
        page.SetWidth(3);
        page.SetHeight(4);
        page.SetOrientation(poLandscape);
    };
    ASSERT_EQ(x.E.Run(), TExportResult::Written);
    // Landscape: four inches across (two data columns a page), three down (one data row).
    EXPECT_EQ(x.E.HorzBreaks, (std::vector<int>{3, 5, 7}));
    EXPECT_EQ(x.E.VertBreaks, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_DOUBLE_EQ(x.E.Page().Width(), 0);
    EXPECT_EQ(x.E.Page().Orientation(), poPortrait);
    // Also when the export fails.
    x.E.OnExportPage = [](TKorvaneGridExport&, int) { throw Exception("failed"); };
    EXPECT_THROW(x.E.Run(), Exception);
    EXPECT_DOUBLE_EQ(x.E.Page().Width(), 0);
}

TEST(ExportPages, PagesAreNumberedStripByStripAndMacrosMatchWithoutRegardToCase) {
    TSpanExport x(5, 4); // 2 horizontal x 2 vertical strips
    x.E.Page().Header().SetShortText("&[page] / &[PAGES]");
    x.E.Page().Footer().SetShortText("&[Page]&[Page] &[Date] &[Time]");
    x.E.SetHeader("Top &[Pages]");
    x.E.SetFooter("End");
    x.E.Clock = [] { return QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9)); };
    std::vector<std::pair<std::string, int>> events;
    auto note = [&](const char* kind) {
        return [&events, kind](TKorvaneGridExport&, int pageIndex, QString&, TkvFont&) {
            events.emplace_back(kind, pageIndex);
        };
    };
    x.E.OnExportPageHeader = note("page header");
    x.E.OnExportHeader = note("header");
    x.E.OnExportFooter = note("footer");
    std::vector<int> started;
    x.E.OnExportPage = [&](TKorvaneGridExport&, int page) { started.push_back(page); };
    ASSERT_EQ(x.E.Run(), TExportResult::Written);

    // Strip by strip: the first horizontal strip's two pages, then the second's.
    const TkvCellRange bounds[] = {{2, 2, 4, 3}, {2, 4, 4, 5}, {5, 2, 7, 3}, {5, 4, 7, 5}};
    ASSERT_EQ(x.E.Pages.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(x.E.Pages[size_t(i)].Page, i + 1);
        EXPECT_EQ(x.E.Pages[size_t(i)].Bounds, bounds[i]) << "page " << i + 1;
    }
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));

    const QString date = QLocale().toString(QDate(2024, 2, 29), QLocale::ShortFormat);
    const QString time = QLocale().toString(QTime(13, 5, 9), QLocale::LongFormat);
    // The grid header opens every horizontal strip, the grid footer closes it.
    std::vector<std::tuple<int, std::string, QString>> lines;
    for (const TLine& l : x.E.Lines)
        lines.emplace_back(l.Page, l.Kind, l.Text);
    const std::vector<std::tuple<int, std::string, QString>> expected = {
        {1, "page header", "1 / 4"},
        {1, "header", "Top 4"},
        {1, "page footer", "11 " + date + " " + time},
        {2, "page header", "2 / 4"},
        {2, "footer", "End"},
        {2, "page footer", "22 " + date + " " + time},
        {3, "page header", "3 / 4"},
        {3, "header", "Top 4"},
        {3, "page footer", "33 " + date + " " + time},
        {4, "page header", "4 / 4"},
        {4, "footer", "End"},
        {4, "page footer", "44 " + date + " " + time},
    };
    EXPECT_EQ(lines, expected);
    // Zero-based pages for page headers, 1 for the grid header, the page count for the footer.
    const std::vector<std::pair<std::string, int>> expectedEvents = {
        {"page header", 0}, {"header", 1}, {"page header", 1}, {"footer", 4},
        {"page header", 2}, {"header", 1}, {"page header", 3}, {"footer", 4}};
    EXPECT_EQ(events, expectedEvents);
    // Header lines span the page's columns; only the grid's own lines get borders.
    for (const TLine& l : x.E.Lines) {
        EXPECT_EQ(l.ColSpan, 2 + 3);
        EXPECT_EQ(l.RowSpan, 1);
        EXPECT_EQ(l.Borders, l.Kind == "header" || l.Kind == "footer" ? kAllBorders : 0u);
    }
}

TEST(ExportBounds, TheExportAreaIsClampedToTheDataCells) {
    struct Case {
        const char* What;
        TExportArea Area;
        TkvCellRange Asked; // custom range or selection
        TkvCellRange Written;
    } cases[] = {
        {"entire grid", eaEntireGrid, {0, 0, 0, 0}, {2, 2, 7, 5}},
        {"custom inside", eaCustom, {3, 3, 5, 4}, {3, 3, 5, 4}},
        {"custom from the captions", eaCustom, {0, 0, 3, 3}, {2, 2, 3, 3}},
        {"custom beyond the table", eaCustom, {4, 4, 99, 99}, {4, 4, 7, 5}},
        {"custom finish before start", eaCustom, {6, 5, 3, 2}, {6, 5, 7, 5}},
        {"selection", eaSelectedRange, {5, 3, 6, 3}, {5, 3, 6, 3}},
        {"selection in the captions", eaSelectedRange, {0, 0, 1, 1}, {2, 2, 7, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TSpanExport x(0, 0);
        x.E.ExportOptions().ExportArea = c.Area;
        x.E.StartDataCol = c.Asked.Left;
        x.E.StartDataRow = c.Asked.Top;
        x.E.FinishDataCol = c.Asked.Right;
        x.E.FinishDataRow = c.Asked.Bottom;
        x.Source.Selected = c.Asked;
        ASSERT_EQ(x.E.Run(), TExportResult::Written);
        ASSERT_EQ(x.E.Pages.size(), 1u);
        EXPECT_EQ(x.E.Pages[0].Bounds, c.Written);
        expectPagesTile(x.E, *x.Grid, true, true, true);
    }

    // No row captions and one data column: one cell a row.
    TSpanExport one(0, 0);
    one.E.ExportOptions().PrintRowCaptions = false;
    one.E.ExportOptions().ExportArea = eaCustom;
    one.E.StartDataCol = one.E.FinishDataCol = 4;
    ASSERT_EQ(one.E.Run(), TExportResult::Written);
    std::map<int, int> perRow;
    for (const TWritten& w : one.E.WrittenOn(1))
        ++perRow[w.Row];
    EXPECT_EQ(perRow.size(), 6u);
    for (const auto& [row, count] : perRow)
        EXPECT_EQ(count, 1) << "row " << row;
}

TEST(ExportCells, DataTextFollowsTheZeroNullAndSeparatorOptions) {
    struct Case {
        const char* What;
        std::optional<double> Value;
        QString GridText; // what the grid formatted
        QString Format;
        bool EmptyWhenZero, FormatNulls;
        QString Separator;
        QString Text;
    } cases[] = {
        {"the grid's text", 1.5, "1.50", "0.00", false, false, ".", "1.50"},
        {"the separator replaced", 1.5, "1.50", "0.00", false, false, ",", "1,50"},
        {"formatted when the grid gave no text", 1.5, "", "0.00", false, false, ",", "1,50"},
        {"general form without a format", 0.1, "", "", false, false, ".", "0.1"},
        {"zero shown", 0.0, "0.00", "0.00", false, false, ".", "0.00"},
        {"zero as empty", 0.0, "0.00", "0.00", true, false, ".", ""},
        {"zero as empty, nulls formatted", 0.0, "0.00", "0.00", true, true, ",", "0,00"},
        {"empty", std::nullopt, "", "0.00", false, false, ".", ""},
        {"empty formatted", std::nullopt, "", "0.00", false, true, ".", "0.00"},
        {"separator trimmed", 2.25, "2.25", "0.00", false, false, " ;\t", "2;25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TMadeGrid g(2, 1, 1, 0);
        g.Put(0, 0, enDimLabel, "row");
        g.Data(1, 0, c.Value, c.GridText, c.Format);
        TFixedSource source(g.Grid);
        TRecordingExporter e;
        e.SetGrid(&source);
        e.ExportOptions().PrintEmptyWhenZero = c.EmptyWhenZero;
        e.ExportOptions().FormatNulls = c.FormatNulls;
        e.ExportOptions().SetDecimalSeparator(c.Separator);
        ASSERT_EQ(e.Run(), TExportResult::Written);
        ASSERT_EQ(e.Cells.size(), 2u);
        EXPECT_EQ(e.Cells[1].Text, c.Text);
        EXPECT_EQ(e.Cells[1].Format, c.Format);
    }

    // With the Russian locale the system separator is a comma.
    QLocale::setDefault(QLocale(QLocale::Russian));
    TMadeGrid g(1, 1, 0, 0);
    g.Data(0, 0, 1234.5, "", "#,##0.00");
    TFixedSource source(g.Grid);
    TRecordingExporter e;
    e.SetGrid(&source);
    e.ExportOptions().SetDecimalSeparator(".");
    const TExportResult result = e.Run();
    QLocale::setDefault(QLocale::c());
    ASSERT_EQ(result, TExportResult::Written);
    EXPECT_EQ(e.Cells.at(0).Text, QString::fromUtf8("1\u00A0234.50"));
}

TEST(ExportCells, CellEventsSeeAndChangeTheRecord) {
    // The typed events: each type its own, covered cells with the header cells.
    TSpanExport x(0, 0);
    std::map<std::string, int> fired;
    x.E.OnExportDataCell = [&](TKorvaneGridExport&, int col, int row, QString& value,
                               QString& format, TkvFont&, QColor& color, bool& borders) {
        ++fired["data"];
        if (col == 3 && row == 3) {
            value = "changed value";
            format = "0.000";
            color = Qt::red;
            borders = false;
        }
    };
    x.E.OnExportLabelCell = [&](TKorvaneGridExport&, QString& value, TkvFont&, QColor&, bool&,
                                TLabelNode*) {
        ++fired["label"];
        if (value == "2021")
            value = "<2021>";
    };
    x.E.OnExportCaptionCell = [&](TKorvaneGridExport&, QString&, TkvFont&, QColor&, bool&,
                                  TCaptionNode*) { ++fired["caption"]; };
    x.E.OnExportSummaryCell = [&](TKorvaneGridExport&, QString&, TkvFont&, QColor&, bool&,
                                  TSubLevelNode*) { ++fired["other"]; };
    ASSERT_EQ(x.E.Run(), TExportResult::Written);
    // 24 data cells; labels 2020, 2021, six Q, five row labels; three captions; the covered
    // cells (two of each column label, one of the corner, Север's second row, Юг's and
    // Итого's second column) as "other".
    EXPECT_EQ(fired["data"], 24);
    EXPECT_EQ(fired["label"], 2 + 6 + 5);
    EXPECT_EQ(fired["caption"], 3);
    EXPECT_EQ(fired["other"], 4 + 1 + 1 + 2);
    for (const TWritten& w : x.E.Cells) {
        if (w.Col == 3 && w.Row == 3) {
            // Text formats keep the text formatted before the event; the format goes on.
            EXPECT_EQ(w.Text, "33");
            EXPECT_EQ(w.Format, "0.000");
            EXPECT_EQ(w.Borders, 0u);
        } else if (w.Col == 5 && w.Row == 0) {
            EXPECT_EQ(w.Text, "<2021>");
        } else if (!w.Covered) {
            EXPECT_EQ(w.Borders, kAllBorders);
        }
    }

    // The whole-record event replaces the typed ones.
    TSpanExport y(0, 0);
    int typed = 0;
    int whole = 0;
    y.E.OnExportDataCell = [&](TKorvaneGridExport&, int, int, QString&, QString&, TkvFont&, QColor&,
                               bool&) { ++typed; };
    y.E.OnExportCell = [&](TKorvaneGridExport&, TExportCellEventArgs& a) {
        ++whole;
        if (a.CellType == enData)
            a.SetValueString("x");
    };
    ASSERT_EQ(y.E.Run(), TExportResult::Written);
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(whole, 8 * 6);
    for (const TWritten& w : y.E.Cells) {
        if (w.Type == enData) {
            EXPECT_EQ(w.Text, "x");
        }
    }
}

TEST(ExportUnits, LengthsConvertBetweenUnitsAndARoundTripOfUnitsRoundsToTwoDecimals) {
    struct Case {
        double Value;
        TMeasureUnits From, To;
        double Expected;
    } cases[] = {
        {25.4, muMM, muInch, 1}, {25.4, muMM, muDot, 72}, {1, muInch, muMM, 25.4},
        {1, muInch, muDot, 72},  {72, muDot, muMM, 25.4}, {36, muDot, muInch, 0.5},
        {7.5, muMM, muMM, 7.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ConvertUnits(c.Value, c.From, c.To), c.Expected, 1e-12)
            << c.Value << " " << int(c.From) << " -> " << int(c.To);

    TRecordingExporter e;
    e.Page().SetPaperIndex(kA4PaperIndex);
    e.Page().SetWidth(210);
    e.Page().SetHeight(297);
    e.Page().Header().SetMargin(12.7);
    e.GridFooter().SetMargin(5);
    e.SetUnits(muInch);
    EXPECT_DOUBLE_EQ(e.Page().Width(), 8.27);
    EXPECT_DOUBLE_EQ(e.Page().Height(), 11.69);
    EXPECT_DOUBLE_EQ(e.Page().Margins().Left(), 0.79);
    EXPECT_DOUBLE_EQ(e.Page().Header().Margin(), 0.5);
    EXPECT_DOUBLE_EQ(e.GridFooter().Margin(), 0.2);
    EXPECT_DOUBLE_EQ(e.UnitsToTwip(1), 1440);
    EXPECT_DOUBLE_EQ(e.UnitsToPixel(1), 96);
    // A known paper takes its size from the paper, a custom one from what is stored.
    e.SetUnits(muMM);
    EXPECT_DOUBLE_EQ(e.Page().Width(), 210);
    EXPECT_DOUBLE_EQ(e.Page().Margins().Left(), 20.07);
    e.Page().SetPaperIndex(kCustomPaperIndex);
    e.Page().SetWidth(100);
    e.SetUnits(muDot);
    EXPECT_DOUBLE_EQ(e.Page().Width(), 283.46);
    EXPECT_DOUBLE_EQ(e.DefaultColWidth(), 75); // 100 pixels at 96 per inch
    e.Page().SetOrientation(poLandscape);
    EXPECT_DOUBLE_EQ(e.PageWidth(), e.Page().Height());
    const TkvRect clip = e.Page().ClipRect();
    EXPECT_DOUBLE_EQ(clip.Right, e.Page().Height() - e.Page().Margins().Right());
    EXPECT_DOUBLE_EQ(clip.Bottom, e.Page().Width() - e.Page().Margins().Bottom());
}

TEST(ExportTargets, AFileIsWrittenWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString file = dir.filePath("out.txt");
    auto writeOld = [&] {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old content");
    };
    auto old = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "old content";
    };
    auto onlyTheFile = [&] {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{"out.txt"};
    };

    // Nothing to export: no grid, no structure, no data cells.
    TRecordingExporter e;
    EXPECT_EQ(e.ExportToFile(file), TExportResult::NothingToExport);
    EXPECT_FALSE(QFile::exists(file));
    TFixedSource none(nullptr);
    e.SetGrid(&none);
    writeOld();
    EXPECT_EQ(e.ExportToFile(file), TExportResult::NothingToExport);
    EXPECT_TRUE(old());
    TMadeGrid captionsOnly(2, 2, 2, 1);
    captionsOnly.Put(0, 0, enDimCaption, "A", 2, 1);
    TFixedSource noData(captionsOnly.Grid);
    e.SetGrid(&noData);
    EXPECT_EQ(e.ExportToFile(file), TExportResult::NothingToExport);
    EXPECT_TRUE(old());

    // Cancelled from a handler, and failed in one: the old file stays, nothing is left over.
    TFixedSource span(MakeSpanGrid());
    e.SetGrid(&span);
    e.OnExportPage = [](TKorvaneGridExport& self, int) { self.Cancel(); };
    EXPECT_EQ(e.ExportToFile(file), TExportResult::Cancelled);
    EXPECT_TRUE(old());
    EXPECT_TRUE(onlyTheFile());
    e.OnExportPage = nullptr;
    e.OnExportLabelCell = [](TKorvaneGridExport&, QString&, TkvFont&, QColor&, bool&, TLabelNode*) {
        throw Exception("handler failed");
    };
    EXPECT_THROW(e.ExportToFile(file), Exception);
    EXPECT_TRUE(old());
    EXPECT_TRUE(onlyTheFile());
    e.OnExportLabelCell = nullptr;

    // A cancelled stream export says so too.
    e.OnProgress = [](TKorvaneGridExport& self, int64_t done, int64_t total) {
        EXPECT_LE(done, total);
        self.Cancel();
    };
    EXPECT_EQ(e.Run(), TExportResult::Cancelled);
    e.OnProgress = nullptr;

    // A format without a clipboard type refuses, and the clipboard keeps what it had.
    QGuiApplication::clipboard()->setText("kept");
    EXPECT_TRUE(e.ClipboardFormat().isEmpty());
    EXPECT_THROW(e.ExportToClipboard(), Exception);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");

    // A folder that is not there.
    try {
        e.ExportToFile(dir.filePath("missing/out.txt"));
        ADD_FAILURE() << "no error";
    } catch (const Exception& x) {
        EXPECT_TRUE(x.Message().contains("missing/out.txt")) << x.Message().toStdString();
    }

    // Written: the export ran over the new file.
    EXPECT_EQ(e.ExportToFile(file), TExportResult::Written);
    EXPECT_EQ(e.FileName(), file);
    EXPECT_TRUE(onlyTheFile());
    // The recording exporter writes nothing itself, so the file is now empty.
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

TEST(ExportPage, HeadersFootersMarginsAndMacrosKeepTheirRules) {
    TkvColontitle c;
    EXPECT_FALSE(c.Visible());
    c.SetShortText("one\r\ntwo\n");
    EXPECT_EQ(c.Text(), (QStringList{"one", "two"}));
    EXPECT_EQ(c.ShortText(), "one\r\ntwo");
    EXPECT_TRUE(c.Visible());
    c.SetVisible(false);
    EXPECT_FALSE(c.Visible());
    TkvColontitle copy;
    copy.Assign(c);
    EXPECT_FALSE(copy.Visible());
    EXPECT_EQ(copy.Text(), c.Text());

    // Changes are announced once per update; a value set again is no change.
    TkvPage page;
    int changes = 0;
    page.OnChange = [&] { ++changes; };
    page.Margins().SetLeft(5);
    page.Margins().SetLeft(5);
    page.Header().SetShortText("x");
    EXPECT_EQ(changes, 2);
    TkvPage other;
    other.Margins().SetTop(7);
    page.Assign(other);
    EXPECT_EQ(changes, 3);
    EXPECT_DOUBLE_EQ(page.Margins().Top(), 7);

    TkvMacros m;
    m.SetValue("&[Page]", "1");
    m.SetValue("&[PAGE]", "2");
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(m.GetValue("&[page]"), "2");
    EXPECT_EQ(m.IndexOfName("&[Pages]"), -1);
}
