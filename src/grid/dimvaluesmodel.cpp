/*
 * Edits a dimension's members on a working copy and writes the result back to the dimension state
 * in Apply. Two node trees lie over that copy: one shows the members outside groups that pass the
 * mask, the other shows the groups and what they hold. Nodes point at members they do not own, so
 * an operation that takes members away first marks nodes, then compacts the trees, and then
 * destroys the members. Listeners are told before and after structural changes, and nodes taken
 * out stay alive until the closing notification is over. Check states are recomputed from member
 * visibility after edits.
 */
#include "grid/dimvaluesmodel.h"

#include "engine/dimension.h"
#include "engine/dimmembers.h"
#include "foundation/messages.h"
#include "view/dimensionstate.h"
#include "view/dimensionstates.h"
#include "view/pivotinfo.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kv {

namespace {

inline size_t sz(int i) {
    return static_cast<size_t>(i);
}

// Visits every member of the tree, parent before children, without recursion.
template <class Fn> void forEachMember(const TDimMembers& top, Fn fn) {
    // Each stack entry is a list and the position of its next member, so depth costs heap rather
    // than call stack. The callback may change a member but must not add to or remove from the
    // lists being walked, as positions are plain indexes.
    std::vector<std::pair<const TDimMembers*, int>> stack{{&top, 0}};
    while (!stack.empty()) {
        auto& [list, pos] = stack.back();
        if (pos >= list->Count()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before the push below: push_back may reallocate the stack,
        // after which list and pos would refer to freed storage.
        TDimMember& m = (*list)[pos++];
        fn(m);
        if (m.HasChildren())
            stack.push_back({m.ChildMembers(), 0});
    }
}

// Works on members, not nodes, so descendants that the mask keeps out of the member tree are
// switched too.
void setSubtreeVisible(TDimMember& member, bool visible) {
    member.FVisible = visible;
    if (member.HasChildren())
        forEachMember(*member.ChildMembers(), [&](TDimMember& m) { m.FVisible = visible; });
}

// Keeps list order, which the group comparison in ComputeChanges relies on. The pointers are good
// only while the list is left unchanged.
std::vector<const TDimMember*> topGroups(const TDimMembers& members) {
    std::vector<const TDimMember*> out;
    for (int i = 0; i < members.Count(); ++i)
        if (members[i].IsGroup())
            out.push_back(&members[i]);
    return out;
}

// The captions an attribute gives the members of a dimension: its values, or the keys when it
// has none (as the dimension state relabels its members).
class TAttributeCaptions {
public:
    // An attribute that is not found, or that has no values, leaves FValues null, and Caption then
    // falls back to the key text.
    TAttributeCaptions(const TDimension& dim, const QString& attribute) : FDim(dim) {
        const int a = dim.FAttributeList.IndexOf(attribute, dim.FCaseSensitiveKeys);
        if (a >= 0 && !dim.FAttributeList[a].Values.empty())
            FValues = &dim.FAttributeList[a].Values;
    }
    // With values present, an index outside them gives an empty caption, not the key.
    QString Caption(int32_t dimIndex) const {
        if (FValues)
            return dimIndex >= 0 && sz(dimIndex) < FValues->size() ? (*FValues)[sz(dimIndex)]
                                                                   : QString();
        return FDim.KeyText(dimIndex);
    }

private:
    // Neither the dimension nor the values are owned, so this object must not outlive them or a
    // change of the attribute list.
    const TDimension& FDim;
    const std::vector<QString>* FValues = nullptr;
};

} // namespace

// ---- Construction ----

TDimValuesModel::TDimValuesModel(TDimensionState& state)
    : FState(state), FWork(std::make_unique<TDimMembers>()), FSortType(state.SortType()),
      FOldSortType(state.SortType()) {
    // From here on edits go to this copy; closing without Apply leaves the state's members as they
    // were.
    FWork->Assign(state.DimMembers());
    // addNode copies the tree tag from parent to child, so the roots must be tagged before the
    // first node is built.
    FMemberRoot.FTree = dtMembers;
    FGroupRoot.FTree = dtGroups;
    // The old values are kept apart because Apply overwrites the state, and FillCloseArgs still
    // has to compare against them.
    FDisplayName = FOldDisplayName = state.DisplayName();
    FAttribute = FOldAttribute = state.Attribute();
    const TDimension& dim = state.Dim();
    // A dimension without attributes still offers one entry, but FAttribute keeps the state's
    // value, and SetAttributeIndex refuses to act on that entry.
    if (dim.FAttributeList.Count() == 0) {
        FAttributes << GetMessageText(kvDefaultAttributeName);
        FAttributeIndex = 0;
    } else {
        for (int i = 0; i < dim.FAttributeList.Count(); ++i)
            FAttributes << dim.FAttributeList[i].Name;
        FAttributeIndex = dim.FAttributeList.IndexOf(FAttribute, dim.FCaseSensitiveKeys);
    }
    buildMemberTree();
    buildGroupTree();
}

TDimValuesModel::~TDimValuesModel() = default;

// Null and repeated registrations are ignored, so a listener hears each event once. Neither this
// nor RemoveListener may be called from inside a notification, since those loops iterate
// FListeners directly.
void TDimValuesModel::AddListener(IDimValuesModelListener* listener) {
    if (listener && std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end())
        FListeners.push_back(listener);
}

void TDimValuesModel::RemoveListener(IDimValuesModelListener* listener) {
    FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), listener), FListeners.end());
}

// ---- Mask ----

bool TDimValuesModel::MaskMatches(const QString& mask, const QString& caption) {
    // The mask is cut into runs between percent signs and matched from left to right, ignoring
    // case. For "ja%ry" and "January", "ja" must open the caption and leaves "nuary"; "ry" is then
    // found at position 3, so it matches. An empty mask matches everything.
    QStringView rest(caption);
    bool afterPercent = false;
    qsizetype i = 0;
    while (i < mask.size()) {
        if (mask[i] == u'%') {
            // Once set this stays set: only a run that opens the mask is tied to the start of the
            // caption.
            afterPercent = true;
            ++i;
            continue;
        }
        qsizetype end = mask.indexOf(u'%', i);
        if (end < 0)
            end = mask.size();
        const QStringView run = QStringView(mask).mid(i, end - i);
        if (!afterPercent) {
            if (!rest.startsWith(run, Qt::CaseInsensitive))
                return false;
            rest = rest.mid(run.size());
        } else {
            // Taking the leftmost hit is enough, because it leaves the longest remainder for the
            // runs that follow.
            const qsizetype at = rest.indexOf(run, 0, Qt::CaseInsensitive);
            if (at < 0)
                return false;
            rest = rest.mid(at + run.size());
        }
        i = end;
    }
    // What is left of the caption does not matter, so the mask "ab" accepts "abc" without a
    // closing percent sign.
    return true;
}

// ---- Trees ----

TDimValueNode* TDimValuesModel::addNode(TDimValueNode& parent, TDimMember* member) {
    // The parent owns the node through a unique_ptr, so the returned address survives growth and
    // reordering of the child list. The check state is not worked out here; callers set it or run
    // refreshChecks.
    auto node = std::make_unique<TDimValueNode>();
    node->FMember = member;
    node->FParent = &parent;
    node->FTree = parent.FTree;
    // Read before the push, so the count is the new node's own row.
    node->FRow = parent.ChildCount();
    parent.FChildren.push_back(std::move(node));
    return parent.FChildren.back().get();
}

// Returns whether a leaf was added anywhere below, which is how a parent learns if it should stay.
bool TDimValuesModel::buildMemberNodes(TDimValueNode& parent, const TDimMembers& members) {
    bool added = false;
    for (int i = 0; i < members.Count(); ++i) {
        TDimMember& m = members[i];
        if (m.IsGroup())
            continue; // groups and what belongs to them are the group tree's
        if (m.HasChildren()) {
            // The node is added before its children are tested and taken off again if none
            // matched. A parent's own caption is not tested, so a mask that fits the parent alone
            // shows neither it nor its children.
            TDimValueNode* node = addNode(parent, &m);
            if (buildMemberNodes(*node, *m.ChildMembers()))
                added = true;
            else
                parent.FChildren.pop_back();
        } else if (MaskMatches(FMask, m.Caption())) {
            addNode(parent, &m);
            added = true;
        }
    }
    return added;
}

// Destroys the current member nodes, so once listeners are attached it has to run between their
// begin and end reset calls, as in BuildTrees.
void TDimValuesModel::buildMemberTree() {
    FMemberRoot.FChildren.clear();
    buildMemberNodes(FMemberRoot, *FWork);
    sortMemberTree();
    refreshChecks(FMemberRoot);
}

// Unlike the member tree, nothing is filtered here: every child gets a node. moveLeavesOut depends
// on this when it counts nodes instead of members.
void TDimValuesModel::addGroupSubtree(TDimValueNode& parent, TDimMember& member) {
    if (!member.HasChildren())
        return;
    for (int i = 0; i < member.ChildMembers()->Count(); ++i) {
        TDimMember& child = (*member.ChildMembers())[i];
        addGroupSubtree(*addNode(parent, &child), child);
    }
}

void TDimValuesModel::buildGroupTree() {
    FGroupRoot.FChildren.clear();
    for (int i = 0; i < FWork->Count(); ++i) {
        TDimMember& m = (*FWork)[i];
        if (m.IsGroup())
            addGroupSubtree(*addNode(FGroupRoot, &m), m);
    }
    refreshChecks(FGroupRoot);
}

void TDimValuesModel::BuildTrees(const QString& mask) {
    // The group tree does not depend on the mask and every operation keeps it in step with the
    // working copy: it stays as it is (and as the user opened it).
    for (auto* l : FListeners)
        l->BeginResetTree(dtMembers);
    // Has to be set before the rebuild, which reads the mask from this field.
    FMask = mask;
    buildMemberTree();
    for (auto* l : FListeners)
        l->EndResetTree(dtMembers);
}

void TDimValuesModel::refreshChecks(TDimValueNode& root) {
    // Post-order without recursion: a node's check follows from its children's.
    std::vector<std::pair<TDimValueNode*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < node->ChildCount()) {
            // The position moves on before the push, which may invalidate the references into the
            // stack; the loop then starts over with the child on top.
            TDimValueNode* child = node->Child(next++);
            stack.push_back({child, 0});
            continue;
        }
        if (node->IsLeaf()) {
            // The null test covers a root without children, which counts as a leaf but has no
            // member.
            node->FCheck = node->FMember && node->FMember->Visible() ? Qt::Checked : Qt::Unchecked;
        } else {
            // A partly checked child counts as both on and off, so partial states travel upward:
            // one checked and one partly checked child make the parent partly checked. In the
            // member tree only the children the mask lets through are counted.
            bool anyOn = false, anyOff = false;
            for (const auto& c : node->FChildren) {
                anyOn = anyOn || c->FCheck != Qt::Unchecked;
                anyOff = anyOff || c->FCheck != Qt::Checked;
            }
            node->FCheck =
                anyOn && anyOff ? Qt::PartiallyChecked : (anyOn ? Qt::Checked : Qt::Unchecked);
        }
        stack.pop_back();
    }
}

// The members are brought up to date first because refreshChecks reads their visibility. Nodes are
// neither added nor moved, so a change notice is enough and node pointers stay valid.
void TDimValuesModel::afterVisibility() {
    FWork->UpdateVisibility();
    refreshChecks(FMemberRoot);
    refreshChecks(FGroupRoot);
    for (auto* l : FListeners) {
        l->NodesChanged(dtMembers);
        l->NodesChanged(dtGroups);
    }
}

// Gives a snapshot in display order, so callers may mark or add nodes while going through it. A
// childless node yields itself, which includes an empty group; an empty root yields nothing.
std::vector<TDimValueNode*> TDimValuesModel::leavesOf(TDimValueNode* node) {
    std::vector<TDimValueNode*> out;
    std::vector<TDimValueNode*> stack{node};
    while (!stack.empty()) {
        TDimValueNode* n = stack.back();
        stack.pop_back();
        if (n->IsLeaf()) {
            if (!n->IsRoot())
                out.push_back(n);
            continue;
        }
        // Pushed last to first so that the first child is popped first.
        for (int i = n->ChildCount() - 1; i >= 0; --i)
            stack.push_back(n->Child(i));
    }
    return out;
}

// ---- Check boxes ----

void TDimValuesModel::SetChecked(TDimValueNode* node, bool checked) {
    if (!node || node->IsRoot() || !node->FMember)
        return;
    // Covers the whole member subtree, even members the mask hides, whereas SelectAll, SelectNone
    // and Invert touch just the leaves that have nodes.
    setSubtreeVisible(*node->FMember, checked);
    afterVisibility();
}

void TDimValuesModel::SelectAll(TDimValuesTree tree) {
    for (TDimValueNode* leaf : leavesOf(&Root(tree)))
        leaf->FMember->FVisible = true;
    afterVisibility();
}

void TDimValuesModel::SelectNone(TDimValuesTree tree) {
    for (TDimValueNode* leaf : leavesOf(&Root(tree)))
        leaf->FMember->FVisible = false;
    afterVisibility();
}

void TDimValuesModel::Invert(TDimValuesTree tree) {
    // The check state still holds the values from before the loop, since it is refreshed only
    // afterwards. A leaf is either checked or unchecked, so this is a plain negation.
    for (TDimValueNode* leaf : leavesOf(&Root(tree)))
        leaf->FMember->FVisible = leaf->FCheck == Qt::Unchecked;
    afterVisibility();
}

// ---- Layout changes ----

void TDimValuesModel::beginLayout(TDimValuesTree tree) {
    for (auto* l : FListeners)
        l->BeginLayoutChange(tree);
}

void TDimValuesModel::endLayout(TDimValuesTree tree) {
    for (auto* l : FListeners)
        l->EndLayoutChange(tree);
}

// Frees the nodes that compact set aside. It must follow the last endLayout, because until then
// listeners may still look at pointers to removed nodes.
void TDimValuesModel::finishOperation() {
    FRemovedNodes.clear();
}

// Only marks the subtree; links and child lists stay intact until compact, so a running operation
// can still climb through parents and read child counts.
void TDimValuesModel::removeNode(TDimValueNode* node) {
    std::vector<TDimValueNode*> stack{node};
    while (!stack.empty()) {
        TDimValueNode* n = stack.back();
        stack.pop_back();
        n->FRemoved = true;
        for (auto& c : n->FChildren)
            stack.push_back(c.get());
    }
}

// Closes the gaps left by marked nodes and renumbers rows. With children A, B and C and B marked,
// A keeps row 0, B is set aside, C moves to slot 1 with row 1, and the list shrinks to two.
void TDimValuesModel::compact(TDimValueNode& root) {
    std::vector<TDimValueNode*> stack{&root};
    while (!stack.empty()) {
        TDimValueNode* n = stack.back();
        stack.pop_back();
        auto& children = n->FChildren;
        size_t kept = 0;
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i]->FRemoved) {
                // Moved out rather than destroyed, and the node takes its subtree along, so there
                // is no need to descend into it.
                FRemovedNodes.push_back(std::move(children[i]));
                continue;
            }
            if (kept != i)
                children[kept] = std::move(children[i]);
            children[kept]->FRow = static_cast<int>(kept);
            stack.push_back(children[kept].get());
            ++kept;
        }
        children.resize(kept);
    }
}

void TDimValuesModel::removeMembers(std::vector<TDimMember*> doomed) {
    // A member whose ancestor goes too goes with it.
    const std::unordered_set<TDimMember*> all(doomed.begin(), doomed.end());
    // Members are sorted by owning list before any list is changed, since the walk over parents
    // needs all of them alive. The sets also absorb a member named twice.
    std::unordered_map<TDimMembers*, std::unordered_set<TDimMember*>> byList;
    for (TDimMember* m : doomed) {
        bool underDoomed = false;
        for (TDimMember* a = m->Parent(); a && !underDoomed; a = a->Parent())
            underDoomed = all.count(a) > 0;
        if (!underDoomed && m->Members())
            byList[m->Members()].insert(m);
    }
    // Each list is taken apart from its end and put together again without the doomed ones:
    // linear however many of its members go.
    for (auto& [list, gone] : byList) {
        // Holds the members while the list is rebuilt; those not put back are destroyed with this
        // vector at the end of the pass. Removed nodes still point at them, so FMember of a
        // removed node must not be read afterwards.
        std::vector<std::unique_ptr<TDimMember>> items;
        items.reserve(sz(list->Count()));
        while (list->Count() > 0)
            items.push_back(list->Extract(list->Count() - 1));
        // Extraction from the end reversed the order, so this walks backwards to restore it: A, B,
        // C is taken out as C, B, A and, with B gone, goes back as A, C.
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            if (!gone.count(it->get()))
                list->Add(std::move(*it));
    }
}

// ---- Groups ----

TDimValueNode* TDimValuesModel::NewGroup() {
    auto group = TDimMember::CreateGroup(GetMessageText(kvNewGroupCaption));
    group->FVisible = true;
    TDimMember* member = FWork->Add(std::move(group));
    // The row is taken and announced before the node exists, as listeners expect the insertion to
    // happen between the two calls.
    const int row = FGroupRoot.ChildCount();
    for (auto* l : FListeners)
        l->BeginInsertNodes(dtGroups, &FGroupRoot, row, row);
    TDimValueNode* node = addNode(FGroupRoot, member);
    // Set by hand to agree with the visible member, because refreshChecks does not run here.
    node->FCheck = Qt::Checked;
    for (auto* l : FListeners)
        l->EndInsertNodes(dtGroups);
    return node;
}

void TDimValuesModel::Rename(TDimValueNode* node, const QString& caption) {
    if (!node || node->IsRoot() || !node->FMember || node->FMember->Caption() == caption)
        return;
    node->FMember->FCaption = caption;
    for (auto* l : FListeners)
        l->NodeTextChanged(node);
}

bool TDimValuesModel::CanMoveToGroup(const TDimValueNode* source,
                                     const TDimValueNode* target) const {
    // The target may be a group or anything inside one, since MoveToGroup climbs to the enclosing
    // group.
    return source && target && !source->IsRoot() && !target->IsRoot() && !source->FRemoved &&
           !target->FRemoved && source->FTree == dtMembers && target->FTree == dtGroups;
}

namespace {

// Children of a node or of a member looked up by member index, built on first use: long lists
// are searched once, not once per moved leaf.
class TChildIndex {
public:
    TDimValueNode* FindNode(TDimValueNode* parent, int32_t dimIndex) {
        auto it = FNodes.find(parent);
        if (it == FNodes.end()) {
            // This creates the entry even for a parent without children, which marks it as indexed
            // so that AddNode will keep it current.
            auto& map = FNodes[parent];
            for (int i = 0; i < parent->ChildCount(); ++i) {
                TDimValueNode* c = parent->Child(i);
                // Groups are left out so that a lookup by member index cannot return one.
                if (!c->Removed() && c->Member() && !c->Member()->IsGroup())
                    map.emplace(c->Member()->DimIndex(), c);
            }
            it = FNodes.find(parent);
        }
        auto found = it->second.find(dimIndex);
        return found == it->second.end() ? nullptr : found->second;
    }
    void AddNode(TDimValueNode* parent, TDimValueNode* child) {
        auto it = FNodes.find(parent);
        // A parent not indexed yet is skipped on purpose: a map started here would hold just this
        // child and FindNode would take it for complete. The first lookup will pick the child up
        // from the parent.
        if (it != FNodes.end())
            it->second.emplace(child->Member()->DimIndex(), child);
    }
    // Looks up by member identity instead of index, for finding the node that stands for one
    // particular member of the working copy.
    TDimValueNode* FindNodeOf(TDimValueNode* parent, const TDimMember* member) {
        auto it = FByMember.find(parent);
        if (it == FByMember.end()) {
            auto& map = FByMember[parent];
            for (int i = 0; i < parent->ChildCount(); ++i)
                if (!parent->Child(i)->Removed())
                    map.emplace(parent->Child(i)->Member(), parent->Child(i));
            it = FByMember.find(parent);
        }
        auto found = it->second.find(member);
        return found == it->second.end() ? nullptr : found->second;
    }
    void AddNodeOf(TDimValueNode* parent, TDimValueNode* child) {
        auto it = FByMember.find(parent);
        if (it != FByMember.end())
            it->second.emplace(child->Member(), child);
    }
    TDimMember* FindMember(TDimMembers* list, int32_t dimIndex) {
        auto it = FMembers.find(list);
        if (it == FMembers.end()) {
            auto& map = FMembers[list];
            for (int i = 0; i < list->Count(); ++i)
                if (!(*list)[i].IsGroup())
                    map.emplace((*list)[i].DimIndex(), &(*list)[i]);
            it = FMembers.find(list);
        }
        auto found = it->second.find(dimIndex);
        return found == it->second.end() ? nullptr : found->second;
    }
    void AddMember(TDimMembers* list, TDimMember* member) {
        auto it = FMembers.find(list);
        if (it != FMembers.end())
            it->second.emplace(member->DimIndex(), member);
    }

private:
    std::unordered_map<TDimValueNode*, std::unordered_map<int32_t, TDimValueNode*>> FNodes;
    std::unordered_map<TDimValueNode*, std::unordered_map<const TDimMember*, TDimValueNode*>>
        FByMember;
    std::unordered_map<TDimMembers*, std::unordered_map<int32_t, TDimMember*>> FMembers;
};

// How many children of each node and member are still there while an operation removes some.
class TRemaining {
public:
    // Starts from the child count at the first request, so lists must not shrink before then;
    // marking instead of erasing ensures this. The returned reference stays valid when the map
    // grows.
    int& Of(TDimValueNode* node) {
        auto it = FNodes.find(node);
        return it != FNodes.end() ? it->second
                                  : FNodes.emplace(node, node->ChildCount()).first->second;
    }
    // Counts members apart from nodes, because a masked tree can show fewer children than the
    // member really has.
    int& Of(TDimMember* member) {
        auto it = FMembers.find(member);
        return it != FMembers.end()
                   ? it->second
                   : FMembers
                         .emplace(member,
                                  member->HasChildren() ? member->ChildMembers()->Count() : 0)
                         .first->second;
    }

private:
    std::unordered_map<TDimValueNode*, int> FNodes;
    std::unordered_map<TDimMember*, int> FMembers;
};

} // namespace

bool TDimValuesModel::MoveToGroup(TDimValueNode* source, TDimValueNode* target) {
    if (!CanMoveToGroup(source, target))
        return false;
    TDimValueNode* group = target;
    while (!group->IsGroupNode())
        group = group->FParent;
    beginLayout(dtMembers);
    beginLayout(dtGroups);
    // The index and the counters hold raw pointers and are good for this one operation, before
    // anything is compacted or destroyed.
    TChildIndex index;
    TRemaining remaining;
    std::vector<TDimMember*> doomed;
    for (TDimValueNode* leaf : leavesOf(source)) {
        std::vector<TDimValueNode*> chain;
        // Collected from the leaf upward and reversed, so the path is rebuilt from the top. Moving
        // Jan under 2020 and Q1 creates 2020, Q1 and Jan in the group; Feb from the same quarter
        // then reuses the first two.
        for (TDimValueNode* n = leaf; !n->IsRoot(); n = n->FParent)
            chain.push_back(n);
        std::reverse(chain.begin(), chain.end());
        TDimValueNode* cur = group;
        for (TDimValueNode* c : chain) {
            TDimValueNode* next = index.FindNode(cur, c->FMember->DimIndex());
            if (!next) {
                TDimMember* copy = cur->FMember->AddChild(c->FMember->Clone());
                next = addNode(*cur, copy);
                index.AddNode(cur, next);
            }
            cur = next;
        }
        // Visibility is carried over for the leaf alone, and it overrides that of a leaf already
        // present in the group.
        cur->FMember->FVisible = leaf->FMember->Visible();

        // The leaf leaves the member tree with its member, and so does every ancestor it
        // empties; an ancestor keeps its member while members the mask hides remain below it.
        removeNode(leaf);
        doomed.push_back(leaf->FMember);
        if (leaf->FMember->Parent())
            --remaining.Of(leaf->FMember->Parent());
        for (TDimValueNode* p = leaf->FParent; !p->IsRoot(); p = p->FParent) {
            // Stops at the first ancestor that still has nodes, since nothing above it can have
            // become empty through this leaf.
            if (--remaining.Of(p) > 0)
                break;
            removeNode(p);
            TDimMember* m = p->FMember;
            // If the mask shows one of three children, moving it empties the node but leaves two
            // members, so the node goes and the member stays.
            if (remaining.Of(m) == 0) {
                doomed.push_back(m);
                if (m->Parent())
                    --remaining.Of(m->Parent());
            }
        }
    }
    compact(FMemberRoot);
    compact(FGroupRoot);
    // Comes after both loops and compactions: the clones are in place by now and no node left in
    // the trees points at a doomed member.
    removeMembers(std::move(doomed));
    FWork->UpdateVisibility();
    refreshChecks(FMemberRoot);
    refreshChecks(FGroupRoot);
    endLayout(dtMembers);
    endLayout(dtGroups);
    finishOperation();
    return true;
}

bool TDimValuesModel::CanMoveOut(const TDimValueNode* node) const {
    // A group itself cannot be moved out; DeleteItem is the way to dissolve one.
    return node && !node->IsRoot() && !node->FRemoved && node->FTree == dtGroups &&
           !node->IsGroupNode();
}

// Shared by MoveOut and DeleteItem, which must open the layout change before it and then update
// visibility, sort, refresh checks and close. The node may be the group itself, and then all its
// leaves go back.
void TDimValuesModel::moveLeavesOut(TDimValueNode* node) {
    TDimValueNode* group = node;
    while (!group->IsGroupNode())
        group = group->FParent;
    TChildIndex index;
    TRemaining remaining;
    std::vector<TDimMember*> doomed;
    for (TDimValueNode* leaf : leavesOf(node)) {
        if (leaf == group)
            continue; // an empty group has no member to give back
        std::vector<TDimValueNode*> chain;
        for (TDimValueNode* n = leaf; n != group; n = n->FParent)
            chain.push_back(n);
        std::reverse(chain.begin(), chain.end());
        // The chain is looked up in the working copy, not among the nodes: an ancestor that
        // the mask hides from the member tree is still there and is reused.
        TDimMember* curMember = nullptr;
        TDimValueNode* curNode = &FMemberRoot;
        for (TDimValueNode* c : chain) {
            // The list can be null when the ancestor has no children yet; the lookup is then
            // skipped and the member is added.
            TDimMembers* list = curMember ? curMember->ChildMembers() : FWork.get();
            TDimMember* m = list ? index.FindMember(list, c->FMember->DimIndex()) : nullptr;
            if (!m) {
                m = curMember ? curMember->AddChild(c->FMember->Clone())
                              : FWork->Add(c->FMember->Clone());
                index.AddMember(m->Members(), m);
            }
            // A member may exist without a node because of the mask, so the node is looked up
            // separately and created if needed. What is moved out therefore appears in the member
            // tree even when the mask does not match it.
            TDimValueNode* n = index.FindNodeOf(curNode, m);
            if (!n) {
                n = addNode(*curNode, m);
                index.AddNodeOf(curNode, n);
            }
            curMember = m;
            curNode = n;
        }
        curMember->FVisible = leaf->FMember->Visible();

        removeNode(leaf);
        doomed.push_back(leaf->FMember);
        // Ends below the group, so the group stays even when emptied. Node counts suffice here, as
        // the group tree has a node for every member.
        for (TDimValueNode* p = leaf->FParent; p != group; p = p->FParent) {
            if (--remaining.Of(p) > 0)
                break;
            removeNode(p);
            doomed.push_back(p->FMember);
        }
    }
    compact(FMemberRoot);
    compact(FGroupRoot);
    removeMembers(std::move(doomed));
}

bool TDimValuesModel::MoveOut(TDimValueNode* node) {
    if (!CanMoveOut(node))
        return false;
    beginLayout(dtMembers);
    beginLayout(dtGroups);
    moveLeavesOut(node);
    FWork->UpdateVisibility();
    // Nodes put back were appended at the end of their parents, so they have to be sorted into
    // place. MoveToGroup only takes nodes out of this tree and needs no sort.
    sortMemberTree();
    refreshChecks(FMemberRoot);
    refreshChecks(FGroupRoot);
    endLayout(dtMembers);
    endLayout(dtGroups);
    finishOperation();
    return true;
}

bool TDimValuesModel::DeleteItem(TDimValueNode* node) {
    if (!node || node->IsRoot() || node->FRemoved || node->FTree != dtGroups)
        return false;
    beginLayout(dtMembers);
    beginLayout(dtGroups);
    // A group whose index is -2 is emptied but not removed. For a node inside a group only its
    // leaves are handed back.
    const bool wholeGroup = node->IsGroupNode() && node->FMember->DimIndex() != -2;
    TDimMember* groupMember = wholeGroup ? node->FMember : nullptr;
    moveLeavesOut(node);
    // The group goes last, after its members have been cloned back into the member tree; its node
    // is compacted away before the member is destroyed.
    if (groupMember) {
        removeNode(node);
        compact(FGroupRoot);
        removeMembers({groupMember});
    }
    FWork->UpdateVisibility();
    sortMemberTree();
    refreshChecks(FMemberRoot);
    refreshChecks(FGroupRoot);
    endLayout(dtMembers);
    endLayout(dtGroups);
    finishOperation();
    return true;
}

// ---- Sorting ----

QStringList TDimValuesModel::SortTypeCaptions() {
    // The list says "Сортировать" where the grid's menu says "Сортировка".
    return {GetMessageText(kvSortByDatabase), QStringLiteral("Сортировать по имени"),
            GetMessageText(kvSortByNameDescStr), GetMessageText(kvCustomSortStr)};
}

void TDimValuesModel::SetSortType(TDimSortType type) {
    FSortType = type;
    beginLayout(dtMembers);
    sortMemberTree();
    endLayout(dtMembers);
    finishOperation();
}

void TDimValuesModel::sortMemberTree() {
    // Without a comparison from the host there is no custom order to ask for, so the nodes stay as
    // they are.
    if (FSortType == dsCustom) {
        const TGridInfo* grid = FState.GridInfo();
        if (!grid || !grid->OnCompareDimensionMembers)
            return;
    }
    const bool byName = FSortType == dsNameAsc || FSortType == dsNameDesc;
    // Captions of a dimension with a look-up table follow the chosen attribute, so they are
    // ordered as they read now; every other order is the one the grid gives the members (by
    // key, by the date or number a key stands for, by the host's comparison).
    const bool byText = byName && FState.HasLookupTable();
    // The state does not change while the dialog is open: each order is asked for once (the
    // member tree is sorted again at every keystroke in the mask box).
    std::vector<int32_t>& rank = FRanks[FSortType];
    if (!byText && rank.empty()) {
        // Turns an order into positions: for the order 2, 0, 1, member 2 gets rank 0, member 0
        // rank 1 and member 1 rank 2. Members the order does not name keep INT_MAX and sort last.
        const std::vector<int32_t> order = FState.SortedMembers(FSortType);
        rank.assign(order.size(), INT_MAX);
        for (size_t pos = 0; pos < order.size(); ++pos)
            if (order[pos] >= 0 && sz(order[pos]) < rank.size())
                rank[sz(order[pos])] = static_cast<int32_t>(pos);
    }
    // The descending flag matters for captions only; ranks already come in the direction of the
    // sort type.
    sortChildren(FMemberRoot, rank, byText, FSortType == dsNameDesc);
}

void TDimValuesModel::sortChildren(TDimValueNode& root, const std::vector<int32_t>& rank,
                                   bool byText, bool descending) {
    auto rankOf = [&](const TDimValueNode& n) {
        const int32_t i = n.FMember->FIndex;
        return i >= 0 && sz(i) < rank.size() ? rank[sz(i)] : INT_MAX;
    };
    std::vector<TDimValueNode*> stack{&root};
    while (!stack.empty()) {
        TDimValueNode* node = stack.back();
        stack.pop_back();
        auto& children = node->FChildren;
        if (byText) {
            std::stable_sort(
                children.begin(), children.end(), [&](const NodePtr& a, const NodePtr& b) {
                    const int c = QString::compare(a->FMember->Caption(), b->FMember->Caption(),
                                                   Qt::CaseSensitive);
                    // Swapping the comparison instead of reversing the result keeps equal captions
                    // in their present order in both directions.
                    return descending ? c > 0 : c < 0;
                });
        } else {
            // By (rank, position) pairs: a sort of plain numbers, stable by construction.
            std::vector<std::pair<int32_t, size_t>> keys(children.size());
            for (size_t i = 0; i < children.size(); ++i)
                keys[i] = {rankOf(*children[i]), i};
            // An ordered list is left alone, which spares the moves on repeated sorting.
            if (!std::is_sorted(keys.begin(), keys.end())) {
                std::sort(keys.begin(), keys.end());
                std::vector<NodePtr> sorted(children.size());
                for (size_t i = 0; i < keys.size(); ++i)
                    sorted[i] = std::move(children[keys[i].second]);
                children.swap(sorted);
            }
        }
        for (size_t i = 0; i < children.size(); ++i) {
            // Rows are rewritten even if nothing moved, because nodes may have been added since.
            // The nodes keep their addresses; just their rows and slots change.
            children[i]->FRow = static_cast<int>(i);
            if (!children[i]->IsLeaf())
                stack.push_back(children[i].get());
        }
    }
}

// ---- Attribute ----

void TDimValuesModel::SetAttributeIndex(int index) {
    const TDimension& dim = FState.Dim();
    if (index < 0 || index >= FAttributes.size() || dim.FAttributeList.Count() == 0)
        return; // the default entry keeps the state's attribute
    FAttributeIndex = index;
    FAttribute = FAttributes[index];
    const TAttributeCaptions captions(dim, FAttribute);
    forEachMember(*FWork, [&](TDimMember& m) {
        // Replaces captions typed in by hand as well. Members with a negative index, such as new
        // groups with no key to look up, are left alone.
        if (m.DimIndex() >= 0)
            m.FCaption = captions.Caption(m.DimIndex());
    });
    for (auto* l : FListeners) {
        l->NodesChanged(dtMembers);
        l->NodesChanged(dtGroups);
    }
}

// ---- OK ----

TDimValuesChanges TDimValuesModel::ComputeChanges() const {
    TDimValuesChanges out;
    // Maps the state's members by index, so that working members can be compared with them
    // wherever they now sit in the hierarchy.
    std::unordered_map<int32_t, const TDimMember*> before;
    forEachMember(FState.DimMembers(), [&](TDimMember& m) {
        if (m.DimIndex() >= 0)
            before.emplace(m.DimIndex(), &m);
    });
    // A new attribute relabels every member: a caption is renamed when it differs from the
    // one the attribute gives, not from the old one.
    const bool relabelled = FAttribute.compare(FState.Attribute(), Qt::CaseInsensitive) != 0;
    const TAttributeCaptions captions(FState.Dim(), FAttribute);
    forEachMember(*FWork, [&](TDimMember& w) {
        if (w.DimIndex() < 0)
            return;
        auto it = before.find(w.DimIndex());
        if (it == before.end())
            return;
        const TDimMember& s = *it->second;
        if (w.Visible() != s.Visible())
            out.FilterChanged = true;
        if (w.Caption() != (relabelled ? captions.Caption(w.DimIndex()) : s.Caption()))
            out.MemberNamesChanged = true;
        const TDimMember* wp = w.Parent();
        const TDimMember* sp = s.Parent();
        bool moved = false;
        // Top level on both sides is no move; top level on just one side is.
        if (!wp || !sp)
            moved = (wp == nullptr) != (sp == nullptr);
        else if (wp->IsGroup() || sp->IsGroup())
            moved = !(wp->IsGroup() && sp->IsGroup() &&
                      wp->Caption().compare(sp->Caption(), Qt::CaseInsensitive) == 0);
        else
            moved = wp->DimIndex() != sp->DimIndex();
        if (moved)
            out.MemberHierarchyChanged = true;
    });
    // Every working group must be found among the state's, in the same order; a group gone,
    // or two groups named alike, changes the list as well.
    const std::vector<const TDimMember*> workGroups = topGroups(*FWork);
    const std::vector<const TDimMember*> stateGroups = topGroups(FState.DimMembers());
    int from = 0;
    for (const TDimMember* g : workGroups) {
        const int at = FState.DimMembers().FindGroupCaption(g->Caption(), from);
        if (at < 0) {
            out.GroupsChanged = true;
            break;
        }
        // The next search starts from this hit, which enforces the order: with A, B in the state
        // and B, A here, B is found at 1 and A is not found from there on.
        from = at;
    }
    // The counts must agree before the captions are compared pair by pair. That comparison is
    // exact, so a change of case alone is reported.
    if (workGroups.size() != stateGroups.size())
        out.GroupsChanged = true;
    else
        for (size_t i = 0; i < workGroups.size(); ++i)
            if (workGroups[i]->Caption() != stateGroups[i]->Caption())
                out.GroupsChanged = true;
    return out;
}

TDimValuesChanges TDimValuesModel::Apply() {
    // Must come first: the next line overwrites the state's members that the comparison reads.
    const TDimValuesChanges changes = ComputeChanges();
    FState.DimMembers().Assign(*FWork);
    FState.RebuildMembers(true);
    TDimensionStates& states = FState.DimensionStates();
    states.BeginUpdate();
    try {
        FState.SetDisplayName(FDisplayName);
        FState.ChangeAttribute(FAttribute, false);
        FState.SetSortType(FSortType);
        FState.FullRebuild();
    } catch (...) {
        // EndUpdate has to pair with BeginUpdate on failure too, or the states would remain in
        // update mode; the exception then goes on to the caller.
        states.EndUpdate();
        throw;
    }
    states.EndUpdate();
    return changes;
}

void TDimValuesModel::FillCloseArgs(TCloseDimensionEditorArgs& args, bool accepted,
                                    const TDimValuesChanges& changes) const {
    // Clearing first means that after a cancelled dialog the four member flags are left at their
    // cleared values.
    args.Clear();
    args.DimensionState = &FState;
    args.OldDisplayName = FOldDisplayName;
    args.OldAttribute = FOldAttribute;
    args.OldSortType = FOldSortType;
    // These compare the state as it is now with what it was at construction, so after an accepted
    // dialog this has to be called once Apply is done.
    args.DisplayNameChanged = FState.DisplayName() != FOldDisplayName;
    args.AttributeChanged = FState.Attribute().compare(FOldAttribute, Qt::CaseInsensitive) != 0;
    args.SortTypeChanged = FState.SortType() != FOldSortType;
    if (accepted) {
        args.FilterChanged = changes.FilterChanged;
        args.GroupsChanged = changes.GroupsChanged;
        args.MemberNamesChanged = changes.MemberNamesChanged;
        args.MemberHierarchyChanged = changes.MemberHierarchyChanged;
    }
}

} // namespace kv
