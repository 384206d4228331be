// links: velmora_foundation
// Throughput of the body compressors on 64 MB of fact-table-like data (method 3 also with 1 and
// all worker threads, as a save and an open run it, the save's input whole and streamed), and
// of reading a tagged
// object that holds one 400 MB binary block (the bulk path of cube files).

#include "foundation/blockcompressor.h"
#include "foundation/taggedstream.h"
#include "foundation/workerthreads.h"

#include <QBuffer>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace {

using namespace kv;

// Both sizes are binary: 64 << 20 is 67,108,864 bytes and 400 << 20 is 419,430,400. The shift is
// done in qsizetype, and the rates below are computed from these plain sizes, not from packed
// ones.
constexpr qsizetype kFactBytes = qsizetype{64} << 20;
constexpr qsizetype kBlockBytes = qsizetype{400} << 20;

// Fact records: five member indexes (a few large dimensions with skewed use, some small ones)
// and two summary values with two decimals, as the fact table stores them.
const QByteArray& facts() {
    // Built once, on the first call, and shared by every benchmark that calls facts(). Callers
    // fetch it before their timed loop, so generation is not measured. The fixed seed gives each
    // run of the same build the same bytes, which keeps ratios comparable.
    static const QByteArray data = [] {
        std::mt19937 rng(20240301);
        std::geometric_distribution<int32_t> hot(0.02);
        std::geometric_distribution<int32_t> small(0.3);
        std::uniform_int_distribution<int32_t> day(0, 365 * 3);
        std::lognormal_distribution<double> amount(5.0, 1.5);
        QByteArray b;
        // The loop overshoots by less than one record of 36 bytes (5 * 4 + 2 * 8), so 64 spare
        // bytes avoid a reallocation at the end.
        b.reserve(kFactBytes + 64);
        while (b.size() < kFactBytes) {
            // The modulo keeps each index below its dimension's size, while the geometric draws
            // crowd towards 0, so low indexes repeat often. The day is uniform with both bounds
            // included, giving 1096 values. Braced initializers are evaluated left to right, so
            // the order of draws from rng is fixed.
            const int32_t members[5] = {hot(rng) % 20000, small(rng) % 12, day(rng), hot(rng) % 500,
                                        small(rng) % 4};
            // Rounds to two decimals: a draw of 12.3456 becomes 1234.56, then 1235, then 12.35.
            // The second value is a whole number of at least 1.
            const double values[2] = {std::round(amount(rng) * 100) / 100,
                                      static_cast<double>(1 + small(rng))};
            b.append(reinterpret_cast<const char*>(members), sizeof members);
            b.append(reinterpret_cast<const char*>(values), sizeof values);
        }
        // 64 MiB is not a multiple of 36: 1,864,135 records fill 67,108,860 bytes, so only the
        // first 4 bytes of the last record remain.
        b.truncate(kFactBytes);
        return b;
    }();
    return data;
}

// Runs a codec from memory to memory. The output starts empty on each call, so its growth is part
// of the measured time.
QByteArray runCodec(const std::function<void(QIODevice&, QIODevice&)>& codec,
                    const QByteArray& input) {
    QByteArray in = input; // shared, not copied
    QByteArray out;
    QBuffer inBuffer(&in);
    QBuffer outBuffer(&out);
    inBuffer.open(QIODevice::ReadOnly);
    outBuffer.open(QIODevice::WriteOnly);
    codec(inBuffer, outBuffer);
    return out;
}

void compressBench(benchmark::State& state, int method) {
    const QByteArray& input = facts();
    QByteArray packed;
    for (auto _ : state) {
        packed = runCodec([&](QIODevice& i, QIODevice& o) { CompressStream(method, i, o); }, input);
        benchmark::DoNotOptimize(packed.constData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.size());
    // Packed size over plain size, taken from the last iteration: 0.25 would mean a quarter of the
    // input, so lower is better.
    state.counters["ratio"] = static_cast<double>(packed.size()) / input.size();
}

void decompressBench(benchmark::State& state, int method) {
    const QByteArray& input = facts();
    // Packed once outside the loop, so only decompression is timed. The decoder is also given the
    // plain size.
    const QByteArray packed =
        runCodec([&](QIODevice& i, QIODevice& o) { CompressStream(method, i, o); }, input);
    QByteArray plain;
    for (auto _ : state) {
        plain = runCodec(
            [&](QIODevice& i, QIODevice& o) { DecompressStream(method, i, o, input.size()); },
            packed);
        benchmark::DoNotOptimize(plain.constData());
    }
    // Compared after the loop to keep the check out of the timing; it sees only the last
    // iteration's output.
    if (plain != input)
        state.SkipWithError("round trip changed the data");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.size());
}

void BM_LzssCompress(benchmark::State& state) {
    compressBench(state, 2);
}
void BM_LzssDecompress(benchmark::State& state) {
    decompressBench(state, 2);
}
// Leaves the worker thread count as it stands, unlike BM_ZlibSaveThreads, which sets it from its
// argument.
void BM_ZlibCompress(benchmark::State& state) {
    compressBench(state, 3);
}
void BM_ZlibDecompress(benchmark::State& state) {
    decompressBench(state, 3);
}
void BM_ZeroRunCompress(benchmark::State& state) {
    compressBench(state, 1);
}
void BM_ZeroRunDecompress(benchmark::State& state) {
    decompressBench(state, 1);
}

// Method 3 as a cube save and open run it, with range(0) worker threads (0: all cores): the
// save at level range(1), the open inflating whole into one buffer of the announced size.
void BM_ZlibSaveThreads(benchmark::State& state) {
    SetWorkerThreadCount(static_cast<int>(state.range(0)));
    const QByteArray& input = facts();
    QByteArray packed;
    for (auto _ : state) {
        packed = runCodec(
            [&](QIODevice& i, QIODevice& o) {
                ZlibCompress(i, o, {}, kCompressBlockSize, static_cast<int>(state.range(1)));
            },
            input);
        benchmark::DoNotOptimize(packed.constData());
    }
    // Back to all cores, so that a run with 1 thread does not slow the benchmarks that follow it.
    SetWorkerThreadCount(0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.size());
    state.counters["ratio"] = static_cast<double>(packed.size()) / input.size();
}

// The same as a streamed save runs it: the input written to a compressing writer 64 KiB at a
// time (the writer holds a round of blocks, never the whole input).
void BM_ZlibStreamThreads(benchmark::State& state) {
    SetWorkerThreadCount(static_cast<int>(state.range(0)));
    const QByteArray& input = facts();
    QByteArray packed;
    for (auto _ : state) {
        // packed outlives the loop because the ratio is read from it afterwards, so it has to be
        // emptied before each round.
        packed.clear();
        QBuffer out(&packed);
        out.open(QIODevice::WriteOnly);
        TCompressingWriter writer(3, out, input.size(), {}, static_cast<int>(state.range(1)));
        constexpr qsizetype kPiece = 65536;
        // 64 MiB makes exactly 1024 pieces of 65,536 bytes; the min matters only if the input size
        // stops being a multiple of the piece.
        for (qsizetype at = 0; at < input.size(); at += kPiece)
            writer.write(input.constData() + at, std::min(kPiece, input.size() - at));
        // Has to come before packed is read, since the writer may still be holding blocks that
        // have not reached the buffer.
        writer.Finish();
        benchmark::DoNotOptimize(packed.constData());
    }
    SetWorkerThreadCount(0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.size());
    state.counters["ratio"] = static_cast<double>(packed.size()) / input.size();
}

void BM_ZlibOpenThreads(benchmark::State& state) {
    const QByteArray& input = facts();
    QByteArray packed =
        runCodec([&](QIODevice& i, QIODevice& o) { CompressStream(3, i, o); }, input);
    // Set only after the input has been packed, so the argument governs the open alone.
    SetWorkerThreadCount(static_cast<int>(state.range(0)));
    QByteArray plain;
    for (auto _ : state) {
        QBuffer in(&packed);
        in.open(QIODevice::ReadOnly);
        // The callback ignores the bytes it is handed and answers with the known plain size, which
        // stands in for a size announced by the data.
        plain = DecompressToBuffer(3, in, input.size(),
                                   [&](const QByteArray&) { return int64_t{input.size()}; });
        benchmark::DoNotOptimize(plain.constData());
    }
    SetWorkerThreadCount(0);
    if (plain != input)
        state.SkipWithError("round trip changed the data");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.size());
}

// begin 0x100 | 0x105 binary of 400 MB | end 0x1FF
void BM_ReadObjectWithBinaryBlock(benchmark::State& state) {
    QByteArray body;
    {
        // Scoped so that this block is freed before timing starts, leaving only the serialized
        // copy in body. One byte per 4096 gets a known value, the low 8 bits of its page number:
        // offset 4096 holds 1, and offset 256 * 4096 holds 0 again.
        QByteArray block(kBlockBytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); i += 4096)
            block[i] = static_cast<char>(i >> 12);
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        TKvStream stream(buffer);
        WriteTag(stream, 0x0100);
        WriteBinary(stream, block.constData(), block.size(), 0x0105);
        WriteTag(stream, 0x01FF);
    }
    for (auto _ : state) {
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        TKvStream stream(buffer);
        ExpectTag(stream, 0x0100);
        QByteArray block;
        // Reads tag and value in turn until the end tag. Other tags must still have their value
        // skipped, or the next ReadTag would start inside it.
        for (uint16_t tag = ReadTag(stream); tag != 0x01FF; tag = ReadTag(stream)) {
            if (tag == 0x0105)
                block = ReadBinary(stream);
            else
                SkipValue(stream);
            CheckEndOfStream(stream);
        }
        // The size is tested first, so a missing or short block is never indexed. Offset 4096
        // carries the marker 1 written above.
        if (block.size() != kBlockBytes || block[4096] != 1)
            state.SkipWithError("block read wrongly");
        benchmark::DoNotOptimize(block.constData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockBytes);
}

// One object with a million small integer properties: the per-value cost of the reader.
void BM_ReadSmallProperties(benchmark::State& state) {
    constexpr int kCount = 1000000;
    QByteArray body;
    {
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        TKvStream stream(buffer);
        WriteTag(stream, 0x0100);
        // Values cycle from -35000 (i = 0) to 34999 (i = 69999) and start over at i = 70000, so
        // they pass both ends of the 16-bit range.
        for (int i = 0; i < kCount; ++i)
            WriteInteger(stream, i % 70000 - 35000, 0x0105);
        WriteTag(stream, 0x01FF);
    }
    for (auto _ : state) {
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        TKvStream stream(buffer);
        ExpectTag(stream, 0x0100);
        int64_t sum = 0;
        for (uint16_t tag = ReadTag(stream); tag != 0x01FF; tag = ReadTag(stream)) {
            if (tag == 0x0105)
                sum += ReadInteger(stream);
            else
                SkipValue(stream);
            CheckEndOfStream(stream);
        }
        // Using the sum keeps the compiler from dropping the reads as unused.
        benchmark::DoNotOptimize(sum);
    }
    // Counts values rather than bytes, so the report gives properties per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}

} // namespace

BENCHMARK(BM_LzssCompress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LzssDecompress)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZlibDecompress)->Unit(benchmark::kMillisecond)->Iterations(5);
// Arguments are threads, then level: the first two runs differ only in threads, the last two only
// in level. Real time is used because CPU time would by default cover the main thread and miss the
// workers.
BENCHMARK(BM_ZlibSaveThreads)
    ->Args({1, 6})
    ->Args({0, 6})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// Same argument pairs as BM_ZlibSaveThreads, so the streamed and whole saves can be compared run
// by run.
BENCHMARK(BM_ZlibStreamThreads)
    ->Args({1, 6})
    ->Args({0, 6})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_ZlibOpenThreads)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_ZeroRunCompress)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZeroRunDecompress)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadObjectWithBinaryBlock)->Unit(benchmark::kMillisecond)->Iterations(5);
// No fixed iteration count, so the library chooses one from the time a pass takes.
BENCHMARK(BM_ReadSmallProperties)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
