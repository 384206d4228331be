/*
 * Saves single dimension states, passes them through the stream and restores them into other
 * grids, comparing settings, member tree and hidden captions. The first tests cover the stream
 * form, with its omitted zeros, its tags and damaged input. The later ones cover which key a
 * member is saved under, how each pair of save and restore modes behaves, and what happens to
 * groups and to members the new cube does not have. Members are matched by key and groups by
 * caption, so positions may differ between the saving and the restoring side.
 */
#include "common/streamcheck.h"
#include "support/viewfixture.h"
#include "view/streameddimstate.h"

#include "foundation/exceptions.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// Saved with Save from a state prepared by Prepare, through the stream, and restored with
// Mode into state Dim of a fresh grid.
struct RestoreCase {
    const char* name;
    int dim;
    // Runs on the source grid only; the target is left as the fixture makes it.
    std::function<void(TDimensionState&)> prepare;
    TMembersSaveMode save;
    TMembersRestoreMode mode;
    // In this text children stand in parentheses after their parent and groups in square brackets.
    // A parent appears twice when its children are split between groups.
    QString tree;   // of the restored state
    // A parent is listed too when all the children under it are hidden, as in "North,Bonn".
    QString hidden; // captions of the hidden members, in member order
};

} // namespace

TEST(StreamedDimState, RoundTripAndDefaults) {
    TStreamedDimState s;
    // Needs more than 32 bits, so a range cut to 32 bits on the way would come back as 0. The
    // fields below avoid zero values for a similar reason: a lost one would otherwise read back
    // unnoticed.
    s.FRange = int64_t(1) << 40;
    s.FAttribute = "Name";
    s.FFieldName = "City";
    s.FDisplayName = "Город";
    s.FDimGroup = dgPage;
    s.FSortType = dsNameDesc;
    s.FTotalAppearance = taInvisible;
    s.FCaseSensitive = true;
    s.FSaveMembers = std::make_unique<TSaveMembers>();
    s.FSaveMembers->FKeyType = ktStringKey;
    s.FSaveMembers->FItems.push_back(std::make_unique<TSaveMember>());
    s.FSaveMembers->FItems.back()->FStringID = "a";
    s.FSaveMembers->FItems.back()->FHidden = true;
    const QByteArray bytes = StreamBytes(s);
    // The opening tag 3072 is 0x0C00 and the closing tag 3327 is 0x0CFF, both stored low byte
    // first.
    EXPECT_EQ(bytes.left(2), QByteArray::fromHex("000c"));
    EXPECT_EQ(bytes.right(2), QByteArray::fromHex("ff0c"));
    auto r = FromStreamBytes<TStreamedDimState>(bytes);
    EXPECT_EQ(r->FRange, s.FRange);
    EXPECT_EQ(r->FAttribute, "Name");
    EXPECT_EQ(r->FFieldName, "City");
    EXPECT_EQ(r->FDisplayName, "Город");
    EXPECT_EQ(r->FDimGroup, dgPage);
    EXPECT_EQ(r->FSortType, dsNameDesc);
    EXPECT_EQ(r->FTotalAppearance, taInvisible);
    EXPECT_TRUE(r->FCaseSensitive);
    ASSERT_TRUE(r->FSaveMembers);
    EXPECT_EQ(r->FSaveMembers->FKeyType, ktStringKey);
    ASSERT_EQ(r->FSaveMembers->FItems.size(), 1u);
    EXPECT_EQ(r->FSaveMembers->FItems[0]->FStringID, "a");
    EXPECT_TRUE(r->FSaveMembers->FItems[0]->FHidden);

    // Zero values are left out and read back as zero; the members are written always.
    TStreamedDimState empty;
    const QByteArray small = StreamBytes(empty);
    // Each tag is searched for as the two bytes it takes in the stream: 3087 is 0x0C0F, so 0f 0c.
    for (uint16_t tag : {3087, 3092, 3097, 3102, 3117}) {
        const char le[2] = {char(tag & 0xFF), char(tag >> 8)};
        EXPECT_EQ(small.indexOf(QByteArray(le, 2)), -1) << tag;
    }
    auto e = FromStreamBytes<TStreamedDimState>(small);
    // Both are what an omitted value reads back as. Renumbering either enumeration would therefore
    // change the meaning of states already stored.
    EXPECT_EQ(e->FDimGroup, dgRow);
    EXPECT_EQ(e->FTotalAppearance, taFirst);
    // The pointer was null before writing, but the member list is always written, so reading
    // creates an object for it.
    EXPECT_TRUE(e->FSaveMembers);

    // The list form.
    TStreamedDimStates list;
    list.FItems.push_back(std::make_unique<TStreamedDimState>());
    list.FItems.back()->FFieldName = "Region";
    list.FItems.push_back(FromStreamBytes<TStreamedDimState>(bytes));
    auto l = FromStreamBytes<TStreamedDimStates>(StreamBytes(list));
    ASSERT_EQ(l->Count(), 2);
    EXPECT_EQ((*l)[1].FDisplayName, "Город");
    // The lookup ignores case and points at the entry in the list; an unknown name gives null.
    EXPECT_EQ(l->FindFieldName("REGION"), &(*l)[0]);
    EXPECT_EQ(l->FindFieldName("none"), nullptr);
}

TEST(StreamedDimState, DamagedFormsAreStreamErrors) {
    TStreamedDimState s;
    s.FFieldName = "Region";
    // Must not be the zero area: a zero is left out of the stream, and there would be no tag 3092
    // to patch below.
    s.FDimGroup = dgCol;
    s.FSaveMembers = std::make_unique<TSaveMembers>();
    // One member puts content into the list, so the truncations also cut through a nested member.
    s.FSaveMembers->FItems.push_back(std::make_unique<TSaveMember>());
    const QByteArray bytes = StreamBytes(s);
    // Every truncation fails (and none crashes or reads past its end).
    EXPECT_TRUE(EveryTruncationFails(s));

    // An area beyond dgNone.
    QByteArray bad = bytes;
    const qsizetype at = bad.indexOf(QByteArray::fromHex("140c")); // tag 3092
    ASSERT_GT(at, 0);
    // Two bytes of tag and one of type come first, so offset 3 is the low byte of the value.
    bad[at + 3] = char(9);
    EXPECT_THROW(FromStreamBytes<TStreamedDimState>(bad), EStreamError);

    // An unknown property is skipped; a member list of the wrong kind is refused.
    QByteArray extra = bytes;
    // Goes in right after the two-byte opening tag: the tag 17 0c, the type byte 06 and four bytes
    // of value. The reader can step over an unknown tag only by taking the length from the type.
    extra.insert(2, QByteArray::fromHex("170c"
                                        "06"
                                        "01000000")); // tag 3095: unknown, i32
    EXPECT_EQ(FromStreamBytes<TStreamedDimState>(extra)->FFieldName, "Region");
    QByteArray wrong = bytes;
    const qsizetype members = wrong.indexOf(QByteArray::fromHex("280c")); // tag 3112
    ASSERT_GT(members, 0);
    // Offset 2 is the type byte. The value 6 is the same integer type as in the unknown property
    // above, but for a known tag a wrong type must fail, not be skipped.
    wrong[members + 2] = char(6); // an integer where the nested object is
    EXPECT_THROW(FromStreamBytes<TStreamedDimState>(wrong), EStreamError);
}

TEST(StreamedDimState, SaveWritesKeysByTheDimensionsKind) {
    TSalesGrid g;
    // One leaf is hidden in each of the three dimensions, so every save below holds exactly one
    // member besides the group.
    g.State(0).SetVisible(1, false);
    g.State(1).SetVisible(2, false);
    g.State(2).SetVisible(g.State(2).FindMember("North.Bonn"), false);
    const struct {
        int dim;
        TMemberKeyType keyType;
        bool strID;
        QString hiddenKey;
    } cases[] = {
        {0, ktQualifiedName, true, "[East]"}, // text keys, no table
        {1, ktUnknown, false, "9"},           // integer keys, no table
        {2, ktStringKey, true, "b"},          // the city table's text keys
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dim);
        auto saved = g.State(c.dim).BuildStreamedDimState(smSaveHiddenOnly);
        ASSERT_TRUE(saved->FSaveMembers);
        const TSaveMembers& m = *saved->FSaveMembers;
        EXPECT_EQ(m.FKeyType, c.keyType);
        EXPECT_EQ(m.FStrID, c.strID);
        // North itself is not saved, because Aachen below it is still visible.
        ASSERT_EQ(m.FItems.size(), 2u); // group 0, then the one hidden leaf
        EXPECT_TRUE(m.FItems[0]->FIsGroup);
        EXPECT_EQ(m.FItems[0]->FGroupCaption, "Прочие");
        const TSaveMember& e = *m.FItems[1];
        EXPECT_TRUE(e.FHidden);
        // Reads the key from the field that the key type selects. Integer keys are turned into
        // text, so that one expectation column serves all three kinds.
        const QString key = c.keyType == ktQualifiedName ? e.FQualifiedName
                            : c.keyType == ktStringKey   ? e.FStringID
                                                         : QString::number(e.FIntegerID);
        EXPECT_EQ(key, c.hiddenKey);
    }
}

TEST(StreamedDimState, RestoreInEveryMode) {
    auto hideBonnCorkGroupAachen = [](TDimensionState& s) {
        s.SetVisible(s.FindMember("North.Bonn"), false);
        s.SetVisible(s.FindMember("South.Cork"), false);
        s.MoveToGroup(s.FindMember("North.Aachen"), s.AddGroup("G"));
    };
    // The first five cases expect the same result from different modes. A hidden-only save must
    // also carry Aachen, though it is visible, or its place in G would be lost. A visible-only
    // save leaves out Bonn and Cork, and restoring visible members hides whatever was not saved.
    const std::vector<RestoreCase> cases = {
        {"hidden only, restore hidden", 2, hideBonnCorkGroupAachen, smSaveHiddenOnly,
         rmRestoreHidden, "North(Bonn),South(Cork),[Прочие],[G](North(Aachen))",
         "North,Bonn,South,Cork"},
        {"visible only, restore visible", 2, hideBonnCorkGroupAachen, smSaveVisibleOnly,
         rmRestoreVisible, "North(Bonn),South(Cork),[Прочие],[G](North(Aachen))",
         "North,Bonn,South,Cork"},
        {"all, restore visible", 2, hideBonnCorkGroupAachen, smSaveAll, rmRestoreVisible,
         "North(Bonn),South(Cork),[Прочие],[G](North(Aachen))", "North,Bonn,South,Cork"},
        {"all, restore hidden", 2, hideBonnCorkGroupAachen, smSaveAll, rmRestoreHidden,
         "North(Bonn),South(Cork),[Прочие],[G](North(Aachen))", "North,Bonn,South,Cork"},
        {"hidden only, restore visible: what was not saved stays hidden", 2,
         hideBonnCorkGroupAachen, smSaveHiddenOnly, rmRestoreVisible,
         "North(Bonn),South(Cork),[Прочие],[G](North(Aachen))", "North,Bonn,South,Cork"},
        {"integer keys", 1,
         [](TDimensionState& s) {
             // Member 0 is the one shown as 7. Index 3 follows the three members and is group 0,
             // so it is the group that becomes "Rest", and member 2, shown as 9, moves into it.
             s.SetVisible(0, false);
             s.SetCaption(3, "Rest");
             s.MoveToGroup(2, 0);
         },
         smSaveAll, rmRestoreHidden, "7,3,[Rest](9)", "7"},
        {"qualified names with every member hidden", 0,
         [](TDimensionState& s) {
             // Hiding every member has to be possible and to survive the restore, with no member
             // left visible.
             for (int i = 0; i < 3; ++i)
                 s.SetVisible(i, false);
         },
         smSaveHiddenOnly, rmRestoreHidden, "West,East,North,[Прочие]", "West,East,North"},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSalesGrid source;
        c.prepare(source.State(c.dim));
        const QByteArray bytes = StreamBytes(*source.State(c.dim).BuildStreamedDimState(c.save));
        // A fresh fixture has no hidden members and no group G, so both can come only from the
        // stream.
        TSalesGrid target;
        TDimensionState& s = target.State(c.dim);
        s.RestoreStreamedDimState(*FromStreamBytes<TStreamedDimState>(bytes), c.mode);
        EXPECT_EQ(TreeText(s), c.tree);
        EXPECT_EQ(HiddenCaptions(s), c.hidden);
        // The filter flag has to agree with the members: set exactly when at least one of them is
        // hidden.
        EXPECT_EQ(s.Filtered(), !c.hidden.isEmpty());
    }
}

TEST(StreamedDimState, RestoreCopiesSettingsAndSkipsMembersTheCubeLost) {
    // Saved on a cube with West, East, North; restored on one with West, South.
    TSalesGrid before;
    TDimensionState& old = before.State(0);
    old.SetVisible(old.FindMember("East"), false);
    old.SetDisplayName("Области");
    old.SetTotalAppearance(taInvisible);
    old.SetSortType(dsNameDesc);
    old.SetDimGroup(dgCol);
    old.MoveToGroup(old.FindMember("North"), old.AddGroup("Север"));
    // Two saves of the same state: the first describes West and the grouped North, the second has
    // East as its hidden member. They are restored one after the other into the same target.
    auto visibleOnly = old.BuildStreamedDimState(smSaveVisibleOnly);
    auto hiddenOnly = old.BuildStreamedDimState(smSaveHiddenOnly);
    EXPECT_EQ(visibleOnly->FDimGroup, dgCol);

    auto facts =
        Table({{"Region", ftWideString}, {"Amount", ftFloat}}, {{"West", 1.0}, {"South", 2.0}});
    TCustomKorvane cube;
    BuildCube(cube, *facts, [](TCustomKorvane& c) {
        c.DefineFieldAsDimension("Region", "Регион", dgRow);
        c.DefineFieldAsSummary("Amount");
    });
    TGridInfo grid;
    grid.SetCube(&cube);
    TDimensionState& s = *grid.DimensionStates().FindDimID(0);
    // West is the one visible member that both cubes share. South is not in the saved list, and
    // this mode hides what it does not find there.
    s.RestoreStreamedDimState(*visibleOnly, rmRestoreVisible);
    EXPECT_EQ(s.DisplayName(), "Области");
    EXPECT_EQ(s.TotalAppearance(), taInvisible);
    EXPECT_EQ(s.SortType(), dsNameDesc);
    EXPECT_EQ(s.DimGroup(), dgCol);
    // North is gone, its group stays empty; South is new and stays hidden.
    EXPECT_EQ(TreeText(s), "West,South,[Прочие],[Север]");
    EXPECT_EQ(HiddenCaptions(s), "South");
    // This mode starts from everything visible and hides only what was saved as hidden, so South,
    // hidden by the restore before, shows again.
    s.RestoreStreamedDimState(*hiddenOnly, rmRestoreHidden);
    EXPECT_EQ(HiddenCaptions(s), ""); // East, the one hidden, is gone
    EXPECT_EQ(visibleOnly->FRange, 5);
    // The state carries 5 from the old grid, yet the target keeps its own 1.
    EXPECT_EQ(s.Range(), 1) << "a saved range is never taken back";
}

TEST(StreamedDimState, RefreshKeepsHiddenMembersAndGroups) {
    TSalesGrid g;
    TEventRecorder recorder;
    g.grid.AddLinkedControl(&recorder);
    TDimensionState& city = g.State(2);
    // Cork is the only child of South, so South counts as hidden with it.
    city.SetVisible(city.FindMember("South.Cork"), false);
    city.MoveToGroup(city.FindMember("North.Bonn"), city.AddGroup("G"));
    // Clears the events of linking and of the two changes above, leaving only those of the
    // refresh.
    recorder.Events.clear();
    g.cube.FactTableChanged(); // code 4
    // The state is fetched again after the refresh, so the test does not depend on the earlier
    // reference still being valid.
    EXPECT_EQ(TreeText(g.State(2)), "North(Aachen),South(Cork),[Прочие],[G](North(Bonn))");
    EXPECT_EQ(HiddenCaptions(g.State(2)), "South,Cork");
    // The refresh must be reported once, with both flags joined in a single code.
    EXPECT_EQ(recorder.Events, std::vector<uint32_t>{geSourceChange | kGridEventFollowDrill});
    EXPECT_EQ(g.grid.ActiveDimIDs(), (std::vector<int>{0, 1}));
    // Unlinked while both exist, since the recorder is destroyed before the fixture's grid.
    g.grid.RemoveLinkedControl(&recorder);
}

TEST(StreamedDimState, SavedGroupIDsNameGroupsNotPositions) {
    // A hand-made state whose group IDs are not positions (7, 5) and repeat a caption.
    TStreamedDimState s;
    s.FFieldName = "City";
    s.FAttribute = "Name";
    s.FSaveMembers = std::make_unique<TSaveMembers>();
    TSaveMembers& m = *s.FSaveMembers;
    // The key type tells the restore where to look: the keys a, b and c below are in FStringID.
    m.FKeyType = ktStringKey;
    m.FStrID = true;
    // FGroupID has two uses: for a group entry it is the group's own ID, for a member entry the ID
    // of the group it belongs to.
    auto add = [&](bool isGroup, int id, const char* caption, const char* key) {
        m.FItems.push_back(std::make_unique<TSaveMember>());
        TSaveMember& e = *m.FItems.back();
        e.FIsGroup = isGroup;
        e.FGrouped = !isGroup;
        e.FGroupID = id;
        e.FGroupCaption = caption;
        e.FStringID = key;
    };
    add(true, 7, "Seven", "");
    add(true, 5, "seven", ""); // the same group by caption
    add(true, 3, "Three", "");
    // ID 5 was listed as "seven", which is the same group as "Seven", so Cork (c) ends up there.
    // ID 3 takes Aachen (a) to Three. ID 9 was never listed, so Bonn (b) stays outside the groups.
    add(false, 5, "", "c");
    add(false, 3, "", "a");
    add(false, 9, "", "b"); // no such group: only its visibility is restored
    TSalesGrid g;
    TDimensionState& city = g.State(2);
    // Sent through the stream first, so the group IDs are tested as they are read back, not only
    // as set here.
    city.RestoreStreamedDimState(*FromStreamBytes<TStreamedDimState>(StreamBytes(s)),
                                 rmRestoreHidden);
    EXPECT_EQ(TreeText(city), "North(Bonn),[Прочие],[Seven](South(Cork)),[Three](North(Aachen))");
}
