#pragma once
// TKorvaneGridExport: the base of every exporter. It owns what does not depend on the output
// format: which part of the pivot is exported, the cell record, column widths and row heights,
// the cutting into pages, the headers and footers with their macros, the cell events, the
// units, the text encoding and the three targets (stream, file, clipboard). A format overrides
// the hooks that write.
//
// The exporter reads the pivot only through a TExportGridSource: the export structure of its
// layout and the control's font, widths and selection.
//
// Coordinates. Grid coordinates are those of the export structure (fixed columns and rows
// first). The output index of a column is its position in the written table: a fixed column
// keeps its index; data column c becomes c - DataBounds.Left, plus FixedCols when row captions
// are printed (rows likewise with FixedRows and PrintColCaptions). ColsWidths and RowsHeights
// are indexed by output index.
//
// An export: take the snapshot; settle the data bounds (the export area, clamped to the data
// cells); if they hold no data cell, no column or no row would be written, or CanExport says
// no, nothing is written (NothingToExport; a file target is not created or touched). Otherwise, on
// a private copy of the page: OnGetPageParams, BeginExport (sizes, pages, macros),
// OnBeforeExportData, the pages (ExportData), OnAfterExportData, EndExport. Pages are numbered
// strip by strip: horizontal strip h, vertical strip v is page h * (vertical strips) + v + 1.
//
// Cancel (from any handler) stops the export at the next row: the result is Cancelled. A file
// that is cancelled or fails is never replaced: everything goes through QSaveFile. Exceptions
// of writing propagate after the snapshot, the page copy and the clipboard are released.
//
// Not re-entrant: one cell record and one set of page arrays per exporter.

#include "export/exportcellargs.h"
#include "export/exportoptions.h"
#include "export/exportpage.h"
#include "export/exportsource.h"
#include "export/exporttypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringEncoder>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QMimeData;

namespace kv {

class TCaptionNode;
class TExportNode;
class TExportCoverage;
class TGridExportStructure;
class TGridInfo;
class TLabelNode;
class TSubLevelNode;

class TKorvaneGridExport {
public:
    TKorvaneGridExport();
    virtual ~TKorvaneGridExport();
    TKorvaneGridExport(const TKorvaneGridExport&) = delete;
    TKorvaneGridExport& operator=(const TKorvaneGridExport&) = delete;

    // ---- The grid ----
    // Not owned; nullptr exports nothing.
    TExportGridSource* Grid() const { return FGrid; }
    void SetGrid(TExportGridSource* grid) { FGrid = grid; }
    // The grid's pivot layout, or nullptr.
    TGridInfo* GridInfo() const;

    // ---- Properties ----
    TMeasureUnits Units() const { return FUnits; }
    // Converts every stored length (page size, margins, header and footer margins) to the new
    // unit, each rounded to two decimals.
    void SetUnits(TMeasureUnits units);
    TkvPage& Page() { return *FPage; }
    const TkvPage& Page() const { return *FPage; }
    // Printed once above and below the table.
    TkvColontitle& GridHeader() { return FGridHeader; }
    TkvColontitle& GridFooter() { return FGridFooter; }
    // The grid header's and footer's text without its final line break; setting replaces it.
    QString Header() const { return FGridHeader.ShortText(); }
    void SetHeader(const QString& text) { FGridHeader.SetShortText(text); }
    QString Footer() const { return FGridFooter.ShortText(); }
    void SetFooter(const QString& text) { FGridFooter.SetShortText(text); }
    // The data cells of eaCustom, in grid coordinates (0 by default).
    int StartDataCol = 0;
    int StartDataRow = 0;
    int FinishDataCol = 0;
    int FinishDataRow = 0;
    TExportOptions& ExportOptions() { return FExportOptions; }
    const TExportOptions& ExportOptions() const { return FExportOptions; }
    // Sizes come from measuring every cell instead of the grid's widths and heights.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value) { FAutoSize = value; }
    bool DefaultAutoSize() const { return false; }

    // During an export (empty otherwise): sizes by output index.
    const std::vector<double>& ColsWidths() const { return FColsWidths; }
    const std::vector<double>& RowsHeights() const { return FRowsHeights; }
    // The grid's screen resolution; 96 without a grid.
    double PixelsPerInch() const;
    QString DefaultFileExt() const { return GetDefaultFileExt(); }
    // The MIME type the clipboard target puts the export under; empty when the format has
    // none.
    QString ClipboardFormat() const { return GetClipboardFormat(); }
    // The file name of the last ExportToFile.
    const QString& FileName() const { return FFileName; }

    // ---- Events ----
    // Before anything is computed; Page is this export's private copy of the page.
    std::function<void(TKorvaneGridExport&, TkvPage&)> OnGetPageParams;
    std::function<void(TKorvaneGridExport&)> OnBeforeExportData;
    std::function<void(TKorvaneGridExport&)> OnAfterExportData;
    // At the start of each page, zero-based.
    std::function<void(TKorvaneGridExport&, int)> OnExportPage;
    // Header and footer lines: PageIndex (zero-based page for page headers and footers, 1 for
    // the grid header, the page count for the grid footer), the text after macro expansion,
    // the font.
    using TExportColontitleEvent =
        std::function<void(TKorvaneGridExport&, int pageIndex, QString& text, TkvFont& font)>;
    TExportColontitleEvent OnExportPageHeader;
    TExportColontitleEvent OnExportPageFooter;
    TExportColontitleEvent OnExportHeader;
    TExportColontitleEvent OnExportFooter;
    // Every cell with the whole record; when set, the four typed events below are not fired.
    std::function<void(TKorvaneGridExport&, TExportCellEventArgs&)> OnExportCell;
    // Data cells: Value is the text formatted before the event and Format the format string;
    // a changed Format goes into the record, a changed Value reaches only formats that write
    // the number itself (the text formats write the text formatted before). DrawBorders
    // starts as the option; changing it gives the cell all four borders or none.
    std::function<void(TKorvaneGridExport&, int col, int row, QString& value, QString& format,
                       TkvFont& font, QColor& color, bool& drawBorders)>
        OnExportDataCell;
    // Label cells (enDimLabel), caption cells (enDimCaption), and every other cell (summary,
    // function and sub-function headers, and enNone).
    std::function<void(TKorvaneGridExport&, QString& value, TkvFont& font, QColor& color,
                       bool& drawBorders, TLabelNode* labelNode)>
        OnExportLabelCell;
    std::function<void(TKorvaneGridExport&, QString& value, TkvFont& font, QColor& color,
                       bool& drawBorders, TCaptionNode* captionNode)>
        OnExportCaptionCell;
    std::function<void(TKorvaneGridExport&, QString& value, TkvFont& font, QColor& color,
                       bool& drawBorders, TSubLevelNode* summaryNode)>
        OnExportSummaryCell;
    // Rows written so far and in all, every few thousand rows and at the end.
    std::function<void(TKorvaneGridExport&, int64_t done, int64_t total)> OnProgress;
    // The current date and time of the "&[Date]" and "&[Time]" macros; the clock without one.
    std::function<QDateTime()> Clock;

    // Stops the running export at the next row (result Cancelled).
    void Cancel() { FCancelRequested = true; }

    // ---- Targets ----
    // Writes from the stream's current position; the stream is not closed. A cancelled or
    // failed export leaves what was written so far in the stream.
    TExportResult ExportToStream(QIODevice& stream);
    // Writes the file through QSaveFile: the old file is replaced only when the export is
    // complete. Raises Exception (file name and reason) when the file cannot be written.
    virtual TExportResult ExportToFile(const QString& fileName);
    // Puts the export on the clipboard under ClipboardFormat (FillMimeData); nothing is put
    // there unless the export is complete. Raises Exception when the format has no clipboard
    // type or there is no clipboard (no GUI application).
    virtual TExportResult ExportToClipboard();

    // ---- Lengths ----
    // The sheet as it lies: width and height swapped when landscape.
    double PageWidth() const;
    double PageHeight() const;
    // The charset of HTML and XML documents: the code page's name for csWindows, "utf-8", and
    // empty for UTF-16 (the byte-order mark tells).
    QString HTMLXMLCharsetName() const;
    double InchToUnits(double v) const { return ConvertUnits(v, muInch, FUnits); }
    double MMToUnits(double v) const { return ConvertUnits(v, muMM, FUnits); }
    double DotToUnits(double v) const { return ConvertUnits(v, muDot, FUnits); }
    double UnitsToInch(double v) const { return ConvertUnits(v, FUnits, muInch); }
    double UnitsToMM(double v) const { return ConvertUnits(v, FUnits, muMM); }
    double UnitsToDot(double v) const { return ConvertUnits(v, FUnits, muDot); }
    double UnitsToTwip(double v) const { return UnitsToDot(v) * 20; }
    double UnitsToPixel(double v) const { return UnitsToInch(v) * PixelsPerInch(); }
    // A value in the current units converted into Units.
    double ValueToUnits(double v, TMeasureUnits units) const {
        return ConvertUnits(v, FUnits, units);
    }

    // ---- Defaults ----
    QColor DefaultBackground() const { return QColor(Qt::white); }
    QString DefaultFontName() const;
    double DefaultFontSize() const;
    QColor DefaultFontColor() const;
    bool DefaultFontBold() const { return false; }
    bool DefaultFontItalic() const { return false; }
    TAlignment DefaultAlignment() const { return taRightJustify; }
    TkvCellBorders DefaultBorders() const { return 0; }
    // 100 and 21 screen pixels in units.
    double DefaultColWidth() const { return InchToUnits(100 / PixelsPerInch()); }
    double DefaultRowHeight() const { return InchToUnits(21 / PixelsPerInch()); }
    QString DefaultFormat() const { return {}; }
    // By grid index; past the arrays the getters give the default and the setters do nothing.
    double GetColWidth(int index) const;
    void SetColWidth(int index, double value);
    double GetRowHeight(int index) const;
    void SetRowHeight(int index, double value);

    // Copies the grid, the export range, the options, the grid header and footer and the page.
    void Assign(const TKorvaneGridExport& source);

protected:
    // ---- Hooks, in the order a format overrides them ----
    // Encodes Text in CharacterSet onto the output.
    virtual void WriteStr(const QString& text);
    void WriteLine(const QString& text) { WriteStr(text + QStringLiteral("\r\n")); }
    virtual QString GetDefaultFileExt() const { return FFileExt; }
    virtual QString GetClipboardFormat() const { return FClipboardFmt; }
    // Fills the cell record of grid cell (Col, Row) for the current page.
    virtual void FillCellArgs(int col, int row);
    // The size a cell needs; the base fills the record and gives the default width and height.
    virtual TkvSize MeasureCell(int col, int row);
    // The grid's column width and row height (grid index) in units.
    virtual double GridColWidth(int index) const;
    virtual double GridRowHeight(int index) const;
    virtual void CalcColsWidths();
    virtual void CalcRowsHeights();
    virtual void CalcAutoSizes();
    virtual void CalcSizes();
    virtual void CalcHorzPages();
    virtual void CalcVertPages();
    virtual void CalcPages();
    // Sum of the fixed columns' widths (rows' heights), 0 when they are not exported.
    virtual double RowCaptionsWidth() const;
    virtual double ColCaptionsHeight() const;
    // Captions plus the columns (rows) of the current page.
    virtual double PageDataWidth() const;
    virtual double PageDataHeight() const;
    virtual void DoGetPageParams();
    // The text that replaces macro Name; the base gives Value.
    virtual QString ExpandMacro(const QString& name, const QString& value);
    virtual void BeginExport();
    virtual void EndExport();
    virtual void ExportCell(int col, int row);
    virtual void ExportRow(int row);
    // The base sets the spans of a header or footer line (the page's width, one row); formats
    // write it.
    virtual void ExportColontitle(TkvColontitle& colontitle);
    virtual void ExportHeader();
    virtual void ExportFooter();
    virtual void ExportPageHeader(int pageIndex);
    virtual void ExportPageFooter(int pageIndex);
    virtual void ExportPageData(int horzIndex, int vertIndex);
    virtual void ExportPage(int horzIndex, int vertIndex);
    virtual void ExportData();
    virtual void ExportColWidth(int col) { (void)col; }
    // ExportColWidth for every exported column (fixed first, then data) when widths exist.
    virtual void ExportColsWidths();
    // The whole export onto the current output.
    virtual void DoExport();
    // False when the format refuses the export.
    virtual bool CanExport() { return true; }
    // Whether the format writes every cell of the structure whatever the export area (then
    // the structure is asked for with every column's values).
    virtual bool WritesWholeStructure() const { return false; }
    // Whether anything is written for the settled data bounds; the base: at least one data
    // cell, and CanExport.
    virtual bool HasSomethingToExport();
    // What the clipboard target puts on the clipboard for the exported bytes; the base: the
    // bytes under ClipboardFormat.
    virtual void FillMimeData(QMimeData& data, const QByteArray& exported);

    // ---- For the formats ----
    const TGridExportStructure& Structure() const { return *FExportStructure; }
    const TExportNode& Node(int col, int row) const;
    // The cell whose span covers (Col, Row), itself for a cell of its own; false when none.
    bool OwnerOf(int col, int row, int& ownerCol, int& ownerRow) const;
    // The record of the cell being written; formats read it, the events change it.
    const TExportCellEventArgs& CellArgs() const { return FCellArgs; }
    TkvMacros& Macros() { return FMacroValues; }
    const TkvCellRange& DataBounds() const { return FDataBounds; }
    const TkvCellRange& PageDataBounds() const { return FPageDataBounds; }
    const std::vector<int>& HorzPages() const { return FHorzPages; }
    const std::vector<int>& VertPages() const { return FVertPages; }
    std::vector<int>& HorzPagesRef() { return FHorzPages; }
    std::vector<int>& VertPagesRef() { return FVertPages; }
    std::vector<double>& ColsWidthsRef() { return FColsWidths; }
    std::vector<double>& RowsHeightsRef() { return FRowsHeights; }
    TkvSize& PageSize() { return FPageSize; }
    bool Prepared() const { return FPrepare; }
    int OutputCol(int col) const;
    int OutputRow(int row) const;
    // Output columns and rows of the whole export.
    int OutputColCount() const;
    int OutputRowCount() const;
    // The output is going to the clipboard.
    bool ExportingToClipboard() const { return FClipboardIsOpen; }
    // Where WriteStr writes; switching flushes what is buffered for the old device first.
    void SetOutput(QIODevice* device);
    QIODevice* Output() const { return FStream; }
    // Bytes written to the current output since it was set.
    qint64 OutputPosition() const { return FOutputBase + FOut.size(); }
    // Hands buffered bytes to the output; raises Exception on a write error.
    void FlushOutput();
    // Appends raw bytes to the output.
    void WriteBytes(const QByteArray& bytes);
    // Counts one written row: reports progress now and then and stops a cancelled export.
    void RowDone();

    QString FFileExt;
    QString FClipboardFmt;

private:
    struct TCancelled {};
    class TExportRun;

    bool prepareExport();
    void releaseExport();
    void fillFromNode(int col, int row);
    void putCellText(const TExportNode& node);
    void fireCellEvents(int col, int row);
    void fillColontitle(TkvColontitle& colontitle, bool gridLine);
    int firstVisibleCol(int first, int last) const;
    int firstVisibleRow(int first, int last) const;
    void calcBreaks(bool horizontal);

    bool FAutoSize = false;
    TMeasureUnits FUnits = muMM;
    std::unique_ptr<TkvPage> FPage;
    TkvColontitle FGridHeader;
    TkvColontitle FGridFooter;
    std::vector<double> FColsWidths;
    std::vector<double> FRowsHeights;
    std::vector<int> FHorzPages;
    std::vector<int> FVertPages;
    TkvCellRange FPageDataBounds;
    TkvCellRange FDataBounds;
    QString FFileName;
    TExportGridSource* FGrid = nullptr;
    QIODevice* FStream = nullptr;
    TExportOptions FExportOptions;
    std::shared_ptr<const TGridExportStructure> FExportStructure;
    // Per cell of the structure: the index of the cell heading the span over it, or -1.
    std::unique_ptr<TExportCoverage> FCoverage;
    TkvMacros FMacroValues;
    TExportCellEventArgs FCellArgs;
    // Which option font the record holds (0 caption, 1 label, 2 data, -1 another) and the
    // options' font generation it was taken at.
    int FRecordFont = -1;
    unsigned FRecordFontGeneration = 0;
    const QString FNoText;
    bool FClipboardIsOpen = false;
    TkvSize FPageSize;
    bool FPrepare = false;
    bool FCancelRequested = false;
    int64_t FRowsDone = 0;
    int64_t FRowsTotal = 0;
    // Output buffer, and what was written to the current device before it.
    QByteArray FOut;
    qint64 FOutputBase = 0;
    QStringEncoder FUtf8;
    // Settled at BeginExport: the locale's decimal point and whether it is replaced.
    QLocale FLocale;
    QString FSystemDecimal;
    bool FReplaceDecimal = false;
};

} // namespace kv
