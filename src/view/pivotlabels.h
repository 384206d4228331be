#pragma once
// The label trees of a pivot grid: row and column labels, the buttons that expand them, the
// caption node of each dimension with labels in an area, and the column sub-headers
// (summary, function, sub-function) under each column leaf label.
//
// The grid (TGridInfo) builds and owns all of them; they live only while the grid is active
// and are rebuilt by its change cycle, so callers never keep a pointer across a change.
// The fields are the grid's: it fills them while building; everybody else reads them
// through the accessors.
//
// A hierarchy opened level by level nests labels as deep as its dimension table's parent
// chains: every walk over label trees (and over remembered open labels) is iterative.

#include "foundation/enumerations.h"
#include "view/viewtypes.h"

#include <QRect>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TDimensionState;
class TGridInfo;
class TLabelNode;
class TLabelNodes;
class TSubLevelNode;
class TSummaryInfo;

// A label's cell rectangle in grid cells: left column, top row, right column, bottom row.
struct TCellRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// The expand button of a label. The drawing control sets Rect and MouseOver.
class TGridButton {
public:
    explicit TGridButton(TLabelNode* owner) : FOwnerObject(owner) {}
    TLabelNode* OwnerObject() const { return FOwnerObject; }

    QRect Rect;
    bool MouseOver = false;

private:
    TLabelNode* FOwnerObject;
};

// One row or column label: a member of a dimension, or a total label (FValue = -1).
class TLabelNode {
public:
    TLabelNode(TDimensionState* dimState, int dimID, int value, TLabelNode* parent);
    ~TLabelNode();
    TLabelNode(const TLabelNode&) = delete;
    TLabelNode& operator=(const TLabelNode&) = delete;

    int Value() const { return FValue; }
    int DimID() const { return FDimID; }
    TDimensionState* DimState() const { return FDimState; }
    TLabelNode* Parent() const { return FParent; }
    // The nearest ancestor of another dimension (the label whose value expansion this label's
    // dimension run starts under), or nullptr at the top of the area.
    TLabelNode* OuterLabel() const { return FOuterLabel; }
    // nullptr while the label has never been expanded.
    TLabelNodes* ChildNodes() const { return FChildNodes.get(); }
    TLabelNodes* LabelNodes() const { return FLabelNodes; }
    // Column leaf labels only: the summary nodes under the label.
    const std::vector<TSubLevelNode*>& SubLevelNodes() const { return FSubLevelNodes; }
    int DimLevel() const { return FDimLevel; }
    int DimOffset() const { return FDimOffset; }
    TGridButton* HierButton() const { return FHierButton.get(); }
    TGridButton* ValueButton() const { return FValueButton.get(); }
    bool HierExpanded() const { return FHierExpanded; }
    bool ValueExpanded() const { return FValueExpanded; }
    int RowIndex() const { return FRowIndex; }
    int TreeIndex() const { return FTreeIndex; }
    int Index() const { return FIndex; }
    int32_t QualifiedNameHash() const { return FQualifiedNameHash; }

    bool IsSubTotal() const { return FValue == -1; }
    bool Expanded() const { return FValueExpanded || FHierExpanded; }
    bool Expandable() const { return FHierButton || FValueButton; }
    bool IsGroup() const;
    // The label or one of its ancestors is a group.
    bool BelongsToGroup() const;
    // The dimension group of the label's member (-1 when none).
    int DimGroup() const;
    QVariant DimValue() const;
    int DatabaseRank() const;
    int SortRank() const;
    // A total label answers its parent's name (empty at the top).
    QString QualifiedName() const;
    TLabelNode* GrandParent() const { return FParent ? FParent->FParent : nullptr; }
    // The member caption; a total label shows the catalogue's total caption.
    QString LabelText() const;
    // Attribute names and this member's value of each, for a dimension with more than one
    // attribute; both empty otherwise.
    void BuildAttributes(std::vector<QString>& captions, std::vector<QString>& values) const;

    // Appends a child label (creating the child list on first use), makes this label its
    // parent and returns it.
    TLabelNode* AddChild(std::unique_ptr<TLabelNode> node);
    void AddSubLevelNode(TSubLevelNode* node) { FSubLevelNodes.push_back(node); }
    bool ContainsXY(int x, int y) const { return Rect.contains(x, y); }
    // The button under the mouse, or nullptr.
    TGridButton* MouseOverButton() const;

    // Pixel rectangle (drawing control) and cell rectangle (export, hit testing).
    QRect Rect;
    TCellRect R;

private:
    friend class TGridInfoLayout;
    friend class TLabelNodes;

    int FValue;
    int FDimID;
    TDimensionState* FDimState;
    TLabelNode* FParent;
    TLabelNode* FOuterLabel = nullptr;
    std::unique_ptr<TLabelNodes> FChildNodes;
    bool FValueExpanded = false;
    std::vector<TSubLevelNode*> FSubLevelNodes;
    int FDimLevel = 1;
    int FDimOffset = 0;
    std::unique_ptr<TGridButton> FHierButton;
    std::unique_ptr<TGridButton> FValueButton;
    bool FHierExpanded = false;
    int FRowIndex = -1;
    int FTreeIndex = -1;
    int FIndex = -1;
    TLabelNodes* FLabelNodes = nullptr;
    int32_t FQualifiedNameHash = 0;
};

// An owning list of sibling labels.
class TLabelNodes {
public:
    TLabelNodes() = default;
    // Frees the subtrees without recursion.
    ~TLabelNodes();
    TLabelNodes(const TLabelNodes&) = delete;
    TLabelNodes& operator=(const TLabelNodes&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TLabelNode* operator[](int index) const { return FItems[static_cast<size_t>(index)].get(); }
    TLabelNode* Item(int index) const { return FItems[static_cast<size_t>(index)].get(); }
    // Takes the node and sets its list.
    TLabelNode* Add(std::unique_ptr<TLabelNode> node);
    void Clear();
    // Reorders the labels (sorting); Order is a permutation of 0..Count-1.
    void Reorder(const std::vector<int>& order);
    // Labels numbered by the last RebuildVisibleNodes (the whole tree for a top-level list).
    int NodeCount() const { return FNodeCount; }

    // Depth-first through expanded labels: the first label whose Rect contains the point;
    // Button is its value button when the point is inside it, else its hierarchy button when
    // inside that, else nullptr.
    TLabelNode* FindNodeXY(int x, int y, TGridButton*& button) const;
    // The label with that tree index (reachable through expanded labels), or nullptr.
    TLabelNode* FindTreeIndex(int treeIndex) const;
    // The last total label of the list, or nullptr.
    TLabelNode* FindSubTotal() const;
    // Pre-order over every label, expanded or not; returns the number visited.
    int ForEachNode(const std::function<void(TLabelNode&)>& proc) const;

private:
    friend class TGridInfoLayout;
    std::vector<std::unique_ptr<TLabelNode>> FItems;
    int FNodeCount = 0;
};

// One dimension with labels in an area.
class TCaptionNode {
public:
    TCaptionNode(TDimensionState* dimState, int dimID, int levelsCount, int dimOffset)
        : FDimID(dimID), FDimState(dimState), FLevelsCount(levelsCount), FDimOffset(dimOffset) {}
    int DimID() const { return FDimID; }
    TDimensionState* DimState() const { return FDimState; }
    int LevelsCount() const { return FLevelsCount; }
    int DimOffset() const { return FDimOffset; }

    QRect Rect;
    TCellRect R;

private:
    int FDimID;
    TDimensionState* FDimState;
    int FLevelsCount;
    int FDimOffset;
};

class TCaptionNodes {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TCaptionNode* operator[](int index) const { return FItems[static_cast<size_t>(index)].get(); }
    TCaptionNode* Add(std::unique_ptr<TCaptionNode> node);
    void Clear() { FItems.clear(); }
    // The first caption whose Rect contains the point; Button is always set to nullptr.
    TCaptionNode* FindNodeXY(int x, int y, TGridButton*& button) const;

private:
    std::vector<std::unique_ptr<TCaptionNode>> FItems;
};

class TSubLevelNodes;

// A column sub-header: level 0 a summary, 1 a function of it, 2 a sub-function of that.
class TSubLevelNode {
public:
    TSubLevelNode(TSubLevelNode* parent, TLabelNode* labelNode, TSubLevelNodeType level,
                  int sumInfoID, TSummaryInfo* sumInfo, TFunction fun, TSubFunction subFun);
    ~TSubLevelNode();
    TSubLevelNode(const TSubLevelNode&) = delete;
    TSubLevelNode& operator=(const TSubLevelNode&) = delete;

    TSubLevelNode* Parent() const { return FParent; }
    // nullptr without children.
    TSubLevelNodes* ChildNodes() const { return FChildNodes.get(); }
    // The column leaf label, or nullptr when there are no column dimensions.
    TLabelNode* LabelNode() const { return FLabelNode; }
    TSubLevelNodeType Level() const { return FLevel; }
    int SumInfoID() const { return FSumInfoID; }
    TSummaryInfo* SumInfo() const { return FSumInfo; }
    TFunction Fun() const { return FFun; }
    TSubFunction SubFun() const { return FSubFun; }
    TSubLevelNode* AddChild(std::unique_ptr<TSubLevelNode> node);
    // The summary's display name (its field name when that is empty), the function's caption
    // ("calculated" for a calculated summary) or the sub-function's caption, by level.
    const QString& Text() const { return FText; }

    QRect Rect;
    TCellRect R;

private:
    friend class TGridInfoLayout;
    QString FText;
    TSubLevelNode* FParent;
    std::unique_ptr<TSubLevelNodes> FChildNodes;
    TLabelNode* FLabelNode;
    TSubLevelNodeType FLevel;
    int FSumInfoID;
    TSummaryInfo* FSumInfo;
    TFunction FFun;
    TSubFunction FSubFun;
};

class TSubLevelNodes {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TSubLevelNode* operator[](int index) const { return FItems[static_cast<size_t>(index)].get(); }
    TSubLevelNode* Add(std::unique_ptr<TSubLevelNode> node);
    void Clear() { FItems.clear(); }
    // Depth-first: the first node whose Rect contains the point.
    TSubLevelNode* FindNodeXY(int x, int y) const;

private:
    std::vector<std::unique_ptr<TSubLevelNode>> FItems;
};

// What an expanded label remembers of itself.
struct TOpenDimNodeData {
    int Value = -1;
    int32_t Hash = 0;
    bool HasHash = true;
    int Level = 2;
    int DimID = -1;
    bool HierExpanded = false;
};

// An expanded label remembered across a rebuild of the label trees, with the expanded labels
// under it. Level is the label's level + 1. Nodes read from old files may lack the hash
// (HasHash false): they match by member index. Copies and destruction walk the tree without
// recursion.
struct TOpenDimNode : TOpenDimNodeData {
    TOpenDimNode() = default;
    ~TOpenDimNode();
    TOpenDimNode(const TOpenDimNode& other);
    TOpenDimNode(TOpenDimNode&& other) noexcept = default;
    TOpenDimNode& operator=(const TOpenDimNode& other);
    TOpenDimNode& operator=(TOpenDimNode&& other) noexcept = default;

    std::vector<TOpenDimNode> Children;
};

// The expanded labels of one area, nested like the labels.
class TOpenDimNodes {
public:
    // Replaces the content by the expanded labels of List (and below).
    void SaveLabelNodes(const TLabelNodes& list);
    void Clear() { Items.clear(); }
    bool Empty() const { return Items.empty(); }

    std::vector<TOpenDimNode> Items;
};

} // namespace kv
