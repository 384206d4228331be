#pragma once
#include <QString>

namespace kv {

// Version of the library as recorded in stream headers (bits 0-15 of the flags): 511 is "5.11".
inline constexpr int kLibraryVersion = 511;

// "5.11"
QString LibraryVersionString();
// The product version, as "0.1.0".
QString ProductVersionString();

} // namespace kv
