/*
 * Wraps zlib's one-call functions for whole buffers. The checks are not fatal, so a failed call
 * marks the test as failed and still returns an array.
 */
#include "common/zlibreference.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace kv::test {

QByteArray ZlibDeflate(const QByteArray& data) {
    // The bound covers the worst case, so the output always fits; compress2 then replaces size
    // with the length written.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray packed(static_cast<qsizetype>(size), Qt::Uninitialized);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(data.constData()),
                        static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    packed.resize(static_cast<qsizetype>(size));
    return packed;
}

QByteArray ZlibInflate(const QByteArray& packed, qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    // Goes in as the room available and comes out as the bytes written, so a generous size is
    // trimmed below.
    uLongf got = static_cast<uLongf>(size);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(data.data()), &got,
                         reinterpret_cast<const Bytef*>(packed.constData()),
                         static_cast<uLong>(packed.size())),
              Z_OK);
    data.resize(static_cast<qsizetype>(got));
    return data;
}

} // namespace kv::test
