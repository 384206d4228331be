// links: velmora_foundation
// The stream header check on arbitrary bytes, and the decompression of the body that follows a
// valid header with the method it records, under a small cap.

#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "foundation/taggedstream.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    kv::TKvStream stream(buffer);
    // Start behind the first byte when there is one, so that "unchanged" is not just "at 0".
    const int64_t start = size > 0 && (data[0] & 1) ? 1 : 0;
    stream.Seek(start);
    uint32_t flags = 0;
    const bool ok = kv::CheckHeader(stream, flags);
    if (stream.Position() != start)
        abort();
    if (!ok)
        return 0;
    if (size - start < 12 || (flags & 0x20000) == 0 || (flags & 0xFFFF) == 0 ||
        static_cast<int32_t>(flags) < 0)
        abort();
    kv::SkipHeader(stream);
    QByteArray body;
    QBuffer out(&body);
    out.open(QIODevice::WriteOnly);
    try {
        kv::DecompressStream(static_cast<int>((flags >> 20) & 0xF), buffer, out, 1 << 22);
    } catch (const kv::EStreamError&) {
    }
    if (body.size() > (1 << 22))
        abort();
    return 0;
}
