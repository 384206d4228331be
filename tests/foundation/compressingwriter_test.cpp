// The compressing writer: bytes written to it in any pieces come out as CompressStream makes
// them from the whole input, for every block shape, thread count and level; a cancel, a
// failing output and a wrong byte count are errors kept for the caller; and nested lengths
// recorded in a counting pass and replayed give the bytes the patching writer gives.
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/taggedstream.h"
#include "foundation/workerthreads.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

using namespace kv;

namespace {

struct TThreads {
    explicit TThreads(int n) { SetWorkerThreadCount(n); }
    ~TThreads() { SetWorkerThreadCount(0); }
};

QByteArray makeData(int64_t size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 97 < 60 ? (i / 7) % 23 : random() % 256);
    return data;
}

// What CompressStream makes of the whole input at once.
QByteArray buffered(int method, const QByteArray& data, int64_t blockSize, int level) {
    QByteArray copy = data;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer o(&out);
    o.open(QIODevice::WriteOnly);
    if (method == 3)
        ZlibCompress(in, o, {}, blockSize, level);
    else
        CompressStream(0, in, o);
    return out;
}

// The input written to a compressing writer in pieces of Piece bytes.
QByteArray streamed(int method, const QByteArray& data, int64_t blockSize, int level, int64_t piece,
                    std::vector<std::pair<int64_t, int64_t>>* calls = nullptr) {
    QByteArray out;
    QBuffer o(&out);
    o.open(QIODevice::WriteOnly);
    TCompressProgress progress;
    if (calls)
        progress = [calls](int64_t done, int64_t total) { calls->emplace_back(done, total); };
    TCompressingWriter writer(method, o, data.size(), progress, level, blockSize);
    for (int64_t at = 0; at < data.size(); at += piece) {
        const int64_t n = std::min<int64_t>(piece, data.size() - at);
        EXPECT_EQ(writer.write(data.constData() + at, n), n);
    }
    writer.Finish();
    return out;
}

// An output that takes Room bytes and then fails.
class TFullDevice : public QIODevice {
public:
    explicit TFullDevice(int64_t room) : FRoom(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override {
        if (len > FRoom) {
            setErrorString("the disk is full");
            return -1;
        }
        FRoom -= len;
        return len;
    }

private:
    int64_t FRoom;
};

} // namespace

TEST(CompressingWriter, MakesTheBytesOfTheWholeInputForEveryShapeThreadCountAndLevel) {
    constexpr int64_t block = 1000;
    struct TCase {
        int64_t Size;
        int64_t Piece;
    };
    // Empty, inside one block, exactly one, one more, many blocks and several rounds, fed in
    // pieces smaller than, equal to and larger than a block (and across round ends).
    const TCase cases[] = {{0, 1},
                           {1, 1},
                           {block - 1, 7},
                           {block, block},
                           {block + 1, 333},
                           {17 * block, 1},
                           {17 * block + 5, 4099},
                           {40 * block + 999, 40 * block + 999}};
    for (int level : {kZlibDefaultLevel, kZlibFastestLevel}) {
        for (const TCase& c : cases) {
            const QByteArray data = makeData(c.Size, static_cast<unsigned>(c.Size));
            const QByteArray want = buffered(3, data, block, level);
            for (int threads : {1, 2, 3, 15}) {
                SCOPED_TRACE(testing::Message() << "level " << level << " size " << c.Size
                                                << " piece " << c.Piece << " threads " << threads);
                TThreads scope(threads);
                EXPECT_EQ(streamed(3, data, block, level, c.Piece), want);
            }
        }
    }
    // Stored: the bytes themselves, in any pieces.
    const QByteArray data = makeData(3 * (1 << 20) + 17, 5);
    EXPECT_EQ(streamed(0, data, block, kZlibDefaultLevel, 65537), data);
    EXPECT_EQ(buffered(0, data, block, kZlibDefaultLevel), data);
}

TEST(CompressingWriter, TellsProgressPerBlockUpToTheWhole) {
    constexpr int64_t block = 512;
    const QByteArray data = makeData(10 * block + 3, 1);
    TThreads scope(3);
    std::vector<std::pair<int64_t, int64_t>> calls;
    streamed(3, data, block, kZlibDefaultLevel, 100, &calls);
    ASSERT_EQ(calls.size(), 12u); // the start, then each of 11 blocks
    EXPECT_EQ(calls.front(), std::make_pair(int64_t{0}, int64_t{data.size()}));
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].first, std::min<int64_t>(int64_t(i) * block, data.size()));
    // Stored: per 1 MiB passed on, also when the bytes came in one write.
    const QByteArray stored = makeData(3 * (1 << 20) + 17, 6);
    calls.clear();
    streamed(0, stored, block, kZlibDefaultLevel, stored.size(), &calls);
    ASSERT_EQ(calls.size(), 5u);
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], std::make_pair(std::min<int64_t>(int64_t(i) << 20, stored.size()),
                                           int64_t{stored.size()}));
}

TEST(CompressingWriter, KeepsTheErrorOfAFailedWriteForTheCaller) {
    constexpr int64_t block = 256;
    const QByteArray data = makeData(20 * block, 2);
    TThreads scope(2);
    // A cancel raised by the progress while a round goes out.
    {
        QByteArray out;
        QBuffer o(&out);
        o.open(QIODevice::WriteOnly);
        int calls = 0;
        TCompressingWriter writer(
            3, o, data.size(),
            [&](int64_t, int64_t) {
                if (++calls == 4)
                    throw std::runtime_error("cancelled");
            },
            kZlibDefaultLevel, block);
        qint64 result = 0;
        int64_t at = 0;
        for (; at < data.size() && result >= 0; at += 100)
            result = writer.write(data.constData() + at, std::min<int64_t>(100, data.size() - at));
        EXPECT_LT(result, 0);
        EXPECT_LT(at, data.size());
        EXPECT_THROW(writer.RethrowError(), std::runtime_error);
        // Later writes fail too, and Finish raises the same.
        EXPECT_LT(writer.write("x", 1), 0);
        EXPECT_THROW(writer.Finish(), std::runtime_error);
    }
    // An output that fails: its error, through a tagged stream over the writer.
    for (int method : {0, 3}) {
        TFullDevice o(100);
        TCompressingWriter writer(method, o, int64_t{3} << 20, {}, kZlibDefaultLevel, block);
        TKvStream s(writer);
        const QByteArray big = makeData(int64_t{3} << 20, 3);
        EXPECT_THROW(s.WriteRaw(big.constData(), big.size()), EStreamError);
        try {
            writer.RethrowError();
            ADD_FAILURE() << "no error kept";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), "the disk is full");
        }
    }
    // More bytes than announced, and fewer.
    for (int method : {0, 3}) {
        QBuffer o;
        o.open(QIODevice::WriteOnly);
        TCompressingWriter more(method, o, 10, {}, kZlibDefaultLevel, block);
        EXPECT_EQ(more.write("0123456789", 10), 10);
        EXPECT_LT(more.write("!", 1), 0);
        EXPECT_THROW(more.RethrowError(), EStreamError);
        TCompressingWriter fewer(method, o, 10, {}, kZlibDefaultLevel, block);
        EXPECT_EQ(fewer.write("01234", 5), 5);
        EXPECT_THROW(fewer.Finish(), EStreamError);
    }
    QBuffer o;
    o.open(QIODevice::WriteOnly);
    for (int method : {1, 2, 4})
        EXPECT_THROW(TCompressingWriter(method, o, 10), EStreamError) << method;
}

namespace {

// Nested objects three deep, some spanning many bytes, written to Stream.
void writeNestedSample(TKvStream& s) {
    WriteTag(s, 0x100);
    const QByteArray blob = makeData(5000, 9);
    for (int i = 0; i < 3; ++i) {
        const int64_t outer = BeginNestedWrite(s, 0x105);
        WriteInteger(s, i, 0x10A);
        const int64_t inner = BeginNestedWrite(s, 0x10F);
        WriteBinary(s, blob.constData(), 1000 * (i + 1), 0x114);
        const int64_t innermost = BeginNestedWrite(s, 0);
        EndNestedWrite(s, innermost);
        EndNestedWrite(s, inner);
        EndNestedWrite(s, outer);
    }
    WriteTag(s, 0x1FF);
}

} // namespace

TEST(NestedLengths, ARecordedPassReplayedWithoutSeekingGivesThePatchedBytes) {
    QByteArray patched;
    {
        QBuffer b(&patched);
        b.open(QIODevice::WriteOnly);
        TKvStream s(b);
        writeNestedSample(s);
    }
    TKvStream::TNestedLengths lengths;
    int64_t total = 0;
    {
        TCountingDevice counter;
        TKvStream s(counter);
        s.SetNestedLengths(&lengths);
        writeNestedSample(s);
        total = counter.pos();
    }
    EXPECT_EQ(total, patched.size());
    EXPECT_EQ(lengths.Lengths.size(), 9u);
    EXPECT_TRUE(lengths.Open.empty());
    lengths.Mode = TKvStream::TNestedLengths::Replay;
    QByteArray out;
    QBuffer o(&out);
    o.open(QIODevice::WriteOnly);
    TCompressingWriter writer(0, o, total);
    {
        TKvStream s(writer);
        s.SetNestedLengths(&lengths);
        writeNestedSample(s);
    }
    writer.Finish();
    EXPECT_EQ(out, patched);

    // A second pass that writes more than the first is refused where its object ends.
    lengths.Next = 0;
    QBuffer other;
    other.open(QIODevice::WriteOnly);
    TKvStream s(other);
    s.SetNestedLengths(&lengths);
    const int64_t at = BeginNestedWrite(s, 0x105);
    WriteInteger(s, 1000, 0x10A);
    s.WriteU8(0);
    EXPECT_THROW(EndNestedWrite(s, at), EStreamError);
}
