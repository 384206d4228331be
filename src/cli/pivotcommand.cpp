// velmora-cube pivot: a cube file laid out in a pivot grid and printed as the grid shows it.

#include "cli/pivotcommand.h"
#include "cli/commandhelp.h"
#include "cli/cubecommands.h"
#include "cli/functionnames.h"
#include "cli/language.h"
#include "cli/memberfilters.h"
#include "cli/numberformats.h"
#include "cli/pivotformat.h"
#include "cli/pivotorder.h"
#include "cli/pivotoutput.h"
#include "cli/topmembers.h"
#include "engine/korvane.h"
#include "engine/summarysettings.h"
#include "foundation/exceptions.h"
#include "view/changescope.h"
#include "view/dimensionstate.h"
#include "view/gridstatefile.h"
#include "view/pivotexport.h"
#include "view/pivotinfo.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv::cli {

namespace {

// What parseArgs collects and RunPivot then works from. The optional members tell "not given"
// apart from a given value: an unset area keeps the base layout's part, while an area given as an
// empty text becomes empty.
struct TPivotArgs {
    QString File;
    std::optional<QStringList> Areas[3];      // rows, columns, pages; unset: the cube's own
    std::vector<TMemberFilterOption> Filters; // --only and --hide, in order
    bool ShowFilters = false;                 // a comment line in CSV
    bool SingleHeader = false;                // CSV with one header row
    QStringList Functions;                    // SUMMARY:FUNCTION[:SUBFUNCTION]
    QStringList Calc;                         // NAME=FORMULA
    bool Expand = false;
    std::optional<TTotalAppearance> Totals;
    TPivotFormat Format = TPivotFormat::Text;
    bool HtmlTableOnly = false;
    QString Output;
    QString State;     // grid-state file restored before the options apply
    QString SaveState; // grid-state file written from the final layout
    TLanguage Language = TLanguage::Russian;
    std::optional<TSortOption> Sort;
    std::optional<TTopOption> Top;
};

// What --save-state writes: the view and the named views with the definitions they name; the
// cube stays in its own file.
constexpr uint32_t kSavedStateContent =
    gscPivotStates | gscCurrentState | gscFunctionDefs | gscSubFunctionDefs;

// A failure the user can mend: exit 1 with the message.
struct TPivotError {
    // Not derived from Exception, so a handler for Exception does not catch it. Code that calls
    // the builder or checkStateFile needs a handler of its own for this type.
    QString Message;
};

// An empty text gives an empty list, which is how an area option with an empty value clears its
// area.
QStringList splitList(const QString& value) {
    QStringList items;
    for (const QString& item : value.split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty())
            items.append(item.trimmed());
    return items;
}

// Returns false with error set at the first problem. It checks form only: names of dimensions,
// summaries and functions are resolved later against the loaded grid.
bool parseArgs(const QStringList& args, TPivotArgs& a, QString& error, const TPivotHost& host) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& opt = args[i];
        QString v;
        // Moves i onto the value, so the loop goes on behind it. The next argument is taken
        // whatever it looks like, even with a leading '-'; only the end of the list counts as a
        // missing value.
        auto value = [&]() {
            if (i + 1 >= args.size()) {
                error = opt + QStringLiteral(" needs a value");
                return false;
            }
            v = args[++i];
            return true;
        };
        // The host sees an argument before the options below do, so it can add options or take
        // over one of these. It fetches a value through the callback, which keeps i in step with
        // what it consumed.
        if (host.Option) {
            QString hostError;
            const bool taken = host.Option(
                opt,
                [&](QString& text) {
                    if (!value())
                        return false;
                    text = v;
                    return true;
                },
                hostError);
            // A missing value is reported through error by the callback and the host's own
            // complaint through hostError. The missing value wins, as it is the cause of whatever
            // the host says afterwards.
            if (!hostError.isEmpty() || !error.isEmpty()) {
                error = error.isEmpty() ? hostError : error;
                return false;
            }
            if (taken)
                continue;
        }
        // "--rows A --rows B,C" gives A, B, C in that order, since the new names are appended to
        // what the area already holds.
        auto area = [&](int k) {
            if (!value())
                return false;
            // Repeating an area option adds to it; an empty value gives an empty area.
            a.Areas[k] = a.Areas[k].value_or(QStringList()) + splitList(v);
            return true;
        };
        if (opt == QLatin1String("--rows")) {
            if (!area(0))
                return false;
        } else if (opt == QLatin1String("--cols")) {
            if (!area(1))
                return false;
        } else if (opt == QLatin1String("--pages")) {
            if (!area(2))
                return false;
        } else if (opt == QLatin1String("--hide") || opt == QLatin1String("--only")) {
            // The order of the two tests matters: value fills v, which the check then reads.
            if (!value() || !CheckMemberFilterValue(opt, v, error))
                return false;
            a.Filters.push_back({opt == QLatin1String("--only"), v});
        } else if (opt == QLatin1String("--sort")) {
            // Parsed into a local first, so a.Sort is set only from a text that parsed. A second
            // --sort replaces the first.
            TSortOption sort;
            if (!value() || !ParseSortOption(v, sort, error))
                return false;
            a.Sort = sort;
        } else if (opt == QLatin1String("--top")) {
            TTopOption top;
            if (!value() || !ParseTopOption(v, top, error))
                return false;
            a.Top = top;
        } else if (opt == QLatin1String("--header")) {
            if (!value())
                return false;
            if (v != QLatin1String("single") && v != QLatin1String("grid")) {
                error = QStringLiteral("--header takes single or grid, not %1").arg(v);
                return false;
            }
            // Assigned and not just switched on, so a later "--header grid" takes back an earlier
            // "single".
            a.SingleHeader = v == QLatin1String("single");
        } else if (opt == QLatin1String("--show-filters")) {
            a.ShowFilters = true;
        } else if (opt == QLatin1String("--functions")) {
            if (!value())
                return false;
            for (const QString& item : splitList(v)) {
                // "Sales:Sum" has two parts and "Sales:Sum:Value" three; "Sales" alone has one and
                // is refused. The items of a repeated option are appended to the earlier ones.
                const int parts = static_cast<int>(item.split(QLatin1Char(':')).size());
                if (parts < 2 || parts > 3) {
                    error = QStringLiteral("--functions %1: expected "
                                           "SUMMARY:FUNCTION[:SUBFUNCTION]")
                                .arg(item);
                    return false;
                }
                a.Functions.append(item);
            }
        } else if (opt == QLatin1String("--calc")) {
            if (!value())
                return false;
            // The first '=' ends the name, so a formula may contain more of them. The trimmed name
            // is tested as well, because " =A" has its '=' at index 1 but no name.
            if (v.indexOf(QLatin1Char('=')) <= 0 || v.left(v.indexOf('=')).trimmed().isEmpty()) {
                error = QStringLiteral("--calc %1: expected NAME=FORMULA").arg(v);
                return false;
            }
            // Kept whole and not split at commas, so a formula may contain commas; a second
            // calculated summary takes a second --calc.
            a.Calc.append(v);
        } else if (opt == QLatin1String("--expand")) {
            a.Expand = true;
        } else if (opt == QLatin1String("--totals")) {
            if (!value())
                return false;
            if (v == QLatin1String("first"))
                a.Totals = taFirst;
            else if (v == QLatin1String("last"))
                a.Totals = taLast;
            else if (v == QLatin1String("none"))
                a.Totals = taInvisible;
            else {
                error = QStringLiteral("--totals takes first, last or none, not %1").arg(v);
                return false;
            }
        } else if (opt == QLatin1String("--format")) {
            if (!value())
                return false;
            if (!ParsePivotFormat(v, a.Format)) {
                error = QStringLiteral("--format takes text, csv, json or html, not %1").arg(v);
                return false;
            }
        } else if (opt == QLatin1String("--html-table-only")) {
            a.HtmlTableOnly = true;
        } else if (opt == QLatin1String("-o") || opt == QLatin1String("--output")) {
            if (!value())
                return false;
            a.Output = v;
        } else if (opt == QLatin1String("--state")) {
            if (!value())
                return false;
            a.State = v;
        } else if (opt == QLatin1String("--save-state")) {
            if (!value())
                return false;
            a.SaveState = v;
        } else if (opt == QLatin1String("--lang")) {
            if (!value())
                return false;
            if (!LanguageFromName(v, a.Language)) {
                error = QStringLiteral("--lang takes ru or en, not %1").arg(v);
                return false;
            }
        } else if (opt.startsWith(QLatin1Char('-')) && opt.size() > 1) {
            error = QStringLiteral("unknown option %1").arg(opt);
            return false;
        } else if (a.File.isEmpty()) {
            // Reached by plain words and also by a lone "-", which is too short to count as an
            // option.
            a.File = opt;
        } else {
            error = QStringLiteral("one cube file only (%1 and %2)").arg(a.File, opt);
            return false;
        }
    }
    // The checks that involve several options wait until the loop is over, so that
    // "--html-table-only --format html" works in either order.
    if (a.File.isEmpty()) {
        error = QStringLiteral("%1 needs a cube file").arg(host.Command);
        return false;
    }
    if (a.HtmlTableOnly && a.Format != TPivotFormat::Html) {
        error = QStringLiteral("--html-table-only goes with --format html");
        return false;
    }
    if (a.SingleHeader && a.Format != TPivotFormat::Csv) {
        error = QStringLiteral("--header single applies to --format csv");
        return false;
    }
    return true;
}

QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString quotedList(const QStringList& names) {
    QStringList q;
    for (const QString& n : names)
        q.append(quoted(n));
    return q.join(QStringLiteral(", "));
}

// Exact display name first, then without regard to case when that names only one.
template <class Name> int findByName(int count, Name&& nameOf, const QString& name) {
    // As long as no exact match turns up, this holds the last index that matches without case; it
    // counts only if folded ends at 1. "sales" finds "Sales" when it is alone, but with "SALES"
    // beside it the result is -1.
    int found = -1;
    int folded = 0;
    for (int i = 0; i < count; ++i) {
        if (nameOf(i) == name)
            return i;
        if (nameOf(i).compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            ++folded;
        }
    }
    return folded == 1 ? found : -1;
}

template <class Name> QStringList allNames(int count, Name&& nameOf) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(nameOf(i));
    return names;
}

// Dimension IDs of the row, column and filter areas.
using TAreas = std::array<std::vector<int>, 3>;

// The layout the cube's description gives, as the grid would install it: each area in
// dimension-map order, equal indexes in dimension order.
TAreas cubeOwnAreas(const TCustomKorvane& cube) {
    TAreas areas;
    const TDimensions& dims = cube.Dimensions();
    // The index of a dimension in the cube serves as its ID here, the same numbering SetAreas
    // receives.
    for (int d = 0; d < dims.Count(); ++d) {
        switch (dims[d].FDimGroup) {
        case dgRow:
            areas[0].push_back(d);
            break;
        case dgCol:
            areas[1].push_back(d);
            break;
        case dgPage:
            areas[2].push_back(d);
            break;
        // A dimension of another group is in no list here; applyAreas later puts those left over
        // into the filter area.
        default:
            break;
        }
    }
    // Indexes 2, 0, 0 for dimensions 4, 5, 7 give the order 5, 7, 4: the stable sort keeps 5
    // before 7 where they tie.
    for (std::vector<int>& area : areas)
        std::stable_sort(area.begin(), area.end(), [&](int x, int y) {
            return dims[x].FDimensionMapIndex < dims[y].FDimensionMapIndex;
        });
    return areas;
}

// A grid-state file read whole before the grid takes it: one saved with a cube of its own (a
// cube file among them) would replace the cube being laid out, and one saved from another
// cube would restore nothing of its view.
void checkStateFile(const QString& fileName, const QByteArray& bytes, const TGridInfo& grid,
                    const QString& cubeFile) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Reads through a buffer of its own, so the caller's bytes are untouched and can be read again
    // from the start when the grid loads them.
    const TGridStateContent content = ReadGridState(buffer);
    if (content.HasCube)
        throw TPivotError{QStringLiteral("%1: holds a cube of its own (a cube file, or a state "
                                         "saved with its cube); --state takes a grid-state file "
                                         "as --save-state writes it")
                              .arg(fileName)};
    // The view that is restored, else the named views the file carries.
    std::vector<const TPivotState*> views;
    // The current view decides alone when there is one; the named views matter only without it.
    if (content.CurrentState)
        views.push_back(content.CurrentState.get());
    else if (content.PivotStates)
        for (int i = 0; i < content.PivotStates->Count(); ++i)
            views.push_back(&(*content.PivotStates)[i]);
    QStringList named;
    for (const TPivotState* view : views) {
        // Collects each field name once, since a dimension can appear both in an area and among
        // the streamed states. The list also goes into the error message, where repeats would
        // clutter it.
        auto add = [&](const QString& name) {
            if (!name.isEmpty() && !named.contains(name))
                named.append(name);
        };
        for (const QString& name : view->FRowDimIDs)
            add(name);
        for (const QString& name : view->FColDimIDs)
            add(name);
        // The streamed states may be absent, so the pointer is tested before the loop.
        if (view->FStreamedDimStates)
            for (int i = 0; i < view->FStreamedDimStates->Count(); ++i)
                add((*view->FStreamedDimStates)[i].FFieldName);
    }
    // With no field named there is nothing to compare, and the file is let through.
    if (named.isEmpty())
        return;
    // One shared field is enough to accept the file; it need not match the cube in full.
    for (const QString& name : named)
        if (grid.DimensionStates().FindFieldName(name) != nullptr)
            return;
    throw TPivotError{QStringLiteral("%1: was saved from another cube: none of its dimensions "
                                     "(fields %2) is in %3")
                          .arg(fileName, named.join(QStringLiteral(", ")), cubeFile)};
}

// Applies the parsed options to one grid, in a fixed order: areas, member filters, totals,
// calculated summaries, functions and last the expansion. It holds the grid by reference and is
// meant for a single Apply. Unknown names surface as TPivotError, or as Exception when they come
// from the member filters.
class TPivotBuilder {
public:
    // Areas: the layout the area options start from (an area not given keeps its part).
    TPivotBuilder(TGridInfo& grid, TAreas areas) : FGrid(grid), FBase(std::move(areas)) {}

    // BeforeExpand runs once the options but --expand are in.
    void Apply(const TPivotArgs& a, const std::function<void()>& beforeExpand = {}) {
        {
            // This scope covers the changes of layout and content together. Its block closes
            // before beforeExpand runs, so that callback and the expansion start with this change
            // finished.
            TChangeScope change(FGrid, gePivot, 0, TChangeScope::ofEnd);
            applyAreas(a);
            // A second update bracket, for the dimension states. A bad member name throws from
            // inside it, so the handler calls EndUpdate before passing the exception on; otherwise
            // the begin would be left without its end.
            FGrid.DimensionStates().BeginUpdate();
            try {
                ApplyMemberFilters(FGrid, a.Filters);
                if (a.Totals)
                    for (int i = 0; i < FGrid.DimensionStates().Count(); ++i)
                        FGrid.DimensionStates()[i].SetTotalAppearance(*a.Totals);
            } catch (...) {
                FGrid.DimensionStates().EndUpdate();
                throw;
            }
            FGrid.DimensionStates().EndUpdate();
            // Has to come before the functions: an item of --functions may name a summary that
            // --calc has just added.
            applyCalculated(a.Calc);
            applyFunctions(a.Functions);
        }
        if (beforeExpand)
            beforeExpand();
        if (a.Expand)
            expandAll();
    }

private:
    TDimensionStates& states() { return FGrid.DimensionStates(); }

    // The returned reference points into the grid's states, so it is used at once and not stored.
    TDimensionState& dimension(const QString& name) {
        TDimensionStates& s = states();
        const int i = findByName(
            s.Count(), [&](int k) { return s[k].DisplayName(); }, name);
        if (i < 0)
            throw TPivotError{QStringLiteral("unknown dimension %1; the cube has %2")
                                  .arg(quoted(name), quotedList(allNames(s.Count(), [&](int k) {
                                           return s[k].DisplayName();
                                       })))};
        return s[i];
    }

    void applyAreas(const TPivotArgs& a) {
        // Without an area option the grid's present layout stays as it is and SetAreas is not
        // called.
        if (!a.Areas[0] && !a.Areas[1] && !a.Areas[2])
            return;
        // Take a base of rows 0, columns 1 and pages 2, with --rows naming dimension 2. The rows
        // become 2, columns keep 1, and pages lose 2; dimension 0 is then in no area and goes to
        // pages. The result is rows 2, columns 1, pages 0.
        TAreas areas = FBase;
        std::vector<int> named;
        for (int k = 0; k < 3; ++k) {
            if (!a.Areas[k])
                continue;
            areas[k].clear();
            for (const QString& name : *a.Areas[k]) {
                const int id = dimension(name).DimID();
                // Checked across the three areas, not just within one, because a dimension can
                // stand in one place only.
                if (std::find(named.begin(), named.end(), id) != named.end())
                    throw TPivotError{
                        QStringLiteral("dimension %1 is named twice").arg(quoted(name))};
                named.push_back(id);
                areas[k].push_back(id);
            }
        }
        // Areas not given keep their own dimensions, less those placed elsewhere; a dimension
        // left in no area goes to the filter area, where it is totalled.
        for (int k = 0; k < 3; ++k) {
            if (a.Areas[k])
                continue;
            std::erase_if(areas[k], [&](int id) {
                return std::find(named.begin(), named.end(), id) != named.end();
            });
        }
        // Runs after the removal above, so it sees the final lists and adds what neither the
        // options nor the base placed.
        for (int i = 0; i < states().Count(); ++i) {
            const int id = states()[i].DimID();
            bool placed = false;
            for (const auto& area : areas)
                placed = placed || std::find(area.begin(), area.end(), id) != area.end();
            if (!placed)
                areas[2].push_back(id);
        }
        FGrid.SetAreas(areas[0], areas[1], areas[2]);
    }

    void applyCalculated(const QStringList& items) {
        TSummarySettings& settings = FGrid.SummarySettings();
        std::vector<QString> added;
        for (const QString& item : items) {
            // parseArgs let through only items with an '=' after a name that is not blank, so the
            // index is valid here.
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            const QString name = item.left(eq).trimmed();
            try {
                // The formula goes in before it is checked; a failure at this step concerns adding
                // the summary and is reported under its name.
                settings.AddSummary(name, item.mid(eq + 1));
            } catch (const Exception& e) {
                throw TPivotError{QStringLiteral("--calc %1: %2").arg(name, e.Message())};
            }
            added.push_back(name);
            // Kept in the object, apart from the local list, because applyFunctions later uses it
            // to leave these summaries visible.
            FCalculated.push_back(name);
        }
        // Checked once all are in, so that a formula may name one given after it.
        for (const QString& name : added) {
            const TSummaryInfo* info = settings.FindDisplayName(name);
            try {
                // With "A=B+1" given before "B=2", checking A straight after adding it would miss
                // B; in this second pass both exist.
                info->CheckFormula();
            } catch (const EParseError& e) {
                throw TPivotError{QStringLiteral("--calc %1: %2 (at character %3 of the formula)")
                                      .arg(name, e.Message())
                                      .arg(e.Position())};
            }
        }
    }

    // Works in two stages: first all items are resolved into a list, then the settings change. A
    // wrong name in the last item therefore throws before the first summary is hidden.
    void applyFunctions(const QStringList& items) {
        if (items.isEmpty())
            return;
        TSummarySettings& settings = FGrid.SummarySettings();
        const TFunctionDefs& functions = FGrid.FunctionDefs();
        const TSubFunctionDefs& subFunctions = FGrid.SubFunctionDefs();
        // Refers to the summary by pointer and not by index, because the moves below shift the
        // indexes.
        struct TShown {
            TSummaryInfo* Info;
            TFunction Function;
            TSubFunction SubFunction;
        };
        std::vector<TShown> shown;
        for (const QString& item : items) {
            const QStringList parts = item.split(QLatin1Char(':'));
            const QString summaryName = parts[0].trimmed();
            const int s = findByName(
                settings.Count(), [&](int k) { return settings[k].DisplayName(); }, summaryName);
            if (s < 0)
                throw TPivotError{
                    QStringLiteral("unknown summary %1; the grid has %2")
                        .arg(quoted(summaryName), quotedList(allNames(settings.Count(), [&](int k) {
                                 return settings[k].DisplayName();
                             })))};
            const int f = FindFunction(functions, parts[1]);
            if (f < 0)
                throw TPivotError{QStringLiteral("unknown function %1; there are %2")
                                      .arg(quoted(parts[1].trimmed()), FunctionChoices(functions))};
            // Without a third part the plain value is meant, so "Sales:Sum" equals the same item
            // with the sub-function for values.
            int u = sstValue;
            if (parts.size() > 2) {
                u = FindSubFunction(subFunctions, parts[2]);
                if (u < 0)
                    throw TPivotError{
                        QStringLiteral("unknown sub-function %1; there are %2")
                            .arg(quoted(parts[2].trimmed()), SubFunctionChoices(subFunctions))};
            }
            // A calculated summary is worked out by its formula and offers just the sum, so
            // another function is refused instead of giving an empty column.
            if (settings[s].Calculated() && f != stSum)
                throw TPivotError{QStringLiteral("%1 is calculated and offers only %2")
                                      .arg(quoted(settings[s].DisplayName()),
                                           quoted(functions[stSum].fDisplayName))};
            shown.push_back(
                {&settings[s], static_cast<TFunction>(f), static_cast<TSubFunction>(u)});
        }
        // Only what is listed is shown, beside the summaries of --calc, in one change of the
        // settings; the summaries come in the order they are first listed, and so do the
        // functions of each summary and the sub-functions of each function.
        auto order = std::make_shared<TColumnOrder>();
        settings.BeginUpdate();
        // Clears the ground so that the loop after it decides what shows. Summaries that --calc
        // added are skipped and stay visible even when --functions does not list them.
        for (int i = 0; i < settings.Count(); ++i)
            if (std::find(FCalculated.begin(), FCalculated.end(), settings[i].DisplayName()) ==
                FCalculated.end())
                settings[i].SetVisible(false);
        // The number of summaries already put in place. With settings A, B, C and items for C, A,
        // C: C moves from 2 to 0, giving C, A, B; A is at 1 and stays; the second C is at 0,
        // before position 2, and is not moved again.
        int position = 0;
        for (const TShown& s : shown) {
            s.Info->GetFunctions(s.Function).SubFunction(s.SubFunction).SetVisible(true);
            const int at = settings.IndexOf(s.Info);
            if (at >= position) {
                settings.Move(at, position);
                ++position;
            }
            // Records the order of first mention; a repeated item neither moves nor doubles an
            // entry.
            addOnce(order->Functions[s.Info], s.Function);
            addOnce(order->SubFunctions[{s.Info, s.Function}], s.SubFunction);
        }
        settings.EndUpdate();
        // The callbacks are used after this method has returned and the builder is gone, so they
        // hold the listing through a shared pointer copied into each. A summary without an entry
        // keeps the order the grid gives it.
        FGrid.OnOrderFunctions = [order](const TSummaryInfo& info, std::vector<TFunction>& list) {
            if (const auto it = order->Functions.find(&info); it != order->Functions.end())
                byListing(list, it->second);
        };
        FGrid.OnOrderSubFunctions = [order](const TSummaryInfo& info, TFunction fun,
                                            std::vector<TSubFunction>& list) {
            if (const auto it = order->SubFunctions.find({&info, fun});
                it != order->SubFunctions.end())
                byListing(list, it->second);
        };
    }

    // The order --functions lists things in.
    struct TColumnOrder {
        // Keyed by the address of the summary, so a lookup finds its entry only when the grid
        // passes the very object that was listed.
        std::map<const TSummaryInfo*, std::vector<TFunction>> Functions;
        std::map<std::pair<const TSummaryInfo*, TFunction>, std::vector<TSubFunction>> SubFunctions;
    };
    // Uses a linear search, as these lists hold a handful of entries.
    template <class T> static void addOnce(std::vector<T>& list, T item) {
        if (std::find(list.begin(), list.end(), item) == list.end())
            list.push_back(item);
    }
    // Listed items first, in the listing's order; the others after them as they were.
    template <class T> static void byListing(std::vector<T>& list, const std::vector<T>& listing) {
        // An item that is not listed gets the listing's length as its rank, behind the listed ones
        // and equal to its fellows. With Sum, Min, Max and a listing of Max, the ranks are 1, 1, 0
        // and the result is Max, Sum, Min.
        auto rank = [&](T item) {
            const auto it = std::find(listing.begin(), listing.end(), item);
            return it - listing.begin();
        };
        std::stable_sort(list.begin(), list.end(), [&](T a, T b) { return rank(a) < rank(b); });
    }

    // Every label into its children and into the next dimension of its area, depth by depth,
    // until no label can be expanded. A member with children opens into them: a label opens
    // one way only, and the leaves below it then open into the next dimension.
    void expandAll() {
        // One change scope spans all the passes, so the expansion counts as a single change and
        // not one per label.
        TChangeScope change(FGrid, geToggleDimValue, 0, TChangeScope::ofEnd);
        for (;;) {
            // The closed labels are gathered before the first is opened, because opening adds
            // nodes to the tree being walked. Nodes that appear in this pass are found in the next
            // one.
            std::vector<TLabelNode*> closed;
            auto collect = [&](TLabelNode& node) {
                if (!node.Expanded() && node.Expandable())
                    closed.push_back(&node);
            };
            FGrid.RowLabelNodes().ForEachNode(collect);
            FGrid.ColLabelNodes().ForEachNode(collect);
            bool expanded = false;
            for (TLabelNode* node : closed) {
                // A label with a hierarchy button opens into its child members, another one into
                // the next dimension.
                const bool done =
                    node->HierButton() ? FGrid.ExpandHier(node) : FGrid.ExpandValue(node);
                expanded = expanded || done;
            }
            // Stopping depends on whether something opened and not on whether closed labels
            // remain; a label that refuses to open would otherwise keep the loop going for ever.
            if (!expanded)
                break;
        }
        FGrid.RebuildVisibleDimIDs();
    }

    TGridInfo& FGrid;
    TAreas FBase;
    std::vector<QString> FCalculated; // the names --calc added
};

} // namespace

int RunPivot(const QStringList& args, QTextStream& out, QTextStream& err) {
    // Runs the plain command: a host with just a name and empty hooks, so the options are the ones
    // known here and the result is written by this code.
    return RunPivot(args, out, err, TPivotHost{QStringLiteral("pivot"), {}, {}, {}});
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through this macro, while Clang is asked through __has_feature in
// the next branch.
constexpr bool kLeakCheckedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// The question sits in an inner #if because a preprocessor without __has_feature could not parse
// it in the same condition as the defined test.
constexpr bool kLeakCheckedBuild = true;
#else
constexpr bool kLeakCheckedBuild = false;
#endif
#else
constexpr bool kLeakCheckedBuild = false;
#endif

// The process's peak resident size so far (VmHWM), 0 where it cannot be read.
long peakResidentKB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:   204800 kB" loses its first six characters and its spaces, is split
    // at the blank and gives 204800, a number in kilobytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

// Parses the options, loads the cube, lays out a grid, folds members for --top if asked, and
// writes the result or hands the grid to the host. Files named by the options are written only
// after the layout has succeeded. The order of the local variables matters too: they are destroyed
// in reverse, so the grid goes before the cube it is bound to.
int RunPivot(const QStringList& args, QTextStream& out, QTextStream& err, const TPivotHost& host) {
    // Comes before parsing, so a request for help succeeds even beside wrong or missing options.
    if (WantsHelp(args)) {
        out << CommandHelp(host.Command);
        return 0;
    }
    TPivotArgs a;
    QString usageError;
    // The host's check runs only when the parsing went well, so its message cannot replace a parse
    // error.
    if (parseArgs(args, a, usageError, host) && host.Check)
        usageError = host.Check(a.Output);
    if (!usageError.isEmpty()) {
        err << "velmora-cube " << host.Command << ": " << usageError << '\n';
        return kExitUsage;
    }
    // In force until the function returns, so the texts fetched during loading, layout and output
    // come in the chosen language. Usage errors above are reported before it exists.
    const TLanguageScope language(a.Language);
    // The one way out for failures from here on: a single line on err and kExitError as the
    // result, which callers return directly.
    auto fail = [&](const QString& message) {
        err << "velmora-cube: " << OneLine(message) << '\n';
        return kExitError;
    };
    // Wrong paths are caught here, before the time is spent on loading and laying out the cube.
    if (!QFileInfo(a.File).isFile())
        return fail(QStringLiteral("%1: no such file").arg(a.File));
    if (!a.Output.isEmpty() && QFileInfo(a.Output).isDir())
        return fail(QStringLiteral("%1: is a folder").arg(a.Output));
    if (!a.State.isEmpty() && !QFileInfo(a.State).isFile())
        return fail(QStringLiteral("%1: no such file").arg(a.State));
    if (!a.SaveState.isEmpty() && QFileInfo(a.SaveState).isDir())
        return fail(QStringLiteral("%1: is a folder").arg(a.SaveState));

    // VELMORA_PIVOT_TIMES set: the steps' times go to stderr at the end (for measuring).
    const bool times = qEnvironmentVariableIsSet("VELMORA_PIVOT_TIMES");
    QElapsedTimer clock;
    clock.start();
    // Readings of one running clock, not durations; the report subtracts neighbours. Load at 2 s
    // and layout at 5 s print as 2000 ms and 3000 ms.
    qint64 loadNs = 0;
    qint64 layoutNs = 0;
    qint64 outputNs = 0;
    long layoutPeakKB = 0;
    // The cube and the grid are freed after this report.
    struct TTimesReport {
        // A copy, as it is known already. The members after it are references, because their
        // values are filled in long after this object is made.
        bool On;
        QElapsedTimer& Clock;
        qint64& Load;
        qint64& Layout;
        qint64& Output;
        long& LayoutPeak;
        // Runs after the cube and the grid are destroyed, since it was declared before them; that
        // is how the time for freeing can be measured.
        ~TTimesReport() {
            // Output stays 0 when the run fails early or the host shows the grid, and then nothing
            // is printed.
            if (On && Output > 0)
                std::fprintf(stderr,
                             "load %.1f ms, layout %.1f ms, output %.1f ms, freeing %.1f ms; "
                             "peak resident %ld MB after the layout, %ld MB at the end\n",
                             double(Load) / 1e6, double(Layout - Load) / 1e6,
                             double(Output - Layout) / 1e6,
                             double(Clock.nsecsElapsed() - Output) / 1e6, LayoutPeak / 1024,
                             peakResidentKB() / 1024);
        }
    } timesReport{times, clock, loadNs, layoutNs, outputNs, layoutPeakKB};
    // On the heap: a process that ends with the command may leave it to the exit (below).
    auto cubeOwner = std::make_unique<TCustomKorvane>();
    TCustomKorvane& cube = *cubeOwner;
    try {
        cube.LoadFromFile(a.File);
        loadNs = clock.nsecsElapsed();
    } catch (const Exception& e) {
        return fail(QStringLiteral("%1: %2").arg(a.File, e.Message()));
    }
    if (!cube.Active())
        return fail(QStringLiteral("%1: the file holds no cube").arg(a.File));

    // Binds Grid to the cube and lays it out as the options say; 0, or the exit code of a
    // failure that was reported.
    auto layOut = [&](TGridInfo& grid, const std::function<void(TGridInfo&)>& beforeExpand) {
        // A cube whose own layout is beyond the limits (more than 32 active dimensions, too
        // large a capacity) is bound with every dimension in the filter area; it is refused only
        // when nothing lays it out otherwise.
        QString ownLayoutRefused;
        try {
            grid.SetCube(&cube);
        } catch (const ECubeError& e) {
            // After this error the grid can still be usable: it counts as bound if it is active
            // and has as many dimension states as the cube has dimensions. Otherwise there is
            // nothing the options could lay out, and the run fails.
            if (!grid.Active() || grid.DimensionStates().Count() != cube.Dimensions().Count())
                return fail(e.Message());
            // Kept as text and not reported yet, since a state file or area options may still
            // supply a layout that fits.
            ownLayoutRefused = e.Message();
        } catch (const Exception& e) {
            return fail(e.Message());
        }
        if (!a.State.isEmpty()) {
            QFile stateFile(a.State);
            if (!stateFile.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("%1: %2").arg(a.State, stateFile.errorString()));
            // Read once and used twice, for the check and for the loading, so both see the same
            // content even if the file changes meanwhile.
            const QByteArray bytes = stateFile.readAll();
            try {
                checkStateFile(a.State, bytes, grid, a.File);
                // A fresh buffer that starts at position 0; the check used one of its own.
                QBuffer buffer;
                buffer.setData(bytes);
                buffer.open(QIODevice::ReadOnly);
                grid.LoadFromStream(buffer, nullptr, rmRestoreHidden);
            } catch (const TPivotError& e) {
                // These messages begin with the file name already, unlike those of the handler
                // below, which adds it.
                return fail(e.Message);
            } catch (const Exception& e) {
                return fail(QStringLiteral("%1: %2").arg(a.State, e.Message()));
            }
            ownLayoutRefused.clear(); // the state's layout was accepted
            RecaptionStandardDefinitions(grid);
        }
        // Follows the state file, so a format restored from it is already in place and is not
        // taken for the plain default.
        ApplyIntegerFormats(grid);
        const bool areasGiven = a.Areas[0] || a.Areas[1] || a.Areas[2];
        if (!ownLayoutRefused.isEmpty() && !areasGiven)
            return fail(QStringLiteral("%1: the cube's own layout is refused (%2); lay it out "
                                       "with --rows, --cols and --pages")
                            .arg(a.File, ownLayoutRefused));
        try {
            // Normally the grid's present areas are the base, including those a state file
            // restored. After a refused layout the grid has its dimensions in the filter area, so
            // the base is worked out from the cube's description instead.
            const TAreas base = ownLayoutRefused.isEmpty()
                                    ? TAreas{grid.RowDimIDs(), grid.ColDimIDs(), grid.PageDimIDs()}
                                    : cubeOwnAreas(cube);
            TPivotBuilder(grid, base).Apply(a, [&] {
                if (beforeExpand)
                    beforeExpand(grid);
            });
            // Comes after the builder because the sort column may be one that --calc or
            // --functions has just brought in.
            if (a.Sort)
                SortRows(grid, ResolveSortColumn(grid, *a.Sort), a.Sort->Descending);
        } catch (const TPivotError& e) {
            return fail(e.Message);
        } catch (const Exception& e) {
            return fail(e.Message());
        }
        return 0;
    };

    auto grid = std::make_unique<TGridInfo>();
    // layOut has written its message already, so a code other than 0 is passed on as it is.
    if (const int code = layOut(*grid, {}))
        return code;
    // The view as the options give it (the folding of --top is no part of it), written once
    // the run has succeeded.
    QByteArray savedState;
    // Saved into memory now because --top may replace the grid below, and written to disk only
    // once the layout has worked.
    if (!a.SaveState.isEmpty() && grid->Active()) {
        try {
            QBuffer buffer(&savedState);
            buffer.open(QIODevice::WriteOnly);
            grid->SaveToStream(buffer, kSavedStateContent, true);
        } catch (const Exception& e) {
            return fail(QStringLiteral("%1: %2").arg(a.SaveState, e.Message()));
        }
    }
    if (a.Top && grid->Active()) {
        try {
            // The members are ranked by the --sort column when there is one, else by the first
            // column shown.
            const TValueColumn rankBy =
                a.Sort ? ResolveSortColumn(*grid, *a.Sort) : FirstShownColumn(*grid);
            TFoldPlan plan = PlanTopMembers(*grid, *a.Top, rankBy);
            if (!plan.Moves.empty()) {
                // The grid is bound to the cube, so it has to go before the plan changes the
                // cube's members. The new grid starts from nothing and gets the same options
                // through layOut a second time.
                grid.reset();
                ApplyFoldPlan(cube, plan);
                grid = std::make_unique<TGridInfo>();
                // The folded members are shown through the callback, after the filters have been
                // applied and before the expansion, so --expand finds them in place.
                if (const int code =
                        layOut(*grid, [&](TGridInfo& g) { ShowFoldedMembers(g, plan); }))
                    return code;
                // Ordering comes last because the --sort step inside layOut would otherwise move
                // the folded members again.
                PutFoldedMembersLast(*grid, plan);
            }
        } catch (const Exception& e) {
            return fail(e.Message());
        }
    }
    layoutNs = clock.nsecsElapsed();
    if (times)
        layoutPeakKB = peakResidentKB();
    std::unique_ptr<TGridExportStructure> structure;
    try {
        // Every output walks the rows, a block at a time.
        if (!host.Show)
            structure = BuildStreamedExportStructure(*grid);
    } catch (const Exception& e) {
        return fail(e.Message());
    }
    // A null structure means an empty result only when it was asked for; with a host that shows
    // the grid itself it is never built.
    if (!structure && !host.Show)
        return fail(QStringLiteral("%1: the cube has nothing to lay out").arg(a.File));
    if (!a.SaveState.isEmpty()) {
        // QSaveFile writes to a temporary file and replaces the target on commit, so a failed
        // write leaves an earlier state file as it was.
        QSaveFile stateFile(a.SaveState);
        if (!stateFile.open(QIODevice::WriteOnly) ||
            stateFile.write(savedState) != savedState.size() || !stateFile.commit())
            return fail(QStringLiteral("%1: %2").arg(a.SaveState, stateFile.errorString()));
    }
    TPivotNotes notes;
    notes.CsvFiltersLine = a.ShowFilters;
    notes.CsvSingleHeader = a.SingleHeader;
    try {
        // Read from the final grid, so it describes what is really hidden after the state file,
        // the options and the folding. The names of --only are resolved once more against that
        // same grid.
        notes.Filters = FiltersInForce(*grid, OnlyDimensions(*grid, a.Filters));
    } catch (const Exception& e) {
        return fail(e.Message());
    }
    // The host takes over the output here, so the structure, the notes and the time report are not
    // used on this path.
    if (host.Show)
        return host.Show(*grid, a.Output, err);
    // The structure is moved in and must not be used afterwards.
    const int code = WritePivotWithNotes(std::move(structure), {a.Format, a.HtmlTableOnly}, notes,
                                         a.Output, out, err);
    outputNs = clock.nsecsElapsed();
    // The output is complete (flushed, the file committed): tearing the grid and the cube
    // down would only hand pages back that the exit frees at once, tens of milliseconds
    // for a large cube. Builds that check for leaks tear down as always.
    if (host.ProcessEndsAfter && !kLeakCheckedBuild) {
        // Flushed by hand, then both objects are let go without running their destructors. The
        // grid and the cube are released together, so neither is torn down while the other stays
        // behind.
        out.flush();
        (void)grid.release();
        (void)cubeOwner.release();
    }
    return code;
}

} // namespace kv::cli
