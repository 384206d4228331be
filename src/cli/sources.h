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

namespace kv::cli {

struct TOpenedSource {
    // Declared first so that it outlives the data set that reads through it.
    std::shared_ptr<TSqlConnection> Connection; // for SQL sources
    std::unique_ptr<TDataSet> DataSet;
};

// Makes the data set (not opened). Raises Exception with a one-line reason for a source text
// that names nothing usable (a missing file, no table or query).
TOpenedSource MakeSource(const QString& sourceText, const QString& name);

// The source text as it may be shown: a URL without its password.
QString SourceDisplayName(const QString& sourceText);

} // namespace kv::cli
