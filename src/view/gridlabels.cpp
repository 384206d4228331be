/*
 * Keeps the label trees of a grid and answers questions about them. A label node stores a member
 * index and asks its dimension state for the name, caption, ranks and attributes, so those texts
 * are not copied into the node. Lists own their nodes through unique_ptr, while parent and list
 * links are plain back pointers. Lookups walk the tree depth first and, for labels, enter only
 * expanded branches. The expanded part of a tree can also be copied into a separate structure of
 * plain values that holds no node pointers.
 */
#include "view/gridlabels.h"

#include "engine/dimension.h"
#include "foundation/messages.h"
#include "view/dimensionstate.h"

namespace kv {

// ---- TLabelNode ----

TLabelNode::TLabelNode(TDimensionState* dimState, int dimID, int value, TLabelNode* parent)
    : FValue(value), FDimID(dimID), FDimState(dimState), FParent(parent) {}

TLabelNode::~TLabelNode() = default;

// A subtotal is ruled out before FValue is used as a member index; the other member lookups here
// follow the same order.
bool TLabelNode::IsGroup() const {
    return !IsSubTotal() && FDimState && FDimState->GetIsGroup(FValue);
}

// The walk starts at the node itself, so a group belongs to a group, and a subtotal qualifies
// through an ancestor.
bool TLabelNode::BelongsToGroup() const {
    for (const TLabelNode* node = this; node; node = node->FParent)
        if (node->IsGroup())
            return true;
    return false;
}

int TLabelNode::DimGroup() const {
    return IsSubTotal() || !FDimState ? -1 : FDimState->GetMemberGroup(FValue);
}

QVariant TLabelNode::DimValue() const {
    return IsSubTotal() || !FDimState ? QVariant() : FDimState->GetMemberID(FValue);
}

int TLabelNode::DatabaseRank() const {
    return IsSubTotal() || !FDimState ? -1 : FDimState->GetDatabaseRank(FValue);
}

int TLabelNode::SortRank() const {
    if (IsSubTotal() || !FDimState)
        return -1;
    // The rank table is indexed by FValue. With three ranks, values 0 to 2 return an entry, while
    // -1 or 3 returns -1.
    const auto& ranks = FDimState->SortRank();
    return FValue >= 0 && static_cast<size_t>(FValue) < ranks.size()
               ? ranks[static_cast<size_t>(FValue)]
               : -1;
}

QString TLabelNode::QualifiedName() const {
    // A subtotal borrows its parent's name, so the two cannot be told apart by qualified name
    // alone. Without a parent the result is empty.
    if (IsSubTotal())
        return FParent ? FParent->QualifiedName() : QString();
    return FDimState ? FDimState->GetQualifiedName(FValue) : QString();
}

QString TLabelNode::LabelText() const {
    if (IsSubTotal())
        return GetMessageText(kvTotalCaption);
    return FDimState ? FDimState->GetCaption(FValue) : QString();
}

void TLabelNode::BuildAttributes(std::vector<QString>& captions,
                                 std::vector<QString>& values) const {
    // Clearing first means the early returns leave both lists empty instead of holding an earlier
    // node's data. Otherwise the lists stay parallel, one value per caption.
    captions.clear();
    values.clear();
    if (IsSubTotal() || !FDimState)
        return;
    const TAttributeList& attributes = FDimState->Dim().FAttributeList;
    if (attributes.Count() <= 1)
        return;
    // Attribute texts are indexed by the member's FDimIndex, not by FValue. A missing member gives
    // -1, which fails the range test below and yields the undefined text for every attribute.
    const TDimMember* member = FDimState->Member(FValue);
    const int factIndex = member ? member->FDimIndex : -1;
    for (int i = 0; i < attributes.Count(); ++i) {
        captions.push_back(attributes[i].Name);
        const auto& texts = attributes[i].Values;
        if (factIndex >= 0 && static_cast<size_t>(factIndex) < texts.size())
            values.push_back(texts[static_cast<size_t>(factIndex)]);
        else
            values.push_back(GetMessageText(kvUndefinedAttribute));
    }
}

// The child list is created on first use. The returned pointer is non-owning and survives later
// additions, because growing the list moves the unique_ptrs and not the nodes.
TLabelNode* TLabelNode::AddChild(std::unique_ptr<TLabelNode> node) {
    if (!FChildNodes)
        FChildNodes = std::make_unique<TLabelNodes>();
    node->FParent = this;
    return FChildNodes->Add(std::move(node));
}

TGridButton* TLabelNode::MouseOverButton() const {
    if (FValueButton && FValueButton->MouseOver)
        return FValueButton.get();
    if (FHierButton && FHierButton->MouseOver)
        return FHierButton.get();
    return nullptr;
}

// ---- TLabelNodes ----

TLabelNode* TLabelNodes::Add(std::unique_ptr<TLabelNode> node) {
    node->FLabelNodes = this;
    FItems.push_back(std::move(node));
    return FItems.back().get();
}

// The order holds old positions: {2, 0, 1} puts the former third node first. It must name each
// position exactly once, since an omitted node is destroyed with the old list and a repeated index
// leaves a null entry.
void TLabelNodes::Reorder(const std::vector<int>& order) {
    std::vector<std::unique_ptr<TLabelNode>> items;
    items.reserve(FItems.size());
    for (int index : order)
        items.push_back(std::move(FItems[static_cast<size_t>(index)]));
    FItems = std::move(items);
}

// A node is tested before its children, and its buttons count only when the point is inside the
// node. A hit outside both buttons returns the node with a null button.
TLabelNode* TLabelNodes::FindNodeXY(int x, int y, TGridButton*& button) const {
    button = nullptr;
    for (const auto& node : FItems) {
        if (node->ContainsXY(x, y)) {
            if (node->FValueButton && node->FValueButton->Rect.contains(x, y))
                button = node->FValueButton.get();
            else if (node->FHierButton && node->FHierButton->Rect.contains(x, y))
                button = node->FHierButton.get();
            return node.get();
        }
        if (node->Expanded() && node->FChildNodes)
            if (TLabelNode* found = node->FChildNodes->FindNodeXY(x, y, button))
                return found;
    }
    return nullptr;
}

// An index held by a node beneath a collapsed one is not found.
TLabelNode* TLabelNodes::FindTreeIndex(int treeIndex) const {
    for (const auto& node : FItems) {
        if (node->FTreeIndex == treeIndex)
            return node.get();
        if (node->Expanded() && node->FChildNodes)
            if (TLabelNode* found = node->FChildNodes->FindTreeIndex(treeIndex))
                return found;
    }
    return nullptr;
}

// Scans backwards, so the last subtotal of this list wins; child lists are not searched.
TLabelNode* TLabelNodes::FindSubTotal() const {
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if ((*it)->IsSubTotal())
            return it->get();
    return nullptr;
}

// Visits parents before children and, unlike the lookups, enters collapsed branches too. Two
// nodes, one with three children, give 5. The callback must not add to or remove from a list being
// walked.
int TLabelNodes::ForEachNode(const std::function<void(TLabelNode&)>& proc) const {
    int count = 0;
    for (const auto& node : FItems) {
        proc(*node);
        ++count;
        if (node->FChildNodes)
            count += node->FChildNodes->ForEachNode(proc);
    }
    return count;
}

// ---- Caption nodes ----

TCaptionNode* TCaptionNodes::Add(std::unique_ptr<TCaptionNode> node) {
    FItems.push_back(std::move(node));
    return FItems.back().get();
}

// Captions report no button, so the output is always null.
TCaptionNode* TCaptionNodes::FindNodeXY(int x, int y, TGridButton*& button) const {
    button = nullptr;
    for (const auto& node : FItems)
        if (node->Rect.contains(x, y))
            return node.get();
    return nullptr;
}

// ---- Sub-level nodes ----

TSubLevelNode::TSubLevelNode(TSubLevelNode* parent, TLabelNode* labelNode, TSubLevelNodeType level,
                             int sumInfoID, TSummaryInfo* sumInfo, TFunction fun,
                             TSubFunction subFun)
    : FParent(parent), FLabelNode(labelNode), FLevel(level), FSumInfoID(sumInfoID),
      FSumInfo(sumInfo), FFun(fun), FSubFun(subFun) {}

TSubLevelNode::~TSubLevelNode() = default;

// The parent link is not set here, unlike for label nodes; it comes from the constructor, so the
// caller must pass the matching parent there.
TSubLevelNode* TSubLevelNode::AddChild(std::unique_ptr<TSubLevelNode> node) {
    if (!FChildNodes)
        FChildNodes = std::make_unique<TSubLevelNodes>();
    return FChildNodes->Add(std::move(node));
}

TSubLevelNode* TSubLevelNodes::Add(std::unique_ptr<TSubLevelNode> node) {
    FItems.push_back(std::move(node));
    return FItems.back().get();
}

TSubLevelNode* TSubLevelNodes::FindNodeXY(int x, int y) const {
    for (const auto& node : FItems) {
        if (node->Rect.contains(x, y))
            return node.get();
        if (node->ChildNodes())
            if (TSubLevelNode* found = node->ChildNodes()->FindNodeXY(x, y))
                return found;
    }
    return nullptr;
}

// ---- Remembered open labels ----

namespace {

void saveOpen(const TLabelNodes& list, std::vector<TOpenDimNode>& out) {
    for (int i = 0; i < list.Count(); ++i) {
        const TLabelNode& node = *list[i];
        // Skipping a collapsed node drops its whole branch, including any expanded descendants.
        if (!node.Expanded())
            continue;
        TOpenDimNode open;
        open.Value = node.Value();
        open.Hash = node.QualifiedNameHash();
        // The stored level is one higher than the node's own: level 0 is saved as 1.
        open.Level = node.DimLevel() + 1;
        open.DimID = node.DimID();
        open.HierExpanded = node.HierExpanded();
        if (node.ChildNodes())
            saveOpen(*node.ChildNodes(), open.Children);
        out.push_back(std::move(open));
    }
}

} // namespace

void TOpenDimNodes::SaveLabelNodes(const TLabelNodes& list) {
    // Saving appends to its output, so the previous snapshot has to be emptied first.
    Items.clear();
    saveOpen(list, Items);
}

} // namespace kv
