// pivot --format csv --header single, read back with Python's csv module as a data frame loader
// would read it: one header row, one row per grid row, every value the cell the JSON form gives.

#include "support/cubefixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>

using namespace kv::test;

namespace {

// Labels with a comma and a double quote: the reader must get them back whole.
const QByteArray kSales = "Region,City,Channel,Amount,Qty\n"
                          "North,Oslo,Web,10.5,1\n"
                          "North,Oslo,Shop,4,2\n"
                          "North,Bergen,Web,7.25,3\n"
                          "\"South, far\",Rome,Web,12,5\n"
                          "\"South, far\",Rome,Shop,3.5,6\n"
                          "\"South, far\",\"Milan \"\"M\"\"\",Shop,8,7\n"
                          "East,Kyiv,Shop,6,9\n";

// Shares one cube among the tests of the suite, since building it takes a whole run of the
// command. Tests read the cube and write their exports beside it.
class FlatTable : public ::testing::Test {
protected:
    // Region and City become the row levels and Channel the column level, the layout a pivot gets
    // when it names no axes of its own.
    static void SetUpTestSuite() {
        fixture = new TCubeFixture;
        fixture->Write("sales.csv", kSales);
        fixture->Write("sales.xml",
                       DescriptionXml({"Region", "City"}, {"Channel"}, {}, {"Amount", "Qty"}));
        const TRun built = fixture->Build("sales.xml", "sales.csv", "sales.cub");
        ASSERT_EQ(built.Code, 0) << built.Err.toStdString();
    }
    static void TearDownTestSuite() {
        delete fixture;
        fixture = nullptr;
    }
    // The file's rows as Python's csv module reads them.
    static std::vector<QStringList> readWithPython(const QString& file) {
        // Without an interpreter the result is empty, just as for output that is not a JSON array;
        // callers therefore assert a minimum row count before they index into it.
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            return {};
        QProcess p;
        // With -c the first extra argument is sys.argv[1], here the file. newline='' leaves line
        // ends to the csv module, as it requires. The rows come back as JSON because commas and
        // quotes inside labels survive it, and json.dumps escapes non-ASCII text, so Cyrillic
        // captions do not depend on the encoding of stdout.
        p.start(python, {"-c",
                         "import csv, json, sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                         "    print(json.dumps(list(csv.reader(f))))\n",
                         file});
        // This is false when the process could not start as well as when 30 seconds pass.
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        std::vector<QStringList> rows;
        for (const QJsonValue& row : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
            rows.push_back(row.toVariant().toStringList());
        return rows;
    }
    static TCubeFixture* fixture;
};
TCubeFixture* FlatTable::fixture = nullptr;

} // namespace

// Exports each layout as a flat table, reads it with Python and matches every value with the cell
// that the JSON form of the same layout gives. The grand total, the subtotals and the quoted
// labels are then checked by position.
TEST_F(FlatTable, EveryRowAndColumnReadsBackAsTheGridShowsIt) {
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const QString cube = fixture->Path("sales.cub");
    const QString total = QString::fromUtf8("Итого");
    struct Case {
        const char* What;
        QStringList Layout;
        QStringList Header; // the first columns of the header
        int RowLabels;
    };
    // Header lists only the leading column names, and RowLabels tells how many of the columns are
    // labels; values start right after them.
    const Case cases[] = {
        {"two row dimensions, a column dimension",
         {"--expand", "--functions", "Amount:sum,Qty:count,Amount:sum:pct-col"},
         {"Region", "City", "Shop: Amount Сумма"},
         2},
        {"one row dimension, no columns",
         {"--rows", "Region", "--cols", "", "--functions", "Amount:avg,Amount:max"},
         {"Region", "Amount Среднее", "Amount Максимальное"},
         1},
        {"in English", {"--rows", "City", "--lang", "en"}, {"City", "Shop: Amount Sum"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString file = fixture->Path("flat.csv");
        const TRun run = TCubeFixture::Pivot(
            cube, c.Layout + QStringList{"--format", "csv", "--header", "single", "-o", file});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        const std::vector<QStringList> rows = readWithPython(file);
        ASSERT_GE(rows.size(), 2u);
        const QStringList& header = rows[0];
        EXPECT_EQ(header.mid(0, c.Header.size()), c.Header) << header.join('|').toStdString();
        for (const QStringList& row : rows)
            ASSERT_EQ(row.size(), header.size());
        // The set drops duplicates, so equal sizes mean that each column name is unique. The
        // lookup below needs this too, as it finds a cell by its column name.
        EXPECT_EQ(QSet<QString>(header.begin(), header.end()).size(), header.size());

        // Each value equals the JSON cell of the same row labels and column.
        const std::vector<TJsonCell> cells = TCubeFixture::Cells(cube, c.Layout);
        // Keyed by row path and flat column name. The map points into cells, so that vector must
        // stay unchanged while the map is in use.
        std::map<std::pair<QStringList, QString>, const TJsonCell*> byKey;
        size_t dataRows = 0;
        QStringList lastRow;
        for (const TJsonCell& cell : cells) {
            QString name;
            // Rebuilds the column name: the column path, then summary and function. Shop with the
            // sum of Amount gives "Shop: Amount Сумма"; without column dimensions there is no
            // prefix. The plain value's sub-function is left out of the name, any other is
            // appended.
            if (!cell.Col.isEmpty())
                name = cell.Col.join(" / ") + ": ";
            name += cell.Summary + " " + cell.Function;
            if (cell.SubFunction != QString::fromUtf8("Функция") && cell.SubFunction != "Value")
                name += " " + cell.SubFunction;
            byKey[{cell.Row, name}] = &cell;
            // Cells arrive row by row, so a changed path marks a new grid row. This count must
            // equal the rows of the file less its header.
            if (cell.Row != lastRow) {
                ++dataRows;
                lastRow = cell.Row;
            }
        }
        EXPECT_EQ(rows.size() - 1, dataRows);
        int checked = 0;
        for (size_t r = 1; r < rows.size(); ++r) {
            // The labels as the JSON form paths them: down to the first total.
            QStringList path;
            // The row East, total keeps both labels, but the grand total row has its label in the
            // first column and an empty second one, so its path is the single total label.
            for (int k = 0; k < c.RowLabels; ++k) {
                if (rows[r][k].isEmpty())
                    break;
                path.append(rows[r][k]);
                if (rows[r][k] == total || rows[r][k] == "Total")
                    break;
            }
            for (int k = c.RowLabels; k < header.size(); ++k) {
                SCOPED_TRACE((path.join('/') + " x " + header[k]).toStdString());
                const auto it = byKey.find({path, header[k]});
                // Fatal, because the iterator is dereferenced right below.
                ASSERT_NE(it, byKey.end());
                if (!it->second->Value) {
                    EXPECT_TRUE(rows[r][k].isEmpty());
                } else {
                    bool ok = false;
                    // Exactly the cell's value.
                    EXPECT_EQ(rows[r][k].toDouble(&ok), *it->second->Value);
                    EXPECT_TRUE(ok) << rows[r][k].toStdString();
                }
                ++checked;
            }
        }
        // The loop proves that each field of the file has a cell; the equal count shows that no
        // cell is missing from the file.
        EXPECT_EQ(checked, static_cast<int>(cells.size()));
    }
    // A label that spans its row's deeper levels (the grand total) leaves them empty.
    const QString file = fixture->Path("flat.csv");
    ASSERT_EQ(
        TCubeFixture::Pivot(cube, {"--expand", "--format", "csv", "--header", "single", "-o", file})
            .Code,
        0);
    const std::vector<QStringList> rows = readWithPython(file);
    ASSERT_GE(rows.size(), 3u);
    // The grand total is the last row. Below, East comes first, with its only city Kyiv followed
    // by the subtotal of East.
    EXPECT_EQ(rows.back().mid(0, 2), (QStringList{total, ""}));
    EXPECT_EQ(rows[1].mid(0, 2), (QStringList{"East", "Kyiv"}));
    EXPECT_EQ(rows[2].mid(0, 2), (QStringList{"East", total}));
    // The row is found only if both the comma in the region and the inner quotes of the city came
    // back unchanged.
    bool quoted = false;
    for (const QStringList& row : rows)
        quoted = quoted || (row[0] == "South, far" && row[1] == "Milan \"M\"");
    EXPECT_TRUE(quoted);

    // --header goes with CSV only.
    const TRun text = TCubeFixture::Pivot(cube, {"--header", "single"});
    EXPECT_EQ(text.Code, 2);
    EXPECT_TRUE(text.Err.contains("--header single applies to --format csv"));
}
