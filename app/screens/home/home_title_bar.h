#pragma once

#include <functional>

#include <QtWidgets/QWidget>

class QLabel;
class QToolButton;

namespace vk::widgets {
class ElidedLabel;
}

namespace vk::screens {

// The home window's title bar, 34 pixels high: Back, Forward, the title,
// the run profile's badge, the two side-pane toggles and Settings. A
// double-click on the title, the badge or free space zooms the window; one
// on a button does not.
class HomeTitleBar : public QWidget {
public:
    struct Actions {
        std::function<void()> back, forward, toggleLeft, toggleExplorer, settings;
    };

    explicit HomeTitleBar(Actions actions, QWidget* parent = nullptr);

    // Everything it shows, in the language of the process-wide catalogue.
    void showState(const QString& title, bool canGoBack, bool canGoForward, bool leftShown, bool explorerShown);

    QString titleText() const;
    QToolButton* backButton() const { return back_; }
    QToolButton* forwardButton() const { return forward_; }
    QToolButton* leftToggle() const { return leftToggle_; }
    QToolButton* explorerToggle() const { return explorerToggle_; }
    QToolButton* settingsButton() const { return settings_; }
    // The run profile's badge, or nullptr when none shows.
    QLabel* badge() const { return badge_; }
    QWidget* titleLabel() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    Actions actions_;
    QToolButton* back_;
    QToolButton* forward_;
    widgets::ElidedLabel* title_;
    QLabel* badge_ = nullptr;
    QToolButton* leftToggle_;
    QToolButton* explorerToggle_;
    QToolButton* settings_;
    bool leftShown_ = true;
    bool explorerShown_ = true;
};

// The short upright line between groups of a bar (1 by 16 pixels).
QWidget* barDivider(QWidget* parent = nullptr);

}  // namespace vk::screens
