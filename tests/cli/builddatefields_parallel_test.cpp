// velmora-cube build --date-fields from CSV with any number of threads: the parts of the file
// compute the date-derived fields of their own records, and the cube file is byte for byte the
// one a single thread writes; an error names the same place; Ctrl-C still stops the build. A
// calculated-fields handler other than the date fields' keeps the file read in one.

#include "cli/cubecommands.h"
#include "data/csvdataset.h"
#include "data/csvsplit.h"
#include "engine/datefields.h"
#include "engine/korvane.h"
#include "foundation/ansi.h"
#include "foundation/workerthreads.h"
#include "support/parallelbuildfixture.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

using namespace kv;
using namespace kv::test;

namespace {

class ParallelDateFieldsBuild : public TParallelBuildTest {};

QString u(const char* s) {
    return QString::fromUtf8(s);
}

QString quoted(QString text) {
    // Quotes inside the text are doubled, as CSV asks, before the outer pair is added: a "b"
    // becomes "a ""b""". The text is taken by value because replace changes it in place.
    return QLatin1Char('"') + text.replace(QLatin1String("\""), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// The dates of the rows: every day of the year's turns, 29 February, the ends of the quarters
// (ISO weeks 52, 53 and 1 lie there), spread over many years.
QDate dateOf(int row) {
    // The day turns with a period of 14 and the year with one of 31 (1996 to 2026), so a pair of
    // them comes back only after 434 rows. Row 4 gives 29 February 2024. Row 18 asks for 29
    // February 1998, which does not exist, and falls back to 1 March 1998.
    static const int kDays[][2] = {{1, 1},  {1, 2}, {1, 4},  {2, 28}, {2, 29},  {3, 31},  {4, 1},
                                   {6, 30}, {7, 1}, {9, 30}, {10, 1}, {12, 28}, {12, 29}, {12, 31}};
    const auto& d = kDays[row % 14];
    const int year = 1996 + (row * 7) % 31;
    const QDate date(year, d[0], d[1]);
    return date.isValid() ? date : QDate(year, 3, 1);
}

enum class TLayout { Usual, DayFirstWithSlashes };

// Name (quoted, often over several lines), Group, Shipped (a date in the usual forms, or as
// dd/MM/yyyy; empty now and then), Paid (a date-time, empty more often), Amount.
QString datesText(int rows, const QString& eol, TLayout layout) {
    // The eol argument ends the header and the records only. The breaks inside quoted names are
    // fixed, so a file with LF records still holds CR LF within a field, and the other way round.
    QString text = QStringLiteral("Name,Group,Shipped,Paid,Amount") + eol;
    for (int i = 0; i < rows; ++i) {
        const QDate date = dateOf(i);
        QString name;
        // Two records of every five run over two lines, so a line break alone does not tell where
        // a record starts. The second kind also has a comma and doubled quotes inside the field.
        switch (i % 5) {
        case 0:
            name = quoted(u("Иванов\nИван ") + QString::number(i % 9));
            break;
        case 1:
            name = quoted(u("Smith, \"Jr\"\r\nJohn"));
            break;
        default:
            name = QStringLiteral("N%1").arg(i % 17);
        }
        QString shipped;
        // Rows 6, 19, 32 and so on have no Shipped date. In the usual layout odd rows are written
        // as yyyy-MM-dd and even rows as dd.MM.yyyy, so one column mixes both forms.
        if (i % 13 != 6) {
            if (layout == TLayout::DayFirstWithSlashes)
                shipped = date.toString(QStringLiteral("dd/MM/yyyy"));
            else
                shipped = date.toString(i % 2 ? QStringLiteral("yyyy-MM-dd")
                                              : QStringLiteral("dd.MM.yyyy"));
        }
        // Every fourth row has no Paid value. The others lie 0 to 39 days after the row's date,
        // with the time taken from the row number: row 61 is paid 21 days later at 13:01:00.
        const QString paid = i % 4 == 3
                                 ? QString()
                                 : date.addDays(i % 40).toString(QStringLiteral("yyyy-MM-dd")) +
                                       QStringLiteral(" %1:%2:00")
                                           .arg(i % 24, 2, 10, QLatin1Char('0'))
                                           .arg(i % 60, 2, 10, QLatin1Char('0'));
        // Rows divisible by 3 get the Latin group name and the rest the Cyrillic one, which makes
        // the UTF-8 and Windows-1251 files differ in their bytes. The Amount of row 30 is 1110 %
        // 1000 with ".5" added, that is 110.5.
        text += name + QLatin1Char(',') + (i % 3 ? u("Группа ") : u("Group ")) +
                QString::number(i % 4) + QLatin1Char(',') + shipped + QLatin1Char(',') + paid +
                QLatin1Char(',') + QString::number((i * 37) % 1000) + QStringLiteral(".5") + eol;
    }
    return text;
}

// Every kind of date-derived field as a dimension, of both date fields.
const char* kDatesMap =
    "<csCubeDimentionMap><RowItems>"
    "<RowItem FieldName=\"Year_Shipped\" FieldType=\"Integer\"/>"
    "<RowItem FieldName=\"Quarter_Shipped\" FieldType=\"WideString\"/>"
    "<RowItem FieldName=\"Month_Shipped\" FieldType=\"WideString\"/>"
    "</RowItems><ColItems>"
    "<ColItem FieldName=\"Week_Shipped\" FieldType=\"Integer\"/>"
    "<ColItem FieldName=\"DayOfWeek_Shipped\" FieldType=\"WideString\"/>"
    "</ColItems><PageItems>"
    "<PageItem FieldName=\"DayofMonth_Shipped\" FieldType=\"Integer\"/>"
    "<PageItem FieldName=\"DayAsString_Shipped\" FieldType=\"WideString\"/>"
    "<PageItem FieldName=\"Month_Paid\" FieldType=\"WideString\"/>"
    "<PageItem FieldName=\"Year_Paid\" FieldType=\"Integer\"/>"
    "<PageItem FieldName=\"Name\" FieldType=\"WideString\"/>"
    "<PageItem FieldName=\"Group\" FieldType=\"WideString\"/>"
    "</PageItems><TotalItems><TotalItem FieldName=\"Amount\" FieldType=\"Float\"/>"
    "</TotalItems></csCubeDimentionMap>";

TEST_F(ParallelDateFieldsBuild, DateDerivedDimensionsGiveTheSameCubeForEveryThreadCount) {
    write("dates.xml", kDatesMap);
    for (const char* eol : {"\n", "\r\n"}) {
        const QString text = datesText(700, QString::fromLatin1(eol), TLayout::Usual);
        // For "\n" the second character is the terminating zero, so only "\r\n" takes the first
        // branch.
        const std::string what = eol[1] ? "CR LF" : "LF";
        write("dates.csv", text.toUtf8());
        expectSameCube({"--map", path("dates.xml"), "--source", path("dates.csv"), "--date-fields"},
                       what);
        // The same records in one byte per character, read once with the encoding named and once
        // with it detected.
        write("dates1251.csv", UnicodeToAnsi(text, TAnsiCodePage::Windows1251));
        for (const char* encoding : {"windows-1251", "auto"})
            expectSameCube({"--map", path("dates.xml"), "--source", path("dates1251.csv"),
                            "--encoding", encoding, "--date-fields"},
                           what + ", Windows-1251, --encoding " + encoding);
    }
    // A layout of the schema's, the other columns inferred.
    write("slashes.csv",
          datesText(700, QStringLiteral("\n"), TLayout::DayFirstWithSlashes).toUtf8());
    write("slashes.schema", "Shipped=date dd/MM/yyyy\n");
    expectSameCube({"--map", path("dates.xml"), "--source", path("slashes.csv"), "--schema",
                    path("slashes.schema"), "--date-fields"},
                   "dd/MM/yyyy");
}

TEST_F(ParallelDateFieldsBuild, ABadDateNamesTheSamePlaceForEveryThreadCount) {
    write("dates.xml", kDatesMap);
    // Without quoted line breaks in the names, so that line N + 1 holds record N.
    QString text = datesText(1200, QStringLiteral("\n"), TLayout::Usual);
    // This has to come before the next replacement, whose pattern would otherwise start at one of
    // the doubled quotes and leave half a name behind. It also removes the comma inside the name,
    // which the plain split into fields below relies on.
    text.replace(QRegularExpression(QStringLiteral("\"[^\"]*\"\"Jr\"\"[^\"]*\"")),
                 QStringLiteral("Smith"));
    text.replace(QRegularExpression(QStringLiteral("\"[^\"]*\n[^\"]*\"")),
                 QStringLiteral("Ivanov"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The header, 1200 records and the empty piece after the last line break.
    ASSERT_EQ(lines.size(), 1202);
    auto withBadDate = [&](QStringList ls, int line, const QString& bad) {
        QStringList fields = ls[line].split(QLatin1Char(','));
        fields[2] = bad;
        ls[line] = fields.join(QLatin1Char(','));
        return ls;
    };
    // Two bad dates, 200 lines apart, can fall into different parts of the file. The earlier one
    // must be reported whichever part fails first. It has the form of a date but names a day that
    // February lacks.
    lines = withBadDate(withBadDate(lines, 900, QStringLiteral("2021-02-30")), 1100,
                        QStringLiteral("someday"));
    write("bad.csv", lines.join(QLatin1Char('\n')).toUtf8());
    // Declares the type, so that it does not depend on inference over a column with bad values in
    // it.
    write("date.schema", "Shipped=date\n");
    expectSameError({"--map", path("dates.xml"), "--source", path("bad.csv"), "--schema",
                     path("date.schema"), "--date-fields"},
                    u("line 901, column 3"), "a bad date");
}

TEST_F(ParallelDateFieldsBuild, CtrlCStopsAParallelDateFieldsBuild) {
    write("dates.xml", kDatesMap);
    write("dates.csv", datesText(20000, QStringLiteral("\n"), TLayout::Usual).toUtf8());
    for (const int threads : {2, 15}) {
        // Written anew for each thread count, so that the second round does not depend on what the
        // first one left.
        write("kept.cub", "an older cube");
        SetWorkerThreadCount(threads);
        TRun run;
        QTextStream out(&run.Out), err(&run.Err);
        bool raised = false;
        bool built = false;
        // The signal is raised once, at the first report of the reading phase. Any report of the
        // building phase afterwards shows that the read was carried through to its end.
        const cli::TBuildWatcher watcher = [&](cli::TBuildPhase phase) {
            built = built || phase == cli::TBuildPhase::Building;
            if (phase == cli::TBuildPhase::Reading && !raised) {
                raised = true;
                std::raise(SIGINT);
            }
        };
        run.Code = cli::RunBuild({"--map", path("dates.xml"), "--source", path("dates.csv"),
                                  "--date-fields", "-o", path("kept.cub")},
                                 out, err, watcher);
        err.flush();
        EXPECT_TRUE(raised) << threads << " threads";
        EXPECT_FALSE(built) << threads << " threads: the read went on after Ctrl-C";
        EXPECT_EQ(run.Code, cli::kExitCancelled)
            << threads << " threads: " << run.Err.toStdString();
        EXPECT_EQ(ReadFile(path("kept.cub")), QByteArray("an older cube")) << threads;
    }
}

// A CSV data set that counts the parts of it that were opened.
class TCountingCsv : public TCsvDataSet {
public:
    // Hooks each part the base class makes, so a part is counted when it is opened and not when it
    // is made. The hooks hold a pointer to this data set, which must therefore outlive its parts.
    std::vector<std::unique_ptr<TDataSet>> MakeParts(int count) override {
        std::vector<std::unique_ptr<TDataSet>> parts = TCsvDataSet::MakeParts(count);
        for (auto& part : parts)
            part->AfterOpen = [this](TDataSet&) { ++OpenedParts; };
        return parts;
    }
    // Atomic, because parts may be opened on several threads at once.
    std::atomic<int> OpenedParts{0};
};

TEST_F(ParallelDateFieldsBuild, OnlyTheDateFieldsHandlerIsRunInParts) {
    write("dates.csv", datesText(2000, QStringLiteral("\n"), TLayout::Usual).toUtf8());
    SetWorkerThreadCount(4);
    enum class THandler { DateFields, Foreign };
    for (const THandler handler : {THandler::DateFields, THandler::Foreign}) {
        TCountingCsv ds;
        ds.SetFileName(path("dates.csv"));
        // Called before Open, and before the handler is wrapped below: the wrapper needs the
        // calculated-fields handler that this call sets.
        ASSERT_EQ(BuildDateFields(ds), (QStringList{"Shipped", "Paid"}));
        std::atomic<int> foreignCalls{0};
        if (handler == THandler::Foreign) {
            // The same values, by a handler whose safety on several threads nobody vouched for.
            auto dates = ds.OnCalcFields;
            // The original handler is captured by value, since assigning to OnCalcFields replaces
            // the one stored there.
            ds.OnCalcFields = [dates, &foreignCalls](TDataSet& d) {
                ++foreignCalls;
                dates(d);
            };
        }
        ds.Open();
        TCustomKorvane cube;
        cube.SetDataSet(&ds);
        cube.BuildDimensionMap();
        ASSERT_TRUE(cube.DefineFieldAsDimension("Year_Shipped", dgRow));
        ASSERT_TRUE(cube.DefineFieldAsDimension("Month_Paid", dgCol));
        ASSERT_TRUE(cube.DefineFieldAsSummary("Amount"));
        cube.SetActive(true);
        EXPECT_EQ(cube.FactTable().Count(), 2000);
        if (handler == THandler::DateFields) {
            // At least two opened parts prove that the file was split; the exact number is left to
            // the reader of the file.
            EXPECT_GE(ds.OpenedParts.load(), 2) << "the date-field build read the file in one";
        } else {
            EXPECT_EQ(ds.OpenedParts.load(), 0) << "a foreign handler ran in parts";
            // A lower bound, as the handler may run more than once for a record.
            EXPECT_GE(foreignCalls.load(), 2000);
        }
    }
}

} // namespace
