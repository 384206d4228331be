#include "foundation/blockcompressor.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/workerthreads.h"

#include <QBuffer>
#include <QFile>

#include <libdeflate.h>
#include <zlib.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

namespace {

constexpr int64_t kDefaultLimit = int64_t{8} << 30;
std::atomic<int64_t> gDecompressionLimit{kDefaultLimit};

constexpr qint64 kBlockSize = 65536;

[[noreturn]] void raiseFormatError() {
    throw EStreamError(GetMessageText(kvInvalidStreamFormat));
}

[[noreturn]] void raiseDeviceError(const QIODevice& device) {
    throw EStreamError(device.errorString());
}

// One read of up to Size bytes; 0 at the end of the input.
qint64 readSome(QIODevice& in, void* buffer, qint64 size) {
    const qint64 n = in.read(static_cast<char*>(buffer), size);
    if (n < 0)
        raiseDeviceError(in);
    return n;
}

// Reads until Size bytes or the end of the input; returns the bytes read.
qint64 readFull(QIODevice& in, void* buffer, qint64 size) {
    char* dst = static_cast<char*>(buffer);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = readSome(in, dst + done, size - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void writeAll(QIODevice& out, const void* buffer, qint64 size) {
    const char* src = static_cast<const char*>(buffer);
    while (size > 0) {
        const qint64 n = out.write(src, size);
        if (n <= 0)
            raiseDeviceError(out);
        src += n;
        size -= n;
    }
}

// Output of a decompressor: a fixed buffer flushed to the device, counting against the cap.
class TCappedOutput {
public:
    TCappedOutput(QIODevice& out, int64_t maxOutput)
        : FOut(out), FMax(std::max<int64_t>(maxOutput, 0)), FBuffer(kBlockSize) {}

    void Put(uint8_t c) {
        if (FFill == kBlockSize)
            Flush();
        FBuffer[FFill++] = c;
    }

    void Append(const uint8_t* data, qint64 size) {
        while (size > 0) {
            if (FFill == kBlockSize)
                Flush();
            const qint64 n = std::min(size, kBlockSize - FFill);
            std::memcpy(FBuffer.data() + FFill, data, static_cast<size_t>(n));
            FFill += n;
            data += n;
            size -= n;
        }
    }

    // Counts Size bytes written directly to the device by the caller.
    void Account(qint64 size) {
        FTotal += size;
        if (FTotal > FMax)
            raiseFormatError();
    }

    void Flush() {
        if (FFill == 0)
            return;
        Account(FFill);
        writeAll(FOut, FBuffer.data(), FFill);
        FFill = 0;
    }

private:
    QIODevice& FOut;
    int64_t FMax;
    int64_t FTotal = 0;
    std::vector<uint8_t> FBuffer;
    qint64 FFill = 0;
};

// Buffered byte input of the decoders; an empty read means the end.
class TBlockInput {
public:
    explicit TBlockInput(QIODevice& in) : FIn(in), FBuffer(kBlockSize) {}

    // False at the end of the input.
    bool Get(uint8_t& c) {
        if (FIndex == FFill && !Refill())
            return false;
        c = FBuffer[FIndex++];
        return true;
    }

private:
    bool Refill() {
        FFill = readSome(FIn, FBuffer.data(), kBlockSize);
        FIndex = 0;
        return FFill > 0;
    }

    QIODevice& FIn;
    std::vector<uint8_t> FBuffer;
    qint64 FFill = 0;
    qint64 FIndex = 0;
};

// ---- LZSS ----

constexpr int kWindow = 4096;               // N
constexpr int kMaxMatch = 18;               // F
constexpr int kThreshold = 2;               // matches of this length or less are sent as literals
constexpr int kStart = kWindow - kMaxMatch; // initial write position r = 4078
// A match may reach back this far; it keeps every referenced byte inside the decoder's window
// before the match starts overwriting it.
constexpr int kMaxDistance = kWindow - kMaxMatch;
constexpr int kHashBits = 14;
constexpr int kHashSize = 1 << kHashBits;
// Candidates examined per position: bounds the time per byte on any input.
constexpr int kMaxChain = 96;

} // namespace

// The coder's working record. The encoder sees its input as one "extended" sequence: kStart
// zero bytes (the zero-filled window before the write position) followed by the input, so a
// position e of that sequence lies at window position e mod 4096 and the zeros are ordinary
// history that matches may refer to.
struct TCompressInfo::TCompressData {
    QIODevice* inStream;
    QIODevice* outStream;

    // Encoder: the extended sequence from Base, at least the whole window behind the current
    // position plus one input block.
    std::vector<uint8_t> buffer;
    int64_t base = 0; // extended position of buffer[0]
    int64_t fill = 0; // valid bytes in buffer
    bool inputEnded = false;
    std::vector<int64_t> head; // newest extended position per hash, -1 for none
    std::vector<int64_t> prev; // previous position with the same hash, by position mod 4096

    std::vector<uint8_t> out;
    qint64 outFill = 0;
    std::array<uint8_t, 17> group{}; // flag byte and up to 16 code bytes
    int groupFill = 1;
    uint8_t mask = 1;

    TCompressData(QIODevice& in, QIODevice& o) : inStream(&in), outStream(&o) {}

    void Emit(const uint8_t* data, int size) {
        if (outFill + size > kBlockSize)
            FlushOut();
        std::memcpy(out.data() + outFill, data, static_cast<size_t>(size));
        outFill += size;
    }

    void FlushOut() {
        writeAll(*outStream, out.data(), outFill);
        outFill = 0;
    }

    void EndItem() {
        mask = static_cast<uint8_t>(mask << 1);
        if (mask == 0) {
            Emit(group.data(), groupFill);
            group[0] = 0;
            groupFill = 1;
            mask = 1;
        }
    }

    // Makes the bytes from extended position E - kMaxDistance to E + kLookAhead available (or
    // up to the end of the input). Two bytes beyond the longest match, so that every position
    // of a match can still be hashed.
    static constexpr int kLookAhead = kMaxMatch + 2;
    void EnsureLookAhead(int64_t e) {
        if (inputEnded || e + kLookAhead <= base + fill)
            return;
        const int64_t keep = std::max<int64_t>(e - kWindow, base);
        const int64_t drop = keep - base;
        if (drop > 0) {
            std::memmove(buffer.data(), buffer.data() + drop, static_cast<size_t>(fill - drop));
            fill -= drop;
            base = keep;
        }
        while (!inputEnded && e + kLookAhead > base + fill) {
            const qint64 room = static_cast<qint64>(buffer.size()) - fill;
            const qint64 n = readSome(*inStream, buffer.data() + fill, std::min(room, kBlockSize));
            if (n == 0)
                inputEnded = true;
            fill += n;
        }
    }

    static uint32_t Hash(const uint8_t* p) {
        const uint32_t v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    void Insert(int64_t e) {
        if (e + 3 > base + fill)
            return;
        const uint32_t h = Hash(buffer.data() + (e - base));
        prev[static_cast<size_t>(e & (kWindow - 1))] = head[h];
        head[h] = e;
    }

    // Longest match for position E among the hashed candidates, at most MaxLength long.
    int FindMatch(int64_t e, int maxLength, int64_t& matchPos) {
        if (maxLength < kThreshold + 1)
            return 0;
        const uint8_t* cur = buffer.data() + (e - base);
        int best = 0;
        int64_t c = head[Hash(cur)];
        for (int chain = 0; chain < kMaxChain && c >= 0 && e - c <= kMaxDistance; ++chain) {
            const uint8_t* cand = buffer.data() + (c - base);
            if (cand[best] == cur[best]) {
                int len = 0;
                while (len < maxLength && cand[len] == cur[len])
                    ++len;
                if (len > best) {
                    best = len;
                    matchPos = c;
                    if (len == maxLength)
                        break;
                }
            }
            const int64_t next = prev[static_cast<size_t>(c & (kWindow - 1))];
            if (next >= c)
                break;
            c = next;
        }
        return best;
    }

    void Squash() {
        buffer.assign(static_cast<size_t>(kWindow + 2 * kBlockSize), 0);
        head.assign(kHashSize, -1);
        prev.assign(kWindow, -1);
        out.assign(static_cast<size_t>(kBlockSize), 0);
        // The zero window in front of the input.
        base = 0;
        fill = kStart;
        int64_t e = kStart;
        EnsureLookAhead(e);
        if (fill == kStart)
            return; // empty input: nothing at all
        for (int64_t z = 0; z < kStart; ++z)
            Insert(z);
        group[0] = 0;
        groupFill = 1;
        mask = 1;
        while (e < base + fill) {
            const int left = static_cast<int>(std::min<int64_t>(base + fill - e, kMaxMatch));
            int64_t matchPos = 0;
            const int length = FindMatch(e, left, matchPos);
            int consumed;
            if (length <= kThreshold) {
                group[0] |= mask;
                group[static_cast<size_t>(groupFill++)] = buffer[static_cast<size_t>(e - base)];
                consumed = 1;
            } else {
                const int p = static_cast<int>(matchPos & (kWindow - 1));
                group[static_cast<size_t>(groupFill++)] = static_cast<uint8_t>(p & 0xFF);
                group[static_cast<size_t>(groupFill++)] =
                    static_cast<uint8_t>(((p >> 8) << 4) | (length - (kThreshold + 1)));
                consumed = length;
            }
            EndItem();
            for (int k = 0; k < consumed; ++k)
                Insert(e + k);
            e += consumed;
            EnsureLookAhead(e);
        }
        // The pending group goes out even when empty: a final zero flag byte.
        Emit(group.data(), groupFill);
        FlushOut();
    }

    void UnSquash(int64_t maxOutput) {
        std::array<uint8_t, kWindow> window{};
        TBlockInput in(*inStream);
        TCappedOutput output(*outStream, maxOutput);
        unsigned r = kStart;
        unsigned flags = 0;
        for (;;) {
            flags >>= 1;
            if ((flags & 0xFF00) == 0) {
                uint8_t c;
                if (!in.Get(c))
                    break;
                flags = c | 0xFF00u;
            }
            if (flags & 1) {
                uint8_t c;
                if (!in.Get(c))
                    break;
                output.Put(c);
                window[r] = c;
                r = (r + 1) & (kWindow - 1);
            } else {
                uint8_t b0, b1;
                if (!in.Get(b0) || !in.Get(b1))
                    break;
                const unsigned p = b0 | ((b1 >> 4) << 8);
                const unsigned length = (b1 & 15u) + kThreshold + 1;
                for (unsigned k = 0; k < length; ++k) {
                    const uint8_t c = window[(p + k) & (kWindow - 1)];
                    output.Put(c);
                    window[r] = c;
                    r = (r + 1) & (kWindow - 1);
                }
            }
        }
        output.Flush();
    }
};

TCompressInfo::TCompressInfo(QIODevice& inStream, QIODevice& outStream)
    : FData(std::make_unique<TCompressData>(inStream, outStream)) {}

TCompressInfo::~TCompressInfo() = default;

void TCompressInfo::Squash() {
    FData->Squash();
}

void TCompressInfo::UnSquash(int64_t maxOutput) {
    FData->UnSquash(maxOutput);
}

// ---- Limits ----

int64_t DecompressionLimit() {
    return gDecompressionLimit.load(std::memory_order_relaxed);
}

void SetDecompressionLimit(int64_t bytes) {
    gDecompressionLimit.store(std::max<int64_t>(bytes, 0), std::memory_order_relaxed);
}

int64_t EffectiveDecompressionLimit() {
    int64_t limit = DecompressionLimit();
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // "MemAvailable:   12345678 kB"
        for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
            if (!line.startsWith("MemAvailable:"))
                continue;
            bool ok = false;
            const qint64 kb = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
            if (ok && kb >= 0 && kb < std::numeric_limits<int64_t>::max() / 1024)
                limit = std::min<int64_t>(limit, kb * 1024);
            break;
        }
    }
    return limit;
}

// ---- Methods ----

void LzssCompress(QIODevice& inStream, QIODevice& outStream) {
    TCompressInfo info(inStream, outStream);
    info.Squash();
}

void LzssDecompress(QIODevice& inStream, QIODevice& outStream, int64_t maxOutput) {
    TCompressInfo info(inStream, outStream);
    info.UnSquash(maxOutput);
}

void LzssDecompress(QIODevice& inStream, QIODevice& outStream) {
    LzssDecompress(inStream, outStream, EffectiveDecompressionLimit());
}

void ZeroRunCompress(QIODevice& inStream, QIODevice& outStream) {
    std::vector<uint8_t> in(static_cast<size_t>(kBlockSize));
    std::vector<uint8_t> out(static_cast<size_t>(2 * kBlockSize));
    for (;;) {
        const qint64 n = readFull(inStream, in.data(), kBlockSize);
        if (n == 0)
            break;
        qint64 o = 0;
        for (qint64 i = 0; i < n;) {
            if (in[static_cast<size_t>(i)] != 0) {
                out[static_cast<size_t>(o++)] = in[static_cast<size_t>(i++)];
                continue;
            }
            // A run ends at the block's end and at 255 zeros.
            int run = 0;
            while (i < n && run < 255 && in[static_cast<size_t>(i)] == 0) {
                ++run;
                ++i;
            }
            out[static_cast<size_t>(o++)] = 0;
            out[static_cast<size_t>(o++)] = static_cast<uint8_t>(run);
        }
        writeAll(outStream, out.data(), o);
        if (n < kBlockSize)
            break;
    }
}

void ZeroRunDecompress(QIODevice& inStream, QIODevice& outStream, int64_t maxOutput) {
    static constexpr uint8_t kZeros[255] = {};
    TBlockInput in(inStream);
    TCappedOutput output(outStream, maxOutput);
    uint8_t c;
    while (in.Get(c)) {
        if (c != 0) {
            output.Put(c);
            continue;
        }
        uint8_t count;
        if (!in.Get(count))
            break; // a trailing 0 without its count ends the data
        output.Append(kZeros, count);
    }
    output.Flush();
}

void ZeroRunDecompress(QIODevice& inStream, QIODevice& outStream) {
    ZeroRunDecompress(inStream, outStream, EffectiveDecompressionLimit());
}

namespace {

void checkMethod(int method) {
    if (method < 0 || method > kMaxCompressionMethod)
        throw EStreamError(GetMessageText(kvInvalidCompressionMethod));
}

// zlib sees its input in 64 KiB pieces: the output does not depend on how the input is cut,
// and small pieces cost a sixth of the inflate speed on cube bodies.
constexpr qint64 kZlibInputBlock = 65536;

class TDeflate {
public:
    explicit TDeflate(int level) {
        if (deflateInit(&FZ, level) != Z_OK)
            throw std::bad_alloc();
    }
    ~TDeflate() { deflateEnd(&FZ); }
    z_stream& z() { return FZ; }

private:
    z_stream FZ{};
};

class TInflate {
public:
    TInflate() {
        if (inflateInit(&FZ) != Z_OK)
            throw std::bad_alloc();
    }
    ~TInflate() { inflateEnd(&FZ); }
    z_stream& z() { return FZ; }

private:
    z_stream FZ{};
};

// zlib's own deflate over a block of memory: only for when libdeflate cannot be used.
void zlibStreamCompress(const uint8_t* data, int64_t size, QIODevice& outStream, int level) {
    TDeflate deflater(std::min(level, 9));
    z_stream& z = deflater.z();
    std::vector<uint8_t> out(static_cast<size_t>(kBlockSize));
    int flush = Z_NO_FLUSH;
    do {
        const int64_t n = std::min<int64_t>(size, kZlibInputBlock);
        if (n == size)
            flush = Z_FINISH;
        z.next_in = const_cast<uint8_t*>(data);
        z.avail_in = static_cast<uInt>(n);
        data += n;
        size -= n;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR)
                raiseFormatError();
            writeAll(outStream, out.data(), static_cast<qint64>(out.size()) - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
}

struct TLibdeflateCompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct TLibdeflateDecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Faults in the first Size bytes of a large buffer that is about to be filled from its start:
// one call costs less than the filler taking a fault on each page, and the pieces of a large
// buffer are faulted in on the worker threads. Only a hint to the kernel; where it is not
// available the pages are faulted in as they are filled.
void prefault(char* data, int64_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t kPage = 4096;
    constexpr uintptr_t kPiece = uintptr_t{32} << 20;
    if (size < int64_t{1} << 20)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end =
        (reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(size)) & ~(kPage - 1);
    if (end <= begin)
        return;
    const auto pieces = static_cast<int64_t>((end - begin + kPiece - 1) / kPiece);
    ParallelFor(pieces, [&](int64_t p) {
        const uintptr_t from = begin + static_cast<uintptr_t>(p) * kPiece;
        const uintptr_t to = std::min(end, from + kPiece);
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
#else
    (void)data;
    (void)size;
#endif
}

// Size bytes, not initialised: pages the filler never reaches are never made resident.
QByteArray uninitialisedBuffer(int64_t size) {
    return QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
}

// The rest of In: read with one read into a buffer of its size when that is known.
QByteArray readRest(QIODevice& in) {
    if (!in.isSequential()) {
        const int64_t rest = std::max<int64_t>(in.size() - in.pos(), 0);
        QByteArray bytes = uninitialisedBuffer(rest);
        prefault(bytes.data(), rest);
        bytes.resize(static_cast<qsizetype>(readFull(in, bytes.data(), rest)));
        return bytes;
    }
    QByteArray bytes;
    std::vector<char> block(static_cast<size_t>(kBlockSize) * 16);
    for (qint64 n; (n = readSome(in, block.data(), static_cast<qint64>(block.size()))) > 0;)
        bytes.append(block.data(), static_cast<qsizetype>(n));
    return bytes;
}

// ---- Finding the final block of a raw deflate stream ----

// Bits of a byte buffer, least significant first, as deflate packs them. Reading past the end
// yields zero bits and is remembered, so that a truncated stream is told from a complete one.
class TBitReader {
public:
    TBitReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    // At least 56 bits in the buffer (zeros past the end).
    void Refill() {
        if (FSize - FNext >= 8) {
            uint64_t word;
            std::memcpy(&word, FData + FNext, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            FBits |= word << FCount;
            FNext += (63 - FCount) >> 3;
            FCount |= 56;
            return;
        }
        while (FCount <= 56) {
            if (FNext < FSize)
                FBits |= uint64_t{FData[FNext++]} << FCount;
            else
                FPastEnd += 8;
            FCount += 8;
        }
    }
    uint32_t Peek(int n) const { return static_cast<uint32_t>(FBits & ((uint64_t{1} << n) - 1)); }
    void Skip(int n) {
        FBits >>= n;
        FCount -= n;
    }
    uint32_t Take(int n) {
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    // Bits consumed so far.
    uint64_t Position() const { return uint64_t{FNext} * 8 + FPastEnd - FCount; }
    bool Overrun() const { return FPastEnd != 0 && Position() > uint64_t{FSize} * 8; }
    // Continues at Bit (not beyond the data).
    void SeekBit(uint64_t bit) {
        FNext = static_cast<size_t>(bit / 8);
        FBits = 0;
        FCount = 0;
        FPastEnd = 0;
        Refill();
        Skip(static_cast<int>(bit % 8));
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FNext = 0;
    uint64_t FBits = 0;
    int FCount = 0;
    uint64_t FPastEnd = 0;
};

// A canonical Huffman code as one table over the next 15 bits: entry = symbol << 4 | length,
// 0 where no code begins (an incomplete code, which deflate allows for a lone distance).
constexpr int kMaxCodeBits = 15;
using THuffmanTable = std::array<uint16_t, 1u << kMaxCodeBits>;

bool buildHuffmanTable(const uint8_t* lengths, int count, THuffmanTable& table) {
    int perLength[kMaxCodeBits + 1] = {};
    for (int i = 0; i < count; ++i)
        ++perLength[lengths[i]];
    perLength[0] = 0;
    int code = 0;
    int next[kMaxCodeBits + 1] = {};
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        left = 2 * left - perLength[len];
        if (left < 0)
            return false; // oversubscribed
        code = (code + perLength[len - 1]) << 1;
        next[len] = code;
    }
    table.fill(0);
    for (int sym = 0; sym < count; ++sym) {
        const int len = lengths[sym];
        if (len == 0)
            continue;
        const uint32_t c = static_cast<uint32_t>(next[len]++);
        uint32_t reversed = 0;
        for (int b = 0; b < len; ++b)
            reversed |= ((c >> b) & 1u) << (len - 1 - b);
        const uint16_t entry = static_cast<uint16_t>(sym << 4 | len);
        for (uint32_t i = reversed; i < table.size(); i += 1u << len)
            table[i] = entry;
    }
    return true;
}

// The symbol of the next code; -1 where none begins.
inline int decodeSymbol(TBitReader& in, const THuffmanTable& table) {
    const uint16_t entry = table[in.Peek(kMaxCodeBits)];
    if (entry == 0)
        return -1;
    in.Skip(entry & 15);
    return entry >> 4;
}

constexpr uint8_t kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Walks the codes of one Huffman block to its end-of-block code.
bool skipHuffmanBlock(TBitReader& in, const THuffmanTable& litLen, const THuffmanTable& dist) {
    for (;;) {
        in.Refill(); // 56 bits: a length code, its extra bits, a distance code and its extra bits
        const int sym = decodeSymbol(in, litLen);
        if (sym < 256) {
            if (sym < 0 || in.Overrun()) // zeros past the end may decode as literals
                return false;
            continue;
        }
        if (sym == 256)
            return !in.Overrun();
        if (sym > 285)
            return false;
        in.Skip(kLengthExtraBits[sym - 257]);
        const int d = decodeSymbol(in, dist);
        if (d < 0 || d > 29)
            return false;
        in.Skip(d < 4 ? 0 : d / 2 - 1);
        if (in.Overrun())
            return false;
    }
}

bool readDynamicTables(TBitReader& in, THuffmanTable& litLen, THuffmanTable& dist) {
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
    in.Refill();
    const int nLit = static_cast<int>(in.Take(5)) + 257;
    const int nDist = static_cast<int>(in.Take(5)) + 1;
    const int nCode = static_cast<int>(in.Take(4)) + 4;
    uint8_t codeLengths[19] = {};
    for (int i = 0; i < nCode; ++i) {
        in.Refill();
        codeLengths[kOrder[i]] = static_cast<uint8_t>(in.Take(3));
    }
    THuffmanTable& lengthCode = dist; // built before it is needed as the distance code
    if (!buildHuffmanTable(codeLengths, 19, lengthCode))
        return false;
    uint8_t lengths[288 + 32] = {};
    for (int i = 0; i < nLit + nDist;) {
        in.Refill();
        const int sym = decodeSymbol(in, lengthCode);
        int repeat = 1;
        uint8_t value = 0;
        if (sym < 0)
            return false;
        if (sym < 16) {
            value = static_cast<uint8_t>(sym);
        } else if (sym == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + static_cast<int>(in.Take(2));
        } else if (sym == 17) {
            repeat = 3 + static_cast<int>(in.Take(3));
        } else {
            repeat = 11 + static_cast<int>(in.Take(7));
        }
        if (i + repeat > nLit + nDist)
            return false;
        std::memset(lengths + i, value, static_cast<size_t>(repeat));
        i += repeat;
    }
    return !in.Overrun() && lengths[256] != 0 && buildHuffmanTable(lengths, nLit, litLen) &&
           buildHuffmanTable(lengths + nLit, nDist, dist);
}

} // namespace

bool LocateFinalDeflateBlock(const uint8_t* data, size_t size, uint64_t& finalHeaderBit,
                             uint64_t& endBit) {
    TBitReader in(data, size);
    in.Refill();
    struct TTables {
        THuffmanTable LitLen, Dist, FixedLitLen, FixedDist;
    };
    const auto tables = std::make_unique<TTables>();
    THuffmanTable& litLen = tables->LitLen;
    THuffmanTable& dist = tables->Dist;
    THuffmanTable& fixedLitLen = tables->FixedLitLen;
    THuffmanTable& fixedDist = tables->FixedDist;
    bool fixedBuilt = false;
    for (;;) {
        const uint64_t header = in.Position();
        in.Refill();
        const bool final = in.Take(1) != 0;
        const uint32_t type = in.Take(2);
        if (type == 0) {
            const uint64_t aligned = (in.Position() + 7) / 8 * 8;
            if (aligned / 8 + 4 > size)
                return false;
            const size_t at = static_cast<size_t>(aligned / 8);
            const uint32_t len = data[at] | data[at + 1] << 8;
            const uint32_t nlen = data[at + 2] | data[at + 3] << 8;
            if ((len ^ 0xFFFFu) != nlen || at + 4 + len > size)
                return false;
            in.SeekBit((uint64_t{at} + 4 + len) * 8);
        } else if (type == 1) {
            if (!fixedBuilt) {
                uint8_t lengths[288];
                std::memset(lengths, 8, 144);
                std::memset(lengths + 144, 9, 112);
                std::memset(lengths + 256, 7, 24);
                std::memset(lengths + 280, 8, 8);
                uint8_t distLengths[30];
                std::memset(distLengths, 5, 30);
                buildHuffmanTable(lengths, 288, fixedLitLen);
                buildHuffmanTable(distLengths, 30, fixedDist);
                fixedBuilt = true;
            }
            if (!skipHuffmanBlock(in, fixedLitLen, fixedDist))
                return false;
        } else if (type == 2) {
            if (!readDynamicTables(in, litLen, dist) || !skipHuffmanBlock(in, litLen, dist))
                return false;
        } else {
            return false;
        }
        if (in.Overrun())
            return false;
        if (final) {
            finalHeaderBit = header;
            endBit = in.Position();
            return true;
        }
    }
}

namespace {

// One block of a block-by-block zlib stream, deflated by libdeflate on its own and made
// ready to be joined to the next one.
struct TDeflatedPiece {
    // Not initialised: only the bytes written become resident.
    std::unique_ptr<uint8_t[]> Bytes;
    std::vector<uint8_t> Fallback;
    const uint8_t* Data = nullptr;
    size_t Used = 0;
    uint32_t Adler = 1;
};

// Every block but the last is made non-final and ends with an empty stored block, as a sync
// flush would end it, so that the pieces read as one stream. False when the piece cannot be
// joined (libdeflate gave nothing, or its final block was not found).
// B holds at least Packed + 8 bytes.
bool makeJoinable(uint8_t* b, size_t packed, bool last, size_t& used) {
    if (packed == 0)
        return false;
    if (last) {
        used = packed;
        return true;
    }
    uint64_t finalHeader = 0;
    uint64_t end = 0;
    if (!LocateFinalDeflateBlock(b, packed, finalHeader, end))
        return false;
    b[static_cast<size_t>(finalHeader / 8)] &= static_cast<uint8_t>(~(1u << (finalHeader % 8)));
    // An empty non-final stored block: three zero header bits, zeros to the byte boundary,
    // LEN 0 and NLEN 0xFFFF.
    used = static_cast<size_t>((end + 3 + 7) / 8);
    const size_t lastByte = static_cast<size_t>(end / 8);
    b[lastByte] &= static_cast<uint8_t>((1u << (end % 8)) - 1);
    for (size_t i = lastByte + 1; i < used; ++i)
        b[i] = 0;
    const uint8_t marker[4] = {0, 0, 0xFF, 0xFF};
    std::memcpy(b + used, marker, 4);
    used += 4;
    return true;
}

// zlib's raw deflate of one block, ended with a sync flush: the fallback for a block whose
// libdeflate piece cannot be joined, and only that.
void zlibSyncFlushedBlock(const uint8_t* data, int64_t size, bool last, int level,
                          std::vector<uint8_t>& result) {
    z_stream z{};
    if (deflateInit2(&z, std::min(level, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    struct TEnd {
        z_stream* Z;
        ~TEnd() { deflateEnd(Z); }
    } end{&z};
    result.clear();
    std::vector<uint8_t> out(static_cast<size_t>(kBlockSize));
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    do {
        const int64_t n = std::min<int64_t>(size, kZlibInputBlock);
        z.next_in = const_cast<uint8_t*>(data);
        z.avail_in = static_cast<uInt>(n);
        data += n;
        size -= n;
        const int mode = size == 0 ? flush : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            if (deflate(&z, mode) == Z_STREAM_ERROR)
                raiseFormatError();
            result.insert(result.end(), out.begin(), out.end() - z.avail_out);
        } while (z.avail_out == 0);
    } while (size > 0);
}

// The zlib header libdeflate writes for Level: deflate with a 32 KiB window and the level's
// class in FLEVEL, with the check bits that make it a multiple of 31.
std::array<uint8_t, 2> zlibHeader(int level) {
    const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned hdr = (0x78u << 8) | (flevel << 6);
    hdr += 31 - hdr % 31;
    return {static_cast<uint8_t>(hdr >> 8), static_cast<uint8_t>(hdr)};
}

// The block-by-block zlib stream of Size bytes: the header at construction, then rounds of
// up to Round() blocks (every block BlockSize bytes but the stream's last) deflated on the
// worker threads at once and written in order on the calling thread, which also tells the
// progress (and sees a cancel) after every block, then the trailer at Finish. What a block
// becomes depends only on its bytes, so the stream is the same for every thread count and for
// every way its bytes were handed over.
class TRoundDeflater {
public:
    TRoundDeflater(QIODevice& out, int64_t size, int64_t blockSize, int level,
                   const TCompressProgress& progress)
        : FOut(out), FSize(size), FBlockSize(blockSize), FLevel(level), FProgress(progress) {
        std::unique_ptr<libdeflate_compressor, TLibdeflateCompressorDeleter> compressor(
            libdeflate_alloc_compressor(level));
        if (!compressor)
            throw std::bad_alloc();
        FBound =
            libdeflate_deflate_compress_bound(compressor.get(), static_cast<size_t>(blockSize));
        FBlocks = (size + blockSize - 1) / blockSize;
        FRound = std::min<int64_t>(FBlocks, std::max(WorkerThreadCount(), 1));
        FPieces.resize(static_cast<size_t>(FRound));
        const std::array<uint8_t, 2> header = zlibHeader(level);
        writeAll(FOut, header.data(), 2);
    }

    int64_t Blocks() const { return FBlocks; }
    int64_t Round() const { return FRound; }

    // The next Inputs.size() (at most Round()) blocks of the stream.
    void Deflate(const std::vector<const uint8_t*>& inputs) {
        const auto count = static_cast<int64_t>(inputs.size());
        const int64_t first = FNext;
        ParallelFor(count, [&](int64_t k) {
            DeflateBlock(first + k, inputs[static_cast<size_t>(k)],
                         FPieces[static_cast<size_t>(k)]);
        });
        for (int64_t k = 0; k < count; ++k)
            Write(FPieces[static_cast<size_t>(k)]);
    }

    // Block Block of the stream, at In, into Piece (on any thread).
    void DeflateBlock(int64_t block, const uint8_t* in, TDeflatedPiece& piece) const {
        const int64_t n = std::min(FBlockSize, FSize - block * FBlockSize);
        const bool last = block == FBlocks - 1;
        if (!piece.Bytes)
            piece.Bytes.reset(new uint8_t[FBound + 8]);
        std::unique_ptr<libdeflate_compressor, TLibdeflateCompressorDeleter> own(
            libdeflate_alloc_compressor(FLevel));
        const size_t packed =
            own ? libdeflate_deflate_compress(own.get(), in, static_cast<size_t>(n),
                                              piece.Bytes.get(), FBound)
                : 0;
        piece.Data = piece.Bytes.get();
        if (!makeJoinable(piece.Bytes.get(), packed, last, piece.Used)) {
            zlibSyncFlushedBlock(in, n, last, FLevel, piece.Fallback);
            piece.Data = piece.Fallback.data();
            piece.Used = piece.Fallback.size();
        }
        piece.Adler = libdeflate_adler32(1, in, static_cast<size_t>(n));
    }

    // The next block of the stream, deflated: written, and told to the progress.
    void Write(const TDeflatedPiece& piece) {
        const int64_t n = std::min(FBlockSize, FSize - FDone);
        writeAll(FOut, piece.Data, static_cast<qint64>(piece.Used));
        FAdler = static_cast<uint32_t>(adler32_combine64(FAdler, piece.Adler, n));
        FDone += n;
        ++FNext;
        if (FProgress)
            FProgress(FDone, FSize);
    }

    void Finish() {
        const uint8_t trailer[4] = {
            static_cast<uint8_t>(FAdler >> 24), static_cast<uint8_t>(FAdler >> 16),
            static_cast<uint8_t>(FAdler >> 8), static_cast<uint8_t>(FAdler)};
        writeAll(FOut, trailer, 4);
    }

private:
    QIODevice& FOut;
    int64_t FSize;
    int64_t FBlockSize;
    int FLevel;
    const TCompressProgress& FProgress;
    size_t FBound = 0;
    int64_t FBlocks = 0;
    int64_t FRound = 0;
    int64_t FNext = 0;
    int64_t FDone = 0;
    uint32_t FAdler = 1;
    std::vector<TDeflatedPiece> FPieces;
};

// The blocks of a streamed zlib stream, deflated on threads of their own while the writer
// fills the next ones: a block goes to the workers as soon as it is full and is written as
// soon as it and the ones before it are done, so that no block waits for a round to finish and
// filling the blocks and writing them overlap the deflating. Holds Workers + 1 blocks at most.
// Everything but the deflating runs on the writer's thread, the progress (and its cancel)
// included; an error of a block is raised there when that block's turn to be written comes.
class TBlockPipeline {
public:
    TBlockPipeline(TRoundDeflater& deflater, int workers, int64_t blockSize)
        : FDeflater(deflater), FBlockSize(blockSize) {
        if (workers > 1) {
            try {
                for (int i = 0; i < workers; ++i)
                    FWorkers.emplace_back([this] { work(); });
            } catch (...) {
                // No more threads to be had: the ones started do the work (or this one alone).
            }
        }
        FSlots.resize(FWorkers.size() + 1);
    }

    ~TBlockPipeline() {
        {
            std::lock_guard<std::mutex> hold(FLock);
            FStop = true;
        }
        FWorkReady.notify_all();
        for (std::thread& w : FWorkers)
            w.join();
    }

    TBlockPipeline(const TBlockPipeline&) = delete;
    TBlockPipeline& operator=(const TBlockPipeline&) = delete;

    // The buffer of the next block to fill: waits for a free one, writing finished blocks.
    uint8_t* NextInput() {
        while (FSubmitted - FWritten >= static_cast<int64_t>(FSlots.size()))
            writeReady(true);
        TSlot& slot = FSlots[static_cast<size_t>(FSubmitted % static_cast<int64_t>(FSlots.size()))];
        if (!slot.In)
            slot.In.reset(new uint8_t[static_cast<size_t>(FBlockSize)]);
        return slot.In.get();
    }

    // The buffer NextInput gave is full (or holds the stream's last block).
    void Submit() {
        const int64_t block = FSubmitted++;
        TSlot& slot = FSlots[static_cast<size_t>(block % static_cast<int64_t>(FSlots.size()))];
        if (FWorkers.empty()) {
            FDeflater.DeflateBlock(block, slot.In.get(), slot.Piece);
            slot.Done = true;
        } else {
            {
                std::lock_guard<std::mutex> hold(FLock);
                slot.Done = false;
                slot.Error = nullptr;
                FQueue.push_back(block);
            }
            FWorkReady.notify_one();
        }
        writeReady(false);
    }

    // Writes every block submitted, in order.
    void Drain() {
        while (FWritten < FSubmitted)
            writeReady(true);
    }

private:
    struct TSlot {
        std::unique_ptr<uint8_t[]> In;
        TDeflatedPiece Piece;
        bool Done = false;
        std::exception_ptr Error;
    };

    void work() {
        for (;;) {
            int64_t block = 0;
            {
                std::unique_lock<std::mutex> hold(FLock);
                FWorkReady.wait(hold, [this] { return FStop || !FQueue.empty(); });
                if (FStop)
                    return;
                block = FQueue.front();
                FQueue.pop_front();
            }
            TSlot& slot = FSlots[static_cast<size_t>(block % static_cast<int64_t>(FSlots.size()))];
            std::exception_ptr error;
            try {
                FDeflater.DeflateBlock(block, slot.In.get(), slot.Piece);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> hold(FLock);
                slot.Error = error;
                slot.Done = true;
            }
            FWorkDone.notify_all();
        }
    }

    // Writes the blocks at the head that are done; with Wait, waits for the first one first.
    void writeReady(bool wait) {
        while (FWritten < FSubmitted) {
            TSlot& slot =
                FSlots[static_cast<size_t>(FWritten % static_cast<int64_t>(FSlots.size()))];
            {
                std::unique_lock<std::mutex> hold(FLock);
                if (!slot.Done) {
                    if (!wait)
                        return;
                    FWorkDone.wait(hold, [&slot] { return slot.Done; });
                }
            }
            wait = false;
            if (slot.Error)
                std::rethrow_exception(slot.Error);
            FDeflater.Write(slot.Piece);
            ++FWritten;
        }
    }

    TRoundDeflater& FDeflater;
    int64_t FBlockSize;
    std::vector<TSlot> FSlots;
    int64_t FSubmitted = 0;
    int64_t FWritten = 0;
    std::mutex FLock;
    std::condition_variable FWorkReady;
    std::condition_variable FWorkDone;
    std::deque<int64_t> FQueue;
    bool FStop = false;
    std::vector<std::thread> FWorkers; // last: started once the rest is in place
};

} // namespace

void ZlibCompress(QIODevice& inStream, QIODevice& outStream, const TCompressProgress& progress,
                  int64_t blockSize, int level) {
    level = std::clamp(level, 1, 12);
    // libdeflate compresses whole buffers: a memory buffer is used in place, anything else is
    // read whole first.
    QByteArray held;
    const char* data = nullptr;
    int64_t size = 0;
    auto* buffer = qobject_cast<QBuffer*>(&inStream);
    if (buffer && buffer->isOpen() && (buffer->openMode() & QIODevice::ReadOnly)) {
        const QByteArray& all = buffer->data();
        const int64_t at = std::min<int64_t>(buffer->pos(), all.size());
        data = all.constData() + at;
        size = all.size() - at;
        buffer->seek(all.size());
    } else {
        held = readRest(inStream);
        data = held.constData();
        size = held.size();
    }
    if (progress)
        progress(0, size);
    std::unique_ptr<libdeflate_compressor, TLibdeflateCompressorDeleter> compressor(
        libdeflate_alloc_compressor(level));
    blockSize = std::max<int64_t>(blockSize, 1);
    if (compressor && size <= blockSize) {
        const size_t bound =
            libdeflate_zlib_compress_bound(compressor.get(), static_cast<size_t>(size));
        // Not initialised: only the bytes written become resident.
        std::unique_ptr<char[]> out(new char[bound]);
        const size_t packed = libdeflate_zlib_compress(compressor.get(), data,
                                                       static_cast<size_t>(size), out.get(), bound);
        if (packed > 0) {
            writeAll(outStream, out.get(), static_cast<qint64>(packed));
            if (progress)
                progress(size, size);
            return;
        }
    }
    if (!compressor) {
        zlibStreamCompress(reinterpret_cast<const uint8_t*>(data), size, outStream, level);
        if (progress)
            progress(size, size);
        return;
    }
    // Block by block: one zlib stream whose blocks are deflated independently (each loses the
    // history of the one before; at megabytes a block that costs a few bytes in a million).
    compressor.reset();
    TRoundDeflater deflater(outStream, size, blockSize, level, progress);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    std::vector<const uint8_t*> inputs;
    for (int64_t first = 0; first < deflater.Blocks(); first += deflater.Round()) {
        const int64_t count = std::min(deflater.Round(), deflater.Blocks() - first);
        inputs.clear();
        for (int64_t k = 0; k < count; ++k)
            inputs.push_back(bytes + (first + k) * blockSize);
        deflater.Deflate(inputs);
    }
    deflater.Finish();
}

void ZlibCompress(QIODevice& inStream, QIODevice& outStream) {
    ZlibCompress(inStream, outStream, {});
}

void ZlibDecompress(QIODevice& inStream, QIODevice& outStream, int64_t maxOutput) {
    TInflate inflater;
    z_stream& z = inflater.z();
    TCappedOutput output(outStream, maxOutput);
    std::vector<uint8_t> in(static_cast<size_t>(kZlibInputBlock));
    std::vector<uint8_t> out(static_cast<size_t>(kBlockSize));
    for (;;) {
        const qint64 n = readFull(inStream, in.data(), kZlibInputBlock);
        if (n == 0)
            raiseFormatError(); // the data ended before the end of the zlib stream
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            const qint64 produced = static_cast<qint64>(out.size()) - z.avail_out;
            output.Account(produced);
            writeAll(outStream, out.data(), produced);
            if (rc == Z_STREAM_END) {
                // Whatever follows the zlib stream is not part of the body.
                return;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                raiseFormatError();
        } while (z.avail_out == 0);
    }
}

void ZlibDecompress(QIODevice& inStream, QIODevice& outStream) {
    ZlibDecompress(inStream, outStream, EffectiveDecompressionLimit());
}

namespace {

// Room beyond a size hint: what may follow the part the hint counts (a caller's small data).
constexpr int64_t kHintSlack = int64_t{1} << 20;
// deflate cannot expand data by more than this factor (258-byte matches in 2 bits at best).
constexpr int64_t kMaxDeflateRatio = 1032;
// Cube bodies seldom shrink more than this; pages past it are faulted in as they are filled.
constexpr int64_t kPlausibleRatio = 64;
// Keeps the arithmetic on hints and sizes far from overflowing.
constexpr int64_t kMaxHint = int64_t{1} << 48;

QByteArray zlibStreamFromMemory(const char* data, int64_t size, int64_t maxOutput) {
    QByteArray packed = QByteArray::fromRawData(data, static_cast<qsizetype>(size));
    QBuffer in(&packed);
    in.open(QIODevice::ReadOnly);
    QByteArray body;
    QBuffer out(&body);
    out.open(QIODevice::WriteOnly);
    ZlibDecompress(in, out, maxOutput);
    out.close();
    return body;
}

// The first bytes of the output of the zlib stream at Data, at most Want of them. Complete is
// set when the stream ends within them. Bad data raises kvInvalidStreamFormat here already.
QByteArray inflatePrefix(const char* data, int64_t size, int want, bool& complete) {
    TInflate inflater;
    z_stream& z = inflater.z();
    QByteArray prefix(want, Qt::Uninitialized);
    z.next_out = reinterpret_cast<Bytef*>(prefix.data());
    z.avail_out = static_cast<uInt>(want);
    complete = false;
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            if (size == 0)
                raiseFormatError(); // the data ended before the end of the zlib stream
            const int64_t n = std::min<int64_t>(size, kZlibInputBlock);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
            z.avail_in = static_cast<uInt>(n);
            data += n;
            size -= n;
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            complete = true;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            raiseFormatError();
    }
    prefix.resize(want - static_cast<qsizetype>(z.avail_out));
    return prefix;
}

// The compressed rest of In, for inflating whole: a file's bytes mapped (pages the kernel can
// drop and read again, see releaseInput), anything else read into memory.
class TPackedInput {
public:
    explicit TPackedInput(QIODevice& in) {
        auto* file = qobject_cast<QFile*>(&in);
        const int64_t at = in.pos();
        const int64_t rest = in.size() - at;
        if (file && rest > (int64_t{1} << 20)) {
            FMapped = file->map(at, rest);
            if (FMapped) {
                FFile = file;
                FData = reinterpret_cast<const char*>(FMapped);
                FSize = rest;
                file->seek(at + rest);
                return;
            }
        }
        FHeld = readRest(in);
        FData = FHeld.constData();
        FSize = FHeld.size();
    }
    ~TPackedInput() {
        if (FMapped)
            FFile->unmap(FMapped);
    }
    TPackedInput(const TPackedInput&) = delete;
    TPackedInput& operator=(const TPackedInput&) = delete;
    const char* Data() const { return FData; }
    int64_t Size() const { return FSize; }
    bool FileBacked() const { return FMapped != nullptr; }

private:
    QFile* FFile = nullptr;
    uchar* FMapped = nullptr;
    QByteArray FHeld;
    const char* FData = nullptr;
    int64_t FSize = 0;
};

// Gives back the whole pages of [Begin, End) of a file's mapped bytes once they were inflated:
// should they be needed again, the kernel reads them from the file again.
void releaseInput(const uint8_t* begin, const uint8_t* end) {
#ifdef __linux__
    constexpr uintptr_t kPage = 4096;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(kPage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
    (void)begin;
    (void)end;
#endif
}

// ---- Inflating the pieces of a block-by-block stream on the worker threads ----

// A zlib header: deflate, no preset dictionary, the check bits right.
bool zlibHeaderOk(const uint8_t* data, size_t size) {
    return size >= 2 + 2 + 4 && (data[0] & 0x0F) == 8 && (data[0] >> 4) <= 7 &&
           (data[1] & 0x20) == 0 && ((data[0] << 8) | data[1]) % 31 == 0;
}

// Where pieces may start in raw deflate data: 0 and right after each 00 00 FF FF, searched in
// parts on the worker threads.
std::vector<size_t> findPieceMarks(const uint8_t* raw, size_t rawSize) {
    constexpr size_t kScanPart = size_t{8} << 20;
    const auto parts = static_cast<int64_t>((rawSize + kScanPart - 1) / kScanPart);
    std::vector<std::vector<size_t>> found(static_cast<size_t>(parts));
    ParallelFor(parts, [&](int64_t part) {
        const size_t from = std::max<size_t>(static_cast<size_t>(part) * kScanPart, 4);
        const size_t to = std::min(rawSize, (static_cast<size_t>(part) + 1) * kScanPart);
        for (size_t i = from; i < to; ++i)
            if (raw[i - 1] == 0xFF && raw[i - 2] == 0xFF && raw[i - 3] == 0 && raw[i - 4] == 0)
                found[static_cast<size_t>(part)].push_back(i);
    });
    std::vector<size_t> starts{0};
    for (const std::vector<size_t>& f : found)
        starts.insert(starts.end(), f.begin(), f.end());
    return starts;
}

struct TSlice {
    bool Ok = false;
    bool TooLong = false; // more than a piece's bytes: the slice goes past the piece's end
    size_t Produced = 0;
    size_t Used = 0;
    uint32_t Adler = 1;
};
using TDecompressorPtr = std::unique_ptr<libdeflate_decompressor, TLibdeflateDecompressorDeleter>;

// [From, To) of the raw data as a whole piece of exactly Block bytes at Target: decoded on its
// own, with a final empty block after a copy of it, it must end exactly at To.
void decodePiece(libdeflate_decompressor* d, const uint8_t* raw, size_t from, size_t to,
                 uint8_t* target, size_t block, TSlice& r) {
    const size_t length = to - from;
    std::vector<uint8_t> copy(length + 2);
    std::memcpy(copy.data(), raw + from, length);
    copy[length] = 0x03; // a final block with fixed codes that holds only its end
    copy[length + 1] = 0x00;
    size_t used = 0;
    size_t n = 0;
    const libdeflate_result rc =
        libdeflate_deflate_decompress_ex(d, copy.data(), copy.size(), target, block, &used, &n);
    r.Ok = rc == LIBDEFLATE_SUCCESS && n == block && used == copy.size();
    r.TooLong = rc == LIBDEFLATE_INSUFFICIENT_SPACE;
    r.Produced = n;
    if (r.Ok)
        r.Adler = libdeflate_adler32(1, target, n);
}

// The rest of the raw data from From as the last piece, at most Avail bytes at Target.
void decodeLast(libdeflate_decompressor* d, const uint8_t* raw, size_t rawSize, size_t from,
                uint8_t* target, size_t avail, TSlice& r) {
    size_t used = 0;
    size_t n = 0;
    r.Ok = libdeflate_deflate_decompress_ex(d, raw + from, rawSize - from, target, avail, &used,
                                            &n) == LIBDEFLATE_SUCCESS;
    r.Produced = n;
    r.Used = used;
    if (r.Ok)
        r.Adler = libdeflate_adler32(1, target, n);
}

// The piece that starts at mark J when the next mark is not its end: the mark E that ends it,
// found by halving (a slice to an earlier mark is too short, one to a later mark too long), its
// bytes at Target; 0 when no mark ends it.
size_t joinSlices(libdeflate_decompressor* d, const uint8_t* raw, const std::vector<size_t>& starts,
                  size_t j, uint8_t* target, size_t block, TSlice& r) {
    size_t lo = j + 2;
    size_t hi = starts.size() - 1;
    while (lo <= hi) {
        const size_t e = lo + (hi - lo) / 2;
        decodePiece(d, raw, starts[j], starts[e], target, block, r);
        if (r.Ok)
            return e;
        if (r.TooLong)
            hi = e - 1;
        else
            lo = e + 1;
    }
    return 0;
}

// The Adler-32 after the last piece, which ended Used bytes after From.
bool trailerMatches(const uint8_t* raw, size_t rawSize, size_t from, size_t used, uint32_t adler) {
    const size_t trailer = from + used;
    if (trailer + 4 > rawSize)
        return false;
    const uint32_t recorded = uint32_t{raw[trailer]} << 24 | uint32_t{raw[trailer + 1]} << 16 |
                              uint32_t{raw[trailer + 2]} << 8 | raw[trailer + 3];
    return adler == recorded;
}

// Inflates, on the worker threads, a zlib stream of the shape the block-by-block writer gives
// a large input: pieces that each decode on their own to exactly BlockSize bytes (the last to
// the rest), each but the last ended by an empty stored block at a byte boundary, so that the
// byte pattern 00 00 FF FF marks where the next one may start. The pattern can also occur
// inside a piece: every slice between two such marks is decoded on its own (a final empty
// block put after a copy of it) and kept only when it ends exactly at its closing mark with
// exactly BlockSize bytes; from the start of the stream on, a slice that is not kept is joined
// with the following ones up to the mark that ends the piece. The whole output is checked against
// the stream's Adler-32. False when the stream is not of that shape or anything fails: Out then
// holds nothing of use, and the caller inflates the stream in one pass, which reports what is
// wrong with it.
bool inflatePiecesInParallel(const uint8_t* data, size_t size, uint8_t* out, size_t capacity,
                             int64_t blockSize, size_t& produced, bool fileBacked) {
    if (!zlibHeaderOk(data, size))
        return false;
    const uint8_t* raw = data + 2;
    const size_t rawSize = size - 2;
    const auto block = static_cast<size_t>(blockSize);
    const std::vector<size_t> starts = findPieceMarks(raw, rawSize);
    const size_t marks = starts.size();
    if (marks < 2)
        return false;

    // Every slice at the place it has when every mark starts a piece.
    std::vector<TSlice> slices(marks);
    ParallelFor(static_cast<int64_t>(marks), [&](int64_t k) {
        const size_t j = static_cast<size_t>(k);
        TDecompressorPtr d(libdeflate_alloc_decompressor());
        if (!d)
            return;
        if (j + 1 < marks) {
            if ((j + 1) <= capacity / block)
                decodePiece(d.get(), raw, starts[j], starts[j + 1], out + j * block, block,
                            slices[j]);
            // The body and its compressed form are not held whole at once.
            if (fileBacked && slices[j].Ok)
                releaseInput(raw + starts[j], raw + starts[j + 1]);
        } else if (j <= capacity / block) {
            decodeLast(d.get(), raw, rawSize, starts[j], out + j * block, capacity - j * block,
                       slices[j]);
        }
    });

    // The pieces in order: kept slices moved to their place, the others joined.
    TDecompressorPtr d(libdeflate_alloc_decompressor());
    if (!d)
        return false;
    std::vector<uint32_t> adlers;
    size_t piece = 0;
    size_t j = 0;
    TSlice last;
    for (;;) {
        if (piece > capacity / block)
            return false;
        uint8_t* at = out + piece * block;
        if (j + 1 == marks) {
            last = slices[j];
            if (last.Ok && j != piece)
                std::memmove(at, out + j * block, last.Produced);
            else if (!last.Ok)
                decodeLast(d.get(), raw, rawSize, starts[j], at, capacity - piece * block, last);
            if (!last.Ok)
                return false;
            break;
        }
        if (slices[j].Ok) {
            if (j != piece)
                std::memmove(at, out + j * block, block);
            adlers.push_back(slices[j].Adler);
            ++piece;
            ++j;
            continue;
        }
        TSlice r;
        const size_t e =
            (piece + 1) <= capacity / block ? joinSlices(d.get(), raw, starts, j, at, block, r) : 0;
        if (e != 0) {
            adlers.push_back(r.Adler);
            ++piece;
            j = e;
            continue;
        }
        // No mark after this one ends a piece: the rest is the last one.
        decodeLast(d.get(), raw, rawSize, starts[j], at, capacity - piece * block, last);
        if (!last.Ok)
            return false;
        break;
    }
    uint32_t adler = 1;
    for (uint32_t a : adlers)
        adler = static_cast<uint32_t>(adler32_combine64(adler, a, static_cast<z_off64_t>(block)));
    adler = static_cast<uint32_t>(
        adler32_combine64(adler, last.Adler, static_cast<z_off64_t>(last.Produced)));
    if (!trailerMatches(raw, rawSize, starts[j], last.Used, adler))
        return false;
    produced = piece * block + last.Produced;
    return true;
}

// The same stream handed to Sink in order, a round of pieces at a time (a round's scratch
// buffers are all that is held of the output). False, before Sink was called, when the stream
// does not start as that shape; a failure after Sink was called raises kvInvalidStreamFormat.
bool inflatePiecesToSink(const uint8_t* data, size_t size, int64_t maxOutput, int64_t blockSize,
                         const TDecompressSink& sink, bool fileBacked) {
    if (!zlibHeaderOk(data, size))
        return false;
    const uint8_t* raw = data + 2;
    const size_t rawSize = size - 2;
    const auto block = static_cast<size_t>(blockSize);
    const std::vector<size_t> starts = findPieceMarks(raw, rawSize);
    const size_t marks = starts.size();
    if (marks < 2)
        return false;
    const size_t round = static_cast<size_t>(std::max(WorkerThreadCount(), 1));
    // The last piece is at most one block, or it is not this writer's stream.
    std::vector<std::unique_ptr<uint8_t[]>> buffers(round);
    std::vector<TSlice> slices(round);
    std::unique_ptr<uint8_t[]> joinBuffer;
    TDecompressorPtr d(libdeflate_alloc_decompressor());
    if (!d)
        return false;
    int64_t emitted = 0;
    uint32_t adler = 1;
    auto handOn = [&](const uint8_t* bytes, const TSlice& r) {
        if (static_cast<int64_t>(r.Produced) > maxOutput - emitted)
            raiseFormatError();
        sink(reinterpret_cast<const char*>(bytes), static_cast<int64_t>(r.Produced));
        adler = static_cast<uint32_t>(
            adler32_combine64(adler, r.Adler, static_cast<z_off64_t>(r.Produced)));
        emitted += static_cast<int64_t>(r.Produced);
    };
    size_t j = 0;
    for (;;) {
        const size_t first = j;
        const size_t count = std::min(round, marks - first);
        ParallelFor(static_cast<int64_t>(count), [&](int64_t k) {
            const size_t i = first + static_cast<size_t>(k);
            TSlice& r = slices[static_cast<size_t>(k)];
            r = TSlice{};
            auto& buffer = buffers[static_cast<size_t>(k)];
            if (!buffer)
                buffer.reset(new uint8_t[block]);
            TDecompressorPtr own(libdeflate_alloc_decompressor());
            if (!own)
                return;
            if (i + 1 < marks) {
                decodePiece(own.get(), raw, starts[i], starts[i + 1], buffer.get(), block, r);
                if (fileBacked && r.Ok)
                    releaseInput(raw + starts[i], raw + starts[i + 1]);
            } else
                decodeLast(own.get(), raw, rawSize, starts[i], buffer.get(), block, r);
        });
        while (j < first + count) {
            const TSlice& r = slices[j - first];
            if (r.Ok && j + 1 == marks) {
                handOn(buffers[j - first].get(), r);
                if (!trailerMatches(raw, rawSize, starts[j], r.Used, adler))
                    raiseFormatError();
                return true;
            }
            if (r.Ok) {
                handOn(buffers[j - first].get(), r);
                ++j;
                continue;
            }
            // Not a piece on its own: joined with the following slices, or the rest is one.
            if (!joinBuffer)
                joinBuffer.reset(new uint8_t[block]);
            TSlice jr;
            const size_t e = joinSlices(d.get(), raw, starts, j, joinBuffer.get(), block, jr);
            if (e != 0) {
                handOn(joinBuffer.get(), jr);
                j = e;
                continue;
            }
            const size_t avail =
                std::min<size_t>((marks - j + 1) * block,
                                 static_cast<size_t>(std::max<int64_t>(maxOutput - emitted, 0)));
            std::vector<uint8_t> rest(avail);
            TSlice lr;
            decodeLast(d.get(), raw, rawSize, starts[j], rest.data(), avail, lr);
            if (!lr.Ok) {
                if (emitted == 0)
                    return false;
                raiseFormatError();
            }
            handOn(rest.data(), lr);
            if (!trailerMatches(raw, rawSize, starts[j], lr.Used, adler))
                raiseFormatError();
            return true;
        }
    }
}

} // namespace

namespace {
QByteArray zlibDecompressBuffer(const char* data, int64_t size, int64_t sizeHint, int64_t maxOutput,
                                bool fileBacked);
} // namespace

QByteArray ZlibDecompressBuffer(const char* data, int64_t size, int64_t sizeHint,
                                int64_t maxOutput) {
    return zlibDecompressBuffer(data, size, sizeHint, maxOutput, false);
}

namespace {
QByteArray zlibDecompressBuffer(const char* data, int64_t size, int64_t sizeHint, int64_t maxOutput,
                                bool fileBacked) {
    maxOutput = std::max<int64_t>(maxOutput, 0);
    if (sizeHint >= 0 && size > 0) {
        // A hint read from damaged data must not reserve more than the data can produce.
        const int64_t capacity = std::min({std::min(sizeHint, kMaxHint) + kHintSlack, maxOutput,
                                           std::min(size, kMaxHint) * kMaxDeflateRatio});
        std::unique_ptr<libdeflate_decompressor, TLibdeflateDecompressorDeleter> decompressor(
            libdeflate_alloc_decompressor());
        if (decompressor) {
            QByteArray body = uninitialisedBuffer(capacity);
            size_t used = 0;
            size_t produced = 0;
            // What the hint announces, as far as the data can plausibly give it: a hint from
            // damaged data makes little memory resident ahead.
            prefault(body.data(), std::min({capacity, sizeHint, size * kPlausibleRatio}));
            size_t inParallel = 0;
            if (WorkerThreadCount() > 1 && size > kCompressBlockSize / 8 &&
                inflatePiecesInParallel(
                    reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size),
                    reinterpret_cast<uint8_t*>(body.data()), static_cast<size_t>(capacity),
                    kCompressBlockSize, inParallel, fileBacked)) {
                body.resize(static_cast<qsizetype>(inParallel));
                if (capacity - static_cast<int64_t>(inParallel) > kHintSlack)
                    body.squeeze();
                return body;
            }
            const libdeflate_result rc = libdeflate_zlib_decompress_ex(
                decompressor.get(), data, static_cast<size_t>(size), body.data(),
                static_cast<size_t>(capacity), &used, &produced);
            if (rc == LIBDEFLATE_SUCCESS) {
                body.resize(static_cast<qsizetype>(produced));
                if (capacity - static_cast<int64_t>(produced) > kHintSlack)
                    body.squeeze(); // the hint was too large: give back what it reserved
                return body;
            }
            if (rc == LIBDEFLATE_BAD_DATA)
                raiseFormatError();
            if (rc == LIBDEFLATE_INSUFFICIENT_SPACE && capacity == maxOutput)
                raiseFormatError(); // more than the cap
            // The output is larger than the hint said: zlib finds its size as it goes.
        }
    }
    return zlibStreamFromMemory(data, size, maxOutput);
}
} // namespace

QByteArray DecompressToBuffer(int method, QIODevice& inStream, int64_t maxOutput,
                              const TSizeHint& sizeHint) {
    checkMethod(method);
    maxOutput = std::max<int64_t>(maxOutput, 0);
    const int64_t rest = inStream.isSequential() ? -1 : inStream.size() - inStream.pos();
    if (method == 0 && rest >= 0) {
        if (rest > maxOutput)
            raiseFormatError();
        QByteArray body = uninitialisedBuffer(rest);
        prefault(body.data(), rest);
        body.resize(static_cast<qsizetype>(readFull(inStream, body.data(), rest)));
        return body;
    }
    // The compressed rest is read whole when it is no larger than the output may be (zlib's
    // stored blocks add 5 bytes in 65535): it is freed before the body is parsed, so it never
    // adds to the peak of body and model together.
    if (method == 3 && rest >= 0 &&
        rest <= std::min(maxOutput, kMaxHint) + maxOutput / 1024 + kHintSlack) {
        const TPackedInput packed(inStream);
        bool complete = false;
        QByteArray prefix = inflatePrefix(packed.Data(), packed.Size(), kSizeHintPrefix, complete);
        if (complete) {
            if (prefix.size() > maxOutput)
                raiseFormatError();
            return prefix;
        }
        const int64_t hint = sizeHint ? sizeHint(prefix) : -1;
        return zlibDecompressBuffer(packed.Data(), packed.Size(), hint, maxOutput,
                                    packed.FileBacked());
    }
    QByteArray body;
    QBuffer out(&body);
    out.open(QIODevice::WriteOnly);
    DecompressStream(method, inStream, out, maxOutput);
    out.close();
    return body;
}

void DecompressToSink(int method, QIODevice& inStream, int64_t maxOutput,
                      const TDecompressSink& sink) {
    checkMethod(method);
    maxOutput = std::max<int64_t>(maxOutput, 0);
    const int64_t rest = inStream.isSequential() ? -1 : inStream.size() - inStream.pos();
    if (method == 3 && rest >= 0 &&
        rest <= std::min(maxOutput, kMaxHint) + maxOutput / 1024 + kHintSlack) {
        const TPackedInput packed(inStream);
        if (inflatePiecesToSink(reinterpret_cast<const uint8_t*>(packed.Data()),
                                static_cast<size_t>(packed.Size()), maxOutput, kCompressBlockSize,
                                sink, packed.FileBacked()))
            return;
        const QByteArray body = ZlibDecompressBuffer(packed.Data(), packed.Size(), -1, maxOutput);
        sink(body.constData(), body.size());
        return;
    }
    const QByteArray body = DecompressToBuffer(method, inStream, maxOutput);
    sink(body.constData(), body.size());
}

namespace {

void copyStream(QIODevice& inStream, QIODevice& outStream, int64_t maxOutput,
                const TCompressProgress& progress = {}) {
    std::vector<uint8_t> buffer(static_cast<size_t>(kBlockSize) * 16);
    const int64_t total =
        inStream.isSequential() ? -1 : std::max<int64_t>(inStream.size() - inStream.pos(), 0);
    int64_t done = 0;
    for (;;) {
        if (progress)
            progress(done, total);
        const qint64 n = readSome(inStream, buffer.data(), static_cast<qint64>(buffer.size()));
        if (n == 0)
            break;
        done += n;
        if (done > maxOutput)
            raiseFormatError();
        writeAll(outStream, buffer.data(), n);
    }
}

} // namespace

namespace {
std::atomic<int64_t> gCompressBlockSize{kCompressBlockSize};
// Method 0's pieces, as copyStream hands them on.
constexpr int64_t kStoredPiece = kBlockSize * 16;
} // namespace

int64_t CompressBlockSize() {
    return gCompressBlockSize.load(std::memory_order_relaxed);
}

void SetCompressBlockSize(int64_t bytes) {
    gCompressBlockSize.store(bytes > 0 ? bytes : kCompressBlockSize, std::memory_order_relaxed);
}

struct TCompressingWriter::TState {
    int Method = 3;
    QIODevice* Out = nullptr;
    int64_t Total = 0;
    TCompressProgress Progress;
    int Level = kZlibDefaultLevel;
    int64_t BlockSize = kCompressBlockSize;
    int64_t Taken = 0; // bytes written to the device so far
    std::exception_ptr Error;
    // Method 0, and method 3 with the input in one block: the bytes not passed on yet.
    std::unique_ptr<char[]> Held;
    int64_t HeldSize = 0;
    int64_t HeldCapacity = 0;
    int64_t Passed = 0; // method 0: the bytes passed on
    // Method 3 in blocks: the stream, and its blocks on their way (destroyed first).
    std::unique_ptr<TRoundDeflater> Deflater;
    std::unique_ptr<TBlockPipeline> Pipeline;
    uint8_t* Current = nullptr; // the block being filled
    int64_t CurrentFill = 0;
    int64_t Filled = 0; // blocks filled and handed on

    void take(const char* data, int64_t len) {
        if (len > Total - Taken)
            raiseFormatError();
        Taken += len;
        if (Deflater) {
            takeBlocks(data, len);
            return;
        }
        while (len > 0) {
            const int64_t n = std::min(len, HeldCapacity - HeldSize);
            std::memcpy(Held.get() + HeldSize, data, static_cast<size_t>(n));
            HeldSize += n;
            data += n;
            len -= n;
            if (Method == 0 && HeldSize == HeldCapacity)
                passStored();
        }
    }

    void passStored() {
        writeAll(*Out, Held.get(), HeldSize);
        Passed += HeldSize;
        HeldSize = 0;
        if (Progress)
            Progress(Passed, Total);
    }

    void takeBlocks(const char* data, int64_t len) {
        while (len > 0) {
            if (!Current)
                Current = Pipeline->NextInput();
            const int64_t blockBytes = std::min(BlockSize, Total - Filled * BlockSize);
            const int64_t n = std::min(len, blockBytes - CurrentFill);
            std::memcpy(Current + CurrentFill, data, static_cast<size_t>(n));
            CurrentFill += n;
            data += n;
            len -= n;
            if (CurrentFill == blockBytes) {
                Pipeline->Submit();
                Current = nullptr;
                CurrentFill = 0;
                ++Filled;
            }
        }
    }
};

TCompressingWriter::TCompressingWriter(int method, QIODevice& outStream, int64_t totalSize,
                                       TCompressProgress progress, int zlibLevel, int64_t blockSize)
    : FState(std::make_unique<TState>()) {
    checkMethod(method);
    if (method == 1 || method == 2)
        throw EStreamError(GetMessageText(kvInvalidCompressionMethod));
    if (totalSize < 0)
        raiseFormatError();
    TState& st = *FState;
    st.Method = method;
    st.Out = &outStream;
    st.Total = totalSize;
    st.Progress = std::move(progress);
    st.Level = std::clamp(zlibLevel, 1, 12);
    st.BlockSize = std::max<int64_t>(blockSize, 1);
    if (st.Progress)
        st.Progress(0, totalSize);
    if (method == 0) {
        st.HeldCapacity = kStoredPiece;
    } else if (totalSize <= st.BlockSize) {
        st.HeldCapacity = totalSize;
    } else {
        st.Deflater = std::make_unique<TRoundDeflater>(outStream, totalSize, st.BlockSize, st.Level,
                                                       st.Progress);
        st.Pipeline =
            std::make_unique<TBlockPipeline>(*st.Deflater, WorkerThreadCount(), st.BlockSize);
    }
    if (st.HeldCapacity > 0)
        st.Held.reset(new char[static_cast<size_t>(st.HeldCapacity)]);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

TCompressingWriter::~TCompressingWriter() = default;

bool TCompressingWriter::seek(qint64 pos) {
    return pos == this->pos() && QIODevice::seek(pos);
}

qint64 TCompressingWriter::writeData(const char* data, qint64 len) {
    TState& st = *FState;
    if (st.Error)
        return -1;
    try {
        st.take(data, len);
        return len;
    } catch (const std::exception& e) {
        st.Error = std::current_exception();
        setErrorString(QString::fromUtf8(e.what()));
    } catch (...) {
        st.Error = std::current_exception();
        setErrorString(GetMessageText(kvInvalidStreamFormat));
    }
    return -1;
}

void TCompressingWriter::RethrowError() const {
    if (FState->Error)
        std::rethrow_exception(FState->Error);
}

void TCompressingWriter::Finish() {
    TState& st = *FState;
    RethrowError();
    if (st.Taken != st.Total)
        raiseFormatError();
    if (st.Deflater) {
        st.Pipeline->Drain();
        st.Deflater->Finish();
    } else if (st.Method == 0) {
        if (st.HeldSize > 0 || st.Total == 0)
            st.passStored();
    } else {
        // One block: what ZlibCompress does with an input that fits in one.
        QBuffer in;
        in.setData(QByteArray::fromRawData(st.Held.get(), static_cast<qsizetype>(st.HeldSize)));
        in.open(QIODevice::ReadOnly);
        ZlibCompress(in, *st.Out, st.Progress, st.BlockSize, st.Level);
    }
}

void CompressStream(int method, QIODevice& inStream, QIODevice& outStream,
                    const TCompressProgress& progress, int zlibLevel) {
    checkMethod(method);
    switch (method) {
    case 0:
        copyStream(inStream, outStream, std::numeric_limits<int64_t>::max(), progress);
        break;
    case 1:
    case 2:
        if (progress)
            progress(0, -1);
        if (method == 1)
            ZeroRunCompress(inStream, outStream);
        else
            LzssCompress(inStream, outStream);
        break;
    default:
        ZlibCompress(inStream, outStream, progress, CompressBlockSize(), zlibLevel);
        break;
    }
}

void CompressStream(int method, QIODevice& inStream, QIODevice& outStream) {
    CompressStream(method, inStream, outStream, {});
}

void DecompressStream(int method, QIODevice& inStream, QIODevice& outStream, int64_t maxOutput) {
    checkMethod(method);
    switch (method) {
    case 0:
        copyStream(inStream, outStream, maxOutput);
        break;
    case 1:
        ZeroRunDecompress(inStream, outStream, maxOutput);
        break;
    case 2:
        LzssDecompress(inStream, outStream, maxOutput);
        break;
    default:
        ZlibDecompress(inStream, outStream, maxOutput);
        break;
    }
}

void DecompressStream(int method, QIODevice& inStream, QIODevice& outStream) {
    checkMethod(method);
    DecompressStream(method, inStream, outStream, EffectiveDecompressionLimit());
}

} // namespace kv
