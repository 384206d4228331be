#pragma once
// The zlib library's own deflate and inflate, as an independent writer and reader of the zlib
// streams that this library writes with another deflater (and that files of earlier builds hold
// as zlib itself wrote them). A zlib call that fails is a test failure.

#include <QByteArray>

namespace kv::test {

// What zlib's compress2 writes for Data at the default level.
QByteArray ZlibDeflate(const QByteArray& data);
// What zlib's uncompress reads from Packed, which must inflate to at most Size bytes.
QByteArray ZlibInflate(const QByteArray& packed, qsizetype size);

} // namespace kv::test
