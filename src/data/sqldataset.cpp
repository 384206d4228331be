/*
 * Runs a table read or a query through QtSql and gives out its rows one at a time. Reading the
 * field definitions executes the statement, and that execution is kept for the open that follows.
 * From the first record on, an SQLite file can be read by a background thread that fills a bounded
 * queue; otherwise rows come straight from the query. The value accessors take a field from
 * whichever source is active and convert it. FFresh, FPastEnd and FPosition record where the query
 * stands, and the cursor routines must keep them in step.
 */
#include "data/sqldataset.h"

#include "data/csvvalues.h"
#include "foundation/workerthreads.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kv {

namespace {

// QtSql keeps connections by name for the whole process, so each connection needs a name of its
// own. The counter is atomic because reader threads make connections too.
QAtomicInteger<int> connectionCounter;

[[noreturn]] void raise(const QString& text) {
    throw EDatabaseError(text);
}

// Field type of a column that SQLite declares with TypeName, by the affinity rules plus the
// names that carry a date, a time or a Boolean.
TFieldType sqliteDeclaredType(const QString& typeName, int& size) {
    const QString t = typeName.toUpper();
    size = 0;
    const qsizetype open = t.indexOf(QLatin1Char('('));
    // The first number in the parentheses is the size: "VARCHAR(20)" gives 20 and "DECIMAL(10,2)"
    // gives 10. Text that is not a number gives 0, which counts as no size.
    if (open >= 0)
        size = t.mid(open + 1, t.indexOf(QLatin1Char(')'), open) - open - 1)
                   .section(QLatin1Char(','), 0, 0)
                   .trimmed()
                   .toInt();
    const auto has = [&t](const char* part) { return t.contains(QLatin1String(part)); };
    if (has("BOOL"))
        return ftBoolean;
    // These tests look for parts of the name, so the longer names must come first: "DATETIME" also
    // contains DATE and TIME, and "TIMESTAMP" contains TIME.
    if (has("DATETIME") || has("TIMESTAMP"))
        return ftDateTime;
    if (has("DATE"))
        return ftDate;
    if (has("TIME"))
        return ftTime;
    if (has("INT")) {
        // "BIGINT" and "SMALLINT" contain INT as well, so the widths are told apart before the
        // plain integer is assumed.
        if (has("BIGINT") || has("INT8") || has("BIG INT"))
            return ftLargeint;
        if (has("SMALLINT") || has("INT2") || has("TINYINT"))
            return ftSmallint;
        return ftInteger;
    }
    if (has("CHAR") || has("CLOB") || has("TEXT"))
        return ftWideString;
    if (has("BLOB"))
        return ftBlob;
    if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL"))
        return ftFloat;
    // Unknown makes the caller fall back on the type that the driver reports.
    return ftUnknown;
}

// Field type of a column as the driver reports it.
TFieldType driverType(const QSqlField& field) {
    switch (field.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ftInteger;
    // An unsigned 32-bit value can reach 4294967295, beyond the signed 32-bit limit of 2147483647,
    // so it needs the large type.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return ftLargeint;
    case QMetaType::Float:
    case QMetaType::Double:
        return ftFloat;
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QString:
        return ftWideString;
    case QMetaType::QByteArray:
        return ftBlob;
    default:
        return ftUnknown;
    }
}

} // namespace

QString QuoteSqlIdentifier(const QString& name) {
    if (name.isEmpty() || name.contains(QChar(0)))
        raise(QStringLiteral("Invalid table name \"%1\"").arg(name));
    QStringList parts;
    // The name main.my"t becomes "main"."my""t". A leading, trailing or doubled dot leaves an
    // empty part and raises.
    for (QString part : name.split(QLatin1Char('.'))) {
        if (part.isEmpty())
            raise(QStringLiteral("Invalid table name \"%1\"").arg(name));
        part.replace(QLatin1Char('"'), QLatin1String("\"\""));
        parts.append(QLatin1Char('"') + part + QLatin1Char('"'));
    }
    return parts.join(QLatin1Char('.'));
}

// --- connection ----------------------------------------------------------------------------

TSqlConnection::TSqlConnection(TSqlConnectionParams params)
    : FParams(std::move(params)),
      FConnectionName(
          QStringLiteral("velmora-sql-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

TSqlConnection::~TSqlConnection() {
    if (FDatabase.isValid()) {
        FDatabase.close();
        // removeDatabase expects that no QSqlDatabase object still refers to the connection, so
        // the member is emptied before the name is removed.
        FDatabase = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnectionName);
    }
}

QSqlDatabase& TSqlConnection::Database() {
    if (FDatabase.isValid() && FDatabase.isOpen())
        return FDatabase;
    // A handle set up by an earlier call keeps its settings and is just opened again.
    if (!FDatabase.isValid()) {
        const bool sqlite = FParams.Driver == TSqlDriver::SQLite;
        FDatabase = QSqlDatabase::addDatabase(
            sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), FConnectionName);
        if (!FDatabase.isValid())
            raise(QStringLiteral("The SQL driver %1 is not available")
                      .arg(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL")));
        if (sqlite) {
            if (FParams.DatabasePath.isEmpty())
                raise(QStringLiteral("No SQLite database file given"));
            FDatabase.setDatabaseName(FParams.DatabasePath);
            // A data source is only read: opening must neither create nor change the file.
            FDatabase.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        } else {
            FDatabase.setHostName(FParams.Host);
            FDatabase.setPort(FParams.Port);
            FDatabase.setDatabaseName(FParams.Database);
            FDatabase.setUserName(FParams.User);
        }
    }
    if (!FDatabase.open()) {
        const QString where = FParams.Driver == TSqlDriver::SQLite
                                  ? FParams.DatabasePath
                                  : QStringLiteral("%1@%2:%3/%4")
                                        .arg(FParams.User, FParams.Host)
                                        .arg(FParams.Port)
                                        .arg(FParams.Database);
        raise(QStringLiteral("Cannot connect to the database %1: %2")
                  .arg(where, FDatabase.lastError().text()));
    }
    return FDatabase;
}

QStringList TSqlConnection::Tables() {
    // Views are listed after the tables, so a lookup by name can find either. The first call may
    // have to connect and can therefore raise.
    return Database().tables(QSql::Tables) + Database().tables(QSql::Views);
}

// --- data set ------------------------------------------------------------------------------

TSqlDataSet::TSqlDataSet(std::shared_ptr<TSqlConnection> connection)
    : FConnection(std::move(connection)) {}

// Batches of rows, each the values of its rows one after the other, filled by the reader
// thread; a few batches ahead at most, so that memory stays bounded.
struct TSqlDataSet::TReadAhead {
    // At most four batches wait in the queue, one more is being read and one is being filled:
    // about 6 * 4096 = 24576 rows in memory, however long the result is.
    static constexpr size_t kBatchRows = 4096;
    static constexpr size_t kMaxBatches = 4;
    // Guards Batches, Done, Stop and Error. Current and Next belong to the consuming thread alone,
    // and Columns is set before the reader starts, so these need no lock.
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::vector<QVariant>> Batches;
    bool Done = false;
    bool Stop = false;
    QString Error;
    std::vector<QVariant> Current; // the batch being read
    size_t Next = 0;               // of its values
    size_t Columns = 0;
    std::thread Reader;

    // Body of the reader thread. It opens its own connection because a QtSql connection may be
    // used only in the thread that created it. An exception leaving a thread function would end
    // the program, so failures are turned into text that readAheadNext raises on the caller's
    // side.
    void Read(const TSqlConnectionParams& params, const QString& text) {
        QString error;
        try {
            TSqlConnection connection(params);
            QSqlQuery query(connection.Database());
            query.setForwardOnly(true);
            if (!query.exec(text)) {
                error =
                    QStringLiteral("Cannot read the next record: %1").arg(query.lastError().text());
            } else {
                std::vector<QVariant> batch;
                batch.reserve(kBatchRows * Columns);
                // Queues the full batch and starts a new one; false means that the data set no
                // longer wants rows.
                auto hand = [&] {
                    std::unique_lock<std::mutex> hold(Lock);
                    // Stop is part of the condition so that a reader blocked on a full queue wakes
                    // up when the read-ahead is destroyed.
                    Changed.wait(hold, [&] { return Stop || Batches.size() < kMaxBatches; });
                    if (Stop)
                        return false;
                    Batches.push_back(std::move(batch));
                    Changed.notify_all();
                    batch = {};
                    batch.reserve(kBatchRows * Columns);
                    return true;
                };
                bool going = true;
                while (going && query.next()) {
                    for (size_t c = 0; c < Columns; ++c)
                        batch.push_back(query.value(static_cast<int>(c)));
                    // The batch counts values, not rows: with 3 columns it is full at 12288. Zero
                    // columns would make an empty batch look full, which is why InternalNext
                    // starts a reader only when there are fields.
                    if (batch.size() == kBatchRows * Columns)
                        going = hand();
                }
                // next() returns false both at the end and on a failure; the query's last error
                // tells them apart.
                if (going && query.lastError().isValid())
                    error = QStringLiteral("Cannot read the next record: %1")
                                .arg(query.lastError().text());
                // The remainder is handed over even after an error, so the rows read before it
                // still reach the caller. A result of 10000 rows arrives as 4096, 4096 and 1808.
                if (going && !batch.empty())
                    hand();
            }
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error =
                QStringLiteral("Cannot read the next record: %1").arg(QString::fromUtf8(e.what()));
        }
        // Error and Done are published together, after the last batch, so a consumer that sees
        // Done and an empty queue has the complete outcome.
        const std::lock_guard<std::mutex> hold(Lock);
        Error = error;
        Done = true;
        Changed.notify_all();
    }
    ~TReadAhead() {
        {
            // Stop is set under the lock so that a reader about to wait cannot miss it. The join
            // must follow, as the thread uses this object's members; it lasts until the reader
            // next hands over a batch or finishes.
            const std::lock_guard<std::mutex> hold(Lock);
            Stop = true;
        }
        Changed.notify_all();
        if (Reader.joinable())
            Reader.join();
    }
};

TSqlDataSet::~TSqlDataSet() {
    // Closing has to happen here: once the base destructor runs, virtual calls no longer reach
    // this class's overrides.
    Close();
}

bool TSqlDataSet::readAheadNext() {
    TReadAhead& r = *FReadAhead;
    if (r.Next >= r.Current.size()) {
        std::unique_lock<std::mutex> hold(r.Lock);
        r.Changed.wait(hold, [&] { return !r.Batches.empty() || r.Done; });
        // Queued batches are served before Done or Error counts, so an error surfaces only after
        // the rows that preceded it. Calling again at the end returns false again and changes
        // nothing.
        if (r.Batches.empty()) {
            if (!r.Error.isEmpty())
                raise(r.Error);
            return false; // the last record's values stay
        }
        r.Current = std::move(r.Batches.front());
        r.Batches.pop_front();
        r.Next = 0;
        // Taking a batch made room, which a reader waiting on a full queue has to be told.
        r.Changed.notify_all();
    }
    // FRow points into Current and holds until a later batch replaces it. With 3 columns the third
    // row of a batch starts at value 6.
    FRow = r.Current.data() + r.Next;
    r.Next += r.Columns;
    ++FPosition;
    return true;
}

QVariant TSqlDataSet::value(int fieldNo) const {
    // While reading ahead FQuery does not follow the cursor, so the values must come from FRow,
    // which is null until a record has been read.
    if (FReadAhead)
        return FRow[fieldNo];
    return current().value(fieldNo);
}

void TSqlDataSet::SetTableName(const QString& tableName) {
    if (Active())
        raise(QStringLiteral("Cannot perform this operation on an open dataset"));
    FTableName = tableName;
    FSQL.clear();
    FRecordCount = -1;
    // A query kept from reading the definitions belongs to the old source; left here, InternalOpen
    // would read its rows for the new one.
    FQuery.reset();
    FFresh = false;
    FieldDefsChanged();
}

void TSqlDataSet::SetSQL(const QString& sql) {
    if (Active())
        raise(QStringLiteral("Cannot perform this operation on an open dataset"));
    FSQL = sql;
    // statement() looks at the table name first, so it must be empty for the query to take effect.
    FTableName.clear();
    FRecordCount = -1;
    FQuery.reset();
    FFresh = false;
    FieldDefsChanged();
}

QString TSqlDataSet::statement() const {
    if (!FTableName.isEmpty())
        return QStringLiteral("SELECT * FROM ") + QuoteSqlIdentifier(FTableName);
    if (FSQL.trimmed().isEmpty())
        raise(QStringLiteral("No table name or query given"));
    return FSQL;
}

std::unique_ptr<QSqlQuery> TSqlDataSet::execute() const {
    const QString text = statement();
    auto query = std::make_unique<QSqlQuery>(FConnection->Database());
    // Must be set before exec; it spares the driver from caching rows that are never revisited.
    query->setForwardOnly(true);
    if (!query->exec(text)) {
        const QString what = FTableName.isEmpty() ? QStringLiteral("the query") : FTableName;
        raise(QStringLiteral("Cannot read %1: %2").arg(what, query->lastError().text()));
    }
    return query;
}

void TSqlDataSet::InternalInitFieldDefs(TFieldDefs& defs) {
    // The columns are known only from an executed statement, so even asking for the definitions
    // runs the query.
    auto query = execute();
    const QSqlRecord record = query->record();
    sqlite3_stmt* statement = nullptr;
    if (FConnection->Params().Driver == TSqlDriver::SQLite) {
        // The driver's handle is a variant, and its type name is checked before the cast to the
        // SQLite statement pointer. The query keeps ownership, so the pointer is used only while
        // the query lives here.
        const QVariant handle = query->result()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0)
            statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
    }
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        TFieldType type = ftUnknown;
        int size = 0;
        // SQLite's driver types a column by its first value; the declared type says more.
        if (statement && i < sqlite3_column_count(statement))
            if (const char* declared = sqlite3_column_decltype(statement, i))
                type = sqliteDeclaredType(QString::fromUtf8(declared), size);
        // An expression such as COUNT(*) has no declared type, so the driver's type decides, and
        // wide string is the last resort.
        if (type == ftUnknown) {
            type = driverType(field);
            if (statement && type == ftInteger)
                type = ftLargeint; // an SQLite integer without a declared type has 64 bits
            if (type == ftUnknown)
                type = ftWideString;
        }
        if (FieldStorage(type) == TFieldStorage::Text && size == 0 && field.length() > 0)
            size = field.length();
        defs.Add(field.name(), type, size, field.requiredStatus() == QSqlField::Required);
    }
    // Opening right after reading the definitions reads this execution.
    if (!Active()) {
        FQuery = std::move(query);
        FFresh = true;
    }
}

void TSqlDataSet::InternalOpen() {
    // Only an execution that nobody has read from can be taken over; otherwise its first records
    // would be missing.
    if (!FQuery || !FFresh)
        FQuery = execute();
    FFresh = true;
    FPastEnd = false;
    FPosition = -1;
}

void TSqlDataSet::InternalClose() {
    // Destroying the read-ahead joins its thread and frees the rows that FRow points to, so FRow
    // is cleared with it.
    FReadAhead.reset();
    FRow = nullptr;
    FQuery.reset();
    FFresh = false;
    FPosition = -1;
}

void TSqlDataSet::InternalRewind() {
    // Nothing has been read from this execution, so it still stands before the first record and
    // need not run again.
    if (FFresh && FPosition == -1)
        return;
    if (FReadAhead) {
        FReadAhead.reset();
        FRow = nullptr;
    }
    // A forward-only result cannot go back, so the statement runs again. With FFresh set and the
    // position at -1, the next read may start a new read-ahead.
    FQuery = execute();
    FFresh = true;
    FPastEnd = false;
    FPosition = -1;
}

bool TSqlDataSet::InternalNext() {
    if (FReadAhead)
        return readAheadNext();
    // A read from the first record of an SQLite file reads ahead when a thread is to spare (a
    // second connection to the file sees what this one sees; one to a database in memory
    // would not).
    if (FFresh && FPosition == -1 && WorkerThreadCount() > 1 &&
        FConnection->Params().Driver == TSqlDriver::SQLite &&
        QFileInfo(FConnection->Params().DatabasePath).isFile() && FieldDefs().Count() > 0) {
        auto ahead = std::make_unique<TReadAhead>();
        // Rows are cut from the flat batches by this count, so it must equal the number of values
        // the reader stores for each row.
        ahead->Columns = static_cast<size_t>(FieldDefs().Count());
        const TSqlConnectionParams params = FConnection->Params();
        const QString text = statement();
        TReadAhead* reader = ahead.get();
        try {
            // The parameters and the statement are captured by value, so the thread shares nothing
            // with the data set but the read-ahead object. The bare pointer stays good when the
            // unique_ptr moves into FReadAhead, since the object itself does not move.
            ahead->Reader = std::thread([reader, params, text] { reader->Read(params, text); });
            FReadAhead = std::move(ahead);
            FFresh = false;
            return readAheadNext();
        } catch (const std::system_error&) {
            // No thread to be had: read here.
        }
    }
    // Cleared before the read, so that even an empty result or a failure makes a later rewind or
    // open execute again.
    FFresh = false;
    if (!FQuery->next()) {
        if (FQuery->lastError().isValid())
            raise(
                QStringLiteral("Cannot read the next record: %1").arg(FQuery->lastError().text()));
        // A forward-only result has no current record past its end; the last one is read again
        // only if someone asks for its values.
        FPastEnd = FPosition >= 0;
        return false;
    }
    ++FPosition;
    return true;
}

const QSqlQuery& TSqlDataSet::current() const {
    // After five records FPosition is 4 and the query is past its end: the statement runs again
    // and five calls of next() bring it back to record 4. If the statement now returns fewer rows,
    // the loop stops early with FPosition at the last one found. When execute raises, nothing has
    // changed yet and the next access tries again.
    if (FPastEnd) {
        const int64_t last = FPosition;
        FQuery = execute();
        FPosition = -1;
        while (FPosition < last && FQuery->next())
            ++FPosition;
        FPastEnd = false;
    }
    return *FQuery;
}

int64_t TSqlDataSet::InternalRecordCount() {
    // The count is kept, also across closing and reopening, until the table name or the query is
    // set again.
    if (FRecordCount >= 0)
        return FRecordCount;
    // A separate query object leaves the cursor of FQuery where it is.
    QSqlQuery count(FConnection->Database());
    // The user's query is counted as a subquery. One that ends in a semicolon is no longer valid
    // inside the parentheses and takes the -1 path below, which is not remembered, so the next
    // call tries again.
    const QString from = FTableName.isEmpty()
                             ? QStringLiteral("(") + FSQL + QStringLiteral(") AS velmora_count")
                             : QuoteSqlIdentifier(FTableName);
    if (count.exec(QStringLiteral("SELECT COUNT(*) FROM ") + from) && count.next()) {
        FRecordCount = count.value(0).toLongLong();
        return FRecordCount;
    }
    return -1; // a statement that cannot be wrapped: count by reading
}

void TSqlDataSet::badValue(int fieldNo, const char* what) const {
    // Positions count from 0 and the message from 1. Name, value and kind go in through one arg
    // call, so a value that contains "%5" is not taken for a place marker.
    raise(QStringLiteral("%1: record %2, field '%3': '%4' is not a valid %5")
              .arg(FTableName.isEmpty() ? QStringLiteral("query") : FTableName)
              .arg(FPosition + 1)
              .arg(FieldDefs()[fieldNo].Name, value(fieldNo).toString(), QLatin1String(what)));
}

bool TSqlDataSet::FieldIsNull(int fieldNo) const {
    if (FReadAhead)
        return FRow[fieldNo].isNull();
    return current().isNull(fieldNo);
}

QVariant TSqlDataSet::FieldValue(int fieldNo) const {
    return value(fieldNo);
}

QString TSqlDataSet::FieldString(int fieldNo) const {
    return value(fieldNo).toString();
}

int64_t TSqlDataSet::FieldInteger(int fieldNo) const {
    const QVariant v = value(fieldNo);
    bool ok = false;
    // Text is converted as a whole: "42" gives 42, while "42x" raises.
    const qlonglong result = v.toLongLong(&ok);
    if (!ok)
        badValue(fieldNo, "integer value");
    return result;
}

double TSqlDataSet::FieldFloat(int fieldNo) const {
    const QVariant v = value(fieldNo);
    bool ok = false;
    const double result = v.toDouble(&ok);
    if (!ok)
        badValue(fieldNo, "floating point value");
    return result;
}

bool TSqlDataSet::FieldBoolean(int fieldNo) const {
    const QVariant v = value(fieldNo);
    // Text is parsed here because QVariant::toBool takes nearly every non-empty text for true,
    // "no" included. Other types go through toBool, where zero is false and other numbers are
    // true.
    if (v.typeId() == QMetaType::QString) {
        const QByteArray text = v.toString().toUtf8();
        bool result = false;
        if (!csv::ParseBoolean(text.constData(), static_cast<size_t>(text.size()), result))
            badValue(fieldNo, "boolean value");
        return result;
    }
    return v.toBool();
}

QDateTime TSqlDataSet::FieldDateTime(int fieldNo) const {
    const QVariant v = value(fieldNo);
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        // The wall-clock value, whatever zone the driver attached to it.
        const QDateTime dt = v.toDateTime();
        return MakeDateTime(dt.date(), dt.time());
    }
    case QMetaType::QDate:
        return MakeDateTime(v.toDate());
    case QMetaType::QTime:
        // A time alone is put on a fixed day, the same as for time text below, so that times from
        // both paths compare with each other.
        return MakeDateTime(QDate(1899, 12, 30), v.toTime());
    default:
        break;
    }
    // SQLite keeps dates as ISO text.
    const QByteArray text = v.toString().toUtf8();
    QDate date;
    QTime time;
    // "2024-03-05" gives midnight of that day and "2024-03-05 14:30" gives half past two in the
    // afternoon.
    if (csv::ParseDateTime(text.constData(), static_cast<size_t>(text.size()), date, time))
        return MakeDateTime(date, time);
    // Text such as "14:30:00" has no date and fails above; it is accepted only in a field defined
    // as a time and raises in others.
    if (FieldDefs()[fieldNo].DataType == ftTime) {
        const QTime t = QTime::fromString(v.toString(), Qt::ISODate);
        if (t.isValid())
            return MakeDateTime(QDate(1899, 12, 30), t);
    }
    badValue(fieldNo, "date and time");
}

} // namespace kv
