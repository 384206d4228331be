// links: velmora_engine
// The cube file reader on arbitrary bytes: it must either refuse them with the library's errors
// or load a cube that saves, loads again and saves again to the same bytes; the outline read
// (info's) of bytes that load must give the loaded cube's counts.

#include "engine/korvane.h"
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

bool load(kv::TCustomKorvane& cube, const QByteArray& bytes) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    try {
        cube.LoadFromStream(in);
    } catch (const kv::Exception&) {
        return false;
    }
    return true;
}

QByteArray save(const kv::TCustomKorvane& cube) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    cube.SaveUncompressed(out);
    return bytes;
}

// The outline of Bytes, or -1 facts when it is refused.
int64_t outlineFacts(const QByteArray& bytes) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    try {
        return kv::TCustomKorvane::ReadOutline(in, {}).FactCount;
    } catch (const kv::Exception&) {
        return -1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A small file must not be able to ask for much memory through its compressed body.
    kv::SetDecompressionLimit(1 << 22);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kv::TCustomKorvane cube;
    const int64_t outlined = outlineFacts(bytes);
    if (!load(cube, bytes) || !cube.Active())
        return 0;
    if (outlined != cube.FactTable().Count())
        abort(); // info must see what a load sees
    const QByteArray first = save(cube);
    kv::TCustomKorvane again;
    if (!load(again, first))
        abort(); // what the library wrote it must read
    if (save(again) != first)
        abort();
    return 0;
}
