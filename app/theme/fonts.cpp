#include "theme/fonts.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>

namespace vk::theme {
namespace {

bool installedFixedPitch(const QString& family) {
    return QFontDatabase::hasFamily(family) && QFontDatabase::isFixedPitch(family) &&
           QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin);
}

// The family the platform draws monospace text with, when it is fixed-pitch.
QString platformMonospace() {
    const QString family = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    return installedFixedPitch(family) ? family : QString();
}

// The family that draws Latin text for `families`: the first installed one
// when it is fixed-pitch, else the first installed fixed-pitch one, else the
// platform's monospace font, else any installed fixed-pitch font.
QString latinFamily(const QStringList& families) {
    bool firstInstalled = true;
    for (const QString& f : families) {
        if (!QFontDatabase::hasFamily(f)) continue;
        if (installedFixedPitch(f)) return firstInstalled ? QString() : f;
        firstInstalled = false;
    }
    if (firstInstalled) return {};  // nothing installed: the style hint decides
    if (QString mono = platformMonospace(); !mono.isEmpty()) return mono;
    const QStringList any = installedFixedPitchFamilies();
    return any.isEmpty() ? QString() : any.front();
}

}  // namespace

QString defaultTerminalFamily() { return QStringLiteral("Menlo"); }

QStringList terminalFallbackFamilies() {
    return withPlatformFallbacks({QStringLiteral("Hiragino Sans"), QStringLiteral("Noto Sans CJK JP"),
                                  QStringLiteral("Noto Sans JP"), QStringLiteral("Yu Gothic"),
                                  QStringLiteral("Meiryo")});
}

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
    families = withPlatformFallbacks(families);
    if (const QString latin = latinFamily(families); !latin.isEmpty()) {
        families.removeAll(latin);
        families.prepend(latin);
    }
    return families;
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

QStringList installedFixedPitchFamilies() {
    QStringList families;
    for (const QString& f : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(f) || !installedFixedPitch(f)) continue;
        // An alias resolves to another family.
        if (QFontInfo(QFont(f)).family().compare(f, Qt::CaseInsensitive) != 0) continue;
        families.append(f);
    }
    return families;
}

}  // namespace vk::theme
