#pragma once
// The two formatting routines that every layer relies on:
// - Format: printf-like text formatting with the directives %s %d %u %x %g %f %e %n %m %p,
//   optional index "%1:", "-" (left-justify), width and ".precision", as the platform prints them
//   (%x in upper-case hex digits; %n with the locale's thousands separator).
// - FormatFloat: the float-format pattern language of summary format strings: up to three
//   sections separated by ';' (positive; negative; zero), digit placeholders '0' and '#', the
//   decimal point '.', the thousands separator ',', exponents "E+", "E-", "e+", "e-", and text
//   in single or double quotes; the locale's separators are used in the output.

#include <QLocale>
#include <QString>

#include <cstdint>
#include <initializer_list>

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
// Raises EConvertError when a directive has no argument or an argument of the wrong kind.
QString Format(const QString& pattern, std::initializer_list<FormatArg> args);
QString Format(const QString& pattern, std::initializer_list<FormatArg> args,
               const QLocale& locale);

// Formats Value with a float-format pattern; an empty pattern gives the general format (%g
// with 15 significant digits). Never raises.
QString FormatFloat(const QString& pattern, double value);
QString FormatFloat(const QString& pattern, double value, const QLocale& locale);

} // namespace kv
