// The viewer's file dialogs and what the real UI services keep between questions, without
// running a modal loop: dialogs are shown without exec.
#include "support/viewerfixture.h"

#include "viewer/csopendialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QSettings>

#include <gtest/gtest.h>

using namespace cs;
using namespace cs::test;

namespace {

// Covers three ways to the check box: no caption, a caption before showing, and a state set before
// the caption. Without a caption or a state there is no box at all, and isChecked answers false.
TEST(FileDialog, CheckBoxAppearsWithACaptionOnly) {
    TcsOpenDialog plain;
    plain.show();
    EXPECT_EQ(plain.CheckBox(), nullptr);
    EXPECT_FALSE(plain.isChecked());
    // A native dialog is drawn by the system and has no room for a widget of ours, so Qt's own
    // dialog is required.
    EXPECT_TRUE(plain.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(plain.acceptMode(), QFileDialog::AcceptOpen);
    plain.hide();

    TcsSaveDialog save;
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    save.SetCheckBoxCaption(QStringLiteral("Открыть файл после сохранения"));
    save.show();
    ASSERT_NE(save.CheckBox(), nullptr);
    // isVisible is true only when the parents are shown too, so this has to come after show.
    EXPECT_TRUE(save.CheckBox()->isVisible());
    EXPECT_EQ(save.CheckBox()->text(), "Открыть файл после сохранения");
    EXPECT_TRUE(save.isAncestorOf(save.Panel()));
    EXPECT_FALSE(save.isChecked());
    // Clicks the widget itself, to show that isChecked follows the user and not just SetChecked.
    save.CheckBox()->click();
    EXPECT_TRUE(save.isChecked());
    save.hide();

    // Setting the state first makes the check box, which shows once there is a caption.
    TcsOpenDialog early;
    early.SetChecked(true);
    ASSERT_NE(early.CheckBox(), nullptr);
    EXPECT_TRUE(early.isChecked());
    early.SetCheckBoxCaption(QStringLiteral("Только чтение"));
    early.show();
    EXPECT_TRUE(early.CheckBox()->isVisible());
    EXPECT_EQ(early.CheckBox()->text(), "Только чтение");
    EXPECT_TRUE(early.isChecked());
}

// The folder is chosen in this order: the one in the request, then the remembered one if it still
// exists, then the current folder.
TEST(UiServices, DialogsStartInTheLastFolderChosen) {
    // Settings outlive a single test, so a folder remembered earlier would spoil the first check;
    // they are cleared again at the end for the tests that follow.
    QSettings().clear();
    TFiles files;
    QDir().mkpath(files.Path("cubes"));
    TFileDialogRequest request;
    EXPECT_EQ(TQtUiServices::StartFolder(request), QDir::currentPath());
    // Takes the path of a file and keeps its folder. Only the folder exists here, not sales.cub.
    TQtUiServices::RememberFolder(files.Path("cubes/sales.cub"));
    EXPECT_EQ(TQtUiServices::StartFolder(request), files.Path("cubes"));
    request.Folder = QStringLiteral("/given");
    EXPECT_EQ(TQtUiServices::StartFolder(request), "/given");
    // A folder that went away is not offered.
    request.Folder.clear();
    QDir(files.Path("cubes")).removeRecursively();
    EXPECT_EQ(TQtUiServices::StartFolder(request), QDir::currentPath());
    QSettings().clear();
}

TEST(UiServices, OneLineMessages) {
    EXPECT_EQ(OneLineMessage("Ошибка при попытке загрузить файл a.cub\nНеправильный формат"),
              "Ошибка при попытке загрузить файл a.cub: Неправильный формат");
    // Line breaks of either kind become ": ", blank lines vanish and spaces around each line are
    // cut, so five pieces of line end and padding leave just three words joined.
    EXPECT_EQ(OneLineMessage("one\r\n\r\n  two  \nthree"), "one: two: three");
    EXPECT_EQ(OneLineMessage("single"), "single");
}

// With nobody to ask, file and text questions are cancelled without touching the caller's
// variables, and a confirmation is answered No.
TEST(UiServices, ConsoleAsksNothingAndRemembersFailures) {
    TConsoleUiServices ui;
    TFileDialogAnswer answer;
    answer.FileName = QStringLiteral("kept");
    EXPECT_FALSE(ui.AskOpenFile({}, answer));
    EXPECT_FALSE(ui.AskSaveFile({}, answer));
    EXPECT_EQ(answer.FileName, "kept");
    QString text = QStringLiteral("kept");
    EXPECT_FALSE(ui.AskText("t", "p", text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(ui.ConfirmMessage("?"), QMessageBox::No);
    // Cancelled questions and the No above do not count as failures; a warning does.
    EXPECT_FALSE(ui.Failed());
    ui.WarningMessage("w");
    EXPECT_TRUE(ui.Failed());
}

} // namespace
