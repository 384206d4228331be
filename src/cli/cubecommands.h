#pragma once
// The commands of velmora-cube. Each returns the process exit code and writes its errors as
// one line to Err.

#include <QStringList>
#include <QTextStream>

#include <functional>

namespace kv::cli {

// Points of a build that a caller may watch (a test acts at a chosen one): each progress
// report while rows are read, once when the last fact was read, each progress report of the
// save.
enum class TBuildPhase { Reading, Building, Saving };
using TBuildWatcher = std::function<void(TBuildPhase)>;

// build --map DESCRIPTION.xml --source SOURCE [--query SQL] [--schema FILE]
//       [--table NAME=SOURCE ...] [--encoding NAME] [--date-fields] [--description TEXT]
//       [--nulls zero|missing] -o OUT.cub
// (sources as sources.h has them). OUT may be none of the input files. Ctrl-C stops the
// build in any phase, the save included, and leaves a file OUT that was there as it was.
// Exit code kExitCancelled after Ctrl-C. --nulls missing keeps empty summary values missing
// (TKorvaneOptions::NullSummariesMissing) instead of 0; Err then tells, for a source with empty
// values, how many each summary had and what became of them.
int RunBuild(const QStringList& args, QTextStream& out, QTextStream& err,
             const TBuildWatcher& watcher = {});
// info FILE.cub
int RunInfo(const QStringList& args, QTextStream& out, QTextStream& err);
// pivot FILE.cub [--rows D,...] [--cols D,...] [--pages D,...] [--only D=MEMBER,...]
//       [--hide D=MEMBER,...] [--show-filters]
//       [--functions SUMMARY:FUNCTION[:SUBFUNCTION],...] [--sort SUMMARY[:FUNCTION][:asc|desc]]
//       [--top N[:D]] [--expand] [--totals first|last|none]
//       [--format text|csv|json|html] [--html-table-only] [--header grid|single] [-o OUT]
//       [--calc NAME=FORMULA ...] [--state FILE] [--save-state FILE] [--lang ru|en]
// Lays the cube out in a pivot grid and writes what the grid shows (see pivotformat.h).
// Dimensions, members, summaries and functions are named by their display names (an exact
// match, else the only one equal without regard to case); a member also by its qualified name.
// An area option sets that area exactly; the other areas keep the cube's own dimensions less
// those named elsewhere, and a dimension left in no area goes to the filter area. --only and
// --hide (see memberfilters.h) on a filter dimension filter the facts; the outputs tell the
// filters in force (pivotoutput.h). --functions shows only what it lists (the sub-function
// defaults to the value) beside the --calc summaries, in the order it lists them. --sort and
// --top: pivotorder.h and topmembers.h. --calc adds a calculated
// summary; its formula may name the cube's summaries and the other --calc summaries. Unknown names
// fail with a list of what exists.
// --state restores a grid-state file (its current view and named views) before the other
// options apply on top of it; a damaged or foreign file fails and nothing is printed.
// --save-state writes the final layout as a grid-state file (the current view, the named views
// and the function definitions, not the cube; without the folding of --top), replacing the file
// only once the run has succeeded.
int RunPivot(const QStringList& args, QTextStream& out, QTextStream& err);
// describe SOURCE [--query SQL] [--schema FILE] [--encoding NAME] [-o MAP.xml]: a cube
// description document for the source, written to MAP.xml (through QSaveFile) or to Out: every
// text, date and Boolean field a dimension (the first in the rows, the one of fewest members,
// twenty at most, in the columns, the others in the filter area), every numeric field a summary
// (floats with the format "#,##0.00"), every attribute written. A field with more values than a
// dimension may hold is left out. Err gets one line telling where each field went.
int RunDescribe(const QStringList& args, QTextStream& out, QTextStream& err);
// chart FILE.cub [the pivot options but --format] -o OUT.png|OUT.svg [--type KIND]
//       [--by rows|columns] [--sort grid|name|value] [--descending]
//       [--filter none|max:N|min:N|between:LOW:HIGH] [--marks none|STYLE]
//       [--legend left|right|top|bottom|none] [--legend-style STYLE]
//       [--heat none|series|categories|all] [--cold] [--flat] [--zero] [--total-series]
//       [--monochrome] [--size WxH]
// The pivot laid out as pivot lays it out, drawn as the viewer's chart page draws it (its
// settings at start: bars, columns as categories, 3-D, legend at the right, no marks), the
// options on top, into a picture whose type follows the extension of OUT. Needs a QApplication.
int RunChart(const QStringList& args, QTextStream& out, QTextStream& err);
// demo-data DIR [--rows N]: writes the demo's sales facts as DIR/sales.csv and DIR/sales.sqlite.
int RunDemoData(const QStringList& args, QTextStream& out, QTextStream& err);

// Exit codes.
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

// Message as one line: line breaks become blanks.
QString OneLine(QString message);

} // namespace kv::cli
