/*
 * Lists a workspace's folders through the server connection and shows them as one flat column of
 * rows. FileTree holds the state by folder path, with the empty path for the top level: listings,
 * errors, paths being loaded and open folders. Changes to it lead to changed(), which picks the
 * error, progress or rows page and, for rows, flattens the open folders with buildRows().
 * FileRowsView paints those rows and reports clicks by row index, which FileTree turns back into
 * an entry. Answers arrive later in callbacks, and an epoch number tells whether they still count.
 */
#include "screens/files/file_tree.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "net/file_api.h"
#include "net/server_connection.h"
#include "screens/files/file_icons.h"
#include "widgets/glyphs.h"
#include "widgets/progress_ring.h"
#include "widgets/shown_text.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kIndentPerDepth = 12;
constexpr int kRowIndent = 8;
constexpr int kErrorIndent = 16;
constexpr int kIconSize = 16;
constexpr int kLinkMarkSize = 12;
constexpr int kGap = 6;
constexpr int kSpinnerFrameMs = 33;

QColor colorOf(QRgb rgba) { return QColor::fromRgba(rgba); }

}  // namespace

FileRowsView::FileRowsView(Actions actions, QWidget* parent)
    : QAbstractScrollArea(parent), actions_(std::move(actions)), spinner_(new QTimer(this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(kRowHeight);
    spinner_->setInterval(kSpinnerFrameMs);
    // A tick only asks for a repaint; paintRow() reads the ring's phase from currentPhase() each
    // time.
    connect(spinner_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
}

void FileRowsView::setRows(QList<FileTreeRow> rows) {
    rows_ = std::move(rows);
    bool loading = false;
    for (const FileTreeRow& row : rows_) loading = loading || row.loading;
    // The timer runs only while some row shows a spinner, so an idle tree is not repainted about
    // thirty times a second.
    if (loading)
        spinner_->start();
    else
        spinner_->stop();
    if (hovered_ >= rows_.size()) hovered_ = -1;
    updateRange();
    viewport()->update();
}

QRect FileRowsView::rowRect(int row) const {
    // With the scroll value at 30, row 3 starts at 3 * 26 - 30 = 48. rowAt() goes the other way:
    // (48 + 30) / 26 = 3.
    return {0, row * kRowHeight - verticalScrollBar()->value(), viewport()->width(), kRowHeight};
}

int FileRowsView::rowAt(const QPoint& pos) const {
    // Integer division rounds towards zero, so without this test a y of -10 in an unscrolled view
    // would hit row 0.
    if (pos.y() < 0) return -1;
    const int row = (pos.y() + verticalScrollBar()->value()) / kRowHeight;
    return row < rows_.size() ? row : -1;
}

void FileRowsView::updateRange() {
    verticalScrollBar()->setPageStep(viewport()->height());
    // Ten rows in a viewport 100 pixels high give a range of 260 - 100 = 160; rows that all fit
    // give 0, so nothing scrolls.
    verticalScrollBar()->setRange(0, qMax(0, static_cast<int>(rows_.size()) * kRowHeight - viewport()->height()));
}

void FileRowsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

void FileRowsView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // The first row may be cut by the top edge: a scroll value of 30 gives row 1, which starts at
    // -4.
    const int first = qMax(0, verticalScrollBar()->value() / kRowHeight);
    for (int i = first; i < rows_.size(); ++i) {
        const QRect rect = rowRect(i);
        if (rect.top() > viewport()->height()) break;
        paintRow(painter, rows_[i], rect, i == hovered_);
    }
}

void FileRowsView::paintRow(QPainter& painter, const FileTreeRow& row, const QRect& rect, bool hovered) {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    const QFontMetrics metrics(font());
    if (row.error) {
        const int x = kIndentPerDepth * row.depth + kErrorIndent;
        painter.setPen(colorOf(s.error));
        const QRect text(x, rect.top(), rect.width() - x - 4, rect.height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(*row.error, Qt::ElideRight, text.width()));
        return;
    }
    if (hovered) {
        QColor over = colorOf(s.onSurface);
        over.setAlphaF(0.08f);
        painter.fillRect(rect, over);
    }
    int x = kIndentPerDepth * row.depth + kRowIndent;
    const QRect icon(x, rect.top() + (rect.height() - kIconSize) / 2, kIconSize, kIconSize);
    if (row.entry.isDir && row.loading) {
        widgets::ProgressRing::paint(painter, QRectF(icon).adjusted(2, 2, -2, -2), colorOf(s.primary),
                                     widgets::ProgressRing::currentPhase());
    } else {
        const bool dir = row.entry.isDir;
        const widgets::Glyph glyph = dir ? (row.expanded ? widgets::Glyph::FolderOpen : widgets::Glyph::Folder)
                                         : glyphOf(iconFor(row.entry.name));
        painter.drawPixmap(icon.topLeft(), widgets::glyphPixmap(glyph, kIconSize, colorOf(dir ? s.primary : s.onSurfaceVariant),
                                                                devicePixelRatioF()));
    }
    x += kIconSize + kGap;
    // Keeps 12 + 6 pixels free for the link mark, which is drawn right after the name as shown,
    // elided or not. A long name is therefore cut earlier and does not push the mark out of the
    // row.
    const int linkRoom = row.entry.isSymlink ? kLinkMarkSize + kGap : 0;
    const int available = qMax(0, rect.width() - x - linkRoom - 4);
    const QString name = metrics.elidedText(widgets::shownText(row.entry.name), Qt::ElideRight, available);
    painter.setPen(colorOf(s.onSurface));
    painter.drawText(QRect(x, rect.top(), available, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    if (row.entry.isSymlink) {
        const int lx = x + metrics.horizontalAdvance(name) + kGap;
        painter.drawPixmap(lx, rect.top() + (rect.height() - kLinkMarkSize) / 2,
                           widgets::glyphPixmap(widgets::Glyph::Link, kLinkMarkSize, colorOf(s.onSurfaceVariant),
                                                devicePixelRatioF()));
    }
}

void FileRowsView::mousePressEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && row >= 0 && !rows_[row].error && actions_.activate) {
        // The callback may replace rows_ through setRows() before it returns, so no row is read
        // after it.
        actions_.activate(row);
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void FileRowsView::mouseMoveEvent(QMouseEvent* event) {
    int row = rowAt(event->position().toPoint());
    // Error lines take no clicks, so they get neither the highlight nor the hand cursor.
    if (row >= 0 && rows_[row].error) row = -1;
    if (row != hovered_) {
        hovered_ = row;
        viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void FileRowsView::leaveEvent(QEvent* event) {
    hovered_ = -1;
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

void FileRowsView::contextMenuEvent(QContextMenuEvent* event) {
    // The viewport receives the event: its position is in viewport terms.
    const int row = rowAt(event->pos());
    if (row >= 0 && !rows_[row].error && actions_.context) actions_.context(row, event->globalPos());
}

FileTree::FileTree(net::ServerConnection& connection, QString root, OpenFile onOpenFile, QWidget* parent)
    : QWidget(parent),
      root_(std::move(root)),
      onOpenFile_(std::move(onOpenFile)),
      api_(std::make_unique<net::FileApi>(connection)) {
    connection.follow(this, [this](net::ServerConnection& next) {
        // The old client's answers never come: destroying it drops them.
        api_ = std::make_unique<net::FileApi>(next);
        restart();
    });
    stack_ = new QStackedLayout(this);

    error_ = new QLabel;
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    error_->setContentsMargins(12, 12, 12, 12);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Keeps the label from reading markup into an error message, as its automatic format detection
    // could.
    error_->setTextFormat(Qt::PlainText);
    restyle();
    // The order of the three addWidget() calls matters: changed() selects the pages by index, 0
    // for the error, 1 for progress and 2 for the rows.
    stack_->addWidget(error_);

    auto* progress = new QWidget;
    auto* centre = new QVBoxLayout(progress);
    centre->addWidget(new widgets::ProgressRing(16), 0, Qt::AlignCenter);
    stack_->addWidget(progress);

    // The index refers to the rows on show at the time of the click, so the entry is looked up
    // only then.
    rows_ = new FileRowsView({[this](int row) { activate(rows_->rows()[row].entry); },
                              [this](int row, const QPoint& globalPos) {
                                  widgets::showContextActions(this, globalPos, contextActions(rows_->rows()[row].entry));
                              }});
    stack_->addWidget(rows_);

    // Comes last because load() calls changed(), which needs the label, the stack and the rows
    // view to exist.
    load(QString());
    changed();
}

FileTree::~FileTree() = default;

void FileTree::restyle() {
    QPalette errorPalette = error_->palette();
    const QColor color = colorOf(widgets::uiTheme().scheme.error);
    // Setting the palette brings another PaletteChange, which leads back here through
    // changeEvent(); this test ends the round.
    if (errorPalette.color(QPalette::WindowText) == color) return;
    errorPalette.setColor(QPalette::WindowText, color);
    error_->setPalette(errorPalette);
}

void FileTree::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

std::optional<QList<net::FileEntry>> FileTree::children(const QString& path) const {
    auto it = children_.find(path);
    if (it == children_.end()) return std::nullopt;
    return *it;
}

std::optional<QString> FileTree::error(const QString& path) const {
    auto it = errors_.find(path);
    if (it == errors_.end()) return std::nullopt;
    return *it;
}

FileTree::Body FileTree::body() const {
    const bool listed = children_.contains(QString());
    if (!listed && errors_.contains(QString())) return Body::Error;
    // Neither a listing nor an error for the top level means that its answer is still awaited.
    if (!listed) return Body::Progress;
    return Body::Rows;
}

QString FileTree::bodyError() const { return errors_.value(QString()); }

void FileTree::refresh() {
    // What is under way stays in loading_, so load() sends no second request for such a path and
    // the pending answer fills the emptied listing.
    children_.clear();
    errors_.clear();
    load(QString());
    for (const QString& path : expanded_) load(path);
    changed();
}

void FileTree::setRoot(const QString& root) {
    root_ = root;
    restart();
}

void FileTree::restart() {
    ++epoch_;
    // Answers of the older epoch return before they take their path out of loading_. Left in the
    // set, those paths would make load() return early and never be listed again.
    loading_.clear();
    refresh();
}

void FileTree::load(const QString& path) {
    if (loading_.contains(path)) return;
    loading_.insert(path);
    changed();
    const int epoch = epoch_;
    api_->list(path, root_, [this, path, epoch](net::ApiResult<QList<net::FileEntry>> result) {
        // A request sent in epoch 0 and answered after setRoot() has raised it to 1 ends here,
        // before it can put a listing of the old root under the same path.
        if (epoch != epoch_) return;
        if (result) {
            children_.insert(path, std::move(result).value());
            errors_.remove(path);
        } else {
            errors_.insert(path, widgets::shownText(result.error().message()));
        }
        loading_.remove(path);
        changed();
    });
}

void FileTree::toggle(const net::FileEntry& folder) {
    const QString path = folder.path;
    // Closing removes only this path. Open folders below it stay in expanded_ and show open again
    // when it is reopened, and its listing stays in children_. A folder whose listing failed has
    // none there, so opening it again sends a new request.
    if (expanded_.removeOne(path)) {
        changed();
        return;
    }
    expanded_.append(path);
    if (!children_.contains(path)) load(path);
    changed();
}

void FileTree::activate(net::FileEntry entry) {
    if (entry.isDir)
        toggle(entry);
    else if (onOpenFile_)
        onOpenFile_(entry);
}

QList<widgets::ContextMenuAction> FileTree::contextActions(const net::FileEntry& entry) {
    const auto& t = l10n::appL10n();
    QString first = !entry.isDir                      ? t.pick("開く", "Open")
                    : expanded_.contains(entry.path) ? t.pick("折りたたむ", "Collapse")
                                                      : t.pick("展開", "Expand");
    // The actions hold copies of the entry, its path and its name, because an answer can rebuild
    // the rows while the menu is open.
    return {
        {first, [this, entry] { activate(entry); }},
        {t.pick("パスをコピー", "Copy path"), [path = entry.path] { QGuiApplication::clipboard()->setText(path); }},
        {t.pick("名前をコピー", "Copy name"), [name = entry.name] { QGuiApplication::clipboard()->setText(name); }},
    };
}

// Appends the entry's own row and, if it is an open folder, the rows of its children depth first,
// so the list comes out in display order.
void FileTree::buildRows(const net::FileEntry& entry, int depth, QList<FileTreeRow>& rows,
                         QSet<QString>& branch) const {
    const bool open = entry.isDir && expanded_.contains(entry.path) && !branch.contains(entry.path);
    rows.append({entry, depth, open, entry.isDir && loading_.contains(entry.path), std::nullopt});
    if (!open) return;
    if (auto e = errors_.find(entry.path); e != errors_.end()) {
        // The error line keeps the folder's depth; paintRow() sets it in by 16 pixels where an
        // entry gets 8.
        rows.append({entry, depth, false, false, *e});
        return;
    }
    auto c = children_.find(entry.path);
    // Not listed yet: the folder's row stands alone, with a spinner while its path is in loading_.
    if (c == children_.end()) return;
    branch.insert(entry.path);
    for (const net::FileEntry& child : *c) buildRows(child, depth + 1, rows, branch);
    // Taken out again so that branch holds only the folders above the next entry. The same path
    // met in a sibling branch can then still show open.
    branch.remove(entry.path);
}

void FileTree::changed() {
    switch (body()) {
    case Body::Error:
        error_->setText(bodyError());
        stack_->setCurrentIndex(0);
        break;
    case Body::Progress: stack_->setCurrentIndex(1); break;
    case Body::Rows: {
        QList<FileTreeRow> rows;
        QSet<QString> branch;
        for (const net::FileEntry& entry : children_.value(QString())) buildRows(entry, 0, rows, branch);
        rows_->setRows(std::move(rows));
        stack_->setCurrentIndex(2);
        break;
    }
    }
}

}  // namespace vk::screens
