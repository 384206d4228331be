/*
 * Keeps a table in memory as packed, fixed-width records and moves a single cursor over them. A
 * column is described by parallel lists of names, captions, storage classes and offsets, which
 * share one index, so they must grow together and stay fixed while records exist. Opening turns
 * the storage classes into offsets, and typed access then goes through FieldPtr, which adds the
 * column's offset to the address of the current record. String columns hold owned raw pointers, so
 * they have to be freed before the record store is cleared or dropped.
 */
#include "foundation/datasetarray.h"

#include "foundation/dataset.h"
#include "foundation/exceptions.h"

#include <cmath>
#include <cstring>

namespace kv {

namespace {

// Expects a storage class from NormalFieldType, not the declared type: an unreduced ftSmallint
// would fall to the default and take 8 bytes.
int storageSize(TFieldType storage) {
    switch (storage) {
    case ftInteger:
    case ftBoolean:
        return 4;
    case ftWideString:
        return static_cast<int>(sizeof(QString*));
    default: // float, currency, date-time
        return 8;
    }
}

template <class T> T load(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof(T)); // columns are packed, so not always aligned
    return value;
}

template <class T> void store(char* p, T value) {
    std::memcpy(p, &value, sizeof(T));
}

} // namespace

TDatasetArray::TDatasetArray() {
    FFields.SetCaseSensitive(false);
}

// The record store sees only bytes, so the strings are deleted here, while FRecords still exists;
// members are destroyed after this body.
TDatasetArray::~TDatasetArray() {
    ReleaseStrings();
}

void TDatasetArray::AddField(const QString& fieldName, TFieldType fieldType,
                             const QString& displayName) {
    if (Active())
        throw EArrayError(QStringLiteral("Нельзя добавить новое поле в активный набор данных"));
    if (FindField(fieldName) >= 0)
        return;
    // The pointer slot carries the enum value itself, not an address. GetFieldType casts it back,
    // so it must never be dereferenced or freed.
    FFields.AddPointer(fieldName, reinterpret_cast<void*>(static_cast<uintptr_t>(fieldType)));
    FDisplayNames.Add(displayName.isEmpty() ? fieldName : displayName);
    FFieldTypes.push_back(NormalFieldType(fieldType));
    FFieldCount = FFields.Count();
}

void TDatasetArray::Open() {
    if (Active() || FFieldCount == 0)
        return;
    FOffsets.SetCount(FFieldCount);
    int offset = 0;
    for (int i = 0; i < FFieldCount; ++i) {
        // Integer, string and float columns get offsets 0, 4 and 12 and a record size of 20 where
        // pointers take 8 bytes.
        FOffsets.QuickPutItem(i, offset);
        offset += storageSize(FFieldTypes[static_cast<std::size_t>(i)]);
    }
    FRecordSize = offset;
    FRecords = std::make_unique<TRecordArray>(FRecordSize);
    FPosition = -1;
    FEOF = true;
    FCurRecord = nullptr;
}

void TDatasetArray::SetActive(bool value) {
    if (value) {
        Open();
    } else if (Active()) {
        ReleaseStrings();
        FRecords.reset();
        FPosition = -1;
        FEOF = true;
        FCurRecord = nullptr;
    }
}

// Slots are set to null after deletion, so a second pass over the same records does no harm.
void TDatasetArray::ReleaseStrings() {
    if (!FRecords)
        return;
    for (int f = 0; f < FFieldCount; ++f) {
        if (FFieldTypes[static_cast<std::size_t>(f)] != ftWideString)
            continue;
        const int offset = FOffsets.QuickGetItem(f);
        for (int r = 0; r < FRecords->Count(); ++r) {
            char* p = static_cast<char*>(FRecords->QuickItemPtr(r)) + offset;
            delete load<QString*>(p);
            store<QString*>(p, nullptr);
        }
    }
}

void TDatasetArray::Clear() {
    if (!FRecords)
        return;
    ReleaseStrings();
    FRecords->Clear();
    FPosition = -1;
    FEOF = true;
    FCurRecord = nullptr;
}

// Does no range check: callers pass an index just returned by Add or already compared with
// RecordCount.
void TDatasetArray::SetCurrent(int position) {
    FPosition = position;
    FCurRecord = static_cast<char*>(FRecords->QuickItemPtr(position));
    FEOF = false;
}

void TDatasetArray::Append() {
    if (!FRecords)
        return;
    // String slots must start as null, because SetString takes any other value for a string it can
    // assign to.
    SetCurrent(FRecords->Add(nullptr));
}

void TDatasetArray::First() {
    if (RecordCount() > 0) {
        SetCurrent(0);
    } else {
        FPosition = -1;
        FCurRecord = nullptr;
        FEOF = true;
    }
}

void TDatasetArray::Next() {
    // Past the last record only FEOF changes. With three records and position 2, 3 < 3 fails, and
    // the getters go on reading record 2.
    if (FPosition + 1 < RecordCount())
        SetCurrent(FPosition + 1);
    else
        FEOF = true;
}

void TDatasetArray::SetPosition(int position) {
    if (position >= 0 && position < RecordCount())
        SetCurrent(position);
}

int TDatasetArray::FindField(const QString& name) const {
    return FFields.IndexOf(name);
}

QString TDatasetArray::GetFieldName(int field) const {
    return FFields.GetItem(field);
}

QString TDatasetArray::GetDisplayName(int field) const {
    return FDisplayNames.GetItem(field);
}

TFieldType TDatasetArray::GetFieldType(int field) const {
    return static_cast<TFieldType>(reinterpret_cast<uintptr_t>(FFields.GetPointer(field)));
}

TFieldType TDatasetArray::GetNormalFieldType(int field) const {
    if (field < 0 || field >= FFieldCount)
        RaiseArrayIndexError(field);
    return FFieldTypes[static_cast<std::size_t>(field)];
}

// The column check comes first because the offset lookup relies on a valid index. Without a
// current record FPosition is -1, and that is the index reported.
char* TDatasetArray::FieldPtr(int field, TFieldType storage) const {
    if (GetNormalFieldType(field) != storage)
        RaiseArrayError(kvGeneralArrayError);
    if (!FCurRecord)
        RaiseArrayIndexError(FPosition);
    return FCurRecord + FOffsets.QuickGetItem(field);
}

int32_t TDatasetArray::GetInteger(int field) const {
    return load<int32_t>(FieldPtr(field, ftInteger));
}

void TDatasetArray::SetInteger(int field, int32_t value) {
    store(FieldPtr(field, ftInteger), value);
}

double TDatasetArray::GetFloat(int field) const {
    return load<double>(FieldPtr(field, ftFloat));
}

void TDatasetArray::SetFloat(int field, double value) {
    store(FieldPtr(field, ftFloat), value);
}

double TDatasetArray::GetCurrency(int field) const {
    return load<double>(FieldPtr(field, ftCurrency));
}

// For example, 0.03125 scales to 312.5, rounds to the even 312 and is stored as 0.0312.
void TDatasetArray::SetCurrency(int field, double value) {
    // A currency keeps four decimal places, halves rounded to even.
    store(FieldPtr(field, ftCurrency), std::nearbyint(value * 10000.0) / 10000.0);
}

QDateTime TDatasetArray::GetDateTime(int field) const {
    return DaysToDateTime(load<double>(FieldPtr(field, ftDateTime)));
}

void TDatasetArray::SetDateTime(int field, const QDateTime& value) {
    store(FieldPtr(field, ftDateTime), DateTimeToDays(value));
}

bool TDatasetArray::GetBoolean(int field) const {
    return *FieldPtr(field, ftBoolean) != 0;
}

void TDatasetArray::SetBoolean(int field, bool value) {
    *FieldPtr(field, ftBoolean) = value ? 1 : 0;
}

QString TDatasetArray::GetString(int field) const {
    const QString* s = load<QString*>(FieldPtr(field, ftWideString));
    return s ? *s : QString();
}

// An existing string is overwritten in place, even by an empty value. A null slot is left alone
// for an empty value, so cells that never held text need no allocation.
void TDatasetArray::SetString(int field, const QString& value) {
    char* p = FieldPtr(field, ftWideString);
    if (QString* s = load<QString*>(p))
        *s = value;
    else if (!value.isEmpty())
        store(p, new QString(value));
}

} // namespace kv
