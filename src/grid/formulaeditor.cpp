/*
 * Builds the dialog that edits one summary's formula and hands back only text that parsed. The
 * constructor fills a two-level tree from the settings, and the level of an item decides what
 * InsertReference writes. The highlighter colours the text but has no say in closing the window:
 * accept() decides that by a trial parse. ShowFormulaWindow ties the steps together: load the
 * formula, run modally, return the text.
 */
#include "grid/formulaeditor.h"

#include "engine/formulaparser.h"
#include "engine/functiondefs.h"
#include "engine/summarysettings.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "grid/formulacolouring.h"
#include "grid/gridglyphs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

// Pictures of the glyph list of the cell grid's headers.
constexpr int kSummaryGlyph = 10;
constexpr int kFunctionGlyph = 11;

} // namespace

TfmFormula::TfmFormula(const TSummarySettings& settings, const TSummaryInfo& control,
                       const TFunctionDefs& functions, QWidget* parent)
    : QDialog(parent), FSettings(settings), FControl(control) {
    setWindowTitle(GetMessageText(kvfFormulaEditor));
    resize(420, 380);
    setSizeGripEnabled(true);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    auto* box = new QGroupBox(GetMessageText(kvfFormula), splitter);
    auto* boxLayout = new QVBoxLayout(box);
    FEdit = new QPlainTextEdit(box);
    boxLayout->addWidget(FEdit);
    FError = new QLabel(box);
    // Keeps a "<" in a message from being read as markup.
    FError->setTextFormat(Qt::PlainText);
    FError->setWordWrap(true);
    QPalette pal = FError->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    FError->setPalette(pal);
    FError->hide();
    boxLayout->addWidget(FError);
    splitter->addWidget(box);

    FTree = new QTreeWidget(splitter);
    FTree->setHeaderHidden(true);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const TGlyphList glyphs = TGlyphList::ExtraIndicators();
    for (int i = 0; i < settings.Count(); ++i) {
        const TSummaryInfo& s = settings[i];
        // Compared by address, so control must be the element inside settings; a copy of it would
        // not be recognised here.
        if (&s == &control || s.Calculated())
            continue;
        auto* item = new QTreeWidgetItem(FTree, {s.DisplayName()});
        item->setIcon(0, QIcon(glyphs.Pixmap(kSummaryGlyph)));
        // Bounded by both counts, so a shorter definition list is not read past its end.
        for (int f = 0; f < std::min(functions.Count(), kFunctionCount); ++f) {
            if (!functions[f].fUserAllowed)
                continue;
            auto* fn = new QTreeWidgetItem(item, {functions[f].fDisplayName});
            fn->setIcon(0, QIcon(glyphs.Pixmap(kFunctionGlyph)));
        }
    }
    splitter->addWidget(FTree);
    // Extra height goes to the tree, as the formula box keeps stretch factor 0.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({130, 200});
    main->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FOk = new QPushButton(GetMessageText(kvOK), this);
    auto* cancel = new QPushButton(GetMessageText(kvCancel), this);
    FOk->setDefault(true);
    buttons->addWidget(FOk);
    buttons->addWidget(cancel);
    main->addLayout(buttons);

    // The document is the highlighter's parent and deletes it. Both name lists are gathered anew
    // at each scan, and the summaries the tree leaves out count as known names too.
    FHighlighter = new TFormulaHighlighter(
        FEdit->document(),
        [this] {
            QStringList names;
            for (int i = 0; i < FSettings.Count(); ++i)
                names << FSettings[i].DisplayName();
            return names;
        },
        [this] {
            QStringList names;
            for (int f = 0; f < kFunctionCount; ++f)
                names << FSettings.FormulaSummaries().FunctionDisplayName(f);
            return names;
        });
    connect(FTree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { InsertReference(item); });
    // An edit hides the message of the last failed OK. Moving the cursor does not, so accept() can
    // place it and still show the error.
    connect(FEdit, &QPlainTextEdit::textChanged, FError, &QLabel::hide);
    connect(FOk, &QPushButton::clicked, this, &TfmFormula::accept);
    connect(cancel, &QPushButton::clicked, this, &TfmFormula::reject);
}

TfmFormula::~TfmFormula() = default;

QString TfmFormula::Formula() const {
    return FEdit->toPlainText();
}

void TfmFormula::SetFormula(const QString& formula) {
    FEdit->setPlainText(formula);
    // While this selection stands, typing or a double click in the tree replaces the whole
    // formula.
    FEdit->selectAll();
}

void TfmFormula::InsertReference(const QTreeWidgetItem* item) {
    if (!item)
        return;
    const QChar q = u'"';
    // A child item is a function and needs its parent's name in front: Sum under Sales gives
    // "Sales"."Sum", while the item Sales itself gives "Sales".
    const QString text =
        item->parent() ? q + item->parent()->text(0) + QStringLiteral("\".\"") + item->text(0) + q
                       : q + item->text(0) + q;
    FEdit->textCursor().insertText(text);
    FEdit->setFocus();
}

void TfmFormula::accept() {
    const QString text = Formula();
    try {
        // The parser is a temporary, built only to see whether it throws. Exceptions other than
        // EParseError pass on to the caller.
        TFormulaParser(text, FSettings.FormulaSummaries(), FSettings.IndexOf(&FControl));
    } catch (const EParseError& e) {
        QTextCursor cursor = FEdit->textCursor();
        // The error position counts from 1, the cursor from 0. The clamp keeps the result within
        // the text: position 0 gives 0, and position 9 in a text of 4 characters gives 4, behind
        // the last one.
        cursor.setPosition(std::clamp(e.Position() - 1, 0, static_cast<int>(text.size())));
        FEdit->setTextCursor(cursor);
        FEdit->setFocus();
        FError->setText(e.Message());
        FError->show();
        // Returning before QDialog::accept() keeps the window open and exec() running.
        return;
    }
    QDialog::accept();
}

std::optional<QString> TfmFormula::ShowFormulaWindow(QWidget* parent,
                                                     const TSummarySettings& settings,
                                                     const TSummaryInfo& control,
                                                     const TFunctionDefs& functions) {
    TfmFormula window(settings, control, functions, parent);
    window.SetFormula(control.Formula());
    // An empty optional means cancelled, which the caller can tell from an accepted text. Control
    // itself is not changed; storing the new formula is up to the caller.
    if (window.exec() != QDialog::Accepted)
        return std::nullopt;
    return window.Formula();
}

} // namespace kv
