#pragma once
// Sources named on velmora-cube's command line:
//   PATH.csv (any other text: a CSV file)
//   sqlite:PATH?table=T   sqlite:PATH?query=Q
//   postgresql://[USER@]HOST[:PORT]/DB?table=T   (or ?query=Q; &host=SOCKET_DIR, &port=N and
//   &user=NAME override the URL's parts)
// Query values are percent-decoded. The PostgreSQL password comes from PGPASSWORD or the
// pgpass file, never from the command line.

#include "data/sqldataset.h"
#include "foundation/dataset.h"

#include <QString>

#include <memory>
#include <vector>

namespace kv::cli {

struct TOpenedSource {
    // Declared first so that it outlives the data set that reads through it.
    std::shared_ptr<TSqlConnection> Connection; // for SQL sources
    std::unique_ptr<TDataSet> DataSet;
};

// Makes the data set (not opened). Raises Exception with a one-line reason for a source text
// that names nothing usable (a missing file, no table or query).
TOpenedSource MakeSource(const QString& sourceText, const QString& name);

// Column types of a CSV source, read from a schema file: one column a line, NAME=TYPE, where
// TYPE is integer, largeint, float, date, datetime, boolean or string (without regard to case);
// blank lines and lines starting with '#' are skipped. Columns the schema leaves out are
// inferred from the data. Raises Exception naming the file and line of a bad line.
std::vector<TFieldDef> ReadCsvSchema(const QString& fileName);

// Gives a CSV source its schema, and after it was opened checks that every column the schema
// names is in the file. Raises Exception for a source that is not a CSV file and for a
// missing column.
void SetCsvSchema(TOpenedSource& source, std::vector<TFieldDef> schema);
void CheckCsvSchema(const TOpenedSource& source, const std::vector<TFieldDef>& schema,
                    const QString& schemaFile);

// The source text as it may be shown: a URL without its password.
QString SourceDisplayName(const QString& sourceText);

} // namespace kv::cli
