// velmora-cube pivot: the three output forms on a hand-made export structure, then the command
// on the demo cube.

#include "cli/cubecommands.h"
#include "cli/pivotformat.h"
#include "foundation/messages.h"
#include "support/clirun.h"
#include "view/pivotexport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <memory>

// Readable failures.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace kv;
using namespace kv::cli;

namespace {

// Decodes a UTF-8 literal. It wraps the Cyrillic texts below, while plain ASCII literals such as
// "2020" convert to QString on their own.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A grid of two row dimensions (Регион expanded into Город for one member) and one column
// dimension, one summary with its function and sub-function headers:
//
//   Год             | 2020     | Итого
//   Регион | Город  | Выручка  | Выручка
//          |        | Сумма    | Сумма
//          |        | Значение | Значение
//   Север  | Мурм.. | 1,5      |  (empty)
//          | Итого  | ...
//   Юг "дальний", 2 | ...
//   Итого           | ...
class THandMadeGrid {
public:
    // The arguments are width 4, height 8, then 2 label columns and 4 header rows. The data area
    // therefore starts at (2, 4), and data() relies on those two offsets, so changing the shape
    // here means changing them too.
    THandMadeGrid() : Grid(4, 8, 2, 4) {
        // The caption of the column dimension stands over both label columns, so it spans two of
        // them. Its text counts for the joint width of the two, not for the first alone.
        put(0, 0, enDimCaption, u("Год"), 2, 1);
        put(2, 0, enDimLabel, "2020");
        put(3, 0, enDimLabel, u("Итого"));
        put(0, 1, enDimCaption, u("Регион"), 1, 3);
        put(1, 1, enDimCaption, u("Город"), 1, 3);
        // The three header levels repeat above both data columns. The JSON writer has to find the
        // summary, function and sub-function of a cell by looking up its column.
        for (int x = 2; x < 4; ++x) {
            put(x, 1, enSummary, u("Выручка"));
            put(x, 2, enFunction, u("Сумма"));
            put(x, 3, enSubFunction, u("Значение"));
        }
        // This label covers rows 4 and 5, so nothing is put at (0, 5). A writer that needs the
        // region of row 5 must take it from the spanning cell above.
        put(0, 4, enDimLabel, u("Север"), 1, 2);
        put(1, 4, enDimLabel, u("Мурманск"));
        put(1, 5, enDimLabel, u("Итого"));
        // The quotes and the comma in this label force quoting in CSV and escaping in JSON, and
        // its span of two makes a row path with one label instead of two.
        put(0, 6, enDimLabel, u("Юг \"дальний\", 2"), 2, 1);
        put(0, 7, enDimLabel, u("Итого"), 2, 1);
        // Number and text are given separately and may differ: 1.0 / 3 is shown as "0,33". Text
        // and CSV output are expected to carry the text, JSON both. The nullopt cell is the empty
        // one.
        data(2, 4, 1.5, "1,5");
        data(3, 4, std::nullopt, "");
        data(2, 5, -0.25, "-0,25");
        data(3, 5, 1e21, "1E21");
        data(2, 6, 0.1, "0,1");
        data(3, 6, 2, "2");
        data(2, 7, 1.0 / 3, "0,33");
        data(3, 7, 12345.5, "12 345,5");
    }

    // Writes a node at the top-left corner of its span and marks the other places it covers.
    // Putting over an existing node replaces it, but flags outside the new rectangle stay as they
    // were, so a replacement should keep the span of the node it replaces, as the tests below do.
    void put(int x, int y, TExportNodeType type, const QString& text, int colSpan = 1,
             int rowSpan = 1) {
        // Dummy becomes false for the corner, where dx and dy are both 0, and true for the rest. A
        // 2 by 1 span at (0, 6) leaves (0, 6) real and makes (1, 6) a dummy.
        for (int dy = 0; dy < rowSpan; ++dy)
            for (int dx = 0; dx < colSpan; ++dx)
                Grid.GetItem(x + dx, y + dy).Dummy = dx || dy;
        TExportNode& n = Grid.GetItem(x, y);
        n.NodeType = type;
        n.ValueString = text;
        n.ColSpan = colSpan;
        n.RowSpan = rowSpan;
    }
    // Puts a data node and adds its number. Row and Col count from the corner of the data area, so
    // the cell at (3, 7) gets Row 3 and Col 1. An absent value is stored as Data 0 with Empty set,
    // so a writer must look at Empty to tell a missing value from a real zero.
    void data(int x, int y, std::optional<double> value, const char* text) {
        put(x, y, enData, u(text));
        TExportNode& n = Grid.GetItem(x, y);
        n.Row = y - 4;
        n.Col = x - 2;
        n.Empty = !value;
        n.Data = value.value_or(0);
        n.Alignment = taRightJustify;
    }

    TGridExportStructure Grid;
};

// Renders a grid into a string, so that the tests can compare complete output, padding and line
// ends included.
QString written(const TGridExportStructure& grid, TPivotFormat format) {
    QString text;
    QTextStream out(&text);
    WritePivot(grid, format, out);
    out.flush();
    return text;
}

} // namespace

TEST(PivotFormat, TextAlignsColumnsAndDrawsSpans) {
    THandMadeGrid g;
    // The label columns are 6 and 8 wide, after "Регион" and "Мурманск", so a cell spanning both
    // has 6 + 3 + 8 = 17 places, the 3 being the separator. The 15 characters of the label in row
    // 6 fit without widening anything. Numbers align right, labels left, and blanks at the end of
    // a line are dropped, which is why the empty cell leaves its line ending in a bar.
    const QString expected = u("Год               | 2020     | Итого\n"
                               "Регион | Город    | Выручка  | Выручка\n"
                               "       |          | Сумма    | Сумма\n"
                               "       |          | Значение | Значение\n"
                               "-------+----------+----------+---------\n"
                               "Север  | Мурманск |      1,5 |\n"
                               "       | Итого    |    -0,25 |     1E21\n"
                               "Юг \"дальний\", 2   |      0,1 |        2\n"
                               "Итого             |     0,33 | 12 345,5\n");
    EXPECT_EQ(written(g.Grid, TPivotFormat::Text), expected);

    // A span wider than its columns widens the last of them.
    THandMadeGrid wide;
    // This label has 27 characters and the first column with the separator takes 9, so the second
    // column grows from 8 to 18 while the first keeps its 6.
    wide.put(0, 6, enDimLabel, u("Юг, очень дальний и широкий"), 2, 1);
    // Index 4 is the rule under the headers, so grid row 4 is lines[5] and the widened row 6 is
    // lines[7].
    const QStringList lines = written(wide.Grid, TPivotFormat::Text).split('\n');
    EXPECT_EQ(lines[0], u("Год                         | 2020     | Итого"));
    EXPECT_EQ(lines[5], u("Север  | Мурманск           |      1,5 |"));
    EXPECT_EQ(lines[7], u("Юг, очень дальний и широкий |      0,1 |        2"));
}

TEST(PivotFormat, CsvHasOneQuotedLinePerGridRow) {
    THandMadeGrid g;
    // Places covered by a span become empty fields, which keeps four fields on each line. The
    // decimal comma forces quotes around "1,5" but not around 1E21, and quotes inside a field are
    // doubled.
    const QString expected = u("Год,,2020,Итого\r\n"
                               "Регион,Город,Выручка,Выручка\r\n"
                               ",,Сумма,Сумма\r\n"
                               ",,Значение,Значение\r\n"
                               "Север,Мурманск,\"1,5\",\r\n"
                               ",Итого,\"-0,25\",1E21\r\n"
                               "\"Юг \"\"дальний\"\", 2\",,\"0,1\",2\r\n"
                               "Итого,,\"0,33\",\"12 345,5\"\r\n");
    EXPECT_EQ(written(g.Grid, TPivotFormat::Csv), expected);

    // A line break inside a label also needs quotes. It stays a bare \n within the field, distinct
    // from the \r\n that ends a record.
    g.put(1, 4, enDimLabel, u("две\nстроки"));
    EXPECT_TRUE(written(g.Grid, TPivotFormat::Csv).contains(u("Север,\"две\nстроки\",")));
}

TEST(PivotFormat, JsonHasOneObjectPerDataCellWithItsLabelPaths) {
    THandMadeGrid g;
    // Backslash, quote and tab are not allowed raw in a JSON string. Parsing the output and
    // comparing labels below proves that they are escaped and come back unchanged.
    g.put(1, 5, enDimLabel, u("Итого \\ \"все\"\t"));
    const QString json = written(g.Grid, TPivotFormat::Json);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    const QJsonArray cells = doc.object().value("cells").toArray();
    // Four data rows by two data columns, the empty cell included. The loop below indexes the
    // expected array by this count, so a wrong size has to stop the test here.
    ASSERT_EQ(cells.size(), 8);

    struct Expect {
        QStringList Row;
        QString Col;
        QJsonValue Value;
        QString Text;
    };
    // Cells come row by row, left to right. A label spanning both label columns gives a path of
    // one element, and the second row repeats "Север" although that label stands one row higher.
    const Expect expected[] = {
        {{u("Север"), u("Мурманск")}, "2020", 1.5, "1,5"},
        {{u("Север"), u("Мурманск")}, u("Итого"), QJsonValue::Null, ""},
        {{u("Север"), u("Итого \\ \"все\"\t")}, "2020", -0.25, "-0,25"},
        {{u("Север"), u("Итого \\ \"все\"\t")}, u("Итого"), 1e21, "1E21"},
        {{u("Юг \"дальний\", 2")}, "2020", 0.1, "0,1"},
        {{u("Юг \"дальний\", 2")}, u("Итого"), 2.0, "2"},
        {{u("Итого")}, "2020", 1.0 / 3, "0,33"},
        {{u("Итого")}, u("Итого"), 12345.5, u("12 345,5")},
    };
    for (int i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject c = cells[i].toObject();
        const Expect& e = expected[i];
        EXPECT_EQ(c.value("row").toVariant().toStringList(), e.Row);
        // The grid has one column dimension, so the path is a list with a single label.
        EXPECT_EQ(c.value("col").toVariant().toStringList(), QStringList{e.Col});
        EXPECT_EQ(c.value("summary").toString(), u("Выручка"));
        EXPECT_EQ(c.value("function").toString(), u("Сумма"));
        EXPECT_EQ(c.value("subfunction").toString(), u("Значение"));
        // Exact: the shortest text that reads back as the same double.
        EXPECT_EQ(c.value("value"), e.Value);
        // The text keeps its display form beside the exact number: 1.0 / 3 goes out as the full
        // double in "value" and as "0,33" here.
        EXPECT_EQ(c.value("text").toString(), e.Text);
    }

    // A grid without function headers names no function; no data cells, no objects.
    TGridExportStructure bare(2, 2, 1, 1);
    // No node of this grid is made a data node, so the array must be written empty and on one
    // line.
    bare.GetItem(0, 0).NodeType = enDimCaption;
    bare.GetItem(0, 0).ValueString = "A";
    EXPECT_EQ(written(bare, TPivotFormat::Json), "{\"cells\": []}\n");
    // One column, two rows, no label columns and one header row: the smallest grid that still has
    // a data cell, with a summary above it but neither dimensions nor function headers.
    TGridExportStructure one(1, 2, 0, 1);
    one.GetItem(0, 0).NodeType = enSummary;
    one.GetItem(0, 0).ValueString = "S";
    one.GetItem(0, 1).NodeType = enData;
    one.GetItem(0, 1).Empty = false;
    one.GetItem(0, 1).Data = 7;
    one.GetItem(0, 1).ValueString = "7";
    // Missing dimensions give empty arrays and missing headers give null, so the keys are present
    // in either case. Comparing the raw text also fixes the spacing and line breaks of the output.
    EXPECT_EQ(written(one, TPivotFormat::Json),
              "{\"cells\": [\n  {\"row\": [], \"col\": [], \"summary\": \"S\", \"function\": null, "
              "\"subfunction\": null, \"value\": 7, \"text\": \"7\"}\n]}\n");
}

// ---- The command on the demo cube ----

namespace {

// The label of total rows and columns. matches() compares labels with it, so a member of the same
// name would be taken for a total.
const QString kTotal = u("Итого");

// One line of the sales file. Dims is looked up with the dimension names that the layouts use, so
// a dimension a test wants to match on has to be filled in by SetUpTestSuite.
struct TSale {
    std::map<QString, QString> Dims; // by display name
    double Amount = 0;
    double Quantity = 0;
};

// The demo cube built from 1,000 sales, and the same sales read straight from the CSV file as
// the reference for every cell.
class PivotCommand : public ::testing::Test {
protected:
    // Runs once for the suite, since generating and building are shared by its tests. The order
    // matters: the sales file must exist before the build reads it, and the reference is read from
    // that same file. A failed ASSERT leaves this function early, so later steps may not have
    // happened.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_EQ(test::RunCli({"demo-data", dir->path(), "--rows", "1000"}).Code, 0);
        const test::TRun built = test::RunCli({"build", "--map", test::DemoMap(), "--source",
                                               path("sales.csv"), "-o", path("demo.cub")});
        ASSERT_EQ(built.Code, 0) << built.Err.toStdString();
        QFile csv(path("sales.csv"));
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        const QStringList header = QString::fromUtf8(csv.readLine()).trimmed().split(',');
        sales = new std::vector<TSale>;
        while (!csv.atEnd()) {
            // Splitting at commas is enough only while no field is quoted or holds a comma. The
            // size check below stops the setup if a line splits differently from the header.
            const QStringList f = QString::fromUtf8(csv.readLine()).trimmed().split(',');
            ASSERT_EQ(f.size(), header.size());
            // Finds a column by its header name, so the order of columns in the file does not
            // matter. The name must exist, because indexOf gives -1 for an unknown one.
            auto field = [&](const char* name) { return f[header.indexOf(name)]; };
            TSale s;
            // The hierarchy's top level is the region.
            s.Dims[u("Регион / город")] = field("Region");
            s.Dims[u("Регион")] = field("Region");
            s.Dims[u("Канал")] = field("Channel");
            s.Dims[u("Группа товаров")] = field("ProductGroup");
            s.Amount = field("Amount").toDouble();
            s.Quantity = field("Quantity").toDouble();
            sales->push_back(s);
        }
        ASSERT_EQ(sales->size(), 1000u);
    }
    // Both pointers start as null, so this also works when the setup stopped before allocating the
    // sales.
    static void TearDownTestSuite() {
        delete dir;
        delete sales;
    }
    static QString path(const QString& name) { return dir->filePath(name); }

    // Calls the command in this process with string streams in place of the terminal and puts the
    // cube's path first. The list is taken by value, so the caller's arguments stay unchanged and
    // can be used for another run.
    static test::TRun pivot(QStringList args) {
        test::TRun run;
        QTextStream out(&run.Out);
        QTextStream err(&run.Err);
        args.prepend(path("demo.cub"));
        run.Code = RunPivot(args, out, err);
        out.flush();
        err.flush();
        return run;
    }
    // Runs the command with JSON output and returns its cells. ASSERT cannot be used in a function
    // that returns a value, so a failed run ends here as a reported error and usually an empty
    // array. Callers check for content before they rely on it.
    static QJsonArray cells(QStringList args) {
        const test::TRun run = pivot(args << "--format"
                                          << "json");
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(run.Out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
        return doc.object().value("cells").toArray();
    }

    // A label path matches a sale when each label names the sale's member of its dimension;
    // a total label (and anything after it) matches every member.
    static bool matches(const TSale& s, const QStringList& dims, const QStringList& labels) {
        // Stops at the shorter list. With dimensions region and group, the path {"Юг", "Итого"}
        // matches the sales of "Юг" in any group, and {"Итого"} matches every sale. With no
        // dimensions on an axis nothing is compared and the sale matches.
        for (int i = 0; i < dims.size() && i < labels.size(); ++i) {
            if (labels[i] == kTotal)
                return true;
            if (s.Dims.at(dims[i]) != labels[i])
                return false;
        }
        return true;
    }

    static QTemporaryDir* dir;
    static std::vector<TSale>* sales;
};
QTemporaryDir* PivotCommand::dir = nullptr;
std::vector<TSale>* PivotCommand::sales = nullptr;

} // namespace

TEST_F(PivotCommand, EveryCellOfALayoutTableEqualsTheSalesItStandsFor) {
    const QString region = u("Регион");
    const QString channel = u("Канал");
    const QString group = u("Группа товаров");
    // A layout described twice: Args for the command, and RowDims and ColDims to read the returned
    // label paths with. The two must agree, or the reference sums are taken over the wrong sales.
    struct Case {
        const char* What;
        QStringList Args;
        QStringList RowDims, ColDims;
        // Sales that count at all (a hidden member filters them out).
        std::function<bool(const TSale&)> Counts;
    };
    const auto all = [](const TSale&) { return true; };
    // Hidden members are tested in two places: in a dimension that is shown, and in one that is on
    // neither axis and still has to restrict the sums. The lambdas capture the names above by
    // reference, which is fine because they are used within this test.
    const Case cases[] = {
        {"the cube's own layout", {}, {u("Регион / город")}, {channel}, all},
        {"no column dimensions", {"--rows", group, "--cols", ""}, {group}, {}, all},
        {"no row dimensions", {"--rows", "", "--cols", channel}, {}, {channel}, all},
        {"two row dimensions expanded",
         {"--rows", region + "," + group, "--cols", channel, "--expand"},
         {region, group},
         {channel},
         all},
        {"two column dimensions expanded, totals first",
         {"--rows", channel, "--cols", region + "," + group, "--expand", "--totals", "first",
          "--functions", u("Сумма:Сумма")},
         {channel},
         {region, group},
         all},
        {"totals hidden", {"--totals", "none"}, {u("Регион / город")}, {channel}, all},
        {"a hidden member of a column dimension",
         {"--hide", channel + u("=Опт")},
         {u("Регион / город")},
         {channel},
         [&](const TSale& s) { return s.Dims.at(channel) != u("Опт"); }},
        {"a hidden member of a filter dimension",
         {"--rows", group, "--cols", "", "--hide", region + u("=Юг")},
         {group},
         {},
         [&](const TSale& s) { return s.Dims.at(region) != u("Юг"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QJsonArray got = cells(c.Args);
        // Without cells the loop below would check nothing and the case would pass.
        ASSERT_FALSE(got.isEmpty());
        int totals = 0;
        qsizetype deepestRow = 0, deepestCol = 0;
        for (const QJsonValue& v : got) {
            const QJsonObject cell = v.toObject();
            const QStringList row = cell.value("row").toVariant().toStringList();
            const QStringList col = cell.value("col").toVariant().toStringList();
            SCOPED_TRACE((row.join('/') + " x " + col.join('/')).toStdString());
            // A path is empty exactly when its axis has no dimensions.
            ASSERT_EQ(row.size() > 0, !c.RowDims.isEmpty());
            ASSERT_EQ(col.size() > 0, !c.ColDims.isEmpty());
            // Adds 1 for a cell in a total row, a total column or both. After the loop this shows
            // whether the layout had totals at all.
            totals += row.contains(kTotal) || col.contains(kTotal);
            deepestRow = std::max(deepestRow, row.size());
            deepestCol = std::max(deepestCol, col.size());
            double amount = 0, quantity = 0;
            int count = 0;
            // Sums the matching sales afresh for this cell, without using any other cell. Totals
            // are thereby checked against the sales and not against the cells they stand above.
            for (const TSale& s : *sales)
                if (c.Counts(s) && matches(s, c.RowDims, row) && matches(s, c.ColDims, col)) {
                    amount += s.Amount;
                    quantity += s.Quantity;
                    ++count;
                }
            const QString summary = cell.value("summary").toString();
            // "Сумма" is the name of a summary and of a function. Here it tells the amount from
            // the quantity, in the next check it is the function.
            ASSERT_TRUE(summary == u("Сумма") || summary == u("Количество"));
            EXPECT_EQ(cell.value("function").toString(), u("Сумма"));
            // A combination without sales must be null and not 0. There is nothing further to
            // compare for such a cell.
            if (count == 0) {
                EXPECT_TRUE(cell.value("value").isNull());
                continue;
            }
            const double expected = summary == u("Сумма") ? amount : quantity;
            // The tolerance is relative, because floating-point sums depend on the order of
            // adding: an expected 50,000 allows a difference of 0.00005.
            EXPECT_NEAR(cell.value("value").toDouble(), expected, 1e-9 * std::abs(expected));
            EXPECT_FALSE(cell.value("text").toString().isEmpty());
            // The hidden member has no label.
            if (c.Args.contains("--hide")) {
                EXPECT_FALSE(col.contains(u("Опт")));
            }
        }
        // Every dimension named has labels (expanded ones included).
        EXPECT_EQ(deepestRow, c.RowDims.size());
        // Only the longest path is compared with the number of dimensions, since a path that ends
        // in a total may be shorter.
        EXPECT_EQ(deepestCol, c.ColDims.size());
        if (c.Args.contains("none"))
            EXPECT_EQ(totals, 0);
        else
            EXPECT_GT(totals, 0);
        // With totals first the grand total is in the top-left corner of the data area, which is
        // the first cell written. Its column path is a single label although two column dimensions
        // are expanded.
        if (c.Args.contains("first")) {
            EXPECT_EQ(got.first().toObject().value("row").toVariant().toStringList(),
                      QStringList{kTotal});
            EXPECT_EQ(got.first().toObject().value("col").toVariant().toStringList(),
                      QStringList{kTotal});
        }
    }
}

TEST_F(PivotCommand, ExpandedHierarchyAddsUpAndTextAndCsvShowTheSameGrid) {
    const QString channel = u("Канал");
    // Regions open into their cities; each region's total equals the sum of its cities.
    const QJsonArray got = cells({"--rows", u("Регион / город"), "--cols", "", "--expand",
                                  "--functions", u("Количество:Сумма")});
    // Paths of two labels are either a region's own total or one of its cities. A path of one
    // label goes into neither map.
    std::map<QString, double> regionTotal, citySum;
    for (const QJsonValue& v : got) {
        const QStringList row = v.toObject().value("row").toVariant().toStringList();
        const double value = v.toObject().value("value").toDouble();
        ASSERT_FALSE(row.isEmpty());
        if (row.size() == 2 && row[1] == kTotal)
            regionTotal[row[0]] = value;
        else if (row.size() == 2)
            citySum[row[0]] += value;
    }
    // Five regions must be found first, as two empty maps would also be equal. The maps are then
    // compared exactly, keys and sums, with no tolerance.
    EXPECT_EQ(regionTotal.size(), 5u);
    EXPECT_EQ(citySum, regionTotal);

    const test::TRun text =
        pivot({"--rows", "", "--cols", channel, "--functions", u("Сумма:Сумма")});
    ASSERT_EQ(text.Code, 0) << text.Err.toStdString();
    const QStringList lines = text.Out.split('\n');
    // Cutting at the separator and trimming makes this check independent of the column widths.
    QStringList headers;
    for (const QString& h : lines[0].split(" | "))
        headers.append(h.trimmed());
    EXPECT_EQ(headers,
              (QStringList{channel, u("Интернет"), u("Магазин"), u("Опт"), u("Партнёры"), kTotal}));

    // The same grid as CSV, written atomically to a file.
    const QString out = path("pivot.csv");
    const test::TRun csv = pivot({"--rows", "", "--cols", channel, "--functions", u("Сумма:Сумма"),
                                  "--format", "csv", "-o", out});
    ASSERT_EQ(csv.Code, 0) << csv.Err.toStdString();
    // With -o the grid goes to the file and nothing to the output stream.
    EXPECT_TRUE(csv.Out.isEmpty());
    const QStringList csvLines = QString::fromUtf8(test::ReadFile(out)).split("\r\n");
    // Both texts end with a line end, so both splits leave an empty last piece and the difference
    // is just the rule line.
    ASSERT_EQ(csvLines.size(), lines.size() - 1); // no rule line in CSV
    EXPECT_EQ(csvLines[0], channel + "," + u("Интернет,Магазин,Опт,Партнёры,Итого"));
}

TEST_F(PivotCommand, CalculatedSummariesAreTheirFormulaInEveryCell) {
    // The second formula uses the first by name, so calculated summaries must be able to build on
    // each other. Its last term brings in a reference of two quoted names and, being multiplied by
    // 0, does not change the result.
    const QJsonArray got =
        cells({"--calc", u("Цена=\"Сумма\" / \"Количество\""), "--calc",
               u("Двойная=\"Цена\" * 2 + \"Количество\".\"Количество\" * 0"), "--totals", "last"});
    // Per cell (row and column paths), the values of every summary.
    std::map<std::pair<QStringList, QStringList>, std::map<QString, double>> byCell;
    for (const QJsonValue& v : got) {
        const QJsonObject c = v.toObject();
        const auto key = std::make_pair(c.value("row").toVariant().toStringList(),
                                        c.value("col").toVariant().toStringList());
        // Cells without a value are left out, so a key exists only where at least one summary has
        // a number.
        if (!c.value("value").isNull())
            byCell[key][c.value("summary").toString()] = c.value("value").toDouble();
        if (c.value("summary").toString() != u("Сумма") &&
            c.value("summary").toString() != u("Количество")) {
            // A calculated summary reports this name in place of an aggregate function.
            EXPECT_EQ(c.value("function").toString(), u("Вычисленное"));
        }
    }
    // Makes sure that the loop below has a fair number of cells to check.
    ASSERT_GT(byCell.size(), 10u);
    for (const auto& [key, values] : byCell) {
        SCOPED_TRACE((key.first.join('/') + " x " + key.second.join('/')).toStdString());
        ASSERT_TRUE(values.count(u("Количество")));
        // The formula must hold in total cells too. With amounts 10 and 30 and quantities 2 and 3
        // the prices are 5 and 10, and the total has to be 40 / 5 = 8, not their sum.
        const double price = values.at(u("Сумма")) / values.at(u("Количество"));
        // Exact equality is possible because the JSON numbers read back as the same doubles, so
        // this division repeats the command's own.
        EXPECT_EQ(values.at(u("Цена")), price);
        EXPECT_EQ(values.at(u("Двойная")), price * 2);
    }
}

TEST_F(PivotCommand, BadNamesAndArgumentsGiveOneClearLine) {
    // Code 2 stands for a command line that is malformed in itself, code 1 for a well-formed one
    // that asks for something the cube, the formula or the file system does not provide. The
    // lower-case "канал" is found as the same dimension, so names match regardless of case, and
    // the message repeats the user's spelling.
    struct Case {
        QStringList Args;
        int Code;
        // A part of the message. Several fragments stop where a list of available names goes on.
        QString Fragment;
    } cases[] = {
        {{"--rows", u("Нет")}, 1, u("unknown dimension \"Нет\"; the cube has \"Канал\", ")},
        {{"--rows", u("Канал"), "--cols", u("канал")}, 1, u("\"канал\" is named twice")},
        {{"--hide", u("Канал=Почта")}, 1, u("unknown member \"Почта\" of \"Канал\"; it has ")},
        {{"--functions", u("Сумма:Нет")}, 1, u("unknown function \"Нет\"; there are \"Сумма\", ")},
        {{"--functions", u("Итог:Сумма")},
         1,
         u("unknown summary \"Итог\"; the grid has \"Сумма\", \"Количество\"")},
        {{"--functions", u("Сумма:Сумма:Нет")}, 1, u("unknown sub-function \"Нет\"")},
        {{"--calc", u("Ц=\"Сумма\" * -5")},
         1,
         u("--calc Ц: Некорректная строка символов (at "
           "character 9 of the formula)")},
        {{"--calc", u("Ц=\"Ц\" + 1")}, 1, u("--calc Ц: Неизвестный показатель: Ц")},
        {{"--calc", u("Сумма=1")}, 1, u("--calc Сумма: ")},
        {{"--calc", u("Ц=1"), "--functions", u("Ц:Количество")},
         1,
         u("\"Ц\" is calculated and offers only \"Сумма\"")},
        {{"--format", "xml"}, 2, "--format takes text, csv, json or html"},
        {{"--totals", "middle"}, 2, "--totals takes first, last or none"},
        {{"--rows"}, 2, "--rows needs a value"},
        {{"--calc", "=1"}, 2, "expected NAME=FORMULA"},
        {{"--hide", u("Канал")}, 2, "expected DIMENSION=MEMBER"},
        {{"--functions", u("Сумма")}, 2, "expected SUMMARY:FUNCTION[:SUBFUNCTION]"},
        {{"--sideways"}, 2, "unknown option --sideways"},
        {{"-o", path("none/out.txt")}, 1, "out.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const test::TRun run = pivot(c.Args);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_TRUE(run.Err.contains(c.Fragment)) << run.Err.toStdString();
        // One line end means one line of message, without usage text or follow-up errors.
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty());
    }
    // A missing cube and a file that holds none.
    test::TRun run;
    // These runs bypass pivot(), which would put a valid cube first. They share one error stream,
    // so three runs of one line each give the count of 3 below.
    QTextStream out(&run.Out), err(&run.Err);
    EXPECT_EQ(RunPivot({path("nothing.cub")}, out, err), 1);
    EXPECT_EQ(RunPivot({path("sales.csv")}, out, err), 1);
    EXPECT_EQ(RunPivot({}, out, err), 2);
    err.flush();
    EXPECT_EQ(run.Err.count('\n'), 3) << run.Err.toStdString();
}

TEST_F(PivotCommand, StateFilesCarryTheLayoutFromOneRunToTheNext) {
    const QString channel = u("Канал");
    const QString hierarchy = u("Регион / город");
    const QString state = path("view.kvs");
    // Rows open to their cities, a channel hidden, one function shown.
    const QStringList layout{"--rows",       hierarchy,  "--cols",      channel,         "--hide",
                             u("Канал=Опт"), "--expand", "--functions", u("Сумма:Сумма")};
    // Appending changes a list, so it is done on a copy and the layout itself stays as it is.
    const test::TRun first = pivot(QStringList(layout) << "--save-state" << state);
    ASSERT_EQ(first.Code, 0) << first.Err.toStdString();
    ASSERT_TRUE(first.Out.contains(u("Интернет")));
    // The hidden channel is told above the grid and shown nowhere in it.
    const QString filters = u("Filters: Канал: hidden Опт\n");
    ASSERT_TRUE(first.Out.startsWith(filters)) << first.Out.toStdString();
    // The filter line itself names the hidden member, so the search starts after it.
    EXPECT_FALSE(first.Out.mid(filters.size()).contains(u("Опт")));

    // The file alone gives the same grid; written again it is the same file.
    const QString again = path("view-again.kvs");
    // No layout options are given here, so what the grid shows must come from the file. Comparing
    // the bytes of both files shows that loading and saving lose nothing and add nothing that
    // varies from run to run.
    const test::TRun second = pivot({"--state", state, "--save-state", again});
    ASSERT_EQ(second.Code, 0) << second.Err.toStdString();
    EXPECT_EQ(second.Out, first.Out);
    EXPECT_EQ(test::ReadFile(again), test::ReadFile(state));

    // Options apply on top of the restored view.
    const test::TRun moved = pivot({"--state", state, "--rows", channel, "--cols", ""});
    ASSERT_EQ(moved.Code, 0) << moved.Err.toStdString();
    const QStringList lines = moved.Out.split('\n');
    ASSERT_GT(lines.size(), 4);
    EXPECT_EQ(lines[0] + '\n', filters);
    EXPECT_TRUE(lines[1].startsWith(channel)) << lines[1].toStdString();
    EXPECT_FALSE(moved.Out.mid(filters.size()).contains(u("Опт")));

    // A damaged file, a missing one or an unwritable target: one line, nothing printed, and
    // the file that was there stays.
    QByteArray cut = test::ReadFile(state);
    // Half of a valid file is removed from the end, so the file begins correctly and then breaks
    // off.
    cut.chop(cut.size() / 2);
    const QString damaged = path("damaged.kvs");
    {
        // The block closes the file through its destructor, so the bytes are on disk before the
        // command reads them.
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cut);
    }
    // The last case names a good target but a wrong dimension: the run has to fail without
    // replacing the state already saved there.
    struct Case {
        QStringList Args;
        QString Fragment;
    } cases[] = {
        {{"--state", damaged}, "damaged.kvs: " + GetMessageText(kvInvalidStreamFormat)},
        {{"--state", path("sales.csv")}, "sales.csv: " + GetMessageText(kvInvalidStreamFormat)},
        {{"--state", path("missing.kvs")}, "missing.kvs: no such file"},
        {{"--save-state", path("none/view.kvs")}, "view.kvs"},
        {{"--save-state", dir->path()}, "is a folder"},
        {{"--rows", u("Нет"), "--save-state", state}, u("unknown dimension")},
    };
    // Taken before the failing runs and compared after them.
    const QByteArray kept = test::ReadFile(state);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const test::TRun run = pivot(c.Args);
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(run.Err.contains(c.Fragment)) << run.Err.toStdString();
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty());
    }
    EXPECT_EQ(test::ReadFile(state), kept);
}
