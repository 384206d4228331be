#include "export/exportsource.h"

#include "view/pivotexport.h"
#include "view/pivotinfo.h"

namespace kv {

TDefaultExportGridSource::TDefaultExportGridSource(TGridInfo* grid)
    : FGrid(grid), FFont(SystemDefaultFont()) {}

TDefaultExportGridSource::TDefaultExportGridSource(
    std::shared_ptr<const TGridExportStructure> structure)
    : FStructure(std::move(structure)), FFont(SystemDefaultFont()) {}

std::shared_ptr<const TGridExportStructure> TDefaultExportGridSource::ExportStructure() {
    if (!FGrid)
        return FStructure;
    // Streamed: an export holds one block of rows at a time, whatever the grid's size.
    return std::shared_ptr<const TGridExportStructure>(BuildStreamedExportStructure(*FGrid));
}

std::shared_ptr<const TGridExportStructure>
TDefaultExportGridSource::ExportStructureOf(int firstDataCol, int lastDataCol) {
    if (!FGrid)
        return FStructure;
    return std::shared_ptr<const TGridExportStructure>(
        BuildStreamedExportStructure(*FGrid, kExportBlockRows, firstDataCol, lastDataCol));
}

TkvCellRange TDefaultExportGridSource::Selection() const {
    // A new control's current cell is the first data cell.
    if (FGrid && FGrid->Active()) {
        const TGridLayout l = FGrid->CalculateGridLayout();
        return {l.FixedCols, l.FixedRows, l.FixedCols, l.FixedRows};
    }
    if (FStructure)
        return {FStructure->FixedCols(), FStructure->FixedRows(), FStructure->FixedCols(),
                FStructure->FixedRows()};
    return {};
}

} // namespace kv
