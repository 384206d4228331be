/*
 * Steps through the rows with one index, FRow, which the field readers use unchecked, so they need
 * a current record.
 */
#include "common/testtable.h"

namespace kv::test {

TTestTable::TTestTable(QString name, std::vector<TColumn> columns,
                       std::vector<std::vector<QVariant>> rows)
    : FColumns(std::move(columns)), FRows(std::move(rows)) {
    SetName(name);
}

// Closes here because virtual calls made from the base destructor would no longer reach this
// class's overrides.
TTestTable::~TTestTable() {
    Close();
}

void TTestTable::InternalInitFieldDefs(TFieldDefs& defs) {
    defs.Clear();
    for (const TColumn& c : FColumns)
        defs.Add(c.Name, c.Type, c.Type == ftWideString ? 100 : 0);
}

bool TTestTable::InternalNext() {
    // With three rows FRow stops at 2, so the last row stays readable; without rows it stays at
    // -1.
    if (FRow + 1 >= static_cast<int64_t>(FRows.size()))
        return false;
    ++FRow;
    return true;
}

bool TTestTable::FieldIsNull(int fieldNo) const {
    return !FRows[static_cast<size_t>(FRow)][static_cast<size_t>(fieldNo)].isValid();
}

QVariant TTestTable::FieldValue(int fieldNo) const {
    return FRows[static_cast<size_t>(FRow)][static_cast<size_t>(fieldNo)];
}

} // namespace kv::test
