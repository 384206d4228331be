/*
 * Turns the visible labels and summaries of a pivot grid into series of points, then sorts,
 * filters, colours and draws them. Update reads the grid again through buildData before sorting
 * and drawing, while Refresh reuses FData and only sorts and draws. Grid notices go through
 * queueUpdate, which sets FUpdatePending and posts a call to the event loop; until the rebuild
 * sumIndexOf gives nothing and Refresh turns into Update, because stored label pointers may be
 * stale. Sorting moves only FXLabels, whose Position leads back to points kept in build order. In
 * draw, markVisibility must precede colourPoints, whose scale can depend on what is shown.
 */
#include "chart/korvanechart.h"

#include "engine/summarysettings.h"
#include "foundation/messages.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"
#include "view/pivotsummaryarray.h"

#include <QLocale>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kv {

namespace {

// Update runs once at a time; a change it causes itself (dropping a chart summary) waits.
class TUpdating {
public:
    // The flag is cleared on leaving the scope, also through an exception. It becomes false rather
    // than its former value, so a nested guard on the same flag would end the outer one's effect;
    // Update prevents nesting by returning early.
    explicit TUpdating(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TUpdating() { FFlag = false; }
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

private:
    bool& FFlag;
};

QString summaryTitle(const TSummaryInfo& info) {
    return info.DisplayName().isEmpty() ? info.FieldName() : info.DisplayName();
}

} // namespace

TKorvaneChart::TKorvaneChart(QWidget* parent) : TChartWidget(parent) {
    // Editing the filter while filtering is off draws nothing; its settings take effect when
    // SetFiltered turns it on and refreshes.
    FFilter.OnChange = [this] {
        if (FFiltered)
            Refresh();
    };
    FCollator.setLocale(QLocale());
}

TKorvaneChart::~TKorvaneChart() {
    // The grid holds a link to this object, so it must be removed before the chart is gone.
    if (FGrid)
        FGrid->RemoveLinkedControl(this);
}

// ---- The grid ----

void TKorvaneChart::SetKorvaneGrid(TGridInfo* grid) {
    if (grid == FGrid)
        return;
    if (FGrid)
        FGrid->RemoveLinkedControl(this);
    // Set before linking, because GridInfoChanged ignores a sender other than FGrid and the notice
    // sent during linking would be lost.
    FGrid = grid;
    if (FGrid)
        FGrid->AddLinkedControl(this); // tells the chart at once, which queues the rebuild
    else
        Update();
}

void TKorvaneChart::GridInfoChanged(TGridInfo& sender, uint32_t eventAndFlags) {
    if (&sender != FGrid)
        return;
    // The argument carries flags beside the event kind, so they are masked off before the
    // comparison.
    switch (static_cast<TGridInfoEvent>(eventAndFlags & kGridEventKindMask)) {
    case geCellCommentChanged:
        return;
    case geRowsSort:
    case geColsSort:
    case geSubLevelNodeChanged:
        if (FSortType != kvcGrid)
            return;
        break;
    default:
        break;
    }
    queueUpdate();
}

// Two flags are kept because they end at different times. FUpdatePending says the data is stale
// and is cleared by any Update; FUpdatePosted says a call is waiting in the event loop and is
// cleared only when that call runs. If Update runs directly in between, the waiting call finds
// nothing pending and does nothing.
void TKorvaneChart::queueUpdate() {
    // The labels the data refers to may be gone from now on.
    FUpdatePending = true;
    if (FUpdatePosted)
        return;
    FUpdatePosted = true;
    // The chart is the context object of the queued call, so Qt drops the call if the chart is
    // destroyed first. The queued connection also lets the grid finish its change before its
    // labels are read.
    QMetaObject::invokeMethod(
        this,
        [this] {
            FUpdatePosted = false;
            if (FUpdatePending)
                Update();
        },
        Qt::QueuedConnection);
}

bool TKorvaneChart::gridReady() const {
    return FGrid && FGrid->Active();
}

// ---- Properties ----

void TKorvaneChart::SetDefaultSeries(TkvSeries value) {
    if (FDefaultSeries == value)
        return;
    FDefaultSeries = value;
    Refresh();
}

void TKorvaneChart::SetFiltered(bool value) {
    if (FFiltered == value)
        return;
    FFiltered = value;
    Refresh();
}

void TKorvaneChart::SetShowZero(bool value) {
    if (FShowZero == value)
        return;
    FShowZero = value;
    Refresh();
}

void TKorvaneChart::SetUseDimension(TkvDimensionType value) {
    if (FUseDimension == value)
        return;
    // Swapping the axes changes which cells are read, so a Refresh of the existing data would not
    // be enough.
    FUseDimension = value;
    Update();
}

void TKorvaneChart::SetTotalDimension(bool value) {
    if (FTotalDimension == value)
        return;
    FTotalDimension = value;
    Update();
}

void TKorvaneChart::SetSortType(TkvcSortType value) {
    if (FSortType == value)
        return;
    FSortType = value;
    // While sorting by name or value, GridInfoChanged ignores changes of the grid's order, so the
    // build order may be out of date. Returning to kvcGrid therefore reads the grid again; the
    // other sort types can work on the data there is.
    if (value == kvcGrid)
        Update();
    else
        Refresh();
}

void TKorvaneChart::SetMarksVisible(bool value) {
    FMarksVisible = value;
    // The series on the chart are changed in place without a new draw; draw applies the stored
    // setting to those it creates later.
    BeginUpdate();
    for (int i = 0; i < SeriesCount(); ++i)
        Series(i).SetMarksVisible(value);
    EndUpdate();
}

void TKorvaneChart::SetDefaultMarkStyle(TSeriesMarksStyle value) {
    FDefaultMarkStyle = value;
    BeginUpdate();
    for (int i = 0; i < SeriesCount(); ++i)
        Series(i).SetMarksStyle(value);
    EndUpdate();
}

void TKorvaneChart::SetColorSchema(TkvcColorSchema value) {
    if (FColorSchema == value)
        return;
    FColorSchema = value;
    Refresh();
}

void TKorvaneChart::SetColorSchemaDimension(TkvRangeType value) {
    if (FColorSchemaDimension == value)
        return;
    FColorSchemaDimension = value;
    Refresh();
}

QString TKorvaneChart::ControlSummaryName() const {
    return FSummaries.Count() > 0 ? FSummaries[0].SummaryName() : QString();
}

void TKorvaneChart::SetControlSummaryName(const QString& name) {
    if (!FSummaries.FindItem(name)) {
        FSummaries.BeginUpdate();
        if (FGrid)
            FSummaries.Add(name);
        else
            FSummaries.AddName(name);
        FSummaries.EndUpdate();
    }
    Update();
}

void TKorvaneChart::SummariesChanged() {
    if (!FUpdating)
        Update();
}

QString TKorvaneChart::SummaryNames() const {
    QStringList names;
    if (!FGrid)
        return {};
    // Follows the same choice as buildData: the chart summaries if there are any, otherwise every
    // summary of the grid. Invisible summaries, and entries whose summary can't be found, add no
    // name.
    if (FSummaries.Count() > 0) {
        for (int i = 0; i < FSummaries.Count(); ++i)
            if (const TSummaryInfo* info = FSummaries[i].SummaryInfo(); info && info->Visible())
                names.append(FSummaries[i].SummaryName());
    } else {
        const TSummarySettings& settings = FGrid->SummarySettings();
        for (int i = 0; i < settings.Count(); ++i)
            if (settings[i].Visible())
                names.append(summaryTitle(settings[i]));
    }
    return names.join(QStringLiteral(", "));
}

// ---- Building the data ----

QString TKorvaneChart::categoryPath(const TLabelNode* node) const {
    if (!node)
        return GetMessageText(kvTotalCaption);
    QStringList parts;
    // Climbs from the label to its outermost parent and prepends each text, so the outermost
    // parent comes first.
    for (const TLabelNode* n = node; n; n = n->Parent())
        parts.prepend(n->LabelText());
    return parts.join(QStringLiteral(" / "));
}

// Clears the old data first, so each early return leaves an empty chart rather than stale labels.
// Series are nested by summary, then function, then member: one summary with 2 visible functions
// and 3 members gives 6 series, the first three for the first function.
void TKorvaneChart::buildData() {
    FData.clear();
    FXLabels.clear();
    FCategoryNodes.clear();
    FDimensionName.clear();
    if (!gridReady())
        return;
    TGridInfo& grid = *FGrid;

    // Chart summaries whose summary is gone are dropped.
    FSummaries.BeginUpdate();
    // Runs backwards so that deleting an entry does not shift those still to be checked.
    for (int i = FSummaries.Count() - 1; i >= 0; --i)
        if (!FSummaries[i].SummaryInfo())
            FSummaries.Delete(i);
    FSummaries.EndUpdate();

    const bool rowsAreCategories = FUseDimension == kvcRows;
    const std::vector<TLabelNode*>& categoryNodes =
        rowsAreCategories ? grid.VisibleRowNodes() : grid.VisibleColNodes();
    const std::vector<TLabelNode*>& memberNodes =
        rowsAreCategories ? grid.VisibleColNodes() : grid.VisibleRowNodes();
    const std::vector<int>& categoryDims = rowsAreCategories ? grid.RowDimIDs() : grid.ColDimIDs();
    if (!categoryDims.empty())
        FDimensionName = grid.GetDimensionDisplayName(categoryDims.front());

    // An axis without labels stands for its total (nullptr).
    std::vector<const TLabelNode*> categories;
    // Only an axis with no labels at all gets the nullptr category. An axis whose visible labels
    // are all totals leaves the list empty, and the build ends without data.
    if (categoryNodes.empty())
        categories.push_back(nullptr);
    for (const TLabelNode* node : categoryNodes)
        if (!node->IsSubTotal())
            categories.push_back(node);
    if (categories.empty())
        return;
    // Kept by build position, so sumIndexOf can find a category's label whatever the current sort
    // order is.
    FCategoryNodes = categories;
    std::vector<const TLabelNode*> members;
    if (FTotalDimension) {
        const TLabelNodes& top = rowsAreCategories ? grid.ColLabelNodes() : grid.RowLabelNodes();
        members.push_back(top.FindSubTotal());
    } else {
        if (memberNodes.empty())
            members.push_back(nullptr);
        for (const TLabelNode* node : memberNodes)
            if (!node->IsSubTotal())
                members.push_back(node);
    }

    // A summary to chart: its index in the grid's settings, its description and the chart summary
    // that limits its functions. Item is nullptr when the grid's own summaries are used, and then
    // no function is ruled out by a chart summary.
    struct TUsed {
        int SumInfoID;
        const TSummaryInfo* Info;
        const TkvChartSummary* Item;
    };
    std::vector<TUsed> used;
    const TSummarySettings& settings = grid.SummarySettings();
    if (FSummaries.Count() > 0) {
        for (int i = 0; i < FSummaries.Count(); ++i)
            if (const TSummaryInfo* info = FSummaries[i].SummaryInfo())
                used.push_back({settings.IndexOf(info), info, &FSummaries[i]});
    } else {
        for (int i = 0; i < settings.Count(); ++i)
            used.push_back({i, &settings[i], nullptr});
    }

    TGridSummaryArray& array = grid.GridSummaryArray();
    const TFunctionDefs& functionDefs = grid.FunctionDefs();
    for (const TUsed& u : used) {
        // A negative index means the summary was not found in the grid's settings, so its cells
        // can't be addressed.
        if (u.SumInfoID < 0 || !u.Info->Visible())
            continue;
        // A calculated summary stops after function 0, so that value of TFunction must be the one
        // it is read by.
        const int functionCount = u.Info->Calculated() ? 1 : kFunctionCount;
        for (int f = 0; f < functionCount; ++f) {
            const TFunction function = static_cast<TFunction>(f);
            if (!u.Info->Function(function).Visible() || (u.Item && !u.Item->Lists(function)))
                continue;
            const TFunctionDef* def = functionDefs.FunctionDef(function);
            const QString functionName = def ? def->fDisplayName : FunctionCaption(f);
            const QString base =
                summaryTitle(*u.Info) + QStringLiteral(" (") + functionName + QLatin1Char(')');
            for (const TLabelNode* member : members) {
                TkvChartDataSeries series;
                series.Name = member ? base + QStringLiteral(" - ") + categoryPath(member) : base;
                series.Node = member;
                series.SumInfoID = u.SumInfoID;
                series.Function = function;
                series.Points.resize(categories.size());
                for (size_t c = 0; c < categories.size(); ++c) {
                    // GetData2 takes the row before the column, so category and member trade
                    // places when the columns are the categories.
                    const TLabelNode* row = rowsAreCategories ? categories[c] : member;
                    const TLabelNode* col = rowsAreCategories ? member : categories[c];
                    double value = 0;
                    const bool has =
                        array.GetData2(row, col, u.SumInfoID, function, sstValue, value);
                    TkvChartPoint& p = series.Points[c];
                    p.Value = value;
                    // Both tests are needed: a cell may be absent, or present with NaN or an
                    // infinity, which would upset the comparisons and the colour scale.
                    p.HasValue = has && std::isfinite(value);
                }
                // The labels are made once, with the first series, since all series share the same
                // categories. If no series is built, FXLabels stays empty as well.
                if (FData.empty())
                    for (size_t c = 0; c < categories.size(); ++c)
                        FXLabels.push_back(
                            {categoryPath(categories[c]), static_cast<int>(c), categories[c]});
                FData.push_back(std::move(series));
            }
        }
    }
}

std::vector<int32_t> TKorvaneChart::sumIndexOf(int series, int position) const {
    // While a rebuild is pending the label pointers may no longer be valid, so they are not passed
    // to the grid. Callers take the empty result as no address and skip the handler.
    if (FUpdatePending || !gridReady() || series < 0 || series >= static_cast<int>(FData.size()))
        return {};
    if (position < 0 || position >= static_cast<int>(FCategoryNodes.size()))
        return {};
    const TLabelNode* category = FCategoryNodes[static_cast<size_t>(position)];
    const TLabelNode* member = FData[static_cast<size_t>(series)].Node;
    const bool rowsAreCategories = FUseDimension == kvcRows;
    return FGrid->RowColNodes2SumIndex(rowsAreCategories ? category : member,
                                       rowsAreCategories ? member : category);
}

// ---- Sorting ----

int TKorvaneChart::CompareLabels(const TkvXLabel& a, const TkvXLabel& b) const {
    int r = 0;
    switch (FSortType) {
    // Returns before the direction is applied, so the grid's order is never reversed by a
    // descending sort.
    case kvcGrid:
        return a.Position - b.Position;
    case kvcName:
        r = FCollator.compare(a.Text, b.Text);
        break;
    case kvcValue: {
        // A row that names no series leaves r at 0, and the categories fall back to build order.
        if (FRowSort < 0 || FRowSort >= static_cast<int>(FData.size()))
            break;
        const auto& points = FData[static_cast<size_t>(FRowSort)].Points;
        const TkvChartPoint& pa = points[static_cast<size_t>(a.Position)];
        const TkvChartPoint& pb = points[static_cast<size_t>(b.Position)];
        // A category without a value sorts after the others whichever the direction.
        if (pa.HasValue != pb.HasValue)
            return pa.HasValue ? -1 : 1;
        // With the values 5, none and 9, ascending order gives 5, 9, none and descending order
        // gives 9, 5, none, because the missing value was settled above, before the sign is
        // flipped.
        if (pa.HasValue)
            r = pa.Value < pb.Value ? -1 : (pa.Value > pb.Value ? 1 : 0);
        break;
    }
    }
    if (FDescendingSort)
        r = -r;
    // The tie break comes after the flip, so equal categories keep their build order in both
    // directions.
    return r != 0 ? r : a.Position - b.Position;
}

void TKorvaneChart::sortLabels() {
    // Set before each sort, so a changed default locale or case setting takes effect.
    // CompareLabels uses the collator as it was last set here.
    FCollator.setLocale(QLocale());
    FCollator.setCaseSensitivity(FCaseInsensitiveSort ? Qt::CaseInsensitive : Qt::CaseSensitive);
    std::stable_sort(
        FXLabels.begin(), FXLabels.end(),
        [this](const TkvXLabel& a, const TkvXLabel& b) { return CompareLabels(a, b) < 0; });
}

// A pending rebuild must come first, since Update resets the sort fields and would undo the
// request if it ran afterwards. For the same reason the order asked for lasts only until the next
// Refresh or Update.
void TKorvaneChart::SortOnDimension(bool descending, bool caseInsensitive, int row) {
    if (FUpdatePending) {
        Update();
        if (FData.empty())
            return;
    }
    if (FData.empty())
        return;
    FDescendingSort = descending;
    FCaseInsensitiveSort = caseInsensitive;
    FRowSort = row;
    sortLabels();
    draw();
}

// ---- Showing ----

void TKorvaneChart::markVisibility() {
    // A point competing for a place under a count filter, with the indexes needed to find it again
    // in FData.
    struct TCandidate {
        double Value;
        size_t Series;
        size_t Position;
    };
    std::vector<TCandidate> ranked;
    const bool counting = FFiltered && FFilter.Mode() != kvfValuesBounds;
    for (size_t s = 0; s < FData.size(); ++s) {
        auto& points = FData[s].Points;
        for (size_t i = 0; i < points.size(); ++i) {
            TkvChartPoint& p = points[i];
            // This rule comes before the filter, so a zero hidden by ShowZero never takes up one
            // of the ItemsCount places.
            p.Visible = p.HasValue && (p.Value != 0 || FShowZero);
            if (!p.Visible || !FFiltered)
                continue;
            // Both bounds are exclusive: with bounds 0 and 10, the values 0 and 10 are hidden and
            // 9.5 is shown.
            if (FFilter.Mode() == kvfValuesBounds)
                p.Visible = FFilter.MinValue() < p.Value && p.Value < FFilter.MaxValue();
            else
                ranked.push_back({p.Value, s, i});
        }
    }
    if (!counting)
        return;
    // The ItemsCount smallest (largest) values, an earlier point before a later equal one.
    const bool largest = FFilter.Mode() == kvfMaxValuesCount;
    // For the 2 smallest of 4, 7, 4, 2 in one series, the order is 2, the first 4, the second 4,
    // 7, so the second 4 and the 7 are hidden. Comparing series and position after the value
    // leaves no ties, which makes the result definite.
    const size_t keep = std::min(ranked.size(), static_cast<size_t>(FFilter.ItemsCount()));
    auto before = [largest](const TCandidate& a, const TCandidate& b) {
        if (a.Value != b.Value)
            return largest ? a.Value > b.Value : a.Value < b.Value;
        return a.Series != b.Series ? a.Series < b.Series : a.Position < b.Position;
    };
    // A full sort is not needed: nth_element puts the points to keep, in no particular order,
    // before index keep and the rest from there on. When every candidate fits, nothing has to be
    // hidden.
    if (keep < ranked.size()) {
        std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep),
                         ranked.end(), before);
        for (size_t k = keep; k < ranked.size(); ++k)
            FData[ranked[k].Series].Points[ranked[k].Position].Visible = false;
    }
}

void TKorvaneChart::colourPoints() {
    // Colours left from an earlier draw are reset, which also gives points without a value, or all
    // points under kvrDefault, the default colour.
    for (auto& series : FData)
        for (TkvChartPoint& p : series.Points)
            p.Color = clDefault;
    if (FColorSchemaDimension != kvrDefault && !FData.empty()) {
        const size_t categories = FData.front().Points.size();
        // Colours one range: the points Range yields, in order.
        auto colourRange = [&](const std::vector<TkvChartPoint*>& range) {
            bool seeded = false;
            double lo = 0, hi = 0;
            // Finds the lowest and highest value of the range. Without filtering, a zero hidden by
            // ShowZero still counts towards the scale.
            for (const TkvChartPoint* p : range) {
                if (!p->HasValue)
                    continue;
                if (!seeded) {
                    lo = hi = p->Value;
                    seeded = true;
                } else if (!FFiltered || p->Visible) {
                    lo = std::min(lo, p->Value);
                    hi = std::max(hi, p->Value);
                }
            }
            for (TkvChartPoint* p : range) {
                if (!p->HasValue)
                    continue;
                // Equal bounds would divide by zero below, so such a range gets one fixed colour.
                if (hi != lo) {
                    // For the values 10, 20 and 50, the 20 gives 10 / 40 = 0.25 with
                    // kvcHighestIsHot and 30 / 40 = 0.75 otherwise.
                    const double x = FColorSchema == kvcHighestIsHot ? (p->Value - lo) / (hi - lo)
                                                                     : (hi - p->Value) / (hi - lo);
                    p->Color = ChartHeatColor(x);
                } else {
                    p->Color = clRed;
                }
            }
        };
        // Holds pointers into FData, which stay valid because no series or point is added or
        // removed while colouring.
        std::vector<TkvChartPoint*> range;
        switch (FColorSchemaDimension) {
        case kvrRows:
            for (auto& series : FData) {
                range.clear();
                for (TkvChartPoint& p : series.Points)
                    range.push_back(&p);
                colourRange(range);
            }
            break;
        case kvrColumns:
            for (size_t c = 0; c < categories; ++c) {
                range.clear();
                for (auto& series : FData)
                    range.push_back(&series.Points[c]);
                colourRange(range);
            }
            break;
        default:
            for (auto& series : FData)
                for (TkvChartPoint& p : series.Points)
                    range.push_back(&p);
            colourRange(range);
            break;
        }
    }
    if (!OnGetColor && !OnColorRequest)
        return;
    for (size_t s = 0; s < FData.size(); ++s) {
        auto& points = FData[s].Points;
        for (size_t i = 0; i < points.size(); ++i) {
            TkvChartPoint& p = points[i];
            // Called for every point, including hidden ones and those without a value. It takes
            // precedence over OnColorRequest, and both start from the colour chosen by the schema.
            if (OnGetColor) {
                FItemArgs.Clear();
                FItemArgs.SeriesIndex = static_cast<int>(s);
                FItemArgs.ItemIndex = static_cast<int>(i);
                FItemArgs.Color = p.Color;
                FItemArgs.Visible = p.Visible;
                FItemArgs.Value = p.Value;
                OnGetColor(*this, FItemArgs);
                // Only the colour is read back; a change to Visible has no effect here, unlike in
                // OnDrawItem.
                p.Color = FItemArgs.Color;
            } else {
                const std::vector<int32_t> sumIndex =
                    sumIndexOf(static_cast<int>(s), static_cast<int>(i));
                if (!sumIndex.empty())
                    OnColorRequest(*this, sumIndex, p.Color);
            }
        }
    }
}

void TKorvaneChart::draw() {
    ++FDrawCount;
    BeginUpdate();
    RemoveAllSeries();
    FDrawnData.clear();
    FDrawnCategories.clear();
    QStringList texts;
    if (gridReady() && !FData.empty()) {
        markVisibility();
        colourPoints();
        const size_t categories = FData.front().Points.size();
        // Counts, for each category, the series that show a point there. Only filtering drops a
        // category with a count of 0; otherwise it keeps its place on the axis.
        std::vector<int> shown(categories, 0);
        for (const auto& series : FData)
            for (size_t c = 0; c < categories; ++c)
                shown[c] += series.Points[c].Visible ? 1 : 0;
        for (const TkvXLabel& label : FXLabels) {
            if (FFiltered && shown[static_cast<size_t>(label.Position)] == 0)
                continue;
            // Filled in label order, so this list holds the sorted order of the drawn categories
            // while its entries remain build positions.
            FDrawnCategories.push_back(label.Position);
            texts.append(label.Text);
        }
    }
    SetCategories(texts);
    // FDrawnCategories is also empty when the grid is not ready or there is no data, so then no
    // series is added.
    for (size_t s = 0; s < FData.size() && !FDrawnCategories.empty(); ++s) {
        const TkvChartDataSeries& data = FData[s];
        if (std::none_of(data.Points.begin(), data.Points.end(),
                         [](const TkvChartPoint& p) { return p.Visible; }))
            continue;
        TChartSeries& series = AddSeries(std::make_unique<TChartSeries>(FDefaultSeries, data.Name));
        series.SetMarksVisible(FMarksVisible);
        series.SetMarksStyle(FDefaultMarkStyle);
        // Skipped series make drawn and data indexes differ: if the second of three series shows
        // nothing, this list is 0, 2.
        FDrawnData.push_back(static_cast<int>(s));
        // Called after the default marks are set, so the handler can override them, and before the
        // series has any points.
        if (OnNewSeries)
            OnNewSeries(*this, series);
        // Each drawn category adds exactly one point or gap, which keeps the entries of every
        // series in line with the category texts.
        for (int position : FDrawnCategories) {
            const TkvChartPoint& p = data.Points[static_cast<size_t>(position)];
            bool visible = p.Visible;
            TColor color = p.Color;
            // The handler may hide a point or show one that markVisibility hid, such as a zero. It
            // is not asked about series that show no point, or about categories that were left
            // out.
            if (OnDrawItem) {
                FItemArgs.Clear();
                FItemArgs.SeriesIndex = static_cast<int>(s);
                FItemArgs.ItemIndex = position;
                FItemArgs.Color = color;
                FItemArgs.Visible = visible;
                FItemArgs.Value = p.Value;
                OnDrawItem(*this, FItemArgs);
                visible = FItemArgs.Visible;
                color = FItemArgs.Color;
            } else if (OnCanDrawItem) {
                const std::vector<int32_t> sumIndex = sumIndexOf(static_cast<int>(s), position);
                if (!sumIndex.empty())
                    OnCanDrawItem(*this, sumIndex, visible);
            }
            // A point without a value is never drawn, whatever the handlers say.
            if (visible && p.HasValue)
                series.AddPoint(p.Value, color);
            else
                series.AddGap();
        }
    }
    // Horizontal bars run along the bottom axis, so the value and category titles change sides.
    if (FDefaultSeries == csHorBar) {
        SetAxisTitle(TAxisSide::Bottom, SummaryNames());
        SetAxisTitle(TAxisSide::Left, FDimensionName);
    } else if (FDefaultSeries != csPie && gridReady()) {
        SetAxisTitle(TAxisSide::Bottom, FDimensionName);
        SetAxisTitle(TAxisSide::Left, SummaryNames());
    }
    EndUpdate();
}

// ---- Operations ----

void TKorvaneChart::Update() {
    if (FUpdating)
        return;
    {
        TUpdating updating(FUpdating);
        // Cleared before building and drawing, because sumIndexOf returns nothing while it is set
        // and the handlers called from draw would get no cell address. A grid change arriving
        // during the work sets it again and is not lost.
        FUpdatePending = false;
        buildData();
        // Every rebuild drops an order set by SortOnDimension; a value sort goes back to comparing
        // the first series.
        FDescendingSort = false;
        FCaseInsensitiveSort = true;
        FRowSort = 0;
        sortLabels();
        draw();
    }
}

void TKorvaneChart::Refresh() {
    // The data may refer to labels that are gone, so it is rebuilt instead of redrawn; Update
    // sorts and draws as well.
    if (FUpdatePending) {
        Update();
        return;
    }
    FDescendingSort = false;
    FCaseInsensitiveSort = true;
    FRowSort = 0;
    sortLabels();
    draw();
}

} // namespace kv
