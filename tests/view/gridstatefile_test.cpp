#include "common/streamedbytes.h"
#include "support/viewfixture.h"
#include "view/gridstatefile.h"

#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <iostream>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

constexpr uint32_t kEverything =
    gscCube | gscPivotStates | gscCurrentState | gscFunctionDefs | gscSubFunctionDefs;

QByteArray save(const TGridInfo& grid, const TPivotStates& states, uint32_t content,
                bool compressed = false, const QByteArray& userData = {}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    if (compressed)
        SaveGridStateToStream(grid, &states, buffer, content, true, userData);
    else
        SaveGridStateUncompressed(grid, &states, buffer, content, true, userData);
    return bytes;
}

TGridStateContent read(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadGridState(buffer);
}

QByteArray write(const TGridStateContent& content) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    WriteGridState(buffer, content.Parts(), 0);
    return bytes;
}

// The error text of loading Bytes into the grid, empty when it loads.
QString load(TGridInfo& grid, TPivotStates& states, const QByteArray& bytes,
             QByteArray* userData = nullptr) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        LoadGridStateFromStream(grid, states, buffer, userData, rmRestoreHidden);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// Everything a load may change, to tell whether a failed one changed anything.
struct TSnapshot {
    std::vector<int> Rows, Cols, Pages;
    QStringList Hidden;
    QByteArray States, FunctionDefs, SubFunctionDefs, Dimensions;
    bool operator==(const TSnapshot&) const = default;
};

TSnapshot snapshot(const TGridInfo& grid, const TPivotStates& states) {
    TSnapshot s{grid.RowDimIDs(),
                grid.ColDimIDs(),
                grid.PageDimIDs(),
                {},
                StreamedBytes(states),
                StreamedBytes(grid.FunctionDefs()),
                StreamedBytes(grid.SubFunctionDefs()),
                {}};
    for (int i = 0; i < grid.DimensionStates().Count(); ++i)
        s.Hidden << HiddenCaptions(grid.DimensionStates()[i]);
    if (grid.Cube() && grid.Cube()->Active())
        s.Dimensions = StreamedBytes(grid.Cube()->Dimensions());
    return s;
}

// A grid with a view worth saving and two named states.
struct TSavedGrid {
    TSavedGrid() {
        g.grid.SetAreas({0, 2}, {1}, {});
        TDimensionState& region = g.State(0);
        region.SetVisible(region.FindMember("West"), false);
        g.grid.FunctionDefs()[0].fDisplayName = "Всего";
        g.grid.SubFunctionDefs()[1].fUserAllowed = !g.grid.SubFunctionDefs()[1].fUserAllowed;
        states.Add("Первое").SaveState(g.grid, smSaveAll);
        states.Add("Второе").SaveState(g.grid, smSaveVisibleOnly);
    }
    TSalesGrid g;
    TPivotStates states;
};

bool isCatalogueStreamError(const QString& message) {
    for (const MessageKey* key :
         {&kvInvalidStreamFormat, &kvInvalidTagError, &kvInvalidPropertyError,
          &kvInvalidCompressionMethod, &kvStreamVersionError}) {
        const QString text = GetMessageText(*key);
        const qsizetype placeholder = text.indexOf('%');
        if (placeholder < 0 ? message == text : message.startsWith(text.left(placeholder)))
            return true;
    }
    return false;
}

} // namespace

TEST(GridStateFile, EveryContentMaskWritesReadsAndWritesTheSameBytes) {
    TSavedGrid s;
    const TGridInfo& grid = s.g.grid;
    EXPECT_TRUE(save(grid, s.states, 0).isEmpty());
    for (uint32_t mask = 1; mask < 128; ++mask) {
        const QByteArray bytes = save(grid, s.states, mask);
        const TGridStateContent c = read(bytes);
        EXPECT_EQ(write(c), bytes) << "mask " << mask;
        EXPECT_EQ(c.HasCube, (mask & gscCube) != 0) << mask;
        EXPECT_EQ(c.PivotStates != nullptr, (mask & gscPivotStates) != 0) << mask;
        EXPECT_EQ(c.CurrentState != nullptr, (mask & gscCurrentState) != 0) << mask;
        EXPECT_EQ(c.FunctionDefs != nullptr, (mask & gscFunctionDefs) != 0) << mask;
        EXPECT_EQ(c.SubFunctionDefs != nullptr, (mask & gscSubFunctionDefs) != 0) << mask;
        EXPECT_TRUE(c.HasVersion);
        EXPECT_FALSE(c.HasUserData);
        if (c.PivotStates) {
            EXPECT_EQ(StreamedBytes(*c.PivotStates), StreamedBytes(s.states));
        }
        if (c.CurrentState) {
            // Bits 32 and 64 choose how the current view saves its members.
            const auto expected =
                grid.DimensionStates().BuildStreamedDimStates(MembersSaveModeOf(mask));
            ASSERT_TRUE(c.CurrentState->FStreamedDimStates);
            EXPECT_EQ(StreamedBytes(*c.CurrentState->FStreamedDimStates), StreamedBytes(*expected))
                << mask;
        }
        if (mask & gscFunctionDefs) {
            EXPECT_EQ(StreamedBytes(*c.FunctionDefs), StreamedBytes(grid.FunctionDefs()));
        }
        // The compressed form holds the same content.
        if (mask % 8 == 7) {
            EXPECT_EQ(write(read(save(grid, s.states, mask, true))), bytes) << mask;
        }
    }
    EXPECT_EQ(MembersSaveModeOf(0), smSaveAll);
    EXPECT_EQ(MembersSaveModeOf(32), smSaveHiddenOnly);
    EXPECT_EQ(MembersSaveModeOf(64), smSaveVisibleOnly);
    EXPECT_EQ(MembersSaveModeOf(96), smSaveAll);

    // The host's bytes travel at the end and come back.
    const QByteArray host("host\0data", 9);
    const QByteArray withUserData = save(grid, s.states, gscPivotStates, false, host);
    const TGridStateContent c = read(withUserData);
    EXPECT_TRUE(c.HasUserData);
    EXPECT_EQ(c.UserData, host);
    EXPECT_EQ(write(c), withUserData);
}

TEST(GridStateFile, LoadingRestoresTheGridAndReplacesTheList) {
    TSavedGrid s;
    TGridInfo& grid = s.g.grid;
    const TSnapshot saved = snapshot(grid, s.states);
    const QByteArray bytes = save(grid, s.states, kEverything | gscSaveHiddenOnly, true, "u");

    // Everything changes afterwards.
    grid.SetAreas({1}, {}, {0, 2});
    TDimensionState& region = s.g.State(0);
    region.SetVisible(region.FindMember("West"), true);
    grid.FunctionDefs()[0].fDisplayName = "changed";
    s.states.Delete("Первое");
    int opened = 0;
    s.g.cube.AfterOpen = [&](TCustomKorvane&) { ++opened; };

    QByteArray userData = "stale";
    ASSERT_EQ(load(grid, s.states, bytes, &userData), QString());
    EXPECT_EQ(opened, 1); // the cube object was loaded into the cube
    EXPECT_EQ(userData, "u");
    EXPECT_EQ(snapshot(grid, s.states), saved);

    // Into a grid whose cube has never been built, the file brings the cube along.
    TCustomKorvane empty;
    TGridInfo other;
    other.SetCube(&empty);
    TPivotStates otherStates;
    ASSERT_EQ(load(other, otherStates, bytes), QString());
    ASSERT_TRUE(other.Active());
    EXPECT_EQ(snapshot(other, otherStates), saved);

    // Without its fact table the cube block still loads, with no facts.
    QByteArray noFacts;
    {
        QBuffer buffer(&noFacts);
        buffer.open(QIODevice::ReadWrite);
        SaveGridStateUncompressed(grid, &s.states, buffer, gscCube | gscCurrentState, false);
    }
    EXPECT_LT(noFacts.size(), save(grid, s.states, gscCube | gscCurrentState).size());
    TCustomKorvane structureOnly;
    TGridInfo third;
    third.SetCube(&structureOnly);
    TPivotStates thirdStates;
    ASSERT_EQ(load(third, thirdStates, noFacts), QString());
    EXPECT_EQ(structureOnly.FactTable().Count(), 0);
    EXPECT_EQ(third.RowDimIDs(), grid.RowDimIDs());
}

TEST(GridStateFile, InactiveGridsAreRefused) {
    TSavedGrid s;
    const QByteArray statesOnly = save(s.g.grid, s.states, gscPivotStates);
    const QByteArray withCube = save(s.g.grid, s.states, gscCube | gscPivotStates);

    TCustomKorvane inactive;
    TGridInfo grid;
    grid.SetCube(&inactive);
    TPivotStates states;
    states.Add("kept");
    EXPECT_EQ(load(grid, states, statesOnly), GetMessageText(kvCantRestoreInactiveGrid));
    EXPECT_EQ(states.Count(), 1);
    // A cube object needs a cube to go into.
    TGridInfo unbound;
    EXPECT_EQ(load(unbound, states, withCube), GetMessageText(kvCantRestoreInactiveGrid));
    EXPECT_EQ(states.Count(), 1);

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::ReadWrite);
    try {
        SaveGridStateToStream(grid, &states, buffer, gscPivotStates, true);
        ADD_FAILURE() << "an inactive grid was saved";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), GetMessageText(kvecCantSaveInactiveGrid));
    }
    EXPECT_TRUE(out.isEmpty());
}

// A compact file that still passes through every reader of the format: a state with
// dimension states, open labels, comments and widths, both definition blocks, the host's
// bytes and, when asked, the cube object. (Summary settings are large and have their own
// truncation test.)
QByteArray compactFile(const TGridInfo& grid, bool withCube) {
    TPivotStates list;
    TPivotState& state = list.Add("Первое");
    state.SaveState(grid, smSaveHiddenOnly);
    state.FStreamedSummarySettings.reset();
    state.FOpenRowNodes->Items.push_back(TOpenDimNode{});
    state.FOpenRowNodes->Items.back().Children.push_back(TOpenDimNode{});
    state.FCellComments = std::make_unique<TCellComments>();
    state.FCellComments->SetCellComment(enData, TCellID{0, 0, 0, 1, -1, -1}, "note");
    state.FColumnWidths = {64, 80};
    return save(grid, list,
                (withCube ? uint32_t(gscCube) : 0u) | gscPivotStates | gscFunctionDefs |
                    gscSubFunctionDefs,
                false, "host");
}

// Every Step-th truncation and byte flip of Bytes loaded into a grid: a truncation is a
// format error, a flip either loads or gives a catalogue error, and a refused load changes
// nothing. Returns the number of flips refused.
int checkDamage(const QByteArray& bytes, qsizetype step) {
    TSavedGrid target;
    target.g.grid.SetAreas({1}, {0}, {2});
    TSnapshot was = snapshot(target.g.grid, target.states);
    for (qsizetype cut = 0; cut < bytes.size(); cut += step) {
        EXPECT_EQ(load(target.g.grid, target.states, bytes.left(cut)),
                  GetMessageText(kvInvalidStreamFormat))
            << "cut at " << cut;
    }
    EXPECT_EQ(snapshot(target.g.grid, target.states), was);
    int refused = 0;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        QByteArray damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        const QString error = load(target.g.grid, target.states, damaged);
        if (error.isEmpty()) { // a changed caption, say
            was = snapshot(target.g.grid, target.states);
            continue;
        }
        ++refused;
        EXPECT_TRUE(isCatalogueStreamError(error))
            << "flip at " << at << ": " << error.toStdString();
        EXPECT_EQ(snapshot(target.g.grid, target.states), was) << "flip at " << at;
    }
    return refused;
}

TEST(GridStateFile, DamagedFilesGiveCatalogueErrorsAndChangeNothing) {
    TSavedGrid s;
    const QByteArray bytes = compactFile(s.g.grid, false);
    ASSERT_EQ(write(read(bytes)), bytes);
    EXPECT_GT(checkDamage(bytes, 1), bytes.size() / 3);
    // The cube object is the engine's to check byte by byte; here every 11th byte.
    const QByteArray withCube = compactFile(s.g.grid, true);
    EXPECT_GT(checkDamage(withCube, 11), withCube.size() / 11 / 3);

    // An unknown compression method is refused before anything is decompressed.
    TGridInfo& grid = s.g.grid;
    const TSnapshot before = snapshot(grid, s.states);
    QByteArray badMethod = bytes;
    badMethod[6] = static_cast<char>(0x42); // method 4 in bits 20..23
    EXPECT_EQ(load(grid, s.states, badMethod), GetMessageText(kvInvalidCompressionMethod));
    EXPECT_EQ(snapshot(grid, s.states), before);
}

TEST(GridStateFile, ReadsOlderSectionsAndSkipsUnknownTags) {
    TSavedGrid s;
    QByteArray body;
    {
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadWrite);
        TKvStream w(buffer);
        WriteTag(w, 4608);
        WriteInteger(w, 511, 4638);
        WriteInteger(w, 1, 4639);
        WriteUTF8String(w, u"x", 4641);
        WriteInteger(w, 7, 4700); // unknown
        // The raw section: one entry (text "ab", 8 bytes, lists of one and no text, an empty
        // text, three bytes), then two bytes.
        WriteTag(w, 4640);
        w.WriteU32(1);
        w.WriteU32(2);
        w.WriteU16('a');
        w.WriteU16('b');
        w.WriteU64(0);
        w.WriteU32(1);
        w.WriteU32(1);
        w.WriteU16('c');
        w.WriteU32(0);
        w.WriteU32(0);
        w.WriteU32(3);
        w.WriteRaw("xyz", 3);
        w.WriteU32(2);
        w.WriteRaw("pq", 2);
        WriteObject(w, &s.states, 4618, 0);
        WriteTag(w, 4863);
    }
    // Headerless, as the oldest writers left it.
    const TGridStateContent c = read(body);
    ASSERT_TRUE(c.PivotStates);
    EXPECT_EQ(StreamedBytes(*c.PivotStates), StreamedBytes(s.states));

    // A definitions block that is not a nested object names its position.
    QByteArray bad;
    {
        QBuffer buffer(&bad);
        buffer.open(QIODevice::ReadWrite);
        TKvStream w(buffer);
        WriteTag(w, 4608);
        WriteInteger(w, 5, 4633);
        WriteTag(w, 4863);
    }
    TPivotStates states;
    EXPECT_EQ(load(s.g.grid, states, bad), Format(GetMessageText(kvInvalidPropertyError), {4}));
}

TEST(GridStateFile, FileFormsKeepTheOldFileWhenASaveFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("view.kvs");
    TSavedGrid s;
    SaveGridStateToFile(s.g.grid, &s.states, path, kEverything);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    EXPECT_EQ(write(read(written)), save(s.g.grid, s.states, kEverything));

    // Content 0 and a refused save leave the file as it was.
    SaveGridStateUncompressedToFile(s.g.grid, &s.states, path, 0);
    TCustomKorvane inactive;
    TGridInfo grid;
    grid.SetCube(&inactive);
    EXPECT_THROW(SaveGridStateToFile(grid, &s.states, path, kEverything), Exception);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), written);
    file.close();

    TPivotStates loaded;
    LoadGridStateFromFile(s.g.grid, loaded, path, nullptr, rmRestoreHidden);
    EXPECT_EQ(StreamedBytes(loaded), StreamedBytes(s.states));
    try {
        LoadGridStateFromFile(s.g.grid, loaded, dir.filePath("missing.kvs"), nullptr,
                              rmRestoreHidden);
        ADD_FAILURE() << "a missing file was loaded";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains("missing.kvs"));
    }
}
