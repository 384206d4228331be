#pragma once
// TViewerGrid: the pivot grid of the main window, as the window uses it. Everything the window
// asks of its pivot grid goes through this class, so the control behind it is chosen here and
// nowhere else. Today it is the pivot cell grid over a view model it owns; the dimension
// strips around it are not there yet.

#include "grid/cellgridargs.h"
#include "view/gridinfo.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace kv {
class TInternalGrid;
}

namespace cs {

class TViewerGrid : public QWidget {
    Q_OBJECT

public:
    explicit TViewerGrid(QWidget* parent = nullptr);
    ~TViewerGrid() override;

    kv::TGridInfo& GridInfo() const { return *FGridInfo; }
    kv::TInternalGrid& InternalGrid() const { return *FInternalGrid; }

    // The cube shown (not owned; set nullptr before it dies).
    kv::TCustomKorvane* Korvane() const { return FGridInfo->Cube(); }
    void SetKorvane(kv::TCustomKorvane* cube);
    // The view model is bound to an active cube.
    bool Active() const { return FGridInfo->Active(); }
    bool Editable() const { return FEditable; }
    void SetEditable(bool value) { FEditable = value; }

    kv::TFunctionDefs& FunctionDefs() { return FGridInfo->FunctionDefs(); }
    kv::TSubFunctionDefs& SubFunctionDefs() { return FGridInfo->SubFunctionDefs(); }
    kv::TSummarySettings& SummarySettings() { return FGridInfo->SummarySettings(); }

    // Appearance.
    void SetCaptionFont(const QFont& font);
    void SetLabelFont(const QFont& font);
    void SetDimPanelFont(const QFont& font);
    void SetDataFont(const QFont& font);
    void SetDataColor(const QColor& color);
    void SetTotalValueColor(const QColor& color);
    void SetVisualStyle(kv::TkvVisualStyle style);
    void SetWordWrap(bool value);
    void SetShowMoreIconsButton(bool value) { FShowMoreIconsButton = value; }
    bool ShowMoreIconsButton() const { return FShowMoreIconsButton; }
    void SetDimensionEditorFilterOn(bool value);
    // Paints the cells again (a drawing handler's setting changed).
    void RepaintCells();

    // Grid-state files (content bits of TGridStreamContent; restore mode of the views). Both
    // raise what the view model raises; a failed load leaves the grid as it was.
    void SaveToFile(const QString& fileName, uint32_t streamContent);
    void LoadFromFile(const QString& fileName, kv::TMembersRestoreMode mode);

    // Handlers, passed to the cell grid and the view model.
    void SetOnDrawCell(std::function<void(QObject*, kv::TDrawCellEventArgs&)> handler);
    void SetOnCompareDimensionMembers(std::function<int(kv::TDimensionState&, int, int)> handler);
    void SetOnGetSubFunctionCalculator(
        std::function<void(kv::TGridInfo&, kv::TSubFunction, kv::TSubFunctionCalculator&)> handler);

private:
    std::unique_ptr<kv::TGridInfo> FGridInfo;
    kv::TInternalGrid* FInternalGrid; // a child, deleted before FGridInfo
    bool FEditable = false;
    bool FShowMoreIconsButton = true;
    QFont FDimPanelFont;
};

} // namespace cs
