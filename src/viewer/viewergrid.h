#pragma once
// TViewerGrid: the pivot grid of the main window, as the window uses it. Everything the window
// asks of its pivot grid goes through this class, so the control behind it is chosen here and
// nowhere else: the pivot grid control with its dimension strips.

#include "grid/korvanegrid.h"

#include <QWidget>

#include <functional>

namespace cs {

class TViewerGrid : public QWidget {
    Q_OBJECT

public:
    explicit TViewerGrid(QWidget* parent = nullptr);
    ~TViewerGrid() override;

    kv::TKorvaneGrid& Control() const { return *FControl; }
    kv::TGridInfo& GridInfo() const { return FControl->GridInfo(); }
    kv::TInternalGrid& InternalGrid() const { return FControl->InternalGrid(); }

    // The cube shown (not owned; set nullptr before it dies).
    kv::TCustomKorvane* Korvane() const { return FControl->Korvane(); }
    void SetKorvane(kv::TCustomKorvane* cube);
    // The view is bound to an active cube.
    bool Active() const { return FControl->Active(); }
    bool Editable() const { return FControl->Editable(); }
    void SetEditable(bool value) { FControl->SetEditable(value); }
    // How the control asks and reports (not owned).
    void SetPrompts(kv::IGridPrompts* prompts) { FControl->SetPrompts(prompts); }

    kv::TFunctionDefs& FunctionDefs() { return FControl->FunctionDefs(); }
    kv::TSubFunctionDefs& SubFunctionDefs() { return FControl->SubFunctionDefs(); }
    kv::TSummarySettings& SummarySettings() { return FControl->SummarySettings(); }

    // Appearance.
    void SetCaptionFont(const QFont& font);
    void SetLabelFont(const QFont& font);
    void SetDimPanelFont(const QFont& font);
    void SetDataFont(const QFont& font);
    void SetDataColor(const QColor& color);
    void SetTotalValueColor(const QColor& color);
    void SetVisualStyle(kv::TkvVisualStyle style);
    void SetWordWrap(bool value);
    void SetShowMoreIconsButton(bool value);
    bool ShowMoreIconsButton() const;
    void SetDimensionEditorFilterOn(bool value);
    int DefaultColWidth() const { return FControl->DefaultColWidth(); }
    void SetDefaultColWidth(int value) { FControl->SetDefaultColWidth(value); }
    // Paints the cells again (a drawing handler's setting changed).
    void RepaintCells();

    // Grid-state files (content bits of TGridStreamContent; restore mode of the views). Both
    // raise what the view raises; a failed load leaves the grid as it was.
    void SaveToFile(const QString& fileName, uint32_t streamContent);
    void LoadFromFile(const QString& fileName, kv::TMembersRestoreMode mode);

    // Handlers, passed to the cell grid (Sender: the control) and the view.
    void SetOnDrawCell(std::function<void(QObject*, kv::TDrawCellEventArgs&)> handler);
    void SetOnCompareDimensionMembers(std::function<int(kv::TDimensionState&, int, int)> handler);
    void SetOnGetSubFunctionCalculator(
        std::function<void(kv::TGridInfo&, kv::TSubFunction, kv::TSubFunctionCalculator&)> handler);

private:
    kv::TKorvaneGrid* FControl; // a child
};

} // namespace cs
