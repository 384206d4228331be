#pragma once
// The check shared by the body-codec fuzz targets: decompressing arbitrary bytes under a size
// cap either fails with EStreamError or stays within the cap; and any input, compressed and
// decompressed again with the cap set to exactly its size, comes back unchanged.

#include "foundation/exceptions.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace fuzz {

inline constexpr int64_t kDecompressCap = 1 << 22;

template <class Decompress>
QByteArray decompress(Decompress codec, const QByteArray& input, int64_t cap) {
    QByteArray in = input;
    QByteArray out;
    QBuffer inBuffer(&in);
    QBuffer outBuffer(&out);
    inBuffer.open(QIODevice::ReadOnly);
    outBuffer.open(QIODevice::WriteOnly);
    codec(inBuffer, outBuffer, cap);
    return out;
}

template <class Compress, class Decompress>
int checkCodec(Compress compress, Decompress decompressCodec, const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        // The cap holds within one output block.
        if (decompress(decompressCodec, input, kDecompressCap).size() > kDecompressCap)
            abort();
    } catch (const kv::EStreamError&) {
    }

    QByteArray in = input;
    QByteArray packed;
    QBuffer inBuffer(&in);
    QBuffer packedBuffer(&packed);
    inBuffer.open(QIODevice::ReadOnly);
    packedBuffer.open(QIODevice::WriteOnly);
    compress(inBuffer, packedBuffer);
    if (decompress(decompressCodec, packed, input.size()) != input)
        abort();
    return 0;
}

} // namespace fuzz
