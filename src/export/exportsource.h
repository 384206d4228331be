#pragma once
// What an exporter needs of a pivot grid: the export structure of its layout, and the few
// settings of the control that shows it (font, column widths and row heights, selection,
// screen resolution). The pivot grid control implements it in the viewer; the default source
// below stands for a control with its default settings, so that exports run headless.

#include "export/exporttypes.h"

#include <memory>

namespace kv {

class TGridExportStructure;
class TGridInfo;

class TExportGridSource {
public:
    virtual ~TExportGridSource() = default;

    // The pivot layout, or nullptr when there is none.
    virtual TGridInfo* GridInfo() const = 0;
    // A snapshot of the layout for one export, or nullptr when the grid has nothing active.
    // The exporter holds it for the export only; its node pointers stay valid until the
    // grid's next change.
    virtual std::shared_ptr<const TGridExportStructure> ExportStructure() = 0;
    // The same for an export of data columns FirstDataCol..LastDataCol only (structure
    // coordinates; -1 for LastDataCol: to the last one): the data cells of other columns may be
    // left without values. The base hands out ExportStructure().
    virtual std::shared_ptr<const TGridExportStructure> ExportStructureOf(int firstDataCol,
                                                                          int lastDataCol) {
        (void)firstDataCol;
        (void)lastDataCol;
        return ExportStructure();
    }
    // The grid's font and its text colour.
    virtual TkvFont Font() const = 0;
    // Width of a column and height of a row in screen pixels, in structure coordinates.
    virtual int ColWidth(int col) const = 0;
    virtual int RowHeight(int row) const = 0;
    // The selected cells, in structure coordinates.
    virtual TkvCellRange Selection() const = 0;
    // Resolution of the screen the widths are measured on.
    virtual double PixelsPerInch() const = 0;
};

// A grid control with its default settings: 64-pixel columns, 20-pixel rows, the system font,
// the first data cell selected, 96 pixels per inch.
class TDefaultExportGridSource : public TExportGridSource {
public:
    static constexpr int kDefaultColWidth = 64;
    static constexpr int kDefaultRowHeight = 20;
    static constexpr double kScreenPixelsPerInch = 96;

    // Builds a new structure from Grid (not owned, may be nullptr) for every export, streamed
    // (BuildStreamedExportStructure): the grid must not change during the export.
    explicit TDefaultExportGridSource(TGridInfo* grid);
    // Hands out Structure (possibly nullptr) for every export: a snapshot already built.
    explicit TDefaultExportGridSource(std::shared_ptr<const TGridExportStructure> structure);

    TGridInfo* GridInfo() const override { return FGrid; }
    std::shared_ptr<const TGridExportStructure> ExportStructure() override;
    std::shared_ptr<const TGridExportStructure> ExportStructureOf(int firstDataCol,
                                                                  int lastDataCol) override;
    TkvFont Font() const override { return FFont; }
    int ColWidth(int) const override { return kDefaultColWidth; }
    int RowHeight(int) const override { return kDefaultRowHeight; }
    TkvCellRange Selection() const override;
    double PixelsPerInch() const override { return kScreenPixelsPerInch; }

private:
    TGridInfo* FGrid = nullptr;
    std::shared_ptr<const TGridExportStructure> FStructure;
    TkvFont FFont;
};

} // namespace kv
