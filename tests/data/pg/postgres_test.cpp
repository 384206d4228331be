// Runs against the server that scripts/pg-test-server.sh starts for CTest (fixture "postgres");
// VELMORA_PG_ENV names its pg.env. Without it the tests skip, except under CI where they fail.

#include "data/sqldataset.h"
#include "support/sql_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <map>

using namespace kv;
using namespace kv::test;

namespace {

// Splits each line at its first '=', so a value may hold more of them; lines without one, or with
// nothing before it, are passed over. A file that cannot be opened gives an empty map, which SetUp
// takes as no server.
std::map<QString, QString> readEnvFile(const QString& path) {
    std::map<QString, QString> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    }
    return values;
}

class PostgresSource : public testing::Test {
protected:
    // With VELMORA_PG_ENV unset the path is empty and so is the map. FAIL and GTEST_SKIP both
    // return from SetUp, and GoogleTest then leaves out the test body, so no test goes on without
    // a connection.
    void SetUp() override {
        const QString envPath = qEnvironmentVariable("VELMORA_PG_ENV");
        env = readEnvFile(envPath);
        if (env.empty()) {
            if (qEnvironmentVariable("CI") == "true")
                FAIL() << "no PostgreSQL test server (VELMORA_PG_ENV=" << envPath.toStdString()
                       << ")";
            GTEST_SKIP() << "no PostgreSQL test server; run the tests through ctest";
        }
        // The client library reads the password from this file; nothing here passes it.
        qputenv("PGPASSFILE", env["PGPASSFILE"].toUtf8());
        params.Driver = TSqlDriver::PostgreSQL;
        params.Host = env["PGHOST"];
        params.Port = env["PGPORT"].toInt();
        params.Database = env["PGDATABASE"];
        params.User = env["PGUSER"];

        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "pg-setup");
            db.setHostName(params.Host);
            db.setPort(params.Port);
            db.setDatabaseName(params.Database);
            db.setUserName(params.User);
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            // The server outlives the single test, so the tables are dropped and made anew here;
            // the expected three rows do not depend on which tests ran before.
            CreateSalesTables(db);
            db.close();
        }
        // Qt wants no QSqlDatabase handle left when a connection is removed, which is why db lives
        // in the inner block. Removing it frees the name for the next SetUp.
        QSqlDatabase::removeDatabase("pg-setup");
        connection = std::make_shared<TSqlConnection>(params);
    }

    int64_t salesCount() {
        TSqlDataSet ds(connection);
        ds.SetSQL("SELECT COUNT(*) AS n FROM sales");
        ds.Open();
        return ds.Field(0)->AsLargeInt();
    }

    std::map<QString, QString> env;
    TSqlConnectionParams params;
    std::shared_ptr<TSqlConnection> connection;
};

} // namespace

TEST_F(PostgresSource, ServesTheSameRowsTypesAndNullsAsSqlite) {
    TSqlDataSet pg(connection);
    pg.SetTableName("sales");
    pg.Open();

    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "lite-setup");
        db.setDatabaseName(dir.filePath("sales.db"));
        ASSERT_TRUE(db.open());
        CreateSalesTables(db);
        db.close();
    }
    QSqlDatabase::removeDatabase("lite-setup");
    TSqlConnectionParams liteParams;
    liteParams.DatabasePath = dir.filePath("sales.db");
    TSqlDataSet lite(std::make_shared<TSqlConnection>(liteParams));
    lite.SetTableName("sales");
    lite.Open();

    EXPECT_EQ(FieldTypes(pg), SalesFieldTypes());
    EXPECT_EQ(FieldTypes(pg), FieldTypes(lite));
    EXPECT_EQ(pg.FieldDefs()[1].Size, 20);
    EXPECT_EQ(ReadRows(pg), SalesRows());
    EXPECT_EQ(ReadRows(pg), ReadRows(lite));
    EXPECT_EQ(pg.RecordCount(), 3);

    // WHERE leaves records 1 and 2 and the window count comes after it, so total is 2 in both
    // rows; twice is -4.5 and then 3, as the order is by falling id.
    const char* query = "SELECT id, day, amount * 2 AS twice, COUNT(*) OVER () AS total FROM sales "
                        "WHERE id < 3 ORDER BY id DESC";
    TSqlDataSet pgQuery(connection);
    pgQuery.SetSQL(query);
    pgQuery.Open();
    TSqlDataSet liteQuery(std::make_shared<TSqlConnection>(liteParams));
    liteQuery.SetSQL(query);
    liteQuery.Open();
    EXPECT_EQ(FieldTypes(pgQuery), FieldTypes(liteQuery));
    EXPECT_EQ(ReadRows(pgQuery), ReadRows(liteQuery));
    // Two empty results would compare as equal, so the number of rows is pinned too.
    EXPECT_EQ(ReadRows(pgQuery).size(), 2u);
}

TEST_F(PostgresSource, HostileTableNamesCannotChangeTheStatement) {
    for (const char* name :
         {"sales\"; DROP TABLE sales; --", "sales\" WHERE id = 1 --",
          "\"sales\"; DELETE FROM sales; --\"", "sales; DELETE FROM sales", "x\" OR 1=1 --"}) {
        TSqlDataSet ds(connection);
        ds.SetTableName(name);
        EXPECT_THROW(ds.Open(), EDatabaseError) << name;
        // Open could throw after a second statement had already run, so the error alone proves
        // little; the rows are counted for each name.
        EXPECT_EQ(salesCount(), 3) << name;
    }
    TSqlDataSet odd(connection);
    odd.SetTableName(kWeirdTable);
    odd.Open();
    EXPECT_EQ(ReadRows(odd), (std::vector<Row>{{"42"}}));
    EXPECT_EQ(salesCount(), 3);
}

TEST_F(PostgresSource, ThePasswordComesOnlyFromThePgpassFile) {
    QFile pgpass(env["PGPASSFILE"]);
    ASSERT_TRUE(pgpass.open(QIODevice::ReadOnly));
    // A pgpass line reads host:port:database:user:password. Taking everything from the fifth part
    // on keeps a password with colons whole, and trimmed drops the line end.
    const QString password = QString::fromUtf8(pgpass.readAll()).trimmed().section(':', 4);
    ASSERT_FALSE(password.isEmpty());

    QTemporaryDir dir;
    const QString empty = dir.filePath("pgpass");
    QFile f(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // On Unix, libpq ignores a password file that group or others may access; with owner-only
    // rights it is the missing entry that counts, not the file's mode.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("PGPASSFILE", empty.toUtf8());
    // libpq prefers PGPASSWORD to the file, so a value left in the environment could let the
    // connection succeed and hide what is tested. It is put back further down.
    const QByteArray savedPassword = qgetenv("PGPASSWORD");
    qunsetenv("PGPASSWORD");

    TSqlConnection without(params);
    try {
        without.Database();
        ADD_FAILURE() << "connected without a password";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message().indexOf(password), -1) << "the error must not show the password";
        EXPECT_NE(e.Message().indexOf(params.Host), -1) << e.what();
    }
    // The variable holds for the whole process, so the real file has to be named again before the
    // second connection, which uses the same params and differs only in what libpq reads.
    qputenv("PGPASSFILE", env["PGPASSFILE"].toUtf8());
    if (!savedPassword.isEmpty())
        qputenv("PGPASSWORD", savedPassword);
    TSqlConnection with(params);
    EXPECT_TRUE(with.Database().isOpen());
}
