#pragma once
// Checks that a stream of bytes is UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// beyond U+10FFFF) as it arrives in pieces: a character may be cut between two pieces. Text of
// ASCII and two-byte characters, which is most of what CSV files hold, is checked 64 bytes at a
// time.

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kv::csv {

// The vector instructions of the check. Best is the widest that the processor has; the others
// choose one path, so that each can be checked wherever the processor has it.
enum class TUtf8Vectors : uint8_t { Best, None, Sse2, Avx2 };

class TUtf8Validator {
public:
    // Raises std::invalid_argument for vectors this processor or build does not have.
    explicit TUtf8Validator(TUtf8Vectors vectors = TUtf8Vectors::Best);
    static bool Supported(TUtf8Vectors vectors);

    // Checks the next Size bytes, which start at Offset in the stream. Returns the offset of
    // the first character that is not UTF-8 (for a character cut short, where it starts), or
    // -1. After a fault the validator must be reset before it is fed again.
    int64_t Feed(const char* data, size_t size, int64_t offset);
    // The end of the stream: the offset where a character the stream ends inside starts, or -1.
    int64_t Finish() const { return FNeed ? FStart : -1; }
    void Reset() {
        FNeed = 0;
        FLow = 0x80;
        FHigh = 0xBF;
        FStart = 0;
    }

private:
    // The vector part of Feed, one for each instruction set.
    using TKernel = size_t (*)(const uint8_t* p, size_t i, size_t size, unsigned& carry);
    TKernel FKernel;
    // Continuation bytes still expected, the range of the next one, and where the character
    // they belong to starts.
    unsigned FNeed = 0;
    uint8_t FLow = 0x80;
    uint8_t FHigh = 0xBF;
    int64_t FStart = 0;
};

// The offset of the first character of the file that is not UTF-8, or -1 when the whole file
// is UTF-8. A file of at least two parts of MinPart bytes is read by up to Threads threads at
// once. Raises EDatabaseError when the file cannot be read. Once Cancel is set the result means
// nothing, and comes soon.
int64_t FindInvalidUtf8(const QString& fileName, int threads = 4,
                        const std::atomic<bool>* cancel = nullptr, int64_t minPart = 16 << 20);

} // namespace kv::csv
