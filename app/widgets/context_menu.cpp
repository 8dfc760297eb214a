/*
 * Builds a popup menu from a list of labelled callbacks and shows it without blocking the caller.
 * The style sheet is composed from the UI theme's scheme each time a menu is opened, so a menu
 * keeps the colours it opened with. Choosing an entry leads from the action's signal to a
 * zero-length timer, and the callback runs from that timer.
 */
#include "widgets/context_menu.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtWidgets/QMenu>

#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

// The alpha is written too, as the hover colour needs it: 0.08 becomes the leading 14 in
// #14rrggbb.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// The text colour at 16 % opacity, blended onto the background.
QColor borderOn(QColor background, QColor text) {
    const double a = 0.16;
    // With a background channel of 1.0 and a text channel of 0.0 the result is 0.84. It is opaque,
    // since no alpha is passed.
    return QColor::fromRgbF(static_cast<float>(background.redF() * (1 - a) + text.redF() * a),
                            static_cast<float>(background.greenF() * (1 - a) + text.greenF() * a),
                            static_cast<float>(background.blueF() * (1 - a) + text.blueF() * a));
}

QString menuStyle() {
    const theme::ColorScheme& s = uiTheme().scheme;
    const QColor background = QColor::fromRgba(s.surfaceContainerHigh);
    const QColor text = QColor::fromRgba(s.onSurface);
    QColor hover = text;
    hover.setAlphaF(0.08f);
    // Vertical padding 4 around 18 pixels of content: 26-pixel entries.
    return QStringLiteral("QMenu{background-color:%1;border:1px solid %2;border-radius:4px;padding:0;}"
                          "QMenu::item{color:%3;padding:4px 8px;min-height:18px;font-size:12px;}"
                          "QMenu::item:selected{background-color:%4;}"
                          "QMenu::item:disabled{color:%5;}")
        .arg(css(background), css(borderOn(background, text)), css(text), css(hover),
             css(QColor::fromRgba(s.onSurfaceVariant)));
}

}  // namespace

QMenu* showContextActions(QWidget* context, const QPoint& globalPos, const QList<ContextMenuAction>& actions) {
    auto* menu = new QMenu(context);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(menuStyle());
    QPointer<QWidget> guard(context);
    for (const ContextMenuAction& entry : actions) {
        QAction* action = menu->addAction(entry.label);
        // An empty std::function would throw when called, so such an entry is never connected.
        if (!entry.action) {
            action->setEnabled(false);
            continue;
        }
        // The callback is copied, because the list may be gone by the time an entry is chosen.
        QObject::connect(action, &QAction::triggered, menu, [guard, run = entry.action] {
            // After the menu has closed, on a later turn of the loop.
            QTimer::singleShot(0, guard.data(), [guard, run] {
                if (guard && guard->isVisible()) run();
            });
        });
    }
    menu->popup(globalPos);
    return menu;
}

}  // namespace vk::widgets
