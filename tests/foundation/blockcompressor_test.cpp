/*
 * Exercises the stream methods 0 to 3: 0 copies, 1 codes runs of zero bytes, 2 is an LZSS coder
 * and 3 writes zlib streams. Small helpers put byte arrays behind devices and run a codec over
 * them, and seeded generators supply data of different shapes. The tests check round trips, fixed
 * byte sequences, output of other encoders, damaged input and the cap on decompressed size.
 * Failures must arrive as EStreamError, whose text is compared with the expected message.
 */
#include "common/zlibreference.h"
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>

using namespace kv;
using namespace kv::test;

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

using TCodec = std::function<void(QIODevice&, QIODevice&)>;

QByteArray run(const TCodec& codec, const QByteArray& input) {
    QByteArray in = input;
    QByteArray out;
    QBuffer inBuffer(&in);
    QBuffer outBuffer(&out);
    inBuffer.open(QIODevice::ReadOnly);
    outBuffer.open(QIODevice::WriteOnly);
    codec(inBuffer, outBuffer);
    return out;
}

QByteArray compress(int method, const QByteArray& input) {
    return run([&](QIODevice& i, QIODevice& o) { CompressStream(method, i, o); }, input);
}

// The default cap is the largest int64_t, so tests that do not name a cap are not bound by the
// configured decompression limit.
QByteArray decompress(int method, const QByteArray& input,
                      int64_t cap = std::numeric_limits<int64_t>::max()) {
    return run([&](QIODevice& i, QIODevice& o) { DecompressStream(method, i, o, cap); }, input);
}

// Gives the message of the expected exception. If nothing is thrown, the test is marked as failed
// and goes on with an empty string; exceptions of other types pass through.
QString streamError(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EStreamError& e) {
        return e.Message();
    }
    ADD_FAILURE() << "no EStreamError";
    return {};
}

QString formatError() {
    return GetMessageText(kvInvalidStreamFormat);
}

// ---- Test data ----

QByteArray randomBytes(qsizetype size, uint32_t seed) {
    std::mt19937 rng(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>(rng());
    return b;
}

// Records of member indexes with skewed distributions and a double, like a fact table.
QByteArray factLike(qsizetype size, uint32_t seed) {
    // The seed fixes the generator's sequence, but the standard leaves the algorithms of the
    // distributions to the library. The bytes can differ between standard libraries, so tests may
    // compare a round trip with this data, not with stored bytes.
    std::mt19937 rng(seed);
    std::geometric_distribution<int32_t> skew(0.05);
    std::uniform_int_distribution<int32_t> wide(0, 50000);
    QByteArray b;
    b.reserve(size + 32);
    while (b.size() < size) {
        // A record is four 4-byte integers and a double, 24 bytes. The loop therefore overshoots
        // by at most 23 bytes, which the reserve covers and the truncation cuts off, possibly
        // within a record.
        const int32_t record[4] = {skew(rng), skew(rng) % 12, wide(rng), skew(rng) * 3};
        b.append(reinterpret_cast<const char*>(record), sizeof record);
        const double value =
            std::round(std::exponential_distribution<double>(0.01)(rng) * 100) / 100;
        b.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    b.truncate(size);
    return b;
}

QByteArray textLike(qsizetype size) {
    const QByteArray line = QByteArray("Итого по региону; Москва; 2024-03; 1234.50\r\n");
    QByteArray b;
    while (b.size() < size)
        b += line + QByteArray::number(b.size() % 977);
    b.truncate(size);
    return b;
}

QByteArray ascending(qsizetype size) {
    QByteArray b;
    for (int32_t i = 0; b.size() < size; ++i)
        b.append(reinterpret_cast<const char*>(&i), 4);
    b.truncate(size);
    return b;
}

// Zero runs of every length, broken by single non-zero bytes.
QByteArray sparse(qsizetype size, uint32_t seed) {
    std::mt19937 rng(seed);
    QByteArray b(size, '\0');
    // The step of 1 to 700 leaves gaps of 0 to 699 zeros, so some runs are longer than the 255
    // that one count byte can hold. The value written is 1 to 255, never another zero.
    for (qsizetype i = 0; i < size; i += 1 + rng() % 700)
        b[i] = static_cast<char>(1 + rng() % 255);
    return b;
}

// A deliberately different LZSS encoder: exhaustive search that prefers the farthest of the
// longest matches, and only uses matches of exactly MinLength or more. Its output must decode.
QByteArray referenceLzss(const QByteArray& input, int minLength) {
    constexpr int N = 4096, F = 18;
    // The window starts as zeros and the first input byte goes to position 4096 - 18 = 4078.
    // Putting that many zeros in front makes an index into the extended data, masked with N - 1,
    // equal to the window position, and lets matches reach into the initial zeros.
    QByteArray extended(N - F, '\0');
    extended += input;
    const char* ext = extended.constData();
    const qsizetype extSize = extended.size();
    QByteArray out;
    QByteArray group(1, '\0');
    int items = 0;
    auto endItem = [&] {
        if (++items == 8) {
            out += group;
            group = QByteArray(1, '\0');
            items = 0;
        }
    };
    for (qsizetype e = N - F; e < extSize;) {
        const int maxLen = static_cast<int>(std::min<qsizetype>(F, extSize - e));
        int best = 0;
        qsizetype bestPos = 0;
        // Looks back at most 4078 bytes. The search runs from the farthest candidate, and the
        // strict comparison below keeps the first of equal length, so the farthest wins. A
        // minLength above 18 switches the search off and yields literals only.
        for (qsizetype c = std::max<qsizetype>(0, e - (N - F)); c < e && minLength <= F; ++c) {
            int len = 0;
            // The comparison may run past e into the bytes being coded. This is valid because a
            // decoder copies byte by byte and can read what it has just written.
            while (len < maxLen && ext[c + len] == ext[e + len])
                ++len;
            if (len > best) {
                best = len;
                bestPos = c;
            }
        }
        if (best >= std::max(3, minLength)) {
            // A match takes two bytes: the low 8 bits of the position, then its high 4 bits above
            // the length less 3. Position 0x123 with length 18 becomes 0x23 and 0x1F. Its flag bit
            // stays 0; a literal sets it, beginning with the lowest bit.
            const int p = static_cast<int>(bestPos & (N - 1));
            group += static_cast<char>(p & 0xFF);
            group += static_cast<char>(((p >> 8) << 4) | (best - 3));
            e += best;
        } else {
            group[0] = static_cast<char>(group[0] | (1 << items));
            group += ext[e];
            ++e;
        }
        endItem();
    }
    // Written even when no item follows the flag byte, as after exactly eight items or for empty
    // input. The decoder must take such a lone flag byte as the end of the data.
    out += group;
    return out;
}

} // namespace

TEST(Compress, RoundTripsOfEveryMethodAndShape) {
    struct Shape {
        const char* name;
        std::function<QByteArray(qsizetype)> make;
    };
    const Shape shapes[] = {
        {"random", [](qsizetype n) { return randomBytes(n, 7); }},
        {"zeros", [](qsizetype n) { return QByteArray(n, '\0'); }},
        {"facts", [](qsizetype n) { return factLike(n, 11); }},
        {"text", [](qsizetype n) { return textLike(n); }},
        {"ascending", [](qsizetype n) { return ascending(n); }},
        {"sparse", [](qsizetype n) { return sparse(n, 3); }},
    };
    // The sizes lie on and beside the limits of the methods: 18 is the longest LZSS match, 255 the
    // longest zero run in one pair, 4096 the LZSS window and 65536 the input block of the zero-run
    // coder.
    const qsizetype sizes[] = {0,    1,    2,    3,     17,    18,    19,     255,   256,
                               4095, 4096, 4097, 65535, 65536, 65537, 131073, 300000};
    for (const Shape& shape : shapes) {
        for (qsizetype size : sizes) {
            const QByteArray data = shape.make(size);
            for (int method = 0; method <= 3; ++method) {
                const QByteArray packed = compress(method, data);
                EXPECT_EQ(decompress(method, packed), data)
                    << shape.name << " size " << size << " method " << method;
            }
        }
    }
}

TEST(Compress, LargeStructuredDataRoundTrips) {
    const QByteArray data = factLike(4 << 20, 5) + textLike(1 << 20) + QByteArray(1 << 20, '\0');
    for (int method = 1; method <= 3; ++method) {
        const QByteArray packed = compress(method, data);
        // Method 1 is not held to a ratio: it shortens only runs of zeros, and a single zero even
        // grows to two bytes.
        if (method > 1) {
            EXPECT_LT(packed.size(), data.size() * 3 / 4) << method;
        }
        EXPECT_EQ(decompress(method, packed), data) << method;
    }
}

TEST(Compress, LzssFixedSequences) {
    EXPECT_EQ(compress(2, QByteArray()), QByteArray());
    // Eight literals fill the first group, with all flag bits set, and an empty group of one zero
    // flag byte follows. Three literals give the flags 0x07 and no extra group.
    EXPECT_EQ(compress(2, QByteArray("abcdefgh")),
              bytes({0xFF}) + QByteArray("abcdefgh") + bytes({0x00}));
    EXPECT_EQ(compress(2, QByteArray("abc")), bytes({0x07}) + QByteArray("abc"));

    // Leading zeros are matches into the zero window from the first item on.
    const QByteArray zeros = compress(2, QByteArray(40, '\0'));
    ASSERT_FALSE(zeros.isEmpty());
    // The lowest flag bit belongs to the first item, and 0 means a match. Forty zeros fit into
    // matches of 18, 18 and 4, which take 6 bytes and one flag byte, well under the limit of 10.
    EXPECT_EQ(static_cast<uint8_t>(zeros[0]) & 1, 0);
    EXPECT_LT(zeros.size(), 10);
    EXPECT_EQ(decompress(2, zeros), QByteArray(40, '\0'));
}

TEST(Compress, LzssDecoderFollowsTheGroupFormat) {
    struct Case {
        QByteArray coded;
        QByteArray plain;
    };
    // In the first case the flags 0x01 announce a literal and then a match; EE F3 is position
    // 0xFEE = 4078 and length 3 + 3 = 6, so seven letters come out. In the third, 0x02 puts the
    // match first, and 23 1F is position 0x123 and length 15 + 3 = 18.
    const Case cases[] = {
        // literal 'a' at 4078, then a match at 4078 of length 6 that copies its own output
        {bytes({0x01, 'a', 0xEE, 0xF3}), QByteArray(7, 'a')},
        // a match into the zero window: position 0, length 3
        {bytes({0x00, 0x00, 0x00}), QByteArray(3, '\0')},
        // position 0x123, length 18 (all zeros still), then literal 'z'
        {bytes({0x02, 0x23, 0x1F, 'z'}), QByteArray(18, '\0') + "z"},
        // truncated data ends the output early: the match lacks its second byte
        {bytes({0x01, 'q', 0xEE}), QByteArray("q")},
        // a flag byte with nothing after it
        {bytes({0xFF}), QByteArray()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decompress(2, c.coded), c.plain) << c.coded.toHex().toStdString();
}

TEST(Compress, LzssDecodesAnyValidEncoderOutput) {
    // Long enough to wrap the window once.
    const QByteArray inputs[] = {textLike(4500), factLike(4500, 2), sparse(4500, 9),
                                 randomBytes(2100, 4) + randomBytes(2100, 4)};
    for (const QByteArray& input : inputs) {
        // A minimum of 3 uses all possible matches, 7 mixes matches and literals differently, and
        // 19 exceeds the longest match, so that stream is all literals.
        for (int minLength : {3, 7, 19}) {
            EXPECT_EQ(decompress(2, referenceLzss(input, minLength)), input) << minLength;
        }
    }
}

TEST(Compress, ZeroRunFixedSequences) {
    struct Case {
        QByteArray plain;
        QByteArray coded;
    };
    QByteArray blockEdge(65535, '\x01');
    blockEdge += QByteArray(2, '\0');
    // A run is a 0 byte and its count, so 300 zeros split into 255 and 45. In the last case the
    // first zero is byte 65536 of the input and ends the block; the second opens a new one, giving
    // two runs of 1 instead of one run of 2.
    const Case cases[] = {
        {QByteArray(), QByteArray()},
        {QByteArray(300, '\0'), bytes({0, 255, 0, 45})},
        {bytes({1, 0, 2}), bytes({1, 0, 1, 2})},
        {QByteArray(255, '\0'), bytes({0, 255})},
        // A run stops at the end of a 64 KB input block.
        {blockEdge, QByteArray(65535, '\x01') + bytes({0, 1, 0, 1})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compress(1, c.plain), c.coded) << c.plain.size();
        EXPECT_EQ(decompress(1, c.coded), c.plain) << c.plain.size();
    }
    // Corrupt data: a count of 0 stands for nothing; a trailing 0 without its count ends it.
    EXPECT_EQ(decompress(1, bytes({5, 0, 0, 6, 0})), bytes({5, 6}));
}

TEST(Compress, ZeroRunPairsMayStraddleReadBlocks) {
    // Coded data longer than 64 KB with a 0 byte at every offset around the block boundary.
    for (int at = 65530; at <= 65537; ++at) {
        QByteArray coded(at, '\x07');
        coded += bytes({0, 3});
        coded += QByteArray(70000, '\x09');
        QByteArray plain(at, '\x07');
        plain += QByteArray(3, '\0');
        plain += QByteArray(70000, '\x09');
        EXPECT_EQ(decompress(1, coded), plain) << at;
    }
}

TEST(Compress, ZlibIsAPlainZlibStream) {
    const QByteArray data = textLike(100000);
    const QByteArray packed = compress(3, data);
    // The least a zlib stream needs besides its data: a two-byte header and a four-byte checksum.
    ASSERT_GE(packed.size(), 6);
    EXPECT_EQ(static_cast<uint8_t>(packed[0]), 0x78); // deflate, 32 KB window
    EXPECT_EQ(static_cast<uint8_t>(packed[1]), 0x9C); // default level
    // Qt's reader expects a big-endian size in front of the same stream.
    QByteArray withSize(4, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(data.size()), withSize.data());
    EXPECT_EQ(qUncompress(withSize + packed), data);
    // And an empty input is still a complete stream.
    EXPECT_EQ(decompress(3, compress(3, QByteArray())), QByteArray());
}

TEST(Compress, DamagedZlibDataIsAnError) {
    const QByteArray packed = compress(3, factLike(50000, 8));
    // The last two cuts leave the compressed data whole and remove all or one byte of the
    // checksum, so a decoder that stops at the end of the data would miss them.
    for (qsizetype cut :
         {qsizetype{0}, qsizetype{1}, qsizetype{2}, qsizetype{1023}, qsizetype{1024},
          packed.size() / 2, packed.size() - 4, packed.size() - 1}) {
        EXPECT_EQ(streamError([&] { decompress(3, packed.left(cut)); }), formatError()) << cut;
    }
    QByteArray corrupt = packed;
    corrupt[packed.size() / 3] = static_cast<char>(corrupt[packed.size() / 3] ^ 0x5A);
    EXPECT_EQ(streamError([&] { decompress(3, corrupt); }), formatError());
    QByteArray badChecksum = packed;
    // The data still decodes completely here; only the comparison with the stored checksum can
    // reveal the change.
    badChecksum[packed.size() - 1] = static_cast<char>(badChecksum[packed.size() - 1] ^ 1);
    EXPECT_EQ(streamError([&] { decompress(3, badChecksum); }), formatError());
}

TEST(Compress, DecompressionStopsAtTheCap) {
    const QByteArray plain(200000, '\0');
    for (int method = 0; method <= 3; ++method) {
        const QByteArray packed = compress(method, plain);
        EXPECT_EQ(decompress(method, packed, plain.size()), plain) << method;
        EXPECT_EQ(streamError([&] { decompress(method, packed, plain.size() - 1); }), formatError())
            << method;
    }
    // A few bytes of zero-run pairs asking for far more than the cap.
    QByteArray bomb;
    // 10000 pairs are 20000 bytes that stand for 2550000 zeros, against a cap of 1048576.
    for (int i = 0; i < 10000; ++i)
        bomb += bytes({0, 255});
    EXPECT_EQ(streamError([&] { decompress(1, bomb, 1 << 20); }), formatError());

    EXPECT_EQ(DecompressionLimit(), int64_t{8} << 30);
    EXPECT_GT(EffectiveDecompressionLimit(), 0);
    EXPECT_LE(EffectiveDecompressionLimit(), DecompressionLimit());
    SetDecompressionLimit(1000);
    EXPECT_EQ(EffectiveDecompressionLimit(), 1000);
    EXPECT_EQ(streamError([&] {
                  // Calls DecompressStream without a cap, so the limit set above applies; the
                  // decompress helper would pass its own.
                  run([](QIODevice& i, QIODevice& o) { DecompressStream(1, i, o); }, bomb);
              }),
              formatError());
    // Puts back the limit checked at the start of this group, since the setting outlives the test.
    SetDecompressionLimit(int64_t{8} << 30);
}

TEST(Compress, MethodsWorkOnTheRestOfTheInputAndAppend) {
    const QByteArray data = textLike(5000);
    for (int method = 0; method <= 3; ++method) {
        QByteArray in = QByteArray("HEADER") + data;
        QByteArray out = "prefix";
        QBuffer inBuffer(&in);
        QBuffer outBuffer(&out);
        inBuffer.open(QIODevice::ReadOnly);
        outBuffer.open(QIODevice::WriteOnly | QIODevice::Append);
        inBuffer.seek(6);
        CompressStream(method, inBuffer, outBuffer);
        ASSERT_TRUE(out.startsWith("prefix"));
        EXPECT_EQ(decompress(method, out.mid(6)), data) << method;
    }
}

TEST(Compress, UnknownMethodsAreRefusedBeforeReading) {
    for (int method : {-1, 4, 15}) {
        QByteArray in = "abc";
        QByteArray out;
        QBuffer inBuffer(&in);
        QBuffer outBuffer(&out);
        inBuffer.open(QIODevice::ReadOnly);
        outBuffer.open(QIODevice::WriteOnly);
        const QString expected = GetMessageText(kvInvalidCompressionMethod);
        EXPECT_EQ(streamError([&] { DecompressStream(method, inBuffer, outBuffer); }), expected);
        EXPECT_EQ(streamError([&] { CompressStream(method, inBuffer, outBuffer); }), expected);
        // Both calls share one input and one output, so this single check after them covers
        // compression and decompression.
        EXPECT_EQ(inBuffer.pos(), 0);
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(Compress, AFailingOutputIsAnError) {
    QByteArray in = textLike(1000);
    QByteArray out;
    QBuffer inBuffer(&in);
    QBuffer outBuffer(&out);
    inBuffer.open(QIODevice::ReadOnly);
    outBuffer.open(QIODevice::ReadOnly); // writes fail
    for (int method = 0; method <= 3; ++method) {
        inBuffer.seek(0);
        EXPECT_THROW(CompressStream(method, inBuffer, outBuffer), EStreamError) << method;
    }
}

namespace {

QByteArray toBuffer(int method, const QByteArray& input, int64_t cap, const TSizeHint& hint) {
    QBuffer in;
    in.setData(input);
    in.open(QIODevice::ReadOnly);
    return DecompressToBuffer(method, in, cap, hint);
}

} // namespace

TEST(Compress, ZlibStreamsOfBothWritersReadThroughEveryPath) {
    const QByteArray data = factLike(3 << 19, 21) + textLike(200000);
    const qsizetype n = data.size();
    const QByteArray ours = compress(3, data);
    const QByteArray theirs = ZlibDeflate(data);
    // Ours is a plain zlib stream for zlib itself, and the same bytes every time, whichever
    // device it is read from.
    EXPECT_EQ(ZlibInflate(ours, n), data);
    EXPECT_EQ(compress(3, data), ours);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(data);
    file.seek(0);
    QByteArray fromFile;
    QBuffer out(&fromFile);
    out.open(QIODevice::WriteOnly);
    ZlibCompress(file, out);
    EXPECT_EQ(fromFile, ours);

    const int64_t unlimited = std::numeric_limits<int64_t>::max();
    // Hints: exact, too small by more than the slack, too large, none, absurd.
    const int64_t hints[] = {n, 0, n + (8 << 20), -1, int64_t{1} << 60};
    for (const QByteArray& packed : {ours, theirs}) {
        EXPECT_EQ(decompress(3, packed), data);
        for (int64_t hint : hints) {
            EXPECT_EQ(ZlibDecompressBuffer(packed.constData(), packed.size(), hint, unlimited),
                      data)
                << hint;
            const QByteArray body = toBuffer(3, packed, unlimited, [&](const QByteArray& prefix) {
                EXPECT_EQ(prefix, data.left(kSizeHintPrefix));
                return hint;
            });
            EXPECT_EQ(body, data) << hint;
            // A hint far too large is not kept as reserved memory.
            EXPECT_LE(body.capacity(), n + (2 << 20)) << hint;
        }
        // Whatever follows the stream is not part of it.
        EXPECT_EQ(toBuffer(3, packed + "trailing", unlimited, [&](auto&) { return n; }), data);
    }
    // A stream that ends within the first bytes needs no hint.
    EXPECT_EQ(toBuffer(3, compress(3, "short"), unlimited, {}), QByteArray("short"));
    EXPECT_EQ(toBuffer(0, data, unlimited, {}), data);
}

TEST(Compress, BufferPathsKeepTheCapAndRefuseDamage) {
    const QByteArray data = factLike(1 << 20, 4);
    const qsizetype n = data.size();
    const QByteArray packed = compress(3, data);
    auto exact = [&](const QByteArray&) { return int64_t{n}; };
    // The last hint is four times the cap. A hint beyond the cap must not be an error by itself:
    // only real output above the cap is refused.
    for (int64_t hint : {int64_t{n}, int64_t{-1}, int64_t{n} * 4}) {
        EXPECT_EQ(ZlibDecompressBuffer(packed.constData(), packed.size(), hint, n), data) << hint;
        EXPECT_EQ(streamError([&] {
                      ZlibDecompressBuffer(packed.constData(), packed.size(), hint, n - 1);
                  }),
                  formatError())
            << hint;
    }
    EXPECT_EQ(streamError([&] { toBuffer(3, packed, n - 1, exact); }), formatError());
    EXPECT_EQ(streamError([&] { toBuffer(3, compress(3, "short"), 4, {}); }), formatError());
    EXPECT_EQ(streamError([&] { toBuffer(0, data, n - 1, {}); }), formatError());

    QByteArray corrupt = packed;
    corrupt[packed.size() / 2] = static_cast<char>(corrupt[packed.size() / 2] ^ 0x21);
    QByteArray badChecksum = packed;
    badChecksum[packed.size() - 1] = static_cast<char>(badChecksum[packed.size() - 1] ^ 1);
    // Covers a changed byte in the data, a wrong checksum, cuts at several depths down to the bare
    // header, no input, and a valid header before an invalid block type. Each must fail with the
    // same message, with a size hint and without one.
    for (const QByteArray& bad :
         {corrupt, badChecksum, packed.left(packed.size() - 1), packed.left(packed.size() / 3),
          packed.left(100), packed.left(2), QByteArray(), QByteArray("\x78\x9C\xFF\xFF", 4)}) {
        EXPECT_EQ(streamError([&] { toBuffer(3, bad, n, exact); }), formatError()) << bad.size();
        EXPECT_EQ(streamError([&] { toBuffer(3, bad, n, {}); }), formatError()) << bad.size();
    }
}
