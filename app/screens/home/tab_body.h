#pragma once

#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "screens/home/session_tab.h"

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace vk::screens {

// One pane of a session tab in the tab area: the pane's view (its terminal
// or its chat), a notice above it while a chat cannot be shown, and a
// 1-pixel frame in the primary colour while it is the focused pane of a
// split tab.
class PaneCell : public QWidget {
public:
    PaneCell(PanePtr pane, QWidget* parent = nullptr);

    const PanePtr& pane() const { return pane_; }
    // What the view is kept under ("chat-<key>" for a chat, the pane's key
    // for its terminal).
    const QString& contentKey() const { return contentKey_; }
    QWidget* content() const { return content_; }
    // Shows view (taken) under key; hands back the view shown before, out
    // of the layout and hidden (or nullptr).
    QWidget* setContent(const QString& key, QWidget* view);
    QWidget* takeContent();
    // The view shown stays, kept under key from now on.
    void rekey(const QString& key) { contentKey_ = key; }
    void setNotice(const std::optional<QString>& text);
    std::optional<QString> notice() const;
    void setFocusFrame(bool on);
    bool hasFocusFrame() const { return framed_; }

    // The terminal was made active once: it may have asked the server for a
    // session already.
    bool wasActive = false;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    PanePtr pane_;
    QVBoxLayout* layout_;
    QWidget* noticeBar_;
    QLabel* noticeIcon_;
    QLabel* noticeText_;
    QString contentKey_;
    QWidget* content_ = nullptr;
    bool framed_ = false;
};

// The body of one tab: its pane cells side by side or one above the other,
// sharing the space, with a 1-pixel line between them; or a file tab's
// viewer.
class TabBody : public QWidget {
public:
    explicit TabBody(QWidget* parent = nullptr);

    // Arranges the cells (already children of the body) in this order.
    void arrange(const QList<PaneCell*>& cells, SplitAxis axis);
    void setFileView(QWidget* view);
    QWidget* fileView() const { return fileView_; }

private:
    QBoxLayout* layout_;
    QList<QWidget*> lines_;
    QWidget* fileView_ = nullptr;
};

}  // namespace vk::screens
