#pragma once
// TDatasetArray: a small in-memory table of typed columns with a current record. Columns are
// added while the table is inactive; opening it lays the records out, and the typed getters and
// setters work on the current record. Not persisted.
//
// Record layout (in column order, no gaps): integer 4 bytes, Boolean 4 (one byte used), string
// 8 (a reference to a string the table owns; null is the empty string), float, currency and
// date-time 8 (doubles; a date-time as days since 30 December 1899, a currency rounded to four
// decimal places).
//
// Errors (EArrayError): kvArrayIndexOutOfRange for a column index out of range or a typed access
// without a current record (the offending index); kvGeneralArrayError for a getter or setter
// that does not match the column's storage class; "Нельзя добавить новое поле в активный набор
// данных" for AddField while active.

#include "foundation/enumerations.h"
#include "foundation/stringarrays.h"
#include "foundation/typedarrays.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TDatasetArray {
public:
    TDatasetArray();
    ~TDatasetArray();
    TDatasetArray(const TDatasetArray&) = delete;
    TDatasetArray& operator=(const TDatasetArray&) = delete;

    // Adds a column; nothing when the name exists (without regard to case). DisplayName
    // defaults to FieldName.
    void AddField(const QString& fieldName, TFieldType fieldType,
                  const QString& displayName = QString());
    // Lays the records out and creates the (empty) record store; nothing without columns or
    // when already active.
    void Open();
    bool Active() const { return FRecords != nullptr; }
    // False drops the records.
    void SetActive(bool value);
    // Releases the strings of every record and removes the records; stays active.
    void Clear();

    // Adds a zeroed record (empty strings) and makes it current.
    void Append();
    void First();
    void Next();
    bool Eof() const { return FEOF; }
    // The current record's index, -1 when there is none.
    int Position() const { return FPosition; }
    // Indexes outside 0..RecordCount - 1 are ignored.
    void SetPosition(int position);
    int RecordCount() const { return FRecords ? FRecords->Count() : 0; }

    int FieldCount() const { return FFieldCount; }
    // Column index of Name (without regard to case), or -1.
    int FindField(const QString& name) const;
    QString GetFieldName(int field) const;
    QString GetDisplayName(int field) const;
    // The data-set type given to AddField / its storage class (NormalFieldType).
    TFieldType GetFieldType(int field) const;
    TFieldType GetNormalFieldType(int field) const;

    // Typed access to a column of the current record.
    int32_t GetInteger(int field) const;
    void SetInteger(int field, int32_t value);
    double GetFloat(int field) const;
    void SetFloat(int field, double value);
    double GetCurrency(int field) const;
    void SetCurrency(int field, double value);
    QDateTime GetDateTime(int field) const;
    void SetDateTime(int field, const QDateTime& value);
    bool GetBoolean(int field) const;
    void SetBoolean(int field, bool value);
    QString GetString(int field) const;
    void SetString(int field, const QString& value);

private:
    // The address of Field in the current record after checking the column, its storage
    // class and that there is a current record.
    char* FieldPtr(int field, TFieldType storage) const;
    void ReleaseStrings();
    void SetCurrent(int position);

    std::unique_ptr<TRecordArray> FRecords;
    TWideStringArray FFields; // column names; the paired pointer holds the TFieldType
    TWideStringArray FDisplayNames;
    std::vector<TFieldType> FFieldTypes; // storage class of each column
    TIntegerArray FOffsets;
    int FPosition = -1;
    bool FEOF = true;
    char* FCurRecord = nullptr;
    int FRecordSize = 0;
    int FFieldCount = 0;
};

} // namespace kv
