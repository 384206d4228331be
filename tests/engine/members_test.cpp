/*
 * Checks the tree of dimension members and the stored form of saved members. The fixture builds a
 * sales cube from two test tables and fills a tree from its third dimension; the tests then move,
 * hide, copy, delete and rank nodes, which they find by dimension index. Whole trees are compared
 * as nested captions. Every fixture test starts from a new cube and tree, so its changes do not
 * reach the next one. The last test needs no cube and sends saved members through a stream and
 * back.
 */
#include "engine/dimension.h"
#include "engine/dimmembers.h"
#include "foundation/enumerations.h"
#include "support/cubefixture.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

QStringList names(const TDimMembers& list) {
    QStringList out;
    for (int i = 0; i < list.Count(); ++i) {
        QString s = list[i].Caption();
        // A non-null but empty child list would print as "()". The expected "North" after its last
        // child is deleted therefore also checks that the list itself is gone.
        if (list[i].ChildMembers())
            s += "(" + names(*list[i].ChildMembers()).join(",") + ")";
        out << s;
    }
    return out;
}

class Members : public ::testing::Test {
protected:
    void SetUp() override {
        BuildSalesCube(cube, *facts, *cities);
        tree.BuildFromDimension(cube.Dimensions()[2], "Name");
    }
    // The tables are declared before the cube built on them, so they are destroyed after it.
    std::unique_ptr<TTestTable> facts = MakeSalesFacts();
    std::unique_ptr<TTestTable> cities = MakeCityTable();
    TCustomKorvane cube;
    TDimMembers tree;
};

} // namespace

TEST_F(Members, TreeOfAvailableMembersWithAncestors) {
    // The facts use a, b and c: the tree holds them with their parents, not the empty member.
    EXPECT_EQ(names(tree), QStringList({"North(Aachen,Bonn)", "South(Cork)"}));
    // The tests rely on these dimension indexes: 1 Aachen, 2 Bonn, 3 Cork, 4 North, 5 South.
    TDimMember* a = tree.FindDimIndex(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->QualifiedName(), "[North].[Aachen]");
    EXPECT_EQ(a->QualifiedNameHash(), StringHash("[North].[Aachen]"));
    EXPECT_EQ(tree.FindDimIndex(-1), nullptr);
    EXPECT_EQ(tree.FindDimIndex(0), nullptr);
}

// After a move a parent is visible exactly when one of its children is: an empty group hidden
// by "hide all but" shows the visible member moved into it, and a parent left with hidden
// children only is hidden.
TEST_F(Members, MovingIntoAGroupSettlesVisibility) {
    TDimMember* hiddenGroup = tree.Add(TDimMember::CreateGroup("H"));
    hiddenGroup->FVisible = false;
    TDimMember* south = tree.FindDimIndex(5);
    ASSERT_TRUE(south->FVisible);
    // South takes its visible child Cork along.
    ASSERT_TRUE(tree.MoveToGroup(south, hiddenGroup));
    EXPECT_TRUE(hiddenGroup->FVisible);

    TDimMember* group = tree.Add(TDimMember::CreateGroup("G"));
    tree.FindDimIndex(2)->FVisible = false; // Bonn hidden, Aachen visible: North visible
    TDimMember* north = tree.FindDimIndex(4);
    ASSERT_TRUE(north->FVisible);
    ASSERT_TRUE(tree.MoveToGroup(tree.FindDimIndex(1), group)); // Aachen leaves North
    // Only the hidden Bonn is left in North, so North must be hidden too.
    EXPECT_FALSE(tree.FindDimIndex(4)->FVisible);
    EXPECT_TRUE(group->FVisible);
    EXPECT_TRUE(tree.FindDimIndex(1)->FVisible);
}

TEST_F(Members, GroupsQualifiedNamesAndMoving) {
    TDimMember* group = tree.Add(TDimMember::CreateGroup("G"));
    EXPECT_EQ(group->QualifiedName(), "[G]");
    TDimMember* north = tree.FindDimIndex(4);
    ASSERT_TRUE(tree.MoveToGroup(north, group));
    EXPECT_EQ(names(tree), QStringList({"South(Cork)", "G(North(Aachen,Bonn))"}));
    TDimMember* a = tree.FindDimIndex(1);
    // The group is not part of the qualified name, so moving a member into a group does not change
    // its name.
    EXPECT_EQ(a->QualifiedName(), "[North].[Aachen]");
    // The group is found through the parent North, although Aachen was not moved itself.
    EXPECT_EQ(a->GetGroup(), group);
    EXPECT_TRUE(a->BelongsToGroup());
    // Moving into the group it already belongs to changes nothing.
    EXPECT_FALSE(tree.MoveToGroup(a, group));
    // Cork is an ordinary member and South's own child, so the move is refused and the tree stays
    // as it was.
    EXPECT_FALSE(tree.MoveToGroup(tree.FindDimIndex(5), tree.FindDimIndex(3)));
    EXPECT_EQ(names(tree), QStringList({"South(Cork)", "G(North(Aachen,Bonn))"}));

    TDimMembers copy;
    copy.Assign(tree);
    EXPECT_EQ(names(copy), names(tree));
    copy.DeleteMember(copy.FindDimIndex(1), false);
    EXPECT_EQ(names(copy), QStringList({"South(Cork)", "G(North(Bonn))"}));
    copy.DeleteMember(copy.FindDimIndex(2), false);
    EXPECT_EQ(names(copy), QStringList({"South(Cork)", "G(North)"}));
    // The copy has its own nodes: deleting from it leaves the source tree whole.
    EXPECT_EQ(names(tree), QStringList({"South(Cork)", "G(North(Aachen,Bonn))"}));

    // Ranks number the tree depth first, a parent before its children: South 0, Cork 1, G 2, North
    // 3, Aachen 4.
    tree.UpdateRanks();
    EXPECT_EQ(tree.FindDimIndex(5)->FRank, 0);
    EXPECT_EQ(tree.FindDimIndex(3)->FRank, 1);
    EXPECT_EQ(group->FRank, 2);
    EXPECT_EQ(tree.FindDimIndex(1)->FRank, 4);
    // The caption is matched regardless of case, and the result is the position in the list: G
    // stands after South.
    EXPECT_EQ(tree.FindGroupCaption("g"), 1);
}

TEST_F(Members, VisibilityIsConsistentUpwards) {
    TDimMember* a = tree.FindDimIndex(1);
    a->SetRecursiveVisible(false);
    EXPECT_TRUE(tree.FindDimIndex(4)->Visible()); // Bonn is still shown
    tree.FindDimIndex(2)->SetRecursiveVisible(false);
    EXPECT_FALSE(tree.FindDimIndex(4)->Visible()); // no child is shown
    EXPECT_TRUE(tree.FindDimIndex(5)->Visible());
    // Showing a parent shows its children as well, so Aachen becomes visible again.
    tree.FindDimIndex(4)->SetRecursiveVisible(true);
    EXPECT_TRUE(a->Visible());
}

TEST(SaveMembers, StreamRoundTripLeavesOutDefaults) {
    TSaveMembers saved;
    saved.FStrID = true;
    saved.FKeyType = ktQualifiedName;
    auto m = std::make_unique<TSaveMember>();
    m->FStringID = "k";
    m->FHidden = true;
    m->FQualifiedName = "[a].[k]";
    m->FQualifiedNameHash = StringHash("[a].[k]");
    saved.FItems.push_back(std::move(m));
    // This member keeps its defaults, so no field of it should be written.
    saved.FItems.push_back(std::make_unique<TSaveMember>());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    TKvStream s(buffer);
    saved.WriteStream(s, 0);
    buffer.seek(0);
    TSaveMembers back;
    back.ReadStream(s, 0);
    ASSERT_EQ(back.FItems.size(), 2u);
    EXPECT_TRUE(back.FStrID);
    EXPECT_EQ(back.FKeyType, ktQualifiedName);
    EXPECT_EQ(back.FItems[0]->FStringID, "k");
    EXPECT_TRUE(back.FItems[0]->FHidden);
    EXPECT_EQ(back.FItems[0]->FQualifiedNameHash, StringHash("[a].[k]"));
    EXPECT_FALSE(back.FItems[1]->FHidden);
    // The empty member is its begin and end tag alone.
    EXPECT_TRUE(bytes.contains(QByteArray("\x00\x0A\xFF\x0A", 4)));
}
