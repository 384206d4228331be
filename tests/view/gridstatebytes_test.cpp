// The bytes of grid-state files that carry their cube, and of the cube files of the same cubes,
// against files kept in tests/view/data: the cube block a grid-state file embeds must stay the
// cube file's cube object byte for byte, with and without its fact table, whoever writes it.
// A kept file read back into a fresh grid and saved again gives the same bytes.
//
// VELMORA_WRITE_GRIDSTATE_BYTES=1 rewrites the kept files instead (only on purpose: a change of
// the file format).

#include "support/viewfixture.h"
#include "view/gridstatefile.h"

#include "foundation/exceptions.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

constexpr uint32_t kEverything =
    gscCube | gscPivotStates | gscCurrentState | gscFunctionDefs | gscSubFunctionDefs;

QString keptFile(const QString& name) {
    return QStringLiteral(VELMORA_SOURCE_DIR "/tests/view/data/") + name;
}

bool rewriting() {
    return qEnvironmentVariableIntValue("VELMORA_WRITE_GRIDSTATE_BYTES") == 1;
}

// Compares Bytes with the kept file Name (or rewrites it).
void expectKept(const QString& name, const QByteArray& bytes) {
    QFile file(keptFile(name));
    if (rewriting()) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray kept = file.readAll();
    ASSERT_EQ(bytes.size(), kept.size()) << name.toStdString();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], kept[i]) << name.toStdString() << ": first difference at byte " << i;
}

QByteArray keptBytes(const QString& name) {
    QFile file(keptFile(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray saveState(const TGridInfo& grid, const TPivotStates& states, uint32_t content,
                     bool saveFactTable) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    SaveGridStateUncompressed(grid, &states, buffer, content, saveFactTable, "host");
    return bytes;
}

QByteArray saveCube(const TCustomKorvane& cube) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    cube.SaveUncompressed(buffer, "host");
    return bytes;
}

// The sales grid with a view worth saving: areas moved, a hidden member, renamed definitions,
// an expanded label, a comment and two named states.
struct TSalesView {
    TSalesView() {
        g.grid.SetAreas({0, 2}, {1}, {});
        TDimensionState& region = g.State(0);
        region.SetVisible(region.FindMember("West"), false);
        g.grid.FunctionDefs()[0].fDisplayName = "Всего";
        g.grid.SubFunctionDefs()[1].fUserAllowed = !g.grid.SubFunctionDefs()[1].fUserAllowed;
        g.grid.DrillDown(FindLabel(g.grid.RowLabelNodes(), "East"), false);
        g.grid.SetDataCellComment(0, 0, "заметка");
        states.Add("Первое").SaveState(g.grid, smSaveAll);
        states.Add("Второе").SaveState(g.grid, smSaveVisibleOnly);
    }
    TSalesGrid g;
    TPivotStates states;
};

// A cube with a range-based dimension, whose per-fact arrays a cube block without facts drops.
struct TRangeView {
    TRangeView() {
        BuildCube(cube, *facts, [](TCustomKorvane& c) {
            c.DefineFieldAsDimension("Region", "Регион", dgRow);
            c.DefineFieldAsDimension("Price", "Цена", dgCol, tmEqualRange, 2);
            c.DefineFieldAsSummary("Qty");
        });
        grid.SetCube(&cube);
    }
    std::unique_ptr<TTestTable> facts =
        Table({{"Region", ftWideString}, {"Price", ftFloat}, {"Qty", ftInteger}},
              {{"West", 1.5, 1}, {"East", 7.0, 2}, {"West", 3.25, 3}, {"North", 9.5, 4}});
    TCustomKorvane cube;
    TGridInfo grid;
    TPivotStates states;
};

struct TCase {
    const char* Name;
    uint32_t Content;
    bool SaveFactTable;
};

constexpr TCase kCases[] = {
    {"everything", kEverything | gscSaveHiddenOnly, true},
    {"cube-with-facts", gscCube, true},
    {"cube-without-facts", gscCube | gscCurrentState, false},
    {"everything-without-facts", kEverything, false},
};

// Every case of one grid against its kept files, and each file loaded into a fresh grid over
// an empty cube and saved again.
void checkGrid(const char* prefix, const TGridInfo& grid, const TPivotStates& states) {
    expectKept(QString("%1.cub").arg(prefix), saveCube(*grid.Cube()));
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString("%1-%2.kvs").arg(prefix, c.Name);
        expectKept(name, saveState(grid, states, c.Content, c.SaveFactTable));
        if (rewriting())
            continue;
        const QByteArray kept = keptBytes(name);
        QBuffer in;
        in.setData(kept);
        in.open(QIODevice::ReadOnly);
        TCustomKorvane cube;
        TGridInfo loaded;
        loaded.SetCube(&cube);
        TPivotStates loadedStates;
        try {
            LoadGridStateFromStream(loaded, loadedStates, in, nullptr, rmRestoreHidden);
        } catch (const Exception& e) {
            FAIL() << e.Message().toStdString();
        }
        ASSERT_TRUE(loaded.Active());
        if (c.Content & gscPivotStates) {
            EXPECT_EQ(loadedStates.Count(), states.Count());
        }
        if (!c.SaveFactTable) {
            // Loaded without facts (and so without a range dimension's per-fact arrays).
            EXPECT_EQ(cube.FactTable().Count(), 0);
            continue;
        }
        EXPECT_EQ(saveState(loaded, loadedStates, c.Content, true), kept);
        EXPECT_EQ(saveCube(cube), keptBytes(QString("%1.cub").arg(prefix)));
    }
}

} // namespace

TEST(GridStateBytes, SalesGridFilesKeepTheirBytes) {
    TSalesView v;
    checkGrid("sales", v.g.grid, v.states);
}

TEST(GridStateBytes, RangeCubeFilesKeepTheirBytes) {
    TRangeView v;
    checkGrid("range", v.grid, v.states);
}
