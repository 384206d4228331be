/*
 * Lets std::to_chars find the shortest digits that read back as the same double, splits that text
 * into sign, digits and decimal exponent, and lays these out again with or without an exponent.
 */
#include "export/plainnumber.h"

#include <charconv>
#include <cmath>

namespace kv {

QString PlainNumberText(double value) {
    // The shortest digits in scientific form: "-d.ddde+XX".
    char sci[40];
    const auto [end, ec] =
        std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    if (ec != std::errc())
        return QString::number(value, 'g', 17);
    const char* p = sci;
    // Taken from the text because value < 0 is false for negative zero.
    const bool negative = *p == '-';
    if (negative)
        ++p;
    // At most 17 digits arrive here, without the point: 1500 comes as 1.5e+03 and leaves "15" with
    // exponent 3.
    char digits[24];
    int count = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    int exponent = 0;
    if (p < end) {
        ++p; // 'e'
        const bool below = *p == '-';
        // Starts past the exponent's sign, which to_chars writes even when it is plus.
        for (++p; p < end; ++p)
            exponent = exponent * 10 + (*p - '0');
        if (below)
            exponent = -exponent;
    }

    char out[64];
    int n = 0;
    if (negative)
        out[n++] = '-';
    if (value == 0) {
        out[n++] = '0';
    } else if (exponent >= 21 || exponent < -6) {
        // d[.ddd]e±XX, at least two exponent digits.
        out[n++] = digits[0];
        if (count > 1) {
            out[n++] = '.';
            for (int i = 1; i < count; ++i)
                out[n++] = digits[i];
        }
        out[n++] = 'e';
        out[n++] = exponent < 0 ? '-' : '+';
        const int e = std::abs(exponent);
        if (e >= 100)
            out[n++] = char('0' + e / 100);
        out[n++] = char('0' + e / 10 % 10);
        out[n++] = char('0' + e % 10);
    } else if (exponent >= 0) {
        // The integer digits (padded with zeros), then the fraction if any is left.
        for (int i = 0; i <= exponent; ++i)
            out[n++] = i < count ? digits[i] : '0';
        // 1500 has two digits, fewer than exponent + 1 = 4, so it gets no point.
        if (count > exponent + 1) {
            out[n++] = '.';
            for (int i = exponent + 1; i < count; ++i)
                out[n++] = digits[i];
        }
    } else {
        out[n++] = '0';
        out[n++] = '.';
        // 0.00025 has digits "25" and exponent -4, so three zeros precede them.
        for (int i = 0; i < -exponent - 1; ++i)
            out[n++] = '0';
        for (int i = 0; i < count; ++i)
            out[n++] = digits[i];
    }
    return QString::fromLatin1(out, n);
}

} // namespace kv
