#pragma once
// The generated sales table as a cube: the rows of TSalesGenerator made on the fly as a data set,
// and the cube of the pivot and cell-grid benchmarks built from them once and kept as a cube
// file in the cache folder. Header-only: only benchmarks that link the engine include it.
//
// The cube has six dimensions (region 20 members, product 1000, customer 50,000, day 1461, year
// 4, channel 5) and two summaries (amount, quantity); rows region and product, columns year,
// pages customer, day and channel.

#include "engine/korvane.h"
#include "foundation/dataset.h"
#include "foundation/exceptions.h"
#include "support/sales_files.h"
#include "support/sales_generator.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>
#include <vector>

namespace kv::bench {

// The generated rows as a data set, made on the fly (nothing is held but the current row).
class TSalesDataSet : public TDataSet {
public:
    explicit TSalesDataSet(int64_t rows) : FRows(rows) {
        for (int r = 0; r < TSalesGenerator::kRegions; ++r)
            FRegions.push_back(TSalesGenerator::RegionName(r));
        for (int p = 0; p < TSalesGenerator::kProducts; ++p)
            FProducts.push_back(TSalesGenerator::ProductName(p));
        for (int c = 0; c < TSalesGenerator::kChannels; ++c)
            FChannels.push_back(TSalesGenerator::ChannelName(c));
        for (int d = 0; d < TSalesGenerator::kDays; ++d)
            FDays.push_back(MakeDateTime(TSalesGenerator::Day(d)));
    }
    ~TSalesDataSet() override { Close(); }

protected:
    enum : int { fRegion, fProduct, fCustomer, fDay, fYear, fChannel, fAmount, fQuantity };
    void InternalInitFieldDefs(TFieldDefs& defs) override {
        defs.Clear();
        defs.Add("Region", ftWideString, 40);
        defs.Add("Product", ftWideString, 40);
        defs.Add("Customer", ftInteger);
        defs.Add("Day", ftDate);
        defs.Add("Year", ftInteger);
        defs.Add("Channel", ftWideString, 40);
        defs.Add("Amount", ftFloat);
        defs.Add("Quantity", ftInteger);
    }
    void InternalOpen() override { FIndex = -1; }
    void InternalClose() override {}
    void InternalRewind() override { FIndex = -1; }
    bool InternalNext() override {
        if (FIndex + 1 >= FRows)
            return false;
        FRow = FGen.Row(++FIndex);
        return true;
    }
    int64_t InternalRecordCount() override { return FRows; }
    bool FieldIsNull(int) const override { return false; }
    QVariant FieldValue(int fieldNo) const override {
        switch (fieldNo) {
        case fRegion:
        case fProduct:
        case fChannel:
            return FieldString(fieldNo);
        case fDay:
            return FieldDateTime(fieldNo);
        case fAmount:
            return FRow.Amount;
        default:
            return qlonglong(FieldInteger(fieldNo));
        }
    }
    QString FieldString(int fieldNo) const override {
        switch (fieldNo) {
        case fRegion:
            return FRegions[size_t(FRow.Region)];
        case fProduct:
            return FProducts[size_t(FRow.Product)];
        case fChannel:
            return FChannels[size_t(FRow.Channel)];
        default:
            return FieldValue(fieldNo).toString();
        }
    }
    int64_t FieldInteger(int fieldNo) const override {
        switch (fieldNo) {
        case fCustomer:
            return FRow.Customer;
        case fYear:
            return FRow.Year;
        case fQuantity:
            return FRow.Quantity;
        default:
            return 0;
        }
    }
    double FieldFloat(int fieldNo) const override {
        return fieldNo == fAmount ? FRow.Amount : double(FieldInteger(fieldNo));
    }
    QDateTime FieldDateTime(int) const override { return FDays[size_t(FRow.DayIndex)]; }
    // Every value is a function of one number of the row: its bytes stand for it.
    bool FieldBytes(int fieldNo, TFieldBytes& bytes) const override {
        const void* p = nullptr;
        uint32_t size = sizeof(int);
        switch (fieldNo) {
        case fRegion:
            p = &FRow.Region;
            break;
        case fProduct:
            p = &FRow.Product;
            break;
        case fCustomer:
            p = &FRow.Customer;
            break;
        case fDay:
            p = &FRow.DayIndex;
            break;
        case fYear:
            p = &FRow.Year;
            break;
        case fChannel:
            p = &FRow.Channel;
            break;
        case fAmount:
            p = &FRow.Amount;
            size = sizeof(double);
            break;
        default:
            p = &FRow.Quantity;
            break;
        }
        bytes.Data = static_cast<const char*>(p);
        bytes.Size = size;
        return true;
    }

private:
    const TSalesGenerator FGen;
    int64_t FRows;
    int64_t FIndex = -1;
    TSalesRow FRow{};
    std::vector<QString> FRegions, FProducts, FChannels;
    std::vector<QDateTime> FDays;
};

inline QString SalesPivotCubeFile(int64_t rows) {
    return SalesCacheDir() + QStringLiteral("/pivot-sales-%1-v2.cub").arg(rows);
}

// The cube of the last size asked for (one at a time, to keep memory down).
inline TCustomKorvane& SalesPivotCube(int64_t rows) {
    static std::unique_ptr<TCustomKorvane> held;
    static int64_t built = -1;
    if (built == rows)
        return *held;
    held.reset();
    held = std::make_unique<TCustomKorvane>();
    const QString file = SalesPivotCubeFile(rows);
    bool loaded = false;
    if (QFile::exists(file)) {
        // A file of an older cube format is made again.
        try {
            held->LoadFromFile(file);
            loaded = held->FactTable().Count() == rows;
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s: %s; building it again\n", qPrintable(file),
                         qPrintable(e.Message()));
        }
        if (!loaded)
            held = std::make_unique<TCustomKorvane>();
    }
    if (!loaded) {
        TSalesDataSet source(rows);
        held->SetDataSet(&source);
        held->BuildDimensionMap();
        // The measured layout is the cube's default one, so that linking builds it directly.
        held->DefineFieldAsDimension("Region", dgRow);
        held->DefineFieldAsDimension("Product", dgRow);
        for (const char* dim : {"Customer", "Day"})
            held->DefineFieldAsDimension(dim, dgPage);
        held->DefineFieldAsDimension("Year", dgCol);
        held->DefineFieldAsDimension("Channel", dgPage);
        held->DefineFieldAsSummary("Amount");
        held->DefineFieldAsSummary("Quantity");
        held->SetActive(true);
        held->UnsetDataSet(true);
        QDir().mkpath(SalesCacheDir());
        held->SaveToFile(file);
    }
    built = rows;
    return *held;
}

} // namespace kv::bench
