#include "foundation/format.h"

#include "foundation/exceptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace kv {

namespace {

// A finite value as decimal digits: Value = 0.D1D2D3... * 10^Exponent, so Exponent counts the
// digits before the decimal point (it is negative for values below 0.1). Digits holds no
// leading or trailing zeros; it is empty for zero. At most 19 digits (18 of an integral value,
// one more from rounding up), kept in place: formatting a cell allocates nothing for them.
struct Decimal {
    bool Negative = false;
    int Exponent = 0;
    struct TDigits {
        char Buf[24] = {};
        int Count = 0;

        size_t size() const { return static_cast<size_t>(Count); }
        bool empty() const { return Count == 0; }
        char back() const { return Buf[Count - 1]; }
        void pop_back() { --Count; }
        void clear() { Count = 0; }
        void resize(int count) { Count = count; }
        char& operator[](size_t i) { return Buf[i]; }
        char operator[](size_t i) const { return Buf[i]; }
        // A leading digit, when rounding carries past the first one.
        void prepend(char c) {
            for (int i = Count; i > 0; --i)
                Buf[i] = Buf[i - 1];
            Buf[0] = c;
            ++Count;
        }
        QString tail(int from) const {
            return QString::fromLatin1(Buf + from, std::max(0, Count - from));
        }
    } Digits;

    bool isZero() const { return Digits.empty(); }
};

void stripTrailingZeros(Decimal& d) {
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    if (d.Digits.empty())
        d.Exponent = 0;
}

// The decimal form every routine here starts from: 15 significant digits (a double's decimal
// precision), correctly rounded from the binary value (what "%.14e" prints), or the exact
// digits of an integral value below 10^18. Rounding to fewer digits then works on this text,
// so 2.675 and 0.125 round up as they read.
Decimal toDecimal(double value) {
    Decimal d;
    d.Negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    if (magnitude == 0)
        return d;
    char* digits = d.Digits.Buf;
    if (magnitude < 1e18 && magnitude == std::floor(magnitude)) {
        const auto r = std::to_chars(digits, digits + 20, static_cast<uint64_t>(magnitude));
        d.Digits.Count = static_cast<int>(r.ptr - digits);
        d.Exponent = d.Digits.Count;
    } else {
        // "d.dddddddddddddde[+-]xx"
        char buf[40];
        const auto r =
            std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
        const char* e = std::find(buf, r.ptr, 'e');
        digits[0] = buf[0];
        int count = 1;
        for (const char* c = buf + 2; c < e; ++c)
            digits[count++] = *c;
        d.Digits.Count = count;
        int exponent = 0;
        std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
        d.Exponent = exponent + 1;
    }
    stripTrailingZeros(d);
    return d;
}

// Keeps Count leading digits (Count may be zero or negative) and rounds the rest half away from
// zero.
void roundToDigits(Decimal& d, int count) {
    if (d.isZero() || count >= static_cast<int>(d.Digits.size()))
        return;
    if (count < 0) {
        d.Digits.clear();
        d.Exponent = 0;
        return;
    }
    const bool up = d.Digits[static_cast<size_t>(count)] >= '5';
    d.Digits.resize(count);
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.Digits[i] == '9') {
            d.Digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.Digits[i];
        } else {
            d.Digits.prepend('1');
            ++d.Exponent;
        }
    }
    stripTrailingZeros(d);
}

// Rounds to Decimals digits after the decimal point.
void roundToDecimals(Decimal& d, int decimals) {
    roundToDigits(d, d.Exponent + decimals);
}

char digitAt(const Decimal& d, int index) {
    return index >= 0 && index < static_cast<int>(d.Digits.size())
               ? d.Digits[static_cast<size_t>(index)]
               : '0';
}

QString specialValue(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Digits before the point with optional grouping; "0" when there are none.
QString integerPart(const Decimal& d, const QString& groupSeparator) {
    QString out;
    const int count = d.Exponent > 0 ? d.Exponent : 0;
    if (count == 0)
        return QStringLiteral("0");
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !groupSeparator.isEmpty() && (count - i) % 3 == 0)
            out += groupSeparator;
        out += QLatin1Char(digitAt(d, i));
    }
    return out;
}

QString fractionPart(const Decimal& d, int decimals) {
    QString out;
    for (int i = 0; i < decimals; ++i)
        out += QLatin1Char(digitAt(d, d.Exponent + i));
    return out;
}

// Fixed notation with exactly Decimals digits after the point; a value that rounds to zero
// loses its sign.
QString fixedText(double value, int decimals, const QLocale& locale, bool grouped) {
    if (!std::isfinite(value))
        return specialValue(value);
    Decimal d = toDecimal(value);
    roundToDecimals(d, decimals);
    QString out;
    if (d.Negative && !d.isZero())
        out += QLatin1Char('-');
    out += integerPart(d, grouped ? locale.groupSeparator() : QString());
    if (decimals > 0)
        out += locale.decimalPoint() + fractionPart(d, decimals);
    return out;
}

// Scientific notation "-d.dddE+ddd" with Precision significant digits and at least three
// exponent digits.
QString exponentText(double value, int precision, const QLocale& locale) {
    if (!std::isfinite(value))
        return specialValue(value);
    Decimal d = toDecimal(value);
    roundToDigits(d, precision);
    QString out;
    if (d.Negative && !d.isZero())
        out += QLatin1Char('-');
    out += QLatin1Char(digitAt(d, 0));
    if (precision > 1) {
        out += locale.decimalPoint();
        for (int i = 1; i < precision; ++i)
            out += QLatin1Char(digitAt(d, i));
    }
    const int exponent = d.isZero() ? 0 : d.Exponent - 1;
    out += exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
    out += QString::number(std::abs(exponent)).rightJustified(3, QLatin1Char('0'));
    return out;
}

// The shortest text with at most Precision significant digits: fixed notation while the value
// has no more integer digits than Precision and is at least 0.0001, else "1.5E20"/"1E-5".
QString generalText(double value, int precision, const QLocale& locale) {
    if (!std::isfinite(value))
        return specialValue(value);
    if (precision < 1 || precision > 18)
        precision = 15;
    Decimal d = toDecimal(value);
    roundToDigits(d, precision);
    if (d.isZero())
        return QStringLiteral("0");
    QString out;
    if (d.Negative)
        out += QLatin1Char('-');
    const int digits = static_cast<int>(d.Digits.size());
    if (d.Exponent > precision || d.Exponent < -3) {
        out += QLatin1Char(d.Digits[0]);
        if (digits > 1)
            out += locale.decimalPoint() + d.Digits.tail(1);
        out += QLatin1Char('E') + QString::number(d.Exponent - 1);
        return out;
    }
    out += integerPart(d, QString());
    if (digits > d.Exponent)
        out += locale.decimalPoint() + fractionPart(d, digits - d.Exponent);
    return out;
}

// Integers print as 32-bit values when they fit, so a negative int prints as its 32-bit two's
// complement under %u and %x, as the 32-bit platform did.
uint64_t unsignedImage(int64_t v) {
    if (v >= INT32_MIN && v < 0)
        return static_cast<uint32_t>(static_cast<int32_t>(v));
    return static_cast<uint64_t>(v);
}

[[noreturn]] void invalidFormat(const QString& pattern) {
    throw EConvertError(
        QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern));
}

} // namespace

QString Format(const QString& pattern, std::initializer_list<FormatArg> args) {
    return Format(pattern, args, QLocale());
}

QString Format(const QString& pattern, std::initializer_list<FormatArg> args,
               const QLocale& locale) {
    const FormatArg* argv = args.begin();
    const int argc = static_cast<int>(args.size());
    int next = 0;
    QString out;
    const int n = static_cast<int>(pattern.size());
    int i = 0;
    while (i < n) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < n && pattern[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // "%[index:][-][width][.prec]type"; index, width and precision may be '*' (taken from
        // the next argument).
        auto readNumber = [&](int& value) -> bool {
            if (i < n && pattern[i] == QLatin1Char('*')) {
                ++i;
                if (next >= argc || argv[next].kind() != FormatArg::Kind::Integer)
                    invalidFormat(pattern);
                value = static_cast<int>(argv[next++].integer());
                return true;
            }
            if (i >= n || !pattern[i].isDigit())
                return false;
            int64_t v = 0;
            while (i < n && pattern[i].isDigit()) {
                v = v * 10 + pattern[i].digitValue();
                if (v > 1000000)
                    invalidFormat(pattern);
                ++i;
            }
            value = static_cast<int>(v);
            return true;
        };
        int width = -1;
        int precision = -1;
        bool left = false;
        int number = 0;
        if (readNumber(number)) {
            if (i < n && pattern[i] == QLatin1Char(':')) {
                next = number;
                ++i;
            } else {
                width = number;
            }
        }
        if (width < 0) {
            if (i < n && pattern[i] == QLatin1Char('-')) {
                left = true;
                ++i;
            }
            readNumber(width);
        }
        if (i < n && pattern[i] == QLatin1Char('.')) {
            ++i;
            if (!readNumber(precision))
                precision = 0;
        }
        if (i >= n)
            invalidFormat(pattern);
        const char16_t typeUnit = pattern[i].toLower().unicode();
        const char type = typeUnit < 128 ? static_cast<char>(typeUnit) : '?';
        ++i;
        if (next < 0 || next >= argc)
            invalidFormat(pattern);
        const FormatArg& arg = argv[next++];
        const bool isInt = arg.kind() == FormatArg::Kind::Integer;
        const bool isFloat = arg.kind() == FormatArg::Kind::Float;
        // Integers are accepted wherever a float is expected: counts are printed with %n.
        const double floating = isInt ? static_cast<double>(arg.integer()) : arg.floating();
        QString text;
        switch (type) {
        case 'd':
        case 'u': {
            if (!isInt)
                invalidFormat(pattern);
            const int64_t v = arg.integer();
            bool negative = false;
            QString digits;
            if (type == 'u') {
                digits = QString::number(unsignedImage(v));
            } else {
                negative = v < 0;
                digits = QString::number(negative ? 0 - static_cast<uint64_t>(v)
                                                  : static_cast<uint64_t>(v));
            }
            if (precision > digits.size())
                digits = digits.rightJustified(precision, QLatin1Char('0'));
            text = negative ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'x':
        case 'p': {
            if (!isInt)
                invalidFormat(pattern);
            text = QString::number(unsignedImage(arg.integer()), 16).toUpper();
            const int minDigits = type == 'p' ? 8 : precision;
            if (minDigits > text.size())
                text = text.rightJustified(minDigits, QLatin1Char('0'));
            break;
        }
        case 's':
            if (arg.kind() != FormatArg::Kind::Text)
                invalidFormat(pattern);
            text = arg.text();
            if (precision >= 0 && precision < text.size())
                text.truncate(precision);
            break;
        case 'g':
            if (!isInt && !isFloat)
                invalidFormat(pattern);
            text = generalText(floating, precision < 0 ? 15 : precision, locale);
            break;
        case 'e':
            if (!isInt && !isFloat)
                invalidFormat(pattern);
            text = exponentText(floating, precision < 1 || precision > 18 ? 15 : precision, locale);
            break;
        case 'f':
        case 'n':
        case 'm':
            if (!isInt && !isFloat)
                invalidFormat(pattern);
            text = fixedText(floating, precision < 0 ? 2 : std::min(precision, 18), locale,
                             type != 'f');
            break;
        default:
            invalidFormat(pattern);
        }
        if (width > text.size())
            text = left ? text.leftJustified(width) : text.rightJustified(width);
        out += text;
    }
    return out;
}

namespace {

// One section of a float-format pattern, analysed.
struct Section {
    QString Text;
    int IntPlaceholders = 0;  // '0' and '#' before the point
    int FirstIntZero = -1;    // index among them of the first '0'
    int FracPlaceholders = 0; // '0' and '#' after the point
    int FracZeros = 0;        // 1 + index of the last '0' after the point
    bool HasPoint = false;
    bool Grouped = false;
    bool Scientific = false;
};

// Splits at ';' outside quotes; at most three sections are meaningful.
QStringList splitSections(const QString& pattern) {
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

bool isExponentAt(const QString& s, int i) {
    return (s[i] == QLatin1Char('E') || s[i] == QLatin1Char('e')) && i + 1 < s.size() &&
           (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-'));
}

Section analyse(const QString& text) {
    Section s;
    s.Text = text;
    QChar quote;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (s.HasPoint) {
                ++s.FracPlaceholders;
                if (c == QLatin1Char('0'))
                    s.FracZeros = s.FracPlaceholders;
            } else {
                if (c == QLatin1Char('0') && s.FirstIntZero < 0)
                    s.FirstIntZero = s.IntPlaceholders;
                ++s.IntPlaceholders;
            }
        } else if (c == QLatin1Char('.')) {
            s.HasPoint = true;
        } else if (c == QLatin1Char(',')) {
            if (!s.HasPoint)
                s.Grouped = true;
        } else if (isExponentAt(text, i)) {
            s.Scientific = true;
            break; // whatever follows the exponent is its digits and literal text
        }
    }
    return s;
}

// The value rounded as Section shows it.
Decimal roundFor(const Section& s, double value) {
    Decimal d = toDecimal(value);
    if (s.Scientific) {
        const int digits = s.IntPlaceholders + s.FracPlaceholders;
        roundToDigits(d, digits > 0 ? digits : 1);
    } else {
        roundToDecimals(d, s.FracPlaceholders);
    }
    return d;
}

// GroupSeparator is used only when the section groups its digits.
QString render(const Section& s, const Decimal& d, bool minus, const QString& decimalPoint,
               const QString& localeGroupSeparator) {
    const QString groupSeparator = s.Grouped && !s.Scientific ? localeGroupSeparator : QString();

    // Digits before the point. In scientific form the mantissa has exactly one digit per
    // integer placeholder; otherwise the value's own integer digits are aligned right against
    // the placeholders and any surplus is printed at the first one.
    int exponent = 0;
    int intDigits; // digits of the value before the point
    if (s.Scientific) {
        // A bare exponent ("E+00") still shows one mantissa digit.
        const int mantissaDigits =
            s.IntPlaceholders + s.FracPlaceholders == 0 ? 1 : s.IntPlaceholders;
        intDigits = d.isZero() ? 0 : mantissaDigits;
        exponent = d.isZero() ? 0 : d.Exponent - mantissaDigits;
    } else {
        intDigits = d.Exponent > 0 ? d.Exponent : 0;
    }
    const int positions = std::max(s.IntPlaceholders, intDigits);
    const int surplus = positions - s.IntPlaceholders; // printed at the first placeholder
    const int digitStart = positions - intDigits;      // first position holding a digit
    const int zeroFrom =
        s.FirstIntZero < 0 ? positions : surplus + s.FirstIntZero; // '0' pads from here

    // Digits after the point, trimmed of trailing zeros down to the '0' placeholders.
    std::string fraction;
    for (int i = 0; i < s.FracPlaceholders; ++i) {
        const int index = s.Scientific ? intDigits + i : d.Exponent + i;
        fraction += digitAt(d, index);
    }
    while (static_cast<int>(fraction.size()) > s.FracZeros && fraction.back() == '0')
        fraction.pop_back();

    QString out;
    out.reserve(s.Text.size() + positions + positions / 3 + 2);
    if (minus)
        out += QLatin1Char('-');
    bool anyIntOutput = false;
    auto emitPosition = [&](int pos) {
        QChar ch;
        if (pos >= digitStart)
            ch = QLatin1Char(digitAt(d, pos - digitStart));
        else if (pos >= zeroFrom)
            ch = QLatin1Char('0');
        else
            return;
        out += ch;
        anyIntOutput = true;
        const int remaining = positions - 1 - pos;
        if (remaining > 0 && remaining % 3 == 0)
            out += groupSeparator;
    };
    auto emitSurplusIfNoPlaceholders = [&]() {
        if (s.IntPlaceholders == 0)
            for (int pos = 0; pos < positions; ++pos)
                emitPosition(pos);
    };

    int intPlaceholder = 0;
    int fracPlaceholder = 0;
    bool afterPoint = false;
    bool pointDone = false;
    bool exponentDone = false;
    QChar quote;
    const QString& t = s.Text;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!afterPoint) {
                if (intPlaceholder == 0)
                    for (int pos = 0; pos <= surplus; ++pos)
                        emitPosition(pos);
                else
                    emitPosition(surplus + intPlaceholder);
                ++intPlaceholder;
            } else {
                if (fracPlaceholder < static_cast<int>(fraction.size()))
                    out += QLatin1Char(fraction[fracPlaceholder]);
                ++fracPlaceholder;
            }
        } else if (c == QLatin1Char('.')) {
            if (!pointDone) {
                emitSurplusIfNoPlaceholders();
                if (s.Scientific && !anyIntOutput && s.IntPlaceholders > 0)
                    out += QLatin1Char('0');
                if (!fraction.empty())
                    out += decimalPoint;
                afterPoint = pointDone = true;
            }
        } else if (c == QLatin1Char(',')) {
            // grouping is applied to the digits themselves
        } else if (!exponentDone && isExponentAt(t, i)) {
            exponentDone = true;
            if (!pointDone) {
                emitSurplusIfNoPlaceholders();
                if (!anyIntOutput)
                    out += QLatin1Char('0');
                pointDone = true;
            }
            const bool alwaysSign = t[i + 1] == QLatin1Char('+');
            out += c;
            if (exponent < 0)
                out += QLatin1Char('-');
            else if (alwaysSign)
                out += QLatin1Char('+');
            i += 2;
            int minDigits = 0;
            while (i < t.size() && t[i] == QLatin1Char('0') && minDigits < 4) {
                ++minDigits;
                ++i;
            }
            --i;
            out += QString::number(std::abs(exponent))
                       .rightJustified(std::max(minDigits, 1), QLatin1Char('0'));
            afterPoint = true;
            fracPlaceholder = s.FracPlaceholders; // placeholders past the exponent print nothing
        } else {
            out += c;
        }
    }
    if (!pointDone)
        emitSurplusIfNoPlaceholders();
    return out;
}

} // namespace

QString FormatFloat(const QString& pattern, double value) {
    return FormatFloat(pattern, value, QLocale());
}

QString FormatFloat(const QString& pattern, double value, const QLocale& locale) {
    if (pattern.isEmpty() || !std::isfinite(value))
        return generalText(value, 15, locale);

    const QStringList sections = splitSections(pattern);
    const Section positive = analyse(sections[0]);
    const bool hasNegative = sections.size() > 1 && !sections[1].isEmpty();
    const bool hasZero = sections.size() > 2 && !sections[2].isEmpty();

    // A zero shows with the zero section when there is one, else with the positive one, and
    // never with a sign. An empty section shows the general format.
    auto formatZero = [&]() {
        const Section zero = hasZero ? analyse(sections[2]) : positive;
        if (zero.Text.isEmpty())
            return QStringLiteral("0");
        return render(zero, Decimal(), false, locale.decimalPoint(),
                      zero.Grouped && !zero.Scientific ? locale.groupSeparator() : QString());
    };
    if (value == 0)
        return formatZero();

    const bool negative = value < 0;
    const Section chosen = negative && hasNegative ? analyse(sections[1]) : positive;
    // Beyond 10^18 the fixed layouts have no room for the digits; the general format shows
    // such values unless the section is scientific.
    if (chosen.Text.isEmpty() || (!chosen.Scientific && std::fabs(value) >= 1e18))
        return generalText(value, 15, locale);
    const Decimal rounded = roundFor(chosen, value);
    if (rounded.isZero())
        return formatZero(); // too small for the layout: it shows as zero
    // The negative section supplies its own sign, if any; the positive one borrows a minus.
    return render(chosen, rounded, negative && !hasNegative, locale.decimalPoint(),
                  chosen.Grouped && !chosen.Scientific ? locale.groupSeparator() : QString());
}

// The steps of FormatFloat with the pattern's sections, the locale's separators and the text
// of zero worked out once.
struct TFloatFormat::TParsed {
    QLocale Locale;
    bool General = false;
    bool HasNegative = false;
    Section Positive;
    Section Negative;
    QString DecimalPoint;
    QString GroupSeparator;
    QString ZeroText;
};

TFloatFormat::TFloatFormat(const QString& pattern, const QLocale& locale) {
    auto parsed = std::make_shared<TParsed>();
    TParsed& p = *parsed;
    p.Locale = locale;
    p.General = pattern.isEmpty();
    if (!p.General) {
        p.DecimalPoint = locale.decimalPoint();
        p.GroupSeparator = locale.groupSeparator();
        const QStringList sections = splitSections(pattern);
        p.Positive = analyse(sections[0]);
        p.HasNegative = sections.size() > 1 && !sections[1].isEmpty();
        if (p.HasNegative)
            p.Negative = analyse(sections[1]);
        const bool hasZero = sections.size() > 2 && !sections[2].isEmpty();
        const Section zero = hasZero ? analyse(sections[2]) : p.Positive;
        p.ZeroText = zero.Text.isEmpty()
                         ? QStringLiteral("0")
                         : render(zero, Decimal(), false, p.DecimalPoint, p.GroupSeparator);
    }
    FParsed = std::move(parsed);
}

QString TFloatFormat::Format(double value) const {
    const TParsed& p = *FParsed;
    if (p.General || !std::isfinite(value))
        return generalText(value, 15, p.Locale);
    if (value == 0)
        return p.ZeroText;
    const bool negative = value < 0;
    const Section& chosen = negative && p.HasNegative ? p.Negative : p.Positive;
    if (chosen.Text.isEmpty() || (!chosen.Scientific && std::fabs(value) >= 1e18))
        return generalText(value, 15, p.Locale);
    const Decimal rounded = roundFor(chosen, value);
    if (rounded.isZero())
        return p.ZeroText;
    return render(chosen, rounded, negative && !p.HasNegative, p.DecimalPoint, p.GroupSeparator);
}

} // namespace kv
