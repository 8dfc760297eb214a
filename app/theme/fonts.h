#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QFont;

// Terminal fonts. Stored family names stay as the user chose them (a macOS
// name such as "Menlo" too); every list ends in the platform's installed
// monospace and CJK families, so a missing family never falls back to a
// proportional font and Japanese text always has glyphs.
namespace vk::theme {

// Linux: "DejaVu Sans Mono", "IPAGothic". macOS: none (its own families serve).
QStringList platformFallbackFamilies();

// The families followed by each platform fall-back not already among them.
QStringList withPlatformFallbacks(QStringList families);

// The family (when non-empty), the fall-backs, then the platform's families.
QStringList terminalFamilies(const QString& family, const QStringList& fallbacks = {});

// A fixed-pitch font over terminalFamilies, at a size in pixels.
QFont terminalFont(const QString& family, double pixelSize, const QStringList& fallbacks = {});

}  // namespace vk::theme
