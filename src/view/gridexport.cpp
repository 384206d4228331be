#include "view/gridexport.h"

#include "engine/summarysettings.h"
#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "view/dimensionstate.h"
#include "view/gridinfo.h"
#include "view/gridlabels.h"

#include <QLocale>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_map>

namespace kv {

namespace {

// Every node carries strings and pointers (about 120 bytes): a snapshot beyond this many
// cells would need gigabytes and no export format takes it.
constexpr int64_t kMaxExportCells = int64_t(1) << 24;

} // namespace

TGridExportStructure::TGridExportStructure(int width, int height, int fixedCols, int fixedRows)
    : FWidth(std::max(0, width)), FHeight(std::max(0, height)), FFixedCols(fixedCols),
      FFixedRows(fixedRows) {
    const int64_t cells = int64_t(FWidth) * FHeight;
    if (cells > kMaxExportCells)
        throw ECubeError(GetMessageText(kvGridTooLarge));
    FNodes.resize(static_cast<size_t>(cells));
}

TExportNode& TGridExportStructure::GetItem(int x, int y) {
    if (x < 0 || x >= FWidth || y < 0 || y >= FHeight)
        throw EArrayError(
            Format(GetMessageText(kvArrayIndexOutOfRange), {x < 0 || x >= FWidth ? x : y}));
    return FNodes[static_cast<size_t>(y) * static_cast<size_t>(FWidth) + static_cast<size_t>(x)];
}

const TExportNode& TGridExportStructure::GetItem(int x, int y) const {
    return const_cast<TGridExportStructure*>(this)->GetItem(x, y);
}

namespace {

// Fills the head node of a span, clipped to the matrix, and marks the cells it covers.
TExportNode* place(TGridExportStructure& s, int x, int y, int colSpan, int rowSpan,
                   TExportNodeType type) {
    if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height())
        return nullptr;
    colSpan = std::clamp(colSpan, 1, s.Width() - x);
    rowSpan = std::clamp(rowSpan, 1, s.Height() - y);
    for (int yy = y; yy < y + rowSpan; ++yy)
        for (int xx = x; xx < x + colSpan; ++xx) {
            TExportNode& n = s.GetItem(xx, yy);
            n = TExportNode{};
            n.Dummy = xx != x || yy != y;
        }
    TExportNode& head = s.GetItem(x, y);
    head.NodeType = type;
    head.ColSpan = colSpan;
    head.RowSpan = rowSpan;
    return &head;
}

void labelNode(TExportNode* n, TLabelNode* label) {
    if (!n)
        return;
    n->ValueString = label->LabelText().trimmed();
    n->RowLabelNode = label;
    n->ColLabelNode = label;
    n->DimState = label->DimState();
}

// The rows or columns first..last that the cells under a label or header take; empty until
// one is merged in.
struct TSpan {
    int First = 0;
    int Last = -1;

    bool Empty() const { return Last < First; }
    int Size() const { return Last - First + 1; }
    void Merge(const TSpan& other) {
        if (other.Empty())
            return;
        First = Empty() ? other.First : std::min(First, other.First);
        Last = Empty() ? other.Last : std::max(Last, other.Last);
    }
    static TSpan Of(int index) { return {index, index}; }
};

bool hasShownChildren(const TLabelNode* label) {
    return label->Expanded() && label->ChildNodes() && label->ChildNodes()->Count() > 0;
}

// The visible leaf rows (FRowIndex) under a row label; empty when it has none.
TSpan leafRows(const TLabelNode* label) {
    if (!hasShownChildren(label))
        return label->RowIndex() >= 0 ? TSpan::Of(label->RowIndex()) : TSpan{};
    TSpan span;
    for (int i = 0; i < label->ChildNodes()->Count(); ++i)
        span.Merge(leafRows((*label->ChildNodes())[i]));
    return span;
}

// The texts of one data column's values. Counts, whole quantities and zeros repeat down a
// column, and formatting a value costs many times more than finding its text again; a column
// whose values hardly repeat (amounts) stops remembering after a probe, so that it pays for
// little more than the probe's lookups. Values are told apart by their bits: a pattern may
// show values differently that compare equal.
class TColumnTexts {
public:
    TColumnTexts(const QString& pattern, const QLocale& locale)
        : FPattern(pattern), FLocale(locale) {}

    QString Text(double value) {
        if (!FRemember)
            return FormatFloat(FPattern, value, FLocale);
        const uint64_t key = std::bit_cast<uint64_t>(value);
        if (const auto it = FTexts.find(key); it != FTexts.end()) {
            ++FHits;
            return it->second;
        }
        QString text = FormatFloat(FPattern, value, FLocale);
        ++FMisses;
        if (!FProbed && FHits + FMisses >= kProbe) {
            FProbed = true;
            if (FHits * 4 < FHits + FMisses) {
                FRemember = false;
                FTexts = {};
                return text;
            }
        }
        if (FTexts.size() < kMaxTexts)
            FTexts.emplace(key, text);
        return text;
    }

private:
    static constexpr int64_t kProbe = 4096;
    static constexpr size_t kMaxTexts = size_t(1) << 16;
    const QString& FPattern;
    const QLocale& FLocale;
    std::unordered_map<uint64_t, QString> FTexts;
    int64_t FHits = 0;
    int64_t FMisses = 0;
    bool FProbed = false;
    bool FRemember = true;
};

} // namespace

namespace {

// The snapshot of an active grid, step by step; every step places its nodes with place(), so a
// later step overwrites what an earlier one left in the same cells.
class TExportBuilder {
public:
    explicit TExportBuilder(TGridInfo& grid)
        : FGrid(grid), FLayout(grid.CalculateGridLayout()),
          FOut(std::make_unique<TGridExportStructure>(FLayout.ColCount, FLayout.RowCount,
                                                      FLayout.FixedCols, FLayout.FixedRows)) {}

    std::unique_ptr<TGridExportStructure> Build() {
        if (FLayout.DimsRow > 0)
            placeColumnCaptions();
        if (FLayout.DimsCol > 0) {
            placeRowCaptions();
            placeRowLabels(FGrid.RowLabelNodes());
        }
        placeColumnHeaders();
        placeDataCells();
        stretchCornerToBottom();
        return std::move(FOut);
    }

private:
    // 1. The column dimensions' captions, stacked in the corner, one per dimension row.
    void placeColumnCaptions() {
        const TCaptionNodes& captions = FGrid.ColCaptionNodes();
        for (int i = 0; i < captions.Count(); ++i) {
            TCaptionNode* c = captions[i];
            captionNode(place(*FOut, 0, c->DimOffset(), FLayout.DimsCol + FLayout.OffsetCol,
                              c->LevelsCount(), enDimCaption),
                        c);
        }
    }

    // 2. The row dimensions' captions, side by side above the row labels.
    void placeRowCaptions() {
        const TCaptionNodes& captions = FGrid.RowCaptionNodes();
        for (int i = 0; i < captions.Count(); ++i) {
            TCaptionNode* c = captions[i];
            captionNode(place(*FOut, c->DimOffset(), FLayout.DimsRow, c->LevelsCount(),
                              FLayout.OffsetRow, enDimCaption),
                        c);
        }
    }

    // 3. The row labels of List and below, children before parents, each over its leaf rows
    // and across to its children's column (a leaf to the data).
    void placeRowLabels(const TLabelNodes& list) {
        for (int i = 0; i < list.Count(); ++i) {
            TLabelNode* label = list[i];
            const bool parent = hasShownChildren(label);
            if (parent)
                placeRowLabels(*label->ChildNodes());
            const TSpan rows = leafRows(label);
            if (rows.Empty())
                continue;
            const int colSpan = parent ? (*label->ChildNodes())[0]->DimOffset() - label->DimOffset()
                                       : FLayout.DimsCol - label->DimOffset();
            labelNode(place(*FOut, label->DimOffset(), FLayout.FixedRows + rows.First, colSpan,
                            rows.Size(), enDimLabel),
                      label);
        }
    }

    // 4. The sub-level headers (summary, function, sub-function) and the column labels above
    // them, each over the data columns below it.
    void placeColumnHeaders() {
        const std::vector<TSubLevelNode*>& leaves = FGrid.VisibleColSubLevelNodes();
        for (size_t i = 0; i < leaves.size(); ++i)
            FLeafColumn.emplace(leaves[i], static_cast<int>(i));
        if (FGrid.VisibleColNodes().empty()) {
            const TSubLevelNodes& top = FGrid.ColSubLevelNodes();
            for (int i = 0; i < top.Count(); ++i)
                placeSubLevelHeader(top[i]);
        } else {
            const TLabelNodes& top = FGrid.ColLabelNodes();
            for (int i = 0; i < top.Count(); ++i)
                placeColumnLabel(top[i]);
        }
    }

    // The header of a sub-level node and of those below it; returns its data columns (empty
    // when none of its leaves is shown, and then nothing is placed).
    TSpan placeSubLevelHeader(TSubLevelNode* node) {
        TSpan columns;
        if (!node->ChildNodes() || node->ChildNodes()->Count() == 0) {
            const auto it = FLeafColumn.find(node);
            if (it != FLeafColumn.end())
                columns = TSpan::Of(it->second);
        } else {
            for (int i = 0; i < node->ChildNodes()->Count(); ++i)
                columns.Merge(placeSubLevelHeader((*node->ChildNodes())[i]));
        }
        if (columns.Empty())
            return columns;
        static constexpr TExportNodeType types[] = {enSummary, enFunction, enSubFunction};
        if (TExportNode* n =
                place(*FOut, FLayout.FixedCols + columns.First, FLayout.DimsRow + node->Level(),
                      columns.Size(), 1, types[node->Level()])) {
            n->ValueString = node->Text();
            n->SubLevelNode = node;
            n->ColLabelNode = node->LabelNode();
            n->DimState = node->LabelNode() ? node->LabelNode()->DimState() : nullptr;
        }
        return columns;
    }

    // A column label and everything below it: the columns of its children, or of its own
    // sub-level nodes; returns them (empty: nothing placed).
    TSpan placeColumnLabel(TLabelNode* label) {
        const bool parent = hasShownChildren(label);
        TSpan columns;
        if (parent) {
            for (int i = 0; i < label->ChildNodes()->Count(); ++i)
                columns.Merge(placeColumnLabel((*label->ChildNodes())[i]));
        } else {
            for (TSubLevelNode* node : label->SubLevelNodes())
                columns.Merge(placeSubLevelHeader(node));
        }
        if (columns.Empty())
            return columns;
        const int rowSpan = parent ? (*label->ChildNodes())[0]->DimOffset() - label->DimOffset()
                                   : FLayout.DimsRow - label->DimOffset();
        labelNode(place(*FOut, FLayout.FixedCols + columns.First, label->DimOffset(),
                        columns.Size(), rowSpan, enDimLabel),
                  label);
        return columns;
    }

    // 5. The data cells, column by column: value, emptiness, format and text. One locale for
    // every value: building the default locale costs about a third of formatting one.
    void placeDataCells() {
        const QLocale locale;
        const int dataRows = FGrid.nVisibleDataRows();
        const std::vector<TSubLevelNode*>& leaves = FGrid.VisibleColSubLevelNodes();
        for (int c = 0; c < static_cast<int>(leaves.size()); ++c) {
            TSubLevelNode* sub = leaves[static_cast<size_t>(c)];
            int sumInfoID = 0;
            TFunction fun = stSum;
            TSubFunction subFun = sstValue;
            FGrid.Col2SumFun(c, sumInfoID, fun, subFun);
            const TSubFunctionInfo& format =
                FGrid.SummarySettings()[sumInfoID].Function(fun).SubFunction(subFun);
            const QString pattern = format.FormatString();
            TColumnTexts texts(pattern, locale);
            for (int r = 0; r < dataRows; ++r) {
                TExportNode* n =
                    place(*FOut, FLayout.FixedCols + c, FLayout.FixedRows + r, 1, 1, enData);
                if (!n)
                    continue;
                n->Row = r;
                n->Col = c;
                n->RowLabelNode = FGrid.Row2LabelNode(r);
                n->ColLabelNode = sub->LabelNode();
                n->SubLevelNode = sub;
                n->FormatString = pattern;
                n->Alignment = format.Alignment();
                double value = 0;
                n->Empty = !FGrid.GetDataAsDouble(n->RowLabelNode, n->ColLabelNode, sumInfoID, fun,
                                                  subFun, value);
                n->Data = n->Empty ? 0 : value;
                if (!n->Empty || FGrid.FormatNulls())
                    n->ValueString = texts.Text(n->Data);
            }
        }
    }

    // 6. The lowest node of column 0 stretched down to the last row, over cells nothing else
    // holds.
    void stretchCornerToBottom() {
        TGridExportStructure& s = *FOut;
        for (int y = s.Height() - 1; y >= 0 && s.Width() > 0; --y) {
            TExportNode& n = s.GetItem(0, y);
            if (n.Dummy || n.NodeType == enNone)
                continue;
            const int colSpan = n.ColSpan;
            const int rowSpan = s.Height() - y;
            bool free = true;
            for (int yy = y + n.RowSpan; yy < s.Height() && free; ++yy)
                for (int xx = 0; xx < colSpan && free; ++xx)
                    free = s.GetItem(xx, yy).NodeType == enNone && !s.GetItem(xx, yy).Dummy;
            if (rowSpan > n.RowSpan && free) {
                TExportNode keep = n;
                place(s, 0, y, colSpan, rowSpan, keep.NodeType);
                keep.RowSpan = rowSpan;
                s.GetItem(0, y) = keep;
            }
            return;
        }
    }

    static void captionNode(TExportNode* n, TCaptionNode* c) {
        if (!n)
            return;
        n->ValueString = c->DimState() ? c->DimState()->DisplayName() : QString();
        n->CaptionNode = c;
        n->DimState = c->DimState();
    }

    TGridInfo& FGrid;
    const TGridLayout FLayout;
    std::unique_ptr<TGridExportStructure> FOut;
    // The data column of every shown leaf sub-level node.
    std::unordered_map<const TSubLevelNode*, int> FLeafColumn;
};

} // namespace

std::unique_ptr<TGridExportStructure> TGridInfo::BuildExportStructure() {
    if (!Active())
        return nullptr;
    return TExportBuilder(*this).Build();
}

} // namespace kv
