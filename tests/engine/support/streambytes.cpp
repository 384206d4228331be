/*
 * Encodes values as a type byte followed by the payload, with lengths and multi-byte numbers low
 * byte first. U16, U32 and Tag add no type byte; the other encoders build on them, and their
 * results are joined by concatenation into whole streams.
 */
#include "support/streambytes.h"

namespace kv::test::bytes {

QByteArray U16(int v) {
    // Low byte first: 276 (0x0114) becomes 14 01. Values must lie in 0..65535.
    return QByteArray(1, static_cast<char>(v & 0xFF)) + QByteArray(1, static_cast<char>(v >> 8));
}

QByteArray U32(uint32_t v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

QByteArray Tag(int tag) {
    return U16(tag);
}

QByteArray Int8(int v) {
    return QByteArray("\x04", 1) + QByteArray(1, static_cast<char>(v));
}

QByteArray Int32(int32_t v) {
    return QByteArray("\x06", 1) + U32(static_cast<uint32_t>(v));
}

QByteArray Byte(int v) {
    return QByteArray("\x03", 1) + QByteArray(1, static_cast<char>(v));
}

QByteArray True() {
    return QByteArray("\x09", 1);
}

QByteArray ShortAnsi(const QByteArray& text) {
    // The length takes one byte, so text may hold at most 255 bytes.
    return QByteArray("\x0F", 1) + QByteArray(1, static_cast<char>(text.size())) + text;
}

QByteArray LongAnsi(const QByteArray& text) {
    return QByteArray("\x10", 1) + U32(static_cast<uint32_t>(text.size())) + text;
}

QByteArray Utf16(const QString& text) {
    // Counts UTF-16 units, not bytes: "ab" gets length 2 and four bytes of text.
    QByteArray b = QByteArray("\x11", 1) + U32(static_cast<uint32_t>(text.size()));
    for (const QChar c : text)
        b += U16(c.unicode());
    return b;
}

QByteArray Utf8(const QString& text) {
    const QByteArray b = text.toUtf8();
    return QByteArray("\x14", 1) + U32(static_cast<uint32_t>(b.size())) + b;
}

QByteArray Nested(const QByteArray& body) {
    return QByteArray("\x13", 1) + U32(static_cast<uint32_t>(body.size())) + body;
}

QByteArray Nested(int tag, const QByteArray& body) {
    return Tag(tag) + Nested(body);
}

QByteArray Array(const QByteArray& flags, int count, const QByteArray& items) {
    // Count is written as given, not checked against items, and must fit Int8's single byte.
    return Tag(256) + flags + Tag(276) + Int8(count) + (count ? Tag(281) + items : QByteArray()) +
           Tag(511);
}

QByteArray Array(const QByteArray& flags, const std::vector<QByteArray>& items) {
    QByteArray all;
    for (const QByteArray& item : items)
        all += item;
    return Array(flags, static_cast<int>(items.size()), all);
}

} // namespace kv::test::bytes
