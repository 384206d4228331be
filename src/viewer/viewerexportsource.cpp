/*
 * Answers the exporters' questions by reading the grid control at each call. Nothing is cached
 * here, so a changed font, size or selection shows in the next answer, and each request for a
 * structure builds a new one that the caller shares ownership of.
 */
#include "viewer/viewerexportsource.h"

#include "grid/internalgrid.h"
#include "grid/korvanegrid.h"
#include "view/pivotexport.h"

namespace cs {

using namespace kv;

TGridInfo* TViewerGridExportSource::GridInfo() const {
    return &FControl.GridInfo();
}

std::shared_ptr<const TGridExportStructure> TViewerGridExportSource::ExportStructure() {
    if (!FControl.Active())
        return nullptr;
    // Streamed: the export runs to its end before the grid can change again, and holds one
    // block of rows at a time.
    return std::shared_ptr<const TGridExportStructure>(
        BuildStreamedExportStructure(FControl.GridInfo()));
}

std::shared_ptr<const TGridExportStructure>
TViewerGridExportSource::ExportStructureOf(int firstDataCol, int lastDataCol) {
    if (!FControl.Active())
        return nullptr;
    // The column bounds are passed on as given; the block size is spelled out only because the
    // column arguments follow it.
    return std::shared_ptr<const TGridExportStructure>(BuildStreamedExportStructure(
        FControl.GridInfo(), kExportBlockRows, firstDataCol, lastDataCol));
}

TkvFont TViewerGridExportSource::Font() const {
    TkvFont f;
    f.Font = FControl.InternalGrid().DataFont();
    f.Color = FControl.InternalGrid().palette().color(QPalette::Text);
    return f;
}

int TViewerGridExportSource::ColWidth(int col) const {
    return FControl.InternalGrid().GetColWidths(col);
}

int TViewerGridExportSource::RowHeight(int row) const {
    return FControl.InternalGrid().GetRowHeights(row);
}

TkvCellRange TViewerGridExportSource::Selection() const {
    const TGridRect r = FControl.InternalGrid().Selection();
    return {r.Left, r.Top, r.Right, r.Bottom};
}

double TViewerGridExportSource::PixelsPerInch() const {
    // The horizontal resolution stands for both directions.
    return FControl.logicalDpiX();
}

} // namespace cs
