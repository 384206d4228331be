// velmora-cube pivot --format html on the demo cube, read back by headless Chromium: the table
// the browser builds shows, cell for cell, what the CSV form of the same layout holds.

#include "cli/cubecommands.h"
#include "common/browser.h"
#include "support/clirun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kv;

namespace {

// Decodes a UTF-8 literal, used for Cyrillic names.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// RFC 4180 records with CRLF line ends.
std::vector<QStringList> parseCsv(const QString& text) {
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Reads one character at a time, with quoted telling whether commas and line ends are data or
    // separators. A record is stored when its CRLF is reached, so text after the last CRLF would
    // be dropped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, two quotes in a row stand for one and the second is skipped: "a""b"
            // gives a"b. The look ahead must come before the test for a closing quote, or the
            // field would end at the first of the pair.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << field;
            // A carriage return or line feed alone does not end a record and is kept as part of
            // the field.
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

// Builds a demo cube of its own in a temporary folder, once for the suite. The tests add their
// output files to the same folder.
class PivotHtml : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_EQ(test::RunCli({"demo-data", dir->path(), "--rows", "1000"}).Code, 0);
        const test::TRun built = test::RunCli({"build", "--map", test::DemoMap(), "--source",
                                               path("sales.csv"), "-o", path("demo.cub")});
        ASSERT_EQ(built.Code, 0) << built.Err.toStdString();
    }
    static void TearDownTestSuite() { delete dir; }
    static QString path(const QString& name) { return dir->filePath(name); }
    // Runs the command in this process on the demo cube and collects both streams. The list is a
    // copy, so callers can reuse their layout.
    static test::TRun pivot(QStringList args) {
        test::TRun run;
        QTextStream out(&run.Out);
        QTextStream err(&run.Err);
        args.prepend(path("demo.cub"));
        run.Code = cli::RunPivot(args, out, err);
        out.flush();
        err.flush();
        return run;
    }
    static QTemporaryDir* dir;
};
QTemporaryDir* PivotHtml::dir = nullptr;

} // namespace

TEST_F(PivotHtml, TheBrowsersTableHoldsEveryCellOfTheLayoutWithItsSpans) {
    // The comparison needs a real browser to build the table, so without one the test is skipped
    // and not failed.
    if (test::ChromiumPath().isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
    const QStringList layouts[] = {
        {"--expand"},
        {"--rows", u("Регион / город,Группа товаров"), "--cols", u("Канал"), "--expand"},
        {"--rows", u("Канал"), "--cols", u("Регион,Группа товаров"), "--expand", "--totals",
         "first"},
    };
    int n = 0;
    for (const QStringList& layout : layouts) {
        SCOPED_TRACE(layout.join(' ').toStdString());
        // A new file name for each layout, so a page left from the previous one cannot be read by
        // mistake.
        const QString file = path(QStringLiteral("pivot%1.html").arg(++n));
        const test::TRun html = pivot(QStringList(layout) << "--format"
                                                          << "html"
                                                          << "-o" << file);
        ASSERT_EQ(html.Code, 0) << html.Err.toStdString();
        const test::TRun csv = pivot(QStringList(layout) << "--format"
                                                         << "csv");
        ASSERT_EQ(csv.Code, 0) << csv.Err.toStdString();
        const std::vector<QStringList> fields = parseCsv(csv.Out);

        QString error;
        const QString dom = test::DumpDom(file, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // The rows list cells as the page has them. The grid spreads each over the places it
        // spans, which gives it the same shape as the CSV records.
        const auto rows = test::DomTableRows(dom);
        const auto grid = test::DomTableGrid(rows);
        // The sizes must agree before the loop, because the same indices are used for both.
        ASSERT_EQ(grid.size(), fields.size());
        bool spans = false;
        for (size_t y = 0; y < grid.size(); ++y) {
            ASSERT_EQ(qsizetype(grid[y].size()), fields[y].size()) << "row " << y;
            for (size_t x = 0; x < grid[y].size(); ++x) {
                const test::TDomGridCell& g = grid[y][x];
                SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
                // A place without a cell would be a hole in the table, a sign that the spans do
                // not add up.
                ASSERT_TRUE(g.Cell);
                // CSV puts a spanning cell's text in its first place and leaves the rest empty.
                EXPECT_EQ(g.Head ? g.Cell->Text : QString(), fields[y][qsizetype(x)]);
                spans = spans || g.Cell->ColSpan > 1 || g.Cell->RowSpan > 1;
            }
        }
        // The layouts are expanded, so spans must occur. Without this check a table that had none
        // could pass without testing them.
        EXPECT_TRUE(spans);
    }
}

TEST_F(PivotHtml, TheTableAloneGoesToTheTerminalAndBadUseIsOneLine) {
    const test::TRun table =
        pivot({"--rows", "", "--cols", u("Канал"), "--format", "html", "--html-table-only"});
    ASSERT_EQ(table.Code, 0) << table.Err.toStdString();
    EXPECT_TRUE(table.Out.startsWith("<TABLE  BORDER=\"1\"")) << table.Out.left(80).toStdString();
    EXPECT_TRUE(table.Out.endsWith("</TABLE>\r\n"));
    // No function is selected, so both summaries are shown and each channel heads two data
    // columns, hence COLSPAN 2.
    EXPECT_TRUE(table.Out.contains(u("<TD COLSPAN=\"2\" ALIGN=\"LEFT\">Интернет</TD>")));
    // The same bytes into a file.
    const QString file = path("table.html");
    ASSERT_EQ(pivot({"--rows", "", "--cols", u("Канал"), "--format", "html", "--html-table-only",
                     "-o", file})
                  .Code,
              0);
    EXPECT_EQ(QString::fromUtf8(test::ReadFile(file)), table.Out);

    // Without --html-table-only the table comes inside a complete document, which names its
    // character set for the Cyrillic text.
    const test::TRun document = pivot({"--format", "html"});
    ASSERT_EQ(document.Code, 0);
    EXPECT_TRUE(document.Out.startsWith("<HTML>\r\n<HEAD>\r\n"));
    EXPECT_TRUE(document.Out.contains("charset=utf-8"));

    // Options that do not go together give code 2, a target in a folder that does not exist gives
    // code 1.
    struct Case {
        QStringList Args;
        int Code;
        const char* Fragment;
    } cases[] = {
        {{"--html-table-only"}, 2, "--html-table-only goes with --format html"},
        {{"--format", "html", "-o", path("none/out.html")}, 1, "none/out.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const test::TRun run = pivot(c.Args);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_TRUE(run.Err.contains(c.Fragment)) << run.Err.toStdString();
        EXPECT_EQ(run.Err.count('\n'), 1);
        EXPECT_TRUE(run.Out.isEmpty());
    }
    // The failed run must not leave a file behind.
    EXPECT_FALSE(QFile::exists(path("none/out.html")));
}
