// links: velmora_foundation
// LzssDecompress on arbitrary bytes under a size cap; then the input compressed and
// decompressed again must come back unchanged.

#include "foundation/exceptions.h"
#include "foundation/kvcompress.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int64_t kCap = 1 << 22;

QByteArray decompress(const QByteArray& input, int64_t cap) {
    QByteArray in = input;
    QByteArray out;
    QBuffer inBuffer(&in);
    QBuffer outBuffer(&out);
    inBuffer.open(QIODevice::ReadOnly);
    outBuffer.open(QIODevice::WriteOnly);
    kv::LzssDecompress(inBuffer, outBuffer, cap);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        // The cap holds within one output block.
        if (decompress(input, kCap).size() > kCap)
            abort();
    } catch (const kv::EStreamError&) {
    }

    QByteArray in = input;
    QByteArray packed;
    QBuffer inBuffer(&in);
    QBuffer packedBuffer(&packed);
    inBuffer.open(QIODevice::ReadOnly);
    packedBuffer.open(QIODevice::WriteOnly);
    kv::LzssCompress(inBuffer, packedBuffer);
    if (decompress(packed, input.size()) != input)
        abort();
    return 0;
}
