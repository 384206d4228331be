#include "engine/formulaparser.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace kv {

QString TFormulaSummaries::FunctionDisplayName(int function) const {
    return FunctionCaption(function);
}

namespace {

// A one-argument call of a function whose DefaultParam is kNoDefault is not allowed.
constexpr int kNoDefault = 2147483647;

struct TDefineFunc {
    const char* FuncName;
    int FuncOperator;
    bool IsTwoParams;
    int DefaultParam;
};

constexpr TDefineFunc kFunctions[] = {
    {"SIN", toSin, false, 0},    {"COS", toCos, false, 0},
    {"EXP", toExp, false, 0},    {"LOG", toLog, true, kNoDefault},
    {"ROUND", toRound, true, 1}, {"POWER", toPower, true, kNoDefault},
    {"TRUNC", toTrunc, true, 1},
};
constexpr int kFunctionTableSize = static_cast<int>(std::size(kFunctions));
// Identifier codes besides the indexes of kFunctions.
constexpr int kIdentIf = kFunctionTableSize;
constexpr int kIdentUnknown = -1;

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

char16_t asciiUpper(char16_t u) {
    return (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - (u'a' - u'A')) : u;
}

// Equal when only ASCII letters differ in case; every other character must match exactly.
bool sameTextAscii(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i].unicode()) != asciiUpper(b[i].unicode()))
            return false;
    }
    return true;
}

bool sameTextAscii(QStringView a, const char* ascii) {
    qsizetype i = 0;
    for (; ascii[i] != '\0'; ++i) {
        if (i >= a.size() || asciiUpper(a[i].unicode()) != asciiUpper(static_cast<uchar>(ascii[i])))
            return false;
    }
    return i == a.size();
}

// The formula without line breaks and without blanks outside double quotes, and for each kept
// character its 1-based position in the original text.
struct TWorkingText {
    QString Text;
    std::vector<int> EmptyCharCorrectArray;
};

TWorkingText buildWorkingText(const QString& formula) {
    TWorkingText w;
    w.Text.reserve(formula.size());
    w.EmptyCharCorrectArray.reserve(static_cast<size_t>(formula.size()));
    bool inQuotes = false;
    for (qsizetype i = 0; i < formula.size(); ++i) {
        const QChar c = formula[i];
        if (c == u'\r' || c == u'\n')
            continue;
        if (c == u'"')
            inQuotes = !inQuotes;
        else if (c == u' ' && !inQuotes)
            continue;
        w.Text.append(c);
        w.EmptyCharCorrectArray.push_back(static_cast<int>(i) + 1);
    }
    return w;
}

// The original position of working-text index Index (0-based), kept within the original text.
int originalPosition(const TWorkingText& w, int index, const QString& original) {
    int pos;
    if (index >= 0 && index < static_cast<int>(w.EmptyCharCorrectArray.size()))
        pos = w.EmptyCharCorrectArray[static_cast<size_t>(index)];
    else if (w.EmptyCharCorrectArray.empty())
        pos = 1;
    else
        pos = w.EmptyCharCorrectArray.back() + 1;
    return std::clamp(pos, 1, std::max(1, static_cast<int>(original.size())));
}

int findSummary(const TFormulaSummaries& summaries, QStringView name, int control) {
    const int count = summaries.SummaryCount();
    for (int i = 0; i < count; ++i) {
        if (i != control && sameTextAscii(summaries.SummaryDisplayName(i), name))
            return i;
    }
    return -1;
}

int findFunction(const TFormulaSummaries& summaries, QStringView name) {
    for (int f = 0; f < kFunctionCount; ++f) {
        if (sameTextAscii(summaries.FunctionDisplayName(f), name))
            return f;
    }
    return -1;
}

// The summaries that the formula of Owner names, matched as its own parse would match them.
// References after a quote that is never closed are not seen; they cannot parse anyway.
std::vector<int> referencesOf(const TFormulaSummaries& summaries, int owner) {
    std::vector<int> refs;
    const QString w = buildWorkingText(summaries.SummaryFormula(owner)).Text;
    qsizetype i = 0;
    while ((i = w.indexOf(u'"', i)) >= 0) {
        const qsizetype close = w.indexOf(u'"', i + 1);
        if (close < 0)
            break;
        const int ref = findSummary(summaries, QStringView(w).mid(i + 1, close - i - 1), owner);
        if (ref >= 0)
            refs.push_back(ref);
        i = close + 1;
        if (i + 1 < w.size() && w[i] == u'.' && w[i + 1] == u'"') {
            const qsizetype fclose = w.indexOf(u'"', i + 2);
            if (fclose < 0)
                break;
            i = fclose + 1;
        }
    }
    return refs;
}

// Whether the calculated summary Start leads back to Control through the formulas of
// calculated summaries.
bool leadsTo(const TFormulaSummaries& summaries, int start, int control) {
    if (control < 0)
        return false;
    const int count = summaries.SummaryCount();
    std::vector<char> seen(static_cast<size_t>(std::max(count, 0)), 0);
    std::vector<int> pending{start};
    seen[static_cast<size_t>(start)] = 1;
    while (!pending.empty()) {
        const int s = pending.back();
        pending.pop_back();
        for (int ref : referencesOf(summaries, s)) {
            if (ref == control)
                return true;
            if (ref >= 0 && ref < count && !seen[static_cast<size_t>(ref)] &&
                summaries.SummaryCalculated(ref)) {
                seen[static_cast<size_t>(ref)] = 1;
                pending.push_back(ref);
            }
        }
    }
    return false;
}

enum class EKind { Tok, Op, LParen, RParen, Comma, Ident, Other };

// One piece of the working text: a token already made (number, reference, or a reduced
// expression), an operator, punctuation, a run of letters or any other single character.
struct TItem {
    EKind Kind;
    int Start; // working-text index of the first character
    int End;   // one past the last
    int Op = 0;
    int Ident = kIdentUnknown;
    TToken* Token = nullptr;
};

bool isComparison(int op) {
    return op >= toLess && op <= toNotEqual;
}

struct TSyntaxFailure {
    int Start; // where the grammar could not go on
};

struct TLexError {
    QString Message;
    int Start;
};

} // namespace

// Makes the tokens of one parse; they join the parser's list only when the parse succeeds.
struct TFormulaBuilder {
    std::vector<std::unique_ptr<TToken>> Leaves; // numbers and references, in text order
    std::vector<std::unique_ptr<TToken>> Nodes;  // the rest, in creation order

    static std::unique_ptr<TToken> make(int op, int start, int end) {
        auto t = std::make_unique<TToken>();
        t->fOperator = op;
        t->fStart = start;
        t->fFullTokenLength = end - start;
        return t;
    }

    TToken* leaf(std::unique_ptr<TToken> t) {
        Leaves.push_back(std::move(t));
        return Leaves.back().get();
    }

    // A number or a reference of the text, between Start and End.
    TToken* numberLeaf(double value, int start, int end) {
        auto t = make(toNumber, start, end);
        t->fValue = value;
        return leaf(std::move(t));
    }
    TToken* referenceLeaf(int sumInfoID, TFunction function, int start, int end) {
        auto t = make(toSummary, start, end);
        t->fSumInfoID = sumInfoID;
        t->fFunction = function;
        return leaf(std::move(t));
    }

    TToken* node(int op, int start, int end, const TToken* left, const TToken* right = nullptr,
                 const TToken* cond = nullptr) {
        auto t = make(op, start, end);
        t->fLeftOperand = left;
        t->fRightOperand = right;
        t->fBoolOperand = cond;
        Nodes.push_back(std::move(t));
        return Nodes.back().get();
    }

    TToken* number(double value, int start, int end) {
        auto t = make(toNumber, start, end);
        t->fValue = value;
        Nodes.push_back(std::move(t));
        return Nodes.back().get();
    }

    int count() const { return static_cast<int>(Leaves.size() + Nodes.size()); }
    static int startOf(const TToken* t) { return t->fStart; }

    // The tokens of a parse that succeeded, in the parser's order and named by it: numbers,
    // then references, then the reductions with the root last.
    std::vector<std::unique_ptr<TToken>> TakeNamedTokens();
};

namespace {

int startOf(const TToken* t) {
    return TFormulaBuilder::startOf(t);
}

int endOf(const TToken* t) {
    return TFormulaBuilder::startOf(t) + t->FullTokenLength();
}

// The grammar with the usual precedence over the lexed items.
class TSyntax {
public:
    TSyntax(const std::vector<TItem>& items, TFormulaBuilder& builder)
        : fItems(items), fBuilder(builder) {}

    const TToken* parseFormula() {
        const TToken* root = comparison();
        if (fPos != fItems.size())
            fail();
        return root;
    }

private:
    [[noreturn]] void fail() const {
        const int start = fPos < fItems.size() ? fItems[fPos].Start
                          : fItems.empty()     ? 0
                                               : fItems.back().End;
        throw TSyntaxFailure{start};
    }

    bool at(EKind kind) const { return fPos < fItems.size() && fItems[fPos].Kind == kind; }

    const TItem& expect(EKind kind) {
        if (!at(kind))
            fail();
        return fItems[fPos++];
    }

    template <typename Pred> const TToken* binaryLevel(const TToken* (TSyntax::*next)(), Pred p) {
        const TToken* left = (this->*next)();
        while (at(EKind::Op) && p(fItems[fPos].Op)) {
            const int op = fItems[fPos++].Op;
            const TToken* right = (this->*next)();
            left = fBuilder.node(op, startOf(left), endOf(right), left, right);
        }
        return left;
    }

    const TToken* comparison() {
        // Deeper nesting than the token limit cannot make a valid formula; stop before the
        // stack does.
        if (++fDepth > TFormulaParser::kMaxTokens)
            fail();
        const TToken* t = binaryLevel(&TSyntax::additive, isComparison);
        --fDepth;
        return t;
    }

    const TToken* additive() {
        return binaryLevel(&TSyntax::term, [](int op) { return op == toAdd || op == toSubtract; });
    }

    const TToken* term() {
        return binaryLevel(&TSyntax::primary,
                           [](int op) { return op == toMultiply || op == toDivide; });
    }

    const TToken* primary() {
        if (at(EKind::Tok))
            return fItems[fPos++].Token;
        if (at(EKind::LParen)) {
            const int start = fItems[fPos++].Start;
            const TToken* inner = comparison();
            const int end = expect(EKind::RParen).End;
            return fBuilder.node(toParentheses, start, end, inner);
        }
        if (at(EKind::Ident) && fItems[fPos].Ident != kIdentUnknown)
            return call();
        fail();
    }

    const TToken* call() {
        const TItem& name = fItems[fPos++];
        expect(EKind::LParen);
        const TToken* first = comparison();
        if (name.Ident == kIdentIf) {
            expect(EKind::Comma);
            const TToken* then = comparison();
            if (at(EKind::Comma)) {
                ++fPos;
                const TToken* otherwise = comparison();
                const int end = expect(EKind::RParen).End;
                return fBuilder.node(toIf3, name.Start, end, then, otherwise, first);
            }
            const int end = expect(EKind::RParen).End;
            return fBuilder.node(toIf2, name.Start, end, then, nullptr, first);
        }
        const TDefineFunc& f = kFunctions[name.Ident];
        if (at(EKind::Comma)) {
            if (!f.IsTwoParams)
                fail();
            ++fPos;
            const TToken* second = comparison();
            const int end = expect(EKind::RParen).End;
            return fBuilder.node(f.FuncOperator, name.Start, end, first, second);
        }
        if (f.DefaultParam == kNoDefault)
            fail();
        const int end = expect(EKind::RParen).End;
        const TToken* second = fBuilder.number(f.DefaultParam, end - 1, end - 1);
        return fBuilder.node(f.FuncOperator, name.Start, end, first, second);
    }

    const std::vector<TItem>& fItems;
    TFormulaBuilder& fBuilder;
    size_t fPos = 0;
    int fDepth = 0;
};

// Where a formula that does not fit the grammar goes wrong. The text is rewritten, as long as
// anything changes, by replacing recognised pieces with tokens (products and quotients, sums
// and differences, function calls, a parenthesised token, a comparison, an IF); the first
// piece left that is not a token is the fault, or the second token when only tokens are left.
// Rewriting round by round costs a pass over the text per token; reducing instead at the end of
// what has been read, after each piece, leaves the same pieces over, because no two reductions
// compete for a piece except NAME(token), where the call wins over the parentheses as in the
// rounds. Returns -1 when everything reduces to one token, and sets LimitExceeded (returning
// -1) when more tokens are needed than names exist for.
int faultPosition(const std::vector<TItem>& items, int tokenCount, bool& limitExceeded) {
    limitExceeded = false;
    std::vector<TItem> st;
    st.reserve(items.size());
    auto is = [&](size_t fromTop, EKind k) {
        return fromTop < st.size() && st[st.size() - 1 - fromTop].Kind == k;
    };
    auto isIdent = [&](size_t fromTop, int ident) {
        return is(fromTop, EKind::Ident) && st[st.size() - 1 - fromTop].Ident == ident;
    };
    auto reduceTop = [&](size_t count, int newTokens) {
        const size_t first = st.size() - count;
        const TItem t{EKind::Tok, st[first].Start, st.back().End};
        st.resize(first);
        st.push_back(t);
        tokenCount += newTokens;
        if (tokenCount > TFormulaParser::kMaxTokens)
            limitExceeded = true;
    };
    // Whether the top holds NAME ( token [, token]... ) with Args tokens.
    auto callAtTop = [&](int ident, size_t args) {
        const size_t len = 2 * args + 2;
        if (!isIdent(len - 1, ident) || !is(len - 2, EKind::LParen))
            return false;
        for (size_t a = 0; a < args; ++a) {
            if (!is(len - 3 - 2 * a, EKind::Tok) ||
                !is(len - 4 - 2 * a, a + 1 < args ? EKind::Comma : EKind::RParen))
                return false;
        }
        return true;
    };
    auto reduceOnce = [&]() {
        if (is(0, EKind::Tok) && is(1, EKind::Op) && is(2, EKind::Tok)) {
            reduceTop(3, 1);
            return true;
        }
        if (!is(0, EKind::RParen))
            return false;
        for (int f = 0; f < kFunctionTableSize; ++f) {
            if (kFunctions[f].DefaultParam != kNoDefault && callAtTop(f, 1)) {
                reduceTop(4, 2);
                return true;
            }
            if (kFunctions[f].IsTwoParams && callAtTop(f, 2)) {
                reduceTop(6, 1);
                return true;
            }
        }
        if (callAtTop(kIdentIf, 3)) {
            reduceTop(8, 1);
            return true;
        }
        if (callAtTop(kIdentIf, 2)) {
            reduceTop(6, 1);
            return true;
        }
        if (is(1, EKind::Tok) && is(2, EKind::LParen)) {
            reduceTop(3, 1);
            return true;
        }
        return false;
    };
    for (const TItem& item : items) {
        st.push_back(item);
        while (!limitExceeded && reduceOnce()) {
        }
        if (limitExceeded)
            return -1;
    }
    if (st.size() == 1 && st[0].Kind == EKind::Tok)
        return -1;
    for (const TItem& item : st) {
        if (item.Kind != EKind::Tok)
            return item.Start;
    }
    return st[1].Start;
}

QString tokenName(int index) {
    const auto a = static_cast<char16_t>(u'A' + index / 26 % 26);
    const auto b = static_cast<char16_t>(u'A' + index % 26);
    return QStringLiteral("%&") + QChar(a) + QChar(b);
}

QChar localeDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.at(0);
}

double convertNumber(QStringView digits, QChar separator) {
    std::string text;
    text.reserve(static_cast<size_t>(digits.size()));
    for (QChar c : digits)
        text.push_back(c == separator ? '.' : static_cast<char>(c.unicode()));
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec == std::errc::result_out_of_range)
        return std::numeric_limits<double>::infinity(); // fails when evaluated
    return value;
}

// 2. The items of a working text, the numbers and references among them made as tokens.
// Lexing does not fail: the first faulty reference is remembered, with the number of good
// references before it, and raised only after the token limit is checked, as numbers are taken
// before references.
class TLexer {
public:
    TLexer(const QString& text, const TFormulaSummaries& summaries, int control,
           TFormulaBuilder& builder)
        : fText(text), fN(static_cast<int>(text.size())), fSummaries(summaries), fControl(control),
          fBuilder(builder), fSeparator(localeDecimalSeparator()) {
        for (int i = 0; i < fN && i >= 0;) {
            const QChar c = fText[i];
            if (c == u'"')
                i = reference(i);
            else if (isAsciiDigit(c) || negativeNumberAt(i))
                i = number(i);
            else if (isAsciiLetter(c))
                i = word(i);
            else
                i = symbol(i);
        }
    }

    std::vector<TItem> Items;
    std::optional<TLexError> RefError;
    int NumberCount = 0;
    int ReferencesBeforeError = 0;

private:
    void referenceFault(QString message, int start) {
        if (!RefError) {
            RefError = TLexError{std::move(message), start};
            ReferencesBeforeError = fReferenceCount;
        }
    }

    // A minus that starts a formula or a parenthesis and is followed by a digit.
    bool negativeNumberAt(int i) const {
        return fText[i] == u'-' && (i == 0 || fText[i - 1] == u'(') && i + 1 < fN &&
               isAsciiDigit(fText[i + 1]);
    }

    // The reference "summary" or "summary"."function" at I, a token when both are known (and
    // the summary does not lead back to the formula's own), else an Other item; returns the
    // index after it, or -1 (lexing ends) at a quote that is never closed.
    int reference(int i) {
        const QString& s = fText;
        const int close = static_cast<int>(s.indexOf(u'"', i + 1));
        if (close < 0) {
            referenceFault(GetMessageText(kvfUnknownSymbols) + QStringLiteral(": ") + s.mid(i + 1),
                           i);
            return -1;
        }
        const QStringView name = QStringView(s).mid(i + 1, close - i - 1);
        int sum = findSummary(fSummaries, name, fControl);
        if (sum >= 0 && fSummaries.SummaryCalculated(sum) && leadsTo(fSummaries, sum, fControl))
            sum = -1;
        bool ok = sum >= 0;
        if (!ok)
            referenceFault(
                GetMessageText(kvfUnknownSummary) + QStringLiteral(": ") + name.toString(), i);
        int function = stSum;
        int end = close + 1;
        if (end < fN && s[end] == u'.') {
            if (end + 1 < fN && s[end + 1] == u'"') {
                const int fclose = static_cast<int>(s.indexOf(u'"', end + 2));
                if (fclose < 0) {
                    referenceFault(GetMessageText(kvfUnknownFunction) + QStringLiteral(": ") +
                                       s.mid(end + 2),
                                   end + 1);
                    return -1;
                }
                const QStringView fname = QStringView(s).mid(end + 2, fclose - end - 2);
                function = findFunction(fSummaries, fname);
                if (function < 0) {
                    if (ok)
                        referenceFault(GetMessageText(kvfUnknownFunction) + QStringLiteral(": ") +
                                           fname.toString(),
                                       end + 1);
                    ok = false;
                }
                end = fclose + 1;
            } else {
                if (ok)
                    referenceFault(GetMessageText(kvfUnknownFunction) + QStringLiteral(": \"\""),
                                   end);
                ok = false;
                end += 1;
            }
        }
        if (ok) {
            ++fReferenceCount;
            TToken* t = fBuilder.referenceLeaf(sum, static_cast<TFunction>(function), i, end);
            Items.push_back(TItem{EKind::Tok, i, end, 0, kIdentUnknown, t});
        } else {
            Items.push_back(TItem{EKind::Other, i, end});
        }
        return end;
    }

    // The number at I (digits, the locale's separator, digits; a leading minus where
    // negativeNumberAt) as a token; returns the index after it.
    int number(int i) {
        const QString& s = fText;
        const bool negative = s[i] == u'-';
        int j = negative ? i + 1 : i;
        while (j < fN && isAsciiDigit(s[j]))
            ++j;
        if (j < fN && s[j] == fSeparator) {
            ++j;
            while (j < fN && isAsciiDigit(s[j]))
                ++j;
        }
        const int digitsStart = negative ? i + 1 : i;
        double value = convertNumber(QStringView(s).mid(digitsStart, j - digitsStart), fSeparator);
        if (negative)
            value = -value;
        ++NumberCount;
        Items.push_back(
            TItem{EKind::Tok, i, j, 0, kIdentUnknown, fBuilder.numberLeaf(value, i, j)});
        return j;
    }

    // The run of letters at I: IF, a function name (ASCII letters without regard to case) or
    // an unknown word; returns the index after it.
    int word(int i) {
        int j = i;
        while (j < fN && isAsciiLetter(fText[j]))
            ++j;
        const QStringView word = QStringView(fText).mid(i, j - i);
        int ident = kIdentUnknown;
        if (sameTextAscii(word, "IF"))
            ident = kIdentIf;
        for (int f = 0; f < kFunctionTableSize && ident == kIdentUnknown; ++f) {
            if (sameTextAscii(word, kFunctions[f].FuncName))
                ident = f;
        }
        Items.push_back(TItem{EKind::Ident, i, j, 0, ident});
        return j;
    }

    // The operator (one or two characters), parenthesis, comma or other character at I;
    // returns the index after it.
    int symbol(int i) {
        const QChar c = fText[i];
        int op = 0;
        int len = 1;
        EKind kind = EKind::Op;
        const QChar next = i + 1 < fN ? fText[i + 1] : QChar();
        switch (c.unicode()) {
        case u'*':
            op = toMultiply;
            break;
        case u'/':
            op = toDivide;
            break;
        case u'+':
            op = toAdd;
            break;
        case u'-':
            op = toSubtract;
            break;
        case u'=':
            op = toEqual;
            break;
        case u'<':
            op = next == u'=' ? toLessEqual : next == u'>' ? toNotEqual : toLess;
            len = op == toLess ? 1 : 2;
            break;
        case u'>':
            op = next == u'=' ? toGreaterEqual : toGreater;
            len = op == toGreater ? 1 : 2;
            break;
        case u'(':
            kind = EKind::LParen;
            break;
        case u')':
            kind = EKind::RParen;
            break;
        case u',':
            kind = EKind::Comma;
            break;
        default:
            kind = EKind::Other;
            break;
        }
        Items.push_back(TItem{kind, i, i + len, op});
        return i + len;
    }

    const QString& fText;
    const int fN;
    const TFormulaSummaries& fSummaries;
    const int fControl;
    TFormulaBuilder& fBuilder;
    const QChar fSeparator;
    int fReferenceCount = 0;
};

// Raised at working-text index Index, as the position in the original formula.
[[noreturn]] void raiseAt(const TWorkingText& w, const QString& original, const QString& message,
                          int index) {
    throw EParseError(message, originalPosition(w, index, original));
}

// 3. The limits of what was lexed, then its first faulty reference: more numbers than tokens
// may exist (or numbers and the references before the fault) is an invalid formula, as are
// more tokens in all.
void checkLexed(const TLexer& lex, const TFormulaBuilder& builder, const TWorkingText& w,
                const QString& original) {
    const int limit = TFormulaParser::kMaxTokens;
    if (lex.NumberCount > limit ||
        (lex.RefError && lex.NumberCount + lex.ReferencesBeforeError > limit))
        raiseAt(w, original, GetMessageText(kvInvalidFormula), 0);
    if (lex.RefError)
        raiseAt(w, original, lex.RefError->Message, lex.RefError->Start);
    if (builder.count() > limit)
        raiseAt(w, original, GetMessageText(kvInvalidFormula), 0);
}

// 4. The root of the items under the grammar; a formula outside it raises unknown symbols at
// the piece the rewriting leaves (kvInvalidFormula when that needs more tokens than names).
const TToken* parseItems(const std::vector<TItem>& items, TFormulaBuilder& builder,
                         const TWorkingText& w, const QString& original) {
    const TToken* root = nullptr;
    try {
        root = TSyntax(items, builder).parseFormula();
    } catch (const TSyntaxFailure& failure) {
        bool limitExceeded = false;
        const int fault = faultPosition(items, builder.count(), limitExceeded);
        if (limitExceeded)
            raiseAt(w, original, GetMessageText(kvInvalidFormula), 0);
        raiseAt(w, original, GetMessageText(kvfUnknownSymbols), fault >= 0 ? fault : failure.Start);
    }
    if (builder.count() > TFormulaParser::kMaxTokens)
        raiseAt(w, original, GetMessageText(kvInvalidFormula), 0);
    return root;
}

} // namespace

// 5. Numbers first, then references, then the reductions with the root last, each named in
// that order.
std::vector<std::unique_ptr<TToken>> TFormulaBuilder::TakeNamedTokens() {
    std::stable_partition(Leaves.begin(), Leaves.end(),
                          [](const auto& t) { return t->fOperator == toNumber; });
    std::vector<std::unique_ptr<TToken>> tokens;
    tokens.reserve(static_cast<size_t>(count()));
    for (auto& t : Leaves)
        tokens.push_back(std::move(t));
    for (auto& t : Nodes)
        tokens.push_back(std::move(t));
    Leaves.clear();
    Nodes.clear();
    for (size_t k = 0; k < tokens.size(); ++k)
        tokens[k]->fTokenName = tokenName(static_cast<int>(k));
    return tokens;
}

// ---------------------------------------------------------------------------------------------

TFormulaParser::TFormulaParser(const QString& formula, const TFormulaSummaries& summaries,
                               int controlSumInfoID)
    : fOriginalFormula(formula), fControlSumInfoID(controlSumInfoID) {
    parse(summaries);
}

TFormulaParser::~TFormulaParser() = default;

std::unique_ptr<TFormulaParser> TFormulaParser::TryCreate(const QString& formula,
                                                          const TFormulaSummaries& summaries,
                                                          int controlSumInfoID) noexcept {
    try {
        return std::make_unique<TFormulaParser>(formula, summaries, controlSumInfoID);
    } catch (...) {
        return nullptr;
    }
}

void TFormulaParser::ReParse(const TFormulaSummaries& summaries, int controlSumInfoID) {
    fControlSumInfoID = controlSumInfoID;
    fTokenList.clear();
    parse(summaries);
}

void TFormulaParser::parse(const TFormulaSummaries& summaries) {
    // 1. The text without blanks and line breaks, mapped back to the original positions.
    const TWorkingText w = buildWorkingText(fOriginalFormula);
    if (w.Text.isEmpty())
        return;
    TFormulaBuilder builder;
    const TLexer lex(w.Text, summaries, fControlSumInfoID, builder);
    checkLexed(lex, builder, w, fOriginalFormula);
    const TToken* root = parseItems(lex.Items, builder, w, fOriginalFormula);
    fTokenList = builder.TakeNamedTokens();
    // Every reduction is made after its operands, so the root is the last one made (or the
    // only token).
    Q_ASSERT(fTokenList.back().get() == root);
    (void)root;
}

bool TFormulaParser::GetAggregate(const TFormulaCellValues& values, double& res) const noexcept {
    res = 0;
    const TToken* root = Root();
    if (!root)
        return false;
    // Calculated summaries evaluate the summaries they name through Values; a cycle that got
    // past parsing (a formula cached before another one changed) must not recurse for ever.
    thread_local int nesting = 0;
    if (nesting >= kMaxNesting)
        return false;
    ++nesting;
    double value = 0;
    const bool ok = root->GetTokenValue(values, value);
    --nesting;
    if (ok)
        res = value;
    return ok;
}

std::vector<int> TFormulaParser::ReferencedSummaries() const {
    std::vector<int> ids;
    for (const auto& t : fTokenList) {
        if (t->fOperator == toSummary)
            ids.push_back(t->fSumInfoID);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// ---------------------------------------------------------------------------------------------

bool TToken::GetTokenValue(const TFormulaCellValues& values, double& value) const noexcept {
    double a = 0;
    double b = 0;
    double r = 0;
    switch (fOperator) {
    case toNumber:
        r = fValue;
        break;
    case toSummary: {
        double v = 0;
        bool has = false;
        try {
            has = values.GetAggregate(fSumInfoID, fFunction, v);
        } catch (...) {
            has = false;
        }
        r = has ? v : 0; // a summary without a value counts as 0
        break;
    }
    case toParentheses:
        if (!fLeftOperand->GetTokenValue(values, r))
            return false;
        break;
    case toSin:
    case toCos:
    case toExp:
        if (!fLeftOperand->GetTokenValue(values, a))
            return false;
        r = fOperator == toSin ? std::sin(a) : fOperator == toCos ? std::cos(a) : std::exp(a);
        break;
    case toIf2:
    case toIf3: {
        double c = 0;
        if (!fBoolOperand->GetTokenValue(values, c))
            return false;
        if (c == 1)
            return fLeftOperand->GetTokenValue(values, value);
        if (fOperator == toIf2)
            return false;
        return fRightOperand->GetTokenValue(values, value);
    }
    default:
        if (!fLeftOperand->GetTokenValue(values, a) || !fRightOperand->GetTokenValue(values, b))
            return false;
        switch (fOperator) {
        case toMultiply:
            r = a * b;
            break;
        case toDivide:
            if (b == 0)
                return false;
            r = a / b;
            break;
        case toAdd:
            r = a + b;
            break;
        case toSubtract:
            r = a - b;
            break;
        case toLog: {
            if (a <= 0 || b <= 0)
                return false;
            const double lnB = std::log(b);
            if (lnB == 0)
                return false;
            r = std::log(a) / lnB;
            break;
        }
        case toRound:
            if (b == 0 || !std::isfinite(a / b))
                return false;
            r = std::nearbyint(a / b) * b; // halves to even in the default rounding mode
            break;
        case toPower:
            r = std::pow(a, b);
            break;
        case toTrunc:
            if (b == 0 || !std::isfinite(a / b))
                return false;
            r = std::trunc(a / b) * b;
            break;
        case toLess:
            r = a < b ? 1 : 0;
            break;
        case toGreater:
            r = a > b ? 1 : 0;
            break;
        case toEqual:
            r = a == b ? 1 : 0;
            break;
        case toLessEqual:
            r = a <= b ? 1 : 0;
            break;
        case toGreaterEqual:
            r = a >= b ? 1 : 0;
            break;
        case toNotEqual:
            r = a != b ? 1 : 0;
            break;
        default:
            return false;
        }
    }
    if (!std::isfinite(r))
        return false;
    value = r;
    return true;
}

} // namespace kv
