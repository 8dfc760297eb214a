#include "shell/root_widget.h"

#include <QtWidgets/QWidget>

#include "platform/window_title_area.h"

namespace vk::shell {

// Until the client's entry (its root state with the home window) is built,
// the program hosts an empty view; that entry takes this function's place.
QWidget* createRootWidget(QWidget* parent) {
    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("placeholderRoot"));
    platform::WindowTitleArea::initialize(root);
    return root;
}

}  // namespace vk::shell
