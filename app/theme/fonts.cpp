#include "theme/fonts.h"

#include <QtGui/QFont>

namespace vk::theme {

QStringList platformFallbackFamilies() {
#if defined(__APPLE__)
    return {};
#else
    return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("IPAGothic")};
#endif
}

QStringList withPlatformFallbacks(QStringList families) {
    for (const QString& f : platformFallbackFamilies())
        if (!families.contains(f, Qt::CaseInsensitive)) families.append(f);
    return families;
}

QStringList terminalFamilies(const QString& family, const QStringList& fallbacks) {
    QStringList families;
    if (!family.isEmpty()) families.append(family);
    for (const QString& f : fallbacks)
        if (!families.contains(f, Qt::CaseInsensitive)) families.append(f);
    return withPlatformFallbacks(families);
}

QFont terminalFont(const QString& family, double pixelSize, const QStringList& fallbacks) {
    QFont font;
    font.setFamilies(terminalFamilies(family, fallbacks));
    // Qt tries the families in order and, should none be installed, asks the
    // system for a fixed-pitch one.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}

}  // namespace vk::theme
