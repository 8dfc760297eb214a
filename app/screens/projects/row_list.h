#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

namespace vk::screens {

class RowList;

// One line of the project tree: hover and selection drawn behind its
// content, a click on release, a context menu, and, for a draggable row, a
// drag that its list turns into a drop position.
class RowView : public QWidget {
public:
    static constexpr int kHeight = 28;

    RowView(const QString& key, int indent, bool draggable, QWidget* parent = nullptr);

    const QString& key() const { return key_; }
    bool draggable() const { return draggable_; }
    void setSelected(bool selected);
    bool selected() const { return selected_; }

    std::function<void()> onClick;
    std::function<void(const QPoint& globalPos)> onContextMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    RowList* list() const;

    QString key_;
    bool draggable_;
    bool selected_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressPos_;
};

// The rows of the tree, top to bottom, with dragging of the draggable rows.
// It is as tall as all its rows, but makes only the rows in view of the
// scroll area around it (and drops them once they scroll away), so a long
// tree costs what is on screen. A drop reports the dragged row's index and
// the drop position, both in the full row list; the position counts the
// rows as they were before the dragged one was taken out, so a drop below
// the last row gives the count.
class RowList : public QWidget {
public:
    using MakeRow = std::function<RowView*(int index)>;

    explicit RowList(QWidget* parent = nullptr);

    // Replaces every row (the old ones are deleted): count rows, each made
    // by make when it comes into view.
    void setRows(int count, MakeRow make);
    int count() const { return count_; }
    // The rows made, top to bottom.
    QList<RowView*> rows() const;
    bool dragging() const { return dragged_ != nullptr; }

    // The drop position for a point at height y in the list.
    int dropIndexAt(int y) const;

    std::function<void(int oldIndex, int newIndex)> onDrop;
    // After a drag ended, with or without a drop.
    std::function<void()> onDragEnded;

    void beginDrag(RowView* row);
    void dragTo(const QPoint& pos);
    void drop(const QPoint& pos);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void endDrag();
    int rowTop(int index) const;
    // Makes the rows in view and drops the others (never the dragged one).
    void updateShown();

    int count_ = 0;
    MakeRow make_;
    QList<RowView*> made_;  // one per row; null while out of view
    RowView* dragged_ = nullptr;
    QWidget* indicator_;
};

}  // namespace vk::screens
