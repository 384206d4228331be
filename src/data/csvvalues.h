#pragma once
// Reading the values of a CSV file: what a field's text is (for inferring column types) and its
// value as a number, date or Boolean. Surrounding blanks are ignored by every routine here; a
// text column keeps its blanks.

#include "foundation/enumerations.h"

#include <QDate>
#include <QTime>

#include <cstddef>
#include <cstdint>

namespace kv::csv {

// The column types a value fits, as a bit set.
enum TValueKind : uint8_t {
    vkInteger = 1,  // fits 32 bits
    vkLargeint = 2, // fits 64 bits
    vkFloat = 4,
    vkDate = 8,      // yyyy-mm-dd or dd.mm.yyyy
    vkDateTime = 16, // a date followed by hh:mm[:ss[.fff]] (after a blank or 'T')
    vkBoolean = 32,  // true or false, without regard to case
};

// Every kind the text Data[0..Size) fits; 0 for a text. An integer with a leading zero ("007")
// and a number with a leading zero before its digits ("01.5") are texts: they are codes, and a
// number would lose the zeros. DecimalComma accepts "1,5" as a float.
uint8_t ClassifyValue(const char* data, size_t size, bool decimalComma);

// True when the text certainly fits every kind of Kinds, so that Kinds & ClassifyValue(...) ==
// Kinds without classifying: a cheap test of the common shapes (plain integers, plain decimals,
// yyyy-mm-dd) for the columns already known to be integers, floats or dates. False means only
// "classify it".
bool KeepsKinds(const char* data, size_t size, uint8_t kinds);

// Column type from the kinds that all of a column's non-null values fit; a column with no
// values (or texts) is a wide string.
TFieldType ColumnType(uint8_t kinds, bool anyValue);

// Value parsers; false when the text is not such a value. Leading zeros are accepted here.
bool ParseInteger(const char* data, size_t size, int64_t& value);
bool ParseFloat(const char* data, size_t size, bool decimalComma, double& value);
bool ParseBoolean(const char* data, size_t size, bool& value);
// A date, or a date and time; Time is midnight for a date alone.
bool ParseDateTime(const char* data, size_t size, QDate& date, QTime& time);

// Number of characters of UTF-8 text (bytes for an 8-bit code page).
int CharacterCount(const char* data, size_t size, bool utf8);

} // namespace kv::csv
