#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include "net/records.h"

class QLabel;
class QScrollBar;
class QToolButton;
class QVBoxLayout;

namespace vk::widgets {
class ActivityBadge;
class ElidedLabel;
}

namespace vk::screens {

// The board's three columns (working, idle, exited), each with the cards of
// its sessions in the server's order. In a pane of kMinWidth or more they
// share its width; in a narrower one as many as have a third of kMinWidth
// each (at least one) share it, and the board scrolls sideways a whole
// column at a time, so no column shows cut off beside another. Cards are
// kept and refilled from one list to the next, so a poll neither flickers
// nor loses a column's scroll position.
class DashboardView : public QScrollArea {
public:
    using Action = std::function<void(const net::SessionInfo&)>;
    static constexpr int kMinWidth = 660;

    class Card;
    class Column;

    // onOpen: a click or "Open"; onStop: the close button or "Stop session".
    DashboardView(Action onOpen, Action onStop, QWidget* parent = nullptr);

    void setSessions(const QList<net::SessionInfo>& sessions);
    // The card of this session is highlighted (the one in the active pane).
    void setSelectedId(const std::optional<QString>& id);
    void retranslate();

    Column* column(net::AgentActivity activity) const;
    // How many columns the pane shows side by side.
    int shownColumns() const { return shownColumns_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void fill();
    // The columns' width from the pane's, keeping the first column in view.
    void fitColumns();
    // While not all show: the distance from one column's start to the next,
    // and the last column that can be the first in view.
    int columnPitch() const;
    int lastStart() const;
    // Shows the column nearest to a scroll position.
    void snapToColumn(int position);

    bool paged_ = false;
    int shownColumns_ = 3;
    int columnWidth_ = 0;
    bool fitting_ = false;
    int shownColumn_ = 0;
    int wheelRest_ = 0;

    QList<Column*> columns_;
    QList<net::SessionInfo> sessions_;
    std::optional<QString> selectedId_;
};

// One activity: a header with title, count and hint, a divider, then the
// cards in a scrolling list, or "None" in its middle. The list keeps only
// the cards that fit its height and fills them with the sessions scrolled
// to, so a column of thousands of sessions costs what it shows.
class DashboardView::Column : public QWidget {
public:
    Column(net::AgentActivity activity, Action onOpen, Action onStop, QWidget* parent = nullptr);

    // rows: the positions of this column's sessions in sessions.
    void setSessions(const QList<net::SessionInfo>& sessions, const QList<qsizetype>& rows,
                     const std::optional<QString>& selectedId);
    void retranslate();

    net::AgentActivity activity() const { return activity_; }
    QString title() const;
    QString hint() const;
    int count() const;
    // The cards shown, in order (those in view, at most all of them).
    QList<Card*> cards() const;
    bool showsNone() const;
    QScrollBar* scrollBar() const;

private:
    class CardList;

    net::AgentActivity activity_;
    QLabel* title_;
    widgets::ElidedLabel* count_;
    widgets::ElidedLabel* hint_;
    widgets::ElidedLabel* none_;
    CardList* list_;
};

// One session: its name (and, while it runs, a close button), then the
// activity badge and the detail line; highlighted when selected. A click
// opens it; a secondary click offers "Open", "Copy name" and, while it runs,
// "Stop session".
class DashboardView::Card : public QWidget {
public:
    Card(Action onOpen, Action onStop, QWidget* parent = nullptr);

    void setSession(const net::SessionInfo& session, bool selected);
    void retranslate();

    const net::SessionInfo& session() const { return session_; }
    bool isSelected() const { return selected_; }
    QString name() const;
    // Where the session runs: its folder's name (two "Shell" cards of two
    // workspaces tell apart by it).
    QString place() const;
    QString detail() const;
    // Null for a session that no longer runs.
    QToolButton* closeButton() const;
    // The context menu's entries.
    QStringList menuLabels() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Entry {
        QString label;
        std::function<void()> run;
    };
    QList<Entry> menuEntries() const;

    Action onOpen_;
    Action onStop_;
    net::SessionInfo session_;
    bool selected_ = false;
    widgets::ElidedLabel* name_;
    widgets::ElidedLabel* place_;
    QToolButton* close_;
    widgets::ActivityBadge* badge_;
    widgets::ElidedLabel* detail_;
};

}  // namespace vk::screens
