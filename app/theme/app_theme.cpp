/*
 * Turns an AppPalette into the complete look of the application and installs it. buildTheme is
 * pure derivation: it fills the colour scheme, text styles, Qt palette and style sheet from the
 * one palette. applyTo then pushes the Qt forms onto the application and can be called again for
 * each change of theme, since the tooltip style is installed only the first time.
 */
#include "theme/app_theme.h"

#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProxyStyle>

namespace vk::theme {
namespace {

// Alpha is written on the 0 to 255 scale: 0xFF0E639C becomes rgba(14,99,156,255).
QString css(QRgb c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c));
}

// Hover and press overlay of buttons: the text colour at 8 % opacity.
QRgb overlay(QRgb text) { return qRgba(qRed(text), qGreen(text), qBlue(text), 20); }

QPalette paletteFor(const AppPalette& p) {
    QPalette q;
    auto set = [&q](QPalette::ColorRole role, QRgb c) { q.setColor(QPalette::All, role, QColor::fromRgba(c)); };
    set(QPalette::Window, p.surface);
    set(QPalette::WindowText, p.text);
    set(QPalette::Base, p.surface);
    set(QPalette::AlternateBase, p.lowSurface);
    set(QPalette::Text, p.text);
    set(QPalette::PlaceholderText, p.mutedText);
    set(QPalette::Button, p.raisedSurface);
    set(QPalette::ButtonText, p.text);
    set(QPalette::BrightText, p.onError);
    set(QPalette::Highlight, p.accent);
    set(QPalette::HighlightedText, p.onAccent);
    set(QPalette::ToolTipBase, p.text);
    set(QPalette::ToolTipText, p.surface);
    set(QPalette::Link, p.accent);
    set(QPalette::LinkVisited, p.accent);
    // The bevel shades all take the border colour, so styles that draw raised or sunken edges from
    // them show flat lines.
    for (auto role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow})
        set(role, p.border);
    // Must follow the calls above, which write every colour group and would overwrite the disabled
    // colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        q.setColor(QPalette::Disabled, role, QColor::fromRgba(p.mutedText));
    return q;
}

// Rule order matters: where selectors are equally specific, the later rule wins.
QString styleSheetFor(const AppPalette& p) {
    const QString text = css(p.text), over = css(overlay(p.text));
    QString s;
    s += QStringLiteral("QToolTip{color:%1;background-color:%2;border:none;padding:4px 8px;font-size:11px;}")
             .arg(css(p.surface), text);
    // Vertical padding 4 around a content box of 18 gives the 26-pixel control.
    s += QStringLiteral("QPushButton{color:%1;background-color:transparent;border:none;border-radius:2px;"
                        "padding:4px 12px;min-height:18px;font-size:12px;}")
             .arg(text);
    s += QStringLiteral("QPushButton:hover,QPushButton:pressed{background-color:%1;}").arg(over);
    // As specific as the hover rule and placed after it, so a filled button keeps its background
    // while hovered or pressed. It matches widgets whose dynamic property "filled" is true.
    s += QStringLiteral("QPushButton[filled=\"true\"]{background-color:%1;color:%2;}")
             .arg(css(p.filledButton), css(p.onFilledButton));
    // Comes after the filled rule so that a disabled filled button also gets the muted text
    // colour.
    s += QStringLiteral("QPushButton:disabled{color:%1;}").arg(css(p.mutedText));
    s += QStringLiteral("QToolButton{border:none;border-radius:2px;padding:4px;min-width:18px;min-height:18px;}"
                        "QToolButton:hover,QToolButton:pressed{background-color:%1;}")
             .arg(over);
    // Padding 8 twice, a content box of 10 and a border of 1 twice make 28 pixels, the value of
    // kFieldMinHeight.
    s += QStringLiteral("QLineEdit,QPlainTextEdit,QComboBox,QSpinBox,QDoubleSpinBox{background-color:%1;color:%2;"
                        "border:1px solid %3;border-radius:2px;padding:8px 12px;min-height:10px;font-size:12px;}")
             .arg(css(p.raisedSurface), text, css(p.border));
    s += QStringLiteral("QLineEdit:focus,QPlainTextEdit:focus,QComboBox:focus,QSpinBox:focus,QDoubleSpinBox:focus"
                        "{border-color:%1;}")
             .arg(css(p.accent));
    s += QStringLiteral("QLineEdit:disabled,QPlainTextEdit:disabled,QComboBox:disabled{border-color:transparent;"
                        "color:%1;}")
             .arg(css(p.mutedText));
    // The border around the menu is separate from its entries, which reach 26 pixels as 4 + 18 +
    // 4.
    s += QStringLiteral("QMenu{background-color:%1;color:%2;border:1px solid %3;}"
                        "QMenu::item{padding:4px 12px;min-height:18px;}"
                        "QMenu::item:selected{background-color:%4;}")
             .arg(css(p.highestSurface), text, css(p.border), over);
    s += QStringLiteral("QTabBar::tab{font-size:12px;}");
    return s;
}

// The one style hint the palette and the style sheet cannot carry.
class ToolTipDelayStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Every other hint goes on to the base style, so nothing else about the platform's behaviour
    // changes.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return AppTheme::kToolTipDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

// A QFont has no place for the colour or the line height; callers must take those from the
// TextStyle itself.
QFont TextStyle::font() const {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

AppTheme buildTheme(const AppPalette& p) {
    AppTheme t;
    t.scheme = p.toScheme();
    t.status = p.status;
    auto style = [&p](int size, int weight) { return TextStyle{size, weight, p.text, 1.4}; };
    // Filled by position, so the order must match TextTheme's members: titles, bodies, labels,
    // each from large to small. The fifth entry, 12 pixels at weight 400, is bodyMedium, which
    // applyTo makes the application font.
    t.text = {style(16, 600), style(14, 600), style(13, 600), style(13, 400), style(12, 400),
              style(11, 400), style(12, 400), style(11, 400), style(10, 400)};
    t.palette = paletteFor(p);
    t.styleSheet = styleSheetFor(p);
    return t;
}

void AppTheme::applyTo(QApplication& app) const {
    // With a style sheet set, app.style() is the sheet's wrapper: remember the
    // installation on the application instead.
    const char* installed = "vkToolTipDelayStyle";
    if (!app.property(installed).toBool()) {
        // The application takes ownership of the style.
        app.setStyle(new ToolTipDelayStyle);
        app.setProperty(installed, true);
    }
    app.setPalette(palette);
    app.setFont(text.bodyMedium.font());
    app.setStyleSheet(styleSheet);
}

}  // namespace vk::theme
