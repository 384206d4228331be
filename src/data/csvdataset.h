#pragma once
// A CSV file as a read-only data set. The first record holds the column names. Column types
// come from a schema where one is given and are otherwise inferred from the data: integer,
// 64-bit integer, float, date, date-time, Boolean or wide string, whichever fits every non-empty
// value of the column (an unquoted empty field is null). Inference reads the file once,
// streaming; so does counting records when the schema covers every column. Memory does not
// grow with the file beyond a seek point per 4096 records: one block of the file, one record
// and fixed-size caches of recently decoded texts and dates.

#include "data/csvreader.h"
#include "foundation/dataset.h"

#include <memory>
#include <vector>

namespace kv {

enum class TCsvEncoding : uint8_t { Utf8, Windows1251 };

class TCsvDataSet : public TDataSet {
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
    // Text encoding; a UTF-8 byte-order mark always means UTF-8.
    TCsvEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TCsvEncoding encoding);
    // Column types by name (without regard to case); columns the schema leaves out are inferred.
    // A value that does not fit its schema type raises when it is read, naming line and column.
    void SetSchema(std::vector<TFieldDef> schema);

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

private:
    struct TSeekPoint {
        int64_t Record;
        csv::TReadPosition Position;
    };
    static constexpr int64_t kSeekPointEvery = 4096;

    void checkClosed() const;
    void openReader(csv::TReader& reader, QStringList& names);
    bool readRecord(csv::TReader& reader);
    QString decode(const csv::TRawField& field) const;
    const csv::TRawField& raw(int fieldNo) const { return FCurrent[fieldNo]; }
    [[noreturn]] void badValue(int fieldNo, const char* what) const;

    QString FFileName;
    char FDelimiter = 0;
    char FEffectiveDelimiter = ',';
    TCsvEncoding FEncoding = TCsvEncoding::Utf8;
    bool FUtf8 = true;
    std::vector<TFieldDef> FSchema;
    int FColumnCount = 0;
    int64_t FRecordCount = -1;
    std::vector<TFieldType> FTypes;

    // Recently decoded texts per text column: dimension columns repeat a few values millions of
    // times, and a shared QString costs far less than decoding again. Fixed size, so memory stays
    // bounded whatever the file holds.
    static constexpr size_t kTextCacheSize = 4096;
    static constexpr uint32_t kMaxCachedBytes = 48;
    struct TCachedText {
        uint32_t Size = UINT32_MAX; // none
        char Bytes[kMaxCachedBytes];
        QString Text;
    };
    mutable std::vector<std::vector<TCachedText>> FTextCache;
    // The same for date-time columns (a date column has a few thousand values).
    static constexpr size_t kDateCacheSize = 2048;
    static constexpr uint32_t kMaxCachedDateBytes = 32;
    struct TCachedDate {
        uint32_t Size = UINT32_MAX;
        char Bytes[kMaxCachedDateBytes];
        QDateTime Value;
    };
    mutable std::vector<std::vector<TCachedDate>> FDateCache;
    std::vector<uint8_t> FTextColumn;
    const csv::TRawField* FCurrent = nullptr; // the current record's fields

    std::unique_ptr<csv::TReader> FReader;
    std::vector<TSeekPoint> FSeekPoints;
    int64_t FPosition = -1; // record the reader stands on
};

} // namespace kv
