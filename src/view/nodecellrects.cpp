// The cell rectangles (R) of the nodes of the visible layout. A parent label spans its
// children's rows (row labels) or columns (column labels) in its own header columns or rows, up
// to where its first child starts; a leaf label reaches the data area. A sub-level node takes
// its level's header row over the columns of its leaves.
#include "view/dimensionstate.h"
#include "view/pivotlabels.h"
#include "view/pivotlayout.h"

#include <algorithm>
#include <vector>

namespace kv {

namespace {

// Visits every node of the trees in Roots after its children, without recursion: a hierarchy
// may be tens of thousands of levels deep. Children(node) gives the node's child list to
// descend into, or null.
template <class List, class Children, class Visit>
void postOrder(const List& roots, Children children, Visit visit) {
    struct TFrame {
        const List* Nodes;
        int Index;
    };
    std::vector<TFrame> stack{{&roots, 0}};
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.Index >= top.Nodes->Count()) {
            stack.pop_back();
            if (!stack.empty()) {
                TFrame& parent = stack.back();
                visit(*(*parent.Nodes)[parent.Index]);
                ++parent.Index;
            }
            continue;
        }
        auto& node = *(*top.Nodes)[top.Index];
        if (const List* kids = children(node); kids && kids->Count() > 0) {
            stack.push_back({kids, 0});
            continue;
        }
        visit(node);
        ++top.Index;
    }
}

const TLabelNodes* expandedChildren(const TLabelNode& node) {
    return node.Expanded() ? node.ChildNodes() : nullptr;
}

bool isEmpty(const TCellRect& r) {
    return r.Right < r.Left || r.Bottom < r.Top;
}

bool hasChildren(const TLabelNode& node) {
    return node.Expanded() && node.ChildNodes() && node.ChildNodes()->Count() > 0;
}

// The span [first, last] of the non-empty rectangles in List along one axis; false when all
// are empty.
template <class Get> bool childSpan(const TLabelNodes& list, Get get, int& first, int& last) {
    bool any = false;
    for (int i = 0; i < list.Count(); ++i) {
        const TCellRect& r = list[i]->R;
        if (isEmpty(r))
            continue;
        const auto [f, l] = get(r);
        first = any ? std::min(first, f) : f;
        last = any ? std::max(last, l) : l;
        any = true;
    }
    return any;
}

void rowLabelRect(TLabelNode& node, const TGridLayout& l) {
    TCellRect r{node.DimOffset(), 0, l.FixedCols - 1, -1};
    if (hasChildren(node)) {
        r.Right = (*node.ChildNodes())[0]->DimOffset() - 1;
        int first = 0, last = -1;
        if (childSpan(
                *node.ChildNodes(),
                [](const TCellRect& c) {
                    return std::pair{c.Top, c.Bottom};
                },
                first, last)) {
            r.Top = first;
            r.Bottom = last;
        }
    } else if (node.RowIndex() >= 0) {
        r.Top = r.Bottom = l.FixedRows + node.RowIndex();
    }
    node.R = r;
}

void colLabelRect(TLabelNode& node, const TGridLayout& l) {
    TCellRect r{0, node.DimOffset(), -1, l.DimsRow - 1};
    bool any = false;
    if (hasChildren(node)) {
        r.Bottom = (*node.ChildNodes())[0]->DimOffset() - 1;
        any = childSpan(
            *node.ChildNodes(),
            [](const TCellRect& c) {
                return std::pair{c.Left, c.Right};
            },
            r.Left, r.Right);
    } else {
        for (const TSubLevelNode* sub : node.SubLevelNodes()) {
            if (isEmpty(sub->R))
                continue;
            r.Left = any ? std::min(r.Left, sub->R.Left) : sub->R.Left;
            r.Right = any ? std::max(r.Right, sub->R.Right) : sub->R.Right;
            any = true;
        }
    }
    if (!any) {
        r.Left = 0;
        r.Right = -1;
    }
    node.R = r;
}

const TSubLevelNodes* subLevelChildren(const TSubLevelNode& node) {
    return node.ChildNodes();
}

void clearSubLevelRect(TSubLevelNode& node, const TGridLayout& l) {
    const int row = l.DimsRow + static_cast<int>(node.Level());
    node.R = {0, row, -1, row};
}

// A parent spans the columns of its children; leaves keep what the visible list gave them.
void joinSubLevelRect(TSubLevelNode& node) {
    const TSubLevelNodes* children = node.ChildNodes();
    if (!children || children->Count() == 0)
        return;
    bool any = false;
    for (int k = 0; k < children->Count(); ++k) {
        const TCellRect& c = (*children)[k]->R;
        if (isEmpty(c))
            continue;
        node.R.Left = any ? std::min(node.R.Left, c.Left) : c.Left;
        node.R.Right = any ? std::max(node.R.Right, c.Right) : c.Right;
        any = true;
    }
}

} // namespace

void TGridInfoLayout::RefreshNodeCellRects() {
    const TGridLayout& l = FGridLayout;
    postOrder(FColSubLevelNodes, subLevelChildren,
              [&](TSubLevelNode& node) { clearSubLevelRect(node, l); });
    for (size_t i = 0; i < FVisibleColSubLevelNodes.size(); ++i) {
        TCellRect& r = FVisibleColSubLevelNodes[i]->R;
        r.Left = r.Right = l.FixedCols + static_cast<int>(i);
    }
    postOrder(FColSubLevelNodes, subLevelChildren, joinSubLevelRect);
    postOrder(FRowLabelNodes, expandedChildren, [&](TLabelNode& node) { rowLabelRect(node, l); });
    postOrder(FColLabelNodes, expandedChildren, [&](TLabelNode& node) { colLabelRect(node, l); });
    for (int i = 0; i < FRowCaptionNodes.Count(); ++i) {
        TCaptionNode& c = *FRowCaptionNodes[i];
        c.R = {c.DimOffset(), l.DimsRow, c.DimOffset() + c.LevelsCount() - 1, l.FixedRows - 1};
    }
    for (int i = 0; i < FColCaptionNodes.Count(); ++i) {
        TCaptionNode& c = *FColCaptionNodes[i];
        c.R = {0, c.DimOffset(), l.FixedCols - 1, c.DimOffset() + c.LevelsCount() - 1};
    }
}

} // namespace kv
