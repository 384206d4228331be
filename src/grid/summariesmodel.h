#pragma once
// The logic of the summaries dialog (TfmAggregates), without widgets: a working copy of a
// grid's summary settings shown as a three-level tree (summaries, the aggregate functions
// offered for each, the sub-functions offered for each function), the properties of the node
// chosen (number formats, the formula of a calculated summary), calculated summaries added
// and deleted, summaries reordered. Save (OK) writes the copy into the grid's settings in one
// step (TSummarySettings::SaveChanges); a model dropped without Save (Cancel) leaves the grid's
// settings as they were.
//
// Check boxes are the entries' visibility: a node is checked when its summary, function or
// sub-function is visible. Visibility is derived upwards (a function is visible when one of
// its sub-functions is, a summary when one of its functions is), so checking or clearing one
// node shows the cascades at once: clearing the last sub-function of a function clears the
// function and, when it was the last, the summary; checking a summary whose functions are all
// hidden shows its sum with the plain value.

#include "engine/summarysettings.h"
#include "foundation/enumerations.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kv {

class TGridInfo;

enum TSummaryNodeKind { snSummary, snFunction, snSubFunction };

// Pictures of the nodes: 0 a summary, 1 a function, 2 a calculated summary (and the user
// sub-functions), 3 + n sub-function n for n <= 8 (sstValue = 0).
enum : int { kSummaryPicture = 0, kFunctionPicture = 1, kCalculatorPicture = 2, kSubPicture = 3 };

class TSummaryNode {
public:
    TSummaryNodeKind Kind() const { return FKind; }
    // The entry of the working copy the node belongs to (for every kind).
    TSummaryInfo* Summary() const { return FSummary; }
    TFunction Function() const { return FFunction; }
    TSubFunction SubFunction() const { return FSubFunction; }
    const QString& Caption() const { return FCaption; }
    int Picture() const { return FPicture; }
    TSummaryNode* Parent() const { return FParent; }
    int ChildCount() const { return static_cast<int>(FChildren.size()); }
    TSummaryNode* Child(int row) const { return FChildren[static_cast<size_t>(row)].get(); }
    int Row() const { return FRow; }
    bool IsRoot() const { return FParent == nullptr; }

private:
    friend class TSummariesModel;
    TSummaryNodeKind FKind = snSummary;
    TSummaryInfo* FSummary = nullptr;
    TFunction FFunction = stSum;
    TSubFunction FSubFunction = sstValue;
    QString FCaption;
    int FPicture = kSummaryPicture;
    TSummaryNode* FParent = nullptr;
    std::vector<std::unique_ptr<TSummaryNode>> FChildren;
    int FRow = 0;
};

// Told of every change of the tree. Rows are those of the summary nodes (the top level).
class ISummariesModelListener {
public:
    virtual ~ISummariesModelListener() = default;
    virtual void BeginInsertSummary(int /*row*/) {}
    virtual void EndInsertSummary() {}
    virtual void BeginRemoveSummary(int /*row*/) {}
    virtual void EndRemoveSummary() {}
    // The summary at From goes before the one at Before (positions before the move).
    virtual void BeginMoveSummary(int /*from*/, int /*before*/) {}
    virtual void EndMoveSummary() {}
    virtual void ChecksChanged() {}
};

class TSummariesModel {
public:
    // The properties panel the chosen node shows.
    enum TPanel { ppNone, ppSummary, ppSubFunction };

    // Numbers the grid's entries (ID := position), copies them and fills the tree. The grid
    // must outlive the model.
    explicit TSummariesModel(TGridInfo& grid);
    ~TSummariesModel();
    TSummariesModel(const TSummariesModel&) = delete;
    TSummariesModel& operator=(const TSummariesModel&) = delete;

    TGridInfo& Grid() const { return FGrid; }
    TSummarySettings& Work() { return *FWork; }
    TSummaryNode& Root() { return FRoot; }
    // Not owned; each must outlive the model or remove itself.
    void AddListener(ISummariesModelListener* listener);
    void RemoveListener(ISummariesModelListener* listener);

    // ---- Check boxes ----
    bool Checked(const TSummaryNode& node) const;
    void SetChecked(TSummaryNode* node, bool checked);
    // Every node checked / cleared, in tree order.
    void SelectAll();
    void SelectNone();
    // Every sub-function node flipped; functions and summaries follow.
    void Invert();

    // ---- Properties ----
    // The node whose properties are shown (null: none). A summary node and a function node
    // show their summary's panel, a sub-function node its own; any other node (a summary or
    // function without children) and no node show none.
    void Select(TSummaryNode* node);
    TSummaryNode* Selected() const { return FSelected; }
    TPanel Panel() const { return FPanel; }
    // The summary of the summary panel (null on the others).
    TSummaryInfo* PanelSummary() const { return FPanel == ppSummary ? FPanelSummary : nullptr; }
    // "Удалить вычисляемый показатель" applies: the panel's summary is calculated.
    bool CanDelete() const;
    // The format the panel edits: the summary's default format or the sub-function's.
    QString Format() const;
    // A sub-function takes the format. A summary takes it as its default format, and so does
    // every sub-function format of it that equalled its default when it was chosen; the others
    // keep theirs (typing a format through intermediate texts never catches a format that
    // merely equals one of them).
    void SetFormat(const QString& format);
    // The format box's choices: Current, "#,##0.00", "#,##0", both again with the locale's
    // currency symbol (quoted, where the locale puts it, with or without a blank), "#,##0 kg",
    // "#,##0 ft".
    static QStringList FormatChoices(const QString& current, const QLocale& locale = QLocale());
    // 1234567.089 in Format.
    static QString FormatExample(const QString& format, const QLocale& locale = QLocale());

    // ---- Formulas ----
    // The display names a formula may name (the working copy's) and the function names.
    QStringList SummaryNames() const;
    QStringList FunctionNames() const;
    // The formula of a calculated summary is faulty: the colouring finds an unknown name or
    // unbalanced parentheses, or it does not parse.
    bool FormulaError(const TSummaryInfo& summary) const;
    // The formula the editor accepted.
    void SetFormula(TSummaryInfo& summary, const QString& formula);

    // ---- Calculated summaries ----
    // A new calculated summary named Name (formula "0", the sum with its plain value shown)
    // at the end of the tree, chosen. Null when Name is exactly "Без имени" (the prompt's
    // text, also what a cancelled prompt gives) or, with Error set to the catalogue's
    // message, when it is the display or field name of another summary (without regard to
    // case); an empty name is accepted.
    TSummaryNode* AddCalculated(const QString& name, QString* error = nullptr);
    // Removes the panel's calculated summary with its node and chooses the next summary (the
    // one before when it was the last, none when the tree is empty); the node chosen.
    TSummaryNode* DeleteSelected();

    // ---- Order ----
    // Two different summary nodes: the dragged one goes just before the target, in the tree
    // and in the working copy.
    bool CanMove(const TSummaryNode* dragged, const TSummaryNode* target) const;
    bool Move(TSummaryNode* dragged, TSummaryNode* target);

    // ---- OK ----
    // The working copy into the grid's settings (added, changed, removed and reordered
    // entries matched by ID); the grid rebuilds or re-lays out its pivot once.
    void Save();

private:
    class TWorkOwner;
    void fill();
    std::unique_ptr<TSummaryNode> makeSummaryNode(TSummaryInfo& summary, int row);
    void checksChanged();

    TGridInfo& FGrid;
    std::unique_ptr<TWorkOwner> FOwner;
    std::unique_ptr<TSummarySettings> FWork;
    std::vector<ISummariesModelListener*> FListeners;
    TSummaryNode FRoot;
    TSummaryNode* FSelected = nullptr;
    TPanel FPanel = ppNone;
    TSummaryInfo* FPanelSummary = nullptr;
    TSubFunctionInfo* FPanelSubFunction = nullptr;
    // The sub-function formats of the panel's summary that equalled its default format when
    // it was chosen (function * kSubFunctionCount + sub-function).
    std::vector<bool> FCarried;
};

} // namespace kv
