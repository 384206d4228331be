#include "support/cubefixture.h"

namespace kv::test {

std::unique_ptr<TTestTable> MakeSalesFacts() {
    return std::make_unique<TTestTable>(QStringLiteral("facts"),
                                        std::vector<TTestTable::TColumn>{{"Region", ftWideString},
                                                                         {"Product", ftInteger},
                                                                         {"City", ftWideString},
                                                                         {"Amount", ftFloat},
                                                                         {"Qty", ftInteger}},
                                        std::vector<std::vector<QVariant>>{
                                            {"West", 7, "a", 10.5, 1},
                                            {"East", 3, "b", 20.0, 2},
                                            {"West", 7, "c", 30.25, 3},
                                            {"North", 9, "a", QVariant(), 4},
                                            {"East", 3, "c", 50.0, 5},
                                        });
}

std::unique_ptr<TTestTable> MakeCityTable() {
    return std::make_unique<TTestTable>(QStringLiteral("cities"),
                                        std::vector<TTestTable::TColumn>{{"Id", ftWideString},
                                                                         {"Name", ftWideString},
                                                                         {"Parent", ftWideString}},
                                        std::vector<std::vector<QVariant>>{
                                            {"S", "South", QVariant()},
                                            {"c", "Cork", "S"},
                                            {"N", "North", QVariant()},
                                            {"a", "Aachen", "N"},
                                            {"b", "Bonn", "N"},
                                        });
}

void BuildSalesCube(TCustomKorvane& cube, TTestTable& facts, TTestTable& cities) {
    cube.SetDataSet(&facts);
    cube.BuildDimensionMap();
    cube.DefineFieldAsDimension("Region", "Регион", dgRow);
    cube.DefineFieldAsDimension("Product", dgCol);
    cube.DefineFieldAsDimension("City", "Город", dgPage, &cities, "Id", "Parent", "Name", {"Name"});
    cube.DefineFieldAsSummary("Amount");
    cube.DefineFieldAsSummary("Qty");
    cube.SetActive(true);
    cube.UnsetDataSet(true); // the built cube no longer needs its source
}

QByteArray SaveCube(const TCustomKorvane& cube, const QByteArray& userData, bool uncompressed) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (uncompressed)
        cube.SaveUncompressed(buffer, userData);
    else
        cube.SaveToStream(buffer, userData);
    return bytes;
}

QStringList Captions(const TCustomKorvane& cube, int dim) {
    QStringList list;
    const TDimension& d = cube.Dimensions()[dim];
    for (int32_t m = 0; m < d.MemberCount(); ++m)
        list << d.MemberCaption(m);
    return list;
}

} // namespace kv::test
