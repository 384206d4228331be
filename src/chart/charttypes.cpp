/*
 * Converts between the chart's 32-bit colours and QColor, computes heat colours, and formats the
 * numbers for marks and legends. The functions share no state, and they answer unusual input with
 * an invalid colour, clNone or the coldest heat colour.
 */
#include "chart/charttypes.h"

#include "foundation/format.h"

#include <algorithm>
#include <cmath>

namespace kv {

QColor ToQColor(TColor color) {
    // The mask catches the sentinels and every other value with a high byte set.
    if (color == clNone || color == clDefault || (color & 0xFF000000u) != 0)
        return QColor();
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

TColor FromQColor(const QColor& color) {
    // Both sentinels come back from a round trip as clNone; alpha is dropped.
    if (!color.isValid())
        return clNone;
    return TColor(color.red()) | (TColor(color.green()) << 8) | (TColor(color.blue()) << 16);
}

namespace {

int channel(double v) {
    return static_cast<int>(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255.0));
}

} // namespace

TColor HeatColor(double x) {
    // NaN would pass through the clamp; infinities also take the cold end.
    if (!std::isfinite(x))
        x = 0;
    x = std::clamp(x, 0.0, 1.0);
    // X = 0.5 gives hue 125 and saturation 75 %, hence red 32, green 223, blue 48.
    const double hue = std::nearbyint((1.0 - x) * 250.0);
    const double saturation = (std::trunc(50.0 * x) + 50.0) / 100.0;
    const double lightness = 0.5;
    // HSL to RGB: chroma, the second-largest component and the lightness match.
    const double c = (1.0 - std::fabs(2.0 * lightness - 1.0)) * saturation;
    const double h = hue / 60.0;
    const double x2 = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    if (h < 1) {
        r = c;
        g = x2;
    } else if (h < 2) {
        r = x2;
        g = c;
    } else if (h < 3) {
        g = c;
        b = x2;
    } else if (h < 4) {
        g = x2;
        b = c;
    } else if (h < 5) {
        r = x2;
        b = c;
    } else {
        r = c;
        b = x2;
    }
    const double m = lightness - c / 2.0;
    return TColor(channel(r + m)) | (TColor(channel(g + m)) << 8) | (TColor(channel(b + m)) << 16);
}

QString FormatChartValue(double value) {
    return FormatFloat(QStringLiteral("#,##0.###"), value);
}

QString FormatChartPercent(double percent) {
    return FormatFloat(QStringLiteral("0.00"), percent) + QStringLiteral(" %");
}

} // namespace kv
