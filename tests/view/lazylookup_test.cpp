// Binding a grid to a cube builds no look-up arrays for its members: a page dimension of
// 50,000 members costs no sort of their names until a member is looked up by name, and the
// first look-up then finds what it always found.
#include "engine/dimmembers.h"
#include "support/viewfixture.h"
#include "view/asciitext.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

TEST(LazyLookup, BindingSortsNoNamesAndTheFirstLookUpBuildsThem) {
    TWideCube wide(2, 50000);
    TDimensionState& page = *wide.grid.DimensionStates().FindDimID(0);
    ASSERT_EQ(page.DimGroup(), dgPage);
    ASSERT_EQ(page.MemberCount(), 50000 + 1); // and the default group
    EXPECT_FALSE(page.LookupArraysBuilt());
    EXPECT_FALSE(wide.grid.DimensionStates().FindDimID(1)->LookupArraysBuilt());

    const int m = page.FindMember(QStringLiteral("31337"));
    EXPECT_TRUE(page.LookupArraysBuilt());
    ASSERT_GE(m, 0);
    EXPECT_EQ(page.GetCaption(m), QStringLiteral("31337"));
    EXPECT_EQ(page.FindMember(QStringLiteral("50000")), -1);
    const std::vector<int32_t>& sorted = page.SortedOriginalIDs();
    ASSERT_EQ(sorted.size(), static_cast<size_t>(page.MemberCount()));
    // In the order of the identifiers as FindMember compares them.
    for (size_t i = 1; i < sorted.size(); ++i)
        ASSERT_LE(AsciiCompare(page.Member(sorted[i - 1])->OriginalID(),
                               page.Member(sorted[i])->OriginalID(), false),
                  0)
            << i;

    // A rebuild of the members drops them; the next look-up builds them again.
    page.RebuildMembers(false);
    EXPECT_FALSE(page.LookupArraysBuilt());
    EXPECT_EQ(page.FindMember(QStringLiteral("31337")), m);
    EXPECT_TRUE(page.LookupArraysBuilt());
}
