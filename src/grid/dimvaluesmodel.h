#pragma once
// The logic of the dimension values dialog (TDimValuesFRM), without widgets: a working copy of
// one dimension state's member tree and the dialog's two trees over it, the member tree (the
// members outside groups, narrowed by a name mask) and the group tree (every group with its
// members). The dialog's item models show these trees; everything the user does is one call
// here, so the behaviour is tested without a modal loop.
//
// Working copy. The model deep-copies the state's members when it is made and edits only the
// copy: visibility, captions, groups. Apply (OK) writes the copy back into the state and
// rebuilds it in one update of the grid's dimension states; a model destroyed without Apply
// (Cancel) leaves the state as it was.
//
// Trees. A node shows one member of the working copy. The member tree holds, for every leaf
// member outside a group whose caption matches the mask, the chain of its ancestors; the group
// tree one top-level node per group member with its whole subtree. Member-tree nodes live until
// the next BuildTrees, any node until an operation removes it; listeners hear of every change
// (see IDimValuesModelListener) and must not keep a node across a reset.
//
// Check boxes. A leaf node is checked when its member is visible; a node with children is
// checked or unchecked when all its children agree and partly checked otherwise. The working
// copy keeps the rule of the member tree: a member with children is visible exactly when one
// of its children is, so clearing every shown child of a member hides it, while members the
// mask hides keep their visibility.
//
// Cost. Every operation is linear in the members it touches plus one pass over the working
// copy (a dimension of 50,000 members rebuilds its trees in a few milliseconds); nothing is
// quadratic in the number of children of one member.

#include "foundation/enumerations.h"
#include "grid/dimensioneditorargs.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TDimMember;
class TDimMembers;
class TDimensionState;

enum TDimValuesTree { dtMembers, dtGroups };

// One node of a tree: the member it shows, its children in display order and its check.
class TDimValueNode {
public:
    TDimMember* Member() const { return FMember; }
    TDimValueNode* Parent() const { return FParent; }
    int ChildCount() const { return static_cast<int>(FChildren.size()); }
    TDimValueNode* Child(int row) const { return FChildren[static_cast<size_t>(row)].get(); }
    // Position among the parent's children.
    int Row() const { return FRow; }
    bool IsLeaf() const { return FChildren.empty(); }
    // True for the invisible root of a tree.
    bool IsRoot() const { return FParent == nullptr; }
    // True for a top-level node of the group tree (a group).
    bool IsGroupNode() const { return FParent && FParent->IsRoot() && FTree == dtGroups; }
    TDimValuesTree Tree() const { return FTree; }
    Qt::CheckState Check() const { return FCheck; }
    // Set once the node was taken out of its tree (an operation removed it); it is freed when
    // the operation's listeners were told.
    bool Removed() const { return FRemoved; }

private:
    friend class TDimValuesModel;
    TDimMember* FMember = nullptr;
    TDimValueNode* FParent = nullptr;
    std::vector<std::unique_ptr<TDimValueNode>> FChildren;
    int FRow = 0;
    TDimValuesTree FTree = dtMembers;
    Qt::CheckState FCheck = Qt::Unchecked;
    bool FRemoved = false;
};

// Told of every change of a tree. Structural changes come as a reset (the whole tree is new),
// as an insertion of rows at the end of one node's children, or as a layout change: nodes were
// removed, added or reordered anywhere in the tree; nodes that survive keep their identity,
// removed ones report Removed() until EndLayoutChange returned.
class IDimValuesModelListener {
public:
    virtual ~IDimValuesModelListener() = default;
    virtual void BeginResetTree(TDimValuesTree) {}
    virtual void EndResetTree(TDimValuesTree) {}
    virtual void BeginInsertNodes(TDimValuesTree, TDimValueNode* /*parent*/, int /*first*/,
                                  int /*last*/) {}
    virtual void EndInsertNodes(TDimValuesTree) {}
    virtual void BeginLayoutChange(TDimValuesTree) {}
    virtual void EndLayoutChange(TDimValuesTree) {}
    // Checks or captions of any nodes of the tree changed.
    virtual void NodesChanged(TDimValuesTree) {}
    virtual void NodeTextChanged(TDimValueNode*) {}
};

// The change flags of OK, from comparing the working copy with the state's members.
struct TDimValuesChanges {
    bool FilterChanged = false;
    bool GroupsChanged = false;
    bool MemberNamesChanged = false;
    bool MemberHierarchyChanged = false;
};

class TDimValuesModel {
public:
    // A working copy of State's members with both trees built without a mask. The state (and
    // its grid, for the custom member order) must outlive the model.
    explicit TDimValuesModel(TDimensionState& state);
    ~TDimValuesModel();
    TDimValuesModel(const TDimValuesModel&) = delete;
    TDimValuesModel& operator=(const TDimValuesModel&) = delete;

    TDimensionState& DimState() const { return FState; }
    const TDimMembers& WorkMembers() const { return *FWork; }
    // Not owned; each must outlive the model or remove itself.
    void AddListener(IDimValuesModelListener* listener);
    void RemoveListener(IDimValuesModelListener* listener);

    // ---- Trees ----
    TDimValueNode& Root(TDimValuesTree tree) {
        return tree == dtMembers ? FMemberRoot : FGroupRoot;
    }
    const QString& Mask() const { return FMask; }
    // Rebuilds the member tree with the leaves whose caption matches Mask (the group tree
    // shows every group whatever the mask).
    void BuildTrees(const QString& mask);
    // The name mask: "%" stands for any run of characters (several in a row act as one), the
    // text between them must follow in that order, the first run at the start of the caption;
    // the end of the caption is not anchored. Letters match without regard to case, Cyrillic
    // as Latin. An empty mask matches everything.
    static bool MaskMatches(const QString& mask, const QString& caption);

    // ---- Check boxes and the selection buttons (on the nodes the tree shows) ----
    // A click: the node's member and its whole subtree shown or hidden.
    void SetChecked(TDimValueNode* node, bool checked);
    void SelectAll(TDimValuesTree tree);
    void SelectNone(TDimValuesTree tree);
    // Every leaf node flipped; members with children follow their children.
    void Invert(TDimValuesTree tree);

    // ---- Groups ----
    // A new empty, visible group "--- Новая группа ---" at the end of the group tree; its node.
    TDimValueNode* NewGroup();
    // The node's member takes Caption (members and groups alike; nothing is checked).
    void Rename(TDimValueNode* node, const QString& caption);
    // The leaves under a member-tree node (or the node itself) move into the group of a
    // group-tree node (the group itself or any node under it), with copies of their ancestors
    // (reusing the copies already there); the moved members leave the member tree, and so do
    // ancestors left without children (an ancestor keeps its member while members the mask
    // hides still hang below it). False, nothing done, for nodes of the wrong trees.
    bool CanMoveToGroup(const TDimValueNode* source, const TDimValueNode* target) const;
    bool MoveToGroup(TDimValueNode* source, TDimValueNode* target);
    // The leaves under a group-tree node that is not a group itself go back to the member tree
    // (under the ancestors they had, reusing those still there), which is then sorted again;
    // emptied ancestors below the group are removed. False for any other node.
    bool CanMoveOut(const TDimValueNode* node) const;
    bool MoveOut(TDimValueNode* node);
    // "Удалить" on a group-tree node: its leaves go back as for MoveOut; a group node is
    // removed too, except group 0 ("Прочие"), which is only emptied.
    bool DeleteItem(TDimValueNode* node);

    // ---- Settings ----
    TDimSortType SortType() const { return FSortType; }
    // Re-sorts every level of the member tree (a custom order without the grid's handler
    // keeps the order as it is).
    void SetSortType(TDimSortType type);
    // The sort list's captions in TDimSortType order.
    static QStringList SortTypeCaptions();
    // The attribute list: the dimension's attribute names, or the one entry "Атрибут
    // по-умолчанию" when it has none.
    const QStringList& Attributes() const { return FAttributes; }
    // The entry of the current attribute, -1 when the state's attribute is none of them.
    int AttributeIndex() const { return FAttributeIndex; }
    // Relabels every member with a fact index from that attribute (nodes keep their order).
    // With the default entry the attribute stays the state's.
    void SetAttributeIndex(int index);
    // The attribute OK gives the state.
    const QString& Attribute() const { return FAttribute; }
    const QString& DisplayName() const { return FDisplayName; }
    void SetDisplayName(const QString& name) { FDisplayName = name; }

    // ---- OK ----
    // The flags OK would report now.
    TDimValuesChanges ComputeChanges() const;
    // OK: the flags, then the state takes the working copy (RebuildMembers(true)) and, inside
    // one update of the grid's dimension states, the display name, attribute and sort type,
    // with a full rebuild. Afterwards the model only reports (FillCloseArgs): the state's
    // member indexes are new. Anything the grid raises while it rebuilds propagates after the
    // update closed.
    TDimValuesChanges Apply();
    // The close report: the old values taken when the model was made, the new ones compared
    // with the state now; the member flags only when Accepted.
    void FillCloseArgs(TCloseDimensionEditorArgs& args, bool accepted,
                       const TDimValuesChanges& changes) const;

private:
    using NodePtr = std::unique_ptr<TDimValueNode>;

    void buildMemberTree();
    void buildGroupTree();
    bool buildMemberNodes(TDimValueNode& parent, const TDimMembers& members);
    void addGroupSubtree(TDimValueNode& parent, TDimMember& member);
    TDimValueNode* addNode(TDimValueNode& parent, TDimMember* member);
    void refreshChecks(TDimValueNode& root);
    void afterVisibility();
    void sortMemberTree();
    void sortChildren(TDimValueNode& node, const std::vector<int32_t>& rank, bool byText,
                      bool descending);
    static std::vector<TDimValueNode*> leavesOf(TDimValueNode* node);
    // Marks the node removed, takes it out of its parent's list later (compact).
    void removeNode(TDimValueNode* node);
    void compact(TDimValueNode& root);
    void removeMembers(std::vector<TDimMember*> doomed);
    // Moves the leaves under Node back into the member tree and removes them and the
    // ancestors they empty from the group tree (not the group).
    void moveLeavesOut(TDimValueNode* node);
    void beginLayout(TDimValuesTree tree);
    void endLayout(TDimValuesTree tree);
    void finishOperation();

    TDimensionState& FState;
    std::unique_ptr<TDimMembers> FWork;
    std::vector<IDimValuesModelListener*> FListeners;
    TDimValueNode FMemberRoot;
    TDimValueNode FGroupRoot;
    // Nodes taken out by the operation running; freed when it ends.
    std::vector<NodePtr> FRemovedNodes;
    QString FMask;
    TDimSortType FSortType;
    // Per sort type the position of each state member in the state's order (empty: not asked
    // for yet).
    std::array<std::vector<int32_t>, 4> FRanks;
    QStringList FAttributes;
    int FAttributeIndex = -1;
    QString FAttribute;
    QString FDisplayName;
    // Taken when the model was made.
    QString FOldDisplayName;
    QString FOldAttribute;
    TDimSortType FOldSortType;
};

} // namespace kv
