#pragma once
// Persistent objects through an in-memory tagged stream: the bytes an object writes, reading
// bytes back, hand-written streams, and the check that no truncation of a stream reads.

#include "foundation/taggedstream.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace kv::test {

// What Obj writes (begin tag .. end tag) with stream options 0.
QByteArray StreamBytes(const TStreamedObject& obj);

// Reads Bytes into Target with Options; returns where the reader stopped. Whatever the reader
// raises passes through.
int64_t ReadStreamBytes(TStreamedObject& target, const QByteArray& bytes,
                        TStreamOptions options = 0);

// Reads Bytes into Target: the message of the EStreamError that raises, empty when it reads.
QString StreamReadError(TStreamedObject& target, const QByteArray& bytes);

// A new T read from Bytes (an EStreamError passes through).
template <class T> std::unique_ptr<T> FromStreamBytes(const QByteArray& bytes) {
    auto obj = std::make_unique<T>();
    ReadStreamBytes(*obj, bytes);
    return obj;
}

// Success when every proper prefix of what Source writes, read into a fresh object of Source's
// class (StreamCreate), raises an EStreamError whose message is Message, or any EStreamError
// when Message is empty. The failure names the first prefix that did otherwise.
::testing::AssertionResult EveryTruncationFails(const TStreamedObject& source,
                                                const QString& message = {});

// A stream to write by hand the forms a reader accepts but no writer of this library makes.
class TStreamWriter {
public:
    TStreamWriter();
    TStreamWriter(const TStreamWriter&) = delete;
    TStreamWriter& operator=(const TStreamWriter&) = delete;

    TKvStream& operator*() { return FStream; }
    // What was written so far.
    QByteArray Bytes() const { return FBytes; }

private:
    QByteArray FBytes;
    QBuffer FBuffer;
    TKvStream FStream;
};

} // namespace kv::test
