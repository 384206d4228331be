#pragma once
// The block compressors of cube and grid-state bodies. Every routine takes the rest of In (from
// its position to its end) and appends the result to Out.
//
//   method  header flag  codec
//   0       0            none: the bytes are copied
//   1       0x100000     zero-run: a 0 byte is followed by a count 1..255 of zeros
//   2       0x200000     LZSS (TCompressInfo)
//   3       0x300000     zlib stream (deflate with zlib header and checksum, default level)
//
// LZSS groups: one flag byte, then up to eight items; flag bit k (bit 0 first) = 1: item k is
// a literal byte; 0: a match b0 b1 with window position b0 | (b1 >> 4) << 8 and length
// (b1 & 15) + 3. Window of 4096 bytes, zero-filled, write position starting at 4078.
//
// Decompressors stop at MaxOutput bytes of output: more raises EStreamError
// kvInvalidStreamFormat (a small file must not be able to demand gigabytes). Truncated LZSS and
// zero-run data just end the output early; truncated or corrupt zlib data raises
// kvInvalidStreamFormat. A failing write to Out raises EStreamError with the device's error.
//
// zlib data is written with libdeflate at the default level (6) unless a caller asks for
// another: a plain zlib stream that any inflater reads, the same bytes for the same input (with
// the same libdeflate), though not the bytes the zlib library itself would write. An input of
// up to one compression block (8 MiB) is deflated whole; a larger one block by block, each
// block deflated on its own (on the worker threads, several at once) and joined to the next as
// a sync flush joins them, with the stream's Adler-32 combined from the blocks' own, so that
// progress can be told between blocks. The bytes do not depend on the worker thread count.
// Reading uses
// libdeflate when the whole compressed input and the output size are known, and zlib's
// streaming inflate otherwise.

#include <QByteArray>
#include <QIODevice>

#include <cstdint>
#include <functional>
#include <memory>

namespace kv {

inline constexpr int kMaxCompressionMethod = 3;

// The configured cap on decompressed bodies: 8 GiB at start.
int64_t DecompressionLimit();
void SetDecompressionLimit(int64_t bytes);
// The cap in force now: the configured one, lowered to the memory the system has available.
int64_t EffectiveDecompressionLimit();

// LZSS coder (method 2). Works on fixed buffers allocated once per call, nothing per byte.
class TCompressInfo {
public:
    TCompressInfo(QIODevice& inStream, QIODevice& outStream);
    ~TCompressInfo();
    TCompressInfo(const TCompressInfo&) = delete;
    TCompressInfo& operator=(const TCompressInfo&) = delete;

    void Squash();
    void UnSquash(int64_t maxOutput);
    void UnSquash() { UnSquash(EffectiveDecompressionLimit()); }

private:
    struct TCompressData;
    std::unique_ptr<TCompressData> FData;
};

void LzssCompress(QIODevice& inStream, QIODevice& outStream);
void LzssDecompress(QIODevice& inStream, QIODevice& outStream, int64_t maxOutput);
void LzssDecompress(QIODevice& inStream, QIODevice& outStream);

void ZeroRunCompress(QIODevice& inStream, QIODevice& outStream);
void ZeroRunDecompress(QIODevice& inStream, QIODevice& outStream, int64_t maxOutput);
void ZeroRunDecompress(QIODevice& inStream, QIODevice& outStream);

// Told the bytes of the input done so far and their total (-1 when not known) before the first
// block and after every block of a compression. An exception it raises stops the compression
// there and propagates; what was written to Out until then is the caller's to discard.
using TCompressProgress = std::function<void(int64_t doneBytes, int64_t totalBytes)>;
inline constexpr int64_t kCompressBlockSize = int64_t{8} << 20;

// libdeflate's levels 1 (fastest) to 12; zlib's default is 6.
inline constexpr int kZlibDefaultLevel = 6;
inline constexpr int kZlibFastestLevel = 1;

void ZlibCompress(QIODevice& inStream, QIODevice& outStream);
// BlockSize: the input of one block (tests choose small ones). Level: 1..12 (clamped).
void ZlibCompress(QIODevice& inStream, QIODevice& outStream, const TCompressProgress& progress,
                  int64_t blockSize = kCompressBlockSize, int level = kZlibDefaultLevel);
void ZlibDecompress(QIODevice& inStream, QIODevice& outStream, int64_t maxOutput);
void ZlibDecompress(QIODevice& inStream, QIODevice& outStream);

// The zlib stream at Data (Size bytes; whatever follows the end of the stream is ignored),
// decompressed whole. SizeHint is the expected output size, or -1 when unknown: with it the
// output is inflated in one pass into a buffer of that size (plus some slack); without it, or
// when the output proves larger, zlib streams it. More than MaxOutput bytes of output and bad
// or truncated data raise kvInvalidStreamFormat.
QByteArray ZlibDecompressBuffer(const char* data, int64_t size, int64_t sizeHint,
                                int64_t maxOutput);

// Reads the expected size of a whole output from its first bytes (at most kSizeHintPrefix of
// them; fewer when the output is that short), or -1 when they do not tell it.
inline constexpr int kSizeHintPrefix = 256;
using TSizeHint = std::function<int64_t(const QByteArray& prefix)>;

// Decompresses the rest of In by method into memory, for readers that parse a whole body.
// Method 0 reads the rest with one read when its size is known; method 3 reads the compressed
// rest whole and inflates it in one pass when SizeHint, shown the output's first bytes, tells
// its size. The cap and the errors are those of DecompressStream.
QByteArray DecompressToBuffer(int method, QIODevice& inStream, int64_t maxOutput,
                              const TSizeHint& sizeHint = {});

// Decompresses the rest of In by method and hands the output to Sink in order, in pieces that
// Sink must take before it returns. A zlib stream of the block-by-block writer's shape is
// inflated on the worker threads a round of blocks at a time, so that its whole output is never
// held; any other stream is decompressed whole first. The cap and the errors are those of
// DecompressStream; a bad stream may raise after Sink was given its first pieces.
using TDecompressSink = std::function<void(const char* data, int64_t size)>;
void DecompressToSink(int method, QIODevice& inStream, int64_t maxOutput,
                      const TDecompressSink& sink);

// The block size of CompressStream's method 3 and of TCompressingWriter: kCompressBlockSize
// unless set (tests set small ones to make small bodies span many blocks); 0 or less restores
// the default.
int64_t CompressBlockSize();
void SetCompressBlockSize(int64_t bytes);

// A write-only device that compresses what is written to it, as it arrives, into the bytes
// CompressStream(Method, ...) writes for the same input: method 3 hands each full block to
// WorkerThreadCount() threads of its own and writes the deflated blocks in order as they are
// done, so that it holds one block per thread and one more, never the whole input; method 0
// passes the bytes on a 1 MiB piece at a time. The
// block shape depends on the input's size, so TotalSize must be the exact count of bytes that
// will be written; Finish() after the last one writes what is left. Progress is told as
// CompressStream tells it. Methods 1 and 2 are not streamed: EStreamError
// kvInvalidCompressionMethod.
//
// Errors never cross the device interface (Qt's code between a write and the device does not
// expect them): a failing write to Out, a progress callback that raises (a cancel) or more
// bytes than TotalSize make the write fail and keep the exception; RethrowError() raises it.
// A TKvStream over the device raises EStreamError for the failed write, so a caller catches
// that and calls RethrowError() to see the cause. Finish() raises directly, also when fewer
// bytes than TotalSize came.
class TCompressingWriter : public QIODevice {
public:
    TCompressingWriter(int method, QIODevice& outStream, int64_t totalSize,
                       TCompressProgress progress = {}, int zlibLevel = kZlibDefaultLevel,
                       int64_t blockSize = CompressBlockSize());
    ~TCompressingWriter() override;
    TCompressingWriter(const TCompressingWriter&) = delete;
    TCompressingWriter& operator=(const TCompressingWriter&) = delete;

    void Finish();
    // Raises the kept exception of a failed write, if there is one.
    void RethrowError() const;

    bool isSequential() const override { return false; }
    // Only to where it is: the bytes already written are gone.
    bool seek(qint64 pos) override;
    qint64 size() const override { return pos(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// A write-only device that only counts what is written to it: the first pass of a writer that
// needs its output's size (and its nested lengths, see TKvStream::TNestedLengths) first.
class TCountingDevice : public QIODevice {
public:
    TCountingDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return pos(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override { return len; }
};

// By method number 0..3 (not the shifted flag). A method outside 0..3 raises EStreamError
// kvInvalidCompressionMethod before anything is read. Method 0 copies (the cap applies too).
void CompressStream(int method, QIODevice& inStream, QIODevice& outStream);
// Progress as ZlibCompress tells it; methods 0 (per 1 MiB copied) and 3 tell it per block, the
// older methods 1 and 2 only before they start.
// ZlibLevel applies to method 3 only.
void CompressStream(int method, QIODevice& inStream, QIODevice& outStream,
                    const TCompressProgress& progress, int zlibLevel = kZlibDefaultLevel);
void DecompressStream(int method, QIODevice& inStream, QIODevice& outStream, int64_t maxOutput);
void DecompressStream(int method, QIODevice& inStream, QIODevice& outStream);

// The bit offsets, in the complete raw deflate stream at Data, of the header of its final
// block and of the end of that block (the bit after its end-of-block code). False when the
// bytes are not a complete deflate stream.
bool LocateFinalDeflateBlock(const uint8_t* data, size_t size, uint64_t& finalHeaderBit,
                             uint64_t& endBit);

} // namespace kv
