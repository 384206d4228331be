/*
 * Holds facts as fixed-size records in blocks of kFactBlockRecords and streams them as a record
 * array followed by closing counts. FBlocks lists the start of each block, whether its memory is
 * owned or lies inside a body buffer that the table keeps a reference to. ReadStream loads or
 * adopts the records itself, while ReadStreamHead and ReadStreamTail leave them to the caller and
 * pass their state through FHead. Both ways clear the table first and reject counts that differ
 * from those given at construction.
 */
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

// A record takes 4 bytes per dimension and 8 per sum: 2 dimensions and 3 sums give 4 * 2 + 8 * 3 =
// 32 bytes.
TFactTable::TFactTable(int dimCount, int sumCount)
    : FDimCount(dimCount), FSumCount(sumCount), FRecordSize(4 * dimCount + 8 * sumCount) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "fact records are stored in host order");
}

// Adds blocks until count records fit and leaves FCount alone. The new memory is uninitialized, so
// whoever asks for the room must fill it.
void TFactTable::ensureCapacity(int64_t count) {
    while (static_cast<int64_t>(FBlocks.size()) * kFactBlockRecords < count) {
        const size_t bytes = static_cast<size_t>(kFactBlockRecords) * std::max(FRecordSize, 1);
        FOwnedBlocks.emplace_back(new uint8_t[bytes]);
        FBlocks.push_back(FOwnedBlocks.back().get());
    }
}

int64_t TFactTable::NewRecord() {
    // Record indexes must fit int32_t: BuildSummarySortedArray returns them in that type and
    // WriteStream writes the count as one.
    if (FCount >= std::numeric_limits<int32_t>::max())
        throw ECubeError(QStringLiteral("Too many facts"));
    ensureCapacity(FCount + 1);
    const int64_t index = FCount++;
    // The slot may be fresh memory or one given up by DeleteLast, which leaves the old values in
    // place.
    std::memset(RecordPtr(index), 0, static_cast<size_t>(FRecordSize));
    FCurIndex = index;
    return index;
}

// Unlike NewRecord, this neither zeroes the records nor moves FCurIndex: the caller has to fill
// all of them, from the returned index on.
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
    FOwnedBlocks.clear();
    FBody.reset();
    FBodyOffset = 0;
    FCount = 0;
    FCurIndex = 0;
}

// Points the full blocks straight into the body, whose buffer must therefore stay unchanged in
// size while FBody holds it. FCount is left for readStream to set.
void TFactTable::adopt(const std::shared_ptr<QByteArray>& body, int64_t offset, int64_t count) {
    FBody = body;
    FBodyOffset = offset;
    // Not shared with anyone (the caller gave up its reference): data() does not copy.
    uint8_t* base = reinterpret_cast<uint8_t*>(FBody->data()) + offset;
    const int64_t blockBytes = kFactBlockRecords * FRecordSize;
    const int64_t full = count / kFactBlockRecords;
    for (int64_t b = 0; b < full; ++b)
        FBlocks.push_back(base + b * blockBytes);
    // The last, partial block is copied into a full-sized owned one, because records added later
    // go into its free slots and would otherwise overwrite the body's bytes after the array. If a
    // block held 1000 records, 2500 would give two blocks in place and 500 copied.
    const int64_t rest = count - full * kFactBlockRecords;
    if (rest > 0) {
        FOwnedBlocks.emplace_back(new uint8_t[static_cast<size_t>(blockBytes)]);
        std::memcpy(FOwnedBlocks.back().get(), base + full * blockBytes,
                    static_cast<size_t>(rest * FRecordSize));
        FBlocks.push_back(FOwnedBlocks.back().get());
    }
}

std::vector<int32_t> TFactTable::BuildSummarySortedArray(int sumID) const {
    std::vector<int32_t> order(static_cast<size_t>(FCount));
    for (int64_t i = 0; i < FCount; ++i)
        order[static_cast<size_t>(i)] = static_cast<int32_t>(i);
    // Ascending by the sum. Differences below 1e-100 count as equal, and the stable sort keeps
    // such facts in fact order.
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
    // An empty table writes no 281 tag; readArrayHead then meets the array's end and returns
    // false.
    if (FCount > 0) {
        const int64_t bytes = DataSize();
        // The binary value's length field has 32 bits.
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
    // Zero counts are left out here; readCounts starts both from 0, so an absent tag still
    // compares correctly.
    if (FDimCount != 0)
        WriteInteger(stream, FDimCount, kTagDimCount);
    if (FSumCount != 0)
        WriteInteger(stream, FSumCount, kTagSumCount);
    WriteTag(stream, kFactEnd);
}

void TFactTable::ReadStream(TKvStream& stream) {
    readStream(stream, nullptr);
}

void TFactTable::ReadStream(TKvStream& stream, const std::shared_ptr<QByteArray>& body) {
    readStream(stream, &body);
}

void TFactTable::readCounts(TKvStream& stream) const {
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
}

// The record array's tags up to its records (281) or its end; true at the records, with their
// byte length checked against the count and the record size (not against the bytes left: a
// reader of the outline has not got them).
bool TFactTable::readArrayHead(TKvStream& stream, TArrayHead& head) const {
    for (;;) {
        const uint16_t tag = ReadTag(stream);
        if (tag == kArrayEnd)
            return false;
        switch (tag) {
        case 261:
            head.ItemSize = ReadInteger(stream);
            break;
        case 276:
            head.Count = ReadInteger(stream);
            if (head.Count < 0)
                RaiseStreamFormatError();
            break;
        case 281: {
            const int64_t at = stream.Position();
            if (stream.ReadU8() != vtBinary)
                RaisePropertyError(at);
            const int64_t length = stream.ReadU32();
            // The item size and count must have come before the records, since the length is
            // checked against both: 10 records of 32 bytes need exactly 320.
            if (head.ItemSize != FRecordSize || FRecordSize <= 0 ||
                length != static_cast<int64_t>(head.Count) * FRecordSize)
                RaiseStreamFormatError();
            head.Length = length;
            return true;
        }
        default:
            SkipValue(stream);
        }
        CheckEndOfStream(stream);
    }
}

// After the records (or at the array's end when HaveItems is false): the array's remaining
// tags and the closing counts.
void TFactTable::readArrayTail(TKvStream& stream, TArrayHead& head, bool atRecordsEnd) const {
    if (atRecordsEnd) {
        CheckEndOfStream(stream);
        for (;;) {
            const uint16_t tag = ReadTag(stream);
            if (tag == kArrayEnd)
                break;
            if (tag == 261) {
                head.ItemSize = ReadInteger(stream);
            } else if (tag == 276) {
                // A count after the records is only checked for its sign; the one read before them
                // stays in force.
                if (ReadInteger(stream) < 0)
                    RaiseStreamFormatError();
            } else {
                SkipValue(stream);
            }
            CheckEndOfStream(stream);
        }
    }
    // A count without any records is an error, unless it is 0.
    if (head.Length < 0 && head.Count != 0)
        RaiseStreamFormatError();
    if (head.ItemSize != 0 && head.ItemSize != FRecordSize)
        RaiseStreamFormatError();
    readCounts(stream);
}

// Stops at the first record byte when it returns true. The caller must then take exactly length
// bytes from the stream before calling ReadStreamTail. No room is made for the records and FCount
// stays 0.
bool TFactTable::ReadStreamHead(TKvStream& stream, int64_t& count, int64_t& length) {
    Clear();
    if (PeekTag(stream) == kFactBegin)
        readCounts(stream);
    FHead = TArrayHead{};
    FHeadHasArray = PeekTag(stream) == kArrayBegin;
    if (FHeadHasArray) {
        ExpectTag(stream, kArrayBegin);
        FHeadAtRecords = readArrayHead(stream, FHead);
    } else {
        FHeadAtRecords = false;
    }
    count = FHeadAtRecords ? FHead.Count : 0;
    length = FHeadAtRecords ? FHead.Length : 0;
    return FHeadAtRecords;
}

// Relies on the flags left by the last ReadStreamHead to know whether an array is still open or
// only the closing counts remain.
void TFactTable::ReadStreamTail(TKvStream& stream) {
    if (FHeadHasArray)
        readArrayTail(stream, FHead, FHeadAtRecords);
    else
        readCounts(stream);
}

void TFactTable::readStream(TKvStream& stream, const std::shared_ptr<QByteArray>* body) {
    Clear();
    // The leading counts are optional, but the closing ones are read on every path.
    if (PeekTag(stream) == kFactBegin)
        readCounts(stream);
    if (PeekTag(stream) == kArrayBegin) {
        ExpectTag(stream, kArrayBegin);
        TArrayHead head;
        const bool atRecords = readArrayHead(stream, head);
        if (atRecords) {
            const int64_t count = head.Count;
            const int64_t length = head.Length;
            // Checked before any memory is taken, so a false length can't cause a huge allocation.
            if (length > stream.BytesLeft())
                RaiseStreamFormatError();
            const int64_t at = stream.Position();
            // Without a body, or when the records' range doesn't lie within it, they are copied
            // block by block instead.
            if (body && *body && length > 0 && at >= 0 && at + length <= (*body)->size()) {
                // The stream reads Body: the records stay where they are.
                adopt(*body, at, count);
                stream.SkipRaw(length);
            } else {
                ensureCapacity(count);
                for (int64_t first = 0; first < count; first += kFactBlockRecords) {
                    const int64_t n = std::min<int64_t>(kFactBlockRecords, count - first);
                    stream.ReadRaw(RecordPtr(first), n * FRecordSize);
                }
            }
            // Set only once the records are in place, so an exception before this leaves the table
            // with a count of 0.
            FCount = count;
        }
        readArrayTail(stream, head, atRecords);
    } else {
        readCounts(stream);
    }
    FCurIndex = 0;
}

} // namespace kv
