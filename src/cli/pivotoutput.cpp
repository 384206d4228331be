/*
 * Writes a pivot grid together with notes on its filters, or as a CSV table with a single header
 * row. WritePivotWithNotes first builds a head text for the chosen form; if the notes call for
 * none, it hands the grid over to WritePivotOutput. Otherwise writeWithNotes sends the head and
 * then the grid to one device: the one under the output stream, a memory buffer, or a save file
 * that takes the target's place only on commit.
 */
#include "cli/pivotoutput.h"

#include "cli/cubecommands.h"
#include "export/exporter.h"
#include "export/exportsource.h"
#include "foundation/exceptions.h"
#include "view/pivotexport.h"

#include <QBuffer>
#include <QSaveFile>

#include <algorithm>

namespace kv::cli {

namespace {

QString jsonString(const QString& text) {
    QString s = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            s += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20)
            s += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            s += c;
    }
    return s + QLatin1Char('"');
}

QString filtersJson(const std::vector<TFilterInForce>& filters) {
    QStringList dims;
    for (const TFilterInForce& f : filters) {
        QStringList members;
        for (const QString& m : f.Members)
            members.append(jsonString(m));
        // The three texts go in through one arg call, so a "%1" inside a caption or member is not
        // taken for a place marker.
        dims.append(QStringLiteral("%1: {\"%2\": [%3]}")
                        .arg(jsonString(f.Dimension),
                             f.Only ? QStringLiteral("only") : QStringLiteral("hidden"),
                             members.join(QStringLiteral(", "))));
    }
    return QStringLiteral("{") + dims.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// One line whatever the captions hold.
QString oneLine(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Passes what is written on to Target less its first Skip bytes.
class TFrontCut : public QIODevice {
public:
    // The device opens itself because QIODevice refuses writes while closed. Target is held by
    // reference and must outlive this object.
    TFrontCut(QIODevice& target, qint64 skip) : FTarget(target), FSkip(skip) {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Skipped bytes are reported as written, since a smaller count would look like a short write
    // to the caller. With one byte to skip, a write of 5 passes on 4 and returns 5, and a write of
    // just "{" passes on nothing and returns 1.
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 skipped = std::min(FSkip, size);
        FSkip -= skipped;
        if (skipped < size && FTarget.write(data + skipped, size - skipped) != size - skipped)
            return -1;
        return size;
    }

private:
    QIODevice& FTarget;
    qint64 FSkip;
};

// The notes' form of the grid, streamed to Device after the text Head: a block of rows at a
// time, never the whole text in memory.
void writeWithNotes(const std::shared_ptr<const TGridExportStructure>& grid,
                    const TPivotOutput& output, const TPivotNotes& notes, const QString& head,
                    QIODevice& device) {
    device.write(head.toUtf8());
    if (output.Format == TPivotFormat::Csv && notes.CsvSingleHeader) {
        QTextStream stream(&device);
        WritePivotFlatCsv(*grid, stream);
        stream.flush();
        return;
    }
    // Declared before the exporter, which is given its address, so that it is destroyed after it.
    TDefaultExportGridSource source(grid);
    const std::unique_ptr<TKorvaneGridExport> exporter = NewPivotExporter(output);
    exporter->SetGrid(&source);
    if (output.Format == TPivotFormat::Json) {
        // The grid's object goes on from the head's opening brace.
        TFrontCut rest(device, 1);
        exporter->ExportToStream(rest);
    } else {
        exporter->ExportToStream(device);
    }
}

} // namespace

int WritePivotWithNotes(std::shared_ptr<const TGridExportStructure> grid,
                        const TPivotOutput& output, const TPivotNotes& notes,
                        const QString& outputFile, QTextStream& out, QTextStream& err) {
    const QString filters = oneLine(FiltersText(notes.Filters));
    QString head;
    switch (output.Format) {
    case TPivotFormat::Text:
        if (!notes.Filters.empty())
            head = QStringLiteral("Filters: ") + filters + QLatin1Char('\n');
        break;
    case TPivotFormat::Csv:
        if (!notes.CsvFiltersLine && !notes.CsvSingleHeader)
            break;
        head = QStringLiteral("");
        if (notes.CsvFiltersLine)
            head = QStringLiteral("# Filters: ") +
                   (notes.Filters.empty() ? QStringLiteral("none") : filters) +
                   QStringLiteral("\r\n");
        break;
    case TPivotFormat::Json:
        // The grid's object with the filters as its first member.
        if (!notes.Filters.empty())
            head = QStringLiteral("{\"filters\": ") + filtersJson(notes.Filters) +
                   QStringLiteral(",\n ");
        break;
    default:
        break;
    }
    // A head that was never assigned means the notes change nothing in this form. CSV with a
    // single header row assigns one even without a filters line, so that it goes on to
    // writeWithNotes.
    if (head.isNull())
        return WritePivotOutput(std::move(grid), output, outputFile, out, err);
    auto failed = [&](const Exception& e) {
        err << "velmora-cube: " << OneLine(e.Message()) << '\n';
        return kExitError;
    };
    if (outputFile.isEmpty()) {
        try {
            // The grid's bytes go straight to the device, past the stream, so text still held in
            // the stream is flushed first to keep the order.
            if (QIODevice* device = out.device()) {
                out.flush();
                writeWithNotes(grid, output, notes, head, *device);
            } else {
                // A stream over a string has no device: the UTF-8 bytes are collected in memory
                // and decoded into it.
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                writeWithNotes(grid, output, notes, head, buffer);
                out << QString::fromUtf8(bytes);
            }
        } catch (const Exception& e) {
            return failed(e);
        }
        out.flush();
        return 0;
    }
    // Written beside the target and renamed over it: a failed run leaves the old file intact.
    QSaveFile file(outputFile);
    if (file.open(QIODevice::WriteOnly)) {
        try {
            writeWithNotes(grid, output, notes, head, file);
        } catch (const Exception& e) {
            // Returning without a commit makes the save file discard what was written.
            return failed(e);
        }
    }
    // Failures to open, to write and to commit all end here; commit is not tried on a file that
    // never opened.
    if (!file.isOpen() || !file.commit()) {
        err << "velmora-cube: "
            << OneLine(QStringLiteral("%1: %2").arg(outputFile, file.errorString())) << '\n';
        return kExitError;
    }
    return 0;
}

} // namespace kv::cli
