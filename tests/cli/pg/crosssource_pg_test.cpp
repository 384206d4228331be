/*
 * Loads the same generated sales rows into a PostgreSQL table, builds a cube from the CSV file,
 * the SQLite file and that table with one shared map, and requires the three cube files to be
 * equal byte for byte. The server's address comes from an environment file, which has to be read
 * before the first connection. The table must be filled and committed before the builds, which
 * reach it through a URL of their own.
 */
#include "support/clirun.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

using namespace kv::test;

namespace {

// KEY=VALUE lines of the test server's environment file, also put into the environment (the
// client library takes the password file from PGPASSFILE).
std::map<QString, QString> loadServerEnv() {
    std::map<QString, QString> env;
    QFile f(qEnvironmentVariable("VELMORA_PG_ENV"));
    // An unset or unreadable path gives an empty map, which the test turns into a failure, not a
    // skip.
    if (!f.open(QIODevice::ReadOnly))
        return env;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        // Drops lines without '=' and lines with an empty key. Only the first '=' splits, so a
        // value may hold more of them.
        if (eq <= 0)
            continue;
        const QString key = QString::fromUtf8(line.left(eq));
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        env[key] = value;
        qputenv(key.toUtf8().constData(), value.toUtf8());
    }
    return env;
}

} // namespace

TEST(CrossSource, CsvSqliteAndPostgresqlGiveIdenticalCubeFiles) {
    const auto env = loadServerEnv();
    ASSERT_FALSE(env.empty()) << "no PostgreSQL test server environment";
    QTemporaryDir dir;
    ASSERT_EQ(RunCli({"demo-data", dir.path(), "--rows", "2000"}).Code, 0);

    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "cli-fill");
        db.setHostName(env.at("PGHOST"));
        db.setPort(env.at("PGPORT").toInt());
        db.setUserName(env.at("PGUSER"));
        db.setDatabaseName(env.at("PGDATABASE"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        // The table stays on the server after the test, so a former run may have left one.
        ASSERT_TRUE(q.exec("DROP TABLE IF EXISTS cli_sales"));
        // Quoted names keep their case, as the other sources have them.
        ASSERT_TRUE(q.exec("CREATE TABLE cli_sales (\"Date\" DATE, \"Region\" TEXT, \"City\" TEXT, "
                           "\"ProductGroup\" TEXT, \"Product\" TEXT, \"Channel\" TEXT, "
                           "\"Customer\" TEXT, \"Amount\" DOUBLE PRECISION, \"Quantity\" INTEGER, "
                           "\"Price\" DOUBLE PRECISION)"))
            << q.lastError().text().toStdString();
        ASSERT_TRUE(db.transaction());
        ASSERT_TRUE(q.prepare("INSERT INTO cli_sales VALUES (?,?,?,?,?,?,?,?,?,?)"));
        // A plain split on commas works only while no generated value holds a comma; the check for
        // ten fields guards this.
        const QList<QByteArray> lines = ReadFile(dir.filePath("sales.csv")).split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            if (lines[i].isEmpty())
                continue;
            const QStringList f = QString::fromUtf8(lines[i]).split(',');
            ASSERT_EQ(f.size(), 10);
            q.bindValue(0, f[0]);
            for (int c = 1; c <= 6; ++c)
                q.bindValue(c, f[c]);
            q.bindValue(7, f[7].toDouble());
            q.bindValue(8, f[8].toInt());
            q.bindValue(9, f[9].toDouble());
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        ASSERT_TRUE(db.commit());
        q = QSqlQuery(); // the statement goes before its connection
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery of a connection alive when it is removed, hence the
    // block around them.
    QSqlDatabase::removeDatabase("cli-fill");

    // The host may be a socket directory, whose encoded slashes read %2F. All values go into a
    // single arg call, because chained calls would take that %2 for a place marker.
    const QString pgSource =
        QStringLiteral("postgresql://localhost/%1?table=cli_sales&host=%2&port=%3&user=%4")
            .arg(env.at("PGDATABASE"), QString::fromUtf8(QUrl::toPercentEncoding(env.at("PGHOST"))),
                 env.at("PGPORT"), env.at("PGUSER"));
    const QStringList sources = {dir.filePath("sales.csv"),
                                 "sqlite:" + dir.filePath("sales.sqlite") + "?table=sales",
                                 pgSource};
    // Holds the cube built from the CSV, the first source, against which the others are compared.
    QByteArray first;
    for (int i = 0; i < sources.size(); ++i) {
        const QString out = dir.filePath(QString("c%1.cub").arg(i));
        const TRun run = RunCli({"build", "--map", DemoMap(), "--source", sources[i], "-o", out});
        ASSERT_EQ(run.Code, 0) << sources[i].toStdString() << ": " << run.Err.toStdString();
        const QByteArray bytes = ReadFile(out);
        // Without this, empty files would pass as identical.
        ASSERT_FALSE(bytes.isEmpty());
        if (i == 0)
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << sources[i].toStdString();
    }
}
