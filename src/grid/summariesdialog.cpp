/*
 * Shows a grid's summaries as a checkable tree and edits their formats, order and formulas in a
 * modal dialog. TSummariesTreeModel adapts the node tree of TSummariesModel to Qt's item views and
 * registers as its listener, which is how structural and check changes reach the view.
 * TfmAggregates owns that TSummariesModel; a new current tree item goes to its Select, and
 * showProperties then picks the right-hand panel from it. Edits go into the model at once, and
 * accept calls Save before closing. The tree view and the item model have to be gone before the
 * TSummariesModel is.
 */
#include "grid/summariesdialog.h"

#include "foundation/messages.h"
#include "grid/dialogparts.h"
#include "grid/formulacolouring.h"
#include "grid/formulaeditor.h"
#include "grid/gridglyphs.h"
#include "view/pivotinfo.h"

#include <QComboBox>
#include <QDataStream>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kv {

// ---- TSummariesTreeModel ----

const QString TSummariesTreeModel::kMimeType = QStringLiteral("application/x-velmora-summary");

TSummariesTreeModel::TSummariesTreeModel(TSummariesModel& model, QObject* parent)
    : QAbstractItemModel(parent), FModel(model) {
    // The node pictures in the glyphs of the cell grid's headers: summary, function,
    // calculator, then the nine standard sub-functions.
    const TGlyphList glyphs = TGlyphList::ExtraIndicators();
    // The order here is the meaning of TSummaryNode::Picture(), which data() uses as an index into
    // FPictures: picture 0 is glyph 10, picture 2 is glyph 9, picture 3 is glyph 0 and picture 11
    // is glyph 8. Reordering the list changes the icons of existing nodes.
    for (int g : {10, 11, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8})
        FPictures.push_back(QIcon(glyphs.Pixmap(g)));
    FModel.AddListener(this);
}

TSummariesTreeModel::~TSummariesTreeModel() {
    FModel.RemoveListener(this);
}

// An invalid index is Qt's way of naming the invisible top level, so it maps to the root node. The
// pointer stored by createIndex is used as it is, so an index must not be kept after its node has
// been freed.
TSummaryNode* TSummariesTreeModel::Node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TSummaryNode*>(index.internalPointer()) : &FModel.Root();
}

// The reverse of Node(): null and the root both give the invalid index. The row is asked of the
// node each time, so the result holds only until summaries are inserted, removed or moved.
QModelIndex TSummariesTreeModel::IndexOf(const TSummaryNode* node) const {
    if (!node || node->IsRoot())
        return {};
    return createIndex(node->Row(), 0, const_cast<TSummaryNode*>(node));
}

QModelIndex TSummariesTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const TSummaryNode* p = Node(parent);
    if (row < 0 || row >= p->ChildCount())
        return {};
    return createIndex(row, 0, p->Child(row));
}

// For a summary the parent node is the root, which IndexOf turns into the invalid index that Qt
// expects for top-level items.
QModelIndex TSummariesTreeModel::parent(const QModelIndex& child) const {
    return child.isValid() ? IndexOf(Node(child)->Parent()) : QModelIndex();
}

int TSummariesTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return Node(parent)->ChildCount();
}

int TSummariesTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TSummariesTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const TSummaryNode* node = Node(index);
    switch (role) {
    case Qt::DisplayRole:
        return node->Caption();
    case Qt::CheckStateRole:
        return static_cast<int>(FModel.Checked(*node) ? Qt::Checked : Qt::Unchecked);
    case Qt::DecorationRole:
        if (node->Picture() >= 0 && node->Picture() < static_cast<int>(FPictures.size()))
            return FPictures[static_cast<size_t>(node->Picture())];
        return {};
    default:
        return {};
    }
}

// Accepts check marks only; captions are not editable through the view. No dataChanged is emitted
// here, because a check may affect other nodes too; ChecksChanged announces the whole tree
// instead.
bool TSummariesTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    FModel.SetChecked(Node(index), value.toInt() == Qt::Checked);
    return true;
}

// Only summaries can be dragged or dropped on; functions and sub-functions offer just selection
// and the check box. The empty area below the items has no flags, so it is no drop target.
Qt::ItemFlags TSummariesTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    if (Node(index)->Kind() == snSummary)
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}

QStringList TSummariesTreeModel::mimeTypes() const {
    return {kMimeType};
}

// Payload: the model's address as a token (compared, never followed) and the summary's row.
QMimeData* TSummariesTreeModel::mimeData(const QModelIndexList& indexes) const {
    // Takes the first summary among the indexes and ignores the rest, so one drag carries one
    // summary. With no summary the result is null, and the view then starts no drag.
    for (const QModelIndex& i : indexes) {
        const TSummaryNode* node = i.isValid() ? Node(i) : nullptr;
        if (!node || node->Kind() != snSummary)
            continue;
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << quint64(reinterpret_cast<quintptr>(&FModel)) << qint32(node->Row());
        auto* data = new QMimeData;
        data->setData(kMimeType, bytes);
        return data;
    }
    return nullptr;
}

// Turns a payload back into a node, reading the fields in the order mimeData wrote them. A foreign
// format, a truncated payload, the token of another model or a row outside the current summaries
// gives null.
TSummaryNode* TSummariesTreeModel::draggedNode(const QMimeData* data) const {
    if (!data || !data->hasFormat(kMimeType))
        return nullptr;
    QDataStream in(data->data(kMimeType));
    quint64 token = 0;
    qint32 row = -1;
    in >> token >> row;
    if (in.status() != QDataStream::Ok || token != quint64(reinterpret_cast<quintptr>(&FModel)) ||
        row < 0 || row >= FModel.Root().ChildCount())
        return nullptr;
    return FModel.Root().Child(row);
}

bool TSummariesTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                          const QModelIndex& parent) const {
    // Row and column are ignored: what counts is the item dropped on. A drop between two summaries
    // arrives with an invalid parent and is refused, so a move always names a target summary.
    return parent.isValid() && FModel.CanMove(draggedNode(data), Node(parent));
}

bool TSummariesTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                       int column, const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // The move is carried out completely by the model, which keeps the node object. Nothing is
    // inserted from the payload, and this class needs no removeRows for the source row.
    return FModel.Move(draggedNode(data), Node(parent));
}

void TSummariesTreeModel::BeginInsertSummary(int row) {
    // Summaries are direct children of the root, hence the empty parent in this and the following
    // notifications. Qt requires the begin call before the node tree changes and the end call
    // after it, strictly in pairs.
    beginInsertRows({}, row, row);
}

void TSummariesTreeModel::EndInsertSummary() {
    endInsertRows();
}

void TSummariesTreeModel::BeginRemoveSummary(int row) {
    beginRemoveRows({}, row, row);
}

void TSummariesTreeModel::EndRemoveSummary() {
    endRemoveRows();
}

void TSummariesTreeModel::BeginMoveSummary(int from, int before) {
    // Qt counts the destination in the numbering before the move. Moving the first of three
    // summaries to the end is from = 0, before = 3, not 2. A destination of from or from + 1 means
    // no change and is rejected by beginMoveRows, so it must not be announced.
    beginMoveRows({}, from, from, {}, before);
}

void TSummariesTreeModel::EndMoveSummary() {
    endMoveRows();
}

// One dataChanged can only span siblings, so each parent with children gets its own signal, down
// three levels. Two summaries with three childless functions each make three signals: one for the
// summaries and one for each function list. Empty levels are skipped because they have no first or
// last index.
void TSummariesTreeModel::ChecksChanged() {
    const TSummaryNode& root = FModel.Root();
    if (root.ChildCount() == 0)
        return;
    emit dataChanged(index(0, 0), index(root.ChildCount() - 1, 0), {Qt::CheckStateRole});
    for (int i = 0; i < root.ChildCount(); ++i) {
        const TSummaryNode* s = root.Child(i);
        const QModelIndex si = IndexOf(s);
        if (s->ChildCount() > 0)
            emit dataChanged(index(0, 0, si), index(s->ChildCount() - 1, 0, si),
                             {Qt::CheckStateRole});
        for (int j = 0; j < s->ChildCount(); ++j) {
            const TSummaryNode* f = s->Child(j);
            if (f->ChildCount() > 0) {
                const QModelIndex fi = IndexOf(f);
                emit dataChanged(index(0, 0, fi), index(f->ChildCount() - 1, 0, fi),
                                 {Qt::CheckStateRole});
            }
        }
    }
}

// ---- TfmAggregates ----

namespace {

// Plain text format keeps Qt from guessing rich text, so a caption or formatted example containing
// something like <b> is shown literally.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* exampleLabel(QWidget* parent) {
    QLabel* label = plainLabel(QString(), parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Highlight));
    label->setPalette(pal);
    return label;
}

QComboBox* formatBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // Text typed into the box is used through currentTextChanged only; pressing Enter must not add
    // it to the list of choices.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

} // namespace

TfmAggregates::TfmAggregates(TGridInfo& grid, QWidget* parent)
    : QDialog(parent), FModel(std::make_unique<TSummariesModel>(grid)) {
    setFont(QFont(QStringLiteral("Arial"), 8));
    setWindowTitle(GetMessageText(kvSumSettings));
    setSizeGripEnabled(true);
    resize(527, 459);

    // The three dialogs the window opens are held in replaceable function members, and their
    // callers check them for being empty. The optional separates cancelling from an empty answer:
    // OK on an empty field returns an empty string, Cancel returns nullopt.
    Prompt = [this](const QString& caption, const QString& prompt,
                    const QString& text) -> std::optional<QString> {
        bool ok = false;
        const QString answer =
            QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, text, &ok);
        if (!ok)
            return std::nullopt;
        return answer;
    };
    ShowError = [this](const QString& message) {
        QMessageBox::warning(this, windowTitle(), message);
    };
    EditFormula = [this](const TSummarySettings& settings,
                         const TSummaryInfo& summary) -> std::optional<QString> {
        return TfmFormula::ShowFormulaWindow(this, settings, summary,
                                             FModel->Grid().FunctionDefs());
    };

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(buildTreePane());
    splitter->addWidget(buildPropertiesPane());
    // The two widths add up to the 527 pixels given to resize above. With the stretch factor on
    // index 1, extra width goes to the properties pane while the tree keeps its own.
    splitter->setSizes({257, 527 - 257});
    splitter->setStretchFactor(1, 1);
    main->addWidget(splitter, 1);

    const TOkCancelStrip bottom = MakeOkCancelStrip(this);
    FOk = bottom.Ok;
    FCancel = bottom.Cancel;
    main->addWidget(bottom.Strip);
    connect(FOk, &QPushButton::clicked, this, &TfmAggregates::accept);
    connect(FCancel, &QPushButton::clicked, this, &TfmAggregates::reject);

    // Connected only after both panes exist, since showProperties touches widgets of each, and
    // after setModel, which creates the selection model. It must also precede the first
    // setCurrentIndex below, or the model would not learn of the initial selection.
    connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                FModel->Select(current.isValid() ? FItems->Node(current) : nullptr);
                showProperties();
            });
    if (FItems->rowCount() > 0)
        FTree->setCurrentIndex(FItems->index(0, 0));
    // Needed for a grid without summaries, where no current item is set and so no signal has
    // filled the right side.
    showProperties();
    FTree->setFocus();
}

// FModel is a member and is destroyed before the base class deletes the child objects. Left to
// that, the item model would call RemoveListener on a model already gone. The view goes first so
// that it does not outlive the item model it displays.
TfmAggregates::~TfmAggregates() {
    // The item model leaves the model's listeners before it goes.
    delete FTree;
    delete FItems;
}

QWidget* TfmAggregates::buildTreePane() {
    // Created without a parent; the splitter takes ownership when the constructor adds the pane.
    auto* pane = new QWidget;
    pane->setMinimumWidth(120);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MakeTitleStrip(GetMessageText(kvSummariesNode), pane));
    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(2, 1, 2, 1);
    tools->setSpacing(1);
    FAdd = MakeToolButton(dgAddSummary, GetMessageText(kvaAddNewSummary),
                          QStringLiteral("addSummary"), pane);
    FRemove = MakeToolButton(dgRemoveSummary, GetMessageText(kvaRemoveSummary),
                             QStringLiteral("removeSummary"), pane);
    FSelectAll =
        MakeToolButton(dgSelectAll, GetMessageText(kvSelectAll), QStringLiteral("selectAll"), pane);
    FSelectNone = MakeToolButton(dgSelectNone, GetMessageText(kvSelectNone),
                                 QStringLiteral("selectNone"), pane);
    FInvert = MakeToolButton(dgInvert, GetMessageText(kvInverse), QStringLiteral("invert"), pane);
    tools->addWidget(FAdd);
    tools->addWidget(FRemove);
    tools->addSpacing(6);
    tools->addWidget(FSelectAll);
    tools->addWidget(FSelectNone);
    tools->addWidget(FInvert);
    tools->addStretch(1);
    layout->addLayout(tools);

    FItems = new TSummariesTreeModel(*FModel, this);
    FTree = new QTreeView(pane);
    FTree->setModel(FItems);
    FTree->setHeaderHidden(true);
    FTree->setIndentation(19);
    FTree->setSelectionMode(QAbstractItemView::SingleSelection);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTree->setDragEnabled(true);
    FTree->setAcceptDrops(true);
    FTree->setDropIndicatorShown(true);
    // InternalMove restricts drops to drags begun in this same view. The token check in
    // draggedNode still matters for any other caller of the item model's drop functions.
    FTree->setDragDropMode(QAbstractItemView::InternalMove);
    FTree->setDragDropOverwriteMode(true);
    FTree->setDefaultDropAction(Qt::MoveAction);
    FTree->setAutoScroll(true);
    layout->addWidget(FTree, 1);

    connect(FAdd, &QToolButton::clicked, this, &TfmAggregates::addSummary);
    connect(FRemove, &QToolButton::clicked, this, &TfmAggregates::removeSummary);
    connect(FSelectAll, &QToolButton::clicked, this, [this] { FModel->SelectAll(); });
    connect(FSelectNone, &QToolButton::clicked, this, [this] { FModel->SelectNone(); });
    connect(FInvert, &QToolButton::clicked, this, [this] { FModel->Invert(); });
    return pane;
}

QWidget* TfmAggregates::buildPropertiesPane() {
    auto* pane = new QWidget;
    pane->setMinimumWidth(160);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MakeTitleStrip(GetMessageText(kvItemProps), pane));
    FPanels = new QStackedWidget(pane);
    layout->addWidget(FPanels, 1);

    // The summary panel: its default format, and for a calculated one its formula.
    FSummaryPanel = new QWidget(FPanels);
    auto* sp = new QVBoxLayout(FSummaryPanel);
    sp->setContentsMargins(6, 6, 6, 6);
    sp->addWidget(plainLabel(GetMessageText(kvaFormatMask), FSummaryPanel));
    FSummaryFormat = formatBox(FSummaryPanel);
    sp->addWidget(FSummaryFormat);
    auto* example1 = new QHBoxLayout;
    example1->setSpacing(4);
    example1->addWidget(plainLabel(GetMessageText(kvFormatExample), FSummaryPanel));
    FSummaryExample = exampleLabel(FSummaryPanel);
    example1->addWidget(FSummaryExample, 1);
    sp->addLayout(example1);
    FFormulaArea = new QWidget(FSummaryPanel);
    auto* fa = new QVBoxLayout(FFormulaArea);
    fa->setContentsMargins(0, 6, 0, 0);
    fa->addWidget(plainLabel(GetMessageText(kvaSummarySettings), FFormulaArea));
    FFormula = new QPlainTextEdit(FFormulaArea);
    FFormula->setReadOnly(true);
    FFormula->setFixedHeight(89);
    fa->addWidget(FFormula);
    // The highlighter gets functions rather than lists, so it can ask for the current names again
    // after summaries have been added or removed. refreshFormula triggers that through Refresh.
    FHighlighter = new TFormulaHighlighter(
        FFormula->document(), [this] { return FModel->SummaryNames(); },
        [this] { return FModel->FunctionNames(); });
    auto* editRow = new QHBoxLayout;
    FInvalid = plainLabel(GetMessageText(kvInvalidFormula), FFormulaArea);
    QFont bold = FInvalid->font();
    bold.setBold(true);
    FInvalid->setFont(bold);
    QPalette red = FInvalid->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    FInvalid->setPalette(red);
    // The button under the box's right end, the error under it: side by side they would not
    // fit the pane at its opening width.
    editRow->addStretch(1);
    FEditFormula = new QPushButton(GetMessageText(kvEditFormula), FFormulaArea);
    FEditFormula->setFixedWidth(
        FEditFormula->fontMetrics().horizontalAdvance(FEditFormula->text()) + 50);
    editRow->addWidget(FEditFormula);
    fa->addLayout(editRow);
    fa->addWidget(FInvalid);
    sp->addWidget(FFormulaArea);
    sp->addStretch(1);
    FPanels->addWidget(FSummaryPanel);

    FSubPanel = new QWidget(FPanels);
    auto* sub = new QVBoxLayout(FSubPanel);
    sub->setContentsMargins(6, 6, 6, 6);
    sub->addWidget(plainLabel(GetMessageText(kvaFormatMask), FSubPanel));
    FSubFormat = formatBox(FSubPanel);
    sub->addWidget(FSubFormat);
    auto* example = new QHBoxLayout;
    example->setSpacing(4);
    example->addWidget(plainLabel(GetMessageText(kvFormatExample), FSubPanel));
    FSubExample = exampleLabel(FSubPanel);
    example->addWidget(FSubExample, 1);
    sub->addLayout(example);
    sub->addStretch(1);
    FPanels->addWidget(FSubPanel);

    FNonePanel = new QWidget(FPanels);
    auto* none = new QVBoxLayout(FNonePanel);
    QLabel* caption = plainLabel(GetMessageText(kvNoPropertiesCaption), FNonePanel);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    none->addWidget(caption);
    FPanels->addWidget(FNonePanel);

    // currentTextChanged fires for typing as well as for picking an entry, so both ways of
    // changing a format end in formatEdited.
    connect(FSummaryFormat, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { formatEdited(text, FSummaryExample); });
    connect(FSubFormat, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { formatEdited(text, FSubExample); });
    connect(FEditFormula, &QPushButton::clicked, this, &TfmAggregates::editFormula);
    return pane;
}

// Brings the right side in line with the model's selection. It can be repeated at will, and
// callers run it after any step that may have changed the selection without a signal from the
// tree.
void TfmAggregates::showProperties() {
    FRemove->setEnabled(FModel->CanDelete());
    switch (FModel->Panel()) {
    case TSummariesModel::ppSummary:
        FPanels->setCurrentWidget(FSummaryPanel);
        fillFormats(FSummaryFormat, FSummaryExample);
        // The formula area is hidden for a summary that is not calculated, and refreshFormula
        // returns early for it, leaving the old text in the hidden box.
        FFormulaArea->setVisible(FModel->PanelSummary()->Calculated());
        refreshFormula();
        break;
    case TSummariesModel::ppSubFunction:
        FPanels->setCurrentWidget(FSubPanel);
        fillFormats(FSubFormat, FSubExample);
        break;
    case TSummariesModel::ppNone:
        FPanels->setCurrentWidget(FNonePanel);
        break;
    }
}

void TfmAggregates::fillFormats(QComboBox* box, QLabel* example) {
    // clear() and addItems() both emit currentTextChanged. Without the flag, the empty text from
    // clear() would be written to the model as the format before FormatChoices could read it.
    FFilling = true;
    box->clear();
    box->addItems(TSummariesModel::FormatChoices(FModel->Format()));
    box->setCurrentIndex(0);
    FFilling = false;
    // Run once by hand because the signals were suppressed. This also writes the first choice back
    // to the model, so FormatChoices has to put the current format at the front, or merely
    // selecting an item would change it.
    formatEdited(box->currentText(), example);
}

void TfmAggregates::formatEdited(const QString& text, QLabel* example) {
    if (FFilling)
        return;
    // Every keystroke is stored for the item selected in the model, so half-typed masks pass
    // through SetFormat and FormatExample too.
    FModel->SetFormat(text);
    example->setText(TSummariesModel::FormatExample(text));
}

void TfmAggregates::refreshFormula() {
    const TSummaryInfo* s = FModel->PanelSummary();
    if (!s || !s->Calculated())
        return;
    FFormula->setPlainText(s->Formula());
    // Comes after the new text is set, so that the colouring is worked out for this formula and
    // the present names.
    FHighlighter->Refresh();
    FInvalid->setVisible(FModel->FormulaError(*s));
}

// Makes a node current in both the tree and the model; null clears both. Setting an index that is
// already current emits nothing, for instance when the view moved there itself during a removal,
// so showProperties is called here in any case.
void TfmAggregates::choose(const TSummaryNode* node) {
    const QModelIndex index = FItems->IndexOf(node);
    if (index.isValid()) {
        FTree->setCurrentIndex(index);
    } else {
        FTree->selectionModel()->clearCurrentIndex();
        // Said directly, because clearCurrentIndex emits no signal when the tree had no current
        // item.
        FModel->Select(nullptr);
    }
    showProperties();
}

void TfmAggregates::addSummary() {
    const QString initial = GetMessageText(kvaDefaultSummaryName);
    const std::optional<QString> name = Prompt ? Prompt(GetMessageText(kvaAddNewSummary),
                                                        GetMessageText(kvaNewSummaryName), initial)
                                               : std::nullopt;
    if (!name)
        return;
    QString error;
    TSummaryNode* node = FModel->AddCalculated(*name, &error);
    // Nothing was added. A message is shown only if the model supplied one; an empty error ends
    // the action silently.
    if (!node) {
        if (!error.isEmpty() && ShowError)
            ShowError(error);
        return;
    }
    FTree->expand(FItems->IndexOf(node));
    choose(node);
}

void TfmAggregates::removeSummary() {
    choose(FModel->DeleteSelected());
}

void TfmAggregates::editFormula() {
    TSummaryInfo* s = FModel->PanelSummary();
    if (!s || !s->Calculated() || !EditFormula)
        return;
    // The editor gets the working settings, so the formula is edited against the state shown in
    // this dialog, including summaries not yet saved. On cancel the summary keeps its formula.
    const std::optional<QString> formula = EditFormula(FModel->Work(), *s);
    if (!formula)
        return;
    FModel->SetFormula(*s, *formula);
    refreshFormula();
}

void TfmAggregates::accept() {
    // Saving has to come first: once exec() returns, ExecuteSummariesDialog destroys the dialog
    // together with its model.
    FModel->Save();
    QDialog::accept();
}

// Blocks until the dialog closes. True means that it was closed through accept, so Save has
// already run by the time the caller sees the result.
bool ExecuteSummariesDialog(QWidget* parent, TGridInfo& grid) {
    TfmAggregates dialog(grid, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kv
