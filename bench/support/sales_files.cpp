/*
 * Writes the generator's rows into a CSV or SQLite file whose name carries the row count, and
 * returns the path. A file that exists is reused without a look inside, so a change in the
 * generated data needs a new name or an emptied folder. Both formats take rows 0 to rows - 1 of
 * the default seed, and both get their folder from SalesCacheDir, which creates it.
 */
#include "support/sales_files.h"

#include "support/sales_generator.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <vector>

namespace kv::bench {

QString SalesCacheDir() {
    QString dir = qEnvironmentVariable("VELMORA_BENCH_CACHE", QStringLiteral("/tmp/velmora-bench"));
    QDir().mkpath(dir);
    return dir;
}

QString SalesCsvFile(int64_t rows) {
    const QString path = SalesCacheDir() + QStringLiteral("/sales-%1-v1.csv").arg(rows);
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "generating %s\n", qPrintable(path));
        if (!TSalesGenerator().WriteCsv(path, rows))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
    return path;
}

QString SalesSqliteFile(int64_t rows) {
    const QString path = SalesCacheDir() + QStringLiteral("/sales-%1-v1.db").arg(rows);
    if (QFile::exists(path))
        return path;
    std::fprintf(stderr, "generating %s\n", qPrintable(path));
    // Built under another name, so that a run killed midway leaves nothing at the final path for
    // the exists test to accept.
    const QString temp = path + QStringLiteral(".tmp");
    // A leftover of a killed run would already hold the table, and CREATE TABLE would fail.
    QFile::remove(temp);
    {
        // db and q live in this inner block because Qt wants no object to use a connection when
        // removeDatabase is called on it.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gen"));
        db.setDatabaseName(temp);
        if (!db.open())
            return path;
        QSqlQuery q(db);
        q.exec("PRAGMA journal_mode=OFF");
        q.exec("PRAGMA synchronous=OFF");
        q.exec("CREATE TABLE sales (Region TEXT, City TEXT, ProductGroup TEXT, Product TEXT, "
               "Customer INTEGER, Day DATE, Year INTEGER, Channel TEXT, Amount DOUBLE, "
               "Quantity INTEGER)");
        // One transaction for all rows; otherwise SQLite would commit after each insert, which is
        // far slower.
        db.transaction();
        q.prepare("INSERT INTO sales VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Each name is made once and then found by its id, so the push order must be the id order.
        std::vector<QString> regions, cities, groups, products, channels, days;
        for (int i = 0; i < TSalesGenerator::kRegions; ++i)
            regions.push_back(TSalesGenerator::RegionName(i));
        // City ids run over all regions, 20 * 5 = 100, not from 0 within each region.
        for (int i = 0; i < TSalesGenerator::kRegions * TSalesGenerator::kCitiesPerRegion; ++i)
            cities.push_back(TSalesGenerator::CityName(i));
        for (int i = 0; i < TSalesGenerator::kProducts / TSalesGenerator::kProductsPerGroup; ++i)
            groups.push_back(TSalesGenerator::ProductGroupName(i));
        for (int i = 0; i < TSalesGenerator::kProducts; ++i)
            products.push_back(TSalesGenerator::ProductName(i));
        for (int i = 0; i < TSalesGenerator::kChannels; ++i)
            channels.push_back(TSalesGenerator::ChannelName(i));
        for (int i = 0; i < TSalesGenerator::kDays; ++i)
            days.push_back(TSalesGenerator::Day(i).toString(Qt::ISODate));
        const TSalesGenerator gen;
        for (int64_t i = 0; i < rows; ++i) {
            const TSalesRow r = gen.Row(i);
            q.bindValue(0, regions[r.Region]);
            q.bindValue(1, cities[r.City]);
            q.bindValue(2, groups[r.ProductGroup]);
            q.bindValue(3, products[r.Product]);
            q.bindValue(4, r.Customer);
            q.bindValue(5, days[r.DayIndex]);
            q.bindValue(6, r.Year);
            q.bindValue(7, channels[r.Channel]);
            q.bindValue(8, r.Amount);
            q.bindValue(9, r.Quantity);
            if (!q.exec()) {
                std::fprintf(stderr, "insert: %s\n", qPrintable(q.lastError().text()));
                break;
            }
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("gen"));
    QFile::rename(temp, path);
    return path;
}

} // namespace kv::bench
