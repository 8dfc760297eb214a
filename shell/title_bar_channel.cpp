/*
 * Asks the client's handler whether a double-click may zoom, and separately tests by position
 * alone whether a point lies in the zoom band.
 */
#include "shell/title_bar_channel.h"

#include "shell/main_window.h"
#include "theme/title_bar_metrics.h"

namespace vk::shell {

TitleBarChannel::TitleBarChannel(Handler handler) : handler_(std::move(handler)) {}

bool TitleBarChannel::canZoom(const QPointF& point) const {
    if (!handler_) return false;
    const platform::ChannelReply reply = handler_(QString::fromLatin1(platform::kCanZoomMethod),
                                                  {{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}});
    if (reply.error) return false;
    // The type is checked first because toBool() also converts other types, such as a nonzero
    // number, to true.
    return reply.result.typeId() == QMetaType::Bool && reply.result.toBool();
}

bool inZoomBand(const QPointF& point, const QSizeF& viewSize) {
    return point.y() >= 0 && point.y() <= MainWindow::topBarHeight && point.x() >= theme::kWindowButtonRoom &&
           point.x() < viewSize.width();
}

}  // namespace vk::shell
