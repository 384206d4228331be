#pragma once
// Formulas of calculated summaries: the parser (TFormulaParser) and the parsed expression
// (TToken), evaluated for one cell at a time.
//
// Syntax. A formula is an expression over
// - numbers written with the process locale's decimal separator (QLocale()), "12", "2.5", "7."
//   (no exponent, no thousands separator); a minus sign directly before the number belongs to it
//   only at the very start of the formula or right after "(";
// - summary references "Name" or "Name"."Function": Name is the display name of another summary
//   of the grid, Function the display name of one of the 16 aggregate functions (stSum when
//   omitted); both are compared without regard to ASCII letter case (other letters must match);
// - * and / (tightest), + and -, then the comparisons < > = <= >= <> (loosest, giving 1 or 0),
//   all left-associative; parentheses;
// - the functions SIN(x), COS(x), EXP(x), LOG(x, base), ROUND(x[, step]), POWER(x, y),
//   TRUNC(x[, step]) and IF(condition, then[, else]); their names in any ASCII letter case.
// Spaces outside double quotes and line breaks anywhere are ignored ("1 2" is 12). Where the
// decimal separator is ",", a comma right after digits belongs to the number: ROUND(1234,100)
// is ROUND(1234.1) there, while ROUND("A",100) keeps two arguments.
//
// Evaluation. A reference without a value in the cell counts as 0. The result fails (the cell is
// empty) on division by zero, a logarithm of x <= 0 or to a base b <= 0 or b = 1, ROUND or TRUNC
// with a zero step, IF(c, x) where c is not exactly 1, and any non-finite intermediate value.
// ROUND rounds halves to even. IF evaluates only the branch it takes. Nothing raises.
//
// How calculated summaries use this (summarysettings.h wires it up):
// - TSummarySettings::FormulaSummaries is the TFormulaSummaries of a grid's settings: summaries
//   are addressed by their position in the settings (SumInfoID), SummaryFormula is
//   TSummaryInfo's trimmed formula, FunctionDisplayName the display name of the grid's function
//   definition.
// - TSummaryInfo keeps its parsed formula as a cache and drops it whenever the settings change
//   (names, formulas, order, count), because a parsed formula holds SumInfoIDs, and when the
//   locale's decimal separator changes.
//   A cell read builds the parser when none is cached (TryCreate: a formula that no longer
//   parses gives empty cells, the editor reports the error) and calls GetAggregate with a
//   TFormulaCellValues that answers each (SumInfoID, function) through that summary's own
//   TSummaryInfo::GetAggregate for the cell's SumIndex; a referenced calculated summary
//   therefore evaluates its own formula.
// - The formula editor and the summaries dialog construct the parser (raising EParseError) to
//   tell the user what is wrong and where (TSummaryInfo::CheckFormula for a stored formula).
// A formula that refers to itself, directly or through other calculated summaries, is rejected
// at parse time, so evaluation cannot recurse through the settings; as a second guard, nested
// evaluations deeper than kMaxNesting give no value.

#include "foundation/enumerations.h"

#include <QString>

#include <memory>
#include <vector>

namespace kv {

// The summaries a formula may refer to: one grid's summary settings, in settings order.
class TFormulaSummaries {
public:
    virtual ~TFormulaSummaries() = default;
    virtual int SummaryCount() const = 0;
    virtual QString SummaryDisplayName(int sumInfoID) const = 0;
    virtual bool SummaryCalculated(int sumInfoID) const = 0;
    // The formula text of a calculated summary; not asked for plain ones.
    virtual QString SummaryFormula(int sumInfoID) const = 0;
    // Display name of aggregate function 0..15; by default its catalogue caption.
    virtual QString FunctionDisplayName(int function) const;
};

// The values of the summaries in the one cell being evaluated.
class TFormulaCellValues {
public:
    virtual ~TFormulaCellValues() = default;
    // True and Res set when the summary has a value under Function in this cell. Should not
    // raise; anything it raises counts as no value.
    virtual bool GetAggregate(int sumInfoID, TFunction function, double& res) const = 0;
};

// Operator codes of a token (TToken::Operator).
enum TTokenOperator : int {
    toNumber = -1,
    toSummary = 0,
    toMultiply = 1,
    toDivide = 2,
    toAdd = 3,
    toSubtract = 4,
    toParentheses = 5,
    toSin = 6,
    toCos = 7,
    toExp = 8,
    toLog = 9,
    toRound = 10,
    toPower = 11,
    toTrunc = 12,
    toLess = 13,
    toGreater = 14,
    toEqual = 15,
    toLessEqual = 16,
    toGreaterEqual = 17,
    toNotEqual = 18,
    toIf2 = 19,
    toIf3 = 20
};

// One node of a parsed formula. Owned by its TFormulaParser; operands are the parser's tokens.
class TToken {
public:
    int Operator() const { return fOperator; }
    // "%&" and two letters, in creation order: numbers, references, then each reduction; the
    // root is the last one.
    const QString& TokenName() const { return fTokenName; }
    // Number of characters of the formula (line breaks and blanks outside quotes removed) that
    // this token stands for.
    int FullTokenLength() const { return fFullTokenLength; }
    // The literal of toNumber (and the default second argument of a one-argument call).
    double Value() const { return fValue; }
    // The reference of toSummary.
    int SumInfoID() const { return fSumInfoID; }
    TFunction Function() const { return fFunction; }
    // The operands: left (and right) of operators and calls, the condition of IF in
    // BoolOperand with its values in Left and Right; nullptr where unused.
    const TToken* LeftOperand() const { return fLeftOperand; }
    const TToken* RightOperand() const { return fRightOperand; }
    const TToken* BoolOperand() const { return fBoolOperand; }

    // The token's value in the cell that Values describes; false when evaluation fails (see the
    // rules at the top). Never raises.
    bool GetTokenValue(const TFormulaCellValues& values, double& value) const noexcept;

private:
    friend class TFormulaParser;
    friend struct TFormulaBuilder;

    QString fTokenName;
    int fFullTokenLength = 0;
    int fStart = 0; // 0-based position in the working text
    const TToken* fLeftOperand = nullptr;
    const TToken* fRightOperand = nullptr;
    const TToken* fBoolOperand = nullptr;
    double fValue = 0;
    int fOperator = toNumber;
    int fSumInfoID = -1;
    TFunction fFunction = stSum;
};

class TFormulaParser {
public:
    // Token names run from "%&AA" to "%&ZZ"; a formula needing more raises kvInvalidFormula.
    static constexpr int kMaxTokens = 676;
    // Calculated summaries evaluating one another deeper than this give no value.
    static constexpr int kMaxNesting = 64;

    // Parses Formula against Summaries for the summary ControlSumInfoID (the one being defined;
    // -1 for none), which it may not refer to, neither directly (its name is skipped when
    // references are matched) nor through other calculated summaries. Raises EParseError whose
    // Position() is the 1-based position in Formula of the fault: the opening quote of a bad
    // reference (the "." or the function's quote for a bad function part), else the first
    // piece that does not fit the grammar; kvInvalidFormula (more than kMaxTokens tokens)
    // points at the start. An empty or blank formula parses to no tokens. Summaries is used
    // only while parsing.
    TFormulaParser(const QString& formula, const TFormulaSummaries& summaries,
                   int controlSumInfoID = -1);
    ~TFormulaParser();
    TFormulaParser(const TFormulaParser&) = delete;
    TFormulaParser& operator=(const TFormulaParser&) = delete;

    // The parser, or nullptr when Formula does not parse. Never raises.
    static std::unique_ptr<TFormulaParser> TryCreate(const QString& formula,
                                                     const TFormulaSummaries& summaries,
                                                     int controlSumInfoID = -1) noexcept;

    // Parses OriginalFormula again (the settings changed). On EParseError the parser is left
    // with no tokens.
    void ReParse(const TFormulaSummaries& summaries, int controlSumInfoID);

    const QString& OriginalFormula() const { return fOriginalFormula; }
    int ControlSumInfoID() const { return fControlSumInfoID; }

    // The formula's value for the cell Values describes: false with Res = 0 when it has no
    // tokens or evaluation fails. Never raises; may be called any number of times.
    bool GetAggregate(const TFormulaCellValues& values, double& res) const noexcept;

    // The root token (the last created), or nullptr for an empty formula.
    const TToken* Root() const { return fTokenList.empty() ? nullptr : fTokenList.back().get(); }
    int TokenCount() const { return static_cast<int>(fTokenList.size()); }
    // SumInfoIDs the formula refers to, ascending, each once.
    std::vector<int> ReferencedSummaries() const;

private:
    void parse(const TFormulaSummaries& summaries);

    QString fOriginalFormula;
    int fControlSumInfoID = -1;
    std::vector<std::unique_ptr<TToken>> fTokenList;
};

} // namespace kv
