/*
 * Helpers that build the sales cube from fact and city tables, save a cube into memory and list a
 * dimension's captions for comparison in tests.
 */
#include "support/cubefixture.h"

namespace kv::test {

std::unique_ptr<TTestTable> MakeSalesFacts() {
    // The explicit null QVariant selects the overload that takes a value, so this call does not
    // recurse.
    return MakeSalesFacts(QVariant());
}

void BuildSalesCube(TCustomKorvane& cube, TTestTable& facts, TTestTable& cities) {
    BuildCube(cube, facts, [&](TCustomKorvane& c) {
        c.DefineFieldAsDimension("Region", "Регион", dgRow);
        c.DefineFieldAsDimension("Product", dgCol);
        c.DefineFieldAsDimension("City", "Город", dgPage, &cities, "Id", "Parent", "Name",
                                 {"Name"});
        c.DefineFieldAsSummary("Amount");
        c.DefineFieldAsSummary("Qty");
    });
}

QByteArray SaveCube(const TCustomKorvane& cube, const QByteArray& userData, bool uncompressed) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes, which is declared first and so outlives it.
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
