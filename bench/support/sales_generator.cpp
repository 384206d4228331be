/*
 * Makes each sales row from its number and the seed alone: both are hashed into a start state, and
 * the fields are drawn from it one after another. The ids drawn are the arguments of the name
 * functions, which WriteCsv calls once per id before it writes rows. All draws of a row share one
 * state, so adding, removing or reordering one changes the fields after it, and files written
 * earlier no longer match.
 */
#include "support/sales_generator.h"

#include <QFile>
#include <QSaveFile>

#include <array>
#include <charconv>
#include <cmath>

namespace kv::bench {

namespace {

// The SplitMix64 step. Unsigned overflow wraps by definition, and each operation can be undone, so
// two different inputs never give the same result.
uint64_t splitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Unit price of a product in cents, 1.00 to 500.99.
int unitPriceCents(int product) {
    // The remainder is 0..49999, hence 100..50099 cents. The seed plays no part, so a product has
    // one price in all rows.
    return 100 + static_cast<int>(splitMix(static_cast<uint64_t>(product) * 7919u) % 50000u);
}

const char* const kChannelNames[TSalesGenerator::kChannels] = {"Розница", "Опт", "Интернет",
                                                               "Дилеры", "Корпоративные"};

} // namespace

TSalesRow TSalesGenerator::Row(int64_t index) const {
    // The index is hashed before it meets the seed; with a plain XOR, seed 1 row 0 and seed 0 row
    // 1 would be the same row.
    uint64_t state = splitMix(FSeed ^ splitMix(static_cast<uint64_t>(index)));
    auto draw = [&state](uint32_t n) {
        state = splitMix(state);
        return static_cast<int>((state >> 11) % n);
    };
    TSalesRow r{};
    r.Region = draw(kRegions);
    // Region 3 gets cities 15 to 19, which keeps City / 5 == Region.
    r.City = r.Region * kCitiesPerRegion + draw(kCitiesPerRegion);
    // A few products sell far more than the rest.
    const int p = draw(kProducts);
    // One row in four folds its product into the first 50 (737 becomes 37), so these 50 get about
    // 29% of the rows instead of 5%.
    r.Product = draw(4) == 0 ? p % 50 : p;
    r.ProductGroup = r.Product / kProductsPerGroup;
    r.Customer = 1 + draw(kCustomers);
    r.DayIndex = draw(kDays);
    // The first three years have 365 days each: day 730 passes two tests and gives 2023. Day 1095
    // starts 2024, whose 366th day is 1460.
    r.Year = 2021 + (r.DayIndex >= 365) + (r.DayIndex >= 730) + (r.DayIndex >= 1095);
    r.Channel = draw(kChannels);
    r.Quantity = 1 + draw(20);
    const int discount = draw(4) * 5; // percent
    // Integer arithmetic, multiplied before it is divided, drops fractions of a cent: 333 * 1 * 95
    // / 100 gives 316, an amount of 3.16.
    const int64_t cents =
        static_cast<int64_t>(unitPriceCents(r.Product)) * r.Quantity * (100 - discount) / 100;
    r.Amount = static_cast<double>(cents) / 100.0;
    return r;
}

QString TSalesGenerator::RegionName(int region) {
    return QStringLiteral("Регион %1").arg(region + 1, 2, 10, QLatin1Char('0'));
}

QString TSalesGenerator::CityName(int city) {
    return QStringLiteral("Город %1").arg(city + 1, 3, 10, QLatin1Char('0'));
}

QString TSalesGenerator::ProductGroupName(int group) {
    return QStringLiteral("Группа %1").arg(group + 1, 2, 10, QLatin1Char('0'));
}

QString TSalesGenerator::ProductName(int product) {
    return QStringLiteral("Товар %1").arg(product + 1, 4, 10, QLatin1Char('0'));
}

QString TSalesGenerator::ChannelName(int channel) {
    return QString::fromUtf8(kChannelNames[channel]);
}

QStringList TSalesGenerator::ColumnNames() {
    // The same order in which WriteCsv puts the fields of a row.
    return {"Region", "City", "ProductGroup", "Product", "Customer",
            "Day",    "Year", "Channel",      "Amount",  "Quantity"};
}

bool TSalesGenerator::WriteCsv(const QString& path, int64_t rows, char delimiter) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Names and dates once, as UTF-8 bytes.
    std::vector<QByteArray> regions, cities, groups, products, channels, days;
    for (int i = 0; i < kRegions; ++i)
        regions.push_back(RegionName(i).toUtf8());
    for (int i = 0; i < kRegions * kCitiesPerRegion; ++i)
        cities.push_back(CityName(i).toUtf8());
    for (int i = 0; i < kProducts / kProductsPerGroup; ++i)
        groups.push_back(ProductGroupName(i).toUtf8());
    for (int i = 0; i < kProducts; ++i)
        products.push_back(ProductName(i).toUtf8());
    for (int i = 0; i < kChannels; ++i)
        channels.push_back(ChannelName(i).toUtf8());
    for (int i = 0; i < kDays; ++i)
        days.push_back(Day(i).toString(Qt::ISODate).toUtf8());

    QByteArray out = ColumnNames().join(QLatin1Char(delimiter)).toUtf8() + '\n';
    out.reserve(1 << 21);
    char number[32];
    auto put = [&](const QByteArray& text) {
        out += text;
        out += delimiter;
    };
    auto putInt = [&](int64_t v) {
        const auto end = std::to_chars(number, number + sizeof number, v).ptr;
        out.append(number, end - number);
    };
    for (int64_t i = 0; i < rows; ++i) {
        const TSalesRow r = Row(i);
        put(regions[r.Region]);
        put(cities[r.City]);
        put(groups[r.ProductGroup]);
        put(products[r.Product]);
        putInt(r.Customer);
        out += delimiter;
        put(days[r.DayIndex]);
        putInt(r.Year);
        out += delimiter;
        put(channels[r.Channel]);
        // Rounded, not cut: 1.15 * 100 is slightly below 115 as a double, and a plain cast would
        // lose a cent.
        const auto cents = static_cast<int64_t>(std::llround(r.Amount * 100));
        putInt(cents / 100);
        out += '.';
        // Both decimals are written one by one to keep a leading zero: 1205 cents gives 12, then 0
        // and 5.
        out += static_cast<char>('0' + cents % 100 / 10);
        out += static_cast<char>('0' + cents % 10);
        out += delimiter;
        putInt(r.Quantity);
        out += '\n';
        if (out.size() >= (1 << 20)) {
            if (file.write(out) != out.size())
                return false;
            out.clear();
        }
    }
    if (file.write(out) != out.size())
        return false;
    // Only commit puts the file at path; the early returns above leave whatever was there before.
    return file.commit();
}

} // namespace kv::bench
