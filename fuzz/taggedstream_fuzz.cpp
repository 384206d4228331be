// links: velmora_foundation
// Reads arbitrary bytes as a tree of tagged objects: every value is read with its typed reader
// or skipped, nested objects are entered. Only EStreamError may come out.

#include "foundation/exceptions.h"
#include "foundation/taggedstream.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace kv;

// An object of any class: begin tag B (a multiple of 256), properties, end tag B + 255.
class TAnyObject : public TStreamedObjectOf<TAnyObject> {
public:
    TAnyObject() { InitObject(); }
    void WriteStream(TKvStream& stream, TStreamOptions) const override {
        WriteTag(stream, 0x0100);
        WriteTag(stream, 0x01FF);
    }
    void ReadStream(TKvStream& stream, TStreamOptions options) override {
        const uint16_t begin = PeekTag(stream) & 0xFF00;
        ExpectTag(stream, begin);
        const int64_t limit = stream.Limit();
        for (;;) {
            const uint16_t tag = ReadTag(stream);
            if (tag == begin + 0xFF)
                break;
            readValue(stream, tag, options);
            if (stream.Position() > limit || stream.Limit() != limit)
                abort(); // a value escaped the bounds of its object
            CheckEndOfStream(stream);
        }
    }

private:
    static void readValue(TKvStream& stream, uint16_t tag, TStreamOptions options) {
        // Odd tags are skipped whole, even tags read by type.
        if (tag & 1) {
            SkipValue(stream);
            return;
        }
        switch (PeekValueType(stream)) {
        case vtByte:
            ReadByte(stream);
            break;
        case vtInt8:
        case vtInt16:
        case vtInt32:
            if ((tag & 0xFF) == 0x0A)
                ReadCount(stream, 4);
            else
                ReadInteger(stream);
            break;
        case vtInt64:
            ReadInt64(stream);
            break;
        case vtFalse:
        case vtTrue:
            ReadBoolean(stream);
            break;
        case vtShortAnsi:
        case vtLongAnsi:
        case vtUtf16:
        case vtUtf8:
            if (tag & 2)
                ReadAnsiString(stream);
            else
                ReadString(stream);
            break;
        case vtBinary:
            ReadBinary(stream);
            break;
        case vtIntArray:
            ReadIntArray(stream);
            break;
        case vtObject: {
            TAnyObject child;
            ReadObject(stream, child, options);
            break;
        }
        default:
            // Also the typed readers' refusal of a type they do not take.
            if (tag & 4)
                ReadBoolean(stream);
            else
                SkipValue(stream);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    kv::TKvStream stream(buffer);
    try {
        TAnyObject root;
        root.ReadStream(stream, 0);
    } catch (const kv::EStreamError&) {
    }
    if (stream.Depth() != 0)
        abort();
    return 0;
}
