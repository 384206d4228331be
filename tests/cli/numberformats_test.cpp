// The number formats of velmora-cube pivot: a summary's FormatString from the description (kept
// in the cube file), integer summaries without one, counts, ranks and shares.

#include "support/cubefixture.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kv::test;

namespace {

const QByteArray kSales = "Region,Amount,Qty,Price\n"
                          "North,1234.5,3,10.25\n"
                          "North,10,4,7.5\n"
                          "South,20.125,1,3\n"
                          "South,5,2,4.75\n"
                          "South,7,4,1\n";

class NumberFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Separators of a known locale: "," groups, "." is the decimal point.
        QLocale::setDefault(QLocale::c());
        fixture = new TCubeFixture;
        fixture->Write("sales.csv", kSales);
        // Amount with a format of its own; Qty (integer) and Price (float) without one.
        fixture->Write("sales.xml",
                       DescriptionXml({"Region"}, {}, {}, {"Amount:#,##0.00", "Qty", "Price"}));
        const TRun built = fixture->Build("sales.xml", "sales.csv", "sales.cub");
        ASSERT_EQ(built.Code, 0) << built.Err.toStdString();
    }
    static void TearDownTestSuite() {
        delete fixture;
        QLocale::setDefault(QLocale::system());
    }
    // The text of each cell of the total row, by summary, function and sub-function.
    static std::map<QString, QString> totalTexts(const QStringList& functions) {
        std::map<QString, QString> texts;
        for (const TJsonCell& c :
             TCubeFixture::Cells(fixture->Path("sales.cub"), {"--functions", functions.join(',')}))
            if (c.Row == QStringList{QString::fromUtf8("Итого")})
                texts[c.Summary + ":" + c.Function + ":" + c.SubFunction] = c.Text;
        return texts;
    }
    static TCubeFixture* fixture;
};
TCubeFixture* NumberFormats::fixture = nullptr;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

TEST_F(NumberFormats, EachSummaryPrintsWithItsFormat) {
    const auto texts =
        totalTexts({"Amount:sum", "Amount:avg", "Amount:sum:pct-col", "Amount:count", "Qty:sum",
                    "Qty:min", "Qty:max", "Qty:median", "Qty:avg", "Qty:sum:rank-col",
                    "Qty:sum:cumsum-col", "Qty:sum:pct-col", "Price:sum", "Price:max"});
    struct Case {
        const char* Cell;
        const char* Text;
    };
    const Case cases[] = {
        // The description's "#,##0.00" for every function of Amount but counts and shares.
        {"Amount:Сумма:Функция", "1,276.63"},
        {"Amount:Среднее:Функция", "255.33"},
        {"Amount:Сумма:% Колонки", "100.0%"},
        {"Amount:Количество:Функция", "5"},
        // An integer field without a format: whole values without decimals.
        {"Qty:Сумма:Функция", "14"},
        {"Qty:Минимальное:Функция", "1"},
        {"Qty:Максимальное:Функция", "4"},
        {"Qty:Медиана:Функция", "3"},
        {"Qty:Среднее:Функция", "2.80"},
        {"Qty:Сумма:Ранг в колонке", "1"},
        {"Qty:Сумма:Накоп. сумма по колонке", "14"},
        {"Qty:Сумма:% Колонки", "100.0%"},
        // A float field without a format keeps the plain two decimals.
        {"Price:Сумма:Функция", "26.50"},
        {"Price:Максимальное:Функция", "10.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Cell);
        ASSERT_TRUE(texts.count(u(c.Cell)));
        EXPECT_EQ(texts.at(u(c.Cell)), u(c.Text));
    }
    // A median between two whole values shows its half.
    const auto north = TCubeFixture::Cells(fixture->Path("sales.cub"),
                                           {"--functions", "Qty:median", "--only", "Region=North"});
    ASSERT_FALSE(north.empty());
    EXPECT_EQ(north[0].Text, "3.5");
    // Shares of the rows.
    const auto shares =
        TCubeFixture::Cells(fixture->Path("sales.cub"), {"--functions", "Amount:sum:pct-col"});
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[0].Text, "97.5%");
    EXPECT_NEAR(*shares[0].Value, 1244.5 * 100 / 1276.625, 1e-9);
}
