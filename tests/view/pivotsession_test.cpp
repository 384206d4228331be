// A user's session on the sales cube through the grid's own operations: the view saved as a
// named state comes back cell for cell after everything was changed, through the state list
// and through a grid-state file, also into a cube that lost a dimension; damaged files change
// nothing.

#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "support/viewfixture.h"
#include "view/gridstatefile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QStringList>

#include <cmath>

using namespace kv;
using namespace kv::test;

namespace {

constexpr int kRegion = 0, kProduct = 1, kCity = 2;

// Everything an exporter reads of one cell, as text.
QStringList snapshot(TGridInfo& grid) {
    QStringList out;
    const auto s = grid.BuildExportStructure();
    if (!s)
        return out;
    out << QString("%1x%2 fixed %3,%4")
               .arg(s->Width())
               .arg(s->Height())
               .arg(s->FixedCols())
               .arg(s->FixedRows());
    for (int y = 0; y < s->Height(); ++y)
        for (int x = 0; x < s->Width(); ++x) {
            const TExportNode& n = s->GetItem(x, y);
            out << QString("%1,%2 %3 t%4 %5x%6 '%7' %8")
                       .arg(x)
                       .arg(y)
                       .arg(n.Dummy ? "dummy" : "-")
                       .arg(n.NodeType)
                       .arg(n.ColSpan)
                       .arg(n.RowSpan)
                       .arg(n.ValueString)
                       .arg(n.Empty ? QString("empty") : QString::number(n.Data, 'g', 17));
        }
    return out;
}

QStringList names(const std::vector<int>& ids, const TGridInfo& grid) {
    QStringList out;
    for (int id : ids)
        out << grid.GetDimensionName(id);
    return out;
}

TLabelNode* label(const TLabelNodes& list, const QString& text) {
    TLabelNode* node = FindLabel(list, text);
    EXPECT_TRUE(node) << text.toStdString();
    return node;
}

// Move, swap, drill, hide, group and a few settings, through the operations a user triggers.
void playSession(TSalesGrid& g) {
    TGridInfo& grid = g.grid;
    const int group = g.State(kRegion).AddGroup("Две стороны");
    grid.MoveToGroup(label(grid.RowLabelNodes(), "East"), group);
    grid.MoveToGroup(label(grid.RowLabelNodes(), "West"), group);
    grid.MoveDim(kCity, dgRow, 0);    // rows City, Region; columns Product
    grid.SwapDims(kRegion, kProduct); // rows City, Product; columns Region
    grid.DrillDown(label(grid.RowLabelNodes(), "North"), true);
    grid.DrillDown(label(grid.RowLabelNodes(), "Aachen"), false);
    grid.DrillDown(label(grid.RowLabelNodes(), "South"), true);
    grid.HideThisMember(label(grid.ColLabelNodes(), "North"));
    grid.DrillDown(label(grid.ColLabelNodes(), "Две стороны"), true);
    TSummaryInfo& qty = *grid.SummarySettings().FindFieldName("Qty");
    qty.GetFunctions(stMax).SubFunction(sstValue).SetVisible(true);
    grid.SetLabelNodeComment(label(grid.RowLabelNodes(), "Cork"), "порт");
    grid.SetSortedColumn(0, soDescending);
}

// Everything else: other areas, every member shown, groups gone, other settings.
void changeEverything(TSalesGrid& g) {
    TGridInfo& grid = g.grid;
    grid.SetAreas({kRegion}, {kCity}, {kProduct});
    grid.ShowAllMembers(&g.State(kRegion));
    g.State(kRegion).DeleteGroup(QString("Две стороны"));
    TSummaryInfo& qty = *grid.SummarySettings().FindFieldName("Qty");
    qty.GetFunctions(stMax).SubFunction(sstValue).SetVisible(false);
    qty.SetVisible(false);
    grid.SetLabelNodeComment(grid.RowLabelNodes()[0], "другое");
    grid.ExpandAllNodes(&g.State(kRegion));
    grid.SetSortedColumn(0, soAscending);
}

QByteArray saveGrid(const TGridInfo& grid, uint32_t content, bool compressed = true) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (compressed)
        grid.SaveToStream(buffer, content, true);
    else
        grid.SaveUncompressed(buffer, content, true);
    return buffer.data();
}

// The error text of loading Bytes into Grid; empty when it loads.
QString loadGrid(TGridInfo& grid, const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        grid.LoadFromStream(buffer, nullptr, rmRestoreHidden);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

constexpr uint32_t kViews = gscPivotStates | gscCurrentState | gscFunctionDefs | gscSubFunctionDefs;

} // namespace

TEST(PivotSession, ASavedStateComesBackCellForCell) {
    TSalesGrid g;
    TGridInfo& grid = g.grid;
    playSession(g);
    ASSERT_EQ(names(grid.RowDimIDs(), grid), (QStringList{"City", "Product"}));
    ASSERT_EQ(names(grid.ColDimIDs(), grid), (QStringList{"Region"}));
    const QStringList saved = snapshot(grid);
    ASSERT_GT(saved.size(), 20);
    QStringList told;
    grid.OnSavePivotState = [&](TGridInfo&, const QString& name) { told << "save " + name; };
    grid.OnDeletePivotState = [&](TGridInfo&, const QString& name) { told << "delete " + name; };
    grid.SaveCurrentPivotState("Вид А", smSaveAll);

    changeEverything(g);
    ASSERT_NE(snapshot(grid), saved);
    grid.SaveCurrentPivotState("вид б", smSaveAll);
    const QStringList other = snapshot(grid);

    TEventRecorder recorder;
    grid.AddLinkedControl(&recorder);
    recorder.Events.clear();
    ASSERT_TRUE(grid.RestorePivotState("ВИД А", rmRestoreHidden));
    EXPECT_EQ(recorder.Events, std::vector<uint32_t>{gePivotStateChange});
    EXPECT_EQ(grid.CurrentPivotStateName(), "Вид А");
    EXPECT_EQ(snapshot(grid), saved);

    // The other state by the name property; an unknown name changes nothing.
    grid.SetCurrentPivotStateName("Вид Б");
    EXPECT_EQ(grid.CurrentPivotStateName(), "вид б");
    EXPECT_EQ(snapshot(grid), other);
    grid.SetCurrentPivotStateName("нет такого");
    EXPECT_EQ(grid.CurrentPivotStateName(), "вид б");
    EXPECT_FALSE(grid.RestorePivotState("нет такого", rmRestoreHidden));
    EXPECT_EQ(snapshot(grid), other);

    // Saving under a known name reuses the state; deleting the current one clears the name.
    grid.SaveCurrentPivotState("ВИД Б", smSaveAll);
    EXPECT_EQ(grid.PivotStates().Count(), 2);
    EXPECT_EQ(grid.CurrentPivotStateName(), "вид б");
    EXPECT_TRUE(grid.DeletePivotState("ВИД Б"));
    EXPECT_TRUE(grid.CurrentPivotStateName().isEmpty());
    EXPECT_EQ(grid.CurrentPivotState(), nullptr);
    EXPECT_FALSE(grid.DeletePivotState("вид б"));
    EXPECT_EQ(told, (QStringList{"save Вид А", "save вид б", "save вид б", "delete ВИД Б"}));

    // A state owned by the caller restores the same way.
    grid.RestorePivotState(grid.PivotStates().State("вид а"), rmRestoreHidden);
    const std::unique_ptr<TPivotState> copy = grid.CreateCurrentPivotState(smSaveHiddenOnly);
    changeEverything(g);
    grid.RestorePivotState(copy.get(), rmRestoreHidden);
    EXPECT_EQ(snapshot(grid), saved);

    // The list goes with the cube.
    g.cube.SetActive(false);
    EXPECT_EQ(grid.PivotStates().Count(), 0);
}

TEST(PivotSession, EverySaveModeWithEveryRestoreMode) {
    // West hidden when the state is saved; East hidden, West shown when it is restored.
    struct TCase {
        TMembersSaveMode Save;
        TMembersRestoreMode Restore;
        QStringList Visible;
    } cases[] = {
        {smSaveAll, rmRestoreHidden, {"East", "North"}},
        {smSaveAll, rmRestoreVisible, {"East", "North"}},
        {smSaveHiddenOnly, rmRestoreHidden, {"East", "North"}},
        {smSaveHiddenOnly, rmRestoreVisible, {}}, // only hidden members were kept
        {smSaveVisibleOnly, rmRestoreHidden, {"East", "North", "West"}},
        {smSaveVisibleOnly, rmRestoreVisible, {"East", "North"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QString("save %1 restore %2").arg(c.Save).arg(c.Restore).toStdString());
        TSalesGrid g;
        TDimensionState& region = g.State(kRegion);
        g.grid.HideThisMember(label(g.grid.RowLabelNodes(), "West"));
        g.grid.SaveCurrentPivotState("A", c.Save);
        g.grid.ShowAllMembers(&region);
        g.grid.HideThisMember(label(g.grid.RowLabelNodes(), "East"));
        ASSERT_TRUE(g.grid.RestorePivotState("A", c.Restore));
        QStringList visible;
        for (int m = 0; m < region.MemberCount(); ++m)
            if (region.GetVisible(m) && !region.GetIsGroup(m))
                visible << region.GetCaption(m);
        visible.sort();
        EXPECT_EQ(visible, c.Visible);
    }
}

TEST(PivotSession, GridStateFilesRoundTripByteForByte) {
    TSalesGrid g;
    playSession(g);
    g.grid.SaveCurrentPivotState("A", smSaveAll);
    const QStringList saved = snapshot(g.grid);
    // The cell grid's column widths travel with every saved view, the current one too.
    g.grid.OnSaveColumnWidths = [&](const TGridInfo&, std::vector<int32_t>& w) { w = {40, 72}; };
    g.grid.SaveCurrentPivotState("B", smSaveHiddenOnly);

    for (uint32_t content : {kViews, kViews | gscCube}) {
        SCOPED_TRACE(content);
        const QByteArray bytes = saveGrid(g.grid, content);
        // Into another grid: over a copy of the cube, or over an empty cube that the file
        // brings along.
        TSalesGrid copy;
        TCustomKorvane empty;
        TGridInfo fresh;
        fresh.SetCube(&empty);
        TGridInfo& target = (content & gscCube) ? fresh : copy.grid;
        changeEverything(copy);
        // A cell grid that keeps the widths it is given.
        std::vector<int32_t> widths{-1};
        target.OnRestoreColumnWidths = [&](TGridInfo&, const std::vector<int32_t>& w) {
            widths = w;
        };
        target.OnSaveColumnWidths = [&](const TGridInfo&, std::vector<int32_t>& w) { w = widths; };
        ASSERT_EQ(loadGrid(target, bytes), QString());
        EXPECT_EQ(widths, (std::vector<int32_t>{40, 72}));
        EXPECT_EQ(snapshot(target), saved);
        EXPECT_EQ(target.PivotStates().Names(), (std::vector<QString>{"A", "B"}));
        EXPECT_EQ(saveGrid(target, content), bytes);
        EXPECT_EQ(saveGrid(target, content, false), saveGrid(g.grid, content, false));
        widths.clear();
        ASSERT_TRUE(target.RestorePivotState("b", rmRestoreHidden));
        EXPECT_EQ(widths, (std::vector<int32_t>{40, 72}));
    }
    // Content 0 writes nothing.
    EXPECT_TRUE(saveGrid(g.grid, 0).isEmpty());
}

TEST(PivotSession, AFileOfARemovedDimensionRestoresWithoutIt) {
    TSalesGrid g;
    playSession(g);
    g.grid.SaveCurrentPivotState("A", smSaveAll);
    const QByteArray bytes = saveGrid(g.grid, kViews);

    // The same facts, built without Product.
    auto facts = MakeSalesFacts();
    auto cities = MakeCityTable();
    TCustomKorvane cube;
    BuildCube(cube, *facts, [&](TCustomKorvane& c) {
        c.DefineFieldAsDimension("Region", "Регион", dgRow);
        c.DefineFieldAsDimension("City", "Город", dgPage, cities.get(), "Id", "Parent", "Name",
                                 {"Name"});
        c.DefineFieldAsSummary("Amount");
        c.DefineFieldAsSummary("Qty");
    });
    TGridInfo grid;
    grid.SetCube(&cube);
    ASSERT_EQ(loadGrid(grid, bytes), QString());
    EXPECT_EQ(names(grid.RowDimIDs(), grid), (QStringList{"City"}));
    EXPECT_EQ(names(grid.ColDimIDs(), grid), (QStringList{"Region"}));
    EXPECT_TRUE(grid.PageDimIDs().empty());
    // What the old view set of the remaining dimensions is there: North open (City's ID is
    // another in this cube), the hidden region hidden, the group in place.
    TLabelNode* north = FindLabel(grid.RowLabelNodes(), "North");
    ASSERT_TRUE(north);
    EXPECT_TRUE(north->HierExpanded());
    const TDimensionState& region = *grid.DimensionStates().FindFieldName("Region");
    EXPECT_FALSE(region.GetVisible(region.FindMember("North")));
    EXPECT_EQ(TreeText(region), "North,[Прочие],[Две стороны](East,West)");
    EXPECT_EQ(grid.PivotStates().Count(), 1);
    ASSERT_TRUE(grid.RestorePivotState("A", rmRestoreHidden));
    EXPECT_EQ(names(grid.RowDimIDs(), grid), (QStringList{"City"}));
}

TEST(PivotSession, DamagedFilesLeaveTheGridAsItWas) {
    TSalesGrid source;
    playSession(source);
    source.grid.SaveCurrentPivotState("A", smSaveAll);
    const QByteArray bytes = saveGrid(source.grid, kViews, false);

    TSalesGrid g;
    g.grid.SaveCurrentPivotState("mine", smSaveAll);
    const QStringList before = snapshot(g.grid);
    auto unchanged = [&]() {
        return snapshot(g.grid) == before &&
               g.grid.PivotStates().Names() == std::vector<QString>{"mine"} &&
               g.grid.CurrentPivotStateName() == "mine";
    };
    const QString format = GetMessageText(kvInvalidStreamFormat);
    // The reader's own tests cut at every offset; here a spread of them through the body.
    const qsizetype step = bytes.size() / 23 + 1;
    for (qsizetype cut = 0; cut < bytes.size(); cut += step) {
        ASSERT_EQ(loadGrid(g.grid, bytes.left(cut)), format) << "cut at " << cut;
        ASSERT_TRUE(unchanged()) << "cut at " << cut;
    }
    // Flipped bytes either load or are refused with a catalogue text, and a refusal changes
    // nothing.
    int refused = 0;
    for (qsizetype at = 12; at < bytes.size(); at += step) {
        QByteArray damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        TSalesGrid target;
        target.grid.SaveCurrentPivotState("mine", smSaveAll);
        const QStringList was = snapshot(target.grid);
        const QString error = loadGrid(target.grid, damaged);
        if (error.isEmpty())
            continue;
        ++refused;
        EXPECT_EQ(snapshot(target.grid), was) << "flip at " << at << ": " << error.toStdString();
        EXPECT_EQ(target.grid.PivotStates().Names(), std::vector<QString>{"mine"});
    }
    EXPECT_GT(refused, 0);
    // A good load afterwards still works.
    EXPECT_EQ(loadGrid(g.grid, bytes), QString());
    EXPECT_EQ(g.grid.PivotStates().Names(), std::vector<QString>{"A"});
}

TEST(PivotSession, AViewBeyondTheLimitsOfThisCubeIsRefusedWithNothingChanged) {
    // 24 rows of 4 members and the default group fit below 2^63; of 5 members they do not.
    std::vector<int> rows;
    for (int d = 0; d < 24; ++d)
        rows.push_back(d);
    TWideCube source(25, 4);
    source.grid.SetAreas(rows, {}, {24});
    source.grid.SaveCurrentPivotState("wide", smSaveAll);
    const QByteArray bytes = saveGrid(source.grid, kViews);

    TWideCube target(25, 5);
    target.grid.SaveCurrentPivotState("mine", smSaveAll);
    target.grid.DefineCustomFunction("Своя");
    const QStringList before = snapshot(target.grid);
    const int functions = target.grid.FunctionDefs().Count();
    EXPECT_EQ(loadGrid(target.grid, bytes), GetMessageText(kvecTooLargeActiveCapacity));
    EXPECT_TRUE(target.cube.Active());
    EXPECT_EQ(snapshot(target.grid), before);
    EXPECT_EQ(target.grid.PivotStates().Names(), std::vector<QString>{"mine"});
    EXPECT_EQ(target.grid.FunctionDefs().Count(), functions);
    EXPECT_EQ(target.grid.ChangeCount(), 0);
}

TEST(PivotSession, InitPivotStateLoadsTheHandedOverStream) {
    TSalesGrid source;
    playSession(source);
    const QStringList saved = snapshot(source.grid);
    const QByteArray bytes = saveGrid(source.grid, gscCurrentState);

    TGridInfo grid;
    TEventRecorder recorder;
    grid.AddLinkedControl(&recorder);
    grid.OnInitPivotState = [&](TGridInfo&, TInitPivotStateArgs& args) {
        auto stream = std::make_unique<QBuffer>();
        stream->setData(bytes);
        stream->open(QIODevice::ReadOnly);
        args.SetStream(std::move(stream));
    };
    grid.SetCube(&source.cube);
    // The control loads when the event arrives.
    EXPECT_NE(std::find(recorder.Events.begin(), recorder.Events.end(), geInitPivotState),
              recorder.Events.end());
    EXPECT_TRUE(grid.LoadInitPivotState());
    EXPECT_EQ(snapshot(grid), saved);
    EXPECT_FALSE(grid.LoadInitPivotState()); // handed over once

    // A handler that leaves no stream: no event.
    grid.OnInitPivotState = [](TGridInfo&, TInitPivotStateArgs&) {};
    recorder.Events.clear();
    grid.SetCube(nullptr);
    grid.SetCube(&source.cube);
    EXPECT_EQ(std::find(recorder.Events.begin(), recorder.Events.end(), geInitPivotState),
              recorder.Events.end());
    EXPECT_FALSE(grid.LoadInitPivotState());
}
