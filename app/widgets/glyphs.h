#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QColor>
#include <QtGui/QPixmap>

namespace vk::widgets {

// The small stock glyphs of the shared widgets, drawn from vector images in
// one colour.
enum class Glyph {
    Plus,
    Place,
    Check,
    Bolt,
    Shield,
    CirclingArrows,
    Pause,  // a pause sign in a ring
    Stop,   // a stop sign in a ring
    Terminal,
    Sparkles,
    Code,
    // Files and chat.
    Folder,
    FolderOpen,
    File,
    Document,
    Gear,
    Image,
    Lock,
    Link,
    Reload,
    Board,
    Back,
    Eye,
    Error,  // an exclamation mark in a ring
    Info,   // an "i" in a ring
    ChevronRight,
    ChevronDown,
    Wrench,
    Send,
    // The project tree, the add-project dialog and the account panels.
    Branches,  // a git project
    Pin,
    PinFilled,
    Home,
    Commit,
    Cross,
    Search,
    SubfolderArrow,
    ManageAccounts,
    OpenInNew,
    // The session board and the settings screen.
    CloudOff,
};

// A vector image drawn at size x size logical pixels with every painted
// pixel in color (its alpha kept), so a one-colour logo takes the colour of
// the text around it.
QPixmap tintedSvg(const QByteArray& svg, int size, const QColor& color, qreal devicePixelRatio = 1.0);

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);

}  // namespace vk::widgets
