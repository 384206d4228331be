/*
 * Checks a little-endian binary format in which a value is an optional two-byte tag, a type byte
 * and a payload, with a length or count in front of payloads of variable size. written() collects
 * the bytes that writer functions produce, Reader puts fixed bytes behind a stream for the read
 * functions, and TNode joins both sides in a recursive object. Two errors recur: the property
 * error gives the position of an unsuitable type byte, and the format error stands for data that
 * ends early, lengths beyond the bytes left and nesting that is too deep.
 */
#include "foundation/ansi.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/taggedstream.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>

using namespace kv;

namespace {

// Takes int so that values such as 0xFF can be listed without a cast; each is cut to its low byte.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// Writes through a fresh stream and returns what was written.
QByteArray written(const std::function<void(TKvStream&)>& write) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadWrite);
    TKvStream stream(buffer);
    write(stream);
    return data;
}

// A read-only stream over fixed bytes.
class Reader {
public:
    // FStream is built from init(), which opens the buffer first, so the stream is handed a device
    // that is ready to read.
    explicit Reader(QByteArray data) : FData(std::move(data)), FBuffer(&FData), FStream(init()) {}
    TKvStream& s() { return FStream; }
    int64_t pos() const { return FBuffer.pos(); }

private:
    QBuffer& init() {
        FBuffer.open(QIODevice::ReadOnly);
        return FBuffer;
    }
    // The order of these three members matters, because they are constructed in this order: the
    // buffer points at FData and the stream uses the buffer. Moving FStream up would open a buffer
    // that does not exist yet.
    QByteArray FData;
    QBuffer FBuffer;
    TKvStream FStream;
};

QString formatError() {
    return GetMessageText(kvInvalidStreamFormat);
}

// The position is that of the type byte, in decimal; the message of ExpectTag gives its position
// in hexadecimal.
QString propertyError(int position) {
    return QStringLiteral("Неправильное значение свойства. Позиция %1").arg(position);
}

// The message of the EStreamError that Fn raises; fails the test when it raises nothing.
QString streamError(const std::function<void()>& fn) {
    // Other exception types pass through to the test framework, so an error of the wrong class is
    // not mistaken for the expected one.
    try {
        fn();
    } catch (const EStreamError& e) {
        return e.Message();
    }
    ADD_FAILURE() << "no EStreamError";
    return {};
}

// A small class of the format: begin 0x0100, value 0x0105, text 0x010A, flag 0x010F, child
// 0x0114 (nested), end 0x01FF. Reads as every class of the library does.
class TNode : public TStreamedObjectOf<TNode> {
public:
    TNode() { InitObject(); }
    // Sets the defaults for fields that a stream leaves out. WriteStream omits a field that equals
    // its default, so the two must agree: changing a default here without the matching test there
    // would lose values on a round trip.
    void InitObject() override {
        Value = 0;
        Text.clear();
        Flag = false;
        Child.reset();
    }
    void WriteStream(TKvStream& stream, TStreamOptions options) const override {
        WriteTag(stream, 0x0100);
        if (Value != 0)
            WriteInteger(stream, Value, 0x0105);
        if (!Text.isEmpty())
            WriteUTF8String(stream, Text, 0x010A);
        if (Flag)
            WriteBoolean(stream, Flag, 0x010F);
        // A null child writes nothing at all, not even its tag, and this is what ends the
        // recursion.
        WriteObject(stream, Child.get(), 0x0114, options);
        WriteTag(stream, 0x01FF);
    }
    // Expects the begin tag, then takes fields in whatever order they come until the end tag. A
    // tag it does not know is skipped with its value, so data with additional fields can still be
    // read. Fields missing from the stream keep the value they had before the call.
    void ReadStream(TKvStream& stream, TStreamOptions options) override {
        ExpectTag(stream, 0x0100);
        for (;;) {
            const uint16_t tag = ReadTag(stream);
            // Leaves before the check at the bottom of the loop, because an object may end exactly
            // at the limit of its stream.
            if (tag == 0x01FF)
                break;
            switch (tag) {
            case 0x0105:
                Value = ReadInteger(stream);
                break;
            case 0x010A:
                Text = ReadString(stream);
                break;
            case 0x010F:
                Flag = ReadBoolean(stream);
                break;
            case 0x0114:
                Child = std::make_unique<TNode>();
                // The nested read is bounded by the recorded length and adds one level of depth,
                // so damaged data in the child cannot use up bytes of its parent.
                ReadObject(stream, *Child, options);
                break;
            default:
                SkipValue(stream);
            }
            // Raises when a value ends at the limit, since an end tag must still follow.
            CheckEndOfStream(stream);
        }
    }

    int32_t Value;
    QString Text;
    bool Flag;
    std::unique_ptr<TNode> Child;
};

// Builds a single line of nodes, the root included in depth, in which each node holds its own
// level: chain(3) gives the values 0, 1 and 2. The value of the deepest node thus tells how far a
// reader came.
std::unique_ptr<TNode> chain(int depth) {
    auto root = std::make_unique<TNode>();
    TNode* n = root.get();
    for (int i = 1; i < depth; ++i) {
        n->Child = std::make_unique<TNode>();
        n = n->Child.get();
        n->Value = i;
    }
    return root;
}

} // namespace

TEST(KvStream, IntegersTakeTheNarrowestType) {
    struct Case {
        int64_t value;
        QByteArray encoded; // after the tag
        bool asInt64;
    };
    // Types 4, 5, 6 and 7 hold signed integers of 1, 2, 4 and 8 bytes, and the cases sit on both
    // sides of each boundary. 127 fits type 4, but 128 needs type 5 because the byte is signed.
    // 40000 is 0x9C40, too large for a signed 16-bit value, so it takes type 6 and is stored as 40
    // 9C 00 00.
    const Case cases[] = {
        {0, bytes({4, 0}), false},
        {127, bytes({4, 0x7F}), false},
        {-128, bytes({4, 0x80}), false},
        {128, bytes({5, 0x80, 0}), false},
        {-129, bytes({5, 0x7F, 0xFF}), false},
        {32767, bytes({5, 0xFF, 0x7F}), false},
        {-32768, bytes({5, 0x00, 0x80}), false},
        {32768, bytes({6, 0x00, 0x80, 0, 0}), false},
        {40000, bytes({6, 0x40, 0x9C, 0, 0}), false},
        {std::numeric_limits<int32_t>::min(), bytes({6, 0, 0, 0, 0x80}), false},
        {5, bytes({4, 5}), true},
        {-2147483648LL, bytes({6, 0, 0, 0, 0x80}), true},
        {2147483648LL, bytes({7, 0, 0, 0, 0x80, 0, 0, 0, 0}), true},
        {-2147483649LL, bytes({7, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}), true},
    };
    for (const Case& c : cases) {
        const QByteArray data = written([&](TKvStream& s) {
            if (c.asInt64)
                WriteInt64(s, c.value, 0x0105);
            else
                WriteInteger(s, static_cast<int32_t>(c.value), 0x0105);
        });
        // The tag 0x0105 is stored low byte first, as 05 01. The encoding is the same for both
        // writers, as the width depends on the value and not on the function called.
        EXPECT_EQ(data, bytes({0x05, 0x01}) + c.encoded) << c.value;
        Reader r(data);
        EXPECT_EQ(ReadTag(r.s()), 0x0105);
        if (c.asInt64)
            EXPECT_EQ(ReadInt64(r.s()), c.value);
        else
            EXPECT_EQ(ReadInteger(r.s()), c.value);
        EXPECT_EQ(r.pos(), data.size());
    }
    // A tag of 0 writes no tag; ReadInt64 sign-extends the narrow types.
    EXPECT_EQ(written([](TKvStream& s) { WriteInteger(s, -1, 0); }), bytes({4, 0xFF}));
    Reader r(bytes({5, 0x00, 0x80}));
    EXPECT_EQ(ReadInt64(r.s()), -32768);
}

TEST(KvStream, BytesAndBooleans) {
    const QByteArray data = written([](TKvStream& s) {
        WriteByte(s, 200, 0);
        WriteBoolean(s, true, 0);
        WriteBoolean(s, false, 0x0203);
        WriteInteger(s, 300, 0);
    });
    // A byte is type 3 with its value. Booleans have no payload: the type itself is the value, 9
    // for true and 8 for false. 300 is 0x012C, stored as type 5 with 2C 01.
    EXPECT_EQ(data, bytes({3, 200, 9, 0x03, 0x02, 8, 5, 0x2C, 0x01}));
    Reader r(data);
    EXPECT_EQ(ReadByte(r.s()), 200);
    EXPECT_TRUE(ReadBoolean(r.s()));
    EXPECT_EQ(ReadTag(r.s()), 0x0203);
    EXPECT_FALSE(ReadBoolean(r.s()));
    EXPECT_EQ(ReadByte(r.s()), 300 & 0xFF); // an integer read as a byte is truncated
}

TEST(KvStream, BooleanOfAnotherTypeIsSkippedWholeAndRaises) {
    // type 6 with its four payload bytes, then the next tag
    Reader r(bytes({6, 1, 2, 3, 4, 0xFF, 0x01}));
    // The error names the type byte at 0, yet the whole value of five bytes has been consumed, so
    // a caller that catches it can go on with the next tag.
    EXPECT_EQ(streamError([&] { ReadBoolean(r.s()); }), propertyError(0));
    EXPECT_EQ(ReadTag(r.s()), 0x01FF);
}

TEST(KvStream, TypedReadersRejectOtherTypesAtTheTypeByte) {
    using TRead = std::function<void(TKvStream&)>;
    const TRead readers[] = {
        [](TKvStream& s) { ReadInteger(s); },
        [](TKvStream& s) { ReadInt64(s); },
        [](TKvStream& s) { ReadString(s); },
        [](TKvStream& s) { ReadAnsiString(s); },
        [](TKvStream& s) { ReadIntArray(s); },
        [](TKvStream& s) { ReadBinary(s); },
        [](TKvStream& s) { ReadByte(s); },
        [](TKvStream& s) {
            TNode n;
            ReadObject(s, n, 0);
        },
    };
    for (const TRead& read : readers) {
        // Three bytes of padding, then type 9 (a Boolean) where another type is expected.
        Reader r(bytes({0, 0, 0, 9, 0, 0, 0, 0}));
        // Starting at 3 tells a reported position from a constant 0.
        r.s().Seek(3);
        EXPECT_EQ(streamError([&] { read(r.s()); }), propertyError(3));
    }
    Reader r(bytes({0x86, 1, 0, 0, 0})); // the high bit is not ignored by typed readers
    EXPECT_EQ(streamError([&] { ReadInteger(r.s()); }), propertyError(0));
}

TEST(KvStream, StringsOfEveryTextType) {
    const QString text = QStringLiteral("Привет, мир");
    const QByteArray ansi = UnicodeToAnsi(text, TAnsiCodePage::Windows1251);
    ASSERT_EQ(ansi.size(), 11);
    const QByteArray utf8 = text.toUtf8();

    const QByteArray written8 = written([&](TKvStream& s) { WriteUTF8String(s, text, 0x050A); });
    // The first 20 is the type and the second the length in bytes: nine Cyrillic letters of two
    // bytes each, plus the comma and the blank.
    EXPECT_EQ(written8, bytes({0x0A, 0x05, 20, int(utf8.size()), 0, 0, 0}) + utf8);

    QByteArray utf16;
    for (QChar c : text)
        utf16 += bytes({c.unicode() & 0xFF, c.unicode() >> 8});
    // The number behind the type differs in width and meaning. Type 15 has a one-byte length and
    // type 16 a four-byte one, both for ANSI bytes. Type 17 counts UTF-16 units, so 11 stands for
    // 22 bytes, and type 20 counts bytes of UTF-8.
    const QByteArray encodings[] = {
        bytes({15, 11}) + ansi,
        bytes({16, 11, 0, 0, 0}) + ansi,
        bytes({17, 11, 0, 0, 0}) + utf16,
        bytes({20, int(utf8.size()), 0, 0, 0}) + utf8,
    };
    for (const QByteArray& e : encodings) {
        Reader r(e);
        EXPECT_EQ(ReadString(r.s()), text) << e.toHex().toStdString();
        EXPECT_EQ(r.pos(), e.size());
        Reader a(e);
        EXPECT_EQ(ReadAnsiString(a.s()), ansi) << e.toHex().toStdString();
    }
    Reader empty(bytes({20, 0, 0, 0, 0}));
    EXPECT_EQ(ReadString(empty.s()), QString());
}

TEST(KvStream, AnsiStringsSwitchToTheLongFormAt256Bytes) {
    const QByteArray s255(255, 'x');
    const QByteArray s256(256, 'y');
    const QByteArray data = written([&](TKvStream& s) {
        WriteAnsiString(s, s255);
        WriteAnsiString(s, s256);
    });
    EXPECT_EQ(data.left(2), bytes({15, 255}));
    // The first string takes 2 + 255 = 257 bytes, so the second starts at 257. 256 no longer fits
    // a one-byte length and is stored as 00 01 00 00 behind type 16.
    EXPECT_EQ(data.mid(257, 5), bytes({16, 0, 1, 0, 0}));
    Reader r(data);
    EXPECT_EQ(ReadAnsiString(r.s()), s255);
    EXPECT_EQ(ReadAnsiString(r.s()), s256);
}

TEST(KvStream, IntArraysAndBinaryBlocks) {
    const std::vector<int32_t> values = {1, -1, 0x12345678, std::numeric_limits<int32_t>::min()};
    QByteArray block(1000, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);
    const QByteArray data = written([&](TKvStream& s) {
        WriteIntArray(s, values, 0x0115);
        WriteBinary(s, block.constData(), block.size(), 0x011A);
        WriteIntArray(s, {}, 0);
        WriteBinary(s, nullptr, 0, 0);
    });
    // Tag, type 21, the count 4 as four bytes, and then the first value; the number in front is a
    // count of integers, not of bytes.
    EXPECT_EQ(data.left(11), bytes({0x15, 0x01, 21, 4, 0, 0, 0, 1, 0, 0, 0}));
    Reader r(data);
    EXPECT_EQ(ReadTag(r.s()), 0x0115);
    EXPECT_EQ(ReadIntArray(r.s()), values);
    EXPECT_EQ(ReadTag(r.s()), 0x011A);
    EXPECT_EQ(ReadBinary(r.s()), block);
    // An empty array and an empty block are still complete values with a type and a zero length,
    // so the reader stays in step.
    EXPECT_TRUE(ReadIntArray(r.s()).empty());
    EXPECT_EQ(ReadBinaryLength(r.s()), 0);
    EXPECT_EQ(r.pos(), data.size());
}

TEST(KvStream, LengthsAndCountsBeyondTheBytesLeftAreRefused) {
    // Each claims more than is there; several would wrap around in 32-bit arithmetic.
    const QByteArray cases[] = {
        bytes({18, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}), // binary of 4 GiB - 1
        bytes({18, 4, 0, 0, 0, 1, 2, 3}),             // one byte short
        bytes({21, 0, 0, 0, 0x40, 1, 2, 3, 4}),       // 2^30 ints: 4n wraps to 0
        bytes({17, 0, 0, 0, 0x80, 1, 2}),             // 2^31 units: 2n wraps to 0
        bytes({16, 0xFF, 0xFF, 0xFF, 0x7F}),
        bytes({20, 2, 0, 0, 0, 'a'}),
        bytes({15, 3, 'a', 'b'}),
        bytes({19, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1}),
        bytes({6, 1, 2}), // a payload cut short
        bytes({}),        // no type byte at all
    };
    for (const QByteArray& c : cases) {
        // Each read gets a fresh Reader, because the position after a failed read is of no use to
        // the next one.
        const auto check = [&](const std::function<void(TKvStream&)>& read) {
            Reader r(c);
            EXPECT_EQ(streamError([&] { read(r.s()); }), formatError()) << c.toHex().toStdString();
        };
        check([](TKvStream& s) { SkipValue(s); });
        // Picks the typed reader that accepts this type byte. A reader for another type would stop
        // at the type with the property error and not reach the length check. Empty data maps to
        // 0, so SkipValue alone is tried on it.
        const uint8_t type = c.isEmpty() ? 0 : static_cast<uint8_t>(c[0]);
        if (type == 18)
            check([](TKvStream& s) { ReadBinary(s); });
        if (type == 21)
            check([](TKvStream& s) { ReadIntArray(s); });
        if (type >= 15 && type <= 20 && type != 18 && type != 19)
            check([](TKvStream& s) { ReadString(s); });
        if (type == 19)
            check([](TKvStream& s) {
                TNode n;
                ReadObject(s, n, 0);
            });
        if (type == 6)
            check([](TKvStream& s) { ReadInteger(s); });
    }
}

TEST(KvStream, SkipValueUsesTheLowSevenBitsOfTheType) {
    struct Case {
        QByteArray value;
        int64_t skipped; // bytes consumed, type byte included
    };
    // Must be longer than the largest payload skipped below, or the skip would fail for lack of
    // bytes.
    const QByteArray filler(40, 'z');
    // The length field counts elements: 3 units of type 17 are 6 bytes and 3 integers of type 21
    // are 12, while types 15, 16, 18, 19 and 20 count single bytes. The last two cases set the
    // high bit and must be skipped like types 13 and 17.
    const Case cases[] = {
        {bytes({0}), 1},
        {bytes({1}), 1},
        {bytes({2}), 2},
        {bytes({3}), 2},
        {bytes({4}), 2},
        {bytes({5}), 3},
        {bytes({6}), 5},
        {bytes({7}), 9},
        {bytes({8}), 1},
        {bytes({9}), 1},
        {bytes({10}), 5},
        {bytes({11}), 9},
        {bytes({12}), 9},
        {bytes({13}), 11},
        {bytes({14}), 9},
        {bytes({15, 5}), 7},
        {bytes({16, 5, 0, 0, 0}), 10},
        {bytes({17, 3, 0, 0, 0}), 1 + 4 + 6},
        {bytes({18, 5, 0, 0, 0}), 10},
        {bytes({19, 5, 0, 0, 0}), 10},
        {bytes({20, 5, 0, 0, 0}), 10},
        {bytes({21, 3, 0, 0, 0}), 1 + 4 + 12},
        {bytes({0x80 | 13}), 11},
        {bytes({0x80 | 17, 3, 0, 0, 0}), 11},
    };
    for (const Case& c : cases) {
        Reader r(c.value + filler);
        SkipValue(r.s());
        EXPECT_EQ(r.pos(), c.skipped) << c.value.toHex().toStdString();
    }
    // 22 is the first number behind the known types. 0x80 | 22 is still 22 and 0xFF becomes 127
    // once the high bit is dropped, so the high bit does not turn an unknown type into a known
    // one.
    for (int type : {22, 50, 127, 0x80 | 22, 0xFF}) {
        Reader r(bytes({0, type}) + filler);
        r.s().Seek(1);
        EXPECT_EQ(streamError([&] { SkipValue(r.s()); }), propertyError(1)) << type;
    }
}

TEST(KvStream, ExpectTagNamesThePositionAndTheTagInHex) {
    Reader r(bytes({0x00, 0x02}));
    EXPECT_EQ(streamError([&] { ExpectTag(r.s(), 0x0100); }),
              QStringLiteral("Некорректные данные в потоке в позиции 0. Ожидается тэг 100"));
    // The bytes hold tag 0x0200, which stays unread, so a caller may still look at it after the
    // error.
    EXPECT_EQ(r.pos(), 0); // stepped back over the tag

    // 42 bytes of padding make the position print as 2A, which shows that it is hexadecimal; the
    // position 0 above could not show this.
    QByteArray padded(0x2A, '\0');
    Reader p(padded + bytes({0xFF, 0x01}));
    p.s().Seek(0x2A);
    EXPECT_EQ(streamError([&] { ExpectTag(p.s(), 0x1AFF); }),
              QStringLiteral("Некорректные данные в потоке в позиции 2A. Ожидается тэг 1AFF"));
    EXPECT_EQ(PeekTag(p.s()), 0x01FF);
    EXPECT_EQ(p.pos(), 0x2A);
    ExpectTag(p.s(), 0x01FF);
    EXPECT_EQ(p.pos(), 0x2C);
}

TEST(KvStream, NestedObjectsRoundTripWithPatchedLengths) {
    TNode root;
    root.Value = 1000;
    root.Text = QStringLiteral("корень");
    root.Child = std::make_unique<TNode>();
    root.Child->Flag = true;
    root.Child->Child = std::make_unique<TNode>();
    root.Child->Child->Value = -7;

    const QByteArray data = written([&](TKvStream& s) { root.WriteStream(s, 0); });
    // The innermost object: begin, 0x105 = -7, end: 8 bytes behind its length field.
    const QByteArray innermost =
        bytes({0x14, 0x01, 19, 8, 0, 0, 0, 0x00, 0x01, 0x05, 0x01, 4, 0xF9, 0xFF, 0x01});
    // The length is stored in front of data whose size is known only once it has been written.
    // Finding 8 there shows that the field was filled in afterwards, at the innermost level too.
    EXPECT_TRUE(data.contains(innermost)) << data.toHex().toStdString();

    Reader r(data);
    TNode back;
    back.ReadStream(r.s(), 0);
    EXPECT_EQ(r.pos(), data.size());
    EXPECT_EQ(back.Value, 1000);
    EXPECT_EQ(back.Text, root.Text);
    ASSERT_TRUE(back.Child);
    EXPECT_TRUE(back.Child->Flag);
    ASSERT_TRUE(back.Child->Child);
    EXPECT_EQ(back.Child->Child->Value, -7);
    EXPECT_FALSE(back.Child->Child->Child);
    EXPECT_EQ(r.s().Depth(), 0);

    // StreamCreate gives a fresh object of the same class with its defaults.
    const std::unique_ptr<TStreamedObject> fresh = back.StreamCreate();
    // The object comes back through its base class, so the cast proves its real type. Its fields
    // hold the defaults and not the values of the object it was made from.
    auto* node = dynamic_cast<TNode*>(fresh.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Value, 0);
    EXPECT_FALSE(node->Child);
}

TEST(KvStream, ReaderContinuesAtTheRecordedEndOfANestedObject) {
    // The child's recorded length covers 3 extra bytes behind its end tag (a newer writer's
    // data): the parent carries on behind them.
    const QByteArray child = bytes({0x00, 0x01, 0x05, 0x01, 4, 42, 0xFF, 0x01, 0xAA, 0xBB, 0xCC});
    // The child's length is 11, while its own end tag finishes after 8 bytes. If the parent went
    // on right there, it would take AA BB for the tag 0xBBAA.
    const QByteArray data = bytes({0x00, 0x01, 0x14, 0x01, 19, int(child.size()), 0, 0, 0}) +
                            child + bytes({0x05, 0x01, 4, 9, 0xFF, 0x01});
    Reader r(data);
    TNode n;
    n.ReadStream(r.s(), 0);
    ASSERT_TRUE(n.Child);
    EXPECT_EQ(n.Child->Value, 42);
    EXPECT_EQ(n.Value, 9);
    EXPECT_EQ(r.pos(), data.size());
}

TEST(KvStream, NestedObjectCannotReadPastItsRecordedLength) {
    // The recorded length stops before the child's end tag; the parent's end tag follows, and
    // would be taken for the child's if the bound were not kept.
    const QByteArray child = bytes({0x00, 0x01, 0x05, 0x01, 4, 42});
    // The begin tag and the value use up the recorded 6 bytes. The check after the value then
    // raises, although the stream itself still holds two end tags.
    const QByteArray data = bytes({0x00, 0x01, 0x14, 0x01, 19, int(child.size()), 0, 0, 0}) +
                            child + bytes({0xFF, 0x01, 0xFF, 0x01});
    Reader r(data);
    TNode n;
    EXPECT_EQ(streamError([&] { n.ReadStream(r.s(), 0); }), formatError());
}

TEST(KvStream, NestingDepthIsLimited) {
    // The root is read directly and adds no depth, so a chain may have one node more than the
    // limit. The writer has no such limit: the longer chain is written without an error and
    // refused on reading.
    for (int depth : {kMaxStreamNesting + 1, kMaxStreamNesting + 2}) {
        const auto root = chain(depth);
        const QByteArray data = written([&](TKvStream& s) { root->WriteStream(s, 0); });
        Reader r(data);
        TNode back;
        if (depth == kMaxStreamNesting + 1) {
            // The root plus 256 nested levels are fine.
            back.ReadStream(r.s(), 0);
            const TNode* n = &back;
            int levels = 0;
            while (n->Child) {
                n = n->Child.get();
                ++levels;
            }
            EXPECT_EQ(levels, kMaxStreamNesting);
            EXPECT_EQ(n->Value, kMaxStreamNesting);
        } else {
            EXPECT_EQ(streamError([&] { back.ReadStream(r.s(), 0); }), formatError());
        }
        // The levels opened on the way down are closed again while the exception unwinds, so the
        // stream is back at depth 0 in both cases.
        EXPECT_EQ(r.s().Depth(), 0);
    }
}

TEST(KvStream, ManualNestedScopesKeepBoundsAndDepth) {
    // A nested value read by hand: its reader stops early, Finish() moves to the recorded end.
    const QByteArray data = written([](TKvStream& s) {
        // The returned position must be handed to EndNestedWrite, which uses it to fill in the
        // length once the content is written.
        const int64_t at = BeginNestedWrite(s, 0x1205);
        WriteInteger(s, 77, 0x0505);
        WriteBinary(s, "xyz", 3, 0x0506);
        EndNestedWrite(s, at);
        WriteTag(s, 0x12FF);
    });
    // The integer takes 2 + 1 + 1 = 4 bytes and the block 2 + 1 + 4 + 3 = 10, tags included; the
    // length field does not count itself.
    EXPECT_EQ(data.mid(2, 5), bytes({19, 14, 0, 0, 0})); // 4 + 10 bytes inside
    Reader r(data);
    EXPECT_EQ(ReadTag(r.s()), 0x1205);
    {
        // The length is read before the scope opens, so the limit is counted from the first
        // content byte: 2 for the tag, 1 for the type and 4 for the length give 7.
        TKvStream::TNestedScope scope(r.s(), ReadObjectLength(r.s()));
        EXPECT_EQ(r.s().Limit(), 7 + 14);
        EXPECT_EQ(r.s().Depth(), 1);
        EXPECT_EQ(ReadTag(r.s()), 0x0505);
        EXPECT_EQ(ReadInteger(r.s()), 77);
        // The binary block has not been read. Finish() passes over its 10 bytes, so the next tag
        // read is 0x12FF and not 0x0506.
        scope.Finish();
    }
    EXPECT_EQ(r.s().Depth(), 0);
    EXPECT_EQ(r.s().Limit(), data.size());
    EXPECT_EQ(ReadTag(r.s()), 0x12FF);

    // Depth without a length (untagged item lists, node trees).
    std::vector<std::unique_ptr<TKvStream::TDepthScope>> levels;
    for (int i = 0; i < kMaxStreamNesting; ++i)
        levels.push_back(std::make_unique<TKvStream::TDepthScope>(r.s()));
    // With the limit reached, one more scope raises in its constructor. Its destructor does not
    // run then, so it may not leave a level counted behind.
    EXPECT_EQ(streamError([&] { TKvStream::TDepthScope tooDeep(r.s()); }), formatError());
    levels.clear();
    EXPECT_EQ(r.s().Depth(), 0);
}

TEST(KvStream, WritersRefuseSizesTheFormatCannotHold) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Lengths are stored in four bytes, so 2^32 is the first size that does not fit. The refusal
    // has to come before the tag, or half a value would be left in the output.
    TKvStream s(buffer);
    // Refused before the (absent) buffer is touched, and nothing is written.
    EXPECT_EQ(streamError([&] { WriteBinary(s, nullptr, int64_t{1} << 32, 0x0105); }),
              formatError());
    EXPECT_TRUE(data.isEmpty());
}

TEST(KvStream, EveryTruncationOfAnObjectIsAFormatError) {
    TNode root;
    root.Value = 123456;
    root.Text = QStringLiteral("текст");
    root.Child = std::make_unique<TNode>();
    root.Child->Value = 5;
    root.Child->Flag = true;
    const QByteArray data = written([&](TKvStream& s) { root.WriteStream(s, 0); });
    // Tries each proper prefix, from no bytes to all but the last. A cut may fall inside a tag, a
    // length, a payload or between two values, and the caller must see the same error wherever it
    // falls.
    for (qsizetype cut = 0; cut < data.size(); ++cut) {
        Reader r(data.left(cut));
        TNode back;
        EXPECT_EQ(streamError([&] { back.ReadStream(r.s(), 0); }), formatError()) << cut;
    }
}

TEST(KvStream, CountsAreCheckedAgainstTheBytesLeft) {
    Reader r(bytes({5, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.s().BytesLeft(), 17);
    // 16 items of one byte do not fit in the 14 bytes behind the count.
    EXPECT_EQ(streamError([&] { ReadCount(r.s(), 1); }), formatError());
    Reader ok(bytes({4, 3, 0, 0, 0, 0, 0, 0}));
    // Three items of two bytes are exactly the 6 bytes left, which is still allowed; the fourth
    // would need 8.
    EXPECT_EQ(ReadCount(ok.s(), 2), 3);
    EXPECT_EQ(streamError([&] { ok.s().CheckCount(4, 2); }), formatError());
    // 0xFF in type 4 is -1, and a negative count must not pass as a small number.
    Reader negative(bytes({4, 0xFF, 0, 0}));
    EXPECT_EQ(streamError([&] { ReadCount(negative.s(), 1); }), formatError());
    // count * itemSize would overflow 64 bits
    EXPECT_EQ(streamError([&] { ok.s().CheckCount(std::numeric_limits<int64_t>::max() / 2, 4); }),
              formatError());
}

TEST(KvStream, HeaderIsWrittenAndCheckedWithoutMovingThePosition) {
    struct Case {
        uint32_t method;
        uint32_t recorded;
    };
    // Three methods and 0 are recorded as given; the two other values, 0x400000 and 3, are
    // recorded as 0.
    for (const Case c : {Case{0x300000, 0x300000}, Case{0x100000, 0x100000},
                         Case{0x200000, 0x200000}, Case{0, 0}, Case{0x400000, 0}, Case{3, 0}}) {
        uint32_t method = c.method;
        const QByteArray data = written([&](TKvStream& s) { WriteHeader(s, method); });
        // WriteHeader changes its argument to the method it recorded, so the caller learns what
        // the header really says.
        EXPECT_EQ(method, c.recorded);
        // The low bits hold 511, bit 17 is set and the method is added: for 0x300000 this gives
        // 0x3201FF, stored as FF 01 32 00. With the four letters in front and four zero bytes
        // behind, the header has 12 bytes.
        const uint32_t flags = 511 | 0x20000 | c.recorded;
        EXPECT_EQ(data,
                  QByteArray("KVL ") +
                      bytes({static_cast<int>(flags & 0xFF), static_cast<int>((flags >> 8) & 0xFF),
                             static_cast<int>((flags >> 16) & 0xFF), 0, 0, 0, 0, 0}));
        Reader r(data + bytes({0x00, 0x12}));
        uint32_t read = 0;
        EXPECT_TRUE(CheckHeader(r.s(), read));
        EXPECT_EQ(read, flags);
        // CheckHeader only looks, so SkipHeader has to follow before the first tag can be read.
        EXPECT_EQ(r.pos(), 0);
        SkipHeader(r.s());
        EXPECT_EQ(PeekTag(r.s()), 0x1200);
    }

    const QByteArray good = QByteArray("KVL ") + bytes({0xFF, 0x01, 0x32, 0, 0, 0, 0, 0});
    struct Bad {
        QByteArray data;
        const char* why;
    };
    // Each entry spoils one thing in the good header. 0x80 in the highest byte sets the sign bit
    // of the flags, and 0x30 in place of 0x32 clears bit 17.
    const Bad bad[] = {
        {good.left(11), "11 bytes"},
        {QByteArray("KVX ") + good.mid(4), "magic"},
        {good.left(4) + bytes({0xFF, 0x01, 0x02, 0x80, 0, 0, 0, 0}), "negative flags"},
        {good.left(4) + bytes({0x00, 0x00, 0x02, 0x00, 0, 0, 0, 0}), "version 0"},
        {good.left(4) + bytes({0xFF, 0x01, 0x30, 0x00, 0, 0, 0, 0}), "bit 17 missing"},
    };
    for (const Bad& b : bad) {
        // Behind two leading bytes, so that "unchanged" is not just "at 0".
        Reader r(bytes({0x11, 0x22}) + b.data);
        r.s().Seek(2);
        uint32_t flags = 0;
        EXPECT_FALSE(CheckHeader(r.s(), flags)) << b.why;
        EXPECT_EQ(r.pos(), 2) << b.why;
    }
    Reader shortStream(good.left(11));
    // CheckHeader answers false for the same 11 bytes, but SkipHeader has no result to return and
    // raises.
    EXPECT_EQ(streamError([&] { SkipHeader(shortStream.s()); }), formatError());
}

TEST(KvStream, CheckEndOfStreamAtTheLimit) {
    Reader r(bytes({4, 1}));
    // Passes silently while bytes are left. After the integer has taken both bytes the same call
    // raises, so it belongs where more data must follow and not behind the last value.
    CheckEndOfStream(r.s());
    ReadInteger(r.s());
    EXPECT_EQ(streamError([&] { CheckEndOfStream(r.s()); }), formatError());
}
