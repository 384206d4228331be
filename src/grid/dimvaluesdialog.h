#pragma once
// TDimValuesFRM: the modal editor of one dimension's view state (which members are shown, the
// groups and their members, member and group captions, the attribute that labels the members,
// the display name and the member order). The dialog drives a TDimValuesModel (see
// dimvaluesmodel.h for the behaviour); its two trees are item views over that model, so a
// dimension of 50,000 members opens and filters without a widget per member.
//
// The pivot grid control opens it through ExecuteDimValuesEditor: from the button of a
// dimension panel (at the point under the button) or by the dimension (centred on the
// control's window).

#include "grid/dimvaluesmodel.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;
class QWidget;

namespace kv {

class TGridInfo;

// Opens the dimension values dialog for dimension DimID of Grid and runs it modally.
// - At: the screen point a dimension panel's button gives; the dialog's top-left goes there,
//   moved left (never past the work area's left edge) and up so that it stays on the screen.
//   Without a point the dialog is centred on Parent's window.
// - Parent: the dialog's owner (may be null).
// - CloseArgs: when given, filled after the dialog closed, whatever the result: the old
//   display name, attribute and sort type, whether each changed, and on OK the four member
//   flags (TCloseDimensionEditorArgs). The grid control hands it to OnCloseDimensionEditor.
// Returns true when the dialog was closed with OK: the state then holds the edited members and
// settings and the grid was told (one change, gePageChanged). False, with nothing changed, after
// Cancel or for a DimID the grid has no state for (CloseArgs then untouched). When the grid
// refuses the change it takes on OK (groups pushing the layout over its limits, see
// TGridInfo::RebuildRanges) the dialog shows the error and still closes with OK.
bool ExecuteDimValuesEditor(QWidget* parent, TGridInfo& grid, int dimID,
                            std::optional<QPoint> at = std::nullopt,
                            TCloseDimensionEditorArgs* closeArgs = nullptr);

// The same for the dimension whose display name (or else field name) is DimensionName, centred
// on Parent's window (ASCII letters compared without regard to case).
bool ExecuteDimValuesEditor(QWidget* parent, TGridInfo& grid, const QString& dimensionName,
                            TCloseDimensionEditorArgs* closeArgs = nullptr);

// The dialog's frame for Size opened at the screen point At inside WorkArea: left at At.x()
// moved left so that the right edge stays inside, but never left of the work area; top at
// At.y() moved up likewise, never above it.
QRect PlaceDimValuesDialog(QSize size, QPoint at, QRect workArea);

// One of the two trees of a TDimValuesModel as an item model: one column, the member's caption
// (editable: renaming), its check box (user-checkable; a partly checked node becomes checked),
// on the group tree the folder pictures of the groups. Dragging a node gives the node's row
// path; the member tree accepts nodes of the group tree that are not groups, the group tree
// nodes of the member tree dropped on any of its nodes. Other item models' data is refused.
class TDimValuesTreeModel : public QAbstractItemModel, private IDimValuesModelListener {
    Q_OBJECT

public:
    static const QString kMimeType;

    TDimValuesTreeModel(TDimValuesModel& model, TDimValuesTree tree, QObject* parent = nullptr);
    ~TDimValuesTreeModel() override;

    TDimValuesTree Tree() const { return FTree; }
    // The node of an index (the root for an invalid one), and back.
    TDimValueNode* Node(const QModelIndex& index) const;
    QModelIndex IndexOf(const TDimValueNode* node) const;
    // Whether a group's node shows the open folder (set by the dialog from its view).
    std::function<bool(const QModelIndex&)> IsExpanded;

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

signals:
    // A drop moved members into this tree.
    void NodesDropped();

private:
    void BeginResetTree(TDimValuesTree tree) override;
    void EndResetTree(TDimValuesTree tree) override;
    void BeginInsertNodes(TDimValuesTree tree, TDimValueNode* parent, int first, int last) override;
    void EndInsertNodes(TDimValuesTree tree) override;
    void BeginLayoutChange(TDimValuesTree tree) override;
    void EndLayoutChange(TDimValuesTree tree) override;
    void NodesChanged(TDimValuesTree tree) override;
    void NodeTextChanged(TDimValueNode* node) override;
    // The dragged node a drop carries when it comes from the other tree of the same model.
    TDimValueNode* droppedNode(const QMimeData* data) const;

    TDimValuesModel& FModel;
    TDimValuesTree FTree;
    QModelIndexList FLayoutIndexes;
    std::vector<TDimValueNode*> FLayoutNodes;
};

class TDimValuesFRM : public QDialog {
    Q_OBJECT

public:
    // The dialog for State (InitForm): the working copy, both trees without a mask, the sort
    // list at the state's order, the display name and the attribute list. The state must
    // outlive the dialog.
    explicit TDimValuesFRM(TDimensionState& state, QWidget* parent = nullptr);
    ~TDimValuesFRM() override;

    TDimValuesModel& Model() { return *FModel; }
    // What OK found (all false before and after Cancel).
    const TDimValuesChanges& Changes() const { return FChanges; }

    // The controls, for the grid control's tests and this dialog's.
    QTreeView* MemberTree() const { return FMemberTree; }
    QTreeView* GroupTree() const { return FGroupTree; }
    TDimValuesTreeModel* MemberTreeModel() const { return FMemberItems; }
    TDimValuesTreeModel* GroupTreeModel() const { return FGroupItems; }
    QLineEdit* DisplayNameEdit() const { return FDisplayNameEdit; }
    QComboBox* AttributeList() const { return FAttributeList; }
    QComboBox* SortList() const { return FSortList; }
    QLineEdit* MaskEdit() const { return FMaskEdit; }
    QToolButton* FilterToggle() const { return FFilterToggle; }
    QWidget* FilterStrip() const { return FFilterStrip; }
    QPushButton* OkButton() const { return FOkButton; }
    QPushButton* CancelButton() const { return FCancelButton; }
    // The tool buttons by action: "selectAll", "selectNone", "invert" (with the prefix
    // "members." or "groups."), "groups.newGroup", "groups.delete", "members.applyFilter".
    QToolButton* ToolButton(const QString& name) const;

    // The dialog's top-left goes to the screen point At when it is shown (PlaceDimValuesDialog
    // with its frame and the work area of the screen there).
    void OpenAt(QPoint at);

    // OK: ends a renaming in progress (keeping the text), computes the change flags, writes
    // the working copy back and rebuilds the state, then closes with Accepted.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildMemberPane();
    QWidget* buildGroupPane();
    void setFilterPanel(bool shown);
    void applyMask();
    void newGroup();
    void deleteItem();
    void focusTree(QTreeView* tree);
    void commitEditing();

    std::unique_ptr<TDimValuesModel> FModel;
    TDimValuesChanges FChanges;
    TDimValuesTreeModel* FMemberItems = nullptr;
    TDimValuesTreeModel* FGroupItems = nullptr;
    QTreeView* FMemberTree = nullptr;
    QTreeView* FGroupTree = nullptr;
    QLineEdit* FDisplayNameEdit = nullptr;
    QComboBox* FAttributeList = nullptr;
    QComboBox* FSortList = nullptr;
    QLineEdit* FMaskEdit = nullptr;
    QToolButton* FFilterToggle = nullptr;
    QWidget* FFilterStrip = nullptr;
    QPushButton* FOkButton = nullptr;
    QPushButton* FCancelButton = nullptr;
    std::optional<QPoint> FOpenAt;
    bool FApplied = false;
};

} // namespace kv
