#pragma once
// The tagged stream: the byte format of every persistent object, cube file and grid-state file.
//
// An object is written as its begin tag, any number of properties and its end tag (all tags are
// 16-bit little-endian). A property is a tag followed by a value: one type byte and its payload.
// Each class owns a block of 256 tags: begin tag B = k * 256, properties B + 5, B + 10, ...,
// end tag B + 255.
//
//   type  payload                               type  payload
//   0, 1  none (skipped only)                   15    u8 length n, n bytes (8-bit text)
//   2     1 byte (skipped only)                 16    u32 length n, n bytes (8-bit text)
//   3     u8                                    17    u32 length n, 2n bytes (UTF-16LE)
//   4     i8                                    18    u32 length n, n bytes (binary)
//   5     i16                                   19    u32 length n, one complete object
//   6     i32                                   20    u32 length n, n bytes (UTF-8)
//   7     i64                                   21    u32 count n, 4n bytes (i32 array)
//   8, 9  Boolean false, true                   22-127 invalid
//   10    4 bytes (skipped only)
//   11, 12, 14  8 bytes (skipped only)
//   13    10 bytes (skipped only)
//
// Stream header (start of cube and grid-state files):
//   "KVL " | flags u32 | reserved u32 (0)
//   flags: bits 0-15 library version (511), bit 17 always set, bits 20-23 compression method.
//
// Streams are QIODevices (QBuffer over a QByteArray for bodies, QFile/QSaveFile for files),
// seen through a TKvStream. The TKvStream carries what a safe reader needs beyond the device:
// the end of the enclosing body (the device's size, or the recorded end of the nested object
// being read) and the nesting depth. Every read is bounded by that end: a length, count or
// payload that does not fit in the bytes left raises EStreamError kvInvalidStreamFormat before
// anything is allocated, and a nested object can never read past its recorded length.
//
// Errors (all EStreamError, texts from the catalogue):
//   kvInvalidTagError       an expected tag differs (its position and the expected tag in hex)
//   kvInvalidPropertyError  a value of an unexpected type (the position of its type byte)
//   kvInvalidStreamFormat   truncated data, a size that does not fit, nesting deeper than
//                           kMaxStreamNesting, a bad or missing header
// A failed read leaves the objects read so far as they are; the owner discards them.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kv {

// Opaque pointer-sized value that an owner hands unchanged to the objects it writes or reads.
using TStreamOptions = std::uintptr_t;

// Value types of the tagged format.
enum TStreamValueType : uint8_t {
    vtNull0 = 0,
    vtNull1 = 1,
    vtRawByte = 2,
    vtByte = 3,
    vtInt8 = 4,
    vtInt16 = 5,
    vtInt32 = 6,
    vtInt64 = 7,
    vtFalse = 8,
    vtTrue = 9,
    vtRaw4 = 10,
    vtRaw8a = 11,
    vtRaw8b = 12,
    vtRaw10 = 13,
    vtRaw8c = 14,
    vtShortAnsi = 15,
    vtLongAnsi = 16,
    vtUtf16 = 17,
    vtBinary = 18,
    vtObject = 19,
    vtUtf8 = 20,
    vtIntArray = 21
};

inline constexpr uint32_t kStreamMagic = 0x204C564B; // "KVL " read as a little-endian u32
inline constexpr uint32_t kStreamVersion = 511;
inline constexpr uint32_t kStreamHeaderFlag = 0x20000;
inline constexpr uint32_t kCompressionMask = 0xF00000;
inline constexpr int kStreamHeaderSize = 12;
// Deeper nesting of objects in a file is a format error (guards the reader's stack).
inline constexpr int kMaxStreamNesting = 256;

// A random-access QIODevice seen as a tagged stream. Not owning; the device must be open and
// must outlive this object. Writing nested objects needs a seekable device (the length is patched).
// One TKvStream per device at a time: it caches nothing of the device's data, but its bounds are
// only meaningful while nobody else moves the device's position.
class TKvStream {
public:
    explicit TKvStream(QIODevice& device);
    TKvStream(const TKvStream&) = delete;
    TKvStream& operator=(const TKvStream&) = delete;

    QIODevice& Device() const { return *FDevice; }
    int64_t Position() const;
    // Moves to Pos; raises kvInvalidStreamFormat when Pos lies outside 0..Limit().
    void Seek(int64_t pos);
    // End of the enclosing body: the recorded end of the innermost nested object being read,
    // else the device's size.
    int64_t Limit() const;
    // Bytes between the position and Limit(), never negative.
    int64_t BytesLeft() const;
    // Current nesting depth of objects being read (0 at the top level).
    int Depth() const { return FDepth; }

    // Raw little-endian primitives, bounded by Limit(); a short read raises
    // kvInvalidStreamFormat. Writes raise EStreamError with the device's error on failure.
    void ReadRaw(void* buffer, int64_t size);
    void SkipRaw(int64_t size);
    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    uint64_t ReadU64();
    void WriteRaw(const void* buffer, int64_t size);
    void WriteU8(uint8_t v);
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteU64(uint64_t v);

    // Raises kvInvalidStreamFormat unless Count items of at least ItemSize bytes each (64-bit
    // arithmetic; Count < 0 is refused) fit in BytesLeft(). Returns Count.
    int64_t CheckCount(int64_t count, int64_t itemSize) const;

    // Reading inside a nested object of Length bytes starting at the position: while the scope
    // lives, Limit() is that object's end and Depth() is one more (past kMaxStreamNesting it
    // raises kvInvalidStreamFormat). Length is checked against the bytes left first. Finish()
    // on the normal path moves to the recorded end, so the reader continues there whatever the
    // object read; the destructor (on an exception) only restores the outer bounds.
    class TNestedScope {
    public:
        TNestedScope(TKvStream& stream, int64_t length);
        ~TNestedScope();
        TNestedScope(const TNestedScope&) = delete;
        TNestedScope& operator=(const TNestedScope&) = delete;
        // Restores the outer bounds and moves to the recorded end.
        void Finish();

    private:
        TKvStream& FStream;
        int64_t FEnd;
        int64_t FOuterLimit;
        bool FFinished = false;
    };

    // Only the depth, for untagged item sequences and recursive trees that nest without a
    // recorded length (an object list's items, node trees).
    class TDepthScope {
    public:
        explicit TDepthScope(TKvStream& stream);
        ~TDepthScope() { --FStream.FDepth; }
        TDepthScope(const TDepthScope&) = delete;
        TDepthScope& operator=(const TDepthScope&) = delete;

    private:
        TKvStream& FStream;
    };

    // The lengths of the nested objects a writer writes, for writing to a device that cannot
    // seek back (a stream compressed as it is written). A first pass over a counting device in
    // Record mode notes every nested length at EndNestedWrite; the second pass, the same writer
    // over the real device in Replay mode, writes each length at BeginNestedWrite and patches
    // nothing. A second pass whose nested objects come out longer or shorter than in the first
    // raises kvInvalidStreamFormat where the first of them ends. Start each pass with Open
    // empty (and Next 0 for Replay).
    struct TNestedLengths {
        enum TMode { Record, Replay };
        TMode Mode = Record;
        std::vector<uint32_t> Lengths; // in the order of the BeginNestedWrite calls
        // The open objects, as (length position, index into Lengths).
        std::vector<std::pair<int64_t, size_t>> Open;
        size_t Next = 0; // Replay: the next length to write
    };
    // Not owning; null (the default) writes placeholders and patches them.
    void SetNestedLengths(TNestedLengths* lengths) { FNestedLengths = lengths; }
    TNestedLengths* NestedLengths() const { return FNestedLengths; }

private:
    QIODevice* FDevice;
    int64_t FLimit = -1; // -1: the device's size
    int FDepth = 0;
    TNestedLengths* FNestedLengths = nullptr;
};

// Base of every persistent object.
//
// Construction: C++ does not dispatch virtual calls from a base constructor, so the constructor
// of every concrete class calls its own InitObject() (which calls its base's first). A reader
// starts from those defaults (which are 0 for every property a writer leaves out when 0).
class TStreamedObject {
public:
    TStreamedObject() = default;
    virtual ~TStreamedObject() = default;

    // Sets the fields to their defaults. Empty here.
    virtual void InitObject() {}
    // A new, default-initialised object of the same dynamic class. A reader that knows an item
    // class only by a sample (the item class of an object list) creates items through this.
    virtual std::unique_ptr<TStreamedObject> StreamCreate() const = 0;
    // Writes the complete object (begin tag .. end tag).
    virtual void WriteStream(TKvStream& stream, TStreamOptions options) const = 0;
    // Reads the complete object into this existing object, which has its defaults.
    virtual void ReadStream(TKvStream& stream, TStreamOptions options) = 0;

protected:
    TStreamedObject(const TStreamedObject&) = default;
    TStreamedObject& operator=(const TStreamedObject&) = default;
};

// Implements StreamCreate for a concrete class T: `class TFoo : public
// TStreamedObjectOf<TFoo, TBase>`. T must be default-constructible.
template <class T, class Base = TStreamedObject> class TStreamedObjectOf : public Base {
public:
    using Base::Base;
    std::unique_ptr<TStreamedObject> StreamCreate() const override { return std::make_unique<T>(); }
};

// ---- Writers. Each writes Tag first when Tag is not 0. ----

void WriteTag(TKvStream& stream, uint16_t tag);
// Type 4, 5 or 6: the narrowest that holds Value.
void WriteInteger(TKvStream& stream, int32_t value, uint16_t tag);
// Type 7 when Value lies outside the 32-bit range, else as WriteInteger.
void WriteInt64(TKvStream& stream, int64_t value, uint16_t tag);
void WriteByte(TKvStream& stream, uint8_t value, uint16_t tag);
// Type 9 for true, 8 for false.
void WriteBoolean(TKvStream& stream, bool value, uint16_t tag);
// Type 20: all text of the library is written this way.
void WriteUTF8String(TKvStream& stream, QStringView text, uint16_t tag);
// No tag: 8-bit text (already in the ANSI code page) as type 15 below 256 bytes, else type 16.
void WriteAnsiString(TKvStream& stream, const QByteArray& text);
// Type 21.
void WriteIntArray(TKvStream& stream, std::span<const int32_t> values, uint16_t tag);
// Type 18. Size above 4 GiB - 1 raises kvInvalidStreamFormat (the length field is 32-bit).
void WriteBinary(TKvStream& stream, const void* buffer, int64_t size, uint16_t tag);
// Nothing when Obj is null; else Tag, type 19, the length, Obj->WriteStream, with the length
// patched to the bytes written after the length field. Needs a seekable device.
void WriteObject(TKvStream& stream, const TStreamedObject* obj, uint16_t tag,
                 TStreamOptions options);
// For nested objects that are not a TStreamedObject: BeginNestedWrite writes Tag (when not 0),
// type 19 and a length placeholder and returns the placeholder's position; EndNestedWrite
// patches it and returns to the end (with TKvStream::TNestedLengths set, they record or replay
// the lengths instead, see there).
int64_t BeginNestedWrite(TKvStream& stream, uint16_t tag);
void EndNestedWrite(TKvStream& stream, int64_t lengthPosition);
// The 12-byte header. Method holds a method already shifted into place (0x100000, 0x200000 or
// 0x300000); any other value records method 0. Method receives what was recorded.
void WriteHeader(TKvStream& stream, uint32_t& method);

// ---- Readers. The property tag has been read by the caller unless said otherwise. ----

// Reads a tag; when it differs from Tag, steps back over it and raises kvInvalidTagError.
void ExpectTag(TKvStream& stream, uint16_t tag);
// The next tag, without consuming it.
uint16_t PeekTag(TKvStream& stream);
uint16_t ReadTag(TKvStream& stream);
// The next type byte, without consuming it.
uint8_t PeekValueType(TKvStream& stream);
// Types 4, 5, 6, sign-extended; any other type raises kvInvalidPropertyError at the type byte.
int32_t ReadInteger(TKvStream& stream);
// Type 7, else as ReadInteger.
int64_t ReadInt64(TKvStream& stream);
// Type 3, else ReadInteger truncated to 8 bits.
uint8_t ReadByte(TKvStream& stream);
// 8 gives false, 9 true. Any other type is skipped with its payload (the stream stays in step)
// and raises kvInvalidPropertyError at its type byte.
bool ReadBoolean(TKvStream& stream);
// Types 15, 16 (8-bit, from the ANSI code page), 17 (UTF-16LE), 20 (UTF-8).
QString ReadString(TKvStream& stream);
// The same four types, as 8-bit text in the ANSI code page.
QByteArray ReadAnsiString(TKvStream& stream);
// Type 21.
std::vector<int32_t> ReadIntArray(TKvStream& stream);
// Type 18: the whole block, read with one copy.
QByteArray ReadBinary(TKvStream& stream);
// Type 18 for a caller that reads into its own memory: returns the length (checked against the
// bytes left); the caller then reads exactly that many bytes (ReadRaw) or skips them.
int64_t ReadBinaryLength(TKvStream& stream);
// Type 19: reads Obj->ReadStream inside the recorded length (see TNestedScope) and continues
// at the recorded end.
void ReadObject(TKvStream& stream, TStreamedObject& obj, TStreamOptions options);
// Type 19 for a caller that reads the object itself: returns its length, checked against the
// bytes left; open a TNestedScope over it.
int64_t ReadObjectLength(TKvStream& stream);
// Reads a type byte and skips its payload, using only the low 7 bits of the type; 22-127
// raise kvInvalidPropertyError.
void SkipValue(TKvStream& stream);
// Raises kvInvalidStreamFormat when the position has reached Limit(). Every reader calls it
// after each property (the end tag has not been read yet).
void CheckEndOfStream(TKvStream& stream);
// A count property: ReadInteger, refused (kvInvalidStreamFormat) when negative or when Count
// items of at least ItemSize bytes do not fit in the bytes left.
int32_t ReadCount(TKvStream& stream, int64_t itemSize);

// The stream errors, for readers of later classes: kvInvalidStreamFormat, and
// kvInvalidPropertyError naming the position of the offending type byte.
[[noreturn]] void RaiseStreamFormatError();
[[noreturn]] void RaisePropertyError(int64_t position);

// True when 12 bytes remain, the magic matches, and the flags are non-negative with a non-zero
// version and bit 17 set; Flags receives the flags when the 12 bytes are there. The position
// is unchanged in every case.
bool CheckHeader(TKvStream& stream, uint32_t& flags);
void SkipHeader(TKvStream& stream);

} // namespace kv
