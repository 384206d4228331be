// The cell read of the summary array is the one guard of the view's read: whatever raises
// below it (the plain aggregate of a host, a summary's read) gives an empty cell, never an
// exception to the reader.

#include "support/subfunfixture.h"
#include "view/pivotsummaryarray.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kv;
using namespace kv::test;

namespace {

// A host whose plain aggregate raises for one row label.
class TRaisingHost : public TTestSummaryHost {
public:
    bool GetPlainAggregate(const TLabelNode* row, const TLabelNode* col, int sumInfoID,
                           TFunction fun, double& res) const override {
        if (row && row == Raising)
            throw std::runtime_error("the read failed");
        return TTestSummaryHost::GetPlainAggregate(row, col, sumInfoID, fun, res);
    }
    const TLabelNode* Raising = nullptr;
};

} // namespace

TEST(CellReadGuard, ARaisingReadBelowGivesAnEmptyCell) {
    TRaisingHost host;
    TGridSummaryArray array(host);
    TLabelNode* a = host.Rows.Add(nullptr, 1, 0);
    TLabelNode* b = host.Rows.Add(nullptr, 1, 1);
    host.Set(a, nullptr, 5);
    host.Set(b, nullptr, 7);
    host.Show({sstRankByCol});
    array.Rebuild();
    host.Raising = b;
    for (const TSubFunction subFun : {sstValue, sstRankByCol}) {
        SCOPED_TRACE(static_cast<int>(subFun));
        double res = -1;
        bool has = true;
        EXPECT_NO_THROW(has = array.GetData2(b, nullptr, 0, stSum, subFun, res));
        EXPECT_FALSE(has);
        EXPECT_EQ(res, 0);
        res = -1;
        EXPECT_NO_THROW(has = array.GetData1(1, 0, 0, stSum, subFun, res));
        EXPECT_FALSE(has);
        EXPECT_EQ(res, 0);
    }
    // The other cells keep their values.
    double res = 0;
    EXPECT_TRUE(array.GetData2(a, nullptr, 0, stSum, sstValue, res));
    EXPECT_EQ(res, 5);
    host.Raising = nullptr;
    EXPECT_TRUE(array.GetData2(b, nullptr, 0, stSum, sstValue, res));
    EXPECT_EQ(res, 7);
}
