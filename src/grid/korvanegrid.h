#pragma once
// TKorvaneGrid: the pivot table control. It owns one TGridInfo (the view of the pivot) and one
// cell grid (TInternalGrid) and surrounds the grid with three strips of dimension panels: the
// filter (page) dimensions along the top, the column dimensions above the grid beside the
// corner panel, the row dimensions down the left. Dragging a dimension panel between or within
// the strips moves the dimension (TGridInfo::MoveDim, with its vetoable events); the button on
// a panel opens the dimension's member editor; the corner's buttons open the dimension map,
// the summary settings and the pivot states; a toggle button in the grid's top-left corner
// hides and shows the strips. TVisualSettings holds every colour, font and switch.
//
// Apart from that the control is a façade: its operations forward to the TGridInfo or the
// cell grid, and other parts of the program (exporters, charts, dialogs, the main window)
// reach the pivot through it.
//
// Cube. Not owned: it must outlive its binding. Set Korvane to null before the cube is
// destroyed (the cube tells no one when it goes).
//
// Notifications. The TGridInfo tells the control of every change; the control handles it when
// the Qt event loop delivers it, after the cell grid (which follows the TGridInfo on its own)
// has handled the same change. geSourceChange, gePivot, gePivotStateChange,
// geAggregateChanged and gePageChanged rebuild the dimension panels (or remove them when the
// view is not active); every other change refreshes their captions; geInitPivotState loads
// the pivot state that OnInitPivotState handed over. While manipulating (BeginManipulating)
// the control ignores the notifications, and the outermost EndManipulating refreshes the cell
// grid and the panels once when it ignored any.
//
// Events. The TGridInfo's events (BeforeMoveDim, AfterMoveDim, BeforeSwapDims, AfterSwapDims,
// BeforePivot, AfterPivot, OnExpandDimValue, OnCompareDimensionMembers,
// OnGetSubFunctionCalculator, OnInitPivotState, OnSavePivotState, OnDeletePivotState) are set
// on GridInfo(); those of the cell grid (OnDrawCell, OnDrawDataCell, OnDrawLabelCell,
// OnDrawCaptionCell, OnCustomDrawCell, OnCustomDrawCellValueButton, OnCustomDrawCellHierButton,
// OnGetPopupMenu, BeforeEditCell, OnSetEditText, OnGetEditText, OnGetEditMask,
// OnChangeEditText, OnSelectCell, OnTopLeftChanged, OnInternalGridClick,
// OnInternalGridDblClick, OnInternalGridMouseDown/Up/Move, OnKeyDown/Up/Press) on
// InternalGrid(), where their Sender is this control. The control does not use them itself.
// The hooks below are the control's own: the dialogs of the program fill them.
//
// Errors. Operations called directly raise what the TGridInfo raises. Where the user acts (a
// drop, a button, a queued notification) an error is shown through Prompts() and the view
// stays as it was: a refused move (the active-dimension limits) leaves every panel in place.

#include "grid/dimensioneditorargs.h"
#include "grid/gridprompts.h"
#include "grid/internalgrid.h"
#include "grid/pivotpanellogic.h"
#include "grid/visualsettings.h"
#include "view/pivotinfo.h"

#include <QIODevice>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class QToolButton;

namespace kv {

class TAggPanel;
class TDimPivotPanel;
class TPivotPanel;

class TKorvaneGrid : public QWidget, private IGridInfoListener {
    Q_OBJECT

public:
    // An unbound control: no cube, empty strips, an inactive cell grid.
    explicit TKorvaneGrid(QWidget* parent = nullptr);
    // Frees the cell grid, then the TGridInfo and the settings, then the panels.
    ~TKorvaneGrid() override;
    TKorvaneGrid(const TKorvaneGrid&) = delete;
    TKorvaneGrid& operator=(const TKorvaneGrid&) = delete;

    // ---- Cube and parts ----
    TCustomKorvane* Korvane() const { return FGridInfo->Cube(); }
    // Binds the TGridInfo (which links itself to the cube and builds its state) and the cell
    // grid to Cube; null unbinds and removes the dimension panels.
    void SetKorvane(TCustomKorvane* cube);
    // The TGridInfo is active (a cube is bound and active).
    bool Active() const { return FGridInfo->Active(); }
    TGridInfo& GridInfo() const { return *FGridInfo; }
    TInternalGrid& InternalGrid() const { return *FInternalGrid; }
    TVisualSettings& VisualSettings() const { return *FVisualSettings; }
    TSummarySettings& SummarySettings() const { return FGridInfo->SummarySettings(); }
    TFunctionDefs& FunctionDefs() const { return FGridInfo->FunctionDefs(); }
    TSubFunctionDefs& SubFunctionDefs() const { return FGridInfo->SubFunctionDefs(); }

    // ---- The strips and buttons (for hosts that style them and for tests) ----
    TPivotPanel& RowPivot() const { return *FRowPivot; }
    TPivotPanel& ColPivot() const { return *FColPivot; }
    TPivotPanel& PagePivot() const { return *FPagePivot; }
    TPivotPanel& PivotPanel(TPivotPanelStyle style) const;
    TAggPanel& AggPanel() const { return *FAggPanel; }
    // The panel above the grid that holds the corner panel and the column strip.
    QWidget& TopPanel() const { return *FTopPanel; }
    // The toggle button in the grid's top-left corner.
    QToolButton& PivotControlButton() const { return *FPivotControlButton; }
    // Height and width of one dimension panel. The height is max(h, 18) + h * (lines - 1) + 2
    // for h the height of a bold "W" in the control's font and DimPanelLines lines; it is
    // worked out again when the font or DimPanelLines changes.
    int PivotHeight() const { return FPivotHeight; }
    int PivotWidth() const { return FVisualSettings->PivotWidth(); }
    // True while the corner's pivot-states button is shown.
    bool MoreIconsButtonShown() const;

    // ---- Properties ----
    TKorvaneGridOptions Options() const { return FInternalGrid->Options(); }
    void SetOptions(TKorvaneGridOptions value) { FInternalGrid->SetOptions(value); }
    // VisualSettings().EditOnDoubleClick.
    bool Editable() const { return FVisualSettings->EditOnDoubleClick(); }
    void SetEditable(bool value) { FVisualSettings->SetEditOnDoubleClick(value); }
    bool DefaultDrawing() const { return FInternalGrid->DefaultDrawing(); }
    void SetDefaultDrawing(bool value) { FInternalGrid->SetDefaultDrawing(value); }
    // 64 pixels; the cell grid takes the value at construction and on every assignment.
    int DefaultColWidth() const { return FInternalGrid->DefaultColWidth(); }
    void SetDefaultColWidth(int value) { FInternalGrid->SetDefaultColWidth(value); }
    bool DimensionEditorFilterOn() const { return FGridInfo->DimensionEditorFilterOn(); }
    void SetDimensionEditorFilterOn(bool value) { FGridInfo->SetDimensionEditorFilterOn(value); }
    int DatasetStringSize() const { return FGridInfo->DatasetStringSize(); }
    void SetDatasetStringSize(int value) { FGridInfo->SetDatasetStringSize(value); }
    // The raw current cell and its size counts.
    int Row() const { return FInternalGrid->Row(); }
    int Col() const { return FInternalGrid->Col(); }
    int ColCount() const { return FInternalGrid->ColCount(); }
    int RowCount() const { return FInternalGrid->RowCount(); }
    int FixedCols() const { return FInternalGrid->FixedCols(); }
    int FixedRows() const { return FInternalGrid->FixedRows(); }
    // The current cell in data coordinates. Setting one outside the grid raises
    // EInvalidGridOperation (kvGridIndexOutOfRange).
    int DataRow() const { return FInternalGrid->RawToDataY(Row()); }
    int DataCol() const { return FInternalGrid->RawToDataX(Col()); }
    void SetDataRow(int value) { FInternalGrid->SetRow(FInternalGrid->DataToRawY(value)); }
    void SetDataCol(int value) { FInternalGrid->SetCol(FInternalGrid->DataToRawX(value)); }
    // The in-place editor is open.
    bool Editing() const { return FInternalGrid->EditorMode(); }
    TPivotState* CurrentPivotState() const { return FGridInfo->CurrentPivotState(); }
    const QString& CurrentPivotStateName() const { return FGridInfo->CurrentPivotStateName(); }
    // A known name restores its state; empty clears the name; an unknown one does nothing.
    void SetCurrentPivotStateName(const QString& name) {
        FGridInfo->SetCurrentPivotStateName(name);
    }
    TPivotStates& PivotStates() const { return FGridInfo->PivotStates(); }

    // ---- Prompts ----
    // The questions and messages of the control (not owned; null restores the standard ones).
    IGridPrompts& Prompts() const { return *FPrompts; }
    void SetPrompts(IGridPrompts* prompts);

    // ---- Own operations ----
    // Opens the dimension values dialog (OnShowDimensionEditor) for a dimension when the grid
    // is active, at a screen point or where the dialog places itself. Name: display name
    // first, then field name; nothing for an unknown one.
    void ShowDimensionEditor(TDimensionState* state, std::optional<QPoint> globalPos = {});
    void ShowDimensionEditor(const QString& dimensionName, std::optional<QPoint> globalPos = {});
    // The summaries dialog (OnShowSummarySettings), the dimension map (OnShowDimensionMap).
    void ShowSummarySettings();
    void ShowDimensionMap();
    // When the grid is active, asks for a name ("Сохранить состояние куба" / "Сохранить
    // состояние куба как...", starting from the current state's name) and saves the current
    // view under it with every member (smSaveAll). The name is trimmed; an empty one is refused
    // with a message; a name that exists (in any case) is replaced only after the user
    // confirms. True when a state was saved.
    bool OnSavePivotButtonClick();
    // While the count is above 0 the control ignores the TGridInfo's notifications (a dialog
    // changing many things at once); the outermost EndManipulating re-applies the layout to the
    // cell grid and rebuilds the panels once when one was ignored.
    void BeginManipulating() { ++FManipulatingCounter; }
    void EndManipulating();
    int ManipulatingCounter() const { return FManipulatingCounter; }
    // Held while the dimension panels are rebuilt.
    void BeginRebuild() { ++FRebuildCounter; }
    void EndRebuild() { FRebuildCounter = std::max(0, FRebuildCounter - 1); }
    int RebuildCounter() const { return FRebuildCounter; }
    // Frees every dimension panel and, when active, creates one per column, row and filter
    // dimension in area order.
    void RebuildDimPanels();
    // Each panel takes its dimension's display name again (and repaints when it changed).
    void RefreshDimPanelCaptions();
    // The panel of a dimension on whatever strip it is, or null.
    TDimPivotPanel* FindDimPanel(int dimID) const;

    // ---- Hooks: a host's own dialogs in place of the built-in ones ----
    // The dimension values dialog for State, at GlobalPos (screen) or placed by itself; unset,
    // the built-in dialog opens and its result goes to OnCloseDimensionEditor.
    std::function<void(TKorvaneGrid&, TDimensionState&, std::optional<QPoint> globalPos)>
        OnShowDimensionEditor;
    // The summaries dialog, modal; unset, the built-in one opens.
    std::function<void(TKorvaneGrid&)> OnShowSummarySettings;
    // The dimension map dialog.
    std::function<void(TKorvaneGrid&)> OnShowDimensionMap;
    // The pivot-state icons window, its top-left at GlobalPos (below the corner button).
    std::function<void(TKorvaneGrid&, QPoint globalPos)> OnShowPivotStates;
    // Raised by the dimension values dialog after it closed.
    std::function<void(TKorvaneGrid&, TCloseDimensionEditorArgs&)> OnCloseDimensionEditor;

    // ---- Forwarded to the TGridInfo ----
    void MoveDim(int dimID, TDimGroup newDimGroup, int newIndex) {
        FGridInfo->MoveDim(dimID, newDimGroup, newIndex);
    }
    void MoveDim(const TDimSource& source, const TDimTarget& target) {
        FGridInfo->MoveDim(source, target);
    }
    void SwapDims(int dimID1, int dimID2) { FGridInfo->SwapDims(dimID1, dimID2); }
    void SwapDims(TDimGroup group1, TDimGroup group2, int index1, int index2) {
        FGridInfo->SwapDims(group1, group2, index1, index2);
    }
    void DrillDown(TLabelNode* node, bool hier) { FGridInfo->DrillDown(node, hier); }
    void DrillUp(TLabelNode* node) { FGridInfo->DrillUp(node); }
    void ExpandAllNodes(TDimensionState* state) { FGridInfo->ExpandAllNodes(state); }
    void ExpandAllNodes(const QString& dimensionName) { FGridInfo->ExpandAllNodes(dimensionName); }
    void CollapseAllNodes(TDimensionState* state) { FGridInfo->CollapseAllNodes(state); }
    void CollapseAllNodes(const QString& dimensionName) {
        FGridInfo->CollapseAllNodes(dimensionName);
    }
    void ShowAllMembers(TDimensionState* state) { FGridInfo->ShowAllMembers(state); }
    void ShowAllMembers(const QString& dimensionName) { FGridInfo->ShowAllMembers(dimensionName); }
    void ShowAllMembers(TLabelNode* node) { FGridInfo->ShowAllMembers(node); }
    void HideMembersBelow(TLabelNode* node) { FGridInfo->HideMembersBelow(node); }
    void HideMembersExceptThis(TLabelNode* node) { FGridInfo->HideMembersExceptThis(node); }
    void HideThisMember(TLabelNode* node) { FGridInfo->HideThisMember(node); }
    void GroupMembersBelow(TLabelNode* node, int groupIndex) {
        FGridInfo->GroupMembersBelow(node, groupIndex);
    }
    void GroupMembersBelow(TLabelNode* node, const QString& groupCaption) {
        FGridInfo->GroupMembersBelow(node, groupCaption);
    }
    void MoveToGroup(TLabelNode* node, int groupIndex) { FGridInfo->MoveToGroup(node, groupIndex); }
    void MoveToGroup(TLabelNode* node, const QString& groupCaption) {
        FGridInfo->MoveToGroup(node, groupCaption);
    }
    int GetSortedColumn(TValueSortType& type) const { return FGridInfo->GetSortedColumn(type); }
    void SetSortedColumn(int col, TValueSortType type) { FGridInfo->SetSortedColumn(col, type); }
    // The header click: ascending, descending, none in turn.
    void SetSortedColumn(int col) { FGridInfo->SetSortedColumn(col); }
    bool GetDataAsDouble(int row, int col, double& res) {
        return FGridInfo->GetDataAsDouble(row, col, res);
    }
    bool GetAggregate(const TSummaryState& sumState, const std::vector<int32_t>& sumIndex,
                      TFunction function, double& res) {
        return FGridInfo->GetAggregate(sumState, sumIndex, function, res);
    }
    const std::vector<int32_t>& RowCol2SumIndex(int row, int col) {
        return FGridInfo->RowCol2SumIndex(row, col);
    }
    const std::vector<int32_t>& RowColNodes2SumIndex(const TLabelNode* rowNode,
                                                     const TLabelNode* colNode) {
        return FGridInfo->RowColNodes2SumIndex(rowNode, colNode);
    }
    void Col2SumFun(int col, int& sumInfoID, TFunction& fun, TSubFunction& subFun) const {
        FGridInfo->Col2SumFun(col, sumInfoID, fun, subFun);
    }
    TLabelNode* Col2LabelNode(int col) const { return FGridInfo->Col2LabelNode(col); }
    TLabelNode* Row2LabelNode(int row) const { return FGridInfo->Row2LabelNode(row); }
    TSubLevelNode* Col2SubLevelNode(int col) const { return FGridInfo->Col2SubLevelNode(col); }
    bool IsIndexVisible(const std::vector<int32_t>& sumIndex) const {
        return FGridInfo->IsIndexVisible(sumIndex);
    }
    bool IsIndexSparse(const std::vector<int32_t>& sumIndex) {
        return FGridInfo->IsIndexSparse(sumIndex);
    }
    void ScanFromLabelNode(const TLabelNode* node, std::vector<int32_t>& sumIndex) const {
        FGridInfo->ScanFromLabelNode(node, sumIndex);
    }
    int AddressDimensionIndex(const TDimensionState* state) const {
        return FGridInfo->AddressDimensionIndex(state);
    }
    int AddressDimensionIndex(const QString& dimensionName) const {
        return FGridInfo->AddressDimensionIndex(dimensionName);
    }
    static TSubFunctionCalculator GetStandardSubFunctionCalculator(TSubFunction subFun) {
        return TGridInfo::GetStandardSubFunctionCalculator(subFun);
    }
    TFunction DefineCustomFunction(const QString& displayName) {
        return FGridInfo->DefineCustomFunction(displayName);
    }
    std::unique_ptr<TGridExportStructure> BuildExportStructure() {
        return FGridInfo->BuildExportStructure();
    }
    std::vector<int32_t> CreateSumIndex() const { return FGridInfo->CreateSumIndex(); }
    QString GetDataCellComment(int row, int col) { return FGridInfo->GetDataCellComment(row, col); }
    void SetDataCellComment(int row, int col, const QString& text) {
        FGridInfo->SetDataCellComment(row, col, text);
    }
    QString GetLabelNodeComment(const TLabelNode* node) const {
        return FGridInfo->GetLabelNodeComment(node);
    }
    void SetLabelNodeComment(const TLabelNode* node, const QString& text) {
        FGridInfo->SetLabelNodeComment(node, text);
    }
    // A new state of the current view with the cell grid's column widths, owned by the caller.
    std::unique_ptr<TPivotState> CreateCurrentPivotState(TMembersSaveMode mode) const {
        return FGridInfo->CreateCurrentPivotState(mode);
    }
    void RestorePivotState(const TPivotState* state, TMembersRestoreMode mode) {
        FGridInfo->RestorePivotState(state, mode);
    }
    bool RestorePivotState(const QString& stateName, TMembersRestoreMode mode) {
        return FGridInfo->RestorePivotState(stateName, mode);
    }
    void SaveCurrentPivotState(const QString& stateName, TMembersSaveMode mode) {
        FGridInfo->SaveCurrentPivotState(stateName, mode);
    }
    bool DeletePivotState(const QString& stateName) {
        return FGridInfo->DeletePivotState(stateName);
    }
    // Grid-state files (see TGridInfo): the W forms carry UserData as its UTF-16 code units,
    // little-endian.
    void SaveToStream(QIODevice& stream, uint32_t streamContent, bool saveFactTable,
                      const QByteArray& userData = {}) const {
        FGridInfo->SaveToStream(stream, streamContent, saveFactTable, userData);
    }
    void SaveToFile(const QString& fileName, uint32_t streamContent,
                    const QByteArray& userData = {}) const {
        FGridInfo->SaveToFile(fileName, streamContent, userData);
    }
    void SaveToStreamW(QIODevice& stream, uint32_t streamContent, bool saveFactTable,
                       const QString& userData) const;
    void SaveToFileW(const QString& fileName, uint32_t streamContent,
                     const QString& userData) const;
    void SaveUncompressed(QIODevice& stream, uint32_t streamContent, bool saveFactTable,
                          const QByteArray& userData = {}) const {
        FGridInfo->SaveUncompressed(stream, streamContent, saveFactTable, userData);
    }
    void SaveUncompressed(const QString& fileName, uint32_t streamContent,
                          const QByteArray& userData = {}) const {
        FGridInfo->SaveUncompressed(fileName, streamContent, userData);
    }
    void SaveUncompressedW(QIODevice& stream, uint32_t streamContent, bool saveFactTable,
                           const QString& userData) const;
    void SaveUncompressedW(const QString& fileName, uint32_t streamContent,
                           const QString& userData) const;
    void LoadFromStream(QIODevice& stream, QByteArray* userData, TMembersRestoreMode mode) {
        FGridInfo->LoadFromStream(stream, userData, mode);
    }
    void LoadFromFile(const QString& fileName, QByteArray* userData, TMembersRestoreMode mode) {
        FGridInfo->LoadFromFile(fileName, userData, mode);
    }
    // -1 when out of range.
    int DimID2LocalIndex(int dimID) const { return FGridInfo->DimID2LocalIndex(dimID); }
    int LocalIndex2DimID(int localIndex) const { return FGridInfo->LocalIndex2DimID(localIndex); }
    // The grid's display name of a function / sub-function (its definition's caption, else the
    // catalogue's).
    QString Function2Str(TFunction function) const;
    QString SubFunction2Str(TSubFunction subFunction) const;

    // ---- Forwarded to the summary settings, the dimension states and the cube class ----
    // A calculated summary; ECubeError kvSummaryAlreadyExistsError when the name exists.
    TSummaryInfo& AddSummary(const QString& displayName, const QString& formula) {
        return SummarySettings().AddSummary(displayName, formula);
    }
    // Calculated summaries only.
    void RemoveSummary(const QString& displayName) { SummarySettings().RemoveSummary(displayName); }
    TSummaryInfo* FindSummaryFieldName(const QString& name) const {
        return SummarySettings().FindFieldName(name);
    }
    TSummaryInfo* FindSummaryDisplayName(const QString& name) const {
        return SummarySettings().FindDisplayName(name);
    }
    TSummaryInfo* FindSummarySumID(int sumInfoID) const {
        return SummarySettings().FindSumInfoID(sumInfoID);
    }
    TDimensionState* FindDimensionFieldName(const QString& name) const {
        return FGridInfo->DimensionStates().FindFieldName(name);
    }
    TDimensionState* FindDimensionDisplayName(const QString& name) const {
        return FGridInfo->DimensionStates().FindDisplayName(name);
    }
    TDimensionState* FindDimensionDimID(int dimID) const {
        return FGridInfo->DimensionStates().FindDimID(dimID);
    }
    // The caller data of a cube file without loading the cube; false when it has none.
    static bool LoadUserDataFromStream(QIODevice& stream, QByteArray& userData) {
        return TCustomKorvane::LoadUserData(stream, userData);
    }
    static bool LoadUserDataFromFile(const QString& fileName, QByteArray& userData) {
        return TCustomKorvane::LoadUserDataFromFile(fileName, userData);
    }

    // ---- Forwarded to the cell grid ----
    void RawToDataCoord(int& x, int& y) const { FInternalGrid->RawToDataCoord(x, y); }
    void DataToRawCoord(int& x, int& y) const { FInternalGrid->DataToRawCoord(x, y); }
    void ShowEditor() { FInternalGrid->MyShowEditor(); }
    // Closes the in-place editor; with CancelChanges the edited text is dropped.
    void HideEditor(bool cancelChanges) { FInternalGrid->MyHideEditor(cancelChanges); }

    // ---- Used by the panels and the settings ----
    // A change of VisualSettings, applied to the parts it concerns.
    void VisualSettingChanged(TVisualProperty property);
    // The token that marks this control's dragged dimension panels.
    quint64 DragToken() const { return FDragToken; }
    // A press on a dimension panel moved past the drag threshold: runs the drag (modal while
    // the platform drags) with the panels disabled.
    void StartDimDrag(TDimPivotPanel& panel);
    // True when the drop data is a dimension panel of this control; DimID receives its ID.
    bool AcceptsDimDrop(const QMimeData* data, int* dimID = nullptr) const;
    // A dimension panel dropped onto Target at a point of its inner panel: the move the drop
    // arithmetic decides, through MoveDim. True when the view moved the dimension; a refusal
    // is shown and changes nothing.
    bool DropDimension(TPivotPanel& target, int dimID, const QPoint& backPos);
    // The member-editor button of a panel: the dialog at the panel's (0, 17), then the panel
    // re-linked.
    void DimButtonClicked(TDimPivotPanel& panel);
    // The corner buttons; each acts only when the grid is active.
    void GridToolClicked();
    void SumToolClicked();
    void MoreIconsClicked();

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // IGridInfoListener: queues the notification.
    void GridInfoChanged(TGridInfo& sender, uint32_t eventAndFlags) override;
    // The notification as the event loop delivers it.
    void gridChanged(uint32_t eventAndFlags);
    void removeDimPanels();
    void updatePanelHeight();
    void applyPivotWidth();
    void applyPivotVisible();
    void applyCornerButtons();
    void applyBackground();
    void applyDimPanelLook();
    void arrangeAll();
    void showError(const std::exception& e);
    QToolButton* makeToggleButton();

    int FPivotHeight = 43;
    int FRebuildCounter = 0;
    int FManipulatingCounter = 0;
    // A notification was ignored while manipulating.
    bool FDroppedWhileManipulating = false;
    quint64 FDragToken;
    // Owned; deleted before the TGridInfo (the grid unlinks itself from it).
    std::unique_ptr<TGridInfo> FGridInfo;
    TInternalGrid* FInternalGrid;
    TAggPanel* FAggPanel;
    TPivotPanel* FPagePivot;
    TPivotPanel* FRowPivot;
    TPivotPanel* FColPivot;
    QWidget* FTopPanel;
    QToolButton* FPivotControlButton;
    std::unique_ptr<TVisualSettings> FVisualSettings;
    IGridPrompts* FPrompts;
};

} // namespace kv
