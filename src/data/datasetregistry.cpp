/*
 * Finds data sets by lower-cased name in one map and fills that map on demand. A name missing
 * there is matched against the connection's tables and views, then against the CSV files of the
 * folder, and the data set made for a match is stored through the owning Add. Resolver wraps this
 * lookup as a function.
 */
#include "data/datasetregistry.h"

#include <QDir>
#include <QFileInfo>

namespace kv {

TDataSetRegistry::TDataSetRegistry() = default;

TDataSetRegistry::~TDataSetRegistry() = default;

void TDataSetRegistry::Add(const QString& name, TDataSet* dataSet) {
    TEntry& entry = FEntries[name.toLower()];
    // Registering a name again destroys the data set owned under it, so pointers to it handed out
    // before become invalid.
    entry.Owned.reset();
    entry.DataSet = dataSet;
}

TDataSet* TDataSetRegistry::Add(const QString& name, std::unique_ptr<TDataSet> dataSet) {
    TEntry& entry = FEntries[name.toLower()];
    entry.Owned = std::move(dataSet);
    entry.DataSet = entry.Owned.get();
    return entry.DataSet;
}

void TDataSetRegistry::Remove(const QString& name) {
    FEntries.erase(name.toLower());
}

void TDataSetRegistry::SetCsvFolder(const QString& folder, TCsvEncoding encoding, char delimiter) {
    FCsvFolder = folder;
    FCsvEncoding = encoding;
    FCsvDelimiter = delimiter;
}

TDataSet* TDataSetRegistry::Find(const QString& name) {
    if (name.isEmpty())
        return nullptr;
    const QString key = name.toLower();
    if (auto it = FEntries.find(key); it != FEntries.end())
        return it->second.DataSet;

    if (FConnection) {
        for (const QString& table : FConnection->Tables()) {
            if (table.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            auto dataSet = std::make_unique<TSqlDataSet>(FConnection);
            dataSet->SetName(table);
            dataSet->SetTableName(table);
            // Stored under the requested name, so the next Find for it ends at the map without
            // listing the tables.
            return Add(name, std::move(dataSet));
        }
    }
    if (!FCsvFolder.isEmpty()) {
        const QDir folder(FCsvFolder);
        const QFileInfoList files =
            folder.entryInfoList({QStringLiteral("*.csv")}, QDir::Files | QDir::Readable);
        for (const QFileInfo& file : files) {
            // Just the last suffix is cut off: "sales.north.csv" answers to "sales.north".
            if (file.completeBaseName().compare(name, Qt::CaseInsensitive) != 0)
                continue;
            auto dataSet = std::make_unique<TCsvDataSet>();
            dataSet->SetName(file.completeBaseName());
            dataSet->SetFileName(file.absoluteFilePath());
            dataSet->SetEncoding(FCsvEncoding);
            dataSet->SetDelimiter(FCsvDelimiter);
            return Add(name, std::move(dataSet));
        }
    }
    return nullptr;
}

std::function<TDataSet*(const QString&)> TDataSetRegistry::Resolver() {
    // The callback holds a bare this, so the registry must outlive it.
    return [this](const QString& name) { return Find(name); };
}

} // namespace kv
