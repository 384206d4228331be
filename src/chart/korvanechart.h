#pragma once
// The pivot chart: the values of a pivot grid drawn as a chart. The members of one pivot axis
// become the categories, the members of the other axis, crossed with every shown summary and
// aggregate function, become the series.
//
// Data. Categories are the visible leaf labels of the category axis (rows with kvcRows, columns
// with kvcColumns) in the pivot's order, every total label left out; a label under expanded
// parents is named by its path ("Центр / Москва"). The series members are the visible leaf
// labels of the other axis, totals left out — or, with TotalDimension, only that axis' grand
// total (its total label, or the whole axis when it shows none). An axis without labels gives
// one series (or one category) over its total. For each summary used (the chart summaries, or
// every summary of the grid when there are none) that is visible, each aggregate function
// visible for it (only the sum for a calculated summary) and listed by its chart summary, and
// each series member, one series named "Summary (Function)" or "Summary (Function) - Member"
// reads one plain value (no sub-function) per category from the grid's summary array. A cell
// without a value, and NaN or an infinity, is a point that is never shown.
//
// Showing. Refresh sorts the categories (ascending, without regard to case), marks which points
// are shown (a value of exactly 0 only with ShowZero; when Filtered, only values strictly
// between the bounds, or the ItemsCount smallest / largest of all series together, earlier
// points winning ties), colours them (the heat colour of each point within its series,
// category or the whole chart; red when all are equal) and draws: one chart series per data
// series that shows a point, in data order, its hidden points as gaps; a category no series
// shows is left out when Filtered.
//
// Following the grid. The chart is a linked listener of the grid's TGridInfo. The grid tells
// its listeners inside EndChange; the chart only notes what is needed and rebuilds through the
// Qt event loop once the change is complete (several changes in one turn of the loop rebuild
// once). Every change of the pivot rebuilds, except a comment change, and a change of sorting
// only when the categories follow the grid's order. The chart unlinks itself when it is
// destroyed or bound to another grid; the grid must outlive the link.

#include "chart/chartfilter.h"
#include "chart/chartwidget.h"
#include "view/pivotcore.h"

#include <QCollator>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TLabelNode;

// A point of the chart's data: its value, colour and whether it is shown.
struct TkvChartPoint {
    double Value = 0;
    TColor Color = clDefault;
    bool Visible = true;
    // The cell has a finite value; a point without one is never shown.
    bool HasValue = true;
};

struct TkvChartDataSeries {
    QString Name;
    // One per category, in build order (indexed by a label's Position).
    std::vector<TkvChartPoint> Points;
    // The series member's label (nullptr: the axis total), valid until the grid's next change.
    const TLabelNode* Node = nullptr;
    int SumInfoID = -1;
    TFunction Function = stSum;
};

struct TkvXLabel {
    QString Text;
    // Build position: the index of its points in every series.
    int Position = 0;
    // The category's label (nullptr: the axis total), valid until the grid's next change.
    const TLabelNode* Node = nullptr;
};

// Arguments of OnGetColor and OnDrawItem; one object per chart, reused.
class TChartEventArgs : public TEventArgs {
public:
    TChartEventArgs() { Clear(); }
    void Clear() override {
        SeriesIndex = 0;
        ItemIndex = 0;
        Color = 0;
        Visible = true;
        Value = 0;
    }
    int SeriesIndex;
    int ItemIndex;
    TColor Color;
    bool Visible;
    double Value;
};

class TKorvaneChart : public TChartWidget, public IGridInfoListener, private IChartSummariesOwner {
    Q_OBJECT
public:
    explicit TKorvaneChart(QWidget* parent = nullptr);
    ~TKorvaneChart() override;

    // ---- The grid ----
    // The pivot layout the chart follows. Setting unlinks from the old one and links to the new
    // one (which queues a rebuild); nullptr clears the chart at once.
    TGridInfo* KorvaneGrid() const { return FGrid; }
    void SetKorvaneGrid(TGridInfo* grid);
    void GridInfoChanged(TGridInfo& sender, uint32_t eventAndFlags) override;
    // A rebuild is queued (the data is older than the grid).
    bool UpdatePending() const { return FUpdatePending; }

    // ---- Properties (a change applies at once) ----
    TkvSeries DefaultSeries() const { return FDefaultSeries; }
    void SetDefaultSeries(TkvSeries value);
    TkvChartFilter& Filter() { return FFilter; }
    const TkvChartFilter& Filter() const { return FFilter; }
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool value);
    bool ShowZero() const { return FShowZero; }
    void SetShowZero(bool value);
    TkvDimensionType UseDimension() const { return FUseDimension; }
    void SetUseDimension(TkvDimensionType value);
    bool TotalDimension() const { return FTotalDimension; }
    void SetTotalDimension(bool value);
    TkvcSortType SortType() const { return FSortType; }
    void SetSortType(TkvcSortType value);
    // Marks of every series drawn now and later.
    bool MarksVisible() const { return FMarksVisible; }
    void SetMarksVisible(bool value);
    TSeriesMarksStyle DefaultMarkStyle() const { return FDefaultMarkStyle; }
    void SetDefaultMarkStyle(TSeriesMarksStyle value);
    TkvcColorSchema ColorSchema() const { return FColorSchema; }
    void SetColorSchema(TkvcColorSchema value);
    TkvRangeType ColorSchemaDimension() const { return FColorSchemaDimension; }
    void SetColorSchemaDimension(TkvRangeType value);
    // The first chart summary's name (empty without one). Setting a name not yet listed adds
    // it (by name only while there is no grid) and rebuilds.
    QString ControlSummaryName() const;
    void SetControlSummaryName(const QString& name);
    TkvChartSummaries& Summaries() { return FSummaries; }

    // ---- Events ----
    // Cell address: TGridInfo::RowColNodes2SumIndex of the point's row and column labels.
    std::function<void(TKorvaneChart&, const std::vector<int32_t>& sumIndex, TColor& color)>
        OnColorRequest;
    std::function<void(TKorvaneChart&, const std::vector<int32_t>& sumIndex, bool& visible)>
        OnCanDrawItem;
    std::function<void(TKorvaneChart&, TChartSeries& series)> OnNewSeries;
    // Instead of OnColorRequest / OnCanDrawItem when assigned; SeriesIndex and ItemIndex are
    // positions in the data (a point's category by its build position).
    std::function<void(TKorvaneChart&, TChartEventArgs& args)> OnGetColor;
    std::function<void(TKorvaneChart&, TChartEventArgs& args)> OnDrawItem;

    // ---- Operations ----
    // Sorts the categories by SortType (descending and case-insensitive as asked; Row is the
    // series whose values a value sort compares) and draws. Nothing without data.
    void SortOnDimension(bool descending, bool caseInsensitive, int row);
    // Builds the data from the grid, then Refresh. Not re-entered while it runs.
    void Update();
    // Sorts ascending without regard to case, marks, colours and draws the data there is.
    void Refresh();
    void RebuildChart() { Refresh(); }
    // Order of two categories under the current sort: negative, 0 or positive; ties keep the
    // build order.
    virtual int CompareLabels(const TkvXLabel& a, const TkvXLabel& b) const;

    // ---- The data (for hosts and tests) ----
    const std::vector<TkvChartDataSeries>& Data() const { return FData; }
    // In the current sort order.
    const std::vector<TkvXLabel>& XLabels() const { return FXLabels; }
    // The display name of the first dimension on the category axis.
    const QString& DimensionName() const { return FDimensionName; }
    // The summary names the value axis is titled with, joined by ", ".
    QString SummaryNames() const;
    // The data series each drawn series shows (its index in Data()).
    const std::vector<int>& DrawnData() const { return FDrawnData; }
    // The category positions drawn, in order.
    const std::vector<int>& DrawnCategories() const { return FDrawnCategories; }
    // Counts the drawings: the chart series are new after each one.
    int DrawCount() const { return FDrawCount; }

private:
    TGridInfo* SummariesGrid() const override { return FGrid; }
    void SummariesChanged() override;
    void queueUpdate();
    void buildData();
    void sortLabels();
    void markVisibility();
    void colourPoints();
    void draw();
    bool gridReady() const;
    // The cell address of a point; empty when the labels are no longer valid.
    std::vector<int32_t> sumIndexOf(int series, int position) const;
    QString categoryPath(const TLabelNode* node) const;

    TGridInfo* FGrid = nullptr;
    TkvChartSummaries FSummaries{this};
    TkvChartFilter FFilter;
    bool FFiltered = false;
    bool FShowZero = false;
    std::vector<TkvChartDataSeries> FData;
    std::vector<TkvXLabel> FXLabels;
    // The category labels by build position.
    std::vector<const TLabelNode*> FCategoryNodes;
    TkvcColorSchema FColorSchema = kvcHighestIsHot;
    TkvRangeType FColorSchemaDimension = kvrRows;
    TkvcSortType FSortType = kvcGrid;
    TkvDimensionType FUseDimension = kvcRows;
    bool FTotalDimension = false;
    TkvSeries FDefaultSeries = csBar;
    QString FDimensionName;
    bool FCaseInsensitiveSort = true;
    bool FDescendingSort = false;
    int FRowSort = 0;
    QCollator FCollator;
    bool FMarksVisible = true;
    TSeriesMarksStyle FDefaultMarkStyle = smsValue;
    TChartEventArgs FItemArgs;
    bool FUpdating = false;
    bool FUpdatePending = false;
    bool FUpdatePosted = false;
    std::vector<int> FDrawnData;
    std::vector<int> FDrawnCategories;
    int FDrawCount = 0;
};

} // namespace kv
