/*
 * Exercises SQL data sets over a SQLite file: typed rows, movement in both directions, table names
 * that look like SQL, refused writes, and lookup of data sets by name in a registry. The fixture
 * builds the tables through a Qt connection of its own, removes that, and gives the file's path to
 * a TSqlConnection that the data sets of a test share. A data set gets a table name or a statement
 * first, is opened, and is then read through its fields. Expected rows and types of sales come
 * from the shared SQL fixture.
 */
#include "data/datasetregistry.h"
#include "data/sqldataset.h"
#include "support/sql_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace kv;
using namespace kv::test;

namespace {

// Only the path is set; the driver stays at its default. Making the connection does not report a
// missing file: that error is expected when a data set opens.
std::shared_ptr<TSqlConnection> sqlite(const QString& path) {
    TSqlConnectionParams params;
    params.DatabasePath = path;
    return std::make_shared<TSqlConnection>(params);
}

class SqliteSource : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("sales.db");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "setup");
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            CreateSalesTables(db);
            db.close();
        }
        QSqlDatabase::removeDatabase("setup");
        connection = sqlite(path);
    }

    int64_t salesCount() {
        TSqlDataSet ds(connection);
        ds.SetSQL("SELECT COUNT(*) AS n FROM sales");
        ds.Open();
        return ds.Field(0)->AsLargeInt();
    }

    // Members are destroyed in reverse order, so the fixture lets go of the connection before dir
    // removes the folder with the database in it.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<TSqlConnection> connection;
};

} // namespace

TEST_F(SqliteSource, TableServesTypedFieldsAndNulls) {
    TSqlDataSet ds(connection);
    ds.SetTableName("sales");
    // Reads the definitions without opening the data set, so the columns of sales are known before
    // any record is.
    ds.UpdateFieldDefs();
    ASSERT_EQ(ds.FieldDefs().Count(), 8) << "definitions before opening";
    EXPECT_EQ(ds.FieldDefs()[1].Size, 20);
    ds.Open();
    EXPECT_EQ(FieldTypes(ds), SalesFieldTypes());
    EXPECT_EQ(ReadRows(ds), SalesRows());
    EXPECT_EQ(ds.RecordCount(), 3);
    // ReadRows leaves the cursor past the end, where record 3 with its null qty stays readable.
    // First returns to record 1, whose qty is above 2147483647.
    ds.First();
    EXPECT_THROW(ds.FieldByName("qty")->AsInteger(), EDatabaseError) << "5000000000 needs 64 bits";

    // Moving back re-reads the forward-only result.
    ds.Last();
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 3);
    ds.Prior();
    EXPECT_EQ(ds.FieldByName("region")->AsString(), "Юг");
    const TBookmark mark = ds.GetBookmark();
    ds.First();
    ds.GotoBookmark(mark);
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 2);
    // Next past the end keeps the last record readable.
    ds.Next();
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 3);
}

TEST_F(SqliteSource, QueryRunsAsGivenWithDeclaredTypes) {
    TSqlDataSet ds(connection);
    ds.SetSQL("SELECT id, day, amount * 2 AS twice, COUNT(*) OVER () AS total FROM sales "
              "WHERE id < 3 ORDER BY id DESC");
    ds.Open();
    // SQLite declares no type for an expression, so only id and day can take theirs from a column;
    // the types of twice and total have to be found another way.
    EXPECT_EQ(FieldTypes(ds),
              (std::vector<std::pair<std::string, TFieldType>>{
                  {"id", ftInteger}, {"day", ftDate}, {"twice", ftFloat}, {"total", ftLargeint}}));
    EXPECT_EQ(ReadRows(ds),
              (std::vector<Row>{{"2", "2021-01-01", "-4.5", "2"}, {"1", "2024-03-08", "3", "2"}}));
    EXPECT_EQ(ds.RecordCount(), 2);

    // Definitions read for one statement do not outlive a change of statement.
    TSqlDataSet changed(connection);
    changed.SetTableName("sales");
    changed.UpdateFieldDefs();
    // UpdateFieldDefs has read eight definitions for sales; if kept, they would not fit the single
    // column of this statement.
    changed.SetSQL("SELECT 7 AS seven");
    changed.Open();
    EXPECT_EQ(ReadRows(changed), (std::vector<Row>{{"7"}}));

    TSqlDataSet bad(connection);
    bad.SetSQL("SELECT nothing FROM nowhere");
    EXPECT_THROW(bad.Open(), EDatabaseError);
    EXPECT_FALSE(bad.Active());
}

TEST_F(SqliteSource, HostileTableNamesCannotChangeTheStatement) {
    // Each would read other rows (or more) if it reached the statement as text.
    for (const char* name : {"sales\" WHERE id = 1 --", "sales\" UNION SELECT * FROM sales --",
                             "\"sales\" WHERE id = 2", "sales; SELECT 1", "x\" OR 1=1 --"}) {
        TSqlDataSet ds(connection);
        ds.SetTableName(name);
        EXPECT_THROW(ds.Open(), EDatabaseError) << name;
    }
    // A real table with such a name is read as that table.
    TSqlDataSet odd(connection);
    odd.SetTableName(kWeirdTable);
    odd.Open();
    EXPECT_EQ(ReadRows(odd), (std::vector<Row>{{"42"}}));
    EXPECT_EQ(odd.RecordCount(), 1);
    EXPECT_EQ(salesCount(), 3);

    // A quote inside a name is doubled, and a dot splits the name into parts that are quoted one
    // by one. An empty name, an empty part and a NUL character are refused.
    EXPECT_EQ(QuoteSqlIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(QuoteSqlIdentifier("main.sales"), "\"main\".\"sales\"");
    EXPECT_THROW(QuoteSqlIdentifier(""), EDatabaseError);
    EXPECT_THROW(QuoteSqlIdentifier("a..b"), EDatabaseError);
    EXPECT_THROW(QuoteSqlIdentifier(QString("a") + QChar(0)), EDatabaseError);
}

TEST_F(SqliteSource, TheSourceIsOpenedReadOnly) {
    TSqlDataSet ds(connection);
    ds.SetSQL("DELETE FROM sales");
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_EQ(salesCount(), 3);

    // SQLite by default creates a database file that is missing, so a plain open would succeed and
    // leave an empty file behind.
    auto missing = sqlite(dir.filePath("missing.db"));
    TSqlDataSet none(missing);
    none.SetTableName("sales");
    EXPECT_THROW(none.Open(), EDatabaseError);
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.db"))) << "opening must not create a file";
}

TEST_F(SqliteSource, RegistryResolvesNamesFromTheDatabaseAndCsvFolder) {
    QFile csv(dir.filePath("Products.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("id,name\n1,Чай\n");
    csv.close();
    QTemporaryDir outside;
    // This file does exist, and both temporary folders are made under the same parent, so the
    // relative path below leads to it. A null result then means that the name was refused, not
    // that nothing was there.
    QFile secret(outside.filePath("secret.csv"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("x\n1\n");
    secret.close();

    TDataSetRegistry registry;
    registry.SetDatabase(connection);
    registry.SetCsvFolder(dir.path());
    TSqlDataSet own(connection);
    own.SetSQL("SELECT 1 AS one");
    registry.Add("Regions", &own);

    EXPECT_EQ(registry.Find("REGIONS"), &own) << "registered names come first";
    TDataSet* sales = registry.Find("Sales");
    ASSERT_NE(sales, nullptr);
    EXPECT_EQ(registry.Find("sales"), sales) << "made once, then reused";
    sales->Open();
    EXPECT_EQ(sales->RecordCount(), 3);

    TDataSet* products = registry.Find("products");
    ASSERT_NE(products, nullptr);
    products->Open();
    EXPECT_EQ(products->FieldByName("name")->AsString(), "Чай");

    EXPECT_EQ(registry.Find(kWeirdTable) != nullptr, true);
    for (const QString& name :
         {QString("nothing"), QString(""), "../" + QFileInfo(outside.path()).fileName() + "/secret",
          outside.filePath("secret"), QString("sales; --")})
        EXPECT_EQ(registry.Find(name), nullptr) << name.toStdString();

    auto resolve = registry.Resolver();
    EXPECT_EQ(resolve("regions"), &own);
    // Added as Regions and removed as regions: case does not count here either. No table or CSV
    // file has this name, so nothing else is found in its place.
    registry.Remove("regions");
    EXPECT_EQ(registry.Find("regions"), nullptr);
}
