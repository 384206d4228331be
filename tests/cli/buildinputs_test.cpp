// velmora-cube build: how its inputs are named (SQLite sources, --query) and that the cube never
// replaces one of them.

#include "support/clirun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kv::test;

namespace {

// The tests share one directory that is filled once for the suite. Files made by a test stay there
// for the next one, so each test picks names of its own and leaves the demo files as they were.
class BuildInputs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        const TRun run = RunCli({"demo-data", dir->path(), "--rows", "400"});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        // The demo's description with its dimension table, beside the facts.
        ASSERT_TRUE(QFile::copy(DemoMap(), path("sales.xml")));
        ASSERT_TRUE(QFile::copy(QFileInfo(DemoMap()).absolutePath() + "/geography.csv",
                                path("geography.csv")));
    }
    // Deleting the object also removes the directory with all that the tests wrote into it.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static QString path(const QString& name) { return dir->filePath(name); }
    // Puts the command and the map in front, so callers pass only the source, the output and
    // further options.
    static TRun build(const QStringList& args) {
        return RunCli(QStringList{"build", "--map", path("sales.xml")} + args);
    }
    // Reads the count from the text that the info command prints. Without a match the result is
    // -1, which no real count equals, so a failed command cannot pass for an empty cube.
    static qint64 facts(const QString& cube) {
        const TRun info = RunCli({"info", cube});
        const QRegularExpressionMatch m = QRegularExpression("Facts: (\\d+)").match(info.Out);
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    // Rows of the demo's CSV facts whose Quantity is odd.
    static qint64 oddQuantities() {
        QFile csv(path("sales.csv"));
        EXPECT_TRUE(csv.open(QIODevice::ReadOnly));
        // Trimming takes off the line end, which would otherwise stick to the last column's name.
        // The split is a plain one and expects no quoted commas in the file.
        const QStringList header = QString::fromUtf8(csv.readLine()).trimmed().split(',');
        // If the column were not found, value(-1) would give an empty text, hence 0 for each row
        // and a total of 0, which the caller's check for more than 0 rejects.
        const qsizetype column = header.indexOf("Quantity");
        qint64 odd = 0;
        while (!csv.atEnd())
            odd += QString::fromUtf8(csv.readLine()).split(',').value(column).toInt() % 2 != 0;
        return odd;
    }

    static QTemporaryDir* dir;
};
QTemporaryDir* BuildInputs::dir = nullptr;

} // namespace

TEST_F(BuildInputs, OutputNamingAnInputIsRefusedAndTheInputKept) {
    // A hard link is a second name of the same file, with nothing in its path that leads to the
    // first. Comparing paths, even with symbolic links resolved, would not find it.
    ASSERT_EQ(link(QFile::encodeName(path("sales.csv")).constData(),
                   QFile::encodeName(path("hard.csv")).constData()),
              0);
    ASSERT_TRUE(QFile::link(path("sales.csv"), path("soft.csv")));
    ASSERT_TRUE(QFile::link(path("sales.sqlite"), path("soft.sqlite")));
    ASSERT_TRUE(QFile::copy(path("geography.csv"), path("geo.csv")));
    ASSERT_TRUE(QFile::copy(path("sales.xml"), path("map.xml")));
    // The spelling "sub/.././sales.csv" can be opened only if sub exists.
    ASSERT_TRUE(QDir(dir->path()).mkdir("sub"));
    const QString sqlite = "sqlite:" + path("sales.sqlite") + "?table=sales";
    // Fragment is the part of the message that says which input the output would replace.
    const struct {
        const char* What;
        QStringList Args; // after --map sales.xml
        QString Output;
        QString Fragment;
    } cases[] = {
        {"the CSV source", {"--source", path("sales.csv")}, path("sales.csv"), "the source"},
        {"the source by another spelling",
         {"--source", path("sales.csv")},
         dir->path() + "/sub/.././sales.csv",
         "the source"},
        {"a symbolic link to the source",
         {"--source", path("sales.csv")},
         path("soft.csv"),
         "the source"},
        {"a hard link to the source",
         {"--source", path("sales.csv")},
         path("hard.csv"),
         "the source"},
        {"the source through a link", {"--source", path("soft.csv")}, path("sales.csv"), "source"},
        {"the SQLite database", {"--source", sqlite}, path("soft.sqlite"), "the source"},
        {"a dimension table",
         {"--source", path("sales.csv"), "--table", "geography=" + path("geo.csv")},
         path("geo.csv"),
         "the dimension table geography"},
        {"the description", {"--source", path("sales.csv")}, path("sales.xml"), "(--map)"},
        {"the schema",
         {"--source", path("sales.csv"), "--schema", path("map.xml")},
         path("map.xml"),
         "(--schema)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Read through Output, so for a link these are the bytes of the input it leads to.
        const QByteArray before = ReadFile(c.Output);
        ASSERT_FALSE(before.isEmpty());
        const TRun run = build(c.Args + QStringList{"-o", c.Output});
        EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Fragment)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("-o must name another file")) << run.Err.toStdString();
        // One line break means that the error is a single line.
        EXPECT_EQ(run.Err.count('\n'), 1);
        EXPECT_EQ(ReadFile(c.Output), before);
    }
    // Writing a new file over the link's name would have left an ordinary file here.
    EXPECT_TRUE(QFileInfo(path("soft.csv")).isSymLink());
    // A new file beside them, and an old cube, are written.
    EXPECT_EQ(build({"--source", path("sales.csv"), "-o", path("new.cub")}).Code, 0);
    // The cube written by the build above is replaced, because it is an output and not an input.
    EXPECT_EQ(build({"--source", sqlite, "-o", path("new.cub")}).Code, 0);
}

TEST_F(BuildInputs, SqliteSourcesArePercentDecodedAndQueryIsPlain) {
    // The name holds a question mark, an ampersand, a percent sign and spaces; the first three
    // have a meaning of their own in a source and must be encoded there.
    ASSERT_TRUE(QFile::copy(path("sales.sqlite"), path("what? & 100%.sqlite")));
    const qint64 odd = oddQuantities();
    // With no odd quantity, or with all 400 odd, the count could not tell a filtered build from
    // one that is empty or ignores the query.
    ASSERT_GT(odd, 0);
    ASSERT_LT(odd, 400);

    // The same odd-quantity facts, by a plain --query and by an encoded ?query=.
    const QString plain = path("plain.cub");
    // The text of --query is taken as it stands, so the ampersand reaches SQL as the bitwise
    // operator.
    const TRun byOption = build({"--source", "sqlite:" + path("sales.sqlite"), "--query",
                                 "SELECT * FROM sales WHERE (Quantity & 1) = 1", "-o", plain});
    ASSERT_EQ(byOption.Code, 0) << byOption.Err.toStdString();
    EXPECT_EQ(facts(plain), odd);
    const QString encoded = path("encoded.cub");
    // Here %3F, %26 and %25 in the path decode to ?, & and %, and the query decodes to the same
    // SQL as above. Raw spaces in the path are accepted beside %20.
    const TRun byUrl = build({"--source",
                              "sqlite:" + path("what%3F %26 100%25.sqlite") +
                                  "?query=SELECT%20*%20FROM%20sales%20WHERE%20(Quantity%20%26%201)"
                                  "%20%3D%201",
                              "-o", encoded});
    ASSERT_EQ(byUrl.Code, 0) << byUrl.Err.toStdString();
    // Equal bytes also require that the name of the database leaves no trace in the cube.
    EXPECT_EQ(ReadFile(encoded), ReadFile(plain));
    // The path alone with ?table=, and every row.
    const TRun table =
        build({"--source", "sqlite:" + path("what%3F%20%26 100%25.sqlite?table=sales"), "-o",
               path("table.cub")});
    ASSERT_EQ(table.Code, 0) << table.Err.toStdString();
    EXPECT_EQ(facts(path("table.cub")), 400);

    const QString db = "sqlite:" + path("sales.sqlite");
    // The first element of Source is the value of --source and the rest are further options. In
    // the first case the text after the ampersand is split at its equals sign, which makes " 1) "
    // the parameter's name. In the case of "what?.sqlite" the first raw question mark ends the
    // path, so the name becomes ".sqlite?table".
    const struct {
        QStringList Source;
        const char* Fragment;
    } bad[] = {
        // A raw '&' ends the query: what follows is named, not run as part of another query.
        {{db + "?query=SELECT * FROM sales WHERE (Quantity & 1) = 1"},
         "unknown parameter ' 1) ' (expected table, query; a '&' inside a value is written %26)"},
        {{db + "?table=sales&query=SELECT 1"}, "name a table or a query, not both"},
        {{db + "?table=sales", "--query", "SELECT 1"}, "not both"},
        {{db + "?table=sales&table=other"}, "table is given twice"},
        {{db + "?tabel=sales"}, "unknown parameter 'tabel'"},
        {{db}, "?query=SQL or --query SQL"},
        {{db + "?query=SELECT%zz"}, "query: '%' must be followed by two hex digits"},
        {{"sqlite:" + path("what?.sqlite") + "?table=sales"}, "unknown parameter '.sqlite?table'"},
        {{"sqlite:" + path("none.sqlite") + "?table=sales"},
         "none.sqlite?table=sales: no such file"},
        {{path("sales.csv"), "--query", "SELECT 1"}, "--query applies to an SQL source"},
        // A table name is an identifier, never SQL: this one is looked up, and not found.
        {{db + "?table=sales%22%3B DROP TABLE sales%3B --"}, "sales\"; DROP TABLE sales; --"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.Source.join(' ').toStdString());
        const TRun run =
            build(QStringList{"--source"} + b.Source + QStringList{"-o", path("never.cub")});
        EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(b.Fragment)) << run.Err.toStdString();
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
    }
    // All the refused builds share this output name, so one check covers them all.
    EXPECT_FALSE(QFile::exists(path("never.cub")));
    // The table is still there.
    const TRun again = build({"--source", db + "?table=sales", "-o", path("again.cub")});
    ASSERT_EQ(again.Code, 0) << again.Err.toStdString();
    EXPECT_EQ(facts(path("again.cub")), 400);
}
