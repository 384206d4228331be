/*
 * Scans formula text into coloured spans and lays them over a document while it is edited.
 * ColourFormula works on the whole text and keeps no state; FormulaMarkFormat gives a mark its
 * look. The highlighter stores the last scanned text with its result, and update() replaces both
 * before it rehighlights, so that highlightBlock can cut each line's share out of the stored
 * spans.
 */
#include "grid/formulacolouring.h"

#include "view/asciitext.h"

#include <QTextDocument>

#include <algorithm>

namespace kv {

namespace {

// Line breaks are dropped from the quoted name only: "Net" and "Sales" on two lines are looked up
// as NetSales. The entries of the list are compared as they stand.
bool knownName(const QString& name, const QStringList& names) {
    QString plain = name;
    plain.remove(u'\r');
    plain.remove(u'\n');
    for (const QString& n : names)
        if (AsciiSameText(plain, n))
            return true;
    return false;
}

struct TRange {
    int Start;
    int End; // exclusive
};

// Half-open overlap test, so ranges that merely touch do not count: against a reference at [4, 9),
// [0, 4) is outside and [3, 5) overlaps.
bool insideAny(const std::vector<TRange>& ranges, int from, int to) {
    for (const TRange& r : ranges)
        if (from < r.End && to > r.Start)
            return true;
    return false;
}

} // namespace

TFormulaColours ColourFormula(const QString& text, const QStringList& summaryNames,
                              const QStringList& functionNames) {
    TFormulaColours out;
    const int n = static_cast<int>(text.size());
    std::vector<TRange> references;
    std::vector<int> opens, closes;
    // Equals opens.size() - closes.size() throughout, which keeps the indexes of the surplus pass
    // inside both lists.
    int depth = 0;
    for (int i = 0; i < n;) {
        const QChar c = text[i];
        if (c == u'(' || c == u')') {
            out.Spans.push_back({i, 1, fmParenthesis});
            if (c == u'(') {
                opens.push_back(i);
                ++depth;
            } else {
                closes.push_back(i);
                --depth;
            }
            ++i;
            continue;
        }
        if (c != u'"') {
            ++i;
            continue;
        }
        // A reference: the name up to the next quote, then perhaps ."Function".
        const int start = i;
        int end = n;
        bool known = false;
        const int close = static_cast<int>(text.indexOf(u'"', i + 1));
        if (close >= 0) {
            end = close + 1;
            known = knownName(text.mid(i + 1, close - i - 1), summaryNames);
            // The function part is read only behind a known summary name. In "A"."Sum" the first
            // name closes at 2 and the second quote opens at 4, so the function name starts at
            // close + 3 = 5, its closing quote is at 8 and end becomes 9.
            if (known && close + 2 < n && text[close + 1] == u'.' && text[close + 2] == u'"') {
                const int fnClose = static_cast<int>(text.indexOf(u'"', close + 3));
                if (fnClose < 0) {
                    known = false;
                    end = n;
                } else {
                    known = knownName(text.mid(close + 3, fnClose - close - 3), functionNames);
                    end = fnClose + 1;
                }
            }
        }
        out.Spans.push_back({start, end - start, known ? fmKnownReference : fmUnknownReference});
        references.push_back({start, end});
        if (!known)
            out.Error = true;
        // Jumping past the whole reference keeps parentheses inside a name out of the count: "Cost
        // (net)" adds none.
        i = end;
    }

    // In ((1) depth ends at 1 and the parenthesis at 0 is marked; in (1)) it ends at -1 and the
    // last one, at 3, is marked. Each gets this span on top of its fmParenthesis span.
    if (depth != 0) {
        out.Error = true;
        if (depth > 0)
            for (int k = 0; k < depth; ++k)
                out.Spans.push_back({opens[static_cast<size_t>(k)], 1, fmSurplusParenthesis});
        else
            for (int k = 0; k < -depth; ++k)
                out.Spans.push_back(
                    {closes[closes.size() - 1 - static_cast<size_t>(k)], 1, fmSurplusParenthesis});
    }

    static const char* const kFunctions[] = {"SIN", "COS", "EXP", "LOG", "ROUND", "POWER", "TRUNC"};
    auto markCalls = [&](const QString& name, TFormulaMark mark) {
        const QString call = name + u'(';
        for (qsizetype at = text.indexOf(call, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(call, at + 1, Qt::CaseInsensitive)) {
            // Only ASCII letters fold: "ıf(" is no IF.
            if (!AsciiSameText(text.mid(at, name.size()), name))
                continue;
            // The test covers the name and its parenthesis, the span only the name.
            if (!insideAny(references, static_cast<int>(at), static_cast<int>(at + call.size())))
                out.Spans.push_back({static_cast<int>(at), static_cast<int>(name.size()), mark});
        }
    };
    for (const char* f : kFunctions)
        markCalls(QString::fromLatin1(f), fmFunctionName);
    markCalls(QStringLiteral("IF"), fmIf);
    return out;
}

QTextCharFormat FormulaMarkFormat(TFormulaMark mark) {
    QTextCharFormat f;
    switch (mark) {
    case fmParenthesis:
    case fmIf:
        f.setFontWeight(QFont::Bold);
        break;
    case fmSurplusParenthesis:
        f.setFontWeight(QFont::Bold);
        f.setForeground(QColor(255, 0, 0));
        break;
    case fmKnownReference:
        f.setForeground(QColor(128, 0, 128));
        break;
    case fmUnknownReference:
        f.setForeground(QColor(255, 0, 0));
        break;
    case fmFunctionName:
        f.setForeground(QColor(0, 0, 255));
        break;
    }
    return f;
}

// ---- TFormulaHighlighter ----

TFormulaHighlighter::TFormulaHighlighter(QTextDocument* document,
                                         std::function<QStringList()> summaryNames,
                                         std::function<QStringList()> functionNames)
    : QSyntaxHighlighter(document), FSummaryNames(std::move(summaryNames)),
      FFunctionNames(std::move(functionNames)) {
    // A change in one line can recolour any other: colour the whole text again when it is
    // new (colouring itself changes no text, so this does not repeat).
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        if (this->document()->toPlainText() != FText)
            update(false);
    });
    // Colours text the document already holds. Nobody can be connected to ErrorChanged yet, so an
    // error found here has to be read from HasError().
    update(true);
}

// Forced, because the text is unchanged when only the names are new and update() would keep the
// old colours.
void TFormulaHighlighter::Refresh() {
    update(true);
}

void TFormulaHighlighter::update(bool force) {
    const bool wasError = FColours.Error;
    const QString text = document()->toPlainText();
    if (force || !FComputed || text != FText) {
        // Text, colours and FComputed must be set before rehighlight(): highlightBlock compares
        // the document with FText and would otherwise scan the whole text again for each line.
        FText = text;
        FColours = ColourFormula(text, FSummaryNames ? FSummaryNames() : QStringList(),
                                 FFunctionNames ? FFunctionNames() : QStringList());
        FComputed = true;
        rehighlight();
    }
    if (FColours.Error != wasError)
        emit ErrorChanged(FColours.Error);
}

void TFormulaHighlighter::highlightBlock(const QString& text) {
    // Qt colours the changed lines before the document tells of the change: they get the
    // colours of the new text at once, and the whole text follows in update().
    const QString now = document()->toPlainText();
    TFormulaColours fresh;
    const TFormulaColours* colours = &FColours;
    // The fresh result stays local. Storing it would make the contentsChanged slot take the text
    // for handled, and neither the other lines nor ErrorChanged would follow.
    if (!FComputed || now != FText) {
        fresh = ColourFormula(now, FSummaryNames ? FSummaryNames() : QStringList(),
                              FFunctionNames ? FFunctionNames() : QStringList());
        colours = &fresh;
    }
    // Spans count from the start of the text, setFormat from the start of the line. With "1+" on
    // the first line the second block starts at 3, so a span at 3 lands on its character 0. A span
    // outside this line gives from >= to and colours nothing.
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + static_cast<int>(text.size());
    for (const TFormulaSpan& span : colours->Spans) {
        const int from = std::max(span.Start, blockStart);
        const int to = std::min(span.Start + span.Length, blockEnd);
        const QTextCharFormat mark = FormulaMarkFormat(span.Mark);
        for (int p = from; p < to; ++p) {
            // Starts from what earlier spans gave the character, so overlapping marks add up.
            QTextCharFormat f = format(p - blockStart);
            f.merge(mark);
            setFormat(p - blockStart, 1, f);
        }
    }
}

} // namespace kv
