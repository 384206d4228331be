/*
 * Serves rows held in memory through the hooks that TDataSet declares. A rewind puts the position
 * before the first row, each successful InternalNext moves it on by one, and the field readers
 * take their value from that row.
 */
#pragma once
// A small in-memory data set for the engine's tests: typed columns, rows of variants (an
// invalid QVariant is null).

#include "foundation/dataset.h"

#include <QVariant>

#include <initializer_list>
#include <vector>

namespace kv::test {

class TTestTable : public TDataSet {
public:
    struct TColumn {
        QString Name;
        TFieldType Type;
    };

    TTestTable(QString name, std::vector<TColumn> columns,
               std::vector<std::vector<QVariant>> rows = {});
    ~TTestTable() override;

    // The row needs a value for each column, since values are read by field number without a
    // bounds check.
    void AddRow(std::vector<QVariant> row) { FRows.push_back(std::move(row)); }
    // Gives the live rows, not a copy, so an edit shows in the next value read.
    std::vector<std::vector<QVariant>>& Rows() { return FRows; }

protected:
    void InternalInitFieldDefs(TFieldDefs& defs) override;
    void InternalOpen() override {}
    void InternalClose() override {}
    void InternalRewind() override { FRow = -1; }
    bool InternalNext() override;
    int64_t InternalRecordCount() override { return static_cast<int64_t>(FRows.size()); }
    bool FieldIsNull(int fieldNo) const override;
    QVariant FieldValue(int fieldNo) const override;

private:
    std::vector<TColumn> FColumns;
    std::vector<std::vector<QVariant>> FRows;
    int64_t FRow = -1;
};

} // namespace kv::test
