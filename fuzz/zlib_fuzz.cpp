// links: velmora_foundation
// ZlibDecompress on arbitrary bytes under a size cap; then the input compressed and
// decompressed again must come back unchanged. The whole-buffer reader must read everything
// the streaming one reads, to the same bytes, whatever size it is told to expect.

#include "codec_fuzz.h"

#include "foundation/blockcompressor.h"

#include <zlib.h>

#include <optional>

namespace {

template <class Fn> std::optional<QByteArray> attempt(Fn fn) {
    try {
        return fn();
    } catch (const kv::EStreamError&) {
        return std::nullopt;
    }
}

void streaming(QIODevice& in, QIODevice& out, int64_t cap) {
    kv::ZlibDecompress(in, out, cap);
}

void checkReadersAgree(const QByteArray& input) {
    const int64_t cap = fuzz::kDecompressCap;
    const std::optional<QByteArray> streamed =
        attempt([&] { return fuzz::decompress(streaming, input, cap); });
    const int64_t exact = streamed ? streamed->size() : 0;
    for (int64_t hint : {int64_t{-1}, int64_t{0}, exact, exact + 1, cap, cap * 4}) {
        const std::optional<QByteArray> whole = attempt(
            [&] { return kv::ZlibDecompressBuffer(input.constData(), input.size(), hint, cap); });
        QBuffer in;
        in.setData(input);
        in.open(QIODevice::ReadOnly);
        const std::optional<QByteArray> viaPrefix = attempt([&] {
            return kv::DecompressToBuffer(3, in, cap, [&](const QByteArray&) { return hint; });
        });
        for (const std::optional<QByteArray>& result : {whole, viaPrefix}) {
            if (streamed && (!result || *result != *streamed))
                abort();
            if (result && result->size() > cap)
                abort();
        }
    }
}

// The input compressed by both deflaters, whole and with one byte damaged where the input's
// last byte says: streams that are valid, or nearly so, which arbitrary bytes seldom are.
QByteArray zlibOwn(const QByteArray& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray packed(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(data.constData()), static_cast<uLong>(data.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        abort();
    packed.resize(static_cast<qsizetype>(size));
    return packed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::checkCodec([](QIODevice& in, QIODevice& out) { kv::ZlibCompress(in, out); }, streaming,
                     data, size);
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkReadersAgree(input);
    QByteArray ours;
    {
        QByteArray in = input;
        QBuffer inBuffer(&in);
        QBuffer outBuffer(&ours);
        inBuffer.open(QIODevice::ReadOnly);
        outBuffer.open(QIODevice::WriteOnly);
        kv::ZlibCompress(inBuffer, outBuffer);
    }
    for (QByteArray packed : {ours, zlibOwn(input)}) {
        checkReadersAgree(packed);
        if (size > 0) {
            const qsizetype at = static_cast<qsizetype>((size_t{data[size - 1]} * 7919u + size) %
                                                        static_cast<size_t>(packed.size()));
            packed[at] = static_cast<char>(packed[at] ^ (data[0] | 1));
            checkReadersAgree(packed);
        }
    }
    return 0;
}
