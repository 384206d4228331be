/*
 * Assembles the help texts of velmora-cube from fixed pieces of text. Each command has a synopsis
 * constant, and notes that more than one output needs are constants of their own. CommandHelp()
 * joins one command's synopsis, description and notes, while ToolUsage() strings the synopses of
 * all the commands into one list. Both pass a synopsis through synopsis(), which puts the lead-in
 * before it. The pieces are joined with plain +, so each constant must end in a line break or the
 * next piece runs on in the same line.
 */
#include "cli/commandhelp.h"

#include "cli/functionnames.h"

namespace kv::cli {

namespace {

// A synopsis starts with the tool's name and leaves out "usage: ", because synopsis() chooses the
// lead-in by the place in the output. Its further lines carry their own indentation, counted from
// the start of the line. This is text only: an option added to the command's parsing has to be
// added here by hand.
const char* const kBuildSynopsis =
    "velmora-cube build --map DESCRIPTION.xml --source SOURCE [--query SQL]\n"
    "                   [--schema FILE] [--table NAME=SOURCE ...] [--encoding NAME]\n"
    "                   [--date-fields] [--description TEXT] [--nulls zero|missing]\n"
    "                   [--compression fastest|default] [--lang ru|en]\n"
    "                   -o OUT.cub\n";
const char* const kInfoSynopsis = "velmora-cube info FILE.cub [--lang ru|en]\n";
const char* const kPivotSynopsis =
    "velmora-cube pivot FILE.cub [--rows D,...] [--cols D,...] [--pages D,...]\n"
    "                   [--only D=MEMBER,...] [--hide D=MEMBER,...] [--show-filters]\n"
    "                   [--functions SUMMARY:FUNCTION[:SUB],...]\n"
    "                   [--sort SUMMARY[:FUNCTION][:asc|desc]] [--top N[:D]]\n"
    "                   [--expand] [--totals first|last|none]\n"
    "                   [--format text|csv|json|html] [--html-table-only] [--header grid|single]\n"
    "                   [-o OUT] [--calc NAME=FORMULA ...] [--state FILE]\n"
    "                   [--save-state FILE] [--lang ru|en]\n";
// Refers to the pivot options instead of repeating them, so an option added to kPivotSynopsis
// counts as documented for chart too. The --sort listed here takes other values than pivot's.
// Unlike pivot's, this -o has no brackets, as chart cannot do without it.
const char* const kChartSynopsis =
    "velmora-cube chart FILE.cub [the pivot options but --format] -o OUT.png|OUT.svg\n"
    "                   [--type bar|line|horbar|area|point|pie] [--by rows|columns]\n"
    "                   [--sort grid|name|value] [--descending]\n"
    "                   [--filter none|max:N|min:N|between:LOW:HIGH] [--marks none|STYLE]\n"
    "                   [--legend left|right|top|bottom|none] [--legend-style STYLE]\n"
    "                   [--heat none|series|categories|all] [--cold] [--flat] [--zero]\n"
    "                   [--total-series] [--monochrome] [--size WxH]\n";
// Opens with "chart:" because ToolUsage() prints it after the source notes, far from the chart
// synopsis, where nothing else would tell which command it belongs to.
const char* const kChartNotes =
    "chart: --marks STYLE is value, percent, label, label-percent, label-value, legend,\n"
    "       percent-total, label-percent-total or x; --legend-style is auto, series, values or\n"
    "       last-values; --heat colours each series, category or all points from cold to hot\n";
const char* const kDescribeSynopsis =
    "velmora-cube describe SOURCE [--query SQL] [--schema FILE] [--encoding NAME]\n"
    "                      [--lang ru|en] [-o MAP.xml]\n";
// RunDemoData() prints this same line from a literal of its own when its arguments are bad, so a
// change here has to be made there as well.
const char* const kDemoSynopsis = "velmora-cube demo-data DIR [--rows N]\n";

const char* const kSourceNotes =
    "SOURCE: a CSV file, sqlite:PATH?table=T, sqlite:PATH?query=Q, sqlite:PATH --query Q,\n"
    "        postgresql://[USER@]HOST[:PORT]/DB?table=T (password from PGPASSWORD or ~/.pgpass)\n"
    "        After sqlite: the first '?' ends PATH; PATH and each KEY=VALUE (joined by '&') are\n"
    "        percent-decoded: write %3F for '?' in PATH, %26 %3D %25 for '&' '=' '%' in Q.\n"
    "        --query takes Q as it is.\n"
    "--schema: column types of a CSV SOURCE, one NAME=TYPE a line (integer, largeint, float,\n"
    "          date, datetime, boolean, string); columns left out are inferred; a date or\n"
    "          datetime may give its layout in Qt's letters: day=date MMM d yyyy\n"
    "--encoding: of the CSV files read: utf-8, windows-1251 (cp1251) or auto (the default:\n"
    "            UTF-8 when the whole file is UTF-8, else Windows-1251); a UTF-8 byte-order\n"
    "            mark always means UTF-8\n";

// Goes last in the help of the commands that accept --lang. ToolUsage() leaves it out, so there
// the option shows only in the synopses.
const char* const kLangNote =
    "--lang: the language of the catalogue's messages, captions and total labels: ru (the\n"
    "        default) or en\n";

// First marks the synopsis that opens the output. The others get seven blanks, the width of
// "usage: ", so that the tool's name lines up in the list. Only the first line of Text gets the
// lead-in. Text is decoded as UTF-8, so a constant may hold letters beyond ASCII.
QString synopsis(const char* text, bool first) {
    return QLatin1String(first ? "usage: " : "       ") + QString::fromUtf8(text);
}

} // namespace

// Compares whole arguments, at any position, so `FILE.cub --help` matches and `--help=x` does not.
// RunDemoData() asks this before it parses anything, so help is printed even when the other
// arguments are bad.
bool WantsHelp(const QStringList& args) {
    return args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
}

// Names are compared exactly, case included. A new command needs a branch here, a line in
// ToolUsage() and a branch in RunCubeTool(); each of the three has its own list of names.
QString CommandHelp(const QString& command) {
    if (command == QLatin1String("build"))
        return synopsis(kBuildSynopsis, true) +
               QStringLiteral(
                   "Builds a cube file from a cube description document and a source.\n"
                   "--date-fields: seven fields more for every date field F (Year_F, Quarter_F,\n"
                   "         Month_F, Week_F, DayOfWeek_F, DayofMonth_F, DayAsString_F)\n"
                   "--nulls: what an empty value of a summary becomes: zero (the default) or\n"
                   "         missing, a value every function skips (a count counts the values\n"
                   "         present; a cell without one is empty)\n"
                   "--compression: fastest saves a large cube several times faster in a\n"
                   "         somewhat larger file; default (zlib's level 6) is the smaller\n") +
               QString::fromUtf8(kSourceNotes) + QString::fromUtf8(kLangNote);
    if (command == QLatin1String("info"))
        return synopsis(kInfoSynopsis, true) +
               QStringLiteral("Tells what a cube file holds: its dimensions, summaries and "
                              "facts.\n") +
               QString::fromUtf8(kLangNote);
    // The description ends with the line that introduces the function names, so
    // FunctionNamesHelp() has to follow it directly, before the language note. QStringLiteral
    // turns the Russian word into UTF-16 at compile time, which needs a compiler that reads this
    // source as UTF-8.
    if (command == QLatin1String("pivot"))
        return synopsis(kPivotSynopsis, true) +
               QStringLiteral(
                   "Lays a cube file out in a pivot grid and prints what the grid shows.\n"
                   "Dimensions, members and summaries are named by their display names;\n"
                   "--only D=M1,M2 keeps just those members of D (with their ancestors and\n"
                   "descendants), --hide D=M1,M2 hides them; one value may go on with E=N1,...\n"
                   "The text form tells the filters in force on its first line, JSON in a\n"
                   "\"filters\" object, CSV on a \"# Filters:\" line with --show-filters.\n"
                   "--sort orders every list of sibling rows by the summary over all columns\n"
                   "(the function defaults to the first shown, the order to asc); --top N keeps\n"
                   "the N largest members of the innermost row dimension shown (or of row\n"
                   "dimension D) under each parent, by the --sort column or else the first\n"
                   "column, and folds the rest into one \"Прочие\" (\"Others\") member, last\n"
                   "among its siblings, whose cells aggregate its facts exactly.\n"
                   "--format csv --header single writes one header row (the row dimensions,\n"
                   "then \"Summary Function[ Sub-function]\" per column, after \"Label / ...: \"\n"
                   "with column dimensions) and one row per grid row, values as plain numbers.\n"
                   "functions and sub-functions by their display names, their Russian or\n"
                   "English captions or their short names:\n") +
               FunctionNamesHelp() + QString::fromUtf8(kLangNote);
    if (command == QLatin1String("chart"))
        return synopsis(kChartSynopsis, true) +
               QStringLiteral("Draws the pivot that the pivot options lay out as the viewer's "
                              "chart into a picture.\n") +
               QString::fromUtf8(kChartNotes) + QString::fromUtf8(kLangNote);
    // Limits such as "20 at most" are written out as words, not taken from a constant, so they
    // have to follow the command's code by hand.
    if (command == QLatin1String("describe"))
        return synopsis(kDescribeSynopsis, true) +
               QStringLiteral(
                   "Writes a cube description document for SOURCE (to MAP.xml, else to the\n"
                   "output) that builds as it stands: text, date and Boolean fields become\n"
                   "dimensions (the first in the rows, the one of fewest members, 20 at most,\n"
                   "in the columns, the others in the filter area), numeric fields summaries;\n"
                   "a field with more values than a dimension holds is left out. The types are\n"
                   "those build infers (or --schema gives).\n") +
               QString::fromUtf8(kSourceNotes) + QString::fromUtf8(kLangNote);
    // No language note here, because the demo-data synopsis has no --lang.
    if (command == QLatin1String("demo-data"))
        return synopsis(kDemoSynopsis, true) +
               QStringLiteral("Writes the demo's sales facts as DIR/sales.csv and "
                              "DIR/sales.sqlite.\n");
    // An unknown name gives an empty string instead of the whole list, which leaves it to the
    // caller to choose what to print.
    return {};
}

// Only the first synopsis gets true; a command added to the list takes false, or "usage: " would
// appear twice. The --threads line covers all commands at once because RunCubeTool() takes that
// option out before it picks a command.
QString ToolUsage() {
    return synopsis(kBuildSynopsis, true) + synopsis(kInfoSynopsis, false) +
           synopsis(kPivotSynopsis, false) + synopsis(kChartSynopsis, false) +
           synopsis(kDescribeSynopsis, false) + synopsis(kDemoSynopsis, false) +
           QStringLiteral("       velmora-cube COMMAND --help\n"
                          "       velmora-cube --version\n"
                          "Every command takes --threads N: the threads parallel work may use "
                          "(default: every core).\n") +
           QString::fromUtf8(kSourceNotes) + QString::fromUtf8(kChartNotes);
}

} // namespace kv::cli
