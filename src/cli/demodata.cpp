// velmora-cube demo-data: the demo's sales facts, the same rows as CSV and as SQLite. The rows
// come from a fixed-seed generator, so every run writes the same files.

#include "cli/commandhelp.h"
#include "cli/cubecommands.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdint>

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

struct TSale {
    QDate Date;
    QString Region, City, Group, Product, Channel, Customer;
    double Amount;
    int Quantity;
    double Price;
};

const char* const kRegions[] = {"Север", "Юг", "Запад", "Восток", "Центр"};
const char* const kChannels[] = {"Магазин", "Интернет", "Опт", "Партнёры"};
const char* const kGroups[] = {"Напитки", "Бакалея",       "Молочные",
                               "Выпечка", "Бытовая химия", "Овощи"};
constexpr int kCities = 20; // C01..C20, four per region (see demo/geography.csv)
constexpr int kProductsPerGroup = 10;
constexpr int kCustomers = 2000;

TSale makeSale(TRandom& rnd) {
    TSale s;
    s.Date = QDate(2023, 1, 1).addDays(rnd.Below(731));
    const int city = rnd.Below(kCities);
    s.City = QStringLiteral("C%1").arg(city + 1, 2, 10, QLatin1Char('0'));
    s.Region = QString::fromUtf8(kRegions[city / 4]);
    const int group = rnd.Below(6);
    const int product = group * kProductsPerGroup + rnd.Below(kProductsPerGroup);
    s.Group = QString::fromUtf8(kGroups[group]);
    s.Product = QStringLiteral("Товар %1").arg(product + 1, 3, 10, QLatin1Char('0'));
    s.Channel = QString::fromUtf8(kChannels[rnd.Below(4)]);
    s.Customer = QStringLiteral("K%1").arg(rnd.Below(kCustomers) + 1, 4, 10, QLatin1Char('0'));
    s.Quantity = 1 + rnd.Below(20);
    // A base price per product, varied by up to 20 % per sale; cents only.
    const int base = 50 + (product * 37) % 950;
    const int cents = base * (80 + rnd.Below(41));
    s.Price = cents / 100.0;
    s.Amount = static_cast<double>(cents) * s.Quantity / 100.0;
    return s;
}

QString money(double v) {
    return QString::number(v, 'f', 2);
}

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

    std::vector<TSale> sales;
    sales.reserve(static_cast<size_t>(rows));
    TRandom rnd(20240531);
    for (int i = 0; i < rows; ++i)
        sales.push_back(makeSale(rnd));

    QSaveFile csv(csvPath);
    if (!csv.open(QIODevice::WriteOnly)) {
        err << "velmora-cube: " << csvPath << ": " << csv.errorString() << '\n';
        return kExitError;
    }
    QByteArray text =
        "Date,Region,City,ProductGroup,Product,Channel,Customer,Amount,Quantity,Price\n";
    for (const TSale& s : sales) {
        text += (s.Date.toString(Qt::ISODate) + QLatin1Char(',') + s.Region + QLatin1Char(',') +
                 s.City + QLatin1Char(',') + s.Group + QLatin1Char(',') + s.Product +
                 QLatin1Char(',') + s.Channel + QLatin1Char(',') + s.Customer + QLatin1Char(',') +
                 money(s.Amount) + QLatin1Char(',') + QString::number(s.Quantity) +
                 QLatin1Char(',') + money(s.Price) + QLatin1Char('\n'))
                    .toUtf8();
    }
    csv.write(text);
    if (!csv.commit()) {
        err << "velmora-cube: " << csvPath << ": " << csv.errorString() << '\n';
        return kExitError;
    }

    // SQLite: written beside and renamed over the old file, so a failure leaves the old one.
    const QString tmpPath = dbPath + QStringLiteral(".part");
    QFile::remove(tmpPath);
    bool ok = true;
    QString reason;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo-data"));
        db.setDatabaseName(tmpPath);
        ok = db.open();
        if (ok) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral(
                     "CREATE TABLE sales (Date DATE, Region TEXT, City TEXT, ProductGroup TEXT, "
                     "Product TEXT, Channel TEXT, Customer TEXT, Amount REAL, Quantity INTEGER, "
                     "Price REAL)")) &&
                 db.transaction();
            ok = ok && q.prepare(QStringLiteral("INSERT INTO sales VALUES (?,?,?,?,?,?,?,?,?,?)"));
            for (size_t i = 0; ok && i < sales.size(); ++i) {
                const TSale& s = sales[i];
                q.bindValue(0, s.Date.toString(Qt::ISODate));
                q.bindValue(1, s.Region);
                q.bindValue(2, s.City);
                q.bindValue(3, s.Group);
                q.bindValue(4, s.Product);
                q.bindValue(5, s.Channel);
                q.bindValue(6, s.Customer);
                q.bindValue(7, s.Amount);
                q.bindValue(8, s.Quantity);
                q.bindValue(9, s.Price);
                ok = q.exec();
            }
            ok = ok && db.commit();
            if (!ok)
                reason =
                    q.lastError().text().isEmpty() ? db.lastError().text() : q.lastError().text();
        } else {
            reason = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo-data"));
    if (ok) {
        QFile::remove(dbPath);
        ok = QFile::rename(tmpPath, dbPath);
        if (!ok)
            reason = QStringLiteral("cannot rename %1").arg(tmpPath);
    }
    if (!ok) {
        QFile::remove(tmpPath);
        err << "velmora-cube: " << dbPath << ": " << OneLine(reason) << '\n';
        return kExitError;
    }
    out << "wrote " << rows << " sales to " << csvPath << " and " << dbPath << " (table sales)\n";
    return 0;
}

} // namespace kv::cli
