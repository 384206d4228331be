#pragma once
// The number formats velmora-cube pivot prints with. A summary's FormatString from the cube
// description is its default format (kept in the cube file); a summary of an integer field
// without one prints the functions whose values stay whole (sum, minimum, maximum, with their
// differences and running sums) without decimals, and the median with one decimal only when it
// falls between two values. Counts and ranks print without decimals and shares as percentages,
// whatever the summary.

namespace kv {
class TGridInfo;
} // namespace kv

namespace kv::cli {

// Gives the integer summaries of the grid's cube their formats where they still have the plain
// default ("0.00"); formats a grid-state file set stay.
void ApplyIntegerFormats(TGridInfo& grid);

} // namespace kv::cli
