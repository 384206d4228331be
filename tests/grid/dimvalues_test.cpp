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
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// A cube with a city hierarchy from a look-up table (North: Aachen, Bonn; South: Cork, with
// the attributes Name and Code), a text dimension, a date dimension and an integer one.
struct Cube {
    Cube() {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        BuildCube(cube, *facts, [&](TCustomKorvane& c) {
            c.DefineFieldAsDimension("Region", "Регион", dgRow);
            c.DefineFieldAsDimension("City", "Город", dgPage, cities.get(), "Id", "Parent", "Name",
                                     {"Name", "Code"});
            c.DefineFieldAsDimension("Day", "День", dgPage);
            c.DefineFieldAsDimension("Customer", "Покупатель", dgCol);
            c.DefineFieldAsSummary("Amount");
        });
        grid.SetCube(&cube);
    }
    TDimensionState& State(const char* field) {
        return *grid.DimensionStates().FindFieldName(QString::fromLatin1(field));
    }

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
    TCustomKorvane cube;
    TGridInfo grid;
};

// A tree as text: captions, children in parentheses, groups in brackets; "-" marks an
// unchecked node, "~" a partly checked one.
QString Text(const TDimValueNode& node) {
    QStringList parts;
    for (int i = 0; i < node.ChildCount(); ++i) {
        const TDimValueNode& c = *node.Child(i);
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
    TDimValueNode* node = &root;
    for (QString part : path.split('/')) {
        if (part.startsWith('['))
            part = part.mid(1, part.size() - 2);
        TDimValueNode* next = nullptr;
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
    TDimValuesModel& Open(const char* field) {
        model = std::make_unique<TDimValuesModel>(cube.State(field));
        return *model;
    }
    QString Members() { return Text(model->Root(dtMembers)); }
    QString Groups() { return Text(model->Root(dtGroups)); }
    TDimValueNode* M(const QString& path) { return Find(model->Root(dtMembers), path); }
    TDimValueNode* G(const QString& path) { return Find(model->Root(dtGroups), path); }
    TDimValueNode* NewGroup(const QString& caption) {
        TDimValueNode* g = model->NewGroup();
        model->Rename(g, caption);
        return g;
    }

    Cube cube;
    std::unique_ptr<TDimValuesModel> model;
};

} // namespace

TEST(DimValuesMask, MatchesByTable) {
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

    model->BuildTrees("%o");
    EXPECT_EQ(Members(), "North(Bonn),South(Cork)");
    model->BuildTrees("x");
    EXPECT_EQ(Members(), "");
    EXPECT_EQ(Groups(), "[Прочие]"); // groups are never narrowed
    // A mask that matches nothing changes nothing on OK.
    const TDimValuesChanges changes = model->ComputeChanges();
    EXPECT_FALSE(changes.FilterChanged || changes.GroupsChanged || changes.MemberNamesChanged ||
                 changes.MemberHierarchyChanged);
}

TEST_F(DimValuesModel, ChecksFollowTheMembersAndSelectionButtonsActOnShownNodes) {
    cube.State("City").SetVisible("North.Bonn", false);
    Open("City");
    EXPECT_EQ(Members(), "~North(Aachen,-Bonn),South(Cork)");

    // A click on a parent shows its whole subtree.
    model->SetChecked(M("North"), true);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");

    // With a mask, the buttons leave the members it hides as they are.
    model->BuildTrees("%o"); // Cork, Bonn
    model->SelectNone(dtMembers);
    EXPECT_EQ(Members(), "-North(-Bonn),-South(-Cork)");
    model->BuildTrees("");
    // North keeps a visible child, so North stays visible; South lost its only one.
    EXPECT_EQ(Members(), "~North(Aachen,-Bonn),-South(-Cork)");
    EXPECT_EQ(Text(model->WorkMembers()), "North(Aachen,-Bonn),-South(-Cork),[Прочие]");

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
    EXPECT_EQ(g->Check(), Qt::Checked);

    ASSERT_TRUE(model->MoveToGroup(M("North/Aachen"), g));
    EXPECT_EQ(Members(), "North(Bonn),South(Cork)");
    EXPECT_EQ(Groups(), "[Прочие],[G](North(Aachen))");
    // The drop target is replaced by its group, and the chain already there is reused.
    ASSERT_TRUE(model->MoveToGroup(M("North/Bonn"), G("[G]/North/Aachen")));
    EXPECT_EQ(Members(), "South(Cork)");
    EXPECT_EQ(Groups(), "[Прочие],[G](North(Aachen,Bonn))");
    EXPECT_EQ(Text(model->WorkMembers()), "South(Cork),[Прочие],[G](North(Aachen,Bonn))");
    // Only a member-tree node onto a group-tree node.
    EXPECT_FALSE(model->CanMoveToGroup(G("[G]/North"), G("[G]")));
    EXPECT_FALSE(model->CanMoveToGroup(M("South"), M("South/Cork")));

    const TDimValuesChanges changes = model->ComputeChanges();
    EXPECT_TRUE(changes.GroupsChanged);
    EXPECT_TRUE(changes.MemberHierarchyChanged);
    EXPECT_FALSE(changes.FilterChanged);
    EXPECT_FALSE(changes.MemberNamesChanged);

    model->Apply();
    EXPECT_EQ(TreeText(cube.State("City")), "South(Cork),[Прочие],[G](North(Aachen,Bonn))");
    EXPECT_EQ(cube.State("City").FindGroup("G"), 1);
}

TEST_F(DimValuesModel, MovingAParentUnderAMaskLeavesTheMembersTheMaskHides) {
    Open("City");
    NewGroup("G");
    model->BuildTrees("%aa"); // North(Aachen) only; nodes are new
    ASSERT_EQ(Members(), "North(Aachen)");
    ASSERT_TRUE(model->MoveToGroup(M("North"), G("[G]")));
    EXPECT_EQ(Members(), "");
    model->BuildTrees("");
    // Bonn was never shown, so it stays where it was, under its parent.
    EXPECT_EQ(Members(), "North(Bonn),South(Cork)");
    EXPECT_EQ(Groups(), "[Прочие],[G](North(Aachen))");
}

TEST_F(DimValuesModel, MovingOutAndDeletingGroupsGiveTheMembersBack) {
    Open("City");
    TDimValueNode* g = NewGroup("G");
    model->MoveToGroup(M("North"), g);
    model->MoveToGroup(M("South/Cork"), G("[Прочие]"));
    ASSERT_EQ(Groups(), "[Прочие](South(Cork)),[G](North(Aachen,Bonn))");
    ASSERT_EQ(Members(), "");

    // A group node itself cannot be dragged out; a member can.
    EXPECT_FALSE(model->CanMoveOut(G("[G]")));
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
    EXPECT_EQ(Text(model->WorkMembers()), "[Прочие],North(Bonn,Aachen),South(Cork)");
    EXPECT_FALSE(model->ComputeChanges().GroupsChanged);
}

TEST_F(DimValuesModel, MovingOutUnderAMaskReusesTheParentTheMaskHides) {
    Open("City");
    TDimValueNode* g = NewGroup("G");
    model->MoveToGroup(M("North/Aachen"), g);
    model->BuildTrees("c"); // South(Cork): North is not shown
    ASSERT_TRUE(model->MoveOut(G("[G]/North/Aachen")));
    EXPECT_EQ(Members(), "North(Aachen),South(Cork)");
    // One North, holding Bonn and Aachen again.
    EXPECT_EQ(Text(model->WorkMembers()), "North(Bonn,Aachen),South(Cork),[Прочие],[G]");
}

TEST_F(DimValuesModel, ReportsGroupChangesTheCaptionWalkMisses) {
    TDimensionState& state = cube.State("City");
    state.AddGroup("A");
    state.AddGroup("B");
    state.RebuildMembers(false);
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
    for (const Case& c : cases) {
        Open("City");
        c.edit(*this);
        EXPECT_EQ(model->ComputeChanges().GroupsChanged, c.groupsChanged) << c.name;
    }
}

TEST_F(DimValuesModel, SortsEveryLevelAsTheGridWould) {
    Open("City");
    model->SetSortType(dsDatabase); // the look-up table's order
    EXPECT_EQ(Members(), "South(Cork),North(Aachen,Bonn)");
    model->SetSortType(dsNameAsc);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");
    model->SetSortType(dsNameDesc);
    EXPECT_EQ(Members(), "South(Cork),North(Bonn,Aachen)");
    model->SetSortType(dsNameAsc);
    // Without the grid's comparison a custom order keeps the order there is.
    model->SetSortType(dsCustom);
    EXPECT_EQ(Members(), "North(Aachen,Bonn),South(Cork)");
    cube.grid.OnCompareDimensionMembers = [](TDimensionState& s, int a, int b) {
        return int(s.GetCaption(a).size() - s.GetCaption(b).size());
    };
    model->SetSortType(dsCustom); // shorter captions first; equal ones in member order
    EXPECT_EQ(Members(), "North(Bonn,Aachen),South(Cork)");

    // A date dimension keyed by its text is ordered by the dates, as the grid orders it, not
    // by the text.
    Open("Day");
    model->SetSortType(dsNameAsc);
    EXPECT_EQ(Members(), "10.01.2023,02.01.2024,01.03.2024");
    model->SetSortType(dsNameDesc);
    EXPECT_EQ(Members(), "01.03.2024,02.01.2024,10.01.2023");
    Open("Customer");
    model->SetSortType(dsNameDesc);
    EXPECT_EQ(Members(), "30,20,10");
}

TEST_F(DimValuesModel, AnAttributeOnlyChangeReportsOnlyTheAttribute) {
    Open("City");
    ASSERT_EQ(model->Attributes(), QStringList({"Code", "Name"}));
    EXPECT_EQ(model->Attributes()[model->AttributeIndex()], "Name");
    model->SetAttributeIndex(model->Attributes().indexOf("Code"));
    EXPECT_EQ(Members(), "N0(A1,B2),S0(C3)"); // relabelled, not re-sorted
    const TDimValuesChanges changes = model->Apply();
    EXPECT_FALSE(changes.FilterChanged || changes.GroupsChanged || changes.MemberNamesChanged ||
                 changes.MemberHierarchyChanged);
    TCloseDimensionEditorArgs args;
    model->FillCloseArgs(args, true, changes);
    EXPECT_TRUE(args.AttributeChanged);
    EXPECT_EQ(args.OldAttribute, "Name");
    EXPECT_FALSE(args.DisplayNameChanged || args.SortTypeChanged);
    EXPECT_EQ(cube.State("City").Attribute(), "Code");
    EXPECT_EQ(cube.State("City").GetCaption("North.Aachen"), "A1");

    // A dimension without attributes offers the default entry, which keeps the attribute.
    Open("Region");
    EXPECT_EQ(model->Attributes(), QStringList({GetMessageText(kvDefaultAttributeName)}));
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
    model.reset(); // Cancel
    EXPECT_EQ(TreeText(state), before);
    EXPECT_TRUE(state.GetVisible("North.Bonn"));
    EXPECT_EQ(state.DisplayName(), "Город");

    TEventRecorder events;
    cube.grid.AddLinkedControl(&events);
    events.Events.clear();
    Open("City");
    model->SetChecked(M("North/Bonn"), false);
    model->Rename(M("South"), "Юг");
    model->SetDisplayName("Города");
    model->SetSortType(dsNameDesc);
    const TDimValuesChanges changes = model->Apply();
    EXPECT_TRUE(changes.FilterChanged);
    EXPECT_TRUE(changes.MemberNamesChanged);
    EXPECT_FALSE(changes.GroupsChanged || changes.MemberHierarchyChanged);
    EXPECT_FALSE(state.GetVisible("North.Bonn"));
    EXPECT_EQ(state.GetCaption("South"), "Юг");
    EXPECT_EQ(state.DisplayName(), "Города");
    EXPECT_EQ(state.SortType(), dsNameDesc);
    // One change of the grid for all of it.
    ASSERT_EQ(events.Events.size(), 1u);
    EXPECT_EQ(events.Events[0] & 0xFFFF, uint32_t(gePageChanged));

    TCloseDimensionEditorArgs args;
    model->FillCloseArgs(args, false, changes);
    EXPECT_TRUE(args.DisplayNameChanged);
    EXPECT_EQ(args.OldDisplayName, "Город");
    EXPECT_TRUE(args.SortTypeChanged);
    EXPECT_EQ(int(args.OldSortType), int(dsNameAsc)); // the cube's default
    EXPECT_FALSE(args.FilterChanged);                 // not accepted: no member flags
    cube.grid.RemoveLinkedControl(&events);
}
