/*
 * Wraps the pivot grid control in a plain widget and forwards each call to the part that handles
 * it: appearance mostly to the visual settings, cell drawing to the inner cell grid, comparison
 * and sub-function handlers to the grid info, the cube and state files to the control. The wrapper
 * keeps nothing but the control pointer, so values read back come from the control itself.
 */
#include "viewer/viewergrid.h"

#include <QVBoxLayout>

namespace cs {

using namespace kv;

TViewerGrid::TViewerGrid(QWidget* parent) : QWidget(parent), FControl(new TKorvaneGrid(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FControl);
    // Focus given to the wrapper goes to the control, so keys reach the grid.
    setFocusProxy(FControl);
}

// The control is a child widget and is destroyed later, by the QWidget base destructor. The cube
// is detached ahead of that, so it must still be alive here unless nullptr was set before.
TViewerGrid::~TViewerGrid() {
    FControl->SetKorvane(nullptr);
}

void TViewerGrid::SetKorvane(TCustomKorvane* cube) {
    FControl->SetKorvane(cube);
}

void TViewerGrid::SetCaptionFont(const QFont& font) {
    FControl->VisualSettings().SetCaptionFont(font);
}

void TViewerGrid::SetLabelFont(const QFont& font) {
    FControl->VisualSettings().SetLabelFont(font);
}

void TViewerGrid::SetDimPanelFont(const QFont& font) {
    FControl->VisualSettings().SetDimPanelFont(font);
}

void TViewerGrid::SetDataFont(const QFont& font) {
    FControl->VisualSettings().SetDataFont(font);
}

void TViewerGrid::SetDataColor(const QColor& color) {
    FControl->VisualSettings().SetDataColor(color);
}

void TViewerGrid::SetTotalValueColor(const QColor& color) {
    FControl->VisualSettings().SetTotalValueColor(color);
}

void TViewerGrid::SetVisualStyle(TkvVisualStyle style) {
    FControl->VisualSettings().SetVisualStyle(style);
}

void TViewerGrid::SetWordWrap(bool value) {
    FControl->VisualSettings().SetWordWrap(value);
}

void TViewerGrid::SetShowMoreIconsButton(bool value) {
    FControl->VisualSettings().SetShowMoreIconsButton(value);
}

bool TViewerGrid::ShowMoreIconsButton() const {
    return FControl->VisualSettings().ShowMoreIconsButton();
}

void TViewerGrid::SetDimensionEditorFilterOn(bool value) {
    FControl->SetDimensionEditorFilterOn(value);
}

void TViewerGrid::RepaintCells() {
    // The cells are painted on the viewport, so updating the cell grid widget itself would not
    // redraw them. update() only schedules the paint, and several calls in a row merge into one.
    FControl->InternalGrid().viewport()->update();
}

void TViewerGrid::SaveToFile(const QString& fileName, uint32_t streamContent) {
    FControl->SaveToFile(fileName, streamContent);
}

void TViewerGrid::LoadFromFile(const QString& fileName, TMembersRestoreMode mode) {
    FControl->LoadFromFile(fileName, nullptr, mode);
}

void TViewerGrid::SetOnDrawCell(std::function<void(QObject*, TDrawCellEventArgs&)> handler) {
    // There is room for one handler: a new one replaces the one before.
    FControl->InternalGrid().OnDrawCell = std::move(handler);
}

void TViewerGrid::SetOnCompareDimensionMembers(
    std::function<int(TDimensionState&, int, int)> handler) {
    FControl->GridInfo().OnCompareDimensionMembers = std::move(handler);
}

void TViewerGrid::SetOnGetSubFunctionCalculator(
    std::function<void(TGridInfo&, TSubFunction, TSubFunctionCalculator&)> handler) {
    FControl->GridInfo().OnGetSubFunctionCalculator = std::move(handler);
}

} // namespace cs
