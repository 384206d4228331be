/*
 * Checks two text formatters: Format, which fills percent directives from an argument list, and
 * FormatFloat, which lays out one number by a digit pattern. Most cases sit in tables that pair a
 * pattern and a value with the expected text, and the floating-point tables run each row in both
 * the C and the Russian locale to show that nothing but the separators changes. The remaining
 * tests cover argument order, errors, values that are not finite and the use of the default
 * locale.
 */
#include "foundation/exceptions.h"
#include "foundation/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kv;

namespace {

// Passed explicitly, so the expected texts do not depend on the default locale of the process.
const QLocale kC = QLocale::c();
const QLocale kRu{QLocale::Russian};
// Qt's Russian locale groups digits with a no-break space.
const QString kNbsp = QString(QChar(0x00A0));

// Turns each underscore into the no-break space, which would be invisible in the tables. Expected
// Russian text can therefore not contain a real underscore.
QString ru(const char* s) {
    return QString::fromUtf8(s).replace(QLatin1Char('_'), kNbsp);
}

} // namespace

TEST(Format, IntegerDirectives) {
    // Width counts the sign, precision counts digits alone: "%.4d" of -42 is "-0042", five
    // characters long. Hexadecimal digits come out in upper case for both %x and %X.
    struct Case {
        const char* pattern;
        long long value;
        const char* expected;
    } cases[] = {
        {"%d", 0, "0"},
        {"%d", -42, "-42"},
        {"%5d|", 42, "   42|"},
        {"%-5d|", 42, "42   |"},
        {"%.4d", -42, "-0042"},
        {"%d", 9000000000LL, "9000000000"},
        {"%u", -1, "4294967295"},
        {"%x", 255, "FF"},
        {"%x", 0, "0"},
        {"%.4x", 26, "001A"},
        // A negative 32-bit value prints as its 32-bit two's complement, a 64-bit one as 64-bit.
        {"%x", -1, "FFFFFFFF"},
        {"%x", -4294967296LL, "FFFFFFFF00000000"},
        {"%X", 48879, "BEEF"},
        {"%p", 0x1234, "00001234"},
    };
    // The values go in as long long, so -1 prints as eight digits because of its size, not because
    // of its argument type.
    for (const Case& c : cases)
        EXPECT_EQ(Format(QString::fromUtf8(c.pattern), {c.value}, kC),
                  QString::fromUtf8(c.expected))
            << c.pattern << " " << c.value;
}

TEST(Format, FloatDirectivesInBothLocales) {
    // By default %g and %e give up to 15 significant digits, so 0.1 + 0.2 prints as 0.3. For both,
    // precision counts significant digits, so "%.3e" shows two decimals. For %f it counts
    // decimals, halves round away from zero, and a value that rounds to zero loses its minus sign.
    // "%.2g" of 999 rounds to 1000, which two digits cannot write out, hence "1E3". Of these
    // directives, %n and %m group the thousands.
    struct Case {
        const char* pattern;
        double value;
        const char* c;
        const char* ru; // '_' stands for the no-break space
    } cases[] = {
        {"%g", 0, "0", "0"},
        {"%g", 1.5, "1.5", "1,5"},
        {"%g", -0.25, "-0.25", "-0,25"},
        {"%g", 0.1 + 0.2, "0.3", "0,3"},
        {"%g", 1.0 / 3, "0.333333333333333", "0,333333333333333"},
        {"%g", 123456789012345.0, "123456789012345", "123456789012345"},
        {"%g", 1234567890123456.0, "1.23456789012346E15", "1,23456789012346E15"},
        {"%g", 0.0001, "0.0001", "0,0001"},
        {"%g", 0.00001, "1E-5", "1E-5"},
        {"%.3g", 2.71828, "2.72", "2,72"},
        {"%.2g", 999, "1E3", "1E3"},
        {"%f", 2.5, "2.50", "2,50"},
        {"%.0f", 2.5, "3", "3"},
        {"%.0f", -2.5, "-3", "-3"},
        {"%.1f", 0.05, "0.1", "0,1"},
        {"%.2f", -0.001, "0.00", "0,00"},
        {"%.3f", 1234.5, "1234.500", "1234,500"},
        {"%n", 1234567.891, "1,234,567.89", "1_234_567,89"},
        {"%.0n", 1234567, "1,234,567", "1_234_567"},
        {"%.0n", 999, "999", "999"},
        {"%.0n", -1000, "-1,000", "-1_000"},
        {"%m", 1234.5, "1,234.50", "1_234,50"},
        {"%e", 1234.5, "1.23450000000000E+003", "1,23450000000000E+003"},
        {"%.3e", -0.000123456, "-1.23E-004", "-1,23E-004"},
        {"%12.2f|", 3.14159, "        3.14|", "        3,14|"},
    };
    for (const Case& c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(Format(pattern, {c.value}, kC), QString::fromUtf8(c.c))
            << c.pattern << " " << c.value;
        EXPECT_EQ(Format(pattern, {c.value}, kRu), ru(c.ru)) << c.pattern << " " << c.value;
    }
    // Values that are not finite print as words, and infinity keeps its sign.
    EXPECT_EQ(Format(QStringLiteral("%g %g"),
                     {std::nan(""), -std::numeric_limits<double>::infinity()}, kC),
              QStringLiteral("NAN -INF"));
}

TEST(Format, TextIndexesAndCatalogueLikePatterns) {
    EXPECT_EQ(Format(QStringLiteral("%s and %s"), {"a", u"б"}, kC), QStringLiteral("a and б"));
    // For text, precision cuts the string: two characters of "xyz" remain.
    EXPECT_EQ(Format(QStringLiteral("[%-4s][%4s][%.2s]"), {"ab", "cd", "xyz"}, kC),
              QStringLiteral("[ab  ][  cd][xy]"));
    // Indexes are 0-based and the following directives continue after them.
    EXPECT_EQ(Format(QStringLiteral("%1:s %0:s %s"), {"a", "b", "c"}, kC), QStringLiteral("b a b"));
    // Each star takes its width from the argument before the value: 4 pads 7 on the left, and with
    // the minus sign 3 pads 8 on the right.
    EXPECT_EQ(Format(QStringLiteral("%*d|%-*d|"), {4, 7, 3, 8}, kC), QStringLiteral("   7|8  |"));
    EXPECT_EQ(Format(QStringLiteral("100%% %d%%"), {5}, kC), QStringLiteral("100% 5%"));
    EXPECT_EQ(Format(QStringLiteral("в позиции %x. Ожидается тэг %x"), {0, 256}, kC),
              QStringLiteral("в позиции 0. Ожидается тэг 100"));
    EXPECT_EQ(Format(QStringLiteral("Обработано строк: %.0n"), {1500000}, kRu),
              ru("Обработано строк: 1_500_000"));
    // Floating-point directives accept an integer argument, such as the 10 here. The reverse, %d
    // with 1.5, raises in the next test.
    EXPECT_EQ(Format(QStringLiteral("%g < X <= %g"), {0.5, 10}, kRu),
              QStringLiteral("0,5 < X <= 10"));
    EXPECT_EQ(Format(QStringLiteral("no directives"), {}, kC), QStringLiteral("no directives"));
}

TEST(Format, MismatchedArgumentsRaise) {
    EXPECT_THROW(Format(QStringLiteral("%d %d"), {1}, kC), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%s"), {1}, kC), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%d"), {1.5}, kC), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%g"), {"x"}, kC), EConvertError);
    // An explicit index past the last argument raises just like a missing argument.
    EXPECT_THROW(Format(QStringLiteral("%3:d"), {1}, kC), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%k"), {1}, kC), EConvertError);
    // The pattern ends before the directive's letter.
    EXPECT_THROW(Format(QStringLiteral("%5"), {1}, kC), EConvertError);
    // U+0164 lower-cases to U+0165, whose low byte is that of Latin "e". A match on the low byte
    // would accept this as %e and print 1.5, so the letter has to be compared as a whole
    // character.
    EXPECT_THROW(Format(QString::fromUtf16(u"%\u0164"), {1.5}, kC), EConvertError);
}

TEST(FormatFloat, PatternTable) {
    struct Case {
        // Sections split by semicolons serve positive, negative and zero values; a semicolon
        // inside quotes does not split. A negative section gets no minus of its own, so ";0.0"
        // shows -0.3 as 0.3, while an empty one falls back to the first section with a minus. A
        // value that rounds to zero moves to the zero section, or to the first if there is none:
        // 0.001 under "0.00;-0.00;Zero" prints "Zero".
        const char* pattern;
        // Rounding works on the decimal digits: 2.675 gives 2.68 although the stored double lies
        // slightly below 2.675. In scientific layouts a carry reaches the exponent, so 9.999e10
        // with two decimals becomes 1.00 with exponent 11.
        double value;
        // A 0 in the pattern forces a digit and a # leaves it out when it is not needed, so 0.5
        // under "#.##" is ".5" and zero is an empty string. Extra integer digits are kept and go
        // before the first placeholder: "x0" prints 123 as "x123".
        const char* c;
        const char* ru; // '_' stands for the no-break space
    } cases[] = {
        {"", 1234, "1234", "1234"},
        {"", -0.5, "-0.5", "-0,5"},
        {"0", 1234, "1234", "1234"},
        {"0", -1234, "-1234", "-1234"},
        {"0", 0.5, "1", "1"},
        {"0", 0, "0", "0"},
        {"0.00", 1234, "1234.00", "1234,00"},
        {"0.00", 0.5, "0.50", "0,50"},
        {"0.00", 0.125, "0.13", "0,13"},
        {"0.00", -0.125, "-0.13", "-0,13"},
        {"0.00", 2.675, "2.68", "2,68"},
        {"0.00", 1.005, "1.01", "1,01"},
        {"0.00", 9.995, "10.00", "10,00"},
        {"0.00", -0.001, "0.00", "0,00"},
        {"#.##", 1234, "1234", "1234"},
        {"#.##", 0.5, ".5", ",5"},
        {"#.##", 0, "", ""},
        {"#,##0.00", 1234, "1,234.00", "1_234,00"},
        {"#,##0.00", -1234567.891, "-1,234,567.89", "-1_234_567,89"},
        {"#,##0", 999.5, "1,000", "1_000"},
        {"#,##0", 12, "12", "12"},
        {"#,##0.00;(#,##0.00)", -1234, "(1,234.00)", "(1_234,00)"},
        {"#,##0.00;(#,##0.00)", 0.5, "0.50", "0,50"},
        {"#,##0.00;;Zero", 0, "Zero", "Zero"},
        {"#,##0.00;;Zero", -1234, "-1,234.00", "-1_234,00"},
        {"0.00;-0.00;Zero", 0.001, "Zero", "Zero"},
        {"0.00;(0.00)", -0.001, "0.00", "0,00"},
        {"0.00;-0.00;0.000", 0.001, "0.000", "0,000"},
        // An empty section shows the general format; it does not round.
        {";0.0", 0.3, "0.3", "0,3"},
        {";0.0", -0.3, "0.3", "0,3"},
        {"0.0;;", -0.04, "0.0", "0,0"},
        {"0.0;", -2.25, "-2.3", "-2,3"},
        {"0.000E+00", 1234, "1.234E+03", "1,234E+03"},
        {"0.000E+00", -1234, "-1.234E+03", "-1,234E+03"},
        {"0.000E+00", 0.5, "5.000E-01", "5,000E-01"},
        {"0.000E+00", 0, "0.000E+00", "0,000E+00"},
        {"#.###E-0", 1234, "1.234E3", "1,234E3"},
        {"#.###E-0", 0.5, "5E-1", "5E-1"},
        {"#.###E-0", 0, "0E0", "0E0"},
        {"0.00e+0000", 9.999e10, "1.00e+0011", "1,00e+0011"},
        {"00.0E+0", 1234, "12.3E+2", "12,3E+2"},
        {"E+00", 5, "5E+00", "5E+00"},
        {"0E-0", 0.00125, "1E-3", "1E-3"},
        {"0.0\"%\"", 12.34, "12.3%", "12,3%"},
        {"'$'#,##0", -1234, "-$1,234", "-$1_234"},
        {"0.0 'руб.'", 5, "5.0 руб.", "5,0 руб."},
        {"\"a;b\"0;\"neg\"0", -3, "neg3", "neg3"},
        {"00000", 42, "00042", "00042"},
        {"0#", 5, "05", "05"},
        {"00-00", 1234, "12-34", "12-34"},
        {"0.0#", 1.2, "1.2", "1,2"},
        {"0.0#", 1.234, "1.23", "1,23"},
        {"0.0#", 1, "1.0", "1,0"},
        {"x0", 123, "x123", "x123"},
        // Values the fixed layouts have no room for fall back to the general format; scientific
        // layouts keep them.
        {"0.00", 1e20, "1E20", "1E20"},
        {"0.###E+00", 1e20, "1E+20", "1E+20"},
        {"0.000E+00", -2.5e300, "-2.500E+300", "-2,500E+300"},
        {"#,##0", -2.5e18, "-2.5E18", "-2,5E18"},
        {"#,##0", 123456789012345678.0, "123,456,789,012,345,680", "123_456_789_012_345_680"},
    };
    // In the last row the literal has no exact double; the nearest one is 123456789012345680,
    // which is what the expected text shows.
    for (const Case& c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(FormatFloat(pattern, c.value, kC), QString::fromUtf8(c.c))
            << "'" << c.pattern << "' " << c.value;
        EXPECT_EQ(FormatFloat(pattern, c.value, kRu), ru(c.ru))
            << "'" << c.pattern << "' " << c.value;
    }
}

TEST(FormatFloat, SpecialValuesAndDefaultLocale) {
    EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), std::nan(""), kC), QStringLiteral("NAN"));
    EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), std::numeric_limits<double>::infinity(), kC),
              QStringLiteral("INF"));
    // Negative zero prints without a sign.
    EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), -0.0, kC), QStringLiteral("0.00"));
    const QLocale saved;
    QLocale::setDefault(kRu);
    // With no locale argument both formatters use the default one, here Russian, so the comma and
    // the no-break space appear.
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.0"), 12345.67), ru("12_345,7"));
    EXPECT_EQ(Format(QStringLiteral("%.1f"), {0.25}), QStringLiteral("0,3"));
    QLocale::setDefault(saved);
}
