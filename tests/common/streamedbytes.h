#pragma once
// The bytes an object writes to a tagged stream: a streamed object with options 0, a plain type
// with its own WriteStream.

#include "foundation/taggedstream.h"

#include <QBuffer>
#include <QByteArray>

#include <type_traits>

namespace kv::test {

template <class T> QByteArray StreamedBytes(const T& object) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TKvStream stream(buffer);
    if constexpr (std::is_base_of_v<TStreamedObject, T>)
        object.WriteStream(stream, 0);
    else
        object.WriteStream(stream);
    return bytes;
}

} // namespace kv::test
