// zlib bodies written and read on the worker threads: the same bytes for every thread count,
// one standard zlib stream that zlib itself reads, and the same output read back by every
// path (whole, in parallel pieces, handed on in rounds), also when the marks that separate the
// pieces also occur inside them, when another writer made the stream, and errors for damage.
#include "common/zlibreference.h"
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/workerthreads.h"

#include <QBuffer>

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

using namespace kv;
using namespace kv::test;

namespace {

// Restores the default thread count however a test ends.
struct TThreads {
    explicit TThreads(int n) { SetWorkerThreadCount(n); }
    ~TThreads() { SetWorkerThreadCount(0); }
};

// Fact-like bytes (compressible) with random stretches that libdeflate stores as they are; the
// stored stretches hold the pattern 00 00 FF FF that also ends every piece but the last.
QByteArray makeData(qsizetype size, bool withMarks) {
    std::mt19937 random(11);
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] =
            static_cast<char>((i / 48) % 7 == 0 ? random() % 256 : (i % 48) * 3 + (i / 4096) % 5);
    if (withMarks) {
        for (qsizetype at = 1000; at + 1500000 < size; at += 2900000) {
            for (qsizetype i = at; i < at + 1500000; ++i)
                b[i] = static_cast<char>(random() % 256);
            for (qsizetype k = 0; k < 8; ++k) {
                const qsizetype m = at + 1000 + k * 150000;
                b[m] = 0;
                b[m + 1] = 0;
                b[m + 2] = static_cast<char>(0xFF);
                b[m + 3] = static_cast<char>(0xFF);
            }
        }
    }
    return b;
}

QByteArray compress(const QByteArray& data, int64_t blockSize = kCompressBlockSize,
                    int level = kZlibDefaultLevel) {
    QByteArray in = data;
    QByteArray out;
    QBuffer inBuffer(&in);
    QBuffer outBuffer(&out);
    inBuffer.open(QIODevice::ReadOnly);
    outBuffer.open(QIODevice::WriteOnly);
    ZlibCompress(inBuffer, outBuffer, {}, blockSize, level);
    return out;
}

QByteArray readWhole(const QByteArray& packed, int64_t size) {
    QByteArray copy = packed;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    return DecompressToBuffer(3, in, int64_t{1} << 32, [&](const QByteArray&) { return size; });
}

// The pieces DecompressToSink hands on, joined; Largest is the largest piece.
QByteArray readThroughSink(const QByteArray& packed, int64_t& largest) {
    QByteArray copy = packed;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    QByteArray all;
    largest = 0;
    DecompressToSink(3, in, int64_t{1} << 32, [&](const char* data, int64_t size) {
        all.append(data, static_cast<qsizetype>(size));
        largest = std::max(largest, size);
    });
    return all;
}

int countMarks(const QByteArray& packed) {
    return static_cast<int>(packed.count(QByteArray("\x00\x00\xFF\xFF", 4)));
}

void expectFormatError(const std::function<void()>& read) {
    try {
        read();
        ADD_FAILURE() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), GetMessageText(kvInvalidStreamFormat));
    }
}

} // namespace

TEST(ParallelZlib, TheBytesDoNotDependOnTheThreadCount) {
    const QByteArray data = makeData(3 * 1024 * 1024 + 777, false);
    for (int level : {kZlibDefaultLevel, kZlibFastestLevel}) {
        SCOPED_TRACE(level);
        QByteArray first;
        for (int threads : {1, 2, 3, 15}) {
            SCOPED_TRACE(threads);
            TThreads scope(threads);
            // Small blocks: many of them, so that every thread has some.
            const QByteArray packed = compress(data, 64 * 1024 + 3, level);
            if (first.isEmpty())
                first = packed;
            EXPECT_EQ(packed, first);
            EXPECT_EQ(ZlibInflate(packed, data.size()), data);
        }
        // The header names the level's class as zlib does.
        EXPECT_EQ(static_cast<uint8_t>(first[0]), 0x78);
        EXPECT_EQ(static_cast<uint8_t>(first[1]), level == kZlibFastestLevel ? 0x01 : 0x9C);
    }
    // The fastest level writes other (larger) bytes that read back the same.
    EXPECT_NE(compress(data, 64 * 1024 + 3, kZlibFastestLevel), compress(data, 64 * 1024 + 3));
}

TEST(ParallelZlib, EveryReaderGivesTheInputForEveryThreadCount) {
    for (bool withMarks : {false, true}) {
        SCOPED_TRACE(withMarks ? "marks inside pieces" : "plain");
        const QByteArray data = makeData(3 * kCompressBlockSize + 12345, withMarks);
        const QByteArray packed = compress(data);
        EXPECT_EQ(ZlibInflate(packed, data.size()), data);
        // Three marks end the first pieces; the others lie inside them.
        if (withMarks) {
            EXPECT_GT(countMarks(packed), 3);
        }
        for (int threads : {1, 2, 15}) {
            SCOPED_TRACE(threads);
            TThreads scope(threads);
            EXPECT_EQ(readWhole(packed, data.size()), data);
            int64_t largest = 0;
            EXPECT_EQ(readThroughSink(packed, largest), data);
            EXPECT_LE(largest, kCompressBlockSize); // handed on a piece at a time
        }
    }
}

TEST(ParallelZlib, StreamsOfOtherWritersAreReadToo) {
    // zlib with full flushes at other distances: the same marks, pieces of other sizes.
    const QByteArray data = makeData(2 * kCompressBlockSize + 99, false);
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
    QByteArray packed(static_cast<qsizetype>(deflateBound(&z, data.size()) + 4096), '\0');
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    const qsizetype step = 3 * 1024 * 1024 + 5;
    for (qsizetype at = 0; at < data.size(); at += step) {
        const qsizetype n = std::min(step, data.size() - at);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + at));
        z.avail_in = static_cast<uInt>(n);
        ASSERT_NE(deflate(&z, at + n == data.size() ? Z_FINISH : Z_FULL_FLUSH), Z_STREAM_ERROR);
    }
    packed.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    ASSERT_GE(countMarks(packed), 2);
    TThreads scope(15);
    EXPECT_EQ(readWhole(packed, data.size()), data);
    int64_t largest = 0;
    EXPECT_EQ(readThroughSink(packed, largest), data);
}

TEST(ParallelZlib, DamagedStreamsRaiseTheFormatError) {
    const QByteArray data = makeData(3 * kCompressBlockSize + 12345, true);
    const QByteArray packed = compress(data);
    TThreads scope(15);
    struct TCase {
        const char* Name;
        QByteArray Bytes;
    };
    std::vector<TCase> cases{{"cut in a middle piece", packed.left(packed.size() / 2)},
                             {"without its checksum", packed.left(packed.size() - 4)}};
    for (qsizetype at : {packed.size() / 5, packed.size() / 2, packed.size() - 3}) {
        QByteArray flipped = packed;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        cases.push_back({"a flipped byte", flipped});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        expectFormatError([&] { readWhole(c.Bytes, data.size()); });
        int64_t largest = 0;
        expectFormatError([&] { readThroughSink(c.Bytes, largest); });
    }
}
