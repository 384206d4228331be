#pragma once
// The viewer's file dialogs: Qt's own (not the desktop's) open and save dialogs, which can
// carry a check box below the file list.

#include <QFileDialog>

class QCheckBox;
class QFrame;

namespace cs {

class TcsFileDialog : public QFileDialog {
    Q_OBJECT

public:
    TcsFileDialog(QWidget* owner, QFileDialog::AcceptMode mode);

    // The check box appears when the dialog is shown with a caption that is not empty.
    const QString& CheckBoxCaption() const { return FCheckBoxCaption; }
    void SetCheckBoxCaption(const QString& caption);
    // False while there is no check box. Setting it creates the panel and check box when there
    // is none yet.
    bool isChecked() const;
    void SetChecked(bool value);
    QFrame* Panel() const { return FPanel; }
    QCheckBox* CheckBox() const { return FCheckBox; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensurePanel();

    QString FCheckBoxCaption;
    QFrame* FPanel = nullptr;
    QCheckBox* FCheckBox = nullptr;
};

class TcsOpenDialog : public TcsFileDialog {
    Q_OBJECT
public:
    explicit TcsOpenDialog(QWidget* owner = nullptr)
        : TcsFileDialog(owner, QFileDialog::AcceptOpen) {}
};

class TcsSaveDialog : public TcsFileDialog {
    Q_OBJECT
public:
    explicit TcsSaveDialog(QWidget* owner = nullptr)
        : TcsFileDialog(owner, QFileDialog::AcceptSave) {}
};

} // namespace cs
