// velmora-cube pivot --only and --hide: which facts and labels remain, checked against the CSV
// rows they stand for, and how every output form tells the filters in force.

#include "support/cubefixture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace kv::test;

namespace {

// Each city lies in one region and the facts leave gaps on purpose useful to the tests: East has
// no Mail row, so East x Mail must come out empty, not 0. Mail occurs only in Bergen and Milan.
// The expected sums are computed from this text, while member names and filter lines in the cases
// are written out by hand, so a changed name must be changed there too.
const QByteArray kSales = "Region,City,Channel,Amount,Qty\n"
                          "North,Oslo,Web,10.5,1\n"
                          "North,Oslo,Shop,4,2\n"
                          "North,Bergen,Web,7.25,3\n"
                          "North,Bergen,Mail,2,4\n"
                          "South,Rome,Web,12,5\n"
                          "South,Rome,Shop,3.5,6\n"
                          "South,Milan,Shop,8,7\n"
                          "South,Milan,Mail,1,8\n"
                          "East,Kyiv,Shop,6,9\n"
                          "East,Lviv,Web,0.75,10\n";
// The cities under their regions, for the hierarchy "Place".
const QByteArray kPlaces = "Id,Name,ParentId\n"
                           "North,North,\n"
                           "South,South,\n"
                           "East,East,\n"
                           "Oslo,Oslo,North\n"
                           "Bergen,Bergen,North\n"
                           "Rome,Rome,South\n"
                           "Milan,Milan,South\n"
                           "Kyiv,Kyiv,East\n"
                           "Lviv,Lviv,East\n";

// Both cubes are built once for the suite and the tests only run pivot on them, so no test depends
// on another or on their order. A test that rebuilt or overwrote a cube would break that.
class MemberFilters : public ::testing::Test {
protected:
    // The CSV files and the description must be written before the build that reads them. An
    // ASSERT that fails here leaves only this function, so the later steps, such as building
    // ranged.cub, do not happen.
    static void SetUpTestSuite() {
        fixture = new TCubeFixture;
        fixture->Write("sales.csv", kSales);
        fixture->Write("places.csv", kPlaces);
        // Region and Channel plain, City also as the hierarchy "Place" through its table, and
        // Amount also as a range dimension.
        QString xml = QString::fromUtf8(
            DescriptionXml({"Region"}, {"Channel"}, {"City=Place"}, {"Amount", "Qty"}));
        // The searched text must match the output of DescriptionXml character for character,
        // attribute order and spaces included. The replacement ties City to the places table: a
        // City value such as Oslo is looked up as Id, and its ParentId North makes it a child of
        // that region.
        xml.replace("FieldName=\"City\" FieldDisplayName=\"Place\" FieldType=\"\" TypeNode=\"2\" "
                    "TotalAppearance=\"1\" DefaultSorting=\"1\" DimensionTable=\"\" IdField=\"\" "
                    "ParentIdField=\"\" Attributes=\"\" DefaultAttribute=\"\"",
                    "FieldName=\"City\" FieldDisplayName=\"Place\" FieldType=\"\" TypeNode=\"2\" "
                    "TotalAppearance=\"1\" DefaultSorting=\"1\" DimensionTable=\"places\" "
                    "IdField=\"Id\" ParentIdField=\"ParentId\" Attributes=\"Name,\" "
                    "DefaultAttribute=\"Name\"");
        // QString::replace reports nothing when it finds no match, so the table name is looked for
        // to prove that the description really changed.
        ASSERT_TRUE(xml.contains("places"));
        fixture->Write("sales.xml", xml.toUtf8());
        const TRun built = fixture->Build("sales.xml", "sales.csv", "sales.cub");
        ASSERT_EQ(built.Code, 0) << built.Err.toStdString();
        // The same with a range dimension over Amount, whose captions hold '='.
        QString ranged =
            QString::fromUtf8(DescriptionXml({"Region"}, {}, {"Amount=Size"}, {"Qty"}));
        // A silent mismatch here would show up later, where exactly three range captions are
        // expected, the MemberCount set here.
        ranged.replace("FieldDisplayName=\"Size\" FieldType=\"\" TypeNode=\"2\" "
                       "TotalAppearance=\"1\" DefaultSorting=\"1\" DimensionTable=\"\" "
                       "IdField=\"\" ParentIdField=\"\" Attributes=\"\" DefaultAttribute=\"\" "
                       "EnableRangeTransformation=\"False\" MemberCount=\"0\"",
                       "FieldDisplayName=\"Size\" FieldType=\"\" TypeNode=\"2\" "
                       "TotalAppearance=\"1\" DefaultSorting=\"1\" DimensionTable=\"\" "
                       "IdField=\"\" ParentIdField=\"\" Attributes=\"\" DefaultAttribute=\"\" "
                       "EnableRangeTransformation=\"True\" MemberCount=\"3\"");
        fixture->Write("ranged.xml", ranged.toUtf8());
        const TRun rangedBuilt = fixture->Build("ranged.xml", "sales.csv", "ranged.cub");
        ASSERT_EQ(rangedBuilt.Code, 0) << rangedBuilt.Err.toStdString();
    }
    static void TearDownTestSuite() {
        delete fixture;
        // Cleared so that the static pointer never outlives the object it owned.
        fixture = nullptr;
    }
    static QString cube(const char* name = "sales.cub") { return fixture->Path(name); }

    // One fact as the filter predicates see it; Qty is left out because only Amount is summed.
    struct TRow {
        QString Region, City, Channel;
        double Amount;
    };
    // Fields are taken by position, so the first four columns of kSales must stay in this order.
    static std::vector<TRow> rows() {
        const TCsvTable t = ParseCsv(kSales);
        std::vector<TRow> r;
        for (const QStringList& f : t.Rows)
            r.push_back({f[0], f[1], f[2], f[3].toDouble()});
        return r;
    }
    static TCubeFixture* fixture;
};
TCubeFixture* MemberFilters::fixture = nullptr;

} // namespace

// Every cell is recomputed from the CSV rows through a predicate that states the filter in plain
// C++, independent of how the command line is parsed. Region stands in the rows and Channel in the
// columns by the description; Place is in neither, so its cases show a filter working on a
// dimension that is not displayed.
TEST_F(MemberFilters, EveryCellHoldsTheFactsThatPassTheFilters) {
    using TKeep = std::function<bool(const TRow&)>;
    // Args and Keep must describe the same filter: one goes to the program, the other picks the
    // facts for the expected sums.
    struct Case {
        const char* What;
        QStringList Args;
        TKeep Keep;
        // Members are not listed in argument order: Web,Mail is told as "Mail, Web". When --only
        // and --hide meet on one dimension, the line tells what is left, so North,South without
        // South becomes "only North".
        QString Header; // the text form's filter line
    };
    const Case cases[] = {
        {"only two regions",
         {"--only", "Region=North,South"},
         [](const TRow& r) { return r.Region != "East"; },
         "Filters: Region: only North, South"},
        {"two channels hidden after one D=",
         {"--hide", "Channel=Web,Mail"},
         [](const TRow& r) { return r.Channel == "Shop"; },
         "Filters: Channel: hidden Mail, Web"},
        {"one value switching dimensions",
         {"--hide", "Region=East,Channel=Mail"},
         [](const TRow& r) { return r.Region != "East" && r.Channel != "Mail"; },
         "Filters: Region: hidden East; Channel: hidden Mail"},
        {"only one member of a filter dimension",
         {"--only", "Place=Rome"},
         [](const TRow& r) { return r.City == "Rome"; },
         "Filters: Place: only Rome"},
        {"only a parent keeps its descendants",
         {"--only", "Place=North,Kyiv"},
         [](const TRow& r) { return r.Region == "North" || r.City == "Kyiv"; },
         "Filters: Place: only Kyiv, North"},
        {"only, then a hidden member of the same dimension",
         {"--only", "Region=North,South", "--hide", "Region=South"},
         [](const TRow& r) { return r.Region == "North"; },
         "Filters: Region: only North"},
        {"hidden child of a hierarchy",
         {"--hide", "Place=Oslo,Milan"},
         [](const TRow& r) { return r.City != "Oslo" && r.City != "Milan"; },
         "Filters: Place: hidden Oslo, Milan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The predicates work on Amount alone, so the functions are narrowed to its sum; each cell
        // then has one number to compare.
        const std::vector<TJsonCell> cells =
            TCubeFixture::Cells(cube(), c.Args + QStringList{"--functions", "Amount:sum"});
        ASSERT_FALSE(cells.empty());
        std::set<QString> regions;
        for (const TJsonCell& cell : cells) {
            SCOPED_TRACE((cell.Row.join('/') + " x " + cell.Col.join('/')).toStdString());
            // The total label matches every region or channel, so totals too must cover only kept
            // facts. With only North and South, North x Web is 10.5 + 7.25 = 17.75 and total x Web
            // is 29.75 with Rome's 12.
            double expected = 0;
            // Counted apart from the sum, since a sum of 0 could not tell a cell without facts
            // from one whose facts add up to 0.
            int count = 0;
            for (const TRow& r : rows())
                if (c.Keep(r) && (cell.Row[0] == "Итого" || cell.Row[0] == r.Region) &&
                    (cell.Col[0] == "Итого" || cell.Col[0] == r.Channel)) {
                    expected += r.Amount;
                    ++count;
                }
            // With Oslo and Milan hidden, North x Shop has no fact left, as Bergen sells only by
            // Web and Mail; such a cell must have no value.
            if (count == 0) {
                EXPECT_FALSE(cell.Value.has_value());
                continue;
            }
            // Fatal, because the next line dereferences the optional.
            ASSERT_TRUE(cell.Value.has_value());
            EXPECT_NEAR(*cell.Value, expected, 1e-9);
            // Reached only by cells with a value, so a region gets in through at least one fact
            // that was kept.
            regions.insert(cell.Row[0]);
        }
        // A label is left for every region that keeps a fact, and only for those.
        std::set<QString> kept{"Итого"};
        // For --only Place=Rome this leaves South and the total, although the filter names no
        // region.
        for (const TRow& r : rows())
            if (c.Keep(r))
                kept.insert(r.Region);
        EXPECT_EQ(regions, kept);

        // A second run in the default text form, since the cells above came from the JSON one.
        const TRun text =
            TCubeFixture::Pivot(cube(), c.Args + QStringList{"--functions", "Amount:sum"});
        ASSERT_EQ(text.Code, 0) << text.Err.toStdString();
        EXPECT_EQ(text.Out.section('\n', 0, 0), c.Header);
    }
}

// The same two filters go through the JSON and CSV forms, then runs without filters serve as the
// counterpart.
TEST_F(MemberFilters, EachOutputTellsTheFiltersInForce) {
    const QStringList args{"--only", "Region=North,South", "--hide", "Channel=Mail"};
    QJsonObject doc;
    TCubeFixture::Cells(cube(), args, &doc);
    const QJsonObject filters = doc.value("filters").toObject();
    // Exactly one entry for each filtered dimension; the unfiltered ones must not appear.
    ASSERT_EQ(filters.size(), 2) << QJsonDocument(doc).toJson().toStdString();
    EXPECT_EQ(filters.value("Region").toObject().value("only").toVariant().toStringList(),
              (QStringList{"North", "South"}));
    EXPECT_EQ(filters.value("Channel").toObject().value("hidden").toVariant().toStringList(),
              QStringList{"Mail"});

    // CSV: the comment line only when asked for; "none" when nothing is filtered.
    const TRun csv = TCubeFixture::Pivot(cube(), args + QStringList{"--format", "csv"});
    ASSERT_EQ(csv.Code, 0);
    EXPECT_FALSE(csv.Out.startsWith("#"));
    const TRun commented =
        TCubeFixture::Pivot(cube(), args + QStringList{"--format", "csv", "--show-filters"});
    // Comparing with the plain CSV output shows that --show-filters adds this one line and alters
    // nothing after it.
    EXPECT_EQ(commented.Out,
              "# Filters: Region: only North, South; Channel: hidden Mail\r\n" + csv.Out);
    EXPECT_TRUE(TCubeFixture::Pivot(cube(), {"--format", "csv", "--show-filters"})
                    .Out.startsWith("# Filters: none\r\n"));

    // Without filters the outputs are as they were: no line, no object.
    EXPECT_FALSE(TCubeFixture::Pivot(cube(), {}).Out.startsWith("Filters"));
    QJsonObject plain;
    TCubeFixture::Cells(cube(), {}, &plain);
    EXPECT_FALSE(plain.contains("filters"));

    // A member whose caption holds '=' (a range) after one D=: not taken for a dimension.
    const TRun ranges = TCubeFixture::Pivot(cube("ranged.cub"), {"--rows", "Size", "--cols", ""});
    // With Size alone in the rows, each range gives one text line that starts with its caption.
    ASSERT_EQ(ranges.Code, 0) << ranges.Err.toStdString();
    // The captions are read from the output instead of being written out here, so the test does
    // not depend on where the range limits fall.
    QStringList captions;
    for (const QString& line : ranges.Out.split('\n'))
        if (line.contains("X <="))
            captions.append(line.section(" | ", 0, 0).trimmed());
    // Must stay fatal, as captions[0] to captions[2] are used below.
    ASSERT_EQ(captions.size(), 3) << ranges.Out.toStdString();
    // The second caption follows a comma and holds '=', yet must still count as a member of Size,
    // unlike Region=East,Channel=Mail, where the piece after the comma switches the dimension.
    const TRun hidden =
        TCubeFixture::Pivot(cube("ranged.cub"), {"--rows", "Size", "--cols", "", "--hide",
                                                 "Size=" + captions[0] + "," + captions[1]});
    ASSERT_EQ(hidden.Code, 0) << hidden.Err.toStdString();
    EXPECT_TRUE(hidden.Out.startsWith("Filters: Size: hidden " + captions[0] + ", " + captions[1]))
        << hidden.Out.toStdString();
    // The first line is cut off because it names the hidden captions itself.
    EXPECT_FALSE(hidden.Out.section('\n', 1).contains(captions[0]));
    EXPECT_TRUE(hidden.Out.contains(captions[2]));
}

// A malformed argument exits with 2, a well-formed one that names something the cube lacks with 1.
// A piece without '=' takes the dimension before it: Atlantis is therefore an unknown member of
// Region, while North at the very start has no dimension to belong to and is malformed.
TEST_F(MemberFilters, BadFiltersGiveOneLineAndNothingElse) {
    struct Case {
        QStringList Args;
        int Code;
        const char* Fragment;
    } cases[] = {
        {{"--only", "Region"}, 2, "--only Region: expected DIMENSION=MEMBER"},
        {{"--hide", "North,Region=South"}, 2, "--hide North: expected DIMENSION=MEMBER"},
        {{"--only", "Nowhere=North"}, 1, "unknown dimension \"Nowhere\""},
        {{"--only", "Region=North,Atlantis"}, 1, "unknown member \"Atlantis\" of \"Region\""},
        {{"--hide", "Region=North,Channel=Fax"}, 1, "unknown member \"Fax\" of \"Channel\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = TCubeFixture::Pivot(cube(), c.Args);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_TRUE(run.Err.contains(c.Fragment)) << run.Err.toStdString();
        // One newline means one message, with no usage text or second error after it.
        EXPECT_EQ(run.Err.count('\n'), 1);
        EXPECT_TRUE(run.Out.isEmpty());
    }
}
