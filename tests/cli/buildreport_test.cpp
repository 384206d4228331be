// What velmora-cube build tells about a build: its times, and a description that names a field
// twice.

#include "support/cubefixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kv::test;

// Two rows, one row dimension and one summary fix the counts in the report; the times vary from
// run to run, so the pattern captures them as numbers.
TEST(BuildReport, TellsTheTimesOfTheBuildTheSaveAndTheWholeCommand) {
    TCubeFixture f;
    f.Write("sales.csv", "Region,Amount\nNorth,10\nSouth,12\n");
    f.Write("sales.xml", DescriptionXml({"Region"}, {}, {}, {"Amount"}));
    const TRun run = f.Build("sales.xml", "sales.csv", "sales.cub");
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // The pattern is tied to the end of the output but not to its start, so a folder may stand
    // before sales.cub, while nothing may follow the closing bracket except the line break.
    const QRegularExpressionMatch m =
        QRegularExpression(
            "sales.cub: 2 facts, 1 dimensions, 1 summaries \\(built in (\\d+) ms, saved in (\\d+) "
            "ms; (\\d+) ms in all\\)\n$")
            .match(run.Out);
    ASSERT_TRUE(m.hasMatch()) << run.Out.toStdString();
    // The total has to cover both parts but may exceed their sum: with 3 ms built and 2 ms saved,
    // anything from 5 ms up passes.
    EXPECT_GE(m.captured(3).toLongLong(), m.captured(1).toLongLong() + m.captured(2).toLongLong());
}

TEST(BuildReport, AFieldNamedTwiceIsRefusedAsSuch) {
    // Amount as a range dimension and as a summary: the description says a thing it cannot mean.
    TCubeFixture f;
    f.Write("sales.csv", "Region,Amount\nNorth,10\nSouth,12\n");
    QString xml = QString::fromUtf8(DescriptionXml({"Region", "Amount=Size"}, {}, {}, {"Amount"}));
    // The long text runs from the name Size up to the flag, so only that item turns into a range
    // dimension and Region keeps its False. It has to match what DescriptionXml writes, attribute
    // by attribute.
    xml.replace("FieldDisplayName=\"Size\" FieldType=\"\" TypeNode=\"0\" TotalAppearance=\"1\" "
                "DefaultSorting=\"1\" DimensionTable=\"\" IdField=\"\" ParentIdField=\"\" "
                "Attributes=\"\" DefaultAttribute=\"\" EnableRangeTransformation=\"False\"",
                "FieldDisplayName=\"Size\" FieldType=\"\" TypeNode=\"0\" TotalAppearance=\"1\" "
                "DefaultSorting=\"1\" DimensionTable=\"\" IdField=\"\" ParentIdField=\"\" "
                "Attributes=\"\" DefaultAttribute=\"\" EnableRangeTransformation=\"True\"");
    // A replace that finds nothing changes nothing and gives no sign of it, so this stops the test
    // before it builds from a description without the range flag.
    ASSERT_TRUE(xml.contains("\"True\""));
    f.Write("twice.xml", xml.toUtf8());
    const TRun run = f.Build("twice.xml", "sales.csv", "twice.cub");
    EXPECT_EQ(run.Code, 1);
    // Items are counted from 1 within their own list: Amount=Size is the second row item, and
    // Amount is the first summary.
    EXPECT_TRUE(run.Err.contains("TotalItem 1 (field \"Amount\"): the field is already a row range "
                                 "dimension (RowItem 2)"))
        << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("no field")) << run.Err.toStdString();
    EXPECT_EQ(run.Err.count('\n'), 1);
    EXPECT_FALSE(QFile::exists(f.Path("twice.cub")));
}
