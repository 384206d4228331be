#pragma once
// TfmAggregates: the modal dialog of a grid's summary settings. The tree of summaries,
// functions and sub-functions with check boxes, the number format of a summary and of each
// sub-function with a live example, calculated summaries created, deleted and edited in the
// formula editor, summaries reordered by dragging. The dialog drives a TSummariesModel (see
// summariesmodel.h for the behaviour); OK writes everything back in one step, Cancel
// discards it.
//
// The pivot grid control opens it from its summaries corner button through
// ExecuteSummariesDialog.

#include "grid/summariesmodel.h"

#include <QAbstractItemModel>
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeView;

namespace kv {

class TFormulaHighlighter;
class TGridInfo;

// Runs the summaries dialog on Grid's summary settings, modally, with Parent as its owner
// (may be null; the dialog is then centred on the screen). Returns true when it was closed
// with OK: the settings then hold the edited copy and the grid was told once (a changed set of
// summaries rebuilds its summary states, anything else re-lays out the pivot). False after
// Cancel, with the settings exactly as before.
bool ExecuteSummariesDialog(QWidget* parent, TGridInfo& grid);

// The tree of a TSummariesModel as an item model: one column, the caption, the node's picture
// and its check box (user-checkable). Summary nodes can be dragged onto other summary nodes of
// the same model; other data is refused.
class TSummariesTreeModel : public QAbstractItemModel, private ISummariesModelListener {
    Q_OBJECT

public:
    static const QString kMimeType;

    explicit TSummariesTreeModel(TSummariesModel& model, QObject* parent = nullptr);
    ~TSummariesTreeModel() override;

    TSummaryNode* Node(const QModelIndex& index) const;
    QModelIndex IndexOf(const TSummaryNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

private:
    void BeginInsertSummary(int row) override;
    void EndInsertSummary() override;
    void BeginRemoveSummary(int row) override;
    void EndRemoveSummary() override;
    void BeginMoveSummary(int from, int before) override;
    void EndMoveSummary() override;
    void ChecksChanged() override;
    TSummaryNode* draggedNode(const QMimeData* data) const;

    TSummariesModel& FModel;
    std::vector<QIcon> FPictures;
};

class TfmAggregates : public QDialog {
    Q_OBJECT

public:
    // The dialog on a working copy of Grid's settings; the first node chosen. The grid must
    // outlive the dialog.
    explicit TfmAggregates(TGridInfo& grid, QWidget* parent = nullptr);
    ~TfmAggregates() override;

    TSummariesModel& Model() { return *FModel; }

    // What the dialog asks the user, replaceable (tests, hosts). Prompt: a one-line input with
    // caption, prompt and initial text; nothing when cancelled. ShowError: a warning.
    // EditFormula: the formula editor on a calculated summary of the working copy; the text
    // accepted, or nothing.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                         const QString& text)>
        Prompt;
    std::function<void(const QString& message)> ShowError;
    std::function<std::optional<QString>(const TSummarySettings& settings,
                                         const TSummaryInfo& summary)>
        EditFormula;

    // The controls, for tests.
    QTreeView* Tree() const { return FTree; }
    TSummariesTreeModel* TreeModel() const { return FItems; }
    QStackedWidget* Panels() const { return FPanels; }
    QWidget* SummaryPanel() const { return FSummaryPanel; }
    QWidget* SubFunctionPanel() const { return FSubPanel; }
    QWidget* NoPropertiesPanel() const { return FNonePanel; }
    QComboBox* SummaryFormat() const { return FSummaryFormat; }
    QLabel* SummaryExample() const { return FSummaryExample; }
    QComboBox* SubFunctionFormat() const { return FSubFormat; }
    QLabel* SubFunctionExample() const { return FSubExample; }
    QWidget* FormulaArea() const { return FFormulaArea; }
    QPlainTextEdit* FormulaBox() const { return FFormula; }
    QLabel* InvalidFormulaLabel() const { return FInvalid; }
    QPushButton* EditFormulaButton() const { return FEditFormula; }
    QToolButton* AddButton() const { return FAdd; }
    QToolButton* RemoveButton() const { return FRemove; }
    QToolButton* SelectAllButton() const { return FSelectAll; }
    QToolButton* SelectNoneButton() const { return FSelectNone; }
    QToolButton* InvertButton() const { return FInvert; }
    QPushButton* OkButton() const { return FOk; }
    QPushButton* CancelButton() const { return FCancel; }

    // OK: the working copy into the grid's settings, then closes with Accepted.
    void accept() override;

private:
    QWidget* buildTreePane();
    QWidget* buildPropertiesPane();
    void showProperties();
    void fillFormats(QComboBox* box, QLabel* example);
    void formatEdited(const QString& text, QLabel* example);
    void refreshFormula();
    void addSummary();
    void removeSummary();
    void editFormula();
    void choose(const TSummaryNode* node);

    std::unique_ptr<TSummariesModel> FModel;
    TSummariesTreeModel* FItems = nullptr;
    QTreeView* FTree = nullptr;
    QStackedWidget* FPanels = nullptr;
    QWidget* FSummaryPanel = nullptr;
    QWidget* FSubPanel = nullptr;
    QWidget* FNonePanel = nullptr;
    QComboBox* FSummaryFormat = nullptr;
    QLabel* FSummaryExample = nullptr;
    QComboBox* FSubFormat = nullptr;
    QLabel* FSubExample = nullptr;
    QWidget* FFormulaArea = nullptr;
    QPlainTextEdit* FFormula = nullptr;
    TFormulaHighlighter* FHighlighter = nullptr;
    QLabel* FInvalid = nullptr;
    QPushButton* FEditFormula = nullptr;
    QToolButton* FAdd = nullptr;
    QToolButton* FRemove = nullptr;
    QToolButton* FSelectAll = nullptr;
    QToolButton* FSelectNone = nullptr;
    QToolButton* FInvert = nullptr;
    QPushButton* FOk = nullptr;
    QPushButton* FCancel = nullptr;
    // Set while the format boxes are refilled: their change handlers wait.
    bool FFilling = false;
};

} // namespace kv
