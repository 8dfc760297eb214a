#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>

namespace vk::terminal::view {

// What one piece of terminal text is drawn with.
struct TextStyle {
    QFont font;
    QColor color;            // invalid: none given
    QColor backgroundColor;  // invalid: none
    double lineHeight = 1.0;  // multiplier of the font size
};

struct TextStyleOptions {
    QColor color;
    QColor backgroundColor;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// The font settings of a terminal view.
struct TerminalStyle {
    double fontSize = 13.0;  // logical pixels
    double height = 1.2;     // line-height multiplier
    QString fontFamily;
    // Tried in order for characters the family lacks; the platform's
    // monospace and CJK families always follow.
    QStringList fontFamilyFallback;

    // The font at the style's size times `textScale`.
    TextStyle toTextStyle(const TextStyleOptions& options = {}, double textScale = 1.0) const;

    friend bool operator==(const TerminalStyle&, const TerminalStyle&) = default;
};

}  // namespace vk::terminal::view
