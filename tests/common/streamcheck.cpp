/*
 * Writes streamed objects into memory and reads them back through a TKvStream over a QBuffer. The
 * two error checks build on ReadStreamBytes and catch only EStreamError, so another exception
 * passes through to the test.
 */
#include "common/streamcheck.h"

#include "foundation/exceptions.h"

namespace kv::test {

QByteArray StreamBytes(const TStreamedObject& obj) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    TKvStream stream(buffer);
    obj.WriteStream(stream, 0);
    return bytes;
}

int64_t ReadStreamBytes(TStreamedObject& target, const QByteArray& bytes, TStreamOptions options) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TKvStream stream(buffer);
    target.ReadStream(stream, options);
    return stream.Position();
}

QString StreamReadError(TStreamedObject& target, const QByteArray& bytes) {
    try {
        ReadStreamBytes(target, bytes);
    } catch (const EStreamError& e) {
        return e.Message();
    }
    return {};
}

::testing::AssertionResult EveryTruncationFails(const TStreamedObject& source,
                                                const QString& message) {
    const QByteArray full = StreamBytes(source);
    // Goes from the empty prefix to the one lacking the last byte; each gets a fresh target, so a
    // failed read leaves nothing behind for the next.
    for (qsizetype cut = 0; cut < full.size(); ++cut) {
        const std::unique_ptr<TStreamedObject> target = source.StreamCreate();
        try {
            // A prefix that reads without raising leaves the try block and reaches the failure
            // below it.
            ReadStreamBytes(*target, full.left(cut));
        } catch (const EStreamError& e) {
            if (message.isEmpty() || e.Message() == message)
                continue;
            return ::testing::AssertionFailure()
                   << "the first " << cut << " of " << full.size() << " bytes raise \""
                   << e.Message().toStdString() << "\"";
        }
        return ::testing::AssertionFailure()
               << "the first " << cut << " of " << full.size() << " bytes read";
    }
    return ::testing::AssertionSuccess();
}

// The comma expression opens the buffer before the stream is constructed on it; this relies on the
// members' order: bytes, buffer, stream.
TStreamWriter::TStreamWriter()
    : FBuffer(&FBytes), FStream((FBuffer.open(QIODevice::ReadWrite), FBuffer)) {}

} // namespace kv::test
