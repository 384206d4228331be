#pragma once
// The window's pivot grid control as what the exporters read: the layout's export structure,
// and the control's data font, its column widths and row heights as the user sized them, its
// selection and the screen's resolution. The control's cell grid is laid out in the export
// structure's coordinates (fixed columns and rows first), so its indexes are used as they are.

#include "export/exportsource.h"

namespace kv {
class TKorvaneGrid;
} // namespace kv

namespace cs {

class TViewerGridExportSource : public kv::TExportGridSource {
public:
    // The control must outlive this source.
    explicit TViewerGridExportSource(kv::TKorvaneGrid& control) : FControl(control) {}

    kv::TGridInfo* GridInfo() const override;
    // Nothing while the control shows no active cube.
    std::shared_ptr<const kv::TGridExportStructure> ExportStructure() override;
    std::shared_ptr<const kv::TGridExportStructure> ExportStructureOf(int firstDataCol,
                                                                      int lastDataCol) override;
    kv::TkvFont Font() const override;
    int ColWidth(int col) const override;
    int RowHeight(int row) const override;
    kv::TkvCellRange Selection() const override;
    double PixelsPerInch() const override;

private:
    kv::TKorvaneGrid& FControl;
};

} // namespace cs
