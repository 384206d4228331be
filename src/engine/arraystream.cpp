#include "engine/arraystream.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace kv {

namespace {

constexpr uint16_t kTagItemSize = 261;
constexpr uint16_t kTagDuplicates = 266;
constexpr uint16_t kTagSorted = 271;
constexpr uint16_t kTagCount = 276;
constexpr uint16_t kTagItems = 281;
// Fewest bytes an untagged item of each kind takes: an integer of type 4 (type byte and one
// byte); a string of type 15 (type byte and a 1-byte length, for the empty string; types 16,
// 17 and 20 take 5); an object (its begin and end tags).
constexpr int64_t kMinStreamedIntegerSize = 2;
constexpr int64_t kMinStreamedStringSize = 2;
constexpr int64_t kMinStreamedObjectSize = 4;

// Reads Count untagged integers into Items from the bytes of a memory buffer directly, the
// per-item device calls being most of the time a large array takes. Stops at the first item
// it cannot take (a bad type byte, the end of the bytes) and returns how many it read; the
// caller reads from there item by item, which raises what that item deserves.
int32_t readIntegersInPlace(TKvStream& stream, std::vector<int32_t>& items, int32_t count) {
    auto* buffer = qobject_cast<QBuffer*>(&stream.Device());
    if (!buffer || count <= 0)
        return 0;
    const int64_t start = stream.Position();
    const int64_t end = std::min<int64_t>(stream.Limit(), buffer->data().size());
    if (start < 0 || start >= end)
        return 0;
    const auto* base = reinterpret_cast<const uint8_t*>(buffer->data().constData());
    const uint8_t* p = base + start;
    const uint8_t* const stop = base + end;
    int32_t i = 0;
    for (; i < count; ++i) {
        if (stop - p < 2)
            break;
        const uint8_t type = p[0];
        if (type == vtInt8) {
            items[static_cast<size_t>(i)] = static_cast<int8_t>(p[1]);
            p += 2;
        } else if (type == vtInt16 && stop - p >= 3) {
            items[static_cast<size_t>(i)] =
                static_cast<int16_t>(qFromLittleEndian<uint16_t>(p + 1));
            p += 3;
        } else if (type == vtInt32 && stop - p >= 5) {
            items[static_cast<size_t>(i)] =
                static_cast<int32_t>(qFromLittleEndian<uint32_t>(p + 1));
            p += 5;
        } else {
            break;
        }
    }
    stream.Seek(p - base);
    return i;
}

void writeFlags(TKvStream& stream, TArrayFlags flags) {
    if (flags.Duplicates != 0)
        WriteByte(stream, flags.Duplicates, kTagDuplicates);
    if (flags.Sorted)
        WriteBoolean(stream, true, kTagSorted);
}

// Walks the properties of an array body after its begin tag. Items is called at tag 281 with
// the count read so far; every other known tag is handled here, unknown ones are skipped.
void readArrayBody(TKvStream& stream, TArrayFlags& flags, int32_t& count, int32_t* itemSize,
                   const std::function<void()>& items) {
    ExpectTag(stream, kArrayBegin);
    for (;;) {
        const uint16_t tag = ReadTag(stream);
        if (tag == kArrayEnd)
            return;
        switch (tag) {
        case kTagItemSize: {
            const int32_t size = ReadInteger(stream);
            if (itemSize == nullptr)
                break;
            if (size <= 0)
                RaiseStreamFormatError();
            *itemSize = size;
            break;
        }
        case kTagDuplicates:
            flags.Duplicates = ReadByte(stream);
            break;
        case kTagSorted:
            flags.Sorted = ReadBoolean(stream);
            break;
        case kTagCount:
            count = ReadInteger(stream);
            if (count < 0)
                RaiseStreamFormatError();
            break;
        case kTagItems:
            items();
            break;
        default:
            SkipValue(stream);
        }
        CheckEndOfStream(stream);
    }
}

} // namespace

void WriteIntegerArray(TKvStream& stream, const std::vector<int32_t>& items, TArrayFlags flags) {
    WriteTag(stream, kArrayBegin);
    writeFlags(stream, flags);
    WriteInteger(stream, static_cast<int32_t>(items.size()), kTagCount);
    if (!items.empty()) {
        WriteTag(stream, kTagItems);
        // Encoded a run at a time as WriteInteger would write each: one device write per run,
        // not two per item (a range dimension's fact indexes are millions of items).
        constexpr size_t kRun = 8192;
        uint8_t run[kRun * 5];
        for (size_t first = 0; first < items.size(); first += kRun) {
            const size_t last = std::min(items.size(), first + kRun);
            uint8_t* p = run;
            for (size_t i = first; i < last; ++i) {
                const int32_t v = items[i];
                if (v >= -128 && v <= 127) {
                    *p++ = vtInt8;
                    *p++ = static_cast<uint8_t>(static_cast<int8_t>(v));
                } else if (v >= -32768 && v <= 32767) {
                    *p++ = vtInt16;
                    qToLittleEndian(static_cast<uint16_t>(static_cast<int16_t>(v)), p);
                    p += 2;
                } else {
                    *p++ = vtInt32;
                    qToLittleEndian(static_cast<uint32_t>(v), p);
                    p += 4;
                }
            }
            stream.WriteRaw(run, p - run);
        }
    }
    WriteTag(stream, kArrayEnd);
}

void ReadIntegerArray(TKvStream& stream, std::vector<int32_t>& items, TArrayFlags* flagsOut) {
    TArrayFlags flags;
    flags.Duplicates = 0; // dupIgnore unless the stream says otherwise
    int32_t count = 0;
    items.clear();
    readArrayBody(stream, flags, count, nullptr, [&] {
        stream.CheckCount(count, kMinStreamedIntegerSize);
        items.resize(static_cast<size_t>(count));
        for (int32_t i = readIntegersInPlace(stream, items, count); i < count; ++i)
            items[static_cast<size_t>(i)] = ReadInteger(stream);
    });
    if (static_cast<int32_t>(items.size()) != count)
        RaiseStreamFormatError();
    if (flagsOut)
        *flagsOut = flags;
}

void WriteStringArray(TKvStream& stream, const std::vector<QString>& items, TArrayFlags flags) {
    WriteTag(stream, kArrayBegin);
    writeFlags(stream, flags);
    WriteInteger(stream, static_cast<int32_t>(items.size()), kTagCount);
    if (!items.empty()) {
        WriteTag(stream, kTagItems);
        for (const QString& s : items)
            WriteUTF8String(stream, s, 0);
    }
    WriteTag(stream, kArrayEnd);
}

void ReadStringArray(TKvStream& stream, std::vector<QString>& items, TArrayFlags* flagsOut) {
    TArrayFlags flags;
    int32_t count = 0;
    items.clear();
    bool haveItems = false;
    readArrayBody(stream, flags, count, nullptr, [&] {
        // The shortest item is an empty short 8-bit string: its type byte and a 1-byte length.
        stream.CheckCount(count, kMinStreamedStringSize);
        // Grown as the items are read: each takes its bytes from the body, so the memory
        // follows what the stream really holds, not the count it claims.
        items.reserve(static_cast<size_t>(std::min<int32_t>(count, 4096)));
        for (int32_t i = 0; i < count; ++i)
            items.push_back(ReadString(stream));
        haveItems = true;
    });
    if (haveItems ? static_cast<int32_t>(items.size()) != count : count != 0)
        RaiseStreamFormatError();
    if (flagsOut)
        *flagsOut = flags;
}

void WriteRecordArray(TKvStream& stream, const void* data, int64_t count, int32_t itemSize) {
    WriteTag(stream, kArrayBegin);
    if (itemSize != 0)
        WriteInteger(stream, itemSize, kTagItemSize);
    if (count > INT32_MAX)
        RaiseStreamFormatError();
    WriteInteger(stream, static_cast<int32_t>(count), kTagCount);
    if (count > 0)
        WriteBinary(stream, data, count * itemSize, kTagItems);
    WriteTag(stream, kArrayEnd);
}

void ReadRecordArray(TKvStream& stream, int32_t& itemSize,
                     const std::function<void*(int32_t itemSize, int64_t count)>& allocate) {
    TArrayFlags flags;
    int32_t count = 0;
    bool haveItems = false;
    readArrayBody(stream, flags, count, &itemSize, [&] {
        const int64_t length = ReadBinaryLength(stream);
        if (itemSize <= 0 || length % itemSize != 0 || length / itemSize != count)
            RaiseStreamFormatError();
        void* target = allocate(itemSize, count);
        stream.ReadRaw(target, length);
        haveItems = true;
    });
    if (!haveItems) {
        if (count != 0)
            RaiseStreamFormatError();
        allocate(itemSize, 0);
    }
}

void WriteDoubleArray(TKvStream& stream, const std::vector<double>& items, TArrayFlags flags) {
    WriteTag(stream, kArrayBegin);
    WriteInteger(stream, 8, kTagItemSize);
    writeFlags(stream, flags);
    WriteInteger(stream, static_cast<int32_t>(items.size()), kTagCount);
    if (!items.empty()) {
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            WriteBinary(stream, items.data(), static_cast<int64_t>(items.size()) * 8, kTagItems);
        } else {
            std::vector<uint64_t> le(items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                uint64_t bits;
                std::memcpy(&bits, &items[i], 8);
                le[i] = qToLittleEndian(bits);
            }
            WriteBinary(stream, le.data(), static_cast<int64_t>(le.size()) * 8, kTagItems);
        }
    }
    WriteTag(stream, kArrayEnd);
}

void ReadDoubleArray(TKvStream& stream, std::vector<double>& items, TArrayFlags* flagsOut) {
    TArrayFlags flags;
    int32_t count = 0;
    int32_t itemSize = 8;
    bool haveItems = false;
    items.clear();
    readArrayBody(stream, flags, count, &itemSize, [&] {
        const int64_t length = ReadBinaryLength(stream);
        if (itemSize != 8 || length != static_cast<int64_t>(count) * 8)
            RaiseStreamFormatError();
        items.resize(static_cast<size_t>(count));
        stream.ReadRaw(items.data(), length);
        if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
            for (double& d : items) {
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                bits = qFromLittleEndian(bits);
                std::memcpy(&d, &bits, 8);
            }
        }
        haveItems = true;
    });
    if (!haveItems && count != 0)
        RaiseStreamFormatError();
    if (flagsOut)
        *flagsOut = flags;
}

void WriteObjectArray(TKvStream& stream, int32_t count,
                      const std::function<void(TKvStream&, int32_t)>& writeItem) {
    WriteTag(stream, kArrayBegin);
    WriteInteger(stream, count, kTagCount);
    if (count > 0) {
        WriteTag(stream, kTagItems);
        for (int32_t i = 0; i < count; ++i)
            writeItem(stream, i);
    }
    WriteTag(stream, kArrayEnd);
}

void ReadObjectArray(TKvStream& stream, const std::function<void(int32_t)>& reserve,
                     const std::function<void(TKvStream&, int32_t)>& readItem) {
    TArrayFlags flags;
    int32_t count = 0;
    bool haveItems = false;
    readArrayBody(stream, flags, count, nullptr, [&] {
        stream.CheckCount(count, kMinStreamedObjectSize);
        reserve(count);
        for (int32_t i = 0; i < count; ++i) {
            TKvStream::TDepthScope depth(stream);
            readItem(stream, i);
        }
        haveItems = true;
    });
    if (!haveItems) {
        if (count != 0)
            RaiseStreamFormatError();
        reserve(0);
    }
}

void WriteNestedIntegerArray(TKvStream& stream, uint16_t tag, const std::vector<int32_t>& items,
                             TArrayFlags flags) {
    const int64_t at = BeginNestedWrite(stream, tag);
    WriteIntegerArray(stream, items, flags);
    EndNestedWrite(stream, at);
}

void ReadNestedIntegerArray(TKvStream& stream, std::vector<int32_t>& items) {
    TKvStream::TNestedScope scope(stream, ReadObjectLength(stream));
    ReadIntegerArray(stream, items);
    scope.Finish();
}

} // namespace kv
