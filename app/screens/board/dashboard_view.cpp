/*
 * Draws the session board as a row of three columns, one per activity, each a vertical list of
 * cards. A new session list enters at the view, which sorts row positions by activity; each column
 * passes its positions on to its card list, which fills just enough cards to cover its height. The
 * lists share one set of session data and hand round positions instead of copies. Clicks go the
 * other way: a card calls the open or stop callback it was built with. On a narrow pane the view
 * pages sideways, and shownColumn_ is the state that scroll bar, wheel and resizing keep in step.
 */
#include "screens/board/dashboard_view.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include "l10n/app_localizations.h"
#include "screens/board/activity_text.h"
#include "widgets/activity.h"
#include "widgets/context_menu.h"
#include "widgets/elided_label.h"
#include "widgets/glyphs.h"
#include "widgets/shown_text.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

using net::AgentActivity;

// Asked again on each call, like scheme() below, so text and colours come from the language and
// theme in force at that time.
const l10n::AppLocalizations& t() { return l10n::appL10n(); }
const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }

// The board's labels take the width their column gives them, however short.
widgets::ElidedLabel* boardLabel(widgets::ElidedLabel::Tone tone) {
    // Created without a parent; the layout it is added to gives it one.
    auto* label = new widgets::ElidedLabel;
    label->setTone(tone);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

// The last folder of a session's working directory: a workspace's own
// folder is named after it.
QString placeOf(const QString& cwd) {
    // "/home/me/proj/" loses its trailing slash and gives "proj". The size test keeps a lone "/"
    // from being emptied; its last section is empty, so the path itself is returned.
    QString path = cwd;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString name = path.section(QLatin1Char('/'), -1);
    return name.isEmpty() ? path : name;
}

// Sizes are in pixels, not points, so text height does not vary with the screen's DPI setting.
// CardList counts on this when it measures a single card for all rows.
QFont sized(int pixelSize, bool semibold = false) {
    QFont f;
    f.setPixelSize(pixelSize);
    if (semibold) f.setWeight(QFont::DemiBold);
    return f;
}

// A line of one pixel in the outline colour.
class Divider final : public QWidget {
public:
    // Only the thickness is fixed; the layout stretches the line along its other direction.
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr) : QWidget(parent) {
        if (orientation == Qt::Vertical)
            setFixedWidth(1);
        else
            setFixedHeight(1);
    }

protected:
    // The colour is looked up at painting, so a repaint after a theme change is enough.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(scheme().outlineVariant));
    }
};

// There is no default case, so a compiler that checks enum switches can point here when an
// activity is added. A value outside the three gives an empty string.
QString columnTitle(AgentActivity a) {
    switch (a) {
    case AgentActivity::Working: return t().pick("作業中", "Working");
    case AgentActivity::Idle: return t().pick("待機", "Idle");
    case AgentActivity::Exited: return t().pick("終了", "Exited");
    }
    return {};
}

QString columnHint(AgentActivity a) {
    switch (a) {
    case AgentActivity::Working: return t().pick("出力が続いています", "Output is still flowing");
    case AgentActivity::Idle: return t().pick("入力待ちかもしれません", "May be waiting for input");
    case AgentActivity::Exited: return t().pick("片付けてよいもの", "Safe to clear");
    }
    return {};
}

// In pixels; the card's fill, hover tint and outline share one path with this radius.
constexpr qreal kCardRadius = 4;

}  // namespace

// Builds the fixed set of columns once; later updates only refill them. The vertical bar stays off
// because each column scrolls its own cards.
DashboardView::DashboardView(Action onOpen, Action onStop, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("dashboard"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (AgentActivity a : {AgentActivity::Working, AgentActivity::Idle, AgentActivity::Exited}) {
        // columns_ is still empty for the first column, so a divider goes between two columns and
        // never at the left edge.
        if (!columns_.isEmpty()) row->addWidget(new Divider(Qt::Vertical));
        // The callbacks are copied here, not moved, because each pass of the loop needs them
        // again.
        auto* column = new Column(a, onOpen, onStop);
        columns_.append(column);
        // Equal stretch, together with the column's Ignored width policy, gives the columns the
        // same width whatever their content.
        row->addWidget(column, 1);
    }
    // The scroll area takes ownership of content and, through it, of the columns and dividers.
    setWidget(content);
    QScrollBar* bar = horizontalScrollBar();
    // What the user does with the bar ends on a column's start: a drag when
    // it is let go, a step or a click on the groove at once.
    connect(bar, &QScrollBar::sliderReleased, this, [this, bar] { snapToColumn(bar->sliderPosition()); });
    // This signal comes after the slider position has moved but before the value follows, so
    // snapping the position here makes the bar go straight to a column's start.
    connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
        // SliderMove is left out because a drag sends it on every movement, and because
        // setSliderPosition() in snapToColumn() sends it too.
        if (action != QAbstractSlider::SliderMove) snapToColumn(bar->sliderPosition());
    });
    // A new width keeps the column that was in view; whatever else moves
    // the bar (a wheel, a program) chooses the column.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        if (paged_) bar->setValue(shownColumn_ * columnPitch());
    });
    // Rounds to the nearest column: with a pitch of 250, a value of 124 gives column 0 and 125
    // gives column 1. Values that pass by during a resize or a drag are ignored, as they would
    // overwrite the column to come back to.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (paged_ && !fitting_ && !bar->isSliderDown())
            shownColumn_ = std::clamp((value + columnPitch() / 2) / columnPitch(), 0, lastStart());
    });
}

// The extra pixel is the divider after each column. Scroll positions of column starts are
// multiples of this.
int DashboardView::columnPitch() const { return columnWidth_ + 1; }

// With three columns and two shown this is 1: starting at column 2 would leave nothing to fill the
// second place.
int DashboardView::lastStart() const { return int(columns_.size()) - shownColumns_; }

// Works from the view's own width, not the viewport's, because the margin set below changes the
// viewport and would feed back into the result.
void DashboardView::fitColumns() {
    const int total = width() - 2 * frameWidth();
    const int count = int(columns_.size());
    // Each column needs 660 / 3 = 220 pixels. A total of 500 gives 2 columns; 100 gives 0, raised
    // to 1; 1000 gives 4, cut to 3.
    shownColumns_ = std::clamp(total / (kMinWidth / count), 1, count);
    paged_ = shownColumns_ < count;
    QWidget* content = widget();
    if (!paged_) {
        // Undoes the margin and the fixed width an earlier narrow layout left, so the scroll area
        // can stretch the content to the pane again. shownColumn_ is kept for the next time the
        // pane is narrow.
        setViewportMargins(0, 0, 0, 0);
        content->setMinimumWidth(0);
        content->setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    // Columns of equal width with a divider between two, exactly as many as
    // fit; the pixels left over stay blank at the right, not a sliver of
    // the next column.
    columnWidth_ = (total - (shownColumns_ - 1)) / shownColumns_;
    // For a total of 500 and two columns, the column width is (500 - 1) / 2 = 249 and the pitch
    // 250. The columns take 2 * 250 - 1 = 499 pixels, and the one left over becomes the right
    // margin.
    setViewportMargins(0, 0, total - (shownColumns_ * columnPitch() - 1), 0);
    // The last column has no divider after it, hence the minus one: 3 * 250 - 1 = 749. Less the
    // viewport's 499 that leaves a scroll range of 250, which is exactly lastStart() pitches.
    content->setFixedWidth(count * columnPitch() - 1);
    QScrollBar* bar = horizontalScrollBar();
    // A step and a page both move one whole column, so arrows and groove clicks act alike.
    bar->setSingleStep(columnPitch());
    bar->setPageStep(columnPitch());
    // Showing more columns lowers the last possible start, so the remembered column may have to
    // move back: from 2 to 1 when a second column fits.
    shownColumn_ = std::min(shownColumn_, lastStart());
    bar->setValue(shownColumn_ * columnPitch());
}

// Does nothing while all columns fit, since columnWidth_ is then not kept up to date. Otherwise a
// position of 130 with a pitch of 250 gives (130 + 125) / 250 = 1, and the bar goes to 250.
void DashboardView::snapToColumn(int position) {
    if (!paged_) return;
    QScrollBar* bar = horizontalScrollBar();
    const int pitch = columnPitch();
    shownColumn_ = std::clamp((position + pitch / 2) / pitch, 0, lastStart());
    bar->setSliderPosition(shownColumn_ * pitch);
}

void DashboardView::resizeEvent(QResizeEvent* event) {
    // The bar's range follows the width in steps; none of them is a choice.
    // (Also while it fits: a new viewport margin resizes the viewport.)
    const bool outer = !std::exchange(fitting_, true);
    // The base class adjusts the content and the bar first; fitColumns() then sets the final
    // widths and position.
    QScrollArea::resizeEvent(event);
    fitColumns();
    // Changing the margins can call this method again from inside fitColumns(). Only the outermost
    // call lowers the flag, so it stays up until the bar has settled.
    if (outer) fitting_ = false;
}

void DashboardView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Up and down belong to the cards; sideways moves a whole column per
    // wheel step while one column shows.
    if (!paged_ || std::abs(delta.x()) <= std::abs(delta.y())) {
        // Also taken when both directions are equal, so a diagonal movement does not turn the
        // page.
        QScrollArea::wheelEvent(event);
        return;
    }
    // Fine-grained devices send less than a full step of 120 at a time, so the rest is carried
    // over: three deltas of 50 make 150, which is one step with 30 left. Division rounds toward
    // zero, so the rest works the same for negative deltas.
    wheelRest_ += delta.x();
    const int steps = wheelRest_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRest_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    // A positive horizontal delta moves toward the first column, hence the subtraction. Steps
    // beyond either end are dropped by the clamp.
    shownColumn_ = std::clamp(shownColumn_ - steps, 0, lastStart());
    horizontalScrollBar()->setValue(shownColumn_ * columnPitch());
    event->accept();
}

void DashboardView::setSessions(const QList<net::SessionInfo>& sessions) {
    // A poll that changed nothing leaves the columns as they are.
    if (sessions == sessions_) return;
    sessions_ = sessions;
    fill();
}

// The highlight is part of what a card is filled with, so a new selection goes through the same
// fill() as a new list.
void DashboardView::setSelectedId(const std::optional<QString>& id) {
    if (id == selectedId_) return;
    selectedId_ = id;
    fill();
}

void DashboardView::retranslate() {
    // Retranslating renews fixed texts and icons; the fill() after it sets the texts that come
    // from each session.
    for (Column* c : columns_) c->retranslate();
    fill();
}

DashboardView::Column* DashboardView::column(AgentActivity activity) const {
    for (Column* c : columns_)
        if (c->activity() == activity) return c;
    // Reached only for a value other than the three the constructor makes columns for.
    return nullptr;
}

void DashboardView::fill() {
    // One pass sorts the list into the columns, by position, so no session
    // is copied (read through at(): the list is shared with the board, and
    // writable access would copy it whole).
    QList<qsizetype> rows[3];
    // The activity's number is the array index, so the enum's values must stay within 0 to 2.
    // Positions are appended in ascending order, which keeps the sessions' order inside each
    // column.
    for (qsizetype i = 0; i < sessions_.size(); ++i) rows[static_cast<int>(sessions_.at(i).activity())].append(i);
    for (Column* c : columns_) c->setSessions(sessions_, rows[static_cast<int>(c->activity())], selectedId_);
}

// The column's cards in a scrolling list of equal rows: one card per row in
// view, moved and refilled as the list scrolls or the sessions change.
class DashboardView::Column::CardList final : public QAbstractScrollArea {
public:
    // kMargin is the space around the whole list, kSpacing the gap between two cards.
    static constexpr int kMargin = 8;
    static constexpr int kSpacing = 6;

    CardList(Action onOpen, Action onStop, QWidget* parent)
        : QAbstractScrollArea(parent), onOpen_(std::move(onOpen)), onStop_(std::move(onStop)) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Every card has the same fixed-size fonts and rows: one measures all.
        Card probe(onOpen_, onStop_);
        // The probe is never shown and goes away with the constructor; only its height is kept.
        // Rows of one height let updateRange() and layoutCards() compute positions without
        // visiting each session.
        cardHeight_ = probe.sizeHint().height();
        verticalScrollBar()->setSingleStep(cardHeight_ / 2);
    }

    void setSessions(const QList<net::SessionInfo>& sessions, const QList<qsizetype>& rows,
                     const std::optional<QString>& selectedId) {
        // All three are stored before the range is set: a shorter list can pull the bar's value
        // down, which calls layoutCards() through scrollContentsBy(), and that must see the new
        // rows. The layout afterwards covers the case where the value did not move.
        sessions_ = sessions;
        rows_ = rows;
        selectedId_ = selectedId;
        updateRange();
        layoutCards();
    }
    void retranslate() {
        // Covers hidden cards of the pool as well, since they may come back into view; cards made
        // later take the current language in their constructor.
        for (Card* c : cards_) c->retranslate();
    }
    qsizetype count() const { return rows_.size(); }
    QList<Card*> shown() const { return cards_.mid(0, shownCount_); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        updateRange();
        layoutCards();
    }
    // The distances are not needed, as layoutCards() places each card from the bar's current
    // value.
    void scrollContentsBy(int, int) override { layoutCards(); }

private:
    int pitch() const { return cardHeight_ + kSpacing; }

    void updateRange() {
        // Two margins plus one pitch per row, less the gap after the last. Ten cards 50 high have
        // a pitch of 56 and need 16 + 560 - 6 = 570 pixels.
        const qsizetype content = rows_.isEmpty() ? 0 : 2 * kMargin + rows_.size() * pitch() - kSpacing;
        const int height = viewport()->height();
        QScrollBar* bar = verticalScrollBar();
        bar->setPageStep(height);
        // With 570 pixels of content in a view of 280 the bar runs from 0 to 290. Content shorter
        // than the view gives 0, and the upper bound keeps a huge list within the int the bar
        // takes.
        bar->setRange(0, static_cast<int>(std::clamp<qsizetype>(content - height, 0, INT_MAX)));
    }

    // Finds the rows that touch the view and gives each a card from the pool, refilled and moved.
    // It can run at any time, since it depends only on the bar, the viewport and the stored lists.
    void layoutCards() {
        const int top = verticalScrollBar()->value();
        const int height = viewport()->height();
        // With a pitch of 56, a top of 100 and a height of 280, first is 92 / 56 = 1 and last, one
        // past the end, is 372 / 56 + 1 = 7. Six cards then show rows 1 to 6.
        const qsizetype first = std::max(0, (top - kMargin) / pitch());
        const qsizetype last = std::min(rows_.size(), qsizetype((top + height - kMargin) / pitch()) + 1);
        // An empty list gives last = 0, and the lower bound keeps the number of cards from going
        // negative.
        const qsizetype wanted = std::max<qsizetype>(0, last - first);
        // The pool only grows, up to the most cards a view has needed; the viewport owns them.
        // Cards left over are hidden below, not deleted, so scrolling does not create widgets over
        // and over.
        while (cards_.size() < wanted) {
            auto* card = new Card(onOpen_, onStop_, viewport());
            cards_.append(card);
        }
        const int width = std::max(0, viewport()->width() - 2 * kMargin);
        for (qsizetype i = 0; i < cards_.size(); ++i) {
            Card* card = cards_[i];
            if (i >= wanted) {
                card->hide();
                continue;
            }
            const qsizetype index = first + i;
            // at(): both lists are shared, and writable access would copy them.
            const net::SessionInfo& s = sessions_.at(rows_.at(index));
            // With no selection the comparison is false for each id, so no card is highlighted.
            card->setSession(s, s.id == selectedId_);
            // In the example above row 1 lands at 8 + 56 - 100 = -36, partly cut off at the top.
            // Subtracting top before the cast keeps the number small even far down a long list.
            card->setGeometry(kMargin, static_cast<int>(kMargin + index * pitch() - top), width, cardHeight_);
            card->show();
        }
        shownCount_ = wanted;
    }

    Action onOpen_;
    Action onStop_;
    QList<net::SessionInfo> sessions_;  // the whole board's
    QList<qsizetype> rows_;             // the positions of this column's in sessions_
    std::optional<QString> selectedId_;
    int cardHeight_ = 0;
    QList<Card*> cards_;  // the pool; the first shownCount_ are in view
    qsizetype shownCount_ = 0;
};

DashboardView::Column::Column(AgentActivity activity, Action onOpen, Action onStop, QWidget* parent)
    : QWidget(parent), activity_(activity) {
    // The Ignored width keeps a long title or hint from making one column wider than its
    // neighbours.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(6);
    title_ = new QLabel;
    title_->setFont(sized(12, true));
    count_ = boardLabel(widgets::ElidedLabel::Tone::Muted);
    count_->setFont(sized(11));
    // Overrides the label's Ignored width so the number gets the room it asks for; the hint takes
    // what remains and is shortened first.
    count_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hint_ = boardLabel(widgets::ElidedLabel::Tone::Muted);
    hint_->setFont(sized(11));
    header->addWidget(title_);
    header->addWidget(count_);
    header->addSpacing(4);
    header->addWidget(hint_, 1);
    layout->addLayout(header);
    layout->addWidget(new Divider(Qt::Horizontal));

    list_ = new CardList(std::move(onOpen), std::move(onStop), this);
    layout->addWidget(list_, 1);

    none_ = boardLabel(widgets::ElidedLabel::Tone::Muted);
    none_->setObjectName(QStringLiteral("none"));
    none_->setFont(sized(12));
    none_->setAlignment(Qt::AlignCenter);
    none_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    // The list and this label both stretch, but setSessions() shows just one of them, so either
    // fills the column.
    layout->addWidget(none_, 1);
    // Both calls touch the child widgets, so they come last. The empty list puts the column in its
    // "None" state until real sessions arrive.
    retranslate();
    setSessions({}, {}, std::nullopt);
}

void DashboardView::Column::setSessions(const QList<net::SessionInfo>& sessions, const QList<qsizetype>& rows,
                                        const std::optional<QString>& selectedId) {
    list_->setSessions(sessions, rows, selectedId);
    count_->setText(QString::number(rows.size()));
    list_->setVisible(!rows.isEmpty());
    none_->setVisible(rows.isEmpty());
}

void DashboardView::Column::retranslate() {
    title_->setText(columnTitle(activity_));
    hint_->setText(columnHint(activity_));
    none_->setText(t().pick("なし", "None"));
    list_->retranslate();
}

QString DashboardView::Column::title() const { return title_->text(); }
QString DashboardView::Column::hint() const { return hint_->text(); }
int DashboardView::Column::count() const { return static_cast<int>(list_->count()); }
QList<DashboardView::Card*> DashboardView::Column::cards() const { return list_->shown(); }
// isHidden() tells whether the label itself was hidden, so the answer holds even before the window
// is on screen, when isVisible() would be false.
bool DashboardView::Column::showsNone() const { return !none_->isHidden(); }
QScrollBar* DashboardView::Column::scrollBar() const { return list_->verticalScrollBar(); }

DashboardView::Card::Card(Action onOpen, Action onStop, QWidget* parent)
    : QWidget(parent), onOpen_(std::move(onOpen)), onStop_(std::move(onStop)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 6, 8);
    layout->setSpacing(4);

    auto* first = new QHBoxLayout;
    first->setSpacing(4);
    name_ = boardLabel(widgets::ElidedLabel::Tone::Text);
    name_->setFont(sized(13, true));
    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("stopSession"));
    close_->setIconSize(QSize(12, 12));
    close_->setFixedSize(20, 20);
    close_->setStyleSheet(QStringLiteral("QToolButton{padding:0;min-width:0;min-height:0;}"));
    // Reads session_ at the click, so a reused card stops the session it now shows, not the one it
    // first had.
    QObject::connect(close_, &QToolButton::clicked, this, [this] { onStop_(session_); });
    place_ = boardLabel(widgets::ElidedLabel::Tone::Muted);
    place_->setObjectName(QStringLiteral("place"));
    place_->setFont(sized(11));
    place_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Name and folder share the room beside the button 3 to 2: of 100 pixels, about 60 and 40.
    first->addWidget(name_, 3);
    first->addWidget(place_, 2);
    first->addWidget(close_);
    layout->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    // The activity is a starting value that setSession() replaces.
    badge_ = new widgets::ActivityBadge(AgentActivity::Working);
    detail_ = boardLabel(widgets::ElidedLabel::Tone::Muted);
    detail_->setFont(sized(11));
    second->addWidget(badge_);
    second->addWidget(detail_, 1);
    layout->addLayout(second);
    retranslate();
}

void DashboardView::Card::setSession(const net::SessionInfo& session, bool selected) {
    // Keeps its own copy, which clicks, the menu and a later retranslate() use without going back
    // to the list.
    session_ = session;
    selected_ = selected;
    name_->setText(widgets::shownText(session.name));
    place_->setText(widgets::shownText(placeOf(session.cwd)));
    place_->setToolTip(widgets::shownText(session.cwd));
    badge_->setActivity(session.activity());
    close_->setVisible(session.isRunning());
    detail_->setText(widgets::shownText(activityDetail(t(), session_)));
    update();
}

void DashboardView::Card::retranslate() {
    detail_->setText(widgets::shownText(activityDetail(t(), session_)));
    // The icon is a picture drawn in a fixed colour, so it must be made again when the theme
    // changes.
    close_->setIcon(widgets::glyphPixmap(widgets::Glyph::Cross, 12, QColor::fromRgba(scheme().onSurfaceVariant),
                                         devicePixelRatioF()));
    close_->setAccessibleName(t().pick("セッションを停止", "Stop session"));
    badge_->setActivity(badge_->activity());  // its label's width follows the language
}

QString DashboardView::Card::name() const { return name_->text(); }
QString DashboardView::Card::place() const { return place_->text(); }
QString DashboardView::Card::detail() const { return detail_->text(); }
// Null follows the button's own hidden flag, which setSession() sets, and not whether the card is
// on screen.
QToolButton* DashboardView::Card::closeButton() const { return close_->isHidden() ? nullptr : close_; }

QList<DashboardView::Card::Entry> DashboardView::Card::menuEntries() const {
    // The session as it was when the menu opened: a poll may refill this
    // card with another one before the user chooses.
    const net::SessionInfo s = session_;
    // Each entry holds its own copies of the session and the callback, so running it does not
    // depend on the card any more.
    QList<Entry> entries{
        {t().pick("開く", "Open"), [open = onOpen_, s] { open(s); }},
        {t().pick("名前をコピー", "Copy name"), [s] { QGuiApplication::clipboard()->setText(s.name); }},
    };
    if (s.isRunning()) entries.append({t().pick("セッションを停止", "Stop session"), [stop = onStop_, s] { stop(s); }});
    return entries;
}

QStringList DashboardView::Card::menuLabels() const {
    QStringList labels;
    // Built from the same list as the menu, so labels and order cannot drift apart.
    for (const Entry& e : menuEntries()) labels << e.label;
    return labels;
}

void DashboardView::Card::paintEvent(QPaintEvent*) {
    const theme::ColorScheme& s = scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the one-pixel outline in the middle of the edge pixels; on the
    // bare edge antialiasing would spread it over two and clip half.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    QColor fill = QColor::fromRgba(selected_ ? s.primaryContainer : s.surfaceContainerLow);
    painter.fillPath(shape, fill);
    // A selected card gets no hover tint, so its highlight colour stays as it is.
    if (underMouse() && !selected_) {
        QColor over = QColor::fromRgba(s.onSurface);
        over.setAlphaF(0.05f);
        painter.fillPath(shape, over);
    }
    painter.setPen(QPen(QColor::fromRgba(selected_ ? s.primary : s.outlineVariant), 1));
    painter.drawPath(shape);
}

// QWidget would ignore the press and pass it on to the parent; accepting it ends it here.
void DashboardView::Card::mousePressEvent(QMouseEvent* event) { event->accept(); }

void DashboardView::Card::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Opens on release and only inside the card, so the user can still back out by dragging off
    // it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onOpen_(session_);
}

void DashboardView::Card::contextMenuEvent(QContextMenuEvent* event) {
    QList<widgets::ContextMenuAction> actions;
    // The entries belong to a temporary list that lives as long as the loop, so their functions
    // can be moved out.
    for (Entry& e : menuEntries()) actions.append({e.label, std::move(e.run)});
    widgets::showContextActions(this, event->globalPos(), actions);
    event->accept();
}

// Entering and leaving change what underMouse() gives in paintEvent(), so both ask for a repaint.
void DashboardView::Card::enterEvent(QEnterEvent*) { update(); }
void DashboardView::Card::leaveEvent(QEvent*) { update(); }

}  // namespace vk::screens
