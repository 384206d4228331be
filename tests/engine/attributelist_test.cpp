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

// Reads Bytes into List; the error text, or "" when it read without one.
QString readList(const QByteArray& bytes, TAttributeList& list) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    TKvStream s(in);
    try {
        list.ReadStream(s);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

const QByteArray kNames = Array(Tag(271) + True(), {Utf8("Code"), Utf8("Name")});
// As the writer gives them: duplicates accepted (266), not sorted.
const QByteArray kValues = Array(Tag(266) + Byte(1), {Utf8("c1"), Utf8("c2")}) +
                           Array(Tag(266) + Byte(1), {Utf8("n1"), Utf8("n2")});

QByteArray attributeList(const QByteArray& namesProperty) {
    return Tag(512) + Tag(517) + namesProperty + Tag(522) + kValues + Tag(767);
}

} // namespace

// The names follow tag 517 either as the name array itself or as a nested value that holds it;
// both read the same, and what follows the nested value is read from its recorded end.
TEST(AttributeList, NamesReadAsTheArrayOrAsANestedValue) {
    struct Case {
        const char* name;
        QByteArray names;
    };
    const Case cases[] = {
        {"the array", kNames},
        {"a nested value", Nested(kNames)},
        {"a nested value with bytes after the array", Nested(kNames + Tag(1) + Int8(1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAttributeList list;
        ASSERT_EQ(readList(attributeList(c.names), list), "");
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list[0].Name, "Code");
        EXPECT_EQ(list[1].Name, "Name");
        EXPECT_EQ(list[0].Values, std::vector<QString>({"c1", "c2"}));
        EXPECT_EQ(list[1].Values, std::vector<QString>({"n1", "n2"}));
    }
}

// A nested value whose length does not hold the array, or that holds no array, is a format
// error; so is anything else after the tag.
TEST(AttributeList, DamagedNamesAreRefused) {
    const QByteArray shortLength =
        QByteArray("\x13", 1) + U32(static_cast<uint32_t>(kNames.size() - 3)) + kNames;
    struct Case {
        const char* name;
        QByteArray names;
        QString error;
    };
    const Case cases[] = {
        {"a length short of the array", shortLength, GetMessageText(kvInvalidStreamFormat)},
        {"a length beyond the list", QByteArray("\x13", 1) + U32(100000) + kNames,
         GetMessageText(kvInvalidStreamFormat)},
        {"an empty nested value", Nested({}), GetMessageText(kvInvalidStreamFormat)},
        {"an integer", Int8(5), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAttributeList list;
        const QString error = readList(attributeList(c.names), list);
        if (c.error.isEmpty())
            EXPECT_NE(error, "");
        else
            EXPECT_EQ(error, c.error);
    }
}

// The writer keeps the array form: tag 517 is followed by the array's begin tag.
TEST(AttributeList, WrittenAsTheArrayAndReadBack) {
    TAttributeList list;
    list[list.Add("Name")].Values = {"n1", "n2"};
    list[list.Add("Code")].Values = {"c1", "c2"};
    QByteArray bytes;
    {
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        TKvStream s(out);
        list.WriteStream(s);
    }
    EXPECT_EQ(bytes.left(6).toHex(' ').toStdString(),
              (Tag(512) + Tag(517) + Tag(256)).toHex(' ').toStdString());
    EXPECT_EQ(bytes, attributeList(kNames));
    TAttributeList back;
    ASSERT_EQ(readList(bytes, back), "");
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back[1].Values, std::vector<QString>({"n1", "n2"}));
}
