#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

class QVBoxLayout;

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
// A drop reports the dragged row's index and the drop position, both in the
// full row list; the position counts the rows as they were before the
// dragged one was taken out, so a drop below the last row gives the count.
class RowList : public QWidget {
public:
    explicit RowList(QWidget* parent = nullptr);

    // Replaces every row (the old ones are deleted).
    void setRows(const QList<RowView*>& rows);
    const QList<RowView*>& rows() const { return rows_; }
    bool dragging() const { return dragged_ != nullptr; }

    // The drop position for a point at height y in the list.
    int dropIndexAt(int y) const;

    std::function<void(int oldIndex, int newIndex)> onDrop;
    // After a drag ended, with or without a drop.
    std::function<void()> onDragEnded;

    void beginDrag(RowView* row);
    void dragTo(const QPoint& pos);
    void drop(const QPoint& pos);

private:
    void endDrag();

    QVBoxLayout* layout_;
    QList<RowView*> rows_;
    RowView* dragged_ = nullptr;
    QWidget* indicator_;
};

}  // namespace vk::screens
