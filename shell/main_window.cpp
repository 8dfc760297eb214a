#include "shell/main_window.h"

#include <QtWidgets/QWidget>

namespace vk::shell {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("velkaro"));
    setCentralWidget(new QWidget(this));
    resize(1200, 800);
}

}  // namespace vk::shell
