// velmora-cube chart: a cube file laid out in a pivot grid, as velmora-cube pivot does, and the
// viewer's chart of it drawn to a PNG or SVG picture.

#include "chart/chartcontrol.h"
#include "cli/cubecommands.h"
#include "cli/pivotcommand.h"
#include "view/pivotinfo.h"

#include <QApplication>
#include <QFileInfo>

#include <cmath>
#include <optional>

namespace kv::cli {

namespace {

// The picture's size without --size; the largest accepted side.
const QSize kDefaultSize(1000, 600);
// Applies to each side on its own, in pixels; the error text of --size quotes it.
constexpr int kMaxSide = 16000;

// What the chart options asked for. An empty optional means "not given" and leaves the viewer's
// default alone. The "none" choices have flags of their own because they differ from not being
// given at all.
struct TChartArgs {
    std::optional<TkvSeries> Type;
    std::optional<TkvDimensionType> By;
    std::optional<TkvcSortType> Sort;
    bool Descending = false;
    std::optional<TkvChartFilterMode> FilterMode;
    bool NoFilter = false;
    // Used by the max and min filters, while the two bounds below serve between. The members that
    // the chosen mode does not use stay at 0 unless another --filter set them.
    int FilterCount = 0;
    double FilterLow = 0;
    double FilterHigh = 0;
    std::optional<TSeriesMarksStyle> Marks;
    bool NoMarks = false;
    std::optional<TLegendAlignment> Legend;
    bool NoLegend = false;
    std::optional<TLegendStyle> LegendStyle;
    bool Flat = false;
    std::optional<TkvRangeType> Heat;
    bool Cold = false;
    bool Zero = false;
    bool TotalSeries = false;
    bool Monochrome = false;
    QSize Size = kDefaultSize;
};

// One row of an option table: the word typed on the command line and the setting it stands for. A
// new choice needs just a new row, since pick also builds its error text from these tables.
template <class T> struct TNamed {
    const char* Name;
    T Value;
};

const TNamed<TkvSeries> kTypes[] = {{"bar", csBar},   {"line", csLine},   {"horbar", csHorBar},
                                    {"area", csArea}, {"point", csPoint}, {"pie", csPie}};
const TNamed<TkvDimensionType> kBy[] = {{"rows", kvcRows}, {"columns", kvcColumns}};
const TNamed<TkvcSortType> kSorts[] = {{"grid", kvcGrid}, {"name", kvcName}, {"value", kvcValue}};
const TNamed<TSeriesMarksStyle> kMarks[] = {{"value", smsValue},
                                            {"percent", smsPercent},
                                            {"label", smsLabel},
                                            {"label-percent", smsLabelPercent},
                                            {"label-value", smsLabelValue},
                                            {"legend", smsLegend},
                                            {"percent-total", smsPercentTotal},
                                            {"label-percent-total", smsLabelPercentTotal},
                                            {"x", smsXValue}};
const TNamed<TLegendAlignment> kLegends[] = {
    {"left", laLeft}, {"right", laRight}, {"top", laTop}, {"bottom", laBottom}};
const TNamed<TLegendStyle> kLegendStyles[] = {
    {"auto", lsAuto}, {"series", lsSeries}, {"values", lsValues}, {"last-values", lsLastValues}};
// Unlike the "none" of marks, legend and filter, this one is an ordinary value: it fills Heat, and
// drawChart then sets kvrDefault explicitly.
const TNamed<TkvRangeType> kHeats[] = {
    {"none", kvrDefault}, {"series", kvrRows}, {"categories", kvrColumns}, {"all", kvrRowsCols}};

// Looks the word up, case-sensitively, and fills target on a match. Otherwise target keeps its
// value and error lists the choices, as in "--by takes rows, columns, not left". The array size N
// is deduced from the table, so no count has to be kept in step.
template <class T, size_t N>
void pick(const TNamed<T> (&table)[N], const QString& option, const QString& value,
          std::optional<T>& target, QString& error) {
    QStringList names;
    for (const TNamed<T>& item : table) {
        if (value == QLatin1String(item.Name)) {
            target = item.Value;
            return;
        }
        // Collected along the way, so the list is complete exactly when the loop ends without a
        // match.
        names.append(QLatin1String(item.Name));
    }
    error =
        QStringLiteral("%1 takes %2, not %3").arg(option, names.join(QStringLiteral(", ")), value);
}

// Qt also reads "inf" and "nan" as numbers, so the finite test is what keeps them out of the
// filter bounds. value is written even when the result is false.
bool parseNumber(const QString& text, double& value) {
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// --filter none | max:N | min:N | between:LOW:HIGH
void parseFilter(const QString& value, TChartArgs& a, QString& error) {
    // "max:10" splits into two parts and "between:-5:250" into three. The number of parts is
    // tested before any part is read, which keeps the indexing in range.
    const QStringList parts = value.split(QLatin1Char(':'));
    bool ok = false;
    if (value == QLatin1String("none")) {
        a.NoFilter = true;
        return;
    }
    if (parts.size() == 2 &&
        (parts[0] == QLatin1String("max") || parts[0] == QLatin1String("min"))) {
        // A count that is no number or is negative falls through to the common error at the end; 0
        // is accepted.
        a.FilterCount = parts[1].toInt(&ok);
        if (ok && a.FilterCount >= 0) {
            a.FilterMode = parts[0] == QLatin1String("max") ? kvfMaxValuesCount : kvfMinValuesCount;
            return;
        }
    }
    if (parts.size() == 3 && parts[0] == QLatin1String("between") &&
        parseNumber(parts[1], a.FilterLow) && parseNumber(parts[2], a.FilterHigh)) {
        a.FilterMode = kvfValuesBounds;
        return;
    }
    error =
        QStringLiteral("--filter takes none, max:N, min:N or between:LOW:HIGH, not %1").arg(value);
}

// Returns true when the option belongs to the chart, even if its value was bad: that is told
// through error alone. False means the option is not known here.
bool takeOption(TChartArgs& a, const QString& opt, const std::function<bool(QString&)>& value,
                QString& error) {
    QString v;
    // Fetches the option's value into v and runs use on it. The lambdas passed in read v by
    // reference, so they see the fetched text. When no value could be fetched, use is skipped and
    // the option still counts as recognised.
    auto withValue = [&](auto&& use) {
        if (value(v))
            use();
        return true;
    };
    if (opt == QLatin1String("--type"))
        return withValue([&] { pick(kTypes, opt, v, a.Type, error); });
    if (opt == QLatin1String("--by"))
        return withValue([&] { pick(kBy, opt, v, a.By, error); });
    if (opt == QLatin1String("--sort"))
        return withValue([&] { pick(kSorts, opt, v, a.Sort, error); });
    if (opt == QLatin1String("--filter"))
        return withValue([&] { parseFilter(v, a, error); });
    if (opt == QLatin1String("--marks"))
        return withValue([&] {
            if (v == QLatin1String("none"))
                a.NoMarks = true;
            else
                pick(kMarks, opt, v, a.Marks, error);
        });
    if (opt == QLatin1String("--legend"))
        return withValue([&] {
            if (v == QLatin1String("none"))
                a.NoLegend = true;
            else
                pick(kLegends, opt, v, a.Legend, error);
        });
    if (opt == QLatin1String("--legend-style"))
        return withValue([&] { pick(kLegendStyles, opt, v, a.LegendStyle, error); });
    if (opt == QLatin1String("--heat"))
        return withValue([&] { pick(kHeats, opt, v, a.Heat, error); });
    if (opt == QLatin1String("--size"))
        return withValue([&] {
            // "800x600" gives 800 and 600. value() returns an empty string for a part that is not
            // there, so "800" fails in toInt instead of reading out of range, and "1x2x3" is
            // refused by the number of parts.
            const QStringList parts = v.split(QLatin1Char('x'));
            bool okW = false, okH = false;
            const int w = parts.value(0).toInt(&okW);
            const int h = parts.value(1).toInt(&okH);
            if (parts.size() != 2 || !okW || !okH || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
                error = QStringLiteral("--size takes WIDTHxHEIGHT in pixels (1 to %1), not %2")
                            .arg(kMaxSide)
                            .arg(v);
            else
                a.Size = QSize(w, h);
        });
    // Options without a value, each paired with the address of its member in a, so one loop serves
    // them all.
    const std::pair<const char*, bool*> flags[] = {{"--descending", &a.Descending},
                                                   {"--flat", &a.Flat},
                                                   {"--cold", &a.Cold},
                                                   {"--zero", &a.Zero},
                                                   {"--total-series", &a.TotalSeries},
                                                   {"--monochrome", &a.Monochrome}};
    for (const auto& [name, flag] : flags)
        if (opt == QLatin1String(name)) {
            *flag = true;
            return true;
        }
    if (opt == QLatin1String("--format")) {
        // Claimed as a chart option so that the user gets this explanation; returning false would
        // hand the option back to the caller.
        error = QStringLiteral("--format is not a chart option: the picture's type follows the "
                               "extension of -o (.png or .svg)");
        return true;
    }
    return false;
}

// Returns the error text, or an empty string when the name is acceptable.
QString checkOutput(const QString& output) {
    if (output.isEmpty())
        return QStringLiteral("chart needs -o OUT.png or -o OUT.svg");
    // Lower-cased, so OUT.PNG passes as well; suffix() takes what follows the last dot.
    const QString suffix = QFileInfo(output).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        return QStringLiteral("%1: the picture type must be .png or .svg").arg(output);
    return {};
}

// The viewer's chart over Grid, with the options on top of the settings it starts with.
int drawChart(const TChartArgs& a, TGridInfo& grid, const QString& output, QTextStream& err) {
    auto fail = [&](const QString& message) {
        err << "velmora-cube: " << OneLine(message) << '\n';
        return kExitError;
    };
    // Qt widgets cannot be created without a QApplication. The cast gives null both for no
    // application object and for a plain QCoreApplication, so this must stay ahead of the chart's
    // construction.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return fail(QStringLiteral("chart draws with the widget classes and needs their "
                                   "application object"));
    TKorvaneChart chart;
    chart.resize(a.Size);
    // The defaults go in first; applied later, they would overwrite the options set below.
    ApplyViewerChartDefaults(chart);
    // A picture has no animation to wait for.
    chart.SetAnimatedZoom(false);
    TcsChartControl control(&chart);
    if (a.Type)
        control.SetDefaultSeries(*a.Type);
    if (a.By)
        control.SetUseDimension(*a.By);
    if (a.Sort)
        control.SetSortType(*a.Sort);
    if (a.Marks) {
        control.SetMarksStyle(*a.Marks);
        // Asking for a style implies showing the marks, whatever the viewer's default is.
        control.SetMarksVisible(true);
    }
    // Comes after the style, so "none" wins when both were given, in whichever order.
    if (a.NoMarks)
        control.SetMarksVisible(false);
    if (a.Legend)
        control.SetLegendAligment(*a.Legend);
    if (a.NoLegend)
        control.SetLegendVisible(false);
    if (a.LegendStyle)
        control.SetLegendLegendStyle(*a.LegendStyle);
    if (a.Flat)
        control.SetView3D(false);
    if (a.Cold)
        control.SetColorSchema(kvcHighestIsCold);
    if (a.Monochrome)
        control.SetMonochrome(true);
    // Depends on the mode alone, so a mode given together with "none" still filters. Count and
    // bounds are both passed on whatever the mode; NoFilter matters just for the automatic filter
    // further down.
    if (a.FilterMode) {
        control.SetFilterMode(*a.FilterMode);
        control.SetFilterItemsCount(a.FilterCount);
        control.SetFiltered(true);
        chart.Filter().SetMinValue(a.FilterLow);
        chart.Filter().SetMaxValue(a.FilterHigh);
    }
    if (a.Heat)
        chart.SetColorSchemaDimension(*a.Heat);
    // These two are set without a condition, so leaving out --zero or --total-series switches them
    // off rather than keeping a default.
    chart.SetShowZero(a.Zero);
    chart.SetTotalDimension(a.TotalSeries);
    // Attached once the settings above are in place, so that the update that follows works with
    // all of them.
    chart.SetKorvaneGrid(&grid);
    chart.Update();
    control.UpdateAllProperties();
    // As the viewer does when its chart page opens on a chart with very many series.
    if (!a.FilterMode && !a.NoFilter)
        FilterLargeChart(control, kChartPageFilterCount);
    if (a.Descending)
        chart.SortOnDimension(true, true, 0);
    QString error;
    const bool saved = chart.SaveToFile(output, a.Size, &error);
    // The grid belongs to the caller and outlives this chart, so it is detached before the result
    // is looked at, on success and failure alike.
    chart.SetKorvaneGrid(nullptr);
    if (!saved)
        return fail(error);
    return 0;
}

} // namespace

// Leaves the opening of the cube and the pivot layout to RunPivot and plugs the chart in through
// the host's callbacks. Option fills a, Check judges the output name and Show draws with what a
// holds by then, so the options must have been taken before Show is called.
int RunChart(const QStringList& args, QTextStream& out, QTextStream& err) {
    TChartArgs a;
    TPivotHost host;
    host.Command = QStringLiteral("chart");
    // The callbacks hold a by reference; that works because a lives until RunPivot has returned.
    host.Option = [&](const QString& opt, const std::function<bool(QString&)>& value,
                      QString& error) { return takeOption(a, opt, value, error); };
    host.Check = checkOutput;
    host.Show = [&](TGridInfo& grid, const QString& output, QTextStream& errors) {
        return drawChart(a, grid, output, errors);
    };
    return RunPivot(args, out, err, host);
}

} // namespace kv::cli
