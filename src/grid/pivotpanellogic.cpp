#include "grid/pivotpanellogic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

namespace {

// Round half to even of Value / Step (the default floating-point rounding mode), or nothing
// when the quotient does not fit an int.
std::optional<int> roundedIndex(int value, int step) {
    const double q = std::nearbyint(static_cast<double>(value) / static_cast<double>(step));
    if (!std::isfinite(q) || q < std::numeric_limits<int>::min() ||
        q > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(q);
}

} // namespace

TDimGroup PivotPanelGroup(TPivotPanelStyle style) {
    switch (style) {
    case psRows:
        return dgRow;
    case psColumns:
        return dgCol;
    case psPages:
        return dgPage;
    }
    return dgNone;
}

std::optional<std::pair<TDimSource, TDimTarget>> DropDecision(const TDimDrop& drop,
                                                              const std::vector<int>& pageDimIDs) {
    if (drop.SourceStyle == psPages && drop.TargetStyle == psPages)
        return std::nullopt;
    if (drop.PivotWidth <= 0 || drop.PivotHeight <= 0)
        return std::nullopt;
    const auto along = [&](TPivotPanelStyle style, const QPoint& p) {
        return style == psRows ? roundedIndex(p.y(), drop.PivotHeight)
                               : roundedIndex(p.x(), drop.PivotWidth);
    };
    std::optional<int> source;
    if (drop.SourceStyle == psPages) {
        const auto at = std::find(pageDimIDs.begin(), pageDimIDs.end(), drop.DimID);
        if (at == pageDimIDs.end())
            return std::nullopt;
        source = static_cast<int>(at - pageDimIDs.begin());
    } else {
        source = along(drop.SourceStyle, drop.PanelPos);
    }
    const std::optional<int> target =
        drop.TargetStyle == psPages ? std::optional<int>(0) : along(drop.TargetStyle, drop.DropPos);
    if (!source || !target)
        return std::nullopt;
    const int to = std::max(*target, 0);
    // The dimension is inserted before its old entry goes, so a target one past the source is
    // the same place as the source.
    if (drop.SourceStyle == drop.TargetStyle && (to == *source || to == *source + 1))
        return std::nullopt;
    return std::pair{TDimSource{PivotPanelGroup(drop.SourceStyle), *source},
                     TDimTarget{PivotPanelGroup(drop.TargetStyle), to}};
}

int DimPanelHeight(int h, int lines) {
    if (h <= 0)
        h = 16;
    lines = std::max(lines, 1);
    return std::max(h, 18) + h * (lines - 1) + 2;
}

QStringList SplitPanelCaption(const QString& caption, int firstWidth, int otherWidth, int maxLines,
                              const ITextMeasurer& measurer) {
    QStringList lines;
    QString rest = caption.trimmed();
    while (!rest.isEmpty() && lines.size() < maxLines) {
        const int width = lines.isEmpty() ? firstWidth : otherWidth;
        if (measurer.TextWidth(rest) <= width) {
            lines << rest;
            break;
        }
        // The longest prefix that fits; widths grow with the prefix, so a binary search finds it.
        qsizetype lo = 0, hi = rest.size();
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (measurer.TextWidth(rest.left(mid)) <= width)
                lo = mid;
            else
                hi = mid - 1;
        }
        if (lo == 0)
            break;
        // A prefix that ends at a word's end keeps that word; otherwise the break goes after the
        // prefix's last blank, and a prefix without one cuts its word.
        qsizetype cut = lo;
        if (rest[lo] != QLatin1Char(' ')) {
            const qsizetype blank = rest.left(lo).lastIndexOf(QLatin1Char(' '));
            if (blank > 0)
                cut = blank + 1;
        }
        const QString line = rest.left(cut).trimmed();
        if (!line.isEmpty())
            lines << line;
        rest = rest.mid(cut).trimmed();
    }
    return lines;
}

bool DragStartAllowed(const QPoint& pos, const QSize& size) {
    const int x = pos.x(), y = pos.y(), w = size.width();
    const bool inRightColumn = x >= w - 18 && x <= w - 5;
    const bool inZone = inRightColumn && ((y >= 3 && y <= 16) || (y >= 21 && y <= 34));
    return !inZone;
}

std::vector<int> PackCornerButtons(const std::vector<bool>& visible) {
    std::vector<int> left(visible.size(), -1);
    int x = 3;
    for (size_t i = 0; i < visible.size(); ++i) {
        if (!visible[i])
            continue;
        left[i] = x;
        x += 20;
    }
    return left;
}

} // namespace kv
