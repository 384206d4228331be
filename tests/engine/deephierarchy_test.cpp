// Member trees of a dimension whose parent chain is as deep as its table is long: every
// operation on the tree must cost the depth once, not once per level, and must not recurse
// level by level (a chain of 100,000 members would overflow the stack).

#include "engine/dimension.h"
#include "engine/dimmembers.h"
#include "foundation/enumerations.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

constexpr int kDepth = 100000;

// Members 0..Depth-1 with keys 0..Depth-1, member m the parent of m + 1, captions "k<m>".
TDimension chain(int depth) {
    TDimension dim;
    dim.FHier = true;
    dim.FItems.resize(static_cast<size_t>(depth));
    dim.FParents.resize(static_cast<size_t>(depth));
    dim.FDatabaseRanks.resize(static_cast<size_t>(depth));
    const int name = dim.FAttributeList.Add("Name");
    for (int m = 0; m < depth; ++m) {
        dim.FItems[static_cast<size_t>(m)] = m;
        dim.FParents[static_cast<size_t>(m)] = m - 1;
        dim.FDatabaseRanks[static_cast<size_t>(m)] = m;
        dim.FAttributeList[name].Values.push_back(QStringLiteral("k%1").arg(m));
    }
    dim.FDefaultAttribute = "Name";
    dim.UpdateCurrentCaptions();
    dim.RebuildParentFlags();
    return dim;
}

// The member at Depth levels below the top, following first children.
TDimMember* atDepth(const TDimMembers& top, int depth) {
    TDimMember* m = top.Count() ? &top[0] : nullptr;
    for (int d = 0; m && d < depth; ++d)
        m = m->HasChildren() ? &(*m->ChildMembers())[0] : nullptr;
    return m;
}

int chainLength(const TDimMembers& top) {
    int n = 0;
    for (const TDimMember* m = top.Count() ? &top[0] : nullptr; m;
         m = m->HasChildren() ? &(*m->ChildMembers())[0] : nullptr) {
        EXPECT_LE(m->ChildMembers() ? m->ChildMembers()->Count() : 0, 1);
        ++n;
    }
    return n;
}

} // namespace

TEST(DeepHierarchy, MemberTreeOfAParentChain) {
    const TDimension dim = chain(kDepth);
    auto tree = std::make_unique<TDimMembers>();
    tree->BuildFromDimension(dim, "Name");
    ASSERT_EQ(tree->Count(), 1);
    EXPECT_EQ(chainLength(*tree), kDepth);

    // Qualified names are built on demand; their hashes are kept, each from its parent's.
    TDimMember* leaf = tree->FindDimIndex(kDepth - 1);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf, atDepth(*tree, kDepth - 1));
    EXPECT_EQ(atDepth(*tree, 2)->QualifiedName(), "[k0].[k1].[k2]");
    for (int depth : {0, 1, 2, 1000, kDepth - 1}) {
        const TDimMember* m = atDepth(*tree, depth);
        EXPECT_EQ(m->QualifiedNameHash(), StringHash(m->QualifiedName())) << depth;
    }
    EXPECT_EQ(leaf->QualifiedName().size(),
              QStringLiteral("[k0]").size() * 10 + QStringLiteral("[k10]").size() * 90 +
                  QStringLiteral("[k100]").size() * 900 + QStringLiteral("[k1000]").size() * 9000 +
                  QStringLiteral("[k10000]").size() * 90000 + kDepth - 1);

    tree->UpdateRanks();
    EXPECT_EQ(leaf->FRank, kDepth - 1);

    // Hiding the top hides every member; showing the leaf shows its whole chain again.
    (*tree)[0].SetRecursiveVisible(false);
    EXPECT_FALSE(leaf->Visible());
    EXPECT_FALSE(atDepth(*tree, kDepth / 2)->Visible());
    leaf->SetRecursiveVisible(true);
    EXPECT_TRUE((*tree)[0].Visible());
    EXPECT_TRUE(atDepth(*tree, kDepth / 2)->Visible());
    leaf->FVisible = false;
    tree->UpdateVisibility();
    EXPECT_FALSE((*tree)[0].Visible());
    leaf->FVisible = true;
    tree->UpdateVisibility();
    EXPECT_TRUE((*tree)[0].Visible());

    // A deep copy, then the whole chain moved into a group: the names below a group start
    // after it, so the leaf keeps its name and hash.
    TDimMembers copy;
    copy.Assign(*tree);
    EXPECT_EQ(chainLength(copy), kDepth);
    const QString leafName = leaf->QualifiedName();
    const int32_t leafHash = leaf->QualifiedNameHash();
    TDimMember* group = tree->Add(TDimMember::CreateGroup("G"));
    ASSERT_TRUE(tree->MoveToGroup(&(*tree)[0], group));
    ASSERT_EQ(tree->Count(), 1);
    ASSERT_EQ(group->ChildMembers()->Count(), 1);
    EXPECT_EQ(chainLength(*group->ChildMembers()), kDepth);
    TDimMember* moved = tree->FindDimIndex(kDepth - 1);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetGroup(), group);
    EXPECT_EQ(moved->QualifiedName(), leafName);
    EXPECT_EQ(moved->QualifiedNameHash(), leafHash);
    EXPECT_EQ(group->QualifiedName(), "[G]");

    // Both trees are freed without recursing level by level.
    tree.reset();
    EXPECT_EQ(chainLength(copy), kDepth);
}
