#pragma once
// TfrmCube: the viewer's one window. Two pages: "Таблица" with the pivot grid and "Диаграмма"
// with the chart's tool bar; the main menu with the commands on cube files, grid data and
// grid-state files, the information window and the display option; the grid's drawing,
// member-order and sub-function handlers. Commands of later parts of the program (exports,
// chart, appearance, the helper window, the cube schema) are in the menu, disabled.
//
// The window binds its grid to the cube it is given and attaches itself to it; the cube must
// outlive the window or detach it first (TcsCube does so when it dies). Commands that need an
// active cube do nothing without one; errors a command raises are shown through the UI
// services, and nothing on screen changes for a file that fails to load.

#include <QMainWindow>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QToolBar;
class QDialog;

namespace kv {
class IGridPrompts;
class IKorvaneListener;
} // namespace kv

namespace cs {

class IUiServices;
class TcsCube;
class TViewerGrid;
struct TFileDialogRequest;

class TfrmCube : public QMainWindow {
    Q_OBJECT

public:
    // The window's client area at start.
    static constexpr int kClientWidth = 958;
    static constexpr int kClientHeight = 568;

    TfrmCube(TcsCube& cube, IUiServices& ui, QWidget* parent = nullptr);
    ~TfrmCube() override;

    TcsCube* Cube() const { return FCube; }
    TViewerGrid* Grid() const { return FGrid; }
    // The cube dies first: the grid lets go of it.
    void DetachCube();

    bool ShowCountInLevel() const { return FShowCountInLevel; }
    // Also the check of "Отображать количество элементов"; repaints the grid.
    void SetShowCountInLevel(bool value);

    // Reads cube files on a worker thread with a progress dialog (the default), or directly.
    void SetProgressOnLoad(bool value);

    // ---- Commands (what the menu items run) ----
    void SaveCubeCommand();
    void LoadCubeCommand();
    void CloseCubeCommand();
    void SaveGridDataCommand();
    void LoadGridDataCommand();
    void SaveGridStateCommand();
    void LoadGridStateCommand();
    void InfoCommand();
    // Opens a cube file (its description becomes the caption) or a grid-state file, by its
    // extension; false for any other file or a failure (the error was shown).
    bool OpenFile(const QString& fileName);
    bool OpenCubeFile(const QString& fileName);
    bool OpenGridStateFile(const QString& fileName);

    // The window "Информация" with the cube description, owned by the caller.
    std::unique_ptr<QDialog> CreateInfoWindow() const;

    // The menu item of that caption (top level, or below the top-level menu named), or nullptr.
    QAction* MenuAction(const QString& menu, const QString& item = QString()) const;
    QTabWidget* PageControl() const { return PageControl1; }
    QToolBar* ChartToolBar() const { return FChartToolBar; }

    // Window size and position, from and into QSettings.
    void RestoreSettings();
    void SaveSettings() const;

    static TFileDialogRequest GridStateRequest(bool forOpen);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createMenu();
    void configureGrid();
    void updateCommands();
    // Runs a command: an error goes to the UI services, nothing runs while a file loads.
    template <class Fn> void run(Fn&& fn);
    bool askFile(bool forOpen, const TFileDialogRequest& request, QString& fileName);

    TcsCube* FCube;
    IUiServices& FUi;
    TViewerGrid* FGrid;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QToolBar* FChartToolBar;
    QAction* FShowCountAction = nullptr;
    std::vector<QAction*> FActiveOnlyActions;
    std::unique_ptr<kv::IKorvaneListener> FWatcher;
    std::unique_ptr<kv::IGridPrompts> FPrompts;
    bool FShowCountInLevel = false;
    bool FBusy = false;
};

// The name filters of a dropped file that the window opens.
bool IsViewerFile(const QString& fileName);

} // namespace cs
