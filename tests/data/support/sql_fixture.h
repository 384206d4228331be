#pragma once
// The sales table that every SQL test reads, the same in SQLite and PostgreSQL.

#include "foundation/dataset.h"

#include <QSqlDatabase>

#include <optional>
#include <string>
#include <vector>

namespace kv::test {

using Row = std::vector<std::optional<std::string>>; // nullopt: null

// Creates and fills table "sales" (and a table whose name holds a quote and a semicolon);
// fails the current test on an SQL error.
void CreateSalesTables(QSqlDatabase& db);

// The field names and types a source must report for "sales".
std::vector<std::pair<std::string, TFieldType>> SalesFieldTypes();
// The rows of "sales" as ReadRows gives them.
std::vector<Row> SalesRows();

// Every field of every record as text (dates as yyyy-MM-dd[ HH:mm:ss]), null as nullopt.
std::vector<Row> ReadRows(TDataSet& ds);
std::vector<std::pair<std::string, TFieldType>> FieldTypes(TDataSet& ds);

// The awkward but real table name.
inline const char* kWeirdTable = "odd\"; DROP TABLE sales; --";

} // namespace kv::test
