// velmora-cube pivot --functions: the columns come in the order the option lists them, and the
// summaries of --calc stay shown beside them.

#include "support/cubefixture.h"

#include <gtest/gtest.h>

using namespace kv::test;

namespace {

// North has two rows so that the functions give different values: its Amount has the sum 14 and
// the maximum 10, its Qty the sum 3 and the average 1.5.
const QByteArray kSales = "Region,Amount,Qty\n"
                          "North,10,1\n"
                          "North,4,2\n"
                          "South,12,5\n";

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// The summary / function / sub-function of each column of the first row, in order.
QStringList columnsOf(const std::vector<TJsonCell>& cells) {
    // The caller must make sure that there are cells, as front() is not defined for an empty
    // vector. The first cell's row serves as the sample, and its cells keep the order in which the
    // pivot gave them.
    QStringList columns;
    for (const TJsonCell& c : cells)
        if (c.Row == cells.front().Row)
            columns.append(c.Summary + "/" + c.Function + "/" + c.SubFunction);
    return columns;
}

} // namespace

TEST(ColumnOrder, FunctionsListTheColumnsAndCalculatedSummariesStay) {
    TCubeFixture f;
    f.Write("sales.csv", kSales);
    f.Write("sales.xml", DescriptionXml({"Region"}, {}, {}, {"Amount", "Qty"}));
    ASSERT_EQ(f.Build("sales.xml", "sales.csv", "sales.cub").Code, 0);
    const QString cube = f.Path("sales.cub");
    struct Case {
        const char* What;
        QStringList Args;
        QStringList Columns;
    };
    // Columns stay grouped by summary, and a summary stands where it is first named. In the first
    // case Qty:avg comes first, so all three Qty columns precede Amount:max, though the option
    // names that second; within Qty the order is avg, pct-col, sum, as listed.
    const Case cases[] = {
        {"summaries, functions and sub-functions as listed",
         {"--functions", "Qty:avg,Amount:max,Qty:sum:pct-col,Amount:sum,Qty:sum"},
         {u("Qty/Среднее/Функция"), u("Qty/Сумма/% Колонки"), u("Qty/Сумма/Функция"),
          u("Amount/Максимальное/Функция"), u("Amount/Сумма/Функция")}},
        {"the enumeration's order reversed",
         {"--functions", "Amount:median,Amount:count,Amount:sum"},
         {u("Amount/Медиана/Функция"), u("Amount/Количество/Функция"), u("Amount/Сумма/Функция")}},
        {"a --calc summary not listed stays, after the listed ones",
         {"--calc", u("Half=\"Amount\" / 2"), "--functions", "Qty:sum"},
         {u("Qty/Сумма/Функция"), u("Half/Вычисленное/Функция")}},
        {"a --calc summary listed takes its place",
         {"--calc", u("Half=\"Amount\" / 2"), "--functions", "Half:sum,Qty:sum"},
         {u("Half/Вычисленное/Функция"), u("Qty/Сумма/Функция")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::vector<TJsonCell> cells = TCubeFixture::Cells(cube, c.Args);
        ASSERT_FALSE(cells.empty());
        // The names are joined into one string so that a failure shows the whole order at once,
        // not just the first column that differs.
        EXPECT_EQ(columnsOf(cells).join(" | ").toStdString(), c.Columns.join(" | ").toStdString());
        // Every column keeps its own values: Half is Amount / 2 in every row.
        for (const TJsonCell& cell : cells)
            if (cell.Summary == "Half") {
                // Amount is not among the columns of the cases with Half, so a second pivot
                // fetches it and the row is matched by its key. If no row matched, amount would
                // stay 0 and the comparison would fail for any other Half.
                double amount = 0;
                for (const TJsonCell& other :
                     TCubeFixture::Cells(cube, {"--functions", "Amount:sum"}))
                    if (other.Row == cell.Row)
                        amount = *other.Value;
                // North gives 14 / 2 = 7 and South 12 / 2 = 6. Halving such numbers is exact in
                // binary, so plain equality will do.
                EXPECT_EQ(*cell.Value, amount / 2);
            }
    }
}
