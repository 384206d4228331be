/*
 * Turns small tables of values into facts, loads them into an in-memory table, a cube and a grid
 * bound to it, and reduces what a chart draws to plain numbers and texts. Facts go from CellFacts
 * into TChartCube, which keeps them so that Sum can work out expected totals without asking the
 * cube. A chart whose rebuild is still queued has to be flushed with FlushEvents before its series
 * are read.
 */
#include "support/chartfixture.h"

#include "common/testcube.h"
#include "engine/summarysettings.h"
#include "view/dimensionstate.h"
#include "view/pivotlabels.h"

#include <QCoreApplication>
#include <QEvent>

#include <cmath>
#include <limits>

namespace kv::test {

std::vector<TFact> CellFacts(const QStringList& rows, const QStringList& cols,
                             const std::vector<std::vector<std::optional<double>>>& values) {
    // Values needs an entry for each pair of row and column, as the indexes are not checked. An
    // empty optional gives no fact, while 0.0 gives a fact with Amount 0.
    std::vector<TFact> facts;
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < cols.size(); ++c)
            if (const std::optional<double>& v = values[size_t(r)][size_t(c)])
                facts.push_back({rows[r], QStringLiteral("A"), cols[c], *v, 1});
    return facts;
}

TChartCube::TChartCube(std::vector<TFact> facts, bool bothSummaries) : Facts(std::move(facts)) {
    // The parameter is already moved from here, so the rows are built from the member.
    std::vector<std::vector<QVariant>> rows;
    for (const TFact& f : Facts)
        rows.push_back({f.Region, f.Channel, f.Year, f.Amount, f.Qty});
    Table = std::make_unique<TTestTable>(QStringLiteral("facts"),
                                         std::vector<TTestTable::TColumn>{{"Region", ftWideString},
                                                                          {"Channel", ftWideString},
                                                                          {"Year", ftWideString},
                                                                          {"Amount", ftFloat},
                                                                          {"Qty", ftFloat}},
                                         std::move(rows));
    BuildCube(Cube, *Table, [](TCustomKorvane& c) {
        c.DefineFieldAsDimension("Region", QStringLiteral("Регион"), dgRow);
        c.DefineFieldAsDimension("Year", QStringLiteral("Год"), dgCol);
        c.DefineFieldAsDimension("Channel", QStringLiteral("Канал"), dgPage);
        c.DefineFieldAsSummary("Amount");
        c.DefineFieldAsSummary("Qty");
    });
    Grid.SetCube(&Cube);
    // Qty stays a summary of the cube and is only hidden in this grid.
    if (!bothSummaries)
        if (TSummaryInfo* qty = Grid.SummarySettings().FindFieldName(QStringLiteral("Qty")))
            qty->SetVisible(false);
}

TDimensionState& TChartCube::State(const char* field) {
    // The field must be one of the cube's dimensions: the lookup's result is dereferenced at once.
    return *Grid.DimensionStates().FindFieldName(QString::fromLatin1(field));
}

int TChartCube::DimID(const char* field) {
    return State(field).DimID();
}

double TChartCube::Sum(const QString& region, const QString& year, const QString& channel) const {
    double sum = 0;
    for (const TFact& f : Facts)
        if ((region.isEmpty() || f.Region == region) && (year.isEmpty() || f.Year == year) &&
            (channel.isEmpty() || f.Channel == channel))
            sum += f.Amount;
    return sum;
}

void FlushEvents() {
    // The null receiver means every object; posted events of other types stay in the queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

std::vector<double> ShownValues(const TChartSeries& series) {
    std::vector<double> values;
    // A gap keeps its place, so index i is still point i. Test it with std::isnan, since NaN
    // compares unequal even to itself.
    for (const TSeriesPoint& p : series.Points())
        values.push_back(p.Gap ? std::numeric_limits<double>::quiet_NaN() : p.Value);
    return values;
}

QStringList LeafTexts(const std::vector<TLabelNode*>& leaves) {
    QStringList texts;
    for (const TLabelNode* node : leaves) {
        if (node->IsSubTotal())
            continue;
        QStringList parts;
        // Climbs from the leaf to the root and prepends, so a leaf "Q1" under "2020" reads "2020 /
        // Q1".
        for (const TLabelNode* n = node; n; n = n->Parent())
            parts.prepend(n->LabelText());
        texts.append(parts.join(QStringLiteral(" / ")));
    }
    return texts;
}

int InkPixels(const QImage& image) {
    int ink = 0;
    // The mask drops alpha, so a fully transparent black pixel counts as ink.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
    return ink;
}

} // namespace kv::test
