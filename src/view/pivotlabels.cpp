/*
 * Holds the trees behind a pivot's row and column headers: labels, captions and sub-levels, plus a
 * compact record of which labels are open. Lists own their nodes through unique pointers, while
 * parent, outer-label and list links are plain back pointers set when a node is attached. Label
 * searches and visits share one iterative walk, and teardown, copying and saving use explicit
 * stacks too, so the depth of a label tree does not consume call stack.
 */
#include "view/pivotlabels.h"

#include "engine/dimension.h"
#include "foundation/messages.h"
#include "view/dimensionstate.h"

#include <utility>

namespace kv {

namespace {

// Visits the labels under List parent before children, siblings in order, without recursion.
// Descend(node) says whether the walk enters the node's children; Visit(node) returns true to
// stop the walk at that node, which is then returned.
template <class Descend, class Visit>
TLabelNode* walkLabels(const TLabelNodes& list, Descend descend, Visit visit) {
    // Each stack entry is a list and the position of its next sibling. For A with children a1 and
    // a2, followed by B, the visits run A, a1, a2, B.
    std::vector<std::pair<const TLabelNodes*, int>> stack{{&list, 0}};
    while (!stack.empty()) {
        auto& [current, pos] = stack.back();
        if (pos >= current->Count()) {
            stack.pop_back();
            continue;
        }
        // The position advances before any push: push_back may move the stack's storage, after
        // which current and pos dangle, so neither is used again in this round.
        TLabelNode* node = (*current)[pos++];
        if (visit(*node))
            return node;
        if (node->ChildNodes() && node->ChildNodes()->Count() > 0 && descend(*node))
            stack.push_back({node->ChildNodes(), 0});
    }
    return nullptr;
}

// Finds the nearest ancestor of another dimension. A parent of the same dimension already knows
// its own outer label, so one step is enough: under X (dimension 1) and its child Y (dimension 1),
// a label of dimension 2 gets Y, while Y gets whatever X has.
TLabelNode* outerLabelOf(const TLabelNode* parent, int dimID) {
    if (!parent)
        return nullptr;
    return parent->DimID() == dimID ? parent->OuterLabel() : const_cast<TLabelNode*>(parent);
}

} // namespace

// ---- TLabelNode ----

TLabelNode::TLabelNode(TDimensionState* dimState, int dimID, int value, TLabelNode* parent)
    : FValue(value), FDimID(dimID), FDimState(dimState), FParent(parent),
      FOuterLabel(outerLabelOf(parent, dimID)) {}

TLabelNode::~TLabelNode() = default;

bool TLabelNode::IsGroup() const {
    return !IsSubTotal() && FDimState && FDimState->GetIsGroup(FValue);
}

// The test starts at the label itself and climbs to the root, so a label nested in a group through
// another dimension counts as well.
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

// -1 stands for no rank: subtotals, labels without a dimension state, and values beyond the end of
// the rank table.
int TLabelNode::SortRank() const {
    if (IsSubTotal() || !FDimState)
        return -1;
    const auto& ranks = FDimState->SortRank();
    return FValue >= 0 && static_cast<size_t>(FValue) < ranks.size()
               ? ranks[static_cast<size_t>(FValue)]
               : -1;
}

// A subtotal takes the name of the label it totals, so the two share one qualified name; a
// top-level subtotal has an empty one.
QString TLabelNode::QualifiedName() const {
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
    captions.clear();
    values.clear();
    if (IsSubTotal() || !FDimState)
        return;
    const TAttributeList& attributes = FDimState->Dim().FAttributeList;
    // With one attribute or none both lists stay empty; otherwise they have equal length, one
    // entry per attribute.
    if (attributes.Count() <= 1)
        return;
    const TDimMember* member = FDimState->Member(FValue);
    // Attribute texts are indexed by the member's fact index, not by the label's value. Without a
    // member the index is -1 and every attribute gets the undefined text.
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

TLabelNode* TLabelNode::AddChild(std::unique_ptr<TLabelNode> node) {
    if (!FChildNodes)
        FChildNodes = std::make_unique<TLabelNodes>();
    // The parent and outer label given at construction are replaced by those of the new place.
    // Only the added node is updated, not descendants it already has, so a tree is built from the
    // top down.
    node->FParent = this;
    node->FOuterLabel = outerLabelOf(this, node->FDimID);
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

TLabelNodes::~TLabelNodes() {
    Clear();
}

void TLabelNodes::Clear() {
    // Labels are freed after their children were taken out of them, so that a deep tree does
    // not unwind through one destructor call per level.
    std::vector<std::unique_ptr<TLabelNode>> doomed = std::move(FItems);
    FItems.clear();
    while (!doomed.empty()) {
        std::unique_ptr<TLabelNode> node = std::move(doomed.back());
        doomed.pop_back();
        // Once its children are moved to doomed, the node dies at the end of this round with an
        // empty child list, and the nested Clear finds nothing to do.
        if (node->FChildNodes) {
            for (auto& child : node->FChildNodes->FItems)
                doomed.push_back(std::move(child));
            node->FChildNodes->FItems.clear();
        }
    }
}

TLabelNode* TLabelNodes::Add(std::unique_ptr<TLabelNode> node) {
    node->FLabelNodes = this;
    FItems.push_back(std::move(node));
    return FItems.back().get();
}

// Order must name each index exactly once: a label left out is destroyed when FItems is replaced,
// and a repeated index would yield a null entry. With A, B, C and order {2, 0, 1} the list becomes
// C, A, B. The labels themselves do not move in memory, so pointers to them stay valid.
void TLabelNodes::Reorder(const std::vector<int>& order) {
    std::vector<std::unique_ptr<TLabelNode>> items;
    items.reserve(FItems.size());
    for (int index : order)
        items.push_back(std::move(FItems[static_cast<size_t>(index)]));
    FItems = std::move(items);
}

// A label is tested before its children, so the outermost match wins. Children of an expanded
// label are searched even when the point lies outside that label, while those of a collapsed one
// are skipped. Button stays null when the point hits a label but neither of its buttons.
TLabelNode* TLabelNodes::FindNodeXY(int x, int y, TGridButton*& button) const {
    button = nullptr;
    TLabelNode* found = walkLabels(
        *this, [](const TLabelNode& node) { return node.Expanded(); },
        [&](const TLabelNode& node) { return node.ContainsXY(x, y); });
    if (found) {
        if (found->FValueButton && found->FValueButton->Rect.contains(x, y))
            button = found->FValueButton.get();
        else if (found->FHierButton && found->FHierButton->Rect.contains(x, y))
            button = found->FHierButton.get();
    }
    return found;
}

// Labels below a collapsed one are not reached, so their index gives nullptr.
TLabelNode* TLabelNodes::FindTreeIndex(int treeIndex) const {
    return walkLabels(
        *this, [](const TLabelNode& node) { return node.Expanded(); },
        [&](const TLabelNode& node) { return node.FTreeIndex == treeIndex; });
}

// Looks from the end and in this list only, so the last subtotal is returned if there are several.
TLabelNode* TLabelNodes::FindSubTotal() const {
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if ((*it)->IsSubTotal())
            return it->get();
    return nullptr;
}

// Visits collapsed branches too and returns the number of labels visited. Proc runs before the
// label's child list is read, so children it adds there are visited as well; it must not destroy a
// list the walk is still inside.
int TLabelNodes::ForEachNode(const std::function<void(TLabelNode&)>& proc) const {
    int count = 0;
    walkLabels(
        *this, [](const TLabelNode&) { return true; },
        [&](TLabelNode& node) {
            proc(node);
            ++count;
            return false;
        });
    return count;
}

// ---- Caption nodes ----

TCaptionNode* TCaptionNodes::Add(std::unique_ptr<TCaptionNode> node) {
    FItems.push_back(std::move(node));
    return FItems.back().get();
}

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

TSubLevelNode* TSubLevelNode::AddChild(std::unique_ptr<TSubLevelNode> node) {
    if (!FChildNodes)
        FChildNodes = std::make_unique<TSubLevelNodes>();
    return FChildNodes->Add(std::move(node));
}

TSubLevelNode* TSubLevelNodes::Add(std::unique_ptr<TSubLevelNode> node) {
    FItems.push_back(std::move(node));
    return FItems.back().get();
}

// Depth first: a node is tested before its children, and the children are searched even if the
// point is outside their parent.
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

TOpenDimNode::~TOpenDimNode() {
    // The subtree is taken apart list by list: every node is destroyed with no children left.
    if (Children.empty())
        return;
    std::vector<std::vector<TOpenDimNode>> doomed;
    doomed.push_back(std::move(Children));
    while (!doomed.empty()) {
        std::vector<TOpenDimNode> list = std::move(doomed.back());
        doomed.pop_back();
        // Child lists are moved out before list goes out of scope. A vector that was moved into
        // another is left empty, so the nested destructors take the early return above.
        for (TOpenDimNode& node : list)
            if (!node.Children.empty())
                doomed.push_back(std::move(node.Children));
    }
}

TOpenDimNode::TOpenDimNode(const TOpenDimNode& other) : TOpenDimNodeData(other) {
    // Each target list is reserved to its full size before its children are copied, so the
    // lists still to be filled never move.
    std::vector<std::pair<const std::vector<TOpenDimNode>*, std::vector<TOpenDimNode>*>> pending{
        {&other.Children, &Children}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        to->reserve(from->size());
        for (const TOpenDimNode& node : *from) {
            to->emplace_back();
            // Only the node's own data is copied here; its children wait in pending, which keeps
            // the copy free of recursion.
            static_cast<TOpenDimNodeData&>(to->back()) = node;
            if (!node.Children.empty())
                pending.push_back({&node.Children, &to->back().Children});
        }
    }
}

TOpenDimNode& TOpenDimNode::operator=(const TOpenDimNode& other) {
    if (this != &other) {
        // The copy is complete before this node changes, so other may be one of its own
        // descendants, and a copy that throws leaves this node as it was.
        TOpenDimNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void TOpenDimNodes::SaveLabelNodes(const TLabelNodes& list) {
    Items.clear();
    // Out is the list the labels of the current level go to; it is a child list of the last
    // node appended one level up, which stays in place while its children are written.
    struct TLevel {
        const TLabelNodes* List;
        int Pos;
        std::vector<TOpenDimNode>* Out;
    };
    std::vector<TLevel> stack{{&list, 0, &Items}};
    while (!stack.empty()) {
        TLevel& level = stack.back();
        if (level.Pos >= level.List->Count()) {
            stack.pop_back();
            continue;
        }
        const TLabelNode& node = *(*level.List)[level.Pos++];
        // A collapsed label is dropped with its whole subtree, even if labels inside it are
        // expanded. With A open, its child a1 open, its child a2 closed and B closed, Items holds
        // A with the single child a1.
        if (!node.Expanded())
            continue;
        TOpenDimNode open;
        open.Value = node.Value();
        open.Hash = node.QualifiedNameHash();
        // Stored one above the label's own level: a label of level 0 is saved with Level 1.
        open.Level = node.DimLevel() + 1;
        open.DimID = node.DimID();
        open.HierExpanded = node.HierExpanded();
        level.Out->push_back(std::move(open));
        // The new entry is built from level before push_back can move the stack's storage; level
        // is not used after that.
        if (node.ChildNodes())
            stack.push_back({node.ChildNodes(), 0, &level.Out->back().Children});
    }
}

} // namespace kv
