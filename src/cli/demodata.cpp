// velmora-cube demo-data: the demo's sales facts, the same rows as CSV and as SQLite. The rows
// come from a fixed-seed generator, so every run writes the same files. They are made, written
// and inserted a block at a time, so that memory stays the same for any number of rows.

#include "cli/commandhelp.h"
#include "cli/cubecommands.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace kv::cli {

namespace {

// xorshift64*: small, fast and the same on every platform.
class TRandom {
public:
    explicit TRandom(uint64_t seed) : FState(seed) {}
    uint64_t Next() {
        FState ^= FState >> 12;
        FState ^= FState << 25;
        FState ^= FState >> 27;
        return FState * 2685821657736338717ULL;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

private:
    uint64_t FState;
};

const char* const kRegions[] = {"Север", "Юг", "Запад", "Восток", "Центр"};
const char* const kChannels[] = {"Магазин", "Интернет", "Опт", "Партнёры"};
const char* const kGroups[] = {"Напитки", "Бакалея",       "Молочные",
                               "Выпечка", "Бытовая химия", "Овощи"};
constexpr int kDays = 731;  // 2023-01-01 .. 2024-12-31
constexpr int kCities = 20; // C01..C20, four per region (see demo/geography.csv)
constexpr int kGroupCount = 6;
constexpr int kProductsPerGroup = 10;
constexpr int kChannelCount = 4;
constexpr int kCustomers = 2000;
constexpr uint64_t kSeed = 20240531;

// One sale as numbers; the texts come from TNames. Money is kept in cents: the amount and the
// price are those cents divided by 100.
struct TSale {
    int Day, City, Group, Product, Channel, Customer, Quantity;
    int64_t PriceCents;
    int64_t AmountCents() const { return PriceCents * Quantity; }
    double Amount() const { return static_cast<double>(PriceCents) * Quantity / 100.0; }
    double Price() const { return PriceCents / 100.0; }
};

// The random draws in the order that fixes the demo's rows: changing it changes every file.
TSale makeSale(TRandom& rnd) {
    TSale s;
    s.Day = rnd.Below(kDays);
    s.City = rnd.Below(kCities);
    s.Group = rnd.Below(kGroupCount);
    s.Product = s.Group * kProductsPerGroup + rnd.Below(kProductsPerGroup);
    s.Channel = rnd.Below(kChannelCount);
    s.Customer = rnd.Below(kCustomers);
    s.Quantity = 1 + rnd.Below(20);
    // A base price per product, varied by up to 20 % per sale; cents only.
    const int base = 50 + (s.Product * 37) % 950;
    s.PriceCents = base * (80 + rnd.Below(41));
    return s;
}

// Every text a sale may hold, made once, as UTF-8 for the CSV and as QString for SQLite.
struct TNames {
    std::vector<QString> Days, Regions, Cities, Groups, Products, Channels, Customers;
    std::vector<QByteArray> DaysUtf8, RegionsUtf8, CitiesUtf8, GroupsUtf8, ProductsUtf8,
        ChannelsUtf8, CustomersUtf8;

    TNames() {
        for (int i = 0; i < kDays; ++i)
            Days.push_back(QDate(2023, 1, 1).addDays(i).toString(Qt::ISODate));
        for (const char* region : kRegions)
            Regions.push_back(QString::fromUtf8(region));
        for (int i = 0; i < kCities; ++i)
            Cities.push_back(QStringLiteral("C%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        for (const char* group : kGroups)
            Groups.push_back(QString::fromUtf8(group));
        for (int i = 0; i < kGroupCount * kProductsPerGroup; ++i)
            Products.push_back(QStringLiteral("Товар %1").arg(i + 1, 3, 10, QLatin1Char('0')));
        for (const char* channel : kChannels)
            Channels.push_back(QString::fromUtf8(channel));
        for (int i = 0; i < kCustomers; ++i)
            Customers.push_back(QStringLiteral("K%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        utf8(Days, DaysUtf8);
        utf8(Regions, RegionsUtf8);
        utf8(Cities, CitiesUtf8);
        utf8(Groups, GroupsUtf8);
        utf8(Products, ProductsUtf8);
        utf8(Channels, ChannelsUtf8);
        utf8(Customers, CustomersUtf8);
    }
    const QString& Region(const TSale& s) const { return Regions[s.City / 4]; }
    const QByteArray& RegionUtf8(const TSale& s) const { return RegionsUtf8[s.City / 4]; }

private:
    static void utf8(const std::vector<QString>& from, std::vector<QByteArray>& to) {
        for (const QString& text : from)
            to.push_back(text.toUtf8());
    }
};

// Cents as "123.45": the same text as the two-decimal form of cents / 100.0, without going
// through a double.
void appendMoney(QByteArray& line, int64_t cents) {
    char text[32];
    const int n =
        std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                      static_cast<long long>(cents % 100));
    line.append(text, n);
}

void appendCsv(QByteArray& text, const TNames& names, const TSale& s) {
    text += names.DaysUtf8[s.Day];
    text += ',';
    text += names.RegionUtf8(s);
    text += ',';
    text += names.CitiesUtf8[s.City];
    text += ',';
    text += names.GroupsUtf8[s.Group];
    text += ',';
    text += names.ProductsUtf8[s.Product];
    text += ',';
    text += names.ChannelsUtf8[s.Channel];
    text += ',';
    text += names.CustomersUtf8[s.Customer];
    text += ',';
    appendMoney(text, s.AmountCents());
    text += ',';
    text += QByteArray::number(s.Quantity);
    text += ',';
    appendMoney(text, s.PriceCents);
    text += '\n';
}

constexpr int kBlockRows = 32768;
// Rows per INSERT statement: 10 values a row, well under SQLite's oldest limit of 999.
constexpr int kInsertRows = 64;

class TSqliteWriter {
public:
    TSqliteWriter(const QString& path, const QString& connection) : FConnection(connection) {
        FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
        FDb.setDatabaseName(path);
        if (!FDb.open()) {
            FReason = FDb.lastError().text();
            return;
        }
        FOk = exec(QStringLiteral(
            "CREATE TABLE sales (Date DATE, Region TEXT, City TEXT, ProductGroup TEXT, "
            "Product TEXT, Channel TEXT, Customer TEXT, Amount REAL, Quantity INTEGER, "
            "Price REAL)"));
        if (FOk && !FDb.transaction()) {
            FOk = false;
            FReason = FDb.lastError().text();
        }
        FBatch = std::make_unique<QSqlQuery>(FDb);
        FOk = FOk && prepare(*FBatch, kInsertRows);
    }
    ~TSqliteWriter() {
        FBatch.reset();
        FDb.close();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnection);
    }
    bool Ok() const { return FOk; }
    const QString& Reason() const { return FReason; }

    // Inserts the sales in statements of kInsertRows rows, the rest one row at a time.
    void Insert(const std::vector<TSale>& sales, const TNames& names) {
        size_t i = 0;
        for (; FOk && i + kInsertRows <= sales.size(); i += kInsertRows)
            insert(*FBatch, &sales[i], kInsertRows, names);
        if (FOk && i < sales.size()) {
            if (!FSingle) {
                FSingle = std::make_unique<QSqlQuery>(FDb);
                FOk = prepare(*FSingle, 1);
            }
            for (; FOk && i < sales.size(); ++i)
                insert(*FSingle, &sales[i], 1, names);
        }
    }
    bool Commit() {
        if (FOk && !FDb.commit()) {
            FOk = false;
            FReason = FDb.lastError().text();
        }
        return FOk;
    }

private:
    bool exec(const QString& sql) {
        QSqlQuery q(FDb);
        if (q.exec(sql))
            return true;
        FReason = q.lastError().text();
        return false;
    }
    bool prepare(QSqlQuery& q, int rows) {
        QString sql = QStringLiteral("INSERT INTO sales VALUES ");
        for (int r = 0; r < rows; ++r)
            sql += r ? QStringLiteral(",(?,?,?,?,?,?,?,?,?,?)")
                     : QStringLiteral("(?,?,?,?,?,?,?,?,?,?)");
        if (q.prepare(sql))
            return true;
        FReason = q.lastError().text();
        return false;
    }
    void insert(QSqlQuery& q, const TSale* sales, int rows, const TNames& names) {
        for (int r = 0; r < rows; ++r) {
            const TSale& s = sales[r];
            const int at = r * 10;
            q.bindValue(at + 0, names.Days[s.Day]);
            q.bindValue(at + 1, names.Region(s));
            q.bindValue(at + 2, names.Cities[s.City]);
            q.bindValue(at + 3, names.Groups[s.Group]);
            q.bindValue(at + 4, names.Products[s.Product]);
            q.bindValue(at + 5, names.Channels[s.Channel]);
            q.bindValue(at + 6, names.Customers[s.Customer]);
            q.bindValue(at + 7, s.Amount());
            q.bindValue(at + 8, s.Quantity);
            q.bindValue(at + 9, s.Price());
        }
        if (!q.exec()) {
            FOk = false;
            FReason = q.lastError().text();
        }
    }

    QString FConnection;
    QSqlDatabase FDb;
    std::unique_ptr<QSqlQuery> FBatch, FSingle;
    bool FOk = false;
    QString FReason;
};

} // namespace

int RunDemoData(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (WantsHelp(args)) {
        out << CommandHelp(QStringLiteral("demo-data"));
        return 0;
    }
    QString dirName;
    int rows = 100000;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size()) {
            bool ok = false;
            rows = args[++i].toInt(&ok);
            if (!ok || rows <= 0) {
                err << "velmora-cube demo-data: --rows needs a positive number\n";
                return kExitUsage;
            }
        } else if (dirName.isEmpty() && !args[i].startsWith(QLatin1Char('-'))) {
            dirName = args[i];
        } else {
            err << "usage: velmora-cube demo-data DIR [--rows N]\n";
            return kExitUsage;
        }
    }
    if (dirName.isEmpty()) {
        err << "usage: velmora-cube demo-data DIR [--rows N]\n";
        return kExitUsage;
    }
    QDir dir;
    if (!dir.mkpath(dirName)) {
        err << "velmora-cube: " << dirName << ": cannot create the folder\n";
        return kExitError;
    }
    const QString csvPath = QDir(dirName).filePath(QStringLiteral("sales.csv"));
    const QString dbPath = QDir(dirName).filePath(QStringLiteral("sales.sqlite"));

    QSaveFile csv(csvPath);
    if (!csv.open(QIODevice::WriteOnly)) {
        err << "velmora-cube: " << csvPath << ": " << csv.errorString() << '\n';
        return kExitError;
    }
    // SQLite writes its file itself: it is made beside the old one and renamed over it once
    // complete, so a failure leaves the old file as it was.
    const QString tmpPath = dbPath + QStringLiteral(".part");
    QFile::remove(tmpPath);

    const TNames names;
    TRandom rnd(kSeed);
    std::vector<TSale> sales;
    sales.reserve(kBlockRows);
    QByteArray text;
    text.reserve(kBlockRows * 128);
    bool csvOk = true;
    bool dbOk = true;
    QString dbReason;
    {
        TSqliteWriter db(tmpPath, QStringLiteral("demo-data"));
        text = "Date,Region,City,ProductGroup,Product,Channel,Customer,Amount,Quantity,Price\n";
        for (int done = 0; db.Ok() && csvOk && done < rows;) {
            const int block = std::min(kBlockRows, rows - done);
            sales.clear();
            for (int i = 0; i < block; ++i)
                sales.push_back(makeSale(rnd));
            for (const TSale& s : sales)
                appendCsv(text, names, s);
            csvOk = csv.write(text) == text.size();
            text.clear();
            db.Insert(sales, names);
            done += block;
        }
        // A CSV cut short by a failed insert is not kept either.
        dbOk = db.Ok();
        if (csvOk && dbOk)
            csvOk = csv.commit();
        else
            csv.cancelWriting();
        if (csvOk && dbOk)
            dbOk = db.Commit();
        if (!dbOk)
            dbReason = db.Reason();
    }
    if (!csvOk) {
        QFile::remove(tmpPath);
        err << "velmora-cube: " << csvPath << ": " << OneLine(csv.errorString()) << '\n';
        return kExitError;
    }
    // rename() replaces the old file in one step.
    if (dbOk && std::rename(QFile::encodeName(tmpPath).constData(),
                            QFile::encodeName(dbPath).constData()) != 0) {
        dbOk = false;
        dbReason = QStringLiteral("cannot rename %1").arg(tmpPath);
    }
    if (!dbOk) {
        QFile::remove(tmpPath);
        err << "velmora-cube: " << dbPath << ": " << OneLine(dbReason) << '\n';
        return kExitError;
    }
    out << "wrote " << rows << " sales to " << csvPath << " and " << dbPath << " (table sales)\n";
    return 0;
}

} // namespace kv::cli
