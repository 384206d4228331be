// The dimension values dialog: its model on a small cube (masks, check boxes, groups, sorting,
// the attribute, the change flags, OK and Cancel), then the real dialog under the offscreen
// platform driven by keys and clicks.
#include "engine/dimmembers.h"
#include "foundation/messages.h"
#include "grid/dimvaluesdialog.h"
#include "grid/dimvaluesmodel.h"
#include "support/viewfixture.h"
#include "view/dimensionstate.h"
#include "view/dimensionstates.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// A cube with a city hierarchy from a look-up table (North: Aachen, Bonn; South: Cork, with
// the attributes Name and Code), a text dimension, a date dimension and an integer one.
struct Cube {
    // The default locale applies to the whole process and to QLocale objects created after the
    // call, so it is set before the cube is built. The date test further down expects captions
    // such as 10.01.2023. The two tables are declared below but exist by now, because members are
    // initialised before the constructor body runs.
    Cube() {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        BuildCube(cube, *facts, [&](TCustomKorvane& c) {
            c.DefineFieldAsDimension("Region", "Регион", dgRow);
            // Id, Parent and Name tie this dimension to the look-up table: a fact row stores a
            // leaf key such as "a", and the Parent column places Aachen under North. Name supplies
            // the captions until another attribute is chosen.
            c.DefineFieldAsDimension("City", "Город", dgPage, cities.get(), "Id", "Parent", "Name",
                                     {"Name", "Code"});
            c.DefineFieldAsDimension("Day", "День", dgPage);
            c.DefineFieldAsDimension("Customer", "Покупатель", dgCol);
            c.DefineFieldAsSummary("Amount");
        });
        // The dimension states are read from the grid, so State() has something to find only after
        // the grid has been given the built cube.
        grid.SetCube(&cube);
    }
    // The field must be one of the four dimensions defined above, because the result is
    // dereferenced without a check.
    TDimensionState& State(const char* field) {
        return *grid.DimensionStates().FindFieldName(QString::fromLatin1(field));
    }

    // The rows are deliberately out of order in Day and Customer, so a sort has something to move.
    // As text 01.03.2024 would come first, as a date 10.01.2023 does, which tells the two orders
    // apart.
    std::unique_ptr<TTestTable> facts = Table({{"Region", ftWideString},
                                               {"City", ftWideString},
                                               {"Day", ftDate},
                                               {"Customer", ftInteger},
                                               {"Amount", ftFloat}},
                                              {
                                                  {"West", "a", QDate(2024, 1, 2), 30, 1.0},
                                                  {"East", "b", QDate(2023, 1, 10), 10, 2.0},
                                                  {"West", "c", QDate(2024, 3, 1), 20, 3.0},
                                                  {"Москва", "a", QDate(2023, 1, 10), 10, 4.0},
                                              });
    // The row order matters: South comes before North here, the reverse of the order by name, so
    // the database order can be told from the sort by name. A null Parent makes a root, and the
    // facts refer to the three leaves only.
    std::unique_ptr<TTestTable> cities =
        std::make_unique<TTestTable>(QStringLiteral("cities"),
                                     std::vector<TTestTable::TColumn>{{"Id", ftWideString},
                                                                      {"Name", ftWideString},
                                                                      {"Code", ftWideString},
                                                                      {"Parent", ftWideString}},
                                     std::vector<std::vector<QVariant>>{
                                         {"S", "South", "S0", QVariant()},
                                         {"c", "Cork", "C3", "S"},
                                         {"N", "North", "N0", QVariant()},
                                         {"a", "Aachen", "A1", "N"},
                                         {"b", "Bonn", "B2", "N"},
                                     });
    // The tables are declared before the cube and the cube before the grid. Destruction runs in
    // reverse, so the grid goes first and the tables last, and neither is left pointing at
    // something already gone.
    TCustomKorvane cube;
    TGridInfo grid;
};

// A tree as text: captions, children in parentheses, groups in brackets; "-" marks an
// unchecked node, "~" a partly checked one.
QString Text(const TDimValueNode& node) {
    // The node passed in is not printed itself, only its children, so the root of an empty tree
    // gives an empty string.
    QStringList parts;
    for (int i = 0; i < node.ChildCount(); ++i) {
        const TDimValueNode& c = *node.Child(i);
        // The mark goes before the caption. With Aachen checked and Bonn not, North is partly
        // checked and the result is "~North(Aachen,-Bonn)".
        QString s =
            c.Check() == Qt::Unchecked ? "-" : (c.Check() == Qt::PartiallyChecked ? "~" : "");
        s += c.IsGroupNode() ? "[" + c.Member()->Caption() + "]" : c.Member()->Caption();
        if (!c.IsLeaf())
            s += "(" + Text(c) + ")";
        parts << s;
    }
    return parts.join(",");
}

// The member tree as text, "-" before hidden members.
QString Text(const TDimMembers& list) {
    // This overload reads the flag stored in each member, which has no partial state. North with
    // Bonn hidden is "North(Aachen,-Bonn)" here but "~North(Aachen,-Bonn)" in the tree. Groups
    // appear in the same list as root members, so their position among them shows as well.
    QStringList parts;
    for (int i = 0; i < list.Count(); ++i) {
        const TDimMember& m = list[i];
        QString s = m.Visible() ? "" : "-";
        s += m.IsGroup() ? "[" + m.Caption() + "]" : m.Caption();
        if (m.HasChildren())
            s += "(" + Text(*m.ChildMembers()) + ")";
        parts << s;
    }
    return parts.join(",");
}

// The node at a path of captions ("North/Bonn"; "[G]" for a group), or null.
TDimValueNode* Find(TDimValueNode& root, const QString& path) {
    // An absent part ends the search with null. The result points into the tree and is not owned
    // by the caller; look the path up again after BuildTrees, which makes new nodes.
    TDimValueNode* node = &root;
    for (QString part : path.split('/')) {
        // The brackets are stripped and not checked, so "[G]" and "G" find the same node. The part
        // is taken by value because it is changed here.
        if (part.startsWith('['))
            part = part.mid(1, part.size() - 2);
        TDimValueNode* next = nullptr;
        // The loop stops at the first match, so with equal captions among siblings the earlier one
        // is returned.
        for (int i = 0; i < node->ChildCount() && !next; ++i)
            if (node->Child(i)->Member()->Caption() == part)
                next = node->Child(i);
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

class DimValuesModel : public ::testing::Test {
public:
    // Each call builds a new model from the current state and then destroys the previous one with
    // its edits. References and nodes from the earlier model must not be used afterwards.
    TDimValuesModel& Open(const char* field) {
        model = std::make_unique<TDimValuesModel>(cube.State(field));
        return *model;
    }
    QString Members() { return Text(model->Root(dtMembers)); }
    QString Groups() { return Text(model->Root(dtGroups)); }
    TDimValueNode* M(const QString& path) { return Find(model->Root(dtMembers), path); }
    TDimValueNode* G(const QString& path) { return Find(model->Root(dtGroups), path); }
    // The node from NewGroup() is still used after the renaming, so Rename must keep the node in
    // place rather than replace it.
    TDimValueNode* NewGroup(const QString& caption) {
        TDimValueNode* g = model->NewGroup();
        model->Rename(g, caption);
        return g;
    }

    // The model is created from a state of this cube, so the cube is declared first and is
    // destroyed last.
    Cube cube;
    std::unique_ptr<TDimValuesModel> model;
};

} // namespace

TEST(DimValuesMask, MatchesByTable) {
    // Text before the first "%" must stand at the start of the caption; each later run is searched
    // for after the previous one. For "a%b%c" on "aXcYb", a is at the start and b at the end, and
    // no c follows b, so there is no match.
    struct Case {
        const char* mask;
        const char* caption;
        bool matches;
    } cases[] = {
        {"", "anything", true},
        {"ab", "ABcd", true}, // the start, without regard to case; the end is open
        {"b", "abc", false},
        {"%b", "abc", true},
        {"%%b", "abc", true},
        {"A%C", "ABC", true},
        {"A%C", "AxxCyy", true},
        {"A%C", "xAC", false},
        {"a%b%c", "aXcYb", false}, // the runs in order
        {"a%b%c", "aXbYc", true},
        {"%", "", true},
        {"x", "", false},
        // Cyrillic letters fold on both sides of a "%", as Latin ones do.
        {"москва", "Москва-Сити", true},
        {"%москва", "г. Москва", true},
        {"%МОСКВА", "г. москва", true},
        {"%ква%ти", "Москва-Сити", true},
        {"%ти%ква", "Москва-Сити", false},
    };
    // The table holds UTF-8 literals, so both strings are converted explicitly; the Cyrillic rows
    // depend on it.
    for (const Case& c : cases)
        EXPECT_EQ(
            TDimValuesModel::MaskMatches(QString::fromUtf8(c.mask), QString::fromUtf8(c.caption)),
            c.matches)
            << c.mask << " / " << c.caption;
}

TEST_F(DimValuesModel, BuildsBothTreesAndNarrowsTheMemberTreeByMask) {
    Open("City");
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");
    EXPECT_EQ(Groups(), "[Прочие]");

    // Parents come along with the leaves that match. North has an "o" of its own, yet Aachen,
    // which has none, stays out: a match of the parent does not bring in its children.
    model->BuildTrees("%o");
    EXPECT_EQ(Members(), "North(Bonn),South(Cork)");
    model->BuildTrees("x");
    EXPECT_EQ(Members(), "");
    EXPECT_EQ(Groups(), "[Прочие]"); // groups are never narrowed
    // A mask that matches nothing changes nothing on OK.
    const TDimValuesChanges changes = model->ComputeChanges();
    // The member tree is empty at this point, yet nothing is reported, so the comparison must use
    // the working members and not the nodes on show.
    EXPECT_FALSE(changes.FilterChanged || changes.GroupsChanged || changes.MemberNamesChanged ||
                 changes.MemberHierarchyChanged);
}

TEST_F(DimValuesModel, ChecksFollowTheMembersAndSelectionButtonsActOnShownNodes) {
    // The member is hidden in the state before the model is opened, so this also checks that the
    // model takes its first check marks from the state.
    cube.State("City").SetVisible("North.Bonn", false);
    Open("City");
    EXPECT_EQ(Members(), "~North(Aachen,-Bonn),South(Cork)");

    // A click on a parent shows its whole subtree.
    model->SetChecked(M("North"), true);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");

    // With a mask, the buttons leave the members it hides as they are.
    model->BuildTrees("%o"); // Cork, Bonn
    // Bonn and Cork are the leaves on show, so they are the ones unchecked; Aachen is hidden by
    // the mask and stays visible as a member.
    model->SelectNone(dtMembers);
    // North is shown as unchecked because its only shown child is. Its own visibility flag is a
    // different matter, as the full tree shows next.
    EXPECT_EQ(Members(), "-North(-Bonn),-South(-Cork)");
    model->BuildTrees("");
    // North keeps a visible child, so North stays visible; South lost its only one.
    EXPECT_EQ(Members(), "~North(Aachen,-Bonn),-South(-Cork)");
    // In the working list North carries no mark, since it is still visible through Aachen, while
    // South is hidden together with Cork.
    EXPECT_EQ(Text(model->WorkMembers()), "North(Aachen,-Bonn),-South(-Cork),[Прочие]");

    // Inverting works on the leaves: Aachen goes off, Bonn and Cork come on. North stays partly
    // checked, as one of its children is still on; flipping the parent as well would override
    // them.
    model->Invert(dtMembers);
    EXPECT_EQ(Members(), "~North(-Aachen,Bonn),South(Cork)");
    model->SelectAll(dtMembers);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");
    // The state is untouched until OK.
    EXPECT_FALSE(cube.State("City").GetVisible("North.Bonn"));
}

TEST_F(DimValuesModel, MovingMembersIntoAGroupReusesTheChainAndDropsEmptiedParents) {
    Open("City");
    TDimValueNode* g = NewGroup("G");
    EXPECT_EQ(Groups(), "[Прочие],[G]");
    // A new group has no children to take a check from, and it starts checked.
    EXPECT_EQ(g->Check(), Qt::Checked);

    ASSERT_TRUE(model->MoveToGroup(M("North/Aachen"), g));
    EXPECT_EQ(Members(), "North(Bonn),South(Cork)");
    // The member takes its parent chain along: the group receives a North of its own holding
    // Aachen, while the member tree keeps the other North for Bonn.
    EXPECT_EQ(Groups(), "[Прочие],[G](North(Aachen))");
    // The drop target is replaced by its group, and the chain already there is reused.
    ASSERT_TRUE(model->MoveToGroup(M("North/Bonn"), G("[G]/North/Aachen")));
    // North lost its last child with this move, so it disappears from the member tree instead of
    // staying as an empty parent.
    EXPECT_EQ(Members(), "South(Cork)");
    EXPECT_EQ(Groups(), "[Прочие],[G](North(Aachen,Bonn))");
    EXPECT_EQ(Text(model->WorkMembers()), "South(Cork),[Прочие],[G](North(Aachen,Bonn))");
    // Only a member-tree node onto a group-tree node.
    EXPECT_FALSE(model->CanMoveToGroup(G("[G]/North"), G("[G]")));
    EXPECT_FALSE(model->CanMoveToGroup(M("South"), M("South/Cork")));

    // The changes are computed before Apply(), while the state still holds the old tree to compare
    // with.
    const TDimValuesChanges changes = model->ComputeChanges();
    EXPECT_TRUE(changes.GroupsChanged);
    EXPECT_TRUE(changes.MemberHierarchyChanged);
    EXPECT_FALSE(changes.FilterChanged);
    EXPECT_FALSE(changes.MemberNamesChanged);

    model->Apply();
    // The state must end up with the same tree as the working members had, including the order of
    // the roots.
    EXPECT_EQ(TreeText(cube.State("City")), "South(Cork),[Прочие],[G](North(Aachen,Bonn))");
    // Group numbers start at 0 with the group that is there from the start, so the first added one
    // is 1.
    EXPECT_EQ(cube.State("City").FindGroup("G"), 1);
}

TEST_F(DimValuesModel, MovingAParentUnderAMaskLeavesTheMembersTheMaskHides) {
    Open("City");
    NewGroup("G");
    model->BuildTrees("%aa"); // North(Aachen) only; nodes are new
    ASSERT_EQ(Members(), "North(Aachen)");
    // Both nodes are looked up afresh, because BuildTrees replaced the one NewGroup() returned.
    // Moving North carries just the child on show, Aachen.
    ASSERT_TRUE(model->MoveToGroup(M("North"), G("[G]")));
    EXPECT_EQ(Members(), "");
    // With the mask cleared, North is in both trees: among the members with Bonn, and in the group
    // with Aachen.
    model->BuildTrees("");
    // Bonn was never shown, so it stays where it was, under its parent.
    EXPECT_EQ(Members(), "North(Bonn),South(Cork)");
    EXPECT_EQ(Groups(), "[Прочие],[G](North(Aachen))");
}

TEST_F(DimValuesModel, MovingOutAndDeletingGroupsGiveTheMembersBack) {
    Open("City");
    TDimValueNode* g = NewGroup("G");
    model->MoveToGroup(M("North"), g);
    // Cork is the only child of South, so this move empties the member tree after North has gone.
    model->MoveToGroup(M("South/Cork"), G("[Прочие]"));
    ASSERT_EQ(Groups(), "[Прочие](South(Cork)),[G](North(Aachen,Bonn))");
    ASSERT_EQ(Members(), "");

    // A group node itself cannot be dragged out; a member can.
    EXPECT_FALSE(model->CanMoveOut(G("[G]")));
    // The chain comes back with the member: the member tree had no North left, so one is created
    // to hold Bonn.
    ASSERT_TRUE(model->MoveOut(G("[G]/North/Bonn")));
    EXPECT_EQ(Members(), "North(Bonn)");
    EXPECT_EQ(Groups(), "[Прочие](South(Cork)),[G](North(Aachen))");

    // Deleting a group moves all its members back (and the chain joins the parent there).
    ASSERT_TRUE(model->DeleteItem(G("[G]")));
    EXPECT_EQ(Members(), "North(Aachen,Bonn)");
    EXPECT_EQ(Groups(), "[Прочие](South(Cork))");
    // Group 0 is only emptied.
    ASSERT_TRUE(model->DeleteItem(G("[Прочие]")));
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");
    EXPECT_EQ(Groups(), "[Прочие]");
    // The working list keeps the order of arrival while the tree is sorted. Bonn came back first
    // and Aachen joined it later, so the list has North(Bonn,Aachen) where the tree has
    // North(Aachen,Bonn). The roots were appended after the group in the same way.
    EXPECT_EQ(Text(model->WorkMembers()), "[Прочие],North(Bonn,Aachen),South(Cork)");
    // The groups are back to where they began, so moves that cancel out are not reported, and the
    // new order in the list does not count.
    EXPECT_FALSE(model->ComputeChanges().GroupsChanged);
}

TEST_F(DimValuesModel, MovingOutUnderAMaskReusesTheParentTheMaskHides) {
    Open("City");
    TDimValueNode* g = NewGroup("G");
    model->MoveToGroup(M("North/Aachen"), g);
    // The mask is tied to the start of a caption, so Cork matches and Aachen, with its "c" inside,
    // does not.
    model->BuildTrees("c"); // South(Cork): North is not shown
    ASSERT_TRUE(model->MoveOut(G("[G]/North/Aachen")));
    // Aachen is shown after the move even though it does not match the mask "c". Bonn stays out of
    // the tree, although it is still under the same North in the working list.
    EXPECT_EQ(Members(), "North(Aachen),South(Cork)");
    // One North, holding Bonn and Aachen again.
    EXPECT_EQ(Text(model->WorkMembers()), "North(Bonn,Aachen),South(Cork),[Прочие],[G]");
}

TEST_F(DimValuesModel, ReportsGroupChangesTheCaptionWalkMisses) {
    TDimensionState& state = cube.State("City");
    // Both groups are put into the state itself and the members rebuilt before a model is opened,
    // so the model sees them as existing groups and not as new ones.
    state.AddGroup("A");
    state.AddGroup("B");
    state.RebuildMembers(false);
    // The groups are empty, so no member changes its place or parent in these cases; the groups
    // themselves must be compared. The edits are functions because their nodes can be looked up
    // only after the model is open.
    struct Case {
        const char* name;
        std::function<void(DimValuesModel&)> edit;
        bool groupsChanged;
    } cases[] = {
        {"nothing", [](DimValuesModel&) {}, false},
        {"an empty group deleted", [](DimValuesModel& t) { t.model->DeleteItem(t.G("[B]")); },
         true},
        {"two groups named alike", [](DimValuesModel& t) { t.model->Rename(t.G("[B]"), "A"); },
         true},
        {"a group renamed in case only",
         [](DimValuesModel& t) { t.model->Rename(t.G("[B]"), "b"); }, true},
        {"a new group", [](DimValuesModel& t) { t.NewGroup("C"); }, true},
    };
    // Nothing is applied, so the state stays as set up above and each case starts from the same
    // groups.
    for (const Case& c : cases) {
        Open("City");
        c.edit(*this);
        EXPECT_EQ(model->ComputeChanges().GroupsChanged, c.groupsChanged) << c.name;
    }
}

TEST_F(DimValuesModel, SortsEveryLevelAsTheGridWould) {
    Open("City");
    // The table lists South, Cork, North, Aachen, Bonn. Taken level by level, this puts South
    // before North, and Aachen before Bonn.
    model->SetSortType(dsDatabase); // the look-up table's order
    EXPECT_EQ(Members(), "South(Cork),North(Aachen,Bonn)");
    model->SetSortType(dsNameAsc);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");
    model->SetSortType(dsNameDesc);
    EXPECT_EQ(Members(), "South(Cork),North(Bonn,Aachen)");
    // The order is first set back to ascending, so that keeping it can be told from the descending
    // order of the step before.
    model->SetSortType(dsNameAsc);
    // Without the grid's comparison a custom order keeps the order there is.
    model->SetSortType(dsCustom);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");
    // The callback gets member indexes and compares the lengths of their captions: Bonn with 4
    // letters goes before Aachen with 6. North and South both have 5, so they compare as equal and
    // keep their order.
    cube.grid.OnCompareDimensionMembers = [](TDimensionState& s, int a, int b) {
        return int(s.GetCaption(a).size() - s.GetCaption(b).size());
    };
    // The sort type is already the custom one, so this call must sort again even though the value
    // does not change; otherwise the new callback would have no effect.
    model->SetSortType(dsCustom); // shorter captions first; equal ones in member order
    EXPECT_EQ(Members(), "North(Bonn,Aachen),South(Cork)");

    // A date dimension keyed by its text is ordered by the dates, as the grid orders it, not
    // by the text.
    Open("Day");
    model->SetSortType(dsNameAsc);
    // Sorted as text, 01.03.2024 would come first because of its leading "01"; by date, the only
    // day of 2023 does.
    EXPECT_EQ(Members(), "10.01.2023,02.01.2024,01.03.2024");
    model->SetSortType(dsNameDesc);
    EXPECT_EQ(Members(), "01.03.2024,02.01.2024,10.01.2023");
    Open("Customer");
    model->SetSortType(dsNameDesc);
    EXPECT_EQ(Members(), "30,20,10");
}

TEST_F(DimValuesModel, AnAttributeOnlyChangeReportsOnlyTheAttribute) {
    Open("City");
    // The list is not in the order the attributes were defined in, which was Name, then Code. The
    // index is therefore looked up by name below and not written as a number.
    ASSERT_EQ(model->Attributes(), QStringList({"Code", "Name"}));
    EXPECT_EQ(model->Attributes()[model->AttributeIndex()], "Name");
    model->SetAttributeIndex(model->Attributes().indexOf("Code"));
    EXPECT_EQ(Members(), "N0(A1,B2),S0(C3)"); // relabelled, not re-sorted
    // The captions of the members are different now, but that comes from the attribute, so it must
    // not be reported as renamed members.
    const TDimValuesChanges changes = model->Apply();
    EXPECT_FALSE(changes.FilterChanged || changes.GroupsChanged || changes.MemberNamesChanged ||
                 changes.MemberHierarchyChanged);
    TCloseDimensionEditorArgs args;
    // The arguments are filled after Apply(), when the state already has the new attribute. The
    // old one must therefore come from what the model kept since it was opened.
    model->FillCloseArgs(args, true, changes);
    EXPECT_TRUE(args.AttributeChanged);
    EXPECT_EQ(args.OldAttribute, "Name");
    EXPECT_FALSE(args.DisplayNameChanged || args.SortTypeChanged);
    EXPECT_EQ(cube.State("City").Attribute(), "Code");
    EXPECT_EQ(cube.State("City").GetCaption("North.Aachen"), "A1");

    // A dimension without attributes offers the default entry, which keeps the attribute.
    Open("Region");
    EXPECT_EQ(model->Attributes(), QStringList({GetMessageText(kvDefaultAttributeName)}));
    // Region has no attributes, so index 0 is the default entry and not a real attribute; choosing
    // it must leave the value alone.
    model->SetAttributeIndex(0);
    EXPECT_EQ(model->Attribute(), cube.State("Region").Attribute());
}

TEST_F(DimValuesModel, OkWritesBackAndReportsWhileCancelLeavesTheState) {
    TDimensionState& state = cube.State("City");
    const QString before = TreeText(state);
    Open("City");
    model->SetChecked(M("North/Bonn"), false);
    model->Rename(M("South"), "Юг");
    model->SetDisplayName("Города");
    model->SetSortType(dsNameDesc);
    // Destroying the model without calling Apply() is all that cancelling takes, so no edit may
    // reach the state earlier.
    model.reset(); // Cancel
    EXPECT_EQ(TreeText(state), before);
    EXPECT_TRUE(state.GetVisible("North.Bonn"));
    EXPECT_EQ(state.DisplayName(), "Город");

    TEventRecorder events;
    cube.grid.AddLinkedControl(&events);
    // Events recorded up to this point are dropped, so the count below covers Apply() alone.
    events.Events.clear();
    Open("City");
    model->SetChecked(M("North/Bonn"), false);
    model->Rename(M("South"), "Юг");
    model->SetDisplayName("Города");
    model->SetSortType(dsNameDesc);
    const TDimValuesChanges changes = model->Apply();
    EXPECT_TRUE(changes.FilterChanged);
    EXPECT_TRUE(changes.MemberNamesChanged);
    // Renaming South and reversing the sort order move no member to another parent, so the
    // hierarchy counts as unchanged.
    EXPECT_FALSE(changes.GroupsChanged || changes.MemberHierarchyChanged);
    EXPECT_FALSE(state.GetVisible("North.Bonn"));
    EXPECT_EQ(state.GetCaption("South"), "Юг");
    EXPECT_EQ(state.DisplayName(), "Города");
    EXPECT_EQ(state.SortType(), dsNameDesc);
    // One change of the grid for all of it.
    ASSERT_EQ(events.Events.size(), 1u);
    // City lies in the page area, hence a page change. Only the low 16 bits are compared; whatever
    // the upper bits carry is ignored.
    EXPECT_EQ(events.Events[0] & 0xFFFF, uint32_t(gePageChanged));

    TCloseDimensionEditorArgs args;
    // With false for acceptance the member flags are withheld even though the changes passed in
    // have them set. The display name and the sort type are reported all the same.
    model->FillCloseArgs(args, false, changes);
    EXPECT_TRUE(args.DisplayNameChanged);
    EXPECT_EQ(args.OldDisplayName, "Город");
    EXPECT_TRUE(args.SortTypeChanged);
    EXPECT_EQ(int(args.OldSortType), int(dsNameAsc)); // the cube's default
    EXPECT_FALSE(args.FilterChanged);                 // not accepted: no member flags
    // The recorder is a local object and is destroyed before the grid of the fixture, so it has to
    // be unlinked first.
    cube.grid.RemoveLinkedControl(&events);
}

// ---- The dialog ----

TEST(DimValuesPlacement, KeepsTheDialogOnTheWorkArea) {
    const QRect area(0, 0, 1280, 800);
    // For the narrower area at the end, lining up the right edges would put the left one at 100 +
    // 400 - 540 = -40. The left edge takes precedence, which gives 100.
    const QSize size(540, 461);
    // For the point (1000, 600) the right edge would be at 1540 and the bottom at 1061. The dialog
    // is moved back to x = 1280 - 540 = 740 and y = 800 - 461 = 339.
    struct Case {
        QPoint at;
        QPoint topLeft;
    } cases[] = {
        {{100, 50}, {100, 50}},    // room enough: at the point
        {{1000, 50}, {740, 50}},   // moved left to keep the right edge inside
        {{1000, 600}, {740, 339}}, // and up to keep the bottom inside
        {{-40, -10}, {0, 0}},      // never left of or above the work area
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceDimValuesDialog(size, c.at, area).topLeft(), c.topLeft) << c.at.x();
    // A work area narrower than the dialog keeps its left edge.
    EXPECT_EQ(PlaceDimValuesDialog(size, {300, 0}, QRect(100, 0, 400, 800)).left(), 100);
}

namespace {

// The rows an item view's model holds, in the form of Text() above.
QString Rows(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    // The rows are read through the model interface, as a view reads them. Groups get no brackets
    // here, because the display text is just the caption.
    QStringList parts;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        // A row without a check state would yield an invalid value, which converts to 0 and so
        // prints as unchecked.
        const int check = model.data(i, Qt::CheckStateRole).toInt();
        QString s = check == Qt::Unchecked ? "-" : (check == Qt::PartiallyChecked ? "~" : "");
        s += model.data(i, Qt::DisplayRole).toString();
        if (model.rowCount(i) > 0)
            s += "(" + Rows(model, i) + ")";
        parts << s;
    }
    return parts.join(",");
}

// An absent part gives an invalid index, which item models take as the root, so the tests check
// validity where the two could be confused. Brackets are not stripped here: a group is looked up
// by its bare caption.
QModelIndex IndexAt(const QAbstractItemModel& model, const QString& path) {
    QModelIndex at;
    for (const QString& part : path.split('/')) {
        QModelIndex next;
        for (int r = 0; r < model.rowCount(at) && !next.isValid(); ++r)
            if (model.data(model.index(r, 0, at)).toString() == part)
                next = model.index(r, 0, at);
        if (!next.isValid())
            return {};
        at = next;
    }
    return at;
}

class DimValuesDialog : public ::testing::Test {
public:
    // The window is activated and waited for because several tests check which widget has the
    // focus. The result of the wait is ignored on purpose; a failure would show in those checks.
    void Open(const char* field) {
        dialog = std::make_unique<TDimValuesFRM>(cube.State(field));
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        (void)QTest::qWaitForWindowActive(dialog.get());
    }
    QString Members() { return Rows(*dialog->MemberTreeModel()); }
    QString Groups() { return Rows(*dialog->GroupTreeModel()); }
    QModelIndex M(const QString& path) { return IndexAt(*dialog->MemberTreeModel(), path); }
    QModelIndex G(const QString& path) { return IndexAt(*dialog->GroupTreeModel(), path); }
    // The keys sent after this, such as Space and F2, act on the current index of the tree.
    void Select(QTreeView* tree, const QModelIndex& index) {
        tree->setFocus();
        tree->setCurrentIndex(index);
    }

    Cube cube;
    std::unique_ptr<TDimValuesFRM> dialog;
};

} // namespace

TEST_F(DimValuesDialog, CaptionFollowsTheDisplayNameAndOkWritesItBack) {
    Open("City");
    EXPECT_EQ(dialog->windowTitle(), "Редактор измерения -  Город");
    dialog->DisplayNameEdit()->setFocus();
    // Moves the cursor to the end without selecting, so the typed letter is appended and does not
    // replace the name.
    dialog->DisplayNameEdit()->end(false);
    QTest::keyClicks(dialog->DisplayNameEdit(), "s");
    // The title follows the typing at once, before OK is clicked.
    EXPECT_EQ(dialog->windowTitle(), "Редактор измерения -  Городs");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(cube.State("City").DisplayName(), "Городs");
}

TEST_F(DimValuesDialog, TheMaskFiltersAsItIsTypedAndReturnDoesNotClose) {
    Open("City");
    ASSERT_FALSE(dialog->FilterStrip()->isVisible());
    EXPECT_EQ(dialog->FilterToggle()->toolTip(), GetMessageText(kvShowFilterPanel));
    QTest::mouseClick(dialog->FilterToggle(), Qt::LeftButton);
    ASSERT_TRUE(dialog->FilterStrip()->isVisible());
    EXPECT_EQ(dialog->FilterToggle()->toolTip(), "Скрыть панель файла");
    // Opening the strip moves the focus into the mask field, so the user can type straight away.
    EXPECT_TRUE(dialog->MaskEdit()->hasFocus());

    QTest::keyClicks(dialog->MaskEdit(), "%o");
    EXPECT_EQ(Members(), "North(Bonn),South(Cork)");
    // Deleting the "o" leaves a lone "%", which is still a mask but lets all members through, so
    // Aachen is back.
    QTest::keyClick(dialog->MaskEdit(), Qt::Key_Backspace);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)"); // "%" matches everything
    QTest::keyClicks(dialog->MaskEdit(), "ork");
    // Return in a line edit of a dialog normally triggers the default button. Here the dialog must
    // stay open with the mask "%ork" in force.
    QTest::keyClick(dialog->MaskEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Members(), "South(Cork)");
    // Hiding the strip leaves no mask behind.
    QTest::mouseClick(dialog->FilterToggle(), Qt::LeftButton);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");
}

TEST_F(DimValuesDialog, SpaceTogglesAMemberAndEscapeCancels) {
    Open("City");
    Select(dialog->MemberTree(), M("North/Bonn"));
    QTest::keyClick(dialog->MemberTree(), Qt::Key_Space);
    // One key press changes the member, and the check of its parent is worked out again in the
    // same step.
    EXPECT_EQ(Members(), "~North(Aachen,-Bonn),South(Cork)");
    // A partly checked node becomes checked, with its subtree.
    Select(dialog->MemberTree(), M("North"));
    QTest::keyClick(dialog->MemberTree(), Qt::Key_Space);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");
    QTest::mouseClick(dialog->ToolButton("members.selectNone"), Qt::LeftButton);
    EXPECT_EQ(Members(), "-North(-Aachen,-Bonn),-South(-Cork)");
    // The key goes to the tree and not to the dialog, so this also checks that the tree does not
    // swallow it.
    QTest::keyClick(dialog->MemberTree(), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    // Bonn was unchecked in the dialog just before the cancel, yet the state still shows it.
    EXPECT_TRUE(cube.State("City").GetVisible("North.Bonn"));
    EXPECT_TRUE(cube.State("City").GetVisible("South.Cork"));
}

TEST_F(DimValuesDialog, ReturnInATreeActsAsOk) {
    Open("City");
    Select(dialog->MemberTree(), M("South/Cork"));
    QTest::keyClick(dialog->MemberTree(), Qt::Key_Space);
    QTest::keyClick(dialog->MemberTree(), Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->Changes().FilterChanged);
    EXPECT_FALSE(cube.State("City").GetVisible("South.Cork"));
    // Cork is the only child of South, so hiding it hides the parent in the state too, not just in
    // the tree.
    EXPECT_FALSE(cube.State("City").GetVisible("South"));
}

TEST_F(DimValuesDialog, NewGroupIsRenamedInPlaceAndKeptByOk) {
    Open("City");
    QTest::mouseClick(dialog->ToolButton("groups.newGroup"), Qt::LeftButton);
    const QModelIndex group = G("--- Новая группа ---");
    ASSERT_TRUE(group.isValid());
    // The new group is made current and its editor opened at once, without a further click from
    // the user.
    EXPECT_EQ(dialog->GroupTree()->currentIndex(), group);
    // For an item being edited, indexWidget() returns the open editor, which is how the test gets
    // hold of it.
    auto* editor = qobject_cast<QLineEdit*>(dialog->GroupTree()->indexWidget(group));
    ASSERT_NE(editor, nullptr);
    // The default caption is selected so that the typed text replaces it instead of being added to
    // it.
    editor->selectAll();
    QTest::keyClicks(editor, "West");
    // OK with the rename still open keeps the text.
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(cube.State("City").FindGroup("West"), 1);
    EXPECT_TRUE(dialog->Changes().GroupsChanged);
}

TEST_F(DimValuesDialog, F2RenamesAMemberAndReturnEndsOnlyTheRenaming) {
    Open("City");
    Select(dialog->MemberTree(), M("South"));
    QTest::keyClick(dialog->MemberTree(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(dialog->MemberTree()->indexWidget(M("South")));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Sud");
    // The editor takes this Return to finish the renaming. If it reached the dialog as well, it
    // would act as OK, as it does in a tree with no editor open.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits once the editor saw the key
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Members(), "North(Aachen,Bonn),Sud(Cork)");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->Changes().MemberNamesChanged);
    EXPECT_EQ(cube.State("City").GetCaption("South"), "Sud");
}

TEST_F(DimValuesDialog, DraggedNodesMoveBetweenTheTreesKeepingWhatIsOpen) {
    Open("City");
    TDimValuesTreeModel& members = *dialog->MemberTreeModel();
    TDimValuesTreeModel& groups = *dialog->GroupTreeModel();
    // Both parents are opened so that the checks after the moves can tell whether the rebuilt tree
    // kept the expansion.
    dialog->MemberTree()->expand(M("North"));
    dialog->MemberTree()->expand(M("South"));

    // The caller owns the data that mimeData() returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> drag(members.mimeData({M("South/Cork")}));
    ASSERT_TRUE(drag);
    // Only the other tree takes it.
    EXPECT_FALSE(members.canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, M("North")));
    // The invalid parent stands for the empty area of the tree. A drop there names no group, so it
    // is refused.
    EXPECT_FALSE(groups.canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, {}));
    // Row and column -1 mean a drop onto the item itself and not between two rows.
    ASSERT_TRUE(groups.canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, G("Прочие")));
    ASSERT_TRUE(groups.dropMimeData(drag.get(), Qt::MoveAction, -1, -1, G("Прочие")));
    EXPECT_EQ(Members(), "North(Aachen,Bonn)");
    EXPECT_EQ(Groups(), "Прочие(South(Cork))");
    EXPECT_TRUE(dialog->MemberTree()->isExpanded(M("North")));
    // The focus goes to the tree that received the node; the move back below takes it to the other
    // one.
    EXPECT_TRUE(dialog->GroupTree()->hasFocus());

    // A group itself is not dragged out; a member is, onto anywhere in the member tree.
    std::unique_ptr<QMimeData> group(groups.mimeData({G("Прочие")}));
    EXPECT_FALSE(members.canDropMimeData(group.get(), Qt::MoveAction, -1, -1, {}));
    // The flag keeps a view from starting such a drag at all; the refusal above covers data that
    // was made anyway.
    EXPECT_FALSE(groups.flags(G("Прочие")) & Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> back(groups.mimeData({G("Прочие/South")}));
    // Unlike the group tree, the member tree accepts a drop on its empty area, because a member's
    // place there follows from its own parent chain. South is created again for Cork.
    ASSERT_TRUE(members.dropMimeData(back.get(), Qt::MoveAction, -1, -1, {}));
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");
    EXPECT_EQ(Groups(), "Прочие");
    EXPECT_TRUE(dialog->MemberTree()->hasFocus());
    EXPECT_TRUE(dialog->MemberTree()->isExpanded(M("North")));
    // After a move the dragging view empties the data of what it dragged, as it does: every
    // role the item has, set to nothing. The item keeps its caption and check.
    QMap<int, QVariant> emptied = members.itemData(M("South"));
    for (QVariant& v : emptied)
        v = QVariant();
    // An empty check value would read as unchecked and an empty caption would rename the member,
    // so the model must ignore both.
    members.setItemData(M("South"), emptied);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");

    // Data of another dialog's model is refused.
    TDimValuesFRM other(cube.State("City"));
    std::unique_ptr<QMimeData> foreign(
        other.MemberTreeModel()->mimeData({IndexAt(*other.MemberTreeModel(), "South/Cork")}));
    // The other dialog is open on the same dimension and offers the same member, so data is told
    // apart by the model it came from and not by its content.
    EXPECT_FALSE(groups.canDropMimeData(foreign.get(), Qt::MoveAction, -1, -1, G("Прочие")));
}

TEST_F(DimValuesDialog, TheSortListReordersTheMemberTree) {
    Open("City");
    ASSERT_EQ(dialog->SortList()->count(), 4);
    EXPECT_EQ(dialog->SortList()->itemText(1), "Сортировать по имени");
    // The position in the list equals the numeric value of the sort type, so the entries must stay
    // in the order of that enumeration. The next line relies on this when it selects by the type.
    EXPECT_EQ(dialog->SortList()->currentIndex(), int(dsNameAsc));
    dialog->SortList()->setCurrentIndex(dsNameDesc);
    EXPECT_EQ(Members(), "South(Cork),North(Bonn,Aachen)");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(cube.State("City").SortType(), dsNameDesc);
}

TEST_F(DimValuesDialog, ExecuteRunsTheDialogAndReportsWhatChanged) {
    // This grid setting makes the dialog open with the filter strip already showing; without it,
    // as in the earlier test, the strip starts hidden.
    cube.grid.SetDimensionEditorFilterOn(true);
    const int dimID = cube.State("City").DimID();
    TCloseDimensionEditorArgs args;
    bool sawFilterStrip = false;
    // The timer has to be set up before the call that opens the dialog, since that call blocks
    // until the dialog closes. The lambda then runs inside its event loop and finds the dialog as
    // the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TDimValuesFRM*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        sawFilterStrip = d->FilterStrip()->isVisible();
        // Opened at a point near the right edge of the screen: moved left to stay on it.
        const QRect area = d->screen()->availableGeometry();
        EXPECT_LE(d->frameGeometry().right(), area.right());
        EXPECT_GE(d->frameGeometry().left(), area.left());
        const QModelIndex north = IndexAt(*d->MemberTreeModel(), "North");
        ASSERT_TRUE(north.isValid());
        // Unchecking North takes its children with it, which is the single change the flags below
        // should report.
        d->Model().SetChecked(d->MemberTreeModel()->Node(north), false);
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The point lies 10 pixels from the right edge of the screen, so a dialog placed exactly there
    // would run off it.
    EXPECT_TRUE(ExecuteDimValuesEditor(nullptr, cube.grid, dimID,
                                       QPoint(area.right() - 10, area.top() + 10), &args));
    EXPECT_TRUE(sawFilterStrip);
    EXPECT_EQ(args.DimensionState, &cube.State("City"));
    EXPECT_TRUE(args.FilterChanged);
    EXPECT_FALSE(args.GroupsChanged || args.MemberNamesChanged || args.MemberHierarchyChanged ||
                 args.DisplayNameChanged || args.AttributeChanged || args.SortTypeChanged);
    EXPECT_FALSE(cube.State("City").GetVisible("North"));

    // Cancel reports no member change; an unknown dimension opens nothing.
    QTimer::singleShot(0, [] {
        // The state still has North hidden from the first run, so selecting all members is a real
        // edit that the rejection has to discard.
        auto* d = qobject_cast<TDimValuesFRM*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->Model().SelectAll(dtMembers);
        d->reject();
    });
    EXPECT_FALSE(ExecuteDimValuesEditor(nullptr, cube.grid, dimID, std::nullopt, &args));
    // The same arguments are used again, so the flag set by the first run has to be cleared by
    // this one.
    EXPECT_FALSE(args.FilterChanged);
    EXPECT_FALSE(cube.State("City").GetVisible("North"));
    // No timer is set for this call: if a dialog did open, nothing would close it and the test
    // would hang.
    EXPECT_FALSE(ExecuteDimValuesEditor(nullptr, cube.grid, 99, std::nullopt, &args));

    // By name: the display name, else the field name.
    QString title;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TDimValuesFRM*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        title = d->windowTitle();
        d->reject();
    });
    // "region" is neither the display name nor the exact spelling of the field name, so the field
    // must be found without regard to case.
    EXPECT_FALSE(ExecuteDimValuesEditor(nullptr, cube.grid, QStringLiteral("region")));
    EXPECT_EQ(title, "Редактор измерения -  Регион");
}

TEST_F(DimValuesDialog, AMaskShowsWhatItFindsAndLeavesTheGroupTreeAsItWas) {
    Open("City");
    // The move goes straight to the model, without a drag; the trees of the dialog have to follow
    // it all the same.
    dialog->Model().MoveToGroup(dialog->MemberTreeModel()->Node(M("South/Cork")),
                                dialog->GroupTreeModel()->Node(G("Прочие")));
    dialog->GroupTree()->expand(G("Прочие"));
    QTest::mouseClick(dialog->FilterToggle(), Qt::LeftButton);
    // Aachen and Bonn both contain an "n", so they are found, while Cork does not and would be
    // left out of a narrowed tree.
    QTest::keyClicks(dialog->MaskEdit(), "%n");
    EXPECT_EQ(Members(), "North(Aachen,Bonn)");
    // The test never expanded North itself; applying the mask opened it so that the matches can be
    // seen.
    EXPECT_TRUE(dialog->MemberTree()->isExpanded(M("North")));
    // The group was opened by hand before the mask was typed, so a rebuild of the trees must not
    // close it.
    EXPECT_TRUE(dialog->GroupTree()->isExpanded(G("Прочие")));
    // Cork does not match "%n" but is still listed, because the mask applies to the member tree
    // and not to the groups.
    EXPECT_EQ(Groups(), "Прочие(South(Cork))");
}
