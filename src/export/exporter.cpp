/*
 * Drives the export of a grid: it fetches the export structure, settles the data bounds, computes
 * column widths, row heights and page breaks, then goes page after page, row by row and cell by
 * cell. prepareExport must succeed before DoExport, which needs its structure and bounds, and
 * releaseExport drops the structure. One shared record, FCellArgs, is refilled for a cell or
 * header line, passed to the event handlers, and then holds what there is to write. Cell positions
 * are structure indexes; OutputCol and OutputRow turn them into positions among the written
 * columns and rows.
 */
#include "export/exporter.h"

#include "export/exportcoverage.h"
#include "foundation/ansi.h"
#include "foundation/format.h"
#include "view/pivotexport.h"
#include "view/pivotinfo.h"

#include <algorithm>

namespace kv {

namespace {

// The closing bracket keeps the names apart: &[Page] does not occur inside &[Pages], so the order
// in which these two are replaced does not matter.
const QString kMacroPage = QStringLiteral("&[Page]");
const QString kMacroPages = QStringLiteral("&[Pages]");
const QString kMacroDate = QStringLiteral("&[Date]");
const QString kMacroTime = QStringLiteral("&[Time]");

} // namespace

TKorvaneGridExport::TKorvaneGridExport()
    : FPage(std::make_unique<TkvPage>()), FUtf8(QStringConverter::Utf8) {
    FMacroValues.SetValue(kMacroPage, QStringLiteral("1"));
    FMacroValues.SetValue(kMacroPages, QStringLiteral("1"));
    FMacroValues.SetValue(kMacroDate, QString());
    FMacroValues.SetValue(kMacroTime, QString());
}

TKorvaneGridExport::~TKorvaneGridExport() = default;

TGridInfo* TKorvaneGridExport::GridInfo() const {
    return FGrid ? FGrid->GridInfo() : nullptr;
}

void TKorvaneGridExport::SetUnits(TMeasureUnits units) {
    if (units == FUnits)
        return;
    // conv reads FUnits when it is called, so FUnits must keep the old unit until the last size
    // has been converted.
    auto conv = [&](double v) { return RoundTo2(ConvertUnits(v, FUnits, units)); };
    FGridHeader.SetMargin(conv(FGridHeader.Margin()));
    FGridFooter.SetMargin(conv(FGridFooter.Margin()));
    TkvPage& page = *FPage;
    page.BeginUpdate();
    double w = 0;
    double h = 0;
    // A known paper is converted from its millimetre size, not from the current width, so rounding
    // does not build up over repeated unit changes. Custom paper has just the current numbers to
    // go by.
    if (page.PaperIndex() != kCustomPaperIndex && PaperSizeMM(page.PaperIndex(), w, h)) {
        page.SetWidth(RoundTo2(ConvertUnits(w, muMM, units)));
        page.SetHeight(RoundTo2(ConvertUnits(h, muMM, units)));
    } else {
        page.SetWidth(conv(page.Width()));
        page.SetHeight(conv(page.Height()));
    }
    for (int i = 0; i < 4; ++i)
        page.Margins().Set(i, conv(page.Margins().Get(i)));
    page.Header().SetMargin(conv(page.Header().Margin()));
    page.Footer().SetMargin(conv(page.Footer().Margin()));
    page.EndUpdate();
    FUnits = units;
}

double TKorvaneGridExport::PixelsPerInch() const {
    const double ppi = FGrid ? FGrid->PixelsPerInch() : 0;
    // A missing grid or a resolution of 0 falls back to the screen value, because GridColWidth and
    // GridRowHeight divide by this.
    return ppi > 0 ? ppi : TDefaultExportGridSource::kScreenPixelsPerInch;
}

// Landscape swaps the page's stored width and height here, so page breaks must use PageWidth and
// PageHeight rather than the page's own numbers.
double TKorvaneGridExport::PageWidth() const {
    return FPage->Orientation() == poLandscape ? FPage->Height() : FPage->Width();
}

double TKorvaneGridExport::PageHeight() const {
    return FPage->Orientation() == poLandscape ? FPage->Width() : FPage->Height();
}

QString TKorvaneGridExport::HTMLXMLCharsetName() const {
    switch (FExportOptions.CharacterSet) {
    case csWindows:
        switch (AnsiCodePage()) {
        case TAnsiCodePage::Latin1:
            return QStringLiteral("iso-8859-1");
        default:
            // The enumerator's number goes into the name, so 1251 gives windows-1251; a code page
            // added to the enum needs its real number as its value.
            return QStringLiteral("windows-%1").arg(static_cast<int>(AnsiCodePage()));
        }
    case csUTF_8:
        return QStringLiteral("utf-8");
    default:
        return {};
    }
}

QString TKorvaneGridExport::DefaultFontName() const {
    const QString name = FGrid ? FGrid->Font().Font.family() : QString();
    return name.isEmpty() ? QStringLiteral("Arial") : name;
}

double TKorvaneGridExport::DefaultFontSize() const {
    const double size = FGrid ? FGrid->Font().Font.pointSizeF() : 0;
    return size > 0 ? size : 12;
}

QColor TKorvaneGridExport::DefaultFontColor() const {
    return FGrid ? FGrid->Font().Color : QColor(Qt::black);
}

double TKorvaneGridExport::GetColWidth(int index) const {
    // index counts structure columns. One outside the computed widths, or a call before sizes
    // exist, gets the default width.
    const int i = OutputCol(index);
    if (i < 0 || i >= static_cast<int>(FColsWidths.size()))
        return DefaultColWidth();
    return FColsWidths[static_cast<size_t>(i)];
}

void TKorvaneGridExport::SetColWidth(int index, double value) {
    const int i = OutputCol(index);
    if (i >= 0 && i < static_cast<int>(FColsWidths.size()))
        FColsWidths[static_cast<size_t>(i)] = value;
}

double TKorvaneGridExport::GetRowHeight(int index) const {
    const int i = OutputRow(index);
    if (i < 0 || i >= static_cast<int>(FRowsHeights.size()))
        return DefaultRowHeight();
    return FRowsHeights[static_cast<size_t>(i)];
}

void TKorvaneGridExport::SetRowHeight(int index, double value) {
    const int i = OutputRow(index);
    if (i >= 0 && i < static_cast<int>(FRowsHeights.size()))
        FRowsHeights[static_cast<size_t>(i)] = value;
}

void TKorvaneGridExport::Assign(const TKorvaneGridExport& source) {
    FGrid = source.FGrid;
    StartDataCol = source.StartDataCol;
    StartDataRow = source.StartDataRow;
    FinishDataCol = source.FinishDataCol;
    FinishDataRow = source.FinishDataRow;
    FExportOptions.Assign(source.FExportOptions);
    FGridHeader.Assign(source.FGridHeader);
    FGridFooter.Assign(source.FGridFooter);
    FPage->Assign(*source.FPage);
}

// ---- Index mapping ----

int TKorvaneGridExport::OutputCol(int col) const {
    const int fixed = FExportStructure ? FExportStructure->FixedCols() : 0;
    if (col < fixed)
        return col;
    // With FixedCols 2 and data from column 5, column 7 becomes 7 - 5 + 2 = 4 when row captions
    // are written and 2 when they are not.
    return col - FDataBounds.Left + (FExportOptions.PrintRowCaptions ? fixed : 0);
}

int TKorvaneGridExport::OutputRow(int row) const {
    const int fixed = FExportStructure ? FExportStructure->FixedRows() : 0;
    if (row < fixed)
        return row;
    return row - FDataBounds.Top + (FExportOptions.PrintColCaptions ? fixed : 0);
}

int TKorvaneGridExport::OutputColCount() const {
    const int data = std::max(0, FDataBounds.Right - FDataBounds.Left + 1);
    return data + (FExportOptions.PrintRowCaptions && FExportStructure
                       ? FExportStructure->FixedCols()
                       : 0);
}

int TKorvaneGridExport::OutputRowCount() const {
    const int data = std::max(0, FDataBounds.Bottom - FDataBounds.Top + 1);
    return data + (FExportOptions.PrintColCaptions && FExportStructure
                       ? FExportStructure->FixedRows()
                       : 0);
}

// Call it just between prepareExport and releaseExport, since it reads straight from
// FExportStructure.
const TExportNode& TKorvaneGridExport::Node(int col, int row) const {
    return FExportStructure->GetItem(col, row);
}

bool TKorvaneGridExport::OwnerOf(int col, int row, int& ownerCol, int& ownerRow) const {
    return FCoverage && FCoverage->Owner(col, row, ownerCol, ownerRow);
}

// ---- Preparing and releasing ----

bool TKorvaneGridExport::prepareExport() {
    FCancelRequested = false;
    FRowsDone = 0;
    FRowsTotal = 0;
    if (!FGrid)
        return false;
    // An area of some columns has only its own columns' values made.
    int firstCol = -1;
    int lastCol = -1;
    // A format that writes the whole structure keeps firstCol at -1, which below asks the grid for
    // the values of all columns.
    if (!WritesWholeStructure()) {
        if (FExportOptions.ExportArea == eaCustom) {
            firstCol = StartDataCol;
            lastCol = FinishDataCol;
        } else if (FExportOptions.ExportArea == eaSelectedRange) {
            const TkvCellRange selected = FGrid->Selection();
            firstCol = selected.Left;
            lastCol = selected.Right;
        }
        // Bounds the export widens to the whole grid (below) ask for every column.
        if (lastCol < firstCol || firstCol < 0)
            firstCol = lastCol = -1;
    }
    FExportStructure =
        firstCol < 0 ? FGrid->ExportStructure() : FGrid->ExportStructureOf(firstCol, lastCol);
    if (!FExportStructure)
        return false;
    // The coverage made below keeps a reference to this structure, so the structure must stay
    // alive while owners are asked for.
    const TGridExportStructure& s = *FExportStructure;
    const int width = s.Width();
    const int height = s.Height();
    const int fixedCols = std::clamp(s.FixedCols(), 0, width);
    const int fixedRows = std::clamp(s.FixedRows(), 0, height);

    // Who shows in every cell: worked out a block of rows at a time as the rows are read.
    FCoverage = std::make_unique<TExportCoverage>(s, TExportCoverage::TRule::EveryCell);

    // The data bounds, clamped to the data cells.
    TkvCellRange b;
    switch (FExportOptions.ExportArea) {
    case eaCustom:
        b = {StartDataCol, StartDataRow, FinishDataCol, FinishDataRow};
        break;
    case eaSelectedRange:
        b = FGrid->Selection();
        break;
    case eaEntireGrid:
        b = {fixedCols, fixedRows, width - 1, height - 1};
        break;
    }
    // The lower bounds move past the fixed cells first, then the upper ones are tested against
    // them: with 2 fixed columns and width 10, Left -1 and Right -1 become 2 and 9. Bounds that
    // start past the grid, such as Left 20, still end with Right below Left, and nothing is
    // exported.
    b.Left = std::max(b.Left, fixedCols);
    b.Top = std::max(b.Top, fixedRows);
    if (b.Right < b.Left || b.Right >= width)
        b.Right = width - 1;
    if (b.Bottom < b.Top || b.Bottom >= height)
        b.Bottom = height - 1;
    FDataBounds = b;
    FPageDataBounds = b;
    return HasSomethingToExport();
}

bool TKorvaneGridExport::HasSomethingToExport() {
    // A pivot without a data cell is empty, whatever captions it has.
    const bool data =
        FDataBounds.Left <= FDataBounds.Right && FDataBounds.Top <= FDataBounds.Bottom;
    return data && OutputColCount() > 0 && OutputRowCount() > 0 && CanExport();
}

void TKorvaneGridExport::releaseExport() {
    FExportStructure.reset();
    FCoverage.reset();
    FColsWidths = {};
    FRowsHeights = {};
    FHorzPages = {};
    FVertPages = {};
    FPrepare = false;
    FStream = nullptr;
    FOut = {};
    FOutputBase = 0;
    // A QStringEncoder keeps state between calls, such as half of a surrogate pair, so a new one
    // is made for the next export.
    FUtf8 = QStringEncoder(QStringConverter::Utf8);
}

// ---- Sizes ----

double TKorvaneGridExport::GridColWidth(int index) const {
    // Pixels divided by pixels per inch give inches: 96 pixels at 96 per inch are 1 inch, which
    // InchToUnits turns into the current units. Without a grid the width is taken as 64 pixels.
    return InchToUnits((FGrid ? FGrid->ColWidth(index) : 64) / PixelsPerInch());
}

double TKorvaneGridExport::GridRowHeight(int index) const {
    return InchToUnits((FGrid ? FGrid->RowHeight(index) : 20) / PixelsPerInch());
}

void TKorvaneGridExport::CalcColsWidths() {
    FColsWidths.clear();
    if (FExportOptions.PrintRowCaptions)
        for (int c = 0; c < Structure().FixedCols(); ++c)
            FColsWidths.push_back(GridColWidth(c));
    for (int c = FDataBounds.Left; c <= FDataBounds.Right; ++c)
        FColsWidths.push_back(GridColWidth(c));
}

void TKorvaneGridExport::CalcRowsHeights() {
    FRowsHeights.clear();
    if (FExportOptions.PrintColCaptions)
        for (int r = 0; r < Structure().FixedRows(); ++r)
            FRowsHeights.push_back(GridRowHeight(r));
    for (int r = FDataBounds.Top; r <= FDataBounds.Bottom; ++r)
        FRowsHeights.push_back(GridRowHeight(r));
}

void TKorvaneGridExport::CalcAutoSizes() {
    FColsWidths.clear();
    FRowsHeights.clear();
    std::vector<int> cols;
    std::vector<int> rows;
    if (FExportOptions.PrintRowCaptions)
        for (int c = 0; c < Structure().FixedCols(); ++c)
            cols.push_back(c);
    for (int c = FDataBounds.Left; c <= FDataBounds.Right; ++c)
        cols.push_back(c);
    if (FExportOptions.PrintColCaptions)
        for (int r = 0; r < Structure().FixedRows(); ++r)
            rows.push_back(r);
    for (int r = FDataBounds.Top; r <= FDataBounds.Bottom; ++r)
        rows.push_back(r);
    // Row by row: a streamed structure holds one block of rows at a time.
    for (size_t ri = 0; ri < rows.size(); ++ri)
        for (size_t ci = 0; ci < cols.size(); ++ci) {
            const TkvSize size = MeasureCell(cols[ci], rows[ri]);
            // The first row adds an entry per column and later rows can just raise it, so a column
            // measured as 40, 55 and 30 ends at 55. Row heights grow the same way along a row.
            if (ci >= FColsWidths.size())
                FColsWidths.push_back(size.Width);
            else
                FColsWidths[ci] = std::max(FColsWidths[ci], size.Width);
            if (ri >= FRowsHeights.size())
                FRowsHeights.push_back(size.Height);
            else
                FRowsHeights[ri] = std::max(FRowsHeights[ri], size.Height);
        }
}

void TKorvaneGridExport::CalcSizes() {
    if (FAutoSize) {
        CalcAutoSizes();
    } else {
        CalcColsWidths();
        CalcRowsHeights();
    }
}

TkvSize TKorvaneGridExport::MeasureCell(int col, int row) {
    FillCellArgs(col, row);
    return {DefaultColWidth(), DefaultRowHeight()};
}

double TKorvaneGridExport::RowCaptionsWidth() const {
    if (!FExportOptions.PrintRowCaptions)
        return 0;
    double w = 0;
    for (int c = 0; c < Structure().FixedCols() && c < static_cast<int>(FColsWidths.size()); ++c)
        w += FColsWidths[static_cast<size_t>(c)];
    return w;
}

double TKorvaneGridExport::ColCaptionsHeight() const {
    if (!FExportOptions.PrintColCaptions)
        return 0;
    double h = 0;
    for (int r = 0; r < Structure().FixedRows() && r < static_cast<int>(FRowsHeights.size()); ++r)
        h += FRowsHeights[static_cast<size_t>(r)];
    return h;
}

double TKorvaneGridExport::PageDataWidth() const {
    double w = RowCaptionsWidth();
    for (int c = FPageDataBounds.Left; c <= FPageDataBounds.Right; ++c)
        w += GetColWidth(c);
    return w;
}

double TKorvaneGridExport::PageDataHeight() const {
    double h = ColCaptionsHeight();
    for (int r = FPageDataBounds.Top; r <= FPageDataBounds.Bottom; ++r)
        h += GetRowHeight(r);
    return h;
}

// ---- Pages ----

void TKorvaneGridExport::calcBreaks(bool horizontal) {
    std::vector<int>& breaks = horizontal ? FHorzPages : FVertPages;
    const std::vector<double>& sizes = horizontal ? FColsWidths : FRowsHeights;
    breaks.clear();
    if (sizes.empty())
        return;
    const int first = horizontal ? FDataBounds.Left : FDataBounds.Top;
    const int last = horizontal ? FDataBounds.Right : FDataBounds.Bottom;
    const double pageSize = horizontal ? PageWidth() : PageHeight();
    const TkvRect clip = FPage->ClipRect();
    auto sizeOf = [&](int i) { return horizontal ? GetColWidth(i) : GetRowHeight(i); };
    if (pageSize > 0) {
        (horizontal ? FPageSize.Width : FPageSize.Height) = pageSize;
        // Captions are written on every page, so their size is taken off the room left for data.
        const double available = horizontal ? clip.Right - clip.Left - RowCaptionsWidth()
                                            : clip.Bottom - clip.Top - ColCaptionsHeight();
        double sum = 0;
        int stripStart = first;
        for (int i = first; i <= last; ++i) {
            const double s = sizeOf(i);
            sum += s;
            // A strip keeps at least one column (row): one wider than the page gets a page of
            // its own, and no page is left with captions only.
            if (sum > available && i > stripStart) {
                // A break is the last index of its page. With five columns, 2 to 6, of 40 each and
                // 100 available, the sum passes 100 at columns 4 and 6, so the breaks are 3, 5 and
                // 6.
                breaks.push_back(i - 1);
                sum = s;
                stripStart = i;
            }
        }
    } else {
        // Without a page size there is one endless page, so the page is made as large as the
        // captions, the data and the margins together.
        double whole = horizontal ? RowCaptionsWidth() : ColCaptionsHeight();
        for (int i = first; i <= last; ++i)
            whole += sizeOf(i);
        const TkvPageMargins& m = FPage->Margins();
        if (horizontal)
            FPageSize.Width = whole + m.Left() + m.Right();
        else
            FPageSize.Height = whole + m.Top() + m.Bottom();
    }
    breaks.push_back(last);
}

void TKorvaneGridExport::CalcHorzPages() {
    calcBreaks(true);
}

void TKorvaneGridExport::CalcVertPages() {
    calcBreaks(false);
}

void TKorvaneGridExport::CalcPages() {
    CalcHorzPages();
    CalcVertPages();
}

// ---- The export ----

void TKorvaneGridExport::DoGetPageParams() {
    if (OnGetPageParams)
        OnGetPageParams(*this, *FPage);
}

QString TKorvaneGridExport::ExpandMacro(const QString& name, const QString& value) {
    (void)name;
    return value;
}

void TKorvaneGridExport::BeginExport() {
    FPrepare = false;
    FColsWidths.clear();
    FRowsHeights.clear();
    FHorzPages.clear();
    FVertPages.clear();
    // The locale and separator come before CalcSizes, because automatic sizing fills cell records
    // and their text is formatted with both.
    FLocale = QLocale();
    FSystemDecimal = FLocale.decimalPoint();
    FReplaceDecimal = FExportOptions.DecimalSeparator() != FSystemDecimal;
    // Spans in a cell record are clipped to FPageDataBounds, so while cells are measured the whole
    // data area counts as one page.
    FPageDataBounds = FDataBounds;
    FPageSize = {};
    CalcSizes();
    CalcPages();
    // The clock is read once, so the date and the time of an export belong to the same moment.
    const QDateTime now = Clock ? Clock() : QDateTime::currentDateTime();
    FMacroValues.SetValue(kMacroPage, QStringLiteral("1"));
    FMacroValues.SetValue(kMacroPages, QStringLiteral("1"));
    FMacroValues.SetValue(kMacroDate, FLocale.toString(now.date(), QLocale::ShortFormat));
    FMacroValues.SetValue(kMacroTime, FLocale.toString(now.time(), QLocale::LongFormat));
    FPrepare = true;
}

void TKorvaneGridExport::EndExport() {
    FColsWidths.clear();
    FRowsHeights.clear();
    FHorzPages.clear();
    FVertPages.clear();
    FPrepare = false;
}

void TKorvaneGridExport::DoExport() {
    // This export's page: handlers may change it without touching the published one.
    auto copy = std::make_unique<TkvPage>();
    copy->Assign(*FPage);
    std::swap(FPage, copy);
    // The destructor swaps the pages back on a normal return and when an exception leaves the
    // function. It is declared after copy, so it runs before copy is destroyed, and copy then
    // takes the working page with it.
    struct TRestore {
        std::unique_ptr<TkvPage>& Page;
        std::unique_ptr<TkvPage>& Own;
        ~TRestore() { std::swap(Page, Own); }
    } restore{FPage, copy};
    // Runs before BeginExport so that a paper size, orientation or margin changed by the handler
    // counts in the page breaks.
    DoGetPageParams();
    BeginExport();
    // Sizes and page breaks are ready here; a column width the handler sets with SetColWidth no
    // longer moves the breaks.
    if (OnBeforeExportData)
        OnBeforeExportData(*this);
    ExportData();
    if (OnAfterExportData)
        OnAfterExportData(*this);
    EndExport();
}

void TKorvaneGridExport::ExportData() {
    const int horz = static_cast<int>(FHorzPages.size());
    const int vert = static_cast<int>(FVertPages.size());
    FMacroValues.SetValue(kMacroPages, QString::number(int64_t(horz) * vert));
    const int fixedRows = FExportOptions.PrintColCaptions ? Structure().FixedRows() : 0;
    // Fixed rows are repeated on each page, data rows once per strip of columns: 2 strips of 3
    // pages with 2 fixed rows and 100 data rows give 2 * (3 * 2 + 100) = 212.
    FRowsTotal = int64_t(horz) * (int64_t(vert) * fixedRows +
                                  std::max(0, FDataBounds.Bottom - FDataBounds.Top + 1));
    // Pages run down a strip of columns before moving right, so a second strip asks for the rows
    // from the top again, and a streamed structure has to go back to its first block.
    for (int h = 0; h < horz; ++h)
        for (int v = 0; v < vert; ++v) {
            // A page starts one past the previous break: with breaks 3, 5 and 6, the second page
            // holds columns 4 and 5.
            FPageDataBounds.Left =
                h == 0 ? FDataBounds.Left : FHorzPages[static_cast<size_t>(h - 1)] + 1;
            FPageDataBounds.Right = FHorzPages[static_cast<size_t>(h)];
            FPageDataBounds.Top =
                v == 0 ? FDataBounds.Top : FVertPages[static_cast<size_t>(v - 1)] + 1;
            FPageDataBounds.Bottom = FVertPages[static_cast<size_t>(v)];
            ExportPage(h, v);
        }
}

void TKorvaneGridExport::ExportPage(int horzIndex, int vertIndex) {
    const int vert = static_cast<int>(FVertPages.size());
    // page counts from 1 for the macro, while OnExportPage gets it from 0: with 3 pages per strip,
    // the top page of the second strip is 1 * 3 + 0 + 1 = 4 and the handler sees 3.
    const int page = horzIndex * vert + vertIndex + 1;
    if (OnExportPage)
        OnExportPage(*this, page - 1);
    FMacroValues.SetValue(kMacroPage, QString::number(page));
    if (FPage->Header().Visible())
        ExportPageHeader(page - 1);
    // The grid header comes at the top of each strip of columns and the grid footer below its last
    // page, so a grid two strips wide has both twice.
    if (vertIndex == 0 && FGridHeader.Visible())
        ExportHeader();
    ExportPageData(horzIndex, vertIndex);
    if (vertIndex == vert - 1 && FGridFooter.Visible())
        ExportFooter();
    if (FPage->Footer().Visible())
        ExportPageFooter(page - 1);
}

void TKorvaneGridExport::ExportPageData(int horzIndex, int vertIndex) {
    (void)horzIndex;
    (void)vertIndex;
    if (FExportOptions.PrintColCaptions)
        for (int r = 0; r < Structure().FixedRows(); ++r) {
            ExportRow(r);
            RowDone();
        }
    for (int r = FPageDataBounds.Top; r <= FPageDataBounds.Bottom; ++r) {
        ExportRow(r);
        RowDone();
    }
}

void TKorvaneGridExport::ExportRow(int row) {
    if (FExportOptions.PrintRowCaptions)
        for (int c = 0; c < Structure().FixedCols(); ++c)
            ExportCell(c, row);
    for (int c = FPageDataBounds.Left; c <= FPageDataBounds.Right; ++c)
        ExportCell(c, row);
}

void TKorvaneGridExport::ExportCell(int col, int row) {
    FillCellArgs(col, row);
    fireCellEvents(col, row);
}

void TKorvaneGridExport::fireCellEvents(int col, int row) {
    TExportCellEventArgs& a = FCellArgs;
    // A general handler replaces the four typed ones, which are then not called.
    if (OnExportCell) {
        // -1 matches no font index, so fillFromNode sets the font again for the next cell instead
        // of keeping what the handler left.
        FRecordFont = -1;
        OnExportCell(*this, a);
        return;
    }
    // A handler may change the record's font.
    if (OnExportDataCell || OnExportLabelCell || OnExportCaptionCell || OnExportSummaryCell)
        FRecordFont = -1;
    const bool borders = FExportOptions.DrawBorders;
    bool drawBorders = borders;
    QString value;
    switch (a.CellType) {
    case enData: {
        if (!OnExportDataCell)
            return;
        value = a.ValueString();
        QString format = a.FormatString();
        OnExportDataCell(*this, col, row, value, format, a.Font, a.Color, drawBorders);
        // Setting the same format again would copy a string the record can keep just referring to.
        if (format != a.FormatString())
            a.SetFormatString(format);
        break;
    }
    case enDimLabel:
        if (!OnExportLabelCell)
            return;
        value = a.ValueString();
        OnExportLabelCell(*this, value, a.Font, a.Color, drawBorders,
                          a.RowLabelNode ? a.RowLabelNode : a.ColLabelNode);
        a.PutText(value);
        break;
    case enDimCaption:
        if (!OnExportCaptionCell)
            return;
        value = a.ValueString();
        OnExportCaptionCell(*this, value, a.Font, a.Color, drawBorders, Node(col, row).CaptionNode);
        a.PutText(value);
        break;
    // All types besides the three above end here, among them enNone, which a dummy node gets.
    default:
        if (!OnExportSummaryCell)
            return;
        value = a.ValueString();
        OnExportSummaryCell(*this, value, a.Font, a.Color, drawBorders, a.SubLevelNode);
        a.PutText(value);
        break;
    }
    if (drawBorders != borders)
        a.Borders = drawBorders ? kAllBorders : 0;
}

int TKorvaneGridExport::firstVisibleCol(int first, int last) const {
    const int fixed = Structure().FixedCols();
    // Fixed columns are written on all pages, so a span starting among them begins at its own
    // first column again.
    if (first < fixed && FExportOptions.PrintRowCaptions)
        return first;
    // A span over columns 4 to 9 on a page of columns 6 to 12 first shows at 6; on a page from
    // column 10 on it does not show, which gives -1.
    const int c = std::max(first, FPageDataBounds.Left);
    return c <= std::min(last, FPageDataBounds.Right) ? c : -1;
}

int TKorvaneGridExport::firstVisibleRow(int first, int last) const {
    const int fixed = Structure().FixedRows();
    if (first < fixed && FExportOptions.PrintColCaptions)
        return first;
    const int r = std::max(first, FPageDataBounds.Top);
    return r <= std::min(last, FPageDataBounds.Bottom) ? r : -1;
}

void TKorvaneGridExport::FillCellArgs(int col, int row) {
    TExportCellEventArgs& a = FCellArgs;
    const int width = Structure().Width();
    // Under the EveryCell rule a node that is not a dummy owns its own cell, so just dummy cells
    // under a span get past the first test.
    int ox = 0;
    int oy = 0;
    // A cell of its own, or one that nothing covers.
    if (!OwnerOf(col, row, ox, oy) || (ox == col && oy == row)) {
        fillFromNode(col, row);
        return;
    }
    {
        const TExportNode& o = Node(ox, oy);
        const int height = Structure().Height();
        const int lastCol = ox + std::clamp(o.ColSpan, 1, width - ox) - 1;
        const int lastRow = oy + std::clamp(o.RowSpan, 1, height - oy) - 1;
        if (!FExportOptions.MergeCells) {
            // Every covered cell repeats the content of the cell that spans it.
            fillFromNode(ox, oy);
            // Each repeated cell stands alone, so it takes its own position and no span.
            a.ColSpan = 0;
            a.RowSpan = 0;
            a.Col = col;
            a.Row = row;
            return;
        }
        // A span that begins before this page is written again where its part on this page
        // begins, with the rest of its span.
        if (firstVisibleCol(ox, lastCol) == col && firstVisibleRow(oy, lastRow) == row) {
            fillFromNode(ox, oy);
            // A head at column 4 with ColSpan 6 ends at column 9. On a page of columns 7 to 8,
            // column 7 has 3 columns of the span left but 2 on the page, so it gets ColSpan 2.
            a.ColSpan = std::min(lastCol - col + 1, FPageDataBounds.Right - col + 1);
            a.RowSpan = std::min(lastRow - row + 1, FPageDataBounds.Bottom - row + 1);
            a.Col = col;
            a.Row = row;
            return;
        }
        fillFromNode(col, row);
        a.Covered = true;
    }
}

void TKorvaneGridExport::fillFromNode(int col, int row) {
    // Every field of the record, as Clear and then the filling would leave it; strings and the
    // font are taken over only where they differ, since copying them costs more than the rest
    // of the cell.
    TExportCellEventArgs& a = FCellArgs;
    const TExportNode& n = Node(col, row);
    const TGridExportStructure& s = Structure();
    a.CellType = n.Dummy ? enNone : n.NodeType;
    a.Row = row;
    a.Col = col;
    a.ColSpan = 0;
    a.RowSpan = 0;
    if (FExportOptions.MergeCells && !n.Dummy) {
        // A span is cut at the page edge: ColSpan 5 at column 8 with the page ending at column 9
        // becomes 2.
        a.ColSpan = std::min(n.ColSpan, FPageDataBounds.Right - col + 1);
        a.RowSpan = std::min(n.RowSpan, FPageDataBounds.Bottom - row + 1);
    }
    const bool fixedCol = col < s.FixedCols();
    const bool fixedRow = row < s.FixedRows();
    // Cells fixed both ways are the corner and take the caption look, cells fixed one way the
    // label look, the rest the data look; fontIndex below follows the same split.
    const QColor& color = fixedCol && fixedRow   ? FExportOptions.CaptionColor
                          : fixedCol || fixedRow ? FExportOptions.LabelColor
                                                 : FExportOptions.DataColor;
    a.Color = color.isValid() ? color : QColor(Qt::white);
    a.Alignment = n.Alignment;
    a.DimState = n.DimState;
    a.SubLevelNode = n.SubLevelNode;
    a.ColLabelNode = n.ColLabelNode;
    a.RowLabelNode = n.RowLabelNode;
    a.Borders = FExportOptions.DrawBorders ? kAllBorders : 0;
    a.Height = 0;
    a.Visible = true;
    a.Covered = false;
    a.UseValueString = a.CellType != enData;
    const int fontIndex = fixedCol && fixedRow ? 0 : fixedCol || fixedRow ? 1 : 2;
    // The generation is compared too, so that fonts changed in the options reach the record
    // although the index stays the same.
    if (fontIndex != FRecordFont || FExportOptions.FontGeneration() != FRecordFontGeneration) {
        a.Font = fontIndex == 0   ? FExportOptions.CaptionFont()
                 : fontIndex == 1 ? FExportOptions.LabelFont()
                                  : FExportOptions.DataFont();
        FRecordFont = fontIndex;
        FRecordFontGeneration = FExportOptions.FontGeneration();
    }
    if (a.CellType == enData) {
        // An empty format is DefaultFormat.
        a.ReferFormatString(n.FormatString);
        a.Value = n.Data;
        a.IsNull = n.Empty;
        putCellText(n);
    } else {
        // ReferFormatString and ReferText store an address, so a temporary string must never be
        // passed to them.
        a.ReferFormatString(FNoText);
        a.Value = 0;
        a.IsNull = false;
        a.ReferText(n.ValueString);
    }
}

void TKorvaneGridExport::putCellText(const TExportNode& n) {
    TExportCellEventArgs& a = FCellArgs;
    // A zero counts as empty if PrintEmptyWhenZero is set; Value still holds the 0 and IsNull
    // stays as the node has it.
    const bool empty = n.Empty || (n.Data == 0 && FExportOptions.PrintEmptyWhenZero);
    QString text;
    if (empty) {
        if (!FExportOptions.FormatNulls) {
            a.ReferText(FNoText);
            return;
        }
        text = FormatFloat(n.FormatString, 0, FLocale);
    } else if (!n.ValueString.isEmpty()) {
        // The structure holds the value formatted with its format in the process locale,
        // which is the text this cell gets.
        if (!FReplaceDecimal) {
            a.ReferText(n.ValueString);
            return;
        }
        text = n.ValueString;
    } else {
        text = FormatFloat(n.FormatString, n.Data, FLocale);
    }
    // With a system separator of ',' and '.' in the options, 3,5 becomes 3.5.
    if (FReplaceDecimal)
        text.replace(FSystemDecimal, FExportOptions.DecimalSeparator());
    a.PutText(text);
}

// ---- Headers and footers ----

void TKorvaneGridExport::fillColontitle(TkvColontitle& colontitle, bool gridLine) {
    TExportCellEventArgs& a = FCellArgs;
    // The record still holds the previous cell, so it is emptied first; the font is set below, and
    // FRecordFont makes the next cell take its own font again.
    a.Clear();
    FRecordFont = -1;
    QString text = colontitle.ShortText();
    for (int i = 0; i < FMacroValues.Count(); ++i) {
        const QString& name = FMacroValues.GetName(i);
        if (!text.contains(name, Qt::CaseInsensitive))
            continue;
        text.replace(name, ExpandMacro(name, FMacroValues.GetValue(i)), Qt::CaseInsensitive);
    }
    a.PutText(text);
    a.Color = QColor(Qt::white);
    a.Alignment = taCenter;
    a.Height = colontitle.Margin();
    a.Visible = colontitle.Visible();
    a.Font = colontitle.Font();
    a.Borders = gridLine && FExportOptions.DrawBorders ? kAllBorders : 0;
}

void TKorvaneGridExport::ExportColontitle(TkvColontitle& colontitle) {
    (void)colontitle;
    const int data = std::max(0, FPageDataBounds.Right - FPageDataBounds.Left + 1);
    // The line spans the whole written width of this page: 3 data columns and 2 row caption
    // columns give ColSpan 5.
    FCellArgs.ColSpan = data + (FExportOptions.PrintRowCaptions ? Structure().FixedCols() : 0);
    FCellArgs.RowSpan = 1;
}

namespace {

void fire(const TKorvaneGridExport::TExportColontitleEvent& event, TKorvaneGridExport& sender,
          int pageIndex, TExportCellEventArgs& a) {
    // Without a handler the filled text is left alone; with one, its text replaces the record's
    // own, macros already expanded.
    if (!event)
        return;
    QString text = a.ValueString();
    event(sender, pageIndex, text, a.Font);
    a.PutText(text);
}

} // namespace

void TKorvaneGridExport::ExportHeader() {
    // The steps depend on each other: the record is filled, the handler changes it, and
    // ExportColontitle comes last so that it works with the result.
    fillColontitle(FGridHeader, true);
    fire(OnExportHeader, *this, 1, FCellArgs);
    ExportColontitle(FGridHeader);
}

void TKorvaneGridExport::ExportFooter() {
    fillColontitle(FGridFooter, true);
    fire(OnExportFooter, *this,
         static_cast<int>(FHorzPages.size()) * static_cast<int>(FVertPages.size()), FCellArgs);
    ExportColontitle(FGridFooter);
}

void TKorvaneGridExport::ExportPageHeader(int pageIndex) {
    fillColontitle(FPage->Header(), false);
    fire(OnExportPageHeader, *this, pageIndex, FCellArgs);
    ExportColontitle(FPage->Header());
}

void TKorvaneGridExport::ExportPageFooter(int pageIndex) {
    fillColontitle(FPage->Footer(), false);
    fire(OnExportPageFooter, *this, pageIndex, FCellArgs);
    ExportColontitle(FPage->Footer());
}

void TKorvaneGridExport::ExportColsWidths() {
    if (FColsWidths.empty())
        return;
    if (FExportOptions.PrintRowCaptions)
        for (int c = 0; c < Structure().FixedCols(); ++c)
            ExportColWidth(c);
    // Goes over all data columns of the export, not those of the current page, and needs the
    // widths BeginExport computed.
    for (int c = FDataBounds.Left; c <= FDataBounds.Right; ++c)
        ExportColWidth(c);
}

} // namespace kv
