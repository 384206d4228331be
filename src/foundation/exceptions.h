#pragma once
// The library's exceptions. Every one carries a user-visible message, normally a catalogue text
// (see messages.h) with its placeholders already filled in by Format.

#include <QByteArray>
#include <QString>

#include <exception>

namespace kv {

class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& Message() const noexcept { return FMessage; }
    // UTF-8 form of Message(), valid as long as the exception lives.
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Malformed tagged stream, stream header or compressed body.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// Typed-array misuse: index out of range, duplicate item, bad count or capacity.
class EArrayError : public Exception {
public:
    using Exception::Exception;
};

// Cube definition, building, capacity and state errors.
class ECubeError : public Exception {
public:
    using Exception::Exception;
};

// Formula syntax errors; Position is the 1-based character position in the original text.
class EParseError : public Exception {
public:
    EParseError(QString message, int position) : Exception(std::move(message)), FPosition(position) {}
    int Position() const noexcept { return FPosition; }

private:
    int FPosition;
};

// Invalid operation on the cell grid (index out of range, too large, fixed rows too many).
class EInvalidGridOperation : public Exception {
public:
    using Exception::Exception;
};

// A pattern given to Format does not match its arguments.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

} // namespace kv
