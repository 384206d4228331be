// A grid-state file that holds function and sub-function definitions without a view: loading
// it renames and rebuilds the column headers and tells the listeners through one change.

#include "support/viewfixture.h"
#include "view/gridstatefile.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

QByteArray saveDefinitions(const TGridInfo& grid, uint32_t content) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    grid.SaveUncompressed(buffer, content, false);
    return bytes;
}

void load(TGridInfo& grid, const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    grid.LoadFromStream(buffer, nullptr, rmRestoreHidden);
}

} // namespace

TEST(GridStateDefinitions, LoadingDefinitionsAloneRebuildsTheHeadersAndTellsTheListeners) {
    // The file's grid: the sum renamed, the rank by column renamed and no longer offered.
    TSalesGrid source;
    source.grid.FunctionDefs()[stSum].fDisplayName = "Итог";
    source.grid.SubFunctionDefs()[sstValue].fDisplayName = "Значение";
    source.grid.SubFunctionDefs()[sstRankByCol].fUserAllowed = false;

    const struct {
        const char* name;
        uint32_t content;
        QString amountHeader; // the header of the first data column
        int columns;          // data columns after loading
    } cases[] = {
        {"functions", gscFunctionDefs, "Amount/Итог/Функция", 12},
        {"sub-functions", gscSubFunctionDefs, "Amount/Сумма/Значение", 8},
        {"both", gscFunctionDefs | gscSubFunctionDefs, "Amount/Итог/Значение", 8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QByteArray file = saveDefinitions(source.grid, k.content);

        TSalesGrid g;
        g.grid.SummarySettings()[0].GetFunctions(stSum).SubFunction(sstRankByCol).SetVisible(true);
        ASSERT_EQ(g.grid.nVisibleDataCols(), 12); // 4 product columns x (2 + rank)
        ASSERT_EQ(ColumnHeaders(g.grid)[0], "Amount/Сумма/Функция");
        TEventRecorder recorder;
        g.grid.AddLinkedControl(&recorder);
        recorder.Events.clear();

        load(g.grid, file);
        EXPECT_EQ(ColumnHeaders(g.grid)[0], k.amountHeader);
        EXPECT_EQ(g.grid.nVisibleDataCols(), k.columns);
        EXPECT_EQ(g.grid.CalculateGridLayout().ColCount,
                  g.grid.CalculateGridLayout().FixedCols + k.columns);
        EXPECT_EQ(recorder.Events, (std::vector<uint32_t>{geAggregateChanged}));
        g.grid.RemoveLinkedControl(&recorder);
    }
}
