#include "export/exporttypes.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cmath>

namespace kv {

TkvFont SystemDefaultFont() {
    TkvFont f;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        f.Font = QGuiApplication::font();
    // Without a GUI application Qt knows no face and no size.
    if (f.Font.family().isEmpty())
        f.Font.setFamily(QStringLiteral("Arial"));
    if (f.Font.pointSizeF() <= 0)
        f.Font.setPointSize(12);
    return f;
}

namespace {

double toInches(double value, TMeasureUnits from) {
    switch (from) {
    case muMM:
        return value / 25.4;
    case muInch:
        return value;
    case muDot:
        return value / 72;
    }
    return value;
}

} // namespace

double ConvertUnits(double value, TMeasureUnits from, TMeasureUnits to) {
    if (from == to)
        return value;
    // The same products as the conversion table, so that mm -> dot is v / 25.4 * 72.
    if (from == muMM && to == muInch)
        return value / 25.4;
    if (from == muMM && to == muDot)
        return value / 25.4 * 72;
    if (from == muInch && to == muMM)
        return value * 25.4;
    if (from == muInch && to == muDot)
        return value * 72;
    if (from == muDot && to == muMM)
        return value / 72 * 25.4;
    return toInches(value, from);
}

double RoundTo2(double x) {
    // Halves go to the even neighbour, as every rounding of this program does.
    return std::nearbyint(x * 100) / 100;
}

QString ColorText(const QColor& color) {
    if (!color.isValid())
        return QStringLiteral("000000");
    return QStringLiteral("%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace kv
