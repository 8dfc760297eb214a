#include "grid/grid_cell_metrics.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>

#include "theme/fonts.h"

namespace vk::grid {

QFont GridCellMetrics::fontFor(const std::optional<QString>& family, double fontSize, const QStringList& fallbacks) {
    const QString name = family && !family->isEmpty() ? *family : QStringLiteral("Menlo");
    return theme::terminalFont(name, fontSize, fallbacks);
}

GridCellMetrics GridCellMetrics::measure(const std::optional<QString>& family, double devicePixelRatio,
                                         double fontSize, double lineHeight, const QStringList& fallbacks) {
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QFontMetricsF fm(fontFor(family, fontSize, fallbacks));
    const double width = fm.horizontalAdvance(QString(20, QLatin1Char('M'))) / 20.0;
    const double height = fontSize * lineHeight;
    GridCellMetrics m;
    m.cellWidth = std::round(width * ratio) / ratio;
    m.cellHeight = std::round(height * ratio) / ratio;
    m.fontSize = fontSize;
    m.lineHeight = lineHeight;
    return m;
}

QSize GridCellMetrics::gridSizeFor(const QSizeF& area) const {
    const auto fit = [](double length, double cell) {
        if (!(cell > 0)) return 1;
        return static_cast<int>(std::clamp(std::floor(length / cell), 1.0, 1000.0));
    };
    return {fit(area.width(), cellWidth), fit(area.height(), cellHeight)};
}

}  // namespace vk::grid
