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
#include <functional>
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

// First and last visible leaf (FRowIndex) under a label; false when it has none.
bool leafRange(const TLabelNode* label, int& first, int& last) {
    if (!label->Expanded() || !label->ChildNodes() || label->ChildNodes()->Count() == 0) {
        first = last = label->RowIndex();
        return label->RowIndex() >= 0;
    }
    bool any = false;
    for (int i = 0; i < label->ChildNodes()->Count(); ++i) {
        int f = 0;
        int l = 0;
        if (!leafRange((*label->ChildNodes())[i], f, l))
            continue;
        first = any ? std::min(first, f) : f;
        last = any ? std::max(last, l) : l;
        any = true;
    }
    return any;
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

std::unique_ptr<TGridExportStructure> TGridInfo::BuildExportStructure() {
    if (!Active())
        return nullptr;
    const TGridLayout l = CalculateGridLayout();
    auto s =
        std::make_unique<TGridExportStructure>(l.ColCount, l.RowCount, l.FixedCols, l.FixedRows);
    // 1. Column-dimension captions, stacked in the corner.
    if (l.DimsRow > 0)
        for (int i = 0; i < FColCaptionNodes.Count(); ++i) {
            TCaptionNode* c = FColCaptionNodes[i];
            if (TExportNode* n = place(*s, 0, c->DimOffset(), l.DimsCol + l.OffsetCol,
                                       c->LevelsCount(), enDimCaption)) {
                n->ValueString = c->DimState() ? c->DimState()->DisplayName() : QString();
                n->CaptionNode = c;
                n->DimState = c->DimState();
            }
        }
    // 2. Row-dimension captions above the row labels.
    if (l.DimsCol > 0)
        for (int i = 0; i < FRowCaptionNodes.Count(); ++i) {
            TCaptionNode* c = FRowCaptionNodes[i];
            if (TExportNode* n = place(*s, c->DimOffset(), l.DimsRow, c->LevelsCount(), l.OffsetRow,
                                       enDimCaption)) {
                n->ValueString = c->DimState() ? c->DimState()->DisplayName() : QString();
                n->CaptionNode = c;
                n->DimState = c->DimState();
            }
        }
    // 3. Row labels, children before parents.
    if (l.DimsCol > 0) {
        std::function<void(TLabelNodes&)> rows = [&](TLabelNodes& list) {
            for (int i = 0; i < list.Count(); ++i) {
                TLabelNode* label = list[i];
                const bool parent =
                    label->Expanded() && label->ChildNodes() && label->ChildNodes()->Count() > 0;
                if (parent)
                    rows(*label->ChildNodes());
                int first = 0;
                int last = 0;
                if (!leafRange(label, first, last))
                    continue;
                const int colSpan =
                    parent ? (*label->ChildNodes())[0]->DimOffset() - label->DimOffset()
                           : l.DimsCol - label->DimOffset();
                labelNode(place(*s, label->DimOffset(), l.FixedRows + first, colSpan,
                                last - first + 1, enDimLabel),
                          label);
            }
        };
        rows(FRowLabelNodes);
    }
    // 4. Sub-level headers and column labels.
    std::unordered_map<const TSubLevelNode*, int> leafColumn;
    for (size_t i = 0; i < FVisibleColSubLevelNodes.size(); ++i)
        leafColumn.emplace(FVisibleColSubLevelNodes[i], static_cast<int>(i));
    std::function<bool(TSubLevelNode*, int&, int&)> columns = [&](TSubLevelNode* node, int& first,
                                                                  int& last) {
        bool any = false;
        if (!node->ChildNodes() || node->ChildNodes()->Count() == 0) {
            const auto it = leafColumn.find(node);
            if (it == leafColumn.end())
                return false;
            first = last = it->second;
            any = true;
        } else {
            for (int i = 0; i < node->ChildNodes()->Count(); ++i) {
                int f = 0;
                int la = 0;
                if (!columns((*node->ChildNodes())[i], f, la))
                    continue;
                first = any ? std::min(first, f) : f;
                last = any ? std::max(last, la) : la;
                any = true;
            }
        }
        if (!any)
            return false;
        static constexpr TExportNodeType types[] = {enSummary, enFunction, enSubFunction};
        if (TExportNode* n = place(*s, l.FixedCols + first, l.DimsRow + node->Level(),
                                   last - first + 1, 1, types[node->Level()])) {
            n->ValueString = node->Text();
            n->SubLevelNode = node;
            n->ColLabelNode = node->LabelNode();
            n->DimState = node->LabelNode() ? node->LabelNode()->DimState() : nullptr;
        }
        return true;
    };
    // Data columns of a column label: the columns of its own sub-level nodes, or of its
    // children's.
    std::function<bool(TLabelNode*, int&, int&)> colLabel = [&](TLabelNode* label, int& first,
                                                                int& last) {
        const bool parent =
            label->Expanded() && label->ChildNodes() && label->ChildNodes()->Count() > 0;
        bool any = false;
        if (parent) {
            for (int i = 0; i < label->ChildNodes()->Count(); ++i) {
                int f = 0;
                int la = 0;
                if (!colLabel((*label->ChildNodes())[i], f, la))
                    continue;
                first = any ? std::min(first, f) : f;
                last = any ? std::max(last, la) : la;
                any = true;
            }
        } else {
            for (TSubLevelNode* node : label->SubLevelNodes()) {
                int f = 0;
                int la = 0;
                if (!columns(node, f, la))
                    continue;
                first = any ? std::min(first, f) : f;
                last = any ? std::max(last, la) : la;
                any = true;
            }
        }
        if (!any)
            return false;
        const int rowSpan = parent ? (*label->ChildNodes())[0]->DimOffset() - label->DimOffset()
                                   : l.DimsRow - label->DimOffset();
        labelNode(place(*s, l.FixedCols + first, label->DimOffset(), last - first + 1, rowSpan,
                        enDimLabel),
                  label);
        return true;
    };
    if (FVisibleColNodes.empty()) {
        for (int i = 0; i < FColSubLevelNodes.Count(); ++i) {
            int f = 0;
            int la = 0;
            columns(FColSubLevelNodes[i], f, la);
        }
    } else {
        for (int i = 0; i < FColLabelNodes.Count(); ++i) {
            int f = 0;
            int la = 0;
            colLabel(FColLabelNodes[i], f, la);
        }
    }
    // 5. Data cells. One locale for every value: building the default locale costs about a
    // third of formatting one.
    const QLocale locale;
    const int dataRows = nVisibleDataRows();
    for (int c = 0; c < static_cast<int>(FVisibleColSubLevelNodes.size()); ++c) {
        TSubLevelNode* sub = FVisibleColSubLevelNodes[static_cast<size_t>(c)];
        int sumInfoID = 0;
        TFunction fun = stSum;
        TSubFunction subFun = sstValue;
        Col2SumFun(c, sumInfoID, fun, subFun);
        const TSubFunctionInfo& format =
            FSummarySettings[sumInfoID].Function(fun).SubFunction(subFun);
        const QString pattern = format.FormatString();
        TColumnTexts texts(pattern, locale);
        for (int r = 0; r < dataRows; ++r) {
            TExportNode* n = place(*s, l.FixedCols + c, l.FixedRows + r, 1, 1, enData);
            if (!n)
                continue;
            n->Row = r;
            n->Col = c;
            n->RowLabelNode = Row2LabelNode(r);
            n->ColLabelNode = sub->LabelNode();
            n->SubLevelNode = sub;
            n->FormatString = pattern;
            n->Alignment = format.Alignment();
            double value = 0;
            n->Empty =
                !GetDataAsDouble(n->RowLabelNode, n->ColLabelNode, sumInfoID, fun, subFun, value);
            n->Data = n->Empty ? 0 : value;
            if (!n->Empty || FFormatNulls)
                n->ValueString = texts.Text(n->Data);
        }
    }
    // 6. The lowest node of column 0 reaches the bottom.
    for (int y = s->Height() - 1; y >= 0 && s->Width() > 0; --y) {
        TExportNode& n = s->GetItem(0, y);
        if (n.Dummy || n.NodeType == enNone)
            continue;
        const int colSpan = n.ColSpan;
        const int rowSpan = s->Height() - y;
        // Only over cells nothing else holds.
        bool free = true;
        for (int yy = y + n.RowSpan; yy < s->Height() && free; ++yy)
            for (int xx = 0; xx < colSpan && free; ++xx)
                free = s->GetItem(xx, yy).NodeType == enNone && !s->GetItem(xx, yy).Dummy;
        if (rowSpan > n.RowSpan && free) {
            TExportNode keep = n;
            place(*s, 0, y, colSpan, rowSpan, keep.NodeType);
            keep.RowSpan = rowSpan;
            s->GetItem(0, y) = keep;
        }
        break;
    }
    return s;
}

} // namespace kv
