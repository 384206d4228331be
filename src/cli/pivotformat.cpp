/*
 * Turns a laid-out pivot grid into text, CSV, JSON or HTML and sends it to a text stream or a
 * named file. The format picks an exporter, which reads the cells through a grid source living on
 * the writing function's stack for the length of the export. The WritePivot overloads just write
 * to a stream; WritePivotOutput adds Ctrl-C cancelling, error messages and exit codes. The signal
 * handler and the progress callback meet only in one flag.
 */
#include "cli/pivotformat.h"

#include "cli/cubecommands.h"
#include "export/htmlexport.h"
#include "export/textexport.h"
#include "foundation/exceptions.h"

#include <QBuffer>

#include <csignal>

namespace kv::cli {

namespace {

// A signal handler may write this type. The handler only sets the flag; the guard's constructor
// clears it.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void onPivotExportInterrupt(int) {
    gInterrupted = 1;
}

// Ctrl-C asks the running export to stop while this lives.
class TInterruptGuard {
public:
    TInterruptGuard() {
        // Cleared before the handler is installed: an earlier Ctrl-C cannot cancel this export,
        // and one arriving right after the install is not wiped out.
        gInterrupted = 0;
        struct sigaction action {};
        action.sa_handler = onPivotExportInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &FPrevious);
    }
    // Puts the former SIGINT action back on every way out of the scope, the return from a catch
    // block included.
    ~TInterruptGuard() { sigaction(SIGINT, &FPrevious, nullptr); }
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;

private:
    struct sigaction FPrevious {};
};

} // namespace

// Names match exactly, case included: "csv" is taken, "CSV" returns false and leaves format as it
// was.
bool ParsePivotFormat(const QString& name, TPivotFormat& format) {
    if (name == QLatin1String("text"))
        format = TPivotFormat::Text;
    else if (name == QLatin1String("csv"))
        format = TPivotFormat::Csv;
    else if (name == QLatin1String("json"))
        format = TPivotFormat::Json;
    else if (name == QLatin1String("html"))
        format = TPivotFormat::Html;
    else
        return false;
    return true;
}

std::unique_ptr<TKorvaneGridExport> NewPivotExporter(const TPivotOutput& output) {
    switch (output.Format) {
    case TPivotFormat::Text:
        return std::make_unique<TKorvaneGridExportToText>();
    case TPivotFormat::Csv:
        return std::make_unique<TKorvaneGridExportToCSV>();
    case TPivotFormat::Json:
        return std::make_unique<TKorvaneGridExportToJSON>();
    case TPivotFormat::Html: {
        auto html = std::make_unique<TKorvaneGridExportToHTML>();
        // Like every other output of velmora-cube.
        html->ExportOptions().CharacterSet = csUTF_8;
        html->TableOnly = output.HtmlTableOnly;
        return html;
    }
    }
    // Reached only by a value without a case above. A new format needs its own case, since callers
    // dereference the result.
    return nullptr;
}

namespace {

// Not owned: the caller's structure outlives the export.
std::shared_ptr<const TGridExportStructure> borrowed(const TGridExportStructure& grid) {
    return std::shared_ptr<const TGridExportStructure>(&grid, [](const TGridExportStructure*) {});
}

TExportResult writeTo(TKorvaneGridExport& exporter, QTextStream& out) {
    if (QIODevice* device = out.device()) {
        // The exporter writes to the device directly, so text still buffered in the stream must go
        // out first or it would land after the export.
        out.flush();
        return exporter.ExportToStream(*device);
    }
    // A stream over a string has no device: the export is collected in memory and decoded as
    // UTF-8.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const TExportResult result = exporter.ExportToStream(buffer);
    out << QString::fromUtf8(bytes);
    return result;
}

} // namespace

void WritePivot(const TGridExportStructure& grid, const TPivotOutput& output, QTextStream& out) {
    TDefaultExportGridSource source(borrowed(grid));
    const std::unique_ptr<TKorvaneGridExport> exporter = NewPivotExporter(output);
    exporter->SetGrid(&source);
    writeTo(*exporter, out);
}

void WritePivot(const TGridExportStructure& grid, TPivotFormat format, QTextStream& out) {
    WritePivot(grid, TPivotOutput{format, false}, out);
}

int WritePivotOutput(std::shared_ptr<const TGridExportStructure> grid, const TPivotOutput& output,
                     const QString& outputFile, QTextStream& out, QTextStream& err) {
    TDefaultExportGridSource source(std::move(grid));
    const std::unique_ptr<TKorvaneGridExport> exporter = NewPivotExporter(output);
    exporter->SetGrid(&source);
    exporter->OnProgress = [](TKorvaneGridExport& e, int64_t, int64_t) {
        // Polled, so a Ctrl-C takes effect at the exporter's next progress report.
        if (gInterrupted)
            e.Cancel();
    };
    const QString target = outputFile.isEmpty() ? QStringLiteral("output") : outputFile;
    TExportResult result = TExportResult::Written;
    {
        // The guard's block ends before the result is reported, so from the flush on Ctrl-C acts
        // as it did before.
        TInterruptGuard guard;
        try {
            result =
                outputFile.isEmpty() ? writeTo(*exporter, out) : exporter->ExportToFile(outputFile);
        } catch (const Exception& e) {
            err << "velmora-cube: " << OneLine(e.Message()) << '\n';
            return kExitError;
        }
    }
    out.flush();
    switch (result) {
    case TExportResult::Written:
        return 0;
    case TExportResult::NothingToExport:
        err << "velmora-cube: " << target
            << ": the pivot has no cells to export; nothing written\n";
        return kExitError;
    case TExportResult::Cancelled:
        err << "velmora-cube: " << target << ": cancelled; "
            << (outputFile.isEmpty() ? "the output is incomplete" : "the file was not written")
            << '\n';
        return kExitCancelled;
    }
    return 0;
}

} // namespace kv::cli
