/*
 * Builds small export structures by hand and records what an export passes to a format. Put writes
 * a node and marks the cells under its span, Data adds the value fields on top of Put, and
 * MakeSpanGrid fills a whole grid with the two. The recording exporter hands each hook on to the
 * base class and copies what it sees. ExportPage and the header and footer hooks first set the
 * page number and the kind, which the records made during the base call then carry.
 */
#include "support/exportfixture.h"

#include <QBuffer>

namespace kv::test {

TMadeGrid::TMadeGrid(int width, int height, int fixedCols, int fixedRows)
    : Grid(std::make_shared<TGridExportStructure>(width, height, fixedCols, fixedRows)) {}

TExportNode& TMadeGrid::Put(int x, int y, TExportNodeType type, const QString& text, int colSpan,
                            int rowSpan) {
    // Dummy is false only where dx and dy are both 0, the head of the span. A label put at (0, 2)
    // with a row span of 2 leaves (0, 2) as head and marks (0, 3). The span must fit into the
    // grid.
    for (int dy = 0; dy < rowSpan; ++dy)
        for (int dx = 0; dx < colSpan; ++dx)
            Grid->GetItem(x + dx, y + dy).Dummy = dx || dy;
    TExportNode& n = Grid->GetItem(x, y);
    n.NodeType = type;
    n.ValueString = text;
    n.ColSpan = colSpan;
    n.RowSpan = rowSpan;
    return n;
}

TExportNode& TMadeGrid::Data(int x, int y, std::optional<double> value, const QString& text,
                             const QString& format) {
    TExportNode& n = Put(x, y, enData, text);
    // Row and Col count from the first data cell: with 2 fixed rows and columns, the cell at (2,
    // 2) gets 0 and 0.
    n.Row = y - Grid->FixedRows();
    n.Col = x - Grid->FixedCols();
    n.Empty = !value;
    n.Data = value.value_or(0);
    n.FormatString = format;
    n.Alignment = taRightJustify;
    return n;
}

std::shared_ptr<TGridExportStructure> MakeSpanGrid() {
    TMadeGrid g(8, 6, 2, 2);
    g.Put(0, 0, enDimCaption, QString::fromUtf8("Год"), 2, 1);
    g.Put(2, 0, enDimLabel, "2020", 3, 1);
    g.Put(5, 0, enDimLabel, "2021", 3, 1);
    g.Put(0, 1, enDimCaption, QString::fromUtf8("Регион"));
    g.Put(1, 1, enDimCaption, QString::fromUtf8("Город"));
    for (int x = 2; x < 8; ++x)
        g.Put(x, 1, enDimLabel, QStringLiteral("Q%1").arg((x - 2) % 3 + 1));
    g.Put(0, 2, enDimLabel, QString::fromUtf8("Север"), 1, 2);
    g.Put(1, 2, enDimLabel, QString::fromUtf8("Мурманск"));
    g.Put(1, 3, enDimLabel, QString::fromUtf8("Итого"));
    g.Put(0, 4, enDimLabel, QString::fromUtf8("Юг"), 2, 1);
    g.Put(0, 5, enDimLabel, QString::fromUtf8("Итого"), 2, 1);
    for (int x = 2; x < 8; ++x)
        for (int y = 2; y < 6; ++y)
            g.Data(x, y, x * 10 + y, QString::number(x * 10 + y), "0");
    return g.Grid;
}

std::vector<TWritten> TRecordingExporter::WrittenOn(int page) const {
    std::vector<TWritten> out;
    for (const TWritten& w : Cells)
        if (w.Page == page && !w.Covered)
            out.push_back(w);
    return out;
}

TExportResult TRecordingExporter::Run() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return ExportToStream(buffer);
}

void TRecordingExporter::BeginExport() {
    Hooks.push_back("BeginExport");
    TKorvaneGridExport::BeginExport();
    HorzBreaks = HorzPages();
    VertBreaks = VertPages();
    PageSizeSeen = PageSize();
}

void TRecordingExporter::EndExport() {
    Hooks.push_back("EndExport");
    TKorvaneGridExport::EndExport();
}

void TRecordingExporter::ExportPage(int horzIndex, int vertIndex) {
    // Pages are numbered from 1, with the vertical index running fastest: with 3 vertical pages,
    // indexes (1, 0) give 1 * 3 + 0 + 1 = 4.
    FPage = horzIndex * static_cast<int>(VertPages().size()) + vertIndex + 1;
    Pages.push_back({FPage, PageDataBounds()});
    TKorvaneGridExport::ExportPage(horzIndex, vertIndex);
}

void TRecordingExporter::ExportCell(int col, int row) {
    // The base call comes first, because CellArgs() is read afterwards for this cell's values;
    // read earlier, it would not yet describe this cell.
    TKorvaneGridExport::ExportCell(col, row);
    const TExportCellEventArgs& a = CellArgs();
    Cells.push_back({FPage, a.Col, a.Row, a.CellType, a.ValueString(), a.ColSpan, a.RowSpan,
                     a.Covered, a.Borders, a.FormatString()});
}

void TRecordingExporter::ExportColontitle(TkvColontitle& colontitle) {
    TKorvaneGridExport::ExportColontitle(colontitle);
    const TExportCellEventArgs& a = CellArgs();
    Lines.push_back({FPage, FKind, a.ValueString(), a.ColSpan, a.RowSpan, a.Borders});
}

void TRecordingExporter::ExportHeader() {
    FKind = "header";
    TKorvaneGridExport::ExportHeader();
}

void TRecordingExporter::ExportFooter() {
    FKind = "footer";
    TKorvaneGridExport::ExportFooter();
}

void TRecordingExporter::ExportPageHeader(int pageIndex) {
    FKind = "page header";
    TKorvaneGridExport::ExportPageHeader(pageIndex);
}

void TRecordingExporter::ExportPageFooter(int pageIndex) {
    FKind = "page footer";
    TKorvaneGridExport::ExportPageFooter(pageIndex);
}

} // namespace kv::test
