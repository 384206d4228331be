#pragma once
// The typed arrays: growable arrays of fixed-size items kept in one contiguous block. They can
// keep themselves sorted with a duplicates policy, search by binary search when sorted, sort
// with the class's comparison or a caller's, and persist themselves in the tagged stream.
//
// Stream form (every array uses the tag block 256):
//   256 begin
//   261 item size (integer; block arrays only)      266 Duplicates (byte; left out when 0)
//   271 Sorted (Boolean; left out when false)       276 Count (integer)
//   281 the items (left out when empty):
//       block arrays (Longword, Int64, Double, Record): one binary block of Count * item size
//       TIntegerArray: the tag alone, then Count untagged integers
//       string arrays: the tag alone, then Count untagged strings
//       TStreamedObjectArray: the tag alone, then Count complete objects (no 266, 271)
//   511 end
//
// Errors: EArrayError with kvArrayIndexOutOfRange (the offending index, count or capacity),
// kvDupeItem (an equal item added to a sorted array with dupError) or kvGeneralArrayError
// (arrays that cannot be assigned to each other, a list without an item class). Reading a
// malformed stream form raises EStreamError kvInvalidStreamFormat. When a block cannot be
// allocated even after its contents were spilled to a temporary file, std::bad_alloc.

#include "foundation/enumerations.h"
#include "foundation/messages.h"
#include "foundation/taggedstream.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kv {

// What a sorted Add does with an item equal to one already there. Stored in files.
enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

class TBaseArray;

// Compare(Array, Index1, Index2, Data): negative, zero or positive as item Index1 sorts before,
// with or after item Index2.
using TArraySortCompare = int (*)(TBaseArray& array, int index1, int index2, void* data);

// EArrayError kvArrayIndexOutOfRange with Value.
[[noreturn]] void RaiseArrayIndexError(int64_t value);
// EArrayError with the catalogue text of Key.
[[noreturn]] void RaiseArrayError(const MessageKey& key);

// Every allocation, growth and release of an array block goes through one function:
// Realloc(Block, Size) returns the block resized to Size bytes (Block may be null), or null when
// memory is short; Size 0 frees Block and returns null.
using TArrayReallocFunc = void* (*)(void* block, std::size_t size);
// Replaces the C library's realloc for array blocks (tests inject allocation failures through
// it); null restores the default. Returns the previous function. Not thread-safe.
TArrayReallocFunc SetArrayReallocFunc(TArrayReallocFunc func);

// The capacity a full array of Capacity slots grows to: by 32 while Capacity is at most 128,
// then by Capacity / 4, never beyond MaxListSize (so equal to Capacity once at the limit).
int GrownCapacity(int capacity, int maxListSize);

namespace detail {

template <class Compare, class Swap>
void heapSortRange(int l, int r, Compare& compare, Swap& swap) {
    const int n = r - l + 1;
    auto sift = [&](int root, int end) {
        for (;;) {
            int child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && compare(l + child, l + child + 1) < 0)
                ++child;
            if (compare(l + root, l + child) >= 0)
                return;
            swap(l + root, l + child);
            root = child;
        }
    };
    for (int i = n / 2 - 1; i >= 0; --i)
        sift(i, n);
    for (int end = n - 1; end > 0; --end) {
        swap(l, l + end);
        sift(0, end);
    }
}

// Hoare quicksort with the middle index as pivot, the pivot's index followed through the
// exchanges. The smaller part is sorted by recursion and the larger one by the loop, so the
// stack stays logarithmic; a range that keeps splitting badly (more than the budget of steps)
// is finished by heap sort, so adversarial orders cannot make it quadratic either.
template <class Compare, class Swap>
void quickSortRange(int l, int r, int budget, Compare& compare, Swap& swap) {
    while (l < r) {
        if (budget-- <= 0) {
            heapSortRange(l, r, compare, swap);
            return;
        }
        int i = l;
        int j = r;
        int p = static_cast<int>((static_cast<unsigned>(l) + static_cast<unsigned>(r)) >> 1);
        do {
            // The bounds only matter for a comparison that is not a consistent order: with one,
            // the pivot or an exchanged item stops each scan inside the range.
            while (i < r && compare(i, p) < 0)
                ++i;
            while (j > l && compare(j, p) > 0)
                --j;
            if (i <= j) {
                if (i != j) {
                    swap(i, j);
                    if (p == i)
                        p = j;
                    else if (p == j)
                        p = i;
                }
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - l < r - i) {
            if (l < j)
                quickSortRange(l, j, budget, compare, swap);
            l = i;
        } else {
            if (i < r)
                quickSortRange(i, r, budget, compare, swap);
            r = j;
        }
    }
}

} // namespace detail

// Sorts the index range L..R: Compare(I, J) compares the items at two indexes, Swap(I, J)
// exchanges them. Not stable.
template <class Compare, class Swap> void SortIndexRange(int l, int r, Compare compare, Swap swap) {
    if (r <= l)
        return;
    const int budget = 2 * std::bit_width(static_cast<unsigned>(r - l + 1)) + 8;
    detail::quickSortRange(l, r, budget, compare, swap);
}

// Base of the family. Owns its block; not copyable (use Assign).
//
// Invariants: 0 <= Count <= Capacity <= MaxListSize; slots from Count to Capacity - 1 are zero;
// a sorted array is in ascending order of its comparison. An all-zero item is a valid item of
// every class (0, a null pointer, an empty string).
class TBaseArray : public TStreamedObject {
public:
    ~TBaseArray() override;
    TBaseArray(const TBaseArray&) = delete;
    TBaseArray& operator=(const TBaseArray&) = delete;

    // Item size from DefaultItemSize, MaxListSize from it, dupAccept, not sorted,
    // case-insensitive. Touches no items.
    void InitObject() override;

    int Count() const { return FCount; }
    // Growing zero-fills the new items; shrinking releases the dropped ones. Raises
    // kvArrayIndexOutOfRange outside 0..MaxListSize.
    void SetCount(int count);
    int Capacity() const { return FCapacity; }
    // Raises kvArrayIndexOutOfRange below Count or above MaxListSize.
    void SetCapacity(int capacity);
    bool Sorted() const { return FSorted; }
    // True sorts the items first (unless already marked sorted); false leaves the order.
    virtual void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    // A sorted string array is sorted again when the change breaks its order.
    void SetCaseSensitive(bool value);
    int ItemSize() const { return FItemSize; }
    // Largest allowed count: 2147483647 div ItemSize.
    int MaxListSize() const { return FMaxListSize; }
    // The block of Capacity items; valid until the next change of the capacity.
    void* ArrayPointer() const { return FArrayPointer; }

    virtual int DefaultItemSize() const = 0;
    // Count 0 and capacity 0: the items are released and the block freed.
    virtual void Clear();
    // Removes one item (releasing it); later items move down. kvArrayIndexOutOfRange outside
    // 0..Count - 1.
    virtual void Delete(int index);
    // Sorts with Compare (see TArraySortCompare). Does nothing when the array is marked sorted
    // or has fewer than two items.
    virtual void CustomSort(TArraySortCompare compare, void* data);
    // The same with a callable Compare(Index1, Index2) -> int.
    template <class F> void CustomSort(F&& compare) {
        using Callable = std::remove_reference_t<F>;
        CustomSort([](TBaseArray&, int i, int j,
                      void* data) { return (*static_cast<Callable*>(data))(i, j); },
                   const_cast<void*>(static_cast<const void*>(&compare)));
    }
    // Checked exchange of two items (kvArrayIndexOutOfRange).
    void Exchange(int index1, int index2);
    virtual void QuickExchange(int index1, int index2);
    // Sorts with the class's comparison; nothing for classes without one. Does nothing when the
    // array is marked sorted or has fewer than two items.
    virtual void Sort() {}
    // Every item in use becomes the zero item (strings are released).
    virtual void FillWithZero();
    // Address of an item; checked (kvArrayIndexOutOfRange) or not. Valid until the next change
    // of the capacity.
    void* GetItemPtr(int index) const;
    void* QuickItemPtr(int index) const {
        return static_cast<char*>(FArrayPointer) + static_cast<std::ptrdiff_t>(index) * FItemSize;
    }
    // Copies Count, the items, Duplicates and Sorted from Source. Both arrays must have the same
    // item size, and arrays holding strings or objects accept only their own kind (items are
    // copied one by one, never shared); otherwise kvGeneralArrayError and nothing changes.
    virtual void Assign(const TBaseArray& source);

    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    static constexpr uint16_t kBeginTag = 256;
    static constexpr uint16_t kItemSizeTag = 261;
    static constexpr uint16_t kDuplicatesTag = 266;
    static constexpr uint16_t kSortedTag = 271;
    static constexpr uint16_t kCountTag = 276;
    static constexpr uint16_t kItemsTag = 281;
    static constexpr uint16_t kEndTag = 511;

protected:
    TBaseArray() = default;

    // Makes room at Index (0..Count): grows when full, moves later items up and returns the
    // zeroed slot.
    void* InsertSlot(int index);
    // The slot for a new last item.
    void* AppendSlot() {
        if (FCount == FCapacity)
            Grow();
        return static_cast<char*>(FArrayPointer) +
               static_cast<std::ptrdiff_t>(FCount++) * FItemSize;
    }
    void CheckIndex(int index) const {
        if (index < 0 || index >= FCount)
            RaiseArrayIndexError(index);
    }
    void Grow();
    // Releases what the items Index..Index + Count - 1 own (strings, objects); the slots are
    // zeroed by the caller. Nothing for plain items.
    virtual void ReleaseItems(int index, int count);
    // True for arrays whose items are references they own or release (strings, objects).
    virtual bool HoldsReferences() const { return false; }
    // True when the items are in ascending order of the class's comparison (always for classes
    // without one).
    virtual bool IsInOrder() const { return true; }
    // Sorts again when marked sorted but out of order (after reading or assigning).
    void RestoreOrder();
    // Copies the plain settings and raw items of Source (same item size, no references).
    void AssignRaw(const TBaseArray& source);

    // Stream form hooks.
    virtual bool StreamsItemSize() const { return true; }
    virtual bool StreamsFlags() const { return true; }
    // Fewest bytes one item takes in the stream (bounds the count read against the bytes left).
    virtual int64_t MinStreamedItemSize() const { return FItemSize; }
    // Resets what the class's reader sets before the properties are read.
    virtual void BeginRead() {}
    // Writes 281 and the items; called only when Count > 0.
    virtual void WriteItems(TKvStream& stream, TStreamOptions options) const;
    // Reads the items after the 281 tag into the empty array; Count is the count read before.
    virtual void ReadItems(TKvStream& stream, int count, TStreamOptions options);

    int FCapacity = 0;
    bool FSorted = false;
    TDuplicates FDuplicates = dupAccept;
    int FMaxListSize = 0;
    bool FCaseSensitive = false;
    int FItemSize = 0;
    void* FArrayPointer = nullptr;
    int FCount = 0;

private:
    void ReallocBlock(int capacity, bool zeroFill);
    void* SpillAndReallocate(std::size_t oldBytes, std::size_t newBytes);
};

// Comparisons of the numeric arrays: negative, zero or positive. Integers by their natural
// order (signed or unsigned as their type).
struct TLessCompare {
    template <class T> static int Compare(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }
};
// a - b: equal when its magnitude is below 1e-100, else by its sign. NaN equals NaN and sorts
// after every number, so sorting stays a total order.
struct TDoubleCompare {
    static int Compare(double a, double b);
};

// An array of values of type T compared with Cmp::Compare. The common part of the integer,
// longword, Int64 and double arrays.
template <class T, class Cmp> class TValueArray : public TBaseArray {
public:
    using value_type = T;

    int DefaultItemSize() const override { return sizeof(T); }

    // Unsorted: appends. Sorted: an equal item makes dupIgnore return its index without adding,
    // dupError raise kvDupeItem and dupAccept insert before the first equal item; otherwise
    // inserts at the position Find gives.
    int Add(T value);
    // Binary search (valid on sorted arrays): true when found, Index the first equal item for
    // dupAccept (some equal item otherwise) or the insertion position.
    bool Find(int& index, T value) const;
    // Find when sorted, else a linear scan; -1 when absent.
    int IndexOf(T value) const;
    // 0 <= Index <= Count (Count appends); later items move up.
    void InsertAt(int index, T value);
    T GetItem(int index) const {
        CheckIndex(index);
        return Data()[index];
    }
    void PutItem(int index, T value) {
        CheckIndex(index);
        Data()[index] = value;
    }
    T QuickGetItem(int index) const { return Data()[index]; }
    void QuickPutItem(int index, T value) { Data()[index] = value; }
    T operator[](int index) const { return GetItem(index); }

    T* Data() { return static_cast<T*>(FArrayPointer); }
    const T* Data() const { return static_cast<const T*>(FArrayPointer); }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + FCount; }

    void QuickExchange(int index1, int index2) override {
        std::swap(Data()[index1], Data()[index2]);
    }
    void Sort() override;

protected:
    TValueArray() = default;
    bool IsInOrder() const override;
};

// Signed 32-bit integers, streamed value by value. Its reader starts from dupIgnore, so an
// absent 266 reads as dupIgnore.
class TIntegerArray : public TValueArray<int32_t, TLessCompare> {
public:
    TIntegerArray();
    // Count zero items (capacity Count).
    explicit TIntegerArray(int count);
    std::unique_ptr<TStreamedObject> StreamCreate() const override;

    void FillWith(int32_t value);
    // Item i := i.
    void FillRank();
    // A plain copy of the items.
    std::vector<int32_t> ToIntegerString() const;

protected:
    bool StreamsItemSize() const override { return false; }
    int64_t MinStreamedItemSize() const override { return 2; }
    void BeginRead() override { FDuplicates = dupIgnore; }
    void WriteItems(TKvStream& stream, TStreamOptions options) const override;
    void ReadItems(TKvStream& stream, int count, TStreamOptions options) override;
};

// Unsigned 32-bit integers.
class TLongwordArray : public TValueArray<uint32_t, TLessCompare> {
public:
    TLongwordArray();
    explicit TLongwordArray(int count);
    std::unique_ptr<TStreamedObject> StreamCreate() const override;
};

// Signed 64-bit integers. The value may also be given as its two 32-bit halves.
class TInt64Array : public TValueArray<int64_t, TLessCompare> {
public:
    TInt64Array();
    explicit TInt64Array(int count);
    std::unique_ptr<TStreamedObject> StreamCreate() const override;

    using TValueArray::Add;
    using TValueArray::Find;
    using TValueArray::IndexOf;
    using TValueArray::InsertAt;
    // Lo is the low half (unsigned), Hi the high half.
    int Add(uint32_t lo, int32_t hi) { return Add(MakeInt64(lo, hi)); }
    bool Find(int& index, uint32_t lo, int32_t hi) const { return Find(index, MakeInt64(lo, hi)); }
    int IndexOf(uint32_t lo, int32_t hi) const { return IndexOf(MakeInt64(lo, hi)); }
    void InsertAt(int index, uint32_t lo, int32_t hi) { InsertAt(index, MakeInt64(lo, hi)); }
};

// 64-bit floats (see TDoubleCompare).
class TDoubleArray : public TValueArray<double, TDoubleCompare> {
public:
    TDoubleArray();
    explicit TDoubleArray(int count);
    std::unique_ptr<TStreamedObject> StreamCreate() const override;
};

// Untyped pointers, in insertion order: Add always appends, IndexOf scans for the same
// pointer, no class comparison. Not persisted (writing or reading raises kvGeneralArrayError).
class TPointerArray : public TBaseArray {
public:
    TPointerArray();
    explicit TPointerArray(int count);
    std::unique_ptr<TStreamedObject> StreamCreate() const override;
    int DefaultItemSize() const override { return sizeof(void*); }

    int Add(void* value);
    int IndexOf(const void* value) const;
    void InsertAt(int index, void* value);
    void* GetItem(int index) const {
        CheckIndex(index);
        return Data()[index];
    }
    void PutItem(int index, void* value) {
        CheckIndex(index);
        Data()[index] = value;
    }
    void* QuickGetItem(int index) const { return Data()[index]; }
    void QuickPutItem(int index, void* value) { Data()[index] = value; }
    void* operator[](int index) const { return GetItem(index); }
    void** Data() const { return static_cast<void**>(FArrayPointer); }

    // Moves the item at From to To; the items between shift by one.
    void MoveItem(int from, int to);
    // Copies Count items from SourceIndex to DestIndex within the array (overlap allowed);
    // both ranges must lie inside 0..Count - 1.
    void Copy(int sourceIndex, int destIndex, int count);
    // Copies Count items from SourceIndex of this array to DestIndex (0..Dest.Count) of Dest,
    // which grows when the copy reaches past its end.
    void Copy(TPointerArray& dest, int sourceIndex, int destIndex, int count) const;
    void FillWith(void* value);
    void FillWith(void* value, int startIndex, int count);
    // Nothing here; owning arrays free their items and clear the slots.
    virtual void FreeAllObjects() {}

    void QuickExchange(int index1, int index2) override {
        std::swap(Data()[index1], Data()[index2]);
    }
    void Assign(const TBaseArray& source) override;

    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

protected:
    // True when the items are objects the array frees: Copy and FillWith would duplicate them
    // and are refused (kvGeneralArrayError) unless they store only null pointers.
    virtual bool OwnsItems() const { return false; }
};

// Object references, freed by the array when DestroyObjects is set (the default): by
// FreeAllObjects, Clear, shrinking Count and destruction. Delete and PutItem never free the item
// they remove or replace. The deleter given at construction knows the items' class; use
// TObjectArrayOf<T> for a typed array.
class TObjectArray : public TPointerArray {
public:
    using TObjectDeleter = void (*)(void* object);

    explicit TObjectArray(TObjectDeleter deleter, bool destroyObjects = true);
    TObjectArray(int count, TObjectDeleter deleter, bool destroyObjects);
    ~TObjectArray() override;
    std::unique_ptr<TStreamedObject> StreamCreate() const override;

    bool DestroyObjects() const { return FDestroyObjects; }
    void SetDestroyObjects(bool value) { FDestroyObjects = value; }
    // Frees every item when DestroyObjects is set and sets every slot to null (Count stays).
    void FreeAllObjects() override;
    void Clear() override;
    void Delete(int index) override;
    void FillWithZero() override { FreeAllObjects(); }
    // Copies the references of another object array; refused (kvGeneralArrayError) when this
    // array destroys its objects, as both would then free them.
    void Assign(const TBaseArray& source) override;

protected:
    bool HoldsReferences() const override { return true; }
    bool OwnsItems() const override { return FDestroyObjects; }
    void ReleaseItems(int index, int count) override;
    void DestroyItem(void* item) const { FDeleter(item); }

    bool FDestroyObjects = true;

private:
    TObjectDeleter FDeleter;
};

// A TObjectArray of T with typed access.
template <class T> class TObjectArrayOf : public TObjectArray {
public:
    explicit TObjectArrayOf(bool destroyObjects = true)
        : TObjectArray(&DeleteObject, destroyObjects) {}
    std::unique_ptr<TStreamedObject> StreamCreate() const override {
        return std::make_unique<TObjectArrayOf<T>>(FDestroyObjects);
    }

    // Takes ownership; raises kvGeneralArrayError (and frees Item) when the array does not
    // destroy its objects.
    int Add(std::unique_ptr<T> item) {
        if (!FDestroyObjects)
            RaiseArrayError(kvGeneralArrayError);
        return TPointerArray::Add(item.release());
    }
    // Adds a reference the array owns only when DestroyObjects is set.
    int Add(T* item) { return TPointerArray::Add(item); }
    void InsertAt(int index, T* item) { TPointerArray::InsertAt(index, item); }
    int IndexOf(const T* item) const { return TPointerArray::IndexOf(item); }
    T* GetItem(int index) const { return static_cast<T*>(TPointerArray::GetItem(index)); }
    T* QuickGetItem(int index) const { return static_cast<T*>(TPointerArray::QuickGetItem(index)); }
    T* operator[](int index) const { return GetItem(index); }
    // Removes the item and hands it over.
    std::unique_ptr<T> Extract(int index) {
        std::unique_ptr<T> item(GetItem(index));
        QuickPutItem(index, nullptr);
        Delete(index);
        return item;
    }

private:
    static void DeleteObject(void* object) { delete static_cast<T*>(object); }
};

// Streamed objects, written and read as complete objects. Items are created by the item
// class's StreamCreate: a sample object given by GetItemClass (InitObject takes it) or by
// SetItemClass.
class TStreamedObjectArray : public TObjectArray {
public:
    explicit TStreamedObjectArray(bool destroyObjects = true);
    std::unique_ptr<TStreamedObject> StreamCreate() const override;
    void InitObject() override;

    // Takes ownership; raises kvGeneralArrayError when the array does not destroy its objects.
    int Add(std::unique_ptr<TStreamedObject> item);
    int Add(TStreamedObject* item) { return TPointerArray::Add(item); }
    TStreamedObject* GetItem(int index) const {
        return static_cast<TStreamedObject*>(TPointerArray::GetItem(index));
    }
    TStreamedObject* QuickGetItem(int index) const {
        return static_cast<TStreamedObject*>(TPointerArray::QuickGetItem(index));
    }
    TStreamedObject* operator[](int index) const { return GetItem(index); }

    const TStreamedObject* ItemClass() const { return FItemClass.get(); }
    void SetItemClass(std::unique_ptr<TStreamedObject> sample) { FItemClass = std::move(sample); }
    // The sample of the items' class; none here.
    virtual std::unique_ptr<TStreamedObject> GetItemClass() const { return nullptr; }

    // Owning arrays copy every item through its stream form (each item written and read back
    // into a new object of its class); arrays that do not destroy their objects copy the
    // references. Raises kvGeneralArrayError for a source that is not a TStreamedObjectArray.
    void Assign(const TBaseArray& source) override;

    // Writing raises kvGeneralArrayError when an item is null (nothing is written then).
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

protected:
    // Called around the reading of each item (Item already created, stored afterwards).
    virtual void BeforeReadItem(int index, TStreamedObject& item, TStreamOptions options);
    virtual void AfterReadItem(int index, TStreamedObject& item, TStreamOptions options);

    bool StreamsItemSize() const override { return false; }
    bool StreamsFlags() const override { return false; }
    int64_t MinStreamedItemSize() const override { return 4; }
    void WriteItems(TKvStream& stream, TStreamOptions options) const override;
    void ReadItems(TKvStream& stream, int count, TStreamOptions options) override;

    std::unique_ptr<TStreamedObject> FItemClass;

private:
    static void DeleteObject(void* object) { delete static_cast<TStreamedObject*>(object); }
};

// A TStreamedObjectArray of T (T must be default-constructible) with typed access.
template <class T> class TStreamedObjectArrayOf : public TStreamedObjectArray {
public:
    explicit TStreamedObjectArrayOf(bool destroyObjects = true)
        : TStreamedObjectArray(destroyObjects) {
        InitObject();
    }
    std::unique_ptr<TStreamedObject> StreamCreate() const override {
        return std::make_unique<TStreamedObjectArrayOf<T>>(FDestroyObjects);
    }
    std::unique_ptr<TStreamedObject> GetItemClass() const override { return std::make_unique<T>(); }

    int Add(std::unique_ptr<T> item) {
        return TStreamedObjectArray::Add(std::unique_ptr<TStreamedObject>(std::move(item)));
    }
    int Add(T* item) { return TPointerArray::Add(static_cast<TStreamedObject*>(item)); }
    T* GetItem(int index) const { return static_cast<T*>(TStreamedObjectArray::GetItem(index)); }
    T* QuickGetItem(int index) const {
        return static_cast<T*>(TStreamedObjectArray::QuickGetItem(index));
    }
    T* operator[](int index) const { return GetItem(index); }
};

// Fixed-size records of RecordSize bytes, reached through GetItemPtr / QuickItemPtr. No class
// comparison.
class TRecordArray : public TBaseArray {
public:
    explicit TRecordArray(int recordSize);
    TRecordArray(int count, int recordSize);
    std::unique_ptr<TStreamedObject> StreamCreate() const override;
    int DefaultItemSize() const override { return FRecordSize; }

    // Appends a copy of the RecordSize bytes at Record (null: a zeroed record); returns its index.
    int Add(const void* record);
    void InsertAt(int index, const void* record);

private:
    int FRecordSize;
};

// ---- template definitions ----

template <class T, class Cmp> bool TValueArray<T, Cmp>::Find(int& index, T value) const {
    const T* items = Data();
    int lo = 0;
    int hi = FCount - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid =
            static_cast<int>((static_cast<unsigned>(lo) + static_cast<unsigned>(hi)) >> 1);
        const int c = Cmp::Compare(items[mid], value);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (FDuplicates != dupAccept)
                    lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

template <class T, class Cmp> int TValueArray<T, Cmp>::Add(T value) {
    if (!FSorted) {
        *static_cast<T*>(AppendSlot()) = value;
        return FCount - 1;
    }
    int index;
    if (Find(index, value)) {
        if (FDuplicates == dupIgnore)
            return index;
        if (FDuplicates == dupError)
            RaiseArrayError(kvDupeItem);
    }
    *static_cast<T*>(InsertSlot(index)) = value;
    return index;
}

template <class T, class Cmp> int TValueArray<T, Cmp>::IndexOf(T value) const {
    if (FSorted) {
        int index;
        return Find(index, value) ? index : -1;
    }
    const T* items = Data();
    for (int i = 0; i < FCount; ++i) {
        if (Cmp::Compare(items[i], value) == 0)
            return i;
    }
    return -1;
}

template <class T, class Cmp> void TValueArray<T, Cmp>::InsertAt(int index, T value) {
    if (index < 0 || index > FCount)
        RaiseArrayIndexError(index);
    *static_cast<T*>(InsertSlot(index)) = value;
}

template <class T, class Cmp> void TValueArray<T, Cmp>::Sort() {
    if (FSorted || FCount < 2)
        return;
    T* items = Data();
    SortIndexRange(
        0, FCount - 1, [items](int i, int j) { return Cmp::Compare(items[i], items[j]); },
        [items](int i, int j) { std::swap(items[i], items[j]); });
}

template <class T, class Cmp> bool TValueArray<T, Cmp>::IsInOrder() const {
    const T* items = Data();
    for (int i = 1; i < FCount; ++i) {
        if (Cmp::Compare(items[i - 1], items[i]) > 0)
            return false;
    }
    return true;
}

} // namespace kv
