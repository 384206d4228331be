#include "data/csvreader.h"

#include "foundation/dataset.h"

#include <csv.h>

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kv::csv {

namespace {

constexpr size_t kBlockSize = 1u << 20;

// Blanks belong to the field: the parser must not trim them.
int noSpace(unsigned char) {
    return 0;
}

} // namespace

TReader::TReader() = default;

TReader::~TReader() {
    Close();
}

void TReader::fail(int64_t line, int64_t column, const QString& what) const {
    throw EDatabaseError(QStringLiteral("%1: line %2, column %3: %4")
                             .arg(FFileName)
                             .arg(line)
                             .arg(column)
                             .arg(what));
}

void TReader::resetParser() {
    if (FParser) {
        csv_free(FParser);
        delete FParser;
    }
    FParser = new csv_parser;
    if (csv_init(FParser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL) != 0) {
        delete FParser;
        FParser = nullptr;
        throw EDatabaseError(QStringLiteral("%1: cannot start the CSV parser").arg(FFileName));
    }
    csv_set_delim(FParser, static_cast<unsigned char>(FDelimiter));
    csv_set_space_func(FParser, noSpace);
    FInRecord = false;
    FRecordBytes = 0;
    FBuilding = TPendingRecord();
    FPending.clear();
}

void TReader::SetCheckUtf8(bool check) {
    FCheckUtf8 = check;
    resetValidation();
}

void TReader::checkRead(size_t from, size_t size) {
    const int64_t start = FBufferOffset + static_cast<int64_t>(from);
    const int64_t bad =
        size ? FValidator.Feed(FBuffer.data() + from, size, start) : FValidator.Finish();
    if (bad < 0)
        return;
    FValidating = false;
    FFailAt = bad;
    // The fault lies in the bytes not consumed yet (a character cut by the end of a read is
    // part of an unfinished line), so its line counts from the current one.
    const auto end = static_cast<size_t>(std::max<int64_t>(bad - FBufferOffset, 0));
    int64_t line = FLine + 1;
    for (size_t i = FPos; i < end && i < FEnd; ++i)
        if (FBuffer[i] == '\n' || (FBuffer[i] == '\r' && (i + 1 >= FEnd || FBuffer[i + 1] != '\n')))
            ++line;
    FInvalidLine = line;
    FInvalidByte = end < FEnd ? static_cast<uint8_t>(FBuffer[end]) : 0;
}

void TReader::failUtf8() const {
    throw EDatabaseError(QStringLiteral("%1: line %2: the text is not UTF-8 (byte 0x%3)")
                             .arg(FFileName)
                             .arg(FInvalidLine)
                             .arg(FInvalidByte, 2, 16, QLatin1Char('0')));
}

void TReader::Open(const QString& fileName, char delimiter) {
    Close();
    FFileName = fileName;
    FDelimiter = delimiter;
    FFile.setFileName(fileName);
    if (!FFile.open(QIODevice::ReadOnly))
        throw EDatabaseError(
            QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, FFile.errorString()));
    FBuffer.assign(kBlockSize, 0);
    FPos = FEnd = 0;
    FBufferOffset = 0;
    FLine = 0;
    FEof = false;
    char bom[3];
    const qint64 head = FFile.peek(bom, 3);
    FBom = head == 3 && std::memcmp(bom, "\xEF\xBB\xBF", 3) == 0;
    if (FBom) {
        FFile.seek(3);
        FBufferOffset = 3;
    }
    // (FF FE also starts UTF-32 LE.)
    if (head >= 2 && (std::memcmp(bom, "\xFF\xFE", 2) == 0 || std::memcmp(bom, "\xFE\xFF", 2) == 0))
        throw EDatabaseError(
            QStringLiteral("%1: the file is UTF-16 or UTF-32 text; save it as UTF-8")
                .arg(fileName));
    resetValidation();
    resetParser();
}

void TReader::resetValidation() {
    FValidator.Reset();
    FValidating = FCheckUtf8;
    FFailAt = INT64_MAX;
}

void TReader::Close() {
    if (FParser) {
        csv_free(FParser);
        delete FParser;
        FParser = nullptr;
    }
    FFile.close();
    FFieldCount = 0;
    FPending.clear();
    FBuffer.clear();
    FBuffer.shrink_to_fit();
}

void TReader::Seek(const TReadPosition& position) {
    if (!FFile.seek(position.Offset))
        throw EDatabaseError(QStringLiteral("Cannot read file \"%1\"").arg(FFileName));
    FBufferOffset = position.Offset;
    FPos = FEnd = 0;
    FLine = position.Line - 1;
    FEof = false;
    FFieldCount = 0;
    resetValidation();
    resetParser();
}

// The next physical line with its terminator (the last line may have none); false at the end.
bool TReader::readLine(const char*& line, size_t& size) {
    for (;;) {
        const char* start = FBuffer.data() + FPos;
        const size_t available = FEnd - FPos;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
        const size_t span = lf ? static_cast<size_t>(lf - start) : available;
        const auto* cr = static_cast<const char*>(std::memchr(start, '\r', span));
        size_t length = 0;
        if (cr && cr + 1 == lf)
            length = span + 1; // CR LF
        else if (cr && (cr + 1 < start + available || FEof))
            length = static_cast<size_t>(cr - start) + 1; // a CR alone
        else if (!cr && lf)
            length = span + 1;
        else if (!cr && FEof)
            length = available; // the last line without a break
        // Otherwise the line runs on beyond the buffer, or ends in a CR that may start a CR LF.
        if (length > 0) {
            line = start;
            size = length;
            FPos += length;
            ++FLine;
            checkConsumed();
            return true;
        }
        if (FEof)
            return false;
        // Keep the unfinished line and read behind it.
        const size_t keep = FEnd - FPos;
        if (keep >= FMaxRecordSize)
            fail(FLine + 1, 1,
                 QStringLiteral("the line is longer than %1 bytes").arg(FMaxRecordSize));
        if (FPos > 0) {
            std::memmove(FBuffer.data(), FBuffer.data() + FPos, keep);
            FBufferOffset += static_cast<int64_t>(FPos);
            FPos = 0;
            FEnd = keep;
        }
        if (FBuffer.size() - FEnd < kBlockSize / 2)
            FBuffer.resize(std::min(FBuffer.size() * 2, FMaxRecordSize + kBlockSize));
        const qint64 got =
            FFile.read(FBuffer.data() + FEnd, static_cast<qint64>(FBuffer.size() - FEnd));
        if (got < 0)
            throw EDatabaseError(
                QStringLiteral("Cannot read file \"%1\": %2").arg(FFileName, FFile.errorString()));
        if (got == 0)
            FEof = true;
        const size_t from = FEnd;
        FEnd += static_cast<size_t>(got);
        if (FValidating)
            checkRead(from, static_cast<size_t>(got));
    }
}

bool TReader::splitFast(const char* line, size_t size) {
    FFieldCount = 0;
    const char delimiter = FDelimiter;
    const char* start = line;
    auto push = [&](const char* end) {
        const auto n = static_cast<uint32_t>(end - start);
        addField(TRawField{start, n, n == 0});
        start = end + 1;
    };
    size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: where the delimiters are, and whether a quote or CR is there.
    const __m128i delimiters = _mm_set1_epi8(delimiter);
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i returns = _mm_set1_epi8('\r');
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, returns))))
            return false;
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, delimiters)));
        while (mask) {
            push(line + i + static_cast<unsigned>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        const char c = line[i];
        if (c == delimiter)
            push(line + i);
        else if (c == '"' || c == '\r')
            return false;
    }
    push(line + size);
    return true;
}

void TReader::growFields(size_t more) {
    FFields.resize(std::max(FFields.size() * 2, FFieldCount + more + 16));
    FNulls.resize(FFields.size());
}

TReader::TScan TReader::scanLine() {
    const char* const line = FBuffer.data() + FPos;
    const char* const end = FBuffer.data() + FEnd;
    const char delimiter = FDelimiter;
    // Room for a chunk's fields is made before the chunk, so a field is a plain store.
    size_t count = 0;
    TRawField* out = FFields.data();
    uint8_t* nulls = FNulls.data();
    auto room = [&](size_t more) {
        if (count + more > FFields.size()) {
            FFieldCount = count;
            growFields(more);
            out = FFields.data();
            nulls = FNulls.data();
        }
    };
    const char* start = line;
    auto push = [&](const char* fieldEnd) {
        const auto n = static_cast<uint32_t>(fieldEnd - start);
        nulls[count] = n == 0;
        out[count++] = TRawField{start, n, n == 0};
        start = fieldEnd + 1;
    };
    const char* p = line;
    const char* body = nullptr; // end of the line's text
    const char* next = nullptr; // start of the next line
#ifdef __SSE2__
    // One pass for the line break and the delimiters: 32 bytes a step (two loads, so that the
    // bookkeeping of a step is shared), then 16, then bytes.
    const __m128i delimiters = _mm_set1_epi8(delimiter);
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i returns = _mm_set1_epi8('\r');
    const __m128i newlines = _mm_set1_epi8('\n');
    struct TMasks {
        uint32_t Breaks, Special, Delimiters;
    };
    auto masks16 = [&](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return TMasks{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newlines))),
                      static_cast<uint32_t>(_mm_movemask_epi8(
                          _mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, returns)))),
                      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, delimiters)))};
    };
    // Takes the Width bytes at P: 1 at the line's end, 0 to go on, -1 for the general path.
    auto step = [&](unsigned width, TMasks m) -> int {
        unsigned stop = width; // bytes of this step that belong to the line
        if (m.Breaks) {
            stop = static_cast<unsigned>(__builtin_ctz(m.Breaks));
            body = p + stop;
            next = body + 1;
        } else if (m.Special == 1u << (width - 1) && p[width - 1] == '\r' && p + width < end &&
                   p[width] == '\n') {
            // The CR of a CR LF that straddles two steps.
            stop = width - 1;
            body = p + stop;
            next = p + width + 1;
            m.Special = 0;
        }
        const uint32_t keep = stop >= 32 ? ~0u : (1u << stop) - 1;
        m.Special &= keep;
        m.Delimiters &= keep;
        if (m.Special) {
            // Only the CR right before the LF is allowed.
            if (!m.Breaks || stop == 0 || m.Special != 1u << (stop - 1) || p[stop - 1] != '\r')
                return -1;
            body = p + stop - 1;
        }
        room(width);
        while (m.Delimiters) {
            push(p + static_cast<unsigned>(__builtin_ctz(m.Delimiters)));
            m.Delimiters &= m.Delimiters - 1;
        }
        return next ? 1 : 0;
    };
    int state = 0;
    for (; state == 0 && p + 32 <= end; p += 32) {
        const TMasks low = masks16(p);
        const TMasks high = masks16(p + 16);
        state = step(32, TMasks{low.Breaks | high.Breaks << 16, low.Special | high.Special << 16,
                                low.Delimiters | high.Delimiters << 16});
    }
    if (state == 0 && p + 16 <= end) {
        state = step(16, masks16(p));
        p += 16;
    }
    if (state < 0)
        return scSlow;
#endif
    if (!next) {
        for (; p < end; ++p) {
            const char c = *p;
            if (c == delimiter) {
                room(1);
                push(p);
            } else if (c == '\n') {
                body = p;
                next = p + 1;
                break;
            } else if (c == '\r') {
                if (p + 1 == end || p[1] != '\n')
                    return scSlow;
                body = p;
                next = p + 2;
                break;
            } else if (c == '"') {
                return scSlow;
            }
        }
        // No whole line left in the buffer (or the last one without a line break).
        if (!next)
            return scSlow;
    }
    FPos = static_cast<size_t>(next - FBuffer.data());
    ++FLine;
    checkConsumed();
    if (body == line)
        return scBlank;
    room(1);
    push(body);
    FFieldCount = count;
    FParsed = false;
    FRecordLine = FLine;
    return scRecord;
}

void TReader::fieldCallback(void* data, size_t size, void* self) {
    auto* r = static_cast<TReader*>(self);
    TPendingRecord& rec = r->FBuilding;
    if (!r->FInRecord) {
        r->FInRecord = true;
        rec.Line = r->FLine;
    }
    rec.Starts.push_back(static_cast<uint32_t>(rec.Data.size()));
    rec.Sizes.push_back(static_cast<uint32_t>(size));
    rec.Nulls.push_back(data == nullptr);
    if (data)
        rec.Data.append(static_cast<const char*>(data), size);
}

void TReader::recordCallback(int, void* self) {
    auto* r = static_cast<TReader*>(self);
    // Every line break is reported; a record without fields is a blank line (or the LF of CR LF).
    if (!r->FBuilding.Starts.empty())
        r->FPending.push_back(std::move(r->FBuilding));
    r->FBuilding = TPendingRecord();
    r->FInRecord = false;
}

void TReader::feedSlow(const char* line, size_t size) {
    // The parser holds this line until a record ends in it: the lines after it are the same
    // record's until then (a quoted field may span lines without a quote on the middle ones).
    if (!FInRecord) {
        FInRecord = true;
        FBuilding.Line = FLine;
        FRecordBytes = 0;
    }
    // The limit is checked before the parser sees the line: it holds a quoted field in a buffer
    // of its own until the field ends, however many lines that takes.
    FRecordBytes += size;
    if (FRecordBytes > FMaxRecordSize)
        fail(FBuilding.Line, static_cast<int64_t>(FBuilding.Starts.size()) + 1,
             QStringLiteral("the record is longer than %1 bytes").arg(FMaxRecordSize));
    const size_t done = csv_parse(FParser, line, size, fieldCallback, recordCallback, this);
    if (done != size) {
        const int64_t column = static_cast<int64_t>(FBuilding.Starts.size()) + 1;
        const int err = csv_error(FParser);
        fail(FLine, column,
             err == CSV_EPARSE ? QStringLiteral("malformed quoted field")
                               : QString::fromUtf8(csv_strerror(err)));
    }
}

void TReader::finishSlow() {
    const int64_t startLine = FInRecord ? FBuilding.Line : FLine;
    const int64_t column = static_cast<int64_t>(FBuilding.Starts.size()) + 1;
    if (csv_fini(FParser, fieldCallback, recordCallback, this) != 0)
        fail(startLine, column, QStringLiteral("unterminated quoted field"));
    FInRecord = false;
}

void TReader::takePending() {
    FCurrentSlow = std::move(FPending.front());
    FPending.pop_front();
    FFieldCount = 0;
    const TPendingRecord& rec = FCurrentSlow;
    for (size_t i = 0; i < rec.Starts.size(); ++i)
        addField(TRawField{rec.Data.data() + rec.Starts[i], rec.Sizes[i], rec.Nulls[i]});
    FRecordLine = rec.Line;
    FParsed = true;
}

bool TReader::Next() {
    for (;;) {
        if (!FPending.empty()) {
            takePending();
            return true;
        }
        if (!FInRecord && FBufferOffset + static_cast<int64_t>(FPos) >= FStop)
            return false;
        if (!FInRecord) {
            const TScan scan = scanLine();
            if (scan == scRecord)
                return true;
            if (scan == scBlank)
                continue;
        }
        const char* line = nullptr;
        size_t size = 0;
        if (!readLine(line, size)) {
            if (FInRecord) {
                finishSlow();
                continue;
            }
            return false;
        }
        if (!FInRecord) {
            // A line without quotes and without a CR before its break splits the same way the
            // parser would.
            size_t body = size;
            if (body > 0 && line[body - 1] == '\n')
                --body;
            if (body > 0 && line[body - 1] == '\r')
                --body;
            if (body == 0)
                continue;
            if (splitFast(line, body)) {
                FParsed = false;
                FRecordLine = FLine;
                return true;
            }
        }
        feedSlow(line, size);
    }
}

char TReader::SniffDelimiter(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(
            QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
    const QByteArray head = file.read(64 * 1024);
    const char candidates[] = {',', ';', '\t'};
    // Counts per record outside quotes, for the first 20 records.
    std::vector<std::array<int, 3>> counts;
    std::array<int, 3> current{};
    bool quoted = false;
    int start = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (int i = start; i < head.size() && counts.size() < 20; ++i) {
        const char c = head[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted &&
                 (c == '\n' || (c == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')))) {
            counts.push_back(current);
            current = {};
        } else if (!quoted)
            for (int k = 0; k < 3; ++k)
                current[k] += c == candidates[k];
    }
    if (counts.empty() || (file.atEnd() && counts.size() < 20 && current != std::array<int, 3>{}))
        counts.push_back(current);
    int best = 0;
    int bestScore = -1;
    for (int k = 0; k < 3; ++k) {
        const int first = counts[0][k];
        if (first == 0)
            continue;
        int consistent = 0;
        for (const auto& c : counts)
            consistent += c[k] == first;
        // Consistency first, then how many columns it makes.
        const int score = consistent * 1000 + std::min(first, 999);
        if (score > bestScore) {
            bestScore = score;
            best = k;
        }
    }
    return candidates[best];
}

} // namespace kv::csv
