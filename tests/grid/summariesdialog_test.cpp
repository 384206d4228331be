// The summaries dialog: its model on a small cube (the tree, the visibility cascades, formats,
// calculated summaries, reordering, OK and Cancel), then the real dialog under the offscreen
// platform.
#include "engine/functiondefs.h"
#include "engine/summarysettings.h"
#include "foundation/messages.h"
#include "foundation/taggedstream.h"
#include "grid/summariesdialog.h"
#include "grid/summariesmodel.h"
#include "support/viewfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// Everything the settings hold that the user sees, as text: per entry its names, kind,
// formula, default format and every visible sub-function with its format.
QString Snapshot(const TSummarySettings& settings) {
    QStringList out;
    for (int i = 0; i < settings.Count(); ++i) {
        const TSummaryInfo& s = settings[i];
        // The summary's ID is left out, so two snapshots compare equal when names, formulas,
        // formats, visibility and order agree.
        QString line = s.DisplayName() + "|" + s.FieldName() + "|" +
                       (s.Calculated() ? "calc " + s.Formula() : QString("plain")) + "|" +
                       s.DefaultFormat() + "|";
        for (int f = 0; f < kFunctionCount; ++f)
            for (int j = 0; j < kSubFunctionCount; ++j) {
                const TSubFunctionInfo& sub = s.Function(TFunction(f)).SubFunction(TSubFunction(j));
                // The format goes in for hidden sub-functions as well, and only the plus sign
                // marks a visible one. A stray change to a hidden format therefore also breaks the
                // comparison.
                line += sub.FormatString() + (sub.Visible() ? "+" : "") + ";";
            }
        out << line;
    }
    return out.join("\n");
}

// Captions of the summary nodes, "-" before unchecked ones.
QString Summaries(TSummariesModel& m) {
    QStringList out;
    for (int i = 0; i < m.Root().ChildCount(); ++i) {
        const TSummaryNode& n = *m.Root().Child(i);
        // An unnamed summary still takes its place in the list, so empty captions show up as
        // neighbouring commas in the expected text.
        out << (m.Checked(n) ? "" : "-") + n.Caption();
    }
    return out.join(",");
}

// The checked functions and sub-functions of a summary node: "Сумма(Функция)" and so on.
QString CheckedBelow(TSummariesModel& m, const TSummaryNode& summary) {
    QStringList out;
    for (int i = 0; i < summary.ChildCount(); ++i) {
        const TSummaryNode& f = *summary.Child(i);
        QStringList subs;
        for (int j = 0; j < f.ChildCount(); ++j)
            if (m.Checked(*f.Child(j)))
                subs << f.Child(j)->Caption();
        // A function is listed when either it or one of its sub-functions is checked. If the two
        // levels disagreed, the text would show it, for example as a name with empty parentheses.
        if (m.Checked(f) || !subs.isEmpty())
            out << f.Caption() + "(" + subs.join(",") + ")";
    }
    return out.join(",");
}

// Finds the node by its function, not by its row, because functions that are not allowed have no
// node and shift the rows after them. Returns null when the function is not offered, which tests
// also use to prove its absence.
TSummaryNode* FunctionNode(TSummaryNode* summary, TFunction function) {
    for (int i = 0; i < summary->ChildCount(); ++i)
        if (summary->Child(i)->Function() == function)
            return summary->Child(i);
    return nullptr;
}

// Returns null when either the function or the sub-function is not offered; the loop condition
// covers a missing function node.
TSummaryNode* SubNode(TSummaryNode* summary, TFunction function, TSubFunction sub) {
    TSummaryNode* f = FunctionNode(summary, function);
    for (int i = 0; f && i < f->ChildCount(); ++i)
        if (f->Child(i)->SubFunction() == sub)
            return f->Child(i);
    return nullptr;
}

// Holds a sample grid with two plain summaries, Amount and Qty, and a model opened on it on
// demand. Changes go to the model's working copy, reached through Work(), and get to settings()
// only with Save(), so tests compare the two sides.
class SummariesModel : public ::testing::Test {
public:
    SummariesModel() {
        // The default locale belongs to the whole process. The dialog tests depend on it for their
        // decimal comma and non-breaking group separators.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        settings().BeginUpdate();
        // Gives both summaries a known default format, which later tests expect to find and which
        // decides what formats follow a change of the default.
        for (int i = 0; i < settings().Count(); ++i)
            settings()[i].SetDefaultFormat(QStringLiteral("0.00"));
        settings().EndUpdate();
    }
    TSummarySettings& settings() { return sales.grid.SummarySettings(); }
    // Replaces any earlier model with one built from the settings as they are now. Tests prepare
    // the settings before calling it and look up their nodes again afterwards.
    TSummariesModel& Open() {
        model = std::make_unique<TSummariesModel>(sales.grid);
        return *model;
    }
    // Goes by the current row in the tree, so after a move, an addition or a deletion the same
    // number can mean another summary.
    TSummaryNode* S(int row) { return model->Root().Child(row); }

    // Declared before the model so that it is destroyed after it, as the model is built on this
    // grid.
    TSalesGrid sales;
    std::unique_ptr<TSummariesModel> model;
};

} // namespace

// The calculated summary and both permissions are set before Open(), so the tree is built with
// them in force.
TEST_F(SummariesModel, TreeOffersTheAllowedFunctionsAndOnlyTheSumOfACalculatedSummary) {
    settings().AddSummary("Calc", "\"Amount\"*2");
    sales.grid.FunctionDefs()[stMedian].fUserAllowed = false;
    sales.grid.SubFunctionDefs()[sstRankByCol].fUserAllowed = false;
    Open();
    ASSERT_EQ(Summaries(*model), "Amount,Qty,Calc");
    EXPECT_EQ(S(0)->Picture(), kSummaryPicture);
    EXPECT_EQ(S(2)->Picture(), kCalculatorPicture);
    EXPECT_EQ(S(0)->ChildCount(), 10); // eleven functions, the median not offered
    EXPECT_EQ(FunctionNode(S(0), stMedian), nullptr);
    EXPECT_EQ(S(0)->Child(0)->Picture(), kFunctionPicture);
    EXPECT_EQ(S(0)->Child(0)->ChildCount(), 8); // nine sub-functions, one not offered
    EXPECT_EQ(SubNode(S(0), stSum, sstRankByCol), nullptr);
    // The sub-function pictures lie in one run starting at kSubPicture, in the order of the enum.
    EXPECT_EQ(SubNode(S(0), stSum, sstCumulativeSumByCol)->Picture(),
              kSubPicture + int(sstCumulativeSumByCol));
    ASSERT_EQ(S(2)->ChildCount(), 1);
    EXPECT_EQ(S(2)->Child(0)->Function(), stSum);
    EXPECT_EQ(S(2)->Child(0)->Caption(), sales.grid.FunctionDefs()[stSum].fDisplayName);
}

// Only sub-functions carry a visibility of their own here; the checks of functions and summaries
// are expected to follow from what is below them.
TEST_F(SummariesModel, ChecksCascadeThroughTheDerivedVisibility) {
    Open();
    TSummaryNode* amount = S(0);
    ASSERT_EQ(CheckedBelow(*model, *amount), "Сумма(Функция)");
    // Clearing the last sub-function clears its function and, the last one, the summary.
    model->SetChecked(SubNode(amount, stSum, sstValue), false);
    EXPECT_FALSE(model->Checked(*FunctionNode(amount, stSum)));
    EXPECT_EQ(Summaries(*model), "-Amount,Qty");
    // Checking a summary whose functions are all hidden shows its sum with the value.
    model->SetChecked(amount, true);
    EXPECT_EQ(CheckedBelow(*model, *amount), "Сумма(Функция)");
    // Checking a hidden function makes its value visible, as checking a hidden summary does with
    // its sum.
    model->SetChecked(FunctionNode(amount, stMax), true);
    EXPECT_EQ(CheckedBelow(*model, *amount), "Сумма(Функция),Максимальное(Функция)");

    // Invert acts on sub-functions only; functions and summaries follow.
    model->SelectNone();
    EXPECT_EQ(Summaries(*model), "-Amount,-Qty");
    // Leaves one sub-function visible in the whole tree, so that the inversion has something to
    // clear as well as something to set.
    model->SetChecked(SubNode(S(1), stCount, sstRankByRow), true);
    model->Invert();
    EXPECT_TRUE(model->Checked(*S(0)));
    EXPECT_TRUE(model->Checked(*SubNode(S(1), stSum, sstValue)));
    EXPECT_FALSE(model->Checked(*SubNode(S(1), stCount, sstRankByRow)));
    // The rank is now hidden, but the other sub-functions of the count were hidden before and are
    // visible now, so the function stays checked.
    EXPECT_TRUE(model->Checked(*FunctionNode(S(1), stCount)));
    model->SelectAll();
    for (int i = 0; i < S(0)->ChildCount(); ++i)
        for (int j = 0; j < S(0)->Child(i)->ChildCount(); ++j)
            EXPECT_TRUE(model->Checked(*S(0)->Child(i)->Child(j)));
}

TEST_F(SummariesModel, PanelsFollowTheChosenNode) {
    Open();
    // A new model has no chosen node; it is the dialog that chooses the first summary on opening.
    EXPECT_EQ(model->Panel(), TSummariesModel::ppNone);
    model->Select(S(0));
    EXPECT_EQ(model->Panel(), TSummariesModel::ppSummary);
    EXPECT_EQ(model->PanelSummary(), S(0)->Summary());
    EXPECT_FALSE(model->CanDelete());
    model->Select(FunctionNode(S(1), stAverage)); // a function stands for its summary
    EXPECT_EQ(model->PanelSummary(), S(1)->Summary());
    model->Select(SubNode(S(1), stAverage, sstRankByRow));
    EXPECT_EQ(model->Panel(), TSummariesModel::ppSubFunction);
    // The rank has its own format, not the summary's 0.00, so this shows that the panel reads from
    // the sub-function.
    EXPECT_EQ(model->Format(), "0");
    model->SetFormat("0.0");
    // With a sub-function chosen, SetFormat writes to that sub-function in the working copy. With
    // a summary chosen, the same call changes the default format.
    EXPECT_EQ(model->Work()[1].Function(stAverage).SubFunction(sstRankByRow).FormatString(), "0.0");
}

// Needs no grid, since both functions under test are static and take the locale as an argument.
// Each case checks the full list in order: the current format, two plain ones, two with currency,
// then the two units.
TEST(SummariesFormats, ChoicesPutTheQuotedCurrencySymbolWhereTheLocaleDoes) {
    struct Case {
        QLocale locale;
        const char* withDecimals;
        const char* whole;
        const char* example; // 1234567.089 in the currency choice with decimals
    } cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), "#,##0.00 \"₽\"", "#,##0 \"₽\"",
         "1 234 567,09 ₽"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "\"$\"#,##0.00", "\"$\"#,##0",
         "$1,234,567.09"},
        // A symbol with a point would bring a second decimal point without its quotes.
        {QLocale(QLocale::Danish, QLocale::Denmark), "#,##0.00 \"kr.\"", "#,##0 \"kr.\"",
         "1.234.567,09 kr."},
        {QLocale(QLocale::NorwegianBokmal, QLocale::Norway), "\"kr\" #,##0.00", "\"kr\" #,##0",
         "kr 1 234 567,09"},
    };
    for (const Case& c : cases) {
        const QStringList choices = TSummariesModel::FormatChoices("0.0", c.locale);
        // Stops here on a wrong size, because choices[3] is read below.
        ASSERT_EQ(choices.size(), 7) << c.locale.name().toStdString();
        EXPECT_EQ(choices,
                  QStringList({"0.0", "#,##0.00", "#,##0", QString::fromUtf8(c.withDecimals),
                               QString::fromUtf8(c.whole), "#,##0 kg", "#,##0 ft"}))
            << c.locale.name().toStdString();
        // Index 3 is the currency format with decimals. The sample 1234567.089 is rounded to two
        // places, which gives the 09 at the end of each expected text.
        QString example = TSummariesModel::FormatExample(choices[3], c.locale);
        // Some locales group digits with a non-breaking space; it is replaced so that the expected
        // texts can be written with ordinary ones.
        example.replace(QChar(0x00A0), u' ');
        EXPECT_EQ(example, QString::fromUtf8(c.example)) << c.locale.name().toStdString();
    }
    // The current format comes first even when it is one of the others.
    EXPECT_EQ(TSummariesModel::FormatChoices("#,##0", QLocale::c()).mid(0, 3),
              QStringList({"#,##0", "#,##0.00", "#,##0"}));
    EXPECT_EQ(TSummariesModel::FormatExample("#,##0.00", QLocale(QLocale::English)),
              "1,234,567.09");
}

// The default goes from 0.00 through 0.0 and 0 to 0.000. Formats that were 0.00 when the summary
// was chosen must follow all three steps. If equality were tested anew at each step, the ranks'
// own 0 would match the second one and wrongly end as 0.000.
TEST_F(SummariesModel, ADefaultFormatCarriesAlongOnlyTheFormatsThatEqualledIt) {
    Open();
    TSummaryInfo& amount = model->Work()[0];
    // Differs from the default of 0.00 before the summary is chosen, so it must come through the
    // changes untouched.
    amount.GetFunctions(stMax).SubFunction(sstValue).SetFormatString("#,##0");
    model->Select(S(0));
    // Typed a character at a time; "0" on the way must not catch the ranks' own "0".
    for (const char* text : {"0.0", "0", "0.000"})
        model->SetFormat(text);
    EXPECT_EQ(amount.DefaultFormat(), "0.000");
    EXPECT_EQ(amount.Function(stSum).SubFunction(sstValue).FormatString(), "0.000");
    EXPECT_EQ(amount.Function(stAverage).SubFunction(sstCumulativeSumByRow).FormatString(),
              "0.000");
    // The ranks and the count have a format of 0 from the start, equal to the default only in the
    // middle of the typing.
    EXPECT_EQ(amount.Function(stSum).SubFunction(sstRankByRow).FormatString(), "0");
    EXPECT_EQ(amount.Function(stCount).SubFunction(sstValue).FormatString(), "0");
    EXPECT_EQ(amount.Function(stMax).SubFunction(sstValue).FormatString(), "#,##0");
    EXPECT_EQ(amount.Function(stSum).SubFunction(sstPercentByRow).FormatString(), "0.0\"%\"");
    // Nothing reaches the grid before OK.
    EXPECT_EQ(settings()[0].DefaultFormat(), "0.00");
}

// The cases run in order on one model, and later ones depend on earlier ones. The prompt's own
// text is matched exactly and declined without a message, whereas clashes with existing names
// ignore case. So the last variant of that text is refused only because the second case has
// already added it.
TEST_F(SummariesModel, CalculatedSummariesAreAddedUnderNewNamesOnly) {
    Open();
    struct Case {
        const char* name;
        bool added;
        const char* error;
    } cases[] = {
        {"Без имени", false, ""}, // the prompt's own text, also a cancelled prompt
        {"без имени", true, ""},
        {"", true, ""},
        {"", true, ""}, // the empty name stays accepted
        {"amount", false, "Показатель \"amount\" уже существует"},
        {"Без Имени", false, "Показатель \"Без Имени\" уже существует"},
        {"Цена", true, ""},
    };
    for (const Case& c : cases) {
        // Starts as a non-empty text, so the cases that expect no message also prove that the call
        // clears it.
        QString error = "x";
        TSummaryNode* node = model->AddCalculated(QString::fromUtf8(c.name), &error);
        EXPECT_EQ(node != nullptr, c.added) << c.name;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.name;
    }
    // The two empty names appear as the gaps between the commas, which puts the last summary in
    // row 5.
    ASSERT_EQ(Summaries(*model), "Amount,Qty,без имени,,,Цена");
    TSummaryNode* price = S(5);
    EXPECT_EQ(model->Selected(), price);
    EXPECT_TRUE(model->CanDelete());
    EXPECT_EQ(price->ChildCount(), 1);
    EXPECT_EQ(CheckedBelow(*model, *price), "Сумма(Функция)");
    EXPECT_EQ(price->Summary()->Formula(), "0");
    // A summary added in the dialog has no ID of its own until Save() brings it into the grid.
    EXPECT_EQ(price->Summary()->ID(), kNoSummaryID);
    EXPECT_FALSE(model->FormulaError(*price->Summary()));
}

// References to summaries ignore case and may name a function after a point. A faulty formula is
// still stored, and FormulaError only reports on it.
TEST_F(SummariesModel, FormulasThatDoNotParseOrNameUnknownSummariesAreFaulty) {
    Open();
    TSummaryInfo& calc = *model->AddCalculated("Цена")->Summary();
    struct Case {
        const char* formula;
        bool faulty;
    } cases[] = {
        {"\"Amount\"/\"Qty\"", false},
        {"\"amount\".\"Максимальное\"*2", false},
        {"\"Нет\"*2", true},                          // unknown summary
        {"(\"Amount\"+1", true},                      // unbalanced parentheses
        {"\"Amount\"*-5", true},                      // coloured fine, does not parse
        {"\"Цена\"+1", true},                         // itself
        {"IF(\"Qty\">\"Amount\",\"Amount\")", false}, // "1," would be a number here
    };
    for (const Case& c : cases) {
        // Each case overwrites the formula of the same summary, so no result depends on the case
        // before it.
        model->SetFormula(calc, QString::fromUtf8(c.formula));
        EXPECT_EQ(model->FormulaError(calc), c.faulty) << c.formula;
    }
}

// A dropped summary lands directly before its target, whether it is dragged down or up. The tree,
// the working copy and, after Save(), the grid must all show the same order.
TEST_F(SummariesModel, DraggingReordersTheTreeAndTheSavedOrder) {
    settings().AddSummary("C", "1");
    Open();
    ASSERT_EQ(Summaries(*model), "Amount,Qty,C");
    // A summary can be dropped neither onto itself nor onto a function node.
    EXPECT_FALSE(model->CanMove(S(0), S(0)));
    EXPECT_FALSE(model->CanMove(S(0), FunctionNode(S(2), stSum)));
    ASSERT_TRUE(model->Move(S(0), S(2))); // the first onto the third: second
    EXPECT_EQ(Summaries(*model), "Qty,Amount,C");
    // The working copy is reordered together with the tree, so rows in the one match positions in
    // the other.
    EXPECT_EQ(model->Work()[1].DisplayName(), "Amount");
    model->Save();
    EXPECT_EQ(settings()[0].DisplayName(), "Qty");
    EXPECT_EQ(settings()[1].DisplayName(), "Amount");
    EXPECT_EQ(settings()[2].DisplayName(), "C");

    // The new model starts from the saved order Qty, Amount, C, so row 2 is C and row 0 is Qty.
    Open();
    ASSERT_TRUE(model->Move(S(2), S(0))); // the third onto the first: first
    EXPECT_EQ(Summaries(*model), "C,Qty,Amount");
    model->Save();
    EXPECT_EQ(settings()[0].DisplayName(), "C");
    EXPECT_EQ(settings()[2].DisplayName(), "Amount");
}

TEST_F(SummariesModel, DeletedSummariesLeaveTheGridOnlyOnOk) {
    settings().AddSummary("C", "1");
    // The order becomes C, Amount, Qty, which puts the calculated summary first and lets its
    // deletion test the choice of a following node.
    settings().Move(2, 0);
    // Kept to compare addresses after Save(): the grid must keep its own entry for Qty and not get
    // a new one in its place.
    TSummaryInfo* qty = settings().FindDisplayName("Qty");
    Open();
    // Added and deleted in the dialog: never reaches the grid.
    model->AddCalculated("Tmp");
    // Adding has already chosen the new node in row 3. Nothing follows it, so the choice falls
    // back to row 2.
    TSummaryNode* chosen = model->DeleteSelected();
    EXPECT_EQ(chosen, S(2)); // the one before it
    // The grid's own calculated summary, deleted: the next summary is chosen.
    model->Select(S(0));
    chosen = model->DeleteSelected();
    EXPECT_EQ(chosen, S(0));
    EXPECT_EQ(Summaries(*model), "Amount,Qty");
    // The grid still has all three entries, since the deletion has touched only the working copy.
    EXPECT_EQ(settings().Count(), 3);
    model->Save();
    ASSERT_EQ(settings().Count(), 2);
    EXPECT_EQ(settings()[0].DisplayName(), "Amount");
    // The grid's entries are the ones it had, matched by their IDs.
    EXPECT_EQ(&settings()[1], qty);
    EXPECT_EQ(settings()[1].DisplayName(), "Qty");
    // Deleting the last summary leaves nothing chosen.
    settings().AddSummary("D", "2");
    Open();
    model->Select(S(2));
    chosen = model->DeleteSelected();
    // D was in the last of three rows, so the choice goes to Qty in row 1.
    EXPECT_EQ(chosen, S(1));
    model->Select(nullptr);
    EXPECT_EQ(model->DeleteSelected(), nullptr); // nothing to delete
}

TEST_F(SummariesModel, CancelLeavesTheSettingsAndOkTellsTheGridOnce) {
    settings().AddSummary("C", "\"Amount\"*2");
    // Taken before the model opens, to be compared after every kind of change has been made and
    // dropped.
    const QString before = Snapshot(settings());
    Open();
    model->SelectAll();
    model->Select(S(0));
    model->SetFormat("#,##0");
    model->AddCalculated("New");
    model->Move(S(3), S(0));
    // The move has put New first, giving New, Amount, Qty, C, so index 3 is C, a summary that the
    // grid already has.
    model->SetFormula(model->Work()[3], "\"Qty\"+1");
    // Cancelling needs no call of its own: destroying the model without Save() drops the working
    // copy.
    model.reset(); // Cancel
    EXPECT_EQ(Snapshot(settings()), before);

    TEventRecorder events;
    sales.grid.AddLinkedControl(&events);
    // Drops whatever linking the recorder may have caused, so that the count below covers only the
    // changes and the save.
    events.Events.clear();
    Open();
    model->SetChecked(FunctionNode(S(1), stMax), true);
    model->AddCalculated("New");
    model->Save();
    // Two separate changes and one save give a single event, so linked controls are told once and
    // not per change.
    EXPECT_EQ(events.Events.size(), 1u);
    ASSERT_EQ(settings().Count(), 4);
    EXPECT_TRUE(settings()[1].Function(stMax).Visible());
    EXPECT_EQ(settings()[3].DisplayName(), "New");
    EXPECT_TRUE(settings()[3].Calculated());
    // Saving has replaced kNoSummaryID with a real ID, here 3 for the fourth summary.
    EXPECT_EQ(settings()[3].ID(), 3);
    sales.grid.RemoveLinkedControl(&events);
}

// ---- The dialog ----

namespace {

// Adds the real dialog to the sample grid. The dialog's three hooks for prompts, errors and the
// formula editor are replaced by functions that record the call and return a prepared reply, so no
// second window waits for input.
class SummariesDialog : public SummariesModel {
public:
    void OpenDialog() {
        dialog = std::make_unique<TfmAggregates>(sales.grid);
        // An empty Answer stands for a cancelled prompt. Tests must set it before they click,
        // because it is read during the click.
        dialog->Prompt = [this](const QString& caption, const QString& prompt,
                                const QString& text) -> std::optional<QString> {
            Prompts << caption + "|" + prompt + "|" + text;
            return Answer;
        };
        dialog->ShowError = [this](const QString& message) { Errors << message; };
        dialog->EditFormula = [this](const TSummarySettings&,
                                     const TSummaryInfo& s) -> std::optional<QString> {
            Edited << s.DisplayName();
            return Formula;
        };
        // Shown without a modal loop, so the test body goes on running and can click buttons and
        // read result() itself.
        dialog->show();
        // Simulated keys depend on focus, so the window is activated first. The result of the wait
        // is ignored on purpose by the cast.
        QApplication::setActiveWindow(dialog.get());
        (void)QTest::qWaitForWindowActive(dialog.get());
    }
    QModelIndex Index(const TSummaryNode* node) { return dialog->TreeModel()->IndexOf(node); }
    TSummaryNode* Node(int row) { return dialog->Model().Root().Child(row); }
    // Moves the focus to the tree as well as the current index, so that a following Space reaches
    // the chosen node.
    void Choose(const TSummaryNode* node) {
        dialog->Tree()->setFocus();
        dialog->Tree()->setCurrentIndex(Index(node));
    }
    QWidget* Panel() { return dialog->Panels()->currentWidget(); }

    std::unique_ptr<TfmAggregates> dialog;
    // Both replies start empty, so a test that sets nothing behaves as if the user cancelled.
    std::optional<QString> Answer;
    std::optional<QString> Formula;
    QStringList Prompts, Errors, Edited;
};

} // namespace

TEST_F(SummariesDialog, TheFirstSummaryIsShownWithItsFormatAndExample) {
    OpenDialog();
    EXPECT_EQ(dialog->windowTitle(), "Настройки показателей");
    EXPECT_EQ(dialog->Tree()->currentIndex(), Index(Node(0)));
    EXPECT_EQ(Panel(), dialog->SummaryPanel());
    EXPECT_FALSE(dialog->FormulaArea()->isVisible()); // a plain summary
    EXPECT_FALSE(dialog->RemoveButton()->isEnabled());
    EXPECT_EQ(dialog->SummaryFormat()->currentText(), "0.00");
    EXPECT_EQ(dialog->SummaryFormat()->count(), 7);
    // The format 0.00 has no grouping, so the digits run together; the comma comes from the
    // Russian default locale.
    EXPECT_EQ(dialog->SummaryExample()->text(), "1234567,09");

    // Every keystroke in the box updates the example and the format.
    QLineEdit* edit = dialog->SummaryFormat()->lineEdit();
    // The whole text is selected so that typing replaces the old format and does not add to it.
    edit->selectAll();
    QTest::keyClicks(edit, "#,##0");
    EXPECT_EQ(dialog->SummaryExample()->text(), u"1\u00A0234\u00A0567");
    // The point in a format means the decimal separator whatever the locale, so the example shows
    // a comma. With one decimal, 1234567.089 rounds to end in 1.
    QTest::keyClick(edit, Qt::Key_Period);
    QTest::keyClick(edit, Qt::Key_0);
    EXPECT_EQ(dialog->SummaryExample()->text(), u"1\u00A0234\u00A0567,1");
    EXPECT_EQ(dialog->Model().Work()[0].DefaultFormat(), "#,##0.0");
    // A choice from the list does the same.
    dialog->SummaryFormat()->setCurrentIndex(5);
    EXPECT_EQ(dialog->Model().Work()[0].DefaultFormat(), "#,##0 kg");
    EXPECT_EQ(dialog->SummaryExample()->text(), u"1\u00A0234\u00A0567 kg");
}

// Walks the check of one rank through the keyboard and the buttons, then cancels, to show that the
// grid keeps the state it had before.
TEST_F(SummariesDialog, ASubFunctionShowsItsOwnPanelAndSpaceTogglesItsCheck) {
    OpenDialog();
    dialog->Tree()->expand(Index(Node(0)));
    TSummaryNode* rank = SubNode(Node(0), stSum, sstRankByRow);
    dialog->Tree()->expand(Index(rank->Parent()));
    Choose(rank);
    EXPECT_EQ(Panel(), dialog->SubFunctionPanel());
    EXPECT_EQ(dialog->SubFunctionFormat()->currentText(), "0");
    EXPECT_EQ(dialog->SubFunctionExample()->text(), "1234567");
    QTest::keyClick(dialog->Tree(), Qt::Key_Space);
    EXPECT_EQ(dialog->TreeModel()->data(Index(rank), Qt::CheckStateRole).toInt(), Qt::Checked);
    // The value below it still shows; clearing it and the rank clears the sum and the summary.
    Choose(SubNode(Node(0), stSum, sstValue));
    // The rank is still visible after this, so the sum stays checked until the rank is cleared
    // too.
    QTest::keyClick(dialog->Tree(), Qt::Key_Space);
    Choose(rank);
    QTest::keyClick(dialog->Tree(), Qt::Key_Space);
    EXPECT_EQ(dialog->TreeModel()->data(Index(Node(0)), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    QTest::mouseClick(dialog->SelectAllButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->TreeModel()->data(Index(rank), Qt::CheckStateRole).toInt(), Qt::Checked);
    QTest::mouseClick(dialog->SelectNoneButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->TreeModel()->data(Index(Node(1)), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // The dialog ended with everything cleared, yet the grid still has the value visible and the
    // rank hidden.
    EXPECT_TRUE(settings()[0].Function(stSum).SubFunction(sstValue).Visible());
    EXPECT_FALSE(settings()[0].Function(stSum).SubFunction(sstRankByRow).Visible());
}

TEST_F(SummariesDialog, ACalculatedSummaryIsAddedEditedAndKeptByOk) {
    OpenDialog();
    // The reply has to be in place before the click, which calls the prompt hook.
    Answer = "Цена";
    QTest::mouseClick(dialog->AddButton(), Qt::LeftButton);
    ASSERT_EQ(Prompts,
              QStringList({"Добавить вычисляемый показатель|Имя нового показателя:|Без имени"}));
    TSummaryNode* price = Node(2);
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(dialog->Tree()->currentIndex(), Index(price));
    EXPECT_TRUE(dialog->FormulaArea()->isVisible());
    EXPECT_TRUE(dialog->RemoveButton()->isEnabled());
    EXPECT_EQ(dialog->FormulaBox()->toPlainText(), "0");
    EXPECT_FALSE(dialog->InvalidFormulaLabel()->isVisible());

    // The editor's result is taken over even when it is faulty: the box shows the text and the
    // label warns about it.
    Formula = "\"Нет\"*2";
    QTest::mouseClick(dialog->EditFormulaButton(), Qt::LeftButton);
    EXPECT_EQ(Edited, QStringList({"Цена"}));
    EXPECT_EQ(dialog->FormulaBox()->toPlainText(), "\"Нет\"*2");
    EXPECT_TRUE(dialog->InvalidFormulaLabel()->isVisible());
    Formula = "\"Amount\"/\"Qty\"";
    QTest::mouseClick(dialog->EditFormulaButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->InvalidFormulaLabel()->isVisible());
    // A cancelled editor changes nothing.
    Formula.reset();
    QTest::mouseClick(dialog->EditFormulaButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->FormulaBox()->toPlainText(), "\"Amount\"/\"Qty\"");

    // A name taken is refused with the catalogue's message; a cancelled prompt adds nothing.
    Answer = "qty";
    // The clash with Qty is found although the case differs, and it is reported through the error
    // hook.
    QTest::mouseClick(dialog->AddButton(), Qt::LeftButton);
    EXPECT_EQ(Errors, QStringList({"Показатель \"qty\" уже существует"}));
    Answer.reset();
    QTest::mouseClick(dialog->AddButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->Model().Root().ChildCount(), 3);

    // Saves the last formula that the editor returned, since the cancelled edit after it left the
    // text alone.
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(settings().Count(), 3);
    EXPECT_EQ(settings()[2].DisplayName(), "Цена");
    EXPECT_EQ(settings()[2].Formula(), "\"Amount\"/\"Qty\"");
}

TEST_F(SummariesDialog, DeletingChoosesAnotherNodeAndNoneWhenTheTreeIsEmpty) {
    settings().AddSummary("C", "1");
    OpenDialog();
    // Only calculated summaries can be deleted, so the button is enabled for C and disabled again
    // once the choice moves to Qty.
    Choose(Node(2));
    ASSERT_TRUE(dialog->RemoveButton()->isEnabled());
    QTest::mouseClick(dialog->RemoveButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->Model().Root().ChildCount(), 2);
    EXPECT_EQ(dialog->Tree()->currentIndex(), Index(Node(1)));
    EXPECT_EQ(Panel(), dialog->SummaryPanel());
    EXPECT_FALSE(dialog->RemoveButton()->isEnabled());
    EXPECT_EQ(settings().Count(), 3); // until OK
}

TEST_F(SummariesDialog, SummariesAreDroppedOnOneAnother) {
    OpenDialog();
    TSummariesTreeModel& items = *dialog->TreeModel();
    // Qt hands ownership of the new mime data to the caller, hence the smart pointer.
    std::unique_ptr<QMimeData> drag(items.mimeData({Index(Node(1))}));
    ASSERT_TRUE(drag);
    // Row and column of -1 mean a drop onto the item itself and not between two items.
    EXPECT_FALSE(items.canDropMimeData(drag.get(), Qt::MoveAction, -1, -1,
                                       Index(FunctionNode(Node(0), stSum))));
    EXPECT_FALSE(items.flags(Index(FunctionNode(Node(0), stSum))) & Qt::ItemIsDragEnabled);
    ASSERT_TRUE(items.dropMimeData(drag.get(), Qt::MoveAction, -1, -1, Index(Node(0))));
    EXPECT_EQ(items.data(items.index(0, 0), Qt::DisplayRole).toString(), "Qty");
    // The functions below the summary must have moved with it.
    EXPECT_EQ(items.rowCount(items.index(0, 0)), Node(0)->ChildCount());
    // After the move the dragging view empties the dragged item's data, as it does: every role
    // it has, set to nothing. The item keeps its check.
    QMap<int, QVariant> emptied = items.itemData(items.index(0, 0));
    for (QVariant& v : emptied)
        v = QVariant();
    // An empty value read as a check state would be 0, which means unchecked. The tree model must
    // ignore it, or each drag would hide the summary that was moved.
    items.setItemData(items.index(0, 0), emptied);
    EXPECT_EQ(items.data(items.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(settings()[0].DisplayName(), "Qty");
}

// The call blocks until the dialog closes, so the user's part is queued first with a timer and
// runs inside the dialog's own event loop. The first round ends with OK and the second is
// rejected.
TEST_F(SummariesDialog, ExecuteReturnsWhetherOkWasChosen) {
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TfmAggregates*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->Model().SetChecked(d->Model().Root().Child(1), false);
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteSummariesDialog(nullptr, sales.grid));
    EXPECT_FALSE(settings()[1].Visible());
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TfmAggregates*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->Model().SetChecked(d->Model().Root().Child(1), true);
        d->reject();
    });
    EXPECT_FALSE(ExecuteSummariesDialog(nullptr, sales.grid));
    // Still hidden from the first round, since the check set in the second was dropped.
    EXPECT_FALSE(settings()[1].Visible());
}
