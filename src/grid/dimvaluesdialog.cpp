/*
 * Builds and runs a modal editor whose two trees and controls all work on one shared
 * TDimValuesModel. User actions go from the widgets to that model, which reports structural and
 * check changes back through listener callbacks; each item model acts on the callbacks for its own
 * tree and turns them into Qt signals. Drag and drop between the trees travels as a row path that
 * is resolved again on arrival. The edits reach the dimension state when accept() calls Apply(),
 * after any open caption editor has been committed. The item models refer to the shared model, so
 * they must be destroyed before it.
 */
#include "grid/dimvaluesdialog.h"

#include "engine/dimension.h"
#include "engine/dimmembers.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "grid/dialogparts.h"
#include "view/dimensionstate.h"
#include "view/dimensionstates.h"
#include "view/pivotinfo.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

// ---- Placement ----

QRect PlaceDimValuesDialog(QSize size, QPoint at, QRect workArea) {
    // QRect::right() is the last pixel inside, so right() + 1 is the outer edge. With a work area
    // from x = 0 to 1919 and a width of 540, the limit is 1920 - 540 = 1380, and a point at x =
    // 1500 gives left = 1380.
    int left = std::min(at.x(), workArea.right() + 1 - size.width());
    // The lower bound is applied last so that it wins when the dialog is wider than the work area.
    // With a width of 2000 on the same area the limit is -80, and this line brings it back to 0.
    left = std::max(left, workArea.left());
    int top = std::min(at.y(), workArea.bottom() + 1 - size.height());
    top = std::max(top, workArea.top());
    return QRect(QPoint(left, top), size);
}

// ---- TDimValuesTreeModel ----

const QString TDimValuesTreeModel::kMimeType =
    QStringLiteral("application/x-velmora-dimension-member");

TDimValuesTreeModel::TDimValuesTreeModel(TDimValuesModel& model, TDimValuesTree tree,
                                         QObject* parent)
    : QAbstractItemModel(parent), FModel(model), FTree(tree) {
    // From here the model calls back into this object, so the model must outlive it: the
    // destructor calls the model once more to sign off.
    FModel.AddListener(this);
}

TDimValuesTreeModel::~TDimValuesTreeModel() {
    FModel.RemoveListener(this);
}

// Each index made here carries its node in internalPointer(). The invalid index is Qt's name for
// the invisible top level, so mapping it to the root lets rowCount() and index() treat top-level
// rows like any others.
TDimValueNode* TDimValuesTreeModel::Node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TDimValueNode*>(index.internalPointer())
                           : &FModel.Root(FTree);
}

QModelIndex TDimValuesTreeModel::IndexOf(const TDimValueNode* node) const {
    // The root has to come back as the invalid index, because parent() and the insert and change
    // notices pass it on as Qt's top level. Nodes of the other tree and removed nodes get no index
    // either, so no view is handed a position that does not exist in this tree.
    if (!node || node->IsRoot() || node->Tree() != FTree || node->Removed())
        return {};
    return createIndex(node->Row(), 0, const_cast<TDimValueNode*>(node));
}

QModelIndex TDimValuesTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Children hang on column 0 alone, the usual Qt convention for trees; rowCount() applies the
    // same rule.
    if (column != 0 || (parent.isValid() && parent.column() != 0))
        return {};
    TDimValueNode* p = Node(parent);
    if (row < 0 || row >= p->ChildCount())
        return {};
    return createIndex(row, 0, p->Child(row));
}

QModelIndex TDimValuesTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    // For a top-level row Parent() is the root, which IndexOf() turns into the invalid index that
    // Qt expects there.
    return IndexOf(Node(child)->Parent());
}

int TDimValuesTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return Node(parent)->ChildCount();
}

int TDimValuesTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TDimValuesTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const TDimValueNode* node = Node(index);
    switch (role) {
    case Qt::DisplayRole:
    // Display and edit share the caption, so a rename starts from the text the user sees.
    case Qt::EditRole:
        return node->Member()->Caption();
    case Qt::CheckStateRole:
        return static_cast<int>(node->Check());
    case Qt::DecorationRole:
        if (node->IsGroupNode()) {
            // IsExpanded may be empty, since it is assigned after construction; a group then gets
            // the closed folder. Expansion belongs to the view, so the item model has to ask for
            // it.
            const bool open = IsExpanded && IsExpanded(index);
            return QApplication::style()->standardIcon(open ? QStyle::SP_DirOpenIcon
                                                            : QStyle::SP_DirClosedIcon);
        }
        return {};
    default:
        return {};
    }
}

bool TDimValuesTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid())
        return false;
    TDimValueNode* node = Node(index);
    if (role == Qt::CheckStateRole) {
        // Any value other than Qt::Checked unchecks the node. No dataChanged is emitted here: the
        // signals of this class come from the listener callbacks, which also cover other nodes
        // whose state changes along with this one.
        FModel.SetChecked(node, value.toInt() == Qt::Checked);
        return true;
    }
    if (role == Qt::EditRole) {
        FModel.Rename(node, value.toString());
        return true;
    }
    return false;
}

Qt::ItemFlags TDimValuesTreeModel::flags(const QModelIndex& index) const {
    // The invalid index is the empty area around the rows. Enabling drops there lets a node be
    // released below the last member, whereas the group tree needs a node as its target.
    if (!index.isValid())
        return FTree == dtMembers ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    const TDimValueNode* node = Node(index);
    Qt::ItemFlags f =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    // Group nodes themselves cannot be dragged. Drops are enabled on every node of both trees, and
    // canDropMimeData() decides whether a particular drop is acceptable.
    if (FTree == dtMembers || !node->IsGroupNode())
        f |= Qt::ItemIsDragEnabled;
    // The member tree takes drops anywhere (the node under the mouse does not matter).
    f |= Qt::ItemIsDropEnabled;
    return f;
}

QStringList TDimValuesTreeModel::mimeTypes() const {
    return {kMimeType};
}

// Payload: the model's address as a token (compared, never followed), the tree, the row path
// of the node from its tree's root.
QMimeData* TDimValuesTreeModel::mimeData(const QModelIndexList& indexes) const {
    // One node is carried per drag, the first valid index; the trees use single selection, so
    // nothing selected is left behind.
    const auto it = std::find_if(indexes.begin(), indexes.end(),
                                 [](const QModelIndex& i) { return i.isValid(); });
    if (it == indexes.end())
        return nullptr;
    std::vector<qint32> path;
    // Rows are collected from the node upwards and then reversed. The third child of the second
    // top-level node yields 2, 1 and is stored as 1, 2 with a count of 2.
    for (const TDimValueNode* n = Node(*it); !n->IsRoot(); n = n->Parent())
        path.push_back(n->Row());
    std::reverse(path.begin(), path.end());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // droppedNode() reads these fields in the same order and with the same integer widths, so both
    // places must change together.
    out << quint64(reinterpret_cast<quintptr>(&FModel)) << qint32(FTree) << qint32(path.size());
    for (qint32 row : path)
        out << row;
    auto* data = new QMimeData;
    data->setData(kMimeType, bytes);
    return data;
}

// Resolves the payload by walking from the source tree's root, one row per level. Returns null for
// anything that does not lead to a node, which the callers treat as a refused drop.
TDimValueNode* TDimValuesTreeModel::droppedNode(const QMimeData* data) const {
    if (!data || !data->hasFormat(kMimeType))
        return nullptr;
    QDataStream in(data->data(kMimeType));
    quint64 token = 0;
    qint32 tree = -1, count = -1;
    in >> token >> tree >> count;
    // The token ties the data to this very model object, so a drag from another dialog is refused.
    // A drag within the same tree is refused too, and a count of 0 would name the root, which is
    // not a movable node. The tree number is checked before it is cast to the enum below.
    if (in.status() != QDataStream::Ok || token != quint64(reinterpret_cast<quintptr>(&FModel)) ||
        tree == FTree || (tree != dtMembers && tree != dtGroups) || count <= 0)
        return nullptr;
    TDimValueNode* node = &FModel.Root(static_cast<TDimValuesTree>(tree));
    for (qint32 i = 0; i < count; ++i) {
        qint32 row = -1;
        in >> row;
        // A truncated stream or a row beyond the current children ends the walk before Child() is
        // called with a bad row.
        if (in.status() != QDataStream::Ok || row < 0 || row >= node->ChildCount())
            return nullptr;
        node = node->Child(row);
    }
    return node;
}

bool TDimValuesTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                          const QModelIndex& parent) const {
    // The row and column of the drop position are ignored; the dragged node and, for the group
    // tree, the node under the mouse decide.
    TDimValueNode* node = droppedNode(data);
    if (!node)
        return false;
    if (FTree == dtMembers)
        return FModel.CanMoveOut(node);
    // The validity test has to come first, because Node() would turn an invalid parent into the
    // root and offer that as the target group.
    return parent.isValid() && FModel.CanMoveToGroup(node, Node(parent));
}

bool TDimValuesTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                       int column, const QModelIndex& parent) {
    // Checked again here so that the drop does not depend on an earlier canDropMimeData() call; it
    // also guarantees that droppedNode() below yields a node.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    TDimValueNode* node = droppedNode(data);
    const bool done =
        FTree == dtMembers ? FModel.MoveOut(node) : FModel.MoveToGroup(node, Node(parent));
    // The dialog answers this signal by moving the focus to the receiving tree, so it is sent only
    // when members really moved.
    if (done)
        emit NodesDropped();
    return done;
}

void TDimValuesTreeModel::BeginResetTree(TDimValuesTree tree) {
    // Both item models listen to the same TDimValuesModel and receive the notices of both trees.
    // Without this test one tree's reset would also be announced to the other tree's view.
    if (tree == FTree)
        beginResetModel();
}

void TDimValuesTreeModel::EndResetTree(TDimValuesTree tree) {
    if (tree == FTree)
        endResetModel();
}

void TDimValuesTreeModel::BeginInsertNodes(TDimValuesTree tree, TDimValueNode* parent, int first,
                                           int last) {
    // Qt must hear of the insertion before the rows exist, and the end notice must follow once
    // they do. A root parent becomes the invalid index, and first and last are both inclusive.
    if (tree == FTree)
        beginInsertRows(IndexOf(parent), first, last);
}

void TDimValuesTreeModel::EndInsertNodes(TDimValuesTree tree) {
    if (tree == FTree)
        endInsertRows();
}

void TDimValuesTreeModel::BeginLayoutChange(TDimValuesTree tree) {
    if (tree != FTree)
        return;
    // Views may create persistent indexes in answer to this signal, so the list is read after it,
    // not before.
    emit layoutAboutToBeChanged();
    FLayoutIndexes = persistentIndexList();
    FLayoutNodes.clear();
    // Rows are about to change while nodes keep their identity. Remembering the node behind each
    // persistent index is what lets selection, current item and expanded branches follow their
    // members to new rows.
    for (const QModelIndex& i : FLayoutIndexes)
        FLayoutNodes.push_back(Node(i));
}

void TDimValuesTreeModel::EndLayoutChange(TDimValuesTree tree) {
    if (tree != FTree)
        return;
    QModelIndexList moved;
    // A removed node gets an invalid index, so the view forgets it; any other gets its new row. If
    // a member moves from row 4 to row 0, its persistent index moves to row 0 as well. Nodes are
    // queried here even when removed, so the model must keep their objects alive until this call
    // is over.
    for (TDimValueNode* node : FLayoutNodes)
        moved << (node->Removed() ? QModelIndex() : createIndex(node->Row(), 0, node));
    // The persistent indexes have to be corrected before layoutChanged, since the views read them
    // in answer to that signal.
    changePersistentIndexList(FLayoutIndexes, moved);
    FLayoutIndexes.clear();
    FLayoutNodes.clear();
    emit layoutChanged();
}

void TDimValuesTreeModel::NodesChanged(TDimValuesTree tree) {
    if (tree != FTree)
        return;
    // Walks the whole tree with an explicit stack, announcing one row range per parent instead of
    // one signal per node.
    std::vector<TDimValueNode*> stack{&FModel.Root(FTree)};
    while (!stack.empty()) {
        TDimValueNode* node = stack.back();
        stack.pop_back();
        if (node->IsLeaf())
            continue;
        const QModelIndex parent = IndexOf(node);
        emit dataChanged(index(0, 0, parent), index(node->ChildCount() - 1, 0, parent),
                         {Qt::DisplayRole, Qt::CheckStateRole});
        // Leaves are not pushed, as their parent's range already covers them. A flat list of
        // 50,000 members thus costs a single signal for rows 0 to 49,999.
        for (int i = 0; i < node->ChildCount(); ++i)
            if (!node->Child(i)->IsLeaf())
                stack.push_back(node->Child(i));
    }
}

void TDimValuesTreeModel::NodeTextChanged(TDimValueNode* node) {
    // This callback has no tree argument; the node itself tells which of the two item models has
    // to answer.
    if (node->Tree() != FTree)
        return;
    const QModelIndex i = IndexOf(node);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

// ---- TDimValuesFRM ----

namespace {

QTreeView* makeTree(TDimValuesTreeModel* model, QWidget* parent, bool renameOnClick) {
    auto* tree = new QTreeView(parent);
    tree->setModel(model);
    tree->setHeaderHidden(true);
    // Lets the view take one row's height for all rows instead of measuring every one, which
    // matters with tens of thousands of members.
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    tree->setDropIndicatorShown(true);
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    // Drops land on a node, never between two.
    tree->setDragDropOverwriteMode(true);
    tree->setDefaultDropAction(Qt::MoveAction);
    // With renameOnClick a click on an already selected item starts renaming, besides the
    // platform's edit key. The group tree uses this; the member tree keeps to the key.
    tree->setEditTriggers(renameOnClick ? QAbstractItemView::EditKeyPressed |
                                              QAbstractItemView::SelectedClicked
                                        : QAbstractItemView::EditKeyPressed);
    return tree;
}

QHBoxLayout* stripLayout() {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(1);
    return layout;
}

} // namespace

// The order of construction matters: the working model comes first, then the two item models, then
// the panes whose trees show them. Controls are filled before their signals are connected, so that
// setting the initial values is not taken for an edit.
TDimValuesFRM::TDimValuesFRM(TDimensionState& state, QWidget* parent)
    : QDialog(parent), FModel(std::make_unique<TDimValuesModel>(state)) {
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
    setSizeGripEnabled(true);
    resize(540, 461);
    setMinimumWidth(150);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    // Top band: the display name and the attribute.
    auto* top = new QWidget(this);
    top->setFixedHeight(69);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(2);
    topLayout->addWidget(MakeTitleStrip(GetMessageText(kvDimensionSettings), top));
    auto* fields = new QGridLayout;
    fields->setContentsMargins(6, 0, 6, 2);
    fields->setVerticalSpacing(2);
    FDisplayNameEdit = new QLineEdit(FModel->DisplayName(), top);
    FDisplayNameEdit->setFixedWidth(161);
    FAttributeList = new QComboBox(top);
    FAttributeList->setFixedWidth(161);
    FAttributeList->addItems(FModel->Attributes());
    FAttributeList->setCurrentIndex(FModel->AttributeIndex());
    auto* nameLabel = new QLabel(GetMessageText(kvDisplayName), top);
    nameLabel->setBuddy(FDisplayNameEdit);
    auto* attributeLabel = new QLabel(GetMessageText(kvAttributeToDisplay), top);
    attributeLabel->setBuddy(FAttributeList);
    fields->addWidget(nameLabel, 0, 0);
    fields->addWidget(FDisplayNameEdit, 0, 1);
    fields->addWidget(attributeLabel, 1, 0);
    fields->addWidget(FAttributeList, 1, 1);
    fields->setColumnStretch(2, 1);
    topLayout->addLayout(fields);
    main->addWidget(top);

    // Both must exist before the panes are built, because buildMemberPane() and buildGroupPane()
    // hand them to their trees.
    FMemberItems = new TDimValuesTreeModel(*FModel, dtMembers, this);
    FGroupItems = new TDimValuesTreeModel(*FModel, dtGroups, this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setHandleWidth(5);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(buildMemberPane());
    splitter->addWidget(buildGroupPane());
    // The initial width of 540 less 249 for the members and 5 for the handle leaves 286 for the
    // groups. The stretch factor then gives extra width to the group pane when the dialog grows.
    splitter->setSizes({249, 540 - 249 - 5});
    splitter->setStretchFactor(1, 1);
    main->addWidget(splitter, 1);

    // Bottom strip.
    const TOkCancelStrip bottom = MakeOkCancelStrip(this);
    FOkButton = bottom.Ok;
    FCancelButton = bottom.Cancel;
    main->addWidget(bottom.Strip);

    setWindowTitle(GetMessageText(kvDimensionEditorCaption) + FModel->DisplayName());
    connect(FDisplayNameEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        FModel->SetDisplayName(text);
        setWindowTitle(GetMessageText(kvDimensionEditorCaption) + text);
    });
    // activated is sent for a choice made by the user, not for setCurrentIndex() calls from code.
    connect(FAttributeList, &QComboBox::activated, this,
            [this](int index) { FModel->SetAttributeIndex(index); });
    connect(FOkButton, &QPushButton::clicked, this, &TDimValuesFRM::accept);
    connect(FCancelButton, &QPushButton::clicked, this, &TDimValuesFRM::reject);
    connect(FMemberItems, &TDimValuesTreeModel::NodesDropped, this,
            [this] { focusTree(FMemberTree); });
    connect(FGroupItems, &TDimValuesTreeModel::NodesDropped, this,
            [this] { focusTree(FGroupTree); });

    // A state without a grid opens with the filter panel hidden.
    const TGridInfo* grid = state.GridInfo();
    const bool filterOn = grid && grid->DimensionEditorFilterOn();
    // Done before toggled is connected, so setFilterPanel() does not run and take the focus for
    // the mask box. That is why the strip's visibility and the tool tip are set by hand here.
    FFilterToggle->setChecked(filterOn);
    FFilterStrip->setVisible(filterOn);
    FFilterToggle->setToolTip(GetMessageText(filterOn ? kvHideFilterPanel : kvShowFilterPanel));
    connect(FFilterToggle, &QToolButton::toggled, this, &TDimValuesFRM::setFilterPanel);
    FMemberTree->setFocus();
    if (FMemberItems->rowCount() > 0)
        FMemberTree->setCurrentIndex(FMemberItems->index(0, 0));
}

// The body runs before the unique_ptr member FModel is destroyed, whereas QObject would delete the
// child objects after it. Left to that, the item models' destructors would call RemoveListener()
// on a model already gone. The views go first, as they use the item models; deleting a child also
// takes it off its parent's list, so nothing is deleted twice.
TDimValuesFRM::~TDimValuesFRM() {
    // The item models leave the model's listeners before it goes.
    delete FMemberTree;
    delete FGroupTree;
    delete FMemberItems;
    delete FGroupItems;
}

// The pane is created without a parent; the splitter takes ownership when the constructor adds it.
// Besides the tree, this sets the sort list, the filter toggle, the strip and the mask box, which
// the constructor uses afterwards.
QWidget* TDimValuesFRM::buildMemberPane() {
    auto* pane = new QWidget;
    pane->setMinimumWidth(100);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MakeTitleStrip(GetMessageText(kvDimensionMembers), pane));

    auto* tools = stripLayout();
    auto* all = MakeToolButton(dgSelectAll, GetMessageText(kvSelectAll),
                               QStringLiteral("members.selectAll"), pane);
    auto* none = MakeToolButton(dgSelectNone, GetMessageText(kvSelectNone),
                                QStringLiteral("members.selectNone"), pane);
    auto* invert =
        MakeToolButton(dgInvert, GetMessageText(kvInverse), QStringLiteral("members.invert"), pane);
    FSortList = new QComboBox(pane);
    FSortList->addItems(TDimValuesModel::SortTypeCaptions());
    // The row in the list doubles as the TDimSortType value, both here and in the cast below, so
    // the captions must stay in the order of the enum.
    FSortList->setCurrentIndex(FModel->SortType());
    FSortList->setToolTip(GetMessageText(kvSortOrder));
    FSortList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FSortList->setMinimumContentsLength(8);
    FFilterToggle = MakeToolButton(dgFilter, GetMessageText(kvShowFilterPanel),
                                   QStringLiteral("members.filterPanel"), pane);
    FFilterToggle->setCheckable(true);
    for (QWidget* w :
         {static_cast<QWidget*>(all), static_cast<QWidget*>(none), static_cast<QWidget*>(invert)})
        tools->addWidget(w);
    tools->addSpacing(4);
    tools->addWidget(FSortList, 1);
    tools->addWidget(FFilterToggle);
    layout->addLayout(tools);

    FFilterStrip = new QWidget(pane);
    auto* filter = stripLayout();
    filter->setContentsMargins(2, 0, 2, 2);
    FFilterStrip->setLayout(filter);
    FMaskEdit = new QLineEdit(FFilterStrip);
    FMaskEdit->setToolTip(GetMessageText(kvFilterEditHint));
    FMaskEdit->setClearButtonEnabled(true);
    // Return and Enter must be caught before the dialog sees them; see eventFilter().
    FMaskEdit->installEventFilter(this);
    auto* apply = MakeToolButton(dgApplyFilter, GetMessageText(kvApplyFilter),
                                 QStringLiteral("members.applyFilter"), FFilterStrip);
    filter->addWidget(FMaskEdit, 1);
    filter->addWidget(apply);
    layout->addWidget(FFilterStrip);

    FMemberTree = makeTree(FMemberItems, pane, false);
    // Members outside groups have children only in a hierarchy.
    FMemberTree->setRootIsDecorated(FModel->DimState().Dim().FHier);
    layout->addWidget(FMemberTree, 1);

    connect(all, &QToolButton::clicked, this, [this] { FModel->SelectAll(dtMembers); });
    connect(none, &QToolButton::clicked, this, [this] { FModel->SelectNone(dtMembers); });
    connect(invert, &QToolButton::clicked, this, [this] { FModel->Invert(dtMembers); });
    // currentIndexChanged also reports changes made from code, so it is connected after the
    // initial index is set. A list without a current entry reports -1, which is no sort type and
    // is dropped.
    connect(FSortList, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            FModel->SetSortType(static_cast<TDimSortType>(index));
    });
    // The list follows the mask as it is typed; the button and Return apply it as well.
    connect(FMaskEdit, &QLineEdit::textChanged, this, &TDimValuesFRM::applyMask);
    connect(apply, &QToolButton::clicked, this, &TDimValuesFRM::applyMask);
    return pane;
}

// Needs FGroupItems, and sets FGroupTree. As with the member pane, the splitter becomes the owner.
QWidget* TDimValuesFRM::buildGroupPane() {
    auto* pane = new QWidget;
    pane->setMinimumWidth(100);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MakeTitleStrip(GetMessageText(kvGroups), pane));

    auto* tools = stripLayout();
    auto* all = MakeToolButton(dgSelectAll, GetMessageText(kvSelectAll),
                               QStringLiteral("groups.selectAll"), pane);
    auto* none = MakeToolButton(dgSelectNone, GetMessageText(kvSelectNone),
                                QStringLiteral("groups.selectNone"), pane);
    auto* invert =
        MakeToolButton(dgInvert, GetMessageText(kvInverse), QStringLiteral("groups.invert"), pane);
    auto* create = MakeToolButton(dgNewGroup, GetMessageText(kvCreateNewGroup),
                                  QStringLiteral("groups.newGroup"), pane);
    auto* remove = MakeToolButton(dgDelete, GetMessageText(kvDeleteItem),
                                  QStringLiteral("groups.delete"), pane);
    tools->addWidget(all);
    tools->addWidget(none);
    tools->addWidget(invert);
    tools->addSpacing(4);
    tools->addWidget(create);
    tools->addWidget(remove);
    tools->addStretch(1);
    layout->addLayout(tools);

    FGroupTree = makeTree(FGroupItems, pane, true);
    layout->addWidget(FGroupTree, 1);
    // Answers from the view's live state, so data() picks the open or closed folder without
    // keeping a copy of the expansion.
    FGroupItems->IsExpanded = [this](const QModelIndex& i) { return FGroupTree->isExpanded(i); };
    auto folderChanged = [this](const QModelIndex& i) {
        // Expanding or collapsing changes nothing in the model, so the picture has to be announced
        // as changed for the view to ask for it again.
        emit FGroupItems->dataChanged(i, i, {Qt::DecorationRole});
    };
    connect(FGroupTree, &QTreeView::expanded, this, folderChanged);
    connect(FGroupTree, &QTreeView::collapsed, this, folderChanged);

    connect(all, &QToolButton::clicked, this, [this] { FModel->SelectAll(dtGroups); });
    connect(none, &QToolButton::clicked, this, [this] { FModel->SelectNone(dtGroups); });
    connect(invert, &QToolButton::clicked, this, [this] { FModel->Invert(dtGroups); });
    connect(create, &QToolButton::clicked, this, &TDimValuesFRM::newGroup);
    connect(remove, &QToolButton::clicked, this, &TDimValuesFRM::deleteItem);
    return pane;
}

QToolButton* TDimValuesFRM::ToolButton(const QString& name) const {
    // Searches the whole child hierarchy by the object name given in MakeToolButton(); an unknown
    // name yields null.
    return findChild<QToolButton*>(name);
}

void TDimValuesFRM::setFilterPanel(bool shown) {
    FFilterStrip->setVisible(shown);
    FFilterToggle->setToolTip(GetMessageText(shown ? kvHideFilterPanel : kvShowFilterPanel));
    // A hidden strip leaves no mask behind: clearing the box shows every member again.
    FMaskEdit->clear();
    if (shown)
        FMaskEdit->setFocus();
}

void TDimValuesFRM::applyMask() {
    // Typing, the apply button and Return all end here, and the full text of the box is used each
    // time, so applying the same mask twice is harmless. An empty mask leaves the branches as the
    // rebuild left them.
    FModel->BuildTrees(FMaskEdit->text());
    // What a mask finds is shown, down to the leaves (a flat list has nothing to open).
    if (!FModel->Mask().isEmpty() && FModel->DimState().Dim().FHier)
        FMemberTree->expandAll();
}

// The model announces the new row through the listener callbacks, so its index can be looked up
// straight away. The node is made current before editing starts, which commitEditing() relies on:
// it looks for an open editor at the current index.
void TDimValuesFRM::newGroup() {
    TDimValueNode* node = FModel->NewGroup();
    const QModelIndex index = FGroupItems->IndexOf(node);
    FGroupTree->setFocus();
    FGroupTree->setCurrentIndex(index);
    FGroupTree->edit(index);
}

void TDimValuesFRM::deleteItem() {
    // The button works on the current item of the group tree; check marks play no part.
    const QModelIndex index = FGroupTree->currentIndex();
    if (!index.isValid())
        return;
    if (FModel->DeleteItem(FGroupItems->Node(index)))
        focusTree(FMemberTree);
}

void TDimValuesFRM::focusTree(QTreeView* tree) {
    tree->setFocus();
}

// Ends an open rename in either tree as if the user had confirmed it. The commit makes the view
// write the text through setData() into the model; closing the editor first would lose it.
void TDimValuesFRM::commitEditing() {
    for (QTreeView* tree : {FMemberTree, FGroupTree}) {
        // The editor of an item being renamed is the widget of its index.
        QWidget* editor = tree->indexWidget(tree->currentIndex());
        if (!editor)
            continue;
        emit tree->itemDelegate()->commitData(editor);
        emit tree->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TDimValuesFRM::accept() {
    if (FApplied)
        return; // a second Return while closing
    // Set before anything that can run events. The warning box below has its own event loop, and a
    // second accept() during it must not apply the changes again.
    FApplied = true;
    // Has to precede Apply(), or a caption still being typed would be missing from what is written
    // back.
    commitEditing();
    try {
        FChanges = FModel->Apply();
    } catch (const Exception& e) {
        // The state took the members already; the grid refused the layout they make.
        QMessageBox::warning(this, windowTitle(), e.Message());
    }
    QDialog::accept();
}

// Stores the point; the move happens in showEvent(), because the size including the window frame
// is not known before.
void TDimValuesFRM::OpenAt(QPoint at) {
    FOpenAt = at;
}

void TDimValuesFRM::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!FOpenAt)
        return;
    // Placed once its frame is known, so that the whole window stays on the screen.
    const QPoint at = *FOpenAt;
    // The request is used once, so a later show event leaves the dialog where the user has put it.
    FOpenAt.reset();
    // screenAt() gives null for a point on no screen; the primary screen then supplies the work
    // area, and the position is pulled inside it.
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // move() positions the frame, not the client area, so the frame's size is what has to fit.
    // availableGeometry() leaves out space the desktop reserves, such as a task bar.
    move(PlaceDimValuesDialog(frameGeometry().size(), at, screen->availableGeometry()).topLeft());
}

bool TDimValuesFRM::eventFilter(QObject* watched, QEvent* event) {
    // Returning true stops the key here. Otherwise it would travel on to QDialog, which answers
    // Return by clicking the default button, OK.
    if (watched == FMaskEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return in the mask box applies the mask; it does not close the dialog.
            applyMask();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Entry ----

bool ExecuteDimValuesEditor(QWidget* parent, TGridInfo& grid, int dimID, std::optional<QPoint> at,
                            TCloseDimensionEditorArgs* closeArgs) {
    TDimensionState* state = grid.DimensionStates().FindDimID(dimID);
    if (!state)
        return false;
    TDimValuesFRM dialog(*state, parent);
    if (at)
        dialog.OpenAt(*at);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Filled while the dialog still lives, as the arguments come from its model; this happens
    // after Cancel too, with accepted false.
    if (closeArgs)
        dialog.Model().FillCloseArgs(*closeArgs, accepted, dialog.Changes());
    return accepted;
}

bool ExecuteDimValuesEditor(QWidget* parent, TGridInfo& grid, const QString& dimensionName,
                            TCloseDimensionEditorArgs* closeArgs) {
    // A display name takes precedence over a field name, so if one dimension displays the field
    // name of another, the first is opened.
    TDimensionState* state = grid.DimensionStates().FindDisplayName(dimensionName);
    if (!state)
        state = grid.DimensionStates().FindFieldName(dimensionName);
    // The test for null comes first, so DimID() is not called when neither search found a state.
    // Passing no point makes the dialog centre on its parent.
    return state && ExecuteDimValuesEditor(parent, grid, state->DimID(), std::nullopt, closeArgs);
}

} // namespace kv
