// The stream forms of the arrays: exact bytes, round trips per class, the reader rules and
// damaged input.

#include "common/streamcheck.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/stringarrays.h"
#include "foundation/taggedstream.h"
#include "foundation/typedarrays.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace kv;
using namespace kv::test;

namespace {

// Taking ints lets callers write 0xFF or 'b' directly; a list of char would reject 0xFF as
// narrowing wherever char is signed. The cast keeps the low eight bits, so each value adds exactly
// one byte.
QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// Reads Obj from Bytes and checks that the reader stopped exactly at the end.
void readFrom(TStreamedObject& obj, const QByteArray& bytes) {
    // The check is nonfatal, so the calling test still goes on to compare items. An exception from
    // the read leaves before the comparison, which is what readError builds on.
    EXPECT_EQ(ReadStreamBytes(obj, bytes), bytes.size());
}

// The message of the EStreamError raised while reading, or a marker.
QString readError(TStreamedObject& obj, const QByteArray& bytes) {
    // Only EStreamError is turned into text; an exception of another type escapes and fails the
    // test. A read that succeeds reaches the marker, which then shows up in the failed comparison.
    try {
        readFrom(obj, bytes);
    } catch (const EStreamError& e) {
        return e.Message();
    }
    return QStringLiteral("<no EStreamError>");
}

// Fetched from the message table and not spelled out, so the damaged-input checks follow the
// library's own wording.
QString formatError() {
    return GetMessageText(kvInvalidStreamFormat);
}

// Copying into a vector lets one EXPECT_EQ compare length, order and values, and print the
// elements on a mismatch.
template <class A> std::vector<typename A::value_type> items(const A& a) {
    return {a.begin(), a.end()};
}

// Carries the texts only: a pointer attached with AddPointer is not part of the result and has to
// be checked separately.
std::vector<QString> strings(const TWideStringArray& a) {
    std::vector<QString> v;
    for (int i = 0; i < a.Count(); ++i)
        v.push_back(a[i]);
    return v;
}

} // namespace

TEST(ArrayStreamBytes, EachFormHasItsExactLayout) {
    TIntegerArray ints; // dupAccept (1) is written, the item size is not
    // Each integer is written in the smallest signed width that holds it, low byte first: 1 fits
    // one byte, 200 is above 127 and takes two (C8 00), 70000 = 0x11170 takes four (70 11 01 00).
    for (int v : {1, 200, 70000})
        ints.Add(v);
    EXPECT_EQ(StreamBytes(ints),
              bytesOf({0x00, 0x01, 0x0A, 0x01, 3,    1, 0x14, 0x01, 4,    3,    0x19, 0x01,
                       4,    1,    5,    0xC8, 0x00, 6, 0x70, 0x11, 0x01, 0x00, 0xFF, 0x01}));

    TInt64Array int64s; // one binary block, with the item size
    int64s.Add(5);
    // The block's four-byte length is count times item size, here 1 x 8 = 8. The reader compares
    // the two, as the damaged forms further down show.
    EXPECT_EQ(
        StreamBytes(int64s),
        bytesOf({0x00, 0x01, 0x05, 0x01, 4, 8, 0x0A, 0x01, 3, 1, 0x14, 0x01, 4, 1,    0x19, 0x01,
                 18,   8,    0,    0,    0, 5, 0,    0,    0, 0, 0,    0,    0, 0xFF, 0x01}));

    TWideStringArray wide; // dupIgnore (0) left out, Sorted written, UTF-8 items
    wide.SetDuplicates(dupIgnore);
    wide.SetSorted(true);
    // The length in the stream counts UTF-8 bytes, not characters: two Cyrillic letters at two
    // bytes each give 4.
    wide.Add(QStringLiteral("Яб"));
    EXPECT_EQ(StreamBytes(wide),
              bytesOf({0x00, 0x01, 0x0F, 0x01, 9, 0x14, 0x01, 4,    1,    0x19, 0x01,
                       20,   4,    0,    0,    0, 0xD0, 0xAF, 0xD0, 0xB1, 0xFF, 0x01}));

    TAnsiStringArray ansi;
    ansi.SetDuplicates(dupIgnore);
    ansi.Add(QByteArray("\xDF", 1));
    // An unsorted array with dupIgnore writes neither flag, so only Count and the item remain. The
    // byte 0xDF goes out unconverted.
    EXPECT_EQ(StreamBytes(ansi),
              bytesOf({0x00, 0x01, 0x14, 0x01, 4, 1, 0x19, 0x01, 15, 1, 0xDF, 0xFF, 0x01}));

    TStreamedObjectArrayOf<TIntegerArray> list; // only the count and complete objects
    auto item = std::make_unique<TIntegerArray>();
    item->Add(3);
    list.Add(std::move(item));
    // Two end tags close the form: the first belongs to the nested array, the second to the list.
    // The nested array is written just as it would be alone, with its own start tag and duplicates
    // value.
    EXPECT_EQ(StreamBytes(list),
              bytesOf({0x00, 0x01, 0x14, 0x01, 4, 1,    0x19, 0x01, 0x00, 0x01, 0x0A, 0x01, 3,
                       1,    0x14, 0x01, 4,    1, 0x19, 0x01, 4,    3,    0xFF, 0x01, 0xFF, 0x01}));

    TIntegerArray empty; // no 281 when there are no items
    EXPECT_EQ(StreamBytes(empty),
              bytesOf({0x00, 0x01, 0x0A, 0x01, 3, 1, 0x14, 0x01, 4, 0, 0xFF, 0x01}));
}

TEST(ArrayStreamRoundTrip, EveryClassKeepsItsItemsAndFlags) {
    {
        TIntegerArray a;
        // Most values sit on or next to the limits of the one-byte and two-byte forms (127/128,
        // -128/-129, 32767/32768), where choosing too narrow a width would change the number.
        for (int v : {0, 127, 128, -128, -129, 32767, 32768, -32769, 40000, INT32_MIN, INT32_MAX})
            a.Add(v);
        // Differs from the dupAccept a new array starts with, so b can only have got it from the
        // stream.
        a.SetDuplicates(dupError);
        TIntegerArray b;
        readFrom(b, StreamBytes(a));
        EXPECT_EQ(items(b), items(a));
        EXPECT_EQ(b.Duplicates(), dupError);
        EXPECT_FALSE(b.Sorted());
    }
    {
        TLongwordArray a;
        a.SetSorted(true);
        // Added in descending order to a sorted array, so the expected result is ascending. The
        // largest value also proves the comparison unsigned: taken as a signed 32-bit number it
        // would be -1 and come first.
        for (uint32_t v : {4294967295u, 1u, 0u})
            a.Add(v);
        TLongwordArray b;
        readFrom(b, StreamBytes(a));
        EXPECT_EQ(items(b), (std::vector<uint32_t>{0, 1, 4294967295u}));
        EXPECT_TRUE(b.Sorted());
    }
    {
        TInt64Array a;
        for (int64_t v : {INT64_MIN, int64_t(-1), int64_t(1) << 40, INT64_MAX})
            a.Add(v);
        TInt64Array b;
        readFrom(b, StreamBytes(a));
        EXPECT_EQ(items(b), items(a));
    }
    {
        TDoubleArray a;
        for (double v : {0.0, -1.5, 1e300, std::numeric_limits<double>::quiet_NaN()})
            a.Add(v);
        TDoubleArray b;
        readFrom(b, StreamBytes(a));
        // NaN is unequal to itself, so comparing items() would fail even on a perfect copy. The
        // count is checked fatally because the lines below index up to 3.
        ASSERT_EQ(b.Count(), 4);
        EXPECT_EQ(b[2], 1e300);
        EXPECT_TRUE(std::isnan(b[3]));
    }
    {
        TRecordArray a(3);
        a.Add("abc");
        a.Add("xyz");
        TRecordArray b(3);
        readFrom(b, StreamBytes(a));
        ASSERT_EQ(b.Count(), 2);
        // A record holds exactly three bytes with no terminator, so the length must be given;
        // otherwise QByteArray would read on past the item.
        EXPECT_EQ(QByteArray(static_cast<const char*>(b.GetItemPtr(1)), 3), "xyz");
        // Another record size is another format.
        TRecordArray c(4);
        EXPECT_EQ(readError(c, StreamBytes(a)), formatError());
    }
    {
        int marker = 0;
        TWideStringArray a;
        a.SetDuplicates(dupError);
        a.SetSorted(true);
        // The attached address is there to show that the stream form does not carry it: after
        // reading, every pointer is null.
        a.AddPointer(QStringLiteral("яблоко"), &marker);
        a.Add(QStringLiteral("Apple"));
        // QString compares null and empty as equal, so this asks only that an item without text
        // keeps its place.
        a.Add(QString());
        TWideStringArray b;
        readFrom(b, StreamBytes(a));
        EXPECT_EQ(strings(b), strings(a));
        EXPECT_TRUE(b.Sorted());
        EXPECT_EQ(b.Duplicates(), dupError);
        for (int i = 0; i < b.Count(); ++i)
            EXPECT_EQ(b.GetPointer(i), nullptr);
    }
    {
        TAnsiStringArray a;
        // 300 does not fit the single length byte (at most 255) that the short string form uses.
        a.Add(QByteArray(300, 'x')); // a long (type 16) string
        // These bytes are not valid UTF-8, so they would be damaged if the string passed through a
        // text conversion on the way.
        a.Add(QByteArray("\xCF\xF0\xE8"));
        TAnsiStringArray b;
        readFrom(b, StreamBytes(a));
        ASSERT_EQ(b.Count(), 2);
        EXPECT_EQ(b[0], QByteArray(300, 'x'));
        EXPECT_EQ(b[1], QByteArray("\xCF\xF0\xE8"));
    }
    {
        TStreamedObjectArrayOf<TWideStringArray> a;
        for (int i = 0; i < 3; ++i) {
            auto item = std::make_unique<TWideStringArray>();
            // The index in the text makes each item different, so items read back in the wrong
            // order would be noticed.
            item->SetText(QStringLiteral("a%1\nb").arg(i));
            a.Add(std::move(item));
        }
        TStreamedObjectArrayOf<TWideStringArray> b;
        readFrom(b, StreamBytes(a));
        ASSERT_EQ(b.Count(), 3);
        EXPECT_TRUE(b[2]->Equals(*a[2]));
        // Assign copies every item through its stream form.
        TStreamedObjectArrayOf<TWideStringArray> c;
        c.Assign(a);
        ASSERT_EQ(c.Count(), 3);
        // The operands are object pointers. Each list owns its items, so the copy must hold
        // separate objects with equal contents; sharing them would give one object two owners.
        EXPECT_NE(c[1], a[1]);
        EXPECT_TRUE(c[1]->Equals(*a[1]));
    }
}

TEST(ArrayStreamRoundTrip, IntegerValuesAcrossBufferBoundariesAndAFollowingObject) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    TIntegerArray a;
    for (int i = 0; i < 100000; ++i) {
        // Picking the width first mixes one-, two- and four-byte values. Drawn from the full
        // 32-bit range alone, nearly all would need four bytes, and item boundaries would fall at
        // regular offsets.
        const int width = static_cast<int>(rng() % 3);
        const int32_t v =
            width == 0 ? static_cast<int8_t>(rng())
                       : (width == 1 ? static_cast<int16_t>(rng()) : static_cast<int32_t>(rng()));
        a.Add(v);
    }
    TWideStringArray after;
    after.Add(QStringLiteral("after"));
    const QByteArray bytes = StreamBytes(a) + StreamBytes(after);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // One stream object reads both arrays. If the first read took a byte too many or too few, the
    // second would not begin at its start tag; the final position confirms that nothing is left
    // over.
    TKvStream stream(buffer);
    TIntegerArray b;
    b.ReadStream(stream, 0);
    TWideStringArray c;
    c.ReadStream(stream, 0);
    EXPECT_EQ(items(b), items(a));
    EXPECT_EQ(strings(c), std::vector<QString>{QStringLiteral("after")});
    EXPECT_EQ(stream.Position(), bytes.size());
}

TEST(ArrayStreamReader, DuplicatesRuleOfEachClass) {
    // 266 is left out for dupIgnore. The integer array reads that as dupIgnore...
    TIntegerArray ints;
    ints.SetDuplicates(dupIgnore);
    TIntegerArray intsBack;
    readFrom(intsBack, StreamBytes(ints));
    EXPECT_EQ(intsBack.Duplicates(), dupIgnore);

    // ... the others keep what the reading object had.
    TInt64Array int64s;
    int64s.SetDuplicates(dupIgnore);
    TInt64Array fresh;
    readFrom(fresh, StreamBytes(int64s));
    // The setting does not survive the trip here: the written array had dupIgnore, but with no tag
    // in the stream the new array stays at its default.
    EXPECT_EQ(fresh.Duplicates(), dupAccept);
    TInt64Array strict;
    strict.SetDuplicates(dupError);
    readFrom(strict, StreamBytes(int64s));
    EXPECT_EQ(strict.Duplicates(), dupError);

    TWideStringArray wide;
    wide.SetDuplicates(dupIgnore);
    TWideStringArray wideBack;
    readFrom(wideBack, StreamBytes(wide));
    EXPECT_EQ(wideBack.Duplicates(), dupAccept);
}

TEST(ArrayStreamReader, SortedFilesWithUnsortedItemsAreSortedAgain) {
    // Integer array: 271 true, Count 3, items 3 1 2.
    TIntegerArray ints;
    readFrom(ints, bytesOf({0x00, 0x01, 0x0F, 0x01, 9, 0x14, 0x01, 4, 3, 0x19, 0x01, 4, 3, 4, 1, 4,
                            2, 0xFF, 0x01}));
    EXPECT_TRUE(ints.Sorted());
    EXPECT_EQ(items(ints), (std::vector<int32_t>{1, 2, 3}));
    // Find depends on the order of the items: 2 is at index 1 only after sorting, while in stream
    // order 3 1 2 it would be at index 2.
    int index = -1;
    EXPECT_TRUE(ints.Find(index, 2));
    EXPECT_EQ(index, 1);

    // Int64 block: 261 8, 271 true, Count 2, block 7, 5.
    TInt64Array int64s;
    // The block length 16 matches two items of eight bytes, so the form passes the size check and
    // only the order has to be repaired.
    readFrom(int64s, bytesOf({0x00, 0x01, 0x05, 0x01, 4, 8, 0x0F, 0x01, 9, 0x14, 0x01, 4,   2,
                              0x19, 0x01, 18,   16,   0, 0, 0,    7,    0, 0,    0,    0,   0,
                              0,    0,    5,    0,    0, 0, 0,    0,    0, 0,    0xFF, 0x01}));
    EXPECT_EQ(items(int64s), (std::vector<int64_t>{5, 7}));

    // Wide strings: the case rule of the reading array decides.
    TWideStringArray wide;
    readFrom(wide, bytesOf({0x00, 0x01, 0x0F, 0x01, 9,  0x14, 0x01, 4, 2, 0x19, 0x01, 20,  1,
                            0,    0,    0,    'b',  20, 1,    0,    0, 0, 'A',  0xFF, 0x01}));
    EXPECT_EQ(strings(wide), (std::vector<QString>{QStringLiteral("A"), QStringLiteral("b")}));
}

TEST(ArrayStreamReader, UnknownPropertiesAreSkippedAndReadingReplacesTheItems) {
    // Tag 300 with a ten-byte value (type 13) before Count 1 and its block.
    TInt64Array a;
    // An unknown value can be skipped only because its type tells its length. With a wrong length
    // the reader would take bytes of the value for the next tag.
    readFrom(a,
             bytesOf({0x00, 0x01, 0x2C, 0x01, 13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x14, 0x01, 4, 1,
                      0x19, 0x01, 18,   8,    0,  0, 0, 9, 0, 0, 0, 0, 0, 0, 0,  0xFF, 0x01}));
    EXPECT_EQ(items(a), (std::vector<int64_t>{9}));

    TIntegerArray b;
    for (int v : {1, 2, 3})
        b.Add(v);
    TIntegerArray empty;
    // A form with Count 0 has no items tag, so the old three items must go even though no item
    // data ever arrives.
    readFrom(b, StreamBytes(empty));
    EXPECT_EQ(b.Count(), 0);
}

TEST(ArrayStreamReader, DamagedFormsAreFormatErrors) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Every entry must give the same format error. Count and block have to agree both ways: with
    // eight-byte items a 16-byte block means Count 2, so 3 (24 bytes) and 1 (8 bytes) are both
    // refused. The count beyond the bytes left is 0x40000000 with only the end tag behind it, and
    // the negative one is 0xFF read as a signed byte, -1.
    const Case int64Cases[] = {
        {"item size 4 in an Int64 array",
         bytesOf({0x00, 0x01, 0x05, 0x01, 4, 4, 0x14, 0x01, 4, 1,    0x19, 0x01,
                  18,   4,    0,    0,    0, 1, 2,    3,    4, 0xFF, 0x01})},
        {"item size 0", bytesOf({0x00, 0x01, 0x05, 0x01, 4, 0, 0x14, 0x01, 4, 0, 0xFF, 0x01})},
        {"count larger than the block",
         bytesOf({0x00, 0x01, 0x14, 0x01, 4, 3, 0x19, 0x01, 18, 16, 0, 0, 0, 1,    0,   0,
                  0,    0,    0,    0,    0, 2, 0,    0,    0,  0,  0, 0, 0, 0xFF, 0x01})},
        {"count smaller than the block",
         bytesOf({0x00, 0x01, 0x14, 0x01, 4, 1, 0x19, 0x01, 18, 16, 0, 0, 0, 1,    0,   0,
                  0,    0,    0,    0,    0, 2, 0,    0,    0,  0,  0, 0, 0, 0xFF, 0x01})},
        {"block longer than the bytes left", bytesOf({0x00, 0x01, 0x14, 0x01, 4, 1, 0x19, 0x01, 18,
                                                      8, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0x01})},
        {"count beyond the bytes left",
         bytesOf({0x00, 0x01, 0x14, 0x01, 6, 0x00, 0x00, 0x00, 0x40, 0xFF, 0x01})},
        {"negative count", bytesOf({0x00, 0x01, 0x14, 0x01, 4, 0xFF, 0xFF, 0x01})},
        {"duplicates 7", bytesOf({0x00, 0x01, 0x0A, 0x01, 3, 7, 0xFF, 0x01})},
        {"no end tag", bytesOf({0x00, 0x01, 0x14, 0x01, 4, 0})},
        {"count without its block", bytesOf({0x00, 0x01, 0x14, 0x01, 4, 1, 0x2C, 0x01, 11, 1, 2, 3,
                                             4, 5, 6, 7, 8, 0xFF, 0x01})},
        {"count changed after the block",
         bytesOf({0x00, 0x01, 0x14, 0x01, 4, 1, 0x19, 0x01, 18,   8, 0, 0,    0,   1,
                  0,    0,    0,    0,    0, 0, 0,    0x14, 0x01, 4, 0, 0xFF, 0x01})},
    };
    for (const Case& c : int64Cases) {
        // A new array per case, so nothing left by one failed read can affect the next.
        TInt64Array a;
        EXPECT_EQ(readError(a, c.bytes), formatError()) << c.what;
    }

    // 1,000,000 integers announced, a few bytes present: refused before anything is allocated.
    TIntegerArray ints;
    EXPECT_EQ(readError(ints, bytesOf({0x00, 0x01, 0x14, 0x01, 6, 0x40, 0x42, 0x0F, 0x00, 0x19,
                                       0x01, 4, 1, 0xFF, 0x01})),
              formatError());
    // A double array given the item size of an integer array.
    TDoubleArray doubles;
    // Count is 0, so the item size is checked even when there is no item to read.
    EXPECT_EQ(
        readError(doubles, bytesOf({0x00, 0x01, 0x05, 0x01, 4, 4, 0x14, 0x01, 4, 0, 0xFF, 0x01})),
        formatError());
    // An integer item of the wrong type: the property error at its type byte (offset 10).
    TIntegerArray wrongType;
    // Counting the bytes: start tag 0-1, Count 2-5, items tag 6-7, first item 8-9, so the wrong
    // type byte is at 10. This error has its own text, which must end with that offset.
    try {
        readFrom(wrongType, bytesOf({0x00, 0x01, 0x14, 0x01, 4, 2, 0x19, 0x01, 4, 5, 20, 0, 0, 0, 0,
                                     0xFF, 0x01}));
        ADD_FAILURE() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_NE(e.Message(), formatError());
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("10"))) << e.Message().toStdString();
    }
    // An object list announcing more items than bytes.
    TStreamedObjectArrayOf<TIntegerArray> list;
    // E8 03 is 1000, low byte first, while only four bytes follow; even at one byte per object the
    // list could not fit.
    EXPECT_EQ(
        readError(list, bytesOf({0x00, 0x01, 0x14, 0x01, 5, 0xE8, 0x03, 0x19, 0x01, 0xFF, 0x01})),
        formatError());
    // Pointer arrays have no stream form.
    TPointerArray pointers;
    // The refusal comes while writing, and even for an empty array, as an EArrayError and not as a
    // stream error.
    EXPECT_THROW(StreamBytes(pointers), EArrayError);
}

TEST(ArrayStreamReader, EveryTruncationIsAStreamError) {
    TIntegerArray ints;
    // These values need one, two and four bytes, so a cut can fall inside an item of each width.
    for (int v : {1, 300, 70000, -5})
        ints.Add(v);
    TDoubleArray doubles;
    doubles.Add(1.5);
    doubles.Add(2.5);
    TWideStringArray wide;
    wide.SetText(QStringLiteral("один\ntwo"));
    TAnsiStringArray ansi;
    ansi.SetText("a\r\n\r\nb");
    TStreamedObjectArrayOf<TIntegerArray> list;
    list.Add(std::make_unique<TIntegerArray>());
    list[0]->Add(42);
    list.Add(std::make_unique<TIntegerArray>());

    struct Case {
        const TStreamedObject* source;
        const char* name;
    };
    // Pointers to the common base let one loop cover five classes. The arrays are locals declared
    // earlier, so they outlive the table.
    const Case cases[] = {
        {&ints, "ints"}, {&doubles, "doubles"}, {&wide, "wide"}, {&ansi, "ansi"}, {&list, "list"}};
    for (const Case& c : cases)
        EXPECT_TRUE(EveryTruncationFails(*c.source)) << c.name;
}

namespace {

// Records what each hook sees: the item before and after it has read itself.
class THookedList : public TStreamedObjectArrayOf<TIntegerArray> {
public:
    std::vector<std::pair<int, int>> Before; // index, count of the item
    std::vector<std::pair<int, int>> After;

protected:
    // The check on 77 shows that the options of the outer read reach the hook of each item. The
    // cast holds because this list creates its items as TIntegerArray.
    void BeforeReadItem(int index, TStreamedObject& item, TStreamOptions options) override {
        EXPECT_EQ(options, 77u);
        Before.emplace_back(index, static_cast<TIntegerArray&>(item).Count());
    }
    void AfterReadItem(int index, TStreamedObject& item, TStreamOptions) override {
        After.emplace_back(index, static_cast<TIntegerArray&>(item).Count());
    }
};

} // namespace

TEST(ArrayStreamReader, ObjectListsCreateItemsThroughTheItemClassAndCallTheHooks) {
    TStreamedObjectArrayOf<TIntegerArray> list;
    // Item n gets n entries, so the counts 1, 2, 3 recorded afterwards also tell which item each
    // hook call saw.
    for (int n = 1; n <= 3; ++n) {
        auto item = std::make_unique<TIntegerArray>();
        for (int i = 0; i < n; ++i)
            item->Add(i);
        list.Add(std::move(item));
    }
    const QByteArray bytes = StreamBytes(list);

    THookedList hooked;
    // Called directly because readFrom has no parameter for the options.
    ReadStreamBytes(hooked, bytes, 77);
    // Counts of 0 show that the hook runs on an item already created but not yet read.
    EXPECT_EQ(hooked.Before, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(hooked.After, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
    ASSERT_EQ(hooked.Count(), 3);
    EXPECT_EQ(items(*hooked[2]), (std::vector<int32_t>{0, 1, 2}));

    // Without an item class there is nothing to create the items with.
    TStreamedObjectArray untyped;
    EXPECT_EQ(untyped.ItemClass(), nullptr);
    EXPECT_THROW(readFrom(untyped, bytes), EArrayError);
    // The list takes over this instance as its item class. The same list object then reads the
    // same bytes, so the refused read before must leave it usable.
    untyped.SetItemClass(std::make_unique<TIntegerArray>());
    readFrom(untyped, bytes);
    EXPECT_EQ(untyped.Count(), 3);
}
