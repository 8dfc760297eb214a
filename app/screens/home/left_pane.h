#pragma once

#include <functional>

#include <QtWidgets/QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vk::screens {

// The home window's left pane: the session board, or the "Projects" header
// (with "Add project" and the way to the board) over the project tree. It
// holds what the home window gives it.
class LeftPane : public QWidget {
public:
    struct Actions {
        std::function<void()> addProject;
        std::function<void()> openBoard;
    };

    explicit LeftPane(Actions actions, QWidget* parent = nullptr);

    // Shows content (taking it) under the projects header, or alone; the
    // content shown before is handed back to the caller (or nullptr).
    QWidget* setContent(QWidget* content, bool withHeader);
    QWidget* content() const { return content_; }

    QWidget* header() const { return header_; }
    QString headerTitle() const;
    QToolButton* addProjectButton() const { return addProject_; }
    QToolButton* boardButton() const { return board_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    Actions actions_;
    QVBoxLayout* layout_;
    QWidget* header_;
    QLabel* title_;
    QToolButton* addProject_;
    QToolButton* board_;
    QWidget* content_ = nullptr;
};

}  // namespace vk::screens
