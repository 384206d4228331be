// zlib data written block by block (each block deflated on its own and joined to the next),
// read back by zlib itself; the locator of a deflate stream's final block checked against
// zlib's own block walk.

#include "common/zlibreference.h"
#include "foundation/blockcompressor.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <stdexcept>
#include <vector>

using namespace kv;
using namespace kv::test;

namespace {

// Inputs that make libdeflate choose each kind of block: stored (random bytes), fixed Huffman
// (a few bytes), dynamic (text and fact-like records), and runs.
QByteArray sample(const std::string& kind, qsizetype size) {
    std::mt19937 random(static_cast<unsigned>(size) * 7 + static_cast<unsigned>(kind.size()));
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        if (kind == "random")
            data[i] = static_cast<char>(random());
        else if (kind == "zeros")
            data[i] = 0;
        else if (kind == "text")
            data[i] = "the quick brown fox jumps over the lazy dog "[random() % 11 + (i % 30)];
        else if (kind == "records") // 4-byte member indexes and a double, as a fact table
            data[i] = static_cast<char>(i % 12 < 4 ? random() % 5 : i % 12 < 8 ? 0 : random() % 3);
        else // mixed: random stretches between compressible ones
            data[i] = (i / 4096) % 3 == 0 ? static_cast<char>(random()) : static_cast<char>(i % 7);
    }
    return data;
}

struct TCompressed {
    QByteArray Bytes;
    std::vector<std::pair<int64_t, int64_t>> Progress;
};

TCompressed compressInBlocks(const QByteArray& input, int64_t blockSize) {
    TCompressed result;
    QByteArray in = input;
    QBuffer inBuffer(&in);
    QBuffer outBuffer(&result.Bytes);
    inBuffer.open(QIODevice::ReadOnly);
    outBuffer.open(QIODevice::WriteOnly);
    ZlibCompress(
        inBuffer, outBuffer,
        [&](int64_t done, int64_t total) { result.Progress.emplace_back(done, total); }, blockSize);
    return result;
}

QByteArray ourInflate(const QByteArray& packed) {
    QByteArray in = packed, out;
    QBuffer inBuffer(&in), outBuffer(&out);
    inBuffer.open(QIODevice::ReadOnly);
    outBuffer.open(QIODevice::WriteOnly);
    ZlibDecompress(inBuffer, outBuffer, int64_t{1} << 30);
    return out;
}

// zlib's walk over the blocks of a raw deflate stream: the bit where the final block's header
// starts, and the end of the stream rounded up to a byte.
void zlibFinalBlock(const std::vector<uint8_t>& raw, uint64_t& header, uint64_t& end) {
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<uint8_t> out(1 << 20);
    z.next_in = const_cast<uint8_t*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    uint64_t lastHeader = 0;
    for (;;) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&z, Z_BLOCK);
        const uint64_t bit = uint64_t{z.total_in} * 8 - (z.data_type & 7);
        if (rc == Z_STREAM_END) {
            header = lastHeader;
            end = bit;
            break;
        }
        ASSERT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << rc;
        // Stopped at a block boundary, not in its last block: a header starts here.
        if ((z.data_type & 128) && !(z.data_type & 64))
            lastHeader = bit;
    }
    inflateEnd(&z);
}

} // namespace

TEST(CompressBlocks, BlocksJoinIntoOneZlibStreamThatZlibReads) {
    const std::vector<std::string> kinds = {"random", "zeros", "text", "records", "mixed"};
    const struct {
        qsizetype Size;
        int64_t BlockSize;
    } shapes[] = {
        {1, 1},          {5, 1},           {1000, 7},        {4096, 1000},       {65536, 65535},
        {200001, 65536}, {300000, 300000}, {700000, 250000}, {1500000, 1 << 20},
    };
    for (const std::string& kind : kinds) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(kind + " " + std::to_string(shape.Size) + " in blocks of " +
                         std::to_string(shape.BlockSize));
            const QByteArray input = sample(kind, shape.Size);
            const TCompressed packed = compressInBlocks(input, shape.BlockSize);
            EXPECT_EQ(ZlibInflate(packed.Bytes, input.size() + 1), input);
            EXPECT_EQ(ourInflate(packed.Bytes), input);
            // Told before the first block and after each, up to the whole input.
            const size_t blocks =
                static_cast<size_t>((shape.Size + shape.BlockSize - 1) / shape.BlockSize);
            ASSERT_EQ(packed.Progress.size(), blocks + 1);
            for (size_t i = 0; i < packed.Progress.size(); ++i) {
                EXPECT_EQ(packed.Progress[i].second, shape.Size);
                EXPECT_EQ(packed.Progress[i].first,
                          std::min<int64_t>(static_cast<int64_t>(i) * shape.BlockSize, shape.Size));
            }
        }
    }
    // One block: libdeflate's bytes for the whole input, as before blocks existed.
    const QByteArray text = sample("text", 100000);
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
        libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    QByteArray whole(static_cast<qsizetype>(libdeflate_zlib_compress_bound(c.get(), 100000)), 0);
    whole.resize(static_cast<qsizetype>(
        libdeflate_zlib_compress(c.get(), text.constData(), 100000, whole.data(), whole.size())));
    EXPECT_EQ(compressInBlocks(text, 100000).Bytes, whole);
    // Blocks cost little: a few bytes each over the whole input's stream.
    const QByteArray records = sample("records", 4000000);
    const qsizetype one = compressInBlocks(records, 4000000).Bytes.size();
    const qsizetype eight = compressInBlocks(records, 500000).Bytes.size();
    EXPECT_LT(eight, one + one / 100);
}

TEST(CompressBlocks, FinalBlockIsWhereZlibFindsIt) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
        libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    for (const std::string kind : {"random", "zeros", "text", "records", "mixed"}) {
        for (qsizetype size : {0, 1, 3, 100, 5000, 70000, 400000, 1000000}) {
            SCOPED_TRACE(kind + " " + std::to_string(size));
            const QByteArray input = sample(kind, size);
            std::vector<uint8_t> raw(libdeflate_deflate_compress_bound(c.get(), size));
            raw.resize(libdeflate_deflate_compress(
                c.get(), input.constData(), static_cast<size_t>(size), raw.data(), raw.size()));
            uint64_t header = 0, end = 0, zlibHeader = 0, zlibEnd = 0;
            ASSERT_TRUE(LocateFinalDeflateBlock(raw.data(), raw.size(), header, end));
            zlibFinalBlock(raw, zlibHeader, zlibEnd);
            EXPECT_EQ(header, zlibHeader);
            // zlib counts the last byte as taken whole; the exact bit is what joining relies
            // on, and the round trips above read it.
            EXPECT_EQ((end + 7) / 8 * 8, zlibEnd);
            EXPECT_GT(end + 8, zlibEnd);
            // A stream cut short, or one whose final block is gone, is not complete.
            if (raw.size() > 2) {
                EXPECT_FALSE(LocateFinalDeflateBlock(raw.data(), raw.size() / 2, header, end));
                std::vector<uint8_t> notFinal = raw;
                notFinal[static_cast<size_t>(zlibHeader / 8)] &=
                    static_cast<uint8_t>(~(1u << (zlibHeader % 8)));
                EXPECT_FALSE(
                    LocateFinalDeflateBlock(notFinal.data(), notFinal.size(), header, end));
            }
        }
    }
    const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint64_t header = 0, end = 0;
    EXPECT_FALSE(LocateFinalDeflateBlock(garbage, sizeof garbage, header, end));
}

TEST(CompressBlocks, AProgressThatRaisesStopsBetweenBlocks) {
    const QByteArray input = sample("records", 1000000);
    for (int stopAt : {0, 1, 5}) {
        SCOPED_TRACE(stopAt);
        QByteArray in = input, out;
        QBuffer inBuffer(&in), outBuffer(&out);
        inBuffer.open(QIODevice::ReadOnly);
        outBuffer.open(QIODevice::WriteOnly);
        int calls = 0;
        int64_t stoppedAt = -1;
        EXPECT_THROW(ZlibCompress(
                         inBuffer, outBuffer,
                         [&](int64_t done, int64_t) {
                             if (calls++ == stopAt) {
                                 stoppedAt = done;
                                 throw std::runtime_error("stop");
                             }
                         },
                         100000),
                     std::runtime_error);
        EXPECT_EQ(calls, stopAt + 1);
        EXPECT_EQ(stoppedAt, stopAt * 100000);
        // Nothing before the first block; then about the blocks done.
        if (stopAt == 0) {
            EXPECT_TRUE(out.isEmpty());
        } else {
            EXPECT_GT(out.size(), 2);
            EXPECT_LT(out.size(), compressInBlocks(input, 100000).Bytes.size());
        }
    }
}
