#pragma once

#include <QtWidgets/QMainWindow>

namespace vk::shell {

// The program's one window; the client's screens go into it.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace vk::shell
