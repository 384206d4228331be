#pragma once
// A copy of the editable source columns of a cube, one row per fact (in fact order), kept only
// when the cube's options ask for it. Columns hold integers, floats, Booleans, date-times (as
// day numbers) or texts by the storage class of their field type.

#include "foundation/enumerations.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace kv {

class TEditableFields {
public:
    struct TColumn {
        QString FieldName;
        QString DisplayName;
        TFieldType FieldType = ftUnknown;
        TFieldType Storage = ftUnknown; // NormalFieldType(FieldType)
        std::vector<double> Numbers;    // integer, Boolean, float, currency, date-time
        std::vector<QString> Texts;     // wide string
    };

    // Ignored when a column of that name exists (without regard to case).
    void AddField(const QString& fieldName, TFieldType fieldType, const QString& displayName);
    int FindField(const QString& fieldName) const;
    int FieldCount() const { return static_cast<int>(FColumns.size()); }
    const TColumn& Column(int index) const { return FColumns[static_cast<size_t>(index)]; }
    int64_t RecordCount() const { return FRecordCount; }

    // Appends a row of nulls (0 or empty text).
    void Append();
    void SetValue(int64_t row, int column, const QVariant& value);
    QVariant Value(int64_t row, int column) const;
    // Drops every row; the columns stay.
    void Clear();

private:
    std::vector<TColumn> FColumns;
    int64_t FRecordCount = 0;
};

} // namespace kv
