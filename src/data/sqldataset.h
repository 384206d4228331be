#pragma once
// A table or a query of an SQL database as a read-only data set, through QtSql: SQLite by file
// path (the embedded default) and PostgreSQL by host, port, database and user.
//
// A table name is quoted as an identifier (a "schema.table" name as two), so a name from a
// document can never change the statement. A query is the user's own text and runs as given.
// The PostgreSQL password is never passed by this program: the client library takes it from
// the PGPASSWORD environment variable or the pgpass file (PGPASSFILE, else ~/.pgpass).
//
// Records are read forward only, so memory does not grow with the result; moving back
// re-executes the statement and reads forward to the record.

#include "foundation/dataset.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>

namespace kv {

enum class TSqlDriver : uint8_t { SQLite, PostgreSQL };

struct TSqlConnectionParams {
    TSqlDriver Driver = TSqlDriver::SQLite;
    QString DatabasePath; // SQLite: the database file
    QString Host;         // PostgreSQL: a host name, or the directory of a Unix socket
    int Port = 5432;
    QString Database;
    QString User;
};

// One open database connection, shared by the data sets that read from it. Needs a
// QCoreApplication (the drivers are plugins).
class TSqlConnection {
public:
    explicit TSqlConnection(TSqlConnectionParams params);
    ~TSqlConnection();
    TSqlConnection(const TSqlConnection&) = delete;
    TSqlConnection& operator=(const TSqlConnection&) = delete;

    const TSqlConnectionParams& Params() const { return FParams; }
    // Connects when not connected; raises EDatabaseError with the driver's reason.
    QSqlDatabase& Database();
    // The tables of the database.
    QStringList Tables();

private:
    TSqlConnectionParams FParams;
    QString FConnectionName;
    QSqlDatabase FDatabase;
};

// Name as an SQL identifier: each '.'-separated part in double quotes with quotes doubled.
// Raises EDatabaseError for an empty name or part, or a name holding a NUL character.
QString QuoteSqlIdentifier(const QString& name);

class TSqlDataSet : public TDataSet {
public:
    explicit TSqlDataSet(std::shared_ptr<TSqlConnection> connection);
    ~TSqlDataSet() override;

    TSqlConnection& Connection() const { return *FConnection; }
    // Reads a whole table (the last of SetTableName and SetSQL wins); only while closed.
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& tableName);
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& sql);

protected:
    void InternalInitFieldDefs(TFieldDefs& defs) override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalRewind() override;
    bool InternalNext() override;
    int64_t InternalRecordCount() override;

    bool FieldIsNull(int fieldNo) const override;
    QVariant FieldValue(int fieldNo) const override;
    QString FieldString(int fieldNo) const override;
    int64_t FieldInteger(int fieldNo) const override;
    double FieldFloat(int fieldNo) const override;
    bool FieldBoolean(int fieldNo) const override;
    QDateTime FieldDateTime(int fieldNo) const override;

private:
    QString statement() const;
    std::unique_ptr<QSqlQuery> execute() const;
    [[noreturn]] void badValue(int fieldNo, const char* what) const;

    // The rows read ahead on a thread of their own, over a connection of their own, while the
    // caller works on the ones read before: a read from the first record on, of an SQLite file,
    // with threads to spare. Any other move of the cursor ends it.
    struct TReadAhead;
    bool readAheadNext();
    QVariant value(int fieldNo) const;
    std::unique_ptr<TReadAhead> FReadAhead;
    const QVariant* FRow = nullptr; // the current record's values while reading ahead

    std::shared_ptr<TSqlConnection> FConnection;
    QString FTableName;
    QString FSQL;
    const QSqlQuery& current() const;

    mutable std::unique_ptr<QSqlQuery> FQuery;
    bool FFresh = false;            // FQuery was executed and not yet read
    mutable bool FPastEnd = false;  // FQuery went past the last record, FPosition
    mutable int64_t FPosition = -1; // record FQuery stands on
    int64_t FRecordCount = -1;
};

} // namespace kv
