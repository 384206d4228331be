#pragma once
// Export structures made by hand, a grid source over one, and an exporter that records what
// the framework hands to a format.

#include "common/qstringprint.h"
#include "export/exporter.h"
#include "view/pivotexport.h"

#include <QString>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kv::test {

// Put places a node and marks the cells its spans cover.
class TMadeGrid {
public:
    TMadeGrid(int width, int height, int fixedCols, int fixedRows);
    TExportNode& Put(int x, int y, TExportNodeType type, const QString& text, int colSpan = 1,
                     int rowSpan = 1);
    // A data cell: value (none for an empty cell), the text the grid formatted, the format.
    TExportNode& Data(int x, int y, std::optional<double> value, const QString& text,
                      const QString& format = QString());
    std::shared_ptr<TGridExportStructure> Grid;
};

// 2 fixed columns, 2 fixed rows, 6 x 4 data cells, with spans across columns and rows:
//
//   Год (2 columns)  | 2020 (3 columns)      | 2021 (3 columns)
//   Регион | Город   | Q1  | Q2  | Q3  | Q1  | Q2  | Q3
//   Север  | Мурм.   | d   ...
//   (2 rows)| Итого  |
//   Юг (2 columns)   |
//   Итого (2 columns)|
//
// Data cell (x, y) holds x * 10 + y, its text that number (format "0").
std::shared_ptr<TGridExportStructure> MakeSpanGrid();

// A source over a fixed structure; every column 96 pixels and every row 96 pixels (one inch
// at 96 pixels per inch) unless set.
class TFixedSource : public TExportGridSource {
public:
    explicit TFixedSource(std::shared_ptr<const TGridExportStructure> grid)
        : FGridStructure(std::move(grid)) {}
    TGridInfo* GridInfo() const override { return nullptr; }
    std::shared_ptr<const TGridExportStructure> ExportStructure() override {
        return FGridStructure;
    }
    TkvFont Font() const override { return TkvFont{}; }
    int ColWidth(int col) const override {
        return col < static_cast<int>(ColWidths.size()) ? ColWidths[size_t(col)] : 96;
    }
    int RowHeight(int row) const override {
        return row < static_cast<int>(RowHeights.size()) ? RowHeights[size_t(row)] : 96;
    }
    TkvCellRange Selection() const override { return Selected; }
    double PixelsPerInch() const override { return 96; }

    std::vector<int> ColWidths;
    std::vector<int> RowHeights;
    TkvCellRange Selected;

private:
    std::shared_ptr<const TGridExportStructure> FGridStructure;
};

// One record a format was asked to write.
struct TWritten {
    int Page = 0; // 1-based
    int Col = -1;
    int Row = -1;
    TExportNodeType Type = enNone;
    QString Text;
    int ColSpan = 0;
    int RowSpan = 0;
    bool Covered = false;
    TkvCellBorders Borders = 0;
    QString Format;
};

// A header or footer line a format was asked to write.
struct TLine {
    int Page = 0;
    std::string Kind; // "page header", "header", "footer", "page footer"
    QString Text;
    int ColSpan = 0;
    int RowSpan = 0;
    TkvCellBorders Borders = 0;
};

// The page's data bounds as ExportPage saw them.
struct TPageSeen {
    int Page = 0;
    TkvCellRange Bounds;
};

class TRecordingExporter : public TKorvaneGridExport {
public:
    std::vector<TWritten> Cells;
    std::vector<TLine> Lines;
    std::vector<TPageSeen> Pages;
    std::vector<int> HorzBreaks;
    std::vector<int> VertBreaks;
    TkvSize PageSizeSeen;
    std::vector<std::string> Hooks;

    // The written (not covered) records of one page.
    std::vector<TWritten> WrittenOn(int page) const;
    // Runs an export into memory.
    TExportResult Run();

protected:
    void BeginExport() override;
    void EndExport() override;
    void ExportPage(int horzIndex, int vertIndex) override;
    void ExportCell(int col, int row) override;
    void ExportColontitle(TkvColontitle& colontitle) override;
    void ExportHeader() override;
    void ExportFooter() override;
    void ExportPageHeader(int pageIndex) override;
    void ExportPageFooter(int pageIndex) override;

private:
    int FPage = 0;
    std::string FKind;
};

} // namespace kv::test
