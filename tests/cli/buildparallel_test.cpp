// velmora-cube build from CSV with any number of threads: the file is read in runs of lines at
// once (made a few hundred bytes long here, so that small files are cut in many places), and
// the cube file is byte for byte the one a single thread writes; an error names the same place
// and leaves the old output file as it was; Ctrl-C still stops the build.

#include "cli/cubecommands.h"
#include "data/csvsplit.h"
#include "foundation/ansi.h"
#include "foundation/workerthreads.h"
#include "support/parallelbuildfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace kv;
using namespace kv::test;

namespace {

class ParallelBuild : public TParallelBuildTest {};

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Texts of the Name column, several with line breaks and quotes inside.
QString nameOf(int row) {
    switch (row % 7) {
    case 0:
        return u("Иванов\nИван");
    case 1:
        return u("Smith, \"Jr\"\r\nJohn");
    case 2:
        return QStringLiteral("plain %1").arg(row % 11);
    case 3:
        return u("first\n\nthird line ") + QString::number(row % 5);
    default:
        return QStringLiteral("N%1").arg(row % 23);
    }
}

QString quoted(QString text) {
    return QLatin1Char('"') + text.replace(QLatin1String("\""), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// A table of names, groups and amounts, its line breaks Eol outside the quotes.
QString salesText(int rows, const QString& eol, bool quoteNames) {
    QString text = QStringLiteral("Name,Group,Amount") + eol;
    for (int i = 0; i < rows; ++i) {
        QString name = nameOf(i);
        if (!quoteNames)
            name.replace(QLatin1Char('\n'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '))
                .replace(QLatin1Char('"'), QLatin1Char('\''))
                .replace(QLatin1Char(','), QLatin1Char(';'));
        text += (quoteNames ? quoted(name) : name) + QLatin1Char(',') +
                (i % 3 ? u("Группа ") : u("Group ")) + QString::number(i % 4) + QLatin1Char(',') +
                QString::number((i * 37) % 1000) + QStringLiteral(".25") + eol;
    }
    return text;
}

const char* kSalesMap =
    "<csCubeDimentionMap><RowItems><RowItem FieldName=\"Name\" FieldType=\"WideString\"/>"
    "</RowItems><ColItems><ColItem FieldName=\"Group\" FieldType=\"WideString\"/></ColItems>"
    "<TotalItems><TotalItem FieldName=\"Amount\" FieldType=\"Float\"/></TotalItems>"
    "</csCubeDimentionMap>";

TEST_F(ParallelBuild, TheDemoCubeIsTheSameForEveryThreadCount) {
    ASSERT_EQ(RunCli({"demo-data", dir.path(), "--rows", "3000"}).Code, 0);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/demo/geography.csv"),
                            path("geography.csv")));
    ASSERT_TRUE(QFile::copy(DemoMap(), path("sales.xml")));
    expectSameCube({"--map", path("sales.xml"), "--source", path("sales.csv")}, "demo");
    // From SQLite one reader reads ahead of the build.
    expectSameCube({"--map", path("sales.xml"), "--source",
                    QStringLiteral("sqlite:%1?table=sales").arg(path("sales.sqlite"))},
                   "demo from SQLite");
    // The same rows in Windows-1251, named and found out.
    const QByteArray utf8 = ReadFile(path("sales.csv"));
    write("sales1251.csv", UnicodeToAnsi(QString::fromUtf8(utf8), TAnsiCodePage::Windows1251));
    for (const char* encoding : {"windows-1251", "auto"})
        expectSameCube(
            {"--map", path("sales.xml"), "--source", path("sales1251.csv"), "--encoding", encoding},
            std::string("demo in Windows-1251, --encoding ") + encoding);
}

TEST_F(ParallelBuild, QuotedLineBreaksAndEveryLineEndGiveTheSameCube) {
    write("sales.xml", kSalesMap);
    const struct {
        const char* Eol;
        const char* Name;
    } ends[] = {{"\n", "LF"}, {"\r\n", "CR LF"}, {"\r", "CR"}};
    for (const auto& e : ends) {
        for (const bool quotes : {false, true}) {
            const QString text = salesText(500, QString::fromLatin1(e.Eol), quotes);
            const std::string what = std::string(e.Name) + (quotes ? ", quoted line breaks" : "");
            write("lines.csv", text.toUtf8());
            expectSameCube({"--map", path("sales.xml"), "--source", path("lines.csv")}, what);
            write("lines1251.csv", UnicodeToAnsi(text, TAnsiCodePage::Windows1251));
            expectSameCube({"--map", path("sales.xml"), "--source", path("lines1251.csv"),
                            "--encoding", "windows-1251"},
                           what + ", Windows-1251");
        }
    }
}

TEST_F(ParallelBuild, AnErrorNamesTheSamePlaceForEveryThreadCount) {
    write("sales.xml", kSalesMap);
    write("float.schema", "Amount=float\n");
    // Without quoted line breaks, so that line N + 1 holds record N.
    const QString good = salesText(1200, QStringLiteral("\n"), false);
    // Two faults, the earlier one wins; both lie far into the file.
    auto withFaults = [&](const QString& first, const QString& second) {
        QStringList lines = good.split(QLatin1Char('\n'));
        lines[900] = first;
        lines[1100] = second;
        return lines.join(QLatin1Char('\n'));
    };
    const QByteArray badValue = withFaults(u("x,Group 1,twelve"), u("y,Group 2,oops")).toUtf8();
    write("value.csv", badValue);
    expectSameError({"--map", path("sales.xml"), "--source", path("value.csv"), "--schema",
                     path("float.schema")},
                    u("line 901, column 3: 'twelve'"), "a bad value");

    const QByteArray badCount = withFaults(u("x,Group 1"), u("y,Group 2,1,2")).toUtf8();
    write("count.csv", badCount);
    expectSameError({"--map", path("sales.xml"), "--source", path("count.csv")},
                    u("line 901, column 3: expected 3 fields, found 2"), "a short record");

    QByteArray badUtf8 = withFaults(u("x,Group 1,1"), u("y,Group 2,2")).toUtf8();
    badUtf8.replace("x,Group 1,1", "x,Gr\xC3oup 1,1");
    badUtf8.replace("y,Group 2,2", "y,\xFFGroup 2,2");
    write("utf8.csv", badUtf8);
    expectSameError(
        {"--map", path("sales.xml"), "--source", path("utf8.csv"), "--encoding", "utf-8"},
        u("line 901: the text is not UTF-8 (byte 0xc3)"), "bad UTF-8");
    // Read as UTF-8 by its byte-order mark, with the schema, so that inference does not read
    // it first: the fault is met while the facts are read.
    write("utf8bom.csv", "\xEF\xBB\xBF" + badUtf8);
    write("all.schema", "Name=string\nGroup=string\nAmount=float\n");
    expectSameError({"--map", path("sales.xml"), "--source", path("utf8bom.csv"), "--schema",
                     path("all.schema")},
                    u("line 901: the text is not UTF-8 (byte 0xc3)"), "bad UTF-8 while building");
    const QByteArray lateValue = withFaults(u("x,Group 1,1.2.3"), u("y,Group 2,nope")).toUtf8();
    write("late.csv", lateValue);
    expectSameError(
        {"--map", path("sales.xml"), "--source", path("late.csv"), "--schema", path("all.schema")},
        u("line 901, column 3"), "a bad value while building");
}

TEST_F(ParallelBuild, CtrlCStopsAParallelBuildAndKeepsTheOldCube) {
    write("sales.xml", kSalesMap);
    write("lines.csv", salesText(20000, QStringLiteral("\n"), false).toUtf8());
    for (const int threads : {2, 15}) {
        write("kept.cub", "an older cube");
        SetWorkerThreadCount(threads);
        TRun run;
        QTextStream out(&run.Out), err(&run.Err);
        bool raised = false;
        bool built = false; // the rows were read to the end
        const cli::TBuildWatcher watcher = [&](cli::TBuildPhase phase) {
            built = built || phase == cli::TBuildPhase::Building;
            if (phase == cli::TBuildPhase::Reading && !raised) {
                raised = true;
                std::raise(SIGINT);
            }
        };
        run.Code = cli::RunBuild(
            {"--map", path("sales.xml"), "--source", path("lines.csv"), "-o", path("kept.cub")},
            out, err, watcher);
        err.flush();
        EXPECT_TRUE(raised) << threads << " threads";
        EXPECT_FALSE(built) << threads << " threads: the read went on after Ctrl-C";
        EXPECT_EQ(run.Code, cli::kExitCancelled)
            << threads << " threads: " << run.Err.toStdString();
        EXPECT_EQ(ReadFile(path("kept.cub")), QByteArray("an older cube")) << threads;
    }
}

} // namespace
