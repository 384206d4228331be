/*
 * Makes two fixed in-memory tables that belong together: the City texts of the facts are Ids of
 * the city table. Each call returns a new table owned by the caller, so a test may change its rows
 * without touching another's.
 */
#include "common/salestables.h"

namespace kv::test {

// Only the North amount varies, and an invalid QVariant makes it null. The other regions have
// fixed sums: West 10.5 + 30.25 = 40.75 and East 20 + 50 = 70. Cities a and c each occur in two
// regions.
std::unique_ptr<TTestTable> MakeSalesFacts(const QVariant& northAmount) {
    return std::make_unique<TTestTable>(QStringLiteral("facts"),
                                        std::vector<TTestTable::TColumn>{{"Region", ftWideString},
                                                                         {"Product", ftInteger},
                                                                         {"City", ftWideString},
                                                                         {"Amount", ftFloat},
                                                                         {"Qty", ftInteger}},
                                        std::vector<std::vector<QVariant>>{
                                            {"West", 7, "a", 10.5, 1},
                                            {"East", 3, "b", 20.0, 2},
                                            {"West", 7, "c", 30.25, 3},
                                            {"North", 9, "a", northAmount, 4},
                                            {"East", 3, "c", 50.0, 5},
                                        });
}

// A null Parent marks a top row. Each parent stands before its children, but the rows are sorted
// neither by Id nor by Name.
std::unique_ptr<TTestTable> MakeCityTable() {
    return std::make_unique<TTestTable>(QStringLiteral("cities"),
                                        std::vector<TTestTable::TColumn>{{"Id", ftWideString},
                                                                         {"Name", ftWideString},
                                                                         {"Parent", ftWideString}},
                                        std::vector<std::vector<QVariant>>{
                                            {"S", "South", QVariant()},
                                            {"c", "Cork", "S"},
                                            {"N", "North", QVariant()},
                                            {"a", "Aachen", "N"},
                                            {"b", "Bonn", "N"},
                                        });
}

} // namespace kv::test
