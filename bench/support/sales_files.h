#pragma once
// The generated sales table as files, made once and cached between benchmark runs in
// $VELMORA_BENCH_CACHE (default /tmp/velmora-bench).

#include <QString>

#include <cstdint>

namespace kv::bench {

QString SalesCacheDir();
// Rows rows of the deterministic sales table as CSV, written if not cached yet.
QString SalesCsvFile(int64_t rows);
// The same rows as an SQLite database with one table "sales", written if not cached yet.
QString SalesSqliteFile(int64_t rows);

} // namespace kv::bench
