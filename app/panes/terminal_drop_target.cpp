/*
 * Turns a drag of local files into quoted text for a callback. The enter handler decides whether a
 * drag is taken and shows the frame; leaving, dropping or disabling hides it. A drop reads the
 * paths afresh and calls back only if quoting leaves something. The frame is a sibling of the
 * child outside the layout, so its geometry and stacking are set by hand.
 */
#include "panes/terminal_drop_target.h"

#include <algorithm>

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "widgets/ui_theme.h"

namespace vk::panes {
namespace {

constexpr int kFrameWidth = 2;

bool hasControl(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QStringList localPaths(const QMimeData* data) {
    QStringList paths;
    if (!data) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    return paths;
}

// The frame drawn over the child while a drag hovers; it takes no input.
class DropFrame : public QWidget {
public:
    explicit DropFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QPen pen(QColor::fromRgb(widgets::uiTheme().scheme.primary));
        pen.setWidth(kFrameWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The pen is centred on the rectangle's edge, so an inset of half its width, 1 pixel here,
        // keeps the whole stroke inside the widget.
        p.drawRect(QRectF(rect()).adjusted(kFrameWidth / 2.0, kFrameWidth / 2.0, -kFrameWidth / 2.0,
                                           -kFrameWidth / 2.0));
    }
};

}  // namespace

QString droppedPathInput(const QStringList& paths) {
    QStringList quoted;
    for (const QString& path : paths) {
        if (path.isEmpty() || hasControl(path)) continue;
        QString q = path;
        // A single-quoted string cannot hold a quote, so it is closed, an escaped quote added and
        // a new string opened: a'b ends up as 'a'\''b'.
        q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
        quoted.append(QLatin1Char('\'') + q + QLatin1Char('\''));
    }
    return quoted.join(QLatin1Char(' '));
}

TerminalDropTarget::TerminalDropTarget(QWidget* child, std::function<void(const QString&)> onDrop, QWidget* parent)
    : QWidget(parent), child_(child), onDrop_(std::move(onDrop)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
    frame_ = new DropFrame(this);
}

void TerminalDropTarget::setDropEnabled(bool enabled) {
    enabled_ = enabled;
    setAcceptDrops(enabled);
    if (!enabled) setDragging(false);
}

void TerminalDropTarget::setDragging(bool dragging) {
    dragging_ = dragging;
    frame_->setVisible(dragging_ && enabled_);
    if (frame_->isVisible()) {
        frame_->setGeometry(rect());
        frame_->raise();
    }
}

void TerminalDropTarget::dragEnterEvent(QDragEnterEvent* event) {
    if (!enabled_ || localPaths(event->mimeData()).isEmpty()) return;
    event->acceptProposedAction();
    setDragging(true);
}

void TerminalDropTarget::dragMoveEvent(QDragMoveEvent* event) {
    // Qt sends moves only after the enter was accepted, so the paths need no second look.
    if (enabled_) event->acceptProposedAction();
}

void TerminalDropTarget::dragLeaveEvent(QDragLeaveEvent*) { setDragging(false); }

void TerminalDropTarget::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the frame is hidden here, ahead of the early
    // returns.
    setDragging(false);
    if (!enabled_) return;
    const QString input = droppedPathInput(localPaths(event->mimeData()));
    // Empty when every path was left out, for example a single file with a newline in its name.
    if (input.isEmpty()) return;
    event->acceptProposedAction();
    if (onDrop_) onDrop_(input + QLatin1Char(' '));
}

void TerminalDropTarget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frame_->setGeometry(rect());
}

}  // namespace vk::panes
