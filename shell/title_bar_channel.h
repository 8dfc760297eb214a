#pragma once

#include <functional>

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include "platform/window_title_area.h"

namespace vk::shell {

// The shell's end of the title-bar channel (platform::kWindowTitleBarChannel):
// it only asks; the client answers (platform::WindowTitleArea::
// handleMethodCall, against the view its entry installed). Both ends live in
// this process, so a call is a function call and its answer comes at once.
class TitleBarChannel {
public:
    using Handler = std::function<platform::ChannelReply(const QString& method, const QVariantMap& arguments)>;

    // The client's handler unless a test puts another in its place.
    explicit TitleBarChannel(Handler handler = &platform::WindowTitleArea::handleMethodCall);

    // Whether the client says a double-click at the point (in the client's
    // view, from its top-left corner) zooms the window: only a bool true
    // does; false, null, another type or an error do not.
    bool canZoom(const QPointF& point) const;

private:
    Handler handler_;
};

// The band at the top of the client's view in which a double-click may zoom:
// the top topBarHeight points (the edge included), from the room left for the
// window's own buttons to the right edge.
bool inZoomBand(const QPointF& point, const QSizeF& viewSize);

}  // namespace vk::shell
