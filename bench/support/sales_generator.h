#pragma once
// The generated sales fact table that the benchmarks read: deterministic (a fixed seed), each
// row a pure function of its number, so rows are made on the fly and never held in memory.
//
// Dimensions: region (20 members), city (5 per region, 100), product (1000), product group
// (20 products each, 50), customer (50,000), day (1461: 2021-01-01 to 2024-12-31), year (4),
// channel (5). Summaries: quantity and amount (two decimals).

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kv::bench {

struct TSalesRow {
    int Region;       // 0..19
    int City;         // 0..99; City / 5 == Region
    int ProductGroup; // 0..49; Product / 20
    int Product;      // 0..999
    int Customer;     // 1..50000
    int DayIndex;     // 0..1460, days after 2021-01-01
    int Year;         // 2021..2024
    int Channel;      // 0..4
    double Amount;
    int Quantity; // 1..20
};

class TSalesGenerator {
public:
    static constexpr uint64_t kSeed = 0x5A1E5;
    static constexpr int kRegions = 20;
    static constexpr int kCitiesPerRegion = 5;
    static constexpr int kProducts = 1000;
    static constexpr int kProductsPerGroup = 20;
    static constexpr int kCustomers = 50000;
    static constexpr int kDays = 1461;
    static constexpr int kChannels = 5;

    explicit TSalesGenerator(uint64_t seed = kSeed) : FSeed(seed) {}

    TSalesRow Row(int64_t index) const;

    static QDate FirstDay() { return QDate(2021, 1, 1); }
    static QDate Day(int dayIndex) { return FirstDay().addDays(dayIndex); }
    static QString RegionName(int region);
    static QString CityName(int city);
    static QString ProductGroupName(int group);
    static QString ProductName(int product);
    static QString ChannelName(int channel);
    // Region, City, ProductGroup, Product, Customer, Day, Year, Channel, Amount, Quantity.
    static QStringList ColumnNames();

    // Writes a header line and Rows rows (days as yyyy-mm-dd, amounts with a '.'), through a
    // temporary file renamed at the end; false when the file cannot be written.
    bool WriteCsv(const QString& path, int64_t rows, char delimiter = ',') const;

private:
    uint64_t FSeed;
};

} // namespace kv::bench
