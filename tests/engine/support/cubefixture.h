#pragma once
// Small cubes for the engine's tests.

#include "engine/korvane.h"
#include "common/testtable.h"

#include <QBuffer>

#include <memory>

namespace kv::test {

// Region (text), Product (integer), City (text key of the city table), Amount, Qty.
std::unique_ptr<TTestTable> MakeSalesFacts();
// City table: Id (text), Name, Parent (text): regions N and S with cities a, b (N) and c (S).
std::unique_ptr<TTestTable> MakeCityTable();

// Defines Region and Product as dimensions, City with the city table (hierarchy), Amount and
// Qty as summaries, builds, and detaches the source (keeping the built cube).
void BuildSalesCube(TCustomKorvane& cube, TTestTable& facts, TTestTable& cities);

// The cube saved with the given caller data (method 3 unless Uncompressed).
QByteArray SaveCube(const TCustomKorvane& cube, const QByteArray& userData = {},
                    bool uncompressed = false);

// Member captions of dimension Dim, in member order.
QStringList Captions(const TCustomKorvane& cube, int dim);

} // namespace kv::test
