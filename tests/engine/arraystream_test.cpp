#include "engine/arraystream.h"
#include "engine/dimension.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "support/streambytes.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <ostream>

// Readable QString values in failure messages.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace kv;
using namespace kv::test::bytes;

namespace {

// Reads Bytes with Read; the error text, or "" when it read without one.
template <class Read> QString readError(const QByteArray& bytes, Read read) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    TKvStream s(in);
    try {
        read(s);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

QStringList asList(const std::vector<QString>& items) {
    return QStringList(items.begin(), items.end());
}

} // namespace

// A string array's items may be of any text type; short 8-bit strings take two bytes and up,
// so a count is only refused when that many two-byte items cannot fit in the bytes left.
TEST(StringArrayStream, ItemsOfEveryTextTypeAndTheirCountCheck) {
    struct Case {
        const char* name;
        int count; // -1: the number of items
        std::vector<QByteArray> items;
        QStringList expected;
        bool refused; // as a format error
    };
    const Case cases[] = {
        {"empty short 8-bit strings",
         -1,
         {ShortAnsi(""), ShortAnsi(""), ShortAnsi("")},
         {"", "", ""},
         false},
        {"short 8-bit strings in the ANSI code page",
         -1,
         {ShortAnsi("ab"), ShortAnsi("x"), ShortAnsi("\xC6\xE3")},
         {"ab", "x", "Жг"},
         false},
        {"long 8-bit, UTF-16 and UTF-8 strings",
         -1,
         {LongAnsi("abc"), Utf16("Юг"), Utf8("Север")},
         {"abc", "Юг", "Север"},
         false},
        {"types mixed",
         -1,
         {Utf8("a"), ShortAnsi("b"), Utf16(""), LongAnsi("")},
         {"a", "b", "", ""},
         false},
        // Three items and the end tag leave 8 bytes: five items of two bytes cannot fit.
        {"a count beyond the smallest items",
         5,
         {ShortAnsi(""), ShortAnsi(""), ShortAnsi("")},
         {},
         true},
        {"a count of a billion items", 1 << 30, {ShortAnsi("a")}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray items;
        for (const QByteArray& item : c.items)
            items += item;
        const int count = c.count < 0 ? static_cast<int>(c.items.size()) : c.count;
        const QByteArray bytes = Tag(256) + Tag(276) + Int32(count) + Tag(281) + items + Tag(511);
        std::vector<QString> read;
        const QString error = readError(bytes, [&](TKvStream& s) { ReadStringArray(s, read); });
        if (c.refused) {
            EXPECT_EQ(error, GetMessageText(kvInvalidStreamFormat));
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(asList(read), c.expected);
    }
}

// A dimension whose string keys, attribute names and attribute values are short 8-bit strings
// (as other writers of cube files store them) reads with its members and captions.
TEST(StringArrayStream, DimensionWithShortAnsiStringsReads) {
    const QByteArray attributes = Tag(512) + Tag(517) +
                                  Array(Tag(271) + True(), {ShortAnsi("Name")}) + Tag(522) +
                                  Array({}, {ShortAnsi("North"), ShortAnsi("")}) + Tag(767);
    const QByteArray dimension =
        Tag(768) + Tag(1023) + Tag(1024) + Nested(1029, attributes) + Tag(1049) + True() +
        Nested(1039, Array({}, {ShortAnsi("n"), ShortAnsi("s")})) + Tag(1279);
    TDimension dim;
    EXPECT_EQ(readError(dimension, [&](TKvStream& s) { dim.ReadStream(s, 0); }), "");
    ASSERT_EQ(dim.MemberCount(), 2);
    EXPECT_EQ(asList(dim.FStringKeys), QStringList({"n", "s"}));
    EXPECT_EQ(dim.FItems, std::vector<int32_t>({0, 1}));
    ASSERT_EQ(dim.FAttributeList.Count(), 1);
    EXPECT_EQ(dim.FAttributeList[0].Name, "Name");
    EXPECT_EQ(dim.MemberCaption(0), "North");
    EXPECT_EQ(dim.MemberCaption(1), "");
}
