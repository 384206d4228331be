#include "data/csvdataset.h"

#include "data/csvvalues.h"
#include "foundation/ansi.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace kv {

TCsvDataSet::TCsvDataSet() = default;

TCsvDataSet::~TCsvDataSet() {
    Close();
}

void TCsvDataSet::checkClosed() const {
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
}

void TCsvDataSet::SetFileName(const QString& fileName) {
    checkClosed();
    FFileName = fileName;
    FRecordCount = -1;
    FieldDefsChanged();
}

void TCsvDataSet::SetDelimiter(char delimiter) {
    checkClosed();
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

QString TCsvDataSet::decode(const csv::TRawField& field) const {
    if (FUtf8)
        return QString::fromUtf8(field.Data, static_cast<qsizetype>(field.Size));
    return AnsiToUnicode(QByteArrayView(field.Data, static_cast<qsizetype>(field.Size)),
                         TAnsiCodePage::Windows1251);
}

// Opens Reader on the file and reads the header into Names.
void TCsvDataSet::openReader(csv::TReader& reader, QStringList& names) {
    if (FFileName.isEmpty())
        throw EDatabaseError(QStringLiteral("No CSV file name given"));
    FEffectiveDelimiter = FDelimiter ? FDelimiter : csv::TReader::SniffDelimiter(FFileName);
    reader.Open(FFileName, FEffectiveDelimiter);
    FUtf8 = reader.HasByteOrderMark() || FEncoding == TCsvEncoding::Utf8;
    if (!reader.Next())
        throw EDatabaseError(QStringLiteral("%1: the file has no header line").arg(FFileName));
    names.clear();
    for (const csv::TRawField& f : reader.Fields()) {
        QString name = decode(f).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Field%1").arg(names.size() + 1);
        // Two columns of one name would make the second unreachable by name.
        const QString base = name;
        for (int n = 2; names.contains(name, Qt::CaseInsensitive); ++n)
            name = base + QString::number(n);
        names.append(name);
    }
}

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

void TCsvDataSet::InternalInitFieldDefs(TFieldDefs& defs) {
    csv::TReader reader;
    QStringList names;
    openReader(reader, names);
    FColumnCount = static_cast<int>(names.size());

    std::vector<int> schemaType(names.size(), -1);
    std::vector<int> sizes(names.size(), 0);
    bool infer = false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        for (const TFieldDef& def : FSchema)
            if (def.Name.compare(names[i], Qt::CaseInsensitive) == 0) {
                schemaType[i] = def.DataType;
                sizes[i] = def.Size;
            }
        infer = infer || schemaType[i] < 0;
    }

    FRecordCount = -1;
    std::vector<uint8_t> kinds(names.size(), 0xFF);
    std::vector<bool> seen(names.size(), false);
    if (infer) {
        const bool decimalComma = FEffectiveDelimiter != ',';
        int64_t records = 0;
        while (readRecord(reader)) {
            ++records;
            const auto& fields = reader.Fields();
            for (size_t i = 0; i < fields.size(); ++i) {
                const csv::TRawField& f = fields[i];
                if (schemaType[i] >= 0)
                    continue;
                sizes[i] = std::max(sizes[i], csv::CharacterCount(f.Data, f.Size, FUtf8));
                if (f.Size == 0)
                    continue;
                seen[i] = true;
                if (kinds[i] != 0)
                    kinds[i] &= csv::ClassifyValue(f.Data, f.Size, decimalComma);
            }
        }
        FRecordCount = records;
    }

    FTypes.clear();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const TFieldType type = schemaType[i] >= 0 ? static_cast<TFieldType>(schemaType[i])
                                                   : csv::ColumnType(kinds[i], seen[i]);
        int size = 0;
        if (FieldStorage(type) == TFieldStorage::Text)
            size = std::max(sizes[i], 1);
        FTypes.push_back(type);
        defs.Add(names[i], type, size);
    }
}

void TCsvDataSet::InternalOpen() {
    FReader = std::make_unique<csv::TReader>();
    QStringList names;
    openReader(*FReader, names);
    if (names.size() != FColumnCount)
        throw EDatabaseError(
            QStringLiteral("%1: the header changed since it was read").arg(FFileName));
    FSeekPoints.clear();
    FSeekPoints.push_back(TSeekPoint{0, FReader->Position()});
    FPosition = -1;
    FTextColumn.clear();
    for (TFieldType type : FTypes)
        FTextColumn.push_back(FieldStorage(type) == TFieldStorage::Text ? 1 : 0);
    FTextCache.assign(FTypes.size(), {});
    FDateCache.assign(FTypes.size(), {});
    for (size_t i = 0; i < FTypes.size(); ++i) {
        if (FTextColumn[i])
            FTextCache[i].resize(kTextCacheSize);
        if (FieldStorage(FTypes[i]) == TFieldStorage::DateTime)
            FDateCache[i].resize(kDateCacheSize);
    }
}

void TCsvDataSet::InternalClose() {
    FReader.reset();
    FTextCache.clear();
    FDateCache.clear();
    FSeekPoints.clear();
    FPosition = -1;
}

void TCsvDataSet::InternalRewind() {
    if (FPosition == -1)
        return;
    FReader->Seek(FSeekPoints.front().Position);
    FPosition = -1;
}

bool TCsvDataSet::InternalNext() {
    const int64_t next = FPosition + 1;
    if (next % kSeekPointEvery == 0 &&
        next / kSeekPointEvery == static_cast<int64_t>(FSeekPoints.size()) &&
        FReader->AtLineStart())
        FSeekPoints.push_back(TSeekPoint{next, FReader->Position()});
    if (!readRecord(*FReader))
        return false;
    FCurrent = FReader->Fields().data();
    FPosition = next;
    return true;
}

bool TCsvDataSet::InternalSeek(int64_t index) {
    if (index < 0)
        return false;
    if (index < FPosition || index - FPosition > kSeekPointEvery) {
        // The last seek point at or before Index.
        auto it = std::upper_bound(FSeekPoints.begin(), FSeekPoints.end(), index,
                                   [](int64_t v, const TSeekPoint& p) { return v < p.Record; });
        --it;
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
    if (FRecordCount < 0) {
        csv::TReader reader;
        QStringList names;
        openReader(reader, names);
        int64_t records = 0;
        while (readRecord(reader))
            ++records;
        FRecordCount = records;
    }
    return FRecordCount;
}

void TCsvDataSet::badValue(int fieldNo, const char* what) const {
    const csv::TRawField& f = raw(fieldNo);
    throw EDatabaseError(QStringLiteral("%1: line %2, column %3: '%4' is not a valid %5")
                             .arg(FFileName)
                             .arg(FReader->Line())
                             .arg(fieldNo + 1)
                             .arg(decode(f), QLatin1String(what)));
}

bool TCsvDataSet::FieldIsNull(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    // A quoted empty field is an empty text, but no number or date.
    return f.Null || (f.Size == 0 && !FTextColumn[static_cast<size_t>(fieldNo)]);
}

namespace {

// Slot of a short byte string in a cache of SlotCount slots: the first and last eight bytes and the
// length, mixed so that every bit counts (the values of a column often differ only at the end).
size_t cacheSlot(const char* data, uint32_t size, size_t slotCount) {
    uint64_t head = 0, tail = 0;
    const size_t n = std::min<size_t>(8, size);
    std::memcpy(&head, data, n);
    std::memcpy(&tail, data + size - n, n);
    uint64_t hash = head ^ ((tail << 29) | (tail >> 35)) ^ (uint64_t{size} << 56);
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 33;
    return static_cast<size_t>(hash % slotCount);
}

} // namespace

QString TCsvDataSet::FieldString(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    if (f.Size > kMaxCachedBytes)
        return decode(f);
    TCachedText& slot =
        FTextCache[static_cast<size_t>(fieldNo)][cacheSlot(f.Data, f.Size, kTextCacheSize)];
    if (slot.Size == f.Size && std::memcmp(slot.Bytes, f.Data, f.Size) == 0)
        return slot.Text;
    slot.Size = f.Size;
    std::memcpy(slot.Bytes, f.Data, f.Size);
    slot.Text = decode(f);
    return slot.Text;
}

int64_t TCsvDataSet::FieldInteger(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    int64_t v = 0;
    if (!csv::ParseInteger(f.Data, f.Size, v))
        badValue(fieldNo, "integer value");
    return v;
}

double TCsvDataSet::FieldFloat(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    double v = 0;
    if (!csv::ParseFloat(f.Data, f.Size, FEffectiveDelimiter != ',', v))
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

QDateTime TCsvDataSet::FieldDateTime(int fieldNo) const {
    const csv::TRawField& f = raw(fieldNo);
    TCachedDate* slot = nullptr;
    if (f.Size <= kMaxCachedDateBytes) {
        slot = &FDateCache[static_cast<size_t>(fieldNo)][cacheSlot(f.Data, f.Size, kDateCacheSize)];
        if (slot->Size == f.Size && std::memcmp(slot->Bytes, f.Data, f.Size) == 0)
            return slot->Value;
    }
    QDate date;
    QTime time;
    if (!csv::ParseDateTime(f.Data, f.Size, date, time))
        badValue(fieldNo, "date and time");
    const QDateTime value = MakeDateTime(date, time);
    if (slot) {
        slot->Size = f.Size;
        std::memcpy(slot->Bytes, f.Data, f.Size);
        slot->Value = value;
    }
    return value;
}

QVariant TCsvDataSet::FieldValue(int fieldNo) const {
    return FieldString(fieldNo);
}

} // namespace kv
