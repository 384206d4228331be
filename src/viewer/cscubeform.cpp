/*
 * Builds the viewer's main window around one pivot grid and ties it to a cube it does not own.
 * File commands pass through run(), which admits one at a time, greys the actions that need an
 * active cube and turns exceptions into messages; inside it, the UI services ask for a file name
 * and the cube or the grid reads or writes. Cube and window point at each other, and DetachCube
 * undoes both sides, whichever goes first. A listener on the cube refreshes the actions when its
 * state changes. Dropped files are routed by suffix through OpenFile.
 */
#include "viewer/cscubeform.h"

#include "foundation/exceptions.h"
#include "grid/internalgrid.h"
#include "view/gridstatefile.h"
#include "viewer/cscube.h"
#include "viewer/cubeloader.h"
#include "viewer/gridhandlers.h"
#include "viewer/uiservices.h"
#include "viewer/viewergrid.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace cs {

using namespace kv;

namespace {

// The key under which the geometry is kept in QSettings; RestoreSettings and SaveSettings must use
// the same one, and changing it loses stored window positions.
const char* const kGeometryKey = "window/geometry";
constexpr int kDefaultColWidth = 100;

// The style hint lets Qt pick another sans serif family where none of this name is installed.
QFont sansSerif(int points, bool bold = false) {
    QFont f(QStringLiteral("Sans Serif"), points);
    f.setStyleHint(QFont::SansSerif);
    f.setBold(bold);
    return f;
}

// The sub-function definitions of the viewer's grid, in sub-function order.
const char* const kSubFunctionNames[] = {
    "Agg. value",
    "Row rank",
    "Col rank",
    "% от строки",
    "% от колонки",
    "Срав. с пред. строкой",
    "Срав. с пред. колонкой",
    "Row cumul. Sum",
    "Col cumul. Sum",
    "% от пред. строки",
    "% от пред. колонки",
};

// Tells the window when the cube becomes active or inactive, for the enabled commands.
class TCubeWatcher : public IKorvaneListener {
public:
    // The window owns the watcher and the callback captures the window, so the watcher must be
    // unlinked from the cube before either dies; DetachCube does that.
    explicit TCubeWatcher(std::function<void()> changed) : FChanged(std::move(changed)) {}
    // The kind of event is ignored, because the callback reads the cube's state afresh.
    void KorvaneNotify(TCustomKorvane&, int) override { FChanged(); }

private:
    std::function<void()> FChanged;
};

// The pivot grid control's questions and errors, through the window's UI services.
class TUiGridPrompts : public IGridPrompts {
public:
    explicit TUiGridPrompts(IUiServices& ui) : FUi(ui) {}
    // The parent widget passed by the grid is not used; the UI services decide where the question
    // appears.
    bool AskText(QWidget*, const QString& title, const QString& prompt, QString& text) override {
        return FUi.AskText(title, prompt, text);
    }
    // The title is dropped as well. Just an explicit Yes confirms; any other answer counts as a
    // refusal.
    bool Confirm(QWidget*, const QString&, const QString& question) override {
        return FUi.ConfirmMessage(question) == QMessageBox::Yes;
    }
    void ShowError(QWidget*, const QString& message) override { FUi.ShowException(message); }

private:
    IUiServices& FUi;
};

} // namespace

bool IsViewerFile(const QString& fileName) {
    // suffix() takes the part after the last dot, and lower case makes the test independent of
    // spelling: "a.b.CUB" gives "cub". OpenFile tells the same two suffixes apart, so a new file
    // type has to be added in both places.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("cub") || suffix == QLatin1String("cst");
}

// Opening and saving ask the same question here, unlike TcsCube::CubeFileRequest, which adds a
// check box for opening.
TFileDialogRequest TfrmCube::GridStateRequest(bool forOpen) {
    TFileDialogRequest r;
    r.InitialFileName = QStringLiteral("*.cst");
    r.DefaultSuffix = QStringLiteral("cst");
    r.Filter = QStringLiteral("Состояния куба (*.cst)");
    (void)forOpen;
    return r;
}

// The order matters: the widgets and actions are made first, then the grid is configured, then
// cube and window are bound, and the listener comes last. Binding and listening reach into FGrid
// and the action list, so these must exist by then. The cube must outlive the window or call
// DetachCube when it dies.
TfrmCube::TfrmCube(TcsCube& cube, IUiServices& ui, QWidget* parent)
    : QMainWindow(parent), FCube(&cube), FUi(ui) {
    setWindowTitle(QStringLiteral("Просмотр куба"));
    setFont(sansSerif(8));
    // Without this Qt delivers no drag or drop events to the window.
    setAcceptDrops(true);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    // The tab page is the grid's parent, so Qt deletes the grid together with the window's
    // children, after the body of the window's destructor has run.
    FGrid = new TViewerGrid(TabSheet1);
    FGrid->setObjectName(QStringLiteral("Grid"));
    auto* tableLayout = new QVBoxLayout(TabSheet1);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(FGrid);
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto* chartLayout = new QVBoxLayout(TabSheet2);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    FChartToolBar = new QToolBar(TabSheet2);
    FChartToolBar->setObjectName(QStringLiteral("ChartToolBar"));
    FChartToolBar->setIconSize(QSize(24, 24));
    FChartToolBar->setEnabled(false);
    chartLayout->addWidget(FChartToolBar);
    chartLayout->addStretch();
    PageControl1->addTab(TabSheet1, QStringLiteral("Таблица"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Диаграмма"));
    PageControl1->setCurrentIndex(0);
    setCentralWidget(PageControl1);

    statusBar()->setFixedHeight(20);
    statusBar()->setSizeGripEnabled(true);

    createMenu();
    FPrompts = std::make_unique<TUiGridPrompts>(FUi);
    // The grid gets a plain pointer, while FPrompts keeps the ownership; the destructor has to
    // replace it in time.
    FGrid->SetPrompts(FPrompts.get());
    configureGrid();

    // Binding: the grid shows this cube, which knows its window.
    FCube->SetCubeForm(this);
    // From here on the grid shows the cube; DetachCube reverses this with SetKorvane(nullptr).
    FGrid->SetKorvane(FCube);
    FGrid->SetEditable(false);
    const auto& captions = FunctionCaptions();
    // Indexes 0 to 10 are the functions with a caption of their own; the remaining captions repeat
    // the user function's, so those definitions keep their names. The second condition guards
    // against a shorter definition list.
    for (int i = 0; i <= 10 && i < FGrid->FunctionDefs().Count(); ++i)
        FGrid->FunctionDefs()[i].fDisplayName = captions[static_cast<size_t>(i)];
    // Installs the reader with progress display, so LoadCubeFromFile uses it from the first load
    // on.
    SetProgressOnLoad(true);

    FWatcher = std::make_unique<TCubeWatcher>([this] { updateCommands(); });
    FCube->AddLinkedControl(FWatcher.get());

    resize(kClientWidth, kClientHeight);
    // The cube may already have been active before the watcher was linked, and no notice comes for
    // that, so the actions are set once by hand.
    updateCommands();
}

TfrmCube::~TfrmCube() {
    // Runs while FWatcher and the grid still exist. If the cube died first it has already detached
    // itself, and the call returns at once.
    DetachCube();
    // The prompts die with this object, before the grid, which is a child.
    FGrid->SetPrompts(&StandardGridPrompts());
}

// Cuts the ties in both directions. It is called by the window's destructor and by the cube's, so
// it must work in either order and when called twice.
void TfrmCube::DetachCube() {
    if (!FCube)
        return;
    TcsCube* cube = FCube;
    // Cleared before the steps below: a notice they cause then finds no cube in updateCommands,
    // and a nested call returns at once. The local pointer serves for the rest.
    FCube = nullptr;
    if (FWatcher)
        cube->RemoveLinkedControl(FWatcher.get());
    // The reader captures this window and would be left with a dangling pointer.
    cube->SetModelReader(nullptr);
    FGrid->SetKorvane(nullptr);
    // Another window may have attached itself in the meantime, and its link must stay.
    if (cube->CubeForm() == this)
        cube->SetCubeForm(nullptr);
}

void TfrmCube::SetProgressOnLoad(bool value) {
    if (!FCube)
        return;
    // The reader parents its progress display to this window. Switching it off stores an empty
    // function, which makes LoadCubeFromFile fall back to ReadModelFromFile.
    if (value)
        FCube->SetModelReader([this](const QString& fileName, QByteArray& userData) {
            TCubeFileReadOptions options;
            options.Parent = this;
            return ReadCubeFileWithProgress(fileName, userData, options);
        });
    else
        FCube->SetModelReader(nullptr);
}

void TfrmCube::configureGrid() {
    FGrid->SetCaptionFont(sansSerif(8, true));
    FGrid->SetLabelFont(sansSerif(8));
    FGrid->SetDimPanelFont(sansSerif(8));
    FGrid->SetDataFont(sansSerif(8));
    // Data cells and totals take the same background from the palette, so totals do not stand out
    // by colour.
    const QColor window = palette().color(QPalette::Base);
    FGrid->SetDataColor(window);
    FGrid->SetTotalValueColor(window);
    FGrid->SetVisualStyle(vsXP);
    FGrid->SetWordWrap(true);
    FGrid->SetShowMoreIconsButton(true);
    FGrid->SetDimensionEditorFilterOn(false);
    // Wide enough for the sums of a large cube with their two decimals at this font: the cells
    // show no more of a number than fits.
    FGrid->SetDefaultColWidth(kDefaultColWidth);

    TSubFunctionDefs& subs = FGrid->SubFunctionDefs();
    // Names go to definitions by index, so the order of kSubFunctionNames is binding. A list with
    // fewer than 11 entries is extended to 11; entries beyond that keep their names and settings.
    while (subs.Count() < static_cast<int>(std::size(kSubFunctionNames)))
        subs.Add();
    for (int i = 0; i < subs.Count() && i < static_cast<int>(std::size(kSubFunctionNames)); ++i) {
        // The names are plain char literals, partly Cyrillic, hence the explicit decoding from
        // UTF-8.
        subs[i].fDisplayName = QString::fromUtf8(kSubFunctionNames[i]);
        subs[i].fUserAllowed = true;
    }
    TFunctionDefs& funs = FGrid->FunctionDefs();
    // Just the permission is set here; the display names follow in the constructor once the cube
    // is bound.
    for (int i = 0; i < funs.Count(); ++i)
        funs[i].fUserAllowed = true;

    // FShowCountInLevel is read at each drawing, not copied into the handler, so changing the
    // option needs no more than a repaint.
    FGrid->SetOnDrawCell([this](QObject*, TDrawCellEventArgs& args) {
        GridDrawCell(args, FGrid->GridInfo(), FShowCountInLevel);
    });
    FGrid->SetOnCompareDimensionMembers(GridCompareDimensionMembers);
    // An adapter: the shared handler needs just the sub-function and the calculator, so the grid
    // info is left out.
    FGrid->SetOnGetSubFunctionCalculator(
        [](TGridInfo&, TSubFunction subFun, TSubFunctionCalculator& calculator) {
            GridGetSubFunctionCalculator(subFun, calculator);
        });
}

void TfrmCube::createMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    auto later = [](QAction* a) {
        a->setEnabled(false);
        return a;
    };
    // Registers the action for updateCommands, which enables it while the cube is active and no
    // command runs. An action that needs a cube must be passed through here, or it stays clickable
    // without one.
    auto activeOnly = [this](QAction* a) {
        FActiveOnlyActions.push_back(a);
        return a;
    };

    QMenu* cube = bar->addMenu(QStringLiteral("Работа с Кубом"));
    later(cube->addAction(QStringLiteral("Загрузка из базы данных")));
    QAction* saveCube = activeOnly(cube->addAction(QStringLiteral("Сохранение Куба в файле")));
    saveCube->setShortcut(QKeySequence::Save);
    connect(saveCube, &QAction::triggered, this, [this] { SaveCubeCommand(); });
    QAction* loadCube = cube->addAction(QStringLiteral("Загрузка Куба из файла"));
    loadCube->setShortcut(QKeySequence::Open);
    connect(loadCube, &QAction::triggered, this, [this] { LoadCubeCommand(); });
    QAction* closeCube = activeOnly(cube->addAction(QStringLiteral("Закрыть куб")));
    connect(closeCube, &QAction::triggered, this, [this] { CloseCubeCommand(); });
    cube->addSeparator();
    later(cube->addAction(QStringLiteral("Настройка схемы куба")));

    QMenu* grid = bar->addMenu(QStringLiteral("Работа с Таблицей"));
    connect(activeOnly(grid->addAction(QStringLiteral("Сохранение данных Таблицы в файле"))),
            &QAction::triggered, this, [this] { SaveGridDataCommand(); });
    connect(grid->addAction(QStringLiteral("Загрузка данных Таблицы из файла")),
            &QAction::triggered, this, [this] { LoadGridDataCommand(); });
    connect(activeOnly(grid->addAction(QStringLiteral("Сохранение состояния Таблицы "))),
            &QAction::triggered, this, [this] { SaveGridStateCommand(); });
    connect(grid->addAction(QStringLiteral("Загрузка состояния Таблицы")), &QAction::triggered,
            this, [this] { LoadGridStateCommand(); });

    QMenu* info = bar->addMenu(QStringLiteral("Информация"));
    later(info->addAction(QStringLiteral("Расшифровка")));
    connect(info->addAction(QStringLiteral("Входные данные")), &QAction::triggered, this,
            [this] { InfoCommand(); });

    later(bar->addAction(QStringLiteral("Внешний вид")));

    QMenu* more = bar->addMenu(QStringLiteral("Дополнительно"));
    FShowCountAction = more->addAction(QStringLiteral("Отображать количество элементов"));
    FShowCountAction->setCheckable(true);
    connect(FShowCountAction, &QAction::triggered, this,
            [this](bool checked) { SetShowCountInLevel(checked); });

    QMenu* exports = bar->addMenu(QStringLiteral("Экспорт"));
    for (const char* item : {"MS Excel", "HTML", "XML", "RTF", "WMF", "Прямая печать"})
        later(exports->addAction(QString::fromUtf8(item)));
}

// Finds an action by its visible texts, which must match exactly, blanks at the end included. An
// empty item asks for the top entry itself; a top entry without a submenu, or texts that are not
// found, give nullptr.
QAction* TfrmCube::MenuAction(const QString& menu, const QString& item) const {
    for (QAction* top : menuBar()->actions()) {
        if (top->text() != menu)
            continue;
        if (item.isEmpty())
            return top;
        if (!top->menu())
            return nullptr;
        for (QAction* a : top->menu()->actions())
            if (a->text() == item)
                return a;
    }
    return nullptr;
}

// Works out the state afresh from FCube and FBusy, so it may be called at any time, also after
// DetachCube, when the actions go grey.
void TfrmCube::updateCommands() {
    const bool active = FCube && FCube->Active();
    for (QAction* a : FActiveOnlyActions)
        a->setEnabled(active && !FBusy);
}

void TfrmCube::SetShowCountInLevel(bool value) {
    // Stored before the repaint, because the draw handler reads this field.
    FShowCountInLevel = value;
    // Brings the check mark in line when the call comes from code. setChecked does not emit
    // triggered, so the menu handler is not called again.
    if (FShowCountAction)
        FShowCountAction->setChecked(value);
    FGrid->RepaintCells();
}

// The common frame of the file commands. The fn passed in may use FCube without a test, and an
// exception it throws ends as a message and does not travel on into Qt's event handling.
template <class Fn> void TfrmCube::run(Fn&& fn) {
    // Dialogs and progress displays may process events, so a second command can arrive while one
    // is running. It is dropped, not queued.
    if (FBusy || !FCube)
        return;
    FBusy = true;
    // Called again with FBusy set, so the actions that need a cube are grey while fn runs.
    updateCommands();
    try {
        fn();
    } catch (const Exception& e) {
        // This handler has to precede the next one, as kv::Exception is itself a std::exception;
        // here its QString text is used directly.
        FUi.ShowException(e.Message());
    } catch (const std::exception& e) {
        FUi.ShowException(QString::fromUtf8(e.what()));
    }
    // Reached after success and after a reported error alike. A return inside fn leaves just the
    // lambda, so it does not skip this either.
    FBusy = false;
    updateCommands();
}

bool TfrmCube::askFile(bool forOpen, const TFileDialogRequest& request, QString& fileName) {
    TFileDialogAnswer answer;
    const bool ok = forOpen ? FUi.AskOpenFile(request, answer) : FUi.AskSaveFile(request, answer);
    // On a cancel fileName keeps its value, and the callers go by the result.
    if (ok)
        fileName = answer.FileName;
    return ok;
}

void TfrmCube::SaveCubeCommand() {
    run([&] {
        QString name;
        // The state is tested first, so an inactive cube brings up no file question.
        if (!FCube->Active() || !askFile(false, TcsCube::CubeFileRequest(false), name))
            return;
        // The name is already known, so the cube writes directly; a write error is thrown and
        // shown by run().
        FCube->SaveToFileW(name, FCube->CubeDescription());
    });
}

void TfrmCube::LoadCubeCommand() {
    run([&] {
        QString name;
        // LoadCubeFromFile reports its own errors and returns false, so run() has nothing more to
        // show. A cancelled question or a failed load leaves the title alone.
        if (askFile(true, TcsCube::CubeFileRequest(true), name) && FCube->LoadCubeFromFile(name))
            setWindowTitle(FCube->CubeDescription());
    });
}

bool TfrmCube::OpenCubeFile(const QString& fileName) {
    // Stays false when run() refuses the call, because a command is running or no cube is
    // attached.
    bool loaded = false;
    run([&] {
        loaded = FCube->LoadCubeFromFile(fileName);
        // A cube without a description gets the general caption, so the title bar is not left
        // empty.
        if (loaded)
            setWindowTitle(FCube->CubeDescription().isEmpty()
                               ? QStringLiteral("Режим просмотра Куба")
                               : FCube->CubeDescription());
    });
    return loaded;
}

bool TfrmCube::OpenGridStateFile(const QString& fileName) {
    bool loaded = false;
    run([&] {
        try {
            FGrid->LoadFromFile(fileName, rmRestoreHidden);
        } catch (const Exception& e) {
            // Not chosen in a dialog: the message says which file it was.
            throw Exception(fileName + QStringLiteral(": ") + e.Message());
        }
        // Unlike the cube's loader, the grid's reports failure by throwing, so this line is
        // reached just on success.
        loaded = true;
    });
    return loaded;
}

// Cube files replace the cube, state files are applied to the grid. Another suffix gives false
// without a message, so telling the user is up to the caller.
bool TfrmCube::OpenFile(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("cub"))
        return OpenCubeFile(fileName);
    if (suffix == QLatin1String("cst"))
        return OpenGridStateFile(fileName);
    return false;
}

void TfrmCube::CloseCubeCommand() {
    // No refresh is needed here: the updateCommands at the end of run() finds the cube inactive
    // and leaves its actions grey.
    run([&] { FCube->SetActive(false); });
}

void TfrmCube::SaveGridDataCommand() {
    run([&] {
        QString name;
        if (!FGrid->Active() || !askFile(false, TcsCube::CubeFileRequest(false), name))
            return;
        // With gscCube the file holds the data too, next to the pivot states and the function
        // definitions. It is offered under the same *.cub name pattern as a cube file.
        FGrid->SaveToFile(name, gscCube | gscPivotStates | gscCurrentState | gscFunctionDefs |
                                    gscSubFunctionDefs);
    });
}

void TfrmCube::LoadGridDataCommand() {
    run([&] {
        QString name;
        // Errors thrown by the grid are shown by run() without the file name, since the user has
        // just chosen the file.
        if (askFile(true, TcsCube::CubeFileRequest(true), name))
            FGrid->LoadFromFile(name, rmRestoreHidden);
    });
}

void TfrmCube::SaveGridStateCommand() {
    run([&] {
        QString name;
        if (!FGrid->Active() || !askFile(false, GridStateRequest(false), name))
            return;
        // Without gscCube the file holds layouts and no data, which is what separates a *.cst file
        // from the grid data saved above.
        FGrid->SaveToFile(name, gscPivotStates | gscCurrentState);
    });
}

void TfrmCube::LoadGridStateCommand() {
    run([&] {
        QString name;
        if (askFile(true, GridStateRequest(true), name))
            FGrid->LoadFromFile(name, rmRestoreHidden);
    });
}

std::unique_ptr<QDialog> TfrmCube::CreateInfoWindow() const {
    // The caller owns the dialog although it has a parent: deleting a child takes it off the
    // parent's list, so it is not deleted twice as long as it goes before the window. The cast is
    // needed because a const method has just a const this.
    auto dialog = std::make_unique<QDialog>(const_cast<TfrmCube*>(this));
    dialog->setObjectName(QStringLiteral("InfoWindow"));
    dialog->setWindowTitle(QStringLiteral("Информация"));
    dialog->setFixedSize(400, 350);
    auto* text = new QPlainTextEdit(dialog.get());
    text->setObjectName(QStringLiteral("Memo"));
    text->setReadOnly(true);
    // Placed by hand in the fixed 400 x 350 dialog: 400 - 10 = 390 wide and 350 - 80 = 270 high,
    // which leaves a strip free below.
    text->setGeometry(2, 2, dialog->width() - 10, dialog->height() - 80);
    // After DetachCube there is no cube, and the window then shows the same placeholder as for an
    // empty description.
    const QString description = FCube ? FCube->CubeDescription() : QString();
    text->setPlainText(description.isEmpty() ? QStringLiteral("Нет описания для Куба")
                                             : description);
    return dialog;
}

void TfrmCube::InfoCommand() {
    run([&] {
        std::unique_ptr<QDialog> dialog = CreateInfoWindow();
        // While the dialog is open FBusy is set, so other commands and closing the main window are
        // refused. The dialog is destroyed when the lambda ends.
        FUi.ExecDialog(*dialog);
    });
}

// ---- Settings, closing, dropped files ----

void TfrmCube::RestoreSettings() {
    const QByteArray geometry = QSettings().value(QLatin1String(kGeometryKey)).toByteArray();
    // Stored geometry that is missing or that Qt rejects falls through to the default size,
    // centred on the primary screen.
    if (!geometry.isEmpty() && restoreGeometry(geometry))
        return;
    resize(kClientWidth, kClientHeight);
    // primaryScreen() is nullptr when no screen is connected; the window then keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        // Centred in the area left free by task bars. Example: a frame 1000 wide in an area of
        // 1920 from 0 starts at x = 460.
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void TfrmCube::SaveSettings() const {
    QSettings().setValue(QLatin1String(kGeometryKey), saveGeometry());
}

void TfrmCube::closeEvent(QCloseEvent* event) {
    if (FBusy) {
        // A file is being read: the window goes once that is over.
        event->ignore();
        return;
    }
    // Saved just for a close that is not refused above, and while the window still has its final
    // geometry.
    SaveSettings();
    QMainWindow::closeEvent(event);
}

void TfrmCube::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // The count is tested before first(), which must not be called on an empty list. Without
    // acceptance here Qt sends no drop event, so several files, remote addresses and other
    // suffixes are turned away during the drag.
    if (urls.size() == 1 && urls.first().isLocalFile() && IsViewerFile(urls.first().toLocalFile()))
        event->acceptProposedAction();
}

void TfrmCube::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // The same conditions are checked again, since the drop brings its own data.
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return;
    // The timer's lambda copies the name, because the event is gone when it runs. With this window
    // as the timer's context, the call is dropped if the window is destroyed first; if a command
    // is running by then, run() ignores the file.
    const QString fileName = urls.first().toLocalFile();
    if (!IsViewerFile(fileName))
        return;
    event->acceptProposedAction();
    // Opened once the drop is over: reading may run an event loop of its own.
    QTimer::singleShot(0, this, [this, fileName] { OpenFile(fileName); });
}

} // namespace cs
