#pragma once
// Streaming reader of delimited text (RFC 4180): one record at a time, the file read in blocks.
// Lines without quotes are split in place; lines with quotes (and the lines a quoted line break
// continues onto) go through libcsv. Blank lines are skipped. Line breaks are LF, CR LF or a CR
// alone. The reader may check that the text is UTF-8 as it reads the blocks.

#include "data/utf8validator.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

struct csv_parser;

namespace kv::csv {

struct TRawField {
    const char* Data;
    uint32_t Size;
    bool Null; // an unquoted empty field; "" is an empty text
};

// Where a record starts in the file: what Seek needs to read from there.
struct TReadPosition {
    int64_t Offset = 0; // bytes from the start of the file
    int64_t Line = 1;   // 1-based physical line
};

class TReader {
public:
    TReader();
    ~TReader();
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;

    // Opens the file and skips a UTF-8 byte-order mark; raises EDatabaseError when it cannot,
    // and for a file that starts with the byte-order mark of UTF-16 or UTF-32.
    void Open(const QString& fileName, char delimiter);
    void Close();
    bool HasByteOrderMark() const { return FBom; }

    // Whether Next checks that the text is UTF-8 (off until set; Open and Seek keep it): set
    // before the first Next, it checks the whole file.
    void SetCheckUtf8(bool check);

    // Next ends (returns false) once the next record would start at or after this offset of
    // the file (none unless set; Seek keeps it): the end of a run of lines read on its own.
    void SetStop(int64_t offset) { FStop = offset; }

    // A record may not exceed this many bytes of the file (kMaxRecordSize unless set).
    void SetMaxRecordSize(size_t bytes) { FMaxRecordSize = bytes; }

    // Reads the next record; false at the end of the file. Raises EDatabaseError naming the
    // file, line and column for a malformed quoted field or a record beyond the size limit
    // (as soon as the limit is passed, however long the field is that passes it), and, checking
    // UTF-8, naming the line of a character that is not UTF-8 when it reads that line.
    bool Next();
    // The current record's fields, valid until the next call of Next or Seek.
    std::span<const TRawField> Fields() const { return {FFields.data(), FFieldCount}; }
    // A byte per field of the current record, nonzero where it is Null.
    const uint8_t* Nulls() const { return FNulls.data(); }
    // The current record went through the parser (it has quotes): only then may an empty field
    // be a quoted empty text rather than null.
    bool Parsed() const { return FParsed; }
    // Physical line on which the current record starts.
    int64_t Line() const { return FRecordLine; }

    // True when the next record starts on a fresh line, so that Position can be used to come
    // back to it.
    bool AtLineStart() const { return !FInRecord && FPending.empty(); }
    TReadPosition Position() const {
        return {FBufferOffset + static_cast<int64_t>(FPos), FLine + 1};
    }
    void Seek(const TReadPosition& position);

    // The delimiter among ',', ';' and tab that splits the first lines of the file most
    // consistently; ',' when none does. Raises when the file cannot be read.
    static char SniffDelimiter(const QString& fileName);

    // The limit on the size of a record unless one is set.
    static constexpr size_t kMaxRecordSize = 64u << 20;

private:
    struct TPendingRecord {
        std::string Data;
        std::vector<uint32_t> Starts;
        std::vector<uint32_t> Sizes;
        std::vector<bool> Nulls;
        int64_t Line = 0;
    };

    enum TScan { scRecord, scBlank, scSlow };
    // Splits the next line in place when the buffer holds it whole and it has no quote and no CR
    // other than the one of a CR LF; scSlow leaves the position as it was for the general path.
    TScan scanLine();
    bool readLine(const char*& line, size_t& size);
    // Splits a line that needs no parser; false when it holds a quote or a bare CR.
    bool splitFast(const char* line, size_t size);
    void feedSlow(const char* line, size_t size);
    void finishSlow();
    void takePending();
    void resetParser();
    void resetValidation();
    // Checks the bytes FBuffer[From..From+Size) just read (they end at FEnd), and the end of
    // the file (Size 0).
    void checkRead(size_t from, size_t size);
    // Lines up to FPos were consumed: raises when they hold the fault found.
    void checkConsumed() const {
        if (FBufferOffset + static_cast<int64_t>(FPos) > FFailAt) [[unlikely]]
            failUtf8();
    }
    [[noreturn]] void failUtf8() const;
    [[noreturn]] void fail(int64_t line, int64_t column, const QString& what) const;
    static void fieldCallback(void* data, size_t size, void* self);
    static void recordCallback(int terminator, void* self);

    QString FFileName;
    QFile FFile;
    char FDelimiter = ',';
    bool FBom = false;
    bool FEof = false;
    std::vector<char> FBuffer;
    size_t FPos = 0;           // next unread byte in FBuffer
    size_t FEnd = 0;           // end of the bytes read into FBuffer
    int64_t FBufferOffset = 0; // file offset of FBuffer[0]
    int64_t FLine = 0;         // physical lines consumed
    int64_t FStop = INT64_MAX;
    int64_t FRecordLine = 0;
    // The current record's fields are the first FFieldCount; the storage only grows, so that
    // splitting a line writes into it without a check per field.
    std::vector<TRawField> FFields;
    std::vector<uint8_t> FNulls; // as long as FFields
    size_t FFieldCount = 0;
    bool FParsed = false;
    void addField(const TRawField& field) {
        if (FFieldCount == FFields.size())
            growFields(1);
        FNulls[FFieldCount] = field.Null;
        FFields[FFieldCount++] = field;
    }
    void growFields(size_t more);

    bool FCheckUtf8 = false;
    bool FValidating = false; // the blocks read are checked: on, and no fault found yet
    TUtf8Validator FValidator;
    int64_t FInvalidLine = 0;
    uint8_t FInvalidByte = 0;
    int64_t FFailAt = INT64_MAX; // the offset of the fault once it is found

    size_t FMaxRecordSize = kMaxRecordSize;
    size_t FRecordBytes = 0; // bytes of the file given to libcsv for the record it builds

    csv_parser* FParser = nullptr;
    bool FInRecord = false; // libcsv holds a started record (or the start of its first field)
    TPendingRecord FBuilding;
    std::deque<TPendingRecord> FPending;
    TPendingRecord FCurrentSlow;
};

} // namespace kv::csv
