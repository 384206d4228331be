// links: velmora_foundation
// Writing and reading a tagged object that holds a 10M-item integer array (streamed value by
// value) and a 400 MB binary block (an Int64 array of 50M items), into and out of a QBuffer.

#include "foundation/taggedstream.h"
#include "foundation/typedarrays.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>

#include <random>

using namespace kv;

namespace {

constexpr int kIntegers = 10000000;
constexpr int kBlockItems = 50000000; // 400 MB

// A small persistent object of its own tag block holding the two arrays as nested objects.
class TBenchObject : public TStreamedObjectOf<TBenchObject> {
public:
    TBenchObject() { InitObject(); }

    void WriteStream(TKvStream& stream, TStreamOptions options) const override {
        WriteTag(stream, kBegin);
        WriteObject(stream, &Integers, kBegin + 5, options);
        WriteObject(stream, &Block, kBegin + 10, options);
        WriteTag(stream, kBegin + 255);
    }
    void ReadStream(TKvStream& stream, TStreamOptions options) override {
        ExpectTag(stream, kBegin);
        for (;;) {
            const uint16_t tag = ReadTag(stream);
            if (tag == kBegin + 255)
                break;
            if (tag == kBegin + 5)
                ReadObject(stream, Integers, options);
            else if (tag == kBegin + 10)
                ReadObject(stream, Block, options);
            else
                SkipValue(stream);
            CheckEndOfStream(stream);
        }
    }

    TIntegerArray Integers;
    TInt64Array Block;

private:
    static constexpr uint16_t kBegin = 0x7000;
};

TBenchObject& source() {
    static TBenchObject* object = [] {
        auto* o = new TBenchObject;
        std::mt19937 rng(1);
        o->Integers.SetCount(kIntegers);
        // Member indexes of a fact table: mostly small, some wide.
        for (int i = 0; i < kIntegers; ++i)
            o->Integers.QuickPutItem(i,
                                     static_cast<int32_t>(rng() % ((i % 4 == 0) ? 100000 : 100)));
        o->Block.SetCount(kBlockItems);
        for (int i = 0; i < kBlockItems; ++i)
            o->Block.QuickPutItem(i, i * 3LL);
        return o;
    }();
    return *object;
}

QByteArray writeAll(const TStreamedObject& obj) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TKvStream stream(buffer);
    obj.WriteStream(stream, 0);
    return bytes;
}

// Writes into a fresh QBuffer each time (its memory is new, as for a real save).
template <class Get> void writeBench(benchmark::State& state, Get get) {
    const TStreamedObject& obj = get();
    int64_t bytes = 0;
    for (auto _ : state) {
        QByteArray out = writeAll(obj);
        bytes = out.size();
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Writes into the same QBuffer again and again (no page faults: the copy alone).
template <class Get> void rewriteBench(benchmark::State& state, Get get) {
    const TStreamedObject& obj = get();
    QByteArray bytes = writeAll(obj);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    for (auto _ : state) {
        buffer.seek(0);
        TKvStream stream(buffer);
        obj.WriteStream(stream, 0);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Reads into a new object each time.
template <class Get> void readBench(benchmark::State& state, Get get) {
    const TStreamedObject& obj = get();
    const QByteArray bytes = writeAll(obj);
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        TKvStream stream(buffer);
        std::unique_ptr<TStreamedObject> target = obj.StreamCreate();
        target->ReadStream(stream, 0);
        benchmark::DoNotOptimize(target.get());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

const TStreamedObject& integers() {
    return source().Integers;
}
const TStreamedObject& block() {
    return source().Block;
}
const TStreamedObject& whole() {
    return source();
}

void WriteIntegerArray(benchmark::State& s) {
    writeBench(s, integers);
}
void ReadIntegerArray(benchmark::State& s) {
    readBench(s, integers);
}
void WriteBlock(benchmark::State& s) {
    writeBench(s, block);
}
void RewriteBlock(benchmark::State& s) {
    rewriteBench(s, block);
}
void ReadBlock(benchmark::State& s) {
    readBench(s, block);
}
void WriteObject(benchmark::State& s) {
    writeBench(s, whole);
}
void ReadObject(benchmark::State& s) {
    readBench(s, whole);
}

} // namespace

BENCHMARK(WriteIntegerArray)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadIntegerArray)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(RewriteBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteObject)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadObject)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
