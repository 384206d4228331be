#include "engine/facttable.h"

#include "engine/arraystream.h"
#include "foundation/exceptions.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

namespace {
constexpr uint16_t kFactBegin = 3840;
constexpr uint16_t kFactEnd = 4095;
constexpr uint16_t kTagDimCount = 3845;
constexpr uint16_t kTagSumCount = 3850;
} // namespace

TFactTable::TFactTable(int dimCount, int sumCount)
    : FDimCount(dimCount), FSumCount(sumCount), FRecordSize(4 * dimCount + 8 * sumCount) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "fact records are stored in host order");
}

void TFactTable::ensureCapacity(int64_t count) {
    while (static_cast<int64_t>(FBlocks.size()) * kFactBlockRecords < count) {
        const size_t bytes = static_cast<size_t>(kFactBlockRecords) * std::max(FRecordSize, 1);
        FBlocks.emplace_back(new uint8_t[bytes]);
    }
}

int64_t TFactTable::NewRecord() {
    if (FCount >= std::numeric_limits<int32_t>::max())
        throw ECubeError(QStringLiteral("Too many facts"));
    ensureCapacity(FCount + 1);
    const int64_t index = FCount++;
    std::memset(RecordPtr(index), 0, static_cast<size_t>(FRecordSize));
    FCurIndex = index;
    return index;
}

int64_t TFactTable::AppendRecords(int64_t count) {
    if (FCount + count > std::numeric_limits<int32_t>::max())
        throw ECubeError(QStringLiteral("Too many facts"));
    ensureCapacity(FCount + count);
    const int64_t first = FCount;
    FCount += count;
    return first;
}

void TFactTable::DeleteLast() {
    if (FCount > 0)
        --FCount;
}

void TFactTable::Clear() {
    FBlocks.clear();
    FCount = 0;
    FCurIndex = 0;
}

std::vector<int32_t> TFactTable::BuildSummarySortedArray(int sumID) const {
    std::vector<int32_t> order(static_cast<size_t>(FCount));
    for (int64_t i = 0; i < FCount; ++i)
        order[static_cast<size_t>(i)] = static_cast<int32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const double d = GetSum(a, sumID) - GetSum(b, sumID);
        return !(std::fabs(d) < 1e-100) && d < 0;
    });
    return order;
}

void TFactTable::WriteStream(TKvStream& stream) const {
    WriteTag(stream, kFactBegin);
    WriteInteger(stream, FDimCount, kTagDimCount);
    WriteInteger(stream, FSumCount, kTagSumCount);
    WriteTag(stream, kFactEnd);

    // The record array's base form, its binary block written block by block.
    WriteTag(stream, kArrayBegin);
    WriteInteger(stream, FRecordSize, 261);
    WriteByte(stream, 1, 266); // a record array accepts duplicates
    WriteInteger(stream, static_cast<int32_t>(FCount), 276);
    if (FCount > 0) {
        const int64_t bytes = DataSize();
        if (bytes > std::numeric_limits<uint32_t>::max())
            RaiseStreamFormatError();
        WriteTag(stream, 281);
        stream.WriteU8(vtBinary);
        stream.WriteU32(static_cast<uint32_t>(bytes));
        for (int64_t first = 0; first < FCount; first += kFactBlockRecords) {
            const int64_t n = std::min(kFactBlockRecords, FCount - first);
            stream.WriteRaw(RecordPtr(first), n * FRecordSize);
        }
    }
    WriteTag(stream, kArrayEnd);

    WriteTag(stream, kFactBegin);
    if (FDimCount != 0)
        WriteInteger(stream, FDimCount, kTagDimCount);
    if (FSumCount != 0)
        WriteInteger(stream, FSumCount, kTagSumCount);
    WriteTag(stream, kFactEnd);
}

void TFactTable::ReadStream(TKvStream& stream) {
    Clear();
    auto readCounts = [&] {
        ExpectTag(stream, kFactBegin);
        int32_t dims = 0, sums = 0;
        for (;;) {
            const uint16_t tag = ReadTag(stream);
            if (tag == kFactEnd)
                break;
            if (tag == kTagDimCount)
                dims = ReadInteger(stream);
            else if (tag == kTagSumCount)
                sums = ReadInteger(stream);
            else
                SkipValue(stream);
            CheckEndOfStream(stream);
        }
        if (dims != FDimCount || sums != FSumCount)
            RaiseStreamFormatError();
    };
    if (PeekTag(stream) == kFactBegin)
        readCounts();
    if (PeekTag(stream) == kArrayBegin) {
        ExpectTag(stream, kArrayBegin);
        int32_t itemSize = 0;
        int32_t count = 0;
        bool haveItems = false;
        for (;;) {
            const uint16_t tag = ReadTag(stream);
            if (tag == kArrayEnd)
                break;
            switch (tag) {
            case 261:
                itemSize = ReadInteger(stream);
                break;
            case 276:
                count = ReadInteger(stream);
                if (count < 0)
                    RaiseStreamFormatError();
                break;
            case 281: {
                const int64_t length = ReadBinaryLength(stream);
                if (itemSize != FRecordSize || FRecordSize <= 0 ||
                    length != static_cast<int64_t>(count) * FRecordSize)
                    RaiseStreamFormatError();
                ensureCapacity(count);
                for (int64_t first = 0; first < count; first += kFactBlockRecords) {
                    const int64_t n = std::min<int64_t>(kFactBlockRecords, count - first);
                    stream.ReadRaw(RecordPtr(first), n * FRecordSize);
                }
                FCount = count;
                haveItems = true;
                break;
            }
            default:
                SkipValue(stream);
            }
            CheckEndOfStream(stream);
        }
        if (!haveItems && count != 0)
            RaiseStreamFormatError();
        if (itemSize != 0 && itemSize != FRecordSize)
            RaiseStreamFormatError();
    }
    readCounts();
    FCurIndex = 0;
}

} // namespace kv
