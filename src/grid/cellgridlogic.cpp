/*
 * Holds the grid's calculations as free functions that work only on their arguments and keep no
 * state. For heat maps, HeatFraction turns a value into a fraction and reports whether there is
 * one, and HeatColor turns that fraction into a colour. Cell classification, wrapping and width
 * fitting stand on their own.
 */
#include "grid/cellgridlogic.h"

#include <algorithm>
#include <cmath>

namespace kv {

TInternalGridCellType ClassifyGridCell(const TGridLayout& l, int leafColumns, int x, int y) {
    if (x < -999 || x >= leafColumns)
        return ctNone;
    // Widened before adding, so that large offsets cannot overflow an int.
    const int64_t firstCol = int64_t{l.DimsCol} + l.OffsetCol;
    const int64_t firstRow = int64_t{l.DimsRow} + l.OffsetRow;
    // With DimsCol 2 and OffsetCol 1, x = -1 is raw column 2, the last label column, and x = 0 is
    // raw column 3, the first data column.
    const int64_t c = x + firstCol;
    const int64_t r = y + firstRow;
    const bool labelColumn = c >= 0 && c < firstCol;
    if (c >= firstCol && r >= firstRow)
        return ctData;
    // Covers the sub-level rows between the column labels and the data; with OffsetRow 0 there are
    // none and the range is empty.
    if (l.DimsCol > 0 && r >= l.DimsRow && r <= firstRow - 1 && labelColumn)
        return ctRowCaption;
    if (l.DimsRow > 0 && r >= 0 && r < l.DimsRow && labelColumn)
        return ctColCaption;
    if (l.DimsCol > 0 && r >= firstRow && labelColumn)
        return ctRowLabel;
    if (l.DimsRow > 0 && c >= firstCol && r >= 0 && r < l.DimsRow)
        return ctColLabel;
    if (c >= firstCol && r == l.DimsRow)
        return ctColSumLabel;
    if (c >= firstCol && r == int64_t{l.DimsRow} + 1)
        return ctColFuncLabel;
    if (c >= firstCol && r == int64_t{l.DimsRow} + 2)
        return ctColSubFuncLabel;
    return ctNone;
}

QColor HeatColor(double x) {
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
    if (!(x >= 0))
        x = 0;
    x = std::min(x, 1.0);
    // For x = 0.25 the hue is 180 and the saturation (12 + 50) / 100 = 0.62. Then c and xx are
    // both 0.62 and m is 0.19, which gives red 48, green 207 and blue 207.
    const double h = std::nearbyint((1 - x) * 240);
    const double s = (std::trunc(x * 50) + 50) / 100;
    const double l = 0.5;
    const double c = (1 - std::fabs(2 * l - 1)) * s;
    const double hp = h / 60;
    const double xx = c * (1 - std::fabs(std::fmod(hp, 2) - 1));
    double r = 0, g = 0, b = 0;
    if (hp < 1) {
        r = c, g = xx;
    } else if (hp < 2) {
        r = xx, g = c;
    } else if (hp < 3) {
        g = c, b = xx;
    } else if (hp < 4) {
        g = xx, b = c;
    } else if (hp < 5) {
        r = xx, b = c;
    } else {
        r = c, b = xx;
    }
    const double m = l - c / 2;
    auto channel = [](double v) {
        return static_cast<int>(std::clamp(std::nearbyint(v * 255), 0.0, 255.0));
    };
    return QColor(channel(r + m), channel(g + m), channel(b + m));
}

bool HeatFraction(double value, double mi, double ma, TkvcColorSchema schema, double& x) {
    // The negated test also refuses an empty range, which would divide by zero below.
    if (!std::isfinite(value) || !std::isfinite(mi) || !std::isfinite(ma) || !(ma > mi))
        return false;
    x = schema == kvcHighestIsHot ? (value - mi) / (ma - mi) : (ma - value) / (ma - mi);
    // Finite inputs can still overflow when subtracted, so the result is checked too. A value
    // outside the range gives a fraction outside 0..1, which HeatColor limits.
    return std::isfinite(x);
}

QColor MeanColor(const QColor& a, const QColor& b) {
    // The division drops the half: 255 and 0 give 127. Alpha is not carried over.
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

QColor ScaleColor(const QColor& c, double factor) {
    // The cast cuts off the fraction, so 101 at a factor of 0.5 becomes 50.
    auto scale = [factor](int v) { return static_cast<int>(std::clamp(v * factor, 0.0, 255.0)); };
    return QColor(scale(c.red()), scale(c.green()), scale(c.blue()));
}

QStringList WrapText(const QString& text, int width, const ITextMeasurer& measurer) {
    QStringList lines;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto fits = [&](const QString& s) { return measurer.TextWidth(s) < width; };
    QString line;
    for (QString word : words) {
        while (!word.isEmpty()) {
            if (fits(word)) {
                if (line.isEmpty()) {
                    line = word;
                    break;
                }
                const QString joined = line + QLatin1Char(' ') + word;
                if (fits(joined)) {
                    line = joined;
                    break;
                }
                // The full line is stored and the same word tried again; with the line now empty,
                // it starts the next one.
                lines << line;
                line.clear();
                continue;
            }
            if (!line.isEmpty()) {
                lines << line;
                line.clear();
            }
            int n = 0;
            // With 10-pixel characters and a width of 50, four characters fit, so "abcdefghij" is
            // cut into "abcd" and "efgh". The remaining "ij" goes round the loop again and may
            // share its line with the next word.
            while (n < word.size() && fits(word.left(n + 1)))
                ++n;
            // Without this exit the word would never get shorter and the loop would not end.
            if (n == 0)
                return lines;
            lines << word.left(n);
            word = word.mid(n);
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

std::vector<int> FitFixedColumnWidths(int controlWidth, std::vector<int> widths) {
    int64_t sum = 0;
    for (int w : widths)
        sum += w;
    if (sum <= 0 || controlWidth <= 0)
        return widths;
    // A control of 400 allows 300, so widths of 300 and 100 become 225 and 75. The lower limit of
    // 6 for each column can push the sum slightly above this bound.
    const int64_t most = int64_t{controlWidth} * 3 / 4;
    const int64_t least = controlWidth / 50;
    if (sum > most) {
        for (int& w : widths)
            if (w > 5)
                w = static_cast<int>(std::max<int64_t>(most * w / sum, 6));
    } else if (least > 0 && sum < least) {
        // Columns of width 0 are left alone, so a hidden one does not reappear.
        for (int& w : widths)
            if (w > 0)
                w = static_cast<int>(std::max<int64_t>(least * w / sum, 5));
    }
    return widths;
}

int ClampColumnWidth(int64_t width) {
    return static_cast<int>(std::clamp<int64_t>(width, 0, 32767));
}

} // namespace kv
