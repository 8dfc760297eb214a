#pragma once

#include <optional>

#include <QtWidgets/QWidget>

class QLabel;

namespace vk::widgets {

// The head of a menu: a title at size 13, semibold, and below it a detail
// line at size 11, either a path in the monospace family in the muted text
// colour or, when there is none, a warning in the error colour.
class MenuHeader : public QWidget {
public:
    MenuHeader(const QString& title, QWidget* parent = nullptr);

    // The path, or the warning shown when there is none.
    void setDetail(const std::optional<QString>& path, const QString& warning);

    QString title() const;
    QString detail() const;
    QColor detailColor() const;

private:
    QLabel* title_;
    QLabel* detail_;
};

}  // namespace vk::widgets
