#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QFont;

// Terminal fonts. Stored family names stay as the user chose them (a macOS
// name such as "Menlo" too); every list ends in the platform's installed
// monospace and CJK families, and the first installed family of a list is
// always a fixed-pitch one, so that a proportional CJK family that happens
// to be installed (Noto Sans CJK on most Linux desktops) only draws the
// characters the fixed-pitch family lacks.
namespace vk::theme {

// The family a terminal asks for when the settings name none.
QString defaultTerminalFamily();
// The families tried for characters the terminal family lacks (Japanese),
// the platform's fall-backs after them.
QStringList terminalFallbackFamilies();

// Linux: "DejaVu Sans Mono", "IPAGothic". macOS: none (its own families serve).
QStringList platformFallbackFamilies();

// The families followed by each platform fall-back not already among them.
QStringList withPlatformFallbacks(QStringList families);

// The family (when non-empty), the fall-backs, then the platform's families;
// when the first of them that is installed is not fixed-pitch, the first
// installed fixed-pitch family of the list (else the platform's monospace
// font) goes in front.
QStringList terminalFamilies(const QString& family, const QStringList& fallbacks = {});

// A fixed-pitch font over terminalFamilies, at a size in pixels.
QFont terminalFont(const QString& family, double pixelSize, const QStringList& fallbacks = {});

// The installed fixed-pitch families that draw Latin text, by name; aliases
// such as "Monospace" are left out.
QStringList installedFixedPitchFamilies();

}  // namespace vk::theme
