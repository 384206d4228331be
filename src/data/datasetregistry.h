#pragma once
// Data sets by name, for resolving the dimension tables that a cube description names. Names
// compare without regard to case. A name that nobody registered is looked up, in this order, as
// a table or view of the registry's database and as a file "<name>.csv" in its CSV folder; the
// data sets made for such names are owned by the registry and reused.
//
// A name from a document never reaches SQL or a path as text: it only selects among the tables
// that the database lists and the files that the folder holds.

#include "data/csvdataset.h"
#include "data/sqldataset.h"

#include <functional>
#include <map>
#include <memory>

namespace kv {

class TDataSetRegistry {
public:
    TDataSetRegistry();
    ~TDataSetRegistry();
    TDataSetRegistry(const TDataSetRegistry&) = delete;
    TDataSetRegistry& operator=(const TDataSetRegistry&) = delete;

    // A data set that the caller keeps alive for as long as the registry is used.
    void Add(const QString& name, TDataSet* dataSet);
    // A data set that the registry owns; returns it.
    TDataSet* Add(const QString& name, std::unique_ptr<TDataSet> dataSet);
    void Remove(const QString& name);

    void SetDatabase(std::shared_ptr<TSqlConnection> connection) {
        FConnection = std::move(connection);
    }
    void SetCsvFolder(const QString& folder, TCsvEncoding encoding = TCsvEncoding::Auto,
                      char delimiter = 0);

    // The data set of that name, or nullptr. Raises EDatabaseError when the database cannot
    // be reached.
    TDataSet* Find(const QString& name);
    // Find as a callback for a cube's OnGetDataSet.
    std::function<TDataSet*(const QString&)> Resolver();

private:
    struct TEntry {
        TDataSet* DataSet = nullptr;
        std::unique_ptr<TDataSet> Owned;
    };
    std::map<QString, TEntry> FEntries; // by lower-case name
    std::shared_ptr<TSqlConnection> FConnection;
    QString FCsvFolder;
    TCsvEncoding FCsvEncoding = TCsvEncoding::Auto;
    char FCsvDelimiter = 0;
};

} // namespace kv
