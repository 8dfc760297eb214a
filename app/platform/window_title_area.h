#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

class QPointF;

namespace vk::platform {

// The channel over which the window shell asks the client where a
// double-click on the client's own title bar may zoom the window. It is an
// in-process call: the shell calls WindowTitleArea::handleMethodCall with a
// method name and its arguments.
//
//   channel  "velkaro/window_title_bar"
//   method   "canZoom", arguments {"x": number, "y": number}: the point in
//            logical pixels from the top-left corner of the client's view.
//   result   a bool: the flag of the innermost WindowTitleArea under the
//            point; false outside every area, and before the view is shown.
//   other    methods are answered with a null result, not an error;
//            arguments without a number for x or y with an error.
inline constexpr char kWindowTitleBarChannel[] = "velkaro/window_title_bar";
inline constexpr char kCanZoomMethod[] = "canZoom";

struct ChannelReply {
    QVariant result;               // a bool, or null for an unknown method
    std::optional<QString> error;  // instead of a result: the arguments were unusable
};

// Marks its box as a part of the title bar where a double-click zooms the
// window (canZoom true) or does not (false). It holds its child in a layout
// with no margins and answers hits over its whole box, also where the child
// paints nothing; an area nested in another decides for its own box.
class WindowTitleArea : public QWidget {
public:
    WindowTitleArea(QWidget* child, bool canZoom, QWidget* parent = nullptr);

    bool canZoom() const { return canZoom_; }
    void setCanZoom(bool canZoom) { canZoom_ = canZoom; }
    QWidget* child() const { return child_; }

    // The app's entry calls this once, before the window shows, with the
    // view the shell's points are measured in.
    static void initialize(QWidget* view);
    // The hit test: the widget under the point, as a mouse click would find
    // it, then outwards to the first area.
    static bool canZoomAt(const QPointF& point, const QWidget* view);
    // The channel's handler (see above), against the initialised view.
    static ChannelReply handleMethodCall(const QString& method, const QVariantMap& arguments);

private:
    QWidget* child_;
    bool canZoom_;
};

}  // namespace vk::platform
