#include "data/utf8validator.h"

#include "foundation/dataset.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KV_UTF8_AVX2 1
#endif

namespace kv::csv {

namespace {

// The vector check: from P[I] on, 64 bytes a step while every byte is ASCII, a lead byte of two
// (C2..DF) or the continuation byte right after one. Returns where it stopped: at the end, or at
// the step that holds anything else (for the bytewise check). Carry is 1 where a lead byte ends
// the bytes before, in and out.
using TKernel = size_t (*)(const uint8_t* p, size_t i, size_t size, unsigned& carry);

#ifdef __SSE2__
// Byte masks: a fault sets the top bit of Faults. As signed bytes 80..BF are below C0, and
// C2..DF lie between C1 and E0.
size_t kernelSse2(const uint8_t* p, size_t i, size_t size, unsigned& carry) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i continuationEnd = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i leadBelow = _mm_set1_epi8(static_cast<char>(0xC1));
    const __m128i leadEnd = _mm_set1_epi8(static_cast<char>(0xE0));
    __m128i carried = _mm_insert_epi16(zero, carry ? 0xFF00 : 0, 7);
    for (; i + 64 <= size; i += 64) {
        __m128i faults = zero;
        __m128i previous = carried;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            const __m128i continuation = _mm_cmplt_epi8(v, continuationEnd);
            const __m128i lead =
                _mm_and_si128(_mm_cmpgt_epi8(v, leadBelow), _mm_cmplt_epi8(v, leadEnd));
            // A high byte of neither kind; a continuation byte where no lead byte precedes it,
            // or none where one does.
            faults = _mm_or_si128(faults, _mm_andnot_si128(_mm_or_si128(continuation, lead), v));
            const __m128i afterLead =
                _mm_or_si128(_mm_slli_si128(lead, 1), _mm_srli_si128(previous, 15));
            faults = _mm_or_si128(faults, _mm_xor_si128(continuation, afterLead));
            previous = lead;
        }
        if (_mm_movemask_epi8(faults))
            break;
        carried = previous;
    }
    carry = static_cast<unsigned>(_mm_movemask_epi8(carried)) >> 15;
    return i;
}
#endif

#ifdef KV_UTF8_AVX2
// As kernelSse2, 32 bytes a vector.
[[gnu::target("avx2")]] size_t kernelAvx2(const uint8_t* p, size_t i, size_t size,
                                          unsigned& carry) {
    const __m256i continuationEnd = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i leadBelow = _mm256_set1_epi8(static_cast<char>(0xC1));
    const __m256i leadEnd = _mm256_set1_epi8(static_cast<char>(0xE0));
    __m256i carried = _mm256_setzero_si256();
    if (carry)
        carried = _mm256_insert_epi8(carried, -1, 31);
    for (; i + 64 <= size; i += 64) {
        __m256i faults = _mm256_setzero_si256();
        __m256i previous = carried;
        for (int k = 0; k < 2; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32 * k));
            const __m256i continuation = _mm256_cmpgt_epi8(continuationEnd, v);
            const __m256i lead =
                _mm256_and_si256(_mm256_cmpgt_epi8(v, leadBelow), _mm256_cmpgt_epi8(leadEnd, v));
            faults = _mm256_or_si256(faults,
                                     _mm256_andnot_si256(_mm256_or_si256(continuation, lead), v));
            // Lead, one byte on: the byte before each lane's first comes from the lane before.
            const __m256i afterLead =
                _mm256_alignr_epi8(lead, _mm256_permute2x128_si256(previous, lead, 0x21), 15);
            faults = _mm256_or_si256(faults, _mm256_xor_si256(continuation, afterLead));
            previous = lead;
        }
        if (_mm256_movemask_epi8(faults))
            break;
        carried = previous;
    }
    carry = static_cast<unsigned>(_mm256_movemask_epi8(carried)) >> 31;
    return i;
}
#endif

size_t noVectors(const uint8_t*, size_t i, size_t, unsigned&) {
    return i;
}

TKernel kernelOf(TUtf8Vectors vectors) {
    switch (vectors) {
    case TUtf8Vectors::None:
        return noVectors;
    case TUtf8Vectors::Sse2:
#ifdef __SSE2__
        return kernelSse2;
#else
        return nullptr;
#endif
    case TUtf8Vectors::Avx2:
#ifdef KV_UTF8_AVX2
        // The processor's features may be asked for before the static constructor that fills
        // them in has run.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? kernelAvx2 : nullptr;
#else
        return nullptr;
#endif
    case TUtf8Vectors::Best:
        break;
    }
    for (const TUtf8Vectors widest : {TUtf8Vectors::Avx2, TUtf8Vectors::Sse2})
        if (const TKernel kernel = kernelOf(widest))
            return kernel;
    return noVectors;
}

} // namespace

TUtf8Validator::TUtf8Validator(TUtf8Vectors vectors) {
    static const TKernel best = kernelOf(TUtf8Vectors::Best);
    FKernel = vectors == TUtf8Vectors::Best ? best : kernelOf(vectors);
    if (!FKernel)
        throw std::invalid_argument("vector instructions that this processor does not have");
}

bool TUtf8Validator::Supported(TUtf8Vectors vectors) {
    return kernelOf(vectors) != nullptr;
}

int64_t TUtf8Validator::Feed(const char* data, size_t size, int64_t offset) {
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    size_t i = 0;
    while (i < size) {
        if (FNeed == 0 || (FNeed == 1 && FLow == 0x80 && FHigh == 0xBF)) {
            const size_t from = i;
            unsigned carry = FNeed;
            i = FKernel(p, i, size, carry);
            if (carry && i > from)
                FStart = offset + static_cast<int64_t>(i) - 1;
            FNeed = carry;
            if (i == size)
                break;
        }
        // One step byte by byte, from the state the vector check left.
        for (const size_t stop = std::min(size, i + 64); i < stop; ++i) {
            const uint8_t b = p[i];
            if (FNeed) {
                if (b < FLow || b > FHigh)
                    return FStart;
                FLow = 0x80;
                FHigh = 0xBF;
                --FNeed;
            } else if (b >= 0x80) {
                FStart = offset + static_cast<int64_t>(i);
                if (b < 0xC2) {
                    return FStart; // a continuation byte without a lead, or an overlong form
                } else if (b < 0xE0) {
                    FNeed = 1;
                } else if (b < 0xF0) {
                    FNeed = 2;
                    FLow = b == 0xE0 ? 0xA0 : 0x80;  // overlong below U+0800
                    FHigh = b == 0xED ? 0x9F : 0xBF; // surrogates
                } else if (b < 0xF5) {
                    FNeed = 3;
                    FLow = b == 0xF0 ? 0x90 : 0x80;  // overlong below U+10000
                    FHigh = b == 0xF4 ? 0x8F : 0xBF; // beyond U+10FFFF
                } else {
                    return FStart;
                }
            }
        }
    }
    return -1;
}

namespace {

struct TPart {
    int64_t Begin = 0;
    int64_t End = 0;
    int64_t Fault = -1;
    QString Error;
};

void checkPart(const QString& fileName, TPart& part, const std::atomic<bool>* cancel) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(part.Begin)) {
        part.Error =
            QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, file.errorString());
        return;
    }
    // A block that stays in the cache while it is checked.
    std::vector<char> block(256 * 1024);
    TUtf8Validator validator;
    for (int64_t at = part.Begin; at < part.End;) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        const qint64 got = file.read(
            block.data(), std::min<qint64>(static_cast<qint64>(block.size()), part.End - at));
        if (got <= 0) {
            // A file that shrank meanwhile ends here.
            if (got < 0)
                part.Error =
                    QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, file.errorString());
            break;
        }
        part.Fault = validator.Feed(block.data(), static_cast<size_t>(got), at);
        if (part.Fault >= 0)
            return;
        at += got;
    }
    part.Fault = validator.Finish();
}

} // namespace

int64_t FindInvalidUtf8(const QString& fileName, int threads, const std::atomic<bool>* cancel,
                        int64_t minPart) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(
            QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
    const int64_t size = file.size();
    // A large file is checked in parts at once: the check is bound by how fast the bytes come
    // from memory, which several cores do faster than one. A part starts at a byte that is no
    // continuation byte, so no character is cut between two parts and each part is checked
    // on its own; the first fault is the first fault of the file.
    const int64_t parts = std::clamp<int64_t>(
        size / std::max<int64_t>(minPart, 4), 1,
        std::max<int64_t>(1, std::min<int64_t>(threads, std::thread::hardware_concurrency())));
    std::vector<TPart> part(static_cast<size_t>(parts));
    for (int64_t k = 1; k < parts; ++k) {
        int64_t at = size / parts * k;
        char head[4];
        if (!file.seek(at))
            throw EDatabaseError(QStringLiteral("Cannot read file \"%1\"").arg(fileName));
        const qint64 got = file.read(head, 4);
        for (qint64 j = 0; j < got && (static_cast<uint8_t>(head[j]) & 0xC0) == 0x80; ++j)
            ++at;
        part[static_cast<size_t>(k - 1)].End = part[static_cast<size_t>(k)].Begin = at;
    }
    part.back().End = size;
    file.close();
    std::vector<std::thread> workers;
    for (size_t k = 1; k < part.size(); ++k)
        workers.emplace_back([&fileName, &p = part[k], cancel] { checkPart(fileName, p, cancel); });
    checkPart(fileName, part[0], cancel);
    for (std::thread& t : workers)
        t.join();
    for (const TPart& p : part) {
        if (!p.Error.isEmpty())
            throw EDatabaseError(p.Error);
        if (p.Fault >= 0)
            return p.Fault;
    }
    return -1;
}

} // namespace kv::csv
