#pragma once
// The small sales tables that the cubes of several test folders are built from.

#include "common/testtable.h"

#include <QVariant>

#include <memory>

namespace kv::test {

// Region (text), Product (integer), City (text key of the city table), Amount, Qty:
//   West 7 a 10.5 1 | East 3 b 20 2 | West 7 c 30.25 3 | North 9 a NorthAmount 4 | East 3 c 50 5
std::unique_ptr<TTestTable> MakeSalesFacts(const QVariant& northAmount);
// City table: Id (text), Name, Parent (text): regions N "North" and S "South" with cities
// a "Aachen", b "Bonn" (N) and c "Cork" (S).
std::unique_ptr<TTestTable> MakeCityTable();

} // namespace kv::test
