#pragma once
// The two formatting routines that every layer relies on:
// - Format: printf-like text formatting with the directives %s %d %u %x %g %f %e %n %m %p,
//   optional index "%1:" (0-based; later directives continue after it), "-" (left-justify),
//   width and ".precision" ('*' takes either from the next argument), as the platform prints
//   them: %x in upper-case hex digits, %u and %x print a negative value that fits 32 bits as its
//   32-bit two's complement; %g is the shortest of fixed and scientific ("1.5E20", "1E-5") with
//   15 significant digits unless a precision is given; %e is "-d.dddE+ddd" with 15 digits; %f,
//   %n and %m have 2 decimals unless a precision is given, %n and %m with the locale's thousands
//   separator (%m is a number with two decimals, without a currency symbol). "%%" is a percent
//   sign. NaN and infinities print as "NAN", "INF" and "-INF".
// - FormatFloat: the float-format pattern language of summary format strings: up to three
//   sections separated by ';' (positive; negative; zero), digit placeholders '0' and '#', the
//   decimal point '.', the thousands separator ',' (anywhere before the point), exponents "E+",
//   "E-", "e+", "e-" followed by up to four '0' for the minimum exponent digits, and text in
//   single or double quotes; other characters are copied. A negative value formatted with the
//   positive section (no negative section, or an empty one) gets a leading minus; the negative
//   section shows only the signs it spells itself. A value that rounds to zero in its section
//   uses the zero section, or else the positive one, and never shows a sign. In scientific form
//   the mantissa has one digit per placeholder before the point.
//
// Rounding. Both routines start from the value's decimal form with 15 significant digits (a
// double's precision; integral values below 10^18 keep all their digits) and round that text
// half away from zero: "0.00" gives 0.13 for 0.125 and 2.68 for 2.675. The locale's decimal
// point and group separator are used in the output (QLocale(QLocale::Russian) groups with a
// no-break space).

#include <QLocale>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace kv {

// One argument of Format: an integer, a float or a text.
class FormatArg {
public:
    enum class Kind { Integer, Float, Text };

    FormatArg(int v) : FKind(Kind::Integer), FInt(v) {}
    FormatArg(unsigned v) : FKind(Kind::Integer), FInt(v) {}
    FormatArg(long v) : FKind(Kind::Integer), FInt(v) {}
    FormatArg(unsigned long v) : FKind(Kind::Integer), FInt(static_cast<int64_t>(v)) {}
    FormatArg(long long v) : FKind(Kind::Integer), FInt(v) {}
    FormatArg(unsigned long long v) : FKind(Kind::Integer), FInt(static_cast<int64_t>(v)) {}
    FormatArg(double v) : FKind(Kind::Float), FFloat(v) {}
    FormatArg(const QString& v) : FKind(Kind::Text), FText(v) {}
    FormatArg(const char16_t* v) : FKind(Kind::Text), FText(QString::fromUtf16(v)) {}
    FormatArg(const char* v) : FKind(Kind::Text), FText(QString::fromUtf8(v)) {}

    Kind kind() const { return FKind; }
    int64_t integer() const { return FInt; }
    double floating() const { return FFloat; }
    const QString& text() const { return FText; }

private:
    Kind FKind;
    int64_t FInt = 0;
    double FFloat = 0;
    QString FText;
};

// Formats Pattern with Args using the process locale's separators (QLocale()).
// Raises EConvertError for an unknown directive, a directive without an argument, or an
// argument of the wrong kind; integers are accepted by the float directives.
QString Format(const QString& pattern, std::initializer_list<FormatArg> args);
QString Format(const QString& pattern, std::initializer_list<FormatArg> args,
               const QLocale& locale);

// Formats Value with a float-format pattern; an empty pattern, an empty section, NaN, the
// infinities and values of 10^18 or more in magnitude give the general format (%g with 15
// significant digits). Never raises.
QString FormatFloat(const QString& pattern, double value);
QString FormatFloat(const QString& pattern, double value, const QLocale& locale);

// A float-format pattern read once for many values (a column of cells): Format gives the text
// of FormatFloat(Pattern, Value, Locale) without reading the pattern or asking the locale for
// its separators again. Copies share the reading.
class TFloatFormat {
public:
    TFloatFormat(const QString& pattern, const QLocale& locale);
    QString Format(double value) const;

private:
    struct TParsed;
    std::shared_ptr<const TParsed> FParsed;
};

} // namespace kv
