/*
 * Edits a grid's summary settings on a private working copy and mirrors that copy as a tree of
 * nodes pointing into its entries. Tree row and position in the copy always agree, so adding,
 * deleting and moving change both between a Begin and an End notification. Choosing a node decides
 * which summary or sub-function the format methods act on, so selection has to come before reading
 * or writing a format. Check states are not stored in the nodes but read from the entries on
 * demand. The edits reach the grid only through the final save.
 */
#include "grid/summariesmodel.h"

#include "engine/formulaparser.h"
#include "engine/functiondefs.h"
#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "grid/formulacolouring.h"
#include "view/pivotinfo.h"

#include <algorithm>
#include <map>

namespace kv {

namespace {

// Flattens a function and sub-function pair row by row: function 1, sub-function 0 lands at
// kSubFunctionCount, directly after the last entry of function 0. Both FCarried and the formats
// kept in SetFormat use this layout.
inline size_t carriedIndex(int function, int subFunction) {
    return static_cast<size_t>(function * kSubFunctionCount + subFunction);
}

// Locales often separate amount and currency symbol with a no-break space (U+00A0) or a narrow one
// (U+202F), so testing for the plain space alone would miss the gap.
bool isBlank(QChar c) {
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

} // namespace

// The working copy names the grid's functions as the grid does (formulas refer to them by
// name) and tells nobody of its changes.
class TSummariesModel::TWorkOwner : public ISummarySettingsOwner {
public:
    explicit TWorkOwner(const TGridInfo& grid) : FGrid(grid) {}
    void SummarySettingsChanged(bool) override {}
    QString SummaryFunctionDisplayName(int function) const override {
        // Read from the live grid at each call, which is one reason why the grid must outlive the
        // model.
        return FGrid.SummarySettings().FormulaSummaries().FunctionDisplayName(function);
    }

private:
    const TGridInfo& FGrid;
};

// FWork receives a raw pointer to FOwner, so FOwner must stay declared before FWork: it is then
// built first and destroyed last.
TSummariesModel::TSummariesModel(TGridInfo& grid)
    : FGrid(grid), FOwner(std::make_unique<TWorkOwner>(grid)),
      FWork(std::make_unique<TSummarySettings>(FOwner.get())) {
    TSummarySettings& settings = grid.SummarySettings();
    // The numbering must precede the copying, because saving later pairs the copy's entries with
    // the grid's by ID.
    for (int i = 0; i < settings.Count(); ++i)
        settings[i].SetID(i);
    FWork->Assign(settings);
    fill();
}

// Defined here because TWorkOwner is only declared in the header, and unique_ptr needs the
// complete type to delete it.
TSummariesModel::~TSummariesModel() = default;

void TSummariesModel::AddListener(ISummariesModelListener* listener) {
    // Null and repeated registrations are ignored, so one listener never gets the same Begin or
    // End call twice, which an item model could not take.
    if (listener && std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end())
        FListeners.push_back(listener);
}

void TSummariesModel::RemoveListener(ISummariesModelListener* listener) {
    FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), listener), FListeners.end());
}

// ---- The tree ----

std::unique_ptr<TSummaryNode> TSummariesModel::makeSummaryNode(TSummaryInfo& summary, int row) {
    auto node = std::make_unique<TSummaryNode>();
    node->FKind = snSummary;
    node->FSummary = &summary;
    node->FCaption = summary.DisplayName();
    node->FPicture = summary.Calculated() ? kCalculatorPicture : kSummaryPicture;
    // Nodes keep the address of the FRoot member; a model that could be copied or moved would
    // leave them pointing into the old one.
    node->FParent = &FRoot;
    node->FRow = row;
    const TFunctionDefs& functions = FGrid.FunctionDefs();
    const TSubFunctionDefs& subFunctions = FGrid.SubFunctionDefs();
    // A calculated summary offers only its sum.
    const int functionCount = summary.Calculated() ? std::min(1, functions.Count())
                                                   : std::min(functions.Count(), kFunctionCount);
    for (int f = 0; f < functionCount; ++f) {
        // Functions the user may not choose get no node, so a child's row is not its function
        // number. With functions 0 and 2 allowed and 1 not, function 2 sits in row 1; use
        // FFunction, never FRow, to reach the entry.
        if (!functions[f].fUserAllowed)
            continue;
        auto fn = std::make_unique<TSummaryNode>();
        fn->FKind = snFunction;
        fn->FSummary = &summary;
        fn->FFunction = static_cast<TFunction>(f);
        fn->FCaption = functions[f].fDisplayName;
        fn->FPicture = kFunctionPicture;
        fn->FParent = node.get();
        // Taken before the node is appended, so the current child count is exactly the row it will
        // get.
        fn->FRow = node->ChildCount();
        for (int s = 0; s < std::min(subFunctions.Count(), kSubFunctionCount); ++s) {
            if (!subFunctions[s].fUserAllowed)
                continue;
            auto sub = std::make_unique<TSummaryNode>();
            sub->FKind = snSubFunction;
            sub->FSummary = &summary;
            sub->FFunction = fn->FFunction;
            sub->FSubFunction = static_cast<TSubFunction>(s);
            sub->FCaption = subFunctions[s].fDisplayName;
            // Sub-functions up to sstCumulativeSumByCol have pictures of their own, counted from
            // 3: sub-function 0 gets 3, sub-function 2 gets 5. Later ones share the calculator
            // picture.
            sub->FPicture = s <= sstCumulativeSumByCol ? kSubPicture + s : kCalculatorPicture;
            sub->FParent = fn.get();
            sub->FRow = fn->ChildCount();
            fn->FChildren.push_back(std::move(sub));
        }
        node->FChildren.push_back(std::move(fn));
    }
    return node;
}

void TSummariesModel::fill() {
    // Destroys every node, so no selection may be held at this point; the constructor, its only
    // caller, runs it before anything is chosen.
    FRoot.FChildren.clear();
    for (int i = 0; i < FWork->Count(); ++i)
        FRoot.FChildren.push_back(makeSummaryNode((*FWork)[i], i));
}

// ---- Check boxes ----

bool TSummariesModel::Checked(const TSummaryNode& node) const {
    if (node.IsRoot())
        return false;
    const TSummaryInfo& s = *node.FSummary;
    switch (node.FKind) {
    case snSummary:
        return s.Visible();
    case snFunction:
        return s.Function(node.FFunction).Visible();
    case snSubFunction:
        return s.Function(node.FFunction).SubFunction(node.FSubFunction).Visible();
    }
    return false;
}

void TSummariesModel::SetChecked(TSummaryNode* node, bool checked) {
    if (!node || node->IsRoot())
        return;
    TSummaryInfo& s = *node->FSummary;
    switch (node->FKind) {
    case snSummary:
        s.SetVisible(checked);
        break;
    case snFunction:
        s.GetFunctions(node->FFunction).SetVisible(checked);
        break;
    case snSubFunction:
        s.GetFunctions(node->FFunction).SubFunction(node->FSubFunction).SetVisible(checked);
        break;
    }
    // One change can cascade to parents and children, so listeners are told that checks changed in
    // general, not which node did.
    checksChanged();
}

void TSummariesModel::checksChanged() {
    for (auto* l : FListeners)
        l->ChecksChanged();
}

namespace {

// Visits parents before their children and leaves out the root itself, whose Summary() is null;
// the callbacks rely on that and dereference it unchecked.
template <class Fn> void forEachNode(TSummaryNode& root, Fn fn) {
    for (int i = 0; i < root.ChildCount(); ++i) {
        TSummaryNode* n = root.Child(i);
        fn(*n);
        forEachNode(*n, fn);
    }
}

} // namespace

void TSummariesModel::SelectAll() {
    forEachNode(FRoot, [&](TSummaryNode& n) {
        TSummaryInfo& s = *n.Summary();
        if (n.Kind() == snSummary)
            s.SetVisible(true);
        else if (n.Kind() == snFunction)
            s.GetFunctions(n.Function()).SetVisible(true);
        else
            s.GetFunctions(n.Function()).SubFunction(n.SubFunction()).SetVisible(true);
    });
    checksChanged();
}

void TSummariesModel::SelectNone() {
    forEachNode(FRoot, [&](TSummaryNode& n) {
        TSummaryInfo& s = *n.Summary();
        if (n.Kind() == snSummary)
            s.SetVisible(false);
        else if (n.Kind() == snFunction)
            s.GetFunctions(n.Function()).SetVisible(false);
        else
            s.GetFunctions(n.Function()).SubFunction(n.SubFunction()).SetVisible(false);
    });
    checksChanged();
}

void TSummariesModel::Invert() {
    forEachNode(FRoot, [&](TSummaryNode& n) {
        // Only the leaves are flipped, since function and summary visibility follows from them;
        // flipping the parents as well would cascade into leaves already handled.
        if (n.Kind() != snSubFunction)
            return;
        TSubFunctionInfo& sub =
            n.Summary()->GetFunctions(n.Function()).SubFunction(n.SubFunction());
        sub.SetVisible(!sub.Visible());
    });
    checksChanged();
}

// ---- Properties ----

void TSummariesModel::Select(TSummaryNode* node) {
    // The root counts as no selection. Panel pointers and carried flags are reset first, so
    // nothing from the previous node survives on the paths that set no panel.
    FSelected = node && !node->IsRoot() ? node : nullptr;
    FPanel = ppNone;
    FPanelSummary = nullptr;
    FPanelSubFunction = nullptr;
    FCarried.clear();
    if (!FSelected)
        return;
    if (FSelected->ChildCount() > 0) {
        FPanel = ppSummary;
        FPanelSummary = FSelected->FSummary;
        const TSummaryInfo& s = *FPanelSummary;
        // The flags are fixed at selection time. Recomputing them on each keystroke would capture
        // a sub-function whose own format happens to equal a half-typed text.
        FCarried.assign(carriedIndex(kFunctionCount, 0), false);
        for (int f = 0; f < kFunctionCount; ++f)
            for (int j = 0; j < kSubFunctionCount; ++j)
                FCarried[carriedIndex(f, j)] = s.Function(static_cast<TFunction>(f))
                                                   .SubFunction(static_cast<TSubFunction>(j))
                                                   .FormatString() == s.DefaultFormat();
    } else if (FSelected->FKind == snSubFunction) {
        FPanel = ppSubFunction;
        FPanelSummary = FSelected->FSummary;
        FPanelSubFunction =
            &FPanelSummary->GetFunctions(FSelected->FFunction).SubFunction(FSelected->FSubFunction);
    }
}

bool TSummariesModel::CanDelete() const {
    // Also true when a function node of a calculated summary is chosen, as it shows the summary's
    // panel. A calculated summary without child nodes shows no panel and so does not qualify.
    return FPanel == ppSummary && FPanelSummary && FPanelSummary->Calculated();
}

QString TSummariesModel::Format() const {
    if (FPanel == ppSummary)
        return FPanelSummary->DefaultFormat();
    if (FPanel == ppSubFunction)
        return FPanelSubFunction->FormatString();
    return {};
}

void TSummariesModel::SetFormat(const QString& format) {
    if (FPanel == ppSubFunction) {
        FPanelSubFunction->SetFormatString(format);
        return;
    }
    if (FPanel != ppSummary)
        return;
    TSummaryInfo& s = *FPanelSummary;
    // A calculated summary has (and keeps) only its sum's formats.
    const int functions = s.Calculated() ? 1 : kFunctionCount;
    // All formats are copied before the default changes, so the loop below can restore those not
    // carried, whatever SetDefaultFormat does to them. The push order matches carriedIndex.
    std::vector<QString> kept;
    for (int f = 0; f < functions; ++f)
        for (int j = 0; j < kSubFunctionCount; ++j)
            kept.push_back(s.Function(static_cast<TFunction>(f))
                               .SubFunction(static_cast<TSubFunction>(j))
                               .FormatString());
    s.SetDefaultFormat(format);
    for (int f = 0; f < functions; ++f)
        for (int j = 0; j < kSubFunctionCount; ++j)
            s.GetFunctions(static_cast<TFunction>(f))
                .SubFunction(static_cast<TSubFunction>(j))
                .SetFormatString(FCarried[carriedIndex(f, j)] ? format : kept[carriedIndex(f, j)]);
}

QStringList TSummariesModel::FormatChoices(const QString& current, const QLocale& locale) {
    const QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
    bool before = false, blank = false;
    if (!symbol.isEmpty()) {
        // A formatted sample reveals where the locale puts the symbol. "$1.00" has it at position
        // 0 with a digit next, giving "$"#,##0.00; "1,00 €" has it at the end after a blank,
        // giving #,##0.00 "€". If the symbol is not found, it goes last without a gap.
        const QString sample = locale.toCurrencyString(1.0, symbol);
        const qsizetype at = sample.indexOf(symbol);
        before = at == 0;
        if (before)
            blank = sample.size() > symbol.size() && isBlank(sample[symbol.size()]);
        else
            blank = at > 0 && isBlank(sample[at - 1]);
    }
    // The symbol is quoted text in the pattern: "р." or "kr." would otherwise bring a second
    // decimal point.
    const QChar quote = symbol.contains(u'"') ? u'\'' : u'"';
    const QString quoted = quote + symbol + quote;
    auto currency = [&](const QString& picture) {
        // Without a currency symbol the two currency choices equal the plain ones, so the list
        // keeps its length and order.
        if (symbol.isEmpty())
            return picture;
        const QString gap = blank ? QStringLiteral(" ") : QString();
        return before ? quoted + gap + picture : picture + gap + quoted;
    };
    return {current,
            QStringLiteral("#,##0.00"),
            QStringLiteral("#,##0"),
            currency(QStringLiteral("#,##0.00")),
            currency(QStringLiteral("#,##0")),
            QStringLiteral("#,##0 kg"),
            QStringLiteral("#,##0 ft")};
}

QString TSummariesModel::FormatExample(const QString& format, const QLocale& locale) {
    return FormatFloat(format, 1234567.089, locale);
}

// ---- Formulas ----

QStringList TSummariesModel::SummaryNames() const {
    QStringList names;
    for (int i = 0; i < FWork->Count(); ++i)
        names << (*FWork)[i].DisplayName();
    return names;
}

QStringList TSummariesModel::FunctionNames() const {
    QStringList names;
    // Lists all functions, including those the user may not choose and which have no node in the
    // tree.
    for (int f = 0; f < kFunctionCount; ++f)
        names << FWork->FormulaSummaries().FunctionDisplayName(f);
    return names;
}

bool TSummariesModel::FormulaError(const TSummaryInfo& summary) const {
    if (!summary.Calculated())
        return false;
    // The colouring is asked first; only a formula it accepts goes on to the parser.
    if (ColourFormula(summary.Formula(), SummaryNames(), FunctionNames()).Error)
        return true;
    try {
        // The parser object is built only to see whether it throws. The summary must be an entry
        // of the working copy, since its position there is passed along.
        TFormulaParser(summary.Formula(), FWork->FormulaSummaries(), FWork->IndexOf(&summary));
    } catch (const Exception&) {
        return true;
    }
    return false;
}

void TSummariesModel::SetFormula(TSummaryInfo& summary, const QString& formula) {
    summary.SetFormula(formula);
}

// ---- Calculated summaries ----

TSummaryNode* TSummariesModel::AddCalculated(const QString& name, QString* error) {
    // Cleared up front so that a caller can tell the two null results apart: the text stays empty
    // for the default name and is filled for a duplicate.
    if (error)
        error->clear();
    if (name == GetMessageText(kvaDefaultSummaryName))
        return nullptr;
    // Formulas refer to summaries by name and value sorting by field name: a second summary
    // of the same name would take the other's place.
    if (!name.isEmpty())
        for (int i = 0; i < FWork->Count(); ++i)
            if ((*FWork)[i].SameName(name)) {
                if (error)
                    *error = kv::Format(GetMessageText(kvSummaryAlreadyExistsError), {name});
                return nullptr;
            }
    const int row = FWork->Count();
    TSummaryInfo& s = FWork->Add(); // not bound to a cube summary: calculated, ID -9999
    s.SetFieldName(name);
    s.SetDisplayName(name);
    s.SetFormula(QStringLiteral("0"));
    s.SetDefaultFormat(QStringLiteral("0.00"));
    s.ApplyDefaults();
    // The entry is completely set up before listeners hear of it, and the node is appended between
    // Begin and End, as an item model requires of row insertions.
    for (auto* l : FListeners)
        l->BeginInsertSummary(row);
    FRoot.FChildren.push_back(makeSummaryNode(s, row));
    TSummaryNode* node = FRoot.FChildren.back().get();
    // The node, its first function and that function's first sub-function are checked.
    s.SetVisible(false);
    if (node->ChildCount() > 0 && node->Child(0)->ChildCount() > 0)
        s.GetFunctions(node->Child(0)->Function())
            .SubFunction(node->Child(0)->Child(0)->SubFunction())
            .SetVisible(true);
    else
        s.SetVisible(true);
    for (auto* l : FListeners)
        l->EndInsertSummary();
    // Comes after EndInsertSummary, when listeners already know the new row.
    Select(node);
    return node;
}

TSummaryNode* TSummariesModel::DeleteSelected() {
    if (!CanDelete())
        return FSelected;
    TSummaryInfo* doomed = FPanelSummary;
    const int row = FWork->IndexOf(doomed);
    // The copy pairs with the grid's entries by ID: removing an entry must not renumber the
    // others.
    std::map<const TSummaryInfo*, int> ids;
    for (int i = 0; i < FWork->Count(); ++i)
        ids[&(*FWork)[i]] = (*FWork)[i].ID();
    // Drops the pointers to the chosen node and its entry before both are destroyed; doomed and
    // row were saved for that reason.
    Select(nullptr);
    for (auto* l : FListeners)
        l->BeginRemoveSummary(row);
    FRoot.FChildren.erase(FRoot.FChildren.begin() + row);
    // Later nodes have moved up by one, and rows must be correct before EndRemoveSummary, when
    // listeners may ask for them.
    for (int i = 0; i < FRoot.ChildCount(); ++i)
        FRoot.FChildren[static_cast<size_t>(i)]->FRow = i;
    // The nodes pointing to the entry are already gone here. Restoring the IDs by address requires
    // that the remaining entries stay where they are in memory, as do the nodes' own pointers.
    FWork->RemoveSummary(doomed);
    for (int i = 0; i < FWork->Count(); ++i)
        (*FWork)[i].SetID(ids[&(*FWork)[i]]);
    for (auto* l : FListeners)
        l->EndRemoveSummary();
    TSummaryNode* next = nullptr;
    // The row now holds the following summary. Of three, deleting row 1 chooses the former row 2,
    // while deleting row 2 chooses row 1.
    if (row < FRoot.ChildCount())
        next = FRoot.Child(row);
    else if (FRoot.ChildCount() > 0)
        next = FRoot.Child(FRoot.ChildCount() - 1);
    Select(next);
    return next;
}

// ---- Order ----

bool TSummariesModel::CanMove(const TSummaryNode* dragged, const TSummaryNode* target) const {
    // Having the root as parent is what marks a summary node, so functions and sub-functions can
    // be neither dragged nor dropped on.
    return dragged && target && dragged != target && dragged->FParent == &FRoot &&
           target->FParent == &FRoot;
}

bool TSummariesModel::Move(TSummaryNode* dragged, TSummaryNode* target) {
    if (!CanMove(dragged, target))
        return false;
    const int from = dragged->FRow;
    const int before = target->FRow;
    // Nothing would change, so listeners are not called; Qt's beginMoveRows also rejects such a
    // move. The result is still true, as the requested order holds.
    if (before == from + 1)
        return true; // already just before the target
    // Taking the node out shifts later rows up by one. Moving row 0 before row 3 therefore inserts
    // at 2, whereas moving row 3 before row 1 inserts at 1. Listeners get the untouched position,
    // the tree and the copy the adjusted one.
    const int to = from < before ? before - 1 : before;
    for (auto* l : FListeners)
        l->BeginMoveSummary(from, before);
    auto node = std::move(FRoot.FChildren[static_cast<size_t>(from)]);
    FRoot.FChildren.erase(FRoot.FChildren.begin() + from);
    FRoot.FChildren.insert(FRoot.FChildren.begin() + to, std::move(node));
    for (int i = 0; i < FRoot.ChildCount(); ++i)
        FRoot.FChildren[static_cast<size_t>(i)]->FRow = i;
    FWork->Move(from, to);
    for (auto* l : FListeners)
        l->EndMoveSummary();
    return true;
}

// ---- OK ----

void TSummariesModel::Save() {
    FWork->SaveChanges(FGrid.SummarySettings());
}

} // namespace kv
