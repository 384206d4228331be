#include "viewer/viewergrid.h"

#include "grid/internalgrid.h"

#include <QVBoxLayout>

namespace cs {

using namespace kv;

TViewerGrid::TViewerGrid(QWidget* parent)
    : QWidget(parent), FGridInfo(std::make_unique<TGridInfo>()),
      FInternalGrid(new TInternalGrid(this, *FGridInfo)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FInternalGrid);
    setFocusProxy(FInternalGrid);
}

TViewerGrid::~TViewerGrid() {
    // The cell grid listens to the view model: it goes first.
    delete FInternalGrid;
    FInternalGrid = nullptr;
    FGridInfo->SetCube(nullptr);
}

void TViewerGrid::SetKorvane(TCustomKorvane* cube) {
    FGridInfo->SetCube(cube);
    FInternalGrid->SetKorvane(cube);
}

void TViewerGrid::SetCaptionFont(const QFont& font) {
    FInternalGrid->SetCaptionFont(font);
}

void TViewerGrid::SetLabelFont(const QFont& font) {
    FInternalGrid->SetLabelFont(font);
}

void TViewerGrid::SetDimPanelFont(const QFont& font) {
    FDimPanelFont = font;
}

void TViewerGrid::SetDataFont(const QFont& font) {
    FInternalGrid->SetDataFont(font);
}

void TViewerGrid::SetDataColor(const QColor& color) {
    FInternalGrid->SetDataColor(color);
}

void TViewerGrid::SetTotalValueColor(const QColor& color) {
    FInternalGrid->SetTotalValueColor(color);
}

void TViewerGrid::SetVisualStyle(TkvVisualStyle style) {
    FInternalGrid->SetVisualStyle(style);
}

void TViewerGrid::SetWordWrap(bool value) {
    FGridInfo->SetWordWrap(value);
    FInternalGrid->UpdateRowHeights();
}

void TViewerGrid::SetDimensionEditorFilterOn(bool value) {
    FGridInfo->SetDimensionEditorFilterOn(value);
}

void TViewerGrid::RepaintCells() {
    FInternalGrid->viewport()->update();
}

void TViewerGrid::SaveToFile(const QString& fileName, uint32_t streamContent) {
    FGridInfo->SaveToFile(fileName, streamContent);
}

void TViewerGrid::LoadFromFile(const QString& fileName, TMembersRestoreMode mode) {
    FGridInfo->LoadFromFile(fileName, nullptr, mode);
}

void TViewerGrid::SetOnDrawCell(std::function<void(QObject*, TDrawCellEventArgs&)> handler) {
    FInternalGrid->OnDrawCell = std::move(handler);
}

void TViewerGrid::SetOnCompareDimensionMembers(
    std::function<int(TDimensionState&, int, int)> handler) {
    FGridInfo->OnCompareDimensionMembers = std::move(handler);
}

void TViewerGrid::SetOnGetSubFunctionCalculator(
    std::function<void(TGridInfo&, TSubFunction, TSubFunctionCalculator&)> handler) {
    FGridInfo->OnGetSubFunctionCalculator = std::move(handler);
}

} // namespace cs
