// velmora-cube demo-data: the files are the same for the same row count on every run and in
// every version (the demo's documents and the benchmarks rely on the rows), whatever the blocks
// the rows are written in; the SQLite table holds the same rows as the CSV.

#include "support/clirun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using kv::test::ReadFile;
using kv::test::RunCli;
using kv::test::TRun;

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Empty when equal, else the first line that differs, with its number.
std::string firstDifference(const QByteArray& a, const QByteArray& b) {
    const QList<QByteArray> x = a.split('\n'), y = b.split('\n');
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        if (x.value(i) != y.value(i))
            return "line " + std::to_string(i + 1) + ": " + x.value(i).toStdString() + " | " +
                   y.value(i).toStdString();
    }
    return {};
}

// The CSV lines again from table sales, with the column types SQLite keeps.
QByteArray csvFromSqlite(const QString& path, QString* badType) {
    QByteArray text =
        "Date,Region,City,ProductGroup,Product,Channel,Customer,Amount,Quantity,Price\n";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "demodata_test");
        db.setDatabaseName(path);
        if (!db.open())
            return {};
        QSqlQuery q(db);
        q.exec("SELECT Date, Region, City, ProductGroup, Product, Channel, Customer, "
               "printf('%.2f', Amount), Quantity, printf('%.2f', Price), typeof(Date) || "
               "typeof(Region) || typeof(Customer) || typeof(Amount) || typeof(Quantity) || "
               "typeof(Price) FROM sales ORDER BY rowid");
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < 10; ++i)
                fields << q.value(i).toString();
            text += fields.join(',').toUtf8() + '\n';
            const QString types = q.value(10).toString();
            if (types != QLatin1String("texttexttextrealintegerreal"))
                *badType = types;
        }
    }
    QSqlDatabase::removeDatabase("demodata_test");
    return text;
}

TEST(DemoData, WritesTheSameRowsAsEverAsCsvAndSqlite) {
    // The checksums of the files as velmora-cube wrote them when it still held every row in
    // memory; 32768 and 32769 rows end on and just past a block of rows.
    struct TCase {
        int Rows;
        qint64 Size;
        const char* Sha256;
    };
    const TCase cases[] = {
        {1, 161, "68dd6eea2817fa14902c3a908a5c3d181789ca13e3745e7cd265b2313e32c34e"},
        {7, 747, "9ddab95e46d6a9b988caa59b59be72f3d22b5f664b74379039ef14da93e3e389"},
        {32768, 3085228, "3ce788ae6e1983539212509c010f8766f5e6458a0f1130985ba5c41778a03987"},
        {32769, 3085325, "635eb41c888fe97c1df531d5ea317483bacd3275b4107fa4c0da5da13578245b"},
        {100000, 9415619, "9bdff7e5df263cc9e55eb523e0f4de62fc6e37c61180eaab20532d3ca5f67f95"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase& c : cases) {
        // The same folder each time: a second run replaces both files.
        const TRun run = RunCli({"demo-data", dir.path(), "--rows", QString::number(c.Rows)});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.startsWith(QStringLiteral("wrote %1 sales").arg(c.Rows)));
        const QByteArray csv = ReadFile(dir.filePath("sales.csv"));
        EXPECT_EQ(csv.size(), c.Size) << c.Rows;
        EXPECT_EQ(sha256(csv), QByteArray(c.Sha256)) << c.Rows;
        QString badType;
        EXPECT_EQ(firstDifference(csvFromSqlite(dir.filePath("sales.sqlite"), &badType), csv), "")
            << c.Rows;
        EXPECT_TRUE(badType.isEmpty()) << badType.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("sales.sqlite.part")));
    }
}

TEST(DemoData, AFailedDatabaseLeavesTheOldFilesAsTheyWere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(RunCli({"demo-data", dir.path(), "--rows", "5"}).Code, 0);
    const QByteArray csv = ReadFile(dir.filePath("sales.csv"));
    const QByteArray db = ReadFile(dir.filePath("sales.sqlite"));
    // A folder in the way of the database's temporary file: SQLite cannot open it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sales.sqlite.part"));
    const TRun run = RunCli({"demo-data", dir.path(), "--rows", "40000"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("sales.sqlite")) << run.Err.toStdString();
    EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
    EXPECT_EQ(sha256(ReadFile(dir.filePath("sales.csv"))), sha256(csv));
    EXPECT_EQ(sha256(ReadFile(dir.filePath("sales.sqlite"))), sha256(db));
}

TEST(DemoData, RefusesBadArguments) {
    const QStringList bad[] = {{"demo-data"},
                               {"demo-data", "d", "--rows", "0"},
                               {"demo-data", "d", "--rows", "many"},
                               {"demo-data", "d", "--rows", "99999999999"},
                               {"demo-data", "d", "e"}};
    for (const QStringList& args : bad) {
        const TRun run = RunCli(args);
        EXPECT_EQ(run.Code, 2) << args.join(' ').toStdString();
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
    }
}

} // namespace
