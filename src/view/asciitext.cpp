/*
 * Compares and lower-cases strings code unit by code unit through one shared fold, so no locale or
 * Unicode case table affects the result.
 */
#include "view/asciitext.h"

#include <algorithm>

namespace kv {

namespace {

inline char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

} // namespace

int AsciiCompare(const QString& a, const QString& b, bool caseSensitive) {
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = caseSensitive ? pa[i] : fold(pa[i]);
        const char16_t y = caseSensitive ? pb[i] : fold(pb[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One string is a prefix of the other here, so the shorter sorts first: "ab" against "abc"
    // gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString AsciiLower(const QString& s) {
    QString out = s;
    // Iterating the non-const copy detaches it, leaving the argument unchanged.
    for (QChar& c : out)
        c = QChar(fold(c.unicode()));
    return out;
}

} // namespace kv
