/*
 * Works out which column types a field's text could stand for and converts such text into typed
 * values. ClassifyValue returns a set of kind bits, KeepsKinds is a cheaper test of a value
 * against a set already established, and ColumnType reduces a set to one field type.
 * Classification and conversion share the same date, time and number helpers, so both accept the
 * same date forms. The parsers ignore surrounding spaces and tabs and report unacceptable text by
 * returning false; their outputs mean something only after true. Nothing is remembered between
 * calls.
 */
#include "data/csvvalues.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace kv::csv {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Narrows the caller's view of the text without copying or changing the bytes. Text of blanks
// alone ends with size 0, so callers test the size afterwards, before reading data[0].
void trim(const char*& data, size_t& size) {
    while (size > 0 && (*data == ' ' || *data == '\t')) {
        ++data;
        --size;
    }
    while (size > 0 && (data[size - 1] == ' ' || data[size - 1] == '\t'))
        --size;
}

// Reads exactly Count digits at Pos.
bool digits(const char* s, size_t size, size_t& pos, size_t count, int& value) {
    if (pos + count > size)
        return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!isDigit(s[pos + i]))
            return false;
        value = value * 10 + (s[pos + i] - '0');
    }
    pos += count;
    return true;
}

// One or two digits at Pos.
bool shortNumber(const char* s, size_t size, size_t& pos, int& value) {
    if (pos < size && isDigit(s[pos]) && pos + 1 < size && isDigit(s[pos + 1]))
        return digits(s, size, pos, 2, value);
    return digits(s, size, pos, 1, value);
}

// Reads yyyy-mm-dd or d.m.yyyy, the latter with one- or two-digit day and month. Pos must come in
// as 0, because the form is chosen by the absolute position s[4]. On success it stops right after
// the date, leaving the caller to check what follows; on failure pos may have moved and should not
// be reused.
bool parseDate(const char* s, size_t size, size_t& pos, QDate& date) {
    int y = 0, m = 0, d = 0;
    if (size >= 10 && s[4] == '-') {
        if (!digits(s, size, pos, 4, y) || s[pos++] != '-' || !digits(s, size, pos, 2, m) ||
            pos >= size || s[pos++] != '-' || !digits(s, size, pos, 2, d))
            return false;
    } else {
        if (!shortNumber(s, size, pos, d) || pos >= size || s[pos++] != '.' ||
            !shortNumber(s, size, pos, m) || pos >= size || s[pos++] != '.' ||
            !digits(s, size, pos, 4, y))
            return false;
    }
    if (!QDate::isValid(y, m, d))
        return false;
    date = QDate(y, m, d);
    return true;
}

// Reads hh:mm, optionally followed by :ss and then by a fraction. Like parseDate, it does not
// require the text to end where the time does.
bool parseTime(const char* s, size_t size, size_t& pos, QTime& time) {
    int h = 0, mi = 0, sec = 0, ms = 0;
    if (!digits(s, size, pos, 2, h) || pos >= size || s[pos++] != ':' ||
        !digits(s, size, pos, 2, mi))
        return false;
    if (pos < size && s[pos] == ':') {
        ++pos;
        if (!digits(s, size, pos, 2, sec))
            return false;
        if (pos < size && s[pos] == '.') {
            ++pos;
            const size_t start = pos;
            int scale = 100;
            // Digits past the third are dropped, not rounded, because scale reaches 0: ".1239"
            // adds 100, 20, 3 and 0, giving 123 ms.
            while (pos < size && isDigit(s[pos])) {
                ms += (s[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start)
                return false;
        }
    }
    if (!QTime::isValid(h, mi, sec, ms))
        return false;
    time = QTime(h, mi, sec, ms);
    return true;
}

// [sign] digits [sep digits] [exponent]; Integral tells whether it had neither separator nor
// exponent; LeadingZero whether the digits before the separator start with a redundant zero.
bool numberShape(const char* s, size_t size, bool decimalComma, bool& integral, bool& leadingZero) {
    size_t pos = 0;
    if (pos < size && (s[pos] == '+' || s[pos] == '-'))
        ++pos;
    const size_t intStart = pos;
    while (pos < size && isDigit(s[pos]))
        ++pos;
    const size_t intDigits = pos - intStart;
    leadingZero = intDigits > 1 && s[intStart] == '0';
    integral = true;
    size_t fracDigits = 0;
    // With decimalComma a point is still accepted as well, but only one separator fits, so
    // "1.234,5" fails the final check. Either side may lack digits: "1." and ".5" pass, "." alone
    // does not.
    if (pos < size && (s[pos] == '.' || (decimalComma && s[pos] == ','))) {
        integral = false;
        ++pos;
        const size_t fracStart = pos;
        while (pos < size && isDigit(s[pos]))
            ++pos;
        fracDigits = pos - fracStart;
    }
    if (intDigits + fracDigits == 0)
        return false;
    if (pos < size && (s[pos] == 'e' || s[pos] == 'E')) {
        integral = false;
        ++pos;
        if (pos < size && (s[pos] == '+' || s[pos] == '-'))
            ++pos;
        const size_t expStart = pos;
        while (pos < size && isDigit(s[pos]))
            ++pos;
        if (pos == expStart)
            return false;
    }
    return pos == size;
}

// Word must be given in lower case, since only s is folded, and only its ASCII letters.
bool equalsIgnoreCase(const char* s, size_t size, const char* word) {
    const size_t n = std::strlen(word);
    if (size != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

} // namespace

uint8_t ClassifyValue(const char* data, size_t size, bool decimalComma) {
    trim(data, size);
    if (size == 0)
        return 0;
    const char c = data[0];
    // The shortest date, "1.1.2024", has 8 characters, which also makes reading data[4] safe. A
    // number such as "1.234567" gets in here too; parseDate rejects it and it goes on to the
    // number test below.
    if (isDigit(c) && size >= 8 && (data[4] == '-' || data[1] == '.' || data[2] == '.')) {
        QDate date;
        QTime time;
        size_t pos = 0;
        if (parseDate(data, size, pos, date)) {
            if (pos == size)
                return vkDate | vkDateTime;
            // ++pos passes pos itself by reference, so parseTime advances it and the comparison
            // with size that follows sees the end of the time.
            if ((data[pos] == ' ' || data[pos] == 'T') && parseTime(data, size, ++pos, time) &&
                pos == size)
                return vkDateTime;
            return 0;
        }
    }
    if (isDigit(c) || c == '-' || c == '+' || c == '.' || (decimalComma && c == ',')) {
        bool integral = false, leadingZero = false;
        // A redundant leading zero makes the value text, so that a code like "007" does not lose
        // its zeros as a number; "0" and "0.5" still count as numbers.
        if (!numberShape(data, size, decimalComma, integral, leadingZero) || leadingZero)
            return 0;
        if (!integral)
            return vkFloat;
        int64_t v = 0;
        if (!ParseInteger(data, size, v))
            return vkFloat; // beyond 64 bits: still a number
        // A smaller type also sets the bits of the wider ones: 5 gives all three, while 2147483648
        // is one past the 32-bit maximum and gives only vkLargeint and vkFloat.
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            return vkInteger | vkLargeint | vkFloat;
        return vkLargeint | vkFloat;
    }
    if (equalsIgnoreCase(data, size, "true") || equalsIgnoreCase(data, size, "false"))
        return vkBoolean;
    return 0;
}

// True means that ClassifyValue would report at least these kinds for the value. False only means
// this quick test cannot tell: " 5" and "+5" get false for an integer set although they classify
// as integers. Sets other than the three handled here get false as well.
bool KeepsKinds(const char* data, size_t size, uint8_t kinds) {
    if (size == 0)
        return false;
    constexpr uint8_t integer = vkInteger | vkLargeint | vkFloat;
    if (kinds == integer || kinds == vkFloat) {
        // [-] digits without a redundant leading zero, at most nine of them (so within 32 bits),
        // and for a float column also [. digits].
        size_t pos = data[0] == '-' ? 1 : 0;
        const size_t intStart = pos;
        while (pos < size && isDigit(data[pos]))
            ++pos;
        const size_t intDigits = pos - intStart;
        if (intDigits == 0 || (intDigits > 1 && data[intStart] == '0'))
            return false;
        if (kinds == integer)
            return pos == size && intDigits <= 9;
        if (pos < size && data[pos] == '.') {
            const size_t fracStart = ++pos;
            while (pos < size && isDigit(data[pos]))
                ++pos;
            if (pos == fracStart)
                return false;
        }
        return pos == size;
    }
    if (kinds == (vkDate | vkDateTime) && size == 10 && data[4] == '-' && data[7] == '-') {
        int y = 0, m = 0, d = 0;
        // These are positions for digits to advance, not date values: in "2024-03-15" the parts
        // start at 0, 5 and 8.
        size_t year = 0, month = 5, day = 8;
        return digits(data, size, year, 4, y) && digits(data, size, month, 2, m) &&
               digits(data, size, day, 2, d) && QDate::isValid(y, m, d);
    }
    return false;
}

// The order of the tests matters. An integer set also carries the large integer and float bits,
// and a date set the date-time bit, so the narrowest type has to be asked for first. A set with no
// bits left, or a column without values, becomes text.
TFieldType ColumnType(uint8_t kinds, bool anyValue) {
    if (!anyValue)
        return ftWideString;
    if (kinds & vkInteger)
        return ftInteger;
    if (kinds & vkLargeint)
        return ftLargeint;
    if (kinds & vkFloat)
        return ftFloat;
    if (kinds & vkDate)
        return ftDate;
    if (kinds & vkDateTime)
        return ftDateTime;
    if (kinds & vkBoolean)
        return ftBoolean;
    return ftWideString;
}

bool ParseInteger(const char* data, size_t size, int64_t& value) {
    trim(data, size);
    // std::from_chars takes a minus but no plus, so the plus is removed here. Without the check
    // after it, "+-5" would then be read as -5.
    if (size > 0 && data[0] == '+') {
        ++data;
        --size;
        if (size > 0 && data[0] == '-')
            return false;
    }
    if (size == 0)
        return false;
    const auto result = std::from_chars(data, data + size, value);
    // The pointer test rejects trailing characters: "12x" converts without an error but stops at
    // the x.
    return result.ec == std::errc() && result.ptr == data + size;
}

bool ParseFloat(const char* data, size_t size, bool decimalComma, double& value) {
    trim(data, size);
    if (size == 0)
        return false;
    // A plain decimal of at most 15 digits: its digits as an integer divided by a power of ten
    // are both exact doubles, so the one division is correctly rounded.
    {
        // Fifteen digits stay below 2^53, about 9.007e15, so the mantissa converts exactly. For
        // "12.34" the mantissa is 1234 and fraction is 2, giving 1234 / 100.
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        size_t pos = data[0] == '+' || data[0] == '-' ? 1 : 0;
        uint64_t mantissa = 0;
        int digitCount = 0;
        // -1 means no separator seen yet; from 0 on it counts the digits after it. A second
        // separator ends the loop early.
        int fraction = -1;
        for (; pos < size; ++pos) {
            const char c = data[pos];
            if (isDigit(c)) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
                if (fraction >= 0)
                    ++fraction;
                // Breaking before ++pos leaves pos short of size even when the sixteenth digit is
                // the last character, so the text takes the general path below.
                if (++digitCount > 15)
                    break;
            } else if ((c == '.' || (decimalComma && c == ',')) && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        if (pos == size && digitCount > 0) {
            double v = static_cast<double>(mantissa);
            if (fraction > 0)
                v /= kPowers[fraction];
            value = data[0] == '-' ? -v : v;
            return true;
        }
    }
    bool integral = false, leadingZero = false;
    // The shape check keeps out words such as "inf" and "nan", which std::from_chars would accept.
    // The length limit keeps the copy within buffer.
    if (size == 0 || size > 400 || !numberShape(data, size, decimalComma, integral, leadingZero))
        return false;
    char buffer[401];
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '+' && i == 0)
            continue;
        buffer[n++] = c == ',' ? '.' : c;
    }
    const auto result = std::from_chars(buffer, buffer + n, value);
    // Beyond the range of a double (1e400) is no value to compute with.
    return result.ec == std::errc() && result.ptr == buffer + n;
}

// Accepts "1" and "0" too, which ClassifyValue reports as integers, not as booleans.
bool ParseBoolean(const char* data, size_t size, bool& value) {
    trim(data, size);
    if (equalsIgnoreCase(data, size, "true") || (size == 1 && data[0] == '1')) {
        value = true;
        return true;
    }
    if (equalsIgnoreCase(data, size, "false") || (size == 1 && data[0] == '0')) {
        value = false;
        return true;
    }
    return false;
}

bool ParseDateTime(const char* data, size_t size, QDate& date, QTime& time) {
    trim(data, size);
    if (size < 8)
        return false;
    size_t pos = 0;
    if (!parseDate(data, size, pos, date))
        return false;
    // A date without a time means midnight.
    time = QTime(0, 0);
    if (pos == size)
        return true;
    if (data[pos] != ' ' && data[pos] != 'T')
        return false;
    ++pos;
    return parseTime(data, size, pos, time) && pos == size;
}

int CharacterCount(const char* data, size_t size, bool utf8) {
    if (!utf8)
        return static_cast<int>(size);
    // Characters are the bytes that are no continuation byte (10xxxxxx); eight at a time.
    size_t continuations = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        // Shifting left by one puts each byte's bit 6 under its bit 7, so a mark survives only
        // where bit 7 is set and bit 6 clear. The multiplication adds the eight marks into the top
        // byte; the sum is at most 8 and cannot overflow it.
        const uint64_t marks = (w & ~(w << 1) & 0x8080808080808080ull) >> 7;
        continuations += (marks * 0x0101010101010101ull) >> 56;
    }
    if (i < size && size >= 8) {
        // The last eight bytes, without those counted already (the low ones).
        uint64_t w;
        std::memcpy(&w, data + size - 8, 8);
        // With size 11 and i 8, three bytes remain: the shift by 40 bits discards the five low
        // bytes, already counted. This relies on little-endian order, where the earlier bytes are
        // the low ones.
        const uint64_t marks =
            ((w & ~(w << 1) & 0x8080808080808080ull) >> 7) >> (8 * (8 - (size - i)));
        continuations += (marks * 0x0101010101010101ull) >> 56;
        i = size;
    }
    // Reached with bytes left only when the whole text is shorter than eight bytes.
    for (; i < size; ++i)
        continuations += (static_cast<unsigned char>(data[i]) & 0xC0) == 0x80;
    return static_cast<int>(size - continuations);
}

} // namespace kv::csv
