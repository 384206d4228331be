// velmora-cube in English beside Russian: the English catalogue, functions and sub-functions
// named in either language or by short names, and every caption and total label of a run in
// the language asked for.

#include "cli/language.h"
#include "foundation/messages.h"
#include "support/cubefixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace kv;
using namespace kv::test;

namespace {

// Amount adds up to 6 for East, 21.75 for North and 24.5 for South, 52.25 in all. The three sums
// differ, so ranks have no ties, and East has a single row, which tries each function on one
// value.
const QByteArray kSales = "Region,City,Channel,Amount,Qty\n"
                          "North,Oslo,Web,10.5,3\n"
                          "North,Oslo,Shop,4,1\n"
                          "North,Bergen,Web,7.25,2\n"
                          "South,Rome,Web,12,5\n"
                          "South,Rome,Shop,3.5,1\n"
                          "South,Milan,Shop,8,4\n"
                          "South,Milan,Web,1,2\n"
                          "East,Kyiv,Shop,6,3\n";

// Shares one cube among the tests, which differ only in the options of their runs. The expected
// numbers come from kSales itself and not from the cube.
class Language : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture = new TCubeFixture;
        fixture->Write("sales.csv", kSales);
        // Region is the only row field and there is no column field; City and Channel stay off
        // both axes until a run places them.
        fixture->Write("sales.xml",
                       DescriptionXml({"Region"}, {}, {"City", "Channel"}, {"Amount", "Qty"}));
        const TRun built = fixture->Build("sales.xml", "sales.csv", "sales.cub");
        ASSERT_EQ(built.Code, 0) << built.Err.toStdString();
    }
    static void TearDownTestSuite() {
        delete fixture;
        fixture = nullptr;
    }
    static QString cube() { return fixture->Path("sales.cub"); }
    // The Amount values of one region in source order, or of all eight rows when the region is
    // empty. The tests pass the empty string for the total row.
    static std::vector<double> amounts(const QString& region = {}) {
        const TCsvTable t = ParseCsv(kSales);
        std::vector<double> v;
        for (const QStringList& r : t.Rows)
            if (region.isEmpty() || r[t.Column("Region")] == region)
                v.push_back(r[t.Column("Amount")].toDouble());
        return v;
    }
    static TCubeFixture* fixture;
};
TCubeFixture* Language::fixture = nullptr;

// The placeholders of a catalogue text in their order.
QStringList placeholders(const QString& text) {
    // The matches keep their percent sign: "%s of %d" gives "%s", "%d". Comparing the lists in
    // order matters because a translation that swapped two placeholders would put the arguments in
    // the wrong places.
    QStringList found;
    static const QRegularExpression re(QStringLiteral("%(\\.0n|[sdxg])"));
    for (auto it = re.globalMatch(text); it.hasNext();)
        found.append(it.next().captured(0));
    return found;
}

} // namespace

// Walks over all message keys and compares the English text with the built-in Russian one, then
// checks how language scopes nest over a table that was installed before them.
TEST(EnglishCatalogue, TranslatesEveryKeyWithTheSamePlaceholders) {
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    int keys = 0;
    for (const MessageKey& key : AllMessageKeys()) {
        SCOPED_TRACE(key.key);
        const QString english = cli::EnglishText(key);
        const QString russian = QString::fromUtf16(key.builtIn);
        EXPECT_FALSE(english.isEmpty());
        // Catches an entry whose text was left in Russian, which would pass the checks for
        // emptiness and placeholders.
        EXPECT_FALSE(english.contains(cyrillic)) << english.toStdString();
        EXPECT_EQ(placeholders(english), placeholders(russian)) << english.toStdString();
        // Texts shown on several lines keep their line breaks.
        EXPECT_EQ(english.count(QStringLiteral("\r\n")), russian.count(QStringLiteral("\r\n")));
        ++keys;
    }
    // Every key was shown above to have a text; the equal size also rules out catalogue entries
    // that belong to no key.
    EXPECT_EQ(cli::EnglishCatalogue().Keys.size(), keys);

    // The table is installed for a scope and the earlier one comes back.
    TMessageOverrides own{{QStringLiteral("kvTotalCaption")}, {QStringLiteral("Всего")}};
    // MessageOverrides is a plain pointer to the table in use. This one replaces the total
    // caption, so the test can tell it from both the built-in text and the English one.
    MessageOverrides = &own;
    {
        const cli::TLanguageScope english(cli::TLanguage::English);
        EXPECT_EQ(GetMessageText(kvTotalCaption), "Total");
        {
            const cli::TLanguageScope russian(cli::TLanguage::Russian);
            // The inner scope gives the built-in caption and not the one from own: asking for
            // Russian hides the table that was installed earlier.
            EXPECT_EQ(GetMessageText(kvTotalCaption), QString::fromUtf16(kvTotalCaption.builtIn));
        }
        // The inner scope has ended, so the English table must be back in force.
        EXPECT_EQ(GetMessageText(kvstMedian), "Median");
    }
    // The same pointer is back, not merely equal texts, once the outer scope has ended too.
    EXPECT_EQ(MessageOverrides, &own);
    // own is a local variable, so the global pointer must be cleared before the test returns, or
    // later lookups would read a destroyed table.
    MessageOverrides = nullptr;
}

// Each of the 11 functions runs under four names in two languages, 88 pivots in all. The name in
// the option may be in either language, while the caption in the result follows --lang alone.
TEST_F(Language, FunctionsByShortNameOrCaptionInEitherLanguage) {
    // Expected computes the reference value from the raw amounts. Where it is null, as for
    // skewness and kurtosis, only the captions and the presence of a value are checked.
    struct Case {
        const char* Short;
        const MessageKey& Key;
        double (*Expected)(const std::vector<double>&);
    };
    const Case cases[] = {
        {"sum", kvstSum, TReference::Sum},
        {"count", kvstCount, [](const std::vector<double>& v) { return double(v.size()); }},
        {"avg", kvstAverage, TReference::Average},
        {"min", kvstMin, TReference::Min},
        {"max", kvstMax, TReference::Max},
        {"var", kvstVariance, TReference::Variance},
        {"stddev", kvstStdDev,
         [](const std::vector<double>& v) { return std::sqrt(TReference::Variance(v)); }},
        {"meandev", kvstMeanAbsDev,
         [](const std::vector<double>& v) {
             // The mean absolute deviation. For North the mean of 10.5, 4 and 7.25 is 7.25, the
             // deviations are 3.25, 3.25 and 0, and the result is 6.5 / 3, about 2.167.
             const double mean = TReference::Average(v);
             double s = 0;
             for (double x : v)
                 s += std::abs(x - mean);
             return s / double(v.size());
         }},
        {"skew", kvstSkewness, nullptr},
        {"kurt", kvstKurtosis, nullptr},
        {"median", kvstMedian, [](const std::vector<double>& v) { return TReference::Median(v); }},
    };
    const QString russianTotal = QString::fromUtf16(kvTotalCaption.builtIn);
    for (const Case& c : cases) {
        const QString russian = QString::fromUtf16(c.Key.builtIn);
        // Both captions are used twice: as names to pass in and as the caption to expect in the
        // result.
        const QString english = cli::EnglishText(c.Key);
        // The short name, and each caption in either run language.
        const QStringList names{c.Short, QString(c.Short).toUpper(), russian, english};
        for (const char* lang : {"ru", "en"}) {
            for (const QString& name : names) {
                SCOPED_TRACE(QStringLiteral("%1 --lang %2").arg(name, lang).toStdString());
                const auto cells = TCubeFixture::Cells(
                    cube(), {"--cols", "", "--functions", "Amount:" + name, "--lang", lang});
                // The empty --cols leaves a single column, so there is one cell for each row.
                ASSERT_EQ(cells.size(), 4u); // East, North, South, the total
                const bool en = QLatin1String(lang) == QLatin1String("en");
                for (const TJsonCell& cell : cells) {
                    EXPECT_EQ(cell.Function, en ? english : russian);
                    EXPECT_EQ(cell.SubFunction,
                              en ? "Value" : QString::fromUtf16(kvsstValue.builtIn));
                    ASSERT_TRUE(cell.Value.has_value());
                    // The total row is known only by its label, which is itself in the language of
                    // the run. Every other row is a region and passes its label on to amounts().
                    const bool total = cell.Row == QStringList{en ? "Total" : russianTotal};
                    ASSERT_TRUE(total || cell.Row.size() == 1);
                    if (c.Expected) {
                        const double expected =
                            c.Expected(amounts(total ? QString() : cell.Row[0]));
                        // The tolerance has an absolute and a relative part, so it works for
                        // values near zero as well as for large ones: for the total sum of 52.25
                        // it is about 5e-8.
                        EXPECT_NEAR(*cell.Value, expected, 1e-9 * (1 + std::abs(expected)));
                    }
                }
            }
        }
    }
    // A name that is none of them lists the choices with their short names.
    const TRun bad = TCubeFixture::Pivot(cube(), {"--functions", "Amount:mean"});
    // An unknown function exits with 1, unlike a bad --lang value, which exits with 2 in the last
    // test below.
    EXPECT_EQ(bad.Code, 1);
    EXPECT_TRUE(bad.Err.contains("unknown function \"mean\"")) << bad.Err.toStdString();
    EXPECT_TRUE(bad.Err.contains("; or sum, count, avg, min")) << bad.Err.toStdString();
}

// First every sub-function is asked for by its short name and its caption is compared in both
// languages; then three of them that work down the rows are checked against numbers from the
// source.
TEST_F(Language, SubFunctionsByShortNameAndCaptions) {
    struct Case {
        const char* Short;
        const MessageKey& Key;
    };
    const Case cases[] = {
        {"value", kvsstValue},
        {"rank-row", kvsstRankByRow},
        {"rank-col", kvsstRankByCol},
        {"pct-row", kvsstPercentByRow},
        {"pct-col", kvsstPercentByCol},
        {"diff-row", kvsstCompareWithPrevByRow},
        {"diff-col", kvsstCompareWithPrevByCol},
        {"cumsum-row", kvsstCumulativeSumByRow},
        {"cumsum-col", kvsstCumulativeSumByCol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Short);
        for (const char* lang : {"ru", "en"}) {
            const bool en = QLatin1String(lang) == QLatin1String("en");
            const auto cells = TCubeFixture::Cells(
                cube(), {"--cols", "", "--functions", QStringLiteral("Amount:sum:%1").arg(c.Short),
                         "--lang", lang});
            ASSERT_FALSE(cells.empty());
            // The first cell is enough here, since the run asks for a single function and so has
            // one sub-function caption.
            EXPECT_EQ(cells[0].SubFunction,
                      en ? cli::EnglishText(c.Key) : QString::fromUtf16(c.Key.builtIn));
        }
    }
    // pct-col is each region's share of the total, rank-col its place by the sum.
    const double total = TReference::Sum(amounts());
    for (const char* sub : {"pct-col", "rank-col", "cumsum-col"}) {
        SCOPED_TRACE(sub);
        // Totals are switched off so that only the three regions remain; a total row would be
        // added to the running sum and has no region to look up.
        const auto cells =
            TCubeFixture::Cells(cube(), {"--cols", "", "--totals", "none", "--functions",
                                         QStringLiteral("Amount:sum:%1").arg(sub)});
        ASSERT_EQ(cells.size(), 3u);
        // Relies on the cells coming in grid order, East, North, South, which gives running sums
        // of 6, 27.75 and 52.25.
        double running = 0;
        for (const TJsonCell& cell : cells) {
            const double own = TReference::Sum(amounts(cell.Row[0]));
            running += own;
            ASSERT_TRUE(cell.Value.has_value());
            if (QLatin1String(sub) == QLatin1String("pct-col")) {
                // East gives 6 * 100 / 52.25, about 11.48; North about 41.63 and South about
                // 46.89.
                EXPECT_NEAR(*cell.Value, own * 100 / total, 1e-9);
            } else if (QLatin1String(sub) == QLatin1String("cumsum-col")) {
                EXPECT_NEAR(*cell.Value, running, 1e-9);
            } else {
                // The rank is one more than the number of regions with a larger sum: the
                // comparison adds 1 when true, and a region never counts itself. South gets 1,
                // North 2 and East 3.
                int rank = 1;
                for (const char* other : {"East", "North", "South"})
                    rank += TReference::Sum(amounts(other)) > own;
                EXPECT_EQ(*cell.Value, rank);
            }
        }
    }
}

// Covers the captions and totals of a normal run, a layout saved in one language and read in the
// other, error messages, and --lang values that are refused.
TEST_F(Language, EveryCaptionTotalAndMessageOfARunIsInItsLanguage) {
    const QStringList layout{"--rows",  "Region",      "--cols",
                             "Channel", "--functions", "Amount:sum,Qty:count"};
    const TRun en = TCubeFixture::Pivot(cube(), layout + QStringList{"--lang", "en"});
    ASSERT_EQ(en.Code, 0) << en.Err.toStdString();
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    // All labels in the data are Latin, so any Cyrillic letter in the output would be a caption
    // that was not translated.
    EXPECT_FALSE(en.Out.contains(cyrillic)) << en.Out.toStdString();
    EXPECT_TRUE(en.Out.contains("Total")) << en.Out.toStdString();
    EXPECT_TRUE(en.Out.contains("Count")) << en.Out.toStdString();
    // Without --lang the run is in Russian.
    const TRun ru = TCubeFixture::Pivot(cube(), layout);
    ASSERT_EQ(ru.Code, 0) << ru.Err.toStdString();
    EXPECT_TRUE(ru.Out.contains(QString::fromUtf16(kvTotalCaption.builtIn)));
    EXPECT_FALSE(ru.Out.contains("Total"));
    // The run leaves no table installed behind it.
    EXPECT_EQ(MessageOverrides, nullptr);

    // A grid-state file saved in one language shows the other's captions when read in it.
    const QString state = fixture->Path("view.kvs");
    // The state is saved by a Russian run and read by an English one that names no layout, so axes
    // and functions come from the file. Output equal to that of the direct English run shows that
    // the captions do not come from it.
    ASSERT_EQ(TCubeFixture::Pivot(cube(), layout + QStringList{"--save-state", state}).Code, 0);
    const TRun restored = TCubeFixture::Pivot(cube(), {"--state", state, "--lang", "en"});
    ASSERT_EQ(restored.Code, 0) << restored.Err.toStdString();
    EXPECT_EQ(restored.Out, en.Out);

    // The catalogue's errors, in English: a damaged cube and a build that cannot be.
    fixture->Write("damaged.cub", "KVL not a cube at all");
    const TRun damaged = TCubeFixture::Pivot(fixture->Path("damaged.cub"), {"--lang", "en"});
    EXPECT_EQ(damaged.Code, 1);
    EXPECT_TRUE(damaged.Err.contains("Invalid stream format")) << damaged.Err.toStdString();
    // Turns on the range transformation with three members for City. City holds text, which cannot
    // be cut into numeric ranges, so the build must refuse it.
    fixture->Write("ranges.xml",
                   QString::fromUtf8(DescriptionXml({"City"}, {}, {}, {"Amount"}))
                       .replace("EnableRangeTransformation=\"False\" MemberCount=\"0\"",
                                "EnableRangeTransformation=\"True\" MemberCount=\"3\"")
                       .toUtf8());
    const TRun range = fixture->Build("ranges.xml", "sales.csv", "ranges.cub", {"--lang", "en"});
    EXPECT_EQ(range.Code, 1);
    EXPECT_TRUE(range.Err.contains("must be numeric to build a range-based dimension"))
        << range.Err.toStdString();

    // A language that is not offered and a --lang without its value are errors of the command
    // line, so they exit with 2, not with the 1 of the failed runs above.
    for (const QStringList& args :
         {QStringList{"pivot", cube(), "--lang", "de"}, QStringList{"info", cube(), "--lang"},
          QStringList{"build", "--lang", "fr"}}) {
        const TRun run = RunCli(args);
        EXPECT_EQ(run.Code, 2) << args.join(' ').toStdString();
    }
}
