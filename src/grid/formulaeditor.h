#pragma once
// TfmFormula: the formula editor window of a calculated summary. It lists the summaries the
// formula may name (the plain ones other than the summary being defined), each with the
// aggregate functions the grid offers; a double click inserts a reference at the cursor
// ("Name" for a summary, "Name"."Function" for a function). The text is coloured as it is
// typed (formulacolouring.h). OK parses the text: a formula that does not parse keeps the
// window open with the cursor at the fault and the parser's message under the text.

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class TFunctionDefs;
class TFormulaHighlighter;
class TSummaryInfo;
class TSummarySettings;

class TfmFormula : public QDialog {
    Q_OBJECT

public:
    // Settings: the summaries a formula may name, in whose terms it is parsed (the summaries
    // dialog passes its working copy); Control: the summary being defined, one of Settings;
    // Functions: the grid's function definitions (the ones offered to the user are listed).
    // All three must outlive the window.
    TfmFormula(const TSummarySettings& settings, const TSummaryInfo& control,
               const TFunctionDefs& functions, QWidget* parent = nullptr);
    ~TfmFormula() override;

    // Runs the window on Control's formula; the text accepted (it parsed), or nothing when
    // the window was cancelled.
    static std::optional<QString> ShowFormulaWindow(QWidget* parent,
                                                    const TSummarySettings& settings,
                                                    const TSummaryInfo& control,
                                                    const TFunctionDefs& functions);

    QString Formula() const;
    // Puts Formula into the box with all of it selected.
    void SetFormula(const QString& formula);
    // The reference a tree item stands for, in place of the box's selection.
    void InsertReference(const QTreeWidgetItem* item);

    QPlainTextEdit* FormulaEdit() const { return FEdit; }
    QTreeWidget* Tree() const { return FTree; }
    QLabel* ErrorLabel() const { return FError; }
    QPushButton* OkButton() const { return FOk; }
    TFormulaHighlighter* Highlighter() const { return FHighlighter; }

    // OK: closes with the text when it parses; otherwise shows the error and stays.
    void accept() override;

private:
    const TSummarySettings& FSettings;
    const TSummaryInfo& FControl;
    QPlainTextEdit* FEdit = nullptr;
    QTreeWidget* FTree = nullptr;
    QLabel* FError = nullptr;
    QPushButton* FOk = nullptr;
    TFormulaHighlighter* FHighlighter = nullptr;
};

} // namespace kv
