/*
 * Gives typed arrays one untyped, contiguous block of fixed-size items, with resizing, insertion,
 * sorting, copying and tagged streaming, and adds number, pointer, object and record arrays on
 * top. Structural changes go through SetCount, SetCapacity or InsertSlot to ReallocBlock, which
 * falls back to a temporary file when the heap refuses. Subclasses hook in through ReleaseItems
 * for ownership and WriteItems and ReadItems for the stream form. InitObject must run before any
 * sizing, because it sets the item size and the limit that sizing checks. FSorted is a promise
 * about the order, which RestoreOrder re-establishes after copying, loading or a change of case
 * sensitivity.
 */
#include "foundation/typedarrays.h"

#include "foundation/exceptions.h"
#include "foundation/format.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QTemporaryFile>
#include <QTime>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Block arrays are streamed as their in-memory bytes, which the file format has little-endian.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the block stream form needs a little-endian host");

namespace kv {

namespace {

// Null selects the C heap. Every block of every array goes through this one pointer.
TArrayReallocFunc gRealloc = nullptr;

// A replacement function must follow the same contract: a null block means allocate, size 0 means
// free, and a null result for a non-zero size means failure with the old block still intact.
void* reallocBlock(void* block, std::size_t size) {
    if (gRealloc)
        return gRealloc(block, size);
    // What std::realloc does with size 0 depends on the implementation, so freeing is spelled out.
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void freeBlock(void* block) {
    if (block)
        reallocBlock(block, 0);
}

// Keeps count times item size within a 32-bit int: 8-byte items allow 268435455 of them. An item
// size of 0 gives the limit 0 instead of a division by zero.
int maxListSize(int itemSize) {
    return itemSize > 0 ? 2147483647 / itemSize : 0;
}

// Reads Size bytes from the start of File into Block.
bool readBack(QTemporaryFile& file, void* block, std::size_t size) {
    if (!file.seek(0))
        return false;
    char* p = static_cast<char*>(block);
    std::size_t done = 0;
    // A single read may return fewer bytes than asked for, so it repeats until the block is full.
    // No progress before that point counts as failure.
    while (done < size) {
        const qint64 n = file.read(p + done, static_cast<qint64>(size - done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// Takes 64 bits so that a computed index or count beyond the int range is reported with its real
// value.
void RaiseArrayIndexError(int64_t value) {
    throw EArrayError(
        Format(GetMessageText(kvArrayIndexOutOfRange), {static_cast<long long>(value)}));
}

void RaiseArrayError(const MessageKey& key) {
    throw EArrayError(GetMessageText(key));
}

// Returns the previous function so that a caller can put it back. Blocks that already exist will
// be resized and freed by the new function, so it must be able to handle them.
TArrayReallocFunc SetArrayReallocFunc(TArrayReallocFunc func) {
    return std::exchange(gRealloc, func);
}

// ---- TBaseArray ----

TBaseArray::~TBaseArray() {
    // Only the block is freed. During this destructor a virtual ReleaseItems would no longer reach
    // the subclass, so a class that owns its items has to release them in its own destructor, as
    // TObjectArray does.
    freeBlock(FArrayPointer);
}

void TBaseArray::InitObject() {
    TStreamedObject::InitObject();
    const int size = DefaultItemSize();
    if (size != FItemSize && FArrayPointer) {
        // Only reached when a subclass constructor re-initialises with another item size; the
        // array is still empty then.
        freeBlock(FArrayPointer);
        FArrayPointer = nullptr;
        FCapacity = 0;
        FCount = 0;
    }
    FItemSize = size;
    FMaxListSize = maxListSize(size);
    FDuplicates = dupAccept;
    FSorted = false;
    FCaseSensitive = false;
}

// Grows to exactly the count asked for, without slack, and shrinks without giving memory back.
// Going from 5 items to 3 releases items 3 and 4, clears their slots and leaves the capacity
// alone.
void TBaseArray::SetCount(int count) {
    if (count < 0 || count > FMaxListSize)
        RaiseArrayIndexError(count);
    if (count > FCapacity)
        SetCapacity(count);
    char* base = static_cast<char*>(FArrayPointer);
    if (count > FCount) {
        // New items start as zero bytes whatever the spare slots held before.
        std::memset(base + static_cast<std::ptrdiff_t>(FCount) * FItemSize, 0,
                    static_cast<std::size_t>(count - FCount) * FItemSize);
    } else if (count < FCount) {
        // Runs while FCount still covers the dropped items, and before their bytes are cleared,
        // since an owning array needs the pointers to destroy the objects.
        ReleaseItems(count, FCount - count);
        std::memset(base + static_cast<std::ptrdiff_t>(count) * FItemSize, 0,
                    static_cast<std::size_t>(FCount - count) * FItemSize);
    }
    FCount = count;
}

// Never drops items: a capacity below FCount is an error, so callers shrink the count first.
void TBaseArray::SetCapacity(int capacity) {
    if (capacity < FCount || capacity > FMaxListSize)
        RaiseArrayIndexError(capacity);
    if (capacity != FCapacity)
        ReallocBlock(capacity, true);
}

// Adds 32 slots up to a capacity of 128, then a quarter: 0 becomes 32, 128 becomes 160, 200
// becomes 250. With one-byte items, 2000000000 would become 2500000000, which does not fit an int
// and is clamped to 2147483647.
int GrownCapacity(int capacity, int maxListSize) {
    // 64-bit arithmetic and the clamp keep the last steps below the limit usable.
    const int64_t delta = capacity <= 128 ? 32 : capacity / 4;
    return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(capacity) + delta, maxListSize));
}

void TBaseArray::Grow() {
    const int grown = GrownCapacity(FCapacity, FMaxListSize);
    // At the limit GrownCapacity returns the capacity unchanged, so a full array gains no slot;
    // the error names the count that could not be reached.
    if (grown <= FCount)
        RaiseArrayIndexError(static_cast<int64_t>(FCount) + 1);
    ReallocBlock(grown, true);
}

// Changes the block and FCapacity but not FCount, so a caller that goes below the current count
// must lower FCount itself, as Clear does.
void TBaseArray::ReallocBlock(int capacity, bool zeroFill) {
    const std::size_t oldBytes = static_cast<std::size_t>(FCapacity) * FItemSize;
    const std::size_t newBytes = static_cast<std::size_t>(capacity) * FItemSize;
    if (newBytes == 0) {
        freeBlock(FArrayPointer);
        FArrayPointer = nullptr;
        FCapacity = capacity;
        return;
    }
    void* block = reallocBlock(FArrayPointer, newBytes);
    if (!block) {
        // Without an old block there is nothing to park and nothing to free, so spilling could not
        // help.
        if (!FArrayPointer)
            throw std::bad_alloc();
        block = SpillAndReallocate(oldBytes, newBytes);
    }
    FArrayPointer = block;
    // Callers pass zeroFill as false when they overwrite the whole block at once or leave no block
    // at all.
    if (zeroFill && newBytes > oldBytes)
        std::memset(static_cast<char*>(block) + oldBytes, 0, newBytes - oldBytes);
    FCapacity = capacity;
}

// The heap could not grow the block in place or elsewhere: park the contents in a temporary
// file, give the block back so that the heap can merge it with its neighbours, and allocate the
// new size from the freed space. The file lives in the system temporary folder, is created
// exclusively under a fresh name, and is removed on every path.
void* TBaseArray::SpillAndReallocate(std::size_t oldBytes, std::size_t newBytes) {
    const QDate today = QDate::currentDate();
    const QString suffix =
        QStringLiteral("_%1_%2.cube_temp")
            .arg(today.toJulianDay() - 1721425) // 1 + days since 1 January of year 1
            .arg(QTime::currentTime().msecsSinceStartOfDay());
    // An unusable TMPDIR gives an empty path; never fall back to the root directory.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty())
        throw std::bad_alloc();
    // Qt replaces the XXXXXX part with characters that make the name unique, so two spills within
    // the same millisecond still get different files.
    QTemporaryFile file(folder + QStringLiteral("/XXXXXX") + suffix);
    file.setAutoRemove(true);
    // fileName() gives the file its name: Qt may otherwise keep it anonymous.
    if (!file.open() || file.fileName().isEmpty() ||
        file.write(static_cast<const char*>(FArrayPointer), static_cast<qint64>(oldBytes)) !=
            static_cast<qint64>(oldBytes) ||
        !file.flush())
        throw std::bad_alloc(); // nothing freed yet: the array is as it was

    freeBlock(FArrayPointer);
    // Cleared at once, so that no later throw leaves a dangling pointer for the destructor to free
    // again.
    FArrayPointer = nullptr;
#if defined(__GLIBC__)
    // Asks glibc to return free heap pages to the system, which improves the chance of the large
    // request that follows.
    malloc_trim(0);
#endif
    if (void* block = reallocBlock(nullptr, newBytes)) {
        // The file holds oldBytes, but the new block may be smaller: going from 800 to 400 bytes
        // reads back only 400. ReallocBlock then stores the returned block and the new capacity.
        if (readBack(file, block, std::min(oldBytes, newBytes)))
            return block;
        freeBlock(block);
    } else if (void* old = reallocBlock(nullptr, oldBytes)) {
        // The new size does not fit even now: put the old contents back and report the failure
        // with the array as it was.
        if (readBack(file, old, oldBytes)) {
            // FCount and FCapacity have not been touched, so they describe the restored block
            // correctly.
            FArrayPointer = old;
            throw std::bad_alloc();
        }
        freeBlock(old);
    }
    // The contents could not be brought back: the array is left empty (and consistent).
    FCapacity = 0;
    FCount = 0;
    throw std::bad_alloc();
}

// Opens a zeroed gap at index and counts it as an item. The caller must have checked that index
// lies in 0..FCount. The returned pointer holds only until the block is next reallocated.
void* TBaseArray::InsertSlot(int index) {
    if (FCount == FCapacity)
        Grow();
    char* slot = static_cast<char*>(FArrayPointer) + static_cast<std::ptrdiff_t>(index) * FItemSize;
    // With 5 items and index 2, items 2 to 4 move up one slot. At index FCount there is nothing to
    // move.
    if (index < FCount)
        std::memmove(slot + FItemSize, slot, static_cast<std::size_t>(FCount - index) * FItemSize);
    // After the move the slot still has the bytes of the item that was there; in a pointer array
    // that would be the same pointer twice.
    std::memset(slot, 0, static_cast<std::size_t>(FItemSize));
    ++FCount;
    return slot;
}

// The flag goes up only after Sort has returned, so an exception while sorting leaves the array
// marked as unsorted. Switching it off keeps the present order.
void TBaseArray::SetSorted(bool value) {
    if (value && !FSorted)
        Sort();
    FSorted = value;
}

void TBaseArray::SetCaseSensitive(bool value) {
    if (value == FCaseSensitive)
        return;
    // Another case rule can change which of two items comes first, so a sorted array has to be
    // checked again.
    FCaseSensitive = value;
    RestoreOrder();
}

void TBaseArray::RestoreOrder() {
    if (FSorted && !IsInOrder()) {
        // The flag is lowered because sorting may refuse to work on an array marked as sorted, as
        // CustomSort does. If Sort throws, the flag stays down and makes no false promise.
        FSorted = false;
        Sort();
        FSorted = true;
    }
}

// Gives the memory back as well, unlike SetCount(0), which keeps the block for reuse.
void TBaseArray::Clear() {
    ReleaseItems(0, FCount);
    FCount = 0;
    ReallocBlock(0, false);
}

// Deleting item 1 of 5 releases it, moves items 2 to 4 down and clears slot 4. The capacity stays
// the same.
void TBaseArray::Delete(int index) {
    CheckIndex(index);
    ReleaseItems(index, 1);
    char* slot = static_cast<char*>(QuickItemPtr(index));
    std::memmove(slot, slot + FItemSize, static_cast<std::size_t>(FCount - index - 1) * FItemSize);
    --FCount;
    // The move leaves a second copy of the last item just past the end; clearing it keeps stale
    // bytes, or a duplicate pointer, out of the spare slots.
    std::memset(QuickItemPtr(FCount), 0, static_cast<std::size_t>(FItemSize));
}

void TBaseArray::CustomSort(TArraySortCompare compare, void* data) {
    // An array marked as sorted is left alone without an error, since a foreign order would break
    // what FSorted promises.
    if (FSorted || FCount < 2)
        return;
    // The callback gets indexes rather than values, and items change places during the sort, so it
    // must read both items afresh on each call.
    SortIndexRange(
        0, FCount - 1, [&](int i, int j) { return compare(*this, i, j, data); },
        [this](int i, int j) { QuickExchange(i, j); });
}

void TBaseArray::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    QuickExchange(index1, index2);
}

void TBaseArray::QuickExchange(int index1, int index2) {
    auto* a = static_cast<unsigned char*>(QuickItemPtr(index1));
    auto* b = static_cast<unsigned char*>(QuickItemPtr(index2));
    // Swapping byte by byte works for any item size and needs no temporary item. Ownership is
    // unaffected, as both items stay in the array.
    std::swap_ranges(a, a + FItemSize, b);
}

// Keeps FCount and the block; owned objects are released before their pointers are wiped.
void TBaseArray::FillWithZero() {
    ReleaseItems(0, FCount);
    if (FCount > 0)
        std::memset(FArrayPointer, 0, static_cast<std::size_t>(FCount) * FItemSize);
}

void* TBaseArray::GetItemPtr(int index) const {
    CheckIndex(index);
    return QuickItemPtr(index);
}

// Plain values own nothing. An override is given a range of slots that are about to be dropped or
// overwritten.
void TBaseArray::ReleaseItems(int, int) {}

void TBaseArray::Assign(const TBaseArray& source) {
    if (&source == this)
        return;
    // Only plain values of equal size can be copied as bytes. Copied references would leave open
    // which array is responsible for their targets.
    if (HoldsReferences() || source.HoldsReferences() || source.FItemSize != FItemSize)
        RaiseArrayError(kvGeneralArrayError);
    AssignRaw(source);
}

void TBaseArray::AssignRaw(const TBaseArray& source) {
    if (&source == this)
        return;
    if (source.FItemSize != FItemSize)
        RaiseArrayError(kvGeneralArrayError);
    // Releases the old items but keeps the block, so a large enough capacity is reused. It also
    // lets SetCapacity below move no old contents that matter.
    SetCount(0);
    if (FCapacity < source.FCount)
        SetCapacity(source.FCount);
    if (source.FCount > 0)
        std::memcpy(FArrayPointer, source.FArrayPointer,
                    static_cast<std::size_t>(source.FCount) * FItemSize);
    FCount = source.FCount;
    FDuplicates = source.FDuplicates;
    FSorted = source.FSorted;
    // FCaseSensitive is not taken over, so an order that held in the source may not hold under
    // this array's own rule.
    RestoreOrder();
}

// The count goes before the items because ReadStream needs it to read them.
void TBaseArray::WriteStream(TKvStream& stream, TStreamOptions options) const {
    WriteTag(stream, kBeginTag);
    if (StreamsItemSize())
        WriteInteger(stream, FItemSize, kItemSizeTag);
    if (StreamsFlags()) {
        if (FDuplicates != dupIgnore)
            WriteByte(stream, FDuplicates, kDuplicatesTag);
        if (FSorted)
            WriteBoolean(stream, true, kSortedTag);
    }
    WriteInteger(stream, FCount, kCountTag);
    // An empty array has a count of 0 and no items tag; the reader accepts this because its own
    // FCount is then 0 too.
    if (FCount > 0)
        WriteItems(stream, options);
    WriteTag(stream, kEndTag);
}

// Accepts the fields as a loop over tags until the end tag, and skips tags it does not know. The
// old contents are gone before the first field is read, so a failed read does not bring them back.
void TBaseArray::ReadStream(TKvStream& stream, TStreamOptions options) {
    ExpectTag(stream, kBeginTag);
    Clear();
    FSorted = false;
    BeginRead();
    int count = 0;
    bool sorted = false;
    for (;;) {
        const uint16_t tag = ReadTag(stream);
        if (tag == kEndTag)
            break;
        switch (tag) {
        case kItemSizeTag:
            // Any other size would make every later access miss its item.
            if (ReadInteger(stream) != FItemSize)
                RaiseStreamFormatError();
            break;
        case kDuplicatesTag: {
            const uint8_t value = ReadByte(stream);
            if (value > dupError)
                RaiseStreamFormatError();
            FDuplicates = static_cast<TDuplicates>(value);
            break;
        }
        case kSortedTag:
            sorted = ReadBoolean(stream);
            break;
        case kCountTag:
            count = ReadCount(stream, MinStreamedItemSize());
            // Keeps the byte sizes computed from the count within the range the rest of the class
            // relies on.
            if (count > FMaxListSize)
                RaiseStreamFormatError();
            break;
        case kItemsTag:
            // ReadItems expects an empty array, so a repeated items tag replaces the earlier
            // items.
            Clear();
            ReadItems(stream, count, options);
            break;
        default:
            SkipValue(stream);
        }
        CheckEndOfStream(stream);
    }
    // A count without its items, or items after which the count changed, is no array.
    if (FCount != count)
        RaiseStreamFormatError();
    // Held back in a local until now, so that the array does not count as sorted while its items
    // are still arriving.
    FSorted = sorted;
    // A file that says sorted but is not would make every binary search unreliable.
    RestoreOrder();
}

void TBaseArray::WriteItems(TKvStream& stream, TStreamOptions) const {
    WriteBinary(stream, FArrayPointer, static_cast<int64_t>(FCount) * FItemSize, kItemsTag);
}

void TBaseArray::ReadItems(TKvStream& stream, int count, TStreamOptions) {
    const int64_t length = ReadBinaryLength(stream);
    // The stored length must agree with the count: 10 items of 8 bytes need exactly 80 bytes. The
    // product is formed in 64 bits.
    if (length != static_cast<int64_t>(count) * FItemSize)
        RaiseStreamFormatError();
    if (count == 0)
        return;
    // Needs FCount to be 0, which ReadStream ensures. No zero fill is needed because the read
    // covers the whole block.
    ReallocBlock(count, false);
    try {
        stream.ReadRaw(FArrayPointer, length);
    } catch (...) {
        // A partial read leaves arbitrary bytes. FCount is still 0, so the array stays empty, and
        // its spare slots are zero again.
        std::memset(FArrayPointer, 0, static_cast<std::size_t>(length));
        throw;
    }
    FCount = count;
}

// ---- comparisons ----

int TDoubleCompare::Compare(double a, double b) {
    // NaN compares false with everything, which would give sorting no consistent order. Here NaNs
    // are equal to each other and come after every number.
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN)
        return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    if (a == b) // also equal infinities, whose difference is NaN
        return 0;
    const double d = a - b;
    // Matters only for tiny magnitudes: 3e-101 equals 0, while 1e-99 is greater than 0. Between
    // larger doubles even the smallest gap exceeds this bound.
    if (std::fabs(d) < 1e-100)
        return 0;
    return d < 0 ? -1 : 1;
}

// ---- numeric arrays ----

TIntegerArray::TIntegerArray() {
    // Must come first: SetCapacity checks against FMaxListSize, which InitObject works out from
    // the item size.
    InitObject();
    SetCapacity(32);
}

TIntegerArray::TIntegerArray(int count) {
    InitObject();
    SetCount(count);
}

std::unique_ptr<TStreamedObject> TIntegerArray::StreamCreate() const {
    return std::make_unique<TIntegerArray>();
}

void TIntegerArray::FillWith(int32_t value) {
    // Equal values are in order by any comparison, so FSorted stays true if it was set.
    std::fill(Data(), Data() + FCount, value);
}

void TIntegerArray::FillRank() {
    int32_t* items = Data();
    for (int i = 0; i < FCount; ++i)
        items[i] = i;
}

std::vector<int32_t> TIntegerArray::ToIntegerString() const {
    return std::vector<int32_t>(begin(), end());
}

// The values are encoded and decoded through a buffer: going through the device once per value
// would cost more than the values themselves. The bytes are exactly those of WriteInteger.
void TIntegerArray::WriteItems(TKvStream& stream, TStreamOptions) const {
    WriteTag(stream, kItemsTag);
    std::array<unsigned char, 65536> buffer;
    std::size_t used = 0;
    const int32_t* items = Data();
    for (int i = 0; i < FCount; ++i) {
        // Leaves room for the longest form, a type byte and four value bytes. At 65531 used bytes
        // such a value still just fits.
        if (used > buffer.size() - 5) {
            stream.WriteRaw(buffer.data(), static_cast<int64_t>(used));
            used = 0;
        }
        const int32_t v = items[i];
        unsigned char* p = buffer.data() + used;
        // Picks the shortest form that holds the value: 100 takes 2 bytes, 1000 takes 3 and 70000
        // takes 5.
        if (v >= -128 && v <= 127) {
            p[0] = vtInt8;
            p[1] = static_cast<unsigned char>(v);
            used += 2;
        } else if (v >= -32768 && v <= 32767) {
            p[0] = vtInt16;
            // The unsigned copy gives negative values a defined bit pattern to split: -200 becomes
            // 0xFF38, written as 38 FF.
            const uint16_t u = static_cast<uint16_t>(v);
            p[1] = static_cast<unsigned char>(u);
            p[2] = static_cast<unsigned char>(u >> 8);
            used += 3;
        } else {
            p[0] = vtInt32;
            const uint32_t u = static_cast<uint32_t>(v);
            p[1] = static_cast<unsigned char>(u);
            p[2] = static_cast<unsigned char>(u >> 8);
            p[3] = static_cast<unsigned char>(u >> 16);
            p[4] = static_cast<unsigned char>(u >> 24);
            used += 5;
        }
    }
    // The buffer is emptied only when another value is about to go in, so the last value is always
    // still here.
    stream.WriteRaw(buffer.data(), static_cast<int64_t>(used));
}

// Reads ahead in large pieces and decodes from memory. Throughout, bufferStart + pos is the stream
// position of the next value, which the error report and the final seek depend on.
void TIntegerArray::ReadItems(TKvStream& stream, int count, TStreamOptions) {
    SetCount(count);
    int32_t* items = Data();
    constexpr std::size_t kLongest = 5; // type byte and four bytes
    std::vector<unsigned char> buffer(65536);
    int64_t bufferStart = stream.Position(); // stream position of buffer[0]
    std::size_t pos = 0;
    std::size_t length = 0;
    // Keeps at least one whole value ahead of Pos while the stream has it.
    auto refill = [&] {
        // A value may be cut by the end of the buffer; its first bytes move to the front so that
        // the rest can follow them.
        std::memmove(buffer.data(), buffer.data() + pos, length - pos);
        bufferStart += static_cast<int64_t>(pos);
        length -= pos;
        pos = 0;
        // Limited to what the stream still has, so reading ahead near the end does not fail by
        // itself.
        const int64_t wanted =
            std::min<int64_t>(static_cast<int64_t>(buffer.size() - length), stream.BytesLeft());
        if (wanted > 0) {
            stream.ReadRaw(buffer.data() + length, wanted);
            length += static_cast<std::size_t>(wanted);
        }
    };
    for (int i = 0; i < count; ++i) {
        if (length - pos < kLongest)
            refill();
        const std::size_t left = length - pos;
        const unsigned char* p = buffer.data() + pos;
        // Even after a refill fewer than five bytes may be left. That is fine for a short last
        // value, so each case below checks just the length it needs.
        if (left == 0)
            RaiseStreamFormatError();
        switch (p[0]) {
        case vtInt8:
            if (left < 2)
                RaiseStreamFormatError();
            // The signed cast restores the sign: byte FF becomes -1.
            items[i] = static_cast<int8_t>(p[1]);
            pos += 2;
            break;
        case vtInt16:
            if (left < 3)
                RaiseStreamFormatError();
            items[i] = static_cast<int16_t>(static_cast<uint16_t>(p[1] | (p[2] << 8)));
            pos += 3;
            break;
        case vtInt32:
            if (left < 5)
                RaiseStreamFormatError();
            // Each byte is widened to unsigned before shifting, because a top byte of 80 or more
            // shifted by 24 would not fit an int.
            items[i] = static_cast<int32_t>(
                static_cast<uint32_t>(p[1]) | (static_cast<uint32_t>(p[2]) << 8) |
                (static_cast<uint32_t>(p[3]) << 16) | (static_cast<uint32_t>(p[4]) << 24));
            pos += 5;
            break;
        default:
            // Reports the position of the unknown type byte itself, not the place up to which the
            // stream was read ahead.
            RaisePropertyError(bufferStart + static_cast<int64_t>(pos));
        }
    }
    // Give back what was read ahead.
    stream.Seek(bufferStart + static_cast<int64_t>(pos));
}

// Starts empty with 32 slots, the same size GrownCapacity would give as its first step from 0.
TLongwordArray::TLongwordArray() {
    InitObject();
    SetCapacity(32);
}

TLongwordArray::TLongwordArray(int count) {
    InitObject();
    SetCount(count);
}

std::unique_ptr<TStreamedObject> TLongwordArray::StreamCreate() const {
    return std::make_unique<TLongwordArray>();
}

TInt64Array::TInt64Array() {
    InitObject();
    SetCapacity(32);
}

// The count is allocated exactly: 100 zero items fill the block, and the next InsertSlot grows it
// to 132 slots.
TInt64Array::TInt64Array(int count) {
    InitObject();
    SetCount(count);
}

std::unique_ptr<TStreamedObject> TInt64Array::StreamCreate() const {
    return std::make_unique<TInt64Array>();
}

TDoubleArray::TDoubleArray() {
    InitObject();
    SetCapacity(32);
}

TDoubleArray::TDoubleArray(int count) {
    InitObject();
    SetCount(count);
}

std::unique_ptr<TStreamedObject> TDoubleArray::StreamCreate() const {
    return std::make_unique<TDoubleArray>();
}

// ---- TPointerArray ----

TPointerArray::TPointerArray() {
    InitObject();
    SetCapacity(32);
}

TPointerArray::TPointerArray(int count) {
    InitObject();
    SetCount(count);
}

std::unique_ptr<TStreamedObject> TPointerArray::StreamCreate() const {
    return std::make_unique<TPointerArray>();
}

int TPointerArray::Add(void* value) {
    *static_cast<void**>(AppendSlot()) = value;
    return FCount - 1;
}

// Compares addresses, not the objects behind them, and scans from the start whatever FSorted says.
// Looking for null finds the first empty slot; -1 means not found.
int TPointerArray::IndexOf(const void* value) const {
    void* const* items = Data();
    for (int i = 0; i < FCount; ++i) {
        if (items[i] == value)
            return i;
    }
    return -1;
}

void TPointerArray::InsertAt(int index, void* value) {
    // An index equal to FCount is valid and appends.
    if (index < 0 || index > FCount)
        RaiseArrayIndexError(index);
    *static_cast<void**>(InsertSlot(index)) = value;
}

// The index to is the item's final position. In A B C D, moving 0 to 2 gives B C A D, and moving 3
// to 1 gives A D B C. Pointers only change places, so nothing is released.
void TPointerArray::MoveItem(int from, int to) {
    CheckIndex(from);
    CheckIndex(to);
    void** items = Data();
    void* moved = items[from];
    if (from < to)
        std::memmove(items + from, items + from + 1,
                     static_cast<std::size_t>(to - from) * sizeof(void*));
    else if (to < from)
        std::memmove(items + to + 1, items + to,
                     static_cast<std::size_t>(from - to) * sizeof(void*));
    items[to] = moved;
}

void TPointerArray::Copy(int sourceIndex, int destIndex, int count) {
    if (count < 0)
        RaiseArrayIndexError(count);
    if (count == 0)
        return;
    // In an owning array the copied pointers would sit in two slots, and the overwritten ones
    // would be lost without being freed.
    if (OwnsItems())
        RaiseArrayError(kvGeneralArrayError);
    CheckIndex(sourceIndex);
    CheckIndex(sourceIndex + count - 1);
    CheckIndex(destIndex);
    CheckIndex(destIndex + count - 1);
    // Source and destination may overlap, so memmove is required.
    std::memmove(Data() + destIndex, Data() + sourceIndex,
                 static_cast<std::size_t>(count) * sizeof(void*));
}

void TPointerArray::Copy(TPointerArray& dest, int sourceIndex, int destIndex, int count) const {
    if (count < 0)
        RaiseArrayIndexError(count);
    if (count == 0)
        return;
    // Within one array the ranges may overlap, which the memcpy below does not allow. The other
    // overload also differs in never growing the array.
    if (&dest == this) {
        dest.Copy(sourceIndex, destIndex, count);
        return;
    }
    if (dest.OwnsItems())
        RaiseArrayError(kvGeneralArrayError);
    CheckIndex(sourceIndex);
    CheckIndex(sourceIndex + count - 1);
    if (destIndex < 0 || destIndex > dest.FCount)
        RaiseArrayIndexError(destIndex);
    // The target may reach past the end of dest, but may not start beyond it: 4 pointers put at
    // index 3 of 5 items make end 7, and dest grows to 7.
    const int64_t end = static_cast<int64_t>(destIndex) + count;
    if (end > dest.FCount) {
        if (end > dest.FMaxListSize)
            RaiseArrayIndexError(end);
        dest.SetCount(static_cast<int>(end));
    }
    std::memcpy(dest.Data() + destIndex, Data() + sourceIndex,
                static_cast<std::size_t>(count) * sizeof(void*));
}

void TPointerArray::FillWith(void* value) {
    FillWith(value, 0, FCount);
}

void TPointerArray::FillWith(void* value, int startIndex, int count) {
    if (count < 0)
        RaiseArrayIndexError(count);
    if (count == 0)
        return;
    CheckIndex(startIndex);
    CheckIndex(startIndex + count - 1);
    // Several slots with the same pointer would make an owning array destroy that object more than
    // once.
    if (value && OwnsItems())
        RaiseArrayError(kvGeneralArrayError);
    std::fill(Data() + startIndex, Data() + startIndex + count, value);
}

void TPointerArray::Assign(const TBaseArray& source) {
    // Pointers may be copied as plain addresses, after which both arrays refer to the same
    // objects. Any other source goes through the stricter checks of the base.
    if (dynamic_cast<const TPointerArray*>(&source))
        AssignRaw(source);
    else
        TBaseArray::Assign(source);
}

void TPointerArray::WriteStream(TKvStream&, TStreamOptions) const {
    // Addresses mean nothing in a file.
    RaiseArrayError(kvGeneralArrayError);
}

void TPointerArray::ReadStream(TKvStream&, TStreamOptions) {
    // Refuses before touching the stream or the array, so both stay as they were.
    RaiseArrayError(kvGeneralArrayError);
}

// ---- TObjectArray ----

TObjectArray::TObjectArray(TObjectDeleter deleter, bool destroyObjects)
    : FDestroyObjects(destroyObjects), FDeleter(deleter) {}

TObjectArray::TObjectArray(int count, TObjectDeleter deleter, bool destroyObjects)
    : TPointerArray(count), FDestroyObjects(destroyObjects), FDeleter(deleter) {}

TObjectArray::~TObjectArray() {
    FreeAllObjects();
}

std::unique_ptr<TStreamedObject> TObjectArray::StreamCreate() const {
    return std::make_unique<TObjectArray>(FDeleter, FDestroyObjects);
}

void TObjectArray::FreeAllObjects() {
    ReleaseItems(0, FCount);
    // A non-owning array skips the release, so its pointers are cleared here. FCount does not
    // change: the slots remain, holding null.
    if (FCount > 0)
        std::memset(FArrayPointer, 0, static_cast<std::size_t>(FCount) * sizeof(void*));
}

void TObjectArray::ReleaseItems(int index, int count) {
    if (!FDestroyObjects)
        return;
    void** items = Data();
    // The item pointer is fetched once before the loop, so an object's destructor must not make
    // this array reallocate its block.
    for (int i = index; i < index + count; ++i) {
        // The slot is cleared first: the object's destructor may look at the array.
        if (void* item = std::exchange(items[i], nullptr))
            DestroyItem(item);
    }
}

void TObjectArray::Clear() {
    // The base Clear calls ReleaseItems again, but by then the slots are null and nothing is
    // destroyed twice.
    FreeAllObjects();
    TPointerArray::Clear();
}

void TObjectArray::Delete(int index) {
    CheckIndex(index);
    QuickPutItem(index, nullptr);
    TPointerArray::Delete(index);
}

void TObjectArray::Assign(const TBaseArray& source) {
    if (&source == this)
        return;
    // Both arrays would end up responsible for the same objects. A non-owning array may still
    // borrow from an owning one, and its pointers then last only as long as the objects there.
    if (FDestroyObjects)
        RaiseArrayError(kvGeneralArrayError);
    TPointerArray::Assign(source);
}

// ---- TStreamedObjectArray ----

TStreamedObjectArray::TStreamedObjectArray(bool destroyObjects)
    : TObjectArray(&DeleteObject, destroyObjects) {
    // The call made in the TPointerArray constructor cannot reach this class's override, so it is
    // repeated here to set FItemClass.
    InitObject();
}

std::unique_ptr<TStreamedObject> TStreamedObjectArray::StreamCreate() const {
    auto array = std::make_unique<TStreamedObjectArray>(FDestroyObjects);
    // The new array gets its own item prototype; without one, ReadItems would refuse a non-empty
    // stream.
    if (FItemClass)
        array->SetItemClass(FItemClass->StreamCreate());
    return array;
}

void TStreamedObjectArray::InitObject() {
    TObjectArray::InitObject();
    FItemClass = GetItemClass();
}

int TStreamedObjectArray::Add(std::unique_ptr<TStreamedObject> item) {
    // An array that does not destroy its objects would take the item out of its unique_ptr and
    // leave it without an owner.
    if (!FDestroyObjects)
        RaiseArrayError(kvGeneralArrayError);
    return TPointerArray::Add(item.release());
}

void TStreamedObjectArray::Assign(const TBaseArray& source) {
    if (&source == this)
        return;
    const auto* other = dynamic_cast<const TStreamedObjectArray*>(&source);
    if (!other)
        RaiseArrayError(kvGeneralArrayError);
    // Without ownership the pointers are shared; only an owning array makes deep copies.
    if (!FDestroyObjects) {
        TObjectArray::Assign(source);
        return;
    }
    // Copies are made first, so that a failure leaves this array as it was.
    std::vector<std::unique_ptr<TStreamedObject>> copies;
    copies.reserve(static_cast<std::size_t>(other->FCount));
    for (int i = 0; i < other->FCount; ++i) {
        const TStreamedObject* item = other->QuickGetItem(i);
        if (!item) {
            copies.emplace_back();
            continue;
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        TKvStream stream(buffer);
        item->WriteStream(stream, 0);
        buffer.seek(0);
        // Created from the item itself rather than from FItemClass, so the copy keeps the item's
        // own class. The copy is made by writing the item to memory and reading it back.
        std::unique_ptr<TStreamedObject> copy = item->StreamCreate();
        copy->ReadStream(stream, 0);
        copies.push_back(std::move(copy));
    }
    Clear();
    // Reserved in advance so that none of the additions below has to reallocate.
    SetCapacity(std::max(other->FCount, 0));
    for (auto& copy : copies)
        TPointerArray::Add(copy.release());
    FDuplicates = other->FDuplicates;
    FSorted = other->FSorted;
}

void TStreamedObjectArray::WriteStream(TKvStream& stream, TStreamOptions options) const {
    // Checked before the first byte is written, because WriteItems dereferences every item and a
    // null found midway would leave a truncated stream.
    for (int i = 0; i < FCount; ++i) {
        if (!QuickGetItem(i))
            RaiseArrayError(kvGeneralArrayError);
    }
    TBaseArray::WriteStream(stream, options);
}

void TStreamedObjectArray::ReadStream(TKvStream& stream, TStreamOptions options) {
    TBaseArray::ReadStream(stream, options);
}

void TStreamedObjectArray::BeforeReadItem(int, TStreamedObject&, TStreamOptions) {}

// Runs before the item is stored, so the slot at this index is still null.
void TStreamedObjectArray::AfterReadItem(int, TStreamedObject&, TStreamOptions) {}

void TStreamedObjectArray::WriteItems(TKvStream& stream, TStreamOptions options) const {
    WriteTag(stream, kItemsTag);
    for (int i = 0; i < FCount; ++i)
        QuickGetItem(i)->WriteStream(stream, options);
}

void TStreamedObjectArray::ReadItems(TKvStream& stream, int count, TStreamOptions options) {
    if (count == 0)
        return;
    // Items read into an array that does not free them would be lost.
    if (!FItemClass || !FDestroyObjects)
        RaiseArrayError(kvGeneralArrayError);
    // Creates null slots first. If item i fails to read, the items before it belong to the array
    // and the rest are null, so releasing them works as usual.
    SetCount(count);
    for (int i = 0; i < count; ++i) {
        // Items are made from FItemClass whatever class they had when written, so the stream must
        // hold items that this class can read.
        std::unique_ptr<TStreamedObject> item = FItemClass->StreamCreate();
        BeforeReadItem(i, *item, options);
        {
            TKvStream::TDepthScope depth(stream);
            item->ReadStream(stream, options);
        }
        AfterReadItem(i, *item, options);
        QuickPutItem(i, item.release());
    }
}

// ---- TRecordArray ----

TRecordArray::TRecordArray(int recordSize) : FRecordSize(recordSize) {
    // Comes before InitObject, so that no item size or limit is set up for an invalid record.
    if (recordSize < 1)
        RaiseArrayIndexError(recordSize);
    InitObject();
    // Very large records can push the limit below 32: at 100000000 bytes each only 21 fit, and
    // asking for 32 would raise an error.
    SetCapacity(std::min(32, FMaxListSize));
}

TRecordArray::TRecordArray(int count, int recordSize) : FRecordSize(recordSize) {
    if (recordSize < 1)
        RaiseArrayIndexError(recordSize);
    InitObject();
    SetCount(count);
}

std::unique_ptr<TStreamedObject> TRecordArray::StreamCreate() const {
    // Keeps the record size, since ReadStream rejects a stream whose item size differs.
    return std::make_unique<TRecordArray>(FRecordSize);
}

int TRecordArray::Add(const void* record) {
    void* slot = AppendSlot();
    if (record)
        std::memcpy(slot, record, static_cast<std::size_t>(FRecordSize));
    return FCount - 1;
}

void TRecordArray::InsertAt(int index, const void* record) {
    if (index < 0 || index > FCount)
        RaiseArrayIndexError(index);
    void* slot = InsertSlot(index);
    // A null record leaves the slot zeroed. Otherwise record must supply FRecordSize bytes and
    // must not point into this array, whose items InsertSlot may just have moved.
    if (record)
        std::memcpy(slot, record, static_cast<std::size_t>(FRecordSize));
}

} // namespace kv
