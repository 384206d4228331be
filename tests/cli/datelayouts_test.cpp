// Dates in other layouts: a schema line gives a date column's layout in Qt's letters; the cube
// is then the one the same dates written as yyyy-mm-dd give, and a text that does not match is
// an error naming its line, never a text member.

#include "support/cubefixture.h"

#include <gtest/gtest.h>

using namespace kv::test;

namespace {

// The same dates in ISO form and in each layout; amounts to tell the rows apart.
struct TDay {
    const char* Iso;
    double Amount;
};
const TDay kDays[] = {{"2024-01-30", 1}, {"2024-02-01", 2},  {"2023-12-31", 4},
                      {"2024-01-30", 8}, {"2024-11-09", 16}, {"2024-02-29", 32}};

QByteArray csv(const QString& layout, const QString& time = {}) {
    QByteArray text = "Day,Amount\n";
    for (const TDay& d : kDays) {
        const QDate date = QDate::fromString(QLatin1String(d.Iso), Qt::ISODate);
        QString day = layout.isEmpty() ? QLatin1String(d.Iso) : date.toString(layout);
        if (!time.isEmpty())
            day += QLatin1Char(' ') + time;
        text += QStringLiteral("\"%1\",%2\n").arg(day).arg(d.Amount).toUtf8();
    }
    return text;
}

} // namespace

TEST(DateLayouts, EachLayoutGivesTheCubeOfTheSameDatesInIsoForm) {
    TCubeFixture f;
    f.Write("map.xml", DescriptionXml({"Day"}, {}, {}, {"Amount"}));
    f.Write("iso.csv", csv({}));
    ASSERT_EQ(f.Build("map.xml", "iso.csv", "iso.cub").Code, 0);
    const TRun iso = TCubeFixture::Pivot(f.Path("iso.cub"), {});
    ASSERT_EQ(iso.Code, 0);
    // Chronological, not alphabetical: 31 Dec 2023 first.
    const QStringList lines = iso.Out.split('\n');
    ASSERT_GT(lines.size(), 6);
    EXPECT_TRUE(lines[4].contains("2023")) << iso.Out.toStdString();
    struct Case {
        const char* Schema;
        const char* Layout; // of the file's texts
        const char* Time;
    };
    const Case cases[] = {
        {"Day=date MMM d yyyy", "MMM d yyyy", nullptr},
        {"day=DATE dd/MM/yyyy", "dd/MM/yyyy", nullptr},
        {"Day=date yyyyMMdd", "yyyyMMdd", nullptr},
        {"Day=date d MMMM yyyy", "d MMMM yyyy", nullptr},
        {"Day=date dddd, d MMM yyyy", "dddd, d MMM yyyy", nullptr},
        {"Day=date 'week of' yyyy-MM-dd", "'week of' yyyy-MM-dd", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Schema);
        f.Write("days.csv", csv(QLatin1String(c.Layout)));
        f.Write("days.schema", QByteArray(c.Schema) + "\n");
        const TRun built =
            f.Build("map.xml", "days.csv", "days.cub", {"--schema", f.Path("days.schema")});
        ASSERT_EQ(built.Code, 0) << built.Err.toStdString();
        const TRun run = TCubeFixture::Pivot(f.Path("days.cub"), {});
        EXPECT_EQ(run.Out, iso.Out);
    }
    // A date-time layout: the members carry the time.
    f.Write("times.csv", csv("dd/MM/yyyy", "13:45"));
    f.Write("times.schema", "Day=datetime dd/MM/yyyy hh:mm\n");
    ASSERT_EQ(
        f.Build("map.xml", "times.csv", "times.cub", {"--schema", f.Path("times.schema")}).Code, 0);
    const TRun times = TCubeFixture::Pivot(f.Path("times.cub"), {});
    EXPECT_TRUE(times.Out.contains("13:45")) << times.Out.toStdString();
}

TEST(DateLayouts, ATextThatDoesNotMatchIsAnErrorWithItsLine) {
    TCubeFixture f;
    f.Write("map.xml", DescriptionXml({"Day"}, {}, {}, {"Amount"}));
    f.Write("days.schema", "Day=date MMM d yyyy\n");
    // Line 4 holds an ISO date, which the layout does not take.
    f.Write("days.csv", "Day,Amount\nJan 5 2024,1\nFeb 1 2024,2\n2024-03-01,3\n");
    for (const char* command : {"build", "describe"}) {
        SCOPED_TRACE(command);
        const TRun run =
            QLatin1String(command) == QLatin1String("build")
                ? f.Build("map.xml", "days.csv", "days.cub", {"--schema", f.Path("days.schema")})
                : RunCli({"describe", f.Path("days.csv"), "--schema", f.Path("days.schema")});
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(run.Err.contains("line 4, column 1: '2024-03-01' is not a valid date in the "
                                     "layout 'MMM d yyyy'"))
            << run.Err.toStdString();
        EXPECT_EQ(run.Err.count('\n'), 1);
    }
    EXPECT_FALSE(QFile::exists(f.Path("days.cub")));

    // Layouts the schema cannot take.
    struct Case {
        const char* Line;
        const char* Fragment;
    } cases[] = {
        {"Amount=integer 0000", "line 1: a layout (0000) goes with date or datetime only"},
        {"Day=date MMM yyyy", "line 1: the layout 'MMM yyyy' has no year, month and day"},
        {"Day=date 'd M yy'", "has no year, month and day"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        f.Write("bad.schema", QByteArray(c.Line) + "\n");
        const TRun run =
            f.Build("map.xml", "days.csv", "bad.cub", {"--schema", f.Path("bad.schema")});
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(run.Err.contains(c.Fragment)) << run.Err.toStdString();
    }
}
