// A cube kept without its facts (a grid-state file written without the fact table) must load,
// also when it has a range-based dimension, whose per-fact arrays then describe nothing.

#include "common/testtable.h"
#include "engine/korvane.h"
#include "foundation/exceptions.h"
#include "view/gridstatefile.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

TEST(CubeWithoutFacts, RangeBasedDimensionLoadsAndReRanges) {
    TTestTable facts(QStringLiteral("facts"),
                     {{"Region", ftWideString}, {"Price", ftFloat}, {"Qty", ftInteger}},
                     {{"West", 1.5, 1}, {"East", 7.0, 2}, {"West", 3.25, 3}, {"North", 9.5, 4}});
    TCustomKorvane source;
    source.SetDataSet(&facts);
    source.BuildDimensionMap();
    source.DefineFieldAsDimension("Region", "Регион", dgRow);
    source.DefineFieldAsDimension("Price", "Цена", dgCol, tmEqualRange, 2);
    source.DefineFieldAsSummary("Qty");
    source.SetActive(true);
    source.UnsetDataSet(true);
    ASSERT_EQ(source.FactTable().Count(), 4);

    TCustomKorvane loaded;
    try {
        LoadCubeObject(loaded, CubeObjectBytes(source, false), nullptr);
    } catch (const Exception& e) {
        FAIL() << e.Message().toStdString();
    }
    ASSERT_TRUE(loaded.HasModel());
    EXPECT_EQ(loaded.FactTable().Count(), 0);
    ASSERT_EQ(loaded.Dimensions().Count(), 2);
    const TDimension& price = loaded.Dimensions()[1];
    EXPECT_EQ(price.FRangeMemberCount, source.Dimensions()[1].FRangeMemberCount);
    EXPECT_TRUE(price.FFTIndexes.empty());
    EXPECT_TRUE(price.FDoubleArray.empty());
    // Re-ranging has no facts to move and must not reach past the empty fact table.
    loaded.ChangeRangeBasedDimension(1, 3, tmEqualDensity);
    EXPECT_EQ(loaded.FactTable().Count(), 0);

    // With its facts the same cube keeps the arrays.
    TCustomKorvane full;
    LoadCubeObject(full, CubeObjectBytes(source, true), nullptr);
    EXPECT_EQ(full.Dimensions()[1].FFTIndexes.size(), 4u);
}
