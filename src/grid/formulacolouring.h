#pragma once
// The colouring of formula text in the formula editor and the summaries dialog: summary
// references purple when the grid knows them and red when not, parentheses bold (surplus ones
// red), the names of formula functions blue and IF bold. Unknown references and unbalanced
// parentheses make the text faulty, which the summaries dialog shows as "Неправильная формула".
//
// The colours are computed on the plain text and laid over it by a QSyntaxHighlighter: the
// text itself is never rebuilt as rich text, so "<" and "&" in a formula stay what they are.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>

#include <functional>
#include <vector>

namespace kv {

enum TFormulaMark {
    fmParenthesis,        // bold
    fmSurplusParenthesis, // bold red: more "(" than ")" (the first ones) or the reverse (the last)
    fmKnownReference,     // purple (128, 0, 128), opening to closing quote
    fmUnknownReference,   // red; a reference left open runs to the end of the text
    fmFunctionName,       // blue: SIN COS EXP LOG ROUND POWER TRUNC directly before "("
    fmIf                  // bold: IF directly before "("
};

struct TFormulaSpan {
    int Start = 0; // position in the text (UTF-16 units)
    int Length = 0;
    TFormulaMark Mark = fmParenthesis;
};

struct TFormulaColours {
    std::vector<TFormulaSpan> Spans; // in text order of their kind (see ColourFormula)
    bool Error = false;
};

// The marks of Text. A reference "Name" is known when Name (line breaks left out) equals one of
// SummaryNames, and, when its closing quote is followed by ."Function", Function equals one of
// FunctionNames; names compare without regard to ASCII letter case. Outside references the
// parentheses are counted; a count other than zero is an error, as is an unknown reference.
// The spans come in three passes: references and parentheses left to right, then the surplus
// parentheses, then function names and IF.
TFormulaColours ColourFormula(const QString& text, const QStringList& summaryNames,
                              const QStringList& functionNames);

// The colours of one span's mark.
QTextCharFormat FormulaMarkFormat(TFormulaMark mark);

// Colours a document with ColourFormula on every change; the whole text is coloured again,
// since a parenthesis at the end can make one at the start surplus. The names are asked for at
// each change.
class TFormulaHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    TFormulaHighlighter(QTextDocument* document, std::function<QStringList()> summaryNames,
                        std::function<QStringList()> functionNames);

    // Whether the text as last coloured is faulty.
    bool HasError() const { return FColours.Error; }
    // Colours the text again (the names changed).
    void Refresh();

signals:
    void ErrorChanged(bool error);

protected:
    void highlightBlock(const QString& text) override;

private:
    void update(bool force);

    std::function<QStringList()> FSummaryNames;
    std::function<QStringList()> FFunctionNames;
    QString FText;
    bool FComputed = false;
    TFormulaColours FColours;
};

} // namespace kv
