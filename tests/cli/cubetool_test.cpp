/*
 * Runs whole commands through RunCli in one temporary folder, filled once with 3000 demo rows, and
 * judges them by exit code, printed text and the files left behind. Successful builds from a CSV
 * file, a SQLite table and a CSV with a schema are compared byte for byte. Failures that must
 * return 1 go through expectError, and the tests then check that the output file does not exist.
 * All tests share the folder, so a file written by one is visible to the others.
 */
#include "support/clirun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv::test;

namespace {

class CubeTool : public ::testing::Test {
protected:
    // The demo data is made once for the suite, as every test only reads it. The folder has to
    // exist before RunCli gets its path.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        const TRun run = RunCli({"demo-data", dir->path(), "--rows", "3000"});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the folder with all cubes and sources the tests
        // wrote.
        delete dir;
        dir = nullptr;
    }
    static QString path(const QString& name) { return dir->filePath(name); }
    // ASSERT_TRUE leaves only this function when the file can't be opened; the calling test goes
    // on. An existing file of the same name is overwritten, which the loop over bad schemas relies
    // on.
    static void write(const QString& name, const QByteArray& text) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // One line on stderr, exit code 1, no output file.
    static void expectError(const TRun& run, const QString& fragment) {
        EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(fragment)) << run.Err.toStdString();
        // Counting line breaks catches both a message spread over several lines and a second
        // message after the first.
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
    }

    static QTemporaryDir* dir;
};
QTemporaryDir* CubeTool::dir = nullptr;

} // namespace

TEST_F(CubeTool, CsvAndSqliteGiveTheSameCubeFile) {
    const TRun csv = RunCli({"build", "--map", DemoMap(), "--source", path("sales.csv"),
                             "--description", "Демо", "-o", path("csv.cub")});
    ASSERT_EQ(csv.Code, 0) << csv.Err.toStdString();
    const TRun sql = RunCli({"build", "--map", DemoMap(), "--source",
                             "sqlite:" + path("sales.sqlite") + "?table=sales", "--description",
                             "Демо", "-o", path("sqlite.cub")});
    ASSERT_EQ(sql.Code, 0) << sql.Err.toStdString();
    const QByteArray a = ReadFile(path("csv.cub"));
    // Two empty results would compare equal, so the first cube must have content before the
    // comparison means anything.
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a, ReadFile(path("sqlite.cub")));

    // The query is percent-encoded because it is part of the source address: %20 is a space and
    // %3E is the > sign. Only the success of this build is checked, not its content.
    const TRun query = RunCli({"build", "--map", DemoMap(), "--source",
                               "sqlite:" + path("sales.sqlite") +
                                   "?query=SELECT%20*%20FROM%20sales%20WHERE%20Quantity%20%3E%2010",
                               "-o", path("query.cub")});
    ASSERT_EQ(query.Code, 0) << query.Err.toStdString();

    const TRun info = RunCli({"info", path("csv.cub")});
    ASSERT_EQ(info.Code, 0) << info.Err.toStdString();
    EXPECT_TRUE(info.Out.contains("Facts: 3000")) << info.Out.toStdString();
    EXPECT_TRUE(info.Out.contains("Регион / город [field City]: 26 members"))
        << info.Out.toStdString();
    EXPECT_TRUE(info.Out.contains("hierarchy of 2 levels"));
    EXPECT_TRUE(info.Out.contains("range-based: 5 ranges, equal density"));
    EXPECT_TRUE(info.Out.contains("Caller data: \"Демо\""));
    EXPECT_TRUE(info.Out.contains("1. Количество [field Quantity]"));
}

TEST_F(CubeTool, FailuresAreOneLineWithExitCodeOne) {
    // No test may ever create never.cub: the builds below all aim at it, and one check after them
    // covers them all.
    const QString out = path("never.cub");
    expectError(RunCli({"build", "--map", DemoMap(), "--source", path("missing.csv"), "-o", out}),
                "no such file");
    write("broken.xml", "<csCubeDimentionMap><RowItems>");
    expectError(
        RunCli({"build", "--map", path("broken.xml"), "--source", path("sales.csv"), "-o", out}),
        "broken.xml");
    write("unknown.xml",
          "<csCubeDimentionMap><RowItems><RowItem FieldName=\"Colour\"/></RowItems>"
          "<TotalItems><TotalItem FieldName=\"Amount\"/></TotalItems></csCubeDimentionMap>");
    expectError(
        RunCli({"build", "--map", path("unknown.xml"), "--source", path("sales.csv"), "-o", out}),
        "no field Colour");
    // The added row has the text lots in the Quantity column. It follows 3000 good rows, so the
    // error must name source row 3001, which shows that the header is not counted.
    QByteArray csv = ReadFile(path("sales.csv"));
    csv.append("2024-01-01,Юг,C05,Овощи,Товар 001,Опт,K0001,12.50,lots,1.00\n");
    write("badrow.csv", csv);
    write("badrow.xml",
          "<csCubeDimentionMap><RowItems><RowItem FieldName=\"Region\"/></RowItems>"
          "<TotalItems><TotalItem FieldName=\"Quantity\"/></TotalItems></csCubeDimentionMap>");
    expectError(
        RunCli({"build", "--map", path("badrow.xml"), "--source", path("badrow.csv"), "-o", out}),
        "source row 3001");
    EXPECT_FALSE(QFile::exists(out));

    expectError(RunCli({"info", path("nothing.cub")}), "no such file");
    // The same description works with the undamaged CSV, and gives a valid cube for the damage
    // below.
    ASSERT_EQ(RunCli({"build", "--map", path("badrow.xml"), "--source", path("sales.csv"), "-o",
                      path("small.cub")})
                  .Code,
              0);
    const QByteArray cube = ReadFile(path("small.cub"));
    write("cut.cub", cube.left(cube.size() / 2));
    expectError(RunCli({"info", path("cut.cub")}), "cut.cub");
    QByteArray method4 = cube;
    // Only the upper four bits of the byte change, to 4, and the lower four are kept: 0x12 would
    // become 0x42. The reader must then complain about the compression method.
    method4[6] = static_cast<char>((method4[6] & 0x0F) | 0x40);
    write("m4.cub", method4);
    expectError(RunCli({"info", path("m4.cub")}), "invalid method of compression");
    // Without --source and -o the command line itself is incomplete, which is exit code 2 and not
    // the 1 that expectError demands.
    EXPECT_EQ(RunCli({"build", "--map", DemoMap()}).Code, 2);
}

TEST_F(CubeTool, OutputFolderIsCheckedFirstAndLateErrorsNameNoRow) {
    const QString map = path("keys.xml");
    write("keys.xml", "<csCubeDimentionMap><RowItems><RowItem FieldName=\"Key\"/></RowItems>"
                      "<TotalItems><TotalItem FieldName=\"V\"/></TotalItems></csCubeDimentionMap>");
    QByteArray csv = "Key,V\n";
    csv.reserve(4 * 1024 * 1024);
    // The loop includes 262144, so it writes 262145 different keys, one more than 2 to the power
    // of 18.
    for (int i = 0; i <= 262144; ++i)
        csv += QByteArray::number(i) + ",1\n";
    write("keys.csv", csv);

    // Before anything is read: the output's folder and the inputs.
    expectError(RunCli({"build", "--map", map, "--source", path("keys.csv"), "-o",
                        path("no/such/folder/k.cub")}),
                "no such folder");
    // Here the output path is itself an existing folder, unlike the case above, where the parent
    // folder is missing.
    expectError(RunCli({"build", "--map", map, "--source", path("keys.csv"), "-o", dir->path()}),
                "is a folder");
    expectError(RunCli({"build", "--map", path("nomap.xml"), "--source", path("keys.csv"), "-o",
                        path("k.cub")}),
                "nomap.xml: no such file");
    expectError(RunCli({"build", "--map", map, "--source", "sqlite:" + path("none.sqlite"), "-o",
                        path("k.cub")}),
                "none.sqlite: no such file");

    // One member too many is found after the last row: no row is blamed.
    const TRun run =
        RunCli({"build", "--map", map, "--source", path("keys.csv"), "-o", path("k.cub")});
    // The message has to give the number of members, which here equals the number of rows; the
    // next check makes sure it is not presented as a row.
    expectError(run, "262145");
    EXPECT_FALSE(run.Err.contains("source row")) << run.Err.toStdString();
    EXPECT_FALSE(QFile::exists(path("k.cub")));
}

// The full schema also tries what the reader has to put up with: a comment, an empty line, a CR LF
// line end, spaces around the equals sign, and names and types in another letter case.
TEST_F(CubeTool, SchemaGivesTheColumnTypesOfACsvSource) {
    // Every column typed (no inference pass), one left out (inferred), and the cube is the
    // one of the inferred types.
    write("sales.schema", "# the demo's sales facts\n"
                          "Date=date\nRegion=string\nCity=WideString\nProductGroup=string\n"
                          "Product=string\nChannel=string\nCustomer=string\r\n\n"
                          "Amount = float\nquantity=INTEGER\nPrice=float\n");
    write("partial.schema", "Date=date\nAmount=float\n");
    const TRun inferred = RunCli(
        {"build", "--map", DemoMap(), "--source", path("sales.csv"), "-o", path("inferred.cub")});
    ASSERT_EQ(inferred.Code, 0) << inferred.Err.toStdString();
    for (const char* schema : {"sales.schema", "partial.schema"}) {
        SCOPED_TRACE(schema);
        const TRun typed = RunCli({"build", "--map", DemoMap(), "--source", path("sales.csv"),
                                   "--schema", path(schema), "-o", path("typed.cub")});
        ASSERT_EQ(typed.Code, 0) << typed.Err.toStdString();
        // Both schemas write to typed.cub, so the comparison has to happen inside the loop, before
        // the next build replaces the file.
        EXPECT_EQ(ReadFile(path("typed.cub")), ReadFile(path("inferred.cub")));
    }

    // Lines are counted from 1. Date and date are the same column, since names are compared
    // without regard to case, so the second one is a repeat even though its type differs.
    const struct {
        QByteArray Schema;
        const char* Error;
    } bad[] = {
        {"Date=date\nRegion=text\n", "line 2: unknown type 'text'"},
        {"Date date\n", "line 1: expected NAME=TYPE"},
        {"Date=date\n=string\n", "line 2: expected NAME=TYPE"},
        {"Date=date\ndate=datetime\n", "line 2: column date is given twice"},
        {"# nothing\n", "the schema names no column"},
        {"Date=date\nColour=string\n", "bad.schema: the source has no column Colour"},
        // A type the data does not fit fails on the row that shows it.
        {"Region=integer\n", "is not a valid integer value"},
    };
    const QString out = path("never.cub");
    for (const auto& b : bad) {
        SCOPED_TRACE(b.Error);
        write("bad.schema", b.Schema);
        expectError(RunCli({"build", "--map", DemoMap(), "--source", path("sales.csv"), "--schema",
                            path("bad.schema"), "-o", out}),
                    b.Error);
    }
    expectError(RunCli({"build", "--map", DemoMap(), "--source", path("sales.csv"), "--schema",
                        path("none.schema"), "-o", out}),
                "none.schema");
    // This schema is valid and fits the columns, so the refusal can only come from the kind of
    // source.
    expectError(RunCli({"build", "--map", DemoMap(), "--source",
                        "sqlite:" + path("sales.sqlite") + "?table=sales", "--schema",
                        path("sales.schema"), "-o", out}),
                "a schema applies to a CSV source only");
    EXPECT_FALSE(QFile::exists(out));
}
