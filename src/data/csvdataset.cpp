/*
 * Reads a CSV file as a data set. InternalInitFieldDefs comes first: it reads the header and,
 * where the schema leaves a column's type open, all the records, and it settles the encoding, the
 * column count and the types that opening and the field getters rely on. InternalNext then steps
 * the reader one record at a time, and the getters parse the raw bytes of the current record on
 * demand, with a cache per text and date column. MakeParts divides an open data set into several
 * that read one run of the file each, and atRunEnd checks that a run stopped exactly at its cut.
 */
#include "data/csvdataset.h"

#include "data/csvsplit.h"
#include "data/csvvalues.h"
#include "foundation/ansi.h"
#include "foundation/workerthreads.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <future>

namespace kv {

// Compares without regard to case. For an unknown name the encoding is left untouched.
bool CsvEncodingFromName(QStringView name, TCsvEncoding& encoding) {
    static const struct {
        const char* Name;
        TCsvEncoding Encoding;
    } kNames[] = {{"auto", TCsvEncoding::Auto},
                  {"utf-8", TCsvEncoding::Utf8},
                  {"utf8", TCsvEncoding::Utf8},
                  {"windows-1251", TCsvEncoding::Windows1251},
                  {"cp1251", TCsvEncoding::Windows1251}};
    for (const auto& n : kNames)
        if (name.compare(QLatin1String(n.Name), Qt::CaseInsensitive) == 0) {
            encoding = n.Encoding;
            return true;
        }
    return false;
}

TCsvDataSet::TCsvDataSet() = default;

// Takes over what the whole data set has already settled, so a part neither sniffs the delimiter
// nor infers types or encoding again. The effective delimiter becomes the set one for that reason.
TCsvDataSet::TCsvDataSet(const TCsvDataSet& whole, const TPart& part)
    : FFileName(whole.FFileName), FDelimiter(whole.FEffectiveDelimiter),
      FEffectiveDelimiter(whole.FEffectiveDelimiter), FEncoding(whole.FEncoding),
      FEncodingKnown(true), FUtf8(whole.FUtf8), FStrictUtf8(whole.FStrictUtf8),
      FSchema(whole.FSchema), FDateLayouts(whole.FDateLayouts), FColumnCount(whole.FColumnCount),
      FTypes(whole.FTypes), FPart(std::make_unique<TPart>(part)) {
    SetName(whole.Name());
}

// Returns an empty list when there is nothing to divide: the data set is closed or itself a part,
// fewer than two parts are wanted, or the file yields fewer than two runs. The parts are returned
// unopened.
std::vector<std::unique_ptr<TDataSet>> TCsvDataSet::MakeParts(int count) {
    std::vector<std::unique_ptr<TDataSet>> parts;
    if (!Active() || FPart || FSeekPoints.empty() || count < 2)
        return parts;
    // The first seek point is the position of the first record, so the header belongs to no run.
    const std::vector<csv::TFileRun> runs =
        csv::SplitFile(FFileName, FSeekPoints.front().Position, count, csv::MinRunBytes());
    if (runs.size() < 2)
        return parts;
    // One description is reused for all runs; the constructor copies it, so changing Start and End
    // later does not reach the parts already made.
    TPart part;
    for (int i = 0; i < FieldDefs().Count(); ++i)
        part.Defs.push_back(FieldDefs()[i]);
    for (const csv::TFileRun& run : runs) {
        part.Start = run.Start;
        part.End = run.End;
        parts.push_back(std::unique_ptr<TDataSet>(new TCsvDataSet(*this, part)));
    }
    return parts;
}

// Changes no member of the data set, unlike openReader, so several threads may call it at once. It
// leaves the reader on the header; the caller must still seek to its run and set the stop.
void TCsvDataSet::openRunReader(csv::TReader& reader) const {
    reader.Open(FFileName, FEffectiveDelimiter);
    reader.SetCheckUtf8(FUtf8 && FStrictUtf8);
    if (!reader.Next())
        throw EDatabaseError(QStringLiteral("%1: the file has no header line").arg(FFileName));
}

// Called once a run has no more records. With the cut at offset 1000, a reader standing at 1000
// ended properly, while one at 1040 read a record that began before the cut and finished after it,
// so the next run started inside that record. The exception type lets the caller tell a bad cut
// from bad data.
bool TCsvDataSet::atRunEnd(const csv::TReader& reader, int64_t end) const {
    if (!reader.AtLineStart())
        return false;
    const csv::TReadPosition at = reader.Position();
    if (at.Offset < end)
        return false;
    if (at.Offset > end)
        throw EPartBoundaryError(
            QStringLiteral("%1: line %2: a record runs on across a cut of the file")
                .arg(FFileName)
                .arg(at.Line));
    return true;
}

// Closed here, while this class's own members and overrides still exist; in the base destructor
// they would be gone.
TCsvDataSet::~TCsvDataSet() {
    Close();
}

// Guards the setters: the reader, types and caches of an open data set were built from the
// settings and would no longer match them.
void TCsvDataSet::checkClosed() const {
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
}

void TCsvDataSet::SetFileName(const QString& fileName) {
    checkClosed();
    FFileName = fileName;
    // -1 means not counted yet. The count belongs to one file read with one delimiter.
    FRecordCount = -1;
    FieldDefsChanged();
}

void TCsvDataSet::SetDelimiter(char delimiter) {
    checkClosed();
    // Zero is accepted and means that the delimiter is sniffed from the file.
    if (delimiter != 0 && delimiter != ',' && delimiter != ';' && delimiter != '\t')
        throw EDatabaseError(
            QStringLiteral("Unsupported CSV delimiter '%1'").arg(QLatin1Char(delimiter)));
    FDelimiter = delimiter;
    FRecordCount = -1;
    FieldDefsChanged();
}

void TCsvDataSet::SetEncoding(TCsvEncoding encoding) {
    checkClosed();
    FEncoding = encoding;
    FieldDefsChanged();
}

void TCsvDataSet::SetSchema(std::vector<TFieldDef> schema) {
    checkClosed();
    FSchema = std::move(schema);
    FieldDefsChanged();
}

// The field definitions stay valid, because layouts do not affect types or sizes; InternalOpen
// matches them to the columns by name.
void TCsvDataSet::SetDateLayouts(std::vector<std::pair<QString, QString>> layouts) {
    checkClosed();
    FDateLayouts = std::move(layouts);
}

// The result depends on FUtf8, so text decoded before the encoding is settled may have to be
// decoded again, as the column names are.
QString TCsvDataSet::decode(const csv::TRawField& field) const {
    if (FUtf8)
        return QString::fromUtf8(field.Data, static_cast<qsizetype>(field.Size));
    return AnsiToUnicode(QByteArrayView(field.Data, static_cast<qsizetype>(field.Size)),
                         TAnsiCodePage::Windows1251);
}

// Opens the reader and leaves it on the header, whose fields the caller can read at once. It also
// updates the effective delimiter and perhaps the encoding, so it must not run on several threads;
// openRunReader is there for that.
void TCsvDataSet::openReader(csv::TReader& reader) {
    if (FFileName.isEmpty())
        throw EDatabaseError(QStringLiteral("No CSV file name given"));
    FEffectiveDelimiter = FDelimiter ? FDelimiter : csv::TReader::SniffDelimiter(FFileName);
    reader.Open(FFileName, FEffectiveDelimiter);
    // A byte order mark overrides the encoding that was set, and makes invalid UTF-8 an error.
    if (reader.HasByteOrderMark()) {
        FUtf8 = FStrictUtf8 = true;
        FEncodingKnown = true;
    }
    // UTF-8 decided from the whole file is not checked again.
    reader.SetCheckUtf8(FUtf8 && FStrictUtf8);
    if (!reader.Next())
        throw EDatabaseError(QStringLiteral("%1: the file has no header line").arg(FFileName));
}

// False means the end of the file or run. The column in the message is the first one missing or
// surplus: with 5 expected, 3 found gives column 4 and 7 found gives column 6. Only the reader
// changes, which allows parallel calls with separate readers.
bool TCsvDataSet::readRecord(csv::TReader& reader) {
    if (!reader.Next())
        return false;
    const auto count = static_cast<int>(reader.Fields().size());
    if (count != FColumnCount)
        throw EDatabaseError(QStringLiteral("%1: line %2, column %3: expected %4 fields, found %5")
                                 .arg(FFileName)
                                 .arg(reader.Line())
                                 .arg(std::min(count, FColumnCount) + 1)
                                 .arg(FColumnCount)
                                 .arg(count));
    return true;
}

namespace {

// What inference learnt of one column so far.
struct TColumnScan {
    int SchemaType = -1; // none: inferred
    int Size = 0;        // characters as UTF-8
    int Bytes = 0;       // characters as Windows-1251
    // One bit for each shape that all the values so far could have. It starts with all bits set
    // and values can only clear them; once it is 0, no further value needs classifying.
    uint8_t Kinds = 0xFF;
    // Stays false for a column of empty values, whose Kinds still has all its bits and would
    // otherwise look like a perfect match for every shape.
    bool Seen = false;
};

// Widens the sizes and narrows the shapes of the columns by one record. Columns and fields are
// walked in step, so their numbers must agree, which readRecord has checked.
void scanRecord(std::span<const csv::TRawField> fields, std::vector<TColumnScan>& columns,
                bool decimalComma) {
    TColumnScan* column = columns.data();
    for (size_t i = 0; i < fields.size(); ++i, ++column) {
        const csv::TRawField& f = fields[i];
        // An empty field says nothing about the type, and a column typed by the schema is not
        // inferred.
        if (column->SchemaType >= 0 || f.Size == 0)
            continue;
        column->Seen = true;
        const auto bytes = static_cast<int>(f.Size);
        column->Bytes = std::max(column->Bytes, bytes);
        // The quick way for the common case: a value that rules out none of the remaining shapes
        // needs no full classification.
        if (column->Kinds != 0 && csv::KeepsKinds(f.Data, f.Size, column->Kinds)) {
            // Those shapes are ASCII: as many characters as bytes.
            column->Size = std::max(column->Size, bytes);
            continue;
        }
        // A text has no more characters than bytes: only a longer one can widen.
        if (bytes > column->Size)
            column->Size = std::max(column->Size, csv::CharacterCount(f.Data, f.Size, true));
        // For example, a column of whole numbers loses its integer shape at the first value with a
        // fraction and does not get it back.
        if (column->Kinds != 0)
            column->Kinds &= csv::ClassifyValue(f.Data, f.Size, decimalComma);
    }
}

} // namespace

// The order matters: provisional encoding, header, schema types, scan of the records, final
// encoding, and only then the names and sizes, which depend on it.
void TCsvDataSet::InternalInitFieldDefs(TFieldDefs& defs) {
    // A part has its definitions from the whole data set and reads nothing.
    if (FPart) {
        for (const TFieldDef& d : FPart->Defs)
            defs.Add(d.Name, d.DataType, d.Size, d.Required);
        return;
    }
    // An automatic encoding starts as UTF-8 that is neither known nor strict. This must precede
    // openReader, which replaces it when it finds a byte order mark.
    FEncodingKnown = FEncoding != TCsvEncoding::Auto;
    FUtf8 = FEncoding != TCsvEncoding::Windows1251;
    FStrictUtf8 = FEncoding == TCsvEncoding::Utf8;
    csv::TReader reader;
    openReader(reader);
    std::vector<std::string> header;
    // The header is copied as bytes because the reader moves on before the names are decoded for
    // the last time. A purely ASCII header reads the same in both encodings, so it can be matched
    // to the schema before the encoding is known.
    bool asciiHeader = true;
    for (const csv::TRawField& f : reader.Fields()) {
        header.emplace_back(f.Data, f.Size);
        for (const char c : header.back())
            asciiHeader = asciiHeader && static_cast<unsigned char>(c) < 0x80;
    }
    FColumnCount = static_cast<int>(header.size());
    auto decideNow = [&] {
        FUtf8 = csv::FindInvalidUtf8(FFileName) < 0;
        FEncodingKnown = true;
    };
    // The schema names columns by their decoded names.
    if (!FEncodingKnown && !asciiHeader && !FSchema.empty())
        decideNow();
    // The header a,,A gives the names a, Field2 and A2: an empty name takes its position, and a
    // repeated one, compared without regard to case, takes the first free number from 2.
    auto names = [&] {
        QStringList list;
        for (const std::string& bytes : header) {
            QString name =
                decode(csv::TRawField{bytes.data(), static_cast<uint32_t>(bytes.size()), false})
                    .trimmed();
            if (name.isEmpty())
                name = QStringLiteral("Field%1").arg(list.size() + 1);
            // Two columns of one name would make the second unreachable by name.
            const QString base = name;
            for (int n = 2; list.contains(name, Qt::CaseInsensitive); ++n)
                name = base + QString::number(n);
            list.append(name);
        }
        return list;
    };

    std::vector<TColumnScan> columns(header.size());
    bool infer = false;
    {
        const QStringList columnNames = names();
        for (qsizetype i = 0; i < columnNames.size(); ++i) {
            TColumnScan& column = columns[static_cast<size_t>(i)];
            for (const TFieldDef& def : FSchema)
                if (def.Name.compare(columnNames[i], Qt::CaseInsensitive) == 0) {
                    column.SchemaType = def.DataType;
                    // The schema's size is used for both encodings, as no value of this column is
                    // measured.
                    column.Size = column.Bytes = def.Size;
                }
            infer = infer || column.SchemaType < 0;
        }
    }
    // With no column to infer there is no pass over the records for the check to run beside.
    if (!FEncodingKnown && !infer)
        decideNow();

    // Undecided, the whole file is checked meanwhile, beside the pass: a thread of its own reads
    // it several times faster than the pass. Leaving early stops it.
    std::atomic<bool> stopCheck{false};
    // Declared after the stop flag and before the guard. Locals are destroyed in reverse order, so
    // the guard stops and awaits the thread while the flag it reads still exists.
    std::future<int64_t> check;
    // Also runs when an exception leaves the method. After check.get() the future is no longer
    // valid and there is nothing to wait for.
    const auto waitForCheck = qScopeGuard([&] {
        stopCheck = true;
        if (check.valid())
            check.wait();
    });
    if (!FEncodingKnown)
        check = std::async(std::launch::async, [this, &stopCheck] {
            return csv::FindInvalidUtf8(FFileName, 1, &stopCheck);
        });

    FRecordCount = -1;
    if (infer) {
        // A comma can be a decimal separator only where it does not separate the fields.
        const bool decimalComma = FEffectiveDelimiter != ',';
        // The file is read in runs at once where it is big enough; each run's columns are
        // scanned apart and merged, which gives what one scan of the file gives.
        bool scanned = false;
        // The runs start where the reader stands, right after the header, so that place must be
        // the start of a line.
        if (WorkerThreadCount() > 1 && reader.AtLineStart()) {
            const std::vector<csv::TFileRun> runs = csv::SplitFile(
                FFileName, reader.Position(), 4 * WorkerThreadCount(), csv::MinRunBytes());
            if (runs.size() >= 2) {
                // Each run starts from a copy of the columns, schema types included, and writes
                // only its own elements of these vectors.
                std::vector<std::vector<TColumnScan>> scans(runs.size(), columns);
                std::vector<int64_t> counts(runs.size(), 0);
                std::vector<std::exception_ptr> errors(runs.size());
                // Index of the earliest run that failed, INT64_MAX for none. Its error is the one
                // that counts, since one pass through the file would meet it first.
                std::atomic<int64_t> firstError{INT64_MAX};
                ParallelFor(static_cast<int64_t>(runs.size()), [&](int64_t k) {
                    const auto i = static_cast<size_t>(k);
                    try {
                        csv::TReader runReader;
                        openRunReader(runReader);
                        runReader.Seek(runs[i].Start);
                        runReader.SetStop(runs[i].End);
                        int64_t records = 0;
                        while (readRecord(runReader)) {
                            // Looked at once in 4096 records, to keep the shared variable out of
                            // the inner loop.
                            if ((++records & 4095) == 0 && firstError.load() < k)
                                return; // an earlier run failed: this one does not count
                            scanRecord(runReader.Fields(), scans[i], decimalComma);
                        }
                        // Only the exception matters here: it shows that the run's last record
                        // crossed the cut.
                        atRunEnd(runReader, runs[i].End);
                        counts[i] = records;
                    } catch (...) {
                        errors[i] = std::current_exception();
                        int64_t seen = firstError.load();
                        // Lowers firstError to k unless a smaller index is already there. A failed
                        // exchange reloads seen, so the comparison is made again with the current
                        // value.
                        while (k < seen && !firstError.compare_exchange_weak(seen, k)) {
                        }
                    }
                });
                const int64_t failed = firstError.load();
                bool resplit = false;
                if (failed != INT64_MAX) {
                    // A record across a cut does not mean bad data: the file is then read in one
                    // pass. Other errors leave the method. Runs after a bad cut may have failed
                    // only because of it, which is another reason to judge by the earliest run.
                    try {
                        std::rethrow_exception(errors[static_cast<size_t>(failed)]);
                    } catch (const EPartBoundaryError&) {
                        resplit = true; // read in one below
                    }
                }
                // Maximum, bitwise and, and logical or give the same result in whatever order
                // records are combined: widths 3 and 7 from two runs make 7, and a shape survives
                // only if both runs allow it.
                if (!resplit) {
                    int64_t records = 0;
                    for (size_t i = 0; i < runs.size(); ++i) {
                        records += counts[i];
                        for (size_t c = 0; c < columns.size(); ++c) {
                            TColumnScan& to = columns[c];
                            const TColumnScan& from = scans[i][c];
                            to.Size = std::max(to.Size, from.Size);
                            to.Bytes = std::max(to.Bytes, from.Bytes);
                            to.Kinds &= from.Kinds;
                            to.Seen = to.Seen || from.Seen;
                        }
                    }
                    FRecordCount = records;
                    scanned = true;
                }
            }
        }
        // The reader still stands after the header, because the runs used readers of their own,
        // and a failed attempt has merged nothing into the columns.
        if (!scanned) {
            int64_t records = 0;
            while (readRecord(reader)) {
                ++records;
                scanRecord(reader.Fields(), columns, decimalComma);
            }
            FRecordCount = records;
        }
    }
    if (!FEncodingKnown) {
        // Waits for the check to finish. A negative result means no invalid UTF-8 was found;
        // otherwise the text is taken as Windows-1251.
        FUtf8 = check.get() < 0;
        FEncodingKnown = true;
    }

    // Decoded again, since the encoding may have changed from the provisional one.
    const QStringList columnNames = names();
    FTypes.clear();
    for (qsizetype i = 0; i < columnNames.size(); ++i) {
        const TColumnScan& column = columns[static_cast<size_t>(i)];
        const TFieldType type = column.SchemaType >= 0 ? static_cast<TFieldType>(column.SchemaType)
                                                       : csv::ColumnType(column.Kinds, column.Seen);
        int size = 0;
        // The width was measured in both encodings during the scan because the final one was not
        // known then. A text column is at least one character wide, even if it had no values.
        if (FieldStorage(type) == TFieldStorage::Text)
            size = std::max(FUtf8 ? column.Size : column.Bytes, 1);
        FTypes.push_back(type);
        defs.Add(columnNames[i], type, size);
    }
}

// Needs the field definitions to be ready. It sets up the reader, the first seek point and the
// arrays that hold one entry per column, and leaves the position before the first record.
void TCsvDataSet::InternalOpen() {
    FReader = std::make_unique<csv::TReader>();
    if (FPart)
        openRunReader(*FReader);
    else
        openReader(*FReader);
    // The file may have been replaced after its definitions were read; types and caches are
    // addressed by column number and would not fit another header.
    if (static_cast<int>(FReader->Fields().size()) != FColumnCount)
        throw EDatabaseError(
            QStringLiteral("%1: the header changed since it was read").arg(FFileName));
    if (FPart) {
        FReader->Seek(FPart->Start);
        FReader->SetStop(FPart->End);
    }
    FSeekPoints.clear();
    // Record 0 is the first seek point. While the data set is open the list is thus not empty,
    // which rewinding and seeking count on.
    FSeekPoints.push_back(TSeekPoint{0, FReader->Position()});
    // -1 stands for the place before the first record.
    FPosition = -1;
    FTextColumn.clear();
    for (TFieldType type : FTypes)
        FTextColumn.push_back(FieldStorage(type) == TFieldStorage::Text ? 1 : 0);
    FNulls.assign(FTypes.size(), 0);
    SetNullFlags(FNulls.data());
    FTextCache.assign(FTypes.size(), {});
    FDateCache.assign(FTypes.size(), {});
    FColumnLayouts.assign(FTypes.size(), {});
    for (const auto& [column, layout] : FDateLayouts) {
        // A layout for a column the file does not have is passed over.
        const int i = FieldDefs().IndexOf(column);
        if (i >= 0 && static_cast<size_t>(i) < FColumnLayouts.size())
            FColumnLayouts[static_cast<size_t>(i)] = layout;
    }
    for (size_t i = 0; i < FTypes.size(); ++i) {
        // A date column has a few thousand values, a text column may have many more.
        if (FTextColumn[i])
            FTextCache[i].Reset(4096);
        if (FieldStorage(FTypes[i]) == TFieldStorage::DateTime)
            FDateCache[i].Reset(4096);
    }
}

void TCsvDataSet::InternalClose() {
    // Done before the reader goes, because the flags may point into the reader's own memory.
    SetNullFlags(nullptr);
    FReader.reset();
    FTextCache.clear();
    FDateCache.clear();
    FColumnLayouts.clear();
    FSeekPoints.clear();
    FPosition = -1;
}

// Goes back to the first record, and does nothing if no record has been read since the last
// rewind.
void TCsvDataSet::InternalRewind() {
    if (FPosition == -1)
        return;
    FReader->Seek(FSeekPoints.front().Position);
    FPosition = -1;
}

bool TCsvDataSet::InternalNext() {
    const int64_t next = FPosition + 1;
    // Notes the position of each kSeekPointEvery-th record the first time it is reached, so point
    // i belongs to record i * kSeekPointEvery. The size test prevents a second entry when records
    // are read again after a rewind or a seek back.
    if (next % kSeekPointEvery == 0 &&
        next / kSeekPointEvery == static_cast<int64_t>(FSeekPoints.size()) &&
        FReader->AtLineStart())
        FSeekPoints.push_back(TSeekPoint{next, FReader->Position()});
    if (!readRecord(*FReader)) {
        // A part that ran past its cut raises here instead of ending as if all were well, as its
        // neighbour would have read from the middle of a record.
        if (FPart)
            atRunEnd(*FReader, FPart->End);
        return false;
    }
    // Points into the reader's memory, so it holds for the current record only.
    FCurrent = FReader->Fields().data();
    FPosition = next;
    // Every null test reads these flags: once per record is cheaper than a call per test. Of
    // a line without quotes the reader's do (an empty field is null there whatever its type).
    if (!FReader->Parsed()) {
        SetNullFlags(FReader->Nulls());
        return true;
    }
    const csv::TRawField* fields = FCurrent;
    const uint8_t* text = FTextColumn.data();
    uint8_t* nulls = FNulls.data();
    const int count = FColumnCount;
    // Must give the same answer as FieldIsNull.
    for (int i = 0; i < count; ++i)
        nulls[i] = static_cast<uint8_t>(fields[i].Null | ((fields[i].Size == 0) & !text[i]));
    SetNullFlags(nulls);
    return true;
}

// Reads on from the current record for a short way forward, and otherwise starts from the best
// seek point. False is returned for a negative index or one past the last record.
bool TCsvDataSet::InternalSeek(int64_t index) {
    if (index < 0)
        return false;
    if (index < FPosition || index - FPosition > kSeekPointEvery) {
        // The last seek point at or before Index.
        auto it = std::upper_bound(FSeekPoints.begin(), FSeekPoints.end(), index,
                                   [](int64_t v, const TSeekPoint& p) { return v < p.Record; });
        // There is such an element, because the first point is record 0 and the index is not
        // negative.
        --it;
        // Going forward, a point helps only if it lies beyond the record that would be read next.
        // The position is set one before the point's record, since InternalNext then reads that
        // record.
        if (index < FPosition || it->Record > FPosition + 1) {
            FReader->Seek(it->Position);
            FPosition = it->Record - 1;
        }
    }
    while (FPosition < index)
        if (!InternalNext())
            return false;
    return true;
}

int64_t TCsvDataSet::InternalRecordCount() {
    if (FPart)
        return -1; // counted by reading the run
    // Counted with a reader of its own, so the current record is not disturbed, and kept until the
    // file or delimiter changes.
    if (FRecordCount < 0) {
        csv::TReader reader;
        openReader(reader);
        int64_t records = 0;
        while (readRecord(reader))
            ++records;
        FRecordCount = records;
    }
    return FRecordCount;
}

void TCsvDataSet::badValue(int fieldNo, const char* what) const {
    badValue(fieldNo, QString::fromLatin1(what));
}

// Always raises, so the getters need no return after it. The column is counted from 1.
void TCsvDataSet::badValue(int fieldNo, const QString& what) const {
    const csv::TRawField& f = raw(fieldNo);
    throw EDatabaseError(QStringLiteral("%1: line %2, column %3: '%4' is not a valid %5")
                             .arg(FFileName)
                             .arg(FReader->Line())
                             .arg(fieldNo + 1)
                             .arg(decode(f), what));
}

bool TCsvDataSet::FieldIsNull(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    // A quoted empty field is an empty text, but no number or date.
    return f.Null || (f.Size == 0 && !FTextColumn[static_cast<size_t>(fieldNo)]);
}

namespace {

// The first and last eight bytes and the length, mixed so that every bit counts (the values of
// a column often differ only at the end); the top bits make the slot.
[[gnu::always_inline]] inline uint64_t hashBytes(const char* data, uint32_t size) {
    uint64_t h;
    // Longer values mix two eight-byte loads, which overlap below 16 bytes. Bytes between them do
    // not enter the hash, so equal hashes do not prove equal values and Find compares the bytes as
    // well.
    if (size >= 8) {
        const uint64_t tail = LoadU64(data + size - 8);
        // The tail is rotated by 29 bits first. For a value of exactly eight bytes both loads are
        // the same, and without the rotation they would cancel to zero.
        h = LoadU64(data) ^ ((tail << 29) | (tail >> 35));
    } else if (size >= 4) {
        h = LoadU32(data) | (uint64_t{LoadU32(data + size - 4)} << 32);
    } else {
        h = 0;
        for (uint32_t i = 0; i < size; ++i)
            h = (h << 8) | static_cast<unsigned char>(data[i]);
    }
    h ^= uint64_t{size} << 56;
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// An integer of at most 18 digits with an optional minus, nothing around it: most integer
// fields, read without the general parser.
bool plainInteger(const char* data, uint32_t size, int64_t& value) {
    if (size == 0 || size > 18)
        return false;
    const bool negative = data[0] == '-';
    uint32_t i = negative ? 1 : 0;
    // A minus with nothing behind it is no number.
    if (i == size)
        return false;
    uint64_t v = 0;
    for (; i < size; ++i) {
        // A character below '0' wraps round to a large unsigned value, so one comparison rejects
        // what lies on either side of the digits.
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(data[i]) - '0');
        if (digit > 9)
            return false;
        v = v * 10 + digit;
    }
    // Eighteen digits stay below 10^18, which fits a signed 64-bit integer with either sign.
    value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// [-]digits[.digits] with at most 15 digits, nothing around it: the shape of most amounts. The
// same arithmetic as the general parser's (the digits as an integer over a power of ten, both
// exact doubles, so the one division is correctly rounded), without its other cases.
bool plainFloat(const char* data, uint32_t size, double& value) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Room for a minus, a point and 15 digits.
    if (size == 0 || size > 17)
        return false;
    const bool negative = data[0] == '-';
    uint64_t mantissa = 0;
    uint32_t point = 0; // position of the separator, 0 for none
    for (uint32_t i = negative ? 1 : 0; i < size; ++i) {
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(data[i]) - '0');
        if (digit <= 9)
            mantissa = mantissa * 10 + digit;
        else if (data[i] == '.' && point == 0)
            point = i;
        else
            return false;
    }
    // For -12.50 the size is 6, the mantissa 1250 and the point at position 3. That makes 6 - 1 -
    // 1 = 4 digits, and 6 - 1 - 3 = 2 of them follow the point, so the value is 1250 / 100,
    // negated.
    const uint32_t digitCount = size - (negative ? 1 : 0) - (point ? 1 : 0);
    if (digitCount == 0 || digitCount > 15)
        return false;
    double v = static_cast<double>(mantissa);
    if (point)
        v /= kPowers[size - 1 - point];
    value = negative ? -v : v;
    return true;
}

} // namespace

template <typename T, uint32_t MaxBytes>
void TCsvDataSet::TValueCache<T, MaxBytes>::Reset(size_t maxEntries) {
    FEntries.clear();
    // A slot keeps the entry number in its low 16 bits, and this limit stays well within them.
    FMaxEntries = std::min<size_t>(maxEntries, 32768);
    // Reserved in full, so adding entries does not move those already there.
    FEntries.reserve(FMaxEntries);
    // At most half the slots in use, so that a search ends after a probe or two.
    FMaxSlotBits = kMinSlotBits;
    while ((size_t{1} << FMaxSlotBits) < 2 * FMaxEntries)
        ++FMaxSlotBits;
    resize(kMinSlotBits);
}

// Rebuilds the slot table from the entries, which stay where they are. An entry whose size is
// still UINT32_MAX was added but never filled, as happens when parsing its value raised, and is
// dropped from the table.
template <typename T, uint32_t MaxBytes>
void TCsvDataSet::TValueCache<T, MaxBytes>::resize(int slotBits) {
    FSlotBits = slotBits;
    FSlots.assign(size_t{1} << slotBits, kEmpty);
    const size_t mask = FSlots.size() - 1;
    for (size_t i = 0; i < FEntries.size(); ++i) {
        const TEntry& entry = FEntries[i];
        if (entry.Size == UINT32_MAX)
            continue;
        const uint64_t hash = hashBytes(entry.Bytes, entry.Size);
        // The top bits of the hash choose the slot, and its low 16 bits are stored beside the
        // entry number as a quick check.
        size_t slot = hash >> (64 - FSlotBits);
        while (FSlots[slot] != kEmpty)
            slot = (slot + 1) & mask;
        FSlots[slot] = (static_cast<uint32_t>(hash) << 16) | static_cast<uint32_t>(i);
    }
}

// Returns the entry for these bytes. Without a hit it is a new entry that the caller must fill
// with a value and then confirm with Keep; until then it matches no search. The reference is good
// only until the next Find, which may clear the entries.
template <typename T, uint32_t MaxBytes>
[[gnu::always_inline]] inline typename TCsvDataSet::TValueCache<T, MaxBytes>::TEntry&
TCsvDataSet::TValueCache<T, MaxBytes>::Find(const char* data, uint32_t size, bool& hit) {
    const uint64_t hash = hashBytes(data, size);
    const auto check = static_cast<uint32_t>(hash) << 16;
    const size_t mask = FSlots.size() - 1;
    size_t slot = hash >> (64 - FSlotBits);
    for (;; slot = (slot + 1) & mask) {
        const uint32_t s = FSlots[slot];
        // An empty slot ends the search and is the place where insert puts the new entry.
        if (s == kEmpty)
            break;
        if ((s & 0xFFFF0000u) == check) {
            TEntry& entry = FEntries[s & 0xFFFFu];
            if (entry.Size == size && SameBytes(entry.Bytes, data, size)) {
                hit = true;
                return entry;
            }
        }
    }
    hit = false;
    return insert(data, size, hash, slot);
}

template <typename T, uint32_t MaxBytes>
[[gnu::noinline]] typename TCsvDataSet::TValueCache<T, MaxBytes>::TEntry&
TCsvDataSet::TValueCache<T, MaxBytes>::insert(const char* data, uint32_t size, uint64_t hash,
                                              size_t slot) {
    // A full cache is emptied and starts small again; otherwise the table doubles when more than
    // half its slots would be in use. Either way the slot found before is void, so the search is
    // repeated.
    if (FEntries.size() == FMaxEntries ||
        (2 * (FEntries.size() + 1) > FSlots.size() && FSlotBits < FMaxSlotBits)) {
        if (FEntries.size() == FMaxEntries)
            FEntries.clear();
        resize(FEntries.empty() ? kMinSlotBits : FSlotBits + 1);
        bool hit = false;
        return Find(data, size, hit);
    }
    FSlots[slot] = (static_cast<uint32_t>(hash) << 16) | static_cast<uint32_t>(FEntries.size());
    TEntry& entry = FEntries.emplace_back();
    // No field has this size, so the entry cannot be found before Keep gives it its real one.
    entry.Size = UINT32_MAX;
    return entry;
}

// Called after the value is stored, as the size makes the entry valid. The size must not exceed
// MaxBytes; both callers test that before they search.
template <typename T, uint32_t MaxBytes>
void TCsvDataSet::TValueCache<T, MaxBytes>::Keep(TEntry& entry, const char* data, uint32_t size) {
    std::memcpy(entry.Bytes, data, size);
    entry.Size = size;
}

// Equal bytes decode to equal text while the data set is open, so repeated values share one
// decoded string. Values too long for the cache are decoded each time.
QString TCsvDataSet::FieldString(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    if (f.Size > TTextCache::kMaxBytes)
        return decode(f);
    bool hit = false;
    auto& entry = FTextCache[static_cast<size_t>(fieldNo)].Find(f.Data, f.Size, hit);
    if (!hit) {
        entry.Value = decode(f);
        TTextCache::Keep(entry, f.Data, f.Size);
    }
    return entry.Value;
}

// The short form is tried first, and whatever it refuses goes to the general parser, so a refusal
// there is not yet an error.
int64_t TCsvDataSet::FieldInteger(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    int64_t v = 0;
    if (!plainInteger(f.Data, f.Size, v) && !csv::ParseInteger(f.Data, f.Size, v))
        badValue(fieldNo, "integer value");
    return v;
}

double TCsvDataSet::FieldFloat(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    double v = 0;
    if (!plainFloat(f.Data, f.Size, v) &&
        !csv::ParseFloat(f.Data, f.Size, FEffectiveDelimiter != ',', v))
        badValue(fieldNo, "floating point value");
    return v;
}

bool TCsvDataSet::FieldBoolean(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    bool v = false;
    if (!csv::ParseBoolean(f.Data, f.Size, v))
        badValue(fieldNo, "boolean value");
    return v;
}

// Parses by the column's layout if it has one, else by the general date parser. The layout and
// encoding are fixed while the data set is open, so the bytes alone can serve as the cache key.
QDateTime TCsvDataSet::FieldDateTime(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    TDateCache::TEntry* entry = nullptr;
    if (f.Size <= TDateCache::kMaxBytes) {
        bool hit = false;
        // On a miss the entry stays unconfirmed until the value is parsed. If badValue raises, the
        // bad text is not cached and raises again when it is next read.
        entry = &FDateCache[static_cast<size_t>(fieldNo)].Find(f.Data, f.Size, hit);
        if (hit)
            return entry->Value;
    }
    QDate date;
    QTime time;
    const QString& layout = FColumnLayouts[static_cast<size_t>(fieldNo)];
    if (layout.isEmpty()) {
        if (!csv::ParseDateTime(f.Data, f.Size, date, time))
            badValue(fieldNo, "date and time");
    } else {
        // Qt's letters; names of months and days as the C locale has them.
        const QString text = decode(f).trimmed();
        // A date column is parsed as a date alone and gets midnight, so its layout needs no time
        // letters.
        if (FTypes[static_cast<size_t>(fieldNo)] == ftDate) {
            date = QDate::fromString(text, layout);
            time = QTime(0, 0);
        } else {
            const QDateTime parsed = QDateTime::fromString(text, layout);
            date = parsed.date();
            time = parsed.time();
        }
        if (!date.isValid() || !time.isValid())
            badValue(fieldNo, QStringLiteral("date in the layout '%1'").arg(layout));
    }
    const QDateTime value = MakeDateTime(date, time);
    if (entry) {
        entry->Value = value;
        TDateCache::Keep(*entry, f.Data, f.Size);
    }
    return value;
}

// Hands out the raw bytes without copying or decoding them. They belong to the reader and hold for
// the current record only.
bool TCsvDataSet::FieldBytes(int fieldNo, TFieldBytes& bytes) const {
    const csv::TRawField& f = raw(fieldNo);
    bytes.Data = f.Data;
    bytes.Size = f.Size;
    return true;
}

QVariant TCsvDataSet::FieldValue(int fieldNo) const {
    return FieldString(fieldNo);
}

} // namespace kv
