#include "data/csvsplit.h"

#include "foundation/dataset.h"
#include "foundation/workerthreads.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kv::csv {

namespace {

constexpr int64_t kDefaultMinRunBytes = 4 << 20;
std::atomic<int64_t> minRunBytes{0};

[[noreturn]] void cannotRead(const QString& fileName, const QFile& file) {
    throw EDatabaseError(
        QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, file.errorString()));
}

// The first cut at or after Offset: the offset right after the first line break there, or -1
// when the file has none from there on.
int64_t cutAfter(QFile& file, const QString& fileName, int64_t offset) {
    if (!file.seek(offset))
        cannotRead(fileName, file);
    std::vector<char> buffer(64 * 1024);
    bool afterCr = false; // the last byte seen was a CR
    int64_t at = offset;
    for (;;) {
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0)
            cannotRead(fileName, file);
        if (got == 0)
            return afterCr ? at : -1;
        for (qint64 i = 0; i < got; ++i) {
            const char c = buffer[static_cast<size_t>(i)];
            if (afterCr)
                return c == '\n' ? at + i + 1 : at + i;
            if (c == '\n')
                return at + i + 1;
            afterCr = c == '\r';
        }
        at += got;
    }
}

// Line breaks in [From, To): LFs and CRs that no LF follows (a cut never falls inside a CR LF,
// so the byte at To is no LF after a CR at To - 1).
int64_t countBreaks(const QString& fileName, int64_t from, int64_t to) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        cannotRead(fileName, file);
    std::vector<char> buffer(1 << 20);
    int64_t breaks = 0;
    bool afterCr = false;
    for (int64_t at = from; at < to;) {
        const auto want = static_cast<qint64>(std::min<int64_t>(to - at, buffer.size()));
        const qint64 got = file.read(buffer.data(), want);
        if (got <= 0)
            cannotRead(fileName, file);
        const char* p = buffer.data();
        const auto n = static_cast<size_t>(got);
        // A CR LF counts once: as its LF. A CR counts unless an LF follows it.
        if (afterCr && p[0] != '\n')
            ++breaks;
        size_t i = 0;
        size_t lf = 0, cr = 0, crlf = 0;
#ifdef __SSE2__
        const __m128i lfs = _mm_set1_epi8('\n');
        const __m128i crs = _mm_set1_epi8('\r');
        for (; i + 17 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
            const __m128i isCr = _mm_cmpeq_epi8(v, crs);
            lf += static_cast<size_t>(__builtin_popcount(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)))));
            const auto crMask = static_cast<unsigned>(_mm_movemask_epi8(isCr));
            if (crMask) {
                cr += static_cast<size_t>(__builtin_popcount(crMask));
                crlf += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_and_si128(isCr, _mm_cmpeq_epi8(next, lfs))))));
            }
        }
#endif
        for (; i + 1 < n; ++i) {
            lf += p[i] == '\n';
            if (p[i] == '\r') {
                ++cr;
                crlf += p[i + 1] == '\n';
            }
        }
        // The last byte: a CR waits for the next block.
        lf += p[n - 1] == '\n';
        afterCr = p[n - 1] == '\r';
        breaks += static_cast<int64_t>(lf + cr - crlf);
        at += got;
    }
    if (afterCr)
        ++breaks; // the cut after it was made because no LF follows
    return breaks;
}

} // namespace

int64_t MinRunBytes() {
    const int64_t bytes = minRunBytes.load(std::memory_order_relaxed);
    return bytes > 0 ? bytes : kDefaultMinRunBytes;
}

void SetMinRunBytes(int64_t bytes) {
    minRunBytes.store(std::max<int64_t>(bytes, 0), std::memory_order_relaxed);
}

std::vector<TFileRun> SplitFile(const QString& fileName, const TReadPosition& start, int count,
                                int64_t minBytes) {
    std::vector<TFileRun> runs;
    const int64_t size = QFileInfo(fileName).size();
    const int64_t bytes = size - start.Offset;
    minBytes = std::max<int64_t>(minBytes, 1);
    if (count < 2 || bytes < 2 * minBytes)
        return runs;
    const int64_t n = std::min<int64_t>(count, bytes / minBytes);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        cannotRead(fileName, file);
    std::vector<int64_t> cuts{start.Offset};
    for (int64_t i = 1; i < n; ++i) {
        const int64_t wanted = start.Offset + bytes * i / n;
        if (wanted <= cuts.back())
            continue;
        const int64_t cut = cutAfter(file, fileName, wanted);
        if (cut < 0 || cut >= size)
            break;
        if (cut > cuts.back())
            cuts.push_back(cut);
    }
    if (cuts.size() < 2)
        return runs;
    // Each run's first line number: the breaks before it, counted run by run at once.
    std::vector<int64_t> breaks(cuts.size(), 0);
    ParallelFor(static_cast<int64_t>(cuts.size()) - 1, [&](int64_t k) {
        const auto i = static_cast<size_t>(k);
        breaks[i + 1] = countBreaks(fileName, cuts[i], cuts[i + 1]);
    });
    int64_t line = start.Line;
    for (size_t i = 0; i < cuts.size(); ++i) {
        line += breaks[i];
        runs.push_back(
            TFileRun{TReadPosition{cuts[i], line}, i + 1 < cuts.size() ? cuts[i + 1] : INT64_MAX});
    }
    return runs;
}

} // namespace kv::csv
