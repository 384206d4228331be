// The cell rectangles (R) of the nodes of the visible layout. A parent label spans its
// children's rows (row labels) or columns (column labels) in its own header columns or rows, up
// to where its first child starts; a leaf label reaches the data area. A sub-level node takes
// its level's header row over the columns of its leaves.
#include "view/dimensionstate.h"
#include "view/gridinfo.h"
#include "view/gridlabels.h"

#include <algorithm>

namespace kv {

namespace {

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

void rowLabelRects(const TLabelNodes& list, const TGridLayout& l) {
    for (int i = 0; i < list.Count(); ++i) {
        TLabelNode& node = *list[i];
        TCellRect r{node.DimOffset(), 0, l.FixedCols - 1, -1};
        if (hasChildren(node)) {
            rowLabelRects(*node.ChildNodes(), l);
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
}

void colLabelRects(const TLabelNodes& list, const TGridLayout& l) {
    for (int i = 0; i < list.Count(); ++i) {
        TLabelNode& node = *list[i];
        TCellRect r{0, node.DimOffset(), -1, l.DimsRow - 1};
        bool any = false;
        if (hasChildren(node)) {
            colLabelRects(*node.ChildNodes(), l);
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
}

void clearSubLevelRects(const TSubLevelNodes& list, const TGridLayout& l) {
    for (int i = 0; i < list.Count(); ++i) {
        TSubLevelNode& node = *list[i];
        const int row = l.DimsRow + static_cast<int>(node.Level());
        node.R = {0, row, -1, row};
        if (node.ChildNodes())
            clearSubLevelRects(*node.ChildNodes(), l);
    }
}

// Parents after their children; leaves keep what the visible list gave them.
void joinSubLevelRects(const TSubLevelNodes& list) {
    for (int i = 0; i < list.Count(); ++i) {
        TSubLevelNode& node = *list[i];
        const TSubLevelNodes* children = node.ChildNodes();
        if (!children || children->Count() == 0)
            continue;
        joinSubLevelRects(*children);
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
}

} // namespace

void TGridInfo::RefreshNodeCellRects() {
    const TGridLayout& l = FGridLayout;
    clearSubLevelRects(FColSubLevelNodes, l);
    for (size_t i = 0; i < FVisibleColSubLevelNodes.size(); ++i) {
        TCellRect& r = FVisibleColSubLevelNodes[i]->R;
        r.Left = r.Right = l.FixedCols + static_cast<int>(i);
    }
    joinSubLevelRects(FColSubLevelNodes);
    rowLabelRects(FRowLabelNodes, l);
    colLabelRects(FColLabelNodes, l);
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
