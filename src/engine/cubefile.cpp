// The cube file: header, compressed body, the cube object and the caller's data. The layout
// and its tags are in engine/cubefileformat.h.

#include "engine/korvane.h"

#include "engine/buildprogress.h"
#include "engine/cubefileformat.h"
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/workerthreads.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace kv {

using namespace cubefile;

namespace {

void checkVersion(int32_t version) {
    if (!TCustomKorvane::StreamVersionSupported(version))
        throw ECubeError(GetMessageText(kvStreamVersionError));
}

[[noreturn]] void raiseFileError(const QString& fileName, const QString& reason) {
    throw Exception(fileName + QStringLiteral(": ") + reason);
}

} // namespace

struct TCustomKorvane::TLoadedModel {
    std::unique_ptr<TDimensions> Dimensions;
    std::unique_ptr<TSummaries> Summaries;
    std::unique_ptr<TFactTable> FactTable;
    bool HaveCube = false;
    QByteArray UserData;
    bool HaveUserData = false;
};

namespace {

// Every member index of the facts must name a member: checked on the worker threads, a run of
// blocks each, with one unsigned comparison per index that also refuses negative ones.
void checkFactMembers(const TFactTable& facts, const std::vector<int32_t>& counts) {
    const int64_t n = facts.Count();
    const int64_t recordSize = facts.RecordSize();
    const int dimCount = static_cast<int>(counts.size());
    constexpr int64_t kBlocksPerPart = 8;
    const int64_t blocks = (n + TFactTable::kFactBlockRecords - 1) / TFactTable::kFactBlockRecords;
    std::atomic<bool> bad{false};
    ParallelFor((blocks + kBlocksPerPart - 1) / kBlocksPerPart, [&](int64_t part) {
        const int64_t firstBlock = part * kBlocksPerPart;
        const int64_t lastBlock = std::min(blocks, firstBlock + kBlocksPerPart);
        for (int64_t b = firstBlock; b < lastBlock && !bad.load(std::memory_order_relaxed); ++b) {
            const int64_t first = b * TFactTable::kFactBlockRecords;
            const int64_t records = std::min(n - first, TFactTable::kFactBlockRecords);
            const uint8_t* rec = facts.RecordPtr(first);
            bool wrong = false;
            for (int64_t i = 0; i < records; ++i, rec += recordSize) {
                for (int d = 0; d < dimCount; ++d) {
                    uint32_t m;
                    std::memcpy(&m, rec + 4 * d, 4);
                    wrong |= m >= static_cast<uint32_t>(counts[static_cast<size_t>(d)]);
                }
            }
            if (wrong)
                bad.store(true, std::memory_order_relaxed);
        }
    });
    if (bad.load())
        RaiseStreamFormatError();
}

// Body: what S reads, when the facts may stay where they are in it (see TFactTable).
void readCubeObject(TKvStream& s, std::unique_ptr<TDimensions>& dims,
                    std::unique_ptr<TSummaries>& sums, std::unique_ptr<TFactTable>& facts,
                    const std::shared_ptr<QByteArray>& body = {}) {
    ExpectTag(s, kCubeBegin);
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == kCubeEnd)
            break;
        switch (tag) {
        case kCubeVersion:
            checkVersion(ReadInteger(s));
            break;
        case kCubeDimensions: {
            auto d = std::make_unique<TDimensions>();
            TKvStream::TNestedScope scope(s, ReadObjectLength(s));
            d->ReadStream(s);
            scope.Finish();
            dims = std::move(d);
            facts.reset(); // a fact table read before belongs to other dimensions
            break;
        }
        case kCubeSummaries: {
            auto m = std::make_unique<TSummaries>();
            TKvStream::TNestedScope scope(s, ReadObjectLength(s));
            m->ReadStream(s);
            scope.Finish();
            sums = std::move(m);
            facts.reset();
            break;
        }
        case kCubeFactTable: {
            // The record layout comes from the dimensions and summaries read before.
            if (!dims || !sums)
                RaiseStreamFormatError();
            auto f = std::make_unique<TFactTable>(dims->Count(), sums->Count());
            TKvStream::TNestedScope scope(s, ReadObjectLength(s));
            if (body)
                f->ReadStream(s, body);
            else
                f->ReadStream(s);
            scope.Finish();
            facts = std::move(f);
            break;
        }
        default:
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
    if (!dims || !sums)
        RaiseStreamFormatError();
    if (!facts) {
        // A cube stored without its facts (a grid-state file may keep only the model): a
        // range-based dimension's per-fact values and positions describe facts that are not
        // there, and re-ranging would write through them.
        facts = std::make_unique<TFactTable>(dims->Count(), sums->Count());
        for (int d = 0; d < dims->Count(); ++d) {
            (*dims)[d].FDoubleArray.clear();
            (*dims)[d].FFTIndexes.clear();
        }
    }
    // Every member index of the facts must name a member; a range dimension's index arrays
    // must name facts.
    const int dimCount = dims->Count();
    std::vector<int32_t> counts(static_cast<size_t>(dimCount));
    for (int d = 0; d < dimCount; ++d) {
        const TDimension& dim = (*dims)[d];
        counts[static_cast<size_t>(d)] = dim.MemberCount();
        for (int32_t f : dim.FFTIndexes)
            if (f < 0 || f >= facts->Count())
                RaiseStreamFormatError();
    }
    checkFactMembers(*facts, counts);
}

// The size of a body from its first bytes: the begin tag, the version and the cube object's
// length, which covers nearly all of it; caller data after the cube is left to the slack of the
// decompressor. -1 when the bytes do not start that way.
int64_t bodySizeHint(const QByteArray& prefix) {
    QBuffer in;
    in.setData(prefix);
    in.open(QIODevice::ReadOnly);
    TKvStream s(in);
    try {
        ExpectTag(s, kBodyBegin);
        for (;;) {
            const uint16_t tag = ReadTag(s);
            if (tag == kBodyVersion) {
                ReadInteger(s);
                continue;
            }
            // The length is read raw: the rest of the body is not in the prefix to check it.
            if (tag != kBodyCube || s.ReadU8() != vtObject)
                return -1;
            const int64_t length = s.ReadU32();
            return s.Position() + length + 2; // and the end tag
        }
    } catch (const Exception&) {
        return -1; // the parser reports what is wrong with the body
    }
}

// Checks the stream and returns the decompressed body.
QByteArray decompressBody(QIODevice& stream) {
    const int64_t flags = TCustomKorvane::CheckStreamFormat(stream);
    if (flags < 0)
        RaiseStreamFormatError();
    const int method = static_cast<int>((flags >> 20) & 0xF);
    if (method > kMaxCompressionMethod)
        throw EStreamError(GetMessageText(kvInvalidCompressionMethod));
    if (flags & kStreamHeaderFlag) {
        if (!stream.seek(stream.pos() + kStreamHeaderSize))
            RaiseStreamFormatError();
    }
    return DecompressToBuffer(method, stream, EffectiveDecompressionLimit(), bodySizeHint);
}

// Walks the body. With WantCube the cube object is read into the model, else skipped by its
// length (and the versions are not tested).
// With Owned (which holds Body), the facts stay in Body's memory.
void parseBody(const QByteArray& body, TCustomKorvane::TLoadedModel& model, bool wantCube,
               const std::shared_ptr<QByteArray>& owned = {}) {
    // Read in place: the buffer refers to Body's bytes without sharing it.
    QByteArray view = QByteArray::fromRawData(body.constData(), body.size());
    QBuffer in(&view);
    in.open(QIODevice::ReadOnly);
    TKvStream s(in);
    ExpectTag(s, kBodyBegin);
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == kBodyEnd)
            return;
        switch (tag) {
        case kBodyVersion: {
            const int32_t version = ReadInteger(s);
            if (wantCube)
                checkVersion(version);
            break;
        }
        case kBodyCube:
            if (wantCube) {
                TKvStream::TNestedScope scope(s, ReadObjectLength(s));
                model.Dimensions.reset();
                model.Summaries.reset();
                model.FactTable.reset();
                readCubeObject(s, model.Dimensions, model.Summaries, model.FactTable, owned);
                scope.Finish();
                model.HaveCube = true;
            } else {
                SkipValue(s);
            }
            break;
        case kBodyUserData:
            model.UserData = ReadBinary(s);
            model.HaveUserData = true;
            break;
        case kBodyLegacy:
            TCustomKorvane::SkipLegacyBlock(s);
            break;
        default:
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
}

// The facts of a loaded body stay in its memory; the rest of it (the members, read into their
// own arrays, and the caller data) is given back to the system, whole pages only.
void releaseAllButFacts(const QByteArray& body, const TFactTable& facts) {
#ifdef __linux__
    const int64_t at = facts.BodyOffset();
    if (at < 0)
        return;
    constexpr uintptr_t kPage = 4096;
    constexpr uintptr_t kWorthIt = uintptr_t{1} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(body.constData());
    const uintptr_t end = begin + static_cast<uintptr_t>(body.size());
    const uintptr_t factsBegin = begin + static_cast<uintptr_t>(at);
    const uintptr_t factsEnd = factsBegin + static_cast<uintptr_t>(facts.DataSize());
    auto drop = [](uintptr_t from, uintptr_t to) {
        from = (from + kPage - 1) & ~(kPage - 1);
        to &= ~(kPage - 1);
        if (to > from && to - from >= kWorthIt)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    };
    drop(begin, factsBegin);
    drop(factsEnd, end);
#else
    (void)body;
    (void)facts;
#endif
}

} // namespace

// ---- Inspection ----

int64_t TCustomKorvane::CheckStreamFormat(QIODevice& stream) {
    TKvStream s(stream);
    uint32_t flags = 0;
    if (CheckHeader(s, flags))
        return flags;
    const int64_t start = stream.pos();
    int64_t result = -1;
    if (s.BytesLeft() > 4) {
        const uint8_t first = s.ReadU8();
        if (first == 0)
            s.Seek(start);
        if (s.ReadU16() == kBodyBegin) {
            result = first != 0 ? 0x200000 : 0;
            try {
                if (s.BytesLeft() >= 2 && s.ReadU16() == kBodyVersion)
                    result += ReadInteger(s) & 0xFFFF;
            } catch (const EStreamError&) {
                // A body too short for its version is reported by the reader, not here.
            }
        }
    }
    stream.seek(start);
    return result;
}

bool TCustomKorvane::CompressedStream(QIODevice& stream) {
    const int64_t flags = CheckStreamFormat(stream);
    if (flags < 0)
        RaiseStreamFormatError();
    return ((flags >> 20) & 0xF) != 0;
}

int TCustomKorvane::StreamVersion(QIODevice& stream) {
    const int64_t flags = CheckStreamFormat(stream);
    if (flags < 0)
        RaiseStreamFormatError();
    return static_cast<int>(flags & 0xFFFF);
}

// ---- Saving ----

void TCustomKorvane::saveCheckpoint(int64_t done, int64_t total) const {
    if (OnSaveProgress)
        OnSaveProgress(*this, done, total);
    if (FProgress && FProgress->Canceled())
        throw ECubeError(GetMessageText(kvUserCanceledError));
}

void TCustomKorvane::writeCubeObject(TKvStream& s, bool saveFactTable) const {
    WriteTag(s, kCubeBegin);
    WriteInteger(s, static_cast<int32_t>(kStreamVersion), kCubeVersion);
    int64_t part = BeginNestedWrite(s, kCubeDimensions);
    FDimensions->WriteStream(s);
    EndNestedWrite(s, part);
    saveCheckpoint(0, 0);
    part = BeginNestedWrite(s, kCubeSummaries);
    FSummaries->WriteStream(s);
    EndNestedWrite(s, part);
    if (saveFactTable) {
        part = BeginNestedWrite(s, kCubeFactTable);
        FFactTable->WriteStream(s);
        EndNestedWrite(s, part);
    }
    WriteTag(s, kCubeEnd);
}

void TCustomKorvane::SaveCubeObject(TKvStream& stream, bool saveFactTable) const {
    if (!Active() || !HasModel())
        throw ECubeError(GetMessageText(kvCantSaveInactiveCube));
    if (FProgress)
        FProgress->Init();
    saveCheckpoint(0, 0);
    writeCubeObject(stream, saveFactTable);
    saveCheckpoint(0, 0);
}

void TCustomKorvane::saveTo(QIODevice& stream, const QByteArray& userData, int method) const {
    if (!Active())
        throw ECubeError(GetMessageText(kvCantSaveInactiveCube));
    // Told between the parts of the body and its blocks; a cancel request stops the save.
    if (FProgress)
        FProgress->Init();
    saveCheckpoint(0, 0);
    {
        TKvStream header(stream);
        uint32_t recorded = static_cast<uint32_t>(method) << 20;
        WriteHeader(header, recorded);
    }
    const auto writeBody = [&](TKvStream& s) {
        WriteTag(s, kBodyBegin);
        WriteInteger(s, static_cast<int32_t>(kStreamVersion), kBodyVersion);
        if (HasModel()) {
            const int64_t at = BeginNestedWrite(s, kBodyCube);
            writeCubeObject(s, true);
            EndNestedWrite(s, at);
            saveCheckpoint(0, 0);
        }
        if (!userData.isEmpty())
            WriteBinary(s, userData.constData(), userData.size(), kBodyUserData);
        WriteTag(s, kBodyEnd);
    };
    const TCompressProgress progress = [this](int64_t done, int64_t total) {
        saveCheckpoint(done, total);
    };
    if (method == 0 || method == 3) {
        // Streamed: the body goes to the compressor a block at a time as it is written, so a
        // save holds a round of blocks besides the cube, never the whole body. The compressor
        // needs the body's size and the nested objects their lengths before their bytes, so a
        // first pass over a device that only counts notes both (the fact table and the arrays
        // are counted, not copied), and the second writes the body with the known lengths.
        TKvStream::TNestedLengths lengths;
        int64_t total = 0;
        {
            TCountingDevice counter;
            TKvStream s(counter);
            s.SetNestedLengths(&lengths);
            writeBody(s);
            total = counter.pos();
        }
        lengths.Mode = TKvStream::TNestedLengths::Replay;
        lengths.Open.clear();
        TCompressingWriter writer(method, stream, total, progress, FSaveCompressionLevel);
        try {
            TKvStream s(writer);
            s.SetNestedLengths(&lengths);
            writeBody(s);
        } catch (...) {
            writer.RethrowError(); // the cause of a failed write (a cancel, the file's error)
            throw;
        }
        writer.Finish();
        return;
    }
    // The older methods compress a whole body.
    QByteArray body;
    // Room for the fact table and the member arrays at once: the buffer never grows by copying
    // a large body.
    int64_t estimate = 4096 + userData.size();
    if (HasModel()) {
        estimate += FFactTable->DataSize();
        for (int i = 0; i < FDimensions->Count(); ++i)
            estimate += int64_t(24) * (*FDimensions)[i].MemberCount() +
                        int64_t(16) * static_cast<int64_t>((*FDimensions)[i].FDoubleArray.size());
    }
    body.reserve(static_cast<qsizetype>(estimate));
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadWrite);
    {
        TKvStream s(buffer);
        writeBody(s);
    }
    buffer.seek(0);
    CompressStream(method, buffer, stream, progress, FSaveCompressionLevel);
}

void TCustomKorvane::saveToFile(const QString& fileName, const QByteArray& userData,
                                int method) const {
    if (!Active())
        throw ECubeError(GetMessageText(kvCantSaveInactiveCube));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(fileName, file.errorString());
    try {
        saveTo(file, userData, method);
    } catch (...) {
        file.cancelWriting(); // the old file stays as it was
        throw;
    }
    if (!file.commit())
        raiseFileError(fileName, file.errorString());
}

namespace {
QByteArray utf16Bytes(const QString& text) {
    QByteArray bytes;
    bytes.resize(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        bytes[2 * i] = static_cast<char>(c & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(c >> 8);
    }
    return bytes;
}

QString utf16Text(const QByteArray& bytes) {
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              (static_cast<uint8_t>(bytes[2 * i + 1]) << 8)));
    return text;
}

// Count bytes at Buffer. The caller data is stored with a 32-bit length: more cannot be saved,
// and a count without a buffer names no data.
QByteArray bufferBytes(const void* buffer, int64_t count) {
    if (count <= 0)
        return {};
    if (buffer == nullptr || count > INT32_MAX)
        throw ECubeError(
            Format(GetMessageText(kvArrayIndexOutOfRange), {static_cast<long long>(count)}));
    return QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(count));
}
} // namespace

void TCustomKorvane::SaveToStream(QIODevice& stream, const QByteArray& userData) const {
    saveTo(stream, userData, 3);
}
void TCustomKorvane::SaveToStream(QIODevice& stream, const void* buffer, int64_t count) const {
    saveTo(stream, bufferBytes(buffer, count), 3);
}
void TCustomKorvane::SaveToStreamW(QIODevice& stream, const QString& userData) const {
    saveTo(stream, utf16Bytes(userData), 3);
}
void TCustomKorvane::SaveToFile(const QString& fileName, const QByteArray& userData) const {
    saveToFile(fileName, userData, 3);
}
void TCustomKorvane::SaveToFile(const QString& fileName, const void* buffer, int64_t count) const {
    saveToFile(fileName, bufferBytes(buffer, count), 3);
}
void TCustomKorvane::SaveToFileW(const QString& fileName, const QString& userData) const {
    saveToFile(fileName, utf16Bytes(userData), 3);
}
void TCustomKorvane::SaveUncompressed(QIODevice& stream, const QByteArray& userData) const {
    saveTo(stream, userData, 0);
}
void TCustomKorvane::SaveUncompressed(QIODevice& stream, const void* buffer, int64_t count) const {
    saveTo(stream, bufferBytes(buffer, count), 0);
}
void TCustomKorvane::SaveUncompressed(const QString& fileName, const void* buffer,
                                      int64_t count) const {
    saveToFile(fileName, bufferBytes(buffer, count), 0);
}
void TCustomKorvane::SaveUncompressedW(QIODevice& stream, const QString& userData) const {
    saveTo(stream, utf16Bytes(userData), 0);
}
void TCustomKorvane::SaveUncompressed(const QString& fileName, const QByteArray& userData) const {
    saveToFile(fileName, userData, 0);
}
void TCustomKorvane::SaveUncompressedW(const QString& fileName, const QString& userData) const {
    saveToFile(fileName, utf16Bytes(userData), 0);
}

// ---- Loading ----

void TCustomKorvane::LoadFromStream(QIODevice& stream, QByteArray* userData) {
    if (FBusy) // a build or another load is running: nothing may replace the cube meanwhile
        throw ECubeError(GetMessageText(kvBuildingCube));
    InstallModel(ReadModel(stream, userData));
}

void TCustomKorvane::TLoadedModelDeleter::operator()(TLoadedModel* model) const {
    delete model;
}

TCustomKorvane::TLoadedModelPtr TCustomKorvane::ReadModel(QIODevice& stream, QByteArray* userData) {
    TLoadedModelPtr model(new TLoadedModel);
    {
        auto body = std::make_shared<QByteArray>(decompressBody(stream));
        parseBody(*body, *model, true, body);
        if (model->FactTable)
            releaseAllButFacts(*body, *model->FactTable);
    }
    if (userData)
        *userData = model->UserData;
    return model;
}

namespace {

// The body of an outline read: every byte but the fact records, which go to a visitor as
// whole records once the members are known. Where the records are is found from the body's
// first bytes by the recorded lengths alone.
class TOutlineBody {
public:
    explicit TOutlineBody(const TCustomKorvane::TFactRecordsVisitor& onFacts) : FOnFacts(onFacts) {}

    void Take(const char* data, int64_t size) {
        if (FFactsAt < 0) {
            FKept.append(data, static_cast<qsizetype>(size));
            FSeen += size;
            if (!locate())
                return;
            // What was kept beyond the records' start goes where it belongs.
            const QByteArray beyond = FKept.mid(static_cast<qsizetype>(FFactsAt));
            FKept.truncate(static_cast<qsizetype>(FFactsAt));
            readPrefix();
            // From here on only what follows the records is kept.
            FKept = QByteArray();
            FSeen = FFactsAt;
            route(beyond.constData(), beyond.size());
            return;
        }
        route(data, size);
    }

    // After the last byte: the outline, parsed from what was kept.
    TCustomKorvane::TCubeOutline Finish() {
        TCustomKorvane::TCubeOutline outline;
        if (FFactsAt < 0) {
            // No records found by their lengths (no cube, no facts, or a damaged body): the
            // body is parsed whole, which reports what is wrong with it.
            TCustomKorvane::TLoadedModel model;
            parseBody(FKept, model, true);
            outline.HaveCube = model.HaveCube;
            outline.UserData = model.UserData;
            if (model.FactTable) {
                const TFactTable& facts = *model.FactTable;
                for (int64_t first = 0; first < facts.Count();
                     first += TFactTable::kFactBlockRecords)
                    FOnFacts(facts.RecordPtr(first),
                             std::min(TFactTable::kFactBlockRecords, facts.Count() - first),
                             facts.DimCount(), facts.SumCount());
                outline.FactCount = facts.Count();
                outline.FactRecordSize = facts.RecordSize();
            }
            outline.Dimensions = std::move(model.Dimensions);
            outline.Summaries = std::move(model.Summaries);
            return outline;
        }
        if (FSeen < FFactsAt + FFactsLength)
            RaiseStreamFormatError(); // the body ended inside the records
        readSuffix();
        outline.Dimensions = std::move(FDimensions);
        outline.Summaries = std::move(FSummaries);
        outline.FactCount = FFactCount;
        outline.FactRecordSize = FRecordSize;
        outline.HaveCube = true;
        outline.UserData = FUserData;
        return outline;
    }

private:
    // The position of the fact records, from the tags and lengths before them; false while
    // the bytes so far do not reach them (or do not read as a body with a cube and facts).
    bool locate() {
        if (FSeen - FLastTry < (int64_t{1} << 20) && FLastTry > 0)
            return false;
        FLastTry = FSeen;
        QByteArray view = QByteArray::fromRawData(FKept.constData(), FKept.size());
        QBuffer in(&view);
        in.open(QIODevice::ReadOnly);
        TKvStream s(in);
        try {
            ExpectTag(s, kBodyBegin);
            for (;;) {
                const uint16_t tag = ReadTag(s);
                if (tag == kBodyEnd)
                    return false;
                if (tag != kBodyCube) {
                    SkipValue(s);
                    continue;
                }
                if (s.ReadU8() != vtObject)
                    return false;
                s.ReadU32();
                ExpectTag(s, kCubeBegin);
                for (;;) {
                    const uint16_t cubeTag = ReadTag(s);
                    if (cubeTag == kCubeEnd)
                        return false;
                    if (cubeTag == kCubeDimensions || cubeTag == kCubeSummaries ||
                        cubeTag == kCubeFactTable) {
                        if (s.ReadU8() != vtObject)
                            return false;
                        const int64_t length = s.ReadU32();
                        if (cubeTag != kCubeFactTable) {
                            s.SkipRaw(length);
                            continue;
                        }
                        return locateRecords(s);
                    }
                    SkipValue(s);
                }
            }
        } catch (const Exception&) {
            return false;
        }
    }

    bool locateRecords(TKvStream& s) {
        // The layout is not known here: any record size is taken, and checked when the
        // members have been read.
        if (PeekTag(s) == 3840) {
            ReadTag(s);
            for (uint16_t tag; (tag = ReadTag(s)) != 4095;)
                SkipValue(s);
        }
        if (ReadTag(s) != kArrayBegin)
            return false;
        for (;;) {
            const uint16_t tag = ReadTag(s);
            if (tag == kArrayEnd)
                return false;
            if (tag == 281) {
                if (s.ReadU8() != vtBinary)
                    return false;
                const int64_t length = s.ReadU32();
                FFactsAt = s.Position();
                FFactsLength = length;
                return true;
            }
            SkipValue(s);
        }
    }

    // The body up to the records: its version, the dimensions, the summaries and the fact
    // table's head, read and checked as a load reads them.
    void readPrefix() {
        QByteArray view = QByteArray::fromRawData(FKept.constData(), FKept.size());
        QBuffer in(&view);
        in.open(QIODevice::ReadOnly);
        TKvStream s(in);
        ExpectTag(s, kBodyBegin);
        for (;;) {
            const uint16_t tag = ReadTag(s);
            if (tag == kBodyVersion) {
                checkVersion(ReadInteger(s));
                CheckEndOfStream(s);
                continue;
            }
            if (tag == kBodyCube)
                break;
            if (tag == kBodyUserData) {
                FUserData = ReadBinary(s);
            } else if (tag == kBodyLegacy) {
                TCustomKorvane::SkipLegacyBlock(s);
            } else {
                SkipValue(s);
            }
            CheckEndOfStream(s);
        }
        if (s.ReadU8() != vtObject)
            RaiseStreamFormatError();
        s.ReadU32();
        ExpectTag(s, kCubeBegin);
        for (;;) {
            const uint16_t tag = ReadTag(s);
            if (tag == kCubeVersion) {
                checkVersion(ReadInteger(s));
            } else if (tag == kCubeDimensions) {
                auto d = std::make_unique<TDimensions>();
                TKvStream::TNestedScope scope(s, ReadObjectLength(s));
                d->ReadStream(s);
                scope.Finish();
                FDimensions = std::move(d);
            } else if (tag == kCubeSummaries) {
                auto m = std::make_unique<TSummaries>();
                TKvStream::TNestedScope scope(s, ReadObjectLength(s));
                m->ReadStream(s);
                scope.Finish();
                FSummaries = std::move(m);
            } else if (tag == kCubeFactTable) {
                break;
            } else {
                SkipValue(s);
            }
            CheckEndOfStream(s);
        }
        if (!FDimensions || !FSummaries)
            RaiseStreamFormatError();
        if (s.ReadU8() != vtObject)
            RaiseStreamFormatError();
        s.ReadU32();
        FFacts = std::make_unique<TFactTable>(FDimensions->Count(), FSummaries->Count());
        int64_t count = 0;
        int64_t length = 0;
        if (!FFacts->ReadStreamHead(s, count, length) || s.Position() != FFactsAt ||
            length != FFactsLength)
            RaiseStreamFormatError();
        FFactCount = count;
        FRecordSize = FFacts->RecordSize();
        for (int d = 0; d < FDimensions->Count(); ++d) {
            const TDimension& dim = (*FDimensions)[d];
            FMemberCounts.push_back(dim.MemberCount());
            for (int32_t f : dim.FFTIndexes)
                if (f < 0 || f >= count)
                    RaiseStreamFormatError();
        }
    }

    void route(const char* data, int64_t size) {
        const int64_t factsEnd = FFactsAt + FFactsLength;
        if (FSeen < factsEnd) {
            const int64_t n = std::min(size, factsEnd - FSeen);
            takeRecords(reinterpret_cast<const uint8_t*>(data), n);
            data += n;
            size -= n;
            FSeen += n;
        }
        if (size > 0) {
            FKept.append(data, static_cast<qsizetype>(size));
            FSeen += size;
        }
    }

    void takeRecords(const uint8_t* data, int64_t size) {
        const int64_t rs = FRecordSize;
        if (!FPartial.empty()) {
            const int64_t n = std::min<int64_t>(size, rs - static_cast<int64_t>(FPartial.size()));
            FPartial.insert(FPartial.end(), data, data + n);
            data += n;
            size -= n;
            if (static_cast<int64_t>(FPartial.size()) == rs) {
                visit(FPartial.data(), 1);
                FPartial.clear();
            }
        }
        const int64_t whole = size / rs;
        if (whole > 0)
            visit(data, whole);
        FPartial.insert(FPartial.end(), data + whole * rs, data + size);
    }

    void visit(const uint8_t* records, int64_t count) {
        const int dimCount = static_cast<int>(FMemberCounts.size());
        // Parts of one round of blocks, checked on the worker threads as a load checks them.
        constexpr int64_t kPart = TFactTable::kFactBlockRecords;
        std::atomic<bool> bad{false};
        ParallelFor((count + kPart - 1) / kPart, [&](int64_t part) {
            const int64_t first = part * kPart;
            const int64_t n = std::min(kPart, count - first);
            const uint8_t* rec = records + first * FRecordSize;
            bool wrong = false;
            for (int64_t i = 0; i < n; ++i, rec += FRecordSize)
                for (int d = 0; d < dimCount; ++d) {
                    uint32_t m;
                    std::memcpy(&m, rec + 4 * d, 4);
                    wrong |= m >= static_cast<uint32_t>(FMemberCounts[static_cast<size_t>(d)]);
                }
            if (wrong)
                bad = true;
        });
        if (bad.load())
            RaiseStreamFormatError();
        if (FOnFacts)
            FOnFacts(records, count, FFacts->DimCount(), FFacts->SumCount());
    }

    // The body after the records (kept from its start): the rest of the fact table and of the
    // cube object, the caller data and the end.
    void readSuffix() {
        QByteArray view = QByteArray::fromRawData(FKept.constData(), FKept.size());
        QBuffer in(&view);
        in.open(QIODevice::ReadOnly);
        TKvStream s(in);
        FFacts->ReadStreamTail(s);
        CheckEndOfStream(s);
        for (;;) {
            const uint16_t tag = ReadTag(s);
            if (tag == kCubeEnd)
                break;
            SkipValue(s);
            CheckEndOfStream(s);
        }
        CheckEndOfStream(s);
        for (;;) {
            const uint16_t tag = ReadTag(s);
            if (tag == kBodyEnd)
                return;
            if (tag == kBodyUserData)
                FUserData = ReadBinary(s);
            else if (tag == kBodyLegacy)
                TCustomKorvane::SkipLegacyBlock(s);
            else if (tag == kBodyVersion)
                checkVersion(ReadInteger(s));
            else
                SkipValue(s);
            CheckEndOfStream(s);
        }
    }

    const TCustomKorvane::TFactRecordsVisitor& FOnFacts;
    QByteArray FKept;
    int64_t FSeen = 0;
    int64_t FLastTry = 0;
    int64_t FFactsAt = -1;
    int64_t FFactsLength = 0;
    int64_t FFactCount = 0;
    int FRecordSize = 0;
    std::vector<int32_t> FMemberCounts;
    std::vector<uint8_t> FPartial;
    std::unique_ptr<TDimensions> FDimensions;
    std::unique_ptr<TSummaries> FSummaries;
    std::unique_ptr<TFactTable> FFacts;
    QByteArray FUserData;
};

} // namespace

TCustomKorvane::TCubeOutline TCustomKorvane::ReadOutline(QIODevice& stream,
                                                         const TFactRecordsVisitor& onFacts) {
    const int64_t flags = CheckStreamFormat(stream);
    if (flags < 0)
        RaiseStreamFormatError();
    const int method = static_cast<int>((flags >> 20) & 0xF);
    if (method > kMaxCompressionMethod)
        throw EStreamError(GetMessageText(kvInvalidCompressionMethod));
    if (flags & kStreamHeaderFlag) {
        if (!stream.seek(stream.pos() + kStreamHeaderSize))
            RaiseStreamFormatError();
    }
    TOutlineBody body(onFacts);
    DecompressToSink(method, stream, EffectiveDecompressionLimit(),
                     [&](const char* data, int64_t size) { body.Take(data, size); });
    return body.Finish();
}

void TCustomKorvane::InstallModel(TLoadedModelPtr model) {
    if (FBusy)
        throw ECubeError(GetMessageText(kvBuildingCube));
    if (model && model->HaveCube)
        installLoaded(*model);
}

void TCustomKorvane::LoadCubeObject(TKvStream& stream, const int32_t* writerVersion) {
    if (FBusy)
        throw ECubeError(GetMessageText(kvBuildingCube));
    if (writerVersion)
        checkVersion(*writerVersion);
    TLoadedModel model;
    readCubeObject(stream, model.Dimensions, model.Summaries, model.FactTable);
    installLoaded(model);
}

void TCustomKorvane::installLoaded(TLoadedModel& model) {
    if (Active())
        deactivate();
    if (OnProcessMessages)
        OnProcessMessages();
    if (BeforeOpen)
        BeforeOpen(*this);
    FDimensions = std::move(model.Dimensions);
    FSummaries = std::move(model.Summaries);
    FFactTable = std::move(model.FactTable);
    FEditableFields.reset();
    FLookupFields.clear();
    FState = dcBrowseAllData;
    if (AfterOpen)
        AfterOpen(*this);
    notify(knLoaded);
}

void TCustomKorvane::LoadFromFile(const QString& fileName, QByteArray* userData) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(fileName, file.errorString());
    LoadFromStream(file, userData);
}

bool TCustomKorvane::LoadUserData(QIODevice& stream, QByteArray& userData) {
    TLoadedModel model;
    parseBody(decompressBody(stream), model, false);
    userData = model.UserData;
    return model.HaveUserData && !model.UserData.isEmpty();
}

bool TCustomKorvane::LoadUserDataFromFile(const QString& fileName, QByteArray& userData) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(fileName, file.errorString());
    return LoadUserData(file, userData);
}

QByteArray TCustomKorvane::LoadUserDataA(QIODevice& stream) {
    QByteArray data;
    LoadUserData(stream, data);
    return data;
}

QString TCustomKorvane::LoadUserDataW(QIODevice& stream) {
    return utf16Text(LoadUserDataA(stream));
}

QString TCustomKorvane::LoadUserDataWFromFile(const QString& fileName) {
    return utf16Text(LoadUserDataAFromFile(fileName));
}

QByteArray TCustomKorvane::LoadUserDataAFromFile(const QString& fileName) {
    QByteArray data;
    LoadUserDataFromFile(fileName, data);
    return data;
}

bool TCustomKorvane::LoadUserData(QIODevice& stream, void* buffer, int64_t capacity) {
    QByteArray data;
    if (!LoadUserData(stream, data))
        return false;
    if (buffer == nullptr || data.size() > capacity)
        throw ECubeError(
            Format(GetMessageText(kvArrayIndexOutOfRange), {static_cast<long long>(data.size())}));
    std::memcpy(buffer, data.constData(), static_cast<size_t>(data.size()));
    return true;
}

bool TCustomKorvane::LoadUserDataFromFile(const QString& fileName, void* buffer, int64_t capacity) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(fileName, file.errorString());
    return LoadUserData(file, buffer, capacity);
}

void TCustomKorvane::SkipLegacyBlock(TKvStream& s) {
    auto skipText = [&] { s.SkipRaw(s.CheckCount(s.ReadU32(), 2) * 2); };
    auto skipBytes = [&] { s.SkipRaw(s.CheckCount(s.ReadU32(), 1)); };
    // The smallest entry: four empty texts' lengths, 8 bytes, two empty counts, a byte count.
    const int64_t n = s.CheckCount(s.ReadU32(), 4 + 8 + 4 + 4 + 4 + 4);
    for (int64_t i = 0; i < n; ++i) {
        skipText();
        s.SkipRaw(8);
        for (int list = 0; list < 2; ++list) {
            const int64_t k = s.CheckCount(s.ReadU32(), 4);
            for (int64_t j = 0; j < k; ++j)
                skipText();
        }
        skipText();
        skipBytes();
    }
    skipBytes();
}

} // namespace kv
