#pragma once
// The cube file's format: its tags and the layout of its body and of the cube object. The cube
// object is also the block that other files embed (a grid-state file keeps its cube in one):
// TCustomKorvane::SaveCubeObject and LoadCubeObject write and read it, and nothing outside
// cubefile.cpp reads these tags.
//
//   header       "KVL " | flags u32 = 511 + 0x20000 + method * 0x100000 | reserved u32 0
//   body         compressed with the header's method (0 stored, 1 zero runs, 2 LZSS, 3 zlib)
//     0x1200                          begin
//     0x121E  integer                 the writer's version (511)
//     0x1205  nested cube object      left out for a cube without a built model
//     0x1214  binary                  the caller's data (when there is any)
//     0x1220  raw section             older writers only: skipped by its own lengths
//     0x12FF                          end
//   cube object
//     0x500                           begin
//     0x505   integer                 the writer's version (511; below 400 is refused)
//     0x519   nested TDimensions
//     0x51E   nested TSummaries
//     0x514   nested TFactTable       left out by a grid-state file saved without facts; its
//                                     record layout comes from the two lists before it
//     0x5FF                           end
// A fact's summary value may be the null marker (aggregationtotals.h), a missing value that
// every aggregate function skips: a cube built with empty values kept missing holds them so in
// this same layout, and a cube without one is what it always was.
// A grid-state file (view/gridstatefile.h) shares the header and the body's tags and adds its
// own sections to the body. Readers skip unknown tags as values. Headerless streams of older
// writers start with the body tag (method 0) or with an LZSS flag byte whose first literals are the
// body tag (method 2).

#include <cstdint>

namespace kv::cubefile {

inline constexpr uint16_t kBodyBegin = 0x1200;
inline constexpr uint16_t kBodyVersion = 0x121E;
inline constexpr uint16_t kBodyCube = 0x1205;
inline constexpr uint16_t kBodyUserData = 0x1214;
inline constexpr uint16_t kBodyLegacy = 0x1220;
inline constexpr uint16_t kBodyEnd = 0x12FF;

inline constexpr uint16_t kCubeBegin = 0x500;
inline constexpr uint16_t kCubeVersion = 0x505;
inline constexpr uint16_t kCubeDimensions = 0x519;
inline constexpr uint16_t kCubeSummaries = 0x51E;
inline constexpr uint16_t kCubeFactTable = 0x514;
inline constexpr uint16_t kCubeEnd = 0x5FF;

} // namespace kv::cubefile
