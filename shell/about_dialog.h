#pragma once

#include <QtWidgets/QDialog>

namespace vk::shell {

// The application menu's "About" box: the program's name and every licence
// text the app lists, each under its name. Qt has no page of its own for
// them.
class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // The licence texts as shown, in order.
    QStringList shownTexts() const;
};

}  // namespace vk::shell
