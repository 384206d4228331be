#pragma once
// What a build reports to whoever shows its progress (the viewer's progress dialog, the
// terminal of velmora-cube, nothing in tests).

#include <QString>

#include <algorithm>
#include <cstdint>

namespace kv {

class TBuildProgress {
public:
    // Rows between two reports: a report may let the user interface process pending events.
    static constexpr int64_t kReportStep = 500;

    virtual ~TBuildProgress() = default;

    // Row counters to 0, the cancel request forgotten.
    void Init();
    // Caption of the current step and the pattern of the row counter ("%.0n" style; empty
    // shows the plain number).
    void SetCaption(const QString& caption, const QString& formatStr);
    // Counts one row; every kReportStep rows it reports the count. Returns 0, or -1 once a
    // cancel was requested.
    int UpdateProgress() {
        if (++FProcessedRows % kReportStep == 0)
            report();
        return FCanceled ? -1 : 0;
    }
    // Counts Rows rows at once (rows that other threads read), reporting the count when it
    // passes a multiple of kReportStep. Returns as UpdateProgress.
    int AddRows(int64_t rows) {
        const int64_t before = FProcessedRows;
        FProcessedRows += rows;
        if (rows > 0 && FProcessedRows / kReportStep != before / kReportStep)
            report();
        return FCanceled ? -1 : 0;
    }
    // Sets the counter without a report: to the rows before the one a read failed at, when the
    // rows were read by several threads and the counter ran ahead of it.
    void SetProcessedRows(int64_t rows) { FProcessedRows = rows; }
    // The count starts again at 0 for the same rows read once more; the count reported does
    // not go back meanwhile, it stays where it was until the new count passes it.
    void Restart() {
        FReportFrom = std::max(FReportFrom, FProcessedRows);
        FProcessedRows = 0;
    }
    void ShowStatus(const QString& message) { StatusChanged(message); }
    // Asks the running build to stop at its next row; safe from a signal handler's flag check
    // inside Report.
    void Cancel() { FCanceled = true; }
    bool Canceled() const { return FCanceled; }
    int64_t ProcessedRows() const { return FProcessedRows; }
    const QString& Caption() const { return FCaption; }

protected:
    // Text: the row counter formatted with the pattern.
    virtual void Report(int64_t processedRows, const QString& text) = 0;
    virtual void CaptionChanged(const QString& caption) { (void)caption; }
    virtual void StatusChanged(const QString& message) { (void)message; }

private:
    void report();

    int64_t FProcessedRows = 0;
    int64_t FReportFrom = 0; // reports show no count below this one
    bool FCanceled = false;
    QString FCaption;
    QString FFormatStr;
};

} // namespace kv
