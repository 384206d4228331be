#pragma once
// A number as the data formats write it (JSON values, the cells of the flat CSV table): the
// shortest digits that read back as the same double, "." as the decimal point, laid out as a
// person reads a number. From 1e-6 up to below 1e21 (in magnitude) without an exponent, so an
// integer of up to 21 digits is written out in full; below and above that with one
// ("1e-07", "1.5e+21"). Negative zero keeps its sign ("-0"), so that it reads back as itself.

#include <QString>

namespace kv {

// Value must be finite.
QString PlainNumberText(double value);

} // namespace kv
