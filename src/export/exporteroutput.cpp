// The targets of an export (stream, file, clipboard), the buffered output and the text
// encodings.

#include "export/exporter.h"

#include "foundation/ansi.h"
#include "foundation/exceptions.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIODevice>
#include <QMimeData>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <mutex>

namespace kv {

namespace {

// Buffered output goes to the device in pieces of about this size.
constexpr qsizetype kFlushSize = qsizetype(1) << 18;
// Progress is reported after this many rows.
constexpr int64_t kProgressRows = 4096;

// The byte of every character in an 8-bit code page; '?' for one it cannot hold, as
// UnicodeToAnsi has it.
class TAnsiEncoder {
public:
    // Inverts the decoding table: all 256 byte values are decoded once and each resulting
    // character is mapped back to its byte. The 65536 entries cover every char16_t, so Byte needs
    // no range check. If two bytes decode to the same character, the higher byte wins.
    explicit TAnsiEncoder(TAnsiCodePage codePage) : FBytes(65536, '?') {
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<char>(i);
        const QString chars = AnsiToUnicode(all, codePage);
        for (int i = 0; i < chars.size() && i < 256; ++i)
            FBytes[chars[i].unicode()] = static_cast<char>(i);
    }
    char Byte(char16_t c) const { return FBytes[c]; }

private:
    std::vector<char> FBytes;
};

// Builds an encoder on first use of a code page and keeps it for later calls. The lock covers
// lookup and construction; the returned reference stays valid after it is released because entries
// are never erased and an encoder does not change once built.
const TAnsiEncoder& ansiEncoder(TAnsiCodePage codePage) {
    static std::mutex lock;
    static std::map<TAnsiCodePage, std::unique_ptr<TAnsiEncoder>> encoders;
    std::lock_guard guard(lock);
    std::unique_ptr<TAnsiEncoder>& e = encoders[codePage];
    if (!e)
        e = std::make_unique<TAnsiEncoder>(codePage);
    return *e;
}

} // namespace

// Holds what one export takes and gives it all back however the export ends.
class TKorvaneGridExport::TExportRun {
public:
    explicit TExportRun(TKorvaneGridExport& e) : FE(e) {}
    ~TExportRun() { FE.releaseExport(); }
    TExportRun(const TExportRun&) = delete;
    TExportRun& operator=(const TExportRun&) = delete;

private:
    TKorvaneGridExport& FE;
};

// ---- Targets ----

TExportResult TKorvaneGridExport::ExportToStream(QIODevice& stream) {
    // Constructed before prepareExport, so releaseExport also runs when preparation returns false
    // or throws.
    TExportRun run(*this);
    if (!prepareExport())
        return TExportResult::NothingToExport;
    try {
        SetOutput(&stream);
        DoExport();
        // The last piece is usually below the flush threshold and would otherwise stay in the
        // buffer.
        FlushOutput();
    } catch (const TCancelled&) {
        return TExportResult::Cancelled;
    }
    return TExportResult::Written;
}

TExportResult TKorvaneGridExport::ExportToFile(const QString& fileName) {
    TExportRun run(*this);
    FFileName = fileName;
    if (!prepareExport())
        return TExportResult::NothingToExport;
    // Written beside the target and renamed over it only when complete.
    QSaveFile file(fileName);
    // Opened only after prepareExport succeeds, so an export with nothing to write leaves the
    // target alone.
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(fileName + QStringLiteral(": ") + file.errorString());
    try {
        SetOutput(&file);
        // A UTF-16 file says its byte order, or readers take it for 8-bit text.
        if (FExportOptions.CharacterSet == csUTF_16LE)
            WriteBytes(QByteArray("\xFF\xFE", 2));
        else if (FExportOptions.CharacterSet == csUTF_16BE)
            WriteBytes(QByteArray("\xFE\xFF", 2));
        DoExport();
        FlushOutput();
    } catch (const TCancelled&) {
        // Returning without commit makes QSaveFile discard what was written.
        return TExportResult::Cancelled;
    }
    // Detaches the local file before it goes out of scope; commit then closes it and performs the
    // replacement.
    SetOutput(nullptr);
    if (!file.commit())
        throw Exception(fileName + QStringLiteral(": ") + file.errorString());
    return TExportResult::Written;
}

TExportResult TKorvaneGridExport::ExportToClipboard() {
    if (GetClipboardFormat().isEmpty())
        throw Exception(QStringLiteral("This export has no clipboard format"));
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Exception(QStringLiteral("There is no clipboard without a window system"));
    TExportRun run(*this);
    if (!prepareExport())
        return TExportResult::NothingToExport;
    // Declared after run, so the flag is cleared before releaseExport is called, on every way out.
    struct TOpen {
        bool& Flag;
        explicit TOpen(bool& f) : Flag(f) { Flag = true; }
        ~TOpen() { Flag = false; }
    } open(FClipboardIsOpen);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        try {
            SetOutput(&buffer);
            DoExport();
            FlushOutput();
        } catch (const TCancelled&) {
            return TExportResult::Cancelled;
        }
        // The buffer dies at the end of this block, so the exporter must let go of it first.
        SetOutput(nullptr);
    }
    auto data = std::make_unique<QMimeData>();
    FillMimeData(*data, bytes);
    // The clipboard takes ownership of the data; until then the unique_ptr frees it if
    // FillMimeData throws.
    QGuiApplication::clipboard()->setMimeData(data.release());
    return TExportResult::Written;
}

void TKorvaneGridExport::FillMimeData(QMimeData& data, const QByteArray& exported) {
    data.setData(GetClipboardFormat(), exported);
}

// ---- Output ----

void TKorvaneGridExport::SetOutput(QIODevice* device) {
    if (FStream)
        FlushOutput();
    FStream = device;
    FOutputBase = 0;
}

// A device may accept only part of the data, so writing repeats from the first unwritten byte. A
// result of zero counts as an error, since the loop could otherwise spin forever. The buffer is
// dropped on failure so that a later flush does not send the same bytes again.
void TKorvaneGridExport::FlushOutput() {
    if (!FStream || FOut.isEmpty())
        return;
    qint64 done = 0;
    while (done < FOut.size()) {
        const qint64 n = FStream->write(FOut.constData() + done, FOut.size() - done);
        if (n <= 0) {
            const QString reason = FStream->errorString();
            FOut.resize(0);
            throw Exception(reason.isEmpty() ? QStringLiteral("Write error") : reason);
        }
        done += n;
    }
    // Moves the flushed count into the base, so OutputPosition is the same before and after: 0 +
    // 300000 becomes 300000 + 0.
    FOutputBase += FOut.size();
    FOut.resize(0);
}

void TKorvaneGridExport::WriteBytes(const QByteArray& bytes) {
    FOut.append(bytes);
    if (FOut.size() >= kFlushSize)
        FlushOutput();
}

void TKorvaneGridExport::WriteStr(const QString& text) {
    switch (FExportOptions.CharacterSet) {
    case csWindows: {
        const TAnsiEncoder& encoder = ansiEncoder(AnsiCodePage());
        const qsizetype old = FOut.size();
        // One byte per UTF-16 unit is the upper bound; the surplus is cut off below. The letter
        // "a" followed by a surrogate pair reserves three bytes and keeps two, "a?".
        FOut.resize(old + text.size());
        char* const begin = FOut.data() + old;
        char* p = begin;
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = text[i].unicode();
            *p++ = encoder.Byte(c);
            // A character outside the BMP is one character: one '?', not two.
            if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
                ++i;
        }
        FOut.resize(old + (p - begin));
        break;
    }
    case csUTF_8: {
        const qsizetype old = FOut.size();
        const qsizetype need = FUtf8.requiredSpace(text.size());
        // Reserves twice the flush size at least, so that many small strings can be appended
        // before a flush without reallocating.
        if (FOut.capacity() < old + need)
            FOut.reserve(std::max(old + need, 2 * kFlushSize));
        FOut.resize(old + need);
        char* end = FUtf8.appendToBuffer(FOut.data() + old, text);
        FOut.resize(end - FOut.constData());
        break;
    }
    case csUTF_16LE:
    case csUTF_16BE: {
        const bool big = FExportOptions.CharacterSet == csUTF_16BE;
        const qsizetype old = FOut.size();
        // Exactly two bytes per unit, split by shifting so the result does not depend on the
        // machine's byte order: U+0041 gives 41 00 in little-endian and 00 41 in big-endian.
        FOut.resize(old + 2 * text.size());
        char* p = FOut.data() + old;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            *p++ = static_cast<char>(big ? u >> 8 : u & 0xFF);
            *p++ = static_cast<char>(big ? u & 0xFF : u >> 8);
        }
        break;
    }
    }
    if (FOut.size() >= kFlushSize)
        FlushOutput();
}

// With 10000 rows in total, progress is reported at 4096, 8192 and 10000. The cancel check comes
// last, so a Cancel made inside OnProgress takes effect at this same row. The exception unwinds
// DoExport up to the target method, which turns it into the Cancelled result.
void TKorvaneGridExport::RowDone() {
    ++FRowsDone;
    if (OnProgress && (FRowsDone % kProgressRows == 0 || FRowsDone == FRowsTotal))
        OnProgress(*this, FRowsDone, FRowsTotal);
    if (FCancelRequested)
        throw TCancelled{};
}

} // namespace kv
