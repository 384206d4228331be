#include "view/pivotexport.h"

#include "engine/summarysettings.h"
#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"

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
// The most nodes of one block of a streamed snapshot.
constexpr int64_t kMaxBlockNodes = int64_t(1) << 18;

} // namespace

TGridExportStructure::TGridExportStructure(int width, int height, int fixedCols, int fixedRows)
    : FWidth(std::max(0, width)), FHeight(std::max(0, height)), FFixedCols(fixedCols),
      FFixedRows(fixedRows) {
    const int64_t cells = int64_t(FWidth) * FHeight;
    if (cells > kMaxExportCells)
        throw ECubeError(GetMessageText(kvGridTooLarge));
    FNodes.resize(static_cast<size_t>(cells));
    FBlockTop = FFixedRows;
    FBlockBottom = FHeight;
    FBlockRows = std::max(0, FHeight - FFixedRows);
    FPeakNodes = cells;
}

TGridExportStructure::TGridExportStructure(int width, int height, int fixedCols, int fixedRows,
                                           int blockRows, std::unique_ptr<TExportRowSource> source)
    : FWidth(std::max(0, width)), FHeight(std::max(0, height)), FFixedCols(fixedCols),
      FFixedRows(std::clamp(fixedRows, 0, FHeight)), FSource(std::move(source)),
      FBlockRows(std::max(1, blockRows)) {
    FBlockTop = FBlockBottom = FFixedRows;
    FNodes.resize(static_cast<size_t>(FWidth) * static_cast<size_t>(FFixedRows));
    std::vector<TCarriedHead> none;
    FSource->Render(0, FFixedRows, FNodes, none);
    FPeakNodes = static_cast<int64_t>(FNodes.size());
}

TGridExportStructure::~TGridExportStructure() = default;

void TGridExportStructure::LoadBlock(int y) const {
    if (!FSource || y < FFixedRows || y >= FHeight || (y >= FBlockTop && y < FBlockBottom))
        return;
    // Blocks start at fixed steps, so that a row always belongs to the same block.
    const int top = FFixedRows + (y - FFixedRows) / FBlockRows * FBlockRows;
    const int bottom = std::min(FHeight, top + FBlockRows);
    // The new block is made in the old one's place: never two blocks at once.
    FCarried.clear();
    FBlockTop = FBlockBottom = FFixedRows;
    const size_t size = static_cast<size_t>(bottom - top) * static_cast<size_t>(FWidth);
    if (FBlock.size() != size)
        FBlock.resize(size);
    for (TExportNode& n : FBlock)
        n = TExportNode{};
    FSource->Render(top, bottom, FBlock, FCarried);
    FBlockTop = top;
    FBlockBottom = bottom;
    ++FBlocksMade;
    FPeakNodes =
        std::max(FPeakNodes, static_cast<int64_t>(FNodes.size() + FBlock.size() + FCarried.size()));
}

TExportNode& TGridExportStructure::GetItem(int x, int y) {
    if (x < 0 || x >= FWidth || y < 0 || y >= FHeight)
        throw EArrayError(
            Format(GetMessageText(kvArrayIndexOutOfRange), {x < 0 || x >= FWidth ? x : y}));
    if (FSource && y >= FFixedRows) {
        if (y < FBlockTop || y >= FBlockBottom) {
            for (TCarriedHead& head : FCarried)
                if (head.X == x && head.Y == y)
                    return head.Node;
            LoadBlock(y);
        }
        return FBlock[static_cast<size_t>(y - FBlockTop) * static_cast<size_t>(FWidth) +
                      static_cast<size_t>(x)];
    }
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
    TColumnTexts(const QString& pattern, const QLocale& locale) : FFormat(pattern, locale) {}

    QString Text(double value) {
        if (!FRemember)
            return FFormat.Format(value);
        const uint64_t key = std::bit_cast<uint64_t>(value);
        if (const auto it = FTexts.find(key); it != FTexts.end()) {
            ++FHits;
            return it->second;
        }
        QString text = FFormat.Format(value);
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
    // A streamed export keeps every column's texts to its end: a few thousand each.
    static constexpr size_t kMaxTexts = size_t(1) << 12;
    const TFloatFormat FFormat;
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

namespace kv {

namespace {

// The streamed snapshot: the same steps as TExportBuilder, but the labels, captions and
// headers are first written down as placements (what place() would be called with), and a
// block applies those that reach into it, then its data cells, then the corner's stretch.
class TStreamedExportSource : public TExportRowSource {
public:
    TStreamedExportSource(TGridInfo& grid, int blockRows, int firstDataCol, int lastDataCol)
        : FGrid(grid), FLayout(grid.CalculateGridLayout()), FWidth(std::max(0, FLayout.ColCount)),
          FHeight(std::max(0, FLayout.RowCount)),
          FFixedRows(std::clamp(FLayout.FixedRows, 0, FHeight)),
          FBlockRows(std::max(1, blockRows)) {
        if (FLayout.DimsRow > 0)
            planColumnCaptions();
        if (FLayout.DimsCol > 0) {
            planRowCaptions();
            planRowLabels(FGrid.RowLabelNodes());
        }
        planColumnHeaders();
        planDataColumns(firstDataCol, lastDataCol);
        planCornerStretch();
        bucketPlacements();
    }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    const TGridLayout& Layout() const { return FLayout; }

    void Render(int top, int bottom, std::vector<TExportNode>& rows,
                std::vector<TCarriedHead>& carried) override {
        const std::vector<int>& bucket = FBuckets[bucketOf(top)];
        renderWindow(bucket, top, bottom, 0, FWidth, rows);
        carried.clear();
        if (top <= 0)
            return;
        std::vector<std::pair<int, int>> heads;
        for (const int i : bucket) {
            const TPlacement& p = FPlan[static_cast<size_t>(i)];
            if (p.Y < top && p.Y + p.RowSpan > top)
                heads.emplace_back(p.Y, p.X);
        }
        std::sort(heads.begin(), heads.end());
        heads.erase(std::unique(heads.begin(), heads.end()), heads.end());
        for (const auto& [y, x] : heads) {
            std::vector<TExportNode> cell(1);
            renderWindow(FBuckets[bucketOf(y)], y, y + 1, x, x + 1, cell);
            const TExportNode& n = cell[0];
            if (n.Dummy || y + std::clamp(n.RowSpan, 1, FHeight - y) <= top)
                continue;
            carried.push_back({x, y, std::move(cell[0])});
        }
    }

private:
    enum class TKind : uint8_t { Caption, Label, SubLevel, Stretch };
    struct TPlacement {
        int X;
        int Y;
        int ColSpan;
        int RowSpan;
        TExportNodeType Type;
        TKind Kind;
        const void* Object;
    };
    struct TDataColumn {
        TSubLevelNode* Sub = nullptr;
        int SumInfoID = 0;
        TFunction Fun = stSum;
        TSubFunction SubFun = sstValue;
        QString Pattern;
        TAlignment Alignment = taLeftJustify;
        // A plain value of a summary bound to the aggregation: read straight from it, with the
        // column's part of the SumIndex found once.
        const TSummaryState* State = nullptr;
        std::vector<int32_t> ColIndex;
    };

    // Clipped to the matrix as place() clips; nothing outside it.
    void add(int x, int y, int colSpan, int rowSpan, TExportNodeType type, TKind kind,
             const void* object) {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
            return;
        FPlan.push_back({x, y, std::clamp(colSpan, 1, FWidth - x),
                         std::clamp(rowSpan, 1, FHeight - y), type, kind, object});
    }

    void planColumnCaptions() {
        const TCaptionNodes& captions = FGrid.ColCaptionNodes();
        for (int i = 0; i < captions.Count(); ++i) {
            TCaptionNode* c = captions[i];
            add(0, c->DimOffset(), FLayout.DimsCol + FLayout.OffsetCol, c->LevelsCount(),
                enDimCaption, TKind::Caption, c);
        }
    }

    void planRowCaptions() {
        const TCaptionNodes& captions = FGrid.RowCaptionNodes();
        for (int i = 0; i < captions.Count(); ++i) {
            TCaptionNode* c = captions[i];
            add(c->DimOffset(), FLayout.DimsRow, c->LevelsCount(), FLayout.OffsetRow, enDimCaption,
                TKind::Caption, c);
        }
    }

    // Returns the leaf rows under the labels of List, placing each label (children first) as
    // TExportBuilder does; a label's rows are those of its children, found once.
    TSpan planRowLabels(const TLabelNodes& list) {
        TSpan all;
        for (int i = 0; i < list.Count(); ++i) {
            TLabelNode* label = list[i];
            const bool parent = hasShownChildren(label);
            TSpan rows;
            if (parent)
                rows = planRowLabels(*label->ChildNodes());
            else if (label->RowIndex() >= 0)
                rows = TSpan::Of(label->RowIndex());
            all.Merge(rows);
            if (rows.Empty())
                continue;
            const int colSpan = parent ? (*label->ChildNodes())[0]->DimOffset() - label->DimOffset()
                                       : FLayout.DimsCol - label->DimOffset();
            add(label->DimOffset(), FLayout.FixedRows + rows.First, colSpan, rows.Size(),
                enDimLabel, TKind::Label, label);
        }
        return all;
    }

    void planColumnHeaders() {
        const std::vector<TSubLevelNode*>& leaves = FGrid.VisibleColSubLevelNodes();
        for (size_t i = 0; i < leaves.size(); ++i)
            FLeafColumn.emplace(leaves[i], static_cast<int>(i));
        if (FGrid.VisibleColNodes().empty()) {
            const TSubLevelNodes& top = FGrid.ColSubLevelNodes();
            for (int i = 0; i < top.Count(); ++i)
                planSubLevelHeader(top[i]);
        } else {
            const TLabelNodes& top = FGrid.ColLabelNodes();
            for (int i = 0; i < top.Count(); ++i)
                planColumnLabel(top[i]);
        }
        FLeafColumn = {};
    }

    TSpan planSubLevelHeader(TSubLevelNode* node) {
        TSpan columns;
        if (!node->ChildNodes() || node->ChildNodes()->Count() == 0) {
            const auto it = FLeafColumn.find(node);
            if (it != FLeafColumn.end())
                columns = TSpan::Of(it->second);
        } else {
            for (int i = 0; i < node->ChildNodes()->Count(); ++i)
                columns.Merge(planSubLevelHeader((*node->ChildNodes())[i]));
        }
        if (columns.Empty())
            return columns;
        static constexpr TExportNodeType types[] = {enSummary, enFunction, enSubFunction};
        add(FLayout.FixedCols + columns.First, FLayout.DimsRow + node->Level(), columns.Size(), 1,
            types[node->Level()], TKind::SubLevel, node);
        return columns;
    }

    TSpan planColumnLabel(TLabelNode* label) {
        const bool parent = hasShownChildren(label);
        TSpan columns;
        if (parent) {
            for (int i = 0; i < label->ChildNodes()->Count(); ++i)
                columns.Merge(planColumnLabel((*label->ChildNodes())[i]));
        } else {
            for (TSubLevelNode* node : label->SubLevelNodes())
                columns.Merge(planSubLevelHeader(node));
        }
        if (columns.Empty())
            return columns;
        const int rowSpan = parent ? (*label->ChildNodes())[0]->DimOffset() - label->DimOffset()
                                   : FLayout.DimsRow - label->DimOffset();
        add(FLayout.FixedCols + columns.First, label->DimOffset(), columns.Size(), rowSpan,
            enDimLabel, TKind::Label, label);
        return columns;
    }

    void planDataColumns(int firstDataCol, int lastDataCol) {
        FDataRows = FGrid.nVisibleDataRows();
        const std::vector<TSubLevelNode*>& leaves = FGrid.VisibleColSubLevelNodes();
        FColumns.resize(leaves.size());
        for (int c = 0; c < static_cast<int>(leaves.size()); ++c) {
            TDataColumn& col = FColumns[static_cast<size_t>(c)];
            col.Sub = leaves[static_cast<size_t>(c)];
            FGrid.Col2SumFun(c, col.SumInfoID, col.Fun, col.SubFun);
            const TSubFunctionInfo& format =
                FGrid.SummarySettings()[col.SumInfoID].Function(col.Fun).SubFunction(col.SubFun);
            col.Pattern = format.FormatString();
            col.Alignment = format.Alignment();
            const TSummaryInfo& info = FGrid.SummarySettings()[col.SumInfoID];
            if (col.SubFun == sstValue && !info.Calculated() && info.SummaryState()) {
                col.State = info.SummaryState();
                col.ColIndex = FGrid.RowColNodes2SumIndex(nullptr, col.Sub->LabelNode());
            }
        }
        // The texts of a column are remembered across its blocks; made after the patterns are
        // in place, since they refer to them.
        for (const TDataColumn& col : FColumns)
            FTexts.push_back(std::make_unique<TColumnTexts>(col.Pattern, FLocale));
        FFirstCol = 0;
        FLastCol = static_cast<int>(FColumns.size()) - 1;
        if (firstDataCol >= 0)
            FFirstCol = std::max(FFirstCol, firstDataCol - FLayout.FixedCols);
        if (lastDataCol >= 0)
            FLastCol = std::min(FLastCol, lastDataCol - FLayout.FixedCols);
    }

    // Step 6 of TExportBuilder, worked out once on the columns the corner's node can span:
    // only where nodes and data cells lie matters there, not what they hold.
    void planCornerStretch() {
        if (FWidth <= 0 || FHeight <= 0)
            return;
        int width = 1;
        for (const TPlacement& p : FPlan)
            if (p.X == 0)
                width = std::max(width, p.ColSpan);
        width = std::min(width, FWidth);
        struct TCell {
            bool Dummy = false;
            TExportNodeType Type = enNone;
            int ColSpan = 1;
            int RowSpan = 1;
        };
        std::vector<TCell> cells(static_cast<size_t>(width) * static_cast<size_t>(FHeight));
        auto at = [&](int x, int y) -> TCell& {
            return cells[static_cast<size_t>(y) * static_cast<size_t>(width) +
                         static_cast<size_t>(x)];
        };
        for (const TPlacement& p : FPlan) {
            if (p.X >= width)
                continue;
            for (int yy = p.Y; yy < p.Y + p.RowSpan; ++yy)
                for (int xx = p.X; xx < std::min(width, p.X + p.ColSpan); ++xx)
                    at(xx, yy) = TCell{xx != p.X || yy != p.Y};
            at(p.X, p.Y) = TCell{false, p.Type, p.ColSpan, p.RowSpan};
        }
        for (int c = 0; c < static_cast<int>(FColumns.size()); ++c) {
            const int x = FLayout.FixedCols + c;
            if (x < 0 || x >= width)
                continue;
            for (int r = 0; r < FDataRows; ++r) {
                const int y = FLayout.FixedRows + r;
                if (y >= 0 && y < FHeight)
                    at(x, y) = TCell{false, enData, 1, 1};
            }
        }
        for (int y = FHeight - 1; y >= 0; --y) {
            const TCell& n = at(0, y);
            if (n.Dummy || n.Type == enNone)
                continue;
            const int colSpan = n.ColSpan;
            const int rowSpan = FHeight - y;
            bool free = true;
            for (int yy = y + n.RowSpan; yy < FHeight && free; ++yy)
                for (int xx = 0; xx < colSpan && free; ++xx)
                    free = at(xx, yy).Type == enNone && !at(xx, yy).Dummy;
            if (rowSpan > n.RowSpan && free)
                FPlan.push_back({0, y, colSpan, rowSpan, n.Type, TKind::Stretch, nullptr});
            return;
        }
    }

    // Bucket 0: the fixed rows; bucket k + 1: block k.
    int bucketOf(int y) const { return y < FFixedRows ? 0 : 1 + (y - FFixedRows) / FBlockRows; }

    void bucketPlacements() {
        const int blocks = FHeight > FFixedRows ? (FHeight - FFixedRows - 1) / FBlockRows + 1 : 0;
        FBuckets.assign(static_cast<size_t>(blocks) + 1, {});
        for (int i = 0; i < static_cast<int>(FPlan.size()); ++i) {
            const TPlacement& p = FPlan[static_cast<size_t>(i)];
            const int first = bucketOf(p.Y);
            const int last = bucketOf(p.Y + p.RowSpan - 1);
            for (int b = first; b <= last; ++b)
                FBuckets[static_cast<size_t>(b)].push_back(i);
        }
    }

    // The nodes of rows [Top, Bottom) and columns [Left, Right) into Out, row by row: the
    // placements of Bucket in their order, the data cells, the stretch last (it is last in
    // the plan, and the data cells go before it).
    void renderWindow(const std::vector<int>& bucket, int top, int bottom, int left, int right,
                      std::vector<TExportNode>& out) {
        const int w = right - left;
        auto at = [&](int x, int y) -> TExportNode& {
            return out[static_cast<size_t>(y - top) * static_cast<size_t>(w) +
                       static_cast<size_t>(x - left)];
        };
        bool dataDone = false;
        auto data = [&] {
            if (dataDone)
                return;
            dataDone = true;
            renderData(top, bottom, left, right, at);
        };
        for (const int i : bucket) {
            const TPlacement& p = FPlan[static_cast<size_t>(i)];
            const int y0 = std::max(p.Y, top);
            const int y1 = std::min(p.Y + p.RowSpan, bottom);
            const int x0 = std::max(p.X, left);
            const int x1 = std::min(p.X + p.ColSpan, right);
            if (y0 >= y1 || x0 >= x1)
                continue;
            const bool headIn = p.X >= left && p.X < right && p.Y >= top && p.Y < bottom;
            if (p.Kind == TKind::Stretch) {
                data();
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx)
                        if (xx != p.X || yy != p.Y) {
                            TExportNode& n = at(xx, yy);
                            n = TExportNode{};
                            n.Dummy = true;
                        }
                if (headIn)
                    at(p.X, p.Y).RowSpan = p.RowSpan;
                continue;
            }
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) {
                    TExportNode& n = at(xx, yy);
                    n = TExportNode{};
                    n.Dummy = xx != p.X || yy != p.Y;
                }
            if (headIn)
                fillHead(at(p.X, p.Y), p);
        }
        data();
    }

    void fillHead(TExportNode& n, const TPlacement& p) const {
        n.NodeType = p.Type;
        n.ColSpan = p.ColSpan;
        n.RowSpan = p.RowSpan;
        switch (p.Kind) {
        case TKind::Caption: {
            auto* c = static_cast<TCaptionNode*>(const_cast<void*>(p.Object));
            n.ValueString = c->DimState() ? c->DimState()->DisplayName() : QString();
            n.CaptionNode = c;
            n.DimState = c->DimState();
            break;
        }
        case TKind::Label:
            labelNode(&n, static_cast<TLabelNode*>(const_cast<void*>(p.Object)));
            break;
        case TKind::SubLevel: {
            auto* node = static_cast<TSubLevelNode*>(const_cast<void*>(p.Object));
            n.ValueString = node->Text();
            n.SubLevelNode = node;
            n.ColLabelNode = node->LabelNode();
            n.DimState = node->LabelNode() ? node->LabelNode()->DimState() : nullptr;
            break;
        }
        case TKind::Stretch:
            break;
        }
    }

    template <typename At> void renderData(int top, int bottom, int left, int right, At&& at) {
        const int r0 = std::max(0, top - FLayout.FixedRows);
        const int r1 = std::min(FDataRows, bottom - FLayout.FixedRows);
        if (r0 >= r1)
            return;
        const int c0 = std::max(FFirstCol, left - FLayout.FixedCols);
        const int c1 = std::min(FLastCol + 1, right - FLayout.FixedCols);
        const bool formatNulls = FGrid.FormatNulls();
        // The rows' parts of the SumIndex, once per block: the row and column labels name
        // different dimensions, so a cell's SumIndex takes each position from one of them.
        size_t dims = 0;
        for (int c = c0; c < c1 && dims == 0; ++c) {
            const TDataColumn& col = FColumns[static_cast<size_t>(c)];
            dims = col.State ? col.ColIndex.size() : 0;
        }
        FRowIndexes.clear();
        if (dims > 0)
            for (int r = r0; r < r1; ++r) {
                const std::vector<int32_t>& part =
                    FGrid.RowColNodes2SumIndex(FGrid.Row2LabelNode(r), nullptr);
                FRowIndexes.insert(FRowIndexes.end(), part.begin(), part.end());
            }
        for (int c = c0; c < c1; ++c) {
            const int x = FLayout.FixedCols + c;
            if (x < 0 || x >= FWidth)
                continue;
            const TDataColumn& col = FColumns[static_cast<size_t>(c)];
            TColumnTexts& texts = *FTexts[static_cast<size_t>(c)];
            for (int r = r0; r < r1; ++r) {
                const int y = FLayout.FixedRows + r;
                if (y < 0 || y >= FHeight)
                    continue;
                TExportNode& n = at(x, y);
                n = TExportNode{};
                n.NodeType = enData;
                n.Row = r;
                n.Col = c;
                n.RowLabelNode = FGrid.Row2LabelNode(r);
                n.ColLabelNode = col.Sub->LabelNode();
                n.SubLevelNode = col.Sub;
                n.FormatString = col.Pattern;
                n.Alignment = col.Alignment;
                double value = 0;
                if (col.State && col.ColIndex.size() == dims) {
                    // The one guard of the read is the aggregation's own (it never raises).
                    const int32_t* row = FRowIndexes.data() + static_cast<size_t>(r - r0) * dims;
                    FSumIndex.resize(dims);
                    for (size_t i = 0; i < dims; ++i)
                        FSumIndex[i] = col.ColIndex[i] != -1 ? col.ColIndex[i] : row[i];
                    n.Empty = !FGrid.GetAggregate(*col.State, FSumIndex, col.Fun, value);
                    if (n.Empty)
                        value = 0;
                } else {
                    n.Empty = !FGrid.GetDataAsDouble(n.RowLabelNode, n.ColLabelNode, col.SumInfoID,
                                                     col.Fun, col.SubFun, value);
                }
                n.Data = n.Empty ? 0 : value;
                if (!n.Empty || formatNulls)
                    n.ValueString = texts.Text(n.Data);
            }
        }
    }

    TGridInfo& FGrid;
    const TGridLayout FLayout;
    const int FWidth;
    const int FHeight;
    const int FFixedRows;
    const int FBlockRows;
    const QLocale FLocale;
    std::vector<TPlacement> FPlan;
    std::vector<std::vector<int>> FBuckets;
    std::unordered_map<const TSubLevelNode*, int> FLeafColumn;
    std::vector<TDataColumn> FColumns;
    std::vector<std::unique_ptr<TColumnTexts>> FTexts;
    std::vector<int32_t> FRowIndexes;
    std::vector<int32_t> FSumIndex;
    int FDataRows = 0;
    int FFirstCol = 0;
    int FLastCol = -1;
};

} // namespace

std::unique_ptr<TGridExportStructure>
BuildStreamedExportStructure(TGridInfo& grid, int blockRows, int firstDataCol, int lastDataCol) {
    if (!grid.Active())
        return nullptr;
    // A very wide pivot takes fewer rows per block, so that a block stays a few megabytes.
    const int width = std::max(1, grid.CalculateGridLayout().ColCount);
    blockRows =
        static_cast<int>(std::clamp<int64_t>(kMaxBlockNodes / width, 1, std::max(1, blockRows)));
    auto source =
        std::make_unique<TStreamedExportSource>(grid, blockRows, firstDataCol, lastDataCol);
    const TGridLayout& l = source->Layout();
    const int height = source->Height();
    return std::make_unique<TGridExportStructure>(source->Width(), height, l.FixedCols, l.FixedRows,
                                                  blockRows, std::move(source));
}

} // namespace kv
