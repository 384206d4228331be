// The formula colouring and the formula editor window under the offscreen platform.
#include "engine/formulaparser.h"
#include "engine/functiondefs.h"
#include "engine/summarysettings.h"
#include "foundation/exceptions.h"
#include "grid/formulacolouring.h"
#include "grid/formulaeditor.h"
#include "support/viewfixture.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// The spans as "mark@start+length", in the order ColourFormula gives them.
QString Marks(const TFormulaColours& colours) {
    // Indexed by the numeric value of s.Mark, so the order must match the enum, and a new mark
    // needs its name at the same place.
    static const char* const names[] = {"paren", "surplus", "known", "unknown", "function", "if"};
    QStringList out;
    for (const TFormulaSpan& s : colours.Spans)
        out << QString("%1@%2+%3").arg(names[s.Mark]).arg(s.Start).arg(s.Length);
    return out.join(" ");
}

const QStringList kSummaries = {"Amount", "Qty"};
const QStringList kFunctions = {"Сумма", "Количество", "Максимальное"};

} // namespace

// Each row gives a text, its marks in order and the error flag. A surplus parenthesis is marked
// twice, as a parenthesis and as surplus; for opening ones the second mark comes after the scan,
// since only the end of the text shows that they stay open. Function marks come last, as the row
// with round shows.
TEST(FormulaColouring, MarksReferencesParenthesesAndFunctionsByTable) {
    struct Case {
        const char* text;
        const char* marks;
        bool error;
    } cases[] = {
        {"\"Amount\"*2", "known@0+8", false},
        {"\"amount\"/\"QTY\"", "known@0+8 known@9+5", false}, // ASCII case folds
        {"\"Нет\"+1", "unknown@0+5", true},
        {"(\"Qty\"", "paren@0+1 known@1+5 surplus@0+1", true},
        {"((1)", "paren@0+1 paren@1+1 paren@3+1 surplus@0+1", true}, // the first ones
        {"(\"Qty\"))", "paren@0+1 known@1+5 paren@6+1 paren@7+1 surplus@7+1", true},
        {"\"Amount\".\"Сумма\"", "known@0+16", false},
        {"\"Amount\".\"Нет\"", "unknown@0+14", true},
        // An unknown summary ends at its second quote; what follows is a reference again.
        {"\"Нет\".\"Сумма\"", "unknown@0+5 unknown@6+7", true},
        {"\"Amount\".\"Сум", "unknown@0+13", true}, // a function part left open
        {"\"Amount", "unknown@0+7", true},          // open to the end
        {"\"Am\nount\"", "known@0+9", false},       // line breaks are left out of names
        {"round(\"Qty\")+If(1<2,3)",
         "paren@5+1 known@6+5 paren@11+1 paren@15+1 paren@21+1 function@0+5 if@13+2", false},
        {"\"SIN(1)\"", "unknown@0+8", true}, // nothing inside quotes is a function
        {"SINX(1)", "paren@4+1 paren@6+1", false},
    };
    for (const Case& c : cases) {
        // Starts and lengths count QString characters, not UTF-8 bytes: Нет with its quotes is 5
        // long.
        const TFormulaColours colours =
            ColourFormula(QString::fromUtf8(c.text), kSummaries, kFunctions);
        EXPECT_EQ(Marks(colours), QString::fromUtf8(c.marks)) << c.text;
        EXPECT_EQ(colours.Error, c.error) << c.text;
    }
}

namespace {

// The colour laid over document position Pos by the highlighter (none: invalid).
QColor ColourAt(QTextDocument& doc, int pos) {
    // Format ranges count from the start of their block, so the position is made relative to it
    // first. In the two-line text below, position 2 is offset 0 of the second block.
    const QTextBlock block = doc.findBlock(pos);
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (pos - block.position() >= r.start && pos - block.position() < r.start + r.length &&
            r.format.hasProperty(QTextFormat::ForegroundBrush))
            return r.format.foreground().color();
    return {};
}

} // namespace

TEST(FormulaColouring, TheHighlighterColoursTheWholeTextAgainOnEveryChange) {
    QTextDocument doc;
    doc.setPlainText("(\n\"Qty\"");
    TFormulaHighlighter h(
        &doc, [] { return kSummaries; }, [] { return kFunctions; });
    // Attached after the constructor, so the error found there is not recorded and closing the
    // parenthesis gives the one signal counted below.
    QSignalSpy errors(&h, &TFormulaHighlighter::ErrorChanged);
    EXPECT_TRUE(h.HasError());
    EXPECT_EQ(ColourAt(doc, 0), QColor(255, 0, 0));   // the surplus "(" on the first line
    EXPECT_EQ(ColourAt(doc, 2), QColor(128, 0, 128)); // the reference on the second
    // Closing it on the second line recolours the first.
    QTextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    c.insertText(")");
    EXPECT_FALSE(h.HasError());
    // A matched parenthesis gets no foreground colour, so an invalid colour shows that the red is
    // gone.
    EXPECT_FALSE(ColourAt(doc, 0).isValid());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_FALSE(errors[0][0].toBool());
    // Text that looks like markup stays text.
    doc.setPlainText("\"<b>&amp;\"");
    EXPECT_EQ(doc.toPlainText(), "\"<b>&amp;\"");
    EXPECT_EQ(ColourAt(doc, 1), QColor(255, 0, 0));
}

namespace {

// The sales grid with a calculated summary being defined and another calculated one.
struct Editor : ::testing::Test {
    // The order matters: Calc must exist before control() looks it up, and the median is withheld
    // before the window that lists the functions is built.
    Editor() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        sales.grid.SummarySettings().AddSummary("Other", "1");
        sales.grid.SummarySettings().AddSummary("Calc", "0");
        sales.grid.FunctionDefs()[stMedian].fUserAllowed = false;
        window = std::make_unique<TfmFormula>(sales.grid.SummarySettings(), control(),
                                              sales.grid.FunctionDefs());
        window->show();
        // Typing and focus need an active window. The result of the wait is dropped, so a missing
        // activation does not fail the fixture at this point.
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get());
    }
    const TSummaryInfo& control() { return *sales.grid.SummarySettings().FindDisplayName("Calc"); }
    // Finds a tree row by its text in column 0: the summary itself when no function is given,
    // otherwise its child. It gives nullptr when either is missing, which the tests also use to
    // prove absence.
    QTreeWidgetItem* Item(const QString& summary, const QString& function = {}) {
        for (int i = 0; i < window->Tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* s = window->Tree()->topLevelItem(i);
            if (s->text(0) != summary)
                continue;
            if (function.isEmpty())
                return s;
            for (int j = 0; j < s->childCount(); ++j)
                if (s->child(j)->text(0) == function)
                    return s->child(j);
        }
        return nullptr;
    }
    // Scrolls first, so that the item's rectangle lies within the viewport that receives the
    // events. On a null item ASSERT_NE leaves this helper, not the calling test.
    void DoubleClick(QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        window->Tree()->scrollToItem(item);
        const QRect r = window->Tree()->visualItemRect(item);
        // A click first: the view takes a double click only on the item pressed before.
        QTest::mouseClick(window->Tree()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(window->Tree()->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Declared before window and therefore destroyed after it, so the settings handed to the
    // window outlive it.
    TSalesGrid sales;
    std::unique_ptr<TfmFormula> window;
};

} // namespace

TEST_F(Editor, ListsThePlainSummariesWithTheOfferedFunctions) {
    EXPECT_EQ(window->windowTitle(), "Редактор формул");
    ASSERT_EQ(window->Tree()->topLevelItemCount(), 2); // neither "Other" nor "Calc"
    EXPECT_EQ(window->Tree()->topLevelItem(0)->text(0), "Amount");
    EXPECT_EQ(window->Tree()->topLevelItem(1)->text(0), "Qty");
    EXPECT_EQ(window->Tree()->topLevelItem(0)->childCount(), 10);
    EXPECT_NE(Item("Qty", "Максимальное"), nullptr);
    // The fixture cleared the median's user flag. Its name is read from the function table, so the
    // check does not depend on a fixed text.
    EXPECT_EQ(Item("Qty", sales.grid.FunctionDefs()[stMedian].fDisplayName), nullptr);
}

TEST_F(Editor, DoubleClicksInsertReferencesInPlaceOfTheSelection) {
    window->SetFormula("0");
    // SetFormula leaves the whole text selected, which is why the first double click replaces the
    // 0 instead of adding to it.
    EXPECT_EQ(window->FormulaEdit()->textCursor().selectedText(), "0");
    DoubleClick(Item("Amount"));
    EXPECT_EQ(window->Formula(), "\"Amount\"");
    QTest::keyClicks(window->FormulaEdit(), "/");
    window->Tree()->expandItem(Item("Qty"));
    DoubleClick(Item("Qty", "Максимальное"));
    EXPECT_EQ(window->Formula(), "\"Amount\"/\"Qty\".\"Максимальное\"");
    EXPECT_FALSE(window->Highlighter()->HasError());
}

TEST_F(Editor, OkKeepsAFaultyFormulaOpenWithTheCursorAtTheFault) {
    const QString faulty = "\"Amount\" + \"Qty\" * -5";
    int position = -1;
    QString message;
    try {
        // Runs the parser directly to learn the position and message the window has to show. It
        // also takes the index of the summary being defined, which a formula may not refer to.
        TFormulaParser(faulty, sales.grid.SummarySettings().FormulaSummaries(),
                       sales.grid.SummarySettings().IndexOf(&control()));
    } catch (const EParseError& e) {
        position = e.Position();
        message = e.Message();
    }
    ASSERT_GT(position, 1);
    window->SetFormula(faulty);
    QTest::mouseClick(window->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->result(), QDialog::Accepted);
    // Parser positions start at 1 and cursor positions at 0, hence the - 1. As the position is
    // known to exceed 1, a cursor left at the start cannot pass.
    EXPECT_EQ(window->FormulaEdit()->textCursor().position(), position - 1);
    EXPECT_TRUE(window->ErrorLabel()->isVisible());
    EXPECT_EQ(window->ErrorLabel()->text(), message);
    // Typing hides the message; a formula that parses closes the window.
    QTest::keyClick(window->FormulaEdit(), Qt::Key_Delete);
    EXPECT_FALSE(window->ErrorLabel()->isVisible());
    window->SetFormula("\"Amount\"+\"Qty\"*5");
    QTest::mouseClick(window->OkButton(), Qt::LeftButton);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    // A reference to the summary being defined is refused.
    TfmFormula self(sales.grid.SummarySettings(), control(), sales.grid.FunctionDefs());
    self.show();
    self.SetFormula("\"Calc\"+1");
    // Calling accept() without the button has to run the same check.
    self.accept();
    EXPECT_NE(self.result(), QDialog::Accepted);
    EXPECT_TRUE(self.ErrorLabel()->isVisible());
}

TEST_F(Editor, ShowFormulaWindowGivesTheAcceptedTextOrNothing) {
    window.reset();
    // The call below blocks until the dialog closes, so the actions are queued beforehand and run
    // in the dialog's event loop. The expected 0 is the formula Calc was added with.
    QTimer::singleShot(0, [] {
        auto* w = qobject_cast<TfmFormula*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Formula(), "0");
        w->SetFormula("\"Qty\"*2");
        w->accept();
    });
    EXPECT_EQ(TfmFormula::ShowFormulaWindow(nullptr, sales.grid.SummarySettings(), control(),
                                            sales.grid.FunctionDefs()),
              std::optional<QString>("\"Qty\"*2"));
    QTimer::singleShot(0, [] {
        auto* w = qobject_cast<TfmFormula*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        w->reject();
    });
    // Cancelling gives nullopt, which the caller can tell apart from an accepted text, even an
    // empty one.
    EXPECT_EQ(TfmFormula::ShowFormulaWindow(nullptr, sales.grid.SummarySettings(), control(),
                                            sales.grid.FunctionDefs()),
              std::nullopt);
}
