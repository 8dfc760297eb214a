#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include "screens/home/chat_switch.h"
#include "screens/home/session_tab.h"
#include "widgets/new_session_button.h"

class QHBoxLayout;
class QScrollArea;
class QToolButton;

namespace vk::widgets {
class ElidedLabel;
}

namespace vk::screens {

// One tab's chip: its label and a close button. The active chip is bold on
// the surface colour, underlined in the primary colour; the others plain
// and dimmer.
class TabChip : public QWidget {
public:
    TabChip(TabPtr tab, std::function<void(const TabPtr&)> click, std::function<void(const TabPtr&)> close,
            std::function<void(const TabPtr&, const QPoint&)> menu, QWidget* parent = nullptr);

    const TabPtr& tab() const { return tab_; }
    void showState(const QString& label, bool active);
    QString label() const;
    bool isActiveChip() const { return active_; }
    QToolButton* closeButton() const { return close_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TabPtr tab_;
    std::function<void(const TabPtr&)> click_;
    std::function<void(const TabPtr&, const QPoint&)> menu_;
    widgets::ElidedLabel* label_;
    QToolButton* close_;
    bool active_ = false;
};

// The bar above the tab area: the chips of the current workspace's tabs and
// the new-session button in a row that scrolls sideways, the terminal/chat
// switch, and the two split buttons.
class HomeTabBar : public QWidget {
public:
    struct Actions {
        std::function<void(const TabPtr&)> click;
        std::function<void(const TabPtr&)> close;
        std::function<void(const TabPtr&, const QPoint& globalPos)> menu;
        widgets::NewSessionButton::Create create;
        std::function<void(bool chat)> setChat;
        std::function<void(SplitAxis)> split;
    };
    struct Chip {
        TabPtr tab;
        QString label;
        bool active = false;
    };

    explicit HomeTabBar(Actions actions, QWidget* parent = nullptr);

    // The chips in this order: kept by tab, made for new tabs, dropped for
    // tabs that are gone.
    void showTabs(const QList<Chip>& chips);
    // sessionTab: the active tab is a session tab; chat: its active pane
    // shows a chat.
    void showSwitch(bool sessionTab, bool chat, const ChatSwitchState& state);
    void showSplit(bool enabled);

    const QList<TabChip*>& chips() const { return chips_; }
    widgets::NewSessionButton* newSessionButton() const { return newSession_; }
    QToolButton* terminalCell() const { return terminalCell_; }
    QToolButton* chatCell() const { return chatCell_; }
    QWidget* viewSwitch() const { return switch_; }
    QToolButton* splitSideBySide() const { return splitH_; }
    QToolButton* splitStacked() const { return splitV_; }
    QScrollArea* chipScroll() const { return scroll_; }
    // The arrows beside the chips, shown while the chips do not all fit.
    QToolButton* scrollBack() const { return scrollBack_; }
    QToolButton* scrollOn() const { return scrollOn_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();
    void retranslate();
    // Scrolls the chips to the start of the chip before (direction < 0) or
    // after the first one in view.
    void scrollChips(int direction);
    // Once the chips are laid out: the active chip in view, the arrows as
    // the scroll position allows.
    void revealActiveLater();
    void revealActive();
    void updateArrows();

    Actions actions_;
    QScrollArea* scroll_;
    QToolButton* scrollBack_;
    QToolButton* scrollOn_;
    QHBoxLayout* chipRow_;
    QList<TabChip*> chips_;
    TabPtr revealed_;  // the active tab when the row last changed
    widgets::NewSessionButton* newSession_;
    QWidget* switch_;
    QToolButton* terminalCell_;
    QToolButton* chatCell_;
    QToolButton* splitH_;
    QToolButton* splitV_;
    bool splitEnabled_ = false;
    bool chatShown_ = false;
};

}  // namespace vk::screens
