#pragma once

#include <functional>

class QWidget;

namespace vk::shell {

// The seam between the window shell and the client library. At set-up the
// main window calls its RootFactory once, with itself as the parent, and
// hosts the widget it returns as the client's view (its central widget,
// owned by the window). A factory is the client's entry: it runs the
// client's start-up and must call platform::WindowTitleArea::initialize with
// the root it returns, so that the title-bar channel answers against it.
using RootFactory = std::function<QWidget*(QWidget* parent)>;

// The root that the velkaro program hosts.
QWidget* createRootWidget(QWidget* parent);

}  // namespace vk::shell
