#pragma once
// A CSV file as a read-only data set. The first record holds the column names. Column types
// come from a schema where one is given and are otherwise inferred from the data: integer,
// 64-bit integer, float, date, date-time, Boolean or wide string, whichever fits every non-empty
// value of the column (an unquoted empty field is null). Inference reads the file once,
// streaming; so does counting records when the schema covers every column. Memory does not
// grow with the file beyond a seek point per 4096 records: one block of the file, one record
// and fixed-size caches of recently decoded texts and dates.
//
// The text is UTF-8 when the file starts with its byte-order mark, and otherwise as the encoding
// setting says. No byte ever becomes a replacement character: read as UTF-8, a byte that is not
// UTF-8 raises naming its line.

#include "data/csvreader.h"
#include "foundation/dataset.h"
#include "foundation/datasetparts.h"

#include <memory>
#include <utility>
#include <vector>

namespace kv {

enum class TCsvEncoding : uint8_t {
    // UTF-8 when the whole file is UTF-8, else Windows-1251. Deciding reads the whole file once
    // more: beside the type-inference pass, or before the data is read where a schema covers
    // every column.
    Auto,
    Utf8,
    Windows1251,
};

// The encoding a user names: "auto", "utf-8" or "utf8", "windows-1251" or "cp1251", without
// regard to case; false for any other name.
bool CsvEncodingFromName(QStringView name, TCsvEncoding& encoding);

// Open, it can be read in parts at once (TDataSetParts): runs of the file's lines, each part a
// data set over one run. Type inference reads the file in such runs at once too.
class TCsvDataSet : public TDataSet, public TDataSetParts {
public:
    TCsvDataSet();
    ~TCsvDataSet() override;

    // The settings may change only while the data set is closed.
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& fileName);
    // ',', ';' or '\t'; 0 (the default) picks the one that splits the first lines consistently.
    char Delimiter() const { return FDelimiter; }
    void SetDelimiter(char delimiter);
    // The delimiter in use once the definitions are read.
    char EffectiveDelimiter() const { return FEffectiveDelimiter; }
    // Text encoding (Auto by default); a UTF-8 byte-order mark always means UTF-8.
    TCsvEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TCsvEncoding encoding);
    // Column types by name (without regard to case); columns the schema leaves out are inferred.
    // A value that does not fit its schema type raises when it is read, naming line and column.
    void SetSchema(std::vector<TFieldDef> schema);
    // Layouts of date and date-time columns by name (without regard to case), in Qt's
    // date-format letters ("MMM d yyyy", "dd/MM/yyyy hh:mm"; month and day names in English):
    // a value of such a column must match its layout, else reading it raises naming line and
    // column. Columns without one take the usual forms (yyyy-mm-dd, dd.mm.yyyy, with a time).
    void SetDateLayouts(std::vector<std::pair<QString, QString>> layouts);

    std::vector<std::unique_ptr<TDataSet>> MakeParts(int count) override;

protected:
    void InternalInitFieldDefs(TFieldDefs& defs) override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalRewind() override;
    bool InternalNext() override;
    bool InternalSeek(int64_t index) override;
    int64_t InternalRecordCount() override;

    bool FieldIsNull(int fieldNo) const override;
    QVariant FieldValue(int fieldNo) const override;
    QString FieldString(int fieldNo) const override;
    int64_t FieldInteger(int fieldNo) const override;
    double FieldFloat(int fieldNo) const override;
    bool FieldBoolean(int fieldNo) const override;
    QDateTime FieldDateTime(int fieldNo) const override;
    // The field's text as the file holds it (a quoted field without its quotes): every value
    // is parsed or decoded from these bytes alone.
    bool FieldBytes(int fieldNo, TFieldBytes& bytes) const override;

private:
    struct TSeekPoint {
        int64_t Record;
        csv::TReadPosition Position;
    };
    static constexpr int64_t kSeekPointEvery = 4096;

    // A part: the settings and column types of the data set it belongs to, its run of lines.
    struct TPart {
        std::vector<TFieldDef> Defs;
        csv::TReadPosition Start;
        int64_t End = INT64_MAX;
    };
    TCsvDataSet(const TCsvDataSet& whole, const TPart& part);

    void checkClosed() const;
    // Opens Reader as openReader does, changing nothing of this data set: for the readers of
    // parts, which run at once.
    void openRunReader(csv::TReader& reader) const;
    // The reader stands at the start of a line at or after the end of its part's run (raising
    // EPartBoundaryError when after).
    bool atRunEnd(const csv::TReader& reader, int64_t end) const;
    // Opens Reader on the file with the check of the text that the encoding asks for and reads
    // the header.
    void openReader(csv::TReader& reader);
    bool readRecord(csv::TReader& reader);
    QString decode(const csv::TRawField& field) const;
    const csv::TRawField& raw(int fieldNo) const { return FCurrent[fieldNo]; }
    [[noreturn]] void badValue(int fieldNo, const char* what) const;
    [[noreturn]] void badValue(int fieldNo, const QString& what) const;

    QString FFileName;
    char FDelimiter = 0;
    char FEffectiveDelimiter = ',';
    TCsvEncoding FEncoding = TCsvEncoding::Auto;
    bool FEncodingKnown = false; // FUtf8 is decided
    bool FUtf8 = true;
    bool FStrictUtf8 = false; // UTF-8 by the setting or the byte-order mark: every read checks
    std::vector<TFieldDef> FSchema;
    std::vector<std::pair<QString, QString>> FDateLayouts;
    std::vector<QString> FColumnLayouts; // per column while open; empty: the usual forms
    int FColumnCount = 0;
    int64_t FRecordCount = -1;
    std::vector<TFieldType> FTypes;

    // Recently decoded values by their bytes, for one column: dimension columns repeat a few
    // values millions of times, and a shared QString (or a QDateTime) costs far less than
    // decoding again. An open-addressing table names the entries, which are taken in order of
    // first use; it starts small and doubles with them, so a column with few values stays in
    // the nearest cache. When MaxEntries values are held the cache starts afresh: memory stays
    // bounded whatever the file holds, and a column with more values than that still profits
    // from runs of equal ones.
    template <typename T, uint32_t MaxBytes> class TValueCache {
    public:
        static constexpr uint32_t kMaxBytes = MaxBytes;
        struct TEntry {
            uint32_t Size = UINT32_MAX; // none
            char Bytes[MaxBytes];
            T Value;
        };
        // MaxEntries at most 32768.
        void Reset(size_t maxEntries);
        // The entry holding these bytes (Hit), or the one to fill with their value: its Size
        // is none until Keep records the bytes, so a value that fails to parse stays out.
        TEntry& Find(const char* data, uint32_t size, bool& hit);
        static void Keep(TEntry& entry, const char* data, uint32_t size);

    private:
        // Find after a miss: makes room for the bytes.
        TEntry& insert(const char* data, uint32_t size, uint64_t hash, size_t slot);
        // A slot holds an entry's index in the low half and a check of its hash in the high.
        static constexpr uint32_t kEmpty = UINT32_MAX;
        static constexpr int kMinSlotBits = 4;
        void resize(int slotBits);
        std::vector<uint32_t> FSlots;
        std::vector<TEntry> FEntries;
        size_t FMaxEntries = 0;
        int FSlotBits = 0;
        int FMaxSlotBits = 0;
    };
    using TTextCache = TValueCache<QString, 48>;
    using TDateCache = TValueCache<QDateTime, 32>;
    mutable std::vector<TTextCache> FTextCache;
    mutable std::vector<TDateCache> FDateCache;
    std::vector<uint8_t> FTextColumn;
    std::vector<uint8_t> FNulls;              // of the current record, for the null test
    const csv::TRawField* FCurrent = nullptr; // the current record's fields

    std::unique_ptr<TPart> FPart; // set for a part

    std::unique_ptr<csv::TReader> FReader;
    std::vector<TSeekPoint> FSeekPoints;
    int64_t FPosition = -1; // record the reader stands on
};

} // namespace kv
