/*
 * Extends Qt's file dialog with a panel that holds one check box below the file list. The panel is
 * built on demand, by the first SetChecked or by the first show with a caption, and then kept. The
 * caption alone decides at each show whether the panel is visible, so a check set without a
 * caption is held but not seen.
 */
#include "viewer/csopendialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>

namespace cs {

TcsFileDialog::TcsFileDialog(QWidget* owner, QFileDialog::AcceptMode mode) : QFileDialog(owner) {
    // Only Qt's own dialog has a layout that the check box can join.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(mode);
    setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
}

void TcsFileDialog::SetCheckBoxCaption(const QString& caption) {
    FCheckBoxCaption = caption;
    if (FCheckBox)
        FCheckBox->setText(caption);
}

bool TcsFileDialog::isChecked() const {
    return FCheckBox && FCheckBox->isChecked();
}

void TcsFileDialog::SetChecked(bool value) {
    ensurePanel();
    FCheckBox->setChecked(value);
}

void TcsFileDialog::ensurePanel() {
    if (FPanel)
        return;
    FPanel = new QFrame(this);
    FPanel->setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(FPanel);
    row->setContentsMargins(0, 0, 0, 0);
    FCheckBox = new QCheckBox(FCheckBoxCaption, FPanel);
    FCheckBox->setMinimumWidth(200);
    row->addWidget(FCheckBox);
    row->addStretch();
    // rowCount() is one past the last row, so the panel gets a new bottom row across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(FPanel, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(FPanel);
    FPanel->setVisible(!FCheckBoxCaption.isEmpty());
}

void TcsFileDialog::showEvent(QShowEvent* event) {
    if (!FCheckBoxCaption.isEmpty()) {
        ensurePanel();
        FCheckBox->setText(FCheckBoxCaption);
        FPanel->setVisible(true);
    } else if (FPanel) {
        FPanel->setVisible(false);
    }
    QFileDialog::showEvent(event);
}

} // namespace cs
