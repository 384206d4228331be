/*
 * Exercises the growable typed arrays: how capacity grows, index and count limits, sorted
 * insertion with each duplicates policy, sorting, assignment, and who frees stored objects. Checks
 * of errors go through arrayError, which turns a raised EArrayError into its text, and indexError,
 * which builds the text expected for a bad index. The last group installs loggingRealloc as the
 * arrays' allocator, so that chosen requests fail and the array has to park its contents in a
 * temporary file. That hook finds the running test's log through the global gLog, so the fixture
 * sets gLog before a test body runs and removes the hook before clearing it.
 */
#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/typedarrays.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <vector>

using namespace kv;

namespace {

// The message of the EArrayError raised by F, or a marker when none is raised.
template <class F> QString arrayError(F&& f) {
    // Only EArrayError is caught. Another exception, such as std::bad_alloc, leaves this helper
    // and fails the test instead of passing for a wrong message.
    try {
        f();
    } catch (const EArrayError& e) {
        return e.Message();
    }
    // The marker matches no real message, so a call that should have raised shows up as a plain
    // text mismatch.
    return QStringLiteral("<no EArrayError>");
}

QString indexError(long long value) {
    return Format(GetMessageText(kvArrayIndexOutOfRange), {value});
}

// Copies the items into a vector so that one comparison checks count, order and values together.
template <class A> std::vector<typename A::value_type> items(const A& a) {
    return {a.begin(), a.end()};
}

} // namespace

TEST(ArrayGrowth, CapacityStepsAndTheLimit) {
    struct Case {
        int capacity;
        int max;
        int grown;
    };
    const int intMax = 2147483647 / 4;
    // The expected step is a quarter of the capacity but at least 32: 128 and 129 both grow by 32,
    // while 160 grows by 40 to 200.
    const Case cases[] = {
        {0, intMax, 32},
        {32, intMax, 64},
        {128, intMax, 160},
        {129, intMax, 161},
        {160, intMax, 200},
        // Near the limit the step is clamped instead of overshooting it.
        {intMax - 10, intMax, intMax},
        {intMax, intMax, intMax},
        // Capacity + Capacity / 4 overflows 32 bits for 1-byte items.
        {2000000000, 2147483647, 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrownCapacity(c.capacity, c.max), c.grown) << c.capacity;

    // A default-constructed array already has room for 32 items, so the 33rd Add is the first that
    // has to grow it.
    TIntegerArray a;
    EXPECT_EQ(a.Capacity(), 32);
    for (int i = 0; i < 32; ++i)
        a.Add(i);
    EXPECT_EQ(a.Capacity(), 32);
    a.Add(32);
    EXPECT_EQ(a.Capacity(), 64);
    // Sets up a block that is exactly full at 160, where the quarter step overtakes the fixed one.
    a.SetCapacity(160);
    a.SetCount(160);
    a.Add(1);
    EXPECT_EQ(a.Capacity(), 200);
    EXPECT_EQ(a.MaxListSize(), intMax);
}

TEST(ArrayGrowth, CountCapacityAndIndexErrors) {
    // Constructing with a count gives exactly that many zeroed items, with no spare capacity.
    TIntegerArray a(3);
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Capacity(), 3);
    EXPECT_EQ(items(a), (std::vector<int32_t>{0, 0, 0}));

    a.PutItem(2, 7);
    a.InsertAt(a.Count(), 9); // appends
    EXPECT_EQ(items(a), (std::vector<int32_t>{0, 0, 7, 9}));
    EXPECT_EQ(arrayError([&] { a.GetItem(4); }), indexError(4));
    EXPECT_EQ(arrayError([&] { a.GetItem(-1); }), indexError(-1));
    // Count is 4 here, so 4 is still a valid insert position although GetItem and Delete refuse
    // it.
    EXPECT_EQ(arrayError([&] { a.InsertAt(6, 1); }), indexError(6));
    EXPECT_EQ(arrayError([&] { a.Delete(4); }), indexError(4));
    EXPECT_EQ(arrayError([&] { a.Exchange(0, 4); }), indexError(4));
    // Capacity may not drop below Count: 3 slots cannot hold the 4 items, and the message carries
    // the refused value.
    EXPECT_EQ(arrayError([&] { a.SetCapacity(3); }), indexError(3));
    EXPECT_EQ(arrayError([&] { a.SetCount(-1); }), indexError(-1));
    EXPECT_EQ(arrayError([&] { a.SetCount(a.MaxListSize() + 1); }),
              indexError(a.MaxListSize() + 1));
    // None of the refused calls above may have changed the contents.
    EXPECT_EQ(items(a), (std::vector<int32_t>{0, 0, 7, 9}));

    // Shrinking and growing again gives zeroes, not the old values.
    a.SetCount(2);
    a.SetCount(4);
    EXPECT_EQ(items(a), (std::vector<int32_t>{0, 0, 0, 0}));

    // FillRank stores each item's own index, giving 0, 1, 2, 3, so the deleted item can be told
    // from its neighbours.
    a.FillRank();
    a.Delete(1);
    EXPECT_EQ(items(a), (std::vector<int32_t>{0, 2, 3}));
    // Raises Count over the slot that Delete just vacated, which exposes whatever was left there.
    a.SetCount(4);
    EXPECT_EQ(a.GetItem(3), 0); // Delete zeroed the freed slot
    // Clear gives up the block as well as the items, so the next Add grows from capacity 0 to 32.
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.ArrayPointer(), nullptr);
    a.Add(5);
    EXPECT_EQ(a.Capacity(), 32);
}

TEST(ArraySorted, FindAddAndTheDuplicatesPolicies) {
    struct Case {
        TDuplicates policy;
        // Compared exactly only for dupAccept. With dupIgnore the index of either existing 7 will
        // do, and with dupError nothing is returned.
        int addResult;
        int countAfter;
        bool raises;
    };
    const Case cases[] = {
        {dupAccept, 1, 5, false},
        {dupIgnore, 1, 4, false},
        {dupError, 0, 4, true},
    };
    for (const Case& c : cases) {
        TIntegerArray a;
        a.SetSorted(true);
        for (int v : {9, 7, 5, 7})
            a.Add(v);
        ASSERT_EQ(items(a), (std::vector<int32_t>{5, 7, 7, 9}));
        // The policy changes after the two 7s are stored. Items already there stay, and only later
        // Adds are affected.
        a.SetDuplicates(c.policy);

        int index = -1;
        EXPECT_TRUE(a.Find(index, 7));
        if (c.policy == dupAccept)
            EXPECT_EQ(index, 1); // the first of the equal items
        else
            EXPECT_TRUE(index == 1 || index == 2);
        // On a miss Find still sets index, to the place where the value would be inserted: 8
        // belongs before the 9 at slot 3, and 10 belongs at Count, which is 4.
        EXPECT_FALSE(a.Find(index, 8));
        EXPECT_EQ(index, 3);
        EXPECT_FALSE(a.Find(index, 1));
        EXPECT_EQ(index, 0);
        EXPECT_FALSE(a.Find(index, 10));
        EXPECT_EQ(index, 4);

        if (c.raises) {
            // The raising Add must leave Count at 4, which the shared check below confirms.
            EXPECT_EQ(arrayError([&] { a.Add(7); }), GetMessageText(kvDupeItem));
        } else {
            const int result = a.Add(7);
            if (c.policy == dupAccept)
                EXPECT_EQ(result, c.addResult);
            else
                EXPECT_TRUE(result == 1 || result == 2);
        }
        EXPECT_EQ(a.Count(), c.countAfter) << c.policy;
        EXPECT_EQ(a.IndexOf(9), a.Count() - 1);
        EXPECT_EQ(a.IndexOf(6), -1);
    }
}

TEST(ArraySorted, DupAcceptFindsTheFirstOfManyEqualItems) {
    TIntegerArray a;
    a.SetSorted(true);
    // The remainders give 34 zeroes, 33 ones and 33 twos, so the runs start at 0, 34 and 67. A
    // binary search that stopped at its first hit would usually land inside a run.
    for (int i = 0; i < 100; ++i)
        a.Add(i % 3);
    for (int v = 0; v < 3; ++v) {
        int index = -1;
        ASSERT_TRUE(a.Find(index, v));
        EXPECT_EQ(index, v == 0 ? 0 : (v == 1 ? 34 : 67)) << v;
    }
}

TEST(ArraySorted, ComparisonsOfEachNumericClass) {
    TLongwordArray longwords;
    longwords.SetSorted(true);
    // Compared as signed, this value would be -1 and sort before 1.
    longwords.Add(4294967295u);
    longwords.Add(1);
    EXPECT_EQ(items(longwords), (std::vector<uint32_t>{1, 4294967295u}));

    TInt64Array int64s;
    int64s.SetSorted(true);
    int64s.Add(0x100000000LL);
    int64s.Add(-1);
    // The two-argument forms build a 64-bit value from an unsigned low half and a signed high
    // half. A high half of -1 with a low half of 0 is -1 * 2^32.
    int64s.Add(0xFFFFFFFFu, 0); // lo, hi = 4294967295
    int64s.Add(0, -1);          // -4294967296
    EXPECT_EQ(items(int64s), (std::vector<int64_t>{-4294967296LL, -1, 4294967295LL, 4294967296LL}));
    int index = -1;
    EXPECT_TRUE(int64s.Find(index, 0, 1));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(int64s.IndexOf(0xFFFFFFFFu, -1), 1);
    // InsertAt obeys the given index even on a sorted array: 5 now stands before -4294967296, so
    // the order no longer holds.
    int64s.InsertAt(0, 5, 0);
    EXPECT_EQ(int64s[0], 5);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Adding 1e-101 to 1.0 rounds back to 1.0, so the next line is the one that needs a tolerance.
    // A difference of 1e-15 survives rounding and must still count.
    EXPECT_EQ(TDoubleCompare::Compare(1.0, 1.0 + 1e-101), 0);
    EXPECT_EQ(TDoubleCompare::Compare(1e-101, 0.0), 0);
    EXPECT_EQ(TDoubleCompare::Compare(1.0, 1.0 + 1e-15), -1);
    // inf - inf is NaN, so a comparison that relied on the difference alone could not report these
    // as equal.
    EXPECT_EQ(TDoubleCompare::Compare(inf, inf), 0);
    EXPECT_EQ(TDoubleCompare::Compare(-inf, inf), -1);
    // NaN equals itself and ranks above infinity here, unlike with the built-in operators. Sorting
    // and binary search need such a consistent total order.
    EXPECT_EQ(TDoubleCompare::Compare(nan, nan), 0);
    EXPECT_EQ(TDoubleCompare::Compare(nan, inf), 1);
    EXPECT_EQ(TDoubleCompare::Compare(-inf, nan), -1);

    TDoubleArray doubles;
    doubles.SetDuplicates(dupIgnore);
    doubles.SetSorted(true);
    // Nine values go in and three are ignored: 0.0 matches the stored 1e-101, and the second NaN
    // and the second 2.0 match their first copies. That leaves six.
    for (double v : {nan, 2.0, 1e-101, 0.0, -inf, 1.0, 1.0 + 1e-15, nan, 2.0})
        doubles.Add(v);
    const std::vector<double> got = items(doubles);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], -inf);
    EXPECT_EQ(got[1], 1e-101); // 0.0 counted as equal to it
    EXPECT_EQ(got[2], 1.0);
    EXPECT_EQ(got[3], 1.0 + 1e-15);
    EXPECT_EQ(got[4], 2.0);
    EXPECT_TRUE(std::isnan(got[5]));
}

TEST(ArraySorted, SettingSortedSortsAndClearingItKeepsTheOrder) {
    TIntegerArray a;
    for (int v : {3, -1, 2, 10, 0})
        a.Add(v);
    a.SetSorted(true);
    EXPECT_EQ(items(a), (std::vector<int32_t>{-1, 0, 2, 3, 10}));
    a.Add(1); // sorted insert
    EXPECT_EQ(items(a), (std::vector<int32_t>{-1, 0, 1, 2, 3, 10}));
    a.SetSorted(false);
    // Swapping the ends puts the array out of order, so finding 0 at slot 1 below cannot depend on
    // a sorted search.
    a.Exchange(0, 5);
    a.Add(0); // appends now
    EXPECT_EQ(items(a), (std::vector<int32_t>{10, 0, 1, 2, 3, -1, 0}));
    EXPECT_EQ(a.IndexOf(0), 1);
}

namespace {

// An order that makes a middle-pivot quicksort pick the largest item of every range, so that
// each partition splits off one item: a quicksort that recursed into the large part would
// need one stack frame per item.
std::vector<int32_t> middlePivotKiller(int n) {
    // Simulates the sort's swaps on slots instead of values, so each value can be written back to
    // the place it started from.
    std::vector<int> position(static_cast<size_t>(n)); // original index now at each slot
    for (int k = 0; k < n; ++k)
        position[static_cast<size_t>(k)] = k;
    std::vector<int32_t> values(static_cast<size_t>(n));
    // For each range 0..r the slot in the middle gets r, the largest value left, which is then
    // swapped to the end as a partition would do. For n = 4 the result is {1, 3, 0, 2}: the middle
    // item 3 goes last, then 2 is in the middle of what remains, then 1.
    for (int r = n - 1; r >= 1; --r) {
        const int mid = r / 2;
        values[static_cast<size_t>(position[static_cast<size_t>(mid)])] = r;
        std::swap(position[static_cast<size_t>(mid)], position[static_cast<size_t>(r)]);
    }
    // The loop stops at r = 1, so the smallest value goes to whichever original index ended in
    // slot 0.
    values[static_cast<size_t>(position[0])] = 0;
    return values;
}

} // namespace

TEST(ArraySort, RandomOrdersMatchAReferenceSort) {
    // The fixed seed repeats the same inputs on each run with a given standard library.
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 3, 10, 1000, 5000}) {
        // A range of 3 allows just seven distinct values, which forces long runs of equal items.
        // The wide range gives mostly distinct ones.
        for (int range : {3, 1000000}) {
            std::uniform_int_distribution<int> dist(-range, range);
            TIntegerArray a;
            std::vector<int32_t> expected;
            for (int i = 0; i < n; ++i) {
                const int v = dist(rng);
                a.Add(v);
                expected.push_back(v);
            }
            std::sort(expected.begin(), expected.end());
            a.Sort();
            EXPECT_EQ(items(a), expected) << n << " " << range;
        }
    }
}

TEST(ArraySort, AdversarialOrderStaysFastAndShallow) {
    const int n = 262144;
    const std::vector<int32_t> killer = middlePivotKiller(n);
    // The generator really is adversarial: the middle item is the largest.
    ASSERT_EQ(killer[static_cast<size_t>((n - 1) / 2)], n - 1);

    TIntegerArray a;
    for (int32_t v : killer)
        a.Add(v);
    a.Sort();
    // The input is a permutation of 0..n-1, so after sorting each slot must hold its own index.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(a.QuickGetItem(i), i);

    TIntegerArray b;
    for (int32_t v : killer)
        b.Add(v);
    long long comparisons = 0;
    // The callback receives indexes, not values, so it reads the items as they stand in b in the
    // middle of the sort. The items being compared must therefore be in the array at that moment.
    b.CustomSort([&](int i, int j) {
        ++comparisons;
        return TLessCompare::Compare(b.QuickGetItem(i), b.QuickGetItem(j));
    });
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(b.QuickGetItem(i), i);
    // A quadratic run would take about n * n / 2 = 3.4e10 comparisons.
    EXPECT_LT(comparisons, 8LL * n * 18);
}

TEST(ArraySort, CustomSortUsesTheCallersOrderAndRespectsSorted) {
    TIntegerArray a;
    for (int v : {4, 1, 3, 5, 2})
        a.Add(v);
    // This form passes the array and a caller's pointer through to a plain callback. Comparing j
    // with i instead of i with j gives descending order.
    a.CustomSort(
        [](TBaseArray& array, int i, int j, void* data) {
            auto& ints = static_cast<TIntegerArray&>(array);
            EXPECT_EQ(data, &array);
            return TLessCompare::Compare(ints.QuickGetItem(j), ints.QuickGetItem(i));
        },
        &a);
    EXPECT_EQ(items(a), (std::vector<int32_t>{5, 4, 3, 2, 1}));

    // An array marked sorted is left alone.
    a.SetSorted(true); // sorts first, by the class's order
    EXPECT_EQ(items(a), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // This asks for descending order, so the unchanged ascending result shows that the call did no
    // sorting.
    a.CustomSort([&](int i, int j) { return a.QuickGetItem(j) - a.QuickGetItem(i); });
    EXPECT_EQ(items(a), (std::vector<int32_t>{1, 2, 3, 4, 5}));

    // A comparison that is no order at all must not run off the array.
    TIntegerArray c(2000);
    std::mt19937 rng(3);
    // The answer is -1, 0 or 1 at random, whatever the items are. Scans that rely on the
    // comparison to stop them would run past the ends, so the sort needs bounds of its own.
    c.CustomSort([&](int, int) { return static_cast<int>(rng() % 3) - 1; });
    EXPECT_EQ(c.Count(), 2000);
}

TEST(ArrayAssign, SameItemSizeRequiredAndReferencesNeverShared) {
    TLongwordArray longwords;
    longwords.SetDuplicates(dupError);
    longwords.SetSorted(true);
    for (uint32_t v : {1u, 0x80000000u, 5u})
        longwords.Add(v);

    TIntegerArray ints;
    // Assign takes over the Duplicates and Sorted settings along with the items. The bits of
    // 0x80000000 read as INT32_MIN in a signed array, which moves that item from last to first.
    ints.Assign(longwords);
    EXPECT_EQ(ints.Count(), 3);
    EXPECT_EQ(ints.Duplicates(), dupError);
    EXPECT_TRUE(ints.Sorted());
    // Signed order differs from unsigned order: the copy is sorted again by its own rule.
    EXPECT_EQ(items(ints), (std::vector<int32_t>{INT32_MIN, 1, 5}));

    TInt64Array int64s;
    int64s.Add(3);
    // The item sizes are 8 and 4 bytes. The refusal must come before the target is touched, so the
    // 3 is still there afterwards.
    EXPECT_EQ(arrayError([&] { int64s.Assign(ints); }), GetMessageText(kvGeneralArrayError));
    EXPECT_EQ(items(int64s), (std::vector<int64_t>{3}));

    // The same class is not enough: record arrays with different record sizes are refused too.
    TRecordArray records(12);
    TRecordArray otherRecords(16);
    EXPECT_EQ(arrayError([&] { records.Assign(otherRecords); }),
              GetMessageText(kvGeneralArrayError));
}

namespace {

struct Counted {
    explicit Counted(int v, int* destroyed) : Value(v), Destroyed(destroyed) {}
    // Counts through a pointer, so the counter has to outlive the object.
    ~Counted() { ++*Destroyed; }
    int Value;
    int* Destroyed;
};

} // namespace

TEST(ObjectArray, OwnershipFollowsDestroyObjects) {
    int destroyed = 0;
    {
        TObjectArrayOf<Counted> owning;
        for (int i = 0; i < 5; ++i)
            owning.Add(std::make_unique<Counted>(i, &destroyed));
        Counted* second = owning[1];
        // Delete hands the object back to whoever holds its pointer, so the test must delete it
        // itself. SetCount below does free what it drops.
        owning.Delete(1); // does not free
        EXPECT_EQ(destroyed, 0);
        delete second;
        EXPECT_EQ(destroyed, 1);

        // Extract removes the slot and passes ownership out. Objects 2, 3 and 4 remain in the
        // array.
        std::unique_ptr<Counted> taken = owning.Extract(0);
        EXPECT_EQ(taken->Value, 0);
        EXPECT_EQ(owning.Count(), 3);

        owning.SetCount(2); // frees the dropped item
        EXPECT_EQ(destroyed, 2);
        // Frees the two remaining objects but keeps their slots as nulls, so Count stays 2 and no
        // later cleanup can free them again.
        owning.FreeAllObjects();
        EXPECT_EQ(destroyed, 4);
        EXPECT_EQ(owning.Count(), 2);
        EXPECT_EQ(owning[0], nullptr);

        owning.Add(std::make_unique<Counted>(9, &destroyed));
        // Duplicating owned references would free them twice.
        EXPECT_EQ(arrayError([&] { owning.FillWith(owning[2]); }),
                  GetMessageText(kvGeneralArrayError));
        EXPECT_EQ(arrayError([&] { owning.Copy(2, 0, 1); }), GetMessageText(kvGeneralArrayError));
        TObjectArrayOf<Counted> other;
        EXPECT_EQ(arrayError([&] { other.Assign(owning); }), GetMessageText(kvGeneralArrayError));
    }
    EXPECT_EQ(destroyed, 6); // the one added last, and `taken`
    destroyed = 0;

    // These live on the stack, so an array that freed them would be deleting memory that never
    // came from new.
    Counted a(1, &destroyed);
    Counted b(2, &destroyed);
    {
        TObjectArrayOf<Counted> view(false);
        view.Add(&a);
        view.Add(&b);
        // A view frees nothing, so it cannot accept an object whose ownership is being handed
        // over. The unique_ptr must still destroy the rejected object.
        EXPECT_EQ(arrayError([&] { view.Add(std::make_unique<Counted>(3, &destroyed)); }),
                  GetMessageText(kvGeneralArrayError));
        EXPECT_EQ(destroyed, 1); // the rejected item was not leaked
        destroyed = 0;
        // Repeating one pointer is allowed here, because a view never frees its items.
        view.FillWith(&a);
        view.Clear();
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(PointerArray, MoveCopyFillAndIndexOf) {
    int cells[6];
    TPointerArray p;
    for (int& c : cells)
        p.Add(&c);
    // The item ends up at index 3 and the ones between move down by one, so cells[1] is now first.
    p.MoveItem(0, 3);
    EXPECT_EQ(p.IndexOf(&cells[0]), 3);
    EXPECT_EQ(p.IndexOf(&cells[1]), 0);
    p.MoveItem(3, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p[i], &cells[i]);

    // Arguments are source, destination and count. Slots 2..4 must get the old slots 0..2. A naive
    // front-to-back copy would overwrite slot 2 before reading it and leave cells[0] in slot 4.
    p.Copy(0, 2, 3); // overlapping
    EXPECT_EQ(p[2], &cells[0]);
    EXPECT_EQ(p[4], &cells[2]);
    // The source range would be 4..6, and the error names its last index, 6, not the start.
    EXPECT_EQ(arrayError([&] { p.Copy(4, 0, 3); }), indexError(6));

    TPointerArray q;
    q.Add(nullptr);
    p.Copy(q, 0, 1, 3); // grows q
    EXPECT_EQ(q.Count(), 4);
    EXPECT_EQ(q[3], p[2]);

    // Arguments are value, first index and count, so just slots 1 and 2 are cleared.
    p.FillWith(nullptr, 1, 2);
    EXPECT_EQ(p[0], &cells[0]);
    EXPECT_EQ(p[1], nullptr);
    EXPECT_EQ(p[2], nullptr);
    EXPECT_EQ(p[3], &cells[1]);
    EXPECT_EQ(p.IndexOf(&cells[5]), 5);
    // The overlapping copy above overwrote the only reference to cells[4].
    EXPECT_EQ(p.IndexOf(&cells[4]), -1);
}

TEST(RecordArray, FixedSizeRecordsThroughPointers) {
    struct Rec {
        int32_t key;
        double value;
        char tag[4];
    };
    TRecordArray r(sizeof(Rec));
    EXPECT_EQ(r.ItemSize(), static_cast<int>(sizeof(Rec)));
    EXPECT_EQ(r.MaxListSize(), 2147483647 / static_cast<int>(sizeof(Rec)));
    for (int i = 0; i < 100; ++i) {
        const Rec rec{i, i * 0.5, {'a', 'b', 'c', static_cast<char>('0' + i % 10)}};
        // The record is copied into the array, since rec is gone at the end of each pass.
        r.Add(&rec);
    }
    // A null source inserts a zeroed record. Key k then sits at index k + 1, so Delete(50) removes
    // key 49 and later keys are back at their own index.
    r.InsertAt(0, nullptr);
    r.Delete(50);
    EXPECT_EQ(r.Count(), 100);
    EXPECT_EQ(static_cast<Rec*>(r.GetItemPtr(0))->key, 0);
    EXPECT_EQ(static_cast<Rec*>(r.GetItemPtr(0))->value, 0.0);
    EXPECT_EQ(static_cast<Rec*>(r.GetItemPtr(1))->key, 0);
    EXPECT_EQ(static_cast<Rec*>(r.GetItemPtr(50))->key, 50);
    EXPECT_EQ(static_cast<Rec*>(r.GetItemPtr(99))->value, 49.5);
    EXPECT_EQ(arrayError([&] { r.GetItemPtr(100); }), indexError(100));

    r.CustomSort([&](int i, int j) {
        return TLessCompare::Compare(static_cast<Rec*>(r.QuickItemPtr(j))->key,
                                     static_cast<Rec*>(r.QuickItemPtr(i))->key);
    });
    EXPECT_EQ(static_cast<Rec*>(r.GetItemPtr(0))->key, 99);
    EXPECT_EQ(static_cast<Rec*>(r.GetItemPtr(0))->tag[3], '9');

    // A record size of 0 is refused in the constructor, with the size reported in the index
    // message.
    EXPECT_EQ(arrayError([] { TRecordArray bad(0); }), indexError(0));
}

// ---- spill to a temporary file ----

namespace {

struct SpillLog {
    int calls = 0;     // non-zero size requests
    int failCalls = 0; // the first failCalls requests fail
    bool freedWithFileWritten = false;
    bool allocatedAfterFree = false;
    bool freed = false;
    QStringList filesSeen;
    qint64 fileSize = -1;
    QString dir;
};
// The hook is a plain function that takes no context argument, so it reaches the current test's
// log through this pointer.
SpillLog* gLog = nullptr;

QStringList spillFiles(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.cube_temp")}, QDir::Files);
}

// Stands in for the arrays' allocator; size 0 means free. Blocks allocated before the hook was set
// are resized or freed here, and blocks from here are freed after it is removed, so it must use
// the same heap as the default allocator.
void* loggingRealloc(void* block, std::size_t size) {
    SpillLog& log = *gLog;
    if (size == 0) {
        // Looks at the directory before freeing, to prove that the contents were already on disk
        // when the block was given up.
        const QStringList files = spillFiles(log.dir);
        if (files.size() == 1) {
            log.freedWithFileWritten = true;
            log.fileSize = QFileInfo(QDir(log.dir).filePath(files[0])).size();
        }
        log.freed = true;
        std::free(block);
        return nullptr;
    }
    ++log.calls;
    if (log.freed)
        log.allocatedAfterFree = true;
    // Recorded before the failure check, so refused requests also log the files present at that
    // moment.
    log.filesSeen << spillFiles(log.dir);
    // Returns null without touching the block, just as realloc does on failure, so the array still
    // owns its old data.
    if (log.calls <= log.failCalls)
        return nullptr;
    return std::realloc(block, size);
}

class ArraySpill : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FTemp.isValid());
        FOldTmp = qgetenv("TMPDIR");
        // Points temporary files at a private directory, so each spill file found there comes from
        // the running test.
        qputenv("TMPDIR", FTemp.path().toLocal8Bit());
        FLog.dir = FTemp.path();
        gLog = &FLog;
    }
    void TearDown() override {
        // A failed ASSERT leaves a test body early, perhaps with the hook still set. It must go
        // before gLog does, because the hook dereferences that pointer.
        SetArrayReallocFunc(nullptr);
        gLog = nullptr;
        if (FOldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FOldTmp);
    }
    // N items in a block of exactly N slots, so that the next Add must grow it.
    void fill(TIntegerArray& a, int n) {
        a.SetCapacity(n);
        // The value depends on the index, so a lost, shifted or zeroed item is caught by
        // expectIntact.
        for (int i = 0; i < n; ++i)
            a.Add(i * 7 - 3);
    }
    void expectIntact(const TIntegerArray& a, int n) {
        ASSERT_EQ(a.Count(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(a.QuickGetItem(i), i * 7 - 3) << i;
    }

    QTemporaryDir FTemp;
    QByteArray FOldTmp;
    SpillLog FLog;
};

} // namespace

TEST_F(ArraySpill, FailedGrowthIsRetriedThroughATemporaryFile) {
    TIntegerArray a;
    fill(a, 1000);
    const int oldCapacity = a.Capacity();
    ASSERT_EQ(oldCapacity, 1000);

    // Only the first growth request fails. The one made after the spill succeeds.
    FLog.failCalls = 1;
    SetArrayReallocFunc(&loggingRealloc);
    // Continues the pattern at index 1000, so expectIntact can check all 1001 items.
    a.Add(1000 * 7 - 3);
    SetArrayReallocFunc(nullptr);

    expectIntact(a, 1001);
    EXPECT_GT(a.Capacity(), oldCapacity);
    // Write, free, reallocate, read back, delete.
    EXPECT_TRUE(FLog.freedWithFileWritten);
    // The whole block is written, here 1000 slots of 4 bytes, or 4000 bytes.
    EXPECT_EQ(FLog.fileSize, static_cast<qint64>(oldCapacity) * 4);
    EXPECT_TRUE(FLog.allocatedAfterFree);
    // The refused first request saw no file and the second saw one, which makes a single entry.
    ASSERT_EQ(FLog.filesSeen.size(), 1); // seen by the allocation after the free
    // The greedy prefix may contain underscores itself, so the captures are the last two groups of
    // digits.
    const QRegularExpression pattern(QStringLiteral("^.+_(\\d+)_(\\d+)\\.cube_temp$"));
    const QRegularExpressionMatch match = pattern.match(FLog.filesSeen[0]);
    ASSERT_TRUE(match.hasMatch()) << FLog.filesSeen[0].toStdString();
    EXPECT_EQ(match.captured(1).toLongLong(), QDate::currentDate().toJulianDay() - 1721425);
    EXPECT_LT(match.captured(2).toLongLong(), 86400000);
    // The spill file must be gone once its contents have been read back.
    EXPECT_TRUE(spillFiles(FTemp.path()).isEmpty());
}

TEST_F(ArraySpill, FailuresRaiseBadAllocWithTheArrayIntact) {
    // The new size cannot be had even after the spill: the old block is restored.
    {
        TIntegerArray a;
        fill(a, 1000);
        // Refuses both the growth and the retry after the block was freed. The third request, for
        // the old contents, goes through.
        FLog.failCalls = 2;
        SetArrayReallocFunc(&loggingRealloc);
        EXPECT_THROW(a.Add(0), std::bad_alloc);
        SetArrayReallocFunc(nullptr);
        expectIntact(a, 1000);
        // Shows that the restored array is not only readable but can still grow.
        a.Add(1000 * 7 - 3);
        expectIntact(a, 1001);
        EXPECT_TRUE(spillFiles(FTemp.path()).isEmpty());
    }
    // The spill file cannot be created: nothing is freed.
    {
        TIntegerArray a;
        fill(a, 1000);
        // The directory does not exist, so no file can be created in it. TearDown restores the
        // variable.
        qputenv("TMPDIR", QDir(FTemp.path()).filePath(QStringLiteral("missing")).toLocal8Bit());
        // Without a fresh log the earlier calls would still count, so failCalls = 1 would refuse
        // nothing. gLog stays valid because the object is overwritten in place, but dir has to be
        // set again.
        FLog = SpillLog{};
        FLog.dir = FTemp.path();
        FLog.failCalls = 1;
        SetArrayReallocFunc(&loggingRealloc);
        EXPECT_THROW(a.Add(0), std::bad_alloc);
        SetArrayReallocFunc(nullptr);
        // The block may be released only after its contents are on disk. With no file written,
        // freeing it would lose the items.
        EXPECT_FALSE(FLog.freed);
        expectIntact(a, 1000);
    }
}
