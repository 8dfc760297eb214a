#pragma once

#include <functional>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "net/conn_state.h"
#include "panes/pane_icons.h"

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace vk::widgets {
class StatusChip;
}

namespace vk::panes {

// The one-row header of a terminal pane, 34 pixels high: the pane's label
// (strong while the pane has its tab's focus), the status text in the error
// colour cut with an ellipsis, the pane's tool buttons, the connection chip,
// and a close button when the pane can be closed. Its texts follow a
// language change and its colours a change of the application's theme.
class PaneHeader : public QWidget {
public:
    static constexpr int kHeight = 34;

    PaneHeader(const QString& label, std::function<void()> onClose, QWidget* parent = nullptr);

    // The label and the close button follow the pane (a pane that joins or
    // leaves a split keeps its header): an empty label takes no room, and
    // without onClose there is no close button.
    void setLabel(const QString& label);
    void setOnClose(std::function<void()> onClose);
    QString label() const;
    void setFocused(bool focused);
    void setStatus(const QString& text);
    void setState(net::ConnState state);
    // A tool button before the connection chip; its tooltip is asked for
    // again on every language change.
    QToolButton* addTool(PaneIcon icon, std::function<QString()> toolTip, std::function<void()> clicked);
    void setToolIcon(QToolButton* tool, PaneIcon icon);
    // The tools of every terminal pane: the search toggle and the copy
    // button. The toggle opens the search or, while it is shown
    // (setSearchShown), closes it.
    void addTerminalTools(std::function<void()> openSearch, std::function<void()> closeSearch,
                          std::function<void()> copy);
    void setSearchShown(bool open);
    QToolButton* searchToggle() const { return searchToggle_; }

    // The status as kept: cut and without reordering characters.
    QString status() const;
    // The status as drawn at the current width.
    QString shownStatus() const;
    const widgets::StatusChip* chip() const { return chip_; }
    // The close button, or nullptr while there is none.
    QToolButton* closeButton() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void restyle();

    QHBoxLayout* row_;
    QLabel* label_;
    QWidget* status_;
    widgets::StatusChip* chip_;
    QToolButton* close_ = nullptr;
    std::function<void()> onClose_;
    int toolCount_ = 0;
    QToolButton* searchToggle_ = nullptr;
    bool searchShown_ = false;
    bool focused_ = false;
    struct Tool {
        QToolButton* button;
        PaneIcon icon;
        std::function<QString()> toolTip;
    };
    std::vector<Tool> tools_;
};

// The width of the short messages floating over the bottom of a pane.
inline constexpr int kPaneToastWidth = 260;

}  // namespace vk::panes
