#pragma once
// Text comparisons of the view model that fold only the ASCII letters: names typed by users
// and stored in grid states must compare the same under every locale.

#include <QString>

namespace kv {

// Negative, 0 or positive; with CaseSensitive false only 'A'..'Z' fold to 'a'..'z', every
// other code unit compares by value.
int AsciiCompare(const QString& a, const QString& b, bool caseSensitive);
inline bool AsciiSameText(const QString& a, const QString& b) {
    return a.size() == b.size() && AsciiCompare(a, b, false) == 0;
}
// Upper-case ASCII letters folded to lower case; other code units unchanged.
QString AsciiLower(const QString& s);

} // namespace kv
