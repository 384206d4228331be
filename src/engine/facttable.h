#pragma once
// The fact table: one fixed-size record per accepted source row, in acceptance order.
//   record: FDimCount x int32 member index | FSumCount x float64 value  (little-endian, packed)
// Records live in blocks of kFactBlockRecords so that growing a table of many millions of rows
// never holds two copies of it; RecordPtr reaches any record in constant time.
//
// Stream form (a nested object of the cube):
//   3840 | 3845 DimCount | 3850 SumCount | 4095        (counts always written)
//   the record array: 256 | 261 item size | 276 count | 281 binary block of all records | 511
//   3840 | 3845 DimCount | 3850 SumCount | 4095        (counts left out when 0)

#include "foundation/taggedstream.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kv {

class TFactTable {
public:
    static constexpr int kBlockShift = 16;
    static constexpr int64_t kFactBlockRecords = int64_t(1) << kBlockShift;

    TFactTable(int dimCount, int sumCount);
    TFactTable(const TFactTable&) = delete;
    TFactTable& operator=(const TFactTable&) = delete;

    int DimCount() const { return FDimCount; }
    int SumCount() const { return FSumCount; }
    int RecordSize() const { return FRecordSize; }
    int64_t Count() const { return FCount; }
    // Bytes of record data held.
    int64_t DataSize() const { return FCount * FRecordSize; }

    // Appends a zeroed record, makes it current and returns its index.
    int64_t NewRecord();
    void Clear();
    // Appends Count records whose bytes the caller writes (they are not zeroed) and returns the
    // index of the first: for records made elsewhere, copied in by several threads at once.
    int64_t AppendRecords(int64_t count);
    // Drops the last record (a row that a later step rejected).
    void DeleteLast();

    uint8_t* RecordPtr(int64_t index) const {
        return FBlocks[static_cast<size_t>(index >> kBlockShift)] +
               (index & (kFactBlockRecords - 1)) * FRecordSize;
    }
    int32_t GetDim(int64_t index, int dim) const {
        int32_t v;
        std::memcpy(&v, RecordPtr(index) + 4 * dim, 4);
        return v;
    }
    void SetDim(int64_t index, int dim, int32_t value) {
        std::memcpy(RecordPtr(index) + 4 * dim, &value, 4);
    }
    double GetSum(int64_t index, int sum) const {
        double v;
        std::memcpy(&v, RecordPtr(index) + 4 * FDimCount + 8 * sum, 8);
        return v;
    }
    void SetSum(int64_t index, int sum, double value) {
        std::memcpy(RecordPtr(index) + 4 * FDimCount + 8 * sum, &value, 8);
    }

    // Cursor over the records.
    void First() { FCurIndex = 0; }
    void Next() { ++FCurIndex; }
    bool Eof() const { return FCurIndex >= FCount; }
    int64_t CurIndex() const { return FCurIndex; }
    void SetCurIndex(int64_t index) { FCurIndex = index; }
    int32_t GetCurDim(int dim) const { return GetDim(FCurIndex, dim); }
    void SetCurDim(int dim, int32_t value) { SetDim(FCurIndex, dim, value); }
    double GetCurSum(int sum) const { return GetSum(FCurIndex, sum); }
    void SetCurSum(int sum, double value) { SetSum(FCurIndex, sum, value); }

    // Record indexes in ascending order of summary SumID (values closer than 1e-100 are equal).
    std::vector<int32_t> BuildSummarySortedArray(int sumID) const;

    void WriteStream(TKvStream& stream) const;
    // Reads the form above into this table, which must have been created with the dimension
    // and summary counts of the model read before. Raises kvInvalidStreamFormat when the
    // recorded counts or the item size disagree with them.
    void ReadStream(TKvStream& stream);
    // The same, for a stream that reads Body (from its start, Body's own bytes, not a copy):
    // the records are not copied but stay where they are in Body, which the table then keeps
    // (the caller gives up its reference). Only the last, partly filled block is copied, so
    // that records can still be appended.
    void ReadStream(TKvStream& stream, const std::shared_ptr<QByteArray>& body);
    // The stream form in two parts, for a reader that does not get the records: Head reads up
    // to the records (true, with their count and byte length, checked against the layout) or
    // to the end of the array without them (false); the caller then consumes the records
    // itself, and Tail reads the rest. The table stays empty.
    bool ReadStreamHead(TKvStream& stream, int64_t& count, int64_t& length);
    void ReadStreamTail(TKvStream& stream);
    // Where the records read from a body lie in it: [Offset, Offset + DataSize()); -1 when
    // they were copied.
    int64_t BodyOffset() const { return FBody ? FBodyOffset : -1; }

private:
    void ensureCapacity(int64_t count);
    void readStream(TKvStream& stream, const std::shared_ptr<QByteArray>* body);
    void adopt(const std::shared_ptr<QByteArray>& body, int64_t offset, int64_t count);
    struct TArrayHead {
        int32_t ItemSize = 0;
        int32_t Count = 0;
        int64_t Length = -1; // -1: no records block seen
    };
    void readCounts(TKvStream& stream) const;
    bool readArrayHead(TKvStream& stream, TArrayHead& head) const;
    void readArrayTail(TKvStream& stream, TArrayHead& head, bool atRecordsEnd) const;
    TArrayHead FHead;
    bool FHeadHasArray = false;
    bool FHeadAtRecords = false;

    int FDimCount;
    int FSumCount;
    int FRecordSize;
    int64_t FCount = 0;
    int64_t FCurIndex = 0;
    // Blocks of kFactBlockRecords records: owned ones, or full blocks inside FBody.
    std::vector<uint8_t*> FBlocks;
    std::vector<std::unique_ptr<uint8_t[]>> FOwnedBlocks;
    std::shared_ptr<QByteArray> FBody;
    int64_t FBodyOffset = 0;
};

} // namespace kv
