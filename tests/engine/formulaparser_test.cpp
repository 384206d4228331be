/*
 * Parses formulas over named summaries and checks their values, their error messages and
 * positions, and the token trees behind them. The parser takes names from a settings list, where a
 * summary is known by its position, and reads numbers through a cell object's GetAggregate. For a
 * calculated summary that object runs a further parser against itself, so nested formulas see the
 * same cell. Fixed cases come first, then random expressions checked against a separate evaluator,
 * then a small layout with totals. The default QLocale is shared state that decides how numbers
 * are read, so each group sets it before parsing.
 */
#include "engine/formulaparser.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <random>

using namespace kv;

namespace {

// Summary settings in the form the grid will hand them to formulas: plain summaries and
// calculated ones with their formulas, addressed by position.
class TFakeSettings : public TFormulaSummaries {
public:
    // An entry's position in FEntries is the id used by the parser, the cells and the control
    // argument. Entries are only appended, so an id stays valid for the life of the settings.
    struct TEntry {
        QString Name;
        QString Formula; // empty for a plain summary
        bool Calculated = false;
    };

    int Add(const QString& name) {
        FEntries.push_back({name, {}, false});
        return static_cast<int>(FEntries.size()) - 1;
    }
    int AddCalculated(const QString& name, const QString& formula) {
        FEntries.push_back({name, formula, true});
        return static_cast<int>(FEntries.size()) - 1;
    }
    // Lets a test rename a summary or change its formula after parsers were built from it. The
    // reference must not be kept across Add or AddCalculated, which may reallocate the vector.
    TEntry& operator[](int i) { return FEntries[static_cast<size_t>(i)]; }

    int SummaryCount() const override { return static_cast<int>(FEntries.size()); }
    QString SummaryDisplayName(int i) const override { return FEntries[size_t(i)].Name; }
    bool SummaryCalculated(int i) const override { return FEntries[size_t(i)].Calculated; }
    QString SummaryFormula(int i) const override { return FEntries[size_t(i)].Formula; }

private:
    std::vector<TEntry> FEntries;
};

// One cell: plain summaries from a table of (summary, function) values; calculated summaries
// evaluate their own formula for the same cell, as the summary settings will.
class TFakeCell : public TFormulaCellValues {
public:
    // Only a reference to the settings is kept, so they must outlive the cell.
    explicit TFakeCell(const TFakeSettings& settings) : FSettings(settings) {}

    void Set(int sum, TFunction f, double v) { FValues[{sum, f}] = v; }
    void Clear() { FValues.clear(); }

    // For a calculated summary f is ignored and its formula is parsed anew on each read, with sum
    // passed as the summary being defined. When TryCreate gives no parser, as for a formula caught
    // in a cycle, the cell simply has no value.
    bool GetAggregate(int sum, TFunction f, double& res) const override {
        ++FReads;
        if (FSettings.SummaryCalculated(sum)) {
            auto parser = TFormulaParser::TryCreate(FSettings.SummaryFormula(sum), FSettings, sum);
            return parser && parser->GetAggregate(*this, res);
        }
        auto it = FValues.find({sum, f});
        // A pair that was not set has no value, which differs from a stored 0 here, although a
        // formula that names it counts it as 0.
        if (it == FValues.end())
            return false;
        res = it->second;
        return true;
    }

    mutable int FReads = 0;

private:
    const TFakeSettings& FSettings;
    std::map<std::pair<int, int>, double> FValues;
};

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale& l) { QLocale::setDefault(l); }
    // Puts back the C locale, not the one found at construction. That fits the fixture, whose
    // SetUp chooses C as well.
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

// The small cube's summaries and one cell of it.
class Formula : public ::testing::Test {
protected:
    void SetUp() override {
        // Under the C locale the dot is the decimal separator and a comma can only separate
        // arguments, which the formulas in most tests rely on.
        QLocale::setDefault(QLocale::c());
        amount = settings.Add("Amount");
        qty = settings.Add("Qty");
        price = settings.Add(text("Цена"));
        zero = settings.Add("Zero");
        // No value is set for Empty, while Zero holds a real 0, so the cases can tell a missing
        // operand from a zero one.
        empty = settings.Add("Empty");
        // Worth 120 - 8 = 112 in this cell.
        margin = settings.AddCalculated("Margin", "\"Amount\" - \"Qty\"");
        // Self supplies the id of the summary being defined. Its own formula is not evaluated,
        // since a formula parsed for Self may not name it.
        self = settings.AddCalculated("Self", "0");
        cell.Set(amount, stSum, 120);
        cell.Set(amount, stMax, 50);
        cell.Set(amount, stCount, 4);
        cell.Set(qty, stSum, 8);
        cell.Set(price, stSum, 15);
        cell.Set(zero, stSum, 0);
    }

    // The value of Formula as the summary Self, or nullopt when the cell is empty.
    std::optional<double> eval(const QString& formula) {
        // A parse error leaves eval as an exception, so nullopt can only mean that a formula which
        // parsed gave no value.
        TFormulaParser p(formula, settings, self);
        // Starting from -1 lets the check below prove that a failed evaluation resets the result
        // to 0 and does not leave it untouched.
        double res = -1;
        if (!p.GetAggregate(cell, res)) {
            EXPECT_EQ(res, 0);
            return std::nullopt;
        }
        return res;
    }

    // The message and position of the parse error of Formula (empty when it parses).
    std::pair<QString, int> parseError(const QString& formula, int control = -2) {
        try {
            // A default argument cannot name the member self, so -2 stands for it. Another control
            // value is passed on as the id of the summary being defined.
            TFormulaParser p(formula, settings, control == -2 ? self : control);
        } catch (const EParseError& e) {
            return {e.Message(), e.Position()};
        }
        // A formula that parses gives an empty message and position 0, which cannot be mistaken
        // for an error because reported positions start at 1.
        return {};
    }

    // Declared before cell, which keeps a reference to it, so it is constructed first and
    // destroyed last.
    TFakeSettings settings;
    TFakeCell cell{settings};
    int amount = 0, qty = 0, price = 0, zero = 0, empty = 0, margin = 0, self = 0;
};

} // namespace

// Expected values follow from the fixture's cell: the first case is 120 + 8 * 2 = 136. ROUND takes
// halves to the even neighbour, counted in steps: 1250 / 100 = 12.5 gives 12 steps or 1200, and
// 1350 / 100 = 13.5 gives 14 steps or 1400.
TEST_F(Formula, ValuesOfFormulas) {
    const std::optional<double> none;
    struct Case {
        const char* formula;
        std::optional<double> value;
    } cases[] = {
        // Precedence, whatever order a rewriting would take them in.
        {R"("Amount"+"Qty"*2)", 136},
        {R"(("Amount"+"Qty")*2)", 256},
        {R"(("Qty")*"Цена"+"Amount")", 240},
        {R"("Amount"+"Qty"*("Цена"))", 240},
        {R"(SIN("Zero")*2+1)", 1},
        {R"(ROUND(2.5)*2+1)", 5},
        {"(1)+2<3", 0},
        {"1-2-3", -4},
        {"8/4/2", 1},
        {"2*3/4", 1.5},
        {"3>2>1", 0}, // comparisons associate to the left: (3>2)>1
        {"1+2<4", 1},
        {R"(((("Qty"))))", 8},
        // Comparisons.
        {"2<=2", 1},
        {"3>=4", 0},
        {"1<>1", 0},
        {"1=1", 1},
        {"2>1", 1},
        {"2<1", 0},
        // Division and missing values.
        {R"("Amount"/"Zero")", none},
        {R"("Amount"/"Empty")", none}, // no value counts as 0
        {R"("Empty"+1)", 1},
        {R"("Amount"/"Qty")", 15},
        // IF.
        {R"(IF("Amount">100,1,0))", 1},
        {R"(IF("Qty">100,1,0))", 0},
        {R"(IF("Qty">100,"Qty"))", none},
        {R"(IF("Amount">100,"Amount"))", 120},
        {R"(IF("Zero"<>0,"Amount"/"Zero",0))", 0}, // the branch not taken is not evaluated
        {"IF(2,1,0)", 0},                          // only exactly 1 is true
        {"IF(1/0,1,0)", none},
        // Functions.
        {"ROUND(2.5)", 2},
        {"ROUND(3.5)", 4},
        {"ROUND(-2.5)", -2},
        {"ROUND(1234,100)", 1200},
        {"ROUND(1250,100)", 1200},
        {"ROUND(1350,100)", 1400},
        {"ROUND(1,0)", none},
        {"TRUNC(7.9)", 7},
        {"TRUNC(-7.9)", -7},
        {"TRUNC(1299,100)", 1200},
        {"TRUNC(5,0)", none},
        {"LOG(8,2)", 3},
        {"LOG(0,2)", none},
        {"LOG(8,1)", none},
        {"LOG(-8,2)", none},
        {"LOG(8,0-2)", none},
        {"POWER(2,10)", 1024},
        {"POWER(-8,0.5)", none},
        {"POWER(10,400)", none},
        {"POWER(0,0-1)", none},
        {"EXP(0)", 1},
        {"EXP(1000)", none},
        {"COS(0)", 1},
        {"SIN(0)", 0},
        {"sin(0)+If(1=1,2,3)+Round(1.5)", 4},
        // Numbers.
        {R"(-5+"Amount")", 115},
        {"(-5)*2", -10},
        {"5.", 5},
        {"1 2+0", 12},
        {"0.25*4", 1},
        {R"("Цена"*1.5)", 22.5},
        // References with functions, names in any ASCII case, line breaks and blanks.
        {R"("Amount"."Максимальное")", 50},
        {R"("aMOUNT"."Количество")", 4},
        {R"("Amount"."Сумма")", 120},
        {"\"Amount\"\r\n+\n\"Qty\"", 128},
        {"\"Amo\nunt\"*2", 240},
        {R"(  "Amount" *  2  )", 240},
        {R"("Amount" . "Максимальное")", 50},
        // Another calculated summary.
        {R"("Margin"*2)", 224},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of its
        // own, and the value is needed after it.
        std::optional<double> got;
        ASSERT_NO_THROW(got = eval(text(c.formula)));
        // The optionals are compared as a whole, so a case marked none fails if the formula yields
        // 0, and the other way round.
        EXPECT_EQ(got, c.value);
    }
}

// Positions are counted from 1 and include the blanks and line breaks that the parser drops. In
// the case with a line break, "Amount" takes 8 characters, the plus is the 9th and the break the
// 10th, so "Nope" is reported at 11.
TEST_F(Formula, BadFormulasGiveTheirMessageAndPositionInTheOriginalText) {
    // Grammar errors carry this text alone, while an unclosed quote adds the text after it. Errors
    // in references add the name that was not found.
    const QString symbols = GetMessageText(kvfUnknownSymbols);
    const QString summary = GetMessageText(kvfUnknownSummary);
    const QString function = GetMessageText(kvfUnknownFunction);
    struct Case {
        const char* formula;
        QString message;
        int position;
    } cases[] = {
        {R"("Amount)", symbols + ": Amount", 1},
        {R"(1 + "Amo unt)", symbols + ": Amo unt", 5},
        {R"("Nope"+1)", summary + ": Nope", 1},
        {R"("amount"+"Nope")", summary + ": Nope", 10},
        {"\"Amount\"+\n\"Nope\"", summary + ": Nope", 11},
        {R"("Amount".Max)", function + ": \"\"", 9},
        {R"("Amount".)", function + ": \"\"", 9},
        {R"("Amount"."Макс)", function + text(": Макс"), 10},
        {R"("Amount"."Nope")", function + ": Nope", 10},
        {R"("Amount"."максимальное")", function + text(": максимальное"), 10},
        {R"("Self"+1)", summary + ": Self", 1}, // the summary being defined
        // A reference error is reported before anything the grammar finds.
        {R"((1+"Nope")", summary + ": Nope", 4},
        // The first piece that cannot be reduced, mapped back over blanks and line breaks.
        {R"("Amount"*-5)", symbols, 9},
        {"1+", symbols, 2},
        {"  1 +  * 2", symbols, 5},
        {"(1+2", symbols, 1},
        {"1+2)", symbols, 4},
        {"()", symbols, 1},
        {"LOG(8)", symbols, 1},
        {"POWER(8)", symbols, 1},
        {"SIN(1,2)", symbols, 1},
        {"IF(1)", symbols, 1},
        {"IF(1,2,3,4)", symbols, 1},
        {"ROUND(1,-5)", symbols, 1},
        {"FOO(1)", symbols, 1},
        {"1+X", symbols, 2},
        {R"("Amount""Qty")", symbols, 9},
        {"2 SIN(1)", symbols, 3},
        {"1..5", symbols, 3},
        {"%&AA", symbols, 1},
        {"1;2", symbols, 2},
        {"1<=>2", symbols, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const auto [message, position] = parseError(text(c.formula));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(position, c.position);
    }
}

// X names Y, Y names Z and Z names X, so each of the three is refused at the reference that leads
// back to it. The error is the same one as for an unknown name.
TEST_F(Formula, SelfReferenceThroughOtherCalculatedSummariesIsRejected) {
    const int x = settings.AddCalculated("X", "\"Y\"+1");
    const int y = settings.AddCalculated("Y", "\"Z\"*2");
    // The way back to X goes through a reference with a function, which must count as a reference
    // to X just as a bare name does.
    const int z = settings.AddCalculated("Z", "\"Amount\"+\"X\".\"Сумма\"");
    const QString unknown = GetMessageText(kvfUnknownSummary);
    EXPECT_EQ(parseError(settings[x].Formula, x), std::make_pair(unknown + ": Y", 1));
    EXPECT_EQ(parseError(settings[y].Formula, y), std::make_pair(unknown + ": Z", 1));
    // The position is that of "X" in Z's formula: "Amount" and the plus take the first 9
    // characters.
    EXPECT_EQ(parseError(settings[z].Formula, z), std::make_pair(unknown + ": X", 10));
    // Outside the cycle the same summaries may be named; their cells are empty, so they
    // count as 0.
    EXPECT_EQ(eval("\"X\"+\"Margin\""), 112);

    // Breaking the cycle makes all three valid.
    settings[z].Formula = "\"Amount\"";
    // Z is now 120, so Y is 240 and X is 241. The fake cell parses calculated formulas on each
    // read, so the change needs no further step.
    EXPECT_EQ(eval("\"X\""), 241);
}

TEST_F(Formula, LimitOfTokens) {
    // n ones joined by "+" need 2n - 1 tokens.
    auto ones = [](int n) {
        QString f = "1";
        for (int i = 1; i < n; ++i)
            f += "+1";
        return f;
    };
    // The longest sum of this form that is accepted. One more term needs 677 tokens and is refused
    // below with a message of its own, not with the one for unknown symbols.
    EXPECT_EQ(eval(ones(338)), 338); // 675 tokens
    const QString invalid = GetMessageText(kvInvalidFormula);
    EXPECT_EQ(parseError(ones(339)).first, invalid);
    // Deep nesting is refused without exhausting the stack, valid or not.
    EXPECT_EQ(parseError(QString(700, '(') + "1" + QString(700, ')')).first, invalid);
    // Without an operand there is nothing to reduce, so the error names the first parenthesis, as
    // it does for a short unclosed formula such as (1+2.
    EXPECT_EQ(parseError(QString(100000, '(')),
              std::make_pair(GetMessageText(kvfUnknownSymbols), 1));
    EXPECT_EQ(parseError(QString(100000, '(') + "1"),
              std::make_pair(GetMessageText(kvfUnknownSymbols), 1));
}

TEST_F(Formula, TokensFollowTheDataModel) {
    TFormulaParser p("1 + \"Amount\" * 2", settings, self);
    // Three operands and two reductions, the same 2n - 1 that the token limit counts.
    ASSERT_EQ(p.TokenCount(), 5);
    const TToken* root = p.Root();
    // The letters follow the order of creation: the numbers 1 and 2 take AA and AB, and the
    // reference takes AC though it stands between them. The product is reduced before the sum,
    // which leaves AE for the root.
    EXPECT_EQ(root->TokenName(), "%&AE"); // numbers, references, then reductions
    EXPECT_EQ(root->Operator(), toAdd);
    EXPECT_EQ(root->FullTokenLength(), 12); // "1+"Amount"*2" without the blanks
    EXPECT_EQ(root->LeftOperand()->TokenName(), "%&AA");
    const TToken* product = root->RightOperand();
    EXPECT_EQ(product->Operator(), toMultiply);
    EXPECT_EQ(product->LeftOperand()->Operator(), toSummary);
    EXPECT_EQ(product->LeftOperand()->TokenName(), "%&AC");
    EXPECT_EQ(product->LeftOperand()->SumInfoID(), amount);
    EXPECT_EQ(product->RightOperand()->TokenName(), "%&AB");

    // In a two-argument IF the condition is the BoolOperand and the value is the LeftOperand. The
    // path below therefore goes from the IF to ROUND(2) and on to the step that was not written.
    TFormulaParser q(R"(IF("Qty"."Максимальное" > 1, ROUND(2)))", settings, self);
    EXPECT_EQ(q.Root()->Operator(), toIf2);
    EXPECT_EQ(q.Root()->BoolOperand()->Operator(), toGreater);
    EXPECT_EQ(q.Root()->BoolOperand()->LeftOperand()->Function(), stMax);
    EXPECT_EQ(q.Root()->LeftOperand()->RightOperand()->Value(), 1); // ROUND's default step
    EXPECT_EQ(q.ReferencedSummaries(), std::vector<int>{qty});
}

// An empty or blank formula is accepted and merely has no value, unlike an empty pair of
// parentheses, which is a parse error.
TEST_F(Formula, EmptyFormulaHasNoValue) {
    for (const char* f : {"", "   ", "\r\n"}) {
        TFormulaParser p(f, settings, self);
        double res = 7;
        EXPECT_EQ(p.TokenCount(), 0);
        EXPECT_FALSE(p.GetAggregate(cell, res));
        EXPECT_EQ(res, 0);
    }
}

// The parser keeps its text and can be parsed again against changed settings. A failed ReParse
// throws and drops the old tokens, so the formula has no value until a later ReParse succeeds.
TEST_F(Formula, ReParseAfterTheSettingsChanged) {
    TFormulaParser p("\"Qty\"*2", settings, self);
    settings[qty].Name = "Quantity";
    EXPECT_THROW(p.ReParse(settings, self), EParseError);
    double res = 1;
    EXPECT_FALSE(p.GetAggregate(cell, res)); // left without tokens
    // TryCreate reports the same failure as a null pointer where the constructor and ReParse
    // throw.
    EXPECT_EQ(TFormulaParser::TryCreate(p.OriginalFormula(), settings, self), nullptr);

    settings[qty].Name = "Qty";
    p.ReParse(settings, self);
    ASSERT_TRUE(p.GetAggregate(cell, res));
    EXPECT_EQ(res, 16);
}

TEST_F(Formula, EvaluationNeverRaisesNorRecursesForever) {
    class TThrowingCell : public TFormulaCellValues {
    public:
        // Stands for a cell whose reading fails. The exception must stay inside the evaluation,
        // where the operand then counts as missing: 0 + 1 = 1.
        bool GetAggregate(int, TFunction, double&) const override { throw ECubeError("broken"); }
    } throwing;
    TFormulaParser p("\"Amount\"+1", settings, self);
    double res = 0;
    ASSERT_TRUE(p.GetAggregate(throwing, res));
    EXPECT_EQ(res, 1);

    // Two formulas parsed while the other one was still plain, then evaluated through each
    // other: a cycle that parsing could not see.
    TFakeSettings s;
    const int a = s.Add("A");
    const int b = s.Add("B");
    // Each formula is parsed while both summaries are plain in s, so no cycle is found. The cell
    // below then answers each reference with the other parser.
    TFormulaParser pa("\"B\"+1", s, a);
    TFormulaParser pb("\"A\"+1", s, b);
    class TCrossCell : public TFormulaCellValues {
    public:
        const TFormulaParser* ForA = nullptr;
        const TFormulaParser* ForB = nullptr;
        bool GetAggregate(int sum, TFunction, double& r) const override {
            // Relies on A having been added first and so having id 0. Passing on *this keeps the
            // nested reads in the same cell, which closes the loop.
            return (sum == 0 ? ForA : ForB)->GetAggregate(*this, r);
        }
    } cross;
    cross.ForA = &pa;
    cross.ForB = &pb;
    // The innermost evaluation gives no value (0), every level above it adds 1.
    ASSERT_TRUE(pa.GetAggregate(cross, res));
    // Evaluation stops at the nesting limit instead of exhausting the stack, so the result equals
    // the number of levels that ran.
    EXPECT_EQ(res, TFormulaParser::kMaxNesting);
}

TEST_F(Formula, RussianLocaleReadsTheDecimalComma) {
    LocaleGuard ru(QLocale(QLocale::Russian));
    EXPECT_EQ(eval(text(R"("Цена"*1,5)")), 22.5);
    // The amount is 120, and 120 / 100 = 1.2 rounds to one step of 100. Had the comma been read as
    // a decimal separator here, the result could not be 100.
    EXPECT_EQ(eval(R"(ROUND("Amount",100))"), 100); // a comma after a reference separates
    // A number directly before the comma takes it as its decimal separator.
    EXPECT_EQ(eval("ROUND(1234,100)"), 1234);
    // The condition compares 1 with 1.2 and gives 0, and since 3 has become the second argument
    // there is no value for the other case.
    EXPECT_EQ(eval("IF(1=1,2,3)"), std::nullopt); // IF(1=1.2, 3)
    // The dot is no separator in this locale, so it is an unknown symbol, reported at its own
    // place.
    EXPECT_EQ(parseError("1.5"), std::make_pair(GetMessageText(kvfUnknownSymbols), 2));
}

// ---------------------------------------------------------------------------------------------
// Random expressions over two summaries and numbers against a direct evaluator.

namespace {

struct TExpr {
    // The order matters: make compares kinds with >=, giving operand a to Binary and all kinds
    // after it. A new kind must be placed with those comparisons in mind.
    enum Kind { Number, RefA, RefB, Binary, Call1, Call2, If2, If3 } kind;
    QString name; // operator or function name, or the number's literal
    // Operands; an IF has its condition in c and its values in a (and b).
    std::unique_ptr<TExpr> a, b, c;
};

using TExprPtr = std::unique_ptr<TExpr>;

// Builds random trees from a seeded engine, so a failing case comes back on the next run. The
// distribution's results may differ between standard libraries, so the cases are not the same
// everywhere.
class TExprGen {
public:
    explicit TExprGen(unsigned seed) : rng(seed) {}

    TExprPtr make(int depth) {
        auto e = std::make_unique<TExpr>();
        // At depth 0 only the three leaf kinds can be drawn, which ends the recursion. Depth 4
        // gives at most 40 inner nodes and 81 leaves, reached when each inner node has three
        // operands.
        const int k = depth <= 0 ? pick(3) : pick(10);
        // The literals have no sign because the grammar refuses a minus straight after an
        // operator, as in "Amount"*-5. Negative values arise from subtraction and from the cell
        // instead.
        static const char* const numbers[] = {"0", "1", "2", "3", "0.5", "2.5", "10", "100"};
        // The four arithmetic operators must stay in front, since pick(4) below draws from them
        // alone.
        static const char* const ops[] = {"*", "/", "+", "-", "<", ">", "=", "<=", ">=", "<>"};
        static const char* const calls1[] = {"SIN", "COS", "EXP", "ROUND", "TRUNC"};
        static const char* const calls2[] = {"LOG", "ROUND", "POWER", "TRUNC"};
        switch (k) {
        case 0:
            e->kind = TExpr::Number;
            e->name = numbers[pick(8)];
            break;
        case 1:
            e->kind = TExpr::RefA;
            break;
        case 2:
            e->kind = TExpr::RefB;
            break;
        case 3:
        case 4:
        case 5:
        case 6:
            e->kind = TExpr::Binary;
            // One of the four binary cases draws from all ten operators, six of them comparisons,
            // so about 15 in 100 binary nodes compare and the rest calculate.
            e->name = ops[k == 3 ? pick(10) : pick(4)]; // arithmetic more often
            break;
        case 7:
            e->kind = TExpr::Call1;
            e->name = calls1[pick(5)];
            break;
        case 8:
            e->kind = TExpr::Call2;
            e->name = calls2[pick(4)];
            break;
        default:
            e->kind = pick(2) ? TExpr::If2 : TExpr::If3;
            break;
        }
        if (e->kind >= TExpr::Binary)
            e->a = make(depth - 1);
        if (e->kind == TExpr::Binary || e->kind == TExpr::Call2 || e->kind >= TExpr::If2)
            e->b = make(depth - 1);
        if (e->kind == TExpr::If2 || e->kind == TExpr::If3)
            e->c = make(depth - 1);
        return e;
    }

    // The distribution includes both ends, hence n - 1. n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Public because the test also draws the scattered blanks from it, which keeps the whole run
    // on one random sequence.
    std::mt19937 rng;
};

// A higher number binds tighter. Numbers, references and calls get 4, above the operators, so
// print does not put parentheses around them.
int precedence(const TExpr& e) {
    if (e.kind != TExpr::Binary)
        return 4;
    if (e.name == "*" || e.name == "/")
        return 3;
    if (e.name == "+" || e.name == "-")
        return 2;
    return 1;
}

// Fully parenthesised, or with only the parentheses that precedence and left association need.
QString print(const TExpr& e, bool full) {
    switch (e.kind) {
    case TExpr::Number:
        return e.name;
    case TExpr::RefA:
        return "\"A\"";
    case TExpr::RefB:
        // Written in lower case although the summary is named B, so the random cases also cover
        // names that differ only in case.
        return "\"b\"";
    case TExpr::Binary: {
        const int p = precedence(e);
        QString l = print(*e.a, full);
        QString r = print(*e.b, full);
        if (!full && precedence(*e.a) < p)
            l = "(" + l + ")";
        // On the right an operand of equal precedence needs parentheses too, since operators
        // associate to the left: 1-(2-3) is 2, but 1-2-3 is -4. On the left, equal precedence
        // needs none.
        if (!full && precedence(*e.b) <= p)
            r = "(" + r + ")";
        const QString s = l + e.name + r;
        return full ? "(" + s + ")" : s;
    }
    case TExpr::Call1:
        return e.name + "(" + print(*e.a, full) + ")";
    case TExpr::Call2:
        return e.name + "(" + print(*e.a, full) + "," + print(*e.b, full) + ")";
    case TExpr::If2:
        return "IF(" + print(*e.c, full) + "," + print(*e.a, full) + ")";
    case TExpr::If3:
        return "IF(" + print(*e.c, full) + "," + print(*e.a, full) + "," + print(*e.b, full) + ")";
    }
    return {};
}

// Computes the expected value straight from the tree, without any formula text. A missing
// reference counts as 0, but an operand whose calculation failed makes the whole expression empty,
// except in an IF branch that is not taken.
std::optional<double> direct(const TExpr& e, std::optional<double> A, std::optional<double> B) {
    // Overflow and undefined results, such as EXP(1000) or POWER(-8,0.5), come out as infinity or
    // NaN and are turned into no value.
    auto finite = [](double v) -> std::optional<double> {
        if (std::isfinite(v))
            return v;
        return std::nullopt;
    };
    switch (e.kind) {
    case TExpr::Number:
        return e.name.toDouble();
    case TExpr::RefA:
        return A.value_or(0);
    case TExpr::RefB:
        return B.value_or(0);
    case TExpr::If2:
    case TExpr::If3: {
        const auto c = direct(*e.c, A, B);
        if (!c)
            return std::nullopt;
        // Only the chosen branch is evaluated, so a division by zero in the other one does no
        // harm. A condition of 2 counts as false.
        if (*c == 1)
            return direct(*e.a, A, B);
        return e.kind == TExpr::If3 ? direct(*e.b, A, B) : std::nullopt;
    }
    default:
        break;
    }
    const auto a = direct(*e.a, A, B);
    if (!a)
        return std::nullopt;
    // Serves as the default step when ROUND or TRUNC has one argument. The other one-argument
    // functions do not use it.
    double b = 1;
    if (e.b) {
        const auto bv = direct(*e.b, A, B);
        if (!bv)
            return std::nullopt;
        b = *bv;
    }
    const QString& n = e.name;
    if (n == "*")
        return finite(*a * b);
    if (n == "/")
        return b == 0 ? std::nullopt : finite(*a / b);
    if (n == "+")
        return finite(*a + b);
    if (n == "-")
        return finite(*a - b);
    if (n == "<")
        return *a < b ? 1.0 : 0.0;
    if (n == ">")
        return *a > b ? 1.0 : 0.0;
    if (n == "=")
        return *a == b ? 1.0 : 0.0;
    if (n == "<=")
        return *a <= b ? 1.0 : 0.0;
    if (n == ">=")
        return *a >= b ? 1.0 : 0.0;
    if (n == "<>")
        return *a != b ? 1.0 : 0.0;
    if (n == "SIN")
        return finite(std::sin(*a));
    if (n == "COS")
        return finite(std::cos(*a));
    if (n == "EXP")
        return finite(std::exp(*a));
    if (n == "POWER")
        return finite(std::pow(*a, b));
    if (n == "LOG") {
        // The logarithm needs a positive argument and a positive base. A base of 1 has the
        // logarithm 0 and would divide by zero.
        if (*a <= 0 || b <= 0 || std::log(b) == 0)
            return std::nullopt;
        return finite(std::log(*a) / std::log(b));
    }
    // Only ROUND and TRUNC get this far, so b is their step here, and a step of 0 leaves them
    // without a value.
    if (b == 0)
        return std::nullopt;
    // nearbyint follows the current rounding mode, by default to nearest with halves to even, so
    // ROUND(2.5) is 2 as in the fixed cases.
    if (n == "ROUND")
        return finite(std::nearbyint(*a / b) * b);
    if (n == "TRUNC")
        return finite(std::trunc(*a / b) * b);
    ADD_FAILURE() << "unknown " << n.toStdString();
    return std::nullopt;
}

// Blanks outside quotes and line breaks anywhere do not change a formula.
QString scatterBlanks(const QString& f, std::mt19937& rng) {
    QString out;
    bool inQuotes = false;
    for (QChar c : f) {
        // Before each character there is one chance in ten of a line break and one in ten of a
        // blank, the latter only outside quotes.
        const int r = std::uniform_int_distribution<int>(0, 9)(rng);
        if (r == 0)
            out += '\n';
        else if (r == 1 && !inQuotes)
            out += ' ';
        // Toggled after the insertion, so a blank may go before an opening quote but not before a
        // closing one, where it would become part of the name.
        if (c == '"')
            inQuotes = !inQuotes;
        out += c;
    }
    return out;
}

} // namespace

TEST(FormulaProperty, RandomExpressionsMatchADirectEvaluator) {
    // This test has no fixture to set the locale, and both the literals with a dot and the commas
    // between arguments depend on it.
    QLocale::setDefault(QLocale::c());
    TFakeSettings settings;
    const int a = settings.Add("A");
    const int b = settings.Add("B");
    const int self = settings.AddCalculated("F", "");
    TFakeCell cell(settings);
    // Includes a missing value and a real zero, which count the same inside a formula, along with
    // signs and sizes that lead to empty results.
    const std::optional<double> values[] = {std::nullopt, 0.0, 1.0, -2.0, 2.5, 100.0, 1e-3};

    TExprGen gen(20261220);
    int withValue = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const TExprPtr e = gen.make(1 + gen.pick(4));
        const QString full = print(*e, true);
        const QString minimal = scatterBlanks(print(*e, false), gen.rng);
        SCOPED_TRACE(full.toStdString());
        SCOPED_TRACE(minimal.toStdString());
        // Both parsers serve three cells in turn, so nothing from one evaluation may carry over
        // into the next.
        std::unique_ptr<TFormulaParser> pFull, pMinimal;
        ASSERT_NO_THROW(pFull = std::make_unique<TFormulaParser>(full, settings, self));
        ASSERT_NO_THROW(pMinimal = std::make_unique<TFormulaParser>(minimal, settings, self));
        for (int k = 0; k < 3; ++k) {
            const auto A = values[gen.pick(7)];
            const auto B = values[gen.pick(7)];
            // Without this a summary drawn as missing would keep its value from the previous
            // round.
            cell.Clear();
            if (A)
                cell.Set(a, stSum, *A);
            if (B)
                cell.Set(b, stSum, *B);
            const auto expected = direct(*e, A, B);
            double r1 = 0, r2 = 0;
            const bool ok1 = pFull->GetAggregate(cell, r1);
            const bool ok2 = pMinimal->GetAggregate(cell, r2);
            // These must be ASSERTs: a mismatch ends the test before the results are compared.
            ASSERT_EQ(ok1, expected.has_value());
            ASSERT_EQ(ok2, expected.has_value());
            if (expected) {
                ++withValue;
                // The comparison is exact to the last bit, so direct must use the same
                // floating-point operations in the same order as the parser. LOG, for one, is a
                // quotient of natural logarithms in direct.
                EXPECT_EQ(r1, *expected);
                EXPECT_EQ(r2, *expected);
            }
        }
    }
    // The random cases must not be mostly failures.
    EXPECT_GT(withValue, 3000);
}

// ---------------------------------------------------------------------------------------------
// A calculated summary over a small layout with totals, evaluated the way the summary settings
// will: plain summaries from the cells, calculated ones through their (cached or fresh) parser.

namespace {

constexpr int kRows = 3;
constexpr int kCols = 4;

struct TLayout {
    // Leaf values, nullopt for an empty cell; totals are sums of the non-empty leaves.
    std::optional<double> A[kRows][kCols];
    std::optional<double> B[kRows][kCols];
    int CountA[kRows][kCols] = {};

    // Row or column -1 is the total over it.
    std::optional<double> value(const std::optional<double> (&v)[kRows][kCols], int row,
                                int col) const {
        // Stays empty until the first non-empty leaf, so a total over empty cells only is empty,
        // while one whose leaves add up to 0 has the value 0.
        std::optional<double> sum;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                if ((row < 0 || row == r) && (col < 0 || col == c) && v[r][c])
                    sum = sum.value_or(0) + *v[r][c];
        return sum;
    }
    int count(int row, int col) const {
        int n = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                if ((row < 0 || row == r) && (col < 0 || col == c))
                    n += CountA[r][c];
        return n;
    }
};

// Reads one cell or total of the layout, chosen by Row and Col. With a cache each calculated
// summary is parsed once and its parser reused for other cells; with a null cache it is parsed on
// each read.
class TLayoutCell : public TFormulaCellValues {
public:
    TLayoutCell(const TLayout& layout, const TFakeSettings& settings,
                std::map<int, std::unique_ptr<TFormulaParser>>* cache)
        : FLayout(layout), FSettings(settings), FCache(cache) {}

    // Changed between reads by the test. A nested formula reads through this same object, so it
    // sees the same cell or total as the outer one.
    int Row = -1, Col = -1;

    bool GetAggregate(int sum, TFunction f, double& res) const override {
        if (FSettings.SummaryCalculated(sum)) {
            std::unique_ptr<TFormulaParser> fresh;
            const TFormulaParser* p = nullptr;
            if (FCache) {
                auto& slot = (*FCache)[sum];
                if (!slot)
                    slot = TFormulaParser::TryCreate(FSettings.SummaryFormula(sum), FSettings, sum);
                // The parser itself lives on the heap, so p stays valid when evaluating it adds
                // another summary's parser to the cache.
                p = slot.get();
            } else {
                // Held in fresh until the function returns, so that p remains valid during the
                // evaluation.
                fresh = TFormulaParser::TryCreate(FSettings.SummaryFormula(sum), FSettings, sum);
                p = fresh.get();
            }
            return p && p->GetAggregate(*this, res);
        }
        if (f == stCount) {
            const int n = FLayout.count(Row, Col);
            res = n;
            return n > 0;
        }
        // Takes summary 0 as A and any other plain one as B, which is why the test asserts that A
        // has id 0. Any function other than stCount gives the sum.
        const auto v = FLayout.value(sum == 0 ? FLayout.A : FLayout.B, Row, Col);
        res = v.value_or(0);
        return v.has_value();
    }

private:
    const TLayout& FLayout;
    const TFakeSettings& FSettings;
    std::map<int, std::unique_ptr<TFormulaParser>>* FCache;
};

} // namespace

TEST(FormulaLayout, CalculatedCellsFollowTheSummariesTheyNameInEveryCellAndTotal) {
    QLocale::setDefault(QLocale::c());
    TFakeSettings settings;
    const int a = settings.Add("A");
    settings.Add("B");
    const int ratio = settings.AddCalculated("Ratio", "\"A\" / \"B\" * 100");
    // Names another calculated summary and a count in one formula, so evaluating it goes through
    // Ratio's parser as well as the plain cells.
    const int mixed =
        settings.AddCalculated("Mixed", text("ROUND(\"Ratio\", 0.5) + \"a\".\"Количество\""));
    ASSERT_EQ(a, 0);

    TLayout layout;
    std::mt19937 rng(8);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            // One draw shapes both leaves: 0 leaves A empty, 1 leaves B empty, and a value above 0
            // is also A's count.
            const int k = std::uniform_int_distribution<int>(0, 5)(rng);
            if (k > 0) {
                // Quarters, like the multiples of 1.5 in B, are exact in binary, so the totals
                // carry no rounding error and can be compared exactly.
                layout.A[r][c] = std::uniform_int_distribution<int>(-50, 200)(rng) / 4.0;
                layout.CountA[r][c] = k;
            }
            if (k != 1) // some B cells empty, some zero
                layout.B[r][c] = std::uniform_int_distribution<int>(0, 3)(rng) * 1.5;
        }
    }
    // A column whose B total is zero makes its ratio cells empty.
    for (int r = 0; r < kRows; ++r)
        layout.B[r][2] = 0.0;

    std::map<int, std::unique_ptr<TFormulaParser>> cache;
    TLayoutCell cached(layout, settings, &cache);
    TLayoutCell fresh(layout, settings, nullptr);
    int emptyCells = 0;
    // Starting at -1 adds the totals, which makes 4 rows by 5 columns, or 20 positions.
    for (int row = -1; row < kRows; ++row) {
        for (int col = -1; col < kCols; ++col) {
            SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
            // A missing total becomes 0, just as the formula counts a missing reference.
            const double A = layout.value(layout.A, row, col).value_or(0);
            const double B = layout.value(layout.B, row, col).value_or(0);
            std::optional<double> expectRatio;
            if (B != 0)
                expectRatio = A / B * 100;
            std::optional<double> expectMixed;
            if (expectRatio)
                expectMixed = std::nearbyint(*expectRatio / 0.5) * 0.5 + layout.count(row, col);
            else
                expectMixed = 0.0 * 0.5 + layout.count(row, col); // an empty Ratio counts as 0
            emptyCells += expectRatio ? 0 : 1;

            for (TLayoutCell* cell : {&cached, &fresh}) {
                cell->Row = row;
                cell->Col = col;
                double r1 = 0, r2 = 0;
                const bool ok1 = cell->GetAggregate(ratio, stSum, r1);
                const bool ok2 = cell->GetAggregate(mixed, stSum, r2);
                EXPECT_EQ(ok1 ? std::optional<double>(r1) : std::nullopt, expectRatio);
                // Mixed has a value at every position, even where A has no leaves: an empty Ratio
                // and a missing count both enter the sum as 0.
                EXPECT_EQ(ok2 ? std::optional<double>(r2) : std::nullopt, expectMixed);
            }
        }
    }
    // Column 2 has only zeros in B, so its three cells and its total already give four empty
    // ratios.
    EXPECT_GT(emptyCells, 0);
    EXPECT_EQ(cache.size(), 2u); // each formula parsed once for the whole layout
}
