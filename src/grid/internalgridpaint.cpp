// Painting of the pivot cell grid: six bands, each clipped on its own (column captions, row
// captions, column headers, row labels, data cells, the background beyond the grid), with the
// node rectangles of the nodes on screen worked out first.
#include "engine/summarysettings.h"
#include "foundation/format.h"
#include "grid/cellgridlogic.h"
#include "grid/inplaceedit.h"
#include "grid/internalgrid.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace kv {

namespace {

// Packs a cell position into one integer: the column in the upper 32 bits, the row in the lower
// 32, so column 2 and row 5 give 0x0000000200000005. Both go through uint32_t first, otherwise a
// negative row would sign-extend and overwrite the column half. DrawDataCell looks up FHeatCells
// with data coordinates, not raw grid ones, so the keys in that set have to be built the same way.
uint64_t cellKey(int col, int row) {
    return (uint64_t{static_cast<uint32_t>(col)} << 32) | static_cast<uint32_t>(row);
}

// Gives only the horizontal flag; the caller adds the vertical one. A value other than right or
// centre falls back to left.
Qt::Alignment horizontal(TAlignment a) {
    switch (a) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

// A 1-pixel frame: First on the top and left, Second on the bottom and right.
void frame(QPainter& p, const QRect& r, const QColor& first, const QColor& second) {
    // For an empty QRect, right() lies left of left() and bottom() above top(), so the strips
    // below would land outside the rectangle.
    if (r.isEmpty())
        return;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), first);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), first);
    // Drawn after the first pair, so the second colour owns the two corners that both pairs touch.
    // QRect's bottom() and right() are the last pixels inside the rectangle, which keeps the frame
    // within it.
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), second);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), second);
}

void triangle(QPainter& p, const QPoint& a, const QPoint& b, const QPoint& c) {
    // The save and restore pair keeps the red pen, the red brush and the changed hint from leaking
    // into the text drawing of the calling method.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::red);
    p.setBrush(Qt::red);
    p.drawPolygon(QPolygon({a, b, c}));
    p.restore();
}

// Lets WrapText measure with Qt font metrics. It keeps a reference, so the QFontMetrics has to
// outlive it; DrawLabelNode declares both in the same method, the metrics first.
class TFontMeasurer : public ITextMeasurer {
public:
    explicit TFontMeasurer(const QFontMetrics& fm) : FMetrics(fm) {}
    int TextWidth(const QString& text) const override { return FMetrics.horizontalAdvance(text); }

private:
    const QFontMetrics& FMetrics;
};

} // namespace

// ---- Node rectangles ----

void TInternalGrid::LayoutNodes(TPaintContext& ctx) {
    // Fills the lists that Paint walks (columns, sub-level nodes, row and column labels) and
    // writes pixel rectangles into the nodes themselves. The axes in ctx have to be set before the
    // call. Label and sub-level nodes that are off screen are not visited here and keep the
    // rectangle they had.
    const TGridLayout& l = FLayout;
    // Turns a rectangle counted in cells into pixels, from the start of its first column and row
    // to the end of its last ones, so Right and Bottom name cells that belong to the node. A node
    // that spans scrolled-off cells gets a rectangle reaching outside its band, which the band's
    // clip then cuts.
    auto rectOf = [&](const TCellRect& r) {
        return PixelRect(ctx.X.Start(r.Left), ctx.Y.Start(r.Top), ctx.X.End(r.Right),
                         ctx.Y.End(r.Bottom));
    };
    // Leaves on screen and their ancestors, each once: a leaf's ancestors that the previous
    // leaf shares are already listed (an ancestor spans consecutive leaves).
    std::vector<TLabelNode*> prev, cur;
    if (l.DimsCol > 0) {
        for (int r = TopRow(); r < RowCount(); ++r) {
            // Rows are walked downwards, so the first one that starts at or past the boundary ends
            // the search. The column loop below stops the same way.
            if (ctx.Y.Start(r) >= ctx.V.GridBoundary)
                break;
            // Node lookups count data rows from 0, while the grid's own rows include the fixed
            // header rows, hence the subtraction.
            TLabelNode* leaf = FGridInfo->Row2LabelNode(r - l.FixedRows);
            if (!leaf)
                break;
            cur.clear();
            for (TLabelNode* n = leaf; n; n = n->Parent())
                cur.push_back(n);
            // The chain runs from the leaf upwards, so the first node already in prev means the
            // rest of the chain is there too. With prev holding Jan, Q1, 2020 and cur holding Feb,
            // Q1, 2020, only Feb is added.
            for (TLabelNode* n : cur) {
                if (std::find(prev.begin(), prev.end(), n) != prev.end())
                    break;
                ctx.RowLabels.push_back(n);
            }
            // Swapping makes this chain the one to compare with next and reuses the storage of
            // both vectors; cur is cleared at the top of the next round.
            prev.swap(cur);
        }
    }
    // The row chain must not be compared with the first column's chain, so the memory of the
    // previous leaf starts empty again.
    prev.clear();
    std::vector<TSubLevelNode*> prevSub, curSub;
    const TSummarySettings& settings = FGridInfo->SummarySettings();
    for (int c = LeftCol(); c < ColCount(); ++c) {
        const int64_t left = ctx.X.Start(c);
        if (left >= ctx.H.GridBoundary)
            break;
        TSubLevelNode* leaf = FGridInfo->Col2SubLevelNode(c - l.FixedCols);
        if (!leaf)
            break;
        // Everything that depends on the column alone is worked out once here, so that
        // DrawDataCell need not resolve the summary, function and format again for each cell of
        // the column.
        TColumnInfo info;
        info.Raw = c;
        info.DataCol = c - l.FixedCols;
        info.Left = left;
        info.Width = ctx.X.Extent(c);
        info.Sub = leaf;
        info.ColLabel = leaf->LabelNode();
        // Fills SumInfoID, Fun and SubFun, which the settings lookup below uses as its indices, so
        // it has to come first.
        FGridInfo->Col2SumFun(info.DataCol, info.SumInfoID, info.Fun, info.SubFun);
        const TSubFunctionInfo& f =
            settings[info.SumInfoID].Function(info.Fun).SubFunction(info.SubFun);
        info.Format = f.FormatString();
        info.Alignment = f.Alignment();
        ctx.Columns.push_back(std::move(info));
        curSub.clear();
        for (TSubLevelNode* n = leaf; n; n = n->Parent())
            curSub.push_back(n);
        // Sub-level nodes have a parent chain of their own, separate from the label chain further
        // down, so each kind keeps its own previous chain for the duplicate test.
        for (TSubLevelNode* n : curSub) {
            if (std::find(prevSub.begin(), prevSub.end(), n) != prevSub.end())
                break;
            ctx.SubLevels.push_back(n);
        }
        prevSub.swap(curSub);
        cur.clear();
        for (TLabelNode* n = leaf->LabelNode(); n; n = n->Parent())
            cur.push_back(n);
        for (TLabelNode* n : cur) {
            if (std::find(prev.begin(), prev.end(), n) != prev.end())
                break;
            ctx.ColLabels.push_back(n);
        }
        prev.swap(cur);
    }
    auto layOutLabel = [&](TLabelNode* n) {
        n->Rect = rectOf(n->R);
        TGridButton* value = n->ValueButton();
        TGridButton* hier = n->HierButton();
        // Buttons are 16 pixels square, 2 pixels in from the node's top left corner. With both
        // present the hierarchy button moves right by 16: for a node at (100, 40) the value button
        // starts at (102, 42) and the hierarchy button at (118, 42).
        const QRect first(n->Rect.left() + 2, n->Rect.top() + 2, 16, 16);
        // The hot cell is compared with the node's top left cell, so a node spanning several cells
        // is hot only through that one. FHotKind then picks the button: 1 for the value button, 2
        // for the hierarchy button.
        const bool hot = FHotCell == TGridCoord{n->R.Left, n->R.Top};
        if (value) {
            value->Rect = first;
            value->MouseOver = hot && FHotKind == 1;
        }
        if (hier) {
            hier->Rect = value ? first.translated(16, 0) : first;
            hier->MouseOver = hot && FHotKind == 2;
        }
    };
    for (TLabelNode* n : ctx.RowLabels)
        layOutLabel(n);
    for (TLabelNode* n : ctx.ColLabels)
        layOutLabel(n);
    for (TSubLevelNode* n : ctx.SubLevels)
        n->Rect = rectOf(n->R);
    // Captions get their rectangles without a visibility test, because Paint draws the whole
    // caption list of a band whenever that band is repainted.
    for (const TCaptionNodes* list : {&FGridInfo->RowCaptionNodes(), &FGridInfo->ColCaptionNodes()})
        for (int i = 0; i < list->Count(); ++i)
            (*list)[i]->Rect = rectOf((*list)[i]->R);
}

// ---- Paint ----

void TInternalGrid::Paint(QPainter& p, const QRegion& clip) {
    // The bounding rectangle is a cheap first test for nodes and rows; the region itself decides
    // for bands and single cells.
    const QRect bounds = clip.boundingRect();
    const QColor background = Color();
    // Node cell positions and row lookups are only used with a current layout. Until there is one,
    // or while updates are being batched or no grid is active, the area shows plain background.
    if (UpdateCount() > 0 || !LayoutCurrent() || !FActiveGrid) {
        p.fillRect(bounds, background);
        // A relayout is requested only if the layout is what is out of date and no changes are
        // pending. The method returns either way, so the cells appear with a later paint.
        if (FPendingChanges == 0 && !LayoutCurrent())
            RequestRelayout();
        return;
    }
    TPaintContext ctx;
    // The axes are read once, before LayoutNodes, so that node rectangles, column positions and
    // band limits all come from the same scroll position.
    ctx.H = HorzAxis();
    ctx.V = VertAxis();
    ctx.X = ColAxis();
    ctx.Y = RowAxis();
    LayoutNodes(ctx);
    const TCommonCellComments* dataComments = FGridInfo->CellComments().DataCellComments();
    // Worked out once per paint, so a grid without data comments skips the comment lookup in every
    // cell.
    ctx.DataComments = dataComments && dataComments->Count() > 0;
    const TColoredCells* colored = FGridInfo->ColoredCells();
    // Besides the two switches, the view's coloured cells must be the very object FHeatSource
    // points to. If the view holds another one, heat colouring stays off for this paint.
    ctx.Heat = FColored && FShowColorHint && colored && colored == FHeatSource;
    if (ctx.Heat) {
        ctx.Mi = colored->Mi;
        ctx.Ma = colored->Ma;
    }
    const TGridLayout& l = FLayout;
    // A negative line width counts as no line, so it cannot shrink the sums it is added to below.
    const int64_t line = std::max(GridLineWidth(), 0);
    const int vw = viewport()->width();
    const int vh = viewport()->height();

    // Runs one band's drawing clipped to the band, so that headers scrolled partly out of view
    // cannot paint over the fixed area. The background is filled first, which is what shows where
    // the band's nodes leave gaps. An empty band, or one outside the region being repainted, is
    // skipped without calling draw.
    auto band = [&](const QRect& b, auto&& draw) {
        if (b.isEmpty() || !clip.intersects(b))
            return;
        p.save();
        p.setClipRect(b);
        p.fillRect(b, background);
        draw();
        p.restore();
    };
    // 1. Column captions, stacked in the corner above the row captions.
    if (l.DimsRow > 0) {
        // The last fixed row belongs to the row captions if there are any, so this band ends above
        // it. With the fixed area ending at 80, a last row of 20 and a line of 1, the column
        // captions end at 59.
        int64_t bottom = ctx.V.FixedBoundary;
        if (l.DimsCol > 0 && l.FixedRows > 0)
            bottom -= ctx.Y.Extent(l.FixedRows - 1) + line;
        band(PixelRect(0, 0, ctx.H.FixedBoundary, bottom), [&] {
            const TCaptionNodes& list = FGridInfo->ColCaptionNodes();
            for (int i = 0; i < list.Count(); ++i)
                DrawCaptionNode(p, *list[i], true);
        });
    }
    // 2. Row captions, in the header rows just above the data.
    if (l.DimsCol > 0) {
        band(PixelRect(0, ctx.Y.Start(l.DimsRow), ctx.H.FixedBoundary, ctx.V.FixedBoundary), [&] {
            const TCaptionNodes& list = FGridInfo->RowCaptionNodes();
            for (int i = 0; i < list.Count(); ++i)
                DrawCaptionNode(p, *list[i], false);
        });
    }
    // 3. Column headers: sub-level nodes, then column labels, children before their parents.
    band(PixelRect(ctx.H.FixedBoundary, 0, ctx.H.GridBoundary, ctx.V.FixedBoundary), [&] {
        for (TSubLevelNode* n : ctx.SubLevels)
            if (n->Rect.intersects(bounds))
                DrawSubLevelNode(p, *n);
        for (TLabelNode* n : ctx.ColLabels)
            if (n->Rect.intersects(bounds))
                DrawLabelNode(p, *n);
    });
    // 4. Row labels.
    band(PixelRect(0, ctx.V.FixedBoundary, ctx.H.FixedBoundary, ctx.V.GridBoundary), [&] {
        for (TLabelNode* n : ctx.RowLabels)
            if (n->Rect.intersects(bounds))
                DrawLabelNode(p, *n);
    });
    // 5. Data cells.
    band(
        PixelRect(ctx.H.FixedBoundary, ctx.V.FixedBoundary, ctx.H.GridBoundary, ctx.V.GridBoundary),
        [&] {
            // Selection and focus are read once for all cells. Focus inside the in-place editor
            // counts as the grid's own, so the current cell keeps its focused state during
            // editing.
            const TGridRect sel = Selection();
            const bool focused = hasFocus() || (InplaceEditor() && InplaceEditor()->hasFocus());
            for (int r = TopRow(); r < RowCount(); ++r) {
                const int64_t top = ctx.Y.Start(r);
                if (top >= ctx.V.GridBoundary)
                    break;
                const int64_t height = ctx.Y.Extent(r);
                // Skips hidden rows and rows outside the repainted area. The grid line under the
                // row counts as part of it, since the cell above draws that line.
                if (height <= 0 || top + height + line <= bounds.top() || top > bounds.bottom())
                    continue;
                const int dataRow = r - l.FixedRows;
                TLabelNode* rowNode = FGridInfo->Row2LabelNode(dataRow);
                // Only the columns collected by LayoutNodes are visited, which already leaves out
                // those beyond the right boundary.
                for (const TColumnInfo& col : ctx.Columns) {
                    if (col.Width <= 0)
                        continue;
                    const QRect cell = PixelRect(col.Left, top, col.Left + col.Width, top + height);
                    // The test area is widened by the grid line on the right and bottom.
                    // DrawDataCell paints those lines too, so an update that touches only a line
                    // still has to redraw its cell.
                    if (!clip.intersects(cell.adjusted(0, 0, int(line), int(line))))
                        continue;
                    TGridDrawState state = 0;
                    if (sel.Contains(col.Raw, r))
                        state |= gdSelected;
                    if (focused && col.Raw == Col() && r == Row())
                        state |= gdFocused;
                    DrawDataCell(p, ctx, col, rowNode, dataRow, cell, state);
                }
            }
        });
    // 6. Beyond the grid.
    p.fillRect(PixelRect(ctx.H.GridBoundary, 0, std::max(vw, ctx.H.GridBoundary), vh), background);
    p.fillRect(
        PixelRect(0, ctx.V.GridBoundary, ctx.H.GridBoundary, std::max(vh, ctx.V.GridBoundary)),
        background);
}

// ---- Cells ----

void TInternalGrid::DrawFixedBackground(QPainter& p, const QRect& r, const QColor& color) const {
    // With default drawing off, a fixed cell gets the flat colour and no gradient or frame; the
    // rest is left to the CustomDraw handler.
    if (!FDefaultDrawing) {
        p.fillRect(r, color);
        return;
    }
    if (FVisualStyle == vsXP) {
        // The gradient runs down the cell, from half the colour's brightness factor at the top to
        // 1.6 at the bottom, with the main change of shade between 20 and 80 percent of the
        // height.
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, ScaleColor(color, 0.5));
        g.setColorAt(0.2, ScaleColor(color, 0.8));
        g.setColorAt(0.8, ScaleColor(color, 1.2));
        g.setColorAt(1, ScaleColor(color, 1.6));
        p.fillRect(r, g);
        QLinearGradient strip(r.topLeft(), r.bottomLeft());
        strip.setColorAt(0, ScaleColor(color, 0.5));
        strip.setColorAt(1, ScaleColor(color, 1.6));
        // Covers the last three pixel columns, right() - 2 to right(), with a plain two-stop
        // gradient over the main one.
        p.fillRect(QRect(r.right() - 2, r.top(), 3, r.height()), strip);
    } else {
        p.fillRect(r, color);
    }
    const QPalette pal = palette();
    frame(p, r, pal.color(QPalette::Light), pal.color(QPalette::Dark));
}

void TInternalGrid::CustomDraw(QPainter& p, const QRect& rect) {
    // Hands the finished cell to the custom draw handler. The values are copied from
    // FDrawCellEventArgs, so this has to run while those still describe the cell just drawn; each
    // Draw method calls it after its default drawing, so the handler paints on top.
    if (!OnCustomDrawCell)
        return;
    TCustomDrawCellEventArgs& c = FCustomDrawCellEventArgs;
    c.Clear();
    c.Assign(FDrawCellEventArgs);
    c.Canvas = &p;
    c.Rect = rect;
    OnCustomDrawCell(EventSender(), c);
}

// Settles the cell's colour in steps, each able to override the one before: data colour, selection
// highlight, subtotal colour, heat colour, then the event handler. Nothing but the grid lines is
// painted until the handler has run, because it may change the colour, font and text.
void TInternalGrid::DrawDataCell(QPainter& p, const TPaintContext& ctx, const TColumnInfo& col,
                                 TLabelNode* rowNode, int dataRow, const QRect& rect,
                                 TGridDrawState state) {
    const QPalette pal = palette();
    TDrawCellEventArgs& a = FDrawCellEventArgs;
    // The argument object is a member shared by all Draw methods, so it is cleared first to drop
    // what the previous cell left in it.
    a.Clear();
    a.Font = DataFont();
    a.FontColor = pal.color(QPalette::Text);
    a.Color = DataColor();
    // The focused cell keeps the ordinary data colours even inside a selection; the dotted frame
    // drawn at the end marks it instead.
    if ((state & gdSelected) && !(state & gdFocused)) {
        a.Color = pal.color(QPalette::Highlight);
        a.FontColor = pal.color(QPalette::HighlightedText);
    }
    const int line = std::max(GridLineWidth(), 0);
    if (line > 0) {
        // Lines lie just outside the cell rectangle. The right one is longer by the line width and
        // so covers the corner: for a cell of 64 by 20 at the origin with a line of 1, it is 21
        // high at x = 64 and the bottom one 64 wide at y = 20.
        p.fillRect(QRect(rect.right() + 1, rect.top(), line, rect.height() + line), FGridLineColor);
        p.fillRect(QRect(rect.left(), rect.bottom() + 1, rect.width(), line), FGridLineColor);
    }
    a.CellType = enData;
    a.Row = dataRow;
    a.Col = col.DataCol;
    a.RowLabelNode = rowNode;
    a.ColLabelNode = col.ColLabel;
    a.SubLevelNode = col.Sub;
    a.SumInfoID = col.SumInfoID;
    a.Fun = col.Fun;
    a.SubFun = col.SubFun;
    double value = 0;
    // A cell without data is passed on as null with the value 0. Its text is empty unless
    // FFormatNulls asks for that 0 to be formatted.
    const bool found = FGridInfo->GetDataAsDouble(rowNode, col.ColLabel, col.SumInfoID, col.Fun,
                                                  col.SubFun, value);
    a.IsNull = !found;
    a.Value = found ? value : 0;
    a.FormatString = col.Format;
    a.Alignment = col.Alignment;
    // Reads the argument object by reference, so the second call, after the handler, uses whatever
    // format, value or null flag the handler has set.
    auto format = [&] {
        return !a.IsNull || FFormatNulls ? FormatFloat(a.FormatString, a.Value, ctx.Locale)
                                         : QString();
    };
    a.ValueString = format();
    // Subtotal rows: the total colour, mixed with the highlight on a selected cell.
    if (TotalValueColor().rgb() != DataColor().rgb() && rowNode && rowNode->IsSubTotal()) {
        // Colours are compared through rgb(), which leaves out alpha, so an equal shade matches
        // even if the two QColor objects differ in other respects.
        if (a.Color.rgb() == DataColor().rgb())
            a.Color = TotalValueColor();
        else
            a.Color = MeanColor(a.Color, TotalValueColor());
    }
    // Only cells listed in FHeatCells that also have a value are tinted. The tint replaces the
    // selection and subtotal colours rather than mixing with them.
    if (ctx.Heat && found && FHeatCells.count(cellKey(col.DataCol, dataRow))) {
        double x = 0;
        // With equal limits there is no span in which to place the value, so such cells are plain
        // red.
        if (ctx.Mi == ctx.Ma) {
            a.Color = QColor(255, 0, 0);
        } else if (HeatFraction(value, ctx.Mi, ctx.Ma, FColorSchema, x)) {
            QColor heat = HeatColor(x);
            // A black result is replaced by the data colour, so the cell is drawn as untinted.
            if (heat.rgb() == QColor(Qt::black).rgb() && DataColor().rgb() != heat.rgb())
                heat = DataColor();
            a.Color = heat;
        }
    }
    a.CellState = state;
    // Reset before the handler runs. A handler that writes its own ValueString has to set this
    // flag as well, otherwise the text is formatted again from Value and its string is lost.
    a.UseValueString = false;
    if (OnDrawCell) {
        OnDrawCell(EventSender(), a);
        if (!a.UseValueString)
            a.ValueString = format();
    } else if (OnDrawDataCell) {
        // Reached only if OnDrawCell has no handler. The text is not formatted again after this
        // event.
        OnDrawDataCell(EventSender(), col.DataCol, dataRow, a.IsNull, a.Value, a.ValueString,
                       a.Font, a.FontColor, a.Color, a.Alignment, state);
    }
    p.fillRect(rect, a.Color);
    if (FDefaultDrawing) {
        const QRect text = rect.adjusted(2, 0, -2, 0);
        if (ctx.DataComments &&
            !FGridInfo
                 ->GetDataCellComment(rowNode, col.ColLabel, col.SumInfoID, col.Fun, col.SubFun)
                 .isEmpty()) {
            // The marker sits in the upper right corner of the text area, which is inset by 2. If
            // the cell's last pixel is x = 63, r is 62 and the triangle spans x = 58 to 62.
            const int r = text.right() + 1;
            const int t = text.top();
            triangle(p, QPoint(r - 4, t), QPoint(r, t), QPoint(r, t + 4));
        }
        p.setFont(a.Font);
        p.setPen(a.FontColor);
        p.drawText(text, int(horizontal(a.Alignment)) | Qt::AlignVCenter | Qt::TextSingleLine,
                   a.ValueString);
    }
    if (state & gdFocused) {
        p.save();
        p.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline from drawRect reaches one pixel past the rectangle's width and
        // height, so it is shrunk by one to stay inside the cell.
        p.drawRect(rect.adjusted(0, 0, -1, -1));
        p.restore();
    }
    CustomDraw(p, rect);
}

// Draws one button of a label node in three steps: preset the arguments, let the matching handler
// change them, then draw from the arguments rather than from the button. A handler can thus swap
// the image or bevel, or set Done to suppress the default drawing.
void TInternalGrid::DrawButton(QPainter& p, TLabelNode& node, TGridButton& button, bool hier,
                               int index, bool expanded) {
    TCustomDrawCellButtonEventArgs& b = FCustomDrawCellButtonEventArgs;
    b.Clear();
    b.Assign(FDrawCellEventArgs);
    b.Canvas = &p;
    b.Rect = node.Rect;
    b.ButtonRect = button.Rect;
    b.ImageList = &FIndicators;
    b.ImageIndex = index;
    // Expanded wins over hover: an expanded button looks pressed even under the mouse, a collapsed
    // one rises on hover and is flat otherwise.
    b.BevelCut = expanded ? bvLowered : button.MouseOver ? bvRaised : bvNone;
    b.IsHierButton = hier;
    b.IsValueButton = !hier;
    b.Done = false;
    const auto& handler = hier ? OnCustomDrawCellHierButton : OnCustomDrawCellValueButton;
    if (handler)
        handler(EventSender(), b);
    if (b.Done || !FDefaultDrawing)
        return;
    if (b.ImageList)
        b.ImageList->Draw(p, b.ButtonRect.left(), b.ButtonRect.top(), b.ImageIndex);
    const QPalette pal = palette();
    if (b.BevelCut == bvLowered)
        frame(p, b.ButtonRect, pal.color(QPalette::Dark), pal.color(QPalette::Light));
    else if (b.BevelCut == bvRaised)
        frame(p, b.ButtonRect, pal.color(QPalette::Light), pal.color(QPalette::Dark));
}

void TInternalGrid::DrawLabelNode(QPainter& p, TLabelNode& node) {
    // Relies on LayoutNodes having set the rectangles of the node and its buttons in this paint.
    // The handlers run before the background is filled, since they may change its colour.
    const QRect r = node.Rect;
    TDrawCellEventArgs& a = FDrawCellEventArgs;
    a.Clear();
    a.ValueString = node.LabelText().trimmed();
    a.Font = FLabelFont;
    a.FontColor = palette().color(QPalette::ButtonText);
    a.Color = node.IsSubTotal() ? FLabelSumColor : FLabelColor;
    a.Alignment = taLeftJustify;
    a.CellType = enDimLabel;
    a.CellState = gdFixed;
    a.SetLabelNode(&node);
    a.DimState = node.DimState();
    a.ImageList = &FIndicators;
    a.ImageList2 = &FIndicators;
    if (node.ValueButton())
        a.ImageIndex = node.ValueExpanded() ? 0 : 1;
    if (node.HierButton())
        a.ImageIndex2 =
            node.IsGroup() ? (node.HierExpanded() ? 7 : 8) : (node.HierExpanded() ? 2 : 3);
    if (OnDrawCell)
        OnDrawCell(EventSender(), a);
    else if (OnDrawLabelCell)
        OnDrawLabelCell(EventSender(), a.ValueString, a.Font, a.FontColor, a.Color, &node);
    DrawFixedBackground(p, r, a.Color);
    if (FDefaultDrawing) {
        // Each button with a valid image moves the text by 18, its 16 pixels plus a gap of 2. With
        // both, the buttons end 34 pixels from the left edge and the text starts at 38, after its
        // own inset of 2.
        int shift = 0;
        if (node.ValueButton() && a.ImageList && a.ImageList->IsValid(a.ImageIndex))
            shift += 18;
        if (node.HierButton() && a.ImageList2 && a.ImageList2->IsValid(a.ImageIndex2))
            shift += 18;
        const QRect text = QRect(r.left() + shift, r.top() + 2, r.width() - shift, r.height() - 2)
                               .adjusted(2, 1, -2, -1);
        if (FGridInfo->CellComments().LabelNodeComments() &&
            !FGridInfo->GetLabelNodeComment(&node).isEmpty()) {
            const int right = text.right() + 1;
            const int t = text.top();
            triangle(p, QPoint(right - 5, t), QPoint(right - 1, t), QPoint(right - 1, t + 4));
        }
        p.setFont(a.Font);
        p.setPen(a.FontColor);
        const QFontMetrics fm(a.Font);
        const int th = fm.height();
        const int gap = (DefaultRowHeight() - th) / 2;
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
        if (text.height() < 2 * th + gap) {
            p.drawText(text, flags, a.ValueString);
        } else {
            const TFontMeasurer measurer(fm);
            int y = text.top();
            for (const QString& lineText : WrapText(a.ValueString, text.width(), measurer)) {
                // Stops before a line that would not fit completely, so no half line shows at the
                // bottom.
                if (y + th > text.bottom() + 1)
                    break;
                p.drawText(QRect(text.left(), y, text.width(), th), flags, lineText);
                y += th + gap;
            }
        }
    }
    // Called before the buttons, which therefore stay visible above whatever the handler paints.
    CustomDraw(p, r);
    // The indices come from the event arguments, so an image index set by an OnDrawCell handler
    // reaches the buttons.
    const int index = a.ImageIndex;
    const int index2 = a.ImageIndex2;
    if (TGridButton* b = node.ValueButton())
        DrawButton(p, node, *b, false, index, node.ValueExpanded());
    if (TGridButton* b = node.HierButton())
        DrawButton(p, node, *b, true, index2, node.HierExpanded());
}

void TInternalGrid::DrawCaptionNode(QPainter& p, TCaptionNode& node, bool column) {
    const QRect r = node.Rect;
    TDrawCellEventArgs& a = FDrawCellEventArgs;
    a.Clear();
    a.ValueString = node.DimState() ? node.DimState()->DisplayName() : QString();
    a.Font = FCaptionFont;
    a.FontColor = palette().color(QPalette::ButtonText);
    a.Color = FCaptionColor;
    a.CellType = enDimCaption;
    a.CellState = gdFixed;
    a.DimState = node.DimState();
    a.ImageList = &FExtraIndicators;
    a.ImageIndex = 12;
    if (OnDrawCell)
        OnDrawCell(EventSender(), a);
    else if (OnDrawCaptionCell)
        OnDrawCaptionCell(EventSender(), a.ValueString, a.Font, a.FontColor, a.Color,
                          node.DimState());
    DrawFixedBackground(p, r, a.Color);
    if (FDefaultDrawing) {
        const int top = r.top() + 2;
        const bool icon = FShowIcons && a.ImageList && a.ImageList->IsValid(a.ImageIndex);
        QRect text;
        int align = Qt::AlignTop | Qt::TextSingleLine;
        if (column) {
            // Places the 16-pixel glyph 2 pixels from the right edge. For a caption from x = 0 to
            // 99 the glyph starts at 82 and the text area ends at 81; without an icon the text
            // takes the full width.
            const int glyph = r.right() + 1 - 2 - 16;
            if (icon)
                a.ImageList->Draw(p, glyph, top, a.ImageIndex);
            text = QRect(QPoint(r.left(), top), QPoint(icon ? glyph - 1 : r.right(), r.bottom()));
            align |= Qt::AlignRight;
        } else {
            const int glyph = r.left() + 2;
            if (icon)
                a.ImageList->Draw(p, glyph, top, a.ImageIndex);
            text = QRect(QPoint(icon ? glyph + 16 : r.left(), top), r.bottomRight());
            align |= Qt::AlignLeft;
        }
        p.setFont(a.Font);
        p.setPen(a.FontColor);
        p.drawText(text.adjusted(2, 1, -2, -1), align, a.ValueString);
    }
    CustomDraw(p, r);
}

void TInternalGrid::DrawSubLevelNode(QPainter& p, TSubLevelNode& node) {
    const QRect r = node.Rect;
    TDrawCellEventArgs& a = FDrawCellEventArgs;
    a.Clear();
    a.Font = FLabelFont;
    a.FontColor = palette().color(QPalette::ButtonText);
    a.Color = FLabelColor;
    switch (node.Level()) {
    case ltSummary:
        a.CellType = enSummary;
        a.ImageIndex = 10;
        break;
    case ltFunction:
        a.CellType = enFunction;
        a.ImageIndex = 11;
        break;
    case ltSubFunction:
        a.CellType = enSubFunction;
        // Sub-functions numbered 0 to 8 have an image each; those from 9 up share image 9.
        a.ImageIndex = node.SubFun() < 9 ? node.SubFun() : 9;
        break;
    }
    a.ValueString = node.Text();
    a.ImageList = &FExtraIndicators;
    a.Alignment = taCenter;
    a.CellState = gdFixed;
    a.SetLabelNode(node.LabelNode());
    a.DimState = node.LabelNode() ? node.LabelNode()->DimState() : nullptr;
    a.SubLevelNode = &node;
    a.SumInfoID = node.SumInfoID();
    a.Fun = node.Fun();
    a.SubFun = node.SubFun();
    if (OnDrawCell)
        OnDrawCell(EventSender(), a);
    DrawFixedBackground(p, r, a.Color);
    if (FDefaultDrawing) {
        const QFontMetrics fm(a.Font);
        const int textWidth = fm.horizontalAdvance(a.ValueString);
        const bool icon = FShowIcons && a.ImageList && a.ImageList->IsValid(a.ImageIndex);
        const int right = r.right() + 1;
        int start = r.left() + 2;
        // Icon and text are placed as one block. Centred in a width of 100, a text of 40 with an
        // icon takes 58, so the block starts 21 pixels in.
        if (a.Alignment == taRightJustify)
            start = right - textWidth - 4 - (icon ? 16 : 0);
        else if (a.Alignment == taCenter)
            start = r.left() + (r.width() - (textWidth + (icon ? 18 : 0))) / 2;
        // If the block is wider than the cell, it is held at the left margin, so the beginning
        // stays visible and the end is cut.
        start = std::max(start, r.left() + 2);
        const int top = r.top() + 2;
        if (icon)
            a.ImageList->Draw(p, start, top, a.ImageIndex);
        const int textLeft = icon ? start + 16 + 2 : start;
        p.setFont(a.Font);
        p.setPen(a.FontColor);
        p.drawText(QRect(QPoint(textLeft, top), r.bottomRight()).adjusted(2, 1, -2, -1),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, a.ValueString);
    }
    const TValueSortData& sort = FGridInfo->ValueSortData();
    const bool leaf = !node.ChildNodes() || node.ChildNodes()->Count() == 0;
    // The sort arrow appears on the one kind of header that stands for the sorted column: a node
    // without children whose summary field, function and sub-function match the sort and whose
    // label node is the sorted one. Field names are compared without regard to case.
    if (leaf && sort.SortType() != soNone && node.SumInfo() &&
        node.SumInfo()->FieldName().compare(sort.SummaryFieldName(), Qt::CaseInsensitive) == 0 &&
        node.Fun() == sort.Fun() && node.SubFun() == sort.SubFun() &&
        sort.ThisLabelNode(node.LabelNode(), FGridInfo->GridSummaryArray().ColNumbering())) {
        // Sits 2 pixels from the lower right corner and does not depend on FDefaultDrawing, so the
        // arrow shows even if the header text is drawn by a handler.
        const QRect arrow(r.right() + 1 - 2 - 16, r.bottom() + 1 - 2 - 16, 16, 16);
        FIndicators.Draw(p, arrow.left(), arrow.top(), sort.SortType() == soDescending ? 4 : 5);
        const QPalette pal = palette();
        frame(p, arrow, pal.color(QPalette::Dark), pal.color(QPalette::Light));
    }
    CustomDraw(p, r);
}

} // namespace kv
