#pragma once
// An independent encoder of the tagged format for hand-built test streams: every value spelled
// out byte by byte, so that a reader is checked against the format and not against our writer.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kv::test::bytes {

QByteArray U16(int v);
QByteArray U32(uint32_t v);
QByteArray Tag(int tag);
QByteArray Int8(int v);                       // type 4
QByteArray Int32(int32_t v);                  // type 6
QByteArray Byte(int v);                       // type 3
QByteArray True();                            // type 9
QByteArray ShortAnsi(const QByteArray& text); // type 15: 1-byte length
QByteArray LongAnsi(const QByteArray& text);  // type 16: 4-byte length
QByteArray Utf16(const QString& text);        // type 17: length in code units
QByteArray Utf8(const QString& text);         // type 20
QByteArray Nested(const QByteArray& body);    // type 19 and its length, without a tag
QByteArray Nested(int tag, const QByteArray& body);
// Array block 256..511: Flags (266, 271 properties as given), 276 Count, 281 and the items
// (left out when Count is 0).
QByteArray Array(const QByteArray& flags, int count, const QByteArray& items);
// The same with the items concatenated.
QByteArray Array(const QByteArray& flags, const std::vector<QByteArray>& items);

} // namespace kv::test::bytes
