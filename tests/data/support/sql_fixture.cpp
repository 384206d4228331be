/*
 * Builds a small sales table and gives its expected contents, together with helpers that turn an
 * open data set into plain rows and types for comparison. The statements that fill the table, the
 * listed types and the listed rows describe the same data and have to change together. ReadRows
 * brings values to one text form, so results from SQLite and PostgreSQL can be compared directly.
 */
#include "sql_fixture.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

namespace kv::test {

// ASSERT_TRUE returns from this function alone, at the first statement that fails; the caller goes
// on with the test marked as failed. Record 2 has an empty note and record 3 nothing but its id,
// so that empty text and null are told apart.
void CreateSalesTables(QSqlDatabase& db) {
    QSqlQuery q(db);
    const char* statements[] = {
        "DROP TABLE IF EXISTS sales",
        "CREATE TABLE sales (id INTEGER, region VARCHAR(20), amount DOUBLE PRECISION, "
        "qty BIGINT, day DATE, stamp TIMESTAMP, flag BOOLEAN, note TEXT)",
        "INSERT INTO sales VALUES (1, 'Север', 1.5, 5000000000, '2024-03-08', "
        "'2024-03-08 10:15:00', TRUE, 'первая')",
        "INSERT INTO sales VALUES (2, 'Юг', -2.25, 7, '2021-01-01', '2021-01-01 00:00:00', "
        "FALSE, '')",
        "INSERT INTO sales VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
        "DROP TABLE IF EXISTS \"odd\"\"; DROP TABLE sales; --\"",
        "CREATE TABLE \"odd\"\"; DROP TABLE sales; --\" (v INTEGER)",
        "INSERT INTO \"odd\"\"; DROP TABLE sales; --\" VALUES (42)",
    };
    for (const char* s : statements)
        ASSERT_TRUE(q.exec(QString::fromUtf8(s)))
            << s << ": " << q.lastError().text().toStdString();
}

std::vector<std::pair<std::string, TFieldType>> SalesFieldTypes() {
    return {{"id", ftInteger},   {"region", ftWideString}, {"amount", ftFloat},
            {"qty", ftLargeint}, {"day", ftDate},          {"stamp", ftDateTime},
            {"flag", ftBoolean}, {"note", ftWideString}};
}

std::vector<Row> SalesRows() {
    return {
        {"1", "Север", "1.5", "5000000000", "2024-03-08", "2024-03-08 10:15:00", "true", "первая"},
        {"2", "Юг", "-2.25", "7", "2021-01-01", "2021-01-01 00:00:00", "false", ""},
        {"3", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt}};
}

std::vector<Row> ReadRows(TDataSet& ds) {
    std::vector<Row> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        Row row;
        for (int i = 0; i < ds.FieldCount(); ++i) {
            TField* f = ds.Field(i);
            if (f->IsNull()) {
                row.push_back(std::nullopt);
                continue;
            }
            QString text;
            switch (FieldStorage(f->DataType())) {
            case TFieldStorage::Integer:
                text = QString::number(f->AsLargeInt());
                break;
            case TFieldStorage::Float:
                // QString::number gives six significant digits and no trailing zeros: 3.0 becomes
                // 3, and -4.5 stays as it is.
                text = QString::number(f->AsFloat());
                break;
            case TFieldStorage::Boolean:
                text = f->AsBoolean() ? "true" : "false";
                break;
            case TFieldStorage::DateTime:
                // Dates and timestamps share this storage kind, so the field type picks the
                // format; the midnight stamp of record 2 keeps its 00:00:00.
                text = f->DataType() == ftDate ? f->AsDateTime().toString("yyyy-MM-dd")
                                               : f->AsDateTime().toString("yyyy-MM-dd HH:mm:ss");
                break;
            default:
                text = f->AsString();
                break;
            }
            row.push_back(text.toStdString());
        }
        rows.push_back(row);
    }
    return rows;
}

// Looks at the fields, not at FieldDefs, and leaves the cursor where it is; the tests call it
// after Open.
std::vector<std::pair<std::string, TFieldType>> FieldTypes(TDataSet& ds) {
    std::vector<std::pair<std::string, TFieldType>> types;
    for (int i = 0; i < ds.FieldCount(); ++i)
        types.emplace_back(ds.Field(i)->FieldName().toStdString(), ds.Field(i)->DataType());
    return types;
}

} // namespace kv::test
