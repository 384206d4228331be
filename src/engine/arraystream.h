#pragma once
// Stream forms of the engine's member, index and value vectors, byte for byte the forms of the
// typed arrays (block 256):
//   256 | 261 item size (base form only) | 266 Duplicates (byte, left out when 0)
//       | 271 Sorted (Boolean, left out when false) | 276 Count (integer)
//       | 281 items (left out when Count is 0) | 511
// Items: integer arrays write the tag alone and then Count untagged integers; string arrays
// the tag alone and Count untagged UTF-8 strings (read as any text type: 15, 16, 17 or 20);
// the base form (doubles, fact records) one binary block of Count * item size bytes.
//
// The engine keeps its arrays as std::vector; these routines give them the persisted layout.
// Readers bound every count by the bytes left before allocating and raise EStreamError
// kvInvalidStreamFormat for anything that does not fit.

#include "foundation/taggedstream.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace kv {

inline constexpr uint16_t kArrayBegin = 256;
inline constexpr uint16_t kArrayEnd = 511;

// Flags an array carries besides its items.
struct TArrayFlags {
    uint8_t Duplicates = 1; // dupAccept
    bool Sorted = false;
};

void WriteIntegerArray(TKvStream& stream, const std::vector<int32_t>& items,
                       TArrayFlags flags = {});
// The integer array's reader starts from dupIgnore (an absent 266 means dupIgnore).
void ReadIntegerArray(TKvStream& stream, std::vector<int32_t>& items, TArrayFlags* flags = nullptr);

void WriteStringArray(TKvStream& stream, const std::vector<QString>& items, TArrayFlags flags = {});
void ReadStringArray(TKvStream& stream, std::vector<QString>& items, TArrayFlags* flags = nullptr);

void WriteDoubleArray(TKvStream& stream, const std::vector<double>& items, TArrayFlags flags = {});
void ReadDoubleArray(TKvStream& stream, std::vector<double>& items, TArrayFlags* flags = nullptr);

// The base form over raw records: Count records of ItemSize bytes at Data.
void WriteRecordArray(TKvStream& stream, const void* data, int64_t count, int32_t itemSize);
// Reads the base form; Allocate(itemSize, count) returns the memory for count * itemSize
// bytes, called once the sizes are known to fit. ItemSize receives the item size read.
void ReadRecordArray(TKvStream& stream, int32_t& itemSize,
                     const std::function<void*(int32_t itemSize, int64_t count)>& allocate);

// Object-array form: 256 | 276 Count | 281 then each item written by WriteItem (a complete
// object) | 511. ReadItem is called Count times, each inside a depth scope.
void WriteObjectArray(TKvStream& stream, int32_t count,
                      const std::function<void(TKvStream&, int32_t index)>& writeItem);
void ReadObjectArray(TKvStream& stream, const std::function<void(int32_t count)>& reserve,
                     const std::function<void(TKvStream&, int32_t index)>& readItem);

// The nested-object wrappers: Tag, type 19, length, the array, length patched.
void WriteNestedIntegerArray(TKvStream& stream, uint16_t tag, const std::vector<int32_t>& items,
                             TArrayFlags flags = {});
void ReadNestedIntegerArray(TKvStream& stream, std::vector<int32_t>& items);

} // namespace kv
