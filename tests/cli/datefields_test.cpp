// velmora-cube build --date-fields: a description document may name the date-derived fields.
#include "cli/cubecommands.h"
#include "support/clirun.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv::test;

namespace {

// Calls RunPivot directly, with the arguments that would follow the command name, and collects its
// two streams and exit code in the same TRun that RunCli returns.
TRun runPivot(const QStringList& args) {
    TRun run;
    QTextStream out(&run.Out);
    QTextStream err(&run.Err);
    run.Code = kv::cli::RunPivot(args, out, err);
    out.flush();
    err.flush();
    return run;
}

class BuildDateFields : public ::testing::Test {
protected:
    void SetUp() override {
        // The default locale belongs to the whole process, so the old one is kept for TearDown to
        // put back. The month names expected below are Russian, and the test must not depend on
        // the machine's own setting.
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // The four days cover two years, three months and three ISO weeks: 53 for both January
        // days, 19 for 15 May and 52 for 31 December.
        write("sales.csv", "Day,Shop,Amount\n"
                           "2021-01-01,A,10\n"
                           "2021-01-03,B,5\n"
                           "2021-05-15,A,20\n"
                           "2022-12-31,B,1\n");
        // Year_Day, Month_Day and Week_Day are not in the CSV header. Each is a prefix joined to
        // the name of the date column Day, and exists only when the build derives it.
        write("map.xml",
              "<?xml version=\"1.0\"?><csCubeDimentionMap>"
              "<RowItems><RowItem FieldName=\"Year_Day\" FieldDisplayName=\"Год\"/>"
              "<RowItem FieldName=\"Month_Day\" FieldDisplayName=\"Месяц\"/></RowItems>"
              "<ColItems><ColItem FieldName=\"Week_Day\" FieldDisplayName=\"Неделя\"/></ColItems>"
              "<TotalItems><TotalItem FieldName=\"Amount\" FieldDisplayName=\"Сумма\"/>"
              "</TotalItems></csCubeDimentionMap>");
    }
    void TearDown() override { QLocale::setDefault(saved); }
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& text) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Not static, so each test gets its own empty folder and a d.cub from another test can't be
    // found in it.
    QTemporaryDir dir;
    QLocale saved;
};

TEST_F(BuildDateFields, DerivedFieldsBecomeDimensions) {
    const TRun build = RunCli({"build", "--map", path("map.xml"), "--source", path("sales.csv"),
                               "--date-fields", "-o", path("d.cub")});
    ASSERT_EQ(build.Code, 0) << build.Err.toStdString();
    const TRun pivot = runPivot(
        {path("d.cub"), "--rows", "Год,Месяц", "--cols", "Неделя", "--expand", "--format", "csv"});
    ASSERT_EQ(pivot.Code, 0) << pivot.Err.toStdString();
    // 1 January 2021 lies in week 53 (of 2020), with 3 January; 31 December 2022 in week 52.
    EXPECT_TRUE(pivot.Out.contains("53")) << pivot.Out.toStdString();
    // All amounts together make 36, so neither 52 nor 53 can be a sum; they have to be week
    // numbers.
    EXPECT_TRUE(pivot.Out.contains("52")) << pivot.Out.toStdString();
    EXPECT_TRUE(pivot.Out.contains("Январь")) << pivot.Out.toStdString();
    EXPECT_TRUE(pivot.Out.contains("Май")) << pivot.Out.toStdString();
    EXPECT_TRUE(pivot.Out.contains("2022")) << pivot.Out.toStdString();
    const TRun info = RunCli({"info", path("d.cub")});
    ASSERT_EQ(info.Code, 0) << info.Err.toStdString();
    EXPECT_TRUE(info.Out.contains("Год [field Year_Day]: 2 members")) << info.Out.toStdString();
    // Four rows give three weeks, because 1 and 3 January 2021 fall into the same one.
    EXPECT_TRUE(info.Out.contains("Неделя [field Week_Day]: 3 members")) << info.Out.toStdString();
}

// Uses the same description and CSV as the test above, so the missing option alone makes the build
// fail.
TEST_F(BuildDateFields, WithoutTheOptionTheFieldsAreUnknown) {
    const TRun build = RunCli(
        {"build", "--map", path("map.xml"), "--source", path("sales.csv"), "-o", path("d.cub")});
    EXPECT_EQ(build.Code, 1);
    EXPECT_TRUE(build.Err.contains("the source has no field")) << build.Err.toStdString();
    EXPECT_TRUE(build.Err.contains("Year_Day")) << build.Err.toStdString();
    EXPECT_FALSE(QFile::exists(path("d.cub")));
}

} // namespace
