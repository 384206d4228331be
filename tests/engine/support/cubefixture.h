#pragma once
// Small cubes for the engine's tests.

#include "common/salestables.h"
#include "common/testcube.h"
#include "engine/korvane.h"

#include <QBuffer>

#include <memory>

namespace kv::test {

// The sales facts (common/salestables.h) with North's amount null.
std::unique_ptr<TTestTable> MakeSalesFacts();

// Defines Region and Product as dimensions, City with the city table (hierarchy), Amount and
// Qty as summaries, builds, and detaches the source (keeping the built cube).
void BuildSalesCube(TCustomKorvane& cube, TTestTable& facts, TTestTable& cities);

// The cube saved with the given caller data (method 3 unless Uncompressed).
QByteArray SaveCube(const TCustomKorvane& cube, const QByteArray& userData = {},
                    bool uncompressed = false);

// Member captions of dimension Dim, in member order.
QStringList Captions(const TCustomKorvane& cube, int dim);

} // namespace kv::test
