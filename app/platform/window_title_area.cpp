/*
 * Answers whether a point of the installed view lies where the window may zoom. handleMethodCall
 * reads the two coordinates, and canZoomAt hit-tests the view and walks up from the hit widget;
 * the first WindowTitleArea met decides. With no installed view the answer is false.
 */
#include "platform/window_title_area.h"

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

namespace vk::platform {
namespace {

// Becomes null by itself when the view is destroyed, so no dangling pointer is asked.
QPointer<QWidget>& installedView() {
    static QPointer<QWidget> view;
    return view;
}

std::optional<double> numberOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    default: return std::nullopt;
    }
}

}  // namespace

WindowTitleArea::WindowTitleArea(QWidget* child, bool canZoom, QWidget* parent)
    : QWidget(parent), child_(child), canZoom_(canZoom) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
}

void WindowTitleArea::initialize(QWidget* view) { installedView() = view; }

bool WindowTitleArea::canZoomAt(const QPointF& point, const QWidget* view) {
    if (!view || !view->isVisible()) return false;
    const QPoint p = point.toPoint();
    if (!view->rect().contains(p)) return false;
    const QWidget* hit = view->childAt(p);
    for (const QWidget* w = hit ? hit : view; w; w = w->parentWidget()) {
        if (const auto* area = dynamic_cast<const WindowTitleArea*>(w)) return area->canZoom();
        // Ends the walk at the view, so an area that encloses the view does not count.
        if (w == view) break;
    }
    return false;
}

ChannelReply WindowTitleArea::handleMethodCall(const QString& method, const QVariantMap& arguments) {
    if (method != QLatin1String(kCanZoomMethod)) return {};
    auto x = numberOf(arguments.value(QStringLiteral("x")));
    auto y = numberOf(arguments.value(QStringLiteral("y")));
    if (!x || !y) return {QVariant(), QStringLiteral("canZoom needs the numbers x and y")};
    return {QVariant(canZoomAt(QPointF(*x, *y), installedView().data())), std::nullopt};
}

}  // namespace vk::platform
