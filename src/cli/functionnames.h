#pragma once
// How velmora-cube's options name aggregate functions and sub-functions: by the grid's display
// name (the catalogue caption in the language of the run), by the catalogue's Russian or English
// caption whatever the language, or by a short English name ("sum", "rank-row").

#include <QString>
#include <QStringList>

namespace kv {
class TFunctionDefs;
class TSubFunctionDefs;
class TGridInfo;
} // namespace kv

namespace kv::cli {

// Short names of the standard functions (stSum .. stMedian) and sub-functions (sstValue ..
// sstCumulativeSumByCol), index by index.
const QStringList& FunctionShortNames();
const QStringList& SubFunctionShortNames();

// The user-allowed definition that Name names, or -1: a display name (exact, else the only one
// equal without regard to case), else a short name or a catalogue caption of a standard one
// (without regard to case).
int FindFunction(const TFunctionDefs& defs, const QString& name);
int FindSubFunction(const TSubFunctionDefs& defs, const QString& name);

// The names an error lists: the allowed definitions' display names, quoted, then the short
// names ("Сумма", "Количество", ...; or sum, count, ...).
QString FunctionChoices(const TFunctionDefs& defs);
QString SubFunctionChoices(const TSubFunctionDefs& defs);

// Standard definitions still captioned with a catalogue text (a grid-state file saved in the
// other language) take the caption of the current language; names a user gave stay.
void RecaptionStandardDefinitions(TGridInfo& grid);

// The lines of the help that list every standard name: "  sum        Сумма / Sum".
QString FunctionNamesHelp();

} // namespace kv::cli
