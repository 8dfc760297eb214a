/*
 * Builds the widgets of a tab's area: a TabBody lays out pane cells with divider lines between
 * them, or one file view, and a PaneCell stacks a notice bar above one exchangeable view. Views
 * are swapped through setContent and takeContent, which hand back the old view and delete nothing,
 * so the caller decides what becomes of it. Colours come from the current UI theme: painted parts
 * read it at every paint, while the notice's palettes and icon have to be set again by restyle.
 */
#include "screens/home/tab_body.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include "widgets/glyphs.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }

class DividerLine : public QWidget {
public:
    explicit DividerLine(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("paneLine")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(scheme().outlineVariant));
    }
};

}  // namespace

PaneCell::PaneCell(PanePtr pane, QWidget* parent) : QWidget(parent), pane_(std::move(pane)) {
    setObjectName(QStringLiteral("paneCell"));
    layout_ = new QVBoxLayout(this);
    // One pixel stays free on each side for the frame that paintEvent draws; without it the view
    // would cover the frame.
    layout_->setContentsMargins(1, 1, 1, 1);
    layout_->setSpacing(0);
    noticeBar_ = new QWidget;
    noticeBar_->setObjectName(QStringLiteral("chatNotice"));
    auto* row = new QHBoxLayout(noticeBar_);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    noticeIcon_ = new QLabel;
    noticeText_ = new QLabel;
    noticeText_->setWordWrap(true);
    // The notice is shown literally, so characters that look like markup are not interpreted.
    noticeText_->setTextFormat(Qt::PlainText);
    QFont f = noticeText_->font();
    f.setPixelSize(11);
    noticeText_->setFont(f);
    row->addWidget(noticeIcon_, 0, Qt::AlignTop);
    row->addWidget(noticeText_, 1);
    noticeBar_->hide();
    layout_->addWidget(noticeBar_);
    restyle();
}

// takeContent has to run first, because it clears content_ and contentKey_. A null view leaves the
// cell empty but still filed under key.
QWidget* PaneCell::setContent(const QString& key, QWidget* view) {
    QWidget* previous = takeContent();
    contentKey_ = key;
    content_ = view;
    if (view) {
        view->setParent(this);
        layout_->addWidget(view, 1);
        view->show();
    }
    return previous;
}

// The view leaves the layout but stays a child of this cell, so it is destroyed with the cell
// unless the caller gives it another parent first.
QWidget* PaneCell::takeContent() {
    QWidget* previous = content_;
    if (previous) {
        layout_->removeWidget(previous);
        previous->hide();
    }
    content_ = nullptr;
    contentKey_.clear();
    return previous;
}

void PaneCell::setNotice(const std::optional<QString>& text) {
    noticeBar_->setVisible(text.has_value());
    noticeText_->setText(text.value_or(QString()));
}

std::optional<QString> PaneCell::notice() const {
    // isHidden reports the bar's own setting. isVisible would also be false while the cell or its
    // tab is hidden, and a notice that is set would then be reported as none.
    if (noticeBar_->isHidden()) return std::nullopt;
    return noticeText_->text();
}

void PaneCell::setFocusFrame(bool on) {
    if (framed_ == on) return;
    framed_ = on;
    update();
}

void PaneCell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // restyle sets palettes on the notice's widgets, not on the cell itself, so it does not bring
    // this event back here.
    if (event->type() == QEvent::PaletteChange) restyle();
}

void PaneCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Without focus the same edge is painted in the surface colour, so the frame disappears while
    // the view keeps its place.
    const QColor edge = QColor::fromRgba(framed_ ? scheme().primary : scheme().surface);
    p.setPen(edge);
    // A 1-pixel pen draws the right and bottom edges just outside the rectangle, so it is shrunk
    // by one to stay within the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PaneCell::restyle() {
    const theme::ColorScheme& s = scheme();
    noticeBar_->setAutoFillBackground(true);
    QPalette bar = noticeBar_->palette();
    bar.setColor(QPalette::Window, QColor::fromRgba(s.surfaceContainerHigh));
    noticeBar_->setPalette(bar);
    QPalette text = noticeText_->palette();
    text.setColor(QPalette::WindowText, QColor::fromRgba(s.onSurfaceVariant));
    noticeText_->setPalette(text);
    // The colour is drawn into the pixmap, so a new theme needs a new one.
    noticeIcon_->setPixmap(
        widgets::glyphPixmap(widgets::Glyph::Info, 14, QColor::fromRgba(s.onSurfaceVariant), devicePixelRatioF()));
    update();
}

TabBody::TabBody(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabBody"));
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

// Can be called again with other cells or another axis: the layout is emptied first, and deleting
// its items leaves the widgets alive. Lines are kept for reuse, and one fewer than the cells is
// shown: when two cells become one, the line is hidden rather than deleted.
void TabBody::arrange(const QList<PaneCell*>& cells, SplitAxis axis) {
    layout_->setDirection(axis == SplitAxis::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    while (layout_->count() > 0) delete layout_->takeAt(0);
    while (lines_.size() < cells.size() - 1) lines_.append(new DividerLine(this));
    for (qsizetype i = 0; i < lines_.size(); ++i) lines_[i]->setVisible(i < cells.size() - 1);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            QWidget* line = lines_[i - 1];
            // A fixed size sets both minimum and maximum, so a line reused on the other axis would
            // stay 1 pixel long unless the limits of its long side were opened again.
            if (axis == SplitAxis::Horizontal) {
                line->setFixedWidth(1);
                line->setMaximumHeight(QWIDGETSIZE_MAX);
                line->setMinimumHeight(0);
            } else {
                line->setFixedHeight(1);
                line->setMaximumWidth(QWIDGETSIZE_MAX);
                line->setMinimumWidth(0);
            }
            layout_->addWidget(line);
        }
        layout_->addWidget(cells[i], 1);
        cells[i]->show();
    }
}

// view must not be null. It becomes a child of the body and is destroyed with it.
void TabBody::setFileView(QWidget* view) {
    fileView_ = view;
    view->setParent(this);
    layout_->addWidget(view, 1);
    view->show();
}

}  // namespace vk::screens
