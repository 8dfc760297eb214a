#include <QtWidgets/QApplication>

#include "shell/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("velkaro"));
    QApplication::setApplicationName(QStringLiteral("velkaro"));
    vk::shell::MainWindow window;
    window.show();
    return app.exec();
}
