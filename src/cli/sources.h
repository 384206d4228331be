#pragma once
// Sources named on velmora-cube's command line:
//   PATH.csv (any other text: a CSV file, its path taken as it is)
//   sqlite:PATH?table=T   sqlite:PATH?query=Q   sqlite:PATH with --query Q
//   postgresql://[USER@]HOST[:PORT]/DB?table=T   (or ?query=Q; &host=SOCKET_DIR, &port=N and
//   &user=NAME override the URL's parts)
// After "sqlite:" the first '?' ends the path; the path and every KEY=VALUE item (items
// joined by '&') are percent-decoded, so a '?' in the path is written %3F and a '&', '=' or
// '%' in a value %26, %3D, %25. A plain query needs no encoding with --query. The PostgreSQL
// password comes from PGPASSWORD or the pgpass file, never from the command line.

#include "data/csvdataset.h"
#include "data/sqldataset.h"
#include "foundation/dataset.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace kv::cli {

struct TOpenedSource {
    // Declared first so that it outlives the data set that reads through it.
    std::shared_ptr<TSqlConnection> Connection; // for SQL sources
    std::unique_ptr<TDataSet> DataSet;
    // The local file the data set reads (a CSV file, an SQLite database); empty for a server.
    QString FilePath;
};

// Makes the data set (not opened). PlainQuery, when not empty, is the SQL of an SQL source
// that names no table or query itself (--query). Raises Exception with a one-line reason for
// a source text that names nothing usable (a missing file, no table or query, both, an
// unknown parameter, a bad percent escape).
TOpenedSource MakeSource(const QString& sourceText, const QString& name,
                         const QString& plainQuery = {});

// True when both paths exist and are the same file (a symbolic or hard link, another
// spelling of the path).
bool SameFile(const QString& a, const QString& b);

// Column types of a CSV source, read from a schema file: one column a line, NAME=TYPE, where
// TYPE is integer, largeint, float, date, datetime, boolean or string (without regard to case);
// a date or datetime may be followed by its layout in Qt's date-format letters
// ("day=date MMM d yyyy"). Blank lines and lines starting with '#' are skipped. Columns the
// schema leaves out are inferred from the data. Raises Exception naming the file and line of a
// bad line.
struct TCsvSchema {
    std::vector<TFieldDef> Columns;
    std::vector<std::pair<QString, QString>> DateLayouts; // column, layout
    bool Empty() const { return Columns.empty(); }
};
TCsvSchema ReadCsvSchema(const QString& fileName);

// Gives a CSV source its schema, and after it was opened checks that every column the schema
// names is in the file. Raises Exception for a source that is not a CSV file and for a
// missing column.
void SetCsvSchema(TOpenedSource& source, TCsvSchema schema);
void CheckCsvSchema(const TOpenedSource& source, const TCsvSchema& schema,
                    const QString& schemaFile);

// The CSV encoding an --encoding value names; false with Error set for an unknown name.
bool ParseCsvEncodingOption(const QString& name, TCsvEncoding& encoding, QString& error);

// The source text as it may be shown: a URL without its password.
QString SourceDisplayName(const QString& sourceText);

} // namespace kv::cli
