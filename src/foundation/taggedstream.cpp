/*
 * Encodes and decodes the tagged byte format over a QIODevice. TKvStream sits at the bottom: it
 * moves raw little-endian bytes and bounds reads by the end of the enclosing body. The free
 * writers put a type byte in front of each payload, and the readers dispatch on that byte. A
 * nested object is read inside a TNestedScope, which narrows the shared limit and raises the
 * shared depth until the object is done. On the write side BeginNestedWrite and EndNestedWrite
 * must be called in matching pairs, innermost closed first, because the length is known only at
 * the end.
 */
#include "foundation/taggedstream.h"

#include "foundation/ansi.h"
#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"

#include <QtEndian>

#include <limits>

namespace kv {

namespace {

// Kept as a signed 64-bit value so that sizes are compared before they are narrowed to the 32-bit
// length field.
constexpr int64_t kMaxLength32 = std::numeric_limits<uint32_t>::max();

[[noreturn]] void raiseWriteError(const QIODevice& device) {
    throw EStreamError(device.errorString());
}

[[noreturn]] void raiseTagError(int64_t position, uint16_t expected) {
    throw EStreamError(Format(GetMessageText(kvInvalidTagError),
                              {static_cast<long long>(position), static_cast<int>(expected)}));
}

void writeTagIfAny(TKvStream& stream, uint16_t tag) {
    if (tag != 0)
        stream.WriteU16(tag);
}

void writeLength(TKvStream& stream, int64_t length) {
    if (length < 0 || length > kMaxLength32)
        RaiseStreamFormatError();
    stream.WriteU32(static_cast<uint32_t>(length));
}

// Reads an 8-bit string payload of type 15 or 16 (the type byte already read).
QByteArray readAnsiPayload(TKvStream& stream, uint8_t type) {
    // The short form has a one-byte length, the long form a four-byte one; reading the wrong width
    // would put the rest of the stream out of step.
    const int64_t n = type == vtShortAnsi ? stream.ReadU8() : stream.ReadU32();
    // Must come before the allocation: a damaged length near 4 GiB in a small file then raises
    // instead of reserving that much memory.
    stream.CheckCount(n, 1);
    QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
    stream.ReadRaw(bytes.data(), n);
    return bytes;
}

QString readUtf16Payload(TKvStream& stream) {
    // The stored number counts UTF-16 units, not bytes. With 5 bytes left at most 2 units fit, so
    // a count of 3 is refused.
    const int64_t n = stream.CheckCount(stream.ReadU32(), 2);
    QString text(static_cast<qsizetype>(n), Qt::Uninitialized);
    stream.ReadRaw(text.data(), n * 2);
    // The payload was copied as raw bytes in little-endian order, so a big-endian host has to swap
    // each unit before the text is usable.
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
        for (QChar& c : text)
            c = QChar(qFromLittleEndian(c.unicode()));
    }
    return text;
}

QByteArray readUtf8Payload(TKvStream& stream) {
    const int64_t n = stream.CheckCount(stream.ReadU32(), 1);
    QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
    stream.ReadRaw(bytes.data(), n);
    return bytes;
}

} // namespace

void RaiseStreamFormatError() {
    throw EStreamError(GetMessageText(kvInvalidStreamFormat));
}

void RaisePropertyError(int64_t position) {
    throw EStreamError(
        Format(GetMessageText(kvInvalidPropertyError), {static_cast<long long>(position)}));
}

// ---- TKvStream ----

TKvStream::TKvStream(QIODevice& device) : FDevice(&device) {}

int64_t TKvStream::Position() const {
    return FDevice->pos();
}

int64_t TKvStream::Limit() const {
    // The device is asked for its size on each call while no nested object is open, so the limit
    // follows a device that grows.
    return FLimit >= 0 ? FLimit : FDevice->size();
}

int64_t TKvStream::BytesLeft() const {
    const int64_t left = Limit() - Position();
    // The position can lie beyond the limit if the device was moved or cut short from outside;
    // clamping to 0 makes the size checks refuse a further read.
    return left > 0 ? left : 0;
}

void TKvStream::Seek(int64_t pos) {
    // A position equal to the limit is allowed, since TNestedScope::Finish lands exactly there
    // when an object ends its enclosing body. Only the end is bounded by the nested object;
    // seeking back before its start is possible.
    if (pos < 0 || pos > Limit() || !FDevice->seek(pos))
        RaiseStreamFormatError();
}

void TKvStream::ReadRaw(void* buffer, int64_t size) {
    // Checked before the first byte is read, so a refused request consumes nothing.
    if (size < 0 || size > BytesLeft())
        RaiseStreamFormatError();
    char* dst = static_cast<char*>(buffer);
    // A device may deliver fewer bytes than asked for, so reading goes on until the request is
    // filled. A result of 0 or -1 raises, which also keeps the loop from spinning forever.
    while (size > 0) {
        const qint64 n = FDevice->read(dst, size);
        if (n <= 0)
            RaiseStreamFormatError();
        dst += n;
        size -= n;
    }
}

void TKvStream::SkipRaw(int64_t size) {
    // The check comes first so that the addition below cannot overflow and a negative size cannot
    // move backwards.
    if (size < 0 || size > BytesLeft())
        RaiseStreamFormatError();
    Seek(Position() + size);
}

uint8_t TKvStream::ReadU8() {
    uint8_t v;
    ReadRaw(&v, 1);
    return v;
}

uint16_t TKvStream::ReadU16() {
    uchar b[2];
    ReadRaw(b, 2);
    // Assembling the value from a byte array makes the result independent of the host's byte order
    // and of alignment.
    return qFromLittleEndian<uint16_t>(b);
}

uint32_t TKvStream::ReadU32() {
    uchar b[4];
    ReadRaw(b, 4);
    return qFromLittleEndian<uint32_t>(b);
}

uint64_t TKvStream::ReadU64() {
    uchar b[8];
    ReadRaw(b, 8);
    return qFromLittleEndian<uint64_t>(b);
}

void TKvStream::WriteRaw(const void* buffer, int64_t size) {
    const char* src = static_cast<const char*>(buffer);
    // A size of 0 never touches the buffer, so an empty span or block may come with a null
    // pointer. Partial writes continue where the device stopped.
    while (size > 0) {
        const qint64 n = FDevice->write(src, size);
        if (n <= 0)
            raiseWriteError(*FDevice);
        src += n;
        size -= n;
    }
}

void TKvStream::WriteU8(uint8_t v) {
    WriteRaw(&v, 1);
}

void TKvStream::WriteU16(uint16_t v) {
    uchar b[2];
    qToLittleEndian(v, b);
    WriteRaw(b, 2);
}

void TKvStream::WriteU32(uint32_t v) {
    uchar b[4];
    qToLittleEndian(v, b);
    WriteRaw(b, 4);
}

void TKvStream::WriteU64(uint64_t v) {
    uchar b[8];
    qToLittleEndian(v, b);
    WriteRaw(b, 8);
}

int64_t TKvStream::CheckCount(int64_t count, int64_t itemSize) const {
    // Prevents a division by zero below and counts every item as at least one byte.
    if (itemSize < 1)
        itemSize = 1;
    // Dividing the bytes left avoids the overflow that multiplying count by itemSize could cause.
    // With 10 bytes left and items of 4 bytes, 10 / 4 gives 2, so a count of 3 is refused.
    if (count < 0 || count > BytesLeft() / itemSize)
        RaiseStreamFormatError();
    return count;
}

TKvStream::TNestedScope::TNestedScope(TKvStream& stream, int64_t length) : FStream(stream) {
    // All checks precede the first change to the stream: when a constructor throws, its destructor
    // does not run, so nothing would undo a half-made change. Since the length must fit in the
    // current bytes left, an inner end never lies beyond the outer one.
    if (length < 0 || length > stream.BytesLeft() || stream.FDepth >= kMaxStreamNesting)
        RaiseStreamFormatError();
    FEnd = stream.Position() + length;
    // May be -1 at the top level; restoring that value hands the limit back to the device's size.
    FOuterLimit = stream.FLimit;
    stream.FLimit = FEnd;
    ++stream.FDepth;
}

TKvStream::TNestedScope::~TNestedScope() {
    // Reached with FFinished unset when an exception unwinds the reader. No seek is made here
    // because Seek can raise, and an exception leaving a destructor ends the program.
    if (!FFinished) {
        FStream.FLimit = FOuterLimit;
        --FStream.FDepth;
    }
}

void TKvStream::TNestedScope::Finish() {
    if (FFinished)
        return;
    // Set before the seek, which may raise: the destructor then sees the scope as finished and
    // does not lower the depth a second time.
    FFinished = true;
    FStream.FLimit = FOuterLimit;
    --FStream.FDepth;
    // Reads are bounded by FEnd, so the position can only be at or before it here.
    FStream.Seek(FEnd);
}

TKvStream::TDepthScope::TDepthScope(TKvStream& stream) : FStream(stream) {
    // Uses the same counter as TNestedScope, so recorded objects and untagged trees together share
    // one nesting allowance.
    if (stream.FDepth >= kMaxStreamNesting)
        RaiseStreamFormatError();
    ++stream.FDepth;
}

// ---- Writers ----

void WriteTag(TKvStream& stream, uint16_t tag) {
    stream.WriteU16(tag);
}

void WriteInteger(TKvStream& stream, int32_t value, uint16_t tag) {
    writeTagIfAny(stream, tag);
    // The narrowest form is chosen by value: -1 takes the type byte and FF, while 200 is above 127
    // and goes out as vtInt16 with the bytes C8 00. The casts keep the two's-complement bits,
    // which ReadInteger sign-extends again.
    if (value >= -128 && value <= 127) {
        stream.WriteU8(vtInt8);
        stream.WriteU8(static_cast<uint8_t>(static_cast<int8_t>(value)));
    } else if (value >= -32768 && value <= 32767) {
        stream.WriteU8(vtInt16);
        stream.WriteU16(static_cast<uint16_t>(static_cast<int16_t>(value)));
    } else {
        stream.WriteU8(vtInt32);
        stream.WriteU32(static_cast<uint32_t>(value));
    }
}

void WriteInt64(TKvStream& stream, int64_t value, uint16_t tag) {
    if (value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max()) {
        // The tag is handed on and not written here, otherwise it would appear twice. Because
        // small values take this path, a reader of a 64-bit property must also accept the 32-bit
        // types, as ReadInt64 does.
        WriteInteger(stream, static_cast<int32_t>(value), tag);
        return;
    }
    writeTagIfAny(stream, tag);
    stream.WriteU8(vtInt64);
    stream.WriteU64(static_cast<uint64_t>(value));
}

void WriteByte(TKvStream& stream, uint8_t value, uint16_t tag) {
    writeTagIfAny(stream, tag);
    stream.WriteU8(vtByte);
    stream.WriteU8(value);
}

void WriteBoolean(TKvStream& stream, bool value, uint16_t tag) {
    writeTagIfAny(stream, tag);
    // The value lives in the type byte itself; there is no payload.
    stream.WriteU8(value ? vtTrue : vtFalse);
}

void WriteUTF8String(TKvStream& stream, QStringView text, uint16_t tag) {
    // Converted first because the length field counts UTF-8 bytes, not UTF-16 units: a single é is
    // one unit but is stored with length 2.
    const QByteArray utf8 = text.toUtf8();
    writeTagIfAny(stream, tag);
    stream.WriteU8(vtUtf8);
    writeLength(stream, utf8.size());
    stream.WriteRaw(utf8.constData(), utf8.size());
}

void WriteAnsiString(TKvStream& stream, const QByteArray& text) {
    // 255 bytes is the largest size a one-byte length can hold. An empty string still takes two
    // bytes, the type and a zero length, which agrees with the minimum item size the string arrays
    // report.
    if (text.size() < 256) {
        stream.WriteU8(vtShortAnsi);
        stream.WriteU8(static_cast<uint8_t>(text.size()));
    } else {
        stream.WriteU8(vtLongAnsi);
        writeLength(stream, text.size());
    }
    stream.WriteRaw(text.constData(), text.size());
}

void WriteIntArray(TKvStream& stream, std::span<const int32_t> values, uint16_t tag) {
    const int64_t count = static_cast<int64_t>(values.size());
    // Tested before the tag goes out, so a refused array leaves nothing in the stream.
    if (count > kMaxLength32)
        RaiseStreamFormatError();
    writeTagIfAny(stream, tag);
    stream.WriteU8(vtIntArray);
    stream.WriteU32(static_cast<uint32_t>(count));
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        stream.WriteRaw(values.data(), count * 4);
    } else {
        for (int32_t v : values)
            stream.WriteU32(static_cast<uint32_t>(v));
    }
}

void WriteBinary(TKvStream& stream, const void* buffer, int64_t size, uint16_t tag) {
    if (size < 0 || size > kMaxLength32)
        RaiseStreamFormatError();
    writeTagIfAny(stream, tag);
    stream.WriteU8(vtBinary);
    stream.WriteU32(static_cast<uint32_t>(size));
    stream.WriteRaw(buffer, size);
}

// Without a plan the length is written as 0 and patched later. In Record mode a slot is reserved
// in Lengths as well; in Replay mode the slot's recorded value is written at once. The returned
// position identifies the object to EndNestedWrite.
int64_t BeginNestedWrite(TKvStream& stream, uint16_t tag) {
    writeTagIfAny(stream, tag);
    stream.WriteU8(vtObject);
    const int64_t lengthPosition = stream.Position();
    TKvStream::TNestedLengths* plan = stream.NestedLengths();
    if (plan && plan->Mode == TKvStream::TNestedLengths::Replay) {
        // The replaying writer has opened more objects than the recording one did, so there is no
        // length to give it.
        if (plan->Next >= plan->Lengths.size())
            RaiseStreamFormatError();
        plan->Open.emplace_back(lengthPosition, plan->Next);
        stream.WriteU32(plan->Lengths[plan->Next++]);
        return lengthPosition;
    }
    if (plan) {
        // The slot is taken at the start, not at the end, so that Lengths follows the opening
        // order. If A contains B, A gets slot 0 and B slot 1, although B's length is filled in
        // first; the replay asks for them in that same order.
        plan->Open.emplace_back(lengthPosition, plan->Lengths.size());
        plan->Lengths.push_back(0);
    }
    // Record mode writes the four bytes too, so that enclosing lengths count them just as they
    // will in the second pass.
    stream.WriteU32(0);
    return lengthPosition;
}

void EndNestedWrite(TKvStream& stream, int64_t lengthPosition) {
    QIODevice& device = stream.Device();
    const int64_t end = device.pos();
    // The 4 bytes of the length field itself do not count. With the field at position 10 and the
    // end at 34, the length is 34 - 10 - 4 = 20.
    const int64_t length = end - lengthPosition - 4;
    if (length < 0 || length > kMaxLength32)
        RaiseStreamFormatError();
    if (TKvStream::TNestedLengths* plan = stream.NestedLengths()) {
        if (plan->Mode == TKvStream::TNestedLengths::Replay) {
            // The length went out at the start: the object must have come out as long again.
            if (plan->Open.empty() || plan->Open.back().first != lengthPosition ||
                plan->Lengths[plan->Open.back().second] != static_cast<uint32_t>(length))
                RaiseStreamFormatError();
            plan->Open.pop_back();
            return;
        }
        // The innermost open entry must belong to this call; a different position means that the
        // begin and end calls are not properly paired.
        if (plan->Open.empty() || plan->Open.back().first != lengthPosition)
            RaiseStreamFormatError();
        plan->Lengths[plan->Open.back().second] = static_cast<uint32_t>(length);
        plan->Open.pop_back();
        return;
    }
    if (!device.seek(lengthPosition))
        raiseWriteError(device);
    stream.WriteU32(static_cast<uint32_t>(length));
    // Returning to the end matters: the next write would otherwise overwrite the start of the
    // object's body.
    if (!device.seek(end))
        raiseWriteError(device);
}

void WriteObject(TKvStream& stream, const TStreamedObject* obj, uint16_t tag,
                 TStreamOptions options) {
    if (obj == nullptr)
        return;
    const int64_t lengthPosition = BeginNestedWrite(stream, tag);
    // An exception from here bypasses EndNestedWrite, so the object stays without its final length
    // and a plan keeps its open entry.
    obj->WriteStream(stream, options);
    EndNestedWrite(stream, lengthPosition);
}

void WriteHeader(TKvStream& stream, uint32_t& method) {
    uint32_t flags = kStreamVersion | kStreamHeaderFlag;
    // Only these three values enter the flags. Method 0x200000 gives 0x2201FF, made of the method,
    // bit 17 and version 511; 0x400000 is ignored and gives 0x201FF.
    if (method == 0x100000 || method == 0x200000 || method == 0x300000)
        flags |= method;
    stream.WriteU32(kStreamMagic);
    stream.WriteU32(flags);
    stream.WriteU32(0);
    // The caller's variable is overwritten with what the header really says, so an unsupported
    // request comes back as 0.
    method = flags & kCompressionMask;
}

// ---- Readers ----

uint16_t ReadTag(TKvStream& stream) {
    return stream.ReadU16();
}

void ExpectTag(TKvStream& stream, uint16_t tag) {
    const int64_t position = stream.Position();
    if (ReadTag(stream) != tag) {
        stream.Seek(position);
        raiseTagError(position, tag);
    }
}

uint16_t PeekTag(TKvStream& stream) {
    const int64_t position = stream.Position();
    const uint16_t tag = ReadTag(stream);
    stream.Seek(position);
    return tag;
}

uint8_t PeekValueType(TKvStream& stream) {
    const int64_t position = stream.Position();
    const uint8_t type = stream.ReadU8();
    stream.Seek(position);
    return type;
}

int32_t ReadInteger(TKvStream& stream) {
    // Taken before the type byte is consumed, so that the error can name that byte. On an
    // unexpected type the stream is left just behind it, without stepping back.
    const int64_t position = stream.Position();
    switch (stream.ReadU8()) {
    case vtInt8:
        return static_cast<int8_t>(stream.ReadU8());
    case vtInt16:
        return static_cast<int16_t>(stream.ReadU16());
    case vtInt32:
        return static_cast<int32_t>(stream.ReadU32());
    default:
        RaisePropertyError(position);
    }
}

int64_t ReadInt64(TKvStream& stream) {
    const int64_t position = stream.Position();
    if (stream.ReadU8() == vtInt64)
        return static_cast<int64_t>(stream.ReadU64());
    // Steps back over the type byte because ReadInteger reads it itself.
    stream.Seek(position);
    return ReadInteger(stream);
}

uint8_t ReadByte(TKvStream& stream) {
    const int64_t position = stream.Position();
    if (stream.ReadU8() == vtByte)
        return stream.ReadU8();
    stream.Seek(position);
    // Higher bits are dropped without an error: a stored 300 (0x12C) yields 44.
    return static_cast<uint8_t>(ReadInteger(stream));
}

bool ReadBoolean(TKvStream& stream) {
    const int64_t position = stream.Position();
    const uint8_t type = stream.ReadU8();
    if (type == vtTrue)
        return true;
    if (type == vtFalse)
        return false;
    // Leave the stream behind the whole value, so that a caller that recovers stays in step.
    stream.Seek(position);
    // For a type that has no known payload SkipValue raises the same error itself, at the same
    // position, so the line below is not reached.
    SkipValue(stream);
    RaisePropertyError(position);
}

QString ReadString(TKvStream& stream) {
    const int64_t position = stream.Position();
    const uint8_t type = stream.ReadU8();
    switch (type) {
    case vtShortAnsi:
    case vtLongAnsi:
        return AnsiToUnicode(readAnsiPayload(stream, type));
    case vtUtf16:
        return readUtf16Payload(stream);
    case vtUtf8:
        // Malformed UTF-8 does not raise: Qt puts replacement characters in its place.
        return QString::fromUtf8(readUtf8Payload(stream));
    default:
        RaisePropertyError(position);
    }
}

QByteArray ReadAnsiString(TKvStream& stream) {
    const int64_t position = stream.Position();
    const uint8_t type = stream.ReadU8();
    switch (type) {
    case vtShortAnsi:
    case vtLongAnsi:
        return readAnsiPayload(stream, type);
    case vtUtf16:
        // Unicode payloads are converted to the code page here, whereas the 8-bit forms above are
        // returned byte for byte.
        return UnicodeToAnsi(readUtf16Payload(stream));
    case vtUtf8:
        return UnicodeToAnsi(QString::fromUtf8(readUtf8Payload(stream)));
    default:
        RaisePropertyError(position);
    }
}

std::vector<int32_t> ReadIntArray(TKvStream& stream) {
    const int64_t position = stream.Position();
    if (stream.ReadU8() != vtIntArray)
        RaisePropertyError(position);
    const int64_t count = stream.CheckCount(stream.ReadU32(), 4);
    std::vector<int32_t> values(static_cast<size_t>(count));
    // Reads straight into the vector's storage; the bytes are in file order until the loop below
    // converts them on a big-endian host.
    stream.ReadRaw(values.data(), count * 4);
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
        for (int32_t& v : values)
            v = qFromLittleEndian(v);
    }
    return values;
}

int64_t ReadBinaryLength(TKvStream& stream) {
    const int64_t position = stream.Position();
    if (stream.ReadU8() != vtBinary)
        RaisePropertyError(position);
    // Leaves the position at the first byte of the block, where the caller must start reading or
    // skipping.
    return stream.CheckCount(stream.ReadU32(), 1);
}

QByteArray ReadBinary(TKvStream& stream) {
    const int64_t size = ReadBinaryLength(stream);
    QByteArray block(static_cast<qsizetype>(size), Qt::Uninitialized);
    stream.ReadRaw(block.data(), size);
    return block;
}

int64_t ReadObjectLength(TKvStream& stream) {
    const int64_t position = stream.Position();
    if (stream.ReadU8() != vtObject)
        RaisePropertyError(position);
    return stream.CheckCount(stream.ReadU32(), 1);
}

void ReadObject(TKvStream& stream, TStreamedObject& obj, TStreamOptions options) {
    const int64_t length = ReadObjectLength(stream);
    // Opened only after the length field has been read, since the scope measures its end from the
    // current position.
    TKvStream::TNestedScope scope(stream, length);
    obj.ReadStream(stream, options);
    scope.Finish();
}

void SkipValue(TKvStream& stream) {
    const int64_t position = stream.Position();
    // The high bit is masked off here only: 0x84 is skipped like vtInt8 with one payload byte,
    // whereas the typed readers compare the whole byte and would refuse it.
    const uint8_t type = stream.ReadU8() & 0x7F;
    switch (type) {
    case vtNull0:
    case vtNull1:
    case vtFalse:
    case vtTrue:
        return;
    case vtRawByte:
    case vtByte:
    case vtInt8:
        stream.SkipRaw(1);
        return;
    case vtInt16:
        stream.SkipRaw(2);
        return;
    case vtInt32:
    case vtRaw4:
        stream.SkipRaw(4);
        return;
    case vtInt64:
    case vtRaw8a:
    case vtRaw8b:
    case vtRaw8c:
        stream.SkipRaw(8);
        return;
    case vtRaw10:
        stream.SkipRaw(10);
        return;
    case vtShortAnsi:
        stream.SkipRaw(stream.ReadU8());
        return;
    case vtLongAnsi:
    case vtBinary:
    case vtObject:
    case vtUtf8:
        // An object is passed over by its recorded length without looking inside, so its own
        // nesting does not count against the depth limit.
        stream.SkipRaw(stream.ReadU32());
        return;
    case vtUtf16:
        // Widened before multiplying: a count of 0x80000000 doubled in 32 bits would wrap to 0 and
        // skip nothing, while in 64 bits it is refused as too long. The integer array below needs
        // the same care.
        stream.SkipRaw(int64_t{stream.ReadU32()} * 2);
        return;
    case vtIntArray:
        stream.SkipRaw(int64_t{stream.ReadU32()} * 4);
        return;
    default:
        RaisePropertyError(position);
    }
}

void CheckEndOfStream(TKvStream& stream) {
    // Inside a nested object the limit is that object's end, so a body that lacks its end tag is
    // caught there and not in the data that follows.
    if (stream.Position() >= stream.Limit())
        RaiseStreamFormatError();
}

int32_t ReadCount(TKvStream& stream, int64_t itemSize) {
    const int32_t count = ReadInteger(stream);
    // Checked after the count has been consumed, so only the bytes behind it are available to the
    // items: 100 items of 2 bytes need 200 more. Callers can then size memory or loops by the
    // result.
    stream.CheckCount(count, itemSize);
    return count;
}

bool CheckHeader(TKvStream& stream, uint32_t& flags) {
    // Returning here leaves flags untouched, so the caller must not use them unless it set them
    // beforehand.
    if (stream.BytesLeft() < kStreamHeaderSize)
        return false;
    const int64_t position = stream.Position();
    const uint32_t magic = stream.ReadU32();
    flags = stream.ReadU32();
    stream.Seek(position);
    // The signed cast tests that bit 31 is clear. Any non-zero version passes, not only the one
    // WriteHeader records, and the reserved field is not examined.
    return magic == kStreamMagic && static_cast<int32_t>(flags) >= 0 && (flags & 0xFFFF) != 0 &&
           (flags & kStreamHeaderFlag) != 0;
}

void SkipHeader(TKvStream& stream) {
    // Does not look at the bytes, so the position must be at the start of a header, where
    // CheckHeader leaves it.
    stream.SkipRaw(kStreamHeaderSize);
}

} // namespace kv
