// Numbers as the JSON writer and the flat CSV table write them: read back as the same double,
// an exponent only for the very small and the very large.

#include "export/plainnumber.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

using namespace kv;

namespace {

// Compares the representation because == would accept 0.0 for -0.0, and the sign of zero has to
// survive.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The C locale fixes the decimal point whatever the machine's settings are. A text that does not
// parse is reported here, and the caller's comparison still runs.
double readBack(const QString& text) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    EXPECT_TRUE(ok) << text.toStdString();
    return v;
}

} // namespace

TEST(PlainNumberText, WritesOrdinaryMagnitudesWithoutAnExponent) {
    // The cases sit on both sides of the two limits: 0.000001 is still plain while 1e-7 is not,
    // and 1e20 is plain while 1e21 is not. Large plain numbers carry only the shortest digits that
    // identify the double, filled up with zeros, so 123456789012345678901 ends in 80000. Exponents
    // have at least two digits, as in 1e-07.
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {100000, "100000"},
        {-100000, "-100000"},
        {1e15, "1000000000000000"},
        {1e20, "100000000000000000000"},
        {123456789012345678901.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {-1.5e21, "-1.5e+21"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.1, "0.1"},
        {0.000001, "0.000001"},
        {0.0000015, "0.0000015"},
        {1e-7, "1e-07"},
        {1.25e-7, "1.25e-07"},
        {5e-324, "5e-324"},
        {0.0, "0"},
        {-0.0, "-0"},
        {123.456, "123.456"},
        {-123.456, "-123.456"},
        {9007199254740992.0 + 2, "9007199254740994"},
        {1234.5e10, "12345000000000"},
        {2.5, "2.5"},
        {1.0 / 3, "0.3333333333333333"},
    };
    for (const auto& c : cases) {
        const QString text = PlainNumberText(c.Value);
        EXPECT_EQ(text.toStdString(), c.Text) << c.Value;
        EXPECT_TRUE(sameBits(readBack(text), c.Value)) << c.Text;
    }
}

TEST(PlainNumberText, ReadsBackAsTheSameDoubleAndKeepsTheShortExponentForm) {
    // A fixed seed repeats the same numbers on each run, so a failure can be reproduced.
    std::mt19937_64 random(20261221);
    std::uniform_int_distribution<uint64_t> bits;
    int checked = 0;
    while (checked < 200000) {
        const uint64_t b = bits(random);
        double v = 0;
        // Random bits taken as a double spread over the whole exponent range, very small and very
        // large values included. Infinities and NaN come up too; they are skipped and not counted,
        // so 200000 finite values are really tested.
        std::memcpy(&v, &b, sizeof v);
        if (!std::isfinite(v))
            continue;
        ++checked;
        const QString text = PlainNumberText(v);
        ASSERT_TRUE(sameBits(readBack(text), v)) << text.toStdString();
        const double magnitude = std::fabs(v);
        // Zero lies below the lower limit but is written as 0 or -0, so it belongs to the branch
        // without an exponent.
        if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
            ASSERT_TRUE(text.contains(QLatin1Char('e'))) << text.toStdString();
            // Where the text before had an exponent too, it is the same text.
            const QString before = QString::number(v, 'g', QLocale::FloatingPointShortest);
            if (before.contains(QLatin1Char('e'))) {
                ASSERT_EQ(text, before);
            }
        } else {
            ASSERT_FALSE(text.contains(QLatin1Char('e'))) << text.toStdString();
        }
    }
    // Integers and decimals of ordinary size, where random bits seldom land.
    std::uniform_real_distribution<double> exponent(-6, 21);
    // The power of ten is drawn evenly from -6 to 21, so each magnitude gets its share, and the
    // sign alternates with i.
    for (int i = 0; i < 100000; ++i) {
        const double v = std::pow(10.0, exponent(random)) * (i % 2 ? 1 : -1);
        for (const double x : {v, std::round(v)}) {
            const QString text = PlainNumberText(x);
            ASSERT_TRUE(sameBits(readBack(text), x)) << text.toStdString();
            // Rounding turns values below one half into zero, often a negative one. Such a value
            // must still read back bit for bit above, but it falls outside the range checked here.
            if (std::fabs(x) >= 1e-6 && std::fabs(x) < 1e21) {
                ASSERT_FALSE(text.contains(QLatin1Char('e'))) << text.toStdString();
            }
        }
    }
}
