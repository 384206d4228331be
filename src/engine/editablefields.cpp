/*
 * Keeps the table column by column, each column holding its rows in one of two vectors: texts in
 * Texts, every other storage class as doubles in Numbers. Append grows all columns by one row,
 * SetValue then fills single cells, and Value turns the stored double back into the column's type.
 */
#include "engine/editablefields.h"

namespace kv {

// Columns belong before the first Append: a new column starts with empty vectors and gets no
// entries for rows that already exist.
void TEditableFields::AddField(const QString& fieldName, TFieldType fieldType,
                               const QString& displayName) {
    if (FindField(fieldName) >= 0)
        return;
    TColumn c;
    c.FieldName = fieldName;
    c.DisplayName = displayName.isEmpty() ? fieldName : displayName;
    c.FieldType = fieldType;
    c.Storage = NormalFieldType(fieldType);
    FColumns.push_back(std::move(c));
}

int TEditableFields::FindField(const QString& fieldName) const {
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

void TEditableFields::Append() {
    // Only the vector that matches the storage class grows; the other stays empty.
    for (TColumn& c : FColumns) {
        if (c.Storage == ftWideString)
            c.Texts.emplace_back();
        else
            c.Numbers.push_back(0);
    }
    ++FRecordCount;
}

// Neither index is checked, so a -1 from FindField must be caught before. A value that QVariant
// can't turn into a number is stored as 0.
void TEditableFields::SetValue(int64_t row, int column, const QVariant& value) {
    TColumn& c = FColumns[static_cast<size_t>(column)];
    if (c.Storage == ftWideString)
        c.Texts[static_cast<size_t>(row)] = value.toString();
    else
        c.Numbers[static_cast<size_t>(row)] = value.toDouble();
}

QVariant TEditableFields::Value(int64_t row, int column) const {
    const TColumn& c = FColumns[static_cast<size_t>(column)];
    switch (c.Storage) {
    case ftWideString:
        return c.Texts[static_cast<size_t>(row)];
    // The cast drops any fraction: 3.7 set in an integer column reads back as 3.
    case ftInteger:
        return static_cast<qlonglong>(c.Numbers[static_cast<size_t>(row)]);
    case ftBoolean:
        return c.Numbers[static_cast<size_t>(row)] != 0;
    default:
        return c.Numbers[static_cast<size_t>(row)];
    }
}

void TEditableFields::Clear() {
    for (TColumn& c : FColumns) {
        c.Numbers.clear();
        c.Texts.clear();
    }
    FRecordCount = 0;
}

} // namespace kv
