// velmora-cube pivot on a cube whose own layout is beyond the limits, and with grid-state files
// that do not belong to the cube.

#include "foundation/messages.h"
#include "support/clirun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

constexpr int kWideDims = 33;

QString dimName(int i) {
    return QStringLiteral("D%1").arg(i + 1);
}

// wide.cub: 33 dimensions in the rows by its description (two members in D1 and D2, one in the
// others: the capacity stays within its limit), one in the columns, and a summary V = 1 per
// fact; demo.cub: the demo's sales.
class PivotLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        QByteArray csv, map = "<csCubeDimentionMap><RowItems>";
        QStringList header;
        for (int i = 0; i < kWideDims; ++i) {
            header.append(dimName(i));
            map += "<RowItem FieldName=\"" + dimName(i).toUtf8() + "\" FieldType=\"WideString\"/>";
        }
        map += "</RowItems><ColItems><ColItem FieldName=\"C\" FieldType=\"WideString\"/>"
               "</ColItems><TotalItems><TotalItem FieldName=\"V\" FieldType=\"Integer\"/>"
               "</TotalItems></csCubeDimentionMap>";
        csv = (header.join(',') + ",C,V\n").toUtf8();
        for (int r = 0; r < kFacts; ++r) {
            QStringList row;
            for (int i = 0; i < kWideDims; ++i)
                row.append(i < 2 && ((r >> i) & 1) ? QStringLiteral("a") : QStringLiteral("b"));
            csv += (row.join(',') + (r % 3 ? ",x,1\n" : ",y,1\n")).toUtf8();
        }
        write("wide.csv", csv);
        write("wide.xml", map);
        ASSERT_EQ(RunCli({"build", "--map", path("wide.xml"), "--source", path("wide.csv"), "-o",
                          path("wide.cub")})
                      .Code,
                  0);
        ASSERT_EQ(RunCli({"demo-data", dir->path(), "--rows", "200"}).Code, 0);
        ASSERT_EQ(RunCli({"build", "--map", DemoMap(), "--source", path("sales.csv"), "-o",
                          path("demo.cub")})
                      .Code,
                  0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static QString path(const QString& name) { return dir->filePath(name); }
    static void write(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static TRun pivot(const QString& cube, const QStringList& args) {
        return RunCli(QStringList{"pivot", path(cube)} + args);
    }
    static void expectRefused(const TRun& run, const QString& fragment) {
        EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(fragment)) << run.Err.toStdString();
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty());
    }

    static constexpr int kFacts = 64;
    static QTemporaryDir* dir;
};
QTemporaryDir* PivotLayout::dir = nullptr;

} // namespace

TEST_F(PivotLayout, ACubeWithTooManyRowDimensionsIsLaidOutByTheOptions) {
    const QString tooMany = GetMessageText(kvecTooMuchDimensions);
    QStringList all, allButLast;
    for (int i = 0; i < kWideDims; ++i) {
        all.append(dimName(i));
        if (i + 1 < kWideDims)
            allButLast.append(dimName(i));
    }
    // Its own layout alone, and a layout as large, are refused.
    expectRefused(pivot("wide.cub", {}), tooMany);
    expectRefused(pivot("wide.cub", {"--rows", all.join(',')}), tooMany);
    expectRefused(pivot("wide.cub", {"--cols", all.join(',') + ",C", "--rows", ""}), tooMany);

    const struct {
        const char* What;
        QStringList Args;
        QStringList Rows; // the row labels' dimension, by the first label column
    } accepted[] = {
        {"two rows named", {"--rows", "D1,D2"}, {"D1", "D2"}},
        {"two to the filter area leave 32 active", {"--pages", "D32,D33"}, allButLast},
        {"no rows", {"--rows", ""}, {}},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.What);
        const TRun run = pivot("wide.cub", c.Args + QStringList{"--format", "json"});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        const QJsonArray cells = QJsonDocument::fromJson(run.Out.toUtf8())["cells"].toArray();
        ASSERT_FALSE(cells.isEmpty());
        // The grand total counts every fact; the cube's own column dimension stays.
        double grand = -1;
        for (const QJsonValue& v : cells) {
            const QJsonObject cell = v.toObject();
            const QStringList row = cell["row"].toVariant().toStringList();
            const QStringList col = cell["col"].toVariant().toStringList();
            EXPECT_LE(row.size(), 1);
            ASSERT_EQ(col.size(), 1);
            if ((row.isEmpty() || row[0] == GetMessageText(kvTotalCaption)) &&
                col[0] == GetMessageText(kvTotalCaption))
                grand = cell["value"].toDouble();
        }
        EXPECT_EQ(grand, kFacts);
        // Text form: the caption row names the first row dimension.
        const TRun text = pivot("wide.cub", c.Args);
        ASSERT_EQ(text.Code, 0) << text.Err.toStdString();
        if (!c.Rows.isEmpty()) {
            EXPECT_TRUE(text.Out.split('\n').value(1).startsWith(c.Rows.first()))
                << text.Out.toStdString();
        }
    }

    // A state saved from an accepted layout lays it out alone.
    const TRun saved = pivot("wide.cub", {"--rows", "D3", "--save-state", path("wide.kvs")});
    ASSERT_EQ(saved.Code, 0) << saved.Err.toStdString();
    const TRun restored = pivot("wide.cub", {"--state", path("wide.kvs")});
    ASSERT_EQ(restored.Code, 0) << restored.Err.toStdString();
    EXPECT_EQ(restored.Out, saved.Out);
}

TEST_F(PivotLayout, AStateOfAnotherCubeOrWithACubeIsRefused) {
    const TRun own =
        pivot("demo.cub", {"--rows", QString::fromUtf8("Канал"), "--save-state", path("demo.kvs")});
    ASSERT_EQ(own.Code, 0) << own.Err.toStdString();
    write("old.txt", "kept");
    const QByteArray oldOutput = "kept";
    const struct {
        const char* What;
        QString Cube;
        QString State;
        QString Fragment;
    } refused[] = {
        {"a state of the demo on the wide cube", "wide.cub", path("demo.kvs"),
         "was saved from another cube: none of its dimensions (fields "},
        {"a cube file as the state", "demo.cub", path("demo.cub"), "holds a cube of its own"},
        {"another cube file as the state", "wide.cub", path("demo.cub"), "holds a cube of its own"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.What);
        expectRefused(pivot(c.Cube, {"--rows", "", "--state", c.State, "--save-state",
                                     path("new.kvs"), "-o", path("old.txt")}),
                      c.Fragment);
        EXPECT_FALSE(QFile::exists(path("new.kvs")));
        EXPECT_EQ(ReadFile(path("old.txt")), oldOutput);
    }
    // The state on its own cube still applies, and the demo cube was not replaced.
    const TRun again = pivot("demo.cub", {"--state", path("demo.kvs")});
    ASSERT_EQ(again.Code, 0) << again.Err.toStdString();
    EXPECT_EQ(again.Out, own.Out);
}
